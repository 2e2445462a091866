// FileSaveUI: construction, the one-time form set-up, the binding to one
// saver and the update cycle with its watch over recording synchronisation.
#include "FileSaveUI.h"

#include "VexaGlobals.h"
#include "ui_FileSaveUI.h"

#include <QAbstractItemView>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>

#include "CorvaneComboPopup.h"
#include "CorvaneException.h"
#include "CorvaneFileSaveManager.h"
#include "CorvanePrompt.h"
#include "CorvaneTonePlayer.h"
#include "CorvaneTones.h"
#include "FileSaver.h"
#include "QSDigitalInputTriggerUI.h"
#include "StandardDialog.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

const QString FileSaveUI::NEV_NSX_FORMAT_TEXT = QStringLiteral("NEV/NSX 2.2");
const QString FileSaveUI::EDF_PLUS_FORMAT_TEXT = QStringLiteral("EDF+");
const QString FileSaveUI::EDF_PLUS_NEV_NSX_FORMAT_TEXT = QStringLiteral("EDF+ & NEV/NSX 2.2");

namespace {

void LogDebug(const QString& text, const char* method)
{
    VexaCache::RLog(VexaLogger::LOG_DEBUG, text, QString::fromLatin1(method));
}

// A combo box as wide as its longest entry at least: its width no longer
// held, its size hint (after the contents) wanted, its list never elided.
// A style of the form's without a selector is the box's own: it reached
// the open list's items too, whose padding made the style elide them
// ("EDF+ & …/NSX 2.2") however wide the list was.
void ShowWhole(QComboBox* box)
{
    const QString sheet = box->styleSheet();
    if (!sheet.trimmed().isEmpty() && !sheet.contains(QLatin1Char('{')))
        box->setStyleSheet(QStringLiteral("QComboBox { %1 }").arg(sheet));
    box->setMaximumWidth(QWIDGETSIZE_MAX);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setSizePolicy(QSizePolicy::Minimum, box->sizePolicy().verticalPolicy());
    box->view()->setTextElideMode(Qt::ElideNone);
    CorvaneComboPopup::FitToItems(box);
}

} // namespace

FileSaveUI::FileSaveUI(VexaCache* cache, QString saverUUID, QWidget* parent)
    : QWidget(parent), mCache(cache), mSaverUUID(saverUUID)
{
    const QString method = QString::fromLatin1(Q_FUNC_INFO);
    mMsgDialog = new StandardDialog(this);
    mUi = new Ui_FileSaveUI;
    VexaCache::RLog(VexaLogger::LOG_DEBUG, QStringLiteral("Starting FileSaveUI constructor..."), method);
    if (!cache) {
        const QString message = QStringLiteral("VexaCache arg was NULL");
        VexaCache::RLog(VexaLogger::LOG_ERROR, message, method);
        delete mUi;
        throw CorvaneException(message, method);
    }
    // The tones: installed beside the program, or the bundle's copies.
    mSilentTonePath = CorvaneTones::Path(QLatin1String(CorvaneTones::SilentTone));
    mStartTonePath = CorvaneTones::Path(QLatin1String(CorvaneTones::StartTone));
    mStopTonePath = CorvaneTones::Path(QLatin1String(CorvaneTones::StopTone));
    CreateFileSaveMgr();
    Setup();
    VexaCache::RLog(VexaLogger::LOG_DEBUG, QStringLiteral("FileSaveUI constructor complete"), method);
}

void FileSaveUI::CreateFileSaveMgr()
{
    try {
        mFileSaveMgr = new CorvaneFileSaveManager(mCache, nullptr, nullptr);
    } catch (const CorvaneException&) {
        // No saver catalog (yet): the panel stays unbound; Init tries again.
        mFileSaveMgr = nullptr;
    }
}

FileSaveUI::~FileSaveUI()
{
    delete mDigTrigUI;
    delete mMsgDialog;
    delete mUi;
    delete mFileSaveMgr;
}

