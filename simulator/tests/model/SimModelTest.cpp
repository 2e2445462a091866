// The shipped models, the encoder's byte layout and the layout validator.
#include "SimExpr.h"
#include "SimModelLoader.h"
#include "SimModelValidator.h"
#include "SimWire.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <set>

using W = SimWire;

namespace {

// Checks the shipped models, the packets encoded from them, the errors given for broken models and
// the expression evaluator. Tests on models load one by name and read its property packets at
// fixed byte offsets, following ids stored in one packet to the next. Tests on errors start from
// the JSON source of the small model, change one detail and look for a piece of the expected
// message. The offsets, ids and search strings are therefore tied to the model files, and an edit
// there can require an edit here.
const uint8_t* B(const QByteArray& a)
{
    return reinterpret_cast<const uint8_t*>(a.constData());
}

// Reads a text field of fixed width at byte offset off, so callers must give the full field width,
// not the length of the text they expect.
QString Text(const QByteArray& pkt, int off, int width)
{
    return QString::fromLatin1(W::GetText(B(pkt), off, width));
}

// Uses EXPECT because ASSERT macros need a function returning void. A failed load therefore
// returns null, and callers must follow with ASSERT_TRUE before using the model.
SimModelPtr Load(const QString& name)
{
    QStringList errors;
    SimModelPtr m = SimModelLoader::Load(name, &errors);
    EXPECT_TRUE(m) << errors.join('\n').toStdString();
    return m;
}

// The read error is dropped here; tests that edit the text first assert that it is not empty or
// that their search string occurs in it.
QByteArray SmallJson()
{
    QString e;
    return SimModelLoader::ReadSource("small", &e);
}

} // namespace

TEST(SimModel, ShippedModelsPassTheValidator)
{
    for (const QString& name : {QStringLiteral("small"), QStringLiteral("full"), QStringLiteral("stim"),
                                QStringLiteral("impedance")}) {
        SCOPED_TRACE(name.toStdString());
        SimModelPtr m = Load(name);
        ASSERT_TRUE(m);
        EXPECT_TRUE(SimModelValidator::Validate(*m).isEmpty());
        // The source files in the tree are what the library carries.
        QFile f(QStringLiteral(CORVANE_SOURCE_DIR "/simulator/models/%1.json").arg(name));
        // The comparison below is byte for byte, so a model file edited without rebuilding the
        // library fails, even where only white space differs.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QString e;
        EXPECT_EQ(f.readAll(), SimModelLoader::ReadSource(name, &e));
    }
    EXPECT_TRUE(SimModelLoader::BuiltInModels().contains("small"));
}

