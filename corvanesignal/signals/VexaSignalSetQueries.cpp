// What displays do with a signal set between generation passes: selection
// with notifications, highlight, publish and rename requests to the
// instrument, the queries by source, pin, front end and stream type, and
// signal trees.
#include "VexaSignalSet.h"

#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaSignalTreeNode.h"

#include <QSet>

#include <cstring>

namespace {

const char kGenSubTreesWhere[] =
    "void VexaSignalSet::GenSubTrees(VexaSignalTreeNode *, QStringList &, int, quint16, bool)";

// The start of the channel's address fields. SignalsFromPin uses it to ask only for a packet that
// reaches past them, not for a whole descriptor.
constexpr int kPhysPortAt = kVexaPropertyOffset + int(offsetof(VexaPhysicalChannelDesc, portIndex));
constexpr int kPhysDefaultLabelAt = kVexaPropertyOffset + int(offsetof(VexaPhysicalChannelDesc, defaultLabel));
constexpr int kPhysUserLabelAt = kVexaPropertyOffset + int(offsetof(VexaPhysicalChannelDesc, userLabel));
constexpr int kSignalLabelAt = kVexaPropertyOffset + int(offsetof(VexaSignalDesc, userLabel));

// The bytes member is what the cache copies into and what label writes address; pkt shows the same
// memory as a packet and gives it the alignment the records need.
union PacketBuffer
{
    quint8 bytes[kVexaMaxPacketBytes];
    VexaConfigPacket pkt;
};

// A whole physical channel descriptor copied from the cache.
bool CopyPhysChannel(const VexaCache* cache, quint32 guid, PacketBuffer& buffer)
{
    // The order matters: type and length are read only after the copy has succeeded. When this
    // returns true, PhysOf and LabelText can read the fields of the descriptor within the packet.
    return cache->PropPkt(guid, buffer.bytes) && buffer.pkt.property.type == Vexa::TypePhysicalChannelDesc &&
           VexaPacketBytes(&buffer.pkt.header) >= Vexa::MinPacketBytes(Vexa::TypePhysicalChannelDesc);
}

const VexaPhysicalChannelDesc* PhysOf(const PacketBuffer& buffer)
{
    // A view into the caller's buffer, valid until that buffer is filled again.
    return reinterpret_cast<const VexaPhysicalChannelDesc*>(&buffer.pkt.property);
}

QString LabelText(const PacketBuffer& buffer, int at)
{
    const char* text = reinterpret_cast<const char*>(buffer.bytes) + at;
    // Bounded by the field width but not by the packet's length, so the buffer must have passed
    // CopyPhysChannel first.
    return QString::fromLatin1(text, int(Vexa::strnlen(text, kVexaLabelLen)));
}

} // namespace

// ---------------------------------------------------------------------------
// Selection

bool VexaSignalSet::SelectSignal(quint32 signalGUID)
{
    VexaSignalMetadata* md = mSignals.value(signalGUID);
    if (!md)
        return false;
    md->mSelected = true;
    emit SignalSelected(md);
    return true;
}

bool VexaSignalSet::UnselectSignal(quint32 signalGUID)
{
    VexaSignalMetadata* md = mSignals.value(signalGUID);
    if (!md)
        return false;
    md->mSelected = false;
    emit SignalUnselected(signalGUID);
    return true;
}

// Changes one signal and announces it only if its state really changes and notify is set. Returns
// true when the signal exists, changed or not, so the result tells nothing about whether a
// notification went out.
bool VexaSignalSet::SetSelected(quint32 signalGUID, bool selected, bool notify)
{
    VexaSignalMetadata* md = mSignals.value(signalGUID);
    if (!md)
        return false;
    // A spike signal brings its channel's preview along, selected and
    // streaming, even when the spike signal itself does not change.
    if (md->mTypeLabel == QLatin1String(QSS_StreamLabel_VurizSpike)) {
        // Spike and preview are separate streams of one physical channel, so the preview is found
        // through the shared source GUID. The first match is enough.
        const QList<VexaSignalMetadata*> twins = SignalsFromSource(md->mSourceGUID);
        for (const VexaSignalMetadata* twin : twins) {
            if (twin->mTypeLabel == QLatin1String(QSS_StreamLabel_VurizSpikePreview)) {
                const quint32 twinGUID = twin->mGUID;
                // The preview is announced even when the caller asked for no notification on the
                // spike signal itself.
                SetSelected(twinGUID, selected, true);
                SetPublished(twinGUID, selected);
                break;
            }
        }
    }
    // Checked after the preview step, so that selecting an already selected spike signal still
    // puts its preview in order.
    if (md->mSelected == selected)
        return true;
    md->mSelected = selected;
    if (notify) {
        if (selected)
            emit SignalSelected(md);
        else
            emit SignalUnselected(signalGUID);
    }
    return true;
}

