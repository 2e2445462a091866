// The recording writer driven directly, as the saver's thread drives it,
// over the full model's rings written here packet by packet: a recording
// with a pause in format 2 (EDF+ and NEV/NSx), dropped packets, events in
// time order, trims to one common length, a full disk and the selection's
// edge cases. Files are checked by the converter's readers and EDFlib.
#include "EDFPlusEntity.h"
#include "EdfLibFile.h"
#include "NevNxxConvert.h"
#include "NEVFileData.h"
#include "NxxFileData.h"
#include "RecFileTestUtil.h"
#include "RecWriterRig.h"
#include "VexaWriter.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <edflib.h>

#include <chrono>
#include <thread>

using namespace RecFileTest;

namespace {

// Every sample of the first three signals of an EDF+ file that EDFlib opens
// in strict EDF+ mode at exactly 30 kHz is the raw stream's at its tick
// from fileStart on; the ticks the file covers.
quint32 ExpectEdfSamples(const Rig& rig, const QString& path, quint32 fileStart, const int (&chans)[3])
{
    EdfLibFile edf(path);
    if (edf.handle < 0) {
        ADD_FAILURE() << path.toStdString() << " EDFlib " << edf.hdr.filetype;
        return 0;
    }
    EXPECT_EQ(edf.hdr.filetype, EDFLIB_FILETYPE_EDFPLUS);
    EXPECT_EQ(edf.hdr.signalparam[0].smp_in_datarecord * 10000000LL / edf.hdr.datarecord_duration, 30000);
    const int n = int(edf.hdr.datarecords_in_file * edf.hdr.signalparam[0].smp_in_datarecord);
    EXPECT_GT(n, 0);
    for (int c = 0; c < 3; ++c) {
        const std::vector<int> v = edf.Digital(c, n);
        EXPECT_EQ(int(v.size()), n);
        for (size_t i = 0; i < v.size(); ++i) {
            const quint32 t = fileStart + quint32(i);
            const int expect = rig.dropRaw.contains(t) ? -32768 : Sample(rig.raw, t, chans[c]);
            if (v[i] != expect) {
                ADD_FAILURE() << path.toStdString() << " tick " << t << ": " << v[i] << " != " << expect;
                break;
            }
        }
    }
    return quint32(n);
}

// Sends the packets up to end, 600 ticks at a time, each step drained as
// the saver's thread drains the writer.
void SendTo(Rig& rig, quint32 end, bool paused)
{
    while (qint32(end - rig.sent) > 0) {
        rig.SendUntil(qint32(end - rig.sent) > 600 ? rig.sent + 600 : end);
        rig.Drain(paused);
    }
}

// A started recording paused, resumed and stopped at the times given, each
// taken as asked, with the data 600 ticks past each step sent first.
void PauseResumeStop(Rig& rig, quint32 pause, quint32 resume, quint32 stop)
{
    SendTo(rig, pause + 600, false);
    quint32 t = pause;
    bool ok = false;
    EXPECT_LE(rig.w->HandlePauseRequest(&t, &ok), 0);
    EXPECT_TRUE(ok) << rig.Errors();
    EXPECT_EQ(t, pause);
    SendTo(rig, resume + 600, true);
    t = resume;
    ok = false;
    EXPECT_GT(rig.w->HandleUnpauseRequest(&t, &ok), 0);
    EXPECT_TRUE(ok) << rig.Errors();
    EXPECT_EQ(t, resume);
    SendTo(rig, stop + 600, false);
    t = stop;
    EXPECT_TRUE(rig.Close(&t)) << rig.Errors();
}

// A reader written independently from the published NEV 2.2 and NSx 2.2
// layouts (Python, struct only) over the rig's .nev and .ns5: what it read.
void ReadIndependently(Rig& rig, QJsonObject* read)
{
    QProcess py;
    py.start("/usr/bin/python3", {QString(CORVANE_TEST_DATA_DIR) + "/nev_nsx_check.py", rig.Path(".nev"),
                                  rig.Path(".ns5")});
    ASSERT_TRUE(py.waitForFinished(60000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    *read = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

// The NEV packet times as the independent reader takes them (it fails on
// packets out of time order), against the events sent from start to stop,
// more than atLeast of them; what the reader read goes to *read.
void ExpectEventsInOrder(Rig& rig, quint32 start, quint32 stop, int atLeast = 0, QJsonObject* read = nullptr)
{
    QList<quint32> expected;
    for (quint32 e : rig.spikeTimes + rig.eventTimes)
        if (e >= start && e < stop)
            expected.append(e - start);
    std::sort(expected.begin(), expected.end());
    if (atLeast > 0)
        ASSERT_GT(expected.size(), atLeast);
    QJsonObject js;
    ASSERT_NO_FATAL_FAILURE(ReadIndependently(rig, &js));
    QList<quint32> got;
    for (const QJsonValue& p : js["nev"].toObject()["packets"].toArray())
        got.append(quint32(p.toArray()[0].toDouble()));
    EXPECT_EQ(got, expected);
    if (read)
        *read = js;
}

}  // namespace

TEST(RecFileWriter, RecordPauseResumeStopInFormat2)
{
    Rig rig;
    ASSERT_NE(rig.raw, 0u);
    ASSERT_NE(rig.spike, 0u);
    ASSERT_NE(rig.legacy, 0u);
    ASSERT_TRUE(rig.Open({rig.raw | 0, rig.raw | 1, rig.raw | 5, rig.lfp | 0, rig.spike, rig.spike2, rig.legacy,
                          rig.legacy | 1}))
        << rig.Errors();

    const quint32 t0 = 30000;
    rig.sent = t0;
    for (quint32 d : {quint32(t0 + 3001), quint32(t0 + 3002), quint32(t0 + 7000)})
        rig.dropRaw.insert(d);
    rig.SendUntil(t0 + 1200);
    quint32 start = t0 + 600;
    bool ok = false;
    const int head = rig.w->StartFiles(&start, &ok);
    ASSERT_TRUE(ok) << rig.Errors();
    ASSERT_GT(head, 0);
    EXPECT_EQ(start, t0 + 600);
    EXPECT_EQ(rig.w->CurFileNames(),
              QStringList({"datafile0003.edf", "datafile0003.nev", "datafile0003.ns2", "datafile0003.ns5"}));

    // 0.2 s, then a pause at a multiple of 60 ticks.
    const quint32 pause = t0 + 7200, resume = t0 + 8400, stop = t0 + 12000;
    PauseResumeStop(rig, pause, resume, stop);
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.Errors();
    EXPECT_FALSE(QFileInfo::exists(rig.Path(".nevtimes")));
    ASSERT_EQ(rig.merges.size(), 1);
    EXPECT_EQ(rig.merges[0].second, 2);

    // .ns5: two packets of exactly the recorded intervals, samples as sent,
    // the fill value exactly where raw packets were dropped.
    const quint32 first = pause - start, second = stop - resume;
    NxxFileData ns5;
    ASSERT_EQ(ns5.read(rig.Path(".ns5").toStdString(), false), 0);
    EXPECT_FALSE(ns5.TruncatedTail());
    ASSERT_EQ(ns5.GetNumDataPackets(), 2u);
    EXPECT_EQ(ns5.ChannelCount(), 3u);
    EXPECT_EQ(ns5.GetNumDataPoints(0), first);
    EXPECT_EQ(ns5.GetTimeStamp(1), int(resume - start));
    EXPECT_EQ(ns5.GetNumDataPoints(1), second);
    EXPECT_EQ(ns5.StartTicks(), start);
    const int chans[3] = {0, 1, 5};
    for (quint32 pk = 0; pk < 2; ++pk) {
        const quint32 base = start + quint32(ns5.GetTimeStamp(pk));
        const auto& points = ns5.Packets()[pk].mPoints;
        for (quint32 j = 0; j < points.size(); ++j) {
            const quint32 t = base + j;
            for (int c = 0; c < 3; ++c) {
                short v = 0;
                ASSERT_TRUE(points[j].GetInt16Value(quint32(c), v));
                const qint16 expect = rig.dropRaw.contains(t) ? qint16(-32768) : Sample(rig.raw, t, chans[c]);
                ASSERT_EQ(v, expect) << "tick " << t << " channel " << c;
            }
        }
    }
    // .ns2 ends at the same durations.
    NxxFileData ns2;
    ASSERT_EQ(ns2.read(rig.Path(".ns2").toStdString(), true), 0);
    ASSERT_EQ(ns2.GetNumDataPackets(), 2u);
    EXPECT_EQ(ns2.GetNumDataPoints(0) * 30, first);
    EXPECT_EQ(ns2.GetNumDataPoints(1) * 30, second);

    // NEV: the packets of the recorded intervals, in time order, right ids.
    NEVFileData nev;
    ASSERT_EQ(nev.read(rig.Path(".nev").toStdString(), false), 0);
    const QByteArray nb = ReadAll(rig.Path(".nev"));
    const int hb = int(nev.HeaderBytes());
    QList<quint32> expected;
    for (quint32 t : rig.spikeTimes + rig.eventTimes)
        if ((t >= start && t < pause) || (t >= resume && t < stop))
            expected.append(t - start);
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ((nb.size() - hb) % 112, 0);
    QList<quint32> got;
    for (int at = hb; at + 112 <= nb.size(); at += 112) {
        const quint32 ts = At<quint32>(nb, at);
        got.append(ts);
        const quint16 id = At<quint16>(nb, at + 4);
        const quint32 t = ts + start;
        if (t % 97 == 0) {
            EXPECT_NE(id, 0);
            EXPECT_EQ(At<quint8>(nb, at + 6), quint8(1 + t % 3));
            EXPECT_EQ(At<qint16>(nb, at + 8 + 2 * 3), qint16(30 + t % 50));
        } else {
            EXPECT_EQ(id, 0);
            EXPECT_EQ(At<quint8>(nb, at + 6), 0x81);
            EXPECT_EQ(At<quint16>(nb, at + 8), quint16(t));
        }
    }
    EXPECT_EQ(got, expected);

    // The independent reader agrees.
    QJsonObject js;
    ASSERT_NO_FATAL_FAILURE(ReadIndependently(rig, &js));
    const QJsonArray pyNev = js["nev"].toObject()["packets"].toArray();
    ASSERT_EQ(pyNev.size(), expected.size());
    for (int i = 0; i < pyNev.size(); ++i)
        EXPECT_EQ(quint32(pyNev[i].toArray()[0].toDouble()), expected[i]);
    EXPECT_TRUE(js["nev"].toObject()["application"].toString().startsWith("Corvane["));
    const QJsonObject pyNsx = js["nsx"].toObject();
    EXPECT_EQ(pyNsx["period"].toInt(), 1);
    EXPECT_EQ(pyNsx["comment_start"].toString(), QString("1.14.10.53 Corvane[test]"));
    const QJsonArray pyPkts = pyNsx["packets"].toArray();
    ASSERT_EQ(pyPkts.size(), 2);
    for (int pk = 0; pk < 2; ++pk) {
        const QJsonObject o = pyPkts[pk].toObject();
        const quint32 base = start + quint32(o["timestamp"].toDouble());
        const quint32 n = quint32(o["points"].toDouble());
        EXPECT_EQ(n, pk == 0 ? first : second);
        qint64 sum = 0;
        for (quint32 j = 0; j < n; ++j)
            for (int c = 0; c < 3; ++c)
                sum += rig.dropRaw.contains(base + j) ? -32768 : Sample(rig.raw, base + j, chans[c]);
        EXPECT_EQ(qint64(o["sum"].toDouble()), sum);
        EXPECT_EQ(o["first"].toArray()[2].toInt(), Sample(rig.raw, base, chans[2]));
    }

    // EDF+: two files that EDFlib opens in strict EDF+ mode at exactly
    // 30 kHz, with the .ns5 samples wherever both cover the same ticks.
    ExpectEdfSamples(rig, rig.Path(".edf"), start, chans);
    ExpectEdfSamples(rig, rig.Path("_1.edf"), resume, chans);
}

// A short pause (the clock stalling for a moment) resumes before the end of
// the EDF+ records already written: the next file begins where the first
// ends, no tick in both, and the merge places every spike of the recorded
// spans once.
TEST(RecFileWriter, ResumeWithinWrittenEdfRecordsContinuesAfterThem)
{
    Rig rig;
    ASSERT_TRUE(rig.Open({rig.raw | 0, rig.raw | 1, rig.raw | 5, rig.spike, rig.spike2})) << rig.Errors();
    const quint32 t0 = 30000;
    rig.sent = t0;
    rig.SendUntil(t0 + 1200);
    quint32 start = t0 + 600;
    bool ok = false;
    ASSERT_GT(rig.w->StartFiles(&start, &ok), 0);
    ASSERT_TRUE(ok) << rig.Errors();
    const quint32 pause = t0 + 7200, resume = t0 + 7500, stop = t0 + 10200;
    PauseResumeStop(rig, pause, resume, stop);
    ASSERT_EQ(rig.merges.size(), 1);
    ASSERT_EQ(rig.merges[0].second, 2);

    const int chans[3] = {0, 1, 5};
    const quint32 end = start + ExpectEdfSamples(rig, rig.Path(".edf"), start, chans);
    ASSERT_GT(qint32(end - resume), 0) << "the first file should reach past the resume";
    ExpectEdfSamples(rig, rig.Path("_1.edf"), end, chans);

    int spikes = 0;
    for (quint32 t : rig.spikeTimes)
        spikes += (t >= start && t < pause) || (t >= resume && t < stop) ? 1 : 0;
    NevNxxConvert cv;
    ASSERT_GT(cv.PerformPostProcessNevMerge(rig.merges[0].first.toStdString(), 2), 0);
    int annotations = 0;
    for (const char* name : {"Merged.edf", "Merged_1.edf"})
        for (const auto& a : EdfLibFile(rig.Path(name)).Events())
            annotations += a.second.rfind("SPIKE ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(annotations, spikes);
}

// The recording thread starts and resumes at multiples of 60 ticks; the
// heartbeat's 150-tick period must not move them (a moved time fails).
TEST(RecFileWriter, StartsAndResumesAtMultiplesOfSixtyBetweenHeartbeats)
{
    Rig rig;
    ASSERT_TRUE(rig.Open({rig.raw | 0, rig.lfp | 0}, 0)) << rig.Errors();
    const quint32 t0 = 30000;
    rig.sent = t0;
    rig.SendUntil(t0 + 1800);
    quint32 start = t0 + 660;  // not a multiple of 150
    bool ok = false;
    ASSERT_GT(rig.w->StartFiles(&start, &ok), 0);
    EXPECT_TRUE(ok) << rig.Errors();
    EXPECT_EQ(start, t0 + 660);
    PauseResumeStop(rig, t0 + 2460, t0 + 3420, t0 + 4800);
    NxxFileData ns5;
    ASSERT_EQ(ns5.read(rig.Path(".ns5").toStdString(), false), 0);
    ASSERT_EQ(ns5.GetNumDataPackets(), 2u);
    EXPECT_EQ(ns5.StartTicks(), t0 + 660);
    EXPECT_EQ(ns5.GetNumDataPoints(0), 2460u - 660u);
    EXPECT_EQ(ns5.GetTimeStamp(1), int(3420 - 660));
    EXPECT_EQ(ns5.GetNumDataPoints(1), 4800u - 3420u);
}

// A writer running behind the clock catches up with a pause instead of
// failing it (a failed pause ends the recording).
TEST(RecFileWriter, PauseCatchesUpWithAWriterRunningBehind)
{
    Rig rig;
    ASSERT_TRUE(rig.Open({rig.raw | 0, rig.lfp | 0, rig.spike}, 0)) << rig.Errors();
    const quint32 t0 = 30000;
    rig.sent = t0;
    rig.SendUntil(t0 + 1200);
    quint32 start = t0 + 600;
    bool ok = false;
    ASSERT_GT(rig.w->StartFiles(&start, &ok), 0);
    rig.SendUntil(t0 + 6600);
    ASSERT_GE(rig.w->HandleStreamData(false), 0);  // one pass: 600 ticks of 6000
    quint32 pause = t0 + 6000;
    ok = false;
    EXPECT_LE(rig.w->HandlePauseRequest(&pause, &ok), 0);
    EXPECT_TRUE(ok) << rig.Errors();
    EXPECT_EQ(pause, t0 + 6000);
    quint32 stop = pause;
    EXPECT_TRUE(rig.Close(&stop)) << rig.Errors();
    NxxFileData ns5, ns2;
    ASSERT_EQ(ns5.read(rig.Path(".ns5").toStdString(), false), 0);
    ASSERT_EQ(ns2.read(rig.Path(".ns2").toStdString(), false), 0);
    EXPECT_EQ(ns5.GetNumDataPoints(0), 5400u);
    EXPECT_EQ(ns2.GetNumDataPoints(0), 180u);
    short v = 0;
    ASSERT_TRUE(ns5.Packets()[0].mPoints[5399].GetInt16Value(0, v));
    EXPECT_EQ(v, Sample(rig.raw, t0 + 5999, 0));
}

// A start at a time whose data is still on its way (the processor's clock
// ahead of the data, as at a fast clock or on a loaded machine) waits for
// it and starts there; the data never coming fails the start, in a second.
TEST(RecFileWriter, AStartWaitsForItsLateData)
{
    Rig rig;
    ASSERT_TRUE(rig.Open({rig.raw | 0, rig.lfp | 0, rig.spike}, 0)) << rig.Errors();
    const quint32 t0 = 30000;
    rig.sent = t0;
    rig.SendUntil(t0 + 1200);
    // The heartbeat of later ticks has come, the data not yet.
    rig.Send(rig.Packet(0x01000100u, t0 + 2400, 0));
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        rig.SendUntil(t0 + 2400);
    });
    quint32 start = t0 + 1800;
    bool ok = false;
    const int bytes = rig.w->StartFiles(&start, &ok);
    late.join();
    EXPECT_GT(bytes, 0);
    EXPECT_TRUE(ok) << rig.Errors();
    EXPECT_EQ(start, t0 + 1800);
    quint32 stop = t0 + 2400;
    rig.Close(&stop);

    Rig silent;
    ASSERT_TRUE(silent.Open({silent.raw | 0}, 0));
    silent.sent = t0;
    silent.SendUntil(t0 + 1200);
    silent.Send(silent.Packet(0x01000100u, t0 + 2400, 0));
    start = t0 + 1800;
    ok = true;
    EXPECT_EQ(silent.w->StartFiles(&start, &ok), -1);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(silent.errors.join(QLatin1Char(' ')).contains(QLatin1String("Could not access data for specified time")));
}

// A start asked for before a stream had any data (Record pressed just
// after the streams began) is one the rings cannot give; the earliest they
// can is where every ring's data begin, at a multiple of the period, and
// the files start there.
TEST(RecFileWriter, AStartBeforeTheDataBeganIsMovedToWhereEveryStreamHasData)
{
    Rig rig;
    ASSERT_TRUE(rig.Open({rig.raw | 0, rig.lfp | 0, rig.spike}, 0)) << rig.Errors();
    const quint32 t0 = 30000;
    rig.sent = t0;
    rig.SendUntil(t0 + 2400);
    EXPECT_EQ(rig.w->EarliestHeldTime(t0 + 600, 60), t0 + 600);
    EXPECT_EQ(rig.w->EarliestHeldTime(t0 - 900, 60), t0);
    EXPECT_EQ(rig.w->EarliestHeldTime(t0 - 900, 70), t0 + 30);
    quint32 start = rig.w->EarliestHeldTime(t0 - 900, 60);
    bool ok = false;
    EXPECT_GT(rig.w->StartFiles(&start, &ok), 0) << rig.Errors();
    EXPECT_TRUE(ok);
    EXPECT_EQ(start, t0);
    quint32 stop = t0 + 2400;
    rig.Close(&stop);
}

// A stop at a time whose data has not come when the files close (the
// clock ran ahead of it, as on a loaded machine or a fast clock): the files
// are whole and end where the data ends, at a multiple of 60 ticks, and
// that is no failure to report.
TEST(RecFileWriter, AStopBeyondTheDataEndsTheFilesWhereTheDataEnds)
{
    Rig rig;
    ASSERT_TRUE(rig.Open({rig.raw | 0, rig.lfp | 0, rig.spike}, 0)) << rig.Errors();
    const quint32 t0 = 30000;
    const quint32 start = rig.StartAt(t0);
    ASSERT_EQ(start, t0 + 600) << rig.Errors();
    SendTo(rig, t0 + 6010, false);
    quint32 t = t0 + 9000;
    EXPECT_TRUE(rig.Close(&t)) << rig.Errors();
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.Errors();
    EXPECT_EQ(t, t0 + 6000);
    NxxFileData ns5, ns2;
    ASSERT_EQ(ns5.read(rig.Path(".ns5").toStdString(), false), 0);
    ASSERT_EQ(ns2.read(rig.Path(".ns2").toStdString(), false), 0);
    EXPECT_FALSE(ns5.TruncatedTail());
    EXPECT_EQ(ns5.GetNumDataPoints(0), t - start);
    EXPECT_EQ(ns2.GetNumDataPoints(0) * 30, t - start);
}

// A stop whose last data are still on their way while the clock is past it
// (the data's sender starved on a loaded machine, the heartbeats not) waits
// for them: the files end at the stop, not where the data had come to.
TEST(RecFileWriter, AStopWaitsForItsLateDataWhileTheClockIsPast)
{
    Rig rig;
    ASSERT_TRUE(rig.Open({rig.raw | 0, rig.lfp | 0, rig.spike}, 0)) << rig.Errors();
    const quint32 t0 = 30000;
    const quint32 start = rig.StartAt(t0);
    ASSERT_EQ(start, t0 + 600) << rig.Errors();
    SendTo(rig, t0 + 3000, false);
    const quint32 stop = t0 + 6000;
    rig.Send(rig.Packet(0x01000100u, stop + 3000, 0));
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        rig.SendUntil(stop + 600);
    });
    quint32 t = stop;
    const bool closed = rig.Close(&t);
    late.join();
    EXPECT_TRUE(closed) << rig.Errors();
    EXPECT_EQ(t, stop);
    NxxFileData ns5;
    ASSERT_EQ(ns5.read(rig.Path(".ns5").toStdString(), false), 0);
    EXPECT_EQ(ns5.GetNumDataPoints(0), stop - start);
}

