// What displays do with a signal set over the full model: selection and
// its notifications, the spike preview that follows a spike signal,
// highlight, the five filters, the queries, label and publish requests
// caught on the forwarding port, and the publish request's round trip
// through the simulator run in-process.
#include "SignalSetTestSupport.h"

#include "Simulator.h"

#include <QSignalSpy>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>

namespace {

// In this model a preview's stream number is the spike's plus 32: 3 pairs with 35 here, and 7 with
// 39 in the pin query below.
const quint32 kSpike1 = SigGuid(1, 2, 3, 0);     // spike of elec1
const quint32 kPreview1 = SigGuid(1, 2, 35, 0);  // its preview

// The request forwarding port pointed at a port of the test's choice.
struct ReqPortScope
{
    // The initializer saves the old port before the body overwrites it, and the destructor puts it
    // back even when a failed ASSERT leaves the test early. The port is shared state, so a value
    // left behind would reach later tests.
    explicit ReqPortScope(quint16 port) : mOld(Vexa::ReqFwdPort) { Vexa::ReqFwdPort = port; }
    ~ReqPortScope() { Vexa::ReqFwdPort = mOld; }
    quint16 mOld;
};

// Takes the list by value, so the caller's own order survives. It serves checks where only the
// contents matter and the order is not promised.
QList<quint32> Sorted(QList<quint32> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Reduces signals to sorted GUIDs so that a failed comparison prints numbers instead of pointers.
// Each entry is dereferenced, so none may be null.
QList<quint32> GuidsOf(const QList<VexaSignalMetadata*>& list)
{
    QList<quint32> guids;
    for (const VexaSignalMetadata* md : list)
        guids << md->mGUID;
    return Sorted(guids);
}

} // namespace

TEST_F(SignalSetTest, SelectAnnouncesAlwaysSetSelectedOnlyChanges)
{
    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    QSignalSpy selected(&set, &VexaSignalSet::SignalSelected);
    QSignalSpy unselected(&set, &VexaSignalSet::SignalUnselected);
    const quint32 raw = SigGuid(1, 2, 1, 0);

    // SelectSignal announces on each call, even when the signal is already selected, so two calls
    // give two notifications.
    EXPECT_TRUE(set.SelectSignal(raw));
    EXPECT_TRUE(set.SelectSignal(raw));
    EXPECT_EQ(selected.count(), 2);
    EXPECT_EQ(selected.at(1).at(0).value<const VexaSignalMetadata*>(), set.Signals().value(raw));
    // SetSelected returns true for a known GUID whether or not anything changed; the result says
    // that the signal was found, not that its state moved.
    EXPECT_TRUE(set.SetSelected(raw, true));
    EXPECT_EQ(selected.count(), 2);

    // With the third argument false the flag is cleared without a notification. The UnselectSignal
    // that follows still announces, although there is nothing left to clear.
    EXPECT_TRUE(set.SetSelected(raw, false, false));
    EXPECT_FALSE(set.IsSelected(raw));
    EXPECT_EQ(unselected.count(), 0);
    EXPECT_TRUE(set.UnselectSignal(raw));
    EXPECT_EQ(unselected.count(), 1);
    EXPECT_EQ(unselected.at(0).at(0).toUInt(), raw);
    EXPECT_TRUE(set.SetSelected(raw, true));
    EXPECT_EQ(selected.count(), 3);

    // Unknown GUIDs: false and silence.
    const quint32 unknown = SigGuid(1, 2, 1, 32);
    // Channel indexes in this stream run from 0 to 31, so index 32 is the first one past the end.
    EXPECT_FALSE(set.SelectSignal(unknown));
    EXPECT_FALSE(set.UnselectSignal(unknown));
    EXPECT_FALSE(set.SetSelected(unknown, true));
    EXPECT_FALSE(set.IsSelected(unknown));
    EXPECT_EQ(selected.count(), 3);
    EXPECT_EQ(unselected.count(), 1);
}

TEST_F(SignalSetTest, SpikeSelectionSelectsAndPublishesItsPreview)
{
    ForwardPortCatcher requests;
    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    QSignalSpy selected(&set, &VexaSignalSet::SignalSelected);
    QSignalSpy unselected(&set, &VexaSignalSet::SignalUnselected);
    QByteArray publish = StoredPkt(2, Id(2, QStringLiteral("prevOn[0]")));
    // The stored property must be off at the start, because the unpublish packet is a plain copy
    // taken before the value byte is set to 1.
    ASSERT_EQ(publish.at(kVexaValueOffset), 0);
    // Byte 0 is left alone because it holds the packet length in units of four bytes; the seven
    // bytes after it are cleared in the request.
    publish.replace(1, 7, QByteArray(7, '\0'));  // address mode 0
    QByteArray unpublish = publish;
    publish[kVexaValueOffset] = 1;

    ASSERT_TRUE(set.SetSelected(kSpike1, true));
    ASSERT_EQ(selected.count(), 2);
    // The preview is selected first, so its notification arrives ahead of the spike's own. A
    // display that reacts to the spike can rely on the preview being selected by then.
    EXPECT_EQ(selected.at(0).at(0).value<const VexaSignalMetadata*>()->mGUID, kPreview1);
    EXPECT_EQ(selected.at(1).at(0).value<const VexaSignalMetadata*>()->mGUID, kSpike1);
    EXPECT_TRUE(set.IsSelected(kPreview1));
    EXPECT_EQ(requests.Take(1), QList<QByteArray>{publish});

    // Already selected: the request goes again, nothing is announced.
    ASSERT_TRUE(set.SetSelected(kSpike1, true));
    EXPECT_EQ(selected.count(), 2);
    EXPECT_EQ(requests.Take(1), QList<QByteArray>{publish});

    // The notify argument applies to the spike signal alone: its own change stays silent while the
    // preview's is still announced.
    ASSERT_TRUE(set.SetSelected(kSpike1, false, false));
    ASSERT_EQ(unselected.count(), 1);  // the preview, notified always
    EXPECT_EQ(unselected.at(0).at(0).toUInt(), kPreview1);
    EXPECT_FALSE(set.IsSelected(kSpike1));
    EXPECT_FALSE(set.IsSelected(kPreview1));
    EXPECT_EQ(requests.Take(1), QList<QByteArray>{unpublish});

    // Nothing but the spike signal has a twin, and the list form couples
    // nothing.
    set.SetSelected(QList<quint32>{kSpike1}, true);
    EXPECT_FALSE(set.IsSelected(kPreview1));
    ASSERT_TRUE(set.SetSelected(SigGuid(1, 2, 1, 0), true));
    // Covers both calls above: neither the list form on a spike nor the single form on a raw
    // signal may send a publish request.
    EXPECT_TRUE(requests.Quiet());
}

TEST_F(SignalSetTest, ListAndWholeSetSelection)
{
    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    QSignalSpy selected(&set, &VexaSignalSet::SignalSelected);
    QSignalSpy listSelected(&set, &VexaSignalSet::SignalsSelected);
    QSignalSpy listUnselected(&set, &VexaSignalSet::SignalsUnselected);
    // The list mixes two unselected signals, a GUID of a module that is not in the model, and one
    // signal that is selected beforehand. Each call below must sort these cases out.
    const QList<quint32> three = {SigGuid(1, 33, 1, 2), SigGuid(1, 2, 1, 0), SigGuid(1, 99, 1, 0),
                                  SigGuid(1, 33, 1, 0)};
    set.SelectSignal(three[3]);

    set.SetSelected(three, true);
    ASSERT_EQ(listSelected.count(), 1);
    // Only actual changes are carried. The unknown GUID is dropped and three[3] was already
    // selected, which leaves three[0] and three[1].
    EXPECT_EQ(GuidsOf(listSelected.at(0).at(0).value<SigMDataList>()), Sorted({three[0], three[1]}));
    // The signals arrive in the order of the request, not by GUID: three[0] comes first although
    // its module number 33 is higher than 2.
    EXPECT_EQ(listSelected.at(0).at(0).value<SigMDataList>().first()->mGUID, three[0]);
    set.SetSelected(three, true);  // no change: nothing
    EXPECT_EQ(listSelected.count(), 1);
    EXPECT_EQ(set.SelectedSubset(three), (QList<quint32>{three[0], three[1], three[3]}));

    set.SetSelected(three, false, false);
    EXPECT_EQ(listUnselected.count(), 0);
    EXPECT_EQ(set.SelectedCount(), 0);
    // Selecting silently first gives the next call something to unselect without adding to the
    // selection spies.
    set.SetSelected(three, true, false);
    set.SetSelected(three, false);
    ASSERT_EQ(listUnselected.count(), 1);
    // Unselection carries GUIDs rather than metadata pointers, again in request order and without
    // the unknown entry.
    EXPECT_EQ(listUnselected.at(0).at(0).value<UIntList>(), (UIntList{three[0], three[1], three[3]}));

    set.SelectSubsetByStreamType(Vexa::StreamNevLegacy);
    EXPECT_EQ(Sorted(set.SelectedSubset()), Sorted({SigGuid(1, 34, 1, 0), SigGuid(1, 34, 1, 1), SigGuid(1, 34, 1, 2),
                                                    SigGuid(1, 34, 1, 3), SigGuid(1, 34, 1, 4)}));
    EXPECT_EQ(set.UnselectedSubset().size(), kFullModelSignals - 5);

    selected.clear();
    EXPECT_TRUE(set.SetAllSelected(true));
    // The whole-set form uses the single-signal notification once per change, not one list. Five
    // signals were already selected by stream type, so they are not announced again.
    EXPECT_EQ(selected.count(), kFullModelSignals - 5);  // one per change
    EXPECT_EQ(set.SelectedCount(), kFullModelSignals);
    QSignalSpy unselectedOne(&set, &VexaSignalSet::SignalUnselected);
    EXPECT_TRUE(set.SetAllSelected(false));
    EXPECT_EQ(unselectedOne.count(), kFullModelSignals);
    EXPECT_TRUE(set.SelectedSubset().isEmpty());
}

TEST_F(SignalSetTest, HighlightCountsEveryChangedFlag)
{
    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    const quint32 a = SigGuid(1, 2, 1, 0), b = SigGuid(1, 2, 1, 1), c = SigGuid(1, 33, 1, 0);
    // Holds the expected count. Each check raises it by the number of flags that should have
    // flipped, so one wrong step shows up at its own line.
    quint32 mods = set.ModCount();

    // In the list form the second argument says whether to clear the highlights of signals outside
    // the list. Here it is false, so a and b are added, and the unknown GUID does not count.
    set.SetHighlighted(QList<quint32>{a, b, SigGuid(7, 7, 7, 7)}, false);
    EXPECT_EQ(set.ModCount(), mods += 2);
    // Signal b is already highlighted, so only c counts.
    set.SetHighlighted(QList<quint32>{b, c}, false);
    EXPECT_EQ(set.ModCount(), mods += 1);
    EXPECT_EQ(Sorted(set.HighlightedSubset()), Sorted({a, b, c}));
    set.SetHighlighted(QList<quint32>{c}, true);  // a and b lose theirs
    EXPECT_EQ(set.ModCount(), mods += 2);
    EXPECT_EQ(set.HighlightedSubset(), QList<quint32>{c});
    set.SetHighlighted(QList<quint32>(), false);
    EXPECT_EQ(set.ModCount(), mods);
    EXPECT_EQ(set.HighlightCount(), 1);
    // In the single-signal form the second argument is the new state, not a request to clear the
    // others. The first call counts one, the repeat and the unknown GUID count nothing, and c
    // keeps its highlight.
    set.SetHighlighted(a, true);
    set.SetHighlighted(a, true);
    set.SetHighlighted(SigGuid(7, 7, 7, 7), true);
    EXPECT_EQ(set.ModCount(), mods += 1);
    set.SetHighlighted(QList<quint32>(), true);  // clears all
    // Two flags are cleared, those of a and c, which confirms that highlighting a alone did not
    // replace c.
    EXPECT_EQ(set.ModCount(), mods += 2);
    EXPECT_EQ(set.HighlightCount(), 0);
    // The form without a GUID applies to the whole set. No highlight was left, so each signal in
    // the model counts once.
    set.SetHighlighted(true);
    EXPECT_EQ(set.ModCount(), mods += kFullModelSignals);
    EXPECT_EQ(set.UnhighlightedSubset().size(), 0);
    set.SetHighlighted(c, false);
    EXPECT_EQ(set.UnhighlightedSubset(), QList<quint32>{c});
}

TEST_F(SignalSetTest, FiltersRegenerateAndAnnounce)
{
    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    QSignalSpy modified(&set, &VexaSignalSet::Modified);
    // This pointer is good for the checks before signals are filtered out. Later checks look the
    // signal up again instead of holding on to it.
    VexaSignalMetadata* raw = set.Signals().value(SigGuid(1, 2, 1, 0));
    const auto size = [&] { return set.Signals().size(); };

    // A list without its mode still regenerates and announces.
    EXPECT_TRUE(set.AddProcFilter(1));
    // The pass made at construction counts as the first, so the one forced by the new filter
    // brings the count to 2.
    EXPECT_EQ(raw->mRefreshCount, 2);
    EXPECT_EQ(modified.count(), 1);
    EXPECT_EQ(size(), kFullModelSignals);
    EXPECT_FALSE(set.AddProcFilter(1));  // listed already: no pass
    EXPECT_EQ(raw->mRefreshCount, 2);
    EXPECT_EQ(modified.count(), 1);
    EXPECT_TRUE(set.SetProcFilterMode(VexaSignalSet::FilterExclude));
    EXPECT_FALSE(set.SetProcFilterMode(VexaSignalSet::FilterExclude));
    EXPECT_EQ(set.ProcFilterMode(), VexaSignalSet::FilterExclude);
    // The model has a single processor, number 1, so excluding it empties the set.
    EXPECT_EQ(size(), 0);
    EXPECT_EQ(modified.count(), 2);
    EXPECT_FALSE(set.RemProcFilter(2));
    EXPECT_TRUE(set.RemProcFilter(1));
    // The mode is still exclude, but with an empty list it removes nothing, so the full model
    // returns.
    EXPECT_EQ(size(), kFullModelSignals);
    EXPECT_EQ(modified.count(), 3);
    set.ClearProcFilters();  // empty: nothing
    EXPECT_EQ(modified.count(), 3);

    struct Row
    {
        const char* name;
        std::function<void()> apply;
        int size;
        int modifiedSignals;
    };
    // The rows build on each other and must run in this order: each one first undoes the filter of
    // the row before. The modifiedSignals column counts the announcements of all calls in the row.
    const Row rows[] = {
        {"module type: analog inputs only",
         [&] {
             set.SetModTypeFilterMode(VexaSignalSet::FilterInclude);
             set.AddModTypeFilter(4);
         },
         32, 2},
        {"module id: not the processing modules",
         [&] {
             // Clearing the old list, switching its mode off and setting the new mode announce
             // once each, and the five added ids once each, which makes 8.
             set.ClearModTypeFilters();
             set.SetModTypeFilterMode(VexaSignalSet::FilterOff);
             set.SetModIDFilterMode(VexaSignalSet::FilterExclude);
             for (quint8 m : {2, 4, 6, 8, 14})
                 set.AddModIDFilter(m);
         },
         kFullModelSignals - 5 * 128, 8},
        {"module label: the digital IO front end (mode silent)",
         [&] {
             // Clearing the ids and adding the label announce once each. The mode change between
             // them says nothing, so the row expects 2, not 3.
             set.ClearModIDFilters();
             set.SetModuleLabelFilterMode(VexaSignalSet::FilterInclude);
             set.AddModuleLabelFilter(QStringLiteral("digital IO front end"));
         },
         5, 2},
        {"stream label: no previews (mode silent)",
         [&] {
             // One announcement for the clear and one for each of the two labels make 3. The
             // lower-case label removes no signals, but as a new list entry it still triggers a
             // pass.
             set.ClearModuleLabelFilters();
             set.SetModuleLabelFilterMode(VexaSignalSet::FilterOff);
             set.SetStreamLabelFilterMode(VexaSignalSet::FilterExclude);
             set.AddStreamLabelFilter(QStringLiteral("SpkPreview"));
             set.AddStreamLabelFilter(QStringLiteral("spkpreview"));  // exact and case-sensitive
         },
         kFullModelSignals - 5 * 32, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The spy is emptied before each row so that the count covers that row's calls alone.
        modified.clear();
        row.apply();
        EXPECT_EQ(size(), row.size);
        EXPECT_EQ(modified.count(), row.modifiedSignals);
    }
    EXPECT_TRUE(set.RemStreamLabelFilter(QStringLiteral("spkpreview")));
    EXPECT_FALSE(set.RemStreamLabelFilter(QStringLiteral("spkpreview")));

    // ClearFilters leaves the module-label list and every mode.
    modified.clear();
    set.SetModuleLabelFilterMode(VexaSignalSet::FilterExclude);
    set.AddModuleLabelFilter(QStringLiteral("analog IO front end"));
    set.ClearStreamLabelFilters();
    EXPECT_EQ(size(), kFullModelSignals - 32);
    modified.clear();
    // Read before the call so that the check below proves there was no pass at all, not merely no
    // announcement.
    const int refresh = set.Signals().value(SigGuid(1, 2, 1, 0))->mRefreshCount;
    set.ClearFilters();  // only module labels listed: nothing
    EXPECT_EQ(modified.count(), 0);
    EXPECT_EQ(set.Signals().value(SigGuid(1, 2, 1, 0))->mRefreshCount, refresh);
    // Processor 2 matches no signal, so this hides nothing. It only gives ClearFilters an entry to
    // remove, which makes it run its single pass.
    set.AddProcFilter(2);
    modified.clear();
    set.ClearFilters();
    EXPECT_EQ(modified.count(), 1);
    // The 32 signals of the excluded front end are still missing, so the module-label filter
    // outlived ClearFilters.
    EXPECT_EQ(size(), kFullModelSignals - 32);
    EXPECT_EQ(set.StreamLabelFilterMode(), VexaSignalSet::FilterExclude);
    EXPECT_EQ(set.ModuleLabelFilterMode(), VexaSignalSet::FilterExclude);
    // The modes are those left by the earlier steps: exclude for the processor from the start of
    // the test, exclude for the module id and off for the module type from the second row.
    EXPECT_EQ(set.ProcFilterMode(), VexaSignalSet::FilterExclude);
    EXPECT_EQ(set.ModuleTypeFilterMode(), VexaSignalSet::FilterOff);
    EXPECT_EQ(set.ModuleIDFilterMode(), VexaSignalSet::FilterExclude);
}

TEST_F(SignalSetTest, QueriesBySourcePinFrontEndAndType)
{
    // A bracketed part is cut from a user label. The text before it is kept with its trailing
    // blank, and a label that is nothing but brackets becomes empty.
    SetUserLabel(1, 0, QStringLiteral("probe_08.12 [x]"));
    SetUserLabel(1, 1, QStringLiteral("[x]"));
    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    const quint32 elec1 = Guid(1, 1, Id(1, QStringLiteral("phys[0]")));
    const quint32 elec2 = Guid(1, 1, Id(1, QStringLiteral("phys[1]")));
    const quint32 elec3 = Guid(1, 1, Id(1, QStringLiteral("phys[2]")));

    EXPECT_EQ(GuidsOf(set.SignalsFromSource(elec1)),
              Sorted({SigGuid(1, 1, 1, 0), SigGuid(1, 2, 1, 0), SigGuid(1, 2, 2, 0), kSpike1, kPreview1}));
    EXPECT_TRUE(set.SignalsFromSource(0).isEmpty());
    // Six front ends of 32 channels, 16 analog inputs and 5 digital ones give 213 sources.
    EXPECT_EQ(set.SourcePropGUIDs().size(), 6 * 32 + 16 + 5);
    QList<quint8> types = set.StreamTypesFromSource(elec1);
    std::sort(types.begin(), types.end());
    // Elec1 has five signals but only two stream types, since each type is reported once: 1 for
    // continuous and 2 for spike.
    EXPECT_EQ(types, (QList<quint8>{1, 2}));
    EXPECT_TRUE(set.StreamTypesFromSource().isEmpty());

    EXPECT_EQ(set.SourceLabel(elec1), QStringLiteral("probe_08.12 "));  // not trimmed
    EXPECT_EQ(set.SourceLabel(elec2), QString());
    EXPECT_EQ(set.SourceLabel(elec3), QStringLiteral("elec3"));
    EXPECT_EQ(set.SourceLabel(Guid(1, 2, Id(2, QStringLiteral("rawOn[0]")))), QString());
    EXPECT_EQ(set.SourceLabel(Guid(1, 99, 1)), QString());
    // An empty list asks for all sources. The map is keyed by label, so 213 entries also mean that
    // no two labels coincide at this point.
    const QMap<QString, quint32> all = set.SourceLabels({});
    EXPECT_EQ(all.size(), 6 * 32 + 16 + 5);
    EXPECT_EQ(all.value(QString()), elec2);
    EXPECT_EQ(all.value(QStringLiteral("Parallel In 1")), Guid(1, 34, Id(34, QStringLiteral("phys[4]"))));
    // Two sources of one label: the later one wins.
    SetUserLabel(1, 2, QStringLiteral("probe_08.12 "));
    // The label was changed after the set was built and no update has run, so source labels are
    // read from the catalog at the time of the call.
    const QMap<QString, quint32> two = set.SourceLabels({elec3, elec1});
    EXPECT_EQ(two, (QMap<QString, quint32>{{QStringLiteral("probe_08.12 "), elec1}}));

    // Spikes only: the previews are continuous.
    EXPECT_EQ(set.SignalsFromStreamsOfType(Vexa::StreamSpike).size(), 6 * 32);
    EXPECT_EQ(set.SignalsFromStreamsOfType(Vexa::StreamFloat).size(), 0);
    const QList<VexaSignalMetadata*> spikes = set.SpikeSignals();
    ASSERT_EQ(spikes.size(), 6 * 32);
    for (int i = 1; i < spikes.size(); ++i)
        EXPECT_LT(spikes[i - 1]->mGUID, spikes[i]->mGUID);
    for (const VexaSignalMetadata* md : spikes)
        EXPECT_EQ(md->mTypeLabel, QStringLiteral("Spike"));

    // "elec1" in the source labels of the raw signals of both front ends of
    // that label: elec1 and elec10 to elec19 on the first, elec193 to elec199
    // on the second.
    QList<int> fe = set.GetSignalsForFrontEnd(QStringLiteral("elec1.05"), QStringLiteral("garrit2+stim front end"),
                                              QStringLiteral("raw"));
    std::sort(fe.begin(), fe.end());
    // Channel indexes count from 0 and electrode names from 1, so elec10 to elec19 are indexes 9
    // to 18. The first channel still matches elec1 although it was given a user label above.
    QList<int> expected = {int(SigGuid(1, 2, 1, 0))};
    for (quint32 i = 9; i <= 18; ++i)
        expected << int(SigGuid(1, 2, 1, i));
    for (quint32 i = 0; i <= 6; ++i)
        expected << int(SigGuid(1, 14, 1, i));
    EXPECT_EQ(fe, expected);
    EXPECT_TRUE(set.GetSignalsForFrontEnd(QStringLiteral("Elec1.05"), QStringLiteral("garrit2+stim front end"),
                                          QStringLiteral("raw"))
                    .isEmpty());

    // Port B (1), front end 2 (index 1), pin 5: the fourth front end's
    // fifth channel.
    const quint32 address = 1u << 24 | 1u << 16 | 1u << 8 | 5u;
    // The address packs processor, port, front end and pin into one byte each, from the top down.
    // A stream type of 255 stands for any type, so both continuous and spike signals come back.
    EXPECT_EQ(GuidsOf(set.SignalsFromPin(address, 255)),
              Sorted({SigGuid(1, 7, 1, 4), SigGuid(1, 8, 1, 4), SigGuid(1, 8, 2, 4), SigGuid(1, 8, 7, 0),
                      SigGuid(1, 8, 39, 0)}));
    EXPECT_EQ(GuidsOf(set.SignalsFromPin(1, 1, 1, 5, Vexa::StreamSpike)), Sorted({SigGuid(1, 8, 7, 0)}));
    // Pins count from 1, so pin 5 is channel index 4 and pin 0 matches nothing.
    EXPECT_TRUE(set.SignalsFromPin(1, 1, 1, 0, 255).isEmpty());
    EXPECT_TRUE(set.SignalsFromPin(2, 1, 1, 5, 255).isEmpty());

    using F = VexaSignalSet;
    EXPECT_EQ(set.Filtered(F::FilterInclude, {1}, F::FilterInclude, {4, 5}, F::FilterOff, {}, F::FilterOff, {}).size(),
              2 * 16 + 5);
    EXPECT_EQ(set.Filtered(F::FilterOff, {}, F::FilterOff, {}, F::FilterExclude, {34}, F::FilterInclude,
                           {QStringLiteral("Digital Events"), QStringLiteral("LFP")})
                  .size(),
              6 * 32);
    EXPECT_EQ(set.Filtered(F::FilterExclude, {1}, F::FilterOff, {}, F::FilterOff, {}, F::FilterOff, {}).size(), 0);
    // Filtered works only from its arguments: the set's own modes and its list of signals are the
    // same after these calls.
    EXPECT_EQ(set.ProcFilterMode(), F::FilterOff);
    EXPECT_EQ(set.Signals().size(), kFullModelSignals);
}

TEST_F(SignalSetTest, LabelRequestsFillTheFixedField)
{
    ForwardPortCatcher requests;
    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    const quint32 raw = SigGuid(1, 2, 1, 0);
    const int userAt = AT(VexaPhysicalChannelDesc, userLabel);
    const int sigAt = AT(VexaSignalDesc, userLabel);
    QByteArray phys = StoredPkt(1, Id(1, QStringLiteral("phys[0]")));
    phys.replace(1, 7, QByteArray(7, '\0'));

    // 130 characters: the first 128, no terminator.
    const QString longLabel = QString(130, QLatin1Char('L'));
    // The GUID given is that of a processed signal on module 2, yet the request goes to the
    // physical channel on module 1 that it comes from.
    ASSERT_TRUE(set.SetSourceLabel(raw, longLabel));
    QList<QByteArray> got = requests.Take(1);
    ASSERT_EQ(got.size(), 1);
    ASSERT_EQ(got[0].size(), phys.size());
    EXPECT_EQ(got[0].mid(userAt, kVexaLabelLen), QByteArray(128, 'L'));
    EXPECT_EQ(got[0].left(userAt), phys.left(userAt));

    // The instrument stores it; a short label then keeps its terminator
    // and leaves the rest of the field as it was.
    QByteArray stored = StoredPkt(1, Id(1, QStringLiteral("phys[0]")));
    // The long label is put into the stored packet so that the next request starts from a field
    // full of L and any byte left over can be seen.
    TP::PutText(stored, userAt, longLabel, kVexaLabelLen);
    Rewrite(stored);
    ASSERT_TRUE(set.SetSourceLabel(SigGuid(1, 2, 3, 0), QStringLiteral("E7")));
    got = requests.Take(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].mid(userAt, 4), QByteArray("E7\0L", 4));
    // Two characters and the terminator take bytes 0 to 2, and the 125 bytes from index 3 to 127
    // keep the old text.
    EXPECT_EQ(got[0].mid(userAt + 3, 125), QByteArray(125, 'L'));

    // The descriptor label needs only the descriptor, not the set.
    set.AddModIDFilter(2);
    set.SetModIDFilterMode(VexaSignalSet::FilterExclude);
    // Filtering out module 2 removes the signal from the set while its descriptor stays in the
    // catalog. That is the one difference between the next two calls.
    ASSERT_FALSE(set.Signals().contains(raw));
    EXPECT_FALSE(set.SetSourceLabel(raw, QStringLiteral("x")));
    ASSERT_TRUE(set.SetSignalDescLabel(raw, QStringLiteral("renamed")));
    got = requests.Take(1);
    ASSERT_EQ(got.size(), 1);
    QByteArray desc = StoredPkt(2, Id(2, QStringLiteral("rawSig[0]")));
    // The length is given explicitly so that the terminator is part of the comparison; without it
    // the literal would end at the first zero byte.
    EXPECT_EQ(got[0].mid(sigAt, 8), QByteArray("renamed\0", 8));
    EXPECT_EQ(got[0].left(sigAt).mid(8), desc.left(sigAt).mid(8));
    EXPECT_FALSE(set.SetSignalDescLabel(SigGuid(1, 2, 1, 32), QStringLiteral("x")));
    EXPECT_FALSE(set.SetSignalDescLabel(SigGuid(1, 99, 1, 0), QStringLiteral("x")));
    EXPECT_TRUE(requests.Quiet());
}

TEST_F(SignalSetTest, PublishRequestsOnlyEverSwitchOnOffProperties)
{
    ForwardPortCatcher requests;
    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    // Signals beyond a stream, unknown streams: nothing is sent.
    set.SetPublished(SigGuid(1, 99, 1, 0), true);
    set.SetPublished(SigGuid(1, 2, 99, 0), true);
    // A descriptor whose on/off id names a property that is no Bool.
    QByteArray desc = StoredPkt(2, Id(2, QStringLiteral("rawSig[1]")));
    // Points the descriptor at an existing property of another type, so the request has to be
    // refused on the type check and not because the lookup fails.
    TP::Put16(desc, AT(VexaSignalDesc, onOffPropId), Id(2, QStringLiteral("input[0]")));
    Rewrite(desc);
    set.SetPublished(SigGuid(1, 2, 1, 1), true);
    EXPECT_TRUE(requests.Quiet());

    // The separated digital outputs share the inputs' on/off properties.
    set.SetDigOutIsSeparated(true);
    QByteArray off = StoredPkt(34, Id(34, QStringLiteral("sigOn[2]")));
    off.replace(1, 7, QByteArray(7, '\0'));
    off[kVexaValueOffset] = 0;
    // Indexes 0 to 4 are the five inputs and the outputs follow from 5, so output index 7 uses the
    // on/off property of input 7 - 5 = 2.
    set.SetPublished(SigGuid(1, 34, 1, 7), false);
    EXPECT_EQ(requests.Take(1), QList<QByteArray>{off});
}

TEST_F(SignalSetTest, ModifiedSignalsRaiseTheCount)
{
    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    QSignalSpy modified(&set, &VexaSignalSet::SignalModified);
    VexaSignalMetadata* md = set.Signals().value(SigGuid(1, 33, 1, 4));
    const quint32 mods = set.ModCount();
    // Emitting by hand stands in for a real change: the set must pass the GUID on through its own
    // signal and raise its count by one.
    emit md->Modified(md->mGUID);
    EXPECT_EQ(set.ModCount(), mods + 1);
    ASSERT_EQ(modified.count(), 1);
    EXPECT_EQ(modified.at(0).at(0).toUInt(), md->mGUID);
}

// The simulator stands in for the instrument on loopback ports of the
// test's own; its acknowledgements are stored in the catalog as the cache
// server stores them.
TEST_F(SignalSetTest, PublishRequestRoundTripsThroughTheSimulator)
{
    QUdpSocket answers;
    // Port 0 lets the system choose a free port. The bind must come before the configuration,
    // which copies the resulting number as the simulator's destination.
    ASSERT_TRUE(answers.bind(QHostAddress(QHostAddress::LocalHost), 0));
    Simulator::Config config;
    config.preloaded = sModel;
    config.addressing.mode = SimAddressing::Custom;
    config.addressing.destPort = answers.localPort();
    config.controlPort = -1;
    config.startPaused = true;  // acknowledgements only, no data
    Simulator sim(config);
    QString error;
    ASSERT_TRUE(sim.Start(&error)) << error.toStdString();
    // Declared after the simulator and therefore undone first, so the forwarding port no longer
    // points at the simulator when that is destroyed.
    ReqPortScope port(sim.RequestPort());

    const quint16 onOffId = Id(2, QStringLiteral("prevOn[0]"));
    // Reads acknowledgements until one carries the wanted value for the preview's on/off property,
    // and stores that packet in the catalog. Returns false if none arrives in time.
    const auto storeAck = [&](quint8 value) {
        bool stored = false;
        TestUtil::WaitUntil(
            [&] {
                while (answers.hasPendingDatagrams()) {
                    QByteArray d(int(qMax<qint64>(answers.pendingDatagramSize(), 0)), '\0');
                    answers.readDatagram(d.data(), d.size());
                    // A datagram may hold several packets back to back, each starting with its
                    // length in units of four bytes. A zero length has to end the loop, because
                    // the position would otherwise never advance.
                    for (int at = 0; at + kVexaMinPropertyBytes <= d.size() && d.at(at) != '\0'; at += quint8(d.at(at)) * 4) {
                        const QByteArray pkt = d.mid(at, quint8(d.at(at)) * 4);
                        const auto* cfg = reinterpret_cast<const VexaConfigPacket*>(pkt.constData());
                        // Packets for other modules, other properties or the opposite value are
                        // skipped, so only the awaited change reaches the catalog.
                        if (cfg->target.module == 2 && cfg->target.propId == onOffId &&
                            quint8(pkt[kVexaValueOffset]) == value) {
                            Rewrite(pkt);
                            stored = true;
                        }
                    }
                }
                return stored;
            },
            5000);
        return stored;
    };

    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    VexaSignalMetadata* preview = set.Signals().value(kPreview1);
    ASSERT_NE(preview, nullptr);
    ASSERT_FALSE(preview->mPublished);

    ASSERT_TRUE(set.SetSelected(kSpike1, true));
    ASSERT_TRUE(storeAck(1));
    EXPECT_FALSE(preview->mPublished);  // a snapshot until the next pass
    // The stored acknowledgement marks the set as stale, but the signal's own flag moves only when
    // Update runs.
    EXPECT_TRUE(set.OutOfDate());
    set.Update();
    // The same pointer is read again after the pass, which shows that Update refreshes the
    // existing object. Its selection must survive that as well.
    EXPECT_TRUE(preview->mPublished);
    EXPECT_TRUE(preview->mSelected);

    ASSERT_TRUE(set.SetSelected(kSpike1, false));
    ASSERT_TRUE(storeAck(0));
    set.Update();
    EXPECT_FALSE(preview->mPublished);
    const QByteArray log = sim.Execute(QStringLiteral("requests"));
    // One request for switching on and one for switching off; a higher count would mean that a
    // selection had sent its request twice.
    EXPECT_EQ(log.count("\"applied\""), 2) << log.toStdString();
    sim.Stop();
}

namespace {

// A view on another thread: the selection signals reach it queued.
class ThreadView : public QObject
{
    Q_OBJECT
public:
    // The counters are atomic because the slots run on the view's thread while the test polls them
    // from its own.
    std::atomic<int> single{0};
    std::atomic<int> listed{0};
    std::atomic<int> unselected{0};
    std::atomic<quint32> lastGuid{0};
public slots:
    void OnSelected(const VexaSignalMetadata* md)
    {
        // The GUID is stored before the counter is raised, so a test that sees the count of 1 also
        // sees the matching GUID.
        lastGuid = md->mGUID;
        ++single;
    }
    // Adds the number of entries, not the number of calls, so one list of two signals gives 2.
    void OnListSelected(SigMDataList sigs) { listed += sigs.size(); }
    void OnListUnselected(UIntList guids) { unselected += guids.size(); }
};

} // namespace

TEST_F(SignalSetTest, SelectionSignalsCrossThreadsQueued)
{
    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    QThread thread;
    ThreadView view;
    view.moveToThread(&thread);
    thread.start();
    ASSERT_TRUE(QObject::connect(&set, &VexaSignalSet::SignalSelected, &view, &ThreadView::OnSelected));
    // A string-based connect reports a mistyped signature only at run time, by returning false, so
    // the result is asserted here.
    ASSERT_TRUE(QObject::connect(&set, SIGNAL(SignalsSelected(SigMDataList)), &view, SLOT(OnListSelected(SigMDataList))));
    ASSERT_TRUE(QObject::connect(&set, SIGNAL(SignalsUnselected(UIntList)), &view, SLOT(OnListUnselected(UIntList))));
    const quint32 raw = SigGuid(1, 2, 1, 0);
    set.SelectSignal(raw);
    set.SetSelected(QList<quint32>{SigGuid(1, 2, 1, 1), SigGuid(1, 2, 1, 2)}, true);
    // Both signals were selected by different calls, one singly and one through the list, and they
    // are unselected together in one notification of two GUIDs.
    set.SetSelected(QList<quint32>{raw, SigGuid(1, 2, 1, 1)}, false);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return view.single == 1 && view.listed == 2 && view.unselected == 2; }, 5000));
    EXPECT_EQ(view.lastGuid.load(), raw);
    // The thread is joined before the view, the QThread and the set go out of scope, so no queued
    // slot can run on a destroyed object.
    thread.quit();
    thread.wait();
}

#include "SignalSelectionTest.moc"
