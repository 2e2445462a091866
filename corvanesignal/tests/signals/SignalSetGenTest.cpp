// Generation of a signal set over the full simulator model in a catalog
// fixture: the signals, their labels, channel-map groups and attributes,
// regeneration as modules and labels come and go, the initial selection,
// and the label rules on streams and channels edited to show them.
#include "SignalSetTestSupport.h"

#include "VexaException.h"

#include <QPointer>
#include <QSignalSpy>

#include <algorithm>

namespace {

// One expected signal of the full model. A row pairs the signal's GUID with the labels, attributes
// and scaling it must carry, and names its source by module and channel index so that the test can
// work out the source GUID itself.
struct Expected
{
    // Describes the case in the failure trace only; it is never compared with the signal.
    const char* name;
    // Processor, module, stream and index packed a byte each. Streams count from 1 and the index
    // from 0, so the LFP of elec2 is stream 2, index 1.
    quint32 guid;
    const char* signalLabel;
    const char* sourceLabel;
    const char* channelLabel;
    const char* typeLabel;
    const char* streamLabel;
    // The stream's suffix and a two-digit number. Raw and LFP rows share one stream per kind,
    // while spikes and previews have a stream for each channel, so the number does not simply
    // follow the GUID's stream byte: stream 34 is "spk 32".
    const char* outputStreamId;
    // The part of the channel-map label before the dot. A label without a dot gives "Ungrouped",
    // and a channel with no label at all gives an empty group, which is a different case.
    const char* group;
    const char* mapName;
    bool published;
    // Type of the module that produces the signal, against the type of the module that owns its
    // physical channel. They differ for processed signals: raw has 2 and 1, a front-end sample has
    // 1 and 1. Both index moduleTypeLabels.
    quint16 moduleType;
    quint16 sourceModuleType;
    quint8 sourceModule;
    // Zero-based index into the source module's phys[] names, one less than the pin number in
    // these rows: phys[31] is Pin[32].
    int physIdx;
    const char* inputAddress;
    const char* frontEndAddress;
    // The channel number is not the number in the electrode label: elec128 sits on channel 192.
    uint channel;
    // Zero for spike and digital event signals, which have no fixed sample rate.
    float sampPerSec;
    const char* serial;
    const char* dataType;
    const char* units;
    float bitsToUnits;
    // Goes with the units text: 1e-6 for uV, 0.001 for mV, and 1 where the signal has no unit.
    float unitScale;
};

} // namespace

