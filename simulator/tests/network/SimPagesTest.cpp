// What the main program's pages read from the full model, seen from a plain
// UDP socket: module 0's global thresholding and restart trigger found by
// their labels, the restart itself, stimulation calibration status, and
// exactly N packets of one stream dropped on command.
#include "SimTestSession.h"
#include "SimWire.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using W = SimWire;
using Packets = std::vector<SimTestPeer::Packet>;

namespace {

constexpr uint8_t kCalibrated = 3;   // "tovik2+stim front end", with "Stim Calibration"

QString Text(const SimTestPeer::Packet& p, int offset, int width)
{
    return QString::fromLatin1(W::GetText(p.data(), offset, width));
}

// The newest packet of each module 0 property after a query for all of them.
std::map<uint16_t, SimTestPeer::Packet> QueryModule0(SimTestSession& s)
{
    const size_t before = s.Peer().Packets().size();
    EXPECT_TRUE(s.Peer().SendUdp(0x7F000001, 2047, SimTestPeer::Query(1, 0, W::kAllProperties)));
    const size_t count = s.Module(0).props.size();
    std::map<uint16_t, SimTestPeer::Packet> out;
    s.Peer().WaitFor([&](const Packets& all) {
        out.clear();
        for (size_t k = before; k < all.size(); ++k)
            if (all[k].IsConfig() && all[k].Mod() == 0)
                out[all[k].Id()] = all[k];
        return out.size() >= count;
    }, 5000);
    EXPECT_EQ(out.size(), count);
    return out;
}

// Module-scope descriptors of module 0 by label, in id order.
std::multimap<QString, uint16_t> ScopeLabels(const std::map<uint16_t, SimTestPeer::Packet>& props)
{
    std::multimap<QString, uint16_t> out;
    for (const auto& p : props)
        if (p.second.Type() == W::ModuleScopePropertyDesc)
            out.emplace(Text(p.second, 24, 128), W::Get16(p.second.data(), 20));
    return out;
}

uint32_t StatusWord(const SimTestPeer::Packet& p)
{
    return W::Get32(p.data(), 28);
}

} // namespace

class SimPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(mS.Start("full", 0, &error)) << error.toStdString();
    }

    // A word-array request: `words` from word 0, the length set to their count.
    SimTestPeer::Packet RequestWords(uint8_t mod, uint16_t id, const std::vector<uint16_t>& words)
    {
        return mS.Request(mod, id, [&](uint8_t* p) {
            W::Put16(p, 18, uint16_t(words.size()));
            for (size_t k = 0; k < words.size(); ++k)
                W::Put16(p, 28 + 2 * int(k), words[k]);
        });
    }

    SimTestSession mS;
};

TEST_F(SimPagesTest, GlobalThresholdingAndRestartAreFoundByTheirLabels)
{
    const std::map<uint16_t, SimTestPeer::Packet> props = QueryModule0(mS);
    const std::multimap<QString, uint16_t> labels = ScopeLabels(props);
    EXPECT_EQ(labels.count("Auto Threshold Method"), 2u);   // the method, then how to apply it
    for (const char* l : {"Auto Threshold Trigger", "Auto Threshold Level (uV)", "Auto Threshold Multiplier",
                          "Restart Opxexec Trigger"})
        EXPECT_EQ(labels.count(l), 1u) << l;

    // Both methods are combo boxes; the first lists an absolute level.
    auto method = labels.equal_range("Auto Threshold Method");
    QStringList items[2];
    int n = 0;
    for (auto it = method.first; it != method.second && n < 2; ++it, ++n) {
        ASSERT_TRUE(props.count(it->second));
        const SimTestPeer::Packet& combo = props.at(it->second);
        ASSERT_EQ(combo.Type(), W::ComboBox);
        const uint16_t first = W::Get16(combo.data(), 20), count = W::Get16(combo.data(), 22);
        EXPECT_LT(W::Get16(combo.data(), 16), count);
        for (uint16_t k = 0; k < count; ++k) {
            ASSERT_TRUE(props.count(uint16_t(first + k)));
            ASSERT_EQ(props.at(uint16_t(first + k)).Type(), W::ComboBoxItem);
            items[n] << Text(props.at(uint16_t(first + k)), 24, 128);
        }
    }
    EXPECT_TRUE(items[0].filter("Absolute").size() == 1) << items[0].join(", ").toStdString();
    EXPECT_FALSE(items[1].isEmpty());

    // Level and multiplier: floats within their limits; triggers: Bools never restored.
    for (const char* l : {"Auto Threshold Level (uV)", "Auto Threshold Multiplier"}) {
        const SimTestPeer::Packet& f = props.at(labels.find(l)->second);
        ASSERT_EQ(f.Type(), W::Float) << l;
        EXPECT_LT(W::GetF32(f.data(), 20), W::GetF32(f.data(), 24)) << l;
        EXPECT_GE(W::GetF32(f.data(), 16), W::GetF32(f.data(), 20)) << l;
        EXPECT_LE(W::GetF32(f.data(), 16), W::GetF32(f.data(), 24)) << l;
    }
    for (const char* l : {"Auto Threshold Trigger", "Restart Opxexec Trigger"}) {
        const SimTestPeer::Packet& b = props.at(labels.find(l)->second);
        EXPECT_EQ(b.Type(), W::Bool) << l;
        EXPECT_EQ(W::Get16(b.data(), 14), W::kFlagMutable | W::kFlagNoRestore) << l;
    }

    // Values are stored; "Re-Apply" is acknowledged with 1 and reads 0 again.
    const uint16_t level = labels.find("Auto Threshold Level (uV)")->second;
    EXPECT_EQ(W::GetF32(mS.Request(0, level, [](uint8_t* p) { W::PutF32(p, 16, -72.5f); }).data(), 16), -72.5f);
    const uint16_t reapply = labels.find("Auto Threshold Trigger")->second;
    mS.Request(0, reapply, [](uint8_t* p) { p[16] = 1; }, 2);
    const Packets acks = mS.Acks(0, reapply);
    ASSERT_GE(acks.size(), 2u);
    EXPECT_EQ(acks[acks.size() - 2].data()[16], 1);
    EXPECT_EQ(acks.back().data()[16], 0);
}