TEST(SimModel, FullModelContents)
{
    SimModelPtr m = Load("full");
    ASSERT_TRUE(m);
    const SimProcessorDef* p = m->Processor(1);
    ASSERT_TRUE(p);
    std::vector<int> ids;
    for (const SimModuleDef& md : p->modules)
        ids.push_back(md.id);
    // Vectors compare in order, so this fixes the sequence of modules as well as the set. Ids need
    // not be contiguous: 9 and 10 are absent.
    EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 33, 34}));
    const QByteArray& pd = p->Module(0)->props[p->ProcessorDescId()];
    // The 15 modules listed above less module 0 give 14.
    EXPECT_EQ(W::Get16(B(pd), 18), 14);   // active modules besides module 0
    // Two front ends of one part number, A-1 and A-4, with different serials.
    EXPECT_EQ(Text(p->Module(13)->props[0], 164, 128), "garrit2+stim front end");
    // This text is exactly 16 characters long and fills its field, leaving no room for a
    // terminator.
    EXPECT_EQ(Text(p->Module(1)->props[0], 308, 16), "K70116-0101v3.17");
    EXPECT_EQ(Text(p->Module(13)->props[0], 308, 16), "K70116-0106v3.17");
    // Byte 18 counts positions on a port from 0, so the front end at A-4 holds 3.
    EXPECT_EQ(p->Module(13)->props[p->Module(13)->names.value("phys[0]")][18], 3);
    // Its processing module publishes nothing.
    for (const SimStreamDef& s : p->Module(14)->streams) {
        // Both conditions are needed: a stream could publish because it is always on, or because
        // one of its on/off properties holds a nonzero value.
        EXPECT_FALSE(s.alwaysOn);
        for (uint16_t on : s.onOffIds)
            EXPECT_EQ(p->Module(14)->props[on][16], 0) << int(s.number);
    }
    // The port labels are derived from the text at offset 276, the field where the small model
    // carries its serial number.
    EXPECT_EQ(SimModelValidator::PortLabels(W::GetText(B(pd), 276, 128)),
              QStringList({"A", "B", "Digital", "Analog"}));

    // Front ends on ports A and B with stimulation- and impedance-capable labels.
    const QStringList labels = {"garrit2+stim front end", "tovik2+stim front end", "sorvel2+stim front end",
                                "garrit3+stim front end"};
    for (int k = 0; k < 4; ++k) {
        // Front ends have the odd ids 1, 3, 5 and 7, each followed by its processing module. For k
        // = 3 that is front end 7 on port 1 (B) at position 1, with processing module 8.
        const SimModuleDef* fe = p->Module(uint8_t(2 * k + 1));
        ASSERT_TRUE(fe);
        EXPECT_EQ(Text(fe->props[0], 164, 128), labels[k]);
        const QByteArray& ch = fe->props[fe->names.value("phys[0]")];
        EXPECT_EQ(ch[17], k / 2);
        EXPECT_EQ(ch[18], k % 2);
        // Stim Resolution: scope descriptor -> combo box -> item -> Float step.
        bool found = false;
        for (const QByteArray& pk : fe->props)
            if (uint8_t(pk[13]) == W::ModuleScopePropertyDesc && Text(pk, 24, 128) == "Stim Resolution") {
                // Offset 20 of the scope descriptor holds the id of the property it describes,
                // which indexes props directly. The type is asserted at each hop, before the next
                // id is read from a packet of the wrong layout.
                const QByteArray& combo = fe->props[W::Get16(B(pk), 20)];
                ASSERT_EQ(combo[13], W::ComboBox);
                // The selected item is the first item's id plus the selected index: with a first
                // id of 40 and index 2 it would be property 42.
                const QByteArray& item = fe->props[W::Get16(B(combo), 20) + W::Get16(B(combo), 16)];
                ASSERT_EQ(item[13], W::ComboBoxItem);
                const QByteArray& step = fe->props[W::Get16(B(item), 18)];
                ASSERT_EQ(step[13], W::Float);
                EXPECT_FLOAT_EQ(W::GetF32(B(step), 16), 1.0f);
                found = true;
            }
        // Without this check a missing or renamed descriptor would let the loop pass having tested
        // nothing.
        EXPECT_TRUE(found);
        // Its processing module: raw, LFP, 32 Spike and 32 SpkPreview streams.
        const SimModuleDef* proc = p->Module(uint8_t(2 * k + 2));
        // 1 + 1 + 32 + 32 = 66 streams, so indices 2 to 33 are Spike and 34 to 65 are SpkPreview.
        // Channel 5 is thus stream 7 and stream 39 in the checks below.
        ASSERT_EQ(proc->streams.size(), 66u);
        EXPECT_EQ(Text(proc->props[proc->streams[2].descId], 32, 128), "Spike");
        EXPECT_EQ(Text(proc->props[proc->streams[34].descId], 32, 128), "SpkPreview");
        // Spike and preview of one channel share their source.
        EXPECT_EQ(proc->streams[2 + 5].sources, proc->streams[34 + 5].sources);
        // Source 5 of the raw stream is also the first source of spike channel 5, so both are fed
        // by the same signal.
        EXPECT_EQ(proc->streams[0].sources[5], proc->streams[2 + 5].sources[0]);
    }
    const SimModuleDef* dio = p->Module(34);
    ASSERT_TRUE(dio);
    EXPECT_EQ(dio->PropType(53), W::Int);
    const SimStreamDef* events = dio->Stream(1);
    ASSERT_TRUE(events);
    EXPECT_EQ(events->dataType, W::NevLegacy);
    EXPECT_EQ(Text(dio->props[events->descId], 32, 128), "NEV Legacy Events");
}