// Checks one representative signal of each kind in full, then the special cases around flags,
// unknown lookups and the attribute table. The rows sit at the edges of stream runs and channel
// ranges, where a numbering mistake would show first.
TEST_F(SignalSetTest, FullModelSignalsLabelsGroupsAndAttributes)
{
    // Both labels must be in the catalog before the set is built, because the constructor
    // generates the signals. The bracketed tail is dropped: "probe_08.12 [x]" becomes channel
    // label "probe_08.12", group "probe_08" and name "12".
    SetUserLabel(1, 0, QStringLiteral("probe_08.12 [x]"));
    SetUserLabel(1, 1, QStringLiteral("E5"));
    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    ASSERT_EQ(set.Signals().size(), kFullModelSignals);
    // Building the set already counts as one modification, so later tests compare with a saved
    // count rather than with zero.
    EXPECT_EQ(set.ModCount(), 1u);
    EXPECT_EQ(set.SelectedCount(), 0);
    EXPECT_FALSE(set.OutOfDate());

    const Expected rows[] = {
        {"front-end sample", SigGuid(1, 1, 1, 0), "elec1", "elec1", "probe_08.12", "Hardware Samples",
         "Hardware Samples", "hw 01", "probe_08", "12", false, 1, 1, 1, 0, "Port[1] Slot[1] Pin[1]",
         "A:1 (garrit2+stim)", 1, 30000.0f, "K70116-0101v3.17", "Continuous", "uV", 0.25f, 1e-6f},
        {"raw through the input connection", SigGuid(1, 2, 1, 0), "elec1 raw", "elec1", "probe_08.12", "raw", "raw",
         "raw 01", "probe_08", "12", true, 2, 1, 1, 0, "Port[1] Slot[1] Pin[1]", "A:1 (garrit2+stim)", 1, 30000.0f,
         "K70116-0101v3.17", "Continuous", "uV", 0.25f, 1e-6f},
        {"LFP of an ungrouped channel", SigGuid(1, 2, 2, 1), "elec2 LFP", "elec2", "E5", "LFP", "LFP", "lfp 01",
         "Ungrouped", "E5", true, 2, 1, 1, 1, "Port[1] Slot[1] Pin[2]", "A:1 (garrit2+stim)", 2, 1000.0f,
         "K70116-0101v3.17", "Continuous", "uV", 0.25f, 1e-6f},
        {"first spike stream", SigGuid(1, 2, 3, 0), "elec1 spike", "elec1", "probe_08.12", "Spike", "Spike", "spk 01",
         "probe_08", "12", true, 2, 1, 1, 0, "Port[1] Slot[1] Pin[1]", "A:1 (garrit2+stim)", 1, 0.0f,
         "K70116-0101v3.17", "Spike", "uV", 0.25f, 1e-6f},
        {"last spike stream of the run", SigGuid(1, 2, 34, 0), "elec32 spike", "elec32", "", "Spike", "Spike",
         "spk 32", "", "", true, 2, 1, 1, 31, "Port[1] Slot[1] Pin[32]", "A:1 (garrit2+stim)", 32, 0.0f,
         "K70116-0101v3.17", "Spike", "uV", 0.25f, 1e-6f},
        {"previews start a new run", SigGuid(1, 2, 35, 0), "elec1 spike preview", "elec1", "probe_08.12",
         "SpkPreview", "SpkPreview", "prev 01", "probe_08", "12", false, 2, 1, 1, 0, "Port[1] Slot[1] Pin[1]",
         "A:1 (garrit2+stim)", 1, 30000.0f, "K70116-0101v3.17", "Continuous", "uV", 0.25f, 1e-6f},
        {"fourth front end, last preview", SigGuid(1, 8, 66, 0), "elec128 spike preview", "elec128", "", "SpkPreview",
         "SpkPreview", "prev 32", "", "", false, 2, 1, 7, 31, "Port[2] Slot[2] Pin[32]", "B:2 (garrit3+stim)", 192,
         30000.0f, "K70146-0104v3.17", "Continuous", "uV", 0.25f, 1e-6f},
        {"analog input at 30 ksps", SigGuid(1, 33, 1, 15), "Analog In 16", "Analog In (30k) 16", "", "Analog (30k)",
         "30ksps", "ainp 01", "", "", false, 4, 4, 33, 15, "Port[4] Slot[1] Pin[16]", "Analog:1 (analog IO)", 400,
         30000.0f, "K70137-0033v1.4", "Continuous", "mV", 0.1526f, 0.001f},
        {"parallel digital input", SigGuid(1, 34, 1, 4), "digital input 5", "Parallel In 1", "", "Digital Events",
         "NEV Legacy Events", "dig 01", "", "", true, 5, 5, 34, 4, "Port[3] Slot[1] Pin[5]", "Digital:1 (digital IO)",
         261, 0.0f, "K70129-0034v1.2", "Nev Legacy", "", 1.0f, 1.0f},
    };
    // The position is the module type number, so the order matters: type 1 is "Vuriz Hardware" and
    // type 4 is "Analog Inputs".
    const QString moduleTypeLabels[] = {"Processor", "Vuriz Hardware", "Vuriz Processing", "Stim",
                                        "Analog Inputs", "Digital Inputs"};
    for (const Expected& row : rows) {
        SCOPED_TRACE(row.name);
        const VexaSignalMetadata* md = set.Signals().value(row.guid);
        ASSERT_NE(md, nullptr);
        // The source lies in the source module, not in the signal's own: the preview in module 8
        // comes from phys[31] of module 7. The property id is looked up by name, so the rows need
        // no raw ids.
        const quint32 source = Guid(1, row.sourceModule, Id(row.sourceModule, QStringLiteral("phys[%1]").arg(row.physIdx)));
        EXPECT_EQ(md->mGUID, row.guid);
        EXPECT_EQ(md->mSourceGUID, source);
        EXPECT_EQ(md->mSignalLabel, QString::fromLatin1(row.signalLabel));
        EXPECT_EQ(md->mSourceLabel, QString::fromLatin1(row.sourceLabel));
        EXPECT_EQ(md->mChannelLabel, QString::fromLatin1(row.channelLabel));
        EXPECT_EQ(md->mTypeLabel, QString::fromLatin1(row.typeLabel));
        EXPECT_EQ(md->mStreamLabel, QString::fromLatin1(row.streamLabel));
        EXPECT_EQ(md->mPublished, row.published);
        EXPECT_FALSE(md->mSelected);
        EXPECT_FALSE(md->mHighlighted);
        EXPECT_EQ(md->mModuleType, row.moduleType);
        EXPECT_EQ(md->mSourceModuleType, row.sourceModuleType);
        EXPECT_EQ(md->mSourceModuleLabel, mCache->ModuleLabel(1, row.sourceModule));
        EXPECT_EQ(md->mUnits, QString::fromLatin1(row.units));
        EXPECT_FLOAT_EQ(md->mBitsToUnits, row.bitsToUnits);
        EXPECT_FLOAT_EQ(md->mUnitScale, row.unitScale);
        EXPECT_EQ(md->mRefreshCount, 1);

        // The value types are part of the expectation, hence the explicit uint and int
        // conversions. For the module id, the cast to quint8 drops the processor byte: the GUID of
        // module 33 shifted by 16 is 0x0121, which leaves 0x21, or 33.
        const QHash<QString, QVariant> expected = {
            {"Processor Label", QStringLiteral("Processor[ID:1]")},
            {"ModuleID", uint(quint8(row.guid >> 16))},
            {"ModuleTypeID", int(row.moduleType)},
            {"ModuleTypeLabel", moduleTypeLabels[row.moduleType]},
            {"SourceDescGUID", uint(source)},
            {"SourceModuleTypeID", int(row.sourceModuleType)},
            {"Source Input Address", QString::fromLatin1(row.inputAddress)},
            {"Class", moduleTypeLabels[row.sourceModuleType]},
            {"Serial No.", QString::fromLatin1(row.serial)},
            {"Channel", row.channel},
            {"DataType", QString::fromLatin1(row.dataType)},
            {"Type", QString::fromLatin1(row.typeLabel)},
            {"Samp/sec", row.sampPerSec},
            {"IsRecording", false},
            {"ModuleIDLabel", QStringLiteral("module %1").arg(quint8(row.guid >> 16))},
            {"Source FrontEnd Address", QString::fromLatin1(row.frontEndAddress)},
            {"Signal Is Hidden", false},
            {"Output Stream ID", QString::fromLatin1(row.outputStreamId)},
            {"Stream Flags", 0},
            {"Channel Map Group", QString::fromLatin1(row.group)},
            {"Channel Map Name", QString::fromLatin1(row.mapName)},
        };
        // The table holds 21 entries, so an equal size together with the loop below rules out
        // extra attributes as well as missing ones.
        EXPECT_EQ(md->mAttributes.size(), 21);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            const QVariant got = set.SignalAttribute(row.guid, it.key());
            // Compared separately because QVariant equality can convert between numeric types, so
            // an int in place of a uint could pass the value check alone.
            EXPECT_EQ(got.userType(), it.value().userType());
            EXPECT_EQ(got, it.value());
        }
    }
    // The same inputs at 1 ksps, a run of their own label.
    const VexaSignalMetadata* slow = set.Signals().value(SigGuid(1, 33, 2, 0));
    ASSERT_NE(slow, nullptr);
    EXPECT_EQ(slow->mSourceLabel, QStringLiteral("Analog In (1k) 1"));
    EXPECT_EQ(slow->mTypeLabel, QStringLiteral("Analog (1k)"));
    EXPECT_EQ(set.SignalAttribute(slow->mGUID, QStringLiteral("Output Stream ID")), QVariant(QStringLiteral("ainp 01")));
    // The fourth front end's raw stream is flagged inactive, its LFP hidden;
    // both published.
    for (const auto& row : {std::pair<quint32, quint16>{SigGuid(1, 8, 1, 0), VEXA_FLAG_INACTIVE},
                            {SigGuid(1, 8, 2, 0), VEXA_FLAG_HIDDEN}}) {
        const VexaSignalMetadata* md = set.Signals().value(row.first);
        ASSERT_NE(md, nullptr);
        EXPECT_TRUE(md->mPublished);
        EXPECT_EQ(md->mStreamFlags, row.second);
        // Either flag makes the attribute true, though only one of the two streams carries the
        // hidden flag itself. The signals stay in the set and stay published.
        EXPECT_EQ(set.SignalAttribute(row.first, QStringLiteral("Signal Is Hidden")), QVariant(true));
    }
    // Two ways to miss: an unknown attribute of a known signal, and a known attribute of an
    // unknown signal. Index 32 is one past the last of the 32 channels. Both return an invalid
    // QVariant instead of failing.
    EXPECT_FALSE(set.SignalAttribute(SigGuid(1, 1, 1, 0), QStringLiteral("No Such Attribute")).isValid());
    EXPECT_FALSE(set.SignalAttribute(SigGuid(1, 1, 1, 32), QStringLiteral("Class")).isValid());

    // The set's attribute rows: the table, owned by the set.
    const QList<VexaSignalAttributeDescriptor*> attrs = set.SignalAttributes();
    // The descriptor table has 20 rows while a signal carries 21 attributes, so the two do not
    // match one to one. Adding or moving a row changes the counts and the index checked here.
    ASSERT_EQ(attrs.size(), 20);
    EXPECT_EQ(attrs[19]->name, QStringLiteral("Channel Map Group"));
    EXPECT_EQ(set.VisibleAttributeCount(), 14);

    // Processor 1 module 0 has a stream without signals; no signal has a
    // source other than a physical channel.
    for (const VexaSignalMetadata* md : set.Signals()) {
        // The module byte of the GUID. A signal from module 0 would leave it at zero.
        EXPECT_NE((md->mGUID >> 16) & 0xFF, 0u);
        EXPECT_EQ(mCache->PropType(md->mSourceGUID), Vexa::TypePhysicalChannelDesc);
    }
}