TEST_F(SimPagesTest, RestartTriggerIsAcknowledgedThenTheProcessorReboots)
{
    const uint16_t restart = mS.Module(0).restartId;
    ASSERT_NE(restart, 0);
    ASSERT_TRUE(mS.Advance(3000));
    const uint16_t level = mS.Id(0, "atLevel");
    mS.Request(0, level, [](uint8_t* p) { W::PutF32(p, 16, 12.0f); });

    const SimTestPeer::Packet ack = mS.Request(0, restart, [](uint8_t* p) { p[16] = 1; });
    EXPECT_EQ(ack.data()[16], 1);
    EXPECT_GE(ack.Time(), 3000u);
    const size_t afterAck = mS.Peer().Packets().size();
    // The clock restarts from 0 and the settings are the model's again.
    const QJsonObject status = mS.Run("status");
    EXPECT_EQ(status.value("ticks").toDouble(), 0.0);
    EXPECT_EQ(mS.Run("stats").value("counters").toObject().value("reboots").toDouble(), 1.0);
    EXPECT_EQ(W::GetF32(reinterpret_cast<const uint8_t*>(mS.Sim().Store().Stored(1, 0, level).constData()), 16),
              -50.0f);
    EXPECT_EQ(mS.Sim().Store().Stored(1, 0, restart).at(16), 0);
    const QJsonArray log = mS.Run("requests 0 1000").value("entries").toArray();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log.last().toObject().value("result").toString(), "applied; the processor restarts");

    // The heartbeat goes on from time 0.
    ASSERT_TRUE(mS.Run("clock advance 300").value("ok").toBool());
    ASSERT_TRUE(mS.Peer().WaitFor([&](const Packets& all) {
        for (size_t k = afterAck; k < all.size(); ++k)
            if (!all[k].IsConfig() && all[k].Mod() == 0 && all[k].Time() == 300)
                return true;
        return false;
    }, 5000));
    const Packets all = mS.Peer().Packets();
    for (size_t k = afterAck; k < all.size(); ++k) {
        if (!all[k].IsConfig() && all[k].Mod() == 0) {
            EXPECT_LE(all[k].Time(), 300u);
        }
    }
}