// The batch form announces all changes in one notification. Unknown GUIDs are skipped, and a GUID
// listed twice is reported once because its state already matches the second time. Spike previews
// are not brought along here.
void VexaSignalSet::SetSelected(QList<quint32> guids, bool selected, bool notify)
{
    SigMDataList changed;
    for (quint32 guid : guids) {
        VexaSignalMetadata* md = mSignals.value(guid);
        if (!md || md->mSelected == selected)
            continue;
        md->mSelected = selected;
        changed.append(md);
    }
    if (!notify || changed.isEmpty())
        return;
    if (selected) {
        emit SignalsSelected(changed);
    } else {
        // Selection is announced with the metadata objects, unselection with their GUIDs alone.
        UIntList changedGUIDs;
        for (const VexaSignalMetadata* md : changed)
            changedGUIDs.append(md->mGUID);
        emit SignalsUnselected(changedGUIDs);
    }
}

bool VexaSignalSet::SetAllSelected(bool selected)
{
    // The loop runs over a copied list of pointers, so a slot that changes mSignals during an emit
    // does not upset the iteration. The objects themselves must stay alive until the loop ends.
    const QList<VexaSignalMetadata*> all = mSignals.values();
    for (VexaSignalMetadata* md : all) {
        if (md->mSelected == selected)
            continue;
        md->mSelected = selected;
        if (selected)
            emit SignalSelected(md);
        else
            emit SignalUnselected(md->mGUID);
    }
    return true;
}

// Adds to the selection and unselects nothing. Each signal goes through the single form of
// SetSelected, so spike signals bring their previews and each change is announced on its own.
void VexaSignalSet::SelectSubsetByStreamType(quint8 streamType)
{
    const QList<VexaSignalMetadata*> matching = SignalsFromStreamsOfType(streamType);
    for (const VexaSignalMetadata* md : matching)
        SetSelected(md->mGUID, true, true);
}

bool VexaSignalSet::IsSelected(quint32 signalGUID) const
{
    const VexaSignalMetadata* md = mSignals.value(signalGUID);
    return md && md->mSelected;
}

// Keeps the order of the given list, and its duplicates; GUIDs the set does not hold are dropped,
// as IsSelected is false for them.
QList<quint32> VexaSignalSet::SelectedSubset(const QList<quint32>& guids) const
{
    QList<quint32> subset;
    for (quint32 guid : guids) {
        if (IsSelected(guid))
            subset.append(guid);
    }
    return subset;
}

// The result comes in the order of the hash, which is arbitrary; a caller that needs a fixed order
// has to sort.
QList<quint32> VexaSignalSet::SelectedSubset() const
{
    QList<quint32> subset;
    for (auto it = mSignals.cbegin(); it != mSignals.cend(); ++it) {
        if (it.value()->mSelected)
            subset.append(it.key());
    }
    return subset;
}

QList<quint32> VexaSignalSet::UnselectedSubset() const
{
    QList<quint32> subset;
    for (auto it = mSignals.cbegin(); it != mSignals.cend(); ++it) {
        if (!it.value()->mSelected)
            subset.append(it.key());
    }
    return subset;
}

int VexaSignalSet::SelectedCount() const
{
    int n = 0;
    for (const VexaSignalMetadata* md : mSignals)
        n += md->mSelected ? 1 : 0;
    return n;
}

