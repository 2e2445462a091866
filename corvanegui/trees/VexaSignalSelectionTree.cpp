/*
 * Draws the signals of a signal set as rows with check boxes and turns clicks, keys and menu
 * choices on those rows into recording requests. Selection lives either in bound descriptor
 * packets, which are copied from a live block, edited in the copy and sent back whole, or in the
 * signal set itself. Generation builds the rows and two tables from signal GUID to row, one per
 * view; a refresh walks those tables to bring rows in line with the descriptors and asks for a
 * regeneration when the signals no longer fit. Clicks depend on the cache of check states saved by
 * the last generation, refresh or click, so each of these ends by saving it. Descriptor copies are
 * refreshed before they are read or edited, and a copy that could not be refreshed is neither
 * edited nor sent.
 */
#include "VexaSignalSelectionTree.h"

#include "CorvanePrompt.h"
#include "FileSaver.h"
#include "FileSaverRecords.h"
#include "QsFeSignalSelection.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPacket.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"
#include "VexaSignalTreeNode.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace {

constexpr int kError = 1;
constexpr int kWarning = 2;
constexpr int kDebug = 4;
constexpr int kFine = 5;
constexpr int kRowWidth = 200;
constexpr quint8 kDescType = 0x83;
// The size byte of a descriptor counts four-byte words, hence the division. A packet whose size
// byte differs is not bound at all.
constexpr quint8 kDescWords = VexaSignalSelectionTree::DescPacketBytes / 4;
constexpr int kTypeByte = 13;
constexpr int kProcessorByte = 16;
// The NEV legacy event stream: its leaves keep GUID order.
constexpr quint8 kLegacyEventStream = 6;

const char kClickWhere[] = "virtual void VexaSignalSelectionTree::OnItmClicked(QTreeWidgetItem *, int)";
const char kGenWhere[] = "virtual void VexaSignalSelectionTree::GenerateView()";
const char kBindWhere[] = "void VexaSignalSelectionTree::SetSelectionProps(QList<VexaConfigPacket *>)";
const char kUpdateItemsWhere[] =
    "bool VexaSignalSelectionTree::UpdateItems(QList<QTreeWidgetItem *>, QHash<quint32, QTreeWidgetItem *> &, "
    "QMap<quint32, Qt::CheckState> &)";
const char kNotEnabledRow[] =
    "The signal or set of signals are not enabled. Enable them in Corvane Instrument Network Panel.";
const char kNotEnabledLeaf[] = "The signal is not enabled. Enable it in Corvane Instrument Network Panel.";

// ItemIsAutoTristate makes Qt derive the check state of a row with children from those children,
// and pass a full check or uncheck of the row down to them. Branches lack ItemIsSelectable, so
// clicking one toggles its signals but cannot select the row.
constexpr Qt::ItemFlags kBranchFlags = Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate;
constexpr Qt::ItemFlags kLeafFlags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate;

Qt::ItemFlags WithEnabled(Qt::ItemFlags flags, bool enabled)
{
    return enabled ? flags | Qt::ItemIsEnabled : flags & ~Qt::ItemIsEnabled;
}

const quint8* Bytes(const VexaConfigPacket* pkt)
{
    return reinterpret_cast<const quint8*>(pkt);
}

QsFeSignalSelectionDesc* DescOf(VexaConfigPacket* pkt)
{
    return reinterpret_cast<QsFeSignalSelectionDesc*>(&pkt->property);
}

const QsFeSignalSelectionDesc* DescOf(const VexaConfigPacket* pkt)
{
    return reinterpret_cast<const QsFeSignalSelectionDesc*>(&pkt->property);
}

// A selection descriptor by its own bytes: its size byte, type and an
// in-use processor.
bool IsBindable(const VexaConfigPacket* pkt)
{
    // The offsets count from the start of the packet, header included. This runs on a finished
    // copy rather than on the live block, so the three bytes tested are the same ones that are
    // kept.
    const quint8* b = Bytes(pkt);
    return b[0] == kDescWords && b[kTypeByte] == kDescType && b[kProcessorByte] != 0;
}

QString Hex8(quint32 guid)
{
    // Pads to eight lower-case digits, so 0x1A2B is logged as 00001a2b.
    return QStringLiteral("%1").arg(guid, 8, 16, QLatin1Char('0'));
}

// Reads back the decimal texts stored under GuidRole. A text that does not parse as an unsigned
// number is dropped, and a row without the role yields an empty list.
QList<quint32> Guids(const QTreeWidgetItem* row)
{
    QList<quint32> guids;
    const QStringList texts = row->data(0, VexaNetworkTree::GuidRole).toStringList();
    for (const QString& text : texts) {
        bool ok = false;
        const quint32 guid = text.toUInt(&ok);
        if (ok)
            guids.append(guid);
    }
    return guids;
}

// Every branch of the subtree takes the enabled flag of "some row below it
// is enabled"; leaves keep theirs. Unlike the base's walk it visits every
// branch, so no branch over disabled rows stays clickable.
bool FollowSubtree(QTreeWidgetItem* item)
{
    if (item->childCount() == 0)
        return item->flags() & Qt::ItemIsEnabled;
    bool any = false;
    // The recursive call stands to the left of the or on purpose: with the operands swapped, the
    // first enabled child would stop the walk and its later siblings would keep outdated flags.
    for (int i = 0; i < item->childCount(); ++i)
        any = FollowSubtree(item->child(i)) || any;
    // Children are settled before their parent. Qt masks the enabled flag of rows below a disabled
    // one, so the parent may only close once everything below is known to be disabled.
    const Qt::ItemFlags wanted = WithEnabled(item->flags(), any);
    if (wanted != item->flags())
        item->setFlags(wanted);
    return any;
}

} // namespace

VexaSignalSelectionTree::VexaSignalSelectionTree(VexaCache* pCache, QTreeWidgetItem* pRoot, VexaSignalSet* pSignalSet,
                                                 QObject* pParent, QMap<QString, QVariant> settings)
    : VexaNetworkTree(pCache, pRoot, pSignalSet, pParent, settings)
{
    Init(settings);
    mClickToggle = false;
}

VexaSignalSelectionTree::VexaSignalSelectionTree(VexaCache* pCache, QTreeWidget* pRoot, VexaSignalSet* pSignalSet,
                                                 QObject* pParent, QMap<QString, QVariant> settings)
    : VexaNetworkTree(pCache, pRoot, pSignalSet, pParent, settings)
{
    Init(settings);
    mClickToggle = false;
}

// Frees the private packet copies only. The bound packets belong to whoever passed them in.
VexaSignalSelectionTree::~VexaSignalSelectionTree()
{
    ClearSelectionProps();
}

