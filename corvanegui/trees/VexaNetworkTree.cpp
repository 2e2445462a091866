/*
 * Keeps a tree of signals, rooted at a tree widget or at a single item, in step with the cache and
 * a signal set. The shape setters store a value and raise mRegenFlag; the rebuild waits for the
 * next Update, which regenerates when forced, when flagged or when the channel map of processor 1
 * comes, goes or changes its checksum, and otherwise just refreshes. With a map, the root holds
 * the map group first and the hardware group second, and the item lookups rely on that order.
 */
#include "VexaNetworkTree.h"

#include "CorvaneException.h"
#include "CorvaneTreeItems.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <zlib.h>

#include <algorithm>

// Static, so all trees share these two maps. Each constructor refills them through
// BuildOrderedMapVector, and the latest build replaces what an earlier tree put there.
QMap<int, QString> VexaNetworkTree::mOrderedMapByIndex;
QMap<QString, int> VexaNetworkTree::mOrderedMapByName;

namespace {

const char kRegenText[] = "Setting tree regen FLAG ...";
constexpr int kDebug = 4;
constexpr int kError = 1;
constexpr int kDefaultItemHeight = 26;

QStringList DefaultHwHierarchy()
{
    return {QStringLiteral("Processor Label"), QStringLiteral("Type"), QStringLiteral("Source FrontEnd Address"),
            QStringLiteral("Output Stream ID")};
}

QStringList DefaultMapHierarchy()
{
    return {QStringLiteral("Processor Label"), QStringLiteral("Channel Map Group"), QStringLiteral("Type"),
            QStringLiteral("Source FrontEnd Address"), QStringLiteral("Channel Map Name")};
}

// A null item gives an empty list, which TopLevelItems relies on when there is neither a tree nor
// a root item.
QList<QTreeWidgetItem*> Children(const QTreeWidgetItem* item)
{
    QList<QTreeWidgetItem*> children;
    for (int i = 0; item && i < item->childCount(); ++i)
        children.append(item->child(i));
    return children;
}

// Records each leaf's check state under its first GUID; leaves without a
// usable GUID are left out.
void RecordLeafStates(const QList<QTreeWidgetItem*>& leaves, QMap<quint32, Qt::CheckState>& states)
{
    // Starts from nothing so that leaves no longer in the tree leave no state behind.
    states.clear();
    for (const QTreeWidgetItem* leaf : leaves) {
        const QStringList guids = leaf->data(0, VexaNetworkTree::GuidRole).toStringList();
        bool ok = false;
        // ok stays false for an empty list and turns false for text that is no unsigned number, so
        // a GUID of 0 from a failed conversion is never recorded. If two leaves share a first
        // GUID, the later one's state stays.
        const quint32 guid = guids.isEmpty() ? 0 : guids.first().toUInt(&ok);
        if (ok)
            states.insert(guid, Qt::CheckState(leaf->data(0, Qt::CheckStateRole).toInt()));
    }
}

void Crc(uLong& crc, const void* bytes, size_t size)
{
    crc = crc32(crc, static_cast<const Bytef*>(bytes), uInt(size));
}

} // namespace

VexaNetworkTree::VexaNetworkTree(VexaCache* cache, QTreeWidgetItem* pRoot, VexaSignalSet* set, QObject* parent,
                                 QMap<QString, QVariant> settings)
    : CorvaneGuiObject(cache, parent, settings), mpCache(cache), mpSignalSet(set), mpRootItem(pRoot)
{
    InitBase(settings);
    BuildOrderedMapVector();
}

VexaNetworkTree::VexaNetworkTree(VexaCache* cache, QTreeWidget* pRoot, VexaSignalSet* set, QObject* parent,
                                 QMap<QString, QVariant> settings)
    : CorvaneGuiObject(cache, parent, settings), mpCache(cache), mpSignalSet(set), mpTree(pRoot)
{
    InitBase(settings);
    BuildOrderedMapVector();
}

