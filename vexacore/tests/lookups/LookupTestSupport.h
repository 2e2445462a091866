// Helpers for the lookup and sending tests: the forwarding ports moved to a
// socket of the test's own, datagrams caught there, modules made by hand
// with their ids laid out as the instruments lay them out, and files in a
// temporary folder.
#pragma once

#include "CacheTestSupport.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"
#include "VexaPropertyRecords.h"
#include "VexaTestPackets.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace TP = VexaTestPackets;

// Packet byte of a record field.
#define AT(T, f) (kVexaPropertyOffset + int(offsetof(T, f)))

// A loopback socket standing in for the main program's forwarding port:
// while alive, the request (or acknowledgement) forward port points at it.
class ForwardPortCatcher
{
public:
    enum Which { Requests, Acks };
    explicit ForwardPortCatcher(Which which = Requests)
        : mPort(which == Requests ? &Vexa::ReqFwdPort : &Vexa::AckFwdPort), mOld(*mPort)
    {
        mSocket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        *mPort = mSocket.localPort();
    }
    ~ForwardPortCatcher() { *mPort = mOld; }

    // The datagrams that arrived within ms (at least n, or fewer on time-out).
    QList<QByteArray> Take(int n, int ms = 2000)
    {
        TestUtil::WaitUntil(
            [&] {
                Drain();
                return mGot.size() >= n;
            },
            ms);
        QList<QByteArray> got = mGot;
        mGot.clear();
        return got;
    }
    // Nothing arrives within ms.
    bool Quiet(int ms = 150)
    {
        TestUtil::WaitUntil([] { return false; }, ms);
        Drain();
        return mGot.isEmpty();
    }

private:
    void Drain()
    {
        while (mSocket.hasPendingDatagrams()) {
            QByteArray d(int(qMax<qint64>(mSocket.pendingDatagramSize(), 0)), '\0');
            mSocket.readDatagram(d.data(), d.size());
            mGot << d;
        }
    }

    quint16* mPort;
    quint16 mOld;
    QUdpSocket mSocket;
    QList<QByteArray> mGot;
};

// A module made by hand: blockCount blocks first (ids 1 to blockCount),
// then each block's run, then the singletons, as the instruments lay them
// out. Block() and Single() return the id they give.
class ModuleMaker
{
public:
    ModuleMaker(const QString& label, const QString& hwVersion, int blockCount, quint16 moduleType = 1)
        : mLabel(label), mHw(hwVersion), mType(moduleType), mBlocks(blockCount), mNext(1 + blockCount)
    {
        mProps.resize(size_t(1 + blockCount));
    }

    int Block(quint8 itemType, const QString& label, const std::vector<QByteArray>& items, quint16 flags = 0)
    {
        const int first = mNext;
        const int b = ++mBlockAt;
        mProps[size_t(b)] = TP::Block(itemType, quint16(items.size()), quint16(first), label);
        TP::Put16(mProps[size_t(b)], 14, flags);
        for (const QByteArray& item : items)
            mProps.push_back(item);
        mNext += int(items.size());
        return first;
    }
    int Single(const QByteArray& pkt)
    {
        mProps.push_back(pkt);
        return mNext++;
    }
    // The id the next property will get.
    int Next() const { return mNext; }

    std::vector<QByteArray> Build(quint8 moduleId) const
    {
        std::vector<QByteArray> props = mProps;
        props[0] = TP::ModuleDesc(quint16(mBlocks), quint16(props.size()), mLabel, 2, mType);
        TP::Put8(props[0], kVexaValueOffset, moduleId);  // the module's own id
        TP::PutText(props[0], AT(VexaModuleDesc, hardwareVersion), mHw, kVexaVersionLen);
        return props;
    }

private:
    QString mLabel;
    QString mHw;
    quint16 mType;
    int mBlocks;
    int mBlockAt = 0;
    int mNext;
    std::vector<QByteArray> mProps;
};

// Module 0 of a processor: its descriptor block and the processor
// descriptor with the serial number that decides the port labels, then the
// singletons given.
inline std::vector<QByteArray> Module0(const QString& serial, quint16 activeModules,
                                       const QString& model = QStringLiteral("OPX 128"),
                                       const std::vector<QByteArray>& singletons = {})
{
    ModuleMaker m(QStringLiteral("OPX processor"), QString(), 1, 0);
    QByteArray pd = TP::Make(Vexa::TypeProcessorDesc);
    TP::Put16(pd, AT(VexaProcessorDesc, activeModules), activeModules);
    TP::PutText(pd, AT(VexaProcessorDesc, model), model, kVexaLabelLen);
    TP::PutText(pd, AT(VexaProcessorDesc, serialNumber), serial, kVexaLabelLen);
    m.Block(Vexa::TypeProcessorDesc, QStringLiteral("Processor Descriptor Block"), {pd});
    for (const QByteArray& pkt : singletons)
        m.Single(pkt);
    return m.Build(0);
}

inline QByteArray PhysChan(const QString& defaultLabel, quint8 port, quint8 slot, quint16 pin)
{
    QByteArray pkt = TP::PhysicalChannel(defaultLabel, port, pin);
    TP::Put8(pkt, AT(VexaPhysicalChannelDesc, frontEndIndex), slot);
    return pkt;
}

inline QByteArray WordArray(quint16 maxLength, quint16 flags = 0, int bytes = 0)
{
    QByteArray pkt = TP::Make(Vexa::TypeWordArray, bytes ? bytes : 28 + 2 * maxLength);
    TP::Put16(pkt, AT(VexaWordArray, maxLength), maxLength);
    TP::Put16(pkt, AT(VexaWordArray, length), maxLength);
    TP::Put16(pkt, 14, flags);
    return pkt;
}

inline QByteArray Float(float value)
{
    QByteArray pkt = TP::Make(Vexa::TypeFloat);
    TP::PutFloat(pkt, kVexaValueOffset, value);
    return pkt;
}

inline QByteArray Combo(quint16 current, quint16 firstItem, quint16 count)
{
    QByteArray pkt = TP::Make(Vexa::TypeComboBox);
    TP::Put16(pkt, AT(VexaComboBox, currentItem), current);
    TP::Put16(pkt, AT(VexaComboBox, firstItemPropId), firstItem);
    TP::Put16(pkt, AT(VexaComboBox, itemCount), count);
    return pkt;
}

inline QByteArray ComboItem(quint16 reference)
{
    QByteArray pkt = TP::Make(Vexa::TypeComboBoxItem);
    TP::Put16(pkt, AT(VexaComboBoxItem, refPropId), reference);
    return pkt;
}

inline QByteArray Scope(quint8 itemType, quint16 firstItem, const QString& label, quint16 itemCount = 1,
                        quint16 flags = 0)
{
    QByteArray pkt = TP::ScopeDesc(itemType, firstItem, label);
    TP::Put16(pkt, AT(VexaModuleScopePropertyDesc, itemCount), itemCount);
    TP::Put16(pkt, 14, flags);
    return pkt;
}

// A text file in a temporary folder.
inline QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(bytes);
    return path;
}

inline QString DataPath(const QString& name)
{
    return QStringLiteral(CORVANE_TEST_DATA_DIR "/") + name;
}

// The packet bytes a catalog holds for a property.
inline QByteArray Stored(const VexaCache& c, quint32 guid)
{
    const VexaConfigPacket* pkt = c.PropPktSHMEM(guid);
    return pkt ? PacketBytes(pkt) : QByteArray();
}
