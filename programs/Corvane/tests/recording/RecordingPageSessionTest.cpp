// The recording page in a user's session with the simulated processor on
// the loopback (full model): the page's panel records about five seconds,
// pauses, resumes and stops, while the tray stand-in and the locked
// controls follow; the files hold what the simulator sent. Closing while
// recording: "Continue Saving" keeps it going, "Stop Saving and Exit"
// closes every file before the window goes, also when the page was never
// opened. With the main program's rings, a stall and late data are no
// outage; an instrument silent for longer than the rings hold is.
#include "RecordingTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <functional>

#include "CorvaneFileSaveServer.h"
#include "CorvaneScriptedPrompt.h"
#include "CorvaneWindowPlacement.h"
#include "EdfLibFile.h"
#include "FileSaveUI.h"
#include "NEVFileData.h"
#include "RecordingFiles.h"
#include "Screenshot.h"
#include "SimulatorProcess.h"
#include "StandardDialog.h"
#include "VexaCatalogFixture.h"
#include "VexaComboView.h"
#include "VexaConfigManager.h"
#include "VexaNetworkMetrics.h"
#include "VexaSignalRoutingItem.h"
#include "VexaSignalRoutingWidget.h"
#include "VexaStreamEnableTree.h"
#include "Xmllint.h"

namespace {

using TestUtil::ContinuousFile;
using TestUtil::kNsxFill;

constexpr quint32 kSecond = 30000;

class RecordingSession : public RecordingSessionFixture
{
protected:
    void SetUp() override
    {
        truth.model = VexaCatalogFixture::Model(QStringLiteral("full"));
        ASSERT_TRUE(truth.model);
        RecordingSessionFixture::SetUp();
    }

    quint32 StartTime() const { return core->MainFileSaver()->TrialDesc()->startTime; }
    // Every continuous signal of processor 1 whose stream has this period.
    QList<quint32> Signals(quint32 period) const
    {
        QList<quint32> out;
        for (const SimModuleDef& m : truth.model->Processor(1)->modules)
            for (const SimStreamDef& s : m.streams)
                if (s.dataType != 2 && s.period == period)
                    for (quint32 i = 0; i < s.signalCount; ++i)
                        out << (SimModel::StreamGuid(1, m.id, s.number) | i);
        return out;
    }
    // Every sample is what the simulator sent, or the fill value where a
    // packet did not arrive (logged drops give it by themselves).
    void ExpectSamples(const QString& path, quint32 start)
    {
        SCOPED_TRACE(path.toStdString());
        ContinuousFile f;
        ASSERT_TRUE(f.Load(path, 2));
        EXPECT_FALSE(f.tail);
        ASSERT_FALSE(f.packets.isEmpty());
        const QVector<quint32> map = truth.MatchChannels(f, Signals(f.period), start);
        ASSERT_EQ(map.size(), int(f.channels)) << "channels do not carry the model's signals";
        qint64 same = 0;
        const QVector<TestUtil::SimTruth::Signal> carried = truth.Resolve(map);
        for (const ContinuousFile::Packet& p : f.packets)
            for (quint32 j = 0; j < p.points; ++j)
                for (quint32 c = 0; c < f.channels; ++c) {
                    const quint32 t = start + p.timestamp + j * f.period;
                    const qint16 got = f.Int16(p, j, c), sent = carried[int(c)].Sample(t);
                    if (got == sent) {
                        ++same;
                        continue;
                    }
                    ASSERT_EQ(got, kNsxFill) << "tick " << t << " channel " << c;
                }
        EXPECT_GT(same, qint64(f.channels) * 2 * kSecond / f.period);
    }
    void ExpectEventsInOrder(const QString& path)
    {
        bool whole = false;
        const QVector<TestUtil::NevPacket> events = TestUtil::ReadNev(path, &whole);
        EXPECT_TRUE(whole);
        ASSERT_FALSE(events.isEmpty());
        for (int i = 1; i < events.size(); ++i)
            ASSERT_LE(events[i - 1].ts, events[i].ts) << "event " << i;
        NEVFileData nev;
        EXPECT_EQ(nev.read(path.toStdString(), false), 0);
    }

