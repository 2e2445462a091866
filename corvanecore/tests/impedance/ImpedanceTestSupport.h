// The impedance tests' instrument network: the catalogs of data/impedance.json
// (processor 1: module 1 a "garrit2+stim front end" on port A slot 1, module
// 2 a "tovik2+stim front end" on slot 2, module 3 an "oskel D front end" on
// slot 3 that measures no impedance, module 4 a "vond-32 front end" on port B
// slot 1; every front end with the three impedance properties, control of
// 128 words, measurements of 64 floats), and small packet helpers.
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
// results so far, stamped with the time word.
inline bool WriteResults(VexaCatalogFixture* cache, quint8 module, const QList<Result>& results, quint32 time)
{
    QByteArray pkt = Stored(*cache, Guid(module, "impMeas"));
    if (pkt.isEmpty())
        return false;
    pkt.truncate(32);
    for (const Result& r : results) {
        char bytes[8];
        qToLittleEndian<float>(r.first, bytes);
        qToLittleEndian<float>(r.second, bytes + 4);
        pkt.append(bytes, 8);
    }
    pkt[0] = char(pkt.size() / 4);
    qToLittleEndian<quint32>(time, pkt.data() + 4);
    qToLittleEndian<quint16>(quint16(2 * results.size()), pkt.data() + 18);
    return cache->RewriteProperty(pkt);
}

} // namespace ImpTest