VexaNetworkTree::VexaNetworkTree(VexaCache* cache, QObject* pRoot, VexaSignalSet* set, QObject* parent,
                                 QMap<QString, QVariant> settings)
    : CorvaneGuiObject(cache, parent, settings), mpCache(cache), mpSignalSet(set)
{
    // A QTreeWidgetItem is no QObject: only a tree widget can arrive here.
    mpTree = qobject_cast<QTreeWidget*>(pRoot);
    // Thrown before InitBase, so no signal set has been created yet; the destructor does not run
    // for an object whose constructor throws and could not free one.
    if (!mpTree) {
        const QString where = QStringLiteral(
            "VexaNetworkTree::VexaNetworkTree(VexaCache *, QObject *, VexaSignalSet *, QObject *, QMap<QString, QVariant>)");
        const QString message = tr("Invalid pRoot argument");
        VexaLogger::Log(gAppID, kError, message, where, false);
        throw CorvaneException(message, where);
    }
    InitBase(settings);
    BuildOrderedMapVector();
}

// Deletes just the set that InitBase made itself; one passed to the constructor stays with its
// owner.
VexaNetworkTree::~VexaNetworkTree()
{
    if (mOwnsSignalSet)
        delete mpSignalSet;
}

void VexaNetworkTree::InitBase(QMap<QString, QVariant>)
{
    // From here on mpSignalSet is never null, and the other methods use it without a check.
    if (!mpSignalSet) {
        mpSignalSet = new VexaSignalSet(mpCache, VexaSignalSet::NoneSelected, QList<quint32>(), nullptr);
        mOwnsSignalSet = true;
    }
    mExclusionFlags = 0;
    mEnableFilter = Corvane::AllSignals;
    mBaseFontSize = 13;
    mEnabled = true;
    mRegenFlag = false;
    mMapViewShown = false;
    mItemHeights = {kDefaultItemHeight};
    mHwViewHierarchy = DefaultHwHierarchy();
    mMapViewHierarchy = DefaultMapHierarchy();
    // Needs the root pointers, which the constructors set before they call InitBase.
    Connect();
}

// The tree pointer takes precedence. An item that is not in a tree yet has no widget, so the
// result can be null.
QTreeWidget* VexaNetworkTree::TargetWidget() const
{
    if (mpTree)
        return mpTree;
    return mpRootItem ? mpRootItem->treeWidget() : nullptr;
}

void VexaNetworkTree::Connect()
{
    QTreeWidget* widget = TargetWidget();
    // When the root moves to another widget the old one must be let go, or clicks there would
    // still reach this object.
    if (mConnectedWidget && mConnectedWidget != widget)
        disconnect(mConnectedWidget, &QTreeWidget::itemClicked, this, &VexaNetworkTree::OnItmClicked);
    mConnectedWidget = widget;
    // Connect runs again on each SetRoot; the unique connection keeps a repeated call for the same
    // widget from handling each click twice.
    if (widget)
        connect(widget, &QTreeWidget::itemClicked, this, &VexaNetworkTree::OnItmClicked, Qt::UniqueConnection);
}

void VexaNetworkTree::SetRoot(QTreeWidget* tree)
{
    // Exactly one of the two root pointers may be set, because TargetWidget and TopLevelItems
    // choose by mpTree. The forced update then builds the view under the new root.
    mpTree = tree;
    mpRootItem = nullptr;
    Connect();
    Update(true);
}

void VexaNetworkTree::SetRoot(QTreeWidgetItem* item)
{
    mpTree = nullptr;
    mpRootItem = item;
    Connect();
    Update(true);
}

// ---------------------------------------------------------------------------
// Shape

void VexaNetworkTree::FlagRegen(const char* location)
{
    VexaCache::RLog(kDebug, QLatin1String(kRegenText), QLatin1String(location));
    mRegenFlag = true;
}

// An equal value returns early, so setting the same shape again costs no rebuild. The location is
// the setter's own signature and goes to the log.
template <typename T>
void VexaNetworkTree::StoreShape(T& field, const T& value, const char* location)
{
    if (field == value)
        return;
    field = value;
    FlagRegen(location);
}

void VexaNetworkTree::SetExclusionFlags(quint16 flags)
{
    StoreShape(mExclusionFlags, flags, "void VexaNetworkTree::SetExclusionFlags(quint16)");
}

void VexaNetworkTree::SetChildlessNodes(QStringList labels)
{
    // Flags a rebuild even when the labels are the same, unlike the setters that go through
    // StoreShape.
    mChildlessNodes = labels;
    FlagRegen("void VexaNetworkTree::SetChildlessNodes(QStringList)");
}

void VexaNetworkTree::SetEnableFilter(Corvane::SignalFilter filter)
{
    StoreShape(mEnableFilter, filter, "void VexaNetworkTree::SetEnableFilter(Corvane::SignalFilter)");
}

