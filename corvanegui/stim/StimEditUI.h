// The stimulation pattern editor panel: the patterns of the stimulation
// items (channel and pattern handle) that its host hands it, shown in the
// pattern preview, edited for all channels selected there at once through
// the parameter form, and played once through the stimulation player.
//
// The selected items are those whose channels the preview has selected.
// Every selection is checked first: the channels' front ends must share one
// amplitude step (else "Stim Error" and nothing is edited), and the exhaust
// field follows what their exhaust resistors allow. The form is then filled
// from the selected patterns, blank where they differ.
//
// An entry is checked against the dial's limit for its field, quantised to
// the front ends' steps and written into every selected pattern in item
// order; what a pattern refused shows in the fading message line. The dial
// edits the focused field within that field's range option, kept in its
// dynamic properties and saved with the panel's settings.
//
// The panel never creates or deletes a pattern: the bank owns them. It
// changes a pattern's kind only through the bank and otherwise writes
// through the items' handles.
//
// GUI thread only. Driven by the host's timer through Update() (or its own
// 20 ms timer when asked), by the preview's selection and by the host's
// item calls. The bank, player, score and hardware browser are the host's
// and outlive the panel.
#pragma once

#include "CorvaneControl.h"
#include "PatternHelper.h"
#include "StimItem.h"
#include "VexaGlobals.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <memory>

class QAbstractButton;
class QButtonGroup;
class QEvent;
class QKeyEvent;
class QLineEdit;
class QResizeEvent;
class QScrollArea;
class StimCmdEditUI;
class StimEditView;
class StimHardwareBrowser;
class StimPattern;
class StimPatternBank;
class StimPlayer;
class StimScore;
class StimStepUI;
class Ui_StimEditUI;

class StimEditUI : public CorvaneControl
{
    Q_OBJECT
public:
    // The kept frequency (Hz) of the frequency field while it is blank.
    static const QString PRP_HiddenVal;
    // A field's dial settings, kept in its dynamic properties so that each
    // field keeps its own range option and increment while the dial serves
    // others.
    static const char* const PRP_FieldName;    // QString, shown over the dial
    static const char* const PRP_RangeLbls;    // 3 labels of the range options
    static const char* const PRP_RangeVals;    // 3 dial maxima, in dial units
    static const char* const PRP_RangeStps;    // 3 dial units of one step
    static const char* const PRP_RangeIdx;     // the current range option
    static const char* const PRP_RangIsSym;    // the dial runs from -max
    static const char* const PRP_IsStimAmp;    // the dial counts amplitude steps
    static const char* const PRP_ValPrec;      // decimals the dial writes
    static const char* const PRP_SclFld2Dial;  // dial units per field unit
    static const char* const PRP_IncrIdx;      // increment: 0 for 1, 1 for 10, 2 for 100

    // Settings keys.
    static const QString KEY_ParamFormVis;
    static const QString KEY_GLViewVis;
    static const QString KEY_ParamDialVis;
    static const QString KEY_ParamDialIncr;
    static const QString KEY_FrqRangeIdx;
    static const QString KEY_LenRangeIdx;
    static const QString KEY_OfstRangeIdx;
    static const QString KEY_Amp1RangeIdx;
    static const QString KEY_Len1RangeIdx;
    static const QString KEY_Amp2RangeIdx;
    static const QString KEY_Len2RangeIdx;
    static const QString KEY_IpiRangeIdx;
    static const QString KEY_DisableStimOnStop;

    // A train may differ from a whole number of periods by this much (ms).
    static constexpr float TrainMismatchMs = 0.05f;
    // Form messages stay this long, fading over their last quarter.
    static constexpr unsigned int FormMsgMs = 8000;

    // The exhaust resistance (Ω) a front end without a resistor reports.
    static constexpr float NoExhaustResistor = 1e9f;
    // The phase step (µs) of the front ends that quantise phase lengths.
    static constexpr float PhaseStepUs = 33.33f;
    static constexpr int UpdateTimerMs = 20;

    // Throws CorvaneException for a null cache, bank or player (the bank
    // and player messages joined with "<br>"), for a null score (from the
    // preview) and when the step panel finds no global "Stim Enable".
    StimEditUI(VexaCache* cache, StimPatternBank* bank, StimScore* score, StimPlayer* player, QList<StimItem> items,
               bool runTimer, QWidget* parent, QMap<QString, QVariant> settings);
    ~StimEditUI() override;