// Runs after the base constructor and so replaces the channel-map levels it left, while the
// hardware levels stay as the base set them. The flag makes the first Update generate the rows.
void VexaSignalSelectionTree::Init(QMap<QString, QVariant>)
{
    mUpdatingItems = false;
    mSelectionSyncBusy = false;
    mMapViewHierarchy = QStringList{QStringLiteral("Processor Label"), QStringLiteral("Channel Map Group"),
                                    QStringLiteral("Type"), QStringLiteral("Channel Map Name")};
    FlagRegen("void VexaSignalSelectionTree::Init(QMap<QString, QVariant>)");
}

// Returning false lets the watched widget handle the event as well, so its normal key and mouse
// behaviour is kept.
bool VexaSignalSelectionTree::eventFilter(QObject* watched, QEvent* event)
{
    OnTreeEvent(watched, event);
    return false;
}

QList<QTreeWidgetItem*> VexaSignalSelectionTree::HwLeafItems() const
{
    return mHwLeafByGuid.values();
}

QList<QTreeWidgetItem*> VexaSignalSelectionTree::MapLeafItems() const
{
    return mMapLeafByGuid.values();
}

QList<QTreeWidgetItem*> VexaSignalSelectionTree::AllItems() const
{
    return mAllItems;
}

void VexaSignalSelectionTree::LoadSettings(QMap<QString, QVariant>) {}

void VexaSignalSelectionTree::WriteSettings(QMap<QString, QVariant>) {}

// Only sets the flag; the rows stay as they are until the next Update.
void VexaSignalSelectionTree::OnForceRegenTree()
{
    mRegenFlag = true;
}

// ---------------------------------------------------------------------------
// Descriptor binding

bool VexaSignalSelectionTree::RefreshCopy(VexaConfigPacket* bound)
{
    // Returns whether the copy now matches the live packet. A packet that was not bound has no
    // copy and gives false without being marked unusable.
    VexaConfigPacket* copy = mDescPktCopies.value(bound);
    if (!copy)
        return false;
    // Into a scratch buffer first: a failed copy leaves the last good one.
    alignas(VexaConfigPacket) quint8 scratch[DescPacketBytes];
    bool ok = false;
    // With a counter the copy can be checked for consistency against the block's writer. Without
    // one the bytes are taken as they stand and count as good, leaving only the descriptor check
    // below to refuse them.
    if (mBlockCounter) {
        ok = FileSaver::CopyVolatileMem(Bytes(bound), scratch, DescPacketBytes, mBlockCounter, 0);
    } else {
        std::memcpy(scratch, Bytes(bound), DescPacketBytes);
        ok = true;
    }
    // The block's layout does not move, but a copy that is no descriptor
    // any more is not one to edit and send back.
    ok = ok && IsBindable(reinterpret_cast<const VexaConfigPacket*>(scratch));
    if (ok) {
        // Overwrites the copy in place. An edit that was sent but has not reached the live block
        // yet is therefore replaced by what the block still holds, and the rows follow the block
        // and not the request.
        std::memcpy(copy, scratch, DescPacketBytes);
        mUnusableCopies.remove(bound);
    } else {
        // Told when the copy turns unusable, not at every refresh after.
        if (!mUnusableCopies.contains(bound))
            VexaCache::RLog(kWarning,
                            QStringLiteral("No consistent copy of selection desc [%1]").arg(copy->target.propId),
                            QStringLiteral("bool VexaSignalSelectionTree::UpdateSelectionPktCopies()"));
        mUnusableCopies.insert(bound);
    }
    return ok;
}

// Binds a new set of descriptors in place of the old one; an empty list simply unbinds. The
// packets are kept by pointer and read again at each refresh, so they and the counter must stay
// valid until the next binding, ClearSelectionProps or the destructor.
void VexaSignalSelectionTree::SetSelectionProps(QList<VexaConfigPacket*> pkts, const quint32* blockCounter)
{
    // Must come before the counter is stored, because clearing also resets the counter to null.
    ClearSelectionProps();
    mBlockCounter = blockCounter;
    for (VexaConfigPacket* pkt : qAsConst(pkts)) {
        // The size byte first: only a whole descriptor is ever copied. A slot
        // of no processor holds none (most of a saver's slots): skipped
        // without a word.
        if (!pkt || Bytes(pkt)[0] != kDescWords || Bytes(pkt)[kProcessorByte] == 0 || mDescPktCopies.contains(pkt))
            continue;
        auto* copy = new VexaConfigPacket;
        std::memset(copy, 0, sizeof(VexaConfigPacket));
        // The copy has to be in the table before RefreshCopy runs, since that is where RefreshCopy
        // looks for its target. On failure the entry, any unusable mark and the copy itself are
        // all taken back, so a refused packet leaves no trace.
        mDescPktCopies.insert(pkt, copy);
        if (!RefreshCopy(pkt)) {
            mDescPktCopies.remove(pkt);
            mUnusableCopies.remove(pkt);
            delete copy;
            continue;
        }
        const QList<quint32> guids = DescOf(copy)->Signals();
        if (!guids.isEmpty()) {
            // Signals and entries are recorded as they are at binding. Later questions about which
            // descriptor lists a signal use this record; only the selection bits are read from the
            // refreshed copy. A descriptor without signals stays bound but is never sent.
            mDescPktToSigs.insert(pkt, guids);
            const auto& entries = DescOf(copy)->entries;
            mDescPktEntries.insert(pkt, QVector<QsFeSignalSelectionEntry>(std::begin(entries), std::end(entries)));
        }
        mSelectionDescs.append(DescOf(pkt));
        mBoundPkts.append(pkt);
        const quint8* b = Bytes(copy);
        Log(kDebug,
            QStringLiteral("Selection Desc for Proc[%1] FE[%2:%3] has [%4] signals")
                .arg(b[kProcessorByte])
                .arg(b[kProcessorByte + 1])
                .arg(b[kProcessorByte + 2])
                .arg(guids.size()),
            kBindWhere);
    }

    // Ask that exactly the published signals be recorded: one request per
    // descriptor that lists a signal of the set.
    QSet<VexaConfigPacket*> touched;
    const QHash<quint32, VexaSignalMetadata*>& signalTable = mpSignalSet->Signals();
    // Edits all copies first and collects the packets in a set, so a descriptor listing 32 signals
    // of the set leaves as one request and not as 32. A GUID unknown to the signal set keeps its
    // bit.
    for (VexaConfigPacket* pkt : qAsConst(mBoundPkts)) {
        VexaConfigPacket* copy = mDescPktCopies.value(pkt);
        for (quint32 guid : mDescPktToSigs.value(pkt)) {
            const VexaSignalMetadata* md = signalTable.value(guid);
            if (md && DescOf(copy)->SetSelection(guid, md->mPublished))
                touched.insert(pkt);
        }
    }
    SendCopies(touched, kBindWhere);
    // Binding changes where the selected state is read from, so the existing rows cannot be
    // trusted to show it and are generated anew.
    FlagRegen(kBindWhere);
}