void VexaNetworkTree::SetBaseFontSize(int size)
{
    StoreShape(mBaseFontSize, size, "void VexaNetworkTree::SetBaseFontSize(int)");
}

void VexaNetworkTree::SetItemHeights(QList<int> heights)
{
    // An empty list is ignored, so mItemHeights always keeps at least one height.
    if (!heights.isEmpty())
        StoreShape(mItemHeights, heights, "void VexaNetworkTree::SetItemHeights(QList<int>)");
}

void VexaNetworkTree::SetHardwareViewHierarchy(QStringList levels)
{
    StoreShape(mHwViewHierarchy, levels, "void VexaNetworkTree::SetHardwareViewHierarchy(QStringList)");
}

void VexaNetworkTree::SetChannelMapViewHierarchy(QStringList levels)
{
    StoreShape(mMapViewHierarchy, levels, "void VexaNetworkTree::SetChannelMapViewHierarchy(QStringList)");
}

void VexaNetworkTree::SetEnabled(bool enabled)
{
    StoreShape(mEnabled, enabled, "void VexaNetworkTree::SetEnabled(bool)");
}

void VexaNetworkTree::SetDigOutIsSeparated(bool separated)
{
    // The value lives in the signal set, not in the tree, so with a set passed in from outside the
    // change shows to its other users too.
    if (separated == mpSignalSet->DigOutIsSeparated())
        return;
    mpSignalSet->SetDigOutIsSeparated(separated);
    FlagRegen("void VexaNetworkTree::SetDigOutIsSeparated(bool)");
}

void VexaNetworkTree::UpdateColors()
{
    FlagRegen("virtual void VexaNetworkTree::UpdateColors()");
}

// ---------------------------------------------------------------------------
// Regeneration

bool VexaNetworkTree::Update(bool force)
{
    // A set passed in from outside is not updated here; that is left to its owner.
    if (mOwnsSignalSet)
        mpSignalSet->Update(force);
    // A CRC of 0 is "no map": the map is walked once, not again to ask.
    const quint32 crc = GetMapCRC(1);
    const bool hasMap = crc != 0;
    // Catches an edited map. A map that has gone gives 0 and does not raise the flag here; the
    // comparison with mMapViewShown below notices it.
    if (crc != 0 && crc != mMapCRC)
        mRegenFlag = true;

    const bool mapChanged = hasMap != mMapViewShown;
    if (!mapChanged && !force && !mRegenFlag)
        UpdateView();
    // Tests the flag again instead of using an else: if the refresh above raised it, the tree is
    // rebuilt in this same call.
    if (mapChanged || force || mRegenFlag) {
        VexaCache::RLog(kDebug,
                        QStringLiteral("Regen tree: force[%1] mapChng[%2] regenFlg[%3]")
                            .arg(int(force))
                            .arg(int(mapChanged))
                            .arg(int(mRegenFlag)),
                        QStringLiteral("virtual bool VexaNetworkTree::Update(bool)"));
        GenerateView();
        // Sent after the new view is in place, and only for a flagged rebuild; force alone does
        // not send it.
        if (mRegenFlag)
            emit NetworkTreeRegenRequired();
        mRegenFlag = false;
    }
    mMapCRC = crc;
    return true;
}

// Checksum over the map's entries in address order, each fed in as address, label length and label
// text. Any processor without mapped channels gives 0.
quint32 VexaNetworkTree::GetMapCRC(quint8 processor) const
{
    if (!mpCache || !mpCache->ProcHasMappedChannels(processor))
        return 0;
    // The map is a hash: its own order changes without any edit.
    const QHash<quint32, QString> map = mpCache->ProcChannelMap(processor);
    QList<quint32> addresses = map.keys();
    std::sort(addresses.begin(), addresses.end());
    // The starting value of crc32 is 0. If the map has no entries it stays 0, and the last line
    // turns it into 1, so an empty map still differs from no map.
    uLong crc = crc32(0L, Z_NULL, 0);
    for (quint32 address : qAsConst(addresses)) {
        const QString label = map.value(address);
        const quint32 length = quint32(label.size());
        // The bytes are split by hand, lowest first, so the result does not depend on the
        // machine's byte order: 0x01020304 goes in as 04 03 02 01.
        const uchar addressBytes[4] = {uchar(address), uchar(address >> 8), uchar(address >> 16),
                                       uchar(address >> 24)};
        const uchar lengthBytes[4] = {uchar(length), uchar(length >> 8), uchar(length >> 16), uchar(length >> 24)};
        // The length goes in before the text so that the end of one label cannot be taken for the
        // start of the next entry.
        Crc(crc, addressBytes, sizeof addressBytes);
        Crc(crc, lengthBytes, sizeof lengthBytes);
        for (const QChar c : label) {
            const uchar unit[2] = {uchar(c.unicode()), uchar(c.unicode() >> 8)};
            Crc(crc, unit, sizeof unit);
        }
    }
    // 0 means "no map".
    return crc == 0 ? 1u : quint32(crc);
}