    void CloseWhileRecording(RecordingWindow* w, const QString& base);

    TestUtil::SimTruth truth;
};

TEST_F(RecordingSession, RecordPauseResumeStopFromThePage)
{
    RecordingWindow* w = Page();
    Ui_ModulePage* ui = w->ModuleForm();
    OpenPage(w);
    const QString version = QStringLiteral("1.14.10.53");
    // Two analog outputs tracked, as the configuration page's table holds them.
    VexaSignalRoutingWidget analog(server, nullptr, 1, 4, QStringList{"Audio Out", "Analog"});
    ASSERT_GE(analog.Items().size(), 2);
    const quint32 g = analog.Items()[0]->OutputGUID(), h = analog.Items()[1]->OutputGUID();
    ASSERT_EQ(analog.SetTrackingConnections({g, h}), 2);
    CorvaneProcConfigPage* config = w->mProcConfigPage;
    config->UseRoutingTables(&analog, config->DigitalRouting());
    const auto untrack = qScopeGuard([config] { config->UseRoutingTables(nullptr, config->DigitalRouting()); });

    // The first front end's page: its bit-depth and high-pass selectors.
    w->UpdateBitDepthInfo(1, 1);
    w->UpdateHwHighPassCornerInfo(1, 1);
    ASSERT_NE(w->mModulePage->AdcView(), nullptr);
    ASSERT_NE(w->mModulePage->HighPassView(), nullptr);
    EXPECT_TRUE(w->mModulePage->AdcView()->isEnabled());

    ASSERT_TRUE(Press(w, "btn_Start"));
    ASSERT_TRUE(WaitStatus(Corvane::RecRecording));
    const quint32 start = StartTime();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return tray.toolTip == version + " - recording"; }, 10000))
        << tray.toolTip.toStdString() << " status " << Status();
    EXPECT_EQ(tray.icon, QStringLiteral(":/corvane_global/gfx-taskbar-recording.png"));
    EXPECT_TRUE(w->ConfigControlsLocked());
    EXPECT_FALSE(ui->btn_StimCalLoad->isEnabled());
    EXPECT_FALSE(w->mConfigManager->isEnabled());
    EXPECT_FALSE(w->mModulePage->AdcView()->isEnabled());
    EXPECT_FALSE(w->mModulePage->HighPassView()->isEnabled());
    // Another front end's selector, built while recording, starts locked.
    w->UpdateBitDepthInfo(1, 3);
    ASSERT_NE(w->mModulePage->AdcView(), nullptr);
    EXPECT_FALSE(w->mModulePage->AdcView()->isEnabled());
    // Drawn where the layout put it: the panel's area holds more than a
    // plain background.
    const QImage shot = w->grab().toImage();
    const QRect area(w->FileSavePanel()->mapTo(w, QPoint(0, 0)), w->FileSavePanel()->size());
    QSet<QRgb> colours;
    for (int y = area.top(); y < area.bottom(); y += 4)
        for (int x = area.left(); x < area.right(); x += 4)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 8);
    TestUtil::Screenshot(w, QStringLiteral("recording-page-recording"));
    ASSERT_TRUE(WaitElapsed(2500));

    ASSERT_TRUE(Press(w, "btn_TglPaused"));
    ASSERT_TRUE(WaitStatus(Corvane::RecPaused));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return tray.toolTip == version + " - paused"; }, 5000));
    EXPECT_EQ(tray.icon, QStringLiteral(":/corvane_global/gfx-taskbar-paused.png"));
    EXPECT_TRUE(w->ConfigControlsLocked());
    ASSERT_TRUE(Press(w, "btn_TglPaused"));
    ASSERT_TRUE(WaitStatus(Corvane::RecRecording));
    ASSERT_TRUE(WaitElapsed(5000));

    ASSERT_TRUE(Press(w, "btn_Stop"));
    ASSERT_TRUE(WaitStatus(Corvane::RecStopped));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return tray.toolTip == version + " - stopped"; }, 5000));
    EXPECT_EQ(tray.icon, QStringLiteral(":/corvane_global/gfx-taskbar-stopped.png"));
    EXPECT_FALSE(w->ConfigControlsLocked());
    EXPECT_TRUE(ui->btn_StimCalLoad->isEnabled());
    EXPECT_TRUE(w->mConfigManager->isEnabled());
    EXPECT_TRUE(w->mModulePage->AdcView()->isEnabled());
    EXPECT_TRUE(w->mModulePage->HighPassView()->isEnabled());

    // The files of the panel's recent list, against what the simulator sent.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !w->FileSavePanel()->PrevPaths().isEmpty(); }, 10000));
    truth.ReadDrops(sim);
    const QString base = data.filePath(QStringLiteral("session"));
    QStringList found;
    for (const QString& name : QDir(data.path()).entryList(QDir::Files))
        found << name;
    SCOPED_TRACE((found + w->FileSavePanel()->PrevPaths()).join(QLatin1Char(' ')).toStdString());
    int continuous = 0;
    for (const char* ext : {".ns5", ".ns2"})
        if (QFile::exists(base + QLatin1String(ext))) {
            ExpectSamples(base + QLatin1String(ext), start);
            ++continuous;
        }
    EXPECT_GT(continuous, 0);
    ExpectEventsInOrder(base + QStringLiteral(".nev"));

    // The recording's configuration file ends with the tracked outputs and
    // stays valid.
    const QString wfg = base + QStringLiteral(".wfg");
    const QByteArray routing = QStringLiteral("<!-- AnlgRouting[ %1  %2 ] -->").arg(g).arg(h).toLatin1();
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            QFile f(wfg);
            return f.open(QIODevice::ReadOnly) && f.readAll().trimmed().endsWith(routing);
        },
        10000));
    QString output;
    EXPECT_EQ(TestUtil::XmllintConfig(wfg, &output), 0) << output.toStdString();
}