void VexaSignalSelectionTree::ClearSelectionProps()
{
    mSelectionDescs.clear();
    mDescPktToSigs.clear();
    mDescPktEntries.clear();
    // The table owns its copies and must free them before it is cleared; the keys are the caller's
    // live packets and are left alone.
    for (VexaConfigPacket* copy : qAsConst(mDescPktCopies))
        delete copy;
    mDescPktCopies.clear();
    mBoundPkts.clear();
    mUnusableCopies.clear();
    mBlockCounter = nullptr;
}

// Returns true only when every bound descriptor was refreshed. With five bound and the third
// failing, the first two copies are fresh, the third to fifth are marked unusable, and the next
// call starts again from the first. A mark goes away once that packet's own refresh succeeds.
bool VexaSignalSelectionTree::UpdateSelectionPktCopies()
{
    // One counter guards them all: once a copy waited in vain, the others
    // would too, and the GUI thread must not wait once per descriptor.
    for (int i = 0; i < mBoundPkts.size(); ++i) {
        if (!RefreshCopy(mBoundPkts[i])) {
            for (int j = i + 1; j < mBoundPkts.size(); ++j)
                mUnusableCopies.insert(mBoundPkts[j]);
            return false;
        }
    }
    return true;
}

void VexaSignalSelectionTree::SendCopies(const QSet<VexaConfigPacket*>& bound, const char* location)
{
    // In binding order, so the requests leave in a stable order.
    for (VexaConfigPacket* pkt : qAsConst(mBoundPkts)) {
        VexaConfigPacket* copy = mDescPktCopies.value(pkt);
        // The whole copy is handed over, with the bits of signals nobody touched. Sending an
        // outdated one would carry old selections along with the edit, so unusable copies are
        // passed over.
        if (!bound.contains(pkt) || !copy || mUnusableCopies.contains(pkt) || !mDescPktToSigs.contains(pkt))
            continue;
        VexaCache::SendConfigReq(copy, Vexa::AddressModeOperator);
        Log(kDebug, QStringLiteral("Sending signal selection desc [%1]").arg(copy->target.propId), location);
    }
}

bool VexaSignalSelectionTree::Lists(VexaConfigPacket* pkt, quint32 guid) const
{
    // Searches the entries recorded at binding, so the answer does not depend on whether the
    // latest refresh worked. A packet without recorded entries lists nothing.
    const auto it = mDescPktEntries.constFind(pkt);
    if (it == mDescPktEntries.cend())
        return false;
    for (const QsFeSignalSelectionEntry& e : *it) {
        if (QsFeSignalSelection::EntryListsSignal(e, guid))
            return true;
    }
    return false;
}

// Goes through the packets in binding order, which makes the answer stable when several
// descriptors list the same signal. Null means that no bound descriptor lists it.
VexaConfigPacket* VexaSignalSelectionTree::FirstListing(quint32 guid) const
{
    for (VexaConfigPacket* pkt : mBoundPkts) {
        if (Lists(pkt, guid))
            return pkt;
    }
    return nullptr;
}

// Reads the state from the first listing descriptor alone, whereas SetCopyBits writes to every
// listing one. An unusable copy is still read here, so rows keep showing the last good state while
// the block cannot be copied.
bool VexaSignalSelectionTree::DescriptorBit(quint32 guid) const
{
    VexaConfigPacket* pkt = FirstListing(guid);
    if (!pkt)
        return false;
    const VexaConfigPacket* copy = mDescPktCopies.value(pkt);
    if (!copy)
        return false;
    int bit = 0;
    const int entry = DescOf(copy)->CoveringEntry(guid, &bit);
    // The covering entry holds one mask bit per signal. With bit 3 the test is against 8, so a
    // mask of 0x0A means selected; with bit 2 it is against 4, and the same mask means not
    // selected. A negative entry means the signal is not covered.
    return entry >= 0 && (DescOf(copy)->entries[entry].mask & (1u << bit));
}

bool VexaSignalSelectionTree::IsSelected(quint32 guid, const VexaSignalMetadata* md) const
{
    // Outside descriptor mode the metadata is read without a check, so md must not be null there.
    return DescriptorMode() ? DescriptorBit(guid) : md->mSelected;
}

// Edits copies only and returns the packets it touched; the caller collects these over many
// signals and passes them to SendCopies once. Clicks set warn to have each step logged, the
// refresh leaves it off.
QSet<VexaConfigPacket*> VexaSignalSelectionTree::SetCopyBits(quint32 guid, bool selected, bool warn)
{
    QSet<VexaConfigPacket*> changed;
    for (VexaConfigPacket* pkt : qAsConst(mBoundPkts)) {
        if (!Lists(pkt, guid))
            continue;
        VexaConfigPacket* copy = mDescPktCopies.value(pkt);
        if (!copy || mUnusableCopies.contains(pkt)) {
            if (warn)
                Log(kWarning, QStringLiteral("No packet copy for guid[0x%1]").arg(Hex8(guid)), kClickWhere);
            continue;
        }
        if (warn)
            Log(kDebug, QStringLiteral("Selecting next signal on Selection Desctiptor"), kClickWhere);
        DescOf(copy)->SetSelection(guid, selected);
        changed.insert(pkt);
        if (warn)
            Log(kFine,
                QStringLiteral("setting guid[0x%1] %2")
                    .arg(Hex8(guid), selected ? QStringLiteral("SELECTED") : QStringLiteral("UNSELECTED")),
                kClickWhere);
    }
    return changed;
}

void VexaSignalSelectionTree::SetSignalsSelected(QList<quint32> guids, bool selected)
{
    mpSignalSet->SetSelected(guids, selected, true);
}

QList<quint32> VexaSignalSelectionTree::SelectedSignals()
{
    if (!DescriptorMode())
        return mpSignalSet->SelectedSubset();
    VexaCache* cache = mClickToggle ? nullptr : mpCache;
    mClickToggle = false;
    // The listing may set the default raw bits in what it is given: it gets
    // scratch copies of fresh copies, never the live block.
    UpdateSelectionPktCopies();
    std::vector<QsFeSignalSelectionDesc> scratch;
    scratch.reserve(size_t(mBoundPkts.size()));
    for (VexaConfigPacket* pkt : qAsConst(mBoundPkts)) {
        if (!mUnusableCopies.contains(pkt))
            scratch.push_back(*DescOf(mDescPktCopies.value(pkt)));
    }
    // Pointers are taken only after the vector is complete, because growth would move its
    // elements. They are valid for the call below and no longer.
    QList<QsFeSignalSelectionDesc*> views;
    for (QsFeSignalSelectionDesc& d : scratch)
        views.append(&d);
    return SelectedSigsFromSlctnDescs(views, cache);
}

