// The recording writer driven directly, as the saver's thread drives it,
// over the full model's rings written here packet by packet: a recording
// with a pause in format 2 (EDF+ and NEV/NSx), dropped packets, events in
// time order, trims to one common length, a full disk and the selection's
// edge cases. Files are checked by the converter's readers and EDFlib.
#include "EDFPlusEntity.h"
#include "NEVFileData.h"
#include "NxxFileData.h"
#include "RecFileTestUtil.h"
#include "RecFileWriter.h"
#include "VexaCatalogFixture.h"
#include "VexaPropertyRecords.h"

#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <edflib.h>

using namespace RecFileTest;

namespace {

quint32 FindStream(VexaCache& cache, quint8 m, const QString& text, quint8 type)
{
    for (int s = 1; s < 255; ++s) {
        const VexaOutputStreamDesc* sd = cache.StreamDescSHMEM(1, m, quint8(s));
        if (sd && sd->dataType == type &&
            QString::fromLatin1(sd->label, int(qstrnlen(sd->label, 128))).contains(text, Qt::CaseInsensitive))
            return 0x01000000u | quint32(m) << 16 | quint32(s) << 8;
    }
    return 0;
}

// The sample every test packet of a continuous stream carries.
qint16 Sample(quint32 stream, quint32 t, int ch)
{
    return qint16((t * 7 + quint32(ch) * 1000 + (stream >> 8)) % 20000 - 10000);
}

// The full model in catalogs, the streams the tests record, and the data
// they carry: every continuous packet of every tick (except the dropped
// ones), a spike every 97 ticks and a digital event every 251 ticks.
struct Rig
{
    QTemporaryDir dir;
    VexaCatalogFixture cache;
    quint32 raw = 0, lfp = 0, spike = 0, spike2 = 0, legacy = 0;
    QSet<quint32> dropRaw;  // raw packets not sent
    quint32 sent = 0;       // next tick to send
    QList<quint32> spikeTimes, eventTimes;

    QStringList errors;
    quint32 latest = 0;
    QHash<VexaReader*, unsigned long long> readerTimes;
    qint64 elapsed = 0;
    quint8 largest = 0;
    quint32 flags = 0;
    int segment = 0;
    quint32 format = 2;
    QList<quint32> selected;
    QList<QPair<QString, int>> merges;
    std::unique_ptr<RecFileWriter> w;

    Rig()
    {
        QString error;
        if (!cache.LoadModel("full", &error))
            ADD_FAILURE() << error.toStdString();
        raw = FindStream(cache, 2, "raw", 1);
        lfp = FindStream(cache, 2, "lfp", 1);
        spike = FindStream(cache, 2, "Spike", 2);
        spike2 = FindStream(cache, 4, "Spike", 2);
        legacy = FindStream(cache, 34, "NEV Legacy Events", 6);
    }

    void Make()
    {
        RecFileWriter::Host h;
        h.cache = &cache;
        h.errors = &errors;
        h.latestDataTime = &latest;
        h.readerTimes = &readerTimes;
        h.elapsedMs = &elapsed;
        h.largestReaderPeriod = &largest;
        h.errorFlags = &flags;
        h.segment = &segment;
        h.fileFormat = &format;
        h.selectedSignals = &selected;
        h.recordingLabel = [] { return QString("datafile0003"); };
        h.fileDirPath = [this] { return dir.path(); };
        h.comment = [] { return QString("test"); };
        h.version = "1.14.10.53";
        h.edfMerge = [this](QString base, int n) { merges.append({base, n}); };
        w = std::make_unique<RecFileWriter>(h);
    }

    void Send(const QByteArray& pkt) { cache.WriteData(reinterpret_cast<const VexaPacket*>(pkt.constData())); }

    QByteArray Packet(quint32 stream, quint32 t, int payloadBytes)
    {
        const int size = (12 + payloadBytes + 3) / 4 * 4;
        QByteArray p(size, '\0');
        p[0] = char(size / 4);
        p[1] = char(stream >> 24);
        p[2] = char(stream >> 16);
        p[3] = char(stream >> 8);
        std::memcpy(p.data() + 4, &t, 4);
        const quint16 count = quint16(t);
        std::memcpy(p.data() + 10, &count, 2);
        return p;
    }

    void SendContinuous(quint32 stream, quint32 t)
    {
        const VexaOutputStreamDesc* sd = cache.StreamDescSHMEM(stream);
        QByteArray p = Packet(stream, t, 2 * sd->signalCount);
        for (int c = 0; c < sd->signalCount; ++c) {
            const qint16 v = Sample(stream, t, c);
            std::memcpy(p.data() + 12 + 2 * c, &v, 2);
        }
        Send(p);
    }

