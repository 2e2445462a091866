// The recording panel as the recording page hosts it, in a user's session:
// a real cache server and core (which hosts the file saver), the simulated
// processor on the loopback, the panel bound through the saver catalog and
// updated every 100 ms, a silent tone player and a scripted prompt. The
// simulator serves the full model's processor with one front end, its
// processing module (raw signals published) and the digital I/O front end.
#include "RecordingPanelTestSupport.h"

#include "CorvaneCore.h"
#include "CorvaneCoreHarness.h"
#include "CorvaneScriptedPrompt.h"
#include "CorvaneTonePlayer.h"
#include "CorvaneTones.h"
#include "QSDigitalInputTriggerUI.h"
#include "SimulatorProcess.h"
#include "StandardDialog.h"
#include "VexaPacket.h"
#include "VexaPropertyRecords.h"
#include "VexaServer.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

constexpr quint32 kTicksPerSecond = 30000;

// The full model cut to processor 1's modules 0, 1, 2 and 34, so that a
// recording of its raw signals stays small.
QString WriteModel(const QString& dir)
{
    QFile in(TestUtil::SourcePath(QStringLiteral("simulator/models/full.json")));
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    QJsonObject model = QJsonDocument::fromJson(in.readAll()).object();
    QJsonArray procs = model.value(QStringLiteral("processors")).toArray();
    QJsonObject proc = procs.at(0).toObject();
    QJsonArray kept;
    for (const QJsonValue& m : proc.value(QStringLiteral("modules")).toArray()) {
        const int id = m.toObject().value(QStringLiteral("id")).toInt();
        if (id == 0 || id == 1 || id == 2 || id == 34)
            kept.append(m);
    }
    proc.insert(QStringLiteral("modules"), kept);
    model.insert(QStringLiteral("processors"), QJsonArray{proc});
    model.insert(QStringLiteral("name"), QStringLiteral("recording panel"));
    const QString path = dir + QStringLiteral("/panel-model.json");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(model).toJson()) <= 0)
        return QString();
    return path;
}

// An address of the test's own network namespace on the loopback device.
class LoopbackAddress
{
public:
    explicit LoopbackAddress(const QString& cidr) : mCidr(cidr)
    {
        mOk = QProcess::execute(QStringLiteral("ip"), {QStringLiteral("addr"), QStringLiteral("add"), cidr,
                                                       QStringLiteral("dev"), QStringLiteral("lo")}) == 0;
    }
    ~LoopbackAddress()
    {
        if (mOk)
            QProcess::execute(QStringLiteral("ip"), {QStringLiteral("addr"), QStringLiteral("del"), mCidr,
                                                     QStringLiteral("dev"), QStringLiteral("lo")});
    }
    bool Ok() const { return mOk; }

private:
    QString mCidr;
    bool mOk = false;
};