TEST_F(RecordingSession, AnEdfAndNevRecordingEndsWithItsEdfFilesMergedInPlace)
{
    RecordingWindow* w = Page();
    OpenPage(w);
    QComboBox* format = w->FileSavePanel()->findChild<QComboBox*>(QStringLiteral("comboBox_Format"));
    ASSERT_NE(format, nullptr);
    format->setCurrentIndex(format->findText(FileSaveUI::EDF_PLUS_NEV_NSX_FORMAT_TEXT));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->MainFileSaver()->TrialDesc()->fileFormat == 2; }, 30000));
    ASSERT_NO_FATAL_FAILURE(RecordFor(w, 2000));

    // The saver reports the recording's EDF+ files; the window merges them.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return prompt.Count() > 0; }, 60000));
    EXPECT_EQ(prompt.Last().title, QStringLiteral("EDF+/Nev merge complete"));
    EXPECT_EQ(prompt.Last().text, QStringLiteral("Merge completed with no errors!"));
    const QString base = data.filePath(QStringLiteral("session"));
    EXPECT_EQ(QDir(data.path()).entryList({QStringLiteral("*Merged*")}), QStringList());
    // One annotation per spike event within the EDF+ file's records. (The
    // converter gives the simulator's digital-input packets, reason 1
    // without the parallel bit, no text and so no annotation.)
    EdfLibFile edf(base + QStringLiteral(".edf"));
    ASSERT_GE(edf.handle, 0) << "EDFlib " << edf.hdr.filetype;
    const long long span = edf.hdr.datarecords_in_file * edf.hdr.datarecord_duration;  // 100 ns units
    bool whole = false;
    int events = 0;
    for (const TestUtil::NevPacket& p : TestUtil::ReadNev(base + QStringLiteral(".nev"), &whole))
        events += p.id >= 1 && p.id <= 512 && (long long)p.ts * EDFLIB_TIME_DIMENSION / kSecond < span ? 1 : 0;
    ASSERT_GT(events, 0);
    int annotations = 0;
    for (const auto& a : edf.Events())
        annotations += a.second.rfind("SPIKE ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(annotations, events);
}

