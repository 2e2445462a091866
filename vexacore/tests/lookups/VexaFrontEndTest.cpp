// Front ends, ports, labels and published signals over the full model
// (ports A and B with four stimulating front ends, their processing
// modules, analog IO on the "Analog" port, digital IO on "Digital"), the
// examples on purpose-built fixtures, and the instrument error texts.
#include "LookupTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// Front end addresses carry the processor in the top byte, then the port, then the front end on
// that port, both counted from 0, and a channel counted from 1 in the low byte. So kB2 is
// processor 1, port B, second front end, and kA2 | 5 is the fifth channel of kA2. A zero low byte
// addresses the front end itself.
constexpr quint32 kA1 = 0x01000000u;  // processor 1, port A, front end 0
constexpr quint32 kA2 = 0x01000100u;
constexpr quint32 kB1 = 0x01010000u;
constexpr quint32 kB2 = 0x01010100u;

// The tests share one loaded cache, built once for the suite and read through const references, so
// no test depends on what another did before it.
class VexaFrontEndFull : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The model is kept beside the cache because G() reads property names from it while the
        // tests run.
        sModel = VexaCatalogFixture::Model(QStringLiteral("full"));
        ASSERT_TRUE(sModel);
        sCache = new VexaCatalogFixture;
        QString error;
        ASSERT_TRUE(sCache->LoadModel(*sModel, &error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete sCache;
        sCache = nullptr;
        sModel.reset();
    }
    // Turns a property name of the simulated model into its GUID on processor 1. A misspelt name
    // yields id 0, which is reported here with the name instead of surfacing as a puzzling lookup
    // failure later.
    static quint32 G(quint8 m, const QString& name)
    {
        const quint16 id = sModel->Processor(1)->Module(m)->names.value(name);
        EXPECT_NE(id, 0) << name.toStdString();
        // The GUID holds the processor in bits 24 to 31, the module in bits 16 to 23 and the
        // property id in the low 16 bits; casting one to quint16 therefore recovers the id.
        return Guid(1, m, id);
    }

    static VexaCatalogFixture* sCache;
    static SimModelPtr sModel;
};

VexaCatalogFixture* VexaFrontEndFull::sCache = nullptr;
SimModelPtr VexaFrontEndFull::sModel;

} // namespace

TEST_F(VexaFrontEndFull, FrontEndsOfTheProcessor)
{
    const VexaCache& c = *sCache;
    EXPECT_EQ(c.FrontEndModules(1), (QList<quint8>{1, 3, 5, 7, 11, 13, 33, 34}));
    // Listed in order of module id, not of address, so each entry lines up with the same position
    // in the module list above and in the serials below.
    const QList<quint32> fes{kA1, kA2, kB1, kB2, 0x01010300u, 0x01000300u, 0x01030000u, 0x01020000u};
    EXPECT_EQ(c.FrontEnds(1), fes);
    // Processor 0 means any processor. The model has just processor 1, so the answer is the same
    // as when it is named, and processor 2 gives an empty list.
    EXPECT_EQ(c.FrontEnds(0), fes);
    EXPECT_TRUE(c.FrontEnds(2).isEmpty());
    const QStringList serials{"K70116-0101v3.17", "K70122-0102v3.17", "K70179-0103v3.17", "K70146-0104v3.17",
                              "K70128-0111v1.3",  "K70116-0106v3.17", "K70137-0033v1.4",  "K70129-0034v1.2"};
    EXPECT_EQ(c.FrontEndSerials(0), serials);
    // Covers the four stimulating front ends, which sit at the odd module ids: k = 2 is kB1 and
    // module 5.
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(c.FrontEndAddrFromSerial(serials[k], 0), fes[k]);
        EXPECT_EQ(c.FrontEndAddrFromSerial(serials[k], 1), fes[k]);
        EXPECT_EQ(c.FrontEndAddrToSerial(fes[k]), serials[k]);
        EXPECT_EQ(c.FrontEndModuleID(fes[k]), 2 * k + 1);
        EXPECT_EQ(c.FrontEndModuleID(fes[k] | 7), 2 * k + 1);  // the pin byte is not looked at
        EXPECT_TRUE(c.FrontEndHasStim(fes[k]));
    }
    // The lookup wants the whole text with its version part; the bare part and serial number finds
    // nothing and gives address 0.
    EXPECT_EQ(c.FrontEndAddrFromSerial(QStringLiteral("K70116-0101"), 0), 0u);
    EXPECT_EQ(c.FrontEndAddrFromSerial(serials[0], 2), 0u);
    // No module has channels on port index 4, and module 0 is the answer for "none".
    EXPECT_EQ(c.FrontEndModuleID(0x01040000u), 0);
    EXPECT_FALSE(c.FrontEndHasStim(0x01030000u));

    // The key packs port and front end as port * 4 + front end. Port B, second front end, is 1 * 4
    // + 1 = 5, and the analog port 3 starts at 12. A stimulating front end brings along the module
    // with the next id, while 33 and 34 stand alone.
    QMultiMap<quint8, quint8> byKey;
    // The first element spells out the pair type so that the bare braces after it can be deduced.
    for (auto kv : {std::pair<quint8, quint8>{0, 1}, {0, 2}, {1, 3}, {1, 4}, {4, 5}, {4, 6}, {5, 7}, {5, 8}, {7, 11},
                    {7, 12}, {3, 13}, {3, 14}, {12, 33}, {8, 34}})
        byKey.insert(kv.first, kv.second);
    const QMultiMap<quint8, quint8> got = c.ModulesByFrontEnd(1);
    // QMultiMap returns the values of one key with the latest insertion first, so both sides are
    // sorted and insertion order does not matter.
    for (quint8 key : byKey.uniqueKeys()) {
        QList<quint8> want = byKey.values(key);
        QList<quint8> have = got.values(key);
        std::sort(want.begin(), want.end());
        std::sort(have.begin(), have.end());
        EXPECT_EQ(have, want) << int(key);
    }
    // The loop looks just at expected keys; comparing the sizes catches surplus entries under
    // other keys.
    EXPECT_EQ(got.size(), byKey.size());
    EXPECT_EQ(c.ModulesForFrontEnd(1, 0, 1), (QList<quint8>{3, 4}));
    EXPECT_EQ(c.ModulesForFrontEnd(1, 3, 0), QList<quint8>{33});
    EXPECT_TRUE(c.ModulesForFrontEnd(255, 0, 0).isEmpty());

    EXPECT_EQ(c.Port(1, 5), 1);
    EXPECT_EQ(c.Slot(1, 7), 1);
    EXPECT_EQ(c.Port(1, 2), 0);  // no channels
    // The static overloads unpack such a key without a cache: 5 / 4 = 1 is the port and 5 % 4 = 1
    // the slot.
    EXPECT_EQ(VexaCache::Port(quint8(5)), 1);
    EXPECT_EQ(VexaCache::Slot(quint8(5)), 1);
    EXPECT_EQ(c.ModuleKnSn(1, 3), QStringLiteral("K70122-0102"));
    EXPECT_EQ(c.ModuleKnSn(Guid(1, 34, 0)), QStringLiteral("K70129-0034"));
    EXPECT_TRUE(c.ModuleKnSn(1, 2).isEmpty());
    // The property id in the GUID plays no part here; processor and module alone pick the hardware
    // text.
    EXPECT_EQ(c.ModuleKnSnHwFwStr(Guid(1, 5, 9)), serials[2]);
    int hw = -1;
    int fw = -1;
    ASSERT_TRUE(c.ModuleHwFw(1, 3, &hw, &fw));
    EXPECT_EQ(hw, 3);
    EXPECT_EQ(fw, 17);
    EXPECT_FALSE(c.ModuleHwFw(1, 2, &hw, &fw));
    // Both output pointers are required; a null one makes the call fail even though the module has
    // a version.
    EXPECT_FALSE(c.ModuleHwFw(1, 3, nullptr, &fw));
    EXPECT_EQ(c.ModuleLabel(Guid(1, 5, 0)), QStringLiteral("sorvel2+stim front end"));
    EXPECT_EQ(c.ModuleType(1, 34), 5);
    EXPECT_EQ(c.ModuleType(1, 99), 0xFFFF);
}

