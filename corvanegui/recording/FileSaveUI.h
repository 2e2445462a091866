// The recording panel: the main program's control of one file saver.
//
// The panel never calls the saver. Everything it shows comes from the
// saver's 198 property packets in the saver's shared-memory block, read
// through a table of pointers (mPropPkts) that the file-save manager maps;
// everything it changes goes out as a config request addressed to the
// saver's processor and module, which the core process thread applies to the
// block later. The panel sees the result only when the block's change
// counter (the trial descriptor's) moves.
//
// Life: the recording page creates the panel, binds it (Init), loads its
// settings and calls Update every 100 ms (the panel has no timer of its
// own). Update re-synchronises the form when the counter moved (SyncToProps,
// with the form's handlers disconnected so that nothing shown turns into a
// request), watches the synchronisation of recordings between processors
// and installations, and refreshes statistics, buttons and tones. Unbound
// (no saver, or none with valid properties) the panel shows its form and
// sends nothing.
//
// Reads: every accessor that takes a destination makes a consistent copy
// through the file saver's guarded accessors (counter even and unchanged,
// at most one second) into the caller's buffer; without a destination it
// returns a pointer into the live block, for single fields only. A copy that
// fails is logged here and yields null, and a request built on it is not
// sent. Within one Update (or one full synchronisation) a copy that timed
// out makes the remaining copies fail at once, so a stuck counter costs the
// GUI thread one wait per pass rather than one per property.
//
// Requests: a RequestBuffer (zeroed, 888 bytes) holds the packet; the copy
// goes to its byte 12, the operation changes fields, SendConfigRequest puts
// the header and target in front and sends it as built (address mode 2).
//
// Questions (the synchronisation error, an instrument gone offline, the
// folder chooser) go through the process's prompt, tones through its tone
// player. Everything runs on the GUI thread that owns the panel; the
// buffers are local and nothing locks across processes.
#pragma once

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "FileSaverRecords.h"
#include "NumberEntry.h"
#include "VexaErrWrapper.h"

class CorvaneFileSaveManager;
class QEvent;
class QLabel;
class NumberFieldGuard;
class QLayout;
class QLineEdit;
class QSDigitalInputTriggerUI;
class QSettings;
class QShowEvent;
class StandardDialog;
class Ui_FileSaveUI;
class VexaCache;
struct VexaBool;
struct VexaString;

class FileSaveUI : public QWidget
{
    Q_OBJECT
public:
    // Property id -> packet in the saver's mapped block (views, not owned).
    typedef QHash<quint16, VexaConfigPacket*> PropTable;

    // The largest request (a trial descriptor, 886 bytes, padded to words).
    static constexpr int RequestBytes = 888;
    // Room for a copy at byte 12 of a request buffer.
    static constexpr int CopyRoom = RequestBytes - 12;
    // Characters of the recording comment.
    static constexpr int CommentCharLimit = 200;
    // Shortest time between two synchronisation alarms, and between two
    // silent tones.
    static constexpr qint64 SyncAlarmMinMs = 501;
    static constexpr qint64 SilentToneMinMs = 251;
    // Processor synchronisation errors from which the processors are out of
    // step.
    static constexpr quint16 OpxSyncErrorLimit = 8;
    // Module id of the digital input/output front end.
    static constexpr quint8 DigitalIOModule = 34;
    // The port of recording synchronisation between installations.
    static constexpr quint16 SyncPort = 3000;
    // Entries of the text form of the options (SettingsList).
    static constexpr int SettingsListSize = 10;
    // How long what a number field sent waits for the core to apply it.
    static constexpr int AnswerWaitMsec = 3000;

    // One request packet, zeroed, so that padding never carries stack bytes.
    struct RequestBuffer
    {
        alignas(4) quint8 bytes[RequestBytes] = {};
        VexaConfigPacket* Packet() { return reinterpret_cast<VexaConfigPacket*>(bytes); }
        // Where a property copy goes: the property header, packet byte 12.
        quint8* Prop() { return bytes + 12; }
    };

    // The entries of the format box, index 0 to 2.
    static const QString NEV_NSX_FORMAT_TEXT;
    static const QString EDF_PLUS_FORMAT_TEXT;
    static const QString EDF_PLUS_NEV_NSX_FORMAT_TEXT;

    // Throws CorvaneException for a null cache.
    FileSaveUI(VexaCache* cache, QString saverUUID = QString(), QWidget* parent = nullptr);
    ~FileSaveUI() override;