// Continue, then stop and exit; the files are closed and whole before the
// window has gone.
void RecordingSession::CloseWhileRecording(RecordingWindow* w, const QString& base)
{
    FileSaver* saver = core->MainFileSaver();
    ASSERT_TRUE(WaitStatus(Corvane::RecRecording));
    ASSERT_TRUE(WaitElapsed(1000));

    // (A starved machine can make the saver pause by itself meanwhile.)
    Click(QStringLiteral("Continue Saving"));
    w->close();
    EXPECT_TRUE(w->isVisible());
    EXPECT_NE(Status(), quint32(Corvane::RecStopped));

    Click(QStringLiteral("Stop Saving and Exit"));
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(Status(), quint32(Corvane::RecStopped));
    EXPECT_FALSE(saver->InRecBlock());
    bool whole = false;
    EXPECT_FALSE(TestUtil::ReadNev(base + QStringLiteral(".nev"), &whole).isEmpty());
    EXPECT_TRUE(whole);
    NEVFileData nev;
    EXPECT_EQ(nev.read((base + QStringLiteral(".nev")).toStdString(), false), 0);
    EXPECT_FALSE(nev.TruncatedTail());
}

// While a recording runs, no report box hides or disables the page's Stop:
// the recording and stream error boxes, a blocking error and the core's
// warning show without blocking and stand clear of Start, Pause and Stop,
// also a box that stood over Stop before; the stream box leaves the keyboard
// with the program the user types into. Stop then ends the recording with
// the last box still up.
TEST_F(RecordingSession, ReportBoxesLeaveTheStopVisibleAndEnabledWhileRecording)
{
    RecordingWindow* w = Page();
    OpenPage(w);
    QPushButton* stop = Button(w, "btn_Stop");
    ASSERT_TRUE(Press(w, "btn_Start"));
    ASSERT_TRUE(WaitStatus(Corvane::RecRecording));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return stop->isEnabled(); }, 10000));
    // Where Stop is now: the panel's layout moves it as the recording goes on.
    const auto stopArea = [&] { return QRect(stop->mapToGlobal(QPoint(0, 0)), stop->size()); };

    // The window of another program that the user types into.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Unit Mosaic"));
    auto* typing = new QLineEdit(&other);
    other.setGeometry(40, 40, 300, 80);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    other.activateWindow();
    typing->setFocus();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return QApplication::focusWidget() == typing; }, 5000));

    // A stream that the simulator sends and the page watches.
    quint32 guid = 0;
    for (const QJsonValue& v : sim.Run(QStringLiteral("stats")).value("streams").toArray()) {
        const quint32 g = quint32(v.toObject().value("guid").toDouble());
        const VexaConfigPacket* d = server->StreamDescPktSHMEM(g);
        if (!guid && v.toObject().value("sent").toDouble() > 0 && ((g >> 16) & 0xFF) != 0 && d &&
            server->StreamIsPublished(d) && !(d->property.flags & 4) && d->value[0] != 2 && d->value[0] != 6)
            guid = g;
    }
    ASSERT_NE(guid, 0u);

    StandardDialog* msg = w->MsgDlg();
    const auto overStop = [&](QWidget* box) { box->move(stopArea().center() - QPoint(box->width() / 2, 10)); };
    // The newest report box ShowBox left up, if any.
    const auto newestBox = [&]() -> QWidget* {
        QWidget* found = nullptr;
        for (QMessageBox* b : w->findChildren<QMessageBox*>(QString(), Qt::FindDirectChildrenOnly))
            if (b->isVisible())
                found = b;
        return found;
    };
    const struct
    {
        const char* name;
        std::function<void()> report;
        std::function<QWidget*()> box;
        bool stream;
    } rows[] = {
        {"recording error",
         [&] {
             overStop(msg);
             emit core->Error(12, QStringLiteral("Only 2 GB are left on the recording disk"), false);
         },
         [&]() -> QWidget* { return msg->isVisible() && msg->GetText().contains("2 GB") ? msg : nullptr; }, false},
        {"blocking recording error",
         [&] { emit core->Error(14, QStringLiteral("The recording stopped: could not write"), true); },
         newestBox, false},
        {"the core's warning",
         [&] { emit core->Warning(QStringLiteral("Unit Mosaic ended unexpectedly")); }, newestBox, false},
        {"stream error",
         [&] {
             // The user silenced the general errors: the gap's recording
             // error would take the box over from the stream's report.
             msg->SetShowFlag(CorvaneGUI::Err_GeneralError, false);
             msg->hide();
             overStop(msg);
             // Past the watch's first seconds, which take losses in silently.
             ASSERT_TRUE(TestUtil::WaitUntil(
                 [&] { return QDateTime::currentMSecsSinceEpoch() - server->Metrics()->mStartUTC.load() > 5500; },
                 10000));
             const QString stream =
                 QStringLiteral("%1.%2.%3").arg(guid >> 24).arg((guid >> 16) & 0xFF).arg((guid >> 8) & 0xFF);
             ASSERT_TRUE(sim.Run(QStringLiteral("fault dropnext 5 %1").arg(stream)).value("ok").toBool());
         },
         [&]() -> QWidget* {
             w->UpdateStreamStatus();
             return msg->isVisible() && msg->windowTitle() == CorvaneGUI::Err_StreamError ? msg : nullptr;
         },
         true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        r.report();
        QWidget* box = nullptr;
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return (box = r.box()) != nullptr; }, 20000));
        // As the user sees it a moment later: the box placed, the window's
        // refreshes run (a fast tick follows Stop when the panel moves it).
        const auto overlapping = [&]() -> QWidget* {
            for (QWidget* up : QApplication::topLevelWidgets())
                if (up != w && up != &other && up->isVisible() && up->isWindow() &&
                    up->frameGeometry().intersects(stopArea()))
                    return up;
            return nullptr;
        };
        TestUtil::WaitUntil([] { return false; }, 300);
        TestUtil::WaitUntil([&] { return overlapping() == nullptr; }, 1000);
        EXPECT_EQ(prompt.Count(), 0) << "a box waited for the user";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_TRUE(stop->isVisible());
        EXPECT_TRUE(stop->isEnabled());
        EXPECT_TRUE(stop->isEnabledTo(w));
        // No report box stands over Stop.
        if (QWidget* up = overlapping())
            ADD_FAILURE() << up->metaObject()->className() << " " << up->windowTitle().toStdString() << " at "
                          << up->frameGeometry().x() << "," << up->frameGeometry().y() << " " << up->width() << "x"
                          << up->height() << ", Stop at " << stopArea().x() << "," << stopArea().y();
        EXPECT_TRUE(CorvaneWindowPlacement::AvailableArea(box).contains(box->frameGeometry()));
        if (r.stream) {
            // Shown without taking the keyboard: the window manager is told
            // not to focus it, and the other program keeps its focus.
            EXPECT_EQ(QApplication::focusWidget(), typing);
            QProcess xprop;
            xprop.start(QStringLiteral("xprop"), {"-id", QString::number(box->winId()), "_NET_WM_USER_TIME"});
            ASSERT_TRUE(xprop.waitForFinished(10000));
            EXPECT_EQ(QString::fromLatin1(xprop.readAllStandardOutput()).trimmed(),
                      QStringLiteral("_NET_WM_USER_TIME(CARDINAL) = 0"));
        }
    }
    TestUtil::Screenshot(w, QStringLiteral("recording-boxes-clear-of-stop"));

    // The panel's own question when the processor goes quiet, through the
    // real prompt: it asks without holding the window. A modal box would
    // hold this test in its loop: the guard notes it and answers it.
    {
        CorvaneQtPrompt real;
        CorvaneScriptedPrompt::Scope scope(&real);
        bool modal = false;
        const auto waitButton = [](QMessageBox* b) -> QAbstractButton* {
            for (QAbstractButton* button : b->buttons())
                if (button->text() == QLatin1String("Wait"))
                    return button;
            return nullptr;
        };
        QTimer guard;
        guard.setInterval(200);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            if (auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                modal = true;
                if (QAbstractButton* wait = waitButton(b))
                    wait->click();
            }
        });
        guard.start();
        ASSERT_TRUE(sim.Run(QStringLiteral("clock pause")).value("ok").toBool());
        QMessageBox* question = nullptr;
        const bool asked = TestUtil::WaitUntil(
            [&] {
                for (QWidget* up : QApplication::topLevelWidgets())
                    if (auto* b = qobject_cast<QMessageBox*>(up))
                        if (b->isVisible() && b->text().contains(QLatin1String("appears to be offline")))
                            question = b;
                return question != nullptr;
            },
            30000);
        EXPECT_FALSE(modal) << "the question held the window";
        if (asked) {
            TestUtil::WaitUntil([] { return false; }, 300);
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            EXPECT_TRUE(stop->isVisible());
            EXPECT_TRUE(stop->isEnabledTo(w));
            EXPECT_TRUE(TestUtil::WaitUntil([&] { return !question->frameGeometry().intersects(stopArea()); }, 1000));
            // Waiting keeps the recording.
            if (QAbstractButton* wait = waitButton(question))
                wait->click();
        }
        ASSERT_TRUE(asked);
        ASSERT_TRUE(sim.Run(QStringLiteral("clock resume")).value("ok").toBool());
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->ProcIsRunning(1); }, 20000));
        EXPECT_NE(Status(), quint32(Corvane::RecStopped));
    }

    // The user stops the recording with the boxes still up.
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_TRUE(WaitStatus(Corvane::RecStopped));
    for (QWidget* up : QApplication::topLevelWidgets())
        if (up != w && up != &other && up->isVisible())
            up->close();
}