TEST_F(VexaFrontEndFull, StimulationOfFrontEndsAndChannels)
{
    const VexaCache& c = *sCache;
    EXPECT_TRUE(c.ModuleHasStim(1, 7));
    EXPECT_FALSE(c.ModuleHasStim(1, 8));
    EXPECT_TRUE(c.ModuleHasImpedance(1, 5));
    EXPECT_FALSE(c.ModuleHasImpedance(1, 33));

    struct Row
    {
        quint32 fe;
        float step, exhaust, ampMax;
        int steps;
    };
    // The last row pins down the fallbacks for an address without a module: step and exhaust are
    // 0, while the amplitude and step limits take default values instead of 0.
    const Row rows[] = {
        {kA1, 1.0f, 0.0f, 1500.0f, 100},      // garrit2+stim
        {kA2, 1.0f, 0.0f, 1500.0f, 100},      // tovik2+stim
        {kB1, 1.0f, 10000.0f, 15000.0f, 127}, // sorvel2+stim
        {kB2, 1.0f, 10000.0f, 250.0f, 127},   // garrit3+stim
        {0x01040000u, 0.0f, 0.0f, 100000.0f, 75},  // nobody: module 0
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.fe);
        EXPECT_FLOAT_EQ(c.FrontEndStimStep(r.fe), r.step);
        EXPECT_FLOAT_EQ(c.FrontEndExhaust(r.fe), r.exhaust);
        EXPECT_FLOAT_EQ(c.FrontEndStimAmpMax(r.fe), r.ampMax);
        EXPECT_EQ(c.FrontEndStimMaxCurrentStimStep(r.fe), r.steps);
        // A channel answers with the values of its front end, so setting the channel byte to 9
        // must not change the result.
        EXPECT_FLOAT_EQ(c.ChannelStimStep(r.fe | 9), r.step);
        EXPECT_FLOAT_EQ(c.ChannelStimAmpMax(r.fe | 9), r.ampMax);
    }
    EXPECT_FLOAT_EQ(c.FrontEndStimStep(QStringLiteral("K70179-0103v3.17")), 1.0f);
    EXPECT_FLOAT_EQ(c.FrontEndExhaust(QStringLiteral("K70179-0103v3.17")), 10000.0f);
    EXPECT_FLOAT_EQ(c.FrontEndExhaust(QStringLiteral("nobody")), 0.0f);
    EXPECT_FALSE(c.FrontEndLastStimResSelected(1, 1));

    // Channel 5 maps to index 4, since channel bytes count from 1 and the blocks from 0.
    EXPECT_EQ(c.ChannelStimPropGUID(kA2 | 5), G(3, "stim[4]"));
    EXPECT_EQ(c.ChannelStimPropGUID(0x01030001u), 0u);  // analog IO: no stimulation block
    EXPECT_EQ(c.ChannelStimCmd32Max(kA2 | 5), 248u);
    // Without a stimulation block the answer is the largest 32-bit value, so a caller cannot take
    // 0 for "none".
    EXPECT_EQ(c.ChannelStimCmd32Max(0x01030001u), 0xFFFFFFFFu);
    EXPECT_TRUE(c.ChannelHasStim(G(3, "phys[4]")));
    EXPECT_FALSE(c.ChannelHasStim(G(33, "phys[0]")));
    // The GUID has to be that of a physical channel; the stimulation property of the same channel
    // does not count.
    EXPECT_FALSE(c.ChannelHasStim(G(3, "stim[4]")));
    // Module 255 asks for all modules of the processor: five blocks of 32 channels. Naming a
    // module restricts the list to its own block.
    EXPECT_EQ(c.StimCtlPropGUIDs(1, 255).size(), 5 * 32);
    EXPECT_EQ(c.StimCtlPropGUIDs(1, 5).first(), G(5, "stim[0]"));
    EXPECT_TRUE(c.StimCtlPropGUIDs(1, 6).isEmpty());

    // The index is the position inside the module's channel block, 0 to 31 here, and -1 for a
    // property that is no physical channel. The reverse lookup gives null outside that range.
    EXPECT_EQ(c.PhysChanDescIdx(G(7, "phys[7]")), 7);
    EXPECT_EQ(c.PhysChanDescIdx(G(7, "stim[7]")), -1);
    EXPECT_EQ(c.PhysChanDescByIdx(1, 7, 7), reinterpret_cast<const VexaPhysicalChannelDesc*>(c.PropSHMEM(G(7, "phys[7]"))));
    EXPECT_EQ(c.PhysChanDescByIdx(1, 7, 32), nullptr);
    EXPECT_EQ(c.PhysChanDescByIdx(1, 7, -1), nullptr);
    // A spike signal of processing module 4 comes from front end 3's channel.
    EXPECT_EQ(c.SignalSource(1, 4, int(quint16(G(4, "spkSig[9]")))),
              reinterpret_cast<const VexaPhysicalChannelDesc*>(c.PropSHMEM(G(3, "phys[9]"))));
    EXPECT_EQ(c.SignalSource(1, 33, int(quint16(G(33, "sig[2]")))),
              reinterpret_cast<const VexaPhysicalChannelDesc*>(c.PropSHMEM(G(33, "phys[2]"))));
    // rawOn[0] exists but is an on/off property, not a signal, so it has no source.
    EXPECT_EQ(c.SignalSource(1, 4, int(quint16(G(4, "rawOn[0]")))), nullptr);
    EXPECT_EQ(c.PropType(G(3, "phys[0]")), Vexa::TypePhysicalChannelDesc);
    EXPECT_EQ(c.PropType(1, 3, 60000), 0);
}

