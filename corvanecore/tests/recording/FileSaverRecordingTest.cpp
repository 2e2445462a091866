// The recording thread driven through its trial descriptor, as the core
// applies requests, with a small test writer and processor 1's clock moving
// in the catalog fixture: start, pause and resume at processor times, abutting
// segments, a stalled clock, refused starts, auto-stop and a stop of the
// thread mid-recording. The thread's validators send their corrections to
// the local request port, hence the integration label.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>

#include "ClockDriver.h"
#include "CorvaneException.h"
#include "CorvaneFileSaveManager.h"
#include "CorvaneFileSaveServer.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"
#include "RecTestWriter.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaPropertyRecords.h"

namespace {

quint32 Round60(quint32 t)
{
    return t - t % 60;
}

// Signals of the saver, recorded on the emitting thread.
struct SaverEvents
{
    explicit SaverEvents(FileSaver* s)
    {
        QObject::connect(
            s, &FileSaver::Error, s, [this](int c, QString m) { Add(errors, c, m); }, Qt::DirectConnection);
        QObject::connect(
            s, &FileSaver::Warning, s, [this](int c, QString m) { Add(warnings, c, m); }, Qt::DirectConnection);
        QObject::connect(
            s, &FileSaver::StartingSavingSegment, s, [this](quint32 n) { Add(segments, int(n), QString()); },
            Qt::DirectConnection);
        QObject::connect(
            s, &FileSaver::WroteWFG, s, [this](QString p) { Add(wfg, 0, p); }, Qt::DirectConnection);
        QObject::connect(
            s, &FileSaver::AutoStopped, s,
            [this](quint16 id, quint32 t) { Add(autoStops, int(id), QString::number(t)); }, Qt::DirectConnection);
    }
    typedef QList<QPair<int, QString>> List;
    void Add(List& l, int c, const QString& m)
    {
        std::lock_guard<std::mutex> lock(mutex);
        l << qMakePair(c, m);
    }
    List Get(const List& l)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return l;
    }
    int Count(const List& l, int code)
    {
        int n = 0;
        for (const auto& e : Get(l))
            n += e.first == code ? 1 : 0;
        return n;
    }
    std::mutex mutex;
    List errors, warnings, segments, wfg, autoStops;
};

class RecordingThread : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(cache.LoadModel(QStringLiteral("small"), &error)) << qPrintable(error);
        ASSERT_TRUE(cache.ProcIsDiscoverd(1));
        const QList<const VexaConfigPacket*> streams = cache.StreamDescPktsSHMEM(1, 2);
        for (int s = 0; s < streams.size(); ++s) {
            const auto* d =
                reinterpret_cast<const VexaOutputStreamDesc*>(reinterpret_cast<const quint8*>(streams[s]) + 12);
            if (d->dataType == Vexa::StreamContinuous) {
                reader.reset(cache.NewStreamReader(quint32(1) << 24 | quint32(2) << 16 | quint32(s + 1) << 8));
                break;
            }
        }
        ASSERT_TRUE(dir.isValid());
    }
    // A writer with its path set and its thread following the descriptor.
    std::unique_ptr<RecTestWriter> StartWriter(const QString& stem = QStringLiteral("trial"),
                                               QThread::Priority priority = QThread::NormalPriority)
    {
        std::unique_ptr<RecTestWriter> w(new RecTestWriter(&cache, 500, Corvane::MemHeap, reader.get()));
        events.reset(new SaverEvents(w.get()));
        w->SetPath(dir.path() + QLatin1Char('/') + stem);
        w->StartThread(priority);
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return w->Settled(); }, 5000));
        return w;
    }
    static bool WaitStatus(RecTestWriter* w, quint32 status, int ms = 5000)
    {
        return TestUtil::WaitUntil([&] { return w->Status() == status; }, ms);
    }
    // Asks the writer's thread for a status and waits until it reaches another.
    static bool Reach(RecTestWriter* w, quint32 request, quint32 reached)
    {
        w->RequestStatus(request, 0);
        return WaitStatus(w, reached);
    }

    VexaCatalogFixture cache;
    std::unique_ptr<VexaReader> reader;
    QTemporaryDir dir;
    std::unique_ptr<SaverEvents> events;
};

} // namespace