// What a configuration restore may send: settings are mutable unless they
// take no requests (results, computed status, fixed filters: no flags),
// descriptors carry no flags but outputs (settable input connections) are
// mutable, triggers and the stimulation switch are never restored, and the
// full model has a setting for each other mix of no-restore, inactive and
// hidden.
TEST(SimModel, FlagsSayWhatARestoreMaySend)
{
    for (const QString& name : {QStringLiteral("small"), QStringLiteral("full")}) {
        SCOPED_TRACE(name.toStdString());
        SimModelPtr m = Load(name);
        ASSERT_TRUE(m);
        // Multisets keep duplicates, so 32 equal triggers in one module must be matched by 32
        // expected entries, not just one.
        std::multiset<int> mixes, want;
        // Packs the module id above the flag bits: module 34 with flags 9 becomes 34 * 256 + 9 =
        // 8713. The same packing is used for mixes, and the two must stay alike.
        auto add = [&want](int mod, int flags, int n) {
            for (int k = 0; k < n; ++k)
                want.insert(mod << 8 | flags);
        };
        for (const SimModuleDef& md : m->Processor(1)->modules) {
            for (size_t id = 0; id < md.props.size(); ++id) {
                const uint8_t type = md.PropType(uint16_t(id));
                const uint16_t flags = W::Get16(B(md.props[id]), 14);
                if (W::IsDescriptor(type)) {
                    // An output is recognised by " Out " in the label of its input connection
                    // descriptor, so renaming such a label changes the flag expected here.
                    const bool output = type == W::InputConnectionDesc && Text(md.props[id], 24, 128).contains(" Out ");
                    EXPECT_EQ(flags & W::kFlagMutable, output ? W::kFlagMutable : 0) << int(md.id) << "." << id;
                    continue;
                }
                if (md.IsReadOnly(uint16_t(id))) {
                    // The whole flag word must be 0 for a read-only property, not just the mutable
                    // bit.
                    EXPECT_EQ(flags, 0) << int(md.id) << "." << id;
                    continue;
                }
                EXPECT_TRUE(flags & W::kFlagMutable) << int(md.id) << "." << id;
                // Settings that are mutable and nothing else are left out; only the unusual mixes
                // are counted against want. Bits above the low four are ignored here.
                if ((flags & 0xF) != W::kFlagMutable)
                    mixes.insert(md.id << 8 | (flags & 0xF));
            }
            // Triggers: auto-threshold per spike channel, impedance cycle,
            // fast settle, implant search; the inactive raw filter selector.
            if (!md.spikeChannels.empty()) {
                // Flags 3 are mutable plus no-restore, and 5 are mutable plus inactive, which is
                // the filter selector's case.
                add(md.id, 0x0003, 32);
                add(md.id, 0x0005, 1);
            }
            if (md.impedance.Present())
                add(md.id, 0x0003, 1);
            // The expected triggers follow from what each module contains, so one set of rules
            // serves both models.
            if (md.ScopedProperty("Fast Settle Trigger"))
                add(md.id, 0x0003, 1);
            if (md.wireless.Present())
                add(md.id, 0x0003, 1);
        }
        const SimModuleDef* m0 = m->Processor(1)->Module(0);
        for (const char* trigger : {"stimEnable", "stimTrigger"})
            EXPECT_EQ(W::Get16(B(m0->props[m0->names.value(trigger)]), 14), 0x0003) << trigger;
        // The two triggers just checked by name also turn up in the walk over all modules, so they
        // must be entered in want as well.
        add(0, 0x0003, 2);
        if (name == "full") {
            // The auto-threshold "Re-Apply" and the restart trigger of module 0.
            for (const char* trigger : {"atTrigger", "restart"})
                EXPECT_EQ(W::Get16(B(m0->props[m0->names.value(trigger)]), 14), 0x0003) << trigger;
            add(0, 0x0003, 2);
            // Together with the plain triggers' 3, these six values complete the seven mixes of
            // the no-restore, inactive and hidden bits on a mutable setting.
            for (int mix : {0x0005, 0x0007, 0x0009, 0x000B, 0x000D, 0x000F})
                add(0, mix, 1);
            // This is the ADC selector of the digital front end, which is mutable but hidden.
            add(34, 0x0009, 1);
        }
        // Equality works both ways: a setting with an unexpected mix fails just as a missing
        // trigger does.
        EXPECT_EQ(mixes, want);
        // Every front end measures impedance; the fast-settle models settle.
        EXPECT_TRUE(m->Processor(1)->Module(1)->ScopedProperty("Fast Settle Trigger"));
        // Module 11 is tested for null first because the small model need not have it; wireless
        // equipment is expected in the full model only.
        EXPECT_EQ(name == "full", bool(m->Processor(1)->Module(11) && m->Processor(1)->Module(11)->wireless.Present()));
    }
}