TEST_F(VexaFrontEndFull, PortsLabelsAndChannels)
{
    const VexaCache& c = *sCache;
    EXPECT_EQ(c.PortLabels(1), (QStringList{"A", "B", "Digital", "Analog"}));
    // Ports lists the lettered ports by index and leaves out "Digital" and "Analog", although
    // these have labels at index 2 and 3.
    EXPECT_EQ(c.Ports(1), (QList<int>{0, 1}));
    EXPECT_EQ(c.PortLabel(1, 3), QStringLiteral("Analog"));
    // The capture has to be in place before the failing lookups, because their messages are
    // checked right after each call.
    LogCapture log;
    EXPECT_TRUE(c.PortLabel(1, 4).isEmpty());
    EXPECT_TRUE(log.Has("Port with idx[4] does not exist"));
    EXPECT_TRUE(c.PortLabel(9, 0).isEmpty());
    EXPECT_TRUE(log.Has("Could not find port labels for proc[9]"));

    EXPECT_EQ(c.FrontEndLabel(1, 1, false), QStringLiteral("A-1"));
    EXPECT_EQ(c.FrontEndLabel(1, 3, true), QStringLiteral("Port-A Slot-2"));
    EXPECT_EQ(c.FrontEndLabel(1, 8, false), QStringLiteral("B-2"));  // a processing module
    EXPECT_EQ(c.FrontEndLabel(1, 33, true), QStringLiteral("Port-Analog Slot-1"));
    EXPECT_TRUE(c.FrontEndLabel(1, 0, false).isEmpty());

    // Signals: the address of the channel feeding them.
    EXPECT_EQ(c.SignalHwAddress(StreamGuid(1, 2, 1) | 4), QStringLiteral("1.A.1.005"));
    EXPECT_EQ(c.SignalHwAddress(StreamGuid(1, 8, 3)), QStringLiteral("1.B.2.001"));
    EXPECT_EQ(c.SignalHwAddress(StreamGuid(1, 34, 1) | 4), QStringLiteral("1.Digital.1.005"));
    // Offset 40 lies beyond the 32 signals of the stream.
    EXPECT_TRUE(c.SignalHwAddress(StreamGuid(1, 2, 1) | 40).isEmpty());
    EXPECT_EQ(c.FrontEndIdx(StreamGuid(1, 2, 1) | 4), 0u);
    // The same port * 4 + front end packing as in the module map: module 8 sits on B-2, so 1 * 4 +
    // 1 = 5. All bits set means there is no such stream.
    EXPECT_EQ(c.FrontEndIdx(StreamGuid(1, 8, 36)), 5u);
    EXPECT_EQ(c.FrontEndIdx(StreamGuid(1, 8, 99)), 0xFFFFFFFFu);
    EXPECT_EQ(c.FrontEndChannelCnt(Guid(1, 2, 0)), 32u);
    EXPECT_EQ(c.FrontEndChannelCnt(Guid(1, 34, 0)), 5u);
    EXPECT_EQ(c.FrontEndChannelCnt(Guid(1, 0, 0)), 0u);
    // The result is the position of the stream among the module's streams with the same label.
    // Stream 1 is raw, 2 is LFP, 3 to 34 are the spikes and 35 to 66 the previews, so stream 67 is
    // the first id that does not exist.
    EXPECT_EQ(c.PinIdx(StreamGuid(1, 2, 1)), 0u);
    EXPECT_EQ(c.PinIdx(StreamGuid(1, 2, 5)), 2u);    // the third "Spike"
    EXPECT_EQ(c.PinIdx(StreamGuid(1, 2, 36)), 1u);   // the second "SpkPreview"
    EXPECT_EQ(c.PinIdx(StreamGuid(1, 2, 67)), 0xFFFFFFFFu);

    const QMultiHash<QString, quint32> byLabel = c.SignalsInFeByStreamLabel(kA2);
    // Five groups of 32 signals: three streams carry 32 signals each, and the 64 spike and preview
    // streams carry one each.
    EXPECT_EQ(byLabel.size(), 32 * 5);  // the front end's stream; raw, LFP, 32 spike and 32 preview streams
    EXPECT_EQ(byLabel.count(QStringLiteral("Spike")), 32);
    EXPECT_TRUE(byLabel.contains(QStringLiteral("Hardware Samples"), StreamGuid(1, 3, 1) | 31));

    // Electrode labels: the default while there is no map label.
    EXPECT_EQ(c.ChannelPhysLabel(kA2 | 5), QStringLiteral("elec37"));
    EXPECT_TRUE(c.ChannelPhysLabel(0x01030001u).isEmpty());  // "Analog In 1" is no electrode
    EXPECT_TRUE(c.ChannelPhysLabel(kA2).isEmpty());          // channel byte 0
    EXPECT_TRUE(c.ChannelPhysLabel(0xFF000001u).isEmpty());

    // AudioOutputs replaces the content of both lists and returns whether anything changed. The
    // first call swaps the stale 1 for two zeros and reports true; the second finds the same
    // values and reports false.
    QList<quint32> sources{1};
    QList<quint32> phys;
    EXPECT_TRUE(c.AudioOutputs(sources, phys));  // two audio outputs, not routed: the stale entry goes
    EXPECT_EQ(sources, (QList<quint32>{0, 0}));
    EXPECT_FALSE(c.AudioOutputs(sources, phys));
}