class Session : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // A home of the test's own: the default data folder lies under it.
        homeBefore = qgetenv("HOME");
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("home")));
        qputenv("HOME", dir.filePath(QStringLiteral("home")).toLocal8Bit());
        const QString model = WriteModel(dir.path());
        ASSERT_FALSE(model.isEmpty());
        core = std::make_unique<CorvaneCoreHarness<>>(QStringLiteral("panelsession"), false);
        // Past the core's quiet start: it takes requests at its first tick.
        gStartUTC -= CorvaneCore::QuietStartMsec + 1000;
        ASSERT_TRUE(core->core->Start());
        server = core->server;
        ASSERT_TRUE(sim.Start({QStringLiteral("--model"), model, QStringLiteral("--mode"), QStringLiteral("localhost")}))
            << sim.Out().All().toStdString();
        FileSaver* saver = core->core->MainFileSaver();
        ASSERT_NE(saver, nullptr);
        // Discovered, and the saver's default selection published.
        ASSERT_TRUE(TestUtil::WaitUntil(
            [&] {
                return server->ProcDescriptorSHMEM(1) && server->EntityExists(1, FileSaveUI::DigitalIOModule) &&
                       FileSaver::HasRecordableSignals(
                           server, FileSaver::PublishPropsBySig(server, saver->TrialID(), saver->Props()),
                           saver->TrialID(), saver->Props());
            },
            60000));

        tonesBefore = CorvaneTonePlayer::SetCurrent(&tones);
        panel = std::make_unique<BoundPanel>(server);
        // As the recording page connects it, but before the binding: the
        // core may still rewrite the default selection (announcing it) while
        // the panel takes its first look.
        QObject::connect(server, &VexaServer::ProcChangedState, panel.get(), &FileSaveUI::HandleProcStateChng);
        QObject::connect(core->core, &CorvaneCore::FileSaverSelectionPropsChanged, panel.get(),
                         &FileSaveUI::HandleSelectionPropsChng);
        ASSERT_TRUE(panel->Init());
        panel->LoadSettings(core->settings.get());
        QObject::connect(&timer, &QTimer::timeout, panel.get(), &FileSaveUI::Update);
        timer.start(100);
        panel->show();
        // The saver takes the default path the panel asks for; then a
        // recording can start.
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return Btn("btn_Start")->isEnabled(); }, 30000))
            << W<QLabel>("label_CtrlsWarning")->text().toStdString() << " online " << server->ProcIsOnline(1)
            << " panel trial " << panel->mTrialID << " saver trial " << saver->TrialID() << " published "
            << panel->mPubStateProps.size() << " now by the panel's table "
            << FileSaver::PublishPropsBySig(server, panel->mTrialID, panel->mPropPkts).size() << " saver's "
            << FileSaver::PublishPropsBySig(server, saver->TrialID(), saver->Props()).size() << " recordable "
            << FileSaver::HasRecordableSignals(server, panel->mPubStateProps, panel->mTrialID, panel->mPropPkts)
            << " by saver "
            << FileSaver::HasRecordableSignals(server,
                                               FileSaver::PublishPropsBySig(server, saver->TrialID(), saver->Props()),
                                               saver->TrialID(), saver->Props());
    }

    void TearDown() override
    {
        timer.stop();
        if (panel && panel->IsRecording()) {
            sim.Run(QStringLiteral("clock resume"));
            panel->RequestStop();
            EXPECT_TRUE(TestUtil::WaitUntil([&] { return Status() == Corvane::RecStopped; }, 30000));
        }
        panel.reset();
        CorvaneTonePlayer::SetCurrent(tonesBefore);
        core.reset();
        qputenv("HOME", homeBefore);
    }

    template <typename T>
    T* W(const char* name) const
    {
        return panel->Find<T>(name);
    }
    QPushButton* Btn(const char* name) const { return W<QPushButton>(name); }
    // The saver's live trial descriptor, read as the panel reads it.
    const VexaRecordingTrialDescriptor* Desc() const { return panel->TrialDesc(); }
    quint32 Status() const { return static_cast<const volatile VexaRecordingTrialDescriptor*>(Desc())->status; }
    QString StoredPath() const
    {
        VexaRecordingTrialDescriptor copy;
        return panel->CopyProp(Desc(), &copy, int(sizeof copy))
                   ? QString::fromUtf8(copy.filePath, int(strnlen(copy.filePath, sizeof copy.filePath)))
                   : QString();
    }
    // Starts a recording from the panel's button and waits until it runs.
    void StartRecording()
    {
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return Btn("btn_Start")->isEnabled(); }, 10000));
        Btn("btn_Start")->click();
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return Status() == Corvane::RecRecording; }, 20000));
    }
    int TonesOf(const char* tone) const
    {
        int n = 0;
        for (const CorvaneSilentTonePlayer::Tone& t : tones.Tones())
            n += t.path == CorvaneTones::Path(QLatin1String(tone)) ? 1 : 0;
        return n;
    }
    // Answers the next box by clicking its button of that text.
    void Click(const QString& text)
    {
        prompt.AnswerWith([text](QDialog* d) {
            auto* box = qobject_cast<QMessageBox*>(d);
            for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>())
                if (b->text() == text) {
                    b->click();
                    return box->result();
                }
            ADD_FAILURE() << "no button " << text.toStdString();
            return int(QDialog::Rejected);
        });
    }
    bool Sim(const QString& command)
    {
        const QJsonObject reply = sim.Run(command);
        EXPECT_TRUE(reply.value(QStringLiteral("ok")).toBool())
            << command.toStdString() << ": " << QJsonDocument(reply).toJson().toStdString();
        return reply.value(QStringLiteral("ok")).toBool();
    }
    // The processor reports that sync role and error count, and the cache
    // has it.
    bool OpxSync(int role, int errors)
    {
        if (!Sim(QStringLiteral("sync %1 %2").arg(role).arg(errors)))
            return false;
        return TestUtil::WaitUntil(
            [&] {
                const VexaProcessorDesc* d = server->ProcDescriptorSHMEM(1);
                return d && d->syncRole == role && d->syncErrors == errors;
            },
            10000);
    }

    QTemporaryDir dir;
    QByteArray homeBefore;
    std::unique_ptr<CorvaneCoreHarness<>> core;
    VexaServer* server = nullptr;
    TestUtil::SimulatorProcess sim;
    CorvaneSilentTonePlayer tones;
    CorvaneTonePlayer* tonesBefore = nullptr;
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope{&prompt};
    std::unique_ptr<BoundPanel> panel;
    QTimer timer;
};