// Covers both ways to choose the first selection: the state applies when the list is empty, and a
// list that is not empty replaces it.
TEST_F(SignalSetTest, InitialSelectionByStateOrList)
{
    {
        VexaSignalSet set(mCache.get(), VexaSignalSet::AllSelected, {});
        EXPECT_EQ(set.SelectedCount(), kFullModelSignals);
    }
    {
        VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
        EXPECT_EQ(set.SelectedCount(), 0);
    }
    {
        // Any value but 0 acts as none selected.
        VexaSignalSet set(mCache.get(), VexaSignalSet::SelecState(7), {});
        EXPECT_EQ(set.SelectedCount(), 0);
    }
    // Two GUIDs that exist and one that does not. The unknown one is ignored, so the count is 2
    // under either state; with AllSelected this also shows that the list narrows the selection
    // instead of adding to it.
    const QList<quint32> listed = {SigGuid(1, 2, 1, 0), SigGuid(1, 33, 1, 3), SigGuid(9, 9, 9, 9)};
    for (auto state : {VexaSignalSet::AllSelected, VexaSignalSet::NoneSelected}) {
        VexaSignalSet set(mCache.get(), state, listed);
        EXPECT_EQ(set.SelectedCount(), 2);
        EXPECT_TRUE(set.IsSelected(listed[0]));
        EXPECT_TRUE(set.IsSelected(listed[1]));
        EXPECT_FALSE(set.IsSelected(listed[2]));
    }
}