TEST_F(VexaFrontEndFull, PublishedSignals)
{
    const VexaCache& c = *sCache;
    // Raw on (the model's rawOn 1), previews off, the front ends' own stream off.
    EXPECT_TRUE(c.SignalIsPublished(StreamGuid(1, 2, 1) | 31));
    EXPECT_TRUE(c.SignalIsPublished(1, 4, 3, 0));
    EXPECT_FALSE(c.SignalIsPublished(StreamGuid(1, 2, 35)));
    EXPECT_FALSE(c.SignalIsPublished(StreamGuid(1, 1, 1)));
    // Offset 31 is the last signal of the stream and 32 the first one past it; a signal or stream
    // that does not exist counts as not published.
    EXPECT_FALSE(c.SignalIsPublished(StreamGuid(1, 2, 1) | 32));
    EXPECT_FALSE(c.SignalIsPublished(StreamGuid(1, 2, 99)));
    EXPECT_EQ(c.SignalPublishedPropSHMEM(StreamGuid(1, 2, 1) | 3),
              reinterpret_cast<const VexaBool*>(c.PropSHMEM(G(2, "rawOn[3]"))));
    EXPECT_EQ(c.SignalPublishedPropSHMEM(1, 2, 1, 32), nullptr);
    const QHash<quint32, const VexaBool*> all = c.SignalPublishedPropsSHMEM(1);
    // Front ends (the wireless one with its status signal), their processing
    // modules, the analog inputs at two rates, the digital inputs.
    EXPECT_EQ(all.size(), 6 * 32 + 1 + 6 * 4 * 32 + 2 * 16 + 5);
    EXPECT_EQ(all.value(StreamGuid(1, 6, 2) | 7), reinterpret_cast<const VexaBool*>(c.PropSHMEM(G(6, "lfpOn[7]"))));

    // The second argument is the module type, not a module id. Only signals switched on are
    // listed, which is why the previews give an empty list although their streams exist.
    EXPECT_EQ(c.PublishedSignalsOfType(1, 2, QStringLiteral("Spike")).size(), 4 * 32);
    EXPECT_EQ(c.PublishedSignalsOfType(1, 2, QStringLiteral("Spike")).first(), StreamGuid(1, 2, 3));
    EXPECT_EQ(c.PublishedSignalsOfType(1, 2, QStringLiteral("raw")).size(), 4 * 32);
    EXPECT_TRUE(c.PublishedSignalsOfType(1, 2, QStringLiteral("SpkPreview")).isEmpty());
    EXPECT_TRUE(c.PublishedSignalsOfType(1, 2, QStringLiteral("spike")).isEmpty());  // case matters
    EXPECT_EQ(c.PublishedSignalsOfType(1, 5, QString()).size(), 5);

    quint8 s = 0;
    // Goes from a switch back to the stream it controls: spikes start at stream 3, so spkOn[7]
    // belongs to stream 3 + 7 = 10. The stream number also comes back through the pointer.
    EXPECT_EQ(c.StreamDescPktFromSignalEnabledPropertySHMEM(c.PropPktSHMEM(G(2, "spkOn[7]")), &s),
              c.StreamDescPktSHMEM(1, 2, 10));
    EXPECT_EQ(s, 10);
}

// ---------------------------------------------------------------------------
// Purpose-built fixtures

