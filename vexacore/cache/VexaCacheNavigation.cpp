// VexaCache: the walk through a module's own descriptors: module-scope
// settings, property blocks, modules by label, output streams, signals and
// their sources through input connections, physical channels, clock domains
// and stream readers.
#include "VexaCache.h"

#include "VexaEntityCtlgsSHMEM.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"
#include "VexaModuleCatalog.h"
#include "VexaReader.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QVarLengthArray>

#include <cstring>

namespace {

// Places of the label fields counted from the start of a packet, because PktText takes the whole
// packet: the field's place in its property record plus kVexaPropertyOffset. Code that holds only
// the property part has to subtract kVexaPropertyOffset again.
constexpr int kInputConnectionLabelAt = kVexaPropertyOffset + int(offsetof(VexaInputConnectionDesc, label));
constexpr int kModuleLabelAt = kVexaPropertyOffset + int(offsetof(VexaModuleDesc, moduleLabel));
constexpr int kStreamLabelAt = kVexaPropertyOffset + int(offsetof(VexaOutputStreamDesc, label));
constexpr int kBlockLabelAt = kVexaPropertyOffset + int(offsetof(VexaPropertyBlockDesc, label));
constexpr int kScopeLabelAt = kVexaPropertyOffset + int(offsetof(VexaModuleScopePropertyDesc, label));
constexpr int kPhysLabelAt = kVexaPropertyOffset + int(offsetof(VexaPhysicalChannelDesc, defaultLabel));

// A signal's source is followed through at most this many input
// connections; a longer chain can only be a loop in the instrument's
// description, which would otherwise never end.
constexpr int kMaxSourceHops = 255;

// Packs processor, module and property id into one number, eight, eight and sixteen bits wide.
// Processor 1, module 2, property 5 gives 0x01020005. Each part is masked, so an oversized value
// cannot spill into its neighbour.
quint32 Guid(unsigned int p, unsigned int m, unsigned int id)
{
    return quint32(p & 0xFFu) << 24 | quint32(m & 0xFFu) << 16 | (id & 0xFFFFu);
}

// Same top two bytes as Guid, but the stream number sits in bits 8 to 15 and the low byte stays
// zero for a signal index. Processor 1, module 2, stream 3 gives 0x01020300.
quint32 StreamGuid(unsigned int p, unsigned int m, unsigned int s)
{
    return quint32(p & 0xFFu) << 24 | quint32(m & 0xFFu) << 16 | quint32(s & 0xFFu) << 8;
}

// Null passes through as null, so a failed lookup can be cast first and tested afterwards. Neither
// type nor length is looked at here: the caller must have settled both. The result points into the
// packet itself and is no copy.
template <typename T> const T* Record(const VexaConfigPacket* pkt)
{
    return pkt ? reinterpret_cast<const T*>(&pkt->property) : nullptr;
}

// An empty text matches every label, so callers use it to mean no filter.
bool Contains(const QString& label, const QString& text)
{
    return text.isEmpty() || label.contains(text, Qt::CaseInsensitive);
}

// Output stream descriptor blocks among properties 1 to blocks: the next
// one after property id (which it moves to that block), or null; stored is
// VexaCache::StoredPkt.
using StoredFn = const VexaConfigPacket* (*)(const VexaModuleCatalog*, unsigned int, unsigned char, int);

// The search resumes after id, so a scan starts with id at 0: property 0 is the module descriptor
// and the first block descriptor is property 1. Once null has been returned, further calls with
// the same id stay null. The catalog must not be null; the callers read its module descriptor
// first.
const VexaPropertyBlockDesc* NextStreamBlock(const VexaModuleCatalog* mc, unsigned int blocks, unsigned int& id,
                                             StoredFn stored)
{
    while (++id <= blocks && id < mc->propCount) {
        const auto* block = Record<VexaPropertyBlockDesc>(stored(mc, id, Vexa::TypePropertyBlockDesc, -1));
        if (block && block->propType == Vexa::TypeOutputStreamDesc)
            return block;
    }
    return nullptr;
}

// Streams count from 1, so stream 1 is the block's first property: with firstProp 40, stream 3 is
// property 42. Stream 0 would land on the property before the block, so callers must not ask for
// it.
const VexaConfigPacket* StreamAt(const VexaModuleCatalog* mc, const VexaPropertyBlockDesc* block, unsigned int s,
                                 StoredFn stored)
{
    return stored(mc, unsigned(block->firstProp) + s - 1, Vexa::TypeOutputStreamDesc, -1);
}

// Calls f with the descriptor of each stored stream in order, until f
// returns false: streams 1 to the first block's count (at most 255), each
// from the first block that holds it. The blocks are scanned once for all
// the streams, and only as far as a stream needs.
template <typename F> void ForEachStream(const VexaModuleCatalog* mc, StoredFn stored, F f)
{
    const auto* md = Record<VexaModuleDesc>(stored(mc, 0, Vexa::TypeModuleDesc, -1));
    if (!md)
        return;
    // Shared by all the NextStreamBlock calls below, so each one carries on where the last stopped
    // and no block descriptor is looked up twice.
    unsigned int id = 0;
    QVarLengthArray<const VexaPropertyBlockDesc*, 4> blocks;
    if (const VexaPropertyBlockDesc* first = NextStreamBlock(mc, md->blockCount, id, stored))
        blocks.append(first);
    // Only the first block's count sets how many streams are tried. Later blocks merely supply
    // descriptors that an earlier one lacks.
    const unsigned int count = blocks.isEmpty() ? 0 : blocks[0]->propCount;
    // A stream number must fit the single byte it has in a stream GUID, hence the stop at 255.
    for (unsigned int s = 1; s <= count && s < 256; ++s) {
        const VexaConfigPacket* pkt = nullptr;
        // Tries the blocks already found, then looks for one more when they run out. With blocks
        // starting at properties 10 and 20, stream 2 is looked for at property 11 and, if nothing
        // is stored there, at property 21.
        for (int k = 0; !pkt; ++k) {
            if (k == blocks.size()) {
                const VexaPropertyBlockDesc* next = NextStreamBlock(mc, md->blockCount, id, stored);
                if (!next)
                    break;
                blocks.append(next);
            }
            pkt = StreamAt(mc, blocks[k], s, stored);
        }
        // A stream that no block holds is passed over without a call. A counter kept in f
        // therefore counts stored streams, which differs from the stream number as soon as one is
        // missing.
        if (pkt && !f(pkt))
            return;
    }
}

// The packet must not be null and must be an output stream descriptor, as the packets handed out
// by ForEachStream are.
bool IsSpikeStream(const VexaConfigPacket* pkt)
{
    return Record<VexaOutputStreamDesc>(pkt)->dataType == Vexa::StreamSpike;
}

// Lookups on a fuzzed or half-discovered network fail on every call: a
// message's text is built only where it is shown.
template <typename Text> void Warn(Text text, const char* where = nullptr)
{
    // The threshold is tested before text() runs; that order is what saves building the string.
    // Without a where, the message is logged with an empty place.
    if (VexaLogger::Threshold() >= VexaLogger::LOG_WARNING)
        VexaCache::RLog(VexaLogger::LOG_WARNING, text(), where ? QString::fromLatin1(where) : QString());
}

bool DebugShown()
{
    // Asks the category that plain qDebug() writes to, so that callers can skip formatting a
    // message nobody will see. With no category the answer is yes.
    const QLoggingCategory* category = QLoggingCategory::defaultCategory();
    return !category || category->isDebugEnabled();
}

// Kept at namespace scope so that the log lambda in SigHasSrc can use it without capturing
// anything.
const char kSigHasSrcWhere[] = "bool VexaCache::SigHasSrc(quint8, quint8, quint16, quint8 *, quint32 *) const";

} // namespace

