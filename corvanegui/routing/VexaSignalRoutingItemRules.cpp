// The routing rules of VexaSignalRoutingItem: which signals of a source may
// feed an output, which one is offered first and how the signal list reads.
// They read the cache and the signal set and change nothing.
#include "VexaSignalRoutingItem.h"

#include "VexaCache.h"
#include "VexaPropertyRecords.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>

namespace {

// Filled by aggregate initialization at namespace scope, which makes the arrays behind the
// initializer lists live as long as kGroups. A constructor taking the list as a parameter would
// leave texts dangling.
struct GroupTexts
{
    VexaSignalRoutingItem::SourceGroup group;
    std::initializer_list<const char*> texts;
};

// Module label texts of each group (compared without regard to case), in
// the order the groups are tried.
const GroupTexts kGroups[] = {
    {VexaSignalRoutingItem::ElectrodeFrontEnd,
     {"garrit front end", "garrit2 front end", "tovik front end", "tovik2 front end", "garrit HV front end",
      "garrit+stim front end", "tovik2 HV front end", "tovik2+stim front end", "tovik2+stim HC front end",
      "garrit2 HV front end", "garrit2+stim front end", "garrit2+stim HC front end", "ulmo-16 HV front end",
      "ulmo-16+stim front end", "ulmo-32 front end", "ulmo-32 HV front end", "ulmo-32+stim front end",
      "sorvel front end", "sorvel+stim front end", "sorvel2+stim front end", "EEG+tES stim front end",
      "garrit3+stim front end"}},
    {VexaSignalRoutingItem::SurfaceFrontEnd, {"oskel D front end", "oskel S front end", "oskel S2 front end"}},
    {VexaSignalRoutingItem::EmgFrontEnd, {"EMG front end", "EMG v2 front end"}},
    {VexaSignalRoutingItem::WirelessFrontEnd, {"vond-32 front end"}},
    {VexaSignalRoutingItem::AnalogIoFrontEnd, {"analog IO front end"}},
    {VexaSignalRoutingItem::DigitalIoFrontEnd, {"digital IO front end"}},
};

// Case is ignored unless the caller asks otherwise; EntryText and the "accel" test of
// DefaultTarget do.
bool Has(const QString& text, const char* part, Qt::CaseSensitivity cs = Qt::CaseInsensitive)
{
    return text.contains(QLatin1String(part), cs);
}

// Tells the inputs of an I/O module from its outputs by label: "Analog In 3" passes, "Analog Out
// 1" does not. Only inputs get a default stream by name.
bool IsInputChannel(const QString& channelLabel)
{
    return Has(channelLabel, "Analog In") || Has(channelLabel, "Analog In grp") || Has(channelLabel, "Audio In");
}

// The GUID holds the stream above the signal index, so for one module this sorts by stream first.
// It also makes "first signal" independent of the order in which the set returns them.
bool ByGuid(const VexaSignalMetadata* a, const VexaSignalMetadata* b)
{
    return a->mGUID < b->mGUID;
}

} // namespace

// The first group with a text inside the label wins, so "Garrit2+Stim Front End" gives
// ElectrodeFrontEnd. An empty or unknown label gives NoGroup, which restricts nothing in
// IsRoutable and has no default text.
VexaSignalRoutingItem::SourceGroup VexaSignalRoutingItem::GroupOfModule(const QString& moduleLabel)
{
    for (const GroupTexts& g : kGroups) {
        for (const char* text : g.texts) {
            if (Has(moduleLabel, text))
                return g.group;
        }
    }
    return NoGroup;
}

QString VexaSignalRoutingItem::StreamLabel(const VexaSignalMetadata& signal)
{
    return signal.mTypeLabel;
}

