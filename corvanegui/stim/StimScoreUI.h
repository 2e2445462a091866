// The score player panel: the score view beside the controls that play
// the score through the stimulation player: the channels to play ("All" or
// the "Selected" lines), an optional repeat count, play and stop, the loop
// status and the elapsed play time. It validates the score on every change,
// enables play only without errors and reports the result with StatusMsg;
// play failures, play errors and a terminated play go to modal boxes
// through the process's prompt.
//
// The stimulation program calls Update() on every tick of its timer: the
// panel runs no timer of its own and neither does its view. The player's
// play state is written by the player thread and read here as single
// values; its signals arrive queued on the GUI thread.
//
// GUI thread only. The score, the player and the hardware browser belong to
// the stimulation program and outlive the panel.
#pragma once

#include "CorvaneControl.h"
#include "StimItem.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <memory>

class StimHardwareBrowser;
class StimPlayer;
class StimScore;
class StimScoreView;
class Ui_StimScoreUI;

class StimScoreUI : public CorvaneControl
{
    Q_OBJECT
public:
    static const QString KEY_StimSetIdx;
    static const QString KEY_LoopUiVis;
    static const QString KEY_LoopUiCnt;

    // Throws CorvaneException for a null cache (in the base), score or
    // player (tested in that order).
    StimScoreUI(VexaCache* cache, StimScore* score, StimPlayer* player, QWidget* parent,
                QMap<QString, QVariant> settings);
    ~StimScoreUI() override;

    QMap<QString, QVariant> Settings() const override;
    void LoadSettings(QMap<QString, QVariant> settings) override;

    void SetHwBrowser(const StimHardwareBrowser* browser);
    void SelectItems(QList<StimItem> items);
    StimScoreView* View() const { return mView; }
    const Ui_StimScoreUI* Form() const { return ui.get(); }

    void SetupUI();
    void Connect();

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void SelectionChanged();
    void StatusMsg(QString msg, QStringList details);

public slots:
    bool Update(bool force) override;
    bool Update() { return Update(false); }
    void PlayScore();
    void StopScore();
    void OnPlayStarted();
    void OnPlayCompleted();
    void OnPlayErrors(QStringList errs);
    void OnScorePlayTerminated(QStringList errs);
    // The instrument answered the off of a stop that it had not answered
    // at once.
    void OnStimOffConfirmed();
    void OnPlaySetChng(int idx);
    void OnSelectionChanged();
    void OnConfigLoaded();
    void OnLoopingTgld();
    void OnLoopCntChngd();
    void OnLoopCompleted();
    // Returns the number of completed loops.
    qint64 UpdateLoopStatus(qint64 cntLastUpdate = 0, qint64* pElapsedLastUpdate = nullptr);
    void OnScoreModified();
    void DEBUG_OnUpdatePlayStats();
    void UpdatePlayButtons();
    void HandlePlayerChng();
    void UpdateControls();

private:
    // The loop count that the field holds: 1 for anything below 1 or not
    // a number.
    int LoopCount() const;
    void RefreshLaterAndNow();
    static void ShowBox(const QString& title, const QString& icon, const QString& text, const QString& details);

    std::unique_ptr<Ui_StimScoreUI> ui;
    StimScore* mScore;
    StimPlayer* mPlayer;
    StimScoreView* mView = nullptr;  // a Qt child
    qint64 mLastElapsedShown = 0;
    qint64 mLastLoopCntShown = 0;
    int mListedSamples = 0;
    bool mLastSeenPlaying = false;
    // The last validation found no errors.
    bool mScoreValid = true;
    // A stop whose off the instrument has not answered: Play stays off and
    // the loop status says so until the answer comes.
    bool mStopUnconfirmed = false;
    QPointer<const StimHardwareBrowser> mHwBrowser;
    int mPlaySetIdx = 0;
};