// Follows one set through the removal and return of a module. The refresh count of a surviving
// signal tells how many passes have run, while ModCount tells how many of them found a change.
TEST_F(SignalSetTest, AddingAndRemovingModulesRegenerates)
{
    VexaSignalSet set(mCache.get(), VexaSignalSet::AllSelected, {});
    // The spies are attached after construction, so they record only what later passes emit, not
    // the initial selection.
    QSignalSpy selected(&set, &VexaSignalSet::SignalsSelected);
    QSignalSpy unselected(&set, &VexaSignalSet::SignalsUnselected);
    const quint32 analog = SigGuid(1, 33, 1, 0);
    // A QPointer becomes null when its object is deleted and does not keep it alive, which lets
    // the test tell a deleted signal from one that was updated in place.
    QPointer<VexaSignalMetadata> gone = set.Signals().value(analog);
    QPointer<VexaSignalMetadata> kept = set.Signals().value(SigGuid(1, 2, 1, 0));
    ASSERT_TRUE(gone && kept);
    // Set by hand so that the check on survivors covers a flag that generation does not turn on by
    // itself.
    set.SetHighlighted(SigGuid(1, 2, 1, 0), true);
    const quint32 mods = set.ModCount();

    // Nothing changed: no pass at all.
    EXPECT_TRUE(set.Update());
    EXPECT_EQ(set.ModCount(), mods);
    EXPECT_EQ(kept->mRefreshCount, 1);
    // Forced over an unchanged catalog: a pass, counters as they were.
    EXPECT_TRUE(set.Update(true));
    EXPECT_EQ(set.ModCount(), mods);
    EXPECT_EQ(kept->mRefreshCount, 2);

    // The analog module goes: its 32 signals are announced as gone while
    // their metadata still stands, then deleted.
    UIntList announcedGone;
    bool aliveWhenAnnounced = false;
    // The slot runs directly inside Update(), so it can look at the metadata at the moment of the
    // announcement. Checking after Update() returns would be too late, since the objects are
    // deleted by then.
    QObject::connect(&set, &VexaSignalSet::SignalsUnavailable, [&](UIntList guids) {
        announcedGone = guids;
        aliveWhenAnnounced = !gone.isNull() && gone->mGUID == analog;
    });
    ASSERT_TRUE(mCache->RemoveModule(1, 33));
    // Removing the module only makes the set out of date; the signals are dropped by the Update()
    // that follows.
    EXPECT_TRUE(set.OutOfDate());
    EXPECT_TRUE(set.Update());
    // The module has 16 inputs, each at two rates, which gives 32 signals.
    EXPECT_EQ(announcedGone.size(), 32);
    EXPECT_TRUE(announcedGone.contains(analog));
    EXPECT_TRUE(aliveWhenAnnounced);
    EXPECT_FALSE(set.OutOfDate());
    // One for the whole pass, not one for each of the 32 signals removed.
    EXPECT_EQ(set.ModCount(), mods + 1);
    EXPECT_EQ(set.Signals().size(), kFullModelSignals - 32);
    EXPECT_TRUE(gone.isNull());
    EXPECT_FALSE(set.Signals().contains(analog));
    // Survivors keep their flags.
    ASSERT_FALSE(kept.isNull());
    EXPECT_TRUE(kept->mHighlighted);
    EXPECT_TRUE(kept->mSelected);
    EXPECT_EQ(kept->mRefreshCount, 3);
    // The removed signals were selected, yet their loss is reported only through
    // SignalsUnavailable. A listener that tracks the selection has to handle that signal too.
    EXPECT_EQ(unselected.count(), 0);
    EXPECT_EQ(selected.count(), 0);

    // It comes back: 32 new objects, announced as selected in one signal;
    // nothing is gone.
    announcedGone.clear();
    // Puts back the same properties the module had in the shared model, so the returning signals
    // have their old GUIDs but are new objects.
    ASSERT_TRUE(mCache->AddModule(1, 33, sModel->Processor(1)->Module(33)->props));
    EXPECT_TRUE(set.Update());
    EXPECT_TRUE(announcedGone.isEmpty());
    EXPECT_EQ(set.ModCount(), mods + 2);
    EXPECT_EQ(set.Signals().size(), kFullModelSignals);
    // The new signals are selected because the set was created with AllSelected, so that choice
    // still governs signals that appear later.
    ASSERT_EQ(selected.count(), 1);
    const SigMDataList announced = selected.at(0).at(0).value<SigMDataList>();
    ASSERT_EQ(announced.size(), 32);
    for (const VexaSignalMetadata* md : announced) {
        // Shifting by 16 leaves the processor and module bytes, so this holds for any stream and
        // index of module 33.
        EXPECT_EQ(md->mGUID >> 16, SigGuid(1, 33, 0, 0) >> 16);
        EXPECT_EQ(md->mRefreshCount, 1);
    }

    // Under NoneSelected new signals are not announced.
    VexaSignalSet quiet(mCache.get(), VexaSignalSet::NoneSelected, {});
    QSignalSpy quietSelected(&quiet, &VexaSignalSet::SignalsSelected);
    ASSERT_TRUE(mCache->RemoveModule(1, 34));
    quiet.Update();
    ASSERT_TRUE(mCache->AddModule(1, 34, sModel->Processor(1)->Module(34)->props));
    quiet.Update();
    EXPECT_EQ(quiet.Signals().size(), kFullModelSignals);
    EXPECT_EQ(quietSelected.count(), 0);
}