// GenSignals connects this to Modified of each metadata object it builds. It counts the change and
// passes it on as a signal of the set.
bool VexaSignalSet::OnSignalModified(quint32 signalGUID)
{
    ++mModCount;
    emit SignalModified(signalGUID);
    return true;
}

// ---------------------------------------------------------------------------
// Highlight

void VexaSignalSet::SetHighlighted(const QList<quint32>& guids, bool exclusive)
{
    quint32 changes = 0;
    for (quint32 guid : guids) {
        VexaSignalMetadata* md = mSignals.value(guid);
        if (md && !md->mHighlighted) {
            md->mHighlighted = true;
            ++changes;
        }
    }
    if (exclusive) {
        // A set, because the list is consulted for each highlighted signal of the whole set.
        const QSet<quint32> listed(guids.cbegin(), guids.cend());
        for (auto it = mSignals.begin(); it != mSignals.end(); ++it) {
            if (it.value()->mHighlighted && !listed.contains(it.key())) {
                it.value()->mHighlighted = false;
                ++changes;
            }
        }
    }
    mModCount += changes;
}

void VexaSignalSet::SetHighlighted(quint32 signalGUID, bool highlighted)
{
    VexaSignalMetadata* md = mSignals.value(signalGUID);
    if (!md || md->mHighlighted == highlighted)
        return;
    md->mHighlighted = highlighted;
    ++mModCount;
}

// Applies one state to the whole set and counts each signal that changes, so a repeated call
// leaves mModCount alone.
void VexaSignalSet::SetHighlighted(bool highlighted)
{
    // qAsConst keeps the loop from detaching the hash; the flags are changed through the pointers,
    // not in the hash.
    for (VexaSignalMetadata* md : qAsConst(mSignals)) {
        if (md->mHighlighted == highlighted)
            continue;
        md->mHighlighted = highlighted;
        ++mModCount;
    }
}

int VexaSignalSet::HighlightCount() const
{
    int n = 0;
    for (const VexaSignalMetadata* md : mSignals)
        n += md->mHighlighted ? 1 : 0;
    return n;
}

QList<quint32> VexaSignalSet::HighlightedSubset() const
{
    QList<quint32> subset;
    for (auto it = mSignals.cbegin(); it != mSignals.cend(); ++it) {
        if (it.value()->mHighlighted)
            subset.append(it.key());
    }
    return subset;
}

QList<quint32> VexaSignalSet::UnhighlightedSubset() const
{
    QList<quint32> subset;
    for (auto it = mSignals.cbegin(); it != mSignals.cend(); ++it) {
        if (!it.value()->mHighlighted)
            subset.append(it.key());
    }
    return subset;
}

// ---------------------------------------------------------------------------
// Requests to the instrument

void VexaSignalSet::SetPublished(quint32 signalGUID, bool publish)
{
    const VexaOutputStreamDesc* stream = mCache->StreamDescSHMEM(signalGUID);
    if (!stream)
        return;
    const quint8 p = quint8(signalGUID >> 24);
    const quint8 m = quint8(signalGUID >> 16);
    // The listed copies of separated digital outputs (numbers from the
    // signal count on) share the descriptors of the inputs.
    const unsigned int count = stream->signalCount;
    unsigned int number = signalGUID & 0xFFu;
    // An empty stream has no descriptor to switch, and a zero count must not reach the modulo
    // below.
    if (count == 0)
        return;
    // With 16 signals, the separated output numbered 18 is brought back to descriptor 2, the
    // inverse of the doubled passes in GenSignals.
    number %= count;
    PacketBuffer desc;
    // The property alone is copied, so it is placed at its offset within the packet;
    // desc.pkt.property then reads it in the right place, while the header part of this buffer
    // stays unfilled.
    if (!mCache->Prop(p, m, quint16(stream->firstSignalDescId + number), desc.bytes + kVexaPropertyOffset))
        return;
    // Only ever switch what a signal descriptor names as its on/off Bool:
    // any other property must not have its first value byte overwritten.
    if (desc.pkt.property.type != Vexa::TypeSignalDesc)
        return;
    const quint16 onOffId = reinterpret_cast<const VexaSignalDesc*>(&desc.pkt.property)->onOffPropId;
    PacketBuffer onOff;
    // The packet must be a Bool and long enough to hold its first value byte, as that byte is
    // about to be written.
    if (!mCache->SettledPropPkt(p, m, onOffId, onOff.bytes) || onOff.pkt.property.type != Vexa::TypeBool ||
        VexaPacketBytes(&onOff.pkt.header) <= kVexaValueOffset)
        return;
    // Only the value byte is changed; the rest of the packet goes back as it was read.
    onOff.pkt.value[0] = publish ? 1 : 0;
    VexaCache::SendConfigReq(&onOff.pkt, Vexa::AddressModeClear);
}

