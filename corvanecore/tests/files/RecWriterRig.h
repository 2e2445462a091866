// A recording writer over the full model's rings, for the writer tests:
// the streams they record and the packets they send, tick by tick.
#pragma once

#include "RecFileWriter.h"
#include "VexaCatalogFixture.h"
#include "VexaPropertyRecords.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace RecWriterTest {

inline quint32 FindStream(VexaCache& cache, quint8 m, const QString& text, quint8 type)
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
inline qint16 Sample(quint32 stream, quint32 t, int ch)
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
    quint32 heartbeatsFrom = 0;  // the first tick that may carry a heartbeat
    QList<quint32> spikeTimes, eventTimes;

    QStringList errors;
    quint32 latest = 0;
    QHash<VexaReader*, quint64> readerTimes;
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
        h.fileDirPath = [this] { return Folder(); };
        h.comment = [] { return QString("test"); };
        h.version = "1.14.10.53";
        h.edfMerge = [this](QString base, int n) { merges.append({base, n}); };
        w = std::make_unique<RecFileWriter>(h);
    }

    // Makes the writer for these signals in this file format and
    // initializes it: false when it would not (the reasons in errors).
    bool Open(const QList<quint32>& chosen, quint32 fileFormat = 2)
    {
        selected = chosen;
        format = fileFormat;
        Make();
        return w->Initialize();
    }

    // Closes the files at *t, which is moved to where they end: whether the
    // writer took it as done (the reasons in errors when not).
    bool Close(quint32* t)
    {
        bool ok = true;
        w->CloseFiles(t, &ok);
        return ok;
    }

    std::string Errors() const { return errors.join("; ").toStdString(); }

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
            if (t % 150 == 0 && qint32(t - heartbeatsFrom) >= 0)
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

    // Sends the ticks t0 to t0 + 1200 and starts the files at t0 + 600:
    // their start, or 0 when they did not open.
    quint32 StartAt(quint32 t0)
    {
        sent = t0;
        SendUntil(t0 + 1200);
        quint32 start = t0 + 600;
        bool ok = false;
        return w->StartFiles(&start, &ok) > 0 && ok ? start : 0;
    }

    // Data passes until the writer has taken all it can.
    void Drain(bool paused = false)
    {
        for (int i = 0; i < 20; ++i)
            ASSERT_GE(w->HandleStreamData(paused), 0) << errors.join("; ").toStdString();
    }

    QString Path(const QString& ext) { return QDir(Folder()).filePath("datafile0003" + ext); }
    // The recording's folder: a fresh temporary one, or, when
    // CORVANE_TEST_OUTPUT names a folder, a fresh sub-folder there that the
    // test leaves behind for inspection.
    QString Folder()
    {
        if (mFolder.isEmpty()) {
            const QString out = qEnvironmentVariable("CORVANE_TEST_OUTPUT");
            mFolder = dir.path();
            if (!out.isEmpty()) {
                const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
                const QString name = info ? QString("%1.%2").arg(info->test_suite_name(), info->name()) : "rig";
                QDir(out + "/" + name).removeRecursively();
                QDir(out).mkpath(name);
                mFolder = out + "/" + name;
            }
        }
        return mFolder;
    }
    QString mFolder;
};

} // namespace RecWriterTest

using namespace RecWriterTest;