// ---------------------------------------------------------------------------
// Rows

int VexaSignalSelectionTree::HeightAt(int index) const
{
    // Without configured heights every row is 26 high. Otherwise the index is clamped to the list:
    // with heights 30 and 24, depth 0 gets 30 and depth 5 gets 24.
    if (mItemHeights.isEmpty())
        return 26;
    return mItemHeights.value(qBound(0, index, mItemHeights.size() - 1));
}

// Makes a first-level row and records it, but does not attach it; the caller inserts it. An empty
// icon name marks a plain message row with no flags at all, so it can be neither checked nor
// clicked.
QTreeWidgetItem* VexaSignalSelectionTree::NewTopRow(const QString& text, const QString& icon, const QFont& font,
                                                    int height)
{
    auto* row = new QTreeWidgetItem(QStringList{text});
    row->setData(0, EntityClassRole, TopRowKind);
    row->setSizeHint(0, QSize(kRowWidth, height));
    row->setFont(0, font);
    if (!icon.isEmpty()) {
        row->setIcon(0, QIcon(icon));
        row->setFlags(kBranchFlags | Qt::ItemIsEnabled);
        row->setCheckState(0, Qt::Unchecked);
    } else {
        row->setFlags(Qt::NoItemFlags);
    }
    mAllItems.append(row);
    mBranchItems.append(row);
    return row;
}

// Rebuilds everything from nothing: old rows go, descriptor copies are refreshed so the check
// marks start from the live bits, then the hardware view and, with a channel map, the map view are
// built. Every way out ends by saving leaf states and the state cache, which OnItmClicked depends
// on.
void VexaSignalSelectionTree::GenerateView()
{
    Log(kDebug, QStringLiteral("Clearing Signal Selection View..."), kGenWhere);
    ClearView();
    UpdateSelectionPktCopies();

    // In root-item mode the rows become children of the host's item and the rest of the widget is
    // left untouched.
    const auto insertTop = [this](QTreeWidgetItem* row) {
        if (mpTree)
            mpTree->addTopLevelItem(row);
        else if (mpRootItem)
            mpRootItem->addChild(row);
    };
    std::unique_ptr<VexaSignalTreeNode> hwRoot(mpSignalSet->SignalTree(mHwViewHierarchy, mExclusionFlags, true));
    const QFont baseFont = mpTree ? mpTree->font() : mpRootItem ? mpRootItem->font(0) : QFont();
    mMapViewShown = mpCache->ProcHasMappedChannels(1);
    // A tree without signals or without levels gets a single message row in place of the views.
    if (!hwRoot || hwRoot->mSignals.isEmpty() || hwRoot->mChildren.isEmpty()) {
        insertTop(NewTopRow(QStringLiteral("No Instruments Found"), QString(), baseFont, HeightAt(0)));
        SaveLeafSlctnState();
        UpdateItmStateCache();
        Log(kDebug, QStringLiteral("COMPLETE"), kGenWhere);
        return;
    }

    Log(kDebug, QStringLiteral("Drawing Tree..."), kGenWhere);
    // A font sized in pixels reports a point size of -1, in which case the configured base size
    // steps in. A base of 13 gives 12 for the first generated level, and each level below it is
    // one point smaller.
    const int fontSize = (baseFont.pointSize() > 0 ? baseFont.pointSize() : mBaseFontSize) - 1;
    const auto topOf = [](VexaSignalTreeNode* root) {
        // A root with exactly one child would only add a level without a choice, so the child
        // takes its place. With one processor its parts become the first level; with two, the
        // processors do.
        return root->mChildren.size() == 1 ? *root->mChildren.cbegin() : root;
    };
    Log(kDebug,
        QStringLiteral("Hardware [%1] a map").arg(mMapViewShown ? QStringLiteral("Has") : QStringLiteral("Does Not Have")),
        kGenWhere);

    // Stays null without a channel map, and that decides further down whether the hardware rows go
    // straight to the top level or under a row of their own.
    QTreeWidgetItem* allRow = nullptr;
    QTreeWidgetItem* mappedRow = nullptr;
    QList<QTreeWidgetItem*> mapRows;
    // The order of mapped labels, read once for every level of both views.
    BuildOrderedMapVector();
    if (mMapViewShown) {
        std::unique_ptr<VexaSignalTreeNode> mapRoot(
            mpSignalSet->SignalTree(mMapViewHierarchy, mExclusionFlags, true));
        const bool blue = mColorSchemeIndex == 1;
        allRow = NewTopRow(QStringLiteral("All Signals"),
                           blue ? QStringLiteral(":/corvane_global/gfx-common-allstreams-blue.png")
                                : QStringLiteral(":/corvane_global/gfx-common-allstreams-gray.png"),
                           baseFont, HeightAt(1));
        mappedRow = NewTopRow(QStringLiteral("Mapped Signals"),
                              blue ? QStringLiteral(":/corvane_global/gfx-common-mapped-blue.png")
                                   : QStringLiteral(":/corvane_global/gfx-common-mapped-gray.png"),
                              baseFont, HeightAt(1));
        // Inserted while still empty, mapped signals above all signals. The rows must already be
        // in the tree widget when they are expanded at the end, since Qt ignores setExpanded on an
        // item outside one.
        insertTop(mappedRow);
        insertTop(allRow);
        mapRows = GenSubTree(topOf(mapRoot.get()), &mBranchItems, &mMapLeafByGuid, 0, fontSize, mMapViewHierarchy,
                             Corvane::ElectrodeLabel, true, 1);
        // Folding works on rows that are not attached to the view yet and may remove some of them,
        // so the leaf table and the list of all items are passed along to be kept in step.
        for (QTreeWidgetItem* row : qAsConst(mapRows))
            ObsucreNuvarInternals(row, mMapLeafByGuid, mAllItems);
        Log(kDebug, QStringLiteral("Adding mapItems node and hwItems node"), kGenWhere);
    }
    const QList<QTreeWidgetItem*> hwRows = GenSubTree(topOf(hwRoot.get()), &mBranchItems, &mHwLeafByGuid, 0, fontSize,
                                                      mHwViewHierarchy, Corvane::SignalLabel, false, 0);
    for (QTreeWidgetItem* row : hwRows)
        ObsucreNuvarInternals(row, mHwLeafByGuid, mAllItems);

    if (!allRow) {
        for (QTreeWidgetItem* row : hwRows)
            insertTop(row);
    } else {
        const auto adopt = [](QTreeWidgetItem* top, const QList<QTreeWidgetItem*>& rows) {
            // The top row carries the GUIDs of all rows below it. A click on it can then select
            // the whole view in one step, without walking down to the leaves.
            QVariantList guids;
            for (const QTreeWidgetItem* row : rows) {
                for (const QString& text : row->data(0, GuidRole).toStringList())
                    guids.append(text);
            }
            top->addChildren(rows);
            top->setData(0, GuidRole, guids);
            top->setExpanded(true);
        };
        adopt(allRow, hwRows);
        adopt(mappedRow, mapRows);
    }
    SaveLeafSlctnState();
    UpdateItmStateCache();
    Log(kDebug, QStringLiteral("COMPLETE"), kGenWhere);
}