// Module-scope descriptors stand in their block; every front end has an
// ADC selector whose items refer to integer and float properties, hidden on
// the digital one; the calibration and the digital output keep their place.
TEST(SimModel, ModuleScopeBlockAndAdcSelector)
{
    SimModelPtr m = Load("full");
    ASSERT_TRUE(m);
    const SimProcessorDef* p = m->Processor(1);
    for (const SimModuleDef& md : p->modules) {
        SCOPED_TRACE(int(md.id));
        QStringList labels;
        // Property 0 is the module descriptor, so the block descriptors take ids 1 to
        // BlockCount().
        for (uint16_t b = 1; b <= md.BlockCount(); ++b) {
            const QByteArray& blk = md.props[b];
            if (Text(blk, 32, 128) != "Module Properties Descriptor Block")
                continue;
            // A block stores the length of its run at offset 18 and the first id at offset 20; a
            // count of 3 starting at 12 covers 12, 13 and 14.
            for (int k = 0; k < W::Get16(B(blk), 18); ++k)
                labels << Text(md.props[W::Get16(B(blk), 20) + k], 24, 128);
        }
        const bool frontEnd = md.names.contains("phys[0]");
        // Comparing two booleans checks both directions: each front end has the selector, and no
        // other module does.
        EXPECT_EQ(labels.contains("ADC to Physical Units Selector"), frontEnd);
        EXPECT_EQ(labels.contains("Stim Calibration"), md.id == 3 || md.id == 7);
        if (md.id == 0) {
            EXPECT_TRUE(labels.contains("Stim Enable") && labels.contains("Stim Trigger"));
        }
        if (!frontEnd)
            continue;
        const QByteArray& combo = md.props[md.names.value("adcSelector")];
        ASSERT_EQ(combo[13], W::ComboBox);
        EXPECT_EQ(bool(W::Get16(B(combo), 14) & W::kFlagHidden), md.id == 34);
        std::set<int> types;
        // A combo box keeps its item count at offset 22 and its first item's id at offset 20. Each
        // item refers at offset 18 to the property holding its value.
        for (int k = 0; k < W::Get16(B(combo), 22); ++k) {
            const QByteArray& item = md.props[W::Get16(B(combo), 20) + k];
            ASSERT_EQ(item[13], W::ComboBoxItem);
            types.insert(md.PropType(W::Get16(B(item), 18)));
        }
        // Requires both types to occur and no third one; how many items have each type is left
        // open.
        EXPECT_EQ(types, (std::set<int>{W::Int, W::Float}));
    }
    // Pins the id itself, so a property inserted ahead of it in module 34 breaks this test and the
    // lookup of property 53 in FullModelContents.
    EXPECT_EQ(p->Module(34)->names.value("digitalOut"), 53);
}