    // ---- Items ----
    // Takes the items when their channels share an amplitude step and
    // returns it; 0 or less keeps the items (an empty list returns 0).
    float SetItems(QList<StimItem> items);
    float SetItem(StimItem item) { return SetItems(QList<StimItem>{item}); }
    // Merges items in, one per channel (a given item wins), and selects them.
    void AddItems(QList<StimItem> items);
    void AddItem(StimItem item) { AddItems(QList<StimItem>{item}); }
    void RemoveItems(QList<StimItem> items);
    void SelectItems(QList<StimItem> items);
    QList<StimItem> Items() const { return mItems; }
    QList<StimItem> SelectedItems() const { return mSelectedItems; }
    QList<unsigned int> Channels() const;
    int ItemCount() const { return mItems.size(); }
    // The step of the last selection; the same for every channel.
    float StimStep(unsigned int channel) const;
    QList<unsigned int> SelectedChannels() const;
    StimEditView* Preview() const { return mPreview; }
    StimStepUI* StepPanel() const { return mStepUI; }
    Ui_StimEditUI* Form() const { return mUi.get(); }
    void SetHwBrowser(StimHardwareBrowser* browser);
    StimHardwareBrowser* HwBrowser() const;

    void SetTypeCombo(int index, bool notify);
    void SetTypeComboConnected(bool connected);

    // ---- State the host and the checks read ----
    // True from a play this panel started until it ends or is stopped; the
    // host's close check reads it.
    bool StimPlaying() const { return mStimPlaying; }
    int PatternType() const { return mPatternType; }
    float ExhaustResistanceValue() const { return mExhaustResistance; }
    float PhaseStepSize() const { return mPhaseStepSize; }

    // ---- Form ----
    void SetupFormFields();
    void SetupRizavForm();
    void SetupMonoForm() {}
    void SetupSineForm() {}
    void SetupCustomForm() {}
    void SetupPauseForm() {}
    void ClearPatternForm() {}
    void SetFieldText(QLineEdit* field, QString text, bool apply);
    void SyncFormToPatterns(int type, QList<StimItem> items);
    void SyncRizavForm(QList<StimItem> items);
    void SyncMonoForm(QList<StimItem>) {}
    void SyncSineForm(QList<StimItem>) {}
    void SyncCustomForm(QList<StimItem>) {}
    void SyncPauseForm(QList<StimItem>) {}
    void SyncDurAndFreqForms(QList<StimItem> items);
    void UpdateDurationForm();
    void SyncFreqField(StimPattern* pattern);
    void SyncField(QWidget* field, StimPattern* pattern);
    void SetPatternFormsConnected(bool connected);
    void SetRizavFormConnected(bool connected);
    void SetDurationGrpConnected(bool connected);
    void SetFieldConnected(QLineEdit* field, bool connected);
    QList<QObject*> WatchedFields() const { return mWatchedFields; }
    // What the command-word editor dialogs left when they closed.
    bool CmdEditorOpened() const { return mCmdEditorOpened; }
    QMap<QString, QVariant> CmdEditorSettings() const { return mCmdEditorSettings; }

    // ---- Form entries ----
    // Applies the field's text to every selected pattern, in item order.
    void HandleFormFieldChng(QLineEdit* field);
    // True, with the reason in the message line, for an entry that is no
    // finite number, or a negative time or frequency: nothing is applied.
    bool RefuseEntry(QLineEdit* field);
    void HandleRizavParamChng(QLineEdit* field);
    // The field's value within the dial's limit; may rewrite the field and
    // show a message.
    float RangeCheckField(QLineEdit* field);
    void ShowFormMsg(QString text, unsigned int ms);
    void HideFormMsg();
    // A modal box; with accepted, whether OK (or the extra button) was
    // chosen. The parent is not used.
    void ShowFormDlg(QString text, QWidget* parent, bool* accepted, QString extraButton);
    bool EditPending() const { return mEditPending; }

    // ---- The dial ----
    void SetDialTarget(QLineEdit* field);
    void SyncDial(QLineEdit* field);
    void SetRangeSlider(int index);
    void SetIncrTogglesConnected(bool connected);
    QLineEdit* DialTarget() const { return mDialTarget; }
    int DialIncrement() const { return mDialIncrement; }
    void AdjustFieldLimits();

    // ---- Settings, layout and keys ----
    QMap<QString, QVariant> Settings() const override;
    void LoadSettings(QMap<QString, QVariant> settings) override;
    QWidget* Toolbar() override;
    void SetParamFormVisiblity(bool show);
    void SetGLViewVisibility(bool show);
    bool ParamFormVisible() const { return mFormVisible; }
    bool GLViewVisible() const { return mPreviewVisible; }
    bool StimOnSpaceBar() const { return mStimOnSpaceBar; }
    // Moves the dial column below the form on a tall panel, beside it on a
    // short one.
    // The lines the message place asks for, by where the dial sits.
    void SetMessageLines(bool dialBelow);
    void UpdateCtrlLayout();