// Returns one row per child of the node, sorted by label and not yet attached; the caller has to
// give them a parent. A null node yields no rows. pBranchItems must be given, while pLeafByGuid
// may be null, in which case no table is filled.
QList<QTreeWidgetItem*> VexaSignalSelectionTree::GenSubTree(VexaSignalTreeNode* pNode,
                                                            QList<QTreeWidgetItem*>* pBranchItems,
                                                            QHash<quint32, QTreeWidgetItem*>* pLeafByGuid, int depth,
                                                            int fontSize, QStringList hierarchy,
                                                            Corvane::LabelType labelType, bool expand, int sortMode)
{
    QList<QTreeWidgetItem*> rows;
    if (!pNode)
        return rows;
    QStringList labels = pNode->mChildren.keys();
    labels = SortChildren(labels, depth, hierarchy);
    for (const QString& label : qAsConst(labels)) {
        VexaSignalTreeNode* child = pNode->mChildren.value(label);
        QList<quint32> guids = child->mSignals.keys();
        // The ascending order matters twice: the first GUID stands for the group below, and
        // AddLeafRows leaves legacy event leaves in exactly this order.
        std::sort(guids.begin(), guids.end());
        // The top byte of a GUID is the processor number, so 0x01020304 belongs to processor 1.
        // One signal answers for the whole row, which takes the row's signals to be of a single
        // processor.
        const bool running = !guids.isEmpty() && mpCache->ProcIsRunning(quint8(guids.first() >> 24));
        const int kids = child->mChildren.size();
        // Only the first child is looked at to tell whether there is a further level.
        const bool grand = kids > 0 && !(*child->mChildren.cbegin())->mChildren.isEmpty();
        // A level with a single child is worth opening only at depth 0 and only when more levels
        // follow. The same shape at depth 1 becomes one row, unless the caller asked for every
        // level to be expanded.
        const bool branchy = kids >= 2 || (depth == 0 && grand);

        auto* row = new QTreeWidgetItem(QStringList{label});
        row->setData(0, EntityClassRole, BranchRowKind);
        row->setSizeHint(0, QSize(kRowWidth, HeightAt(depth)));
        mAllItems.append(row);

        int published = 0;
        int selected = 0;
        for (quint32 guid : qAsConst(guids)) {
            const VexaSignalMetadata* md = child->mSignals.value(guid);
            published += md->mPublished ? 1 : 0;
            selected += IsSelected(guid, md) ? 1 : 0;
        }
        // With the published-signals filter a row needs at least one published signal to be
        // available; with other filters a running processor is enough.
        const bool available = running && (mEnableFilter != Corvane::PublishedSignals || published > 0);
        const bool enabled = mEnabled && available;
        Qt::CheckState state = Qt::CheckState(child->PublishState());
        // All of the row's signals selected gives a full check, some a partial one, none an empty
        // box. This stored state shows only on a row that stays childless, as Qt computes it from
        // the children otherwise.
        if (branchy && enabled)
            state = selected == guids.size() ? Qt::Checked : selected > 0 ? Qt::PartiallyChecked : Qt::Unchecked;
        row->setCheckState(0, state);
        row->setFlags(WithEnabled(kBranchFlags, enabled));
        row->setData(0, GuidRole, child->SignalGUIDStrings());
        row->setToolTip(0, enabled ? QString() : QLatin1String(kNotEnabledRow));
        QFont font;
        font.setPointSize(qMax(1, fontSize));
        row->setFont(0, font);

        QString typeText;
        // A group may open into one leaf per signal only if no further level follows and all
        // signals carry the same type label. Twelve signals of one type become twelve leaves; the
        // same twelve with that type among the childless nodes, and no children, stay one row.
        bool sameType = !grand && !guids.isEmpty();
        if (sameType) {
            typeText = child->mSignals.value(guids.first())->mTypeLabel;
            for (quint32 guid : qAsConst(guids))
                sameType = sameType && child->mSignals.value(guid)->mTypeLabel == typeText;
        }
        const bool opensIntoLeaves = sameType && !mChildlessNodes.contains(typeText);

        if (opensIntoLeaves) {
            pBranchItems->append(row);
            AddLeafRows(row, child, guids, running, depth, fontSize, labelType, sortMode, pLeafByGuid);
        } else if ((kids > 0 && expand) || branchy) {
            pBranchItems->append(row);
            // The font shrinks by one and the depth grows by one per level; the depth also picks
            // the row height and the hierarchy level by which labels are sorted.
            row->addChildren(GenSubTree(child, pBranchItems, pLeafByGuid, depth + 1, fontSize - 1, hierarchy,
                                        labelType, expand, sortMode));
        } else if (pLeafByGuid) {
            // The row stands for its signals.
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            for (quint32 guid : qAsConst(guids)) {
                // Several GUIDs may point to the same row here, which is why UpdateItems first
                // counts per row before it decides on a state.
                pLeafByGuid->insert(guid, row);
                // A signal no descriptor lists (the digital inputs) is told
                // once, and is no fault of the program's.
                if (!FirstListing(guid) && VexaLogger::FirstReport(QStringLiteral("No selection desc %1").arg(guid)))
                    Log(VexaLogger::LOG_INFO, QStringLiteral("No selection desc for sig[0x%1]").arg(Hex8(guid)), kGenWhere);
            }
        }
        rows.append(row);
    }
    return rows;
}