// Checks that label edits update signals in place and that the counter rises by one for each text
// that changes. The expected totals are running sums, so the order of the edits matters.
TEST_F(SignalSetTest, LabelChangesAreFollowedAndCounted)
{
    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    const quint32 raw = SigGuid(1, 2, 1, 0);
    VexaSignalMetadata* md = set.Signals().value(raw);
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(set.LabelChangeCount(), 0u);

    // A channel map labels channel 1: the five signals of that channel
    // (front-end sample, raw, LFP, spike, preview) each change their channel
    // label, group and name.
    SetUserLabel(1, 0, QStringLiteral("probe_08.12 [x]"));
    set.Update();
    // Five signals with three changed texts each: 5 * 3 = 15.
    EXPECT_EQ(set.LabelChangeCount(), 15u);
    EXPECT_EQ(md->mChannelLabel, QStringLiteral("probe_08.12"));
    EXPECT_EQ(md->mAttributes.value(QStringLiteral("Channel Map Group")), QStringLiteral("probe_08"));
    EXPECT_EQ(md->mAttributes.value(QStringLiteral("Channel Map Name")), QStringLiteral("12"));

    // Another group, same name: two changes per signal.
    SetUserLabel(1, 0, QStringLiteral("probe_09.12"));
    set.Update();
    // Only the channel label and the group differ now, so 5 * 2 = 10 is added to the earlier 15.
    // The name stays "12" and is not counted.
    EXPECT_EQ(set.LabelChangeCount(), 25u);
    // The same object as before the edits, which is why the md pointer taken at the start can be
    // used to the end of the test.
    EXPECT_EQ(set.Signals().value(raw), md);

    // The signal descriptor's own label, and the range of the channel.
    QByteArray desc = StoredPkt(2, Id(2, QStringLiteral("rawSig[0]")));
    PutLabel(desc, AT(VexaSignalDesc, userLabel), QStringLiteral("renamed"));
    Rewrite(desc);
    QByteArray phys = StoredPkt(1, Id(1, QStringLiteral("phys[0]")));
    TP::PutFloat(phys, AT(VexaPhysicalChannelDesc, maxVoltage), 100.0f);
    Rewrite(phys);
    set.Update();
    // One more than 25: the signal label changed on the raw signal alone, and the new voltage
    // range is taken over without counting as a label.
    EXPECT_EQ(set.LabelChangeCount(), 26u);
    EXPECT_EQ(md->mSignalLabel, QStringLiteral("renamed"));
    EXPECT_FLOAT_EQ(md->mMaxVoltage, 100.0f);

    // Publication follows the on/off property on the next pass.
    EXPECT_TRUE(md->mPublished);
    QByteArray onOff = StoredPkt(2, Id(2, QStringLiteral("rawOn[0]")));
    // Zero in the value field turns the property off. The packet has to be rewritten before the
    // catalog sees it.
    onOff[kVexaValueOffset] = 0;
    Rewrite(onOff);
    EXPECT_TRUE(md->mPublished);
    set.Update();
    EXPECT_FALSE(md->mPublished);
}

