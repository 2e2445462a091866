// The stimulation model as the stimulation editors meet it: opxsim and the
// server host as child processes, this process an application whose cache
// lookups read each stimulating front end, before and after requests that
// pick its last resolution and each exhaust resistor.
#include "LiveNetwork.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <vector>

namespace {

// One stimulating front end of the model, and what the lookups give for it.
struct Unit
{
    const char* name;
    quint32 address;        // processor 1, port, slot, channel 0
    quint8 module;
    const char* serial;
    float step;             // at the model's resolution; 0 without one
    float lastStep;         // with the last resolution chosen
    float ampMax;
    int steps;              // usable amplitude steps, then with the last resolution
    int lastSteps;
    std::vector<float> exhaust;  // the resistor's choices; none without one
};

constexpr quint32 Fe(quint32 port, quint32 slot)
{
    return 1u << 24 | port << 16 | slot << 8;
}

const Unit kUnits[] = {
    {"WorkedExampleFirst", Fe(0, 1), 1, "K70179-0042v13", 1.0f, 20.0f, 15000.0f, 127, 127, {100.0f, 1000.0f, 10000.0f}},
    {"WorkedExampleSecond", Fe(1, 0), 3, "K70116-0007v11", 0.5f, 10.0f, 250.0f, 127, 127, {}},
    {"ExhaustFirst", Fe(0, 2), 5, "K70146-0051v3.17", 1.0f, 20.0f, 1500.0f, 100, 75, {5000.0f, 10000.0f, 1e9f}},
    {"ExhaustSecond", Fe(0, 3), 7, "K70146-0052v3.17", 1.0f, 20.0f, 1500.0f, 100, 75, {5000.0f, 10000.0f, 1e9f}},
    {"PhaseStep", Fe(1, 1), 9, "K70167-0061v3.17", 5.0f, 100.0f, 15000.0f, 127, 75, {}},
    {"TypedStepFirst", Fe(2, 0), 11, "K70107-0071v3.17", 0.0f, 0.0f, 100000.0f, 75, 75, {}},
    {"TypedStepSecond", Fe(2, 1), 13, "K70107-0072v3.17", 0.0f, 0.0f, 100000.0f, 75, 75, {}},
    {"TypedStepOther", Fe(2, 2), 15, "K70104-0081v3.17", 0.0f, 0.0f, 1500.0f, 100, 100, {}},
    {"NoStep", Fe(2, 3), 17, "K70188-0091v3.17", 0.0f, 0.0f, 5000.0f, 100, 100, {}},
};

// One network for the cases of a suite: each case changes only its own
// front end.
class StimModelSession : public TestUtil::LiveNetworkSuite<StimModelSession>
{
protected:
    static void SetUpTestSuite()
    {
        StartNetwork(QStringLiteral("stim"));
    }
    void SetUp() override
    {
        ASSERT_TRUE(sNet) << sWhy;
    }

    // Requests item `item` of a front end's combo box and waits for the
    // acknowledgement to reach the cache.
    static bool Choose(quint32 combo, quint16 item)
    {
        alignas(4) quint8 pkt[kVexaMaxPacketBytes] = {};
        if (!sNet->client->PropPkt(combo, pkt))
            return false;
        reinterpret_cast<VexaComboBox*>(pkt + kVexaPropertyOffset)->currentItem = item;
        if (!VexaCache::SendConfigReq(reinterpret_cast<VexaConfigPacket*>(pkt), Vexa::AddressModeClear))
            return false;
        return TestUtil::WaitUntil(
            [&] {
                const auto* c = reinterpret_cast<const VexaComboBox*>(sNet->client->PropSHMEM(combo));
                return c && c->currentItem == item;
            },
            5000);
    }

};


class StimModelUnit : public StimModelSession, public ::testing::WithParamInterface<Unit>
{
};

} // namespace

