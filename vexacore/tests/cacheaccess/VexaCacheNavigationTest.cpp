// Walking a module's descriptors: over the full model (every stream, every
// signal traced to the physical channel the simulator feeds it from,
// module-scope settings, input connections, clock domains, readers), and
// the edge cases on small purpose-built fixtures.
#include "CacheTestSupport.h"
#include "VexaCatalogFixture.h"
#include "VexaModuleCatalog.h"
#include "VexaProp.h"
#include "VexaPropAttrList.h"
#include "VexaReader.h"
#include "VexaTestPackets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace TP = VexaTestPackets;

namespace {

// Label fields have a fixed width and may be filled to the last byte without a closing NUL. The
// bounded length keeps the read inside the field.
QString Label(const char* field, int width = kVexaLabelLen)
{
    return QString::fromLatin1(field, int(Vexa::strnlen(field, unsigned(width))));
}

class VexaCacheFullModel : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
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
    static quint16 Id(quint8 m, const char* name)
    {
        // An unknown name gives 0, the id of the module descriptor, so 0 can mean "not found". The
        // function returns a value and can only note the failure; the test goes on with id 0.
        const quint16 id = sModel->Processor(1)->Module(m)->names.value(QString::fromLatin1(name));
        EXPECT_NE(id, 0) << name;
        return id;
    }

    // Loaded once and shared by the tests of the suite. The stream reader test writes to its rings
    // and moves the processor clock, so other tests must not count on either being untouched.
    static VexaCatalogFixture* sCache;
    static SimModelPtr sModel;
};

VexaCatalogFixture* VexaCacheFullModel::sCache = nullptr;
SimModelPtr VexaCacheFullModel::sModel;

} // namespace

TEST_F(VexaCacheFullModel, StreamsOfEveryModuleAreTheModelsStreams)
{
    const VexaCache& c = *sCache;
    int total = 0;
    for (const SimModuleDef& mod : sModel->Processor(1)->modules) {
        const quint32 count = c.StreamCount(1, mod.id);
        EXPECT_EQ(count, quint32(mod.streams.size())) << int(mod.id);
        EXPECT_EQ(c.StreamDescPktsSHMEM(1, mod.id).size(), int(mod.streams.size()));
        EXPECT_EQ(c.StreamDescsSHMEM(Guid(1, mod.id, 0)).size(), int(mod.streams.size()));
        for (const SimStreamDef& s : mod.streams) {
            // A stream GUID has the processor in the top byte, then the module, then the stream
            // number. The low byte is left for a signal index.
            const quint32 sg = StreamGuid(1, mod.id, s.number);
            ASSERT_NE(c.StreamDescPktSHMEM(sg), nullptr);
            // Both lookups must arrive at the same address in shared memory, not just at equal
            // bytes.
            EXPECT_EQ(c.StreamDescPktSHMEM(sg), c.PropPktSHMEM(Guid(1, mod.id, s.descId)));
            EXPECT_EQ(c.StreamDescSHMEM(sg)->signalCount, s.signalCount);
            EXPECT_EQ(c.StreamDescSHMEM(1, mod.id, s.number), c.StreamDescSHMEM(sg));
        }
        // Module 0 is left out of the total because StreamGUIDs skips it when the module is the
        // wildcard 255. Asked for by its number, it does list its stream.
        if (mod.id != 0)
            total += int(mod.streams.size());
    }
    EXPECT_EQ(c.StreamGUIDs(1, 255).size(), total);
    // 255 as processor means all that are listed. With a single processor the result is the same
    // list in the same order.
    EXPECT_EQ(c.StreamGUIDs(255, 255), c.StreamGUIDs(1, 255));
    EXPECT_EQ(c.StreamGUIDs(1, 0), QList<quint32>{StreamGuid(1, 0, 1)});
    // 66 is the raw stream, the LFP stream, 32 spike and 32 preview streams. They are numbered
    // from 1, not from 0.
    EXPECT_EQ(c.StreamGUIDs(1, 2).size(), 66);
    EXPECT_EQ(c.StreamGUIDs(1, 2).first(), StreamGuid(1, 2, 1));
    EXPECT_EQ(c.StreamGUIDs(1, 2).last(), StreamGuid(1, 2, 66));

    // Labels: equal ignoring case; the first of StreamGUIDs order.
    EXPECT_EQ(c.StreamDescGUIDByLbl(1, 255, QStringLiteral("lfp")), StreamGuid(1, 2, 2));
    EXPECT_EQ(c.StreamDescGUIDByLbl(1, 6, QStringLiteral("SPIKE")), StreamGuid(1, 6, 3));
    // Part of a label is not enough here, and 0 reports that nothing was found. The sub-label
    // searches used for module settings do accept parts.
    EXPECT_EQ(c.StreamDescGUIDByLbl(1, 255, QStringLiteral("Spik")), 0u);
    EXPECT_EQ(c.StreamDescGUIDByLbl(1, 34, QStringLiteral("NEV Legacy Events")), StreamGuid(1, 34, 1));
}

TEST_F(VexaCacheFullModel, EventStreamsAreTheSpikeStreams)
{
    const VexaCache& c = *sCache;
    // raw, LFP, 32 spike and 32 spike preview streams: the previews are
    // continuous, the 32 spike streams the spike data.
    EXPECT_EQ(c.EventStreamIdx(StreamGuid(1, 2, 1)), 0xFFFFFFFFu);
    // The index counts the module's spike streams from 0, so stream 3 gives 0 and stream 34 gives
    // 34 - 3 = 31. Stream 35, the first preview, has no index and gives 0xFFFFFFFF.
    EXPECT_EQ(c.EventStreamIdx(StreamGuid(1, 2, 3)), 0u);
    EXPECT_EQ(c.EventStreamIdx(StreamGuid(1, 2, 34)), 31u);
    EXPECT_EQ(c.EventStreamIdx(StreamGuid(1, 2, 35)), 0xFFFFFFFFu);
    EXPECT_EQ(c.EventStreamIdx(StreamGuid(1, 1, 1)), 0xFFFFFFFFu);
    EXPECT_EQ(c.EventStreamDescsSHMEM(StreamGuid(1, 2, 3)).size(), 32);
    // The list holds the module's spike streams whichever of them is asked for, with the first one
    // in front. A continuous stream gives an empty list.
    EXPECT_EQ(c.EventStreamDescsSHMEM(StreamGuid(1, 2, 3)).first(), c.StreamDescPktSHMEM(1, 2, 3));
    EXPECT_TRUE(c.EventStreamDescsSHMEM(StreamGuid(1, 2, 1)).isEmpty());
}

