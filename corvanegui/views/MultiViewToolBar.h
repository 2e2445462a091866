// The multi-view widget's tool bar: a tile button and a "locked" check box,
// built, named and initialised but hidden and wired to nothing (the widget
// keeps it for a later arrangement control).
#pragma once

#include "CorvaneWidget.h"

#include <QCheckBox>
#include <QPushButton>

class MultiViewToolBar : public CorvaneWidget
{
    Q_OBJECT
public:
    MultiViewToolBar(VexaCache* cache, QWidget* parent, QMap<QString, QVariant> settings);
    ~MultiViewToolBar() override;

    QPushButton* TileButton() { return &mTileButton; }
    QCheckBox* LockedCheckBox() { return &mLockedCheckBox; }

private:
    QPushButton mTileButton;
    QCheckBox mLockedCheckBox;
};
