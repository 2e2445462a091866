// The host of the pattern preview: the widget that the pattern editor panel
// places as its preview. It holds a small form with the preview grid
// StimEditGL inside, forwards the panel's items, selections, removals and
// updates to it, announces the grid's selection changes as its own and
// saves the grid's settings as its own. The grid stays reachable through
// GL(), so that the panel and the command-word editor read its selection.
//
// GUI thread only. The view owns its form and, as a Qt child, the grid.
#pragma once

#include "CorvaneWidget.h"
#include "StimItem.h"
#include "VexaGlobals.h"

#include <QList>

#include <memory>

class StimEditGL;
class StimScore;
class Ui_StimEditView;

class StimEditView : public CorvaneWidget
{
    Q_OBJECT
public:
    // Throws CorvaneException for a null cache or score. runTimer: the
    // grid runs its own update timer (the editor drives it instead).
    StimEditView(VexaCache* cache, StimScore* score, bool runTimer, QWidget* parent,
                 QMap<QString, QVariant> settings);
    ~StimEditView() override;

    // The grid's settings, nothing of the view's own.
    QMap<QString, QVariant> Settings() const override;

    void SetupUI();
    void Connect();

    StimEditGL* GL() const { return mGL; }

    bool SetItems(QList<StimItem> items);
    void SelectItems(QList<StimItem> items);
    // The number of items the grid holds afterwards.
    int RemoveItems(QList<StimItem> items);

signals:
    void SelectionChanged(UIntList channels);

public slots:
    // force is not used: the grid redraws only what changed.
    bool Update(bool force) override;
    bool Update() { return Update(false); }
    void ManualUpdate();

private:
    std::unique_ptr<Ui_StimEditView> ui;
    StimEditGL* mGL = nullptr;  // a Qt child
};
