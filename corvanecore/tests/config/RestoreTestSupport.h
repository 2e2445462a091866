// Helpers for the restore and calibration tests: the two signals of a
// restore received on the test's thread, requests split out of caught
// datagrams, and property packets of a saved file edited in place.
#pragma once

#include "ConfigTestSupport.h"
#include "TestUtil.h"
#include "VexaNetworkConfigHelper.h"
#include "VexaPacket.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>

#include <cstring>
#include <memory>

// What a restore signalled, queued to this thread as an owner receives it.
class RestoreOutcome : public QObject
{
public:
    explicit RestoreOutcome(VexaNetworkConfigHelper* restore)
    {
        mClock.start();
        connect(restore, &VexaNetworkConfigHelper::ConfigRequestHandled, this, [this](bool ok) {
            handled.append(ok);
            handledAtMs = mClock.elapsed();
        });
        connect(restore, &VexaNetworkConfigHelper::ConfigRequestEnding, this, [this] {
            ++endings;
            endingAtMs = mClock.elapsed();
        });
    }
    // Waits for the first ConfigRequestHandled; false on a time-out.
    bool WaitHandled(int ms)
    {
        return TestUtil::WaitUntil([this] { return !handled.isEmpty(); }, ms);
    }
    bool WaitEnding(int ms)
    {
        return TestUtil::WaitUntil([this] { return endings > 0; }, ms);
    }

    QList<bool> handled;
    int endings = 0;
    qint64 handledAtMs = -1;  // since this object was made
    qint64 endingAtMs = -1;

private:
    QElapsedTimer mClock;
};

// One request out of a caught datagram.
struct Request
{
    quint8 mod;
    quint16 id;
    QByteArray pkt;
};

inline QList<Request> Requests(const QList<QByteArray>& datagrams)
{
    QList<Request> requests;
    for (const QByteArray& d : datagrams) {
        for (int at = 0; at + kVexaPropertyOffset <= d.size();) {
            const int bytes = quint8(d[at]) * kVexaWordBytes;
            if (bytes == 0 || at + bytes > d.size())
                break;
            quint16 id;
            std::memcpy(&id, d.constData() + at + 10, sizeof id);
            requests.append(Request{quint8(d[at + 9]), id, d.mid(at, bytes)});
            at += bytes;
        }
    }
    return requests;
}

// The text of a property element of a saved file: its BinData reference
// "offset:length".
inline QString Reference(const QString& path, quint8 proc, quint8 mod, int position)
{
    std::unique_ptr<QDomDocument> doc(VexaNetworkConfigHelper::DomFromFile(path, nullptr));
    if (!doc)
        return QString();
    for (const QDomNode& m : VexaNetworkConfigHelper::ModuleNodes(VexaNetworkConfigHelper::InstNode(doc.get(), proc)))
        if (VexaNetworkConfigHelper::ModuleID(m, nullptr) == mod)
            return m.firstChildElement(QStringLiteral("property_set")).childNodes().item(position).toElement().text();
    return QString();
}

// Overwrites bytes of a property's packet where the file keeps it, in the
// BinData text (same length, so every reference still holds).
inline bool PatchPacket(const QString& path, quint8 proc, quint8 mod, int position, int byteAt,
                        const QByteArray& bytes)
{
    const QStringList ref = Reference(path, proc, mod, position).split(QLatin1Char(':'));
    QByteArray file = ReadAll(path);
    const QByteArray start = "<!-- BinData[";
    const int text = file.indexOf(start);
    if (ref.size() != 2 || text < 0 || 2 * (byteAt + bytes.size()) > ref[1].toInt())
        return false;
    file.replace(text + start.size() + ref[0].toInt() + 2 * byteAt, 2 * bytes.size(), bytes.toHex());
    return WriteAll(path, file);
}

// Makes a property element refer to nothing: its packet is missing.
inline bool DropPacket(const QString& path, quint8 proc, quint8 mod, int position)
{
    const QString ref = Reference(path, proc, mod, position);
    QByteArray file = ReadAll(path);
    return !ref.isEmpty() && WriteAll(path, file.replace(">" + ref.toLatin1() + "<", ">0:0<"));
}
