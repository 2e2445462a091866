// opxsim's stimulation log as the session tests read it: the entries of one
// kind (of one channel index when given) and one field of each entry.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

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

} // namespace StimLog
