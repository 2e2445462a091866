// FileSaver: the per-front-end signal selection of a recording, built from
// the cache, cleared, restored and expanded into signal GUIDs.
#include "FileSaver.h"
#include "QsFeSignalSelection.h"

#include <QMultiHash>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

namespace {

// Keeps a recording's signal selection as one descriptor per front end, whose entries each stand
// for a group of signals by a first GUID, a count and a 32-bit mask. The descriptors are cleared
// and rebuilt from the cache, then edited by signal, by saved copy or all at once, and expanded
// back into GUID lists for the recording thread. They lie in a block that others read, so the
// FileSaver methods that write them hold the block's mutex and raise its change counter before and
// after. The expansion helpers take no lock themselves and rely on their caller for it.
constexpr int kEntries = 32;
constexpr int kSelectionValueBytes = 516;
// A group varies one byte of the GUID, so a larger count would only repeat GUIDs already listed.
constexpr int kMaxGroupSignals = 256;

// Set once the default raw-signal selection was applied in this process.
std::atomic<bool> gIsInitialEntry{false};

using VexaLog::Log;

char PortLetter(quint8 port)
{
    return port < 8 ? "ABCDEFGH"[port] : '?';
}

// The length is bounded because a label of the full 128 bytes has no terminating zero.
QByteArray LabelBytes(const char* label)
{
    return QByteArray(label, int(qstrnlen(label, 128)));
}

// Raises the block's change counter by one (the caller holds the block's
// write mutex and brackets its writes with two calls).
void Bump(quint16 trialId, const FileSaver::PropTable& props)
{
    // The counter is odd while a write is under way and even once it is done, for example 6, 7, 8.
    // The recording thread waits while it is odd and takes a new even value as a changed
    // descriptor, so a missing second call would hold it up.
    VexaRecordTrialDesc* desc = FileSaver::TrialDesc(trialId, props);
    if (desc)
        __atomic_add_fetch(FileSaver::CounterOf(desc), 1u, __ATOMIC_ACQ_REL);
}

// The mutex belongs to the trial packet's address and is created on first use, so callers that
// pass the same block share it. It is not recursive: a method that locks it must not call another
// one that does.
std::mutex* MutexOf(quint16 trialId, const FileSaver::PropTable& props)
{
    return FileSaver::BlockWriteMutex(props.value(trialId));
}

// One entry of a front end's selection descriptor: the signals of one
// stream label, all published ones selected.
void FillSelectionEntry(QsFeSignalSelectionEntry& e, QList<quint32> sigs, const QString& label, VexaCache* cache)
{
    std::sort(sigs.begin(), sigs.end());
    const quint32 s0 = sigs.first();
    // The two lowest signals decide the kind of group: the same stream byte means many signals of
    // one stream, different ones mean one signal in each of several streams.
    const bool single = sigs.size() == 1 || ((sigs[1] >> 8) & 0xFFu) == ((s0 >> 8) & 0xFFu);
    // The low byte of first records the kind: 00 for one stream, FF for a run of streams. Signals
    // 0x01020300 and 0x01020301 give 0x01020300, while 0x01020300 and 0x01020400 give 0x010203FF.
    e.first = single ? (s0 & 0xFFFFFF00u) : (s0 | 0xFFu);
    e.count = quint32(sigs.size());
    e.mask = 0;
    const VexaOutputStreamDesc* stream = cache->StreamDescSHMEM(e.first);
    // Without a stream descriptor, or with either of these flag bits set, the mask stays 0: the
    // group is listed but nothing in it is selected.
    const bool selectable = stream && (stream->header.flags & 0x0Cu) == 0;
    int published = 0;
    if (selectable) {
        for (quint32 s : qAsConst(sigs)) {
            if (!cache->SignalIsPublished(s))
                continue;
            ++published;
            // The bit is the signal's number within its stream, or its distance in streams from
            // the first one. It is taken modulo 32, so signals 32 apart in a group share one bit.
            const quint32 bit = single ? (s & 0xFFu) : (((s & 0xFF00u) - (s0 & 0xFF00u)) >> 8);
            e.mask |= 1u << (bit % 32);
        }
    }
    Log(VexaLogger::LOG_DEBUG,
        QStringLiteral("sigType[%2]\tsigCnt[%3]\tpubCnt[%4]\tselections[%5]\tGUID[0x%1]")
            .arg(e.first, 8, 16, QLatin1Char('0'))
            .arg(label)
            .arg(e.count)
            .arg(published)
            .arg(e.mask, 8, 16, QLatin1Char('0')),
        Q_FUNC_INFO);
}

} // namespace

