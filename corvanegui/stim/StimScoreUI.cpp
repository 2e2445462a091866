/*
 * Runs the controls around a StimScoreView: it plays and stops one StimScore through a StimPlayer
 * and shows the loop count and the elapsed time. Each change of the score is validated, and the
 * play button follows that result together with the player's state, the chosen line set and any
 * stop not yet confirmed. The player's signals and the polling in Update lead to the same two
 * refreshes, UpdateControls and UpdateLoopStatus, so a change noticed by both is merely shown
 * twice. Progress during play depends on Update being called again and again. A stop the
 * instrument has not answered raises mStopUnconfirmed, which keeps play disabled until
 * OnStimOffConfirmed.
 */
#include "StimScoreUI.h"

#include "CorvanePrompt.h"
#include "StimHardwareBrowser.h"
#include "StimPlayer.h"
#include "StimScore.h"
#include "StimScoreGL.h"
#include "StimScoreView.h"
#include "VexaStimSwitch.h"
#include "ui_StimScoreUI.h"

#include <QEvent>
#include <QMessageBox>
#include <QTimer>

// Settings writes under these keys and LoadSettings reads them; with a changed string, saved
// values are no longer found and the defaults apply.
const QString StimScoreUI::KEY_StimSetIdx = QStringLiteral("KEY_StimSetComboIdx");
const QString StimScoreUI::KEY_LoopUiVis = QStringLiteral("KEY_LoopUiIsVisible");
const QString StimScoreUI::KEY_LoopUiCnt = QStringLiteral("KEY_LoopUiLoopCount");

namespace {

const QString ConstructorWhere = QStringLiteral(
    "StimScoreUI::StimScoreUI(VexaCache *, StimScore *, StimPlayer *, QWidget *, QMap<QString, QVariant>)");
const QString ErrorIcon = QStringLiteral(":/corvane_global/gfx-common-prog-error.png");
const QString InfoIcon = QStringLiteral(":/corvane_global/gfx-common-prog-info.png");
// The loop title carries one of these markers in its text, and folding swaps one for the other, so
// the label's text has to contain one.
const QString Folded = QStringLiteral("[+]");
const QString Unfolded = QStringLiteral("[-]");
// After a play ends the loop status is shown once more, when the player
// has cleared its statistics.
constexpr int LateStatusMs = 4000;
// Update lets more than this pass before it refreshes the loop status again.
constexpr qint64 ElapsedStepMs = 100;
// Elapsed time is shown in tenths below this and in whole seconds from here on.
constexpr qint64 TenthsBelowMs = 10000;

// A field's text as a base-10 integer; 0 when it is none.
int ReadCount(const QString& text)
{
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    return ok ? n : 0;
}

} // namespace

StimScoreUI::StimScoreUI(VexaCache* cache, StimScore* score, StimPlayer* player, QWidget* parent,
                         QMap<QString, QVariant> settings)
    : CorvaneControl(cache, parent, settings), ui(std::make_unique<Ui_StimScoreUI>()), mScore(score),
      mPlayer(player)
{
    // Checks both pointers before the view, Connect and the validation below use them.
    StimScoreGL::RequireScoreAndPlayer(score, player, ConstructorWhere);
    // The panel drives the view: no timer of its own.
    mView = new StimScoreView(cache, score, player, false, this, settings);
    // Creates the widgets that SetupUI, Connect and LoadSettings work on, so it has to come first.
    ui->setupUi(this);
    SetupUI();
    Connect();
    LoadSettings(settings);
    // A score loaded before the panel existed is judged before play can be
    // pressed.
    OnScoreModified();
}

StimScoreUI::~StimScoreUI()
{
    // ui is destroyed before the base class deletes the child widgets, so a signal from a child at
    // that point would reach slots whose ui is gone.
    DisconnectChildren();
}

// ---- Set-up ----

void StimScoreUI::SetupUI()
{
    StimScoreView::PlaceIn(ui->widget_ScoreView, mView);
    // The label has no clicked signal, so its mouse presses are caught in eventFilter.
    ui->label_LoopTitle->installEventFilter(this);
    ui->widget_Repeats->setEnabled(false);
    ui->label_LoopStatus->setText(QString());
    ui->label_scoreElapsedLbl->hide();
    ui->label_scoreElapsedVal->hide();
    ui->combo_StimSet->setCurrentIndex(mPlaySetIdx);
    ui->widget_LoopPlayStats->hide();
}