void FileSaveUI::Setup()
{
    if (mIsSetup)
        return;
    mUi->setupUi(this);

    mUi->comboBox_AutoStopUnits->clear();
    for (const char* label : Corvane::AutoStopUnitLbls)
        mUi->comboBox_AutoStopUnits->addItem(QString::fromLatin1(label));
    mUi->comboBox_AutoSegUnits->clear();
    for (const char* label : Corvane::FileSaveSegUnitLbls)
        mUi->comboBox_AutoSegUnits->addItem(QString::fromLatin1(label));

    mUi->comboBox_Format->setMinimumHeight(26);
    mUi->comboBox_Format->setMaximumHeight(26);
    mUi->comboBox_Format->clear();
    mUi->comboBox_Format->addItems({NEV_NSX_FORMAT_TEXT, EDF_PLUS_FORMAT_TEXT, EDF_PLUS_NEV_NSX_FORMAT_TEXT});
    mUi->comboBox_Format->setEnabled(true);
    // The form's 110 pixels cut "EDF+ & NEV/NSX 2.2": the box grows to its
    // longest entry (and its list with it), whatever font the page gives.
    ShowWhole(mUi->comboBox_Format);
    // The two options of one row keep their whole texts ("Play Start/Stop
    // Tone" ran into the box's edge): the status box may grow for them.
    for (QCheckBox* box : {mUi->checkBox_EnableNotifications, mUi->checkBox_PlayTone})
        box->setSizePolicy(QSizePolicy::Minimum, box->sizePolicy().verticalPolicy());
    FitStatusColumn();

    mUi->text_Comnts->setToolTip(
        QStringLiteral("Nev/NSx2.2 comment (limit is %1 characters)").arg(CommentCharLimit));
    mUi->list_PrevFiles->setAttribute(Qt::WA_MacShowFocusRect, false);

    // Why a segment size was refused, beside the field.
    mSegSizeWhy = new QLabel(mUi->widget_32);
    mSegSizeWhy->setObjectName(QStringLiteral("label_AutoSegSizeMsg"));
    mSegSizeWhy->setStyleSheet(mUi->label_PathErrMsg->styleSheet());
    mSegSizeWhy->hide();
    static_cast<QBoxLayout*>(mUi->widget_32->layout())->insertWidget(2, mSegSizeWhy);

    SetupNumberFields();

    mIsSetup = true;
    mUi->label_CtrlsWarning->hide();

    connect(mCache, QOverload<quint8>::of(&VexaCache::HardwareError), this,
            QOverload<quint8>::of(&FileSaveUI::OnHardwareError));
    connect(mCache, QOverload<quint8, quint8>::of(&VexaCache::HardwareError), this,
            QOverload<quint8, quint8>::of(&FileSaveUI::OnHardwareError));
}