// ---- Expansion ------------------------------------------------------------------

quint32 QsFeSignalSelection::SignalGuid(quint32 first, quint32 j)
{
    if ((first & 0xFFu) == 0)
        return (first & 0xFFFFFF00u) | (j & 0xFFu);
    // The stream byte wraps within itself, so a large j cannot carry into the bytes above it.
    const quint32 stream = (((first >> 8) & 0xFFu) + j) & 0xFFu;
    return (first & 0xFFFF0000u) | (stream << 8);
}

namespace {

// A first of 0 marks an unused entry, which counts as empty whatever its count field holds.
quint32 EntrySignalCount(const QsFeSignalSelectionEntry& entry)
{
    return entry.first == 0 ? 0 : qMin<quint32>(entry.count, kMaxGroupSignals);
}

void AppendEntrySignals(const QsFeSignalSelectionEntry& entry, QList<quint32>* sigs)
{
    const quint32 n = EntrySignalCount(entry);
    for (quint32 j = 0; j < n; ++j)
        sigs->append(QsFeSignalSelection::SignalGuid(entry.first, j));
}

} // namespace

QList<quint32> QsFeSignalSelection::EntrySignals(const QsFeSignalSelectionEntry& entry)
{
    QList<quint32> sigs;
    sigs.reserve(int(EntrySignalCount(entry)));
    AppendEntrySignals(entry, &sigs);
    return sigs;
}

// Answers whether SignalGuid would produce this GUID for the entry, without building the list; the
// mask plays no part.
bool QsFeSignalSelection::EntryListsSignal(const QsFeSignalSelectionEntry& entry, quint32 guid)
{
    if (entry.first == 0)
        return false;
    const quint32 n = qMin<quint32>(entry.count, kMaxGroupSignals);
    if ((entry.first & 0xFFu) == 0)
        return (guid & 0xFFFFFF00u) == (entry.first & 0xFFFFFF00u) && (guid & 0xFFu) < n;
    // Signal 0 of a stream, j streams on from the first (the stream byte
    // wraps as in SignalGuid).
    const quint32 j = ((guid >> 8) - (entry.first >> 8)) & 0xFFu;
    // The low byte has to be 0 as well, since such a group holds only signal 0 of each stream.
    // With first 0x010207FF and count 3, 0x01020900 gives j = 2 and is listed, while 0x01020A00
    // gives j = 3 and is not.
    return (guid & 0xFFFF00FFu) == (entry.first & 0xFFFF0000u) && j < n;
}

bool QsFeSignalSelection::DefaultSelectionPending()
{
    return !gIsInitialEntry.load();
}

QList<quint32> QsFeSignalSelectionDesc::Signals() const
{
    // Up to 8,192 signals a descriptor: one list filled in place.
    int total = 0;
    for (const QsFeSignalSelectionEntry& e : entries)
        total += int(EntrySignalCount(e));
    QList<quint32> sigs;
    sigs.reserve(total);
    for (const QsFeSignalSelectionEntry& e : entries)
        AppendEntrySignals(e, &sigs);
    return sigs;
}

// Finds the entry and mask bit that stand for a signal; on -1 the bit is left untouched. Within
// one stream the count is not looked at, and in a run of streams the signal's low byte is ignored.
int QsFeSignalSelectionDesc::CoveringEntry(quint32 signalGuid, int* bit) const
{
    const quint32 stream = signalGuid >> 8;
    // The search ends at the first unused entry, so used entries must be packed from index 0.
    for (int i = 0; i < kEntries && entries[i].first != 0; ++i) {
        const QsFeSignalSelectionEntry& e = entries[i];
        const quint32 first = e.first >> 8;
        int at = -1;
        // With first 0x010203FF and count 4, signal 0x01020500 lies two streams on and gets bit 2.
        // The sum is made in 64 bits so that it cannot overflow.
        if ((e.first & 0xFFu) == 0) {
            if (stream == first)
                at = int(signalGuid & 0xFFu) % 32;
        } else if (stream >= first && quint64(stream) < quint64(first) + qMin<quint32>(e.count, kMaxGroupSignals)) {
            at = quint8(quint8(stream) - quint8(first)) % 32;
        }
        if (at >= 0) {
            if (bit)
                *bit = at;
            return i;
        }
    }
    return -1;
}