// Unique connections keep a repeated call from making a slot run twice per signal.
void StimScoreUI::Connect()
{
    connect(mView, &StimScoreView::SelectionChanged, this, &StimScoreUI::OnSelectionChanged, Qt::UniqueConnection);
    connect(mScore, &StimContainer::Modified, this, &StimScoreUI::OnScoreModified, Qt::UniqueConnection);
    connect(ui->button_PlayScore, &QPushButton::clicked, this, &StimScoreUI::PlayScore, Qt::UniqueConnection);
    connect(ui->button_StopScore, &QPushButton::clicked, this, &StimScoreUI::StopScore, Qt::UniqueConnection);
    connect(ui->combo_StimSet, qOverload<int>(&QComboBox::currentIndexChanged), this, &StimScoreUI::OnPlaySetChng,
            Qt::UniqueConnection);
    connect(ui->checkBox_LoopEnabled, &QCheckBox::clicked, this, &StimScoreUI::OnLoopingTgld, Qt::UniqueConnection);
    // Return fires both this signal and returnPressed. The slot only replaces an invalid count, so
    // running twice does no harm.
    connect(ui->lineEdit_LoopCount, &QLineEdit::editingFinished, this, &StimScoreUI::OnLoopCntChngd,
            Qt::UniqueConnection);
    connect(ui->lineEdit_LoopCount, &QLineEdit::returnPressed, this, &StimScoreUI::OnLoopCntChngd,
            Qt::UniqueConnection);
    connect(mPlayer, &StimPlayer::ScorePlayStarted, this, &StimScoreUI::OnPlayStarted, Qt::UniqueConnection);
    connect(mPlayer, &StimPlayer::ScorePlayCompleted, this, &StimScoreUI::OnPlayCompleted, Qt::UniqueConnection);
    connect(mPlayer, &StimPlayer::ScorePlayError, this, &StimScoreUI::OnPlayErrors, Qt::UniqueConnection);
    connect(mPlayer, &StimPlayer::StimOffConfirmed, this, &StimScoreUI::OnStimOffConfirmed, Qt::UniqueConnection);
    connect(mPlayer, &StimPlayer::ScorePlayTerminated, this, &StimScoreUI::OnScorePlayTerminated,
            Qt::UniqueConnection);
}

// ---- Settings ----

QMap<QString, QVariant> StimScoreUI::Settings() const
{
    QMap<QString, QVariant> settings;
    settings.insert(KEY_StimSetIdx, mPlaySetIdx);
    settings.insert(KEY_LoopUiVis, ui->widget_LoopForm->isVisible());
    settings.insert(KEY_LoopUiCnt, LoopCount());
    const QMap<QString, QVariant> view = mView->Settings();
    // The view's settings join the same map, so its keys must differ from the three above or they
    // would overwrite them.
    for (auto it = view.cbegin(); it != view.cend(); ++it)
        settings.insert(it.key(), it.value());
    return settings;
}

void StimScoreUI::LoadSettings(QMap<QString, QVariant> settings)
{
    bool ok = false;
    int idx = settings.value(KEY_StimSetIdx, 0).toInt(&ok);
    // The combo box holds two entries; anything else is the default.
    if (!ok || idx < 0 || idx >= ui->combo_StimSet->count())
        idx = 0;
    mPlaySetIdx = idx;
    // With the signals already connected, a changed index also runs OnPlaySetChng, which refreshes
    // the play button.
    ui->combo_StimSet->setCurrentIndex(idx);
    // The stored count is shown as it is; LoopCount reads anything below 1 as 1.
    ui->lineEdit_LoopCount->setText(QStringLiteral("%1").arg(settings.value(KEY_LoopUiCnt, 1).toInt()));
    const bool visible = settings.value(KEY_LoopUiVis, true).toBool();
    QString title = ui->label_LoopTitle->text();
    if (visible)
        title.replace(Folded, Unfolded);
    else
        title.replace(Unfolded, Folded);
    ui->label_LoopTitle->setText(title);
    ui->widget_LoopForm->setVisible(visible);
}