    // ---- Checks ----
    float CheckStimStepSize(QList<StimItem> items);
    float CheckPhaseStepSize(QList<StimItem> items) const;
    float CheckExhaustResistance(QList<StimItem> items);
    void UpdateWarningText(QList<StimItem> items);

signals:
    void SelectionChanged();
    void OnHardwareSelected(UIntList addresses);
    void UpdateStimStep(float stepSize, quint32 feGuid);
    void UpdateExhaust(float exhaust, quint32 feGuid);

public slots:
    bool Update(bool force) override;
    bool Update() { return Update(false); }
    void SetPatsToDefault();
    void OnConfigLoaded();
    void OnHardwareChange(UIntList guids);
    void OnStimStepChanged();
    void OnStimExhaustResistanceChanged();
    void ToggleParamFormVisiblity();
    void ToggleGLViewVisibility();
    // A new modeless command-word editor dialog on the command editor
    // settings, which it rewrites when it closes.
    void OpenCmdEditor();

protected slots:
    void OnPatternModified() { HandlePatternsChngd(); }
    void OnPulseTypeChanged(int idx);
    void OnViewSelection(UIntList channels);

    void OnLineEditFinished();
    void OnLineEditChanged(QString text);
    void OnDurOptClkd(QAbstractButton* button);
    void OnChrgBalOptChng(int opt);
    void FadeFormMsg();
    void OnDialVisTgld(bool checked);
    void OnDialChngd(int value);
    void OnDialIncrTgld(bool isChecked);
    void OnDialMaxChngd(int value);

    void PlayStim();
    void StopStim();
    void OnUpdateStimStatus();
    void OnStimFinished();
    // The instrument answered the off of a stop that it had not answered at
    // once: the play ends here too.
    void OnStimOffConfirmed();
    void StimOnKeyPress(bool enabled);
    void OnFreqWarnBtn();
    void OnStepSizeUpdated(float stepSize, quint32 feGuid);
    void OnExhaustUpdated(float exhaust, quint32 feGuid);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    void SetupUI();
    // The message line's place below the fields, the same for every text.
    void SetupMessageArea();
    // The dial's title as wide as the longest field name, and the increment
    // buttons each in a place of its own.
    void FixDialTitleWidth();
    void SetupTypeCombo();
    void Connect();
    void HandlePatternsChngd();
    // The play widgets enabled (idle) or disabled (playing).
    void SetPlayWidgetsEnabled(bool enabled);
    // Front-end facts of a channel: its module's serial text (from the
    // physical descriptor) and that of the front end at its address.
    QString ChannelSerial(unsigned int channel) const;
    // Gives a field its dial properties and its saved range index.
    void SetupDialProps(QLineEdit* field, const QString& name, const QVariant* group, bool amplitude,
                        const QString& key);
    // The key of an item in the form's per-channel messages.
    QString ChannelKey(const StimItem& item) const;

    StimPatternBank* mBank;
    StimPlayer* mPlayer;
    QPointer<StimHardwareBrowser> mHwBrowser;
    StimEditView* mPreview = nullptr;
    StimStepUI* mStepUI = nullptr;
    std::unique_ptr<Ui_StimEditUI> mUi;

    QList<StimItem> mItems;
    QList<StimItem> mSelectedItems;
    int mPatternType = 0;
    float mStepSize = 1.0f;
    float mExhaustResistance = 0.0f;
    float mPhaseStepSize = 0.0f;
    bool mStimPlaying = false;
    // A stop whose off the instrument has not answered: the panel keeps its
    // playing look and says so until the answer comes.
    bool mStopUnconfirmed = false;
    QString mStimInfoStyle;
    bool mStimOnSpaceBar = false;
    bool mDisableStimOnStop = true;
    bool mFormVisible = true;
    bool mPreviewVisible = true;
    bool mCmdEditorOpened = false;
    QMap<QString, QVariant> mCmdEditorSettings;
    // The dialogs that are open: they free themselves once closed, and the
    // destructor closes the rest, so none outlives the panel or its map.
    QList<QPointer<StimCmdEditUI>> mCmdEditors;
    QLineEdit* mDialTarget = nullptr;
    int mDialIncrement = 1;
    QList<QObject*> mWatchedFields;
    QButtonGroup* mDurationOpts;
    PatternHelper mPatternHelper;
    QTimer mUpdateTimer;
    // The one end-of-play timer: a stopped play's must not end the next.
    QTimer mStimEndTimer;

    // Set while the preview's items are replaced by AddItems, whose own
    // selection follows.
    bool mMuteViewSelection = false;
    // The fields whose two signals reach the panel now.
    QSet<QLineEdit*> mConnectedFields;
    bool mFreqSyncFlag = false;
    bool mBurstSyncFlag = false;

    // Range options: labels, dial maxima and steps of the burst duration,
    // offset, phase durations and frequency.
    QVariant mBurstRange[3], mOfstRange[3], mPhaseRange[3], mFreqRange[3];
    // Dial units of one step of the target's range option.
    int mRangeStep = 1;

    bool mEditPending = false;
    // Train lengths (ms) of the patterns as they left the burst option.
    QHash<StimPattern*, float> mBurstLengths;
    QAbstractButton* mLastDurOpt = nullptr;
    unsigned int mMsgFadeStep = 0;
    // Where the message line scrolls a message longer than its place.
    QScrollArea* mMsgScroll = nullptr;
    unsigned int mMsgCountdown = 0;
};