    // ---- Binding and update cycle ----
    // Builds the form once.
    void Setup();
    // Binds the saver of mSaverUUID (or the first listed) once and connects
    // the form; true while a saver is bound.
    bool Init();
    bool SetFileSaver(QString uuid);
    void UpdatePubStateProps();
    void SetupDigTrigUI();
    // Connects (true) or disconnects the form's controls to the handlers;
    // the mute and format boxes stay connected once connected.
    void SetConnected(bool on);
    // The update cycle, every 100 ms and on every page refresh.
    void Update();
    void ConvertToEDF(QStringList files);

    // ---- Display ----
    // A null descriptor: a fresh copy (SyncToProps), or no effect.
    void SyncToProps(VexaRecordingTrialDescriptor* desc = nullptr);
    void SyncStatusItems(const VexaRecordingTrialDescriptor* desc);
    void UpdateCtrlBtns(const VexaRecordingTrialDescriptor* desc);
    void UpdateDigTrigToggleTxt();
    void UpdateTonePlay(const VexaRecordingTrialDescriptor* desc);
    void SyncPathItems(const VexaRecordingTrialDescriptor* desc);
    void SyncAutoSegItems(const VexaRecordingTrialDescriptor* desc);
    void SyncAutoIncrItems(const VexaRecordingTrialDescriptor* desc);
    void SyncAutoStopItems(const VexaRecordingTrialDescriptor* desc);
    void SyncIP4SyncItems();
    void UpdateIP4SyncStyle(bool syncEnabled, bool opxSyncOk, bool corvaneSyncOk);
    void SyncExtInfoItems();
    void SyncCurFileItems();
    void SyncPrevFileItems();
    void SyncPlayToneItems();
    void SyncRemoteEnabledItems();
    void UpdatePathToolTip();
    void SyncDigTrigItems();

    // ---- Number fields ----
    // The guard of a number field of the form (file number, stop-after
    // time, segment size, subnet octets); null for any other field.
    NumberFieldGuard* NumberGuard(const QLineEdit* field) const;
    // The stored value a number field stands for, as its words name it.
    QString InUseText(const QLineEdit* field) const;

    // ---- Form checks ----
    void ValidateForm();
    // The comment, cut to CommentCharLimit characters, with "?" for each
    // character outside Latin-1 (the editor too; the caption says so).
    QString ValidateComment();

    // ---- Settings and colours ----
    void SaveSettings(QSettings* s);
    bool LoadSettings(QSettings* s);
    QStringList SettingsList();
    // Applies the SettingsListSize entries SettingsList writes; false, with
    // nothing changed, for another count.
    bool LoadSettings(QStringList list);
    void SetColorScheme(unsigned scheme);
    void UpdateColors();

    // ---- Saver property access (null destination: live pointer) ----
    // length bytes from source to destination while the block's counter
    // stays even and unchanged; false after one second without that.
    bool CopyProp(const void* source, void* destination, int length) const;
    VexaRecordingTrialDescriptor* TrialDesc(quint8* destination = nullptr) const;
    CorvaneRemoteRecSyncCfg* OperatorSyncConfig(quint8* destination = nullptr) const;
    VexaBool* BoolProp(quint16 id, quint8* destination = nullptr) const;
    VexaBool* PlayTone(quint8* destination = nullptr) const;
    VexaBool* RemoteEnable(quint8* destination = nullptr) const;
    VexaBool* TrigEnable(quint8* destination = nullptr) const;
    VexaBool* SaveInstConfig(quint8* destination = nullptr) const;
    // 8 + capacity bytes; a capacity beyond the packet or beyond room (the
    // destination's size) fails the copy.
    VexaString* StringProp(quint16 id, quint8* destination = nullptr, int room = CopyRoom) const;
    VexaString* ExtInfo(int index, quint8* destination = nullptr) const;
    VexaString* CurFileName(int index, quint8* destination = nullptr) const;
    VexaString* PrevFilePath(int index, quint8* destination = nullptr) const;
    QSDigitalTriggerDesc* DigTrig(int index, quint8* destination = nullptr) const;
    QsFeSignalSelectionDesc* SigSelection(int index, quint8* destination = nullptr) const;
    // The block descriptors of the current file names and previous paths.
    VexaPropertyBlock* CurFilesBlk(quint8* destination = nullptr) const;
    VexaPropertyBlock* PrevFilesBlk(quint8* destination = nullptr) const;