// Changes the mask in place without a lock or a counter change, so a caller editing a live block
// has to bracket it. Signals that share the bit, such as 5 and 37 of one stream, change together.
bool QsFeSignalSelectionDesc::SetSelection(quint32 signalGuid, bool selected)
{
    int bit = 0;
    const int i = CoveringEntry(signalGuid, &bit);
    if (i < 0)
        return false;
    if (selected)
        entries[i].mask |= 1u << bit;
    else
        entries[i].mask &= ~(1u << bit);
    return true;
}

// Lists the signals of the groups whether selected or not. A processor of 0 marks a descriptor
// that was cleared and not filled since.
QList<quint32> SigsFromSlctnDescs(const QList<QsFeSignalSelectionDesc*>& descs)
{
    QList<quint32> sigs;
    for (const QsFeSignalSelectionDesc* d : descs) {
        if (d && d->processor != 0)
            sigs << d->Signals();
    }
    return sigs;
}

// Lists the selected signals, but while the default selection is pending it also writes: streams
// labelled as raw signals get the bits of their listed signals set. A caller passing live
// descriptors must therefore hold the write bracket until the default has been applied.
QList<quint32> SelectedSigsFromSlctnDescs(const QList<QsFeSignalSelectionDesc*>& descs, VexaCache* cache)
{
    QList<quint32> sigs;
    bool lookedUp = false;
    for (QsFeSignalSelectionDesc* d : descs) {
        if (!d || d->processor == 0)
            continue;
        for (int i = 0; i < kEntries; ++i) {
            QsFeSignalSelectionEntry& e = d->entries[i];
            const VexaOutputStreamDesc* stream = nullptr;
            if (cache && !gIsInitialEntry.load()) {
                stream = cache->StreamDescSHMEM(e.first);
                lookedUp = true;
            }
            const bool raw = stream && !gIsInitialEntry.load() &&
                             LabelBytes(stream->label).startsWith(QByteArrayLiteral("Raw Signal"));
            const quint32 n = qMin<quint32>(e.count, kMaxGroupSignals);
            for (quint32 j = 0; j < n; ++j) {
                const quint32 bit = 1u << (j % 32);
                if (raw)
                    e.mask |= bit;
                // Bits repeat every 32 signals, so bit 5 selects signals 5, 37, 69 and so on, up
                // to the count.
                if (e.mask & bit)
                    sigs << QsFeSignalSelection::SignalGuid(e.first, j);
            }
        }
    }
    // Set only after the whole pass, so that every descriptor gets the default and not just the
    // first. Without a cache, or with no filled descriptor, nothing was looked up and the default
    // stays pending.
    if (lookedUp)
        gIsInitialEntry = true;
    return sigs;
}

// ---- Building and editing the descriptors -----------------------------------------