bool StimScoreUI::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->label_LoopTitle && event->type() == QEvent::MouseButtonPress) {
        QString title = ui->label_LoopTitle->text();
        // Visibility of the form itself: the panel may be hidden.
        const bool shown = !ui->widget_LoopForm->isHidden();
        if (shown)
            title.replace(Unfolded, Folded);
        else
            title.replace(Folded, Unfolded);
        ui->label_LoopTitle->setText(title);
        ui->widget_LoopForm->setVisible(!shown);
    }
    // The event is only watched, never consumed, so the label still handles it.
    return false;
}

// ---- Browser and selection ----

void StimScoreUI::SetHwBrowser(const StimHardwareBrowser* browser)
{
    // Update and MapChanged are overloaded, so the exact versions are picked once and used for
    // both calls; disconnect finds only a connection made with the same pair.
    const auto mapChanged = qOverload<>(&StimHardwareBrowser::MapChanged);
    const auto update = static_cast<bool (StimScoreUI::*)()>(&StimScoreUI::Update);
    // The former browser is let go first, so that its map changes no longer refresh this panel. A
    // null browser just ends the connection.
    if (mHwBrowser)
        disconnect(mHwBrowser, mapChanged, this, update);
    mHwBrowser = browser;
    if (browser)
        connect(browser, mapChanged, this, update, Qt::UniqueConnection);
    mView->SetHwBrowser(browser);
    Update(false);
}

void StimScoreUI::SelectItems(QList<StimItem> items)
{
    mView->SelectItems(items);
}

void StimScoreUI::OnSelectionChanged()
{
    // With only the selected lines to be played, the selection decides whether play is possible.
    UpdateControls();
    emit SelectionChanged();
}

void StimScoreUI::OnConfigLoaded()
{
    if (mView->GL())
        mView->GL()->OnConfigLoaded();
}

// ---- Controls ----

void StimScoreUI::UpdateControls()
{
    // During play the view and the edit controls are locked, so the score cannot be changed
    // through them.
    const bool idle = !mPlayer->ScoreIsPlaying();
    mView->setEnabled(idle);
    ui->widget_EditCtrls->setEnabled(idle);
    UpdatePlayButtons();
}

void StimScoreUI::HandlePlayerChng()
{
    UpdateControls();
    UpdateLoopStatus(0, nullptr);
}

void StimScoreUI::UpdatePlayButtons()
{
    // Index 0 plays the whole score. The other choice plays the selected lines and so needs at
    // least one.
    const bool lines = mPlaySetIdx == 0 || (mView->GL() && !mView->GL()->SelectedLines().isEmpty());
    // A score with errors stays unplayable whatever else changes.
    ui->button_PlayScore->setEnabled(!mPlayer->ScoreIsPlaying() && !mStopUnconfirmed && mScoreValid && lines);
}

void StimScoreUI::OnPlaySetChng(int idx)
{
    mPlaySetIdx = idx;
    UpdatePlayButtons();
}

void StimScoreUI::OnLoopingTgld()
{
    // Repairs the count before the field becomes editable, so looping starts from a valid number.
    OnLoopCntChngd();
    ui->widget_Repeats->setEnabled(ui->checkBox_LoopEnabled->isChecked());
}

void StimScoreUI::OnLoopCntChngd()
{
    // Text such as "abc", "0" or "-3" becomes "1".
    if (ReadCount(ui->lineEdit_LoopCount->text()) < 1)
        ui->lineEdit_LoopCount->setText(QStringLiteral("1"));
}

int StimScoreUI::LoopCount() const
{
    const int n = ReadCount(ui->lineEdit_LoopCount->text());
    // Clamped here as well, because the field can be read while an edit is unfinished and not yet
    // repaired.
    return n < 1 ? 1 : n;
}

// ---- Validation ----