namespace {

// Processor p: module 0 with the serial number given, then the modules.
std::unique_ptr<VexaCatalogFixture> Network(const QString& serial,
                                            const std::vector<std::pair<quint8, std::vector<QByteArray>>>& modules,
                                            quint8 p = 1, VexaCatalogFixture* into = nullptr)
{
    // Stays empty when the modules go into an existing fixture. The return value is then null and
    // the caller's own fixture holds the result.
    std::unique_ptr<VexaCatalogFixture> owned;
    if (!into) {
        owned = std::make_unique<VexaCatalogFixture>();
        into = owned.get();
    }
    // EXPECT is used because the fatal ASSERT macros need a function returning void.
    EXPECT_TRUE(into->AddModule(p, 0, Module0(serial, quint16(modules.size()))));
    for (const auto& m : modules)
        EXPECT_TRUE(into->AddModule(p, m.first, m.second));
    return owned;
}

// A front end of one model with a "Stim Resolution" combo box whose items
// refer to the steps given, the current one chosen.
std::vector<QByteArray> ModelFrontEnd(quint8 m, const QString& label, quint8 port, quint8 slot, quint16 current,
                                      const QString& hw = QStringLiteral("K70116-0001v3.17"))
{
    // The records point at each other by property id, so the order of the Single calls fixes the
    // numbers used below; inserting a property between them would shift the targets.
    ModuleMaker mk(label, hw, 1);
    mk.Block(Vexa::TypePhysicalChannelDesc, QStringLiteral("Physical Descriptor Block"),
             {PhysChan(QStringLiteral("elec1"), port, slot, 0)});
    // Scope and combo only reserve their ids here, since the scope must name the combo and the
    // combo must name its items, which come later.
    const int scope = mk.Single(QByteArray());  // filled below
    const int combo = mk.Single(QByteArray());
    // The two items get ids combo + 1 and combo + 2, and the two floats combo + 3 and combo + 4.
    // The first item thus refers to 2.5 and the second to 10.
    const int items = mk.Single(ComboItem(quint16(combo + 3)));
    mk.Single(ComboItem(quint16(combo + 4)));
    mk.Single(Float(2.5f));
    mk.Single(Float(10.0f));
    const int exScope = mk.Next();
    mk.Single(Scope(Vexa::TypeComboBox, quint16(exScope + 1), QStringLiteral("Stim Exhausting Resistor")));
    // This combo has one item and has it chosen, so the exhaust reads 2.5 whichever resolution is
    // current.
    mk.Single(Combo(0, quint16(items), 1));  // the exhaust points at the first step item
    std::vector<QByteArray> props = mk.Build(m);
    // Property ids index straight into the built records, so the two reserved places can now be
    // filled with the real contents.
    props[size_t(scope)] = Scope(Vexa::TypeComboBox, quint16(combo), QStringLiteral("Stim Resolution"));
    props[size_t(combo)] = Combo(current, quint16(items), 2);
    return props;
}

} // namespace

TEST(VexaFrontEndModels, AmplitudeLimitsByModelAndResolution)
{
    struct Row
    {
        const char* label;
        quint16 current;  // 1: the last of two resolutions
        int steps;
        float ampMax;
        bool stim;
    };
    // The step limit depends on the label and on whether the last resolution is chosen, and the
    // direction differs by model: garrit2 HC drops from 100 to 75, sorvel from 127 to 75. Matching
    // the label for these limits is case-sensitive, so the upper-case row gets the default 75 and
    // 100000.
    const Row rows[] = {
        {"garrit2+stim HC front end", 1, 75, 1500.0f, true},
        {"garrit2+stim HC front end", 0, 100, 1500.0f, true},
        {"EEG+tES stim front end", 0, 100, 5000.0f, true},
        {"sorvel+stim front end", 0, 127, 15000.0f, true},
        {"sorvel+stim front end", 1, 75, 15000.0f, true},
        {"garrit3+stim front end", 1, 127, 250.0f, true},
        {"GARRIT2+STIM FRONT END", 0, 75, 100000.0f, true},  // stim-capable in any case, no amplitude row
        {"garrit front end", 1, 75, 100000.0f, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.label) + " " + std::to_string(r.current));
        // At id 130, as a front end with a high module id.
        auto f = Network(QStringLiteral("K70101-1"), {{130, ModelFrontEnd(130, QLatin1String(r.label), 1, 2, r.current)}});
        const quint32 fe = 0x01010200u;
        EXPECT_EQ(f->FrontEndModuleID(fe), 130);
        EXPECT_EQ(f->FrontEndStimMaxCurrentStimStep(fe), r.steps);
        EXPECT_FLOAT_EQ(f->FrontEndStimAmpMax(fe), r.ampMax);
        EXPECT_EQ(f->ModuleHasStim(1, 130), r.stim);
        EXPECT_EQ(f->FrontEndLastStimResSelected(1, 130), r.current == 1);
        EXPECT_FLOAT_EQ(f->FrontEndStimStep(fe), r.current == 1 ? 10.0f : 2.5f);
        EXPECT_FLOAT_EQ(f->FrontEndExhaust(fe), 2.5f);
        // Checks processor and module of the target: processor 1 and module 130, which is 0x82,
        // give 0x0182.
        EXPECT_EQ(f->ModuleScopedPropTargetGUID(1, 130, QStringLiteral("Stim Resolution")) >> 16, 0x0182u);
    }
}