void FileSaver::InitSigSelectionProps(quint16 trialId, const PropTable& props, VexaCache* cache, quint8 proc)
{
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Starting..."), Q_FUNC_INFO);
    if (!cache) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("VexaCache was NULL"), Q_FUNC_INFO);
        return;
    }
    const VexaPropertyBlock* blk = FeSigSelectnsBlk(trialId, props);
    if (!blk)
        return;
    // Cleared before the mutex is taken below, because clearing locks the same mutex. The returns
    // that follow, for no front ends or too many, thus leave an empty selection rather than an old
    // one.
    ClearSigSelectionProps(trialId, props);

    const QList<quint32> fes = cache->FrontEnds(proc);
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Proc[%1] has [%2] front ends").arg(proc).arg(fes.size()), Q_FUNC_INFO);
    if (fes.isEmpty())
        return;
    if (fes.size() > int(blk->count)) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Too many front ends for file saver to handle - [%1]").arg(fes.size()),
            Q_FUNC_INFO);
        return;
    }

    std::lock_guard<std::mutex> lock(*MutexOf(trialId, props));
    Bump(trialId, props);
    for (int i = 0; i < fes.size(); ++i) {
        const quint32 a = fes[i];
        QsFeSignalSelectionDesc* d = FeSigSelectionDesc(trialId, props, i);
        if (!d)
            continue;
        // For a front end 0x01020300 this gives port 2 and front end 3, and the port letter C.
        const quint8 port = quint8(a >> 16);
        const quint8 fe = quint8(a >> 8);
        const quint8 module = cache->FrontEndModuleID(a);
        const QString label = cache->ModuleLabel(proc, module);
        const QMultiHash<QString, quint32> groups = cache->SignalsInFeByStreamLabel(a);
        QStringList labels = groups.uniqueKeys();
        // The hash returns its keys in no fixed order. Sorting gives a label the same entry index
        // on each build with the same labels, which restoring saved masks by index depends on.
        std::sort(labels.begin(), labels.end());
        Log(VexaLogger::LOG_DEBUG, QString(), Q_FUNC_INFO);
        Log(VexaLogger::LOG_DEBUG,
            QStringLiteral("Proc[%1] FrontEnd[%2] (port[%3]:slot[%4]) has [%5] signal types")
                .arg(proc)
                .arg(label)
                .arg(port)
                .arg(fe)
                .arg(labels.size()),
            Q_FUNC_INFO);
        // The descriptor keeps the processor of 0 left by the clearing, so listings pass over it.
        if (labels.isEmpty())
            continue;
        if (labels.size() > kEntries) {
            // Only 32 groups fit a descriptor; the rest are left out.
            Log(VexaLogger::LOG_WARNING,
                QStringLiteral("Front end [%1] has [%2] signal types; recording the first [%3]")
                    .arg(label)
                    .arg(labels.size())
                    .arg(kEntries),
                Q_FUNC_INFO);
            labels = labels.mid(0, kEntries);
        }
        d->processor = proc;
        d->port = port;
        d->frontEnd = fe;
        d->portLetter = PortLetter(port);
        const QByteArray labelBytes = label.toLatin1().left(128);
        std::memset(d->label, 0, sizeof(d->label));
        std::memcpy(d->label, labelBytes.constData(), size_t(labelBytes.size()));
        // Filled from index 0 without gaps, as the loops that stop at the first unused entry
        // require.
        for (int k = 0; k < labels.size(); ++k)
            FillSelectionEntry(d->entries[k], groups.values(labels[k]), labels[k], cache);
    }
    Bump(trialId, props);
}

void FileSaver::ClearSigSelectionProps(quint16 trialId, const PropTable& props)
{
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Clearing Signal Selection Descriptors..."), Q_FUNC_INFO);
    const QList<VexaConfigPacket*> pkts = AllFeSigSelectionDescPkts(trialId, props);
    {
        std::lock_guard<std::mutex> lock(*MutexOf(trialId, props));
        Bump(trialId, props);
        // Zeroing the value makes the descriptor and its entries unused, as a processor and a
        // first GUID of 0 mean just that.
        for (VexaConfigPacket* pkt : pkts)
            std::memset(reinterpret_cast<quint8*>(pkt) + kVexaValueOffset, 0, kSelectionValueBytes);
        Bump(trialId, props);
    }
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Clearing Signal Selection Descriptors. COMPLETE"), Q_FUNC_INFO);
}