// Every field of a few properties of the small model, read back at the
// offsets of the protocol's value tables.
TEST(SimModel, EncoderFollowsTheByteTables)
{
    SimModelPtr m = Load("small");
    ASSERT_TRUE(m);
    const SimProcessorDef* p = m->Processor(1);
    const SimModuleDef* m0 = p->Module(0);
    const SimModuleDef* fe = p->Module(1);
    const SimModuleDef* pr = p->Module(2);

    const QByteArray& d = fe->props[0];
    // The first byte gives the packet length in 4-byte words. The last text field read below ends
    // at byte 404, so it is at least 101 here.
    EXPECT_EQ(d[0] * 4, d.size());
    EXPECT_EQ(d[8], 1);
    EXPECT_EQ(d[9], 1);
    EXPECT_EQ(W::Get16(B(d), 10), 0);
    EXPECT_EQ(d[12], 1);                              // vendor
    EXPECT_EQ(d[13], W::ModuleDesc);
    EXPECT_EQ(d[16], 1);                              // the module's id
    EXPECT_EQ(d[17], 2);                              // Running
    EXPECT_EQ(W::Get16(B(d), 22), 1);                 // module type: front-end hardware
    const int blocks = W::Get16(B(d), 24);
    EXPECT_EQ(blocks, 11);
    EXPECT_EQ(W::Get16(B(d), 26), int(fe->props.size()));
    // The clock belongs to module 0, so the front end names it by a GUID built from processor,
    // module and property id, as a bare id would be ambiguous.
    EXPECT_EQ(W::Get32(B(d), 28), SimModel::Guid(1, 0, m0->names.value("clock[0]")));
    EXPECT_EQ(Text(d, 36, 128), "Quellspan");
    EXPECT_EQ(Text(d, 164, 128), "garrit2+stim front end");
    EXPECT_EQ(Text(d, 292, 16), "1.14.3");
    EXPECT_EQ(Text(d, 308, 16), "K70116-0101v3.17");
    EXPECT_EQ(Text(d, 324, 16), "1.0");
    EXPECT_EQ(Text(d, 340, 64), "Vexa 1.14");

    // Layout: descriptor, blocks 1..B, the runs in block order.
    const QByteArray& b1 = fe->props[1];
    EXPECT_EQ(b1[13], W::PropertyBlockDesc);
    EXPECT_EQ(b1[16], 1);
    EXPECT_EQ(b1[17], W::PhysicalChannelDesc);
    EXPECT_EQ(W::Get16(B(b1), 18), 32);
    // Id 0 is the descriptor and 1 to 11 are the blocks, so the first run starts at 12. Its 32
    // channels take ids 12 to 43, and the second block's run starts at 44.
    EXPECT_EQ(W::Get16(B(b1), 20), blocks + 1);
    EXPECT_EQ(Text(b1, 32, 128), "Physical Descriptor Block");
    EXPECT_EQ(W::Get16(B(fe->props[2]), 20), blocks + 1 + 32);   // stim words follow

    // Names and pins count from 0 but labels count from 1, so phys[4] is pin 4 and "elec5".
    const QByteArray& ch = fe->props[fe->names.value("phys[4]")];
    EXPECT_EQ(ch.size(), 300);
    EXPECT_EQ(ch[16], 1);                             // continuous
    EXPECT_EQ(W::Get16(B(ch), 20), 4);                // pin
    EXPECT_FLOAT_EQ(W::GetF32(B(ch), 32), 0.25f);
    EXPECT_EQ(Text(ch, 36, 8), "uV");
    EXPECT_EQ(Text(ch, 44, 128), "elec5");

    const QByteArray& stim = fe->props[fe->names.value("stim[0]")];
    EXPECT_EQ(W::Get16(B(stim), 16), 496);            // max length, in 16-bit words
    // The packet reserves its maximum length: 28 + 2 * 496 = 1020 bytes.
    EXPECT_EQ(stim.size(), 28 + 2 * 496);

    const SimStreamDef* raw = pr->Stream(1);
    ASSERT_TRUE(raw);
    const QByteArray& rd = pr->props[raw->descId];
    EXPECT_EQ(rd[16], W::Continuous);
    EXPECT_EQ(rd[17], 1);                             // period
    // The stream names its first signal's id here and the number of signals in the next field.
    EXPECT_EQ(W::Get16(B(rd), 18), pr->names.value("rawSig[0]"));
    EXPECT_EQ(W::Get16(B(rd), 20), 32);
    EXPECT_EQ(Text(rd, 28, 4), "uV");
    EXPECT_EQ(Text(rd, 32, 128), "raw");
    EXPECT_EQ(Text(rd, 160, 16), "raw");

    const QByteArray& sig = pr->props[pr->names.value("rawSig[3]")];
    // Each signal leads back to its origin: the input connection, its index within that input, and
    // the property that switches it on. The input in turn names the source module and stream,
    // checked further down.
    EXPECT_EQ(W::Get16(B(sig), 16), pr->names.value("input[0]"));
    EXPECT_EQ(W::Get16(B(sig), 18), 3);
    EXPECT_EQ(W::Get16(B(sig), 20), pr->names.value("rawOn[3]"));

    const QByteArray& in = pr->props[pr->names.value("input[0]")];
    EXPECT_EQ(in.size(), 152);
    EXPECT_EQ(in[16], W::Continuous);
    EXPECT_EQ(in[17], 1);
    EXPECT_EQ(in[18], 1);                             // source module: the front end
    EXPECT_EQ(in[19], 1);                             // its stream 1
    EXPECT_EQ(W::Get16(B(in), 20), 32);

    const QByteArray& clock = m0->props[m0->names.value("clock[0]")];
    EXPECT_EQ(W::Get32(B(clock), 16), SimModel::StreamGuid(1, 0, 1));
    // A thousand times the 30,000 ticks per second that the clock's own test relies on.
    EXPECT_EQ(W::Get32(B(clock), 20), 30000000u);

    const QByteArray& pd = m0->props[p->ProcessorDescId()];
    // The processor descriptor is the first property in the run of module 0's first block, so its
    // id moves with the number of blocks.
    EXPECT_EQ(p->ProcessorDescId(), W::Get16(B(m0->props[1]), 20));
    EXPECT_EQ(W::Get16(B(pd), 18), 2);
    EXPECT_EQ(Text(pd, 20, 128), "Quellspan");
    EXPECT_EQ(Text(pd, 276, 128), "K70110-00042");
    EXPECT_EQ(pd[533], 0);

    // The packed size of a module is the sum of its packets rounded to 8.
    int size = 0;
    // Each packet is rounded on its own before adding: a 300-byte packet counts 304, while one of
    // 152 bytes stays 152.
    for (const QByteArray& pk : pr->props)
        size += W::RoundUp8(pk.size());
    EXPECT_EQ(int(W::Get32(B(pr->props[0]), 32)), size);
}

