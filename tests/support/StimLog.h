// opxsim's stimulation log as the session tests read it: the entries of one
// kind (of one channel index when given), one field of each entry, and the
// values "Stim Enable" took; and "Stim Enable" as the processor stores it.
#pragma once

#include "SimulatorProcess.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace StimLog {

inline QList<QJsonObject> Entries(const QJsonArray& log, const char* kind, int channel = -1)
{
    QList<QJsonObject> out;
    for (const QJsonValue& v : log) {
        const QJsonObject o = v.toObject();
        if (o.value("kind").toString() == QLatin1String(kind) && (channel < 0 || o.value("channel").toInt() == channel))
            out << o;
    }
    return out;
}

inline QList<int> Field(const QList<QJsonObject>& entries, const char* name)
{
    QList<int> out;
    for (const QJsonObject& o : entries)
        out << o.value(QLatin1String(name)).toInt();
    return out;
}

// The values "Stim Enable" took, in the order the log has them.
inline QList<int> EnableValues(const QJsonArray& log)
{
    return Field(Entries(log, "enable"), "value");
}

// "Stim Enable" as the processor stores it now: its value byte (after the
// packet's 16-byte header), or -1 when the processor gave no such packet.
inline int StoredEnable(TestUtil::SimulatorProcess& sim)
{
    const QByteArray pkt = sim.StoredPacket(0, QStringLiteral("stimEnable"));
    return pkt.size() > 16 ? quint8(pkt.at(16)) : -1;
}

} // namespace StimLog