    quint16 FirstExtInfoID() const;
    quint16 FirstFileNameID() const;
    quint16 FirstPrevPathID() const;
    quint16 FirstSigSelectID() const;
    quint16 FirstDigTrigID() const;

    // The recording path as the form shows it: base, number, segment mark.
    QString CurPath() const;
    QFileInfo CurPathInfo() const;
    QStringList CurNames() const;
    // In ring order, from the ring start.
    QStringList PrevPaths() const;
    // The live status is not 1 (stopped).
    bool IsRecording() const;
    bool SaveInProgress() const;
    bool IsHwErrorSoundMuted() const;
    // Moves a box that stands over the panel's Start, Pause or Stop (those
    // that show) off them, within the screen: the recording stays in reach.
    void KeepClearOfControls(QWidget* box) const;
    // A stop-after time in the largest unit that fits, and that unit's index
    // (0 seconds, 1 minutes, 2 hours, 3 days).
    static float AutoStopTime(quint32 seconds);
    static int AutoStopUnitIdx(quint32 seconds);
    // Seconds as the descriptor stores them: truncated toward zero and held
    // within the unsigned 32-bit range (negative and NaN give 0).
    static quint32 StoredSeconds(double seconds);

    // ---- Requests (true when a request was sent) ----
    // Fills packet bytes 0 to 11 and sends length bytes, rounded up to
    // words, to the request-forward port; false unbound or for a length
    // outside 12 to RequestBytes.
    bool SendConfigRequest(VexaConfigPacket* packet, int length, quint16 propId) const;
    // The descriptor with the status and the start time (0: the recording
    // core's own), its pause and stop times cleared.
    bool SendStatusChngRequest(int status, quint32 startTime = 0);
    bool RequestEdfChng();
    bool SendTrialConfigRequest(VexaConfigPacket* packet);
    bool RequestSegCfgChng();
    bool RequestAutoIncrChng(quint32 number);
    bool RequestAutoIncrEnableChng(bool enabled);
    bool RequestTrialPathChng(QString path);
    // A path the user gave (typed, chosen or restored): sent whole, or, when
    // the descriptor cannot hold it, as a path that did not fit, which the
    // saver refuses until another one comes (never cut into another path).
    bool RequestUserPathChng(QString path);
    bool RequestAutoStopCfgChng(float seconds);
    bool RequestPlayToneChng(bool on);
    bool RequestRemoteEnableChng(bool on);
    bool RequestDigTrigEnableChng(bool on);
    bool RequestSaveInstCfgEnabledChng(bool on);
    bool RequestBoolChange(bool value, quint16 id);
    bool RequestExtInfChng(int index, QString text);
    bool RequestDigTrigChange(int index, QSDigitalTriggerDesc* desc);
    bool RequestPrevFilesClear();
    bool RequestSyncChng(bool enable, quint16 port, quint32 subnet);
    // The text's UTF-8 form cut to at most limit bytes, never inside a
    // character, and ending at its first NUL.
    static QByteArray TruncateUtf8(QString text, int limit);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void Log(int level, QString msg, QString method = QString());
    void SaverChanged(QString uuid);
    void StatusChanged(quint32 status);
    void SyncEnableChanged(bool isEnabled);
    void NotificationEnabled(bool isEnabled);
    void SyncVideoFileChanged(bool isEnabled);
    void MuteHwErrorsChanged(bool isEnabled);

public slots:
    void RequestStart();
    void RequestStop();
    void RequestPauseToggle();
    QString SaverUUID();

    // ---- Form handlers ----
    void OnDefaultPathClicked(bool checked = false);
    void OnBrowsePath();
    void OnPathFieldChng(QString newValue);
    void OnAutoIncrEnableChng(bool enabled);
    void OnAutoIncrNoEdited(QString text);
    void OnAutoIncrNoChng();
    void OnAutoStopEnableChng(bool checked);
    void OnAutoStopTimeEdited(QString text);
    void OnAutoStopUnitsChng(int idx);
    void OnFormatChng(QString str);
    void OnAutoSegEnableChng(bool checked);
    void OnAutoSegSizeEdited(QString text);
    void OnAutoSegUnitsChng(int idx);
    void OnSynchronizeVideoFileClicked(bool checked);
    void OnEDFRoundClicked(bool checked);
    void OnEDFPrefilterClicked(bool checked);
    void OnEDFAChanged();
    void OnEDFYMinChanged();
    void OnCommentsChng();
    void OnClearComments();
    void OnToneEnableChng(bool on);
    void OnRemoteEnableChng(bool on);
    void OnSaveInstCfgChng(bool on);
    void HandleEnableChanged(quint32 propGUID, bool isEnabled);
    void HandleDigTrigChanged(quint32 propGUID, int action, QSDigitalTriggerDesc trig);
    void OnClearPrevFiles();
    void OnToggleDigTrigsVisible();
    void OnIP4SyncEnabled(bool enabled);
    void OnSetSyncIP4();
    void HandleProcStateChng(quint8 procID);
    void HandleSelectionPropsChng();
    void OnHardwareError(quint8 procID);
    void OnHardwareError(quint8 procID, quint8 modID);
    void OnVexaErrMsg(quint32 type, quint32 time, quint8 proc, quint8 mod, quint8 port, quint8 slot, QString msg);
    void onMuteHwErrorSoundStateChanged(bool checked);

