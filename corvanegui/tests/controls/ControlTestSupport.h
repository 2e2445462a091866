// A stand-in instrument for the property-control tests: a module of
// hand-made properties in the fixture's catalogs, and the acknowledging
// request listener of tests/support (Instrument.h).
#pragma once

#include "CacheTestSupport.h"
#include "Instrument.h"
#include "LookupTestSupport.h"
#include "VexaCatalogFixture.h"
#include "VexaEntityCtlgsSHMEM.h"
#include "VexaGlobals.h"
#include "VexaPropertyRecords.h"
#include "VexaTestPackets.h"

#include <cstring>
#include <memory>

namespace TP = VexaTestPackets;

constexpr quint8 kProc = 1;
constexpr quint8 kModule = 3;

inline QByteArray FloatProp(float value, float min, float max, quint16 flags = 0)
{
    QByteArray pkt = TP::Make(Vexa::TypeFloat);
    TP::PutFloat(pkt, kVexaValueOffset, value);
    TP::PutFloat(pkt, kVexaValueOffset + 4, min);
    TP::PutFloat(pkt, kVexaValueOffset + 8, max);
    TP::Put16(pkt, 14, flags);
    return pkt;
}

inline QByteArray IntProp(qint32 value, qint32 min, qint32 max)
{
    QByteArray pkt = TP::Make(Vexa::TypeInt);
    TP::Put32(pkt, kVexaValueOffset, quint32(value));
    TP::Put32(pkt, kVexaValueOffset + 4, quint32(min));
    TP::Put32(pkt, kVexaValueOffset + 8, quint32(max));
    return pkt;
}

inline QByteArray ComboProp(quint16 current, quint16 firstItem, quint16 count, quint16 flags = 0)
{
    QByteArray pkt = Combo(current, firstItem, count);
    TP::Put16(pkt, 14, flags);
    return pkt;
}

inline QByteArray ComboItemProp(const QString& label)
{
    QByteArray pkt = TP::Make(Vexa::TypeComboBoxItem, AT(VexaComboBoxItem, label) + kVexaLabelLen);
    TP::PutText(pkt, AT(VexaComboBoxItem, label), label, kVexaLabelLen);
    return pkt;
}

// A float array with room for `room` values (Length as given).
inline QByteArray FloatArrayProp(const QList<float>& values, float min, float max, int room = -1,
                                 int length = -1)
{
    if (room < 0)
        room = values.size();
    QByteArray pkt = TP::Make(Vexa::TypeFloatArray, AT(VexaFloatArray, values) + 4 * room);
    TP::Put16(pkt, AT(VexaFloatArray, maxLength), quint16(room));
    TP::Put16(pkt, AT(VexaFloatArray, length), quint16(length < 0 ? values.size() : length));
    TP::PutFloat(pkt, AT(VexaFloatArray, minimum), min);
    TP::PutFloat(pkt, AT(VexaFloatArray, maximum), max);
    for (int i = 0; i < values.size() && i < room; ++i)
        TP::PutFloat(pkt, AT(VexaFloatArray, values) + 4 * i, values[i]);
    return pkt;
}

inline float FloatAt(const QByteArray& pkt, int at)
{
    return TP::GetFloat(pkt, at);
}

inline qint32 Int32At(const QByteArray& pkt, int at)
{
    qint32 v = 0;
    if (at + 4 <= pkt.size())
        std::memcpy(&v, pkt.constData() + at, 4);
    return v;
}

// The catalogs, with a module hidden on demand as if it had gone away.
class ControlFixture : public VexaCatalogFixture
{
public:
    ~ControlFixture() override { Restore(); }
    void Hide(quint8 p, quint8 m)
    {
        mHiddenP = p;
        mHiddenM = m;
        mHidden = Ctlgs(p)->Get(1 + m);
        Ctlgs(p)->Set(1 + m, nullptr);
    }
    void Restore()
    {
        if (mHidden)
            Ctlgs(mHiddenP)->Set(1 + mHiddenM, mHidden);
        mHidden = nullptr;
    }

private:
    unsigned char* mHidden = nullptr;
    quint8 mHiddenP = 0;
    quint8 mHiddenM = 0;
};

// A module of hand-made properties on processor 1, module 3.
class ControlTest : public ::testing::Test
{
protected:
    // Adds the module; returns false with a reason on failure.
    void Load()
    {
        QString error;
        ASSERT_TRUE(mCache->AddModule(kProc, kModule, mMaker.Build(kModule), &error)) << error.toStdString();
    }
    quint32 Add(const QByteArray& pkt) { return Guid(kProc, kModule, unsigned(mMaker.Single(pkt))); }

    // The property's packet as the cache holds it.
    QByteArray Stored(quint32 guid) const
    {
        quint8 buf[1024] = {};
        if (!mCache->PropPkt(guid, buf))
            return QByteArray();
        return QByteArray(reinterpret_cast<const char*>(buf), buf[0] * 4);
    }
    // The instrument changes a property by itself.
    bool Change(quint32 guid, QByteArray pkt)
    {
        TP::Put8(pkt, 8, quint8(guid >> 24));
        TP::Put8(pkt, 9, quint8(guid >> 16));
        TP::Put16(pkt, 10, quint16(guid));
        return mCache->RewriteProperty(pkt);
    }

    std::unique_ptr<ControlFixture> mCache = std::make_unique<ControlFixture>();
    ModuleMaker mMaker{QStringLiteral("controls"), QString(), 0};
    Instrument mInstrument{mCache.get()};
};