TEST_F(Session, StartPauseResumeAndStop)
{
    QCheckBox* playTone = W<QCheckBox>("checkBox_PlayTone");
    if (!playTone->isChecked())
        playTone->click();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return panel->PlayTone()->value != 0; }, 10000));
    tones.Clear();
    // The block's status, watched closely from before the click (the core
    // may take the request before the first read after it): stopped, start
    // requested, then recording.
    QList<quint32> seen{Status()};
    Btn("btn_Start")->click();
    QElapsedTimer t;
    t.start();
    while (seen.last() != Corvane::RecRecording && t.elapsed() < 20000) {
        const quint32 s = Status();
        if (s != seen.last())
            seen << s;
        QThread::yieldCurrentThread();
    }
    // The request may be taken between two reads on a busy machine (the
    // test thread stalls for a second there): its stage may go unseen, but
    // nothing else comes between stopped and recording.
    if (seen.size() == 2)
        EXPECT_EQ(seen, (QList<quint32>{1, 2}));
    else
        EXPECT_EQ(seen, (QList<quint32>{1, 5, 2}));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !W<QGroupBox>("groupBox_Settings")->isEnabled(); }, 3000));
    EXPECT_EQ(TonesOf(CorvaneTones::StartTone), 1);
    for (const char* name : {"text_Comnts", "btn_ClearComnts", "widget_OptsBox", "widget_DigTrigOuterBox",
                             "btn_ClearPrevFileList"})
        EXPECT_FALSE(W<QWidget>(name)->isEnabled()) << name;

    QPushButton* pause = Btn("btn_TglPaused");
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return pause->isEnabled(); }, 3000));
    pause->click();
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] { return Status() == Corvane::RecPaused && pause->toolTip() == QLatin1String("Resume Recording"); },
        10000));
    pause->click();
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] { return Status() == Corvane::RecRecording && pause->toolTip() == QLatin1String("Pause Recording"); },
        10000));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Desc()->elapsedMs >= 1000; }, 20000));

    Btn("btn_Stop")->click();
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            return Status() == Corvane::RecStopped && TonesOf(CorvaneTones::StopTone) == 1 &&
                   W<QListWidget>("list_PrevFiles")->count() > 0;
        },
        30000));
    QLabel* elapsed = W<QLabel>("label_ElapsedTime");
    EXPECT_EQ(elapsed->text(), QStringLiteral("00:00:00:00"));
    EXPECT_EQ(W<QLabel>("label_RemTime")->text(), QStringLiteral("-"));
    // Reset once per stop: later updates leave the labels alone.
    elapsed->setText(QStringLiteral("kept"));
    for (int i = 0; i < 3; ++i)
        panel->Update();
    EXPECT_EQ(elapsed->text(), QStringLiteral("kept"));

    // The new files, newest first, each on disk with data (the saver keeps
    // their names; they lie in the recording's folder).
    const QDir folder = QFileInfo(StoredPath()).dir();
    const QStringList paths = panel->PrevPaths();
    QListWidget* recent = W<QListWidget>("list_PrevFiles");
    ASSERT_EQ(recent->count(), paths.size());
    for (int i = 0; i < recent->count(); ++i) {
        const QString path = recent->item(i)->toolTip();
        EXPECT_EQ(path, paths[paths.size() - 1 - i]);
        EXPECT_EQ(recent->item(i)->text(), QFileInfo(path).fileName());
        EXPECT_GT(QFileInfo(folder.filePath(path)).size(), 0) << path.toStdString();
    }
    EXPECT_TRUE(W<QGroupBox>("groupBox_Settings")->isEnabled());
}

