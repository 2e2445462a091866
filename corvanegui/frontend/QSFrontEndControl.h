// The base of the main program's front-end pages: a panel over the cache
// that the program shows for a selected front end. It adds nothing to
// CorvaneWidget; pages derive from it so that the host can hold any of them.
#pragma once

#include "CorvaneWidget.h"

class QSFrontEndControl : public CorvaneWidget
{
    Q_OBJECT
public:
    QSFrontEndControl(VexaCache* cache, QWidget* parent, QMap<QString, QVariant> settings);
    ~QSFrontEndControl() override;
};