// A writer a second behind the clock when the stop comes (a starved thread
// on a loaded machine) first writes what the rings hold before the stop:
// every file ends at the stop's time, with every sample and event the
// instrument sent before it, as the converter's readers, the independent
// NEV/NSx reader and EDFlib read them.
TEST(RecFileWriter, CloseCatchesUpWithAWriterRunningBehind)
{
    Rig rig;
    ASSERT_TRUE(rig.Open({rig.raw | 0, rig.raw | 1, rig.raw | 5, rig.lfp | 0, rig.spike, rig.spike2, rig.legacy}))
        << rig.Errors();
    const quint32 t0 = 30000;
    const quint32 start = rig.StartAt(t0);
    ASSERT_EQ(start, t0 + 600) << rig.Errors();
    SendTo(rig, t0 + 3000, false);
    // The writer reads nothing more for a second; then the stop comes.
    const quint32 stop = t0 + 33000;
    rig.SendUntil(stop + 600);
    quint32 t = stop;
    EXPECT_TRUE(rig.Close(&t)) << rig.Errors();
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.Errors();
    EXPECT_EQ(t, stop);

    NxxFileData ns5, ns2;
    ASSERT_EQ(ns5.read(rig.Path(".ns5").toStdString(), false), 0);
    ASSERT_EQ(ns2.read(rig.Path(".ns2").toStdString(), false), 0);
    ASSERT_EQ(ns5.GetNumDataPackets(), 1u);
    ASSERT_EQ(ns5.GetNumDataPoints(0), stop - start);
    EXPECT_EQ(ns2.GetNumDataPoints(0) * 30, stop - start);
    const quint32 last = stop - start - 1;
    short v = 0;
    ASSERT_TRUE(ns5.Packets()[0].mPoints[last].GetInt16Value(2, v));
    EXPECT_EQ(v, Sample(rig.raw, stop - 1, 5));

    QJsonObject js;
    ASSERT_NO_FATAL_FAILURE(ExpectEventsInOrder(rig, start, stop, 300, &js));
    const QJsonArray pyPkts = js["nsx"].toObject()["packets"].toArray();
    ASSERT_EQ(pyPkts.size(), 1);
    EXPECT_EQ(quint32(pyPkts[0].toObject()["points"].toDouble()), stop - start);

    // EDF+ records are whole: the file reaches the stop, by less than a
    // record's pass past it.
    const int chans[3] = {0, 1, 5};
    const quint32 covered = ExpectEdfSamples(rig, rig.Path(".edf"), start, chans);
    EXPECT_GE(covered, stop - start);
    EXPECT_LE(covered, stop - start + 600);
}