TEST_F(RecordingThread, StartPauseResumeAndStopAtProcessorTimes)
{
    ClockDriver clock(&cache, 3000017, 30);
    auto w = StartWriter();
    ASSERT_NE(reader, nullptr);

    // startTime 0: the first segment starts at the clock minus 600, rounded
    // down to a multiple of 60, and that time is written back.
    clock.HoldAt(3600017);
    ASSERT_TRUE(Reach(w.get(), Corvane::RecStartRequested, Corvane::RecRecording));
    clock.Hold(false);
    const quint32 start = Round60(3600017 - 600);
    EXPECT_EQ(+w->Desc().startTime, start);
    ASSERT_EQ(w->CallsOf("start").size(), 1);
    EXPECT_EQ(w->CallsOf("start")[0].time, start);
    EXPECT_EQ(+w->Desc().segStartTime, start);
    EXPECT_EQ(events->Get(events->wfg).value(0).second, dir.path() + QStringLiteral("/trial.wfg"));
    EXPECT_EQ(w->CurNames(500, w->Props()), (QStringList{"trial-0.dat", "trial.wfg"}));

    struct Row
    {
        const char* name;
        quint32 status;
        qint64 offset;  // from the clock minus 600 when the request is made
        bool atRequest; // taken at the requested tick (rounded), else at the safe time
    };
    const Row rows[] = {
        {"pause 3001 ticks back", Corvane::RecPauseRequested, -3001, true},
        {"resume in the future", Corvane::RecUnpauseRequested, 60000, false},
        {"pause older than the window", Corvane::RecPauseRequested, -20000, false},
        {"resume 14000 ticks back", Corvane::RecUnpauseRequested, -14000, true},
        // A peer's time the clock has yet to reach is waited for.
        {"pause 3000 ticks ahead", Corvane::RecPauseRequested, 3000, true},
        {"resume 3000 ticks ahead", Corvane::RecUnpauseRequested, 3000, true},
    };
    int pauses = 0, resumes = 0;
    for (const Row& r : rows) {
        const bool pause = r.status == Corvane::RecPauseRequested;
        const quint32 before = clock.Now() - 600;
        const quint32 requested = quint32(qint64(before) + r.offset);
        w->RequestStatus(r.status, requested);
        ASSERT_TRUE(WaitStatus(w.get(), pause ? Corvane::RecPaused : Corvane::RecRecording)) << r.name;
        const quint32 after = clock.Now() - 600;
        const QList<RecTestWriter::Call> calls = w->CallsOf(pause ? "pause" : "unpause");
        ASSERT_EQ(calls.size(), pause ? ++pauses : ++resumes) << r.name;
        const quint32 t = calls.last().time;
        EXPECT_EQ(t % 60, 0u) << r.name;
        if (r.atRequest) {
            EXPECT_EQ(t, Round60(requested)) << r.name;
        } else {
            EXPECT_GE(t, Round60(before)) << r.name;
            EXPECT_LE(t, after) << r.name;
        }
        EXPECT_EQ(+w->Desc().pauseTime, t) << r.name;
    }

    // Stop at time 0: the files close at the processor's clock when the
    // thread takes it (StopTimes); the current names move to the
    // previous-files ring.
    ASSERT_TRUE(Reach(w.get(), Corvane::RecStopRequested, Corvane::RecStopped));
    ASSERT_EQ(w->CallsOf("close").size(), 1);
    const quint32 closed = w->CallsOf("close")[0].time;
    EXPECT_EQ(closed % 60, 0u);
    EXPECT_GT(closed, start);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return w->PrevPaths(500, w->Props()).size() == 2; }, 2000));
    EXPECT_EQ(w->PrevPaths(500, w->Props()), (QStringList{"trial.wfg", "trial-0.dat"}));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return w->CurNames(500, w->Props()).isEmpty(); }, 2000));
    EXPECT_EQ(+w->Desc().stopTime, closed);
    EXPECT_EQ(+w->Desc().lastDataTime, closed);
    EXPECT_TRUE(events->Get(events->errors).isEmpty());
    EXPECT_TRUE(events->Get(events->autoStops).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(dir.path() + QStringLiteral("/trial-0.dat")));
}

TEST_F(RecordingThread, OneMinuteSegmentsAbut)
{
    // Sixty times real time: a minute of processor time per second.
    ClockDriver clock(&cache, 90000000, 1800);
    auto w = StartWriter();
    w->Request([](VexaRecordTrialDesc* d) {
        d->autoSegEnabled = 1;
        d->autoSegUnits = 1;
        d->autoSegSize = 1.0f;
    });
    w->RequestStatus(Corvane::RecStartRequested, 90000017);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->CallsOf("start").size() >= 3; }, 20000));
    w->RequestStatus(Corvane::RecStopRequested, 0);
    // Asked right at a segment change: the stop request is not lost.
    ASSERT_TRUE(WaitStatus(w.get(), Corvane::RecStopped, 10000));
    EXPECT_LE(w->CallsOf("start").size(), 4);

    const QList<RecTestWriter::Call> starts = w->CallsOf("start");
    const QList<RecTestWriter::Call> closes = w->CallsOf("close");
    ASSERT_EQ(closes.size(), starts.size());
    EXPECT_EQ(starts[0].time, 90000000u);
    for (int i = 0; i + 1 < starts.size(); ++i) {
        EXPECT_EQ(starts[i + 1].time, closes[i].time) << "segment " << i + 1;
        EXPECT_EQ(closes[i].time - starts[i].time, 1800000u) << "segment " << i + 1;
        EXPECT_EQ(starts[i].segment, i + 1);
    }
    QList<int> numbers;
    for (const auto& e : events->Get(events->segments))
        numbers << e.first;
    EXPECT_EQ(numbers.mid(0, 3), (QList<int>{1, 2, 3}));
    EXPECT_EQ(+w->Desc().segCnt, quint32(starts.size()));
    // The configuration file belongs to the first segment only.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return w->CurNames(500, w->Props()).isEmpty(); }, 2000));
    EXPECT_EQ(w->PrevPaths(500, w->Props()).count(QStringLiteral("trial.wfg")), 1);
    EXPECT_EQ(w->PrevPaths(500, w->Props()).size(), starts.size() + 1);
}