// The session with the rings the main program gives its streams.
class LoadedHostSession : public RecordingSession
{
protected:
    void SetUp() override
    {
        ringMsec = CorvaneGUI::StreamBufferMsec;
        RecordingSession::SetUp();
    }
};

// A loaded host's stall is no outage. The instrument's clock standing
// still for 2 s and its data coming 2.5 s late leave the recording alone:
// no offline question, no connection error, no pause in the files. An
// instrument silent for longer than the rings hold still brings the
// question and the error, and its files pause there once.
TEST_F(LoadedHostSession, AStallAndLateDataAreNoOutageButASilentInstrumentIs)
{
    RecordingWindow* w = Page();
    OpenPage(w);
    // Every connection error the window's message box took, however soon
    // another message took its place.
    struct TitleWatch : QObject
    {
        int networkErrors = 0;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::WindowTitleChange &&
                static_cast<QWidget*>(o)->windowTitle() == CorvaneGUI::Err_NetwrokError)
                ++networkErrors;
            return false;
        }
    } titles;
    w->MsgDlg()->setWindowTitle(QString());
    w->MsgDlg()->installEventFilter(&titles);
    const int& networkErrors = titles.networkErrors;
    const auto offlineQuestions = [&] {
        int n = 0;
        for (const CorvaneScriptedPrompt::Question& q : prompt.Questions())
            n += q.text.contains(QLatin1String("appears to be offline")) ? 1 : 0;
        return n;
    };
    const auto watch = [&](int ms, const std::function<bool()>& until = [] { return false; }) {
        return TestUtil::WaitUntil(until, ms);
    };
    const auto simRun = [&](const char* command) { return sim.Run(QLatin1String(command)).value("ok").toBool(); };
    ASSERT_TRUE(Press(w, "btn_Start"));
    ASSERT_TRUE(WaitStatus(Corvane::RecRecording));
    const quint32 start = StartTime();
    ASSERT_TRUE(WaitElapsed(1000));

    ASSERT_TRUE(simRun("clock pause"));
    watch(2000);
    ASSERT_TRUE(simRun("clock resume"));
    watch(1500);
    ASSERT_TRUE(simRun("fault delay 2500"));
    watch(5000);
    EXPECT_EQ(offlineQuestions(), 0);
    EXPECT_EQ(networkErrors, 0);
    EXPECT_FALSE(log->Has("Instrument is Offline", 0));
    EXPECT_EQ(Status(), quint32(Corvane::RecRecording));

    // Silent for 5 s, longer than the rings hold: told, and the files
    // pause once. The user waits.
    Click(QStringLiteral("Wait"));
    ASSERT_TRUE(simRun("fault outage 5000"));
    EXPECT_TRUE(watch(20000, [&] { return offlineQuestions() == 1; }));
    EXPECT_TRUE(watch(10000, [&] { return networkErrors == 1; }));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->ProcIsRunning(1) && Status() == Corvane::RecRecording; },
                                    30000));
    ASSERT_TRUE(WaitElapsed(core->MainFileSaver()->TrialDesc()->elapsedMs + 1000));
    ASSERT_TRUE(Press(w, "btn_Stop"));
    ASSERT_TRUE(WaitStatus(Corvane::RecStopped));
    EXPECT_EQ(offlineQuestions(), 1);

    const QJsonObject outage = sim.Run(QStringLiteral("status")).value(QStringLiteral("outage")).toObject();
    const quint32 from = quint32(outage.value(QStringLiteral("from")).toDouble());
    truth.ReadDrops(sim);
    const QString base = data.filePath(QStringLiteral("session"));
    int continuous = 0;
    for (const char* ext : {".ns5", ".ns2"}) {
        const QString path = base + QLatin1String(ext);
        if (!QFile::exists(path))
            continue;
        ++continuous;
        SCOPED_TRACE(ext);
        ContinuousFile f;
        ASSERT_TRUE(f.Load(path, 2));
        // One pause, the outage's: the first data packet holds the stall and
        // the late data, and ends where the data stopped.
        ASSERT_EQ(f.packets.size(), 2);
        const quint32 paused = start + f.packets[0].points * f.period;
        EXPECT_GT(paused, from - kSecond);
        EXPECT_LE(paused, from);
        ExpectSamples(path, start);
    }
    EXPECT_GT(continuous, 0);
}

