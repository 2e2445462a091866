// What a recording should hold, and its files read from the published
// layouts, for the end-to-end recording tests: the simulator's seeded
// signals with the fill value at the packets it dropped on purpose, NSx/NFx
// files with their data packets, and NEV files as their packets. Header
// only, on OpxSim and Qt5::Core.
#pragma once

#include "SimModel.h"
#include "SimSignal.h"
#include "SimulatorProcess.h"

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QVector>

#include <cfloat>
#include <cstring>

namespace TestUtil {

// The NSx fill value of a sample that was not received.
constexpr qint16 kNsxFill = -32768;

template <typename T> inline T At(const QByteArray& b, qint64 offset)
{
    T v{};
    if (offset >= 0 && offset + qint64(sizeof(T)) <= b.size())
        std::memcpy(&v, b.constData() + offset, sizeof(T));
    return v;
}

// An NSx or NFx file read from the published layout: its header fields and
// the data packets (timestamp, points, offset of the first frame).
struct ContinuousFile
{
    struct Packet
    {
        quint32 timestamp = 0;
        quint32 points = 0;
        qint64 offset = 0;
    };
    QByteArray bytes;
    quint32 channels = 0;
    quint32 period = 0;
    int element = 2;
    QVector<Packet> packets;
    bool tail = false;  // bytes after the last counted point

    bool Load(const QString& path, int elementBytes)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        bytes = f.readAll();
        element = elementBytes;
        const quint32 headerBytes = At<quint32>(bytes, 10);
        period = At<quint32>(bytes, 286);
        channels = At<quint32>(bytes, 310);
        if (headerBytes != 314 + 66 * channels || headerBytes > quint32(bytes.size()))
            return false;
        for (qint64 at = headerBytes; at < bytes.size();) {
            if (at + 9 > bytes.size() || bytes.at(int(at)) != char(1)) {
                tail = true;
                break;
            }
            Packet p{At<quint32>(bytes, at + 1), At<quint32>(bytes, at + 5), at + 9};
            const qint64 end = p.offset + qint64(p.points) * channels * element;
            if (end > bytes.size()) {
                tail = true;
                break;
            }
            packets << p;
            at = end;
        }
        return true;
    }
    qint16 Int16(const Packet& p, quint32 point, quint32 channel) const
    {
        return At<qint16>(bytes, p.offset + (qint64(point) * channels + channel) * 2);
    }
    float Float(const Packet& p, quint32 point, quint32 channel) const
    {
        return At<float>(bytes, p.offset + (qint64(point) * channels + channel) * 4);
    }
};

// What the simulator sent: its model's signals and its log of the data
// packets it dropped on purpose.
struct SimTruth
{
    SimModelPtr model;
    QHash<quint32, QSet<quint32>> drops;  // stream GUID -> times

    const SimStreamDef* Stream(quint32 guid) const
    {
        const SimProcessorDef* p = model->Processor(quint8(guid >> 24));
        const SimModuleDef* m = p ? p->Module(quint8(guid >> 16)) : nullptr;
        return m ? m->Stream(quint8(guid >> 8)) : nullptr;
    }
    const SimWaveform* Wave(quint32 signal) const
    {
        const SimStreamDef* s = Stream(signal & 0xFFFFFF00u);
        const size_t i = signal & 0xFFu;
        if (!s || i >= s->sources.size() || s->sources[i] < 0)
            return nullptr;
        return &model->waveforms[size_t(s->sources[i])];
    }
    // A continuous signal looked up once: the checks of a file ask for
    // every sample of every channel (tens of millions in a long recording).
    struct Signal
    {
        const SimWaveform* wave = nullptr;
        bool lowpass = false;
        const QSet<quint32>* drops = nullptr;  // null: none of its packets dropped

        // The sample it carried at t, or the fill value where its packet
        // was dropped.
        qint16 Sample(quint32 t) const
        {
            if (drops && drops->contains(t))
                return kNsxFill;
            return SimSignal::Sample(*wave, t, lowpass);
        }
    };
    Signal Resolve(quint32 signal) const
    {
        const quint32 stream = signal & 0xFFFFFF00u;
        const auto d = drops.constFind(stream);
        return {Wave(signal), Stream(stream)->lowpass, d == drops.cend() ? nullptr : &d.value()};
    }
    QVector<Signal> Resolve(const QVector<quint32>& ids) const
    {
        QVector<Signal> out;
        out.reserve(ids.size());
        for (quint32 s : ids)
            out << Resolve(s);
        return out;
    }
    void ReadDrops(TestUtil::SimulatorProcess& sim)
    {
        const QJsonArray log = sim.Run(QStringLiteral("drops 0 200000")).value(QStringLiteral("entries")).toArray();
        for (const QJsonValue& v : log) {
            const QJsonObject o = v.toObject();
            drops[quint32(o.value(QStringLiteral("guid")).toDouble())].insert(
                quint32(o.value(QStringLiteral("time")).toDouble()));
        }
    }
    // Maps each channel of a continuous file to the signal among candidates
    // whose samples it carries, checked on its first frames; empty on a
    // mismatch.
    QVector<quint32> MatchChannels(const ContinuousFile& f, const QList<quint32>& candidates, quint32 start) const
    {
        QVector<quint32> map;
        if (f.packets.isEmpty())
            return map;
        const ContinuousFile::Packet& p = f.packets[0];
        const quint32 probe = qMin<quint32>(p.points, 64);
        QSet<quint32> used;
        for (quint32 c = 0; c < f.channels; ++c) {
            quint32 found = 0;
            for (quint32 sig : candidates) {
                if (used.contains(sig))
                    continue;
                const Signal truth = Resolve(sig);
                bool same = true;
                for (quint32 j = 0; j < probe && same; ++j) {
                    const quint32 t = start + p.timestamp + j * f.period;
                    const qint16 expect = truth.Sample(t);
                    const float got = f.element == 2 ? float(f.Int16(p, j, c)) : f.Float(p, j, c);
                    same = got == float(expect) || got == (f.element == 2 ? float(kNsxFill) : FLT_MAX);
                }
                if (same) {
                    found = sig;
                    break;
                }
            }
            if (!found)
                return {};
            used.insert(found);
            map << found;
        }
        return map;
    }
};


// One NEV packet as the file holds it: timestamp, id and the 104 bytes after.
struct NevPacket
{
    quint32 ts = 0;
    quint16 id = 0;
    QByteArray payload;
    bool operator==(const NevPacket& o) const { return ts == o.ts && id == o.id && payload == o.payload; }
};

inline QVector<NevPacket> ReadNev(const QString& path, bool* wholePackets)
{
    QVector<NevPacket> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray b = f.readAll();
    const quint32 headerBytes = At<quint32>(b, 12);
    const quint32 packetBytes = At<quint32>(b, 16);
    if (packetBytes != 112 || headerBytes > quint32(b.size()))
        return out;
    *wholePackets = (quint32(b.size()) - headerBytes) % packetBytes == 0;
    for (qint64 at = headerBytes; at + packetBytes <= b.size(); at += packetBytes)
        out << NevPacket{At<quint32>(b, at), At<quint16>(b, at + 4), b.mid(int(at + 6), 106)};
    return out;
}

} // namespace TestUtil