// Where a stop ends the files. Sent without a time (the recording panel's
// stop), at the processor's clock when the thread takes it, stamped at once,
// even while the writer lags the clock: not where the writer had read,
// which lost what the instrument sent since. A stop that comes while paused, later than the
// pause, ends them at the pause; one from before the recording's start
// (asked while the thread was starting it) ends them at the start.
TEST_F(RecordingThread, StopTimes)
{
    ClockDriver clock(&cache, 3000017, 30);
    auto w = StartWriter();
    ASSERT_TRUE(Reach(w.get(), Corvane::RecStartRequested, Corvane::RecRecording));
    w->held = true;
    const quint32 heldAt = clock.Now();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return clock.Now() - heldAt > 6000; }, 5000));
    const quint32 before = clock.Now();
    w->RequestStatus(Corvane::RecStopRequested, 0);
    quint32 stamped = 0, after = 0;
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            after = clock.Now();
            stamped = w->Desc().stopTime;
            return stamped != 0;
        },
        5000));
    EXPECT_GE(stamped, Round60(before));
    EXPECT_LE(stamped, after);
    ASSERT_TRUE(WaitStatus(w.get(), Corvane::RecStopped));
    ASSERT_EQ(w->CallsOf("close").size(), 1);
    EXPECT_EQ(w->CallsOf("close")[0].time, stamped);
    EXPECT_EQ(+w->Desc().stopTime, stamped);
    w->held = false;

    ASSERT_TRUE(Reach(w.get(), Corvane::RecStartRequested, Corvane::RecRecording));
    w->RequestStatus(Corvane::RecPauseRequested, 0);
    ASSERT_TRUE(WaitStatus(w.get(), Corvane::RecPaused));
    ASSERT_EQ(w->CallsOf("pause").size(), 1);
    const quint32 paused = w->CallsOf("pause")[0].time;
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return qint32(clock.Now() - 600 - paused) > 6000; }, 5000));
    w->RequestStatus(Corvane::RecStopRequested, Round60(clock.Now() - 600));
    ASSERT_TRUE(WaitStatus(w.get(), Corvane::RecStopped));
    ASSERT_EQ(w->CallsOf("close").size(), 2);
    EXPECT_EQ(w->CallsOf("close")[1].time, paused);
    EXPECT_EQ(+w->Desc().stopTime, paused);

    ASSERT_TRUE(Reach(w.get(), Corvane::RecStartRequested, Corvane::RecRecording));
    const quint32 started = w->CallsOf("start").last().time;
    w->RequestStatus(Corvane::RecStopRequested, started - 3000);
    ASSERT_TRUE(WaitStatus(w.get(), Corvane::RecStopped));
    ASSERT_EQ(w->CallsOf("close").size(), 3);
    EXPECT_EQ(w->CallsOf("close")[2].time, started);
    EXPECT_EQ(events->Count(events->errors, 12), 0);
}

TEST_F(RecordingThread, StalledClockPausesAndMovingClockResumes)
{
    ClockDriver clock(&cache, 5000000, 30);
    auto w = StartWriter();
    ASSERT_TRUE(Reach(w.get(), Corvane::RecStartRequested, Corvane::RecRecording));

    clock.Hold(true);
    ASSERT_TRUE(WaitStatus(w.get(), Corvane::RecPaused, 3000));
    QThread::msleep(300);
    EXPECT_EQ(events->Count(events->errors, 13), 1);
    EXPECT_EQ(w->SourceErrCount(), 1u);
    const quint32 stalled = clock.Now() - 600;
    EXPECT_EQ(w->CallsOf("pause").value(0).time, Round60(stalled));

    clock.Hold(false);
    ASSERT_TRUE(WaitStatus(w.get(), Corvane::RecRecording, 4000));
    EXPECT_EQ(w->CallsOf("unpause").size(), 1);
    EXPECT_EQ(events->Count(events->errors, 13), 1);

    ASSERT_TRUE(Reach(w.get(), Corvane::RecStopRequested, Corvane::RecStopped));
    EXPECT_EQ(events->Count(events->errors, 12), 0);
}

// A clock that stands still for less than an outage takes (a loaded host
// or network holding the data back) leaves the recording alone; a longer
// stand-still is an outage, and its pause ends where it began when the
// clock moves again, so that the rings give the files everything after it.
TEST_F(RecordingThread, AShortStallIsNoOutageAndAnOutageResumesWhereItPaused)
{
    ClockDriver clock(&cache, 5000000, 30);
    auto w = StartWriter();
    ASSERT_TRUE(Reach(w.get(), Corvane::RecStartRequested, Corvane::RecRecording));
    for (const int ms : {150, 500, 1000}) {
        clock.Hold(true);
        QThread::msleep(ms);
        clock.Hold(false);
        QThread::msleep(200);
    }
    EXPECT_EQ(w->Status(), Corvane::RecRecording);
    EXPECT_TRUE(w->CallsOf("pause").isEmpty());
    EXPECT_EQ(events->Count(events->errors, 13), 0);
    EXPECT_EQ(w->SourceErrCount(), 0u);

    clock.Hold(true);
    ASSERT_TRUE(WaitStatus(w.get(), Corvane::RecPaused, 5000));
    EXPECT_EQ(events->Count(events->errors, 13), 1);
    clock.Hold(false);
    ASSERT_TRUE(WaitStatus(w.get(), Corvane::RecRecording, 4000));
    ASSERT_EQ(w->CallsOf("pause").size(), 1);
    ASSERT_EQ(w->CallsOf("unpause").size(), 1);
    EXPECT_EQ(w->CallsOf("unpause")[0].time, w->CallsOf("pause")[0].time);

    ASSERT_TRUE(Reach(w.get(), Corvane::RecStopRequested, Corvane::RecStopped));
}