TEST(VexaFrontEndModels, HardwareVersionTexts)
{
    struct Row
    {
        const char* hw;
        const char* knSn;
        bool ok;
        int hwNo, fwNo;
    };
    // The serial part is whatever stands before the first "v", even if the version after it cannot
    // be used. The version needs exactly one "v" and two parts around one "."; parts that are not
    // numbers still succeed and read as 0.
    const Row rows[] = {
        {"K70116-0001v3.17", "K70116-0001", true, 3, 17},
        {"K70116-0001", "", false, 0, 0},          // no "v"
        {"K1v2v3.4", "K1", false, 0, 0},           // two "v"
        {"K1v3", "K1", false, 0, 0},               // no "."
        {"K1v3.4.5", "K1", false, 0, 0},           // three numbers
        {"K1vx.y", "K1", true, 0, 0},              // no numbers: 0
        {"K1V3.4", "", false, 0, 0},               // "V" is not "v"
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.hw);
        auto f = Network(QStringLiteral("K70101-1"), {{1, ModelFrontEnd(1, QStringLiteral("x"), 0, 0, 0, QLatin1String(r.hw))}});
        EXPECT_EQ(f->ModuleKnSnHwFwStr(1, 1), QLatin1String(r.hw));
        EXPECT_EQ(f->ModuleKnSn(1, 1), QLatin1String(r.knSn));
        // The -1 start values show that a failed parse leaves both outputs untouched.
        int hw = -1;
        int fw = -1;
        EXPECT_EQ(f->ModuleHwFw(1, 1, &hw, &fw), r.ok);
        EXPECT_EQ(hw, r.ok ? r.hwNo : -1);
        EXPECT_EQ(fw, r.ok ? r.fwNo : -1);
    }
    EXPECT_FALSE(VexaCache::ModuleHwFw(nullptr, nullptr, nullptr));
}

TEST(VexaFrontEndModels, NeighboursSerialsAndStimWords)
{
    // Module 3 stimulates, module 4 is analog IO on the same front end.
    ModuleMaker fe(QStringLiteral("garrit2+stim front end"), QStringLiteral("K70116-0003v3.17"), 2);
    fe.Block(Vexa::TypePhysicalChannelDesc, QStringLiteral("Physical Descriptor Block"),
             {PhysChan(QStringLiteral("elec1"), 1, 2, 0), PhysChan(QStringLiteral("elec2"), 1, 2, 1)});
    fe.Block(Vexa::TypeWordArray, QStringLiteral("Stim Control Descriptor Block"),
             {WordArray(2047, 0, 32), WordArray(16, Vexa::FlagNoStimulation)});
    ModuleMaker aio(QStringLiteral("analog IO front end"), QStringLiteral("K70116-0003v1.0"), 1, 4);
    aio.Block(Vexa::TypePhysicalChannelDesc, QStringLiteral("Physical Descriptor Block"),
              {PhysChan(QStringLiteral("Analog In 1"), 1, 2, 5)});
    auto f = Network(QStringLiteral("K70140-K70161"), {{3, fe.Build(3)}, {4, aio.Build(4)}, {5, aio.Build(5)}});
    // Module 4 appears twice: once as the module following front end 3 and once for its own
    // channel. The analog modules 4 and 5 add just themselves.
    EXPECT_EQ(f->ModulesForFrontEnd(1, 1, 2), (QList<quint8>{3, 4, 4, 5}));
    const QMultiMap<quint8, quint8> byKey = f->ModulesByFrontEnd(1);
    // Port 1, front end 2 packs to 1 * 4 + 2 = 6.
    EXPECT_EQ(byKey.values(6).size(), 4);

    // A second processor with the same serial: processor order decides.
    Network(QStringLiteral("K70101-2"), {{7, fe.Build(7)}}, 2, f.get());
    EXPECT_EQ(f->FrontEndAddrFromSerial(QStringLiteral("K70116-0003v3.17"), 0), 0x01010200u);
    EXPECT_EQ(f->FrontEndAddrFromSerial(QStringLiteral("K70116-0003v3.17"), 2), 0x02010200u);
    // One entry per front end module, not per distinct address: modules 3, 4 and 5 share an
    // address on processor 1, and module 7 is on processor 2.
    EXPECT_EQ(f->FrontEnds(0).size(), 4);

    EXPECT_EQ(f->ChannelStimCmd32Max(0x01010201u), 1023u);
    EXPECT_TRUE(f->ChannelHasStim(f->ChannelPhysPropGUID(0x01010201u)));
    EXPECT_EQ(f->ChannelStimPropGUID(0x01010202u), Guid(1, 3, 6));
    EXPECT_FALSE(f->ChannelHasStim(f->ChannelPhysPropGUID(0x01010202u)));  // its word array is flagged
    // Every front end of this network is at index 2 of port B, so index 0 has no module.
    EXPECT_FALSE(f->FrontEndHasStim(0x01010000u));

    // Port labels: the first of the part numbers in table order.
    EXPECT_EQ(f->PortLabels(1), (QStringList{"A", "B", "C", "D"}));
    EXPECT_EQ(f->Ports(1), (QList<int>{0, 1, 2, 3}));
    EXPECT_EQ(f->FrontEndLabel(1, 4, true), QStringLiteral("Port-B Slot-3"));
}

