// The host of the score view: a plain widget that creates the OpenGL score
// view StimScoreGL when it is first shown, places it beside a vertical
// scroll bar that follows the view's range, and forwards updates, the
// hardware browser, the configuration-loaded notice, the selection and the
// settings. Before the first show it has no view: Settings() is empty, the
// selection is empty and updates and selections do nothing.
//
// GUI thread only. The host owns its form and, as a Qt child, the view.
#pragma once

#include "CorvaneWidget.h"
#include "StimItem.h"

#include <QList>
#include <QPointer>

#include <memory>

class QShowEvent;
class StimHardwareBrowser;
class StimPlayer;
class StimScore;
class StimScoreGL;
class Ui_StimScoreView;

class StimScoreView : public CorvaneWidget
{
    Q_OBJECT
public:
    // score and player are tested only when the view is created (at the
    // first show), whose constructor throws for a null one.
    StimScoreView(VexaCache* cache, StimScore* score, StimPlayer* player, bool runTimer, QWidget* parent,
                  QMap<QString, QVariant> settings);
    ~StimScoreView() override;

    QMap<QString, QVariant> Settings() const override;
    // The view reads its settings from the constructor's copy.
    void LoadSettings(QMap<QString, QVariant> settings) override;

    void SetHwBrowser(const StimHardwareBrowser* browser);
    void SelectItems(QList<StimItem> items);
    QList<StimItem> SelectedItems() const;
    QList<unsigned int> SelectedLines() const;
    // Null before the first show.
    StimScoreGL* GL() const { return mGL; }

    void SetupUI();
    void Connect();
    // Empties the container's box layout (its placeholder) and puts the
    // widget in its place.
    static void PlaceIn(QWidget* container, QWidget* widget);

signals:
    void SelectionChanged();

public slots:
    bool Update(bool force) override;
    bool Update() { return Update(false); }
    void HandleRangeChanged(float total, float visible, float current);
    void OnConfigLoaded();
    void InitGL();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui_StimScoreView> ui;
    StimScoreGL* mGL = nullptr;  // a Qt child
    QMap<QString, QVariant> mSettingsCopy;
    StimScore* mScore;
    StimPlayer* mPlayer;
    bool mRunTimer;
    QPointer<const StimHardwareBrowser> mHwBrowser;
};