// When the data comes back after an outage, the server takes the jump of
// the processor's clock for a reset and holds the clock at 0 until the
// packets flow again (long, on a starved network thread). That is no time
// of the instrument and no movement of its clock: the files stay paused,
// and resume once, where they paused, when the clock moves on. Resumed at
// 0, the files' readers could not be placed and the recording stopped.
TEST_F(RecordingThread, AClockAtZeroAfterAnOutageResumesNothing)
{
    ClockDriver clock(&cache, 5000000, 30);
    auto w = StartWriter();
    ASSERT_TRUE(Reach(w.get(), Corvane::RecStartRequested, Corvane::RecRecording));
    clock.Hold(true);
    ASSERT_TRUE(WaitStatus(w.get(), Corvane::RecPaused, 5000));
    const quint32 stalled = clock.Now();
    clock.HoldAt(0);
    QThread::msleep(600);
    EXPECT_EQ(w->Status(), Corvane::RecPaused);
    EXPECT_TRUE(w->CallsOf("unpause").isEmpty());
    EXPECT_EQ(events->Count(events->errors, 13), 1) << "one outage, told once";
    clock.HoldAt(stalled + 5 * 30000);
    clock.Hold(false);
    ASSERT_TRUE(WaitStatus(w.get(), Corvane::RecRecording, 4000));
    ASSERT_EQ(w->CallsOf("unpause").size(), 1);
    EXPECT_EQ(w->CallsOf("unpause")[0].time, w->CallsOf("pause").value(0).time);
    ASSERT_TRUE(Reach(w.get(), Corvane::RecStopRequested, Corvane::RecStopped));
    EXPECT_EQ(events->Count(events->errors, 12), 0);
}

// A stop pressed while the server holds the clock at 0 ends the files where
// the writer got, not at the recording's start (closed there, the files
// were cut to nothing).
TEST_F(RecordingThread, AStopWhileTheClockIsAtZeroKeepsWhatWasRecorded)
{
    ClockDriver clock(&cache, 5000000, 30);
    auto w = StartWriter();
    ASSERT_TRUE(Reach(w.get(), Corvane::RecStartRequested, Corvane::RecRecording));
    QThread::msleep(800);
    clock.HoldAt(0);
    ASSERT_TRUE(Reach(w.get(), Corvane::RecStopRequested, Corvane::RecStopped));
    const quint32 started = w->CallsOf("start").value(0).time;
    EXPECT_GT(qint32(w->CallsOf("close").value(0).time - started), 15000) << "more than half of the 0.8 s kept";
}

// A writer lagging the clock (a loaded machine): the offline pause goes no
// further than the writer has got, which the files can pause at.
TEST_F(RecordingThread, AnOutageWhileTheWriterLagsPausesWhereTheWriterGot)
{
    ClockDriver clock(&cache, 5000000, 30);
    auto w = StartWriter();
    ASSERT_TRUE(Reach(w.get(), Corvane::RecStartRequested, Corvane::RecRecording));
    QThread::msleep(200);
    w->held = true;
    QThread::msleep(1000);
    clock.Hold(true);
    ASSERT_TRUE(WaitStatus(w.get(), Corvane::RecPaused, 5000));
    const quint32 paused = w->CallsOf("pause").value(0).time;
    EXPECT_LT(qint32(paused - Round60(clock.Now() - 600)), -15000) << "a second behind the clock";
    EXPECT_EQ(paused % 60, 0u);
    w->held = false;
    clock.Hold(false);
    ASSERT_TRUE(WaitStatus(w.get(), Corvane::RecRecording, 4000));
    EXPECT_EQ(w->CallsOf("unpause").value(0).time, paused);
    ASSERT_TRUE(Reach(w.get(), Corvane::RecStopRequested, Corvane::RecStopped));
    EXPECT_EQ(events->Count(events->errors, 12), 0);
}