// Adds one leaf per signal below the row. The GUIDs must be ascending and not empty: the search
// for the first leaf by text dereferences its result.
void VexaSignalSelectionTree::AddLeafRows(QTreeWidgetItem* row, const VexaSignalTreeNode* node,
                                          const QList<quint32>& guids, bool running, int depth, int fontSize,
                                          Corvane::LabelType labelType, int sortMode,
                                          QHash<quint32, QTreeWidgetItem*>* pLeafByGuid)
{
    // Texts and the signals they stand for, de-duplicated per row.
    struct Leaf
    {
        QString text;
        quint32 guid;
        const VexaSignalMetadata* md;
    };
    std::vector<Leaf> leaves;
    QStringList electrodeNames;
    for (quint32 guid : qAsConst(guids)) {
        const VexaSignalMetadata* md = node->mSignals.value(guid);
        QString name = md->mSignalLabel;
        // Takes the channel name out of a longer label: "bank.chan1[3]" loses the bracket part and
        // then everything up to the last dot, leaving "chan1". Without a channel label the signal
        // label serves.
        if (!md->mChannelLabel.isEmpty()) {
            name = md->mChannelLabel.section(QLatin1Char('['), 0, 0).trimmed();
            if (name.contains(QLatin1Char('.')))
                name = name.section(QLatin1Char('.'), -1);
        }
        QString candidate = name;
        // Counts up until the name is free within this row, so three channels called "chan1"
        // become "chan1", "chan1(2)" and "chan1(3)". The set of taken names includes the generated
        // ones.
        for (int n = 2; electrodeNames.contains(candidate); ++n) {
            VexaCache::RLog(kDebug,
                            QStringLiteral("signal[%1] label[%2] is a duplicate").arg(guid).arg(candidate),
                            QLatin1String(kGenWhere));
            candidate = QStringLiteral("%1(%2)").arg(name).arg(n);
        }
        electrodeNames.append(candidate);
        // The hardware view shows the signal's own label; two
        // signals of one label both keep their leaf.
        leaves.push_back({labelType == Corvane::ElectrodeLabel ? candidate : md->mSignalLabel, guid, md});
    }
    const auto byText = [](const Leaf& a, const Leaf& b) { return a.text < b.text; };
    // The stream type of the leaf that comes first by text decides the order for the whole row.
    const Leaf firstByText = *std::min_element(leaves.begin(), leaves.end(), byText);
    if (firstByText.md->mStreamType == kLegacyEventStream) {
        // GUID order already.
    } else if (sortMode == 1) {
        // Stable sorting keeps leaves that compare equal in ascending GUID order, so their places
        // do not change from one generation to the next.
        std::stable_sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) {
            return MappedElectrodeLessThan(a.text, b.text);
        });
    } else {
        std::stable_sort(leaves.begin(), leaves.end(), byText);
    }
    VexaCache::RLog(kFine,
                    QStringLiteral("signals count: unsorted[%1] sorted [%2]").arg(guids.size()).arg(leaves.size()),
                    QLatin1String(kGenWhere));
    QFont leafFont = row->font(0);
    leafFont.setPointSize(qMax(1, fontSize - 1));
    for (const Leaf& l : leaves) {
        auto* leaf = new QTreeWidgetItem(QStringList{l.text});
        // The refresh's rule, so the first refresh finds nothing to
        // change by itself.
        const bool leafAvailable =
            running && (mEnableFilter != Corvane::PublishedSignals || l.md->mPublished);
        const bool leafEnabled = mEnabled && leafAvailable;
        leaf->setFlags(WithEnabled(kLeafFlags, leafEnabled));
        leaf->setCheckState(0, leafEnabled && IsSelected(l.guid, l.md) ? Qt::Checked : Qt::Unchecked);
        // A leaf stores its one GUID in the same form as a branch stores many, so Guids and the
        // click handling need no separate case for it.
        leaf->setData(0, GuidRole, QStringList{QString::number(l.guid)});
        leaf->setSizeHint(0, QSize(kRowWidth, HeightAt(depth + 1)));
        leaf->setFont(0, leafFont);
        leaf->setToolTip(0, leafEnabled ? QString() : QLatin1String(kNotEnabledLeaf));
        if (pLeafByGuid)
            pLeafByGuid->insert(l.guid, leaf);
        mAllItems.append(leaf);
        row->addChild(leaf);
    }
}

// Mapped names come first, in the order of their electrode positions, and unmapped ones follow by
// text. With c at position 0, a at position 5 and b unmapped, the result is c, a, b. A name
// numbered as a duplicate counts as unmapped unless the map holds that very text.
bool VexaSignalSelectionTree::MappedElectrodeLessThan(const QString& a, const QString& b)
{
    const auto ia = mOrderedMapByName.constFind(a);
    const auto ib = mOrderedMapByName.constFind(b);
    const bool mappedA = ia != mOrderedMapByName.cend();
    const bool mappedB = ib != mOrderedMapByName.cend();
    if (mappedA && mappedB)
        return ia.value() < ib.value();
    if (mappedA != mappedB)
        return mappedA;
    return a < b;
}

void VexaSignalSelectionTree::ClearView()
{
    // In root-item mode only the children are deleted, since the root item belongs to the host.
    // The lists and tables are emptied with them because they hold bare pointers to the deleted
    // rows.
    if (mpTree)
        mpTree->clear();
    else if (mpRootItem)
        qDeleteAll(mpRootItem->takeChildren());
    mAllItems.clear();
    mBranchItems.clear();
    mHwLeafByGuid.clear();
    mMapLeafByGuid.clear();
}

// ---------------------------------------------------------------------------
// Refresh

void VexaSignalSelectionTree::UpdateView()
{
    // The rows show the live descriptors as of now.
    UpdateSelectionPktCopies();
    // Looks for signals without a row first, as no refresh in place could show them. The map view
    // is refreshed only when the hardware view went through.
    bool regen = HasOrphanSignals(mHwLeafByGuid, mpSignalSet);
    if (!regen) {
        regen = !UpdateItems(TopHwItems(), mHwLeafByGuid, mHwLeafSlctnState);
        if (!regen && mpCache->ProcHasMappedChannels(1))
            regen = !UpdateItems(TopMapItems(), mMapLeafByGuid, mMapLeafSlctnState);
    }
    if (regen) {
        // The new rows are built from the signal set, so a set made by this tree is brought up to
        // date first. A set that was passed in is left to its owner.
        if (mOwnsSignalSet)
            mpSignalSet->Update(false);
        FlagRegen("virtual void VexaSignalSelectionTree::UpdateView()");
    }
}