TEST_F(VexaCacheFullModel, EverySignalTracesToThePhysicalChannelThatFeedsIt)
{
    const VexaCache& c = *sCache;
    unsigned char buf[kVexaMaxPacketBytes];
    int traced = 0;
    for (const SimModuleDef& mod : sModel->Processor(1)->modules) {
        for (const SimStreamDef& s : mod.streams) {
            const quint32 sg = StreamGuid(1, mod.id, s.number);
            EXPECT_EQ(c.SignalDescPktsSHMEM(sg).size(), int(s.signalCount));
            for (int i = 0; i < int(s.signalCount); ++i) {
                // The signal index goes into the low byte of the stream GUID. SignalDescPropGUID
                // turns this address into the GUID of the property that describes the signal, a
                // different number in the same format.
                const quint32 sig = sg | quint32(i);
                const quint32 desc = c.SignalDescPropGUID(sig);
                ASSERT_NE(desc, 0u);
                EXPECT_EQ(c.SignalDescPktSHMEM(sig), c.PropPktSHMEM(desc));
                // This overload copies the packet into the buffer, while the one above returns a
                // pointer into shared memory. Both must give the same bytes.
                ASSERT_TRUE(c.SignalDescPktSHMEM(sig, buf));
                EXPECT_EQ(PacketBytes(buf), PacketBytes(c.PropPktSHMEM(desc)));

                const quint32 src = c.SignalPhysSrcDescGUID(sig);
                // 0 would mean the trace broke off somewhere between the signal and its front end.
                ASSERT_NE(src, 0u) << std::hex << sig;
                EXPECT_EQ(c.PropSHMEM(src)->type, Vexa::TypePhysicalChannelDesc);
                // The simulator generates the signal from that channel's recipe.
                if (s.sources[size_t(i)] >= 0) {
                    // The model maps a physical channel's GUID to its waveform recipe. The default
                    // of -1 makes an unknown GUID fail, since the sources compared here are 0 or
                    // more.
                    EXPECT_EQ(sModel->waveformByGuid.value(src, -1), s.sources[size_t(i)]) << std::hex << sig;
                    ++traced;
                }
                quint8 srcModule = 0;
                unsigned int srcGuid = 0;
                // The cast keeps the low 16 bits of the GUID, which are the property id. Processor
                // and module are passed separately.
                ASSERT_TRUE(c.SigHasSrc(1, mod.id, quint16(desc), &srcModule, &srcGuid));
                EXPECT_EQ(srcGuid, src);
                // The shift leaves processor and module, and the cast to 8 bits then drops the
                // processor.
                EXPECT_EQ(srcModule, quint8(src >> 16));
                // On success the call returns the buffer it was given. It returns null when there
                // is no source, as SignalFromAnAbsentModule shows.
                EXPECT_EQ(c.SignalPhysSrcDescPkt(sig, buf), buf);
                EXPECT_EQ(PacketBytes(buf), PacketBytes(c.PropPktSHMEM(src)));
            }
        }
    }
    // Signals without a recipe skip the comparison, so this makes sure enough of them were really
    // compared.
    EXPECT_GT(traced, 500);

    // A spike signal of processing module 4 goes through its input
    // connection to front end 3's channel of the same index.
    const quint16 desc = Id(4, "spkSig[9]");
    quint8 srcModule = 0;
    unsigned int srcGuid = 0;
    ASSERT_TRUE(c.SigHasSrc(1, 4, desc, &srcModule, &srcGuid));
    EXPECT_EQ(srcModule, 3);
    EXPECT_EQ(srcGuid, Guid(1, 3, Id(3, "phys[9]")));
    // Front end 1 has 32 channels, so index 9 of front end 3 carries number 32 + 9 + 1 = 42.
    EXPECT_EQ(c.PhysChanLabel(srcGuid), QStringLiteral("elec42"));
    EXPECT_EQ(c.SignalSourceDescPkt(Guid(1, 4, desc)), PacketBytes(c.PropPktSHMEM(srcGuid)));
    ASSERT_TRUE(c.SignalSourceDescPkt(1, 4, desc, buf));
    EXPECT_EQ(PacketBytes(buf), PacketBytes(c.PropPktSHMEM(srcGuid)));
    // The pointer form leads to the property part, and is therefore compared with PropSHMEM and
    // not with PropPktSHMEM.
    EXPECT_EQ(c.SignalSourceDescSHMEM(1, 4, desc), c.PropSHMEM(srcGuid));

    // Signals by stream label.
    const QMultiHash<QString, quint32> byLabel = c.SignalsInModByStrmLabel(1, 2);
    // The 32 spike streams share one label and hold one signal each, while raw is one stream of 32
    // signals. Those 64 leave 64 of the 128 for the LFP and preview streams.
    EXPECT_EQ(byLabel.values(QStringLiteral("Spike")).size(), 32);
    EXPECT_EQ(byLabel.values(QStringLiteral("raw")).size(), 32);
    EXPECT_TRUE(byLabel.values(QStringLiteral("Spike")).contains(StreamGuid(1, 2, 34)));
    EXPECT_TRUE(byLabel.values(QStringLiteral("raw")).contains(StreamGuid(1, 2, 1) | 31));
    EXPECT_EQ(byLabel.size(), 128);
}