// The cameras' files are listed with the recording's own: named when the
// cameras start (with the start request, before the recording began, and
// another recording's names left over are not taken), in Current Files,
// then in Recent Files and in what a recording that stopped by itself
// tells.
TEST_F(RecordingThread, TheCamerasFilesAreListedWithTheRecordings)
{
    // The box's text, as the core's cache words it.
    struct Box : CorvaneFileSaveCache
    {
        using CorvaneFileSaveCache::StoppedRecordingText;
    };
    ClockDriver clock(&cache, 3000017, 30);
    auto w = StartWriter();
    w->SetCompanionFiles({"trial_cam0.mp4", "trial_cam0.vmd", "older_cam0.mp4"});
    ASSERT_TRUE(Reach(w.get(), Corvane::RecStartRequested, Corvane::RecRecording));
    EXPECT_EQ(w->CurNames(500, w->Props()), (QStringList{"trial-0.dat", "trial.wfg", "trial_cam0.mp4", "trial_cam0.vmd"}));
    // A camera that joins later.
    w->SetCompanionFiles({"trial_cam0.mp4", "trial_cam0.vmd", "trial_cam1.mp4", "trial_cam1.vmd"});
    EXPECT_EQ(w->CurNames(500, w->Props()).mid(2),
              (QStringList{"trial_cam0.mp4", "trial_cam0.vmd", "trial_cam1.mp4", "trial_cam1.vmd"}));

    // Its files could not be completed: it stopped by itself.
    w->closeOk = false;
    ASSERT_TRUE(Reach(w.get(), Corvane::RecStopRequested, Corvane::RecStopped));
    const FileSaver::StoppedRecording stopped = w->TakeStoppedRecording();
    ASSERT_EQ(stopped.segments.size(), 1);
    EXPECT_EQ(stopped.segments[0].names, (QStringList{"trial-0.dat", "trial.wfg", "trial_cam0.mp4", "trial_cam0.vmd",
                                                      "trial_cam1.mp4", "trial_cam1.vmd"}));
    EXPECT_TRUE(Box::StoppedRecordingText(stopped).endsWith(
        QStringLiteral(": trial-0.dat, trial.wfg, trial_cam0.mp4, trial_cam0.vmd, trial_cam1.mp4, trial_cam1.vmd")));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return w->CurNames(500, w->Props()).isEmpty(); }, 2000));
    QStringList recent = w->PrevPaths(500, w->Props());
    recent.sort();
    EXPECT_EQ(recent, (QStringList{"trial-0.dat", "trial.wfg", "trial_cam0.mp4", "trial_cam0.vmd", "trial_cam1.mp4",
                                   "trial_cam1.vmd"}));
}

// Linux ignores Qt's thread priorities: the suite's recording thread
// (started time-critical) takes the weight the platform permits, so that
// CPU hogs beside it do not leave it behind its rings; another keeps the
// normal one.
TEST_F(RecordingThread, TheSuitesRecordingThreadTakesTheWeightThePlatformPermits)
{
    ClockDriver clock(&cache, 5000000, 30);
    const TestUtil::ThreadRights may = TestUtil::MayRaiseThreads();
    const int before = TestUtil::ThreadPolicies().second;
    {
        auto normal = StartWriter(QStringLiteral("normal"));
        EXPECT_EQ(TestUtil::ThreadPolicies().second, before);
        EXPECT_TRUE(normal->StopThread());
    }
    auto suite = StartWriter(QStringLiteral("suite"), QThread::TimeCriticalPriority);
    if (may.nice)
        EXPECT_LT(TestUtil::ThreadPolicies().second, std::min(before, 0));
    else
        EXPECT_EQ(TestUtil::ThreadPolicies().second, before);
    // Raised, it records as any other.
    suite->RequestStatus(Corvane::RecStartRequested, 0);
    ASSERT_TRUE(WaitStatus(suite.get(), Corvane::RecRecording));
    suite->RequestStatus(Corvane::RecStopRequested, 0);
    EXPECT_TRUE(WaitStatus(suite.get(), Corvane::RecStopped));
}

TEST_F(RecordingThread, RefusedStarts)
{
    ClockDriver clock(&cache, 5000000, 30);

    // A missing folder fails the base check: status back to 1.
    {
        auto w = StartWriter(QStringLiteral("missing/trial"));
        w->RequestStatus(Corvane::RecStartRequested, 0);
        ASSERT_TRUE(WaitStatus(w.get(), Corvane::RecStopped));
        EXPECT_EQ(QString::fromLatin1(w->Desc().fileErrMsg), QStringLiteral("Directory does not exist"));
        EXPECT_TRUE(w->CallsOf("init").isEmpty());
    }
    // The writer refuses the settings: the request stays pending.
    {
        auto w = StartWriter();
        w->valid = false;
        w->RequestStatus(Corvane::RecStartRequested, 0);
        const int seen = w->validations.load();
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->validations.load() > seen; }, 3000));
        QThread::msleep(300);
        EXPECT_EQ(w->Status(), quint32(Corvane::RecStartRequested));
        EXPECT_TRUE(w->CallsOf("init").isEmpty());
    }
    // Files that start at another time than asked count as a failure.
    {
        auto w = StartWriter(QStringLiteral("moved"));
        w->moveStart = 60;
        w->RequestStatus(Corvane::RecStartRequested, 6000017);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return events->Count(events->errors, 12) == 1; }, 5000));
        ASSERT_TRUE(WaitStatus(w.get(), Corvane::RecStopped));
        EXPECT_EQ(events->Get(events->errors).value(0).second,
                  QStringLiteral("!Could not start recording at specified time [6000000]"));
        EXPECT_TRUE(w->CallsOf("close").isEmpty());
        EXPECT_TRUE(events->Get(events->segments).isEmpty());
    }
}