// Streams and channels edited to show the label rules the full model does
// not use: analog rates, hardware status, hidden streams and channels,
// separated digital outputs, wireless front ends.
TEST_F(SignalSetTest, LabelRulesOnEditedStreamsAndChannels)
{
    // This test edits its own model, not the one the suite shares, and loads it into a new catalog
    // once the edits are done.
    auto model = VexaCatalogFixture::EditableModel(QStringLiteral("full"));
    // Returns a reference into the model, so the edits below change the stored packet itself. The
    // id is looked up in the edited model, not in the shared one.
    auto prop = [&](quint8 m, const QString& name) -> QByteArray& {
        return model->Processor(1)->Module(m)->props[Id(*model, m, name)];
    };
    // Analog inputs at 30 ksps, the first with a channel-map label.
    PutLabel(prop(33, "streams[0]"), AT(VexaOutputStreamDesc, label), QStringLiteral("Analog 30ksps"));
    // The suffix contains a literal %1 on purpose. It has to come through unchanged as "a%1 01",
    // which would break if the number were put in by replacing a placeholder.
    PutLabel(prop(33, "streams[0]"), AT(VexaOutputStreamDesc, displaySuffix), QStringLiteral("a%1"));
    PutLabel(prop(33, "phys[0]"), AT(VexaPhysicalChannelDesc, userLabel), QStringLiteral("probe_08.12 [x]"));
    PutLabel(prop(33, "phys[1]"), AT(VexaPhysicalChannelDesc, userLabel), QStringLiteral("E5"));
    // Channel 3 of the first front end is hidden; its five signals go.
    TP::Put16(prop(1, "phys[2]"), 14, VEXA_FLAG_HIDDEN);
    // The third front end's samples: a hardware status stream, scaled by
    // the channel, not the stream, and flagged inactive.
    QByteArray& status = prop(5, "streams[0]");
    PutLabel(status, AT(VexaOutputStreamDesc, label), QStringLiteral("FE HW Status"));
    // The scale 7 and the unit "XX" are decoys. If the stream's values were used, they would show
    // up in the checks on hw below.
    TP::PutFloat(status, AT(VexaOutputStreamDesc, bitsToUnits), 7.0f);
    TP::PutText(status, AT(VexaOutputStreamDesc, units), QStringLiteral("XX"), 4);
    TP::Put16(status, 14, VEXA_FLAG_INACTIVE);
    // The second front end is a wireless one: its processing module's
    // previews are not listed.
    QByteArray& fe = model->Processor(1)->Module(3)->props[0];
    PutLabel(fe, AT(VexaModuleDesc, moduleLabel), QStringLiteral("Vond-32 Front End"));
    // Digital input 1 carries a channel-map label.
    PutLabel(prop(34, "phys[0]"), AT(VexaPhysicalChannelDesc, userLabel), QStringLiteral("dig.a"));
    // Replaces the fixture's catalog, so it has to come before the set is built on mCache.
    Load(*model);

    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    // Five signals go with the hidden channel and 32 previews with the wireless front end: 965 -
    // 37 = 928.
    EXPECT_EQ(set.Signals().size(), kFullModelSignals - 5 - 32);

    struct Row
    {
        const char* name;
        quint32 guid;
        const char* channelLabel;
        const char* group;
        const char* mapName;
        const char* sourceLabel;
        const char* typeLabel;
    };
    // The rate suffix goes on the channel label and the map name but not on the group, and only if
    // the channel has a label. For the digital input, " In" is added to the channel label alone,
    // and the map name stays "a".
    const Row rows[] = {
        {"mapped analog at 30k", SigGuid(1, 33, 1, 0), "probe_08.12_30k", "probe_08", "12_30k", "Analog In (30k) 1",
         "Analog (30k)"},
        {"ungrouped analog", SigGuid(1, 33, 1, 1), "E5_30k", "Ungrouped", "E5_30k", "Analog In (30k) 2",
         "Analog (30k)"},
        {"unmapped analog keeps no suffix", SigGuid(1, 33, 1, 2), "", "", "", "Analog In (30k) 3", "Analog (30k)"},
        {"digital input", SigGuid(1, 34, 1, 0), "dig.a In", "dig", "a", "Digital In 1", "Digital Events"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const VexaSignalMetadata* md = set.Signals().value(row.guid);
        ASSERT_NE(md, nullptr);
        EXPECT_EQ(md->mChannelLabel, QString::fromLatin1(row.channelLabel));
        // Read as text, so for the unmapped row a missing attribute and an empty one look the
        // same.
        EXPECT_EQ(md->mAttributes.value(QStringLiteral("Channel Map Group")).toString(), QString::fromLatin1(row.group));
        EXPECT_EQ(md->mAttributes.value(QStringLiteral("Channel Map Name")).toString(), QString::fromLatin1(row.mapName));
        EXPECT_EQ(md->mSourceLabel, QString::fromLatin1(row.sourceLabel));
        EXPECT_EQ(md->mTypeLabel, QString::fromLatin1(row.typeLabel));
    }
    EXPECT_EQ(set.SignalAttribute(SigGuid(1, 33, 1, 0), QStringLiteral("Output Stream ID")), QStringLiteral("a%1 01"));
    // For the hidden channel: its sample, raw, spike (stream 3 + 2 = 5) and preview (stream 35 + 2
    // = 37). Then the first and last previews of the wireless front end's processing module.
    for (quint32 guid : {SigGuid(1, 1, 1, 2), SigGuid(1, 2, 1, 2), SigGuid(1, 2, 5, 0), SigGuid(1, 2, 37, 0),
                         SigGuid(1, 4, 35, 0), SigGuid(1, 4, 66, 0)})
        EXPECT_FALSE(set.Signals().contains(guid)) << std::hex << guid;
    // Stream 34 is the last spike stream, right before the previews, so only the previews are
    // dropped. The preview of the ordinary front end is still there.
    EXPECT_TRUE(set.Signals().contains(SigGuid(1, 4, 34, 0)));
    EXPECT_TRUE(set.Signals().contains(SigGuid(1, 2, 35, 0)));

    const VexaSignalMetadata* hw = set.Signals().value(SigGuid(1, 5, 1, 0));
    ASSERT_NE(hw, nullptr);
    EXPECT_FLOAT_EQ(hw->mBitsToUnits, 0.25f);
    EXPECT_EQ(hw->mUnits, QStringLiteral("uV"));
    EXPECT_EQ(hw->mStreamFlags, VEXA_FLAG_INACTIVE);
    // A flag on the stream only marks the signal as hidden, whereas the hidden flag on a channel
    // above removed its signals from the set.
    EXPECT_EQ(hw->mAttributes.value(QStringLiteral("Signal Is Hidden")), QVariant(true));
    EXPECT_EQ(hw->mAttributes.value(QStringLiteral("Stream Flags")), QVariant(int(VEXA_FLAG_INACTIVE)));

    // Separated digital outputs: the NEV-legacy stream a second time, as
    // outputs numbered after the inputs.
    set.SetDigOutIsSeparated(true);
    EXPECT_TRUE(set.DigOutIsSeparated());
    EXPECT_EQ(set.Signals().size(), kFullModelSignals - 5 - 32 + 5);
    const VexaSignalMetadata* in = set.Signals().value(SigGuid(1, 34, 1, 0));
    // Outputs continue the index after the five inputs, so output n has index 5 + n: the first is
    // 5 and the parallel one, n = 4, is 9. Index 10 is therefore the first one that must not
    // exist.
    const VexaSignalMetadata* out = set.Signals().value(SigGuid(1, 34, 1, 5));
    const VexaSignalMetadata* parallelOut = set.Signals().value(SigGuid(1, 34, 1, 9));
    ASSERT_TRUE(in && out && parallelOut);
    EXPECT_EQ(in->mChannelLabel, QStringLiteral("dig.a In"));
    EXPECT_EQ(in->mSourceLabel, QStringLiteral("Digital In 1"));
    EXPECT_EQ(out->mChannelLabel, QStringLiteral("dig.a Out"));
    EXPECT_EQ(out->mSourceLabel, QStringLiteral("Digital Out 1"));
    // An input and its output share one physical channel, so the source GUID alone does not tell
    // them apart.
    EXPECT_EQ(out->mSourceGUID, in->mSourceGUID);
    EXPECT_EQ(parallelOut->mSourceLabel, QStringLiteral("Parallel Out 1"));
    // Without a channel-map label there is nothing to put " Out" after, so the label stays empty.
    EXPECT_EQ(parallelOut->mChannelLabel, QString());
    EXPECT_FALSE(set.Signals().contains(SigGuid(1, 34, 1, 10)));
    const quint32 mods = set.ModCount();
    set.SetDigOutIsSeparated(true);  // no change: no pass
    EXPECT_EQ(set.ModCount(), mods);
    set.SetDigOutIsSeparated(false);
    // Switching back removes the five outputs again and leaves the inputs.
    EXPECT_EQ(set.Signals().size(), kFullModelSignals - 5 - 32);
}

TEST_F(SignalSetTest, NullCacheThrows)
{
    // The constructor itself has to throw, because it reads the catalog to generate the signals.
    EXPECT_THROW(VexaSignalSet(nullptr, VexaSignalSet::AllSelected, {}), VexaException);
}

// The set owns its metadata. Pointers taken from Signals() are valid only as long as the set
// lives, and a QPointer is the way to notice that they are gone.
TEST_F(SignalSetTest, SignalsGoWithTheirSet)
{
    auto set = std::make_unique<VexaSignalSet>(mCache.get(), VexaSignalSet::NoneSelected, QList<quint32>());
    QList<QPointer<VexaSignalMetadata>> held;
    for (VexaSignalMetadata* md : set->Signals())
        held << md;
    // Guards the last check: with an empty list, a count of zero would pass without proving
    // anything.
    ASSERT_EQ(held.size(), kFullModelSignals);
    set.reset();
    EXPECT_EQ(std::count_if(held.cbegin(), held.cend(), [](const QPointer<VexaSignalMetadata>& md) { return !md.isNull(); }),
              0);
}

// Three signals fail in three ways: the source is missing, the source is of the wrong type, or the
// on/off property cannot be read at the moment. Each one drops only its own signal, and generation
// goes on with the rest.
TEST_F(SignalSetTest, SignalsWithoutAPhysicalSourceAreLeftOutAndLogged)
{
    // Has to exist before the set is built, since the messages are written during the
    // constructor's pass.
    LogCapture log;
    // rawSig[3] names a source that does not exist; lfpSig[3] names a Bool.
    QByteArray raw = StoredPkt(2, Id(2, QStringLiteral("rawSig[3]")));
    TP::Put16(raw, AT(VexaSignalDesc, sourcePropId), 0x7FF0);
    Rewrite(raw);
    QByteArray lfp = StoredPkt(2, Id(2, QStringLiteral("lfpSig[3]")));
    // This id does exist in the module, so the lookup succeeds and the check on the property's
    // type is what rejects it.
    TP::Put16(lfp, AT(VexaSignalDesc, sourcePropId), Id(2, QStringLiteral("rawOn[0]")));
    Rewrite(lfp);
    // The on/off property of spkSig[3] is being rewritten: left out, silently.
    ASSERT_TRUE(mCache->BeginRewrite(Guid(1, 2, Id(2, QStringLiteral("spkOn[3]")))));

    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    EXPECT_EQ(set.Signals().size(), kFullModelSignals - 3);
    EXPECT_FALSE(set.Signals().contains(SigGuid(1, 2, 1, 3)));
    EXPECT_FALSE(set.Signals().contains(SigGuid(1, 2, 2, 3)));
    // Spike streams start at 3 with one channel each, so spkSig[3] is stream 3 + 3 = 6, index 0.
    EXPECT_FALSE(set.Signals().contains(SigGuid(1, 2, 6, 0)));
    // The log carries the full signature of the generating method, so a change to its parameters
    // has to be made here too.
    const QByteArray where = "void VexaSignalSet::GenSignals(QHash<quint32, VexaSignalMetadata *> &, "
                             "QHash<quint32, VexaSignalMetadata *> &, QList<quint32> *)";
    EXPECT_TRUE(log.Has(QStringLiteral("Could not find source for proc[1] mod[2] signalProp[%1]")
                            .arg(Id(2, QStringLiteral("rawSig[3]")))
                            .toLatin1()));
    EXPECT_TRUE(log.Has(QStringLiteral("Source of signalProp[%1] on proc[1] mod[2] is not a physical channel")
                            .arg(Id(2, QStringLiteral("lfpSig[3]")))
                            .toLatin1()));
    EXPECT_TRUE(log.Has(where));

    // Once the property is whole again the next pass finds the signal.
    ASSERT_TRUE(mCache->EndRewrite(Guid(1, 2, Id(2, QStringLiteral("spkOn[3]")))));
    // An unforced update is enough, so ending the rewrite makes the set out of date like any other
    // change to the catalog.
    set.Update();
    EXPECT_TRUE(set.Signals().contains(SigGuid(1, 2, 6, 0)));
}