// Restores saved masks only; the GUIDs and counts stay those of the live descriptors. A front end
// is passed over when it has no saved packet, another label or a different pattern of used
// entries.
void FileSaver::SetSignalSelectionDescs(quint16 trialId, const PropTable& props,
                                        const QMap<quint32, VexaConfigPacket*>& saved)
{
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Setting Signal Selectors..."), Q_FUNC_INFO);
    if (saved.isEmpty()) {
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("No Signal Selection Descs specified"), Q_FUNC_INFO);
    } else {
        const QList<QsFeSignalSelectionDesc*> current = AllFeSigSelectionDescs(trialId, props);
        std::lock_guard<std::mutex> lock(*MutexOf(trialId, props));
        Bump(trialId, props);
        for (QsFeSignalSelectionDesc* d : current) {
            // The key has the layout of a front-end address: processor 1, port 2, front end 3 give
            // 0x01020300. An unused descriptor gives 0 and is never looked up.
            const quint32 key = quint32(d->processor) << 24 | quint32(d->port) << 16 | quint32(d->frontEnd) << 8;
            VexaConfigPacket* savedPkt = key != 0 ? saved.value(key) : nullptr;
            // The packet size is counted in words; one too short to hold a whole descriptor is
            // passed over before its fields are read.
            if (!savedPkt || savedPkt->header.size * kVexaWordBytes < kVexaPropertyOffset + int(sizeof(*d)))
                continue;
            const QsFeSignalSelectionDesc* s =
                reinterpret_cast<const QsFeSignalSelectionDesc*>(reinterpret_cast<quint8*>(savedPkt) + kVexaPropertyOffset);
            const QString feText = QStringLiteral("proc[%1] port[%2] fe[%3]")
                                       .arg(d->processor)
                                       .arg(QLatin1Char(d->portLetter))
                                       .arg(d->frontEnd);
            const QByteArray curLabel = LabelBytes(d->label);
            const QByteArray savedLabel = LabelBytes(s->label);
            if (curLabel != savedLabel) {
                Log(VexaLogger::LOG_DEBUG,
                    QStringLiteral("Skipping %1 - new label[%2] cur label[%3]")
                        .arg(feText, QString::fromLatin1(savedLabel), QString::fromLatin1(curLabel)),
                    Q_FUNC_INFO);
                continue;
            }
            bool mismatch = false;
            // Masks are copied by index, so both sides must use the same entries. Only used
            // against unused is compared, not the GUIDs.
            for (int i = 0; i < kEntries; ++i)
                mismatch = mismatch || ((d->entries[i].first == 0) != (s->entries[i].first == 0));
            if (mismatch) {
                Log(VexaLogger::LOG_ERROR,
                    QStringLiteral("Mismatched sig selection descs for FE %1 [%2]")
                        .arg(feText, QString::fromLatin1(curLabel)),
                    Q_FUNC_INFO);
                continue;
            }
            for (int i = 0; i < kEntries; ++i) {
                d->entries[i].mask = s->entries[i].mask;
                Log(VexaLogger::LOG_DEV, QStringLiteral("Setting selector[%1] to [%2]").arg(i).arg(s->entries[i].mask),
                    Q_FUNC_INFO);
            }
            Log(VexaLogger::LOG_DEBUG,
                QStringLiteral("Copying selector FE %1 [%2] - [%3] strm types")
                    .arg(feText, QString::fromLatin1(curLabel))
                    .arg(kEntries),
                Q_FUNC_INFO);
        }
        Bump(trialId, props);
    }
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Setting Signal Selectors. COMPLETE"), Q_FUNC_INFO);
}

void FileSaver::SetAllSigsSelected(quint16 trialId, const PropTable& props, bool selected)
{
    const QList<QsFeSignalSelectionDesc*> descs = AllFeSigSelectionDescs(trialId, props);
    std::lock_guard<std::mutex> lock(*MutexOf(trialId, props));
    Bump(trialId, props);
    for (QsFeSignalSelectionDesc* d : descs) {
        // Sets all 32 bits regardless of what is published, unlike the building of an entry. Bits
        // beyond the count do no harm, since listings stop at the count.
        for (int i = 0; i < kEntries && d->entries[i].first != 0; ++i)
            d->entries[i].mask = selected ? 0xFFFFFFFFu : 0u;
    }
    Bump(trialId, props);
}

void FileSaver::SetAllSigsSelected(bool selected)
{
    SetAllSigsSelected(mTrialId, mProps, selected);
}