namespace {

// The core's request port, taken over for a test: what the recording
// thread sends the core (saver 500) is kept here.
class CoreRequests
{
public:
    CoreRequests() : mPort(Vexa::ReqFwdPort)
    {
        if (mSocket.bind(QHostAddress(QHostAddress::LocalHost), 0))
            Vexa::ReqFwdPort = mSocket.localPort();
    }
    ~CoreRequests() { Vexa::ReqFwdPort = mPort; }
    bool Bound() const { return mSocket.state() == QAbstractSocket::BoundState; }
    QList<QByteArray> Take()
    {
        QList<QByteArray> all;
        while (mSocket.hasPendingDatagrams()) {
            QByteArray d(int(qMax<qint64>(mSocket.pendingDatagramSize(), 0)), '\0');
            mSocket.readDatagram(d.data(), d.size());
            all << d;
        }
        return all;
    }
    // A whole trial descriptor of saver 500.
    static bool IsDescriptor(const QByteArray& d)
    {
        return d.size() >= kVexaPropertyOffset + int(sizeof(VexaRecordTrialDesc)) &&
               reinterpret_cast<const VexaConfigPacket*>(d.constData())->target.propId == 500;
    }

private:
    QUdpSocket mSocket;
    const quint16 mPort;
};

} // namespace

// A start that fails is told once and asked for no more: nothing the
// thread sends to the core (which applies it to the stopped saver) carries
// the start request again; a stop the core took before the thread took
// the start leaves the saver stopped with nothing recorded.
TEST_F(RecordingThread, AFailedStartIsNotAskedForAgainAndAStopBeforeTheStartEndsIt)
{
    ClockDriver clock(&cache, 5000000, 30);
    CoreRequests core;
    ASSERT_TRUE(core.Bound());
    {
        auto w = StartWriter(QStringLiteral("moved"));
        w->moveStart = 60;
        w->RequestStatus(Corvane::RecStartRequested, 6000017);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return events->Count(events->errors, 12) == 1; }, 5000));
        ASSERT_TRUE(WaitStatus(w.get(), Corvane::RecStopped));
        TestUtil::WaitUntil([] { return false; }, 500);
        int starts = 0;
        for (const QByteArray& d : core.Take()) {
            const auto* pkt = reinterpret_cast<const VexaConfigPacket*>(d.constData());
            if (CoreRequests::IsDescriptor(d) &&
                reinterpret_cast<const VexaRecordTrialDesc*>(&pkt->property)->status == Corvane::RecStartRequested)
                ++starts;
        }
        EXPECT_EQ(starts, 0);
        EXPECT_EQ(w->CallsOf("init").size(), 1);
    }
    {
        auto w = StartWriter(QStringLiteral("stopped"));
        w->valid = false;  // the start waits
        w->RequestStatus(Corvane::RecStartRequested, 0);
        const int seen = w->validations.load();
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->validations.load() > seen; }, 3000));
        w->valid = true;
        ASSERT_TRUE(Reach(w.get(), Corvane::RecStopRequested, Corvane::RecStopped));
        EXPECT_TRUE(w->CallsOf("init").isEmpty());
    }
}

// While stopped, the thread's own check of the path (a folder removed
// under it) puts its verdict into the descriptor and tells the core so; it
// sends no descriptor of its own, whose path, read before a path the core
// took meanwhile, would be applied over it.
TEST_F(RecordingThread, APathCheckWhileStoppedSendsNoDescriptorOverTheCoresPath)
{
    ClockDriver clock(&cache, 5000000, 30);
    CoreRequests core;
    ASSERT_TRUE(core.Bound());
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("sub")));
    auto w = StartWriter(QStringLiteral("sub/trial"));
    ASSERT_EQ(QString::fromLatin1(w->Desc().fileErrMsg), QString());
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("sub"))).removeRecursively());
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] { return QString::fromLatin1(w->Desc().fileErrMsg) == QLatin1String("Directory does not exist"); }, 5000));
    EXPECT_EQ(QString::fromUtf8(w->Desc().filePath), dir.path() + QStringLiteral("/sub/trial"));
    int descriptors = 0;
    int notices = 0;
    TestUtil::WaitUntil([] { return false; }, 1500);
    for (const QByteArray& d : core.Take()) {
        if (CoreRequests::IsDescriptor(d))
            ++descriptors;
        else if (d.size() >= 12 && reinterpret_cast<const VexaConfigPacket*>(d.constData())->target.propId == 500)
            ++notices;
    }
    EXPECT_EQ(descriptors, 0);
    EXPECT_GE(notices, 1);
}