TEST_F(Session, StopAfterFormatAndDefaultPath)
{
    QLineEdit* time = W<QLineEdit>("lineEdit_AutoStopTime");
    QComboBox* units = W<QComboBox>("comboBox_AutoStopUnits");
    auto stored = [&] { return quint32(static_cast<const volatile VexaRecordingTrialDescriptor*>(Desc())->autoStopSec); };

    // Switched on, typed as a user types: 12 with "Min" is 720 s.
    W<QCheckBox>("checkBox_AutoStopFlag")->click();
    units->setCurrentIndex(1);
    time->setFocus();
    time->selectAll();
    QTest::keyClicks(time, QStringLiteral("12"));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return stored() == 720; }, 10000)) << stored();

    // 3 with "Sec": the saver stops by itself after 3 s.
    units->setCurrentIndex(0);
    time->selectAll();
    QTest::keyClicks(time, QStringLiteral("3"));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return stored() == 3; }, 10000)) << stored();
    time->clearFocus();
    StartRecording();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Status() == Corvane::RecStopped; }, 30000));
    // The saver stops by the wall clock; the stamps are by the processor's
    // clock, the start one being the press less the lag the cache saw then.
    // That lag moves by tenths of a second on a busy machine.
    EXPECT_NEAR(double(quint32(Desc()->stopTime - Desc()->startTime)), 3.0 * kTicksPerSecond, 0.5 * kTicksPerSecond);

    // EDF+ is not segmented.
    W<QComboBox>("comboBox_Format")->setCurrentIndex(1);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return Desc()->fileFormat == 1 && Desc()->autoSegEnabled == 0; }, 10000));
    EXPECT_FALSE(W<QCheckBox>("checkBox_AutoSegEnable")->isEnabled());
    EXPECT_FALSE(W<QCheckBox>("checkBox_AutoSegEnable")->isChecked());

    // Restore Default: the dated folder under the (temporary) home.
    panel->OnPathFieldChng(dir.path() + QStringLiteral("/elsewhere"));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return StoredPath() == dir.path() + QStringLiteral("/elsewhere"); }, 10000));
    // As a user would: once the form is open again after the recording.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Btn("pushButton_SetDefaultPath")->isEnabled(); }, 5000));
    Btn("pushButton_SetDefaultPath")->click();
    const QString folder = QStringLiteral("%1/Corvane/dataFiles/%2")
                               .arg(QDir(QDir::homePath()).canonicalPath(),
                                    QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return StoredPath() == folder + QStringLiteral("/datafile"); }, 10000))
        << StoredPath().toStdString();
    EXPECT_TRUE(QDir(folder).exists());
}

TEST_F(Session, InstrumentOfflineWhileRecordingAsksWhatToDo)
{
    StartRecording();
    Click(QStringLiteral("Wait"));
    ASSERT_TRUE(Sim(QStringLiteral("clock pause")));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return prompt.Count() == 1; }, 20000));
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Recording Error"));
    EXPECT_EQ(prompt.Last().text,
              QStringLiteral("Recording Error:<br>Instrument[1] appears to be offline.<br>What would you like to do?"));
    // Waiting keeps the recording.
    EXPECT_FALSE(TestUtil::WaitUntil([&] { return Status() == Corvane::RecStopped; }, 1500));

    ASSERT_TRUE(Sim(QStringLiteral("clock resume")));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->ProcIsRunning(1); }, 20000));
    Click(QStringLiteral("Stop Recording"));
    ASSERT_TRUE(Sim(QStringLiteral("clock pause")));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return prompt.Count() == 2; }, 20000));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return Status() == Corvane::RecStopped; }, 30000));
    Sim(QStringLiteral("clock resume"));
}