TEST_F(VexaCacheFullModel, ModuleScopeSettings)
{
    const VexaCache& c = *sCache;
    unsigned char buf[kVexaMaxPacketBytes];
    // This is a view of buf, not a copy. Each successful lookup replaces what it shows, so a label
    // has to be read before the next call.
    const auto* scope = reinterpret_cast<const VexaModuleScopePropertyDesc*>(buf);

    // Stim resolution, exhausting resistor, ADC selector, high-pass corner, three of impedance.
    EXPECT_EQ(c.ModuleScopedPropDescGUIDs(1, 5).size(), 7);
    // No exhausting resistor; eight of fast settle.
    EXPECT_EQ(c.ModuleScopedPropDescGUIDs(1, 1).size(), 14);
    // The sub-label may stand anywhere in the label, in either case, and the last argument is the
    // position among the matches counted from 0. If it is too large, the last match is taken, as
    // with 5 below.
    ASSERT_TRUE(c.ModuleScopedPropDescBySubLabel(1, 0, QStringLiteral("stim"), buf, 1));
    EXPECT_EQ(Label(scope->label), QStringLiteral("Stim Trigger"));
    ASSERT_TRUE(c.ModuleScopedPropDescBySubLabel(1, 0, QStringLiteral("STIM E"), buf, 0));
    EXPECT_EQ(Label(scope->label), QStringLiteral("Stim Enable"));
    ASSERT_TRUE(c.ModuleScopedPropDescBySubLabel(1, 0, QStringLiteral("stim"), buf, 5));
    EXPECT_EQ(Label(scope->label), QStringLiteral("Stim Trigger"));  // the last match
    EXPECT_FALSE(c.ModuleScopedPropDescBySubLabel(1, 0, QStringLiteral("laser"), buf, 0));
    // Without a buffer the call still says whether there is a match. PropPkt and
    // PropForCurComboItem, in contrast, return false for a null buffer.
    EXPECT_TRUE(c.ModuleScopedPropDescBySubLabel(1, 0, QStringLiteral("stim"), nullptr, 0));
    // An empty sub-label matches each of the module's scope descriptors.
    EXPECT_EQ(c.ModuleScopedPropDescsBySubLabel(1, 34, QString()).size(), 3);
    EXPECT_EQ(Label(c.ModuleScopedPropDescsBySubLabel(1, 34, QStringLiteral("parallel")).value(0)->label),
              QStringLiteral("Capture Any Parallel Bit Change"));
    // The result is the GUID of the property the descriptor points to, the one to write to, and
    // not that of the descriptor itself. 0 means that no label matched.
    EXPECT_EQ(c.ModuleScopedPropTargetGUID(1, 0, QStringLiteral("Stim Enable")), Guid(1, 0, Id(0, "stimEnable")));
    EXPECT_EQ(c.ModuleScopedPropTargetGUID(1, 5, QStringLiteral("exhausting")), Guid(1, 5, Id(5, "exhaust")));
    EXPECT_EQ(c.ModuleScopedPropTargetGUID(1, 5, QStringLiteral("nothing")), 0u);

    // The combo box's current item names the value behind it.
    ASSERT_TRUE(c.PropForCurComboItem(Guid(1, 5, 0), QStringLiteral("Stim Resolution"), buf));
    float value = 0;
    std::memcpy(&value, buf + 4, 4);
    EXPECT_EQ(buf[1], Vexa::TypeFloat);
    EXPECT_FLOAT_EQ(value, 1.0f);
    ASSERT_TRUE(c.PropForCurComboItem(Guid(1, 7, 0), QStringLiteral("exhausting"), buf));
    std::memcpy(&value, buf + 4, 4);
    EXPECT_FLOAT_EQ(value, 10000.0f);  // item 1 of three
    // Module 1 has no descriptor with this label. In the next line the label exists, but its
    // target is not a combo box. Both cases give false.
    EXPECT_FALSE(c.PropForCurComboItem(Guid(1, 1, 0), QStringLiteral("exhausting"), buf));
    EXPECT_FALSE(c.PropForCurComboItem(Guid(1, 0, 0), QStringLiteral("Stim Enable"), buf));  // a Bool
    EXPECT_FALSE(c.PropForCurComboItem(Guid(1, 5, 0), QStringLiteral("Stim Resolution"), nullptr));
}

namespace {

// The value of a wrapper's attribute by its label; empty when it has none.
QString Attribute(const VexaProp& w, const char* label)
{
    // The list may be null and so may a label in it. Both are tested before use, since strcmp must
    // not be given a null pointer.
    const VexaPropAttrList* list = w.AttributeList();
    for (int k = 0; list && k < list->Count(); ++k)
        if (list->LabelAt(k) && std::strcmp(list->LabelAt(k), label) == 0)
            return QString::fromLatin1(list->ValueAt(k));
    return QString();
}

} // namespace

// Module 0's global thresholding and restart trigger as the pages find them:
// the typed wrappers' "Property Label" and "First Item" over the simulator's
// packets, and the method's combo items by their texts.
TEST_F(VexaCacheFullModel, ModuleZeroDescriptorsThroughTheWrappers)
{
    const VexaCache& c = *sCache;
    // Each label maps to a list because a label can occur more than once. The ids are added in
    // property order, which the comparisons below depend on.
    QMap<QString, QList<quint16>> firstItems;
    // Starts at 1 to leave out the module descriptor at id 0.
    for (quint16 id = 1; id < c.PropCount(1, 0); ++id) {
        std::unique_ptr<VexaProp> w(c.PropWrapper(1, 0, id));
        ASSERT_TRUE(w) << id;
        if (w->Type() != Vexa::TypeModuleScopePropertyDesc)
            continue;
        // A missing attribute turns into 0 here, which cannot equal the id of a named property.
        firstItems[Attribute(*w, "Property Label")] << Attribute(*w, "First Item").toUShort();
    }
    EXPECT_EQ(firstItems.value(QStringLiteral("Restart Opxexec Trigger")), QList<quint16>{Id(0, "restart")});
    EXPECT_EQ(firstItems.value(QStringLiteral("Auto Threshold Method")),
              (QList<quint16>{Id(0, "atMethod"), Id(0, "atApply")}));
    EXPECT_EQ(firstItems.value(QStringLiteral("Auto Threshold Trigger")), QList<quint16>{Id(0, "atTrigger")});
    EXPECT_EQ(firstItems.value(QStringLiteral("Auto Threshold Level (uV)")), QList<quint16>{Id(0, "atLevel")});
    EXPECT_EQ(firstItems.value(QStringLiteral("Auto Threshold Multiplier")), QList<quint16>{Id(0, "atMultiplier")});

    // The method's item texts, through the combo box and item wrappers; the
    // n-th descriptor of a label is the one the lookup by sub-label gives.
    unsigned char buf[kVexaMaxPacketBytes];
    const auto* scope = reinterpret_cast<const VexaModuleScopePropertyDesc*>(buf);
    // Position 1 is the second descriptor with this label, the one for atApply. The lookup of
    // position 0 has to come last, because the wrapper below is made from whatever scope shows
    // then.
    ASSERT_TRUE(c.ModuleScopedPropDescBySubLabel(1, 0, QStringLiteral("Auto Threshold Method"), buf, 1));
    EXPECT_EQ(scope->firstItem, Id(0, "atApply"));
    ASSERT_TRUE(c.ModuleScopedPropDescBySubLabel(1, 0, QStringLiteral("Auto Threshold Method"), buf, 0));
    std::unique_ptr<VexaProp> combo(c.PropWrapper(1, 0, scope->firstItem));
    ASSERT_TRUE(combo);
    ASSERT_EQ(combo->Type(), Vexa::TypeComboBox);
    // The pointer leads into the data of the wrapper, so combo must stay alive as long as box is
    // used.
    const auto* box = reinterpret_cast<const VexaComboBox*>(combo->XPropertyBase());
    QStringList items;
    for (quint16 k = 0; k < box->itemCount; ++k) {
        // The items of a combo box are consecutive properties beginning at firstItemPropId. Item k
        // therefore has the id firstItemPropId + k, and currentItem counts in the same way.
        std::unique_ptr<VexaProp> item(c.PropWrapper(1, 0, quint16(box->firstItemPropId + k)));
        ASSERT_TRUE(item);
        items << Attribute(*item, "Item Label");
    }
    EXPECT_EQ(items.filter(QStringLiteral("Absolute")).size(), 1) << items.join(", ").toStdString();
    EXPECT_FALSE(items.value(box->currentItem).contains(QStringLiteral("Absolute")));
}