// Writes a label into a packet copied from the cache and sends the packet as a request. fieldAt
// counts from the start of the packet. Returns false without sending if the packet ends before the
// field.
bool VexaSignalSet::SendLabel(quint8* pkt, int fieldAt, const QString& label)
{
    // Shorter labels keep their terminator; 128 characters or more fill the
    // field without one. The rest of the field keeps what it held, and
    // nothing is written past the packet's end.
    const int room = qMin(kVexaLabelLen, VexaPacketBytes(reinterpret_cast<const VexaPacketHeader*>(pkt)) - fieldAt);
    if (room <= 0)
        return false;
    // One byte per character, so the byte count is also the length in the field. Characters
    // outside Latin-1 cannot be carried over.
    const QByteArray text = label.toLatin1();
    const int n = qMin(text.size(), room);
    std::memcpy(pkt + fieldAt, text.constData(), size_t(n));
    // A label of 5 characters fills bytes 0 to 4 and puts the zero in byte 5, which ends the text
    // even if an older, longer label still stands behind it.
    if (n < room)
        pkt[fieldAt + n] = 0;
    return VexaCache::SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(pkt), Vexa::AddressModeClear);
}

// The label is written to the physical channel, so it concerns all signals from that source, not
// just the one given. The metadata keeps its old text until a generation pass reads the new one
// from the cache.
bool VexaSignalSet::SetSourceLabel(quint32 signalGUID, QString label)
{
    const VexaSignalMetadata* md = mSignals.value(signalGUID);
    PacketBuffer phys;
    if (!md || !CopyPhysChannel(mCache, md->mSourceGUID, phys))
        return false;
    return SendLabel(phys.bytes, kPhysUserLabelAt, label);
}

// Renames only the signal's own descriptor. The GUID is looked up in the cache, not in mSignals,
// so the signal need not be listed in the set.
bool VexaSignalSet::SetSignalDescLabel(quint32 signalGUID, QString label)
{
    PacketBuffer desc;
    if (!mCache->SignalDescPktSHMEM(signalGUID, desc.bytes) || desc.pkt.property.type != Vexa::TypeSignalDesc)
        return false;
    return SendLabel(desc.bytes, kSignalLabelAt, label);
}

// ---------------------------------------------------------------------------
// Queries

QList<VexaSignalMetadata*> VexaSignalSet::SignalsFromSource(quint32 sourceGUID) const
{
    QList<VexaSignalMetadata*> list;
    for (VexaSignalMetadata* md : mSignals) {
        if (md->mSourceGUID == sourceGUID)
            list.append(md);
    }
    return list;
}

QList<quint32> VexaSignalSet::SourcePropGUIDs() const
{
    QList<quint32> sources;
    // Kept beside the list so that the test for a known source does not search the growing list
    // for each signal.
    QSet<quint32> seen;
    for (const VexaSignalMetadata* md : mSignals) {
        if (!seen.contains(md->mSourceGUID)) {
            seen.insert(md->mSourceGUID);
            sources.append(md->mSourceGUID);
        }
    }
    return sources;
}

// The user's label comes first and the default label is used when it is empty. An empty string
// means that the source could not be read as a physical channel.
QString VexaSignalSet::SourceLabel(quint32 sourceGUID) const
{
    PacketBuffer phys;
    if (!CopyPhysChannel(mCache, sourceGUID, phys))
        return QString();
    // Empty parts are kept so that a label such as "[note]" gives an empty first part instead of
    // the note.
    if (phys.bytes[kPhysUserLabelAt] != 0)
        return LabelText(phys, kPhysUserLabelAt).split(QLatin1Char('['), Qt::KeepEmptyParts).first();
    return LabelText(phys, kPhysDefaultLabelAt);
}