bool VexaSignalSelectionTree::UpdateItems(QList<QTreeWidgetItem*> topItems, QHash<quint32, QTreeWidgetItem*>& leafByGuid,
                                          QMap<quint32, Qt::CheckState>&)
{
    struct Tally
    {
        int count = 0;
        int published = 0;
        int selected = 0;
        quint32 first = 0;
        bool any = false;
    };
    // Makes OnItmSelectionChanged ignore the row selections changed here, which would otherwise be
    // written back as highlights halfway through. Every return has to clear it again.
    mUpdatingItems = true;
    const bool descriptors = DescriptorMode();
    const QHash<quint32, VexaSignalMetadata*>& signalTable = mpSignalSet->Signals();
    QHash<QTreeWidgetItem*, Tally> tallies;
    QHash<QTreeWidgetItem*, bool> wasEnabled;
    for (auto it = leafByGuid.cbegin(); it != leafByGuid.cend(); ++it) {
        const VexaSignalMetadata* md = signalTable.value(it.key());
        // A signal that left the set or is now excluded means the rows no longer fit. The method
        // gives up before it has changed any row, and UpdateView then asks for a regeneration.
        if (!md || (md->mStreamFlags & mExclusionFlags)) {
            mUpdatingItems = false;
            return false;
        }
        QTreeWidgetItem* row = it.value();
        // Remembered before any flag is touched, because the last loop compares against it to find
        // the rows whose availability changed.
        wasEnabled.insert(row, row->flags() & Qt::ItemIsEnabled);
        Tally& t = tallies[row];
        ++t.count;
        t.published += md->mPublished ? 1 : 0;
        t.selected += (descriptors ? DescriptorBit(it.key()) : md->mSelected) ? 1 : 0;
        if (!t.any) {
            t.first = it.key();
            t.any = true;
        }
    }

    // Every row's flags are computed first. A disabled branch hides its
    // rows' own flags, so when any changes the branches open, every row
    // takes its computed flags and each branch then follows what is below.
    QHash<QTreeWidgetItem*, Qt::ItemFlags> wanted;
    bool flagsChanged = false;
    for (auto it = tallies.cbegin(); it != tallies.cend(); ++it) {
        QTreeWidgetItem* row = it.key();
        const Tally& t = it.value();
        // The processor comes from whichever of the row's signals the table yields first, so
        // signals sharing a row are taken to be of one processor.
        const bool enabled = t.first != 0 && mEnabled && mpCache->ProcIsRunning(quint8(t.first >> 24)) &&
                             !(t.published < 1 && mEnableFilter == Corvane::PublishedSignals);
        const Qt::ItemFlags flags = WithEnabled(row->flags(), enabled);
        wanted.insert(row, flags);
        flagsChanged = flagsChanged || flags != row->flags();
        // A full check needs every signal both selected and published. Of four signals, four
        // selected and three published give a partial check; four selected and none published give
        // an empty box.
        const Qt::CheckState state = t.selected == t.count && t.published == t.count ? Qt::Checked
                                     : t.selected > 0 && t.published > 0           ? Qt::PartiallyChecked
                                                                                   : Qt::Unchecked;
        const VexaSignalMetadata* md = signalTable.value(t.first);
        if (md && row->treeWidget() && row->isSelected() != md->mHighlighted)
            row->setSelected(md->mHighlighted);
        if (row->checkState(0) != state)
            row->setCheckState(0, state);
    }
    if (flagsChanged) {
        for (QTreeWidgetItem* top : qAsConst(topItems))
            TreeBranchSetEnabled(top, true);
        for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
            if (it.key()->flags() != it.value())
                it.key()->setFlags(it.value());
            it.key()->setToolTip(0, it.value() & Qt::ItemIsEnabled ? QString()
                                    : it.key()->childCount() > 0 ? QLatin1String(kNotEnabledRow)
                                                                 : QLatin1String(kNotEnabledLeaf));
        }
        // Runs after all computed flags are in place, so each branch sees the final state of the
        // rows below it.
        for (QTreeWidgetItem* top : qAsConst(topItems))
            FollowSubtree(top);
    }

    // A signal whose row became available is selected for recording, one
    // whose row became unavailable is deselected. (The tree's own enabled
    // state regenerates the rows, so switching it rewrites nothing.)
    QSet<VexaConfigPacket*> marked;
    for (auto it = leafByGuid.cbegin(); it != leafByGuid.cend(); ++it) {
        QTreeWidgetItem* row = it.value();
        const bool now = row->flags() & Qt::ItemIsEnabled;
        if (row->childCount() > 0 || now == wasEnabled.value(row))
            continue;
        // The state set earlier came from the selection as it was before this edit, so the check
        // mark is brought in line with the request that is about to go out.
        if (now)
            row->setCheckState(0, Qt::Checked);
        marked.unite(SetCopyBits(it.key(), now, false));
    }
    // Sent once after the loop, so a processor that starts or stops costs one request per
    // descriptor and not one per signal.
    SendCopies(marked, kUpdateItemsWhere);
    SaveLeafSlctnState();
    UpdateItmStateCache();
    mUpdatingItems = false;
    return true;
}

// ---------------------------------------------------------------------------
// Editing

void VexaSignalSelectionTree::OnItmClicked(QTreeWidgetItem* pItem, int)
{
    mClickToggle = !mClickToggle;
    Log(kDebug, QStringLiteral("Called..."), kClickWhere);
    // The widget reports clicks on all its items, and in root-item mode some of those may not
    // belong to this tree.
    if (!pItem || !mAllItems.contains(pItem)) {
        Log(kDebug, QStringLiteral("Clicked item does not belong to this subtree"), kClickWhere);
        Log(kDebug, QStringLiteral("Done"), kClickWhere);
        return;
    }
    if (!(pItem->flags() & Qt::ItemIsEnabled)) {
        Log(kDebug, QStringLiteral("Done"), kClickWhere);
        return;
    }
    // Edits must start from the live bits, since the whole descriptor is sent back afterwards.
    UpdateSelectionPktCopies();
    if (pItem->childCount() > 0 && pItem->treeWidget())
        pItem->setSelected(false);
    Log(kDebug, QStringLiteral("Item is part of this tree"), kClickWhere);
    // Qt turns a partly checked branch into a checked one on a click. Clearing everything below
    // reverses that, and the branch, whose state comes from its children, then reads as unchecked:
    // clicking a mixed branch deselects all of it.
    if (mItmStateCache.value(pItem, Qt::Unchecked) == Qt::PartiallyChecked) {
        SetSubtreeCheckState(pItem, Qt::Unchecked, 0);
        Log(kDebug, QStringLiteral("Partially checked handling done"), kClickWhere);
    }
    const bool selected = pItem->checkState(0) == Qt::Checked;
    const bool rowSelected = pItem->treeWidget() && pItem->isSelected();
    const QList<quint32> guids = Guids(pItem);
    const bool descriptors = DescriptorMode();
    QSet<VexaConfigPacket*> marked;
    QList<quint32> toSelect;
    QList<quint32> toUnselect;
    for (quint32 guid : guids) {
        if (descriptors) {
            marked.unite(SetCopyBits(guid, selected, true));
            continue;
        }
        const VexaSignalMetadata* md = mpSignalSet->Signals().value(guid);
        if (!md)
            continue;
        if (md->mHighlighted != rowSelected)
            mpSignalSet->SetHighlighted(guid, rowSelected);
        // Only signals that differ are collected: if two of three are already selected, checking
        // the row asks for the third alone. As the new state is the same for the whole row, at
        // most one of the two lists fills.
        if (md->mSelected != selected)
            (selected ? toSelect : toUnselect).append(guid);
    }
    Log(kDebug, QStringLiteral("selection state handling done"), kClickWhere);
    if (descriptors) {
        SendCopies(marked, kClickWhere);
    } else {
        if (!toSelect.isEmpty()) {
            Log(kDebug, QStringLiteral("Old-Style selection... selecting"), kClickWhere);
            mpSignalSet->SetSelected(toSelect, true, true);
        }
        if (!toUnselect.isEmpty()) {
            Log(kDebug, QStringLiteral("Old-Style selection... unselecting"), kClickWhere);
            mpSignalSet->SetSelected(toUnselect, false, true);
        }
    }
    SaveLeafSlctnState();
    // Stores the states as they are after this click, to be the earlier states for the next one.
    UpdateItmStateCache();
    Log(kDebug, QStringLiteral("Item and subtree changes processed"), kClickWhere);
    Log(kDebug, QStringLiteral("Done"), kClickWhere);
}