// Decides by where the signal comes from; whether its stream type suits the connection is left to
// IsListed. Inactive streams are refused for every group.
bool VexaSignalRoutingItem::IsRoutable(const VexaSignalMetadata& signal, SourceGroup group,
                                       const QString& channelLabel, OutputType type)
{
    if (signal.mStreamFlags & VEXA_FLAG_INACTIVE)
        return false;
    switch (group) {
    case ElectrodeFrontEnd:
        // An electrode feeds a digital output with any active stream, but an analog output only
        // with streams whose label lacks "Spike". For example, a stream labelled "Spike Events" is
        // refused for analog and accepted for digital.
        if (Has(channelLabel, "elec"))
            return type == DigitalOutput || !Has(StreamLabel(signal), "Spike");
        if (Has(channelLabel, "accel"))
            return type == AnalogOutput;
        return true;
    case SurfaceFrontEnd:
    case EmgFrontEnd:
    case WirelessFrontEnd:
        // Signals of these front ends go to analog outputs only, whatever the channel is called.
        return type == AnalogOutput;
    default:
        return true;
    }
}

// The result is searched for inside stream labels, so an empty string matches the first one. Only
// electrodes depend on the output type: an analog output starts with the spike preview stream, a
// digital one with the spike stream.
QString VexaSignalRoutingItem::DefaultTarget(SourceGroup group, const QString& channelLabel, OutputType type)
{
    switch (group) {
    case ElectrodeFrontEnd:
        if (Has(channelLabel, "elec"))
            return QLatin1String(type == AnalogOutput ? QSS_StreamLabel_VurizSpikePreview : QSS_StreamLabel_VurizSpike);
        // Case counts for the channel label here: "accel 1" selects the "Accel" stream, while
        // "Accel 1" falls through to the source's first signal.
        if (Has(channelLabel, "accel", Qt::CaseSensitive))
            return QStringLiteral("Accel");
        return QString();
    case SurfaceFrontEnd:
        return Has(channelLabel, "oskel") ? QStringLiteral("LFP") : QString();
    case EmgFrontEnd:
        return Has(channelLabel, "emg") ? QStringLiteral("Hi-Res") : QString();
    case AnalogIoFrontEnd:
        return IsInputChannel(channelLabel) ? QStringLiteral("Analog (30k)") : QString();
    case DigitalIoFrontEnd:
        return IsInputChannel(channelLabel) ? QStringLiteral("Digital Events") : QString();
    default:
        return QString();
    }
}

bool VexaSignalRoutingItem::IsListed(const VexaSignalMetadata& signal, quint8 expectedStreamType, bool published)
{
    const quint8 t = signal.mStreamType;
    // Stays false for an expected type other than 1 or 2, so such an output lists nothing. With
    // type 1, an unpublished continuous stream is listed if its label contains "raw" and left out
    // if it reads "Hi-Res".
    bool typeFits = false;
    if (expectedStreamType == ExpectsContinuous)
        typeFits = t == Vexa::StreamContinuous || t == Vexa::StreamFloat;
    else if (expectedStreamType == ExpectsEvents)
        typeFits = t == Vexa::StreamSpike || t == Vexa::StreamDigital || t == Vexa::StreamNevLegacy;
    // Raw streams are offered even while switched off.
    return typeFits && (published || Has(StreamLabel(signal), "raw"));
}

QString VexaSignalRoutingItem::EntryText(const VexaSignalMetadata& signal)
{
    const QString label = StreamLabel(signal);
    // The preview text is tried first, so a label holding both texts reads "Spike Filtered".
    // UpdateSignalCombo compares and matches entries by these results, so two streams given the
    // same text cannot be told apart there.
    if (Has(label, QSS_StreamLabel_VurizSpikePreview, Qt::CaseSensitive))
        return QStringLiteral("Spike Filtered");
    if (Has(label, QSS_StreamLabel_VurizSpike, Qt::CaseSensitive))
        return QStringLiteral("Spike Events");
    return label;
}