// Maps labels to source GUIDs, in label order. An empty argument stands for all sources of the
// set. Sources with the same label share one entry, in which the one inserted last remains.
QMap<QString, quint32> VexaSignalSet::SourceLabels(QList<quint32> sourceGUIDs) const
{
    if (sourceGUIDs.isEmpty())
        sourceGUIDs = SourcePropGUIDs();
    QMap<QString, quint32> labels;
    for (quint32 guid : qAsConst(sourceGUIDs))
        labels.insert(SourceLabel(guid), guid);
    return labels;
}

QList<quint8> VexaSignalSet::StreamTypesFromSource(quint32 sourceGUID) const
{
    QList<quint8> types;
    for (const VexaSignalMetadata* md : mSignals) {
        if (md->mSourceGUID == sourceGUID && !types.contains(md->mStreamType))
            types.append(md->mStreamType);
    }
    return types;
}

QList<VexaSignalMetadata*> VexaSignalSet::SignalsFromStreamsOfType(quint8 streamType) const
{
    QList<VexaSignalMetadata*> list;
    for (VexaSignalMetadata* md : mSignals) {
        if (md->mStreamType == streamType)
            list.append(md);
    }
    return list;
}

QList<int> VexaSignalSet::GetSignalsForFrontEnd(QString frontEndAddress, QString sourceModuleLabel,
                                                QString streamLabel) const
{
    // The last three characters of the address are dropped before the comparison, so "abcdef" is
    // searched as "abc". An address of three characters or fewer becomes empty, which each source
    // label contains, and only the other two conditions then narrow the result.
    frontEndAddress.chop(3);
    QList<int> guids;
    for (const VexaSignalMetadata* md : mSignals) {
        if (md->mSourceLabel.contains(frontEndAddress) && md->mSourceModuleLabel == sourceModuleLabel &&
            md->mStreamLabel == streamLabel)
            guids.append(int(md->mGUID));
    }
    return guids;
}

// Unpacks one byte each from high to low: 0x01020304 means processor 1, port 2, front end 3, pin
// 4.
QList<VexaSignalMetadata*> VexaSignalSet::SignalsFromPin(quint32 hardwareAddress, quint8 streamType) const
{
    return SignalsFromPin(quint8(hardwareAddress >> 24), quint8(hardwareAddress >> 16), quint8(hardwareAddress >> 8),
                          quint8(hardwareAddress), streamType);
}

// Port and front end are compared as the descriptor counts them, from 0, whereas the pin counts
// from 1: pin 4 matches pinIndex 3. A stream type of 255 accepts every type.
QList<VexaSignalMetadata*> VexaSignalSet::SignalsFromPin(quint8 processor, quint8 port, quint8 frontEnd, quint8 pin,
                                                         quint8 streamType) const
{
    QList<VexaSignalMetadata*> list;
    if (pin == 0)  // pins count from 1
        return list;
    PacketBuffer phys;
    for (VexaSignalMetadata* md : mSignals) {
        // Stream type and processor are known from the metadata, so they are tested before the
        // costlier copy from the cache.
        if ((streamType != 255 && md->mStreamType != streamType) || (md->mSourceGUID >> 24) != processor)
            continue;
        if (!mCache->PropPkt(md->mSourceGUID, phys.bytes) ||
            VexaPacketBytes(&phys.pkt.header) < kPhysPortAt + 8)
            continue;
        const VexaPhysicalChannelDesc* desc = PhysOf(phys);
        if (desc->portIndex == port && desc->frontEndIndex == frontEnd && desc->pinIndex == pin - 1)
            list.append(md);
    }
    return list;
}

QList<VexaSignalMetadata*> VexaSignalSet::SpikeSignals() const
{
    // The map sorts by GUID, which puts the result in order of processor, module, stream and
    // signal whatever the order of the hash.
    QMap<quint32, VexaSignalMetadata*> byGUID;
    for (VexaSignalMetadata* md : mSignals) {
        if (md->mStreamType == Vexa::StreamSpike && md->mTypeLabel.contains(QLatin1String(QSS_StreamLabel_VurizSpike)))
            byGUID.insert(md->mGUID, md);
    }
    return byGUID.values();
}