TEST(SimModel, DataPacketSizesMatchTheRingSlots)
{
    // Float samples take twice the room of integer ones: 32 signals need 140 bytes against 76.
    // Digital and Digest expect -1 instead of a size.
    const struct
    {
        uint8_t type;
        int signalCount;
        int bytes;
    } rows[] = {
        {W::Continuous, 0, 12}, {W::Continuous, 1, 16},  {W::Continuous, 29, 72}, {W::Continuous, 30, 76},
        {W::Continuous, 31, 76}, {W::Continuous, 32, 76}, {W::Continuous, 128, 268}, {W::FloatData, 32, 140},
        {W::Spike, 1, 120},      {W::NevLegacy, 5, 28},   {W::Digital, 4, -1},      {W::Digest, 1, -1},
    };
    // The type is cast for the message because a uint8_t would be printed as a character.
    for (const auto& r : rows)
        EXPECT_EQ(W::DataPacketBytes(r.type, r.signalCount), r.bytes) << int(r.type) << " " << r.signalCount;
}

TEST(SimModel, ValidatorRefusesBrokenModels)
{
    const QByteArray base = SmallJson();
    ASSERT_FALSE(base.isEmpty());
    // Each row replaces one piece of the JSON text and names a fragment of the message it must
    // cause. The search strings include line breaks and indentation, so reformatting the small
    // model's source breaks them.
    const struct
    {
        const char* name;
        const char* from;
        const char* to;
        const char* error;
    } rows[] = {
        {"old software", "\"softwareVersion\": \"1.14.3\"", "\"softwareVersion\": \"1.13.0\"", "1.14"},
        {"unknown name", "\"firstItem\": \"@stimEnable\"", "\"firstItem\": \"@stimEnabel\"", "unknown name '@stimEnabel'"},
        {"module not running", "\"moduleType\": 1,", "\"moduleType\": 1, \"state\": 3,", "not Running"},
        {"no heartbeat", "\"alwaysOn\": true", "\"alwaysOn\": false", "heartbeat"},
        {"packets too long", "\"signalCount\": 32,\n              \"factor\": 0.25,\n              \"units\": \"uV\",\n              \"label\": \"raw\"",
         "\"signalCount\": 600,\n              \"factor\": 0.25,\n              \"units\": \"uV\",\n              \"label\": \"raw\"", "bytes"},
        {"on/off ids not consecutive", "\"onOff\": \"@sigOn[{i}]\"", "\"onOff\": \"@sigOn[{31-i}]\"", "consecutive"},
        {"unknown part number", "\"serialNumber\": \"K70110-00042\"", "\"serialNumber\": \"X-00042\"", "part number"},
        {"bad hardware version", "\"hardwareVersion\": \"{part}-{serial}v3.17\"", "\"hardwareVersion\": \"{part}-{serial}\"", "hardware version"},
        {"bad expression", "\"pin\": \"{i}\"", "\"pin\": \"{i/0}\"", "division by zero"},
        {"text too long", "{procPart}-{procSerial}v2.7", "{procPart}-{procSerial}-long-v2.7", "exceeds its field of 16"},
        {"not json", "\"processors\"", "processors", "not valid JSON"},
        {"impedance records not whole", "\"name\": \"impControl\",\n          \"maxLength\": 128",
         "\"name\": \"impControl\",\n          \"maxLength\": 126", "whole records"},
        {"a pulse that is no Bool", "\"name\": \"fsStimCustom\",", "\"name\": \"fsStimCustom\", \"pulse\": true,",
         "only a Bool"},
        {"link packets without a transceiver", "\"content\": \"lowpass\"", "\"content\": \"hwstatus\"", "link packets"},
        {"scope descriptor outside its block",
         "\"label\": \"Module Properties Descriptor Block\",\n          \"type\": \"ModuleScopePropertyDesc\",\n          \"name\": \"scope\",\n          \"items\": [\n            {\n              \"type\": \"ModuleScopePropertyDesc\",\n              \"label\": \"Stim Enable\"",
         "\"label\": \"Module Properties Block\",\n          \"type\": \"ModuleScopePropertyDesc\",\n          \"name\": \"scope\",\n          \"items\": [\n            {\n              \"type\": \"ModuleScopePropertyDesc\",\n              \"label\": \"Stim Enable\"",
         "outside the block \"Module Properties Descriptor Block\""},
        {"restorable trigger", "\"name\": \"stimTrigger\",\n          \"value\": 0,\n          \"flags\": 3",
         "\"name\": \"stimTrigger\",\n          \"value\": 0,\n          \"flags\": 1", "\"Stim Trigger\" starts or enables something"},
        {"unknown fragment", "\"fragment\": \"adcSelector\"", "\"fragment\": \"adcSelectr\"", "unknown fragment 'adcSelectr'"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh copy for each row keeps one row's damage out of the next.
        QByteArray json = base;
        // Without this, a search string that no longer occurs would leave the model intact, and
        // the failure would seem to come from the validator.
        ASSERT_TRUE(json.contains(r.from));
        json.replace(r.from, r.to);
        QStringList errors;
        EXPECT_FALSE(SimModelLoader::FromJson(json, &errors));
        // Only a fragment has to occur in the joined messages, so further errors caused by the
        // same edit do no harm.
        EXPECT_TRUE(errors.join('\n').contains(QLatin1String(r.error))) << errors.join('\n').toStdString();
    }
}

// A front end's version after its one "v": hardware.firmware, or a
// revision number of digits alone.
TEST(SimModel, FrontEndHardwareVersions)
{
    const QByteArray base = SmallJson();
    const QByteArray from = "\"hardwareVersion\": \"{part}-{serial}v3.17\"";
    ASSERT_TRUE(base.contains(from));
    const struct
    {
        const char* version;
        bool admitted;
    } rows[] = {
        {"{part}-{serial}v13", true},    {"{part}-{serial}v0", true},    {"{part}-{serial}", false},
        {"{part}-{serial}v", false},     {"{part}-{serial}v1v3", false}, {"{part}-{serial}v13a", false},
        {"{part}-{serial}v 13", false},
    };
    // Only the ending after {part}-{serial} varies. "v13" and "v0" pass as bare revision numbers,
    // while a missing v, a second v, a trailing letter, a space or no digits at all is refused.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.version);
        QByteArray json = base;
        json.replace(from, "\"hardwareVersion\": \"" + QByteArray(r.version) + "\"");
        QStringList errors;
        EXPECT_EQ(bool(SimModelLoader::FromJson(json, &errors)), r.admitted) << errors.join('\n').toStdString();
        if (!r.admitted)
            EXPECT_TRUE(errors.join('\n').contains("hardware version")) << errors.join('\n').toStdString();
    }
}