    // Sends every packet of the ticks up to end (exclusive).
    void SendUntil(quint32 end)
    {
        for (quint32 t = sent; t != end; ++t) {
            if (!dropRaw.contains(t))
                SendContinuous(raw, t);
            if (t % 30 == 0)
                SendContinuous(lfp, t);
            if (t % 150 == 0)
                Send(Packet(0x01000100u, t, 0));  // the processor's heartbeat
            if (t % 97 == 0) {
                QByteArray p = Packet(t % 2 ? spike : spike2, t, 120 - 12);
                p[12] = char(1 + t % 3);
                for (int i = 0; i < 52; ++i) {
                    const qint16 v = qint16(i * 10 + t % 50);
                    std::memcpy(p.data() + 16 + 2 * i, &v, 2);
                }
                Send(p);
                spikeTimes.append(t);
            }
            if (t % 251 == 0) {
                QByteArray p = Packet(legacy, t, 16);
                p[12] = char(0x81);
                const quint16 word = quint16(t);
                std::memcpy(p.data() + 14, &word, 2);
                Send(p);
                eventTimes.append(t);
            }
        }
        sent = end;
    }

    // Data passes until the writer has taken all it can.
    void Drain(bool paused = false)
    {
        for (int i = 0; i < 400; ++i)
            ASSERT_GE(w->HandleStreamData(paused), 0) << errors.join("; ").toStdString();
    }

    QString Path(const QString& ext) { return dir.filePath("datafile0003" + ext); }
};

} // namespace

TEST(RecFileWriter, RecordPauseResumeStopInFormat2)
{
    Rig rig;
    ASSERT_NE(rig.raw, 0u);
    ASSERT_NE(rig.spike, 0u);
    ASSERT_NE(rig.legacy, 0u);
    rig.selected = {rig.raw | 0, rig.raw | 1, rig.raw | 5, rig.lfp | 0, rig.spike, rig.spike2, rig.legacy,
                    rig.legacy | 1};
    rig.Make();
    ASSERT_TRUE(rig.w->Initialize()) << rig.errors.join("; ").toStdString();

    const quint32 t0 = 30000;
    rig.sent = t0;
    for (quint32 d : {quint32(t0 + 3001), quint32(t0 + 3002), quint32(t0 + 7000)})
        rig.dropRaw.insert(d);
    rig.SendUntil(t0 + 1200);
    quint32 start = t0 + 600;
    bool ok = false;
    const int head = rig.w->StartFiles(&start, &ok);
    ASSERT_TRUE(ok) << rig.errors.join("; ").toStdString();
    ASSERT_GT(head, 0);
    EXPECT_EQ(start, t0 + 600);
    EXPECT_EQ(rig.w->CurFileNames(),
              QStringList({"datafile0003.edf", "datafile0003.nev", "datafile0003.ns2", "datafile0003.ns5"}));

    // 0.2 s, then a pause at a multiple of 60 ticks.
    for (quint32 t = t0 + 1200; t <= t0 + 7800; t += 600) {
        rig.SendUntil(t);
        rig.Drain();
    }
    quint32 pause = t0 + 7200;
    ok = false;
    EXPECT_LE(rig.w->HandlePauseRequest(&pause, &ok), 0);
    EXPECT_TRUE(ok) << rig.errors.join("; ").toStdString();
    EXPECT_EQ(pause, t0 + 7200);
    rig.SendUntil(t0 + 9000);
    rig.Drain(true);
    quint32 resume = t0 + 8400;
    ok = false;
    EXPECT_GT(rig.w->HandleUnpauseRequest(&resume, &ok), 0);
    ASSERT_TRUE(ok) << rig.errors.join("; ").toStdString();
    for (quint32 t = t0 + 9600; t <= t0 + 13200; t += 600) {
        rig.SendUntil(t);
        rig.Drain();
    }
    quint32 stop = t0 + 12000;
    ok = true;
    rig.w->CloseFiles(&stop, &ok);
    EXPECT_TRUE(ok) << rig.errors.join("; ").toStdString();
    EXPECT_TRUE(rig.errors.isEmpty()) << rig.errors.join("; ").toStdString();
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

    // EDF+: two files that EDFlib opens in strict EDF+ mode at exactly
    // 30 kHz, with the .ns5 samples wherever both cover the same ticks.
    for (int f = 0; f < 2; ++f) {
        const QString path = f == 0 ? rig.Path(".edf") : rig.Path("_1.edf");
        edf_hdr_struct hdr{};
        ASSERT_EQ(edfopen_file_readonly(path.toLocal8Bit().constData(), &hdr, EDFLIB_READ_ALL_ANNOTATIONS), 0)
            << path.toStdString() << " EDFlib " << hdr.filetype;
        EXPECT_EQ(hdr.filetype, EDFLIB_FILETYPE_EDFPLUS);
        EXPECT_EQ(hdr.signalparam[0].smp_in_datarecord * 10000000LL / hdr.datarecord_duration, 30000);
        const int n = int(hdr.datarecords_in_file * hdr.signalparam[0].smp_in_datarecord);
        EXPECT_GT(n, 0);
        const quint32 fileStart = f == 0 ? start : resume;
        for (int c = 0; c < 3; ++c) {
            std::vector<int> v(static_cast<size_t>(n), 0);
            ASSERT_EQ(edfread_digital_samples(hdr.handle, c, n, v.data()), n);
            for (int i = 0; i < n; ++i) {
                const quint32 t = fileStart + quint32(i);
                const int expect = rig.dropRaw.contains(t) ? -32768 : Sample(rig.raw, t, chans[c]);
                ASSERT_EQ(v[size_t(i)], expect) << path.toStdString() << " tick " << t;
            }
        }
        edfclose_file(hdr.handle);
    }
}