TEST_F(RecordingSession, StopSavingAndExitClosesTheFilesFirst)
{
    RecordingWindow* w = Page();
    OpenPage(w);
    const QString base = data.filePath(QStringLiteral("session"));
    ASSERT_TRUE(Press(w, "btn_Start"));
    CloseWhileRecording(w, base);
}

// The shut-down of a terminating signal (no questions, the core stopped
// first) still closes the recording's files before the window goes.
TEST_F(RecordingSession, TheSignalShutDownClosesTheFiles)
{
    RecordingWindow* w = Page();
    OpenPage(w);
    ASSERT_TRUE(Press(w, "btn_Start"));
    ASSERT_TRUE(WaitStatus(Corvane::RecRecording));
    ASSERT_TRUE(WaitElapsed(1000));
    EXPECT_TRUE(w->ShutDownWithoutQuestions());
    EXPECT_EQ(prompt.Count(), 0);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(Status(), quint32(Corvane::RecStopped));
    EXPECT_FALSE(core->MainFileSaver()->InRecBlock());
    const QString nevPath = data.filePath(QStringLiteral("session.nev"));
    bool whole = false;
    EXPECT_FALSE(TestUtil::ReadNev(nevPath, &whole).isEmpty());
    EXPECT_TRUE(whole);
    NEVFileData nev;
    EXPECT_EQ(nev.read(nevPath.toStdString(), false), 0);
    EXPECT_FALSE(nev.TruncatedTail());
}

TEST_F(RecordingSession, StopSavingAndExitAlsoWhenThePageWasNeverOpened)
{
    RecordingWindow* w = Page();
    // Another program's panel starts the core's recording.
    FileSaveUI other(server, core->MainFileSaver()->UUID());
    ASSERT_TRUE(other.Init());
    const QString base = data.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(other.RequestTrialPathChng(base));
    ASSERT_TRUE(WaitPath(base));
    QPushButton* start = other.findChild<QPushButton*>(QStringLiteral("btn_Start"));
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            other.Update();
            return start->isEnabled();
        },
        30000));
    start->click();
    EXPECT_EQ(w->FileSavePanel(), nullptr);
    CloseWhileRecording(w, base);
}

} // namespace