void StimScoreUI::OnScoreModified()
{
    QStringList messages;
    QList<StimItem> warnings;
    QList<StimItem> errors;
    mPlayer->ValidateScore(mScore, messages, warnings, errors);
    // Warnings alone leave the score playable; a single error blocks it.
    mScoreValid = errors.isEmpty();
    UpdatePlayButtons();
    QString message;
    if (!warnings.isEmpty() || !errors.isEmpty())
        message = QStringLiteral("The multi-channel stim score has%1%2%3.")
                      .arg(warnings.isEmpty() ? QString() : QStringLiteral(" warnings"),
                           !warnings.isEmpty() && !errors.isEmpty() ? QStringLiteral(" and") : QString(),
                           errors.isEmpty() ? QString() : QStringLiteral(" errors"));
    // Sent with an empty message when nothing was found, so that a receiver learns an earlier
    // report no longer holds.
    emit StatusMsg(message, messages);
}

// ---- Play and stop ----

void StimScoreUI::PlayScore()
{
    if (mPlayer->ScoreIsPlaying())
        return;
    // The count field matters only while looping is ticked.
    const int loops = ui->checkBox_LoopEnabled->isChecked() ? LoopCount() : 1;
    QList<unsigned int> leaveOut;
    if (mPlaySetIdx == 1) {
        leaveOut = mScore->Channels();
        if (mView->GL())
            for (unsigned int line : mView->GL()->SelectedLines())
                leaveOut.removeAll(line);
    }
    QStringList errors;
    const float result = mPlayer->Play(mScore, errors, loops, leaveOut);
    if (result <= 0.0f)
        ShowBox(QStringLiteral("Stim Error"), ErrorIcon, QStringLiteral("Failed to play stim score"),
                errors.join(QStringLiteral("<br>")));
}

void StimScoreUI::StopScore()
{
    if (!mPlayer->StopAllStim()) {
        // Its off is on its way, or going straight to the instrument: until
        // the instrument answers, the panel never looks idle.
        if (mPlayer->OffAwaitingAnswer()) {
            // Raised before the controls are refreshed, since both calls below read it, and before
            // the box opens, so that the panel already shows the unconfirmed state behind it.
            mStopUnconfirmed = true;
            UpdateControls();
            UpdateLoopStatus(0, nullptr);
        }
        ShowBox(QStringLiteral("Stim Error"), ErrorIcon,
                QStringLiteral("An error was encountered while stopping stimulation. Please restart the OPX and Corvane."),
                QString());
        return;
    }
    RefreshLaterAndNow();
}

void StimScoreUI::OnStimOffConfirmed()
{
    // A confirmation that follows no unconfirmed stop changes nothing here.
    if (!mStopUnconfirmed)
        return;
    mStopUnconfirmed = false;
    RefreshLaterAndNow();
}

void StimScoreUI::RefreshLaterAndNow()
{
    UpdateControls();
    UpdateLoopStatus(0, nullptr);
    // Passing this as context drops the late call if the panel is destroyed within the delay.
    QTimer::singleShot(LateStatusMs, this, [this] { UpdateLoopStatus(); });
}

void StimScoreUI::OnPlayStarted()
{
    // Both marks belong to the previous play. Left standing, a large old elapsed time would hold
    // back the display of the new one.
    mLastElapsedShown = 0;
    mLastLoopCntShown = 0;
    UpdateControls();
    UpdateLoopStatus(0, nullptr);
}

void StimScoreUI::OnPlayCompleted()
{
    RefreshLaterAndNow();
}

void StimScoreUI::OnLoopCompleted()
{
    UpdateLoopStatus(0, nullptr);
}

void StimScoreUI::OnPlayErrors(QStringList errs)
{
    // A pattern or raw play's failure is its caller's to report: one box.
    if (mPlayer->InPatternCall())
        return;
    ShowBox(QString(), ErrorIcon, QStringLiteral("An error occurred while playing the stim score."),
            errs.join(QLatin1Char('\n')));
}

void StimScoreUI::OnScorePlayTerminated(QStringList)
{
    ShowBox(QString(), InfoIcon, QStringLiteral("Stimulation stopped successfully."), QString());
}

void StimScoreUI::ShowBox(const QString& title, const QString& icon, const QString& text, const QString& details)
{
    QMessageBox box;
    if (!title.isEmpty())
        box.setWindowTitle(title);
    box.setIconPixmap(QPixmap(icon));
    box.setTextFormat(Qt::RichText);
    // The text is read as rich text, so markup characters in it would be interpreted.
    box.setText(text);
    if (!details.isEmpty())
        box.setDetailedText(details);
    CorvanePrompt::Current()->Exec(&box);
}