    // ---- Settings ----
    void SetEDFOptions(int formatIndex);
    void SetEDFUISettings();
    void OnSetNotification(bool isEnabled);

protected:
    void showEvent(QShowEvent* event) override;
    // A saver's table taken as the bound one (SetFileSaver's last step).
    void AdoptSaver(QString uuid, quint8 ownerID, quint16 trialID, const PropTable& props);
    // A saver's table is bound.
    bool IsBound() const;

    // The state last applied to the pause and stop buttons.
    struct CtrlBtnState
    {
        bool applied = false;
        bool valid = false;
        bool paused = false;
        bool active = false;
        bool recordable = false;
    };

    VexaCache* mCache;
    CorvaneFileSaveManager* mFileSaveMgr = nullptr;
    bool mIsSetup = false;
    bool mIsInit = false;
    quint32 mPropsChangeCnt = 0;
    // The status last sent with StatusChanged: the recording thread stores
    // its own status (2, 3, 1) without moving the change counter.
    qint64 mReportedStatus = -1;
    QString mSaverUUID;
    quint8 mOwnerID = 0;
    quint16 mTrialID = 0;
    PropTable mPropPkts;
    QList<QsFeSignalSelectionDesc*> mSigSelectDescs;
    QHash<quint32, const VexaBool*> mPubStateProps;
    // Update passes since the publish table was last found empty or
    // without a recordable signal; what the last button pass found.
    int mPubStateRetryPasses = 0;
    bool mRecordable = false;
    QSDigitalInputTriggerUI* mDigTrigUI = nullptr;
    StandardDialog* mMsgDialog = nullptr;
    QHash<QString, VexaErrWrapper> mHwErrors;
    bool mSyncVisible = false;
    bool mOpxSyncOk = false;
    bool mSyncEnabled = false;
    bool mCorvaneSyncOk = false;
    bool mDigTrigsVisible = false;
    bool mShowSyncForm = true;
    quint32 mColorScheme = 1;
    qint32 mLastStatus = -1;
    float mLastDiskFree = -1.0f;
    // The free space of the recording running fell to the low-disk warning.
    bool mLowDiskWarned = false;
    // Characters of the comment replaced by "?" while it still shows one.
    int mCommentReplaced = 0;
    // Why the segment size typed last was refused (hidden while none was).
    QLabel* mSegSizeWhy = nullptr;
    CtrlBtnState mCtrlBtnState;
    QString mSilentTonePath;
    QString mStartTonePath;
    QString mStopTonePath;
    qint64 mLastToneMs = 0;
    qint64 mLastSyncAlarmMs = 0;
    quint32 mToneStatus = 0;
    bool mSyncDialogShown = false;
    // The recording's questions while they are up (they do not block the
    // panel, whose Stop stays in reach beside them).
    QPointer<QMessageBox> mSyncQuestion;
    QPointer<QMessageBox> mOfflineQuestion;
    // The last path given that the descriptor could not hold, whole.
    QByteArray mOverflowPath;
    // The recording the offline question asks about: the panel's count of
    // recordings seen to begin, and the recording's start time then (0 while
    // its start was still being taken); the processor it asks about.
    quint32 mOfflineQuestionRecording = 0;
    quint32 mOfflineQuestionStart = 0;
    quint8 mOfflineQuestionProc = 0;
    // Recordings the panel has seen begin, and whether one runs.
    quint32 mRecordingsSeen = 0;
    bool mRecordingSeenActive = false;
    Ui_FileSaveUI* mUi = nullptr;
    // The form's handlers are connected (SetConnected).
    bool mConnected = false;

private:
    // The file-save manager over the saver catalog; none while there is no
    // catalog.
    void CreateFileSaveMgr();
    // The status column within the panel's height whatever the recording
    // lists (the form's part of SetupUI).
    void FitStatusColumn();
    // Marks one Update or full synchronisation: within it, a copy that timed
    // out makes the later ones fail at once. Passes nest.
    class CopyPass
    {
    public:
        explicit CopyPass(const FileSaveUI* panel);
        ~CopyPass();
        CopyPass(const CopyPass&) = delete;
        CopyPass& operator=(const CopyPass&) = delete;