void FileSaveUI::FitStatusColumn()
{
    // The status and the file lists scroll above the controls, which stay
    // in sight: the files of a recording (six with EDF+ & NEV/NSx, more
    // with cameras) listed in full grew the panel and with it the window,
    // past the size the user gave it and past a small screen, while it
    // recorded. The recent files keep two rows at least.
    QWidget* info = mUi->widget_RecInfo;
    auto* scroll = new QScrollArea(mUi->groupBox_Stats);
    scroll->setObjectName(QStringLiteral("scrollArea_RecInfo"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("#scrollArea_RecInfo { border: none; background: transparent; }"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = static_cast<QBoxLayout*>(mUi->groupBox_Stats->layout());
    const int stretch = column->stretch(column->indexOf(info));
    delete column->replaceWidget(info, scroll);
    column->setStretch(column->indexOf(scroll), stretch);
    scroll->setWidget(info);
    scroll->viewport()->setAutoFillBackground(false);
    mUi->list_PrevFiles->setMinimumHeight(2 * QFontMetrics(mUi->list_PrevFiles->font()).height() + 8);
    // As wide as the contents with a scroll bar beside them.
    const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    scroll->setMinimumWidth(info->minimumSizeHint().width() + bar);
    mUi->groupBox_Stats->setMaximumWidth(
        qMax(mUi->groupBox_Stats->maximumWidth(), mUi->groupBox_Stats->minimumSizeHint().width()));
    // The option rows' boxes as high as their rows: the form's minimum was
    // 2 px higher than the row and its maximum lower, and the rows cut the
    // boxes' texts at the bottom.
    for (QCheckBox* box : {mUi->checkBox_muteHwErrorSound, mUi->checkBox_RemoteCtrlEnable})
        box->setFixedHeight(box->parentWidget()->minimumHeight());
}

bool FileSaveUI::Init()
{
    if (mIsInit)
        return true;
    if (!mFileSaveMgr)
        CreateFileSaveMgr();
    QString uuid = mSaverUUID;
    if (uuid.isEmpty() && mFileSaveMgr)
        uuid = mFileSaveMgr->SaverUUIDs(255).value(0);
    if (uuid.isEmpty()) {
        LogDebug(QStringLiteral("Could not find a valid FileSaver UUID"), Q_FUNC_INFO);
    } else {
        LogDebug(QStringLiteral("Setting UI to FileSave with UUID [%1]...").arg(uuid), Q_FUNC_INFO);
        if (!SetFileSaver(uuid)) {
            LogDebug(QStringLiteral("Could not set FileSaver"), Q_FUNC_INFO);
        } else {
            SetupDigTrigUI();
            mIsInit = true;
            LogDebug(QStringLiteral("COMPLETE"), Q_FUNC_INFO);
        }
    }
    if (mIsInit)
        SetConnected(true);
    return mIsInit;
}

bool FileSaveUI::SetFileSaver(QString uuid)
{
    LogDebug(QStringLiteral("Setting UI to FileSave UUID [%1]...").arg(uuid), Q_FUNC_INFO);
    bool ok = false;
    const quint16 trialID = mFileSaveMgr ? mFileSaveMgr->TrialID(uuid) : 0;
    if (trialID == 0) {
        VexaCache::RLog(VexaLogger::LOG_ERROR, QStringLiteral("Could not find FileSave UUID [%1]").arg(uuid),
                        QString::fromLatin1(Q_FUNC_INFO));
    } else {
        const PropTable* props = mFileSaveMgr->PropPkts(uuid);
        if (!props || props->isEmpty()) {
            VexaCache::RLog(VexaLogger::LOG_ERROR, QStringLiteral("File Save properties are not valid."),
                            QString::fromLatin1(Q_FUNC_INFO));
        } else {
            AdoptSaver(uuid, mFileSaveMgr->OwnerID(uuid), trialID, *props);
            ok = true;
        }
    }
    if (mIsSetup) {
        LogDebug(QStringLiteral("Synchronizing UI to File Save props ..."), Q_FUNC_INFO);
        SyncToProps();
    }
    LogDebug(QStringLiteral("COMPLETE"), Q_FUNC_INFO);
    return ok;
}

void FileSaveUI::AdoptSaver(QString uuid, quint8 ownerID, quint16 trialID, const PropTable& props)
{
    mPropsChangeCnt = 0;
    mReportedStatus = -1;
    mSaverUUID = uuid;
    mOwnerID = ownerID;
    mPropPkts = props;
    mTrialID = trialID;
    mSigSelectDescs = FileSaver::AllFeSigSelectionDescs(trialID, props);
    UpdatePubStateProps();
}

void FileSaveUI::UpdatePubStateProps()
{
    mPubStateProps = FileSaver::PublishPropsBySig(mCache, mTrialID, mPropPkts);
}

void FileSaveUI::SetupDigTrigUI()
{
    if (mDigTrigUI || !IsBound())
        return;
    mDigTrigUI = new QSDigitalInputTriggerUI;
    connect(mDigTrigUI, &QSDigitalInputTriggerUI::TriggerChanged, this, &FileSaveUI::HandleDigTrigChanged);
    connect(mDigTrigUI, &QSDigitalInputTriggerUI::EnabledChanged, this, &FileSaveUI::HandleEnableChanged);

    auto* box = static_cast<QBoxLayout*>(mUi->widget_DigTrigUiBox->layout());
    EmptyLayout(box);
    box->addStretch(1);
    box->addWidget(mDigTrigUI, 0);
    box->addStretch(1);

    // The saver's property GUIDs: operator, owner, property id.
    const quint32 base = quint32(mCache->OperatorID()) << 24 | quint32(mOwnerID) << 16;
    mDigTrigUI->SetTrialDesc(TrialDesc());
    const quint16 firstTrig = FirstDigTrigID();
    for (int action = 0; action < QSDigitalInputTriggerUI::ActionCount; ++action)
        mDigTrigUI->SetTrigger(base | quint16(firstTrig + action), action, DigTrig(action));
    VexaBool* enabled = TrigEnable();
    mDigTrigUI->SetEnabled(base | FileSaver::TrigEnabledID(mTrialID), enabled && enabled->value, enabled);

    auto* titleBar = static_cast<QBoxLayout*>(mUi->widget_DigTrigTitleBar->layout());
    titleBar->insertWidget(1, mDigTrigUI->EnabledWidget());
    titleBar->insertWidget(3, mDigTrigUI->StatusWidget());

    mUi->widget_DigTrigUiBox->hide();
    mDigTrigUI->StatusWidget()->hide();
    mDigTrigsVisible = false;
    mDigTrigUI->EnabledWidget()->setVisible(mCache->EntityExists(1, DigitalIOModule));
    mUi->label_DigTrigUiTgl->installEventFilter(this);
}

template <typename Sender, typename Signal, typename Receiver, typename Slot>
void FileSaveUI::Link(bool on, Sender* sender, Signal signal, Receiver* receiver, Slot slot)
{
    if (on)
        connect(sender, signal, receiver, slot, Qt::UniqueConnection);
    else
        disconnect(sender, signal, receiver, slot);
}

void FileSaveUI::SetConnected(bool on)
{
    mConnected = on;
    Ui_FileSaveUI* u = mUi;
    Link(on, u->checkBox_EnableSync, &QCheckBox::clicked, this, &FileSaveUI::SyncEnableChanged);
    Link(on, u->lineEdit_FilePathBase, &QLineEdit::textEdited, this, &FileSaveUI::OnPathFieldChng);
    Link(on, u->checkBox_AutoIncrEnable, &QCheckBox::toggled, this, &FileSaveUI::OnAutoIncrEnableChng);
    Link(on, u->lineEdit_AutoIncrNo, &QLineEdit::textEdited, this, &FileSaveUI::OnAutoIncrNoEdited);
    Link(on, u->lineEdit_AutoIncrNo, &QLineEdit::editingFinished, this, &FileSaveUI::OnAutoIncrNoChng);
    Link(on, u->checkBox_AutoStopFlag, &QCheckBox::clicked, this, &FileSaveUI::OnAutoStopEnableChng);
    Link(on, u->lineEdit_AutoStopTime, &QLineEdit::textEdited, this, &FileSaveUI::OnAutoStopTimeEdited);
    Link(on, u->comboBox_AutoStopUnits, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
         &FileSaveUI::OnAutoStopUnitsChng);
    Link(on, u->checkBox_AutoSegEnable, &QCheckBox::clicked, this, &FileSaveUI::OnAutoSegEnableChng);
    Link(on, u->checkBox_sychroVideoFile, &QCheckBox::clicked, this, &FileSaveUI::OnSynchronizeVideoFileClicked);
    Link(on, u->lineEdit_AutoSegSize, &QLineEdit::textEdited, this, &FileSaveUI::OnAutoSegSizeEdited);
    Link(on, u->comboBox_AutoSegUnits, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
         &FileSaveUI::OnAutoSegUnitsChng);
    Link(on, u->text_Comnts, &QPlainTextEdit::textChanged, this, &FileSaveUI::OnCommentsChng);
    Link(on, u->checkBox_PlayTone, &QCheckBox::toggled, this, &FileSaveUI::OnToneEnableChng);
    Link(on, u->pushButton_SetDefaultPath, &QPushButton::clicked, this, &FileSaveUI::OnDefaultPathClicked);
    Link(on, u->radioButton_RoundEDF, &QRadioButton::toggled, this, &FileSaveUI::OnEDFRoundClicked);
    Link(on, u->radioButton_PrefilterEDF, &QRadioButton::toggled, this, &FileSaveUI::OnEDFPrefilterClicked);
    Link(on, u->lineEdit_EDFValueA, &QLineEdit::editingFinished, this, &FileSaveUI::OnEDFAChanged);
    Link(on, u->lineEdit_EDFValueYMin, &QLineEdit::editingFinished, this, &FileSaveUI::OnEDFYMinChanged);
    Link(on, u->checkBox_RemoteCtrlEnable, &QCheckBox::toggled, this, &FileSaveUI::OnRemoteEnableChng);
    Link(on, u->checkBox_EnableNotifications, &QCheckBox::toggled, this, &FileSaveUI::NotificationEnabled);
    Link(on, u->btn_ClearPrevFileList, &QPushButton::clicked, this, &FileSaveUI::OnClearPrevFiles);
    Link(on, u->btn_Browse, &QPushButton::clicked, this, &FileSaveUI::OnBrowsePath);
    Link(on, u->btn_ClearComnts, &QPushButton::clicked, this, &FileSaveUI::OnClearComments);
    Link(on, u->btn_Stop, &QPushButton::clicked, this, &FileSaveUI::RequestStop);
    Link(on, u->btn_Start, &QPushButton::clicked, this, &FileSaveUI::RequestStart);
    Link(on, u->btn_TglPaused, &QPushButton::clicked, this, &FileSaveUI::RequestPauseToggle);
    Link(on, u->btn_SetSyncSubnet, &QPushButton::clicked, this, &FileSaveUI::OnSetSyncIP4);
    Link(on, u->checkBox_EnableSync, &QCheckBox::clicked, this, &FileSaveUI::OnIP4SyncEnabled);
    // Kept through the display's writes: the mute box and the format box
    // (which the settings' load drives with the handlers cut).
    if (on) {
        Link(true, u->checkBox_muteHwErrorSound, &QCheckBox::clicked, this,
             &FileSaveUI::onMuteHwErrorSoundStateChanged);
        Link(true, u->comboBox_Format, &QComboBox::currentTextChanged, this, &FileSaveUI::OnFormatChng);
    }
}

void FileSaveUI::Update()
{
    // The panel's own reports and questions stay off its controls, which
    // move with its layout.
    for (QWidget* box : {static_cast<QWidget*>(mMsgDialog), static_cast<QWidget*>(mSyncQuestion.data()),
                         static_cast<QWidget*>(mOfflineQuestion.data())})
        if (box && box->isVisible())
            KeepClearOfControls(box);
    if (!IsBound())
        return;
    TrackRecording();
    CopyPass pass(this);
    CheckAwaitedAnswer();
    RequestBuffer buf;
    VexaRecordingTrialDescriptor* copy = TrialDesc(buf.Prop());
    const quint32 status = copy ? copy->status : quint32(Corvane::RecStopped);
    // A request raises the counter, but the recording thread's answer to it
    // (paused, recording, stopped) is a plain store: a status that differs
    // from the one last reported counts as a change too, or the tray and the
    // configuration lock would stay on the request.
    if (LiveChangeCount() != mPropsChangeCnt || (copy && qint64(status) != mReportedStatus)) {
        LogDebug(QStringLiteral("File Save properties have changed... UPDATING UI"), Q_FUNC_INFO);
        if (copy) {
            SyncToProps(copy);
            mPropsChangeCnt = copy->chngCnt;
            mReportedStatus = status;
            // What a recording is made with stays as it is until it ends.
            const QList<QWidget*> settings = {mUi->groupBox_Settings,  mUi->text_Comnts,
                                              mUi->btn_ClearComnts,    mUi->widget_OptsBox,
                                              mUi->widget_DigTrigOuterBox, mUi->btn_ClearPrevFileList};
            for (QWidget* w : settings)
                w->setEnabled(status == Corvane::RecStopped);
            if (mDigTrigUI)
                mDigTrigUI->Update();
            emit StatusChanged(status);
        }
    }
    CheckRecordingSync(status);
    // A binding made while the saver's selection was being written finds no
    // publish flags, or those of the front ends known then, and no selection
    // change need follow: look again about once a second while the table is
    // empty, or while stopped with nothing in it to record.
    if ((mPubStateProps.isEmpty() || (status == Corvane::RecStopped && !mRecordable)) &&
        ++mPubStateRetryPasses >= 10) {
        mPubStateRetryPasses = 0;
        UpdatePubStateProps();
    }

    const VexaRecordingTrialDescriptor* live = TrialDesc();
    SyncStatusItems(live);
    UpdateCtrlBtns(live);
    UpdateDigTrigToggleTxt();
    UpdateTonePlay(live);
}

void FileSaveUI::CheckRecordingSync(quint32 status)
{
    const VexaProcessorDesc* proc = mCache->ProcDescriptorSHMEM(1);
    if (!proc)
        return;
    const bool syncing = proc->syncRole != Vexa::SyncSolo;
    if (syncing != mSyncVisible) {
        mUi->widget_MultiOpxSync->setVisible(syncing);
        mSyncVisible = syncing;
    }
    if (!syncing)
        return;

    RequestBuffer buf;
    const CorvaneRemoteRecSyncCfg* cfg = OperatorSyncConfig(buf.Prop());
    const bool enabled = cfg && cfg->enabled != 0;
    // A synchronisation that is off has no installations to be out of step
    // with (the core marks every newly applied configuration unsynchronised).
    const bool corvaneOk = !enabled || (cfg && cfg->syncStatus == 0);
    const bool opxOk = proc->syncErrors < OpxSyncErrorLimit;
    const bool recording = status != Corvane::RecStopped;

    if (!opxOk || (recording && !corvaneOk)) {
        if (SteadyMsec() - mLastSyncAlarmMs >= SyncAlarmMinMs) {
            CorvaneTonePlayer::Current()->Play(mStopTonePath);
            // Stamped once the tone is under way: the next one starts at
            // least the interval after this one did, however long Play took.
            mLastSyncAlarmMs = SteadyMsec();
        }
    }
    if (enabled == mSyncEnabled && opxOk == mOpxSyncOk && corvaneOk == mCorvaneSyncOk)
        return;
    UpdateIP4SyncStyle(enabled, opxOk, corvaneOk);
    mUi->widget_MultiOpxSync->setEnabled(opxOk);
    // Sent after a subnet the user chose but the core has not applied yet,
    // the configuration in force would undo that choice.
    const bool subnetAwaited = !mAwaited.guards.isEmpty() &&
                               mAwaited.guards.first() == NumberGuard(mUi->lineEdit_SyncIP4A);
    const CorvaneRemoteRecSyncCfg* live = FileSaver::SyncConfig(mTrialID, mPropPkts);
    if (live && !subnetAwaited)
        RequestSyncChng(enabled, live->udpPort, live->ip4Subnet);
    mSyncEnabled = enabled;
    mOpxSyncOk = opxOk;
    mCorvaneSyncOk = corvaneOk;
    if (recording && (!opxOk || !corvaneOk))
        ShowSyncErrorDialog(opxOk);
}

void FileSaveUI::ShowSyncErrorDialog(bool opxSyncOk)
{
    auto* box = new QMessageBox(this);
    box->setWindowTitle(QStringLiteral("Synchronization Error"));
    box->setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-warn.png")));
    box->setText(QStringLiteral("%1 Synchronization Error Has Occurred. %2")
                     .arg(opxSyncOk ? QStringLiteral("A Corvane") : QStringLiteral("An Opx"),
                          opxSyncOk ? QStringLiteral("What would you like to do?")
                                    : QStringLiteral("The Recording Has Been Terminated")));
    QList<QAbstractButton*> order;
    QPushButton* first = nullptr;
    if (opxSyncOk) {
        first = box->addButton(QStringLiteral("Stop Recording"), QMessageBox::AcceptRole);
        QPushButton* keep = box->addButton(QStringLiteral("Continue Recording"), QMessageBox::RejectRole);
        box->setDefaultButton(keep);
        order = {first, keep};
    } else {
        first = box->addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
        order = {first};
    }
    mSyncDialogShown = true;
    mSyncQuestion = box;
    CorvanePrompt::Current()->Open(box, [this, box, order, first](int code) {
        mSyncDialogShown = false;
        if (CorvanePrompt::Chosen(*box, code, order) == first)
            RequestStop();
    });
    KeepClearOfControls(box);
}

void FileSaveUI::EmptyLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

QString FileSaveUI::SaverUUID()
{
    return mSaverUUID;
}

void FileSaveUI::ConvertToEDF(QStringList) {}