void VexaSignalSelectionTree::ModifySelections(QList<QTreeWidgetItem*>& items, bool select)
{
    for (QTreeWidgetItem* row : qAsConst(items)) {
        // A partly checked row counts as checked, so adding leaves it as it is and removing clears
        // it.
        const bool checked = row->checkState(0) != Qt::Unchecked;
        if (checked == select)
            continue;
        // The box is changed first because OnItmClicked reads the new state from the row, just as
        // it does after a mouse click.
        row->setCheckState(0, select ? Qt::Checked : Qt::Unchecked);
        OnItmClicked(row, 0);
    }
}

// Builds the menu for the selected rows; the caller owns it. The title names the channel and
// signal when the rows stand for one signal, and otherwise gives the number of distinct signals.
QMenu* VexaSignalSelectionTree::ContextMenu(const QList<QTreeWidgetItem*>& rows)
{
    int checked = 0;
    QList<quint32> guids;
    for (const QTreeWidgetItem* row : rows) {
        checked += row->checkState(0) != Qt::Unchecked ? 1 : 0;
        for (quint32 guid : Guids(row)) {
            if (!guids.contains(guid))
                guids.append(guid);
        }
    }
    const int n = guids.size();
    QString title = QStringLiteral("Selected Signals (%1)").arg(n);
    if (n == 1) {
        const VexaSignalMetadata* md = mpSignalSet->Signals().value(guids.first());
        title = !md ? QString()
                : md->mChannelLabel.isEmpty() ? md->mSignalLabel
                                              : QStringLiteral("%1/%2").arg(md->mChannelLabel, md->mSignalLabel);
    }
    const QString plural = n > 1 ? QStringLiteral("s") : QString();
    auto* menu = new QMenu(title);
    QAction* head = menu->addAction(QIcon(QStringLiteral(":/corvane_global/applications-system_grey.png")), title);
    head->setEnabled(false);
    menu->addSeparator();
    QAction* remove = menu->addAction(QIcon(QStringLiteral(":/corvane_global/gfx-common-subtrct.png")),
                                      QStringLiteral("Remove Line%1").arg(plural));
    // With two of three rows checked, both actions are offered: removing needs one checked row,
    // adding needs one unchecked row.
    remove->setEnabled(checked > 0);
    menu->addSeparator();
    QAction* add = menu->addAction(QIcon(QStringLiteral(":/corvane_global/gfx-common-add.png")),
                                   QStringLiteral("Add Line%1").arg(plural));
    add->setEnabled(checked < rows.size());
    connect(menu, &QMenu::triggered, this, &VexaSignalSelectionTree::OnActionDeselectTriggered);
    return menu;
}

void VexaSignalSelectionTree::OnTreeEvent(QObject* pObject, QEvent* pEvent)
{
    // Works in widget mode only. Key events reach the tree widget itself while context-menu events
    // arrive at its viewport, so both are accepted as the source.
    if (!mpTree || !pEvent || (pObject != mpTree && pObject != mpTree->viewport()))
        return;
    if (pEvent->type() != QEvent::KeyPress && pEvent->type() != QEvent::ContextMenu)
        return;
    QList<QTreeWidgetItem*> rows = mpTree->selectedItems();
    if (rows.isEmpty())
        return;
    if (pEvent->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(pEvent)->key();
        if (key == Qt::Key_Insert)
            ModifySelections(rows, true);
        else if (key == Qt::Key_Delete)
            ModifySelections(rows, false);
        return;
    }
    const QPoint at = static_cast<QContextMenuEvent*>(pEvent)->globalPos();
    // The menu lives until the end of this method, so its actions have to be triggered before the
    // call below returns.
    std::unique_ptr<QMenu> menu(ContextMenu(rows));
    CorvanePrompt::Current()->Menu(menu.get(), at);
}

void VexaSignalSelectionTree::OnActionDeselectTriggered(QAction* action)
{
    QTreeWidget* widget = TargetWidget();
    if (!action || !widget)
        return;
    QList<QTreeWidgetItem*> rows = widget->selectedItems();
    // The action is recognised by its text, so the menu wording and this test must change
    // together; whatever lacks the word counts as adding. The selection is read again here and not
    // taken from when the menu was built.
    ModifySelections(rows, !action->text().contains(QLatin1String("Remove"), Qt::CaseInsensitive));
}

void VexaSignalSelectionTree::OnItmSelectionChanged()
{
    if (mSelectionSyncBusy || mUpdatingItems)
        return;
    QTreeWidget* widget = TargetWidget();
    if (!widget)
        return;
    // Selecting rows in the other view makes the widget report a selection change again, and this
    // flag keeps that report from starting the same work over.
    mSelectionSyncBusy = true;
    QTreeWidgetItem* current = widget->currentItem();
    const auto holds = [current](const QHash<quint32, QTreeWidgetItem*>& table) {
        return current && std::find(table.cbegin(), table.cend(), current) != table.cend();
    };
    // The view holding the current row leads and the other one follows. If the current row is in
    // neither table, such as a branch with leaves, or there is none, every signal loses its
    // highlight.
    const bool inHw = holds(mHwLeafByGuid);
    const bool inMap = holds(mMapLeafByGuid);
    for (auto it = mHwLeafByGuid.cbegin(); it != mHwLeafByGuid.cend(); ++it) {
        QTreeWidgetItem* hw = it.value();
        QTreeWidgetItem* map = mMapLeafByGuid.value(it.key());
        // When the map view leads, a signal without a map row counts as not selected, and its
        // hardware row is deselected too.
        const bool sel = inHw ? hw->isSelected() : (inMap && map && map->isSelected());
        mpSignalSet->SetHighlighted(it.key(), sel);
        if (inMap && hw->isSelected() != sel)
            hw->setSelected(sel);
        if (inHw && map && map->isSelected() != sel)
            map->setSelected(sel);
    }
    mSelectionSyncBusy = false;
}