TEST_P(StimModelUnit, Lookups)
{
    const Unit& u = GetParam();
    const VexaCache& c = *sNet->client;
    EXPECT_TRUE(c.FrontEndHasStim(u.address));
    EXPECT_EQ(c.FrontEndModuleID(u.address), u.module);
    EXPECT_EQ(c.FrontEndAddrToSerial(u.address), QString::fromLatin1(u.serial));
    EXPECT_EQ(c.FrontEndAddrFromSerial(QString::fromLatin1(u.serial), 0), u.address);

    const QList<quint32> channels = c.PhysChanPropGUIDs(1, u.module);
    EXPECT_EQ(channels.size(), 32);
    for (int k = 0; k < channels.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(c.ChannelHasStim(channels[k]));
        EXPECT_EQ(c.ChannelStimCmd32Max(u.address | quint32(k + 1)), 248u);
    }

    EXPECT_FLOAT_EQ(c.FrontEndStimStep(u.address), u.step);
    EXPECT_FLOAT_EQ(c.FrontEndStimAmpMax(u.address), u.ampMax);
    EXPECT_EQ(c.FrontEndStimMaxCurrentStimStep(u.address), u.steps);
    const quint32 resolution = sNet->Guid(u.module, "stimRes");
    EXPECT_EQ(resolution != 0, u.step > 0.0f);  // the instrument reports the step exactly where it has one
    if (resolution) {
        const auto* combo = reinterpret_cast<const VexaComboBox*>(c.PropSHMEM(resolution));
        ASSERT_TRUE(combo);
        ASSERT_TRUE(Choose(resolution, quint16(combo->itemCount - 1)));
        EXPECT_TRUE(c.FrontEndLastStimResSelected(1, u.module));
        EXPECT_FLOAT_EQ(c.FrontEndStimStep(u.address), u.lastStep);
        EXPECT_FLOAT_EQ(c.FrontEndStimStep(QString::fromLatin1(u.serial)), u.lastStep);
    }
    EXPECT_EQ(c.FrontEndStimMaxCurrentStimStep(u.address), u.lastSteps);

    const quint32 exhaust = sNet->Guid(u.module, "exhaust");
    EXPECT_EQ(exhaust != 0, !u.exhaust.empty());
    EXPECT_FLOAT_EQ(c.FrontEndExhaust(u.address), u.exhaust.empty() ? 0.0f : u.exhaust.front());
    for (size_t k = 0; exhaust && k < u.exhaust.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(Choose(exhaust, quint16(k)));
        EXPECT_FLOAT_EQ(c.FrontEndExhaust(u.address), u.exhaust[k]);
    }
}

INSTANTIATE_TEST_SUITE_P(Units, StimModelUnit, ::testing::ValuesIn(kUnits),
                         [](const ::testing::TestParamInfo<Unit>& info) { return std::string(info.param.name); });

// The processor and its front ends as a whole: four ports, the units in
// module order (the worked example's two first, as its file lists them),
// and only the heartbeat sending.
TEST_F(StimModelSession, ProcessorAndFrontEnds)
{
    const VexaCache& c = *sNet->client;
    EXPECT_EQ(c.PortLabels(1), (QStringList{"A", "B", "C", "D"}));
    EXPECT_EQ(c.Ports(1), (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(c.FrontEndAddrToSerial(16777472u), QStringLiteral("K70179-0042v13"));
    EXPECT_EQ(c.FrontEndAddrToSerial(16842752u), QStringLiteral("K70116-0007v11"));
    // A revision without "." gives no hardware and firmware numbers.
    int hw = -1, fw = -1;
    EXPECT_FALSE(c.ModuleHwFw(1, 1, &hw, &fw));
    EXPECT_TRUE(c.ModuleHwFw(1, 5, &hw, &fw));

    QList<quint32> units;
    for (const Unit& u : kUnits)
        units << u.address;
    EXPECT_EQ(c.FrontEnds(0), units);
    EXPECT_EQ(c.StimCtlPropGUIDs(1, 255).size(), 32 * int(units.size()));
    for (const char* label : {"Stim Enable", "Stim Trigger"})
        EXPECT_EQ(c.ModuleScopedPropDescsBySubLabel(1, 0, QString::fromLatin1(label)).size(), 1) << label;

    const QJsonObject status = sNet->sim.Run(QStringLiteral("status"));
    EXPECT_EQ(status.value("activeStreams").toInt(), 1) << QJsonDocument(status).toJson().toStdString();
}