// A fragment that names itself ten times over is refused, not expanded
// until memory runs out.
TEST(SimModel, NestedFragmentsAreBounded)
{
    // QJsonObject hands out copies, so each changed level has to be inserted back into its parent,
    // from the innermost outwards, or the edit would be lost.
    QJsonObject root = QJsonDocument::fromJson(SmallJson()).object();
    QJsonObject fragments = root.value("fragments").toObject();
    QJsonArray loop;
    // Every level multiplies the entries by ten, so five levels would already make 100,000, beyond
    // the limit of 65,535.
    for (int k = 0; k < 10; ++k)
        loop.append(QJsonObject{{"fragment", "loop"}});
    fragments.insert("loop", loop);
    root.insert("fragments", fragments);
    QJsonObject templates = root.value("templates").toObject();
    QJsonObject fe = templates.value("fe32").toObject();
    QJsonArray singletons = fe.value("singletons").toArray();
    // Using the fragment in a template makes the loader expand it; merely defining it might not.
    singletons.append(QJsonObject{{"fragment", "loop"}});
    fe.insert("singletons", singletons);
    templates.insert("fe32", fe);
    root.insert("templates", templates);
    QStringList errors;
    EXPECT_FALSE(SimModelLoader::FromObject(root, &errors));
    // Either limit may be reached first, so both messages are accepted. Only the first three
    // errors are printed, to keep the output short.
    EXPECT_TRUE(errors.join('\n').contains("nests too deep") || errors.join('\n').contains("more than 65535 entries"))
        << errors.mid(0, 3).join('\n').toStdString();
}