QList<VexaSignalMetadata*> VexaSignalSet::Filtered(FilterMode procMode, QList<quint8> procs, FilterMode typeMode,
                                                   QList<quint16> types, FilterMode idMode, QList<quint8> ids,
                                                   FilterMode labelMode, QStringList labels) const
{
    QList<VexaSignalMetadata*> list;
    for (VexaSignalMetadata* md : mSignals) {
        // Processor and module are taken from the top two bytes of the GUID, so the filter works
        // without reading the cache. A signal must pass all four tests.
        if (IncludeProcWithID(quint8(md->mGUID >> 24), procMode, procs) &&
            IncludeModOfType(md->mModuleType, typeMode, types) &&
            IncludeModWithID(quint8(md->mGUID >> 16), idMode, ids) &&
            IncludeModWithLabel(md->mTypeLabel, labelMode, labels))
            list.append(md);
    }
    return list;
}

// ---------------------------------------------------------------------------
// Trees

VexaSignalTreeNode* VexaSignalSet::SignalTree(QStringList attributeNames, quint16 exclusionFlags,
                                              bool includeUnpublished)
{
    auto* root = new VexaSignalTreeNode(mSignals);
    GenSubTrees(root, attributeNames, 0, exclusionFlags, includeUnpublished);
    return root;
}

// Splits a node's signals by the value of the attribute at this level, one child per value, then
// does the same in each child with the next attribute. With "Channel Map Group" and "Type", the
// root gets a child per group, and each of these a child per type. The recursion ends when the
// names run out or a node has no signals.
void VexaSignalSet::GenSubTrees(VexaSignalTreeNode* node, QStringList& attributeNames, int level,
                                quint16 exclusionFlags, bool includeUnpublished)
{
    if (!node || level >= attributeNames.size() || node->mSignals.isEmpty())
        return;
    const QString attribute = attributeNames.at(level);
    // The label of a node names the attribute that divides its children, not the value that led to
    // the node; that value is the key in the parent's mChildren.
    node->mLabel = attribute;
    const bool byGroup = attribute == QLatin1String("Channel Map Group");
    // The loop runs over a copy because signals may be removed from node->mSignals on the way. The
    // hash is implicitly shared, so data is duplicated only if a removal really happens.
    const QHash<quint32, const VexaSignalMetadata*> reached = node->mSignals;
    for (auto it = reached.cbegin(); it != reached.cend(); ++it) {
        const VexaSignalMetadata* md = it.value();
        // Signals skipped here or by the flags below remain in this node and are only kept from
        // its children.
        if (!includeUnpublished && !md->mPublished)
            continue;
        if (md->mAttributes.value(QStringLiteral("Stream Flags")).toUInt() & exclusionFlags)
            continue;
        const QString value = md->mAttributes.value(attribute).toString();
        // A channel outside every channel-map group leaves the branch.
        if (value.isEmpty() && byGroup) {
            node->mSignals.remove(it.key());
            continue;
        }
        // The reference is to the slot in the map, which is created as null for a new value, so
        // the assignment below also stores the new child in the tree.
        VexaSignalTreeNode*& child = node->mChildren[value];
        if (!child) {
            child = new VexaSignalTreeNode;
            // Every node of every tree passes here: the text is built only
            // where it is logged.
            if (VexaLogger::Threshold() >= 5)
                VexaCache::RLog(5,
                                QStringLiteral("%1level[%2][%3] - adding node[%4] guid[%5]")
                                    .arg(QString(2 * level, QLatin1Char(' ')), QString::number(level), attribute,
                                         value, QString::number(it.key())),
                                QString::fromLatin1(kGenSubTreesWhere));
        }
        child->mSignals.insert(it.key(), md);
    }
    // Children received only signals that passed the test for this level, so the published test
    // need not be repeated and true is handed down.
    for (VexaSignalTreeNode* child : qAsConst(node->mChildren))
        GenSubTrees(child, attributeNames, level + 1, exclusionFlags, true);
}
