// Property mirrors in a live session: the simulator with the small model
// and the server host as child processes; this process is an application
// whose mirrors follow the instrument's acknowledgements through the
// server's shared memory, and whose combo choice reaches the instrument as
// exactly one request.
#include "LiveNetwork.h"
#include "VexaComboControl.h"
#include "VexaGlobals.h"
#include "VexaPropertyRecords.h"
#include "VexaWordArrayControl.h"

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
        std::string why;
        ASSERT_TRUE(mNet.Start(QStringLiteral("small"), &why)) << why;
    }
    // The owner's periodic update, until the mirror has taken a new copy.
    static bool Acknowledged(VexaPropertyControl* c)
    {
        return TestUtil::WaitUntil([c] { return c->Update(); }, 5000);
    }

    TestUtil::LiveNetwork mNet;
};

} // namespace

TEST_F(MirrorSession, ComboChoiceIsAcknowledgedOnce)
{
    const quint32 guid = mNet.Guid(1, "stimRes");
    VexaComboControl c(guid, mNet.client.get());
    QSignalSpy changed(&c, &VexaPropertyControl::PropertyChanged);
    ASSERT_EQ(c.ItemCount(), 5);
    EXPECT_EQ(c.Items(), (QStringList{"1", "2", "5", "10", "20"}));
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
    EXPECT_EQ(mNet.ChangeRequests(guid), 1);
}

TEST_F(MirrorSession, WordArrayAcknowledgementAnnouncedTwice)
{
    const quint32 guid = mNet.Guid(1, "stim[0]");
    VexaWordArrayControl w(guid, mNet.client.get());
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