// ---------------------------------------------------------------------------
// Block and stream scans

const VexaConfigPacket* VexaCache::StreamPkt(const VexaModuleCatalog* mc, unsigned int s)
{
    const VexaModuleDesc* md = ModDesc(mc);
    // Stream 0 is refused because StreamAt subtracts one and would read the property before the
    // block.
    if (!md || s == 0)
        return nullptr;
    unsigned int id = 0;
    // Each block in turn is asked for the stream and the first that holds it wins. Unlike
    // ForEachStream, this search is not limited by the first block's count.
    while (const VexaPropertyBlockDesc* block = NextStreamBlock(mc, md->blockCount, id, StoredPkt)) {
        if (const VexaConfigPacket* desc = StreamAt(mc, block, s, StoredPkt))
            return desc;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Module-scope settings and property blocks

QList<quint32> VexaCache::ModuleScopedPropDescGUIDs(unsigned char p, unsigned char m) const
{
    QList<quint32> guids;
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    const VexaModuleDesc* md = ModDesc(mc);
    if (!md)
        return guids;
    // The module's own total may run ahead of what the catalog has room for, so the smaller of the
    // two ends the scan.
    const unsigned int total = qMin<unsigned int>(md->totalPropCount, mc->propCount);
    // Property 0 is the module descriptor and 1 to blockCount are the block descriptors, so with 3
    // blocks the scan starts at property 4.
    for (unsigned int id = unsigned(md->blockCount) + 1; id < total; ++id) {
        if (StoredPkt(mc, id, Vexa::TypeModuleScopePropertyDesc))
            guids.append(Guid(p, m, id));
    }
    return guids;
}

// Finds match number n, counted from 0, and copies its property part, without the packet header,
// to buffer. Each match overwrites the one before, so when there are fewer than n + 1 the last one
// found stays in buffer and the result is still true: with 2 matches and n at 5, the second is
// kept. False means that nothing matched.
bool VexaCache::ModuleScopedPropDescBySubLabel(unsigned char p, unsigned char m, QString text,
                                               unsigned char* buffer, int n) const
{
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    const QList<quint32> guids = ModuleScopedPropDescGUIDs(p, m);
    int matches = 0;
    unsigned char pkt[kVexaMaxPacketBytes];
    for (quint32 guid : guids) {
        if (!CopyPkt(mc, guid & 0xFFFFu, pkt))
            continue;
        const auto* copy = reinterpret_cast<const VexaConfigPacket*>(pkt);
        // The label is read only from a copy long enough to be a full descriptor. Callers that
        // cast the buffer to the descriptor type rely on this check too.
        if (VexaPacketBytes(&copy->header) < Vexa::MinPacketBytes(Vexa::TypeModuleScopePropertyDesc))
            continue;
        if (!Contains(PktText(copy, kScopeLabelAt, kVexaLabelLen), text))
            continue;
        // A null buffer turns the call into a plain test for a match. Otherwise it needs room for
        // the largest property part; the callers here pass kVexaMaxPacketBytes.
        if (buffer)
            std::memcpy(buffer, pkt + kVexaPropertyOffset,
                        size_t(VexaPacketBytes(&copy->header) - kVexaPropertyOffset));
        if (matches++ == n)
            break;
    }
    return matches > 0;
}

// Returns every match as a pointer to the stored record, where ModuleScopedPropDescBySubLabel
// copies a single one. Each GUID is looked up again, and one that no longer yields a descriptor is
// left out.
QList<const VexaModuleScopePropertyDesc*> VexaCache::ModuleScopedPropDescsBySubLabel(
    unsigned char p, unsigned char m, QString text) const
{
    QList<const VexaModuleScopePropertyDesc*> list;
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    const QList<quint32> guids = ModuleScopedPropDescGUIDs(p, m);
    for (quint32 guid : guids) {
        const VexaConfigPacket* pkt = StoredPkt(mc, guid & 0xFFFFu, Vexa::TypeModuleScopePropertyDesc);
        if (pkt && Contains(PktText(pkt, kScopeLabelAt, kVexaLabelLen), text))
            list.append(Record<VexaModuleScopePropertyDesc>(pkt));
    }
    return list;
}

// GUID of the property that the first matching setting names in firstItem, in the same module; 0
// when no setting matches. The buffer starts at the property part, so it is cast directly and not
// through Record.
quint32 VexaCache::ModuleScopedPropTargetGUID(unsigned char p, unsigned char m, QString text) const
{
    unsigned char prop[kVexaMaxPacketBytes];
    if (!ModuleScopedPropDescBySubLabel(p, m, text, prop, 0))
        return 0;
    return Guid(p, m, reinterpret_cast<const VexaModuleScopePropertyDesc*>(prop)->firstItem);
}

// Follows four links inside one module: the setting whose label matches, its combo box, the item
// now chosen, and the property that item refers to. The property part of the last is copied to
// buffer, which stays untouched if a link fails.
bool VexaCache::PropForCurComboItem(unsigned int moduleGuid, QString text, unsigned char* buffer) const
{
    if (!buffer)
        return false;
    const quint8 p = quint8(moduleGuid >> 24);
    const quint8 m = quint8(moduleGuid >> 16);
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    unsigned char scope[kVexaMaxPacketBytes];
    if (!ModuleScopedPropDescBySubLabel(p, m, text, scope, 0))
        return false;
    const unsigned int comboId = reinterpret_cast<const VexaModuleScopePropertyDesc*>(scope)->firstItem;

    // One packet buffer serves all three copies below, so the id of the next property has to be
    // read out before CopyPkt overwrites the record it came from.
    unsigned char pkt[kVexaMaxPacketBytes];
    const auto* copy = reinterpret_cast<const VexaConfigPacket*>(pkt);
    if (!CopyPkt(mc, comboId, pkt) || copy->property.type != Vexa::TypeComboBox ||
        VexaPacketBytes(&copy->header) < Vexa::MinPacketBytes(Vexa::TypeComboBox))
        return false;
    const auto* combo = Record<VexaComboBox>(copy);
    // Items lie one after another and currentItem counts from 0: a first item at property 50 and a
    // current item of 2 give property 52.
    const unsigned int itemId = unsigned(combo->firstItemPropId) + combo->currentItem;

    if (!CopyPkt(mc, itemId, pkt) || copy->property.type != Vexa::TypeComboBoxItem ||
        VexaPacketBytes(&copy->header) < Vexa::MinPacketBytes(Vexa::TypeComboBoxItem))
        return false;
    const unsigned int refId = Record<VexaComboBoxItem>(copy)->refPropId;

    // The property referred to may be of any type, so only the copy itself is checked. The caller
    // has to look at the type in the buffer.
    if (!CopyPkt(mc, refId, pkt))
        return false;
    std::memcpy(buffer, pkt + kVexaPropertyOffset,
                size_t(VexaPacketBytes(&copy->header) - kVexaPropertyOffset));
    return true;
}

// Goes through the block descriptors in id order and returns the first whose label contains text,
// ignoring case. An empty text gives the first stored block; null means no module descriptor or no
// match.
const VexaPropertyBlockDesc* VexaCache::PropBlockByLabelSHMEM(unsigned char p, unsigned char m,
                                                              QString text) const
{
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    const VexaModuleDesc* md = ModDesc(mc);
    if (!md)
        return nullptr;
    const unsigned int blocks = md->blockCount;
    for (unsigned int id = 1; id <= blocks && id < mc->propCount; ++id) {
        const VexaConfigPacket* pkt = StoredPkt(mc, id, Vexa::TypePropertyBlockDesc);
        if (pkt && Contains(PktText(pkt, kBlockLabelAt, kVexaLabelLen), text))
            return Record<VexaPropertyBlockDesc>(pkt);
    }
    return nullptr;
}

const VexaPropertyBlockDesc* VexaCache::PropBlockByLabelSHMEM(unsigned int moduleGuid, QString text) const
{
    return PropBlockByLabelSHMEM(quint8(moduleGuid >> 24), quint8(moduleGuid >> 16), text);
}

// Id of the first property that belongs to no block. The order is module descriptor, block
// descriptors, the blocks' members, then the single properties: two blocks of 4 and 6 members give
// 1 + 2 + 10 = 13. On failure the result is 0 and ok, if given, is false.
unsigned int VexaCache::SingletonPropStart(unsigned char p, unsigned char m, bool* ok) const
{
    if (ok)
        *ok = false;
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    const VexaModuleDesc* md = ModDesc(mc);
    if (!md)
        return 0;
    const unsigned int blocks = md->blockCount;
    // Without blocks the single properties follow the module descriptor directly, at property 1.
    if (blocks == 0) {
        if (ok)
            *ok = true;
        return 1;
    }
    unsigned int sum = 0;
    unsigned char pkt[kVexaMaxPacketBytes];
    const auto* copy = reinterpret_cast<const VexaConfigPacket*>(pkt);
    for (unsigned int id = 1; id <= blocks; ++id) {
        // One unreadable block spoils the whole sum, since its members would be missing and the
        // start would come out too low. The call fails instead of giving a partial answer.
        if (!CopyPkt(mc, id, pkt) ||
            VexaPacketBytes(&copy->header) < Vexa::MinPacketBytes(Vexa::TypePropertyBlockDesc))
            return 0;
        sum += Record<VexaPropertyBlockDesc>(copy)->propCount;
    }
    if (ok)
        *ok = true;
    return 1 + blocks + sum;
}

int VexaCache::SingletonPropCount(unsigned char p, unsigned char m) const
{
    // Taken as signed numbers, so blocks that claim more members than the module has properties
    // give a negative count and not a huge one. With 20 properties and a start at 13 the count is
    // 7.
    return int(PropCount(p, m)) - int(SingletonPropStart(p, m, nullptr));
}

QList<VexaConfigPacket*> VexaCache::PropPktsSHMEM(unsigned char p, unsigned char m) const
{
    VexaModuleCatalog* mc = ModCtlg(p, m);
    return mc ? mc->PropertyPacketsSHMEM() : QList<VexaConfigPacket*>();
}

QList<quint32*> VexaCache::PropPktsCOPY(unsigned char p, unsigned char m) const
{
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    return mc ? mc->PropertyPacketsCOPY() : QList<quint32*>();
}

// ---------------------------------------------------------------------------
// Modules

const VexaModuleDesc* VexaCache::ModuleDescSHMEM(unsigned int moduleGuid) const
{
    return ModuleDescSHMEM(quint8(moduleGuid >> 24), quint8(moduleGuid >> 16));
}

const VexaConfigPacket* VexaCache::ModuleDescPktSHMEM(unsigned char p, unsigned char m) const
{
    // The module descriptor is property 0 of its module.
    return StoredPkt(ModCtlg(p, m), 0, Vexa::TypeModuleDesc);
}

// Labels are compared whole and with case, unlike the searches by part of a label. An empty list
// of labels accepts every module, but one whose descriptor is not stored is left out even then.
QList<quint8> VexaCache::ModuleIDs(unsigned char p, QStringList labels) const
{
    QList<quint8> ids;
    const QList<quint8> all = ModuleIDs(p);
    for (quint8 m : all) {
        const VexaConfigPacket* pkt = ModuleDescPktSHMEM(p, m);
        if (!pkt)
            continue;
        if (labels.isEmpty() || labels.contains(PktText(pkt, kModuleLabelAt, kVexaLabelLen)))
            ids.append(m);
    }
    return ids;
}

QList<const VexaModuleDesc*> VexaCache::ModuleDescsSHMEM(unsigned char p, QStringList labels) const
{
    QList<const VexaModuleDesc*> list;
    const QList<quint8> ids = ModuleIDs(p, labels);
    for (quint8 m : ids)
        list.append(Record<VexaModuleDesc>(ModuleDescPktSHMEM(p, m)));
    return list;
}

QList<const VexaConfigPacket*> VexaCache::ModuleDescPktsSHMEM(unsigned char p, QStringList labels) const
{
    QList<const VexaConfigPacket*> list;
    const QList<quint8> ids = ModuleIDs(p, labels);
    for (quint8 m : ids)
        list.append(ModuleDescPktSHMEM(p, m));
    return list;
}

QString VexaCache::ModuleLabel(unsigned char p, unsigned char m) const
{
    return PktText(ModuleDescPktSHMEM(p, m), kModuleLabelAt, kVexaLabelLen);
}

// ---------------------------------------------------------------------------
// Streams

quint32 VexaCache::StreamCount(unsigned char p, unsigned char m) const
{
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    // A missing module gives 0xFFFFFFFF and a module without a stream block gives 0. StreamGUIDs
    // needs the two kept apart.
    if (!mc)
        return 0xFFFFFFFFu;
    const VexaPropertyBlockDesc* block = BlockByType(mc, Vexa::TypeOutputStreamDesc);
    return block ? block->propCount : 0;
}

// GUIDs of all counted streams, ordered by processor, module and stream. They come from the count
// alone: whether a descriptor is stored for each one is not checked, so a later lookup may still
// give null.
QList<quint32> VexaCache::StreamGUIDs(unsigned char p, unsigned char m) const
{
    QList<quint32> guids;
    // The value 255 stands for all: processors 1 to 128 here, modules 1 to 254 below. Any other
    // value gives a range of one.
    const int p0 = p == 255 ? 1 : p;
    const int p1 = p == 255 ? 128 : p;
    const int m0 = m == 255 ? 1 : m;
    const int m1 = m == 255 ? 254 : m;
    for (int pi = p0; pi <= p1; ++pi) {
        if (!Ctlgs(quint8(pi)))
            continue;
        for (int mi = m0; mi <= m1; ++mi) {
            const quint32 count = StreamCount(quint8(pi), quint8(mi));
            // Without this test the marker for a missing module would be taken as a count and
            // yield 255 streams that do not exist.
            if (count == 0xFFFFFFFFu)
                continue;
            for (quint32 s = 1; s <= count && s < 256; ++s)
                guids.append(StreamGuid(unsigned(pi), unsigned(mi), s));
        }
    }
    return guids;
}

// Compares the whole label, ignoring case, and returns the first match in GUID order, or 0. A
// processor or module of 255 searches them all, as in StreamGUIDs.
quint32 VexaCache::StreamDescGUIDByLbl(unsigned char p, unsigned char m, QString label) const
{
    const QList<quint32> guids = StreamGUIDs(p, m);
    for (quint32 guid : guids) {
        const VexaConfigPacket* pkt = StreamDescPktSHMEM(guid);
        if (pkt && PktText(pkt, kStreamLabelAt, kVexaLabelLen).compare(label, Qt::CaseInsensitive) == 0)
            return guid;
    }
    return 0;
}

const VexaConfigPacket* VexaCache::StreamDescPktSHMEM(unsigned char p, unsigned char m,
                                                      unsigned char s) const
{
    return StreamPkt(ModCtlg(p, m), s);
}

// Splits the GUID into its bytes: 0x01020300 is processor 1, module 2, stream 3. The low byte is
// not used, so a signal's GUID finds the stream it belongs to.
const VexaConfigPacket* VexaCache::StreamDescPktSHMEM(unsigned int streamGuid) const
{
    return StreamDescPktSHMEM(quint8(streamGuid >> 24), quint8(streamGuid >> 16), quint8(streamGuid >> 8));
}

const VexaOutputStreamDesc* VexaCache::StreamDescSHMEM(unsigned char p, unsigned char m,
                                                       unsigned char s) const
{
    return Record<VexaOutputStreamDesc>(StreamDescPktSHMEM(p, m, s));
}

const VexaOutputStreamDesc* VexaCache::StreamDescSHMEM(unsigned int streamGuid) const
{
    return Record<VexaOutputStreamDesc>(StreamDescPktSHMEM(streamGuid));
}

QList<const VexaConfigPacket*> VexaCache::StreamDescPktsSHMEM(unsigned char p, unsigned char m) const
{
    QList<const VexaConfigPacket*> list;
    ForEachStream(ModCtlg(p, m), StoredPkt, [&](const VexaConfigPacket* pkt) {
        list.append(pkt);
        return true;
    });
    return list;
}

QList<const VexaOutputStreamDesc*> VexaCache::StreamDescsSHMEM(unsigned char p, unsigned char m) const
{
    QList<const VexaOutputStreamDesc*> list;
    const QList<const VexaConfigPacket*> pkts = StreamDescPktsSHMEM(p, m);
    for (const VexaConfigPacket* pkt : pkts)
        list.append(Record<VexaOutputStreamDesc>(pkt));
    return list;
}

QList<const VexaOutputStreamDesc*> VexaCache::StreamDescsSHMEM(unsigned int moduleGuid) const
{
    return StreamDescsSHMEM(quint8(moduleGuid >> 24), quint8(moduleGuid >> 16));
}

quint32 VexaCache::EventStreamIdx(unsigned int streamGuid) const
{
    // Counted from the first spike stream, which must come before the
    // stream; later ones cannot give an index.
    const int s = int((streamGuid >> 8) & 0xFFu);
    quint32 result = 0xFFFFFFFFu;
    int i = 0;
    const VexaModuleCatalog* mc = ModCtlg(quint8(streamGuid >> 24), quint8(streamGuid >> 16));
    ForEachStream(mc, StoredPkt, [&](const VexaConfigPacket* pkt) {
        if (IsSpikeStream(pkt)) {
            // The count i holds the stored streams before this one, so its own place is i + 1. If
            // the first spike stream is third in the list, stream 5 gets index 5 - 3 = 2 and
            // stream 3 itself gets 0.
            const int idx = s - (i + 1);
            // An index outside 0 to 31 leaves the result at 0xFFFFFFFF, the same answer as for no
            // spike stream at all.
            if (idx >= 0 && idx < 32)
                result = quint32(idx);
            // The first spike stream settles the answer either way, so the walk ends here.
            return false;
        }
        // Stops once s streams have gone by without a spike stream: one found later would only
        // give a negative index.
        return ++i < s;
    });
    return result;
}

QList<const VexaConfigPacket*> VexaCache::EventStreamDescsSHMEM(unsigned int streamGuid) const
{
    // Every spike stream, when the one at the stream's place in the list of
    // stored streams is one.
    QList<const VexaConfigPacket*> spikes;
    const int s = int((streamGuid >> 8) & 0xFFu);
    bool own = false;
    int i = 0;
    const VexaModuleCatalog* mc = ModCtlg(quint8(streamGuid >> 24), quint8(streamGuid >> 16));
    ForEachStream(mc, StoredPkt, [&](const VexaConfigPacket* pkt) {
        const bool spike = IsSpikeStream(pkt);
        if (++i == s) {
            // The stream asked about is of another kind, so the walk can stop at once; own stays
            // false and the result will be empty.
            if (!spike)
                return false;
            own = true;
        }
        if (spike)
            spikes.append(pkt);
        return true;
    });
    // When the module has fewer than s stored streams, own was never set, and the spike streams
    // gathered so far are dropped.
    return own ? spikes : QList<const VexaConfigPacket*>();
}

// Signal GUIDs grouped by the label of their stream. A label has one entry for each signal, hence
// the multi-hash, and streams that share a label end up in the same group.
QMultiHash<QString, quint32> VexaCache::SignalsInModByStrmLabel(unsigned char p, unsigned char m) const
{
    QMultiHash<QString, quint32> signalsByLabel;
    VexaModuleCatalog* mc = ModCtlg(p, m);
    if (!mc) {
        Warn([&] { return QStringLiteral("Proc[%1] has no Mod[%2]").arg(p).arg(m); });
        return signalsByLabel;
    }
    // A module without streams (an impedance front end's, say) has no
    // signals: an answer, not a fault (a front end's walk asked every start).
    const QList<VexaConfigPacket*> streams = mc->OutputStreamDescriptorPacketsSHMEM();
    if (streams.isEmpty())
        return signalsByLabel;
    // The stream number is k + 1 and must fit in one byte, so at most 255 streams are taken.
    for (int k = 0; k < streams.size() && k < 255; ++k) {
        const VexaConfigPacket* pkt = streams[k];
        // A record too short to be a full descriptor is skipped, but k still moves on, so the
        // streams after it keep their numbers.
        if (VexaPacketBytes(&pkt->header) < Vexa::MinPacketBytes(Vexa::TypeOutputStreamDesc))
            continue;
        const QString label = PktText(pkt, kStreamLabelAt, kVexaLabelLen);
        // The signal index goes into the low byte of the GUID, so more than 256 signals could not
        // be told apart. Signal 4 of stream 3 on processor 1, module 2 becomes 0x01020304.
        const unsigned int count = qMin<unsigned int>(Record<VexaOutputStreamDesc>(pkt)->signalCount, 256);
        for (unsigned int i = 0; i < count; ++i)
            signalsByLabel.insert(label, StreamGuid(p, m, unsigned(k + 1)) | i);
    }
    return signalsByLabel;
}

// Joins a stream's descriptor, its ring entry and its processor's clock into a new reader, which
// the caller has to delete. Null is returned when the module, descriptor, ring entry or master
// catalog is missing, or when the ring does not fit the catalog.
VexaReader* VexaCache::NewStreamReader(unsigned char p, unsigned char m, unsigned char s) const
{
    const char* where = "VexaReader *VexaCache::NewStreamReader(quint8, quint8, quint8) const";
    VexaModuleCatalog* mc = ModCtlg(p, m);
    if (!mc) {
        Warn([&] { return QStringLiteral("module[%1] on proc[%2] does not exist").arg(m).arg(p); }, where);
        return nullptr;
    }
    const VexaConfigPacket* desc = StreamPkt(mc, s);
    // Ring entries count from 0 and streams from 1. The lookup runs only when a descriptor was
    // found, and finding one also rules out stream 0, for which the subtraction would wrap.
    VexaWriter* entry = desc ? mc->RingEntry(unsigned(s) - 1) : nullptr;
    VexaMasterCatalog* master = Master();
    if (!entry || !master) {
        Warn([&] {
            return QStringLiteral("Could not find desc for stream[%1] on module[%2] on proc[%3]").arg(s).arg(m).arg(p);
        }, where);
        return nullptr;
    }
    // The ring must lie inside the catalog whatever the entry says.
    const quint64 start = entry->catalog.dataOffset;
    // The start is held in 64 bits so that the addition does not wrap for 32-bit values. A ring
    // that ends exactly at dataSize is still accepted.
    if (start + entry->catalog.bufferSize > mc->dataSize)
        return nullptr;
    return new VexaReader(entry, mc->Data() + start, &master->procClocks[p],
                          Record<VexaOutputStreamDesc>(desc));
}

VexaReader* VexaCache::NewStreamReader(unsigned int streamGuid) const
{
    return NewStreamReader(quint8(streamGuid >> 24), quint8(streamGuid >> 16), quint8(streamGuid >> 8));
}

// ---------------------------------------------------------------------------
// Signals

quint32 VexaCache::SignalDescPropGUID(unsigned char p, unsigned char m, unsigned char s,
                                      unsigned char i) const
{
    const VexaOutputStreamDesc* desc = StreamDescSHMEM(p, m, s);
    // Signals count from 0, so an index equal to signalCount is already outside the stream.
    if (!desc || i >= desc->signalCount)
        return 0;
    // A stream's signal descriptors lie one after another: with firstSignalDescId 100, signal 2 is
    // property 102.
    return Guid(p, m, unsigned(desc->firstSignalDescId) + i);
}

// Turns a signal's GUID, which holds stream and index, into the GUID of its descriptor, which
// holds a property id. The two look alike but are not interchangeable: signal 0x01020302 may have
// its descriptor at 0x01020066.
quint32 VexaCache::SignalDescPropGUID(unsigned int signalGuid) const
{
    return SignalDescPropGUID(quint8(signalGuid >> 24), quint8(signalGuid >> 16), quint8(signalGuid >> 8),
                              quint8(signalGuid));
}

const VexaConfigPacket* VexaCache::SignalDescPktSHMEM(unsigned char p, unsigned char m, unsigned char s,
                                                      unsigned char i) const
{
    const char* where = "const VexaConfigPacket *VexaCache::SignalDescPktSHMEM(quint8, quint8, quint8, quint8) const";
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    if (!mc) {
        if (DebugShown())
            qDebug() << "ERROR: " << where << " - Processor [" << p << "] has no Module[" << m << "].";
        return nullptr;
    }
    const auto* desc = Record<VexaOutputStreamDesc>(StreamPkt(mc, s));
    if (!desc) {
        if (DebugShown())
            qDebug() << "ERROR: " << where << " - Module[" << m << "] in Processor [" << p
                     << "] does not have an OutputStream[" << s << "].";
        return nullptr;
    }
    // An index past the stream's last signal gives null without a message, unlike the other
    // failures here.
    if (i >= desc->signalCount)
        return nullptr;
    const VexaConfigPacket* pkt = StoredPkt(mc, unsigned(desc->firstSignalDescId) + i, Vexa::TypeSignalDesc);
    if (!pkt && DebugShown())
        qDebug() << "ERROR: " << where << " - OutputStream[" << s << "] on Module[" << m << "] in Processor ["
                 << p << "] does not have Signal[" << i << "].";
    return pkt;
}

const VexaConfigPacket* VexaCache::SignalDescPktSHMEM(unsigned int signalGuid) const
{
    return SignalDescPktSHMEM(quint8(signalGuid >> 24), quint8(signalGuid >> 16), quint8(signalGuid >> 8),
                              quint8(signalGuid));
}

// Copies the whole packet, header included, so buffer needs room for kVexaMaxPacketBytes and the
// property part starts kVexaPropertyOffset bytes in.
bool VexaCache::SignalDescPktSHMEM(unsigned char p, unsigned char m, unsigned char s, unsigned char i,
                                   unsigned char* buffer) const
{
    const quint32 guid = SignalDescPropGUID(p, m, s, i);
    if (!guid || !buffer)
        return false;
    return CopyPkt(ModCtlg(p, m), guid & 0xFFFFu, buffer);
}

bool VexaCache::SignalDescPktSHMEM(unsigned int signalGuid, unsigned char* buffer) const
{
    return SignalDescPktSHMEM(quint8(signalGuid >> 24), quint8(signalGuid >> 16), quint8(signalGuid >> 8),
                              quint8(signalGuid), buffer);
}

// The keys are the GUIDs of the descriptors and not of the signals, so the map runs in order of
// property id. Signals whose descriptor is not stored are left out. An empty map can mean a
// missing module, a missing stream or a stream without signals.
QMap<quint32, const VexaConfigPacket*> VexaCache::SignalDescPktsSHMEM(unsigned char p, unsigned char m,
                                                                      unsigned char s) const
{
    QMap<quint32, const VexaConfigPacket*> map;
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    if (!mc) {
        Warn([&] { return QStringLiteral("Proc[%1] has no Mod[%2]").arg(p).arg(m); });
        return map;
    }
    const auto* desc = Record<VexaOutputStreamDesc>(StreamPkt(mc, s));
    if (!desc) {
        Warn([&] { return QStringLiteral("Proc[%1] Mod[%2] has no output streams").arg(p).arg(m); },
             "QMap<quint32, const VexaConfigPacket *> VexaCache::SignalDescPktsSHMEM(unsigned char, unsigned char, "
             "unsigned char) const");
        return map;
    }
    const unsigned int first = desc->firstSignalDescId;
    const unsigned int count = desc->signalCount;
    for (unsigned int i = 0; i < count; ++i) {
        if (const VexaConfigPacket* pkt = StoredPkt(mc, first + i, Vexa::TypeSignalDesc))
            map.insert(Guid(p, m, first + i), pkt);
    }
    return map;
}

QMap<quint32, const VexaConfigPacket*> VexaCache::SignalDescPktsSHMEM(unsigned int streamGuid) const
{
    return SignalDescPktsSHMEM(quint8(streamGuid >> 24), quint8(streamGuid >> 16), quint8(streamGuid >> 8));
}

// Traces a signal to the property it springs from, across modules and processors if need be. The
// id is the property id of the signal's descriptor, not its index in the stream. Either output may
// be null; on success they get the module and GUID of the source, on failure both are set to 0.
bool VexaCache::SigHasSrc(unsigned char p, unsigned char m, unsigned short id, unsigned char* srcModule,
                          unsigned int* srcGuid) const
{
    auto fail = [&]() {
        if (srcModule)
            *srcModule = 0;
        if (srcGuid)
            *srcGuid = 0;
        return false;
    };
    // Fuzzed and half-discovered networks fail here on every lookup: a
    // text is built only where it is logged.
    const auto log = [](int level, const auto& text) {
        if (VexaLogger::Threshold() >= level)
            RLog(level, text(), QString::fromLatin1(kSigHasSrcWhere));
    };
    // The arguments p, m and id serve as the loop's state and name the signal descriptor now
    // looked at. The bound is inclusive because the last pass may find the source itself: 255
    // connections take 256 passes.
    for (int hop = 0; hop <= kMaxSourceHops; ++hop) {
        const VexaModuleCatalog* mc = ModCtlg(p, m);
        if (!mc) {
            log(VexaLogger::LOG_ERROR,
                [&] { return QStringLiteral("mod[%2] on proc[%1] does not exist.").arg(p).arg(m); });
            return fail();
        }
        const auto* sig = Record<VexaSignalDesc>(StoredPkt(mc, id, Vexa::TypeSignalDesc));
        if (!sig) {
            log(VexaLogger::LOG_ERROR, [&] {
                return QStringLiteral("prop[%3] on mod[%2] proc[%1] is not a VexaSignalDescriptor.")
                    .arg(p)
                    .arg(m)
                    .arg(id);
            });
            return fail();
        }
        const unsigned int index = sig->indexInSource;
        const unsigned int srcId = sig->sourcePropId;
        // Type 0 asks for the property whatever its type is, since the type decides below whether
        // the walk ends or goes on.
        const VexaConfigPacket* src = StoredPkt(mc, srcId, 0);
        if (!src) {
            log(VexaLogger::LOG_ERROR, [&] {
                return QStringLiteral("Could not locate signal source desc for sig[%3] on mod[%2] proc[%1].")
                    .arg(p)
                    .arg(m)
                    .arg(index);
            });
            return fail();
        }
        // Anything that is not an input connection counts as the source and ends the walk.
        if (src->property.type != Vexa::TypeInputConnectionDesc) {
            if (srcModule)
                *srcModule = m;
            if (srcGuid)
                *srcGuid = Guid(p, m, srcId);
            return true;
        }
        // The record was fetched without naming a type, so its length is checked before the source
        // fields are read.
        if (VexaPacketBytes(&src->header) < Vexa::MinPacketBytes(Vexa::TypeInputConnectionDesc))
            return fail();
        const auto* input = Record<VexaInputConnectionDesc>(src);
        const quint8 sp = input->sourceProcessor;
        const quint8 sm = input->sourceModule;
        const quint8 ss = input->sourceStream;
        const VexaModuleCatalog* smc = ModCtlg(sp, sm);
        if (!smc) {
            log(VexaLogger::LOG_WARNING, [&] {
                return QStringLiteral("cannot trace signal up the chain from mod[%1] to mod[%2] on proc[%3] because "
                                      "module [%4] does not exist.)")
                    .arg(m)
                    .arg(sm)
                    .arg(sp)
                    .arg(sm);
            });
            return fail();
        }
        // The connection names a stream of another module, and that stream's descriptor tells
        // where its signal descriptors begin.
        const auto* stream = Record<VexaOutputStreamDesc>(StreamPkt(smc, ss));
        if (!stream) {
            log(VexaLogger::LOG_WARNING, [&] {
                return QStringLiteral("cannot find descriptor for Stream[%1] on mod[%2] on proc[%3].")
                    .arg(ss)
                    .arg(sm)
                    .arg(sp);
            });
            return fail();
        }
        p = sp;
        m = sm;
        // The signal keeps its place in the source stream: with firstSignalDescId 200 and an
        // indexInSource of 5, the walk goes on at property 205 of the source module. The next pass
        // checks that a signal descriptor is stored there.
        id = quint16(unsigned(stream->firstSignalDescId) + index);
    }
    log(VexaLogger::LOG_WARNING, [&] {
        return QStringLiteral("signal source chain through mod[%1] on proc[%2] does not end").arg(m).arg(p);
    });
    return fail();
}

bool VexaCache::SignalSourceDescPkt(unsigned char p, unsigned char m, unsigned short id,
                                    unsigned char* buffer) const
{
    unsigned int src = 0;
    // The buffer is tested first, which spares the walk to the source when there is nowhere to put
    // the result.
    if (!buffer || !SigHasSrc(p, m, id, nullptr, &src))
        return false;
    return PropPkt(src, buffer);
}

// Expects the GUID of a signal's descriptor, whose low 16 bits are a property id. A signal's own
// GUID has to go through SignalDescPropGUID first.
bool VexaCache::SignalSourceDescPkt(unsigned int descGuid, unsigned char* buffer) const
{
    return SignalSourceDescPkt(quint8(descGuid >> 24), quint8(descGuid >> 16), quint16(descGuid), buffer);
}

// Returns the packet cut to the length its header states, header included, or an empty array when
// no source is found.
QByteArray VexaCache::SignalSourceDescPkt(unsigned char p, unsigned char m, unsigned short id) const
{
    unsigned char buf[kVexaMaxPacketBytes];
    if (!SignalSourceDescPkt(p, m, id, buf))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(buf),
                      VexaPacketBytes(reinterpret_cast<const VexaPacketHeader*>(buf)));
}

QByteArray VexaCache::SignalSourceDescPkt(unsigned int descGuid) const
{
    return SignalSourceDescPkt(quint8(descGuid >> 24), quint8(descGuid >> 16), quint16(descGuid));
}

// Points to the property part of the stored source, not to the start of its packet. The source may
// lie in another module, so its catalog is looked up from the GUID that was found.
const VexaPropertyHeader* VexaCache::SignalSourceDescSHMEM(unsigned char p, unsigned char m,
                                                           unsigned short id) const
{
    unsigned int src = 0;
    if (!SigHasSrc(p, m, id, nullptr, &src))
        return nullptr;
    const VexaConfigPacket* pkt = StoredPkt(ModCtlg(quint8(src >> 24), quint8(src >> 16)), src & 0xFFFFu, 0);
    return pkt ? &pkt->property : nullptr;
}

// Takes a signal's own GUID, finds its descriptor and follows that to the source. The result is 0
// if either step fails.
quint32 VexaCache::SignalPhysSrcDescGUID(unsigned int signalGuid) const
{
    const quint32 desc = SignalDescPropGUID(signalGuid);
    unsigned int src = 0;
    if (!desc || !SigHasSrc(quint8(desc >> 24), quint8(desc >> 16), quint16(desc), nullptr, &src))
        return 0;
    return src;
}

// Returns buffer itself once it holds the source's packet, otherwise null, so the result can be
// used as a success flag.
unsigned char* VexaCache::SignalPhysSrcDescPkt(unsigned int signalGuid, unsigned char* buffer) const
{
    const quint32 src = SignalPhysSrcDescGUID(signalGuid);
    if (!src || !buffer || !PropPkt(src, buffer))
        return nullptr;
    return buffer;
}

// ---------------------------------------------------------------------------
// Input connections, physical channels and clock domains

QMap<quint32, QByteArray> VexaCache::InputConnections(unsigned char p, unsigned char m) const
{
    QMap<quint32, QByteArray> map;
    if (!ProcCtlg(p))
        return map;
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    const VexaPropertyBlockDesc* block = BlockByType(mc, Vexa::TypeInputConnectionDesc);
    if (!block)
        return map;
    const unsigned int first = block->firstProp;
    const unsigned int count = block->propCount;
    unsigned char pkt[kVexaMaxPacketBytes];
    const auto* copy = reinterpret_cast<const VexaConfigPacket*>(pkt);
    // The block gives a start and a count: first 30 and count 4 cover properties 30 to 33.
    for (unsigned int id = first; id < first + count; ++id) {
        // The block only says where connections should be. Each property is still checked for type
        // and length, and one that fails is skipped without ending the scan.
        if (!CopyPkt(mc, id, pkt) || copy->property.type != Vexa::TypeInputConnectionDesc ||
            VexaPacketBytes(&copy->header) < Vexa::MinPacketBytes(Vexa::TypeInputConnectionDesc))
            continue;
        // The stored bytes begin at the property part, so they can be cast to the connection
        // record directly, and label offsets counted from the packet start must be reduced.
        map.insert(Guid(p, m, id), QByteArray(reinterpret_cast<const char*>(pkt) + kVexaPropertyOffset,
                                              VexaPacketBytes(&copy->header) - kVexaPropertyOffset));
    }
    return map;
}

// A QMap is sorted by key, so last() is the connection with the highest property id, and its
// source module is the answer. A module without input connections gives 255.
unsigned char VexaCache::SourceModuleOfProcessingModule(unsigned char p, unsigned char m) const
{
    const QMap<quint32, QByteArray> inputs = InputConnections(p, m);
    if (inputs.isEmpty())
        return 255;
    return reinterpret_cast<const VexaInputConnectionDesc*>(inputs.last().constData())->sourceModule;
}

QMap<quint32, QByteArray> VexaCache::InputConnectionsByLabelSubStr(unsigned char p, QString text) const
{
    // The module type passed here is ignored, because the last argument switches that filter off.
    return InputsByModTypeAndLabelSubStr(p, 0, text, false);
}

QMap<quint32, QByteArray> VexaCache::InputsByModTypeAndLabelSubStr(unsigned char p, unsigned char moduleType,
                                                                   QString text) const
{
    return InputsByModTypeAndLabelSubStr(p, moduleType, text, true);
}

// Collects the input connections of all modules of one processor whose label contains text,
// ignoring case; with byType set, only modules of the given type are looked at. The keys hold the
// module number, so entries of different modules cannot collide.
QMap<quint32, QByteArray> VexaCache::InputsByModTypeAndLabelSubStr(unsigned char p, unsigned char moduleType,
                                                                   QString text, bool byType) const
{
    QMap<quint32, QByteArray> map;
    const QList<quint8> modules = ModuleIDs(p);
    for (quint8 m : modules) {
        if (byType) {
            const VexaModuleDesc* md = ModuleDescSHMEM(p, m);
            if (!md || md->moduleTypeId != moduleType)
                continue;
        }
        const QMap<quint32, QByteArray> inputs = InputConnections(p, m);
        for (auto it = inputs.constBegin(); it != inputs.constEnd(); ++it) {
            // The property part starts at packet byte 12.
            const int labelAt = kInputConnectionLabelAt - kVexaPropertyOffset;
            const int room = it->size() - labelAt;
            QString label;
            // A record may end before or inside its label. With no room the label stays empty and
            // matches only an empty text; otherwise the read stops at the first zero byte, the
            // record's end or kVexaLabelLen, whichever comes first.
            if (room > 0) {
                const char* at = it->constData() + labelAt;
                label = QString::fromLatin1(at, int(Vexa::strnlen(at, unsigned(qMin(room, kVexaLabelLen)))));
            }
            if (Contains(label, text))
                map.insert(it.key(), it.value());
        }
    }
    return map;
}

// Lists a GUID for each property the input connection block counts, without looking at the
// properties. InputConnections, by contrast, leaves out those that cannot be read.
QList<quint32> VexaCache::PhysChanPropInputGUIDs(unsigned char p, unsigned char m) const
{
    QList<quint32> guids;
    const VexaPropertyBlockDesc* block = BlockByType(ModCtlg(p, m), Vexa::TypeInputConnectionDesc);
    if (!block)
        return guids;
    const unsigned int first = block->firstProp;
    const unsigned int count = block->propCount;
    for (unsigned int i = 0; i < count; ++i)
        guids.append(Guid(p, m, first + i));
    return guids;
}

QList<const VexaPhysicalChannelDesc*> VexaCache::PhysChanDescsSHMEM(unsigned char p, unsigned char m) const
{
    QList<const VexaPhysicalChannelDesc*> list;
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    const QList<quint32> guids = PhysChanPropGUIDs(p, m);
    for (quint32 guid : guids) {
        // A GUID whose property is not stored as a physical channel descriptor is skipped, so the
        // list can be shorter than the list of GUIDs.
        if (const VexaConfigPacket* pkt = StoredPkt(mc, guid & 0xFFFFu, Vexa::TypePhysicalChannelDesc))
            list.append(Record<VexaPhysicalChannelDesc>(pkt));
    }
    return list;
}

bool VexaCache::PhysChansExists(unsigned char p, unsigned char m) const
{
    const VexaPropertyBlockDesc* block = BlockByType(ModCtlg(p, m), Vexa::TypePhysicalChannelDesc);
    // Goes by the block's count alone; the channel descriptors themselves are not looked up.
    return block && block->propCount != 0;
}

QString VexaCache::PhysChanLabel(unsigned int guid) const
{
    const VexaConfigPacket* pkt =
        StoredPkt(ModCtlg(quint8(guid >> 24), quint8(guid >> 16)), guid & 0xFFFFu, Vexa::TypePhysicalChannelDesc);
    return PktText(pkt, kPhysLabelAt, kVexaLabelLen);
}

quint32 VexaCache::ClockDomainGUID(unsigned int moduleGuid) const
{
    return ClockDomainGUID(quint8(moduleGuid >> 24), quint8(moduleGuid >> 16));
}

quint32 VexaCache::ClockDomainGUID(unsigned char p, unsigned char m) const
{
    const VexaModuleDesc* md = ModuleDescSHMEM(p, m);
    // The module descriptor holds the complete GUID, so the clock domain need not belong to the
    // same module. A module without a descriptor gives 0, which ClockDomainDesc takes as none.
    return md ? quint32(md->clockDomainDescGUID) : 0;
}

bool VexaCache::ClockDomainDesc(unsigned int moduleGuid, unsigned char* buffer) const
{
    return ClockDomainDesc(quint8(moduleGuid >> 24), quint8(moduleGuid >> 16), buffer);
}

bool VexaCache::ClockDomainDesc(unsigned char p, unsigned char m, unsigned char* buffer) const
{
    const quint32 guid = ClockDomainGUID(p, m);
    if (!guid || !buffer)
        return false;
    // The packet goes to a local buffer first, so the caller's buffer receives only the property
    // part and stays unchanged if a check fails.
    unsigned char pkt[kVexaMaxPacketBytes];
    if (!PropPkt(guid, pkt))
        return false;
    const auto* copy = reinterpret_cast<const VexaConfigPacket*>(pkt);
    // The GUID is only a number from the module descriptor and may name any property, so the type
    // is checked before the record is handed out.
    if (copy->property.type != Vexa::TypeClockDomainDesc)
        return false;
    std::memcpy(buffer, pkt + kVexaPropertyOffset, size_t(VexaPacketBytes(&copy->header) - kVexaPropertyOffset));
    return true;
}