TEST_F(Session, ProcessorsOutOfStepWhileRecordingSoundTheAlarmAndEndIt)
{
    StartRecording();
    tones.Clear();
    int buttons = 0;
    prompt.AnswerWith([&](QDialog* d) {
        auto* box = qobject_cast<QMessageBox*>(d);
        buttons = box->buttons().size();
        box->buttons().first()->click();
        return box->result();
    });
    ASSERT_TRUE(OpxSync(1, 8));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return prompt.Count() == 1 && Status() == Corvane::RecStopped; }, 30000));
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Synchronization Error"));
    EXPECT_EQ(prompt.Last().text,
              QStringLiteral("An Opx Synchronization Error Has Occurred. The Recording Has Been Terminated"));
    EXPECT_EQ(buttons, 1);
    // The alarm goes on while the processors are out of step, at most every
    // 501 ms; the box is not asked again.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return TonesOf(CorvaneTones::StopTone) >= 4; }, 10000));
    QList<qint64> alarms;
    for (const CorvaneSilentTonePlayer::Tone& tone : tones.Tones())
        if (tone.path == CorvaneTones::Path(QLatin1String(CorvaneTones::StopTone)))
            alarms << tone.msecs;
    for (int i = 1; i < alarms.size(); ++i)
        EXPECT_GE(alarms[i] - alarms[i - 1], FileSaveUI::SyncAlarmMinMs);
    EXPECT_EQ(prompt.Count(), 1);
}

TEST_F(Session, SynchronisedRecordingOutOfStepHoldsTheStartWithoutAsking)
{
    LoopbackAddress own(QStringLiteral("10.77.1.5/24"));
    LoopbackAddress other(QStringLiteral("10.77.1.7/24"));
    if (!own.Ok() || !other.Ok())
        GTEST_SKIP() << "no address can be added in this network namespace";
    // The panel hears of the processor's sync role only after the user's
    // click, as on a busy machine: its answer to that must not undo it.
    timer.stop();
    ASSERT_TRUE(OpxSync(1, 0));
    // The user names the subnet, then switches synchronisation on once this
    // computer has its address there.
    W<QLineEdit>("lineEdit_SyncIP4A")->setText(QStringLiteral("10"));
    W<QLineEdit>("lineEdit_SyncIP4B")->setText(QStringLiteral("77"));
    W<QLineEdit>("lineEdit_SyncIP4C")->setText(QStringLiteral("1"));
    Btn("btn_SetSyncSubnet")->click();
    panel->Update();
    timer.start(100);
    QCheckBox* enable = W<QCheckBox>("checkBox_EnableSync");
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return enable->isEnabled() && !enable->isHidden(); }, 10000));
    enable->click();
    auto syncCfg = [&] { return panel->OperatorSyncConfig(); };
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return syncCfg()->enabled == 1 && syncCfg()->hostOctet == 5; }, 10000));

    // Another installation on the subnet, heard by its heartbeats.
    QUdpSocket peer;
    ASSERT_TRUE(peer.bind(QHostAddress(QStringLiteral("10.77.1.7")), 0));
    QTimer beats;
    QObject::connect(&beats, &QTimer::timeout, [&] {
        quint8 pkt[24] = {};
        pkt[0] = 6;
        pkt[1] = 151;
        pkt[8] = pkt[9] = pkt[10] = pkt[11] = 0xFF;
        pkt[12] = kVexaVendor;
        pkt[13] = Vexa::TypeRecordingSyncHeartBeat;
        pkt[14] = 1;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        std::memcpy(pkt + 16, &now, 8);
        peer.writeDatagram(reinterpret_cast<const char*>(pkt), 24, QHostAddress(QStringLiteral("10.77.1.5")),
                           FileSaveUI::SyncPort);
    });
    beats.start(100);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return syncCfg()->syncStatus == 0; }, 10000));

    ASSERT_TRUE(OpxSync(1, 8));
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] {
            return W<QLabel>("label_CtrlsWarning")->text() == QLatin1String("Check OPX Sync") &&
                   !Btn("btn_Start")->isEnabled();
        },
        10000))
        << W<QLabel>("label_CtrlsWarning")->text().toStdString();
    EXPECT_FALSE(W<QLabel>("label_CtrlsWarning")->isHidden());
    EXPECT_EQ(prompt.Count(), 0);
    beats.stop();
}