// One buffer serves both reads, so the channel label is taken out before the module descriptor
// overwrites it. Both results are cleared first, and a descriptor that fails to read leaves its
// label empty.
bool VexaSignalRoutingItem::SourceLabels(quint32 sourceGUID, QString* moduleLabel, QString* channelLabel) const
{
    alignas(4) quint8 pkt[kVexaMaxPacketBytes];
    const auto* copy = reinterpret_cast<const VexaConfigPacket*>(pkt);
    bool any = false;
    moduleLabel->clear();
    channelLabel->clear();
    if (mCache->PropPkt(sourceGUID, pkt) && copy->property.type == Vexa::TypePhysicalChannelDesc) {
        *channelLabel = VexaCache::PktText(
            copy, kVexaPropertyOffset + int(offsetof(VexaPhysicalChannelDesc, defaultLabel)), kVexaLabelLen);
        any = true;
    }
    // The module descriptor's GUID is the source's with the low 16 bits cleared, as 0x02051003
    // gives 0x02050000.
    if (mCache->PropPkt(sourceGUID & 0xFFFF0000u, pkt) && copy->property.type == Vexa::TypeModuleDesc) {
        *moduleLabel = VexaCache::PktText(copy, kVexaPropertyOffset + int(offsetof(VexaModuleDesc, moduleLabel)),
                                          kVexaLabelLen);
        any = true;
    }
    return any;
}

// One readable descriptor is enough here. If only the channel's reads, the module label is empty,
// the group is NoGroup and every active signal of the source is returned.
QList<VexaSignalMetadata*> VexaSignalRoutingItem::RoutableSignals(quint32 sourceGUID, OutputType type) const
{
    QList<VexaSignalMetadata*> routable;
    QString moduleLabel, channelLabel;
    if (sourceGUID == 0 || !SourceLabels(sourceGUID, &moduleLabel, &channelLabel))
        return routable;
    const SourceGroup group = GroupOfModule(moduleLabel);
    QList<VexaSignalMetadata*> signals_ = mSignalSet->SignalsFromSource(sourceGUID);
    std::sort(signals_.begin(), signals_.end(), ByGuid);
    for (VexaSignalMetadata* signal : qAsConst(signals_)) {
        if (IsRoutable(*signal, group, channelLabel, type))
            routable.append(signal);
    }
    return routable;
}

// Stricter than RoutableSignals: a source with just one readable descriptor has no default, though
// it may still list signals.
quint32 VexaSignalRoutingItem::DefaultSignal(quint32 sourceGUID) const
{
    if (sourceGUID == 0)
        return 0;
    alignas(4) quint8 pkt[kVexaMaxPacketBytes];
    const auto* copy = reinterpret_cast<const VexaConfigPacket*>(pkt);
    // Both descriptors must read as their types here.
    if (!mCache->PropPkt(sourceGUID, pkt) || copy->property.type != Vexa::TypePhysicalChannelDesc ||
        !mCache->PropPkt(sourceGUID & 0xFFFF0000u, pkt) || copy->property.type != Vexa::TypeModuleDesc)
        return 0;
    QString moduleLabel, channelLabel;
    // The result can be ignored, as both descriptors have just been read and checked.
    SourceLabels(sourceGUID, &moduleLabel, &channelLabel);
    const QString target = DefaultTarget(GroupOfModule(moduleLabel), channelLabel, mOutputType);
    QList<VexaSignalMetadata*> signals_ = mSignalSet->SignalsFromSource(sourceGUID);
    std::sort(signals_.begin(), signals_.end(), ByGuid);
    for (const VexaSignalMetadata* signal : qAsConst(signals_)) {
        // GUID 0 is skipped because the caller reads 0 as "no default". With an empty target the
        // lowest other GUID wins; with "LFP" the lowest whose label contains it in any case.
        if (signal->mGUID != 0 && StreamLabel(*signal).contains(target, Qt::CaseInsensitive))
            return signal->mGUID;
    }
    return 0;
}