TEST_F(VexaCacheFullModel, BlocksSingletonsAndModules)
{
    const VexaCache& c = *sCache;
    // Blocks are found by a part of their label in either case. An empty text gives the first
    // block, which in module 1 is the one for the physical channels.
    const VexaPropertyBlockDesc* phys = c.PropBlockByLabelSHMEM(1, 1, QStringLiteral("physical"));
    ASSERT_NE(phys, nullptr);
    EXPECT_EQ(phys->propType, Vexa::TypePhysicalChannelDesc);
    EXPECT_EQ(phys, c.PropBlockByTypeSHMEM(1, 1, Vexa::TypePhysicalChannelDesc));
    const VexaPropertyBlockDesc* reserved = c.PropBlockByLabelSHMEM(Guid(1, 34, 0), QStringLiteral("RESERVED"));
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(reserved->propCount, 16);
    EXPECT_EQ(c.PropBlockByLabelSHMEM(1, 1, QString()), c.PropBlockByTypeSHMEM(1, 1, Vexa::TypePhysicalChannelDesc));
    EXPECT_EQ(c.PropBlockByLabelSHMEM(1, 1, QStringLiteral("nonesuch")), nullptr);

    // Singletons of the digital IO module start after its blocks' runs.
    bool ok = false;
    // Properties outside the blocks follow the runs of the blocks, so the start is worked out from
    // the block descriptors. SingletonsAfterTwoBlocksOfTenAndFive traces an example.
    const unsigned int start = c.SingletonPropStart(1, 34, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(start, Id(34, "loopback"));
    EXPECT_EQ(c.PropPktSHMEM(1, 34, quint16(start))->property.type, Vexa::TypeBool);
    // Loopback, capture, the digital output and the ADC selector with its
    // four items and four values.
    EXPECT_EQ(c.SingletonPropCount(1, 34), 12);
    // ok still holds true from the call above, so this also shows that a failure writes the flag
    // instead of leaving it alone.
    EXPECT_EQ(c.SingletonPropStart(1, 99, &ok), 0u);
    EXPECT_FALSE(ok);

    // An empty list of labels means no filter.
    EXPECT_EQ(c.ModuleDescsSHMEM(1, {}).size(), 15);
    EXPECT_EQ(c.ModuleIDs(1, {}), c.ModuleIDs(1));
    // The result comes in the order of the module ids, not in that of the labels passed in.
    EXPECT_EQ(c.ModuleIDs(1, {QStringLiteral("digital IO front end"), QStringLiteral("analog IO front end")}),
              (QList<quint8>{33, 34}));
    // Module labels must match in full and in case, unlike sub-labels. The capital D is enough to
    // find nothing.
    EXPECT_TRUE(c.ModuleIDs(1, {QStringLiteral("Digital IO front end")}).isEmpty());
    EXPECT_EQ(c.ModuleDescPktsSHMEM(1, {QStringLiteral("tovik2+stim front end")}),
              QList<const VexaConfigPacket*>{c.ModuleDescPktSHMEM(1, 3)});
    EXPECT_EQ(c.ModuleDescSHMEM(Guid(1, 3, 0)), c.ModuleDescSHMEM(1, 3));
    EXPECT_EQ(c.ModuleLabel(1, 7), QStringLiteral("garrit3+stim front end"));
    EXPECT_EQ(c.ModuleLabel(1, 9), QString());
    EXPECT_EQ(c.PropCount(1, 2), quint16(sModel->Processor(1)->Module(2)->props.size()));

    const QList<VexaConfigPacket*> pkts = c.PropPktsSHMEM(1, 34);
    ASSERT_EQ(pkts.size(), int(c.PropCount(1, 34)));
    // The position in the list is the property id, so code that filters the list must carry the
    // ids along.
    EXPECT_EQ(pkts[53], c.PropPktSHMEM(1, 34, 53));
    QList<quint32*> copies = c.PropPktsCOPY(1, 34);
    ASSERT_EQ(copies.size(), pkts.size());
    EXPECT_EQ(PacketBytes(copies[53]), PacketBytes(pkts[53]));
    // Each copy is an array of its own that belongs to the caller and has to be freed with
    // delete[].
    for (quint32* copy : copies)
        delete[] copy;
    EXPECT_TRUE(c.PropPktsSHMEM(1, 99).isEmpty());
}

TEST_F(VexaCacheFullModel, InputConnectionsPhysicalChannelsAndClockDomains)
{
    const VexaCache& c = *sCache;
    const QMap<quint32, QByteArray> inputs = c.InputConnections(1, 2);
    ASSERT_EQ(inputs.size(), 1);
    // The map runs from the GUID of the connection descriptor to its bytes. The pointer leads into
    // the map's first value, so inputs must outlive it.
    const auto* input = reinterpret_cast<const VexaInputConnectionDesc*>(inputs.first().constData());
    EXPECT_EQ(input->sourceModule, 1);
    EXPECT_EQ(input->sourceStream, 1);
    EXPECT_EQ(Label(input->label), QStringLiteral("Front End Input"));
    EXPECT_GE(inputs.first().size(), 140);
    EXPECT_EQ(c.SourceModuleOfProcessingModule(1, 8), 7);
    // 255 means no source: a front end has no input connection.
    EXPECT_EQ(c.SourceModuleOfProcessingModule(1, 1), 255);
    EXPECT_EQ(c.InputConnectionsByLabelSubStr(1, QStringLiteral("front END")).size(), 6);
    // Besides the processing modules' inputs, the six analog and four digital outputs.
    EXPECT_EQ(c.InputConnectionsByLabelSubStr(1, QString()).size(), 16);
    EXPECT_TRUE(c.InputConnectionsByLabelSubStr(1, QStringLiteral("camera")).isEmpty());
    // The 2 is a module type and not a module number: module 2 alone has one input, but six are
    // found. Type 1 has none.
    EXPECT_EQ(c.InputsByModTypeAndLabelSubStr(1, 2, QStringLiteral("input")).size(), 6);
    EXPECT_TRUE(c.InputsByModTypeAndLabelSubStr(1, 1, QString()).isEmpty());
    // Modules 2 and 4 hold the connection at the same property id. Adding 2 * 0x10000 raises just
    // the module byte, for example from 0x0102nnnn to 0x0104nnnn.
    EXPECT_EQ(c.PhysChanPropInputGUIDs(1, 4), QList<quint32>{inputs.firstKey() + (4u - 2u) * 0x10000u});

    EXPECT_EQ(c.PhysChanPropGUIDs(1, 1).size(), 32);
    EXPECT_EQ(c.PhysChanPropGUIDs(1, 1).first(), Guid(1, 1, Id(1, "phys[0]")));
    EXPECT_EQ(c.PhysChanDescsSHMEM(1, 34).size(), 9);
    EXPECT_EQ(Label(c.PhysChanDescsSHMEM(1, 34)[4]->defaultLabel), QStringLiteral("Parallel In 1"));
    EXPECT_TRUE(c.PhysChansExists(1, 33));
    EXPECT_FALSE(c.PhysChansExists(1, 2));
    // The channel index counts from 0 and the label from 1, so phys[15] is "Analog In 16".
    EXPECT_EQ(c.PhysChanLabel(Guid(1, 33, Id(33, "phys[15]"))), QStringLiteral("Analog In 16"));
    EXPECT_EQ(c.PhysChanLabel(Guid(1, 2, 1)), QString());  // not a physical channel

    const quint32 clock = c.ClockDomainGUID(1, 1);
    // The clock domain is described in module 0, whichever module asks. The GUID form uses
    // processor and module only and leads to the same descriptor for module 34.
    EXPECT_EQ(clock, Guid(1, 0, Id(0, "clock[0]")));
    EXPECT_EQ(c.ClockDomainGUID(Guid(1, 34, 0)), clock);
    unsigned char buf[kVexaMaxPacketBytes];
    ASSERT_TRUE(c.ClockDomainDesc(1, 4, buf));
    const auto* domain = reinterpret_cast<const VexaClockDomainDesc*>(buf);
    // The unit is millihertz, so 30,000,000 is 30 kHz.
    EXPECT_EQ(domain->clockFrequencyMillihertz, 30000000u);
    EXPECT_EQ(domain->domainClockStreamGUID, StreamGuid(1, 0, 1));
    EXPECT_TRUE(c.ClockDomainDesc(Guid(1, 0, 0), buf));
    EXPECT_FALSE(c.ClockDomainDesc(1, 99, buf));
}

TEST_F(VexaCacheFullModel, StreamReaderReadsWhatIsWrittenToTheRing)
{
    struct Row
    {
        quint8 m;
        quint8 s;
    };
    // The rows cover a raw stream, a spike preview (2, 40) and the first stream of the digital
    // module, so different kinds of ring are read.
    for (const Row& row : {Row{2, 1}, Row{2, 40}, Row{34, 1}}) {
        // The reader is made before anything is written in this round and must start with nothing
        // unread. The three packets below are then the first it sees.
        std::unique_ptr<VexaReader> reader(sCache->NewStreamReader(StreamGuid(1, row.m, row.s)));
        ASSERT_TRUE(reader);
        EXPECT_EQ(reader->StreamDesc(), sCache->StreamDescSHMEM(1, row.m, row.s));
        const int slot = int(sCache->StreamWriter(StreamGuid(1, row.m, row.s))->catalog.fixedPacketSize);
        // The test fills in header fields up to offset 11, so a slot needs at least 12 bytes.
        ASSERT_GE(slot, 12);
        EXPECT_EQ(reader->UnreadPktCnt(), 0u);
        for (quint32 k = 0; k < 3; ++k) {
            QByteArray pkt(slot, '\0');
            // Byte 0 is the size in 4-byte words. The packet fills its slot exactly, and
            // ReadNextPkt must return that same number of bytes.
            pkt[0] = char(slot / 4);
            pkt[1] = 1;
            pkt[2] = char(row.m);
            pkt[3] = char(row.s);
            TP::Put32(pkt, 4, 3000 + 30 * k);
            TP::Put16(pkt, 10, quint16(k + 1));
            // The mark in the last byte differs from packet to packet. It shows that the packets
            // come out in order and are copied to their end.
            pkt[slot - 1] = char(0x40 + k);
            ASSERT_TRUE(sCache->WriteData(reinterpret_cast<const VexaPacket*>(pkt.constData())));
        }
        EXPECT_EQ(reader->UnreadPktCnt(), 3u);
        unsigned char buf[kVexaMaxPacketBytes];
        for (quint32 k = 0; k < 3; ++k) {
            ASSERT_EQ(reader->ReadNextPkt(buf), quint32(slot));
            EXPECT_EQ(buf[slot - 1], 0x40 + k);
        }
        // The times written are 3000, 3030 and 3060, and the processor clock follows the latest of
        // them.
        EXPECT_EQ(sCache->ProcClock(1), 3060u);
    }
    // Streams of module 2 end at 66, so 67 is the first without a reader.
    EXPECT_EQ(sCache->NewStreamReader(1, 2, 67), nullptr);
    EXPECT_EQ(sCache->NewStreamReader(1, 99, 1), nullptr);
}

// ---------------------------------------------------------------------------
// Small purpose-built fixtures

namespace {

// The small model with its processing module edited before it is added.
std::unique_ptr<VexaCatalogFixture> EditedSmall(const std::function<void(SimModel&)>& edit)
{
    auto model = VexaCatalogFixture::EditableModel(QStringLiteral("small"));
    // The edit has to come before LoadModel, which builds the catalogs from the packets as they
    // are at that moment.
    edit(*model);
    auto f = std::make_unique<VexaCatalogFixture>();
    QString error;
    EXPECT_TRUE(f->LoadModel(*model, &error)) << error.toStdString();
    return f;
}

// Index of module 2's output stream block among its properties.
quint16 StreamBlockId(const SimModuleDef& mod)
{
    // Block descriptors take the ids from 1 to BlockCount. Offset 17 of such a packet tells what
    // type of property the block holds.
    for (quint16 id = 1; id <= mod.BlockCount(); ++id)
        if (TP::Get8(mod.props[id], 17) == Vexa::TypeOutputStreamDesc)
            return id;
    // 0 cannot be a block, since it is the id of the module descriptor.
    return 0;
}

} // namespace

TEST(VexaCacheEdges, StreamBlockWithAMissingDescriptor)
{
    auto f = EditedSmall([](SimModel& model) {
        SimModuleDef& mod = *model.Processor(1)->Module(2);
        QByteArray& block = mod.props[StreamBlockId(mod)];
        // In a block descriptor offset 18 is the count and offset 20 the id of the first property
        // of the run. The module now has three streams, and first + 1, the descriptor of stream 2,
        // is emptied.
        TP::Put16(block, 18, 3);
        mod.props[TP::Get16(block, 20) + 1].clear();
    });
    // The count is taken from the block, so the gap does not lower it. StreamGUIDs likewise lists
    // the missing stream 2.
    EXPECT_EQ(f->StreamCount(1, 2), 3u);
    EXPECT_EQ(f->StreamGUIDs(1, 2), (QList<quint32>{StreamGuid(1, 2, 1), StreamGuid(1, 2, 2), StreamGuid(1, 2, 3)}));
    const QList<const VexaConfigPacket*> pkts = f->StreamDescPktsSHMEM(1, 2);
    // The packet list leaves the gap out, so positions no longer follow stream numbers: index 1 is
    // stream 3.
    ASSERT_EQ(pkts.size(), 2);
    EXPECT_EQ(pkts[1], f->StreamDescPktSHMEM(1, 2, 3));
    EXPECT_EQ(f->StreamDescPktSHMEM(1, 2, 2), nullptr);
    // Whatever hangs below the missing descriptor gives the neutral answer, even though
    // StreamGUIDs still names the stream.
    EXPECT_EQ(f->SignalDescPropGUID(1, 2, 2, 0), 0u);
    EXPECT_EQ(f->NewStreamReader(1, 2, 2), nullptr);
    EXPECT_TRUE(f->SignalDescPktsSHMEM(1, 2, 2).isEmpty());
    EXPECT_EQ(f->SignalDescPktSHMEM(1, 2, 2, 0), nullptr);
    EXPECT_EQ(f->ModuleW(1, 2)->streamCount, 3);
}

TEST(VexaCacheEdges, EventStreamsContinuousSpikeSpike)
{
    auto f = EditedSmall([](SimModel& model) {
        SimModuleDef& mod = *model.Processor(1)->Module(2);
        QByteArray& block = mod.props[StreamBlockId(mod)];
        // Three streams remain: raw, the former LFP and the first spike stream.
        TP::Put16(block, 18, 3);
        TP::Put8(mod.props[TP::Get16(block, 20) + 1], 16, Vexa::StreamSpike);  // LFP becomes spike data
    });
    EXPECT_EQ(f->EventStreamIdx(StreamGuid(1, 2, 1)), 0xFFFFFFFFu);
    // Only spike streams are counted, so streams 2 and 3 get the indexes 0 and 1 although a
    // continuous stream comes before them.
    EXPECT_EQ(f->EventStreamIdx(StreamGuid(1, 2, 2)), 0u);
    EXPECT_EQ(f->EventStreamIdx(StreamGuid(1, 2, 3)), 1u);
    EXPECT_EQ(f->EventStreamDescsSHMEM(StreamGuid(1, 2, 3)),
              (QList<const VexaConfigPacket*>{f->StreamDescPktSHMEM(1, 2, 2), f->StreamDescPktSHMEM(1, 2, 3)}));
    EXPECT_TRUE(f->EventStreamDescsSHMEM(StreamGuid(1, 2, 1)).isEmpty());
}

TEST(VexaCacheEdges, SignalFromAnAbsentModule)
{
    auto model = VexaCatalogFixture::EditableModel(QStringLiteral("small"));
    auto& modules = model->Processor(1)->modules;
    modules.erase(modules.begin() + 1);  // front end 1 is gone
    VexaCatalogFixture f;
    ASSERT_TRUE(f.LoadModel(*model));
    LogCapture log;
    const quint32 desc = f.SignalDescPropGUID(StreamGuid(1, 2, 1) | 3);
    // The signal's own descriptor is in module 2 and still found. The trace fails one step later,
    // at the connection to module 1.
    ASSERT_NE(desc, 0u);
    // Starting from 9 shows that a failed trace sets both results to 0 rather than leaving old
    // values behind.
    quint8 srcModule = 9;
    unsigned int srcGuid = 9;
    EXPECT_FALSE(f.SigHasSrc(1, 2, quint16(desc), &srcModule, &srcGuid));
    EXPECT_EQ(srcModule, 0);
    EXPECT_EQ(srcGuid, 0u);
    EXPECT_TRUE(log.Has("cannot trace signal up the chain from mod[2] to mod[1] on proc[1] because module [1] does "
                        "not exist.)"));
    EXPECT_EQ(f.SignalPhysSrcDescGUID(StreamGuid(1, 2, 1) | 3), 0u);
    unsigned char buf[kVexaMaxPacketBytes];
    EXPECT_EQ(f.SignalPhysSrcDescPkt(StreamGuid(1, 2, 1) | 3, buf), nullptr);
    EXPECT_TRUE(f.SignalSourceDescPkt(desc).isEmpty());
    EXPECT_EQ(f.SignalSourceDescSHMEM(1, 2, quint16(desc)), nullptr);
    // This call reads nothing but the input connection, so it still names module 1. Its answer
    // does not mean that the module exists.
    EXPECT_EQ(f.SourceModuleOfProcessingModule(1, 2), 1);

    // Not a signal descriptor, and a source stream that does not exist.
    log.Clear();
    // Property 0 is the module descriptor. Null is accepted for both results when the caller just
    // wants to know whether a source exists.
    EXPECT_FALSE(f.SigHasSrc(1, 2, 0, nullptr, nullptr));
    EXPECT_TRUE(log.Has("prop[0] on mod[2] proc[1] is not a VexaSignalDescriptor."));
    EXPECT_FALSE(f.SigHasSrc(1, 9, 0, nullptr, nullptr));
    EXPECT_TRUE(log.Has("mod[9] on proc[1] does not exist."));
}

TEST(VexaCacheEdges, SourceStreamMissingAndSourceLoops)
{
    namespace T = VexaTestPackets;
    // Module 1: stream 1 with one signal whose source is an input connection
    // from module 2 stream 1; module 2 the same from module 1: a loop.
    // Module 3: its input connection names stream 7 of module 1.
    auto looped = [](quint8 other, quint8 stream) {
        // The ids follow from the order: 0 is the module descriptor, 1 to 3 the blocks, 4 the
        // input connection, 5 the stream and 6 the signal. The blocks name 4, 5 and 6 as their
        // starts, and the signal names 4 as its source, so a property added in between shifts them
        // all.
        std::vector<QByteArray> props{T::ModuleDesc(3, 7, QStringLiteral("loop")),
                                      T::Block(Vexa::TypeInputConnectionDesc, 1, 4, QStringLiteral("in")),
                                      T::Block(Vexa::TypeOutputStreamDesc, 1, 5, QStringLiteral("out")),
                                      T::Block(Vexa::TypeSignalDesc, 1, 6, QStringLiteral("sig")),
                                      T::InputConnection(1, other, stream, 1, QStringLiteral("in")),
                                      T::OutputStream(Vexa::StreamContinuous, 1, 6, 1, QStringLiteral("out")),
                                      T::Signal(4, 0, 0)};
        return props;
    };
    VexaCatalogFixture f;
    ASSERT_TRUE(f.AddModule(1, 1, looped(2, 1)));
    ASSERT_TRUE(f.AddModule(1, 2, looped(1, 1)));
    ASSERT_TRUE(f.AddModule(1, 3, looped(1, 7)));
    LogCapture log;
    unsigned int src = 5;
    // The trace goes from module 1 to 2 and back to 1. It has to stop by itself, report the loop
    // and set the source to 0.
    EXPECT_FALSE(f.SigHasSrc(1, 1, 6, nullptr, &src));
    EXPECT_EQ(src, 0u);
    EXPECT_TRUE(log.Has("does not end"));
    // Here the module exists but its stream 7 does not, so the trace ends with a message of its
    // own.
    EXPECT_FALSE(f.SigHasSrc(1, 3, 6, nullptr, &src));
    EXPECT_TRUE(log.Has("cannot find descriptor for Stream[7] on mod[1] on proc[1]."));
}

TEST(VexaCacheEdges, StreamListingSkipsModuleZeroAndHighProcessors)
{
    auto model = VexaCatalogFixture::Model(QStringLiteral("small"));
    VexaCatalogFixture f;
    ASSERT_TRUE(f.LoadModel(*model));
    for (const SimModuleDef& mod : model->Processor(1)->modules)
        ASSERT_TRUE(f.AddModule(130, mod.id, mod.props));
    // 67 is one stream of module 1 and 66 of module 2. Processor 130 is listed when it is asked
    // for by number.
    EXPECT_EQ(f.StreamGUIDs(130, 255).size(), 67);
    const QList<quint32> all = f.StreamGUIDs(255, 255);
    // With the wildcard, processor 130 drops out and the 67 streams of processor 1 remain. Code
    // that must reach such a high processor has to name it.
    EXPECT_EQ(all.size(), 67);
    for (quint32 guid : all) {
        EXPECT_EQ(guid >> 24, 1u);
        EXPECT_NE((guid >> 16) & 0xFF, 0u);
    }
    // The wildcard for the processor does not hide module 0 when that module is named.
    EXPECT_EQ(f.StreamGUIDs(255, 0).size(), 1);
    EXPECT_EQ(f.StreamCount(130, 0), 1u);
}

TEST(VexaCacheEdges, SingletonsAfterTwoBlocksOfTenAndFive)
{
    namespace T = VexaTestPackets;
    std::vector<QByteArray> props{T::ModuleDesc(2, 0, QStringLiteral("m")),
                                  T::Block(Vexa::TypeBool, 10, 3, QStringLiteral("ten")),
                                  T::Block(Vexa::TypeInt, 5, 13, QStringLiteral("five"))};
    for (int i = 0; i < 10; ++i)
        props.push_back(T::Bool(i & 1));
    for (int i = 0; i < 5; ++i)
        props.push_back(T::Int(i));
    props.push_back(T::ScopeDesc(Vexa::TypeInt, 19, QStringLiteral("Gain")));
    props.push_back(T::Int(42));
    props.push_back(T::ScopeDesc(Vexa::TypeBool, 3, QStringLiteral("Power")));
    // Runs after the last property has been added, so that it works on the finished list.
    T::FixTotals(props);
    VexaCatalogFixture f;
    ASSERT_TRUE(f.AddModule(1, 4, props));
    bool ok = false;
    // The module descriptor is at 0 and the blocks at 1 and 2. The ten take 3 to 12 and the five
    // 13 to 17, so the first single property is at 18. Ids 18 to 20 make the count of 3.
    EXPECT_EQ(f.SingletonPropStart(1, 4, &ok), 18u);
    EXPECT_TRUE(ok);
    EXPECT_EQ(f.SingletonPropCount(1, 4), 3);
    // The value 42 sits between the two descriptors at id 19, so it is skipped in the list.
    EXPECT_EQ(f.ModuleScopedPropDescGUIDs(1, 4), (QList<quint32>{Guid(1, 4, 18), Guid(1, 4, 20)}));
    unsigned char buf[kVexaMaxPacketBytes];
    ASSERT_TRUE(f.ModuleScopedPropDescBySubLabel(1, 4, QString(), buf, 0));
    EXPECT_EQ(Label(reinterpret_cast<const VexaModuleScopePropertyDesc*>(buf)->label), QStringLiteral("Gain"));
    // The target is id 3, the first of the block of ten: a scope descriptor may point into a block
    // as well as to a single property.
    EXPECT_EQ(f.ModuleScopedPropTargetGUID(1, 4, QStringLiteral("power")), Guid(1, 4, 3));
    // The module exists and has no streams, so the answer is 0 and not 0xFFFFFFFF.
    EXPECT_EQ(f.StreamCount(1, 4), 0u);
    EXPECT_TRUE(f.StreamGUIDs(1, 4).isEmpty());

    // No blocks: singletons start at 1.
    VexaCatalogFixture g;
    std::vector<QByteArray> bare{T::ModuleDesc(0, 2, QStringLiteral("bare")), T::Int(1)};
    ASSERT_TRUE(g.AddModule(1, 1, bare));
    EXPECT_EQ(g.SingletonPropStart(1, 1, &ok), 1u);
    EXPECT_TRUE(ok);
    // A block descriptor that is not stored: cannot be computed.
    props[2].clear();
    VexaCatalogFixture h;
    // With the second block unknown, the end of its run is unknown too. The start is then 0 with
    // ok false, not a guess from the first block.
    ASSERT_TRUE(h.AddModule(1, 4, props));
    EXPECT_EQ(h.SingletonPropStart(1, 4, &ok), 0u);
    EXPECT_FALSE(ok);
}

TEST(VexaCacheEdges, ModuleWithoutModuleDescriptor)
{
    namespace T = VexaTestPackets;
    VexaCatalogFixture f;
    // The empty first packet leaves id 0 without content, while ids 1 and 2 are stored as usual.
    ASSERT_TRUE(f.AddModule(1, 3, {QByteArray(), T::Int(1), T::Bool(true)}));
    EXPECT_TRUE(f.EntityExists(1, 3));
    EXPECT_EQ(f.ModuleRunState(1, 3), Vexa::RunStateUnknown);
    EXPECT_EQ(f.ModuleDescSHMEM(1, 3), nullptr);
    EXPECT_EQ(f.ModuleDescPktSHMEM(1, 3), nullptr);
    // Without its descriptor the module reports no properties, although property 2 can still be
    // read below. A loop up to PropCount would miss it.
    EXPECT_EQ(f.PropCount(1, 3), 0);
    EXPECT_EQ(f.StreamCount(1, 3), 0u);
    EXPECT_TRUE(f.ModuleLabel(1, 3).isEmpty());
    EXPECT_TRUE(f.ModuleIDs(1, {QStringLiteral("x")}).isEmpty());
    EXPECT_EQ(f.ModuleIDs(1, {}), QList<quint8>{});  // listed only with a descriptor
    // PropExists goes by the slot and not by its content. A true answer therefore does not rule
    // out a null pointer from PropPktSHMEM.
    EXPECT_TRUE(f.PropExists(1, 3, 0));
    EXPECT_EQ(f.PropPktSHMEM(1, 3, 0), nullptr);
    EXPECT_EQ(f.PropPktSize(1, 3, 0), 0);
    EXPECT_EQ(f.PropWrapper(1, 3, 0), nullptr);
    EXPECT_NE(f.PropPktSHMEM(1, 3, 2), nullptr);
    EXPECT_EQ(f.ClockDomainGUID(1, 3), 0u);
    EXPECT_EQ(f.SingletonPropStart(1, 3), 0u);
    EXPECT_TRUE(f.ModuleScopedPropDescGUIDs(1, 3).isEmpty());
}

TEST(VexaCacheEdges, HighIdsAndAbsentModules)
{
    auto f = std::make_unique<VexaCatalogFixture>();
    ASSERT_TRUE(f->LoadModel(QStringLiteral("small")));
    unsigned char buf[kVexaMaxPacketBytes];
    EXPECT_EQ(f->StreamCount(255, 2), 0xFFFFFFFFu);
    EXPECT_EQ(f->StreamCount(1, 255), 0xFFFFFFFFu);
    EXPECT_EQ(f->StreamCount(1, 3), 0xFFFFFFFFu);
    EXPECT_TRUE(f->ModuleIDs(255).isEmpty());
    // Stream numbers run from 1 to 66, so both 0 and 67 lie just outside.
    EXPECT_EQ(f->StreamDescSHMEM(1, 2, 0), nullptr);
    EXPECT_EQ(f->StreamDescSHMEM(1, 2, 67), nullptr);
    EXPECT_EQ(f->StreamDescSHMEM(1, 2, 255), nullptr);
    // Signal indexes run from 0 to 31 in this stream. 32 must be refused, because the property
    // behind the last signal would belong to something else.
    EXPECT_EQ(f->SignalDescPropGUID(1, 2, 1, 32), 0u);
    EXPECT_EQ(f->SignalDescPropGUID(1, 2, 1, 255), 0u);
    EXPECT_NE(f->SignalDescPropGUID(1, 2, 1, 31), 0u);
    EXPECT_EQ(f->SignalDescPktSHMEM(1, 2, 1, 32), nullptr);
    EXPECT_FALSE(f->SignalDescPktSHMEM(1, 2, 1, 32, buf));
    EXPECT_EQ(f->SignalDescPktSHMEM(1, 255, 1, 0), nullptr);
    EXPECT_FALSE(f->PropPkt(1, 2, 0xFFFF, buf));
    EXPECT_EQ(f->PropPktSHMEM(1, 2, 0xFFFF), nullptr);
    EXPECT_EQ(f->PropWrapper(1, 2, 0xFFFF), nullptr);
    EXPECT_TRUE(f->InputConnections(1, 255).isEmpty());
    EXPECT_TRUE(f->InputConnections(255, 2).isEmpty());
    EXPECT_EQ(f->SourceModuleOfProcessingModule(255, 2), 255);
    EXPECT_TRUE(f->PhysChanPropGUIDs(1, 255).isEmpty());
    EXPECT_EQ(f->ClockDomainGUID(255, 0), 0u);
    // This GUID is processor 255 and module 255, so neither part leads to a catalog.
    EXPECT_EQ(f->ModuleDescSHMEM(0xFFFF0000u), nullptr);
    EXPECT_EQ(f->EventStreamIdx(0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_TRUE(f->EventStreamDescsSHMEM(0xFFFFFFFFu).isEmpty());

    // The capture begins after the lookups above, so the messages checked below come from the
    // calls that follow it.
    LogCapture log;
    EXPECT_TRUE(f->SignalsInModByStrmLabel(1, 3).isEmpty());
    EXPECT_TRUE(log.Has("Proc[1] has no Mod[3]"));
    // The front end has a single stream with 32 signals, the counterpart to the absent module 3
    // above.
    EXPECT_TRUE(f->SignalsInModByStrmLabel(1, 1).size() == 32);
    EXPECT_TRUE(f->SignalDescPktsSHMEM(1, 2, 80).isEmpty());
    EXPECT_TRUE(log.Has("Proc[1] Mod[2] has no output streams"));
    EXPECT_EQ(f->NewStreamReader(1, 3, 1), nullptr);
    EXPECT_TRUE(log.Has("module[3] on proc[1] does not exist"));
    // A missing stream and a missing module both give a null reader. The log is what tells them
    // apart.
    EXPECT_EQ(f->NewStreamReader(1, 2, 80), nullptr);
    EXPECT_TRUE(log.Has("Could not find desc for stream[80] on module[2] on proc[1]"));
}
