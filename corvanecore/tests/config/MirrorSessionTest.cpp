// Property mirrors in a live session: the simulator with the small model
// and the server host as child processes; this process is an application
// whose mirrors follow the instrument's acknowledgements through the
// server's shared memory, and whose combo choice reaches the instrument as
// exactly one request.
#include "ServerHostProcess.h"
#include "SimulatorProcess.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaClient.h"
#include "VexaComboControl.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaPropertyRecords.h"
#include "VexaWordArrayControl.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>

namespace {

class MirrorSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitAppGlobals(5, 0);
        mModel = VexaCatalogFixture::Model(QStringLiteral("small"));
        ASSERT_TRUE(mModel);
        ASSERT_TRUE(mSim.Start({"--model", "small", "--mode", "localhost"})) << mSim.Out().All().toStdString();
        ASSERT_TRUE(mHost.Start({"--subnet", "127.0.0.1"})) << mHost.Out().All().toStdString();
        ASSERT_FALSE(mHost.Out().WaitLine(QStringLiteral("processor 1"), 20000).isEmpty())
            << mHost.Out().All().toStdString();
        try {
            mClient = std::make_unique<VexaClient>(mHost.Prefix(), 5);
        } catch (const VexaException& e) {
            FAIL() << e.Messages().join(QLatin1Char('|')).toStdString();
        }
    }
    quint32 Guid(quint8 m, const char* name) const
    {
        const quint16 id = mModel->Processor(1)->Module(m)->names.value(QString::fromLatin1(name));
        EXPECT_NE(id, 0) << name;
        return 1u << 24 | quint32(m) << 16 | id;
    }
    // The owner's periodic update, until the mirror has taken a new copy.
    static bool Acknowledged(VexaPropertyControl* c)
    {
        return TestUtil::WaitUntil([c] { return c->Update(); }, 5000);
    }
    // Change requests the simulated processor received for a property.
    int Changes(quint32 guid)
    {
        const QJsonArray log = mSim.Run(QStringLiteral("requests 0 100000")).value(QStringLiteral("entries")).toArray();
        int n = 0;
        for (const QJsonValue& e : log) {
            const QJsonObject o = e.toObject();
            n += o.value("kind").toString() == "change" && o.value("mod").toInt() == int((guid >> 16) & 0xFF)
                    && o.value("id").toInt() == int(guid & 0xFFFF);
        }
        return n;
    }

    SimModelPtr mModel;
    TestUtil::SimulatorProcess mSim;
    TestUtil::ServerHostProcess mHost;
    std::unique_ptr<VexaClient> mClient;
};

} // namespace

TEST_F(MirrorSession, ComboChoiceIsAcknowledgedOnce)
{
    const quint32 guid = Guid(1, "stimRes");
    VexaComboControl c(guid, mClient.get());
    QSignalSpy changed(&c, &VexaPropertyControl::PropertyChanged);
    ASSERT_EQ(c.ItemCount(), 5);
    EXPECT_EQ(c.Items(), (QStringList{"1 uA", "2 uA", "5 uA", "10 uA", "20 uA"}));
    EXPECT_EQ(c.Values(), (QList<float>{1, 2, 5, 10, 20}));
    ASSERT_EQ(c.CurrentIdx(), 0);
    ASSERT_TRUE(c.CurrentVal());
    EXPECT_EQ(*static_cast<const float*>(c.CurrentVal()), 1.0f);

    EXPECT_TRUE(c.SetCurrentIdx(0));  // already current: nothing sent
    EXPECT_TRUE(c.SetCurrentIdx(3));
    ASSERT_TRUE(Acknowledged(&c));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(c.CurrentIdx(), 3);
    EXPECT_EQ(*static_cast<const float*>(c.CurrentVal()), 10.0f);
    EXPECT_FALSE(c.Update());
    EXPECT_EQ(Changes(guid), 1);
}

TEST_F(MirrorSession, WordArrayAcknowledgementAnnouncedTwice)
{
    const quint32 guid = Guid(1, "stim[0]");
    VexaWordArrayControl w(guid, mClient.get());
    QSignalSpy changed(&w, &VexaPropertyControl::PropertyChanged);
    ASSERT_GE(w.MaxLength(), 3);

    // A request made from the mirror's copy, as a stimulation panel would.
    QByteArray req(reinterpret_cast<const char*>(w.Packet()), w.PacketBytes());
    const quint16 length = 3;
    const quint16 words[] = {0x1111, 0x2222, 0x3333};
    std::memcpy(req.data() + kVexaPropertyOffset + offsetof(VexaWordArray, length), &length, sizeof length);
    std::memcpy(req.data() + kVexaPropertyOffset + offsetof(VexaWordArray, words), words, sizeof words);
    ASSERT_TRUE(
        VexaCache::SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(req.constData()), Vexa::AddressModeClear));

    ASSERT_TRUE(Acknowledged(&w));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(w.Words(), (QList<quint16>{0x1111, 0x2222, 0x3333}));
    EXPECT_FALSE(w.Update());
    EXPECT_EQ(changed.count(), 2);
}