QList<quint32> FileSaver::SelectedSigs(quint16 trialId, const PropTable& props, VexaCache* cache)
{
    VexaConfigPacket* trial = props.value(trialId);
    if (OwnsBlock(trial)) {
        // The owner applies a pending default selection to its live block,
        // inside the counter bracket; later listings only read.
        if (cache && QsFeSignalSelection::DefaultSelectionPending()) {
            const QList<QsFeSignalSelectionDesc*> descs = AllFeSigSelectionDescs(trialId, props);
            std::lock_guard<std::mutex> lock(*MutexOf(trialId, props));
            Bump(trialId, props);
            // Runs under the lock and between the two counter steps because this call may change
            // masks in the live block.
            const QList<quint32> sigs = SelectedSigsFromSlctnDescs(descs, cache);
            Bump(trialId, props);
            return sigs;
        }
        return SelectedSigsFromSlctnDescs(AllFeSigSelectionDescs(trialId, props), cache);
    }
    // Any other process lists from a consistent copy and never writes the
    // live block.
    const int n = AllFeSigSelectionDescs(trialId, props).size();
    // Sized once before pointers into it are taken: growing it later would move the copies and
    // leave the views dangling. A pending default is applied to these copies only.
    std::vector<QsFeSignalSelectionDesc> copies(static_cast<size_t>(n));
    QList<QsFeSignalSelectionDesc*> views;
    for (int i = 0; i < n; ++i) {
        // A descriptor that could not be copied is left out of the list.
        if (FeSigSelectionDesc(trialId, props, i, reinterpret_cast<quint8*>(&copies[size_t(i)])))
            views << &copies[size_t(i)];
    }
    return SelectedSigsFromSlctnDescs(views, cache);
}

QList<VexaConfigPacket*> FileSaver::SelectionDescPkts() const
{
    return AllFeSigSelectionDescPkts(mTrialId, mProps);
}

// Maps the listed signals, selected or not, to their live packets. If two packets list the same
// signal, the later one replaces the earlier.
QHash<quint32, VexaConfigPacket*> FileSaver::SelectionDescPktsBySig(quint16 trialId, const PropTable& props)
{
    QHash<quint32, VexaConfigPacket*> bySig;
    const QList<VexaConfigPacket*> pkts = AllFeSigSelectionDescPkts(trialId, props);
    for (VexaConfigPacket* pkt : pkts) {
        const QsFeSignalSelectionDesc* d =
            reinterpret_cast<const QsFeSignalSelectionDesc*>(reinterpret_cast<quint8*>(pkt) + kVexaPropertyOffset);
        const QList<quint32> sigs = d->Signals();
        for (quint32 s : sigs)
            bySig.insert(s, pkt);
    }
    return bySig;
}

// Holds pointers to the properties, not their values, so a reader of the map sees the publish
// state at the time it looks. Signals without a property are missing from the map.
QHash<quint32, const VexaBool*> FileSaver::PublishPropsBySig(VexaCache* cache, quint16 trialId, const PropTable& props)
{
    QHash<quint32, const VexaBool*> published;
    if (!cache)
        return published;
    const QList<quint32> sigs = SigsFromSlctnDescs(AllFeSigSelectionDescs(trialId, props));
    for (quint32 s : sigs) {
        const VexaBool* prop = cache->SignalPublishedPropSHMEM(s);
        if (!prop) {
            Log(VexaLogger::LOG_DEBUG,
                QStringLiteral("signal [0x%1] has no publish property").arg(s, 8, 16, QLatin1Char('0')), Q_FUNC_INFO);
            continue;
        }
        published.insert(s, prop);
    }
    return published;
}

bool FileSaver::HasRecordableSignals(VexaCache* cache, const QHash<quint32, const VexaBool*>& published,
                                     quint16 trialId, const PropTable& props)
{
    if (!cache)
        return false;
    const QList<QsFeSignalSelectionDesc*> descs = AllFeSigSelectionDescs(trialId, props);
    // Held for the whole scan so that no entry is seen half written; the counter stays as it is
    // because nothing is changed.
    std::lock_guard<std::mutex> lock(*MutexOf(trialId, props));
    for (const QsFeSignalSelectionDesc* d : descs) {
        for (int i = 0; i < kEntries; ++i) {
            const QsFeSignalSelectionEntry& e = d->entries[i];
            if (e.first == 0 || e.count == 0 || e.mask == 0)
                continue;
            const QList<quint32> sigs = QsFeSignalSelection::EntrySignals(e);
            for (quint32 s : sigs) {
                const VexaBool* prop = published.value(s);
                // A signal missing from the map gives a null property and is passed over. The
                // processor is the top byte of the first GUID, so 0x01020300 asks for processor 1.
                if (prop && prop->value && cache->ProcIsOnline(quint8(e.first >> 24)))
                    return true;
            }
        }
    }
    return false;
}