TEST(VexaFrontEndModels, UnknownPortsAndFrontEndsWithoutChannels)
{
    // Module 2 has no channels: it takes module 1's front end, B-3.
    ModuleMaker fe(QStringLiteral("tovik2+stim front end"), QStringLiteral("K1-1v1.1"), 1);
    fe.Block(Vexa::TypePhysicalChannelDesc, QStringLiteral("Physical Descriptor Block"),
             {PhysChan(QStringLiteral("elec1"), 1, 2, 0)});
    ModuleMaker proc(QStringLiteral("vuriz processing"), QString(), 0, 2);
    auto known = Network(QStringLiteral("K70110-9"), {{1, fe.Build(1)}, {2, proc.Build(2)}});
    EXPECT_EQ(known->FrontEndLabel(1, 2, false), QStringLiteral("B-3"));
    EXPECT_EQ(known->FrontEndLabel(1, 2, true), QStringLiteral("Port-B Slot-3"));

    // The same modules under a part number without port labels: lookups by label give empty
    // results, and front end labels put "Err" in place of both port and slot.
    auto unknown = Network(QStringLiteral("X99999"), {{1, fe.Build(1)}, {2, proc.Build(2)}});
    LogCapture log;
    EXPECT_TRUE(unknown->PortLabels(1).isEmpty());
    EXPECT_TRUE(unknown->Ports(1).isEmpty());
    EXPECT_TRUE(unknown->PortLabel(1, 0).isEmpty());
    EXPECT_TRUE(log.Has("Could not find port labels for proc[1]"));
    EXPECT_EQ(unknown->FrontEndLabel(1, 1, false), QStringLiteral("Err-Err"));
    EXPECT_EQ(unknown->FrontEndLabel(1, 2, true), QStringLiteral("Port-Err Slot-Err"));
    EXPECT_TRUE(VexaCache::PortLabels(nullptr).isEmpty());
    EXPECT_TRUE(VexaCache::PortLabel(nullptr, 0).isEmpty());
    // Given a descriptor instead of a processor number, the log message identifies the processor
    // by its name and serial number, as checked next.
    EXPECT_TRUE(unknown->PortLabel(unknown->ProcDescriptorSHMEM(1), 0).isEmpty());
    EXPECT_TRUE(log.Has("Could not find port labels for proc[OPX 128-X99999]"));
}

TEST(VexaFrontEndModels, SignalsStreamsAndAudioOutputs)
{
    // Processor 2 (ports A to D): a front end on port D, front end 3, with
    // pin 119; a processing module with three streams labelled alike and a
    // signal whose source is not a channel; an audio output.
    ModuleMaker fe(QStringLiteral("garrit front end"), QStringLiteral("K2-2v1.1"), 4);
    const int phys = fe.Block(Vexa::TypePhysicalChannelDesc, QStringLiteral("Physical Descriptor Block"),
                              {PhysChan(QStringLiteral("elec120"), 3, 3, 119)});
    // Ids of the signals and switches are computed ahead because the streams refer to them before
    // they are added. This holds only while the three blocks follow in this order with 3, 4 and 3
    // entries and nothing between them.
    const int streams = fe.Next();
    const int sig = streams + 3;
    const int onOff = sig + 4;
    // Stream 1 owns two signals, sig and sig + 1; streams 2 and 3 own one each, sig + 2 and sig +
    // 3.
    fe.Block(Vexa::TypeOutputStreamDesc, QStringLiteral("streams"),
             {TP::OutputStream(1, 1, quint16(sig), 2, QStringLiteral("same")),
              TP::OutputStream(1, 1, quint16(sig + 2), 1, QStringLiteral("same")),
              TP::OutputStream(1, 1, quint16(sig + 3), 1, QStringLiteral("same"))});
    // The second signal takes a switch as its source and names switch 60000, which does not exist.
    // Of the others, only the third refers to a switch that is on.
    fe.Block(Vexa::TypeSignalDesc, QStringLiteral("signals"),
             {TP::Signal(quint16(phys), 0, quint16(onOff)), TP::Signal(quint16(onOff), 0, 60000),
              TP::Signal(quint16(phys), 0, quint16(onOff + 1)), TP::Signal(quint16(phys), 0, quint16(onOff + 2))});
    fe.Block(Vexa::TypeBool, QStringLiteral("on/off"), {TP::Bool(false), TP::Bool(true), TP::Bool(false)});
    ModuleMaker audio(QStringLiteral("audio"), QString(), 1, 7);
    QByteArray out = TP::InputConnection(2, 1, 1, 1, QStringLiteral("Audio Out 1"));
    // The value written to this field comes back as the signal offset of the source: 0 for the
    // first output and 1 for the second.
    TP::Put16(out, AT(VexaInputConnectionDesc, sourceNetwork), 0);
    QByteArray out2 = TP::InputConnection(2, 1, 9, 1, QStringLiteral("Audio Out 2"));
    TP::Put16(out2, AT(VexaInputConnectionDesc, sourceNetwork), 1);
    audio.Block(Vexa::TypeInputConnectionDesc, QStringLiteral("inputs"), {out, out2});
    auto f = Network(QStringLiteral("K70101-2"), {{1, fe.Build(1)}, {9, audio.Build(9)}}, 2);

    // Port 3, front end 3 and pin 119 are each counted from 0 and print as D, 4 and 120.
    EXPECT_EQ(f->SignalHwAddress(StreamGuid(2, 1, 1)), QStringLiteral("2.D.4.120"));
    // The highest packed value for four ports: 3 * 4 + 3 = 15.
    EXPECT_EQ(f->FrontEndIdx(StreamGuid(2, 1, 1)), 15u);
    EXPECT_EQ(f->FrontEndIdx(StreamGuid(2, 1, 1) | 1), 0xFFFFFFFFu);  // fed by a Bool
    EXPECT_EQ(f->PinIdx(StreamGuid(2, 1, 3)), 2u);
    EXPECT_EQ(f->PinIdx(StreamGuid(2, 1, 1)), 0u);
    EXPECT_EQ(f->SignalSource(2, 1, sig), reinterpret_cast<const VexaPhysicalChannelDesc*>(f->PropSHMEM(Guid(2, 1, quint16(phys)))));

    // Type 1 modules' streams labelled "same": signal 1 of stream 1 has no
    // on/off property in the catalog and counts as published.
    EXPECT_EQ(f->PublishedSignalsOfType(2, 1, QStringLiteral("same")),
              (QList<quint32>{StreamGuid(2, 1, 1) | 1, StreamGuid(2, 1, 2)}));
    // The single-signal lookup answers differently for the same signal: without a switch to read
    // it reports false.
    EXPECT_FALSE(f->SignalIsPublished(StreamGuid(2, 1, 1) | 1));

    QList<quint32> sources;
    QList<quint32> physSources;
    EXPECT_TRUE(f->AudioOutputs(sources, physSources));
    // The second output names stream 9, which the module does not have. Its source is still
    // reported as configured, but its physical source is 0.
    EXPECT_EQ(sources, (QList<quint32>{StreamGuid(2, 1, 1), StreamGuid(2, 1, 9) | 1}));
    EXPECT_EQ(physSources, (QList<quint32>{Guid(2, 1, quint16(phys)), 0u}));
    EXPECT_FALSE(f->AudioOutputs(sources, physSources));
}