    private:
        const FileSaveUI* mPanel;
    };
    // False when the current pass already had a copy time out.
    bool CopyAllowed() const;

    // The processor-synchronisation watch of Update (alarm, restyle, dialog).
    void CheckRecordingSync(quint32 status);
    void ShowSyncErrorDialog(bool opxSyncOk);
    // Disconnects the form's handlers while alive and reconnects them after,
    // when they were connected.
    class FormQuiet
    {
    public:
        explicit FormQuiet(FileSaveUI* panel) : mPanel(panel), mWasConnected(panel->mConnected)
        {
            mPanel->SetConnected(false);
        }
        ~FormQuiet()
        {
            if (mWasConnected)
                mPanel->SetConnected(true);
        }
        FormQuiet(const FormQuiet&) = delete;
        FormQuiet& operator=(const FormQuiet&) = delete;

    private:
        FileSaveUI* mPanel;
        bool mWasConnected;
    };
    // Sends the subnet of the three octet fields with the enable flag.
    void SendSyncSubnet(bool enable);
    // The number fields' guards (FileSaveUIEntries.cpp).
    void SetupNumberFields();
    // The field has the focus and is being typed in: no display replaces
    // its text.
    bool Typing(const QLineEdit* field) const;
    // A text judged by the field's rule.
    NumberEntry Entry(const QLineEdit* field, const QString& text) const;
    // What fields sent, and how to see that the saver holds it: when it
    // does not within AnswerWaitMsec (CheckAwaitedAnswer, each Update;
    // refused, or not answered), the fields show the stored values again,
    // the first with a word.
    void AwaitAnswer(const QList<NumberFieldGuard*>& guards, const QString& requested, std::function<bool()> taken);
    void CheckAwaitedAnswer();
    // Removes every item of a layout, deleting its widgets.
    static void EmptyLayout(QLayout* layout);
    // Connects or disconnects one control signal to a handler.
    template <typename Sender, typename Signal, typename Receiver, typename Slot>
    void Link(bool on, Sender* sender, Signal signal, Receiver* receiver, Slot slot);
    // The status of the live trial descriptor; 0 without a bound saver.
    quint32 LiveStatus() const;
    // The live trial descriptor's start time; 0 without a bound saver.
    quint32 LiveStartTime() const;
    // Counts a recording that began since the last look; ends the offline
    // question once its recording is over.
    void TrackRecording();
    // Closes the offline question without acting on its answer.
    void EndOfflineQuestion();
    // The offline question still asks about the recording that runs now.
    bool OfflineQuestionApplies() const;
    // The live trial descriptor's change counter; 0 without a bound saver.
    quint32 LiveChangeCount() const;
    // read() without a destination; with one, the copy read() makes unless
    // the pass already had a copy time out, and a failed copy of an
    // existing property logged (and the pass marked).
    template <typename T, typename Read>
    T* Guarded(quint16 id, const quint8* destination, const char* method, Read read) const;
    // Copies the trial descriptor, lets change edit it (false: nothing to
    // send) and sends bytes of it.
    bool SendTrialChng(int bytes, const std::function<bool(VexaRecordingTrialDescriptor*)>& change);

    QHash<const QLineEdit*, NumberFieldGuard*> mNumberGuards;
    struct AwaitedAnswer
    {
        QList<QPointer<NumberFieldGuard>> guards;  // empty: nothing awaited
        QString requested;
        std::function<bool()> taken;
        QElapsedTimer since;
    };
    AwaitedAnswer mAwaited;
    // The trigger descriptors the form sent last, by action.
    QSDigitalTriggerDesc mSentTrigs[4] = {};
    bool mTrigSent[4] = {};

    mutable int mCopyPassDepth = 0;
    mutable bool mCopyTimedOut = false;
    mutable int mCopiesSkipped = 0;
};