TEST_F(SimPagesTest, CalibrationRequestReadsOneThenTheTimeItFinished)
{
    const uint16_t status = mS.Module(kCalibrated).stimCal.statusId;
    ASSERT_NE(status, 0);
    EXPECT_EQ(mS.Module(1).stimCal.statusId, 0);   // a front end without calibration

    const qint64 before = QDateTime::currentSecsSinceEpoch();
    EXPECT_EQ(StatusWord(RequestWords(kCalibrated, status, {1, 0})), 1u);
    const size_t acks = mS.Acks(kCalibrated, status).size();
    // Not before its time has passed on the processor's clock.
    ASSERT_TRUE(mS.Advance(15000));
    EXPECT_EQ(mS.Acks(kCalibrated, status).size(), acks);
    ASSERT_TRUE(mS.Advance(15000));
    ASSERT_TRUE(mS.Peer().WaitFor([&](const Packets&) { return mS.Acks(kCalibrated, status).size() > acks; }, 5000));
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    const SimTestPeer::Packet done = mS.Acks(kCalibrated, status).back();
    EXPECT_GE(qint64(StatusWord(done)), before);
    EXPECT_LE(qint64(StatusWord(done)), after);
    EXPECT_EQ(W::Get16(done.data(), 18), 2);
    EXPECT_GT(done.Time(), 15000u);

    // Clear reads 0; a load (2), other values and the value arrays are stored
    // as sent, and none of them finishes later.
    const struct
    {
        const char* name;
        std::vector<uint16_t> words;
        uint32_t status;
    } rows[] = {
        {"clear", {0, 0}, 0},
        {"load", {2, 0}, 2},
        {"invalid", {3, 0}, 3},
        {"any other value", {0x1234, 0x5678}, 0x56781234u},
        {"one word", {1}, 1},
        {"clear again", {0, 0}, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(StatusWord(RequestWords(kCalibrated, status, r.words)), r.status);
    }
    const uint16_t value = uint16_t(status + 1);
    std::vector<uint16_t> words(130);
    for (size_t k = 0; k < words.size(); ++k)
        words[k] = uint16_t(0x100 + k);
    const SimTestPeer::Packet v = RequestWords(kCalibrated, value, words);
    EXPECT_EQ(W::Get16(v.data(), 18), 130);
    EXPECT_EQ(W::Get16(v.data(), 28 + 2 * 129), 0x100 + 129);
    // The "one word" calibration was cleared before its time: nothing more.
    const size_t settled = mS.Acks(kCalibrated, status).size();
    ASSERT_TRUE(mS.Advance(31500));
    EXPECT_EQ(mS.Acks(kCalibrated, status).size(), settled);
    EXPECT_EQ(StatusWord(mS.Acks(kCalibrated, status).back()), 0u);
}

TEST_F(SimPagesTest, DropNextLeavesOutExactlyThatManyPacketsOfOneStream)
{
    // The heartbeat, by label: its counter (bytes 10-11) skips the dropped packets.
    ASSERT_TRUE(mS.Advance(150 * 3));
    const QJsonObject set = mS.Run("fault dropnext 3 Heartbeat");
    ASSERT_TRUE(set.value("ok").toBool()) << QJsonDocument(set).toJson().toStdString();
    EXPECT_EQ(set.value("stream").toString(), "1.0.1");
    ASSERT_TRUE(mS.Advance(150 * 10));
    std::vector<uint16_t> counters;
    std::vector<uint32_t> times;
    for (const SimTestPeer::Packet& p : mS.Peer().Packets())
        if (!p.IsConfig() && p.Mod() == 0 && p.Stream() == 1) {
            counters.push_back(W::Get16(p.data(), 10));
            times.push_back(p.Time());
        }
    ASSERT_FALSE(counters.empty());
    EXPECT_EQ(counters.back() - counters.front() + 1 - int(counters.size()), 3);
    const QJsonArray drops = mS.Run("drops").value("entries").toArray();
    ASSERT_EQ(drops.size(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(drops[k].toObject().value("stream").toString(), "1.0.1");
        const uint32_t t = uint32_t(drops[k].toObject().value("time").toDouble());
        EXPECT_EQ(std::count(times.begin(), times.end(), t), 0) << t;
    }

    // Names that do not pick one stream, and counts that are not numbers, are refused.
    for (const char* bad : {"fault dropnext 3 Spike", "fault dropnext 3 nosuchstream", "fault dropnext x 1.0.1",
                            "fault dropnext 3", "fault dropnext -1 1.0.1"})
        EXPECT_FALSE(mS.Run(bad).value("ok").toBool()) << bad;
    // "fault clear" forgets what is still to be dropped.
    ASSERT_TRUE(mS.Run("fault dropnext 5 1.0.1").value("ok").toBool());
    ASSERT_TRUE(mS.Run("fault clear").value("ok").toBool());
    ASSERT_TRUE(mS.Advance(150 * 4));
    EXPECT_EQ(mS.Run("drops").value("total").toDouble(), 3.0);
}

// A config packet goes out stamped with the processor's clock when its own
// time lies more than a fifth of a second from it (a reply handled before a
// stall, data made late); a receiver would take half a second for a reset.
TEST_F(SimPagesTest, ConfigPacketsFarFromTheClockGoOutAtTheClock)
{
    ASSERT_TRUE(mS.Advance(60000));
    const uint32_t now = uint32_t(mS.Sim().Clock().Now());
    // In time order: the store stamps a property's packets in order.
    const struct
    {
        int32_t offset;  // of the packet's own time from the clock
        bool kept;
    } rows[] = {{-30000, false}, {-6001, false}, {-5999, true}, {0, true}, {5999, true}, {30000, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.offset);
        mS.Peer().Clear();
        mS.Sim().Announce(1, {mS.Sim().Store().Stamped(1, 0, 0, uint64_t(int64_t(now) + r.offset))});
        ASSERT_TRUE(mS.Peer().WaitFor([&](const std::vector<SimTestPeer::Packet>&) { return !mS.Acks(0, 0).empty(); },
                                      5000));
        EXPECT_EQ(mS.Acks(0, 0).front().Time(), r.kept ? uint32_t(int64_t(now) + r.offset) : now);
    }
}