// Refills the name and position maps from the labels of processor 1 and returns whether at least
// one label was usable. "A1 [G] [12]" splits into three parts, and the third without its brackets
// gives 12, so 12 maps to A1 and A1 to 12.
bool VexaNetworkTree::BuildOrderedMapVector()
{
    mOrderedMapByIndex.clear();
    mOrderedMapByName.clear();
    if (mpCache && mpCache->ProcHasMappedChannels(1)) {
        const QHash<quint32, QString> map = mpCache->ProcChannelMap(1);
        for (const QString& label : map) {
            // "name [group] [position]"
            const QStringList parts = label.split(QLatin1Char(' '), Qt::KeepEmptyParts);
            // A label without a third part has no position and is skipped.
            if (parts.size() < 3)
                continue;
            const QString name = parts[0].trimmed();
            QString position = parts[2];
            position.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
            const int index = position.toInt();  // 0 when not a number
            // insert replaces, so labels that share a position leave one name there, while the map
            // by name keeps an entry for each distinct name.
            mOrderedMapByIndex.insert(index, name);
            mOrderedMapByName.insert(name, index);
        }
    }
    return !mOrderedMapByIndex.isEmpty();
}

// ---------------------------------------------------------------------------
// Item operations

void VexaNetworkTree::HighlightAllLeaves()
{
    SetAllLeavesHighlighted(true);
}

void VexaNetworkTree::UnHighlightAllLeaves()
{
    SetAllLeavesHighlighted(false);
}

void VexaNetworkTree::SetAllLeavesHighlighted(bool on)
{
    // expandAll opens every branch, so the expansion state is saved here and put back at the end.
    const QMap<QTreeWidgetItem*, bool> state = DisplayState(mBranchItems);
    if (mpTree) {
        mpTree->expandAll();
        if (on)
            mpTree->selectAll();
        else
            mpTree->clearSelection();
    } else {
        // Under a root item the widget may hold other items as well, so only this tree's own
        // leaves are selected, not the whole widget.
        for (const QHash<quint32, QTreeWidgetItem*>* table : {&mHwLeafByGuid, &mMapLeafByGuid}) {
            for (QTreeWidgetItem* leaf : *table) {
                if (leaf->treeWidget())
                    leaf->setSelected(on);
            }
        }
    }
    RestoreDisplayState(state);
}

QMap<QTreeWidgetItem*, bool> VexaNetworkTree::DisplayState(QList<QTreeWidgetItem*> items) const
{
    QMap<QTreeWidgetItem*, bool> state;
    // Expansion belongs to the widget, so an item outside one is recorded as collapsed.
    for (QTreeWidgetItem* item : qAsConst(items))
        state.insert(item, item->treeWidget() && item->isExpanded());
    return state;
}

// The keys are plain pointers that get dereferenced, so a state must be restored before any item
// in it is deleted. Items without a widget are passed over.
void VexaNetworkTree::RestoreDisplayState(QMap<QTreeWidgetItem*, bool> state)
{
    for (auto it = state.cbegin(); it != state.cend(); ++it) {
        if (it.key()->treeWidget())
            it.key()->setExpanded(it.value());
    }
}

// Stored by GUID and not by item, so the states remain usable after the items are rebuilt. The
// hardware and map leaves are kept apart because a signal can have a leaf in both.
void VexaNetworkTree::SaveLeafSlctnState()
{
    RecordLeafStates(HwLeafItems(), mHwLeafSlctnState);
    RecordLeafStates(MapLeafItems(), mMapLeafSlctnState);
}

void VexaNetworkTree::UpdateItmStateCache()
{
    // Keyed by item pointer, so the old entries must go before the current items are recorded. An
    // item without check data reads as 0, which is Unchecked.
    mItmStateCache.clear();
    for (QTreeWidgetItem* item : qAsConst(mAllItems))
        mItmStateCache.insert(item, Qt::CheckState(item->data(0, Qt::CheckStateRole).toInt()));
}