TEST(SimModel, DeclaredIdsAreChecked)
{
    QByteArray json = SmallJson();
    const QByteArray from = "\"name\": \"stimTrigger\",";
    ASSERT_TRUE(json.contains(from));
    QStringList errors;
    // The copy is taken before json is changed, so each edit starts from the unmodified source.
    QByteArray ok = json;
    // A declared id is a check on the layout, not a request: 13 agrees with the computed id,
    // whereas 14 below is refused. Adding a property ahead of stimTrigger would shift both
    // numbers.
    ok.replace(from, from + " \"id\": 13,");
    EXPECT_TRUE(SimModelLoader::FromJson(ok, &errors)) << errors.join('\n').toStdString();
    json.replace(from, from + " \"id\": 14,");
    EXPECT_FALSE(SimModelLoader::FromJson(json, &errors));
    EXPECT_TRUE(errors.join('\n').contains("the model says id 14 but the layout gives 13"));
}

TEST(SimExpr, SubstitutesAndEvaluates)
{
    SimExpr::Vars vars;
    vars.insert("i", 3);
    vars.insert("n", 4);
    vars.insert("label", "garrit");
    // Text that is one braced expression keeps the type of its result, so "{i+32}" gives the
    // number 35, while "elec{n}" gives a string. "{(2+3)*4%7}" is 20 % 7 = 6, which shows that *
    // and % group from the left.
    const struct
    {
        const char* text;
        QJsonValue value;
    } rows[] = {
        {"{i+32}", 35},        {"elec{n}", "elec4"},    {"{(2+3)*4%7}", 6}, {"{-i*2}", -6},
        {"{label} front end", "garrit front end"}, {"{label}", "garrit"}, {"no braces", "no braces"},
        {"{ n / 2 }", 2},
    };
    for (const auto& r : rows) {
        QString e;
        EXPECT_EQ(SimExpr::Substitute(QString::fromLatin1(r.text), vars, &e), r.value) << r.text;
        EXPECT_TRUE(e.isEmpty()) << e.toStdString();
    }
    const struct
    {
        const char* text;
        const char* error;
    } bad[] = {
        {"{k}", "unknown variable 'k'"}, {"{i/0}", "division by zero"}, {"{i+", "unclosed"},
        {"{label+1}", "not a number"},   {"{(i}", "missing ')'"},       {"{i i}", "unexpected"},
    };
    for (const auto& r : bad) {
        QString e;
        // The returned value is ignored; a failure is judged by the error text alone, which the
        // earlier rows require to stay empty on success.
        SimExpr::Substitute(QString::fromLatin1(r.text), vars, &e);
        EXPECT_TRUE(e.contains(QLatin1String(r.error))) << r.text << ": " << e.toStdString();
    }
}
