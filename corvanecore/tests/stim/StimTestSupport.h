// The instrument network behind the stimulation engine tests: catalogs of
// the full demo model, made once per program and read by every test, and
// edited copies for the cases that need another instrument.
//
// Front ends of the full model (processor 1): module 1 K70116-0101 on A.1,
// module 3 K70122-0102 on A.2, module 5 K70179-0103 on B.1 and module 7
// K70146-0104 on B.2, all with 32 stimulating pins; module 33, the analog
// inputs on port 3, has no stimulation.
#pragma once

#include "StimContainer.h"
#include "StimPattern.h"
#include "VexaCatalogFixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <ostream>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace StimTest {

constexpr unsigned int FrontEnd(unsigned int port, unsigned int slot)
{
    return 1u << 24 | port << 16 | slot << 8;
}
// Pins count from 1, as in the hardware address.
constexpr unsigned int Chan(unsigned int port, unsigned int slot, unsigned int pin)
{
    return FrontEnd(port, slot) | pin;
}

constexpr unsigned int kFeA1 = FrontEnd(0, 0);  // module 1, K70116
constexpr unsigned int kFeA2 = FrontEnd(0, 1);  // module 3, K70122
constexpr unsigned int kFeB1 = FrontEnd(1, 0);  // module 5, K70179
constexpr unsigned int kFeB2 = FrontEnd(1, 1);  // module 7, K70146
constexpr unsigned int kExample = Chan(0, 0, 5);  // 1.A.1.05, 16777221

inline const QString kSerialA1 = QStringLiteral("K70116-0101v3.17");
inline const QString kSerialB2 = QStringLiteral("K70146-0104v3.17");

// Catalogs of the model, or a failed test.
inline std::unique_ptr<VexaCatalogFixture> Network(const SimModel& model)
{
    auto fixture = std::make_unique<VexaCatalogFixture>();
    QString error;
    EXPECT_TRUE(fixture->LoadModel(model, &error)) << error.toStdString();
    return fixture;
}

// The full model with module 3 (A.2) made a front end of no listed part
// number: its step comes from the shared map.
inline const QString kSerialUnlisted = QStringLiteral("K70990-0102v3.17");
inline std::shared_ptr<SimModel> UnlistedModel()
{
    auto model = VexaCatalogFixture::EditableModel(QStringLiteral("full"));
    model->Processor(1)->Module(3)->props[0].replace("K70122-0102", "K70990-0102");
    return model;
}

// The full model and its catalogs, shared by the tests of one program;
// nothing edits them.
inline const SimModel& FullModel()
{
    static SimModelPtr model = VexaCatalogFixture::Model(QStringLiteral("full"));
    return *model;
}
inline VexaCatalogFixture* FullNetwork()
{
    static std::unique_ptr<VexaCatalogFixture> fixture = Network(FullModel());
    return fixture.get();
}

// Every front end of the model mapped onto itself.
inline QMap<unsigned int, unsigned int> IdentityMap()
{
    QMap<unsigned int, unsigned int> map;
    for (unsigned int fe : {kFeA1, kFeA2, kFeB1, kFeB2})
        map.insert(fe, fe);
    return map;
}

// A handle the test owns, with its pattern.
struct OwnedHandle
{
    explicit OwnedHandle(StimPattern* pattern = nullptr) : handle(new StimPattern*(pattern)) {}
    ~OwnedHandle()
    {
        delete *handle;
        delete handle;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    StimPattern** handle;
};

} // namespace StimTest

#include "RizavPattern.h"

namespace StimTest {

// A default biphasic pattern as the engine makes it (phases 1 and 3 at -3
// and +3 steps).
inline RizavPattern* NewPattern(float step, float ampMax = 1500.0f)
{
    return new RizavPattern(248, 33.333332f, 33.333332f, 1.0417f, step, 1, ampMax);
}

// Sets the current item of a combo box of processor 1 as the instrument
// would acknowledge it.
inline bool SetComboItem(VexaCatalogFixture& f, quint8 module, const SimModel& model, const char* name, quint16 item)
{
    const quint16 id = model.Processor(1)->Module(module)->names.value(QLatin1String(name));
    QByteArray pkt(kVexaMaxPacketBytes, '\0');
    if (!f.PropPkt(1, module, id, reinterpret_cast<unsigned char*>(pkt.data())))
        return false;
    pkt.truncate(quint8(pkt[0]) * kVexaWordBytes);
    pkt[kVexaValueOffset] = char(item & 0xFF);
    pkt[kVexaValueOffset + 1] = char(item >> 8);
    return f.RewriteProperty(pkt);
}

} // namespace StimTest