// ---------------------------------------------------------------------------
// Instrument error texts

TEST(VexaErrorTexts, MultiLineTexts)
{
    // Port and front end are given from 0 and printed from 1, and 255 prints as "-". The "%1" in
    // the message must survive, so the message text may not be treated as a format for later
    // arguments.
    const QString plain = VexaErrWrapper::ToStrBase(1, 30000, 2, 3, 0, 255, QStringLiteral("trip %1"), nullptr);
    EXPECT_EQ(plain, QStringLiteral("Error Type: [Digital Front End Trip]\n- - - - - - - - - - -\n Processor: [2]\n"
                                    "    Module: [3]\n      Port: [1]\n Front End: [-]\n     Clock: [30000]\n"
                                    "- - - - - - - - - - -\n [Message]: trip %1\n"));
    // The clock lies above the signed 32-bit range and must print as an unsigned number; an error
    // type without a name prints as "Unknown".
    const QString unknown = VexaErrWrapper::ToStrBase(12, 4000000000u, 1, 255, 2, 0, QString(), nullptr);
    EXPECT_TRUE(unknown.startsWith(QStringLiteral("Error Type: [Unknown]\n")));
    EXPECT_TRUE(unknown.contains(QStringLiteral("    Module: [-]\n")));
    EXPECT_TRUE(unknown.contains(QStringLiteral(" Front End: [1]\n")));
    EXPECT_TRUE(unknown.contains(QStringLiteral("     Clock: [4000000000]\n")));

    // With a cache: the port's label.
    auto full = std::make_unique<VexaCatalogFixture>();
    ASSERT_TRUE(full->LoadModel(QStringLiteral("full")));
    // Port index 3 prints as its label when the cache knows processor 1, and as the number 3 + 1 =
    // 4 without a cache.
    const VexaErrWrapper err(2, 10, 1, 33, 3, 0, QStringLiteral("overload"));
    EXPECT_TRUE(err.ToStr(full.get()).contains(QStringLiteral("      Port: [Analog]\n")));
    EXPECT_EQ(VexaErrWrapper::ToStr(&err, full.get()), err.ToStr(full.get()));
    EXPECT_TRUE(err.ToStr(nullptr).contains(QStringLiteral("      Port: [4]\n")));
    EXPECT_EQ(VexaErrWrapper::ToStr(static_cast<const VexaErrWrapper*>(nullptr), nullptr),
              QStringLiteral("Argument is not a valid VexaErrWrapper"));

    // Builds a raw record by byte offset; the message structure starts 12 bytes in, so the offsets
    // below are 12 larger than those inside VexaErrorMessage.
    QByteArray record = TP::Make(Vexa::TypePropertyListDesc, 40);
    TP::Put32(record, 16, 5);
    TP::Put32(record, 20, 77);
    TP::Put8(record, 25, 1);
    TP::Put8(record, 26, 1);
    TP::Put8(record, 27, 2);
    TP::Put16(record, 30, 3);
    TP::PutText(record, 32, QStringLiteral("crc"), 8);
    const auto* rec = reinterpret_cast<const VexaErrorMessage*>(record.constData() + 12);
    // The size passed excludes the 12 leading bytes as well, and the processor comes from the
    // argument 1.
    const QString text = VexaErrWrapper::ToStr(rec, record.size() - 12, 1, full.get());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Error Type: [Front End CRC Err]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("      Port: [B]\n Front End: [3]\n     Clock: [77]\n")));
    EXPECT_TRUE(text.endsWith(QStringLiteral(" [Message]: crc\n")));
    EXPECT_EQ(VexaErrWrapper::ToStr(nullptr, 0, 1, nullptr), QStringLiteral("Argument is not a valid VexaErrorMessage"));
}

namespace {

// A cache that has only the processor descriptors the server last received.
class DescriptorsOnly : public VexaCache
{
public:
    // The using declaration below makes the descriptor setter public, so the test can fill the
    // cache without loading any module.
    DescriptorsOnly() : VexaCache(QStringLiteral("descriptors"), 0) {}
    using VexaCache::StoreProcDescLOCAL;
};

} // namespace

TEST(VexaErrorTexts, PortFromTheLastReceivedDescriptor)
{
    DescriptorsOnly cache;
    std::vector<QByteArray> m0 = Module0(QStringLiteral("K70113-5"), 0);
    QByteArray pd = m0[2];
    // The first byte of the packet takes its size in 32-bit words; the record is stored directly
    // here, so the test sets it itself.
    pd[0] = char(pd.size() / 4);
    // Stored for processor 6 alone. Port index 4 then prints as that descriptor's label, while
    // processor 7 has no descriptor and falls back to the number 4 + 1 = 5.
    cache.StoreProcDescLOCAL(6, reinterpret_cast<const VexaConfigPacket*>(pd.constData()));
    EXPECT_TRUE(VexaErrWrapper::ToStrBase(3, 1, 6, 1, 4, 0, QStringLiteral("m"), &cache)
                    .contains(QStringLiteral("      Port: [Junctor]\n")));
    EXPECT_TRUE(VexaErrWrapper::ToStrBase(3, 1, 7, 1, 4, 0, QStringLiteral("m"), &cache)
                    .contains(QStringLiteral("      Port: [5]\n")));
}
