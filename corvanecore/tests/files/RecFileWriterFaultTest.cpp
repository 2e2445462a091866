// The recording writer when things go wrong: a disk that fills up, a
// recording killed mid-way (and its files repaired at the saver's next
// start), an instrument clock reset, names that exist already, a selection
// with nothing to record, and the EDF+ record length.
#include "EDFPlusEntity.h"
#include "LogCapture.h"
#include "NEVFileData.h"
#include "NxxFileData.h"
#include "OpenRecordingJournal.h"
#include "RecFileTestUtil.h"
#include "RecWriterRig.h"

#include <QFile>
#include <QProcess>
#include <QUrl>

#include <edflib.h>

using namespace RecFileTest;

namespace {
// The .ns5 file read strictly: every byte after the headers belongs to a
// counted packet (the reader here and an independent one written from the
// published layout), packets begin at the given times and every counted
// frame is what was sent; the last packet counts at least atLeast frames.
void ExpectStrictNsx(Rig& rig, const QString& path, const QList<quint32>& starts, quint32 atLeast)
{
    NxxFileData rd;
    ASSERT_EQ(rd.read(path.toStdString(), false), 0);
    EXPECT_FALSE(rd.TruncatedTail());
    ASSERT_EQ(rd.GetNumDataPackets(), quint32(starts.size()));
    qint64 bytes = 314 + 66 * 3;
    for (int p = 0; p < starts.size(); ++p) {
        const quint32 n = rd.GetNumDataPoints(quint32(p));
        bytes += 9 + 6 * qint64(n);
        const quint32 first = 30600 + quint32(rd.GetTimeStamp(quint32(p)));
        EXPECT_EQ(first, starts[p]);
        for (quint32 j = 0; j < n; ++j) {
            for (int c = 0; c < 3; ++c) {
                short v;
                ASSERT_TRUE(rd.Packets()[size_t(p)].mPoints[j].GetInt16Value(quint32(c), v));
                ASSERT_EQ(v, Sample(rig.raw, first + j, c)) << "packet " << p << " point " << j;
            }
        }
    }
    EXPECT_GE(rd.GetNumDataPoints(quint32(starts.size() - 1)), atLeast);
    EXPECT_EQ(QFileInfo(path).size(), bytes);

    QProcess py;
    py.start("/usr/bin/python3", {QString(CORVANE_TEST_DATA_DIR) + "/nev_nsx_check.py", path});
    ASSERT_TRUE(py.waitForFinished(60000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
}

void StartRecording(Rig& rig, quint32 format)
{
    rig.format = format;
    rig.selected = {rig.raw | 0, rig.raw | 1, rig.raw | 2, rig.spike, rig.spike2, rig.legacy};
    rig.Make();
    ASSERT_TRUE(rig.w->Initialize());
    rig.sent = 30000;
    rig.SendUntil(31200);
    quint32 start = 30600;
    bool ok = false;
    ASSERT_GT(rig.w->StartFiles(&start, &ok), 0);
    ASSERT_TRUE(ok) << rig.errors.join("; ").toStdString();
}
} // namespace

TEST(RecFileWriterFaults, FullDiskEndsTheSegmentWithWholeFiles)
{
    Rig rig;
    StartRecording(rig, 0);
    rig.SendUntil(33000);
    rig.Drain();
    // The 2,400 frames read so far, some of them perhaps still waiting for
    // their block.
    const qint64 ns5 = 314 + 66 * 3 + 9 + 6 * qint64(33000 - 30600);
    int result = 0;
    {
        FileSizeLimit limit(ns5 + 6 * 100 + 3);  // 100 more frames and a half
        rig.SendUntil(36000);
        for (int i = 0; i < 400 && result >= 0; ++i)
            result = rig.w->HandleStreamData(false);
    }
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(rig.errors.contains("Could not write file: [datafile0003.ns5]")) << rig.errors.join("; ").toStdString();
    // The base now ends the segment: the close trims, patches and closes.
    quint32 stop = 33060;  // within the 2,500 frames the disk took
    bool ok = true;
    rig.w->CloseFiles(&stop, &ok);
    NxxFileData rd;
    ASSERT_EQ(rd.read(rig.Path(".ns5").toStdString(), false), 0);
    EXPECT_FALSE(rd.TruncatedTail());
    ASSERT_EQ(rd.GetNumDataPackets(), 1u);
    const quint32 points = rd.GetNumDataPoints(0);
    EXPECT_EQ(points, 2460u);
    EXPECT_EQ(QFileInfo(rig.Path(".ns5")).size(), 314 + 66 * 3 + 9 + 6 * qint64(points));
    for (quint32 j = 0; j < points; j += 97) {
        short v;
        ASSERT_TRUE(rd.Packets()[0].mPoints[j].GetInt16Value(2, v));
        EXPECT_EQ(v, Sample(rig.raw, 30600 + j, 2));
    }
    NEVFileData nev;
    ASSERT_EQ(nev.read(rig.Path(".nev").toStdString(), false), 0);
    EXPECT_FALSE(nev.TruncatedTail());
}

TEST(RecFileWriterFaults, KilledRecordingLeavesReadableFiles)
{
    Rig rig;
    StartRecording(rig, 2);
    // Over a second of data: the writer patches its counts once a second.
    for (quint32 t = 31800; t <= 30600 + 45000; t += 600) {
        rig.SendUntil(t);
        rig.Drain();
    }
    // The process dies here: nothing is closed. Copies are what remains.
    const auto copy = [&](const QString& ext) {
        const QString to = rig.dir.filePath("killed" + ext);
        QFile::copy(rig.Path(ext), to);
        return to;
    };
    NxxFileData rd;
    ASSERT_EQ(rd.read(copy(".ns5").toStdString(), false), 0);
    ASSERT_EQ(rd.GetNumDataPackets(), 1u);
    EXPECT_GE(rd.GetNumDataPoints(0), 30000u);
    for (quint32 j = 0; j < rd.GetNumDataPoints(0); j += 1009) {
        short v;
        ASSERT_TRUE(rd.Packets()[0].mPoints[j].GetInt16Value(0, v));
        EXPECT_EQ(v, Sample(rig.raw, 30600 + j, 0));
    }
    NEVFileData nev;
    ASSERT_EQ(nev.read(copy(".nev").toStdString(), false), 0);
    const QByteArray nb = ReadAll(rig.dir.filePath("killed.nev"));
    const qint64 packets = (nb.size() - nev.HeaderBytes()) / 112;
    // Every event older than about a second is there.
    int older = 0;
    for (quint32 t : rig.spikeTimes + rig.eventTimes)
        if (t >= 30600 && t + 30000 + 600 < 30600 + 45000)
            ++older;
    EXPECT_GE(packets, older);
    // EDF+: the patched count opens once the file is cut to it.
    const QString edf = copy(".edf");
    const QByteArray eh = ReadAll(edf).left(256);
    const qint64 records = eh.mid(236, 8).trimmed().toLongLong();
    EXPECT_GT(records, 0);
    const qint64 headerBytes = eh.mid(184, 8).trimmed().toLongLong();
    const qint64 recordBytes = 2 * (3 * 30 + 30);
    QFile f(edf);
    ASSERT_TRUE(f.resize(headerBytes + records * recordBytes));
    edf_hdr_struct hdr{};
    ASSERT_EQ(edfopen_file_readonly(edf.toLocal8Bit().constData(), &hdr, EDFLIB_READ_ALL_ANNOTATIONS), 0)
        << "EDFlib " << hdr.filetype;
    EXPECT_EQ(hdr.datarecords_in_file, records);
    edfclose_file(hdr.handle);

    // The next start of the saver repairs the files in place: the .ns5 ends
    // with its last whole frame, counted, and nothing counted is lost.
    const quint32 countedBefore = rd.GetNumDataPoints(0);
    const QString journal = rig.w->JournalPath();
    ASSERT_TRUE(QFile::exists(journal));
    LogCapture log;
    const QStringList lines = OpenRecordingJournal::RepairJournal(journal);
    EXPECT_FALSE(QFile::exists(journal));
    ASSERT_EQ(lines.size(), 1) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines[0].startsWith("Repaired [" + rig.Path(".ns5") + "]")) << lines[0].toStdString();
    EXPECT_TRUE(log.Has(lines[0].toUtf8()));
    ExpectStrictNsx(rig, rig.Path(".ns5"), {30600}, countedBefore);
    rig.w->ClearState();
}

// Frames and events are written in blocks, but a killed recording loses at
// most 600 ticks: a pass with no new data still writes what has waited that
// long, here frames of a stream that fell silent and sparse events.
TEST(RecFileWriterFaults, NothingWaitsInMemoryPastSixHundredTicks)
{
    Rig rig;
    StartRecording(rig, 0);
    rig.SendUntil(31800);
    rig.Drain();
    // 100 ticks more: less than a block of frames, a few events.
    const quint32 end = 31900;
    rig.SendUntil(end);
    rig.Drain();
    // Only the clock goes on: a heartbeat 700 ticks after the last data.
    rig.Send(rig.Packet(0x01000100u, end + 700, 0));
    ASSERT_GE(rig.w->HandleStreamData(false), 0) << rig.errors.join("; ").toStdString();

    // The files as another process reads them, the writer still open.
    const QByteArray ns5 = ReadAll(rig.Path(".ns5"));
    EXPECT_EQ(ns5.size(), 314 + 66 * 3 + 9 + 6 * qint64(end - 30600));
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(At<qint16>(ns5, ns5.size() - 6 + 2 * c), Sample(rig.raw, end - 1, c)) << "channel " << c;

    NEVFileData nev;
    ASSERT_EQ(nev.read(rig.Path(".nev").toStdString(), false), 0);
    const QByteArray nb = ReadAll(rig.Path(".nev"));
    QList<quint32> expected, got;
    for (quint32 t : rig.spikeTimes + rig.eventTimes)
        if (t >= 30600 && t < end)
            expected.append(t - 30600);
    std::sort(expected.begin(), expected.end());
    ASSERT_FALSE(expected.isEmpty());
    for (int at = int(nev.HeaderBytes()); at + 112 <= nb.size(); at += 112)
        got.append(At<quint32>(nb, at));
    EXPECT_EQ(got, expected);
}

TEST(RecFileWriterFaults, KilledAfterAResumeRepairsOnlyTheOpenPacket)
{
    Rig rig;
    StartRecording(rig, 0);
    rig.SendUntil(33000);
    rig.Drain();
    quint32 pause = 32400;
    bool ok = false;
    rig.w->HandlePauseRequest(&pause, &ok);
    ASSERT_TRUE(ok) << rig.errors.join("; ").toStdString();
    const QByteArray paused = ReadAll(rig.Path(".ns5"));
    rig.SendUntil(36000);
    rig.Drain(true);
    quint32 resume = 34200;
    ASSERT_GT(rig.w->HandleUnpauseRequest(&resume, &ok), 0);
    ASSERT_TRUE(ok);
    for (quint32 t = 36600; t <= 70200; t += 600) {
        rig.SendUntil(t);
        rig.Drain();
    }
    // Killed here. The repair leaves the paused packet as it was.
    const QStringList lines = OpenRecordingJournal::RepairJournal(rig.w->JournalPath());
    ASSERT_EQ(lines.size(), 1) << lines.join("\n").toStdString();
    const QByteArray repaired = ReadAll(rig.Path(".ns5"));
    EXPECT_EQ(repaired.left(paused.size()), paused);
    ExpectStrictNsx(rig, rig.Path(".ns5"), {30600, 34200}, 0);
    rig.w->ClearState();
}

TEST(RecFileWriterFaults, ClosedRecordingLeavesNoJournal)
{
    Rig rig;
    StartRecording(rig, 0);
    const QString journal = rig.w->JournalPath();
    const QByteArray text = ReadAll(journal);
    // One line: the .ns5 file's first packet, right after its headers.
    EXPECT_EQ(text, QByteArray::number(314 + 66 * 3) + ' ' +
                        QUrl::toPercentEncoding(rig.Path(".ns5"), "/") + '\n');
    rig.SendUntil(33000);
    rig.Drain();
    quint32 stop = 32400;
    bool ok = true;
    rig.w->CloseFiles(&stop, &ok);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(QFile::exists(journal));
    rig.w->ClearState();
}

TEST(RecFileWriterFaults, InstrumentClockResetStopsTheRecording)
{
    Rig rig;
    StartRecording(rig, 0);
    int code = 0;
    QString message;
    bool stopAsked = false;
    // The writer was made by the rig; a second one with the callbacks set.
    RecFileWriter::Host h;
    h.cache = &rig.cache;
    h.selectedSignals = &rig.selected;
    h.fileDirPath = [&] { return rig.dir.path(); };
    h.recordingLabel = [] { return QString("second"); };
    h.error = [&](int c, QString m) { code = c; message = m; };
    h.stopRec = [&](quint32) { stopAsked = true; };
    RecFileWriter w(h);
    ASSERT_TRUE(w.Initialize());
    quint32 start = 30600;
    bool ok = false;
    ASSERT_GT(w.StartFiles(&start, &ok), 0);
    ASSERT_GE(w.HandleStreamData(false), 0);
    // The heartbeat jumps by more than an hour: the ring counts a reset.
    rig.Send(rig.Packet(0x01000100u, 31200u + 200000000u, 0));
    EXPECT_EQ(w.HandleStreamData(false), -1);
    EXPECT_EQ(code, 13);
    EXPECT_TRUE(message.contains("has been stopped because a gap in instrument timestamps"));
    EXPECT_TRUE(stopAsked);
}

TEST(RecFileWriterFaults, ExistingNamesAndEmptySelections)
{
    Rig rig;
    rig.format = 0;
    rig.selected = {rig.raw | 0};
    rig.Make();
    ASSERT_TRUE(rig.w->Initialize());
    rig.sent = 30000;
    rig.SendUntil(31200);
    // An old .nf7 of the same name blocks a recording of .ns5 only.
    QFile old(rig.Path(".nf7"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    quint32 start = 30600;
    bool ok = true;
    EXPECT_EQ(rig.w->StartFiles(&start, &ok), -1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(rig.flags, 4u);
    EXPECT_TRUE(rig.errors.contains("File(s) with same name(s) already exists."));
    EXPECT_FALSE(QFileInfo::exists(rig.Path(".ns5")));

    // Only signals that are not published (or do not exist): nothing to record.
    Rig none;
    none.selected = {0x01025500u, 0x01020000u | 0xFE00u};
    none.Make();
    EXPECT_FALSE(none.w->Initialize());

    // A start time older than the rings hold.
    Rig late;
    late.selected = {late.raw | 0};
    late.format = 0;
    late.Make();
    ASSERT_TRUE(late.w->Initialize());
    late.sent = 30000;
    late.SendUntil(30000 + 2000 * 30);
    start = 30600;
    EXPECT_EQ(late.w->StartFiles(&start, &ok), -1);
    EXPECT_TRUE(late.errors.contains("Could not access data for specified time"));

    // The processor's heartbeats began after the start (it just came up):
    // the data of the start is all there, and the recording starts.
    Rig fresh;
    fresh.heartbeatsFrom = 30750;
    ASSERT_TRUE(fresh.Open({fresh.raw | 0}, 0));
    EXPECT_EQ(fresh.StartAt(30000), 30600u) << fresh.Errors();
}

TEST(RecFileWriterFaults, EdfRecordLengthFollowsEveryPeriod)
{
    struct Row
    {
        const char* name;
        QList<int> periods;
        int ticks;
    };
    const Row rows[] = {
        {"30 kS/s only: not one tick", {1}, 30},
        {"all divide 30", {1, 2, 3, 15, 30}, 30},
        {"7.5 kS/s", {1, 4}, 60},
        {"500 S/s", {60, 1}, 60},
        {"odd period", {7}, 210},
        {"none", {}, 30},
    };
    for (const Row& r : rows)
        EXPECT_EQ(RecFileWriter::EdfRecordTicks(r.periods), r.ticks) << r.name;
}