namespace {

// Runs a request on the recording thread the moment it has logged the given
// texts in turn (logging at debug level meanwhile).
struct OnLog
{
    OnLog(const QStringList& texts, std::function<void()> act)
    {
        sTexts = texts;
        sAct = std::move(act);
        sNext = 0;
        mThreshold = VexaLogger::Threshold();
        VexaLogger::SetThreshold(VexaLogger::LOG_DEBUG);
        mPrevious = qInstallMessageHandler(&Handle);
    }
    ~OnLog()
    {
        qInstallMessageHandler(mPrevious);
        VexaLogger::SetThreshold(VexaLogger::LogLevel(mThreshold));
        sAct = nullptr;
    }
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        const int next = sNext.load();
        if (next < sTexts.size() && msg.contains(sTexts.at(next)) && ++sNext == sTexts.size())
            sAct();
    }
    static bool Fired() { return sNext.load() == sTexts.size(); }
    static QStringList sTexts;
    static std::function<void()> sAct;
    static std::atomic<int> sNext;
    QtMessageHandler mPrevious;
    int mThreshold;
};
QStringList OnLog::sTexts;
std::function<void()> OnLog::sAct;
std::atomic<int> OnLog::sNext{0};

} // namespace

// Settings found wrong stop the saver, but a path and a start taken while
// the thread judged the old settings are not dropped: the next pass judges
// them and records.
TEST_F(RecordingThread, AStartTakenWhileOldSettingsAreJudgedRecords)
{
    ClockDriver clock(&cache, 5000000, 30);
    auto w = StartWriter(QStringLiteral("missing/trial"));
    RecTestWriter* writer = w.get();
    const QString good = dir.path() + QStringLiteral("/trial");
    {
        // Between the thread's read of the changed descriptor's path and
        // its verdict.
        OnLog hook({QStringLiteral("Trial Descriptor changed. Validating..."), QStringLiteral("Directory does not exist")},
                   [&] {
            writer->SetPath(good);
            writer->RequestStatus(Corvane::RecStartRequested, 0);
        });
        // Another missing folder: its fault is logged (the one the thread
        // started with was, once).
        w->SetPath(dir.path() + QStringLiteral("/gone/trial"));
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return OnLog::Fired(); }, 5000));
        ASSERT_TRUE(WaitStatus(w.get(), Corvane::RecRecording)) << w->Status();
    }
    EXPECT_EQ(QString::fromLatin1(w->Desc().fileErrMsg), QString());
    ASSERT_TRUE(Reach(w.get(), Corvane::RecStopRequested, Corvane::RecStopped));
    EXPECT_EQ(w->CallsOf("close").size(), 1);
}

TEST_F(RecordingThread, AutoStopDirectStartAndStopThreadMidRecording)
{
    ClockDriver clock(&cache, 7000000, 30);
    {
        auto w = StartWriter(QStringLiteral("auto"));
        w->Request([](VexaRecordTrialDesc* d) { d->autoStopSec = 1; });
        w->RequestStatus(Corvane::RecStartRequested, 0);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return !events->Get(events->autoStops).isEmpty(); }, 5000));
        ASSERT_TRUE(WaitStatus(w.get(), Corvane::RecStopped));
        const auto stop = events->Get(events->autoStops).first();
        EXPECT_EQ(stop.first, 500);
        EXPECT_EQ(stop.second.toUInt(), +w->Desc().stopTime);
        EXPECT_GE(+w->Desc().elapsedMs, 900u);  // the pass before the limit
    }
    {
        auto w = StartWriter(QStringLiteral("direct"));
        EXPECT_TRUE(w->StartRec(0));
        EXPECT_EQ(w->Status(), quint32(Corvane::RecRecording));
        EXPECT_FALSE(w->StartRec(0));  // already started
        // Stopping the thread ends the recording first and closes its files.
        EXPECT_TRUE(w->StopThread());
        EXPECT_FALSE(w->isRunning());
        EXPECT_EQ(w->CallsOf("close").size(), 1);
        EXPECT_EQ(w->Status(), quint32(Corvane::RecStopped));
        EXPECT_TRUE(w->StopThread());  // not running: at once
    }
}

// ---------------------------------------------------------------------------
// Recording threads in other processes.

namespace {

// The catalog server on its own thread, as the core process runs it.
class CatalogServerThread : public QThread
{
public:
    explicit CatalogServerThread(VexaCache* cache) : mCache(cache) {}
    ~CatalogServerThread() override
    {
        quit();
        wait(10000);
        // Pairs with the release at the end of run(): QThread's wait hands
        // the finished thread over inside Qt, out of the thread sanitizer's
        // sight, and the cache this thread read lives on the test's stack.
        ended.load(std::memory_order_acquire);
    }
    bool StartServer()
    {
        start();
        return TestUtil::WaitUntil([&] { return ready.load(); }, 10000) && server;
    }
    CorvaneFileSaveServer* server = nullptr;
    std::atomic<bool> ready{false};
    std::atomic<bool> ended{false};

protected:
    void run() override
    {
        Serve();
        ended.store(true, std::memory_order_release);
    }

private:
    void Serve()
    {
        try {
            server = new CorvaneFileSaveServer(mCache, nullptr);
        } catch (const CorvaneException&) {
            ready = true;
            return;
        }
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, server, &CorvaneFileSaveServer::Update);
        timer.start(5);
        ready = true;
        exec();
        delete server;
    }

    VexaCache* mCache;
};

// A line of the peer's output.
QByteArray WaitLine(QProcess& p, const QByteArray& prefix, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        while (p.canReadLine()) {
            const QByteArray line = p.readLine().trimmed();
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).trimmed();
        }
        p.waitForReadyRead(50);
    }
    return QByteArray();
}