// ---- Polling ----

bool StimScoreUI::Update(bool)
{
    mView->Update(false);
    const bool playing = mPlayer->ScoreIsPlaying();
    const qint64 elapsed = mPlayer->ScorePlayElapsed();
    // Compares with the state seen at the last call, so a start or an end is noticed by polling
    // too, without relying on the player's signals.
    if (playing != mLastSeenPlaying) {
        mLastSeenPlaying = playing;
        if (!playing) {
            RefreshLaterAndNow();
            return true;
        }
        mLastElapsedShown = 0;
        mLastLoopCntShown = 0;
        UpdateControls();
        UpdateLoopStatus(0, nullptr);
    } else if (!playing) {
        return true;
    }
    // Strictly more than the step: after 300 ms shown, 400 does not refresh but 401 does.
    if (elapsed - mLastElapsedShown > ElapsedStepMs)
        mLastLoopCntShown = UpdateLoopStatus(mLastLoopCntShown, &mLastElapsedShown);
    return true;
}

// Returns the number of loops done, which Update passes back as cntLastUpdate next time to spot a
// change. Without a pointer to the last elapsed time, the time is refreshed unconditionally.
qint64 StimScoreUI::UpdateLoopStatus(qint64 cntLastUpdate, qint64* pElapsedLastUpdate)
{
    const bool playing = mPlayer->ScoreIsPlaying();
    const qint64 requested = mPlayer->ScoreLoopCount();
    const qint64 done = mPlayer->ScoreLoopIdx();
    const qint64 elapsed = mPlayer->ScorePlayElapsed();

    // During the first loop done is 0, the same as the starting value of the count, so that case
    // is not taken as unchanged; otherwise the first text might never be written.
    const bool unchanged = playing && done == cntLastUpdate && (done != 0 || requested == 0);
    // An unconfirmed stop takes precedence over any loop text.
    if (mStopUnconfirmed) {
        ui->label_LoopStatus->setText(QString::fromLatin1(VexaStimSwitch::NotConfirmedText));
    } else if (!unchanged) {
        if (requested == 0) {
            ui->label_LoopStatus->setText(QString());
        } else {
            // The loop shown is the one in progress, capped at the total. Of 3 loops, 0 done gives
            // "[Playing 1 of 3]", and 3 done after the end gives "[Completed 3 of 3]" and not 4.
            const QString word = done == requested && !playing ? QStringLiteral("Completed") : QStringLiteral("Playing");
            ui->label_LoopStatus->setText(
                QStringLiteral("[%1 %2 of %3]").arg(word).arg(std::min(done + 1, requested)).arg(requested));
        }
    }

    bool refresh = true;
    if (pElapsedLastUpdate) {
        const qint64 last = *pElapsedLastUpdate;
        // Refreshes when the smallest digit shown changes. From 9850 to 9960 ms the tenths go from
        // 98 to 99, so it does; from 12300 to 12900 the second is still 12, so it waits for 13000.
        if (elapsed <= TenthsBelowMs - 1 && last / 100 < elapsed / 100)
            refresh = true;
        else
            refresh = last / 1000 < elapsed / 1000;
    }
    ui->label_scoreElapsedLbl->setVisible(playing);
    ui->label_scoreElapsedVal->setVisible(playing);
    if (refresh) {
        if (playing)
            ui->label_scoreElapsedVal->setText(mPlayer->StimPlayElapsedStr(elapsed < TenthsBelowMs));
        // Stored only on a refresh, so short steps add up until the shown digit changes.
        if (pElapsedLastUpdate)
            *pElapsedLastUpdate = elapsed;
    }
    return done;
}

void StimScoreUI::DEBUG_OnUpdatePlayStats()
{
    const int n = int(mPlayer->ClockDiffsCnt());
    // Adds only the samples that came after the last call; the row number equals the sample's
    // index.
    for (int i = mListedSamples; i < n; ++i)
        ui->listWidget_ScorePlayStats->insertItem(i, QStringLiteral("%1").arg(double(mPlayer->ClockDiff(i)), 0, 'g'));
    ui->listWidget_ScorePlayStats->scrollToBottom();
    mListedSamples = n;
}
