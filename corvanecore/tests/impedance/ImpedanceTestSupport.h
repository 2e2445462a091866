// The impedance tests' instrument network: the catalogs of data/impedance.json
// (processor 1: module 1 a "garrit2+stim front end" on port A, first slot;
// module 2 a "tovik2+stim front end" on the second slot, whose control takes
// two tests (8 words); module 3 an "oskel D front end" on the third, which
// measures no impedance; module 4 a "vond-32 front end" on port B, first
// slot, with "Implant Status", "Implant Search Trigger" and the "HW Status"
// stream. Every front end has 32 pins and the three impedance properties,
// the control of 128 words and measurements of 64 floats unless said), and
// small packet helpers.
#pragma once

#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaPacket.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace ImpTest {

constexpr quint8 kProc = 1;
constexpr quint8 kGarrit = 1;
constexpr quint8 kTovik = 2;
constexpr quint8 kOskel = 3;
constexpr quint8 kVond = 4;

inline QString ModelPath()
{
    return QStringLiteral(CORVANE_TEST_DATA_DIR "/impedance.json");
}

// Port and slot from 0, pin from 1 (0: the front end).
constexpr quint32 Pin(quint8 port, quint8 slot, quint8 pin, quint8 proc = kProc)
{
    return quint32(proc) << 24 | quint32(port) << 16 | quint32(slot) << 8 | pin;
}

inline const SimModel& Model()
{
    static SimModelPtr model = VexaCatalogFixture::Model(ModelPath());
    return *model;
}

inline quint32 Guid(quint8 module, const char* name)
{
    return quint32(kProc) << 24 | quint32(module) << 16 |
           Model().Processor(kProc)->Module(module)->names.value(QLatin1String(name));
}

// The packet a catalog holds for a property, its real length; empty when
// it cannot be copied.
inline QByteArray Stored(const VexaCache& cache, quint32 guid)
{
    QByteArray pkt(kVexaMaxPacketBytes, '\0');
    if (!cache.PropPkt(guid, reinterpret_cast<unsigned char*>(pkt.data())))
        return QByteArray();
    pkt.truncate(quint8(pkt[0]) * kVexaWordBytes);
    return pkt;
}

inline quint32 TimeWord(const QByteArray& pkt)
{
    return qFromLittleEndian<quint32>(pkt.constData() + 4);
}

inline quint16 Word16(const QByteArray& pkt, int at)
{
    return qFromLittleEndian<quint16>(pkt.constData() + at);
}

// A fixture with the impedance model loaded.
inline std::unique_ptr<VexaCatalogFixture> LoadedFixture()
{
    auto cache = std::make_unique<VexaCatalogFixture>();
    QString error;
    EXPECT_TRUE(cache->LoadModel(ModelPath(), &error)) << error.toStdString();
    return cache;
}

using Result = QPair<float, float>;  // magnitude (ohms), phase

// A module's "Impedance Measurements" as the instrument reports them: the
// results so far in a packet of the stored size, stamped with the time word.
inline bool WriteResults(VexaCatalogFixture* cache, quint8 module, const QList<Result>& results, quint32 time)
{
    QByteArray pkt = Stored(*cache, Guid(module, "impMeas"));
    if (pkt.size() < 32 + 8 * results.size())
        return false;
    pkt.replace(32, pkt.size() - 32, QByteArray(pkt.size() - 32, '\0'));
    for (int i = 0; i < results.size(); ++i) {
        qToLittleEndian<float>(results[i].first, pkt.data() + 32 + 8 * i);
        qToLittleEndian<float>(results[i].second, pkt.data() + 36 + 8 * i);
    }
    qToLittleEndian<quint32>(time, pkt.data() + 4);
    qToLittleEndian<quint16>(quint16(2 * results.size()), pkt.data() + 18);
    return cache->RewriteProperty(pkt);
}

} // namespace ImpTest