// The permissions of the mapping that holds an address ("r--s" ...).
QByteArray MappingPermissions(const void* address)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return QByteArray();
    const quintptr a = quintptr(address);
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        const QList<QByteArray> range = parts.value(0).split('-');
        if (range.size() == 2 && range[0].toULongLong(nullptr, 16) <= a && a < range[1].toULongLong(nullptr, 16))
            return parts.value(1);
    }
    return QByteArray();
}

bool MountNamespaces()
{
    QTemporaryDir dir;
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {"--mount", "--propagation", "private", "mount", "-t", "tmpfs", "-o",
                                            "size=1m", "tmpfs", dir.path()});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

} // namespace

TEST(RecordingProcesses, SmallVolumeStopsWithNotEnoughDiskSpaceAndKeepsTheData)
{
    if (!MountNamespaces())
        GTEST_SKIP() << "no mount namespace for a small volume here";
    QTemporaryDir dir;
    const QString volume = dir.filePath(QStringLiteral("vol"));
    ASSERT_TRUE(QDir().mkpath(volume));
    QProcess peer;
    peer.start(QStringLiteral("unshare"),
               {"--mount", "--propagation", "private", "sh", "-c",
                "mount -t tmpfs -o size=160m tmpfs \"$1\" && exec \"$2\" disk \"$1\"", "sh", volume,
                TestUtil::BinPath(QStringLiteral("recording_peer"))});
    ASSERT_TRUE(peer.waitForFinished(120000));
    const QByteArray out = peer.readAllStandardOutput();
    ASSERT_EQ(peer.exitCode(), 0) << out.constData() << peer.readAllStandardError().constData();
    QMap<QByteArray, QByteArray> seen;
    for (const QByteArray& line : out.split('\n')) {
        const int space = line.indexOf(' ');
        if (space > 0)
            seen.insert(line.left(space), line.mid(space + 1));
    }
    // The free space is the small volume's, not that of the folder holding
    // its mount point.
    EXPECT_GT(seen.value("free").toULongLong(), 150000000ull);
    EXPECT_LE(seen.value("free").toULongLong(), 167772160ull);
    EXPECT_EQ(seen.value("valid"), QByteArray("1"));
    EXPECT_EQ(seen.value("warn0"), QByteArray("1"));
    EXPECT_EQ(seen.value("error12"), QByteArray("Not enough disk space. Recording stopped."));
    EXPECT_GT(seen.value("written").toULongLong(), 50000000ull);
    EXPECT_EQ(seen.value("onDisk"), seen.value("written"));
    EXPECT_EQ(seen.value("status"), QByteArray("1"));
}

TEST(RecordingProcesses, ManagerFollowsAnotherProcesssRecording)
{
    gAppID = 21;
    VexaCatalogFixture vexa;
    const QByteArray prefix = QUuid::createUuid().toString().toLatin1();
    std::memcpy(vexa.MasterW()->fileSaverPrefix, prefix.constData(), size_t(prefix.size()) + 1);
    CatalogServerThread thread(&vexa);
    ASSERT_TRUE(thread.StartServer());
    CorvaneFileSaveManager manager(&vexa, nullptr);

    QTemporaryDir dir;
    QProcess peer;
    peer.start(TestUtil::BinPath(QStringLiteral("recording_peer")), {"record", QString::fromLatin1(prefix), dir.path()});
    const QString uuid = QString::fromLatin1(WaitLine(peer, "ready", 30000));
    ASSERT_FALSE(uuid.isEmpty()) << peer.readAllStandardError().constData();

    ASSERT_TRUE(TestUtil::WaitUntil([&] { return manager.SaverUUIDs().contains(uuid); }, 5000));
    EXPECT_FALSE(manager.IsLocal(uuid));
    EXPECT_EQ(manager.OwnerID(uuid), 33);
    FileSaver::PropTable* table = manager.PropPkts(uuid);
    ASSERT_NE(table, nullptr);
    const VexaRecordTrialDesc* desc = FileSaver::TrialDesc(2000, *table);
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(MappingPermissions(desc).left(2), QByteArray("r-"));
    EXPECT_EQ(+desc->status, quint32(Corvane::RecStopped));

    const quint32 before = *FileSaver::CounterOf(desc);
    peer.write("start\n");
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return desc->status == Corvane::RecRecording; }, 10000));
    EXPECT_GT(*FileSaver::CounterOf(desc), before);
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] { return FileSaver::CurNames(2000, *table).contains(QStringLiteral("peer-0.dat")); }, 3000));
    EXPECT_EQ(FileSaver::RecordingLabel(2000, *table), QStringLiteral("peer"));

    peer.write("stop\n");
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return desc->status == Corvane::RecStopped; }, 10000));
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] { return FileSaver::PrevPaths(2000, *table) == QStringList({"peer.wfg", "peer-0.dat"}); }, 3000));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("peer-0.dat"))));

    peer.write("quit\n");
    peer.closeWriteChannel();
    EXPECT_TRUE(peer.waitForFinished(20000));
    EXPECT_EQ(peer.exitCode(), 0);
    gAppID = 0;
}