// Sets all descendants but not the item itself. Each child's own subtree is done before the child,
// and a null item is ignored.
void VexaNetworkTree::SetSubtreeCheckState(QTreeWidgetItem* item, Qt::CheckState state, int column)
{
    if (!item)
        return;
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        SetSubtreeCheckState(child, state, column);
        child->setCheckState(column, state);
    }
}

bool VexaNetworkTree::SubtreeHasEnabled(QTreeWidgetItem* item)
{
    return CorvaneTreeItems::SubtreeHasEnabled(item);
}

void VexaNetworkTree::TreeBranchSetEnabled(QTreeWidgetItem* item, bool enabled)
{
    CorvaneTreeItems::TreeBranchSetEnabled(item, enabled);
}

QList<QTreeWidgetItem*> VexaNetworkTree::TopLevelItems() const
{
    if (mpTree) {
        QList<QTreeWidgetItem*> items;
        for (int i = 0; i < mpTree->topLevelItemCount(); ++i)
            items.append(mpTree->topLevelItem(i));
        return items;
    }
    return Children(mpRootItem);
}

QList<QTreeWidgetItem*> VexaNetworkTree::TopHwItems() const
{
    const QList<QTreeWidgetItem*> top = TopLevelItems();
    // Without a map there are no groups, and the top level items are the hardware items
    // themselves.
    if (!mpCache->ProcHasMappedChannels(1))
        return top;
    // Before the first generation after a map came the groups are not
    // there yet: nothing to refresh.
    return top.size() > 1 ? Children(top[1]) : QList<QTreeWidgetItem*>();
}

QList<QTreeWidgetItem*> VexaNetworkTree::TopMapItems() const
{
    if (!mpCache->ProcHasMappedChannels(1))
        return QList<QTreeWidgetItem*>();
    const QList<QTreeWidgetItem*> top = TopLevelItems();
    // The map group comes first under the root, the hardware group second.
    return top.isEmpty() ? QList<QTreeWidgetItem*>() : Children(top[0]);
}

bool VexaNetworkTree::HasOrphanSignals(QHash<quint32, QTreeWidgetItem*>& leafByGuid, VexaSignalSet* set)
{
    // Every refresh asks: the common answer comes without sorting.
    const QHash<quint32, VexaSignalMetadata*>& signalTable = set->Signals();
    // A signal whose stream flags share a bit with mExclusionFlags is left out of the tree on
    // purpose and is no orphan: flags 6 with exclusion 2 share bit 2.
    const bool any = std::any_of(signalTable.keyValueBegin(), signalTable.keyValueEnd(), [&](const auto& entry) {
        return !(entry.second->mStreamFlags & mExclusionFlags) && !leafByGuid.contains(entry.first);
    });
    if (!any)
        return false;
    QList<quint32> guids = set->GUIDs();
    // Sorted so that the log lists the orphans by GUID instead of in the hash's changing order.
    std::sort(guids.begin(), guids.end());
    bool orphans = false;
    for (quint32 guid : qAsConst(guids)) {
        const VexaSignalMetadata* md = set->Signals().value(guid);
        if (!md || (md->mStreamFlags & mExclusionFlags) || leafByGuid.contains(guid))
            continue;
        VexaCache::RLog(kDebug,
                        QStringLiteral("signal not found in tree [%1] - [%2][%3]")
                            .arg(guid)
                            .arg(md->mSignalLabel, md->mTypeLabel),
                        QStringLiteral("bool VexaNetworkTree::HasOrphanSignals(QHash<quint32, QTreeWidgetItem *> &, "
                                       "VexaSignalSet *)"));
        // The loop goes on after the first find, so each orphan gets its own log line.
        orphans = true;
    }
    return orphans;
}

void VexaNetworkTree::ObsucreNuvarInternals(QTreeWidgetItem* item, QHash<quint32, QTreeWidgetItem*>& leafByGuid,
                                            QList<QTreeWidgetItem*>& items)
{
    CorvaneTreeItems::FoldRedundantLevel(mpCache, item, GuidRole, leafByGuid, &items);
}

QStringList VexaNetworkTree::SortChildren(QStringList& labels, int, QStringList&) const
{
    // Sorts a copy and leaves the caller's list as it is. The order is plain text order, so "10"
    // comes before "2".
    QStringList sorted = labels;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}