// The cache server stores a packet's time before it announces the packet's
// bytes: an EDF+ record whose last packet is in that state waits for it.
// Read at once, its slot would be filled and the packet taken by the next
// record's first slot, every later sample a tick late.
TEST(RecFileWriter, EdfRecordWaitsForAPacketTheWriterHasNotAnnounced)
{
    Rig rig;
    ASSERT_TRUE(rig.Open({rig.raw | 0, rig.raw | 1})) << rig.Errors();
    const quint32 t0 = 30000;
    const quint32 start = rig.StartAt(t0);
    ASSERT_EQ(start, t0 + 600) << rig.Errors();

    // Every packet up to the last of a record is there; that one is being
    // written.
    const quint32 last = t0 + 1229;
    rig.SendUntil(last);
    VexaWriter* ring = rig.cache.StreamWriter(rig.raw);
    ASSERT_NE(ring, nullptr);
    const quint32 latest = ring->latestTime;
    ring->sequence += 1;
    ring->latestTime = last;
    rig.Drain();
    ring->sequence -= 1;
    ring->latestTime = latest;
    rig.SendUntil(t0 + 2400);
    rig.Drain();
    quint32 stop = t0 + 1800;
    EXPECT_TRUE(rig.Close(&stop)) << rig.Errors();

    edf_hdr_struct hdr{};
    ASSERT_EQ(edfopen_file_readonly(rig.Path(".edf").toLocal8Bit().constData(), &hdr, EDFLIB_READ_ALL_ANNOTATIONS), 0)
        << "EDFlib " << hdr.filetype;
    const int n = int(hdr.datarecords_in_file * hdr.signalparam[0].smp_in_datarecord);
    EXPECT_GE(quint32(n), stop - start);
    for (int c = 0; c < 2; ++c) {
        std::vector<int> v(size_t(n), 0);
        ASSERT_EQ(edfread_digital_samples(hdr.handle, c, n, v.data()), n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(v[size_t(i)], Sample(rig.raw, start + quint32(i), c)) << "tick " << start + quint32(i);
    }
    edfclose_file(hdr.handle);
}

// Two streams of one file whose packets arrive unevenly, as they do from a
// live network: at every pass one stream is a few ticks behind the other,
// now and then it is silent for a whole pass, and one of its packets never
// comes. Every frame holds each stream's samples of the frame's own time,
// and the fill value where the packet is missing.
TEST(RecFileWriter, StreamsArrivingUnevenlyFillEveryFrame)
{
    Rig rig;
    const quint32 raw4 = FindStream(rig.cache, 4, "raw", 1);
    ASSERT_NE(raw4, 0u);
    // Two signals of the first stream, every signal of the late one.
    const int whole = rig.cache.StreamDescSHMEM(raw4)->signalCount;
    QList<quint32> chosen = {rig.raw | 0, rig.raw | 3};
    for (int c = 0; c < whole; ++c)
        chosen.append(raw4 | quint32(c));
    ASSERT_TRUE(rig.Open(chosen, 0)) << rig.Errors();

    const quint32 t0 = 30000, dropped = t0 + 2000;
    quint32 sent4 = t0;
    auto send4 = [&](quint32 end) {
        for (; sent4 < end; ++sent4)
            if (sent4 != dropped)
                rig.SendContinuous(raw4, sent4);
    };
    rig.sent = t0;
    rig.SendUntil(t0 + 1200);
    send4(t0 + 1200);
    quint32 start = t0 + 600;
    bool ok = false;
    ASSERT_GT(rig.w->StartFiles(&start, &ok), 0);
    ASSERT_TRUE(ok) << rig.Errors();
    for (quint32 t = t0 + 1230, pass = 0; t <= t0 + 4200; t += 30, ++pass) {
        rig.SendUntil(t);
        if (pass % 10 != 9)
            send4(t - 7);
        ASSERT_GE(rig.w->HandleStreamData(false), 0) << rig.Errors();
    }
    send4(rig.sent);
    rig.Drain();
    quint32 stop = t0 + 3600;
    EXPECT_TRUE(rig.Close(&stop)) << rig.Errors();

    NxxFileData ns5;
    ASSERT_EQ(ns5.read(rig.Path(".ns5").toStdString(), false), 0);
    ASSERT_EQ(ns5.GetNumDataPackets(), 1u);
    ASSERT_EQ(ns5.ChannelCount(), quint32(whole + 2));
    ASSERT_EQ(ns5.GetNumDataPoints(0), stop - start);
    const auto& points = ns5.Packets()[0].mPoints;
    for (quint32 j = 0; j < points.size(); ++j) {
        const quint32 t = start + j;
        for (int c = 0; c < whole + 2; ++c) {
            short v = 0;
            ASSERT_TRUE(points[j].GetInt16Value(quint32(c), v));
            qint16 expect = 0;
            if (c < 2)
                expect = Sample(rig.raw, t, c == 0 ? 0 : 3);
            else
                expect = t == dropped ? qint16(-32768) : Sample(raw4, t, c - 2);
            ASSERT_EQ(v, expect) << "tick " << t << " channel " << c;
        }
    }
}

namespace {

// A recording of one continuous stream, both spike streams and the legacy
// events, started at t0.
void StartWithEvents(Rig& rig, quint32 t0, quint32* start)
{
    ASSERT_TRUE(rig.Open({rig.raw | 0, rig.spike, rig.spike2, rig.legacy}, 0)) << rig.Errors();
    *start = rig.StartAt(t0);
    ASSERT_EQ(*start, t0 + 600) << rig.Errors();
}

} // namespace

// A writer that fell a second behind catches up in ordinary data passes:
// rings holding more than one pass takes are read on while their packets
// are due, or those left in them reach the file after later ones of other
// rings.
TEST(RecFileWriter, EventsOfAWriterFallenBehindStayInTimeOrder)
{
    Rig rig;
    const quint32 t0 = 30000;
    quint32 start = 0;
    ASSERT_NO_FATAL_FAILURE(StartWithEvents(rig, t0, &start));
    SendTo(rig, t0 + 3000, false);
    rig.SendUntil(t0 + 33000);
    rig.Drain();
    const quint32 stop = t0 + 33000;
    rig.SendUntil(stop + 600);
    rig.Drain();
    quint32 t = stop;
    EXPECT_TRUE(rig.Close(&t)) << rig.Errors();
    ASSERT_NO_FATAL_FAILURE(ExpectEventsInOrder(rig, start, stop));
}

// A packet that reached its ring after the pass read the clock is newer
// than that clock: it waits the hold-back like any other, as packets of
// other rings for an earlier time may still come.
TEST(RecFileWriter, APacketNewerThanThePassClockWaitsItsHoldBack)
{
    Rig rig;
    const quint32 t0 = 30000;
    quint32 start = 0;
    ASSERT_NO_FATAL_FAILURE(StartWithEvents(rig, t0, &start));
    const quint32 t1 = t0 + 3000;
    SendTo(rig, t1, false);
    // A spell without events: every buffered one becomes due and is written.
    const auto sendRaw = [&](quint32 end) {
        for (; rig.sent < end; ++rig.sent)
            rig.SendContinuous(rig.raw, rig.sent);
    };
    sendRaw(t1 + 1000);
    rig.Drain();
    const quint32 clock = rig.cache.ProcClock(1);
    // A spike arrives while the pass's clock is still the earlier one; then
    // an event of an earlier time, well within the hold-back.
    QByteArray spike = rig.Packet(rig.spike2, t1 + 1050, 120 - 12);
    spike[12] = char(1);
    rig.Send(spike);
    rig.spikeTimes.append(t1 + 1050);
    rig.cache.SetProcClock(1, clock, QDateTime::currentMSecsSinceEpoch());
    ASSERT_GE(rig.w->HandleStreamData(false), 0);
    QByteArray ev = rig.Packet(rig.legacy, t1 + 1020, 16);
    ev[12] = char(0x81);
    rig.Send(ev);
    rig.eventTimes.append(t1 + 1020);
    rig.cache.SetProcClock(1, clock, QDateTime::currentMSecsSinceEpoch());
    ASSERT_GE(rig.w->HandleStreamData(false), 0);
    sendRaw(t1 + 1700);
    SendTo(rig, t1 + 3000, false);
    quint32 t = t1 + 2400;
    EXPECT_TRUE(rig.Close(&t)) << rig.Errors();
    ASSERT_NO_FATAL_FAILURE(ExpectEventsInOrder(rig, start, t));
}

// The server holds a clock it takes for reset (the data back after an
// outage) at 0 until the packets flow again: no wrap of the clock, or the
// event keys of the rest of the recording would count one wrap too many.
TEST(RecFileWriter, AClockAtZeroIsNoWrap)
{
    Rig rig;
    rig.Make();
    const auto readAt = [&](quint32 t) {
        rig.cache.SetProcClock(1, t, QDateTime::currentMSecsSinceEpoch());
        return rig.w->UpdateNetTime();
    };
    readAt(5000000);
    const quint64 wraps = rig.w->NetClockWraps();
    EXPECT_EQ(readAt(0), 0);
    EXPECT_EQ(readAt(5150000), 0);
    EXPECT_EQ(rig.w->NetClockWraps(), wraps);
    EXPECT_EQ(readAt(100), 1) << "a clock that did wrap still counts";
    EXPECT_EQ(rig.w->NetClockWraps(), wraps + 1);
}