TEST_F(Session, InstrumentErrorsShownOnceEachWhileRecording)
{
    QObject::connect(core->core, &CorvaneCore::VexaErrMsg, panel.get(), &FileSaveUI::OnVexaErrMsg);
    StandardDialog* dlg = panel->mMsgDialog;
    ASSERT_TRUE(Sim(QStringLiteral("error 3 1 0 0 tripped while stopped")));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return panel->mHwErrors.size() == 1; }, 10000));
    EXPECT_FALSE(dlg->isVisible());

    StartRecording();
    ASSERT_TRUE(Sim(QStringLiteral("error 4 1 0 0 tripped while recording")));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return dlg->isVisible(); }, 10000));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Hardware Error Detected"));
    EXPECT_TRUE(dlg->GetText().contains(QStringLiteral("tripped while recording")));
    EXPECT_TRUE(dlg->SoundActive());

    // The same error again is not shown again.
    dlg->SetSoundActive(false);
    dlg->hide();
    ASSERT_EQ(panel->mHwErrors.size(), 2);
    for (const VexaErrWrapper& e : panel->mHwErrors)
        panel->OnVexaErrMsg(e.Type(), e.Time(), e.Proc(), e.Module(), e.Port(), e.Slot(), e.Msg());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(panel->mHwErrors.size(), 2);
}

TEST_F(Session, DigitalEdgesStartAndStopTheRecordingAtTheirTicks)
{
    const QJsonObject off = sim.Run(QStringLiteral("digital schedule off"));
    if (!off.value(QStringLiteral("ok")).toBool())
        GTEST_SKIP() << "this opxsim cannot inject digital-input edges ('digital' command: "
                     << off.value(QStringLiteral("error")).toString().toStdString() << ")";
    // Start on SMA 1 lo-hi, stop on SMA 1 hi-lo, enabled.
    ASSERT_TRUE(panel->mDigTrigUI->LoadSettingsStr(QStringLiteral(
        "<1><1><1><0><0><1><0><0><0><0xFFFF><0xFFFF><0xFFFF><0xFFFF><0x0000><0x0000><0x0000><0x0000>")));
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            const QSDigitalTriggerDesc* start = panel->DigTrig(0);
            const QSDigitalTriggerDesc* stop = panel->DigTrig(1);
            const VexaBool* on = panel->TrigEnable();
            return start->input == 1 && start->transition == 1 && stop->input == 1 && stop->transition == 0 &&
                   on && on->value;
        },
        10000));

    auto inject = [&](int level) -> quint32 {
        const quint32 at = server->ProcClock(1) + kTicksPerSecond / 2;
        const QJsonObject r = sim.Run(QStringLiteral("digital sma 1 %1 %2").arg(level).arg(at));
        EXPECT_TRUE(r.value(QStringLiteral("ok")).toBool()) << QJsonDocument(r).toJson().toStdString();
        return quint32(r.value(QStringLiteral("tick")).toDouble());
    };
    const quint32 rise = inject(1);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Status() == Corvane::RecRecording; }, 20000));
    EXPECT_EQ(quint32(Desc()->startTime), rise);
    const quint32 fall = inject(0);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Status() == Corvane::RecStopped; }, 20000));
    // The saver ends at the last data it wrote: within the 60-tick frame
    // that holds the edge.
    const quint32 stopped = Desc()->stopTime;
    EXPECT_LE(stopped, fall);
    EXPECT_LT(fall - stopped, 60u);
}

} // namespace
