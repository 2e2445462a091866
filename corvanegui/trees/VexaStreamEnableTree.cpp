/*
 * Turns the signal set's label hierarchy into checkable items, keeps their boxes in step with the
 * published flags, and passes clicks back as publish and select requests. GenerateView builds the
 * items through GenBranches, which also fills the tables from signal GUID to leaf item. UpdateView
 * refreshes the same items through those tables and flags a regeneration when they no longer fit
 * the signal set. A click works from the GUID list stored on the item, so leaves and branches take
 * the same path. The lists and tables hold plain pointers to items the Qt tree owns, so they must
 * be emptied together with it.
 */
#include "VexaStreamEnableTree.h"

#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"
#include "VexaSignalTreeNode.h"

#include <QIcon>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <memory>

namespace {

constexpr int kWarning = 2;
constexpr int kDebug = 4;
constexpr int kFine = 5;
constexpr int kGroupWidth = 200;
constexpr int kGroupHeight = 22;
// Clears the low byte of a signal GUID, which leaves the GUID of the stream the signal belongs to.
constexpr quint32 kStreamMask = 0xFFFFFF00u;
// ItemIsEnabled is left out because WithEnabled decides it per item. With auto-tristate Qt
// computes a parent's box from its children and hands a checked or unchecked parent state down to
// them.
constexpr Qt::ItemFlags kItemFlags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate;

const char kSpikeType[] = "Spike";
const char kRawStream[] = "raw";
const char kSpikeFilterStream[] = "spkfilt";

// Qt refuses point sizes of zero or less, and GenBranches takes one point off per level, so the
// size is held at 1 or more however deep the tree goes.
QFont LevelFont(int pointSize)
{
    QFont font;
    font.setPointSize(qMax(1, pointSize));
    return font;
}

// Zero is tested first, so an empty tally (0 of 0) reads unchecked and not checked. Of 8 signals,
// 3 published give a partial check and 8 a full one.
Qt::CheckState StateOf(int published, int count)
{
    return published == 0 ? Qt::Unchecked : published == count ? Qt::Checked : Qt::PartiallyChecked;
}

Qt::ItemFlags WithEnabled(Qt::ItemFlags flags, bool enabled)
{
    return enabled ? flags | Qt::ItemIsEnabled : flags & ~Qt::ItemIsEnabled;
}

} // namespace

VexaStreamEnableTree::VexaStreamEnableTree(VexaCache* cache, QTreeWidgetItem* root, QList<quint32> streamGuids,
                                           VexaSignalSet* signalSet, QObject* parent, QMap<QString, QVariant> settings)
    : VexaNetworkTree(cache, root, signalSet, parent, settings), mStreamGuids(streamGuids)
{
    Init(settings);
}

VexaStreamEnableTree::VexaStreamEnableTree(VexaCache* cache, QTreeWidget* tree, QList<quint32> streamGuids,
                                           VexaSignalSet* signalSet, QObject* parent, QMap<QString, QVariant> settings)
    : VexaNetworkTree(cache, tree, signalSet, parent, settings), mStreamGuids(streamGuids)
{
    Init(settings);
}

VexaStreamEnableTree::~VexaStreamEnableTree() = default;

// Runs at the end of both constructors, once the base class and mStreamGuids are set. No items are
// made here; the view is only flagged for regeneration. The settings argument is not read.
void VexaStreamEnableTree::Init(QMap<QString, QVariant>)
{
    if (mStreamGuids.isEmpty())
        mStreamGuids = mpCache->StreamGUIDs(255, 255);
    FlagRegen("void VexaStreamEnableTree::Init(QMap<QString, QVariant>)");
}

bool VexaStreamEnableTree::eventFilter(QObject*, QEvent*)
{
    // False tells Qt the event was not consumed, so it goes on to the watched object.
    return false;
}

// The table has one entry per signal, so a leaf that carries several signals appears in the result
// once for each of them. The same holds for MapLeafItems.
QList<QTreeWidgetItem*> VexaStreamEnableTree::HwLeafItems() const
{
    return mHwLeafByGuid.values();
}

QList<QTreeWidgetItem*> VexaStreamEnableTree::MapLeafItems() const
{
    return mMapLeafByGuid.values();
}

QList<QTreeWidgetItem*> VexaStreamEnableTree::AllItems() const
{
    return mAllItems;
}

void VexaStreamEnableTree::LoadSettings(QMap<QString, QVariant>) {}

void VexaStreamEnableTree::WriteSettings(QMap<QString, QVariant>) {}

void VexaStreamEnableTree::OnItmSelectionChanged() {}

// ---------------------------------------------------------------------------
// Generation

QTreeWidgetItem* VexaStreamEnableTree::NewGroupItem(const QString& text, const QString& icon, const QFont& font) const
{
    // A group item gets no check state, hence no box, and it is not entered in mAllItems, so
    // OnItmClicked returns at once for it.
    auto* item = new QTreeWidgetItem(QStringList{text});
    item->setData(0, EntityClassRole, EntityClass);
    item->setSizeHint(0, QSize(kGroupWidth, kGroupHeight));
    item->setFont(0, font);
    item->setIcon(0, QIcon(icon));
    return item;
}

void VexaStreamEnableTree::GenerateView()
{
    const QString where = QStringLiteral("virtual void VexaStreamEnableTree::GenerateView()");
    VexaLogger::Log(gAppID, kDebug, QStringLiteral("Clearing Stream Enable View..."), where, false);
    // The old items go first: the code below appends to mAllItems and inserts into the leaf
    // tables, and would otherwise mix new items with stale ones.
    ClearView();

    std::unique_ptr<VexaSignalTreeNode> hwTree(mpSignalSet->SignalTree(mHwViewHierarchy, mExclusionFlags, true));
    const QFont baseFont = mpTree ? mpTree->font() : mpRootItem ? mpRootItem->font(0) : QFont();
    // QFont reports -1 as point size when the font was set in pixels; mBaseFontSize stands in
    // then. The top level is one point smaller than the base, so a 10 point font gives 9 at level
    // 0 and 8 at level 1.
    const int pointSize = (baseFont.pointSize() > 0 ? baseFont.pointSize() : mBaseFontSize) - 1;
    // A root with a single child gives way to that child, so a lone top node gets no item of its
    // own and its children become the top level.
    const auto topOf = [](VexaSignalTreeNode* root) {
        return root->mChildren.size() == 1 ? *root->mChildren.cbegin() : root;
    };

    mMapViewShown = mpCache->ProcHasMappedChannels(1);
    VexaLogger::Log(gAppID, kDebug,
                    QStringLiteral("Hardware [%1] have a map")
                        .arg(mMapViewShown ? QStringLiteral("Does") : QStringLiteral("Does Not")),
                    where, false);

    QTreeWidgetItem* allInputs = nullptr;
    QTreeWidgetItem* mappedInputs = nullptr;
    QList<QTreeWidgetItem*> mapItems;
    if (mMapViewShown) {
        // The node tree may go at the end of this block: GenBranches copies labels and GUIDs into
        // the items, and the leaf table refers to items, not nodes.
        std::unique_ptr<VexaSignalTreeNode> mapTree(
            mpSignalSet->SignalTree(mMapViewHierarchy, mExclusionFlags, true));
        const bool blue = mColorSchemeIndex == 1;
        allInputs = NewGroupItem(QStringLiteral("All Inputs"),
                                 blue ? QStringLiteral(":/corvane_global/gfx-common-allstreams-blue.png")
                                      : QStringLiteral(":/corvane_global/gfx-common-allstreams-gray.png"),
                                 baseFont);
        mappedInputs = NewGroupItem(QStringLiteral("Mapped Inputs"),
                                    blue ? QStringLiteral(":/corvane_global/gfx-common-mapped-blue.png")
                                         : QStringLiteral(":/corvane_global/gfx-common-mapped-gray.png"),
                                    baseFont);
        // Insertion order is display order, so the mapped group stands above the full one. Both
        // are attached while still empty and receive their branches at the end.
        if (mpRootItem) {
            mpRootItem->addChild(mappedInputs);
            mpRootItem->addChild(allInputs);
        } else if (mpTree) {
            mpTree->addTopLevelItem(mappedInputs);
            mpTree->addTopLevelItem(allInputs);
        }
        mapItems = GenBranches(topOf(mapTree.get()), &mMapLeafByGuid, 0, pointSize, mMapViewHierarchy,
                               Corvane::ElectrodeLabel, true);
        for (QTreeWidgetItem* item : qAsConst(mapItems))
            ObsucreNuvarInternals(item, mMapLeafByGuid, mAllItems);
        VexaLogger::Log(gAppID, kDebug, QStringLiteral("Adding mapItems node and hwItems node"), where, false);
    }

    // Built whether or not there is a map; only the parent differs below: the "All Inputs" group,
    // the root item or the tree itself.
    const QList<QTreeWidgetItem*> hwItems = GenBranches(topOf(hwTree.get()), &mHwLeafByGuid, 0, pointSize,
                                                        mHwViewHierarchy, Corvane::SignalLabel, false);
    for (QTreeWidgetItem* item : hwItems)
        ObsucreNuvarInternals(item, mHwLeafByGuid, mAllItems);

    if (allInputs) {
        allInputs->addChildren(hwItems);
        mappedInputs->addChildren(mapItems);
        allInputs->setExpanded(true);
        mappedInputs->setExpanded(true);
    } else if (mpRootItem) {
        mpRootItem->addChildren(hwItems);
    } else if (mpTree) {
        mpTree->addTopLevelItems(hwItems);
    }

    // Both calls work on the finished items, so they come last. OnItmClicked later compares an
    // item's box with the cached state to learn what it was before the click.
    SaveLeafSlctnState();
    UpdateItmStateCache();
    VexaLogger::Log(gAppID, kDebug, QStringLiteral("COMPLETE"), where, false);
}

// Makes one item per child of the node and calls itself for the levels below, returning the items
// without a parent so that the caller can attach them. Each item is also appended to mAllItems,
// parents before their children. Only leaves enter leafTable, where all GUIDs of a leaf point to
// the same item. A null node gives an empty list.
QList<QTreeWidgetItem*> VexaStreamEnableTree::GenBranches(VexaSignalTreeNode* node,
                                                          QHash<quint32, QTreeWidgetItem*>* leafTable, int level,
                                                          int pointSize, QStringList hierarchy,
                                                          Corvane::LabelType labelType, bool mapView)
{
    const QString where = QStringLiteral(
        "QList<QTreeWidgetItem *> VexaStreamEnableTree::GenBranches(VexaSignalTreeNode *, QHash<quint32, "
        "QTreeWidgetItem *> *, int, int, QStringList, Corvane::LabelType, bool)");
    QList<QTreeWidgetItem*> items;
    if (!node)
        return items;
    QStringList labels = node->mChildren.keys();
    labels = SortChildren(labels, level, hierarchy);
    for (const QString& label : qAsConst(labels)) {
        VexaSignalTreeNode* child = node->mChildren.value(label);
        QList<quint32> guids = child->mSignals.keys();
        // Sorted so that the first GUID is the smallest. Its top byte is the processor number:
        // 0x02010305 belongs to processor 2. A node without signals counts as not running and is
        // shown disabled.
        std::sort(guids.begin(), guids.end());
        const bool running = !guids.isEmpty() && mpCache->ProcIsRunning(quint8(guids.first() >> 24));

        // A node with one child normally becomes a leaf itself, which saves a level that offers no
        // choice. At level 0 a single child is still opened if it has children of its own. The map
        // view opens every node that has children, as the test further down shows.
        const int n = child->mChildren.size();
        const bool branch =
            n >= 2 || (n == 1 && level == 0 && !(*child->mChildren.cbegin())->mChildren.isEmpty());

        auto* item = new QTreeWidgetItem(QStringList{label});
        item->setData(0, EntityClassRole, EntityClass);
        mAllItems.append(item);
        VexaCache::RLog(kFine, QStringLiteral("Adding new tree item with label [%1]").arg(label), where);

        int published = 0;
        // Needed for the PublishedSignals filter, under which an item with nothing published is
        // disabled even though its processor runs.
        for (const VexaSignalMetadata* md : qAsConst(child->mSignals))
            published += md->mPublished ? 1 : 0;
        const bool enabled =
            mEnabled && running && (mEnableFilter != Corvane::PublishedSignals || published > 0);

        item->setCheckState(0, Qt::CheckState(enabled && branch ? child->CheckState() : child->PublishState()));
        item->setFlags(WithEnabled(kItemFlags, enabled));
        QStringList guidTexts;
        // Stored as decimal text, which OnItmClicked parses back. A click on a branch reads this
        // list and does not visit the child items, so it has to name every signal the click should
        // switch.
        for (quint32 guid : qAsConst(guids))
            guidTexts.append(QString::number(guid));
        item->setData(0, GuidRole, guidTexts);
        item->setFont(0, LevelFont(pointSize));

        // A label listed in mChildlessNodes stays a leaf whatever lies below it, and its signals
        // are then entered in the leaf table under this item.
        if (((n > 0 && mapView) || branch) && !mChildlessNodes.contains(label)) {
            VexaCache::RLog(kFine, QStringLiteral("Adding sub branches for [%1]").arg(label), where);
            item->addChildren(
                GenBranches(child, leafTable, level + 1, pointSize - 1, hierarchy, labelType, mapView));
        } else {
            VexaCache::RLog(kFine,
                            QStringLiteral("Node [%1] is a leaf with [%2] sigs").arg(label).arg(guids.size()),
                            where);
            if (guids.isEmpty())
                VexaCache::RLog(kWarning, QStringLiteral("No GUIDs to add for leaf"), where);
            for (quint32 guid : qAsConst(guids)) {
                const VexaSignalMetadata* md = child->mSignals.value(guid);
                leafTable->insert(guid, item);
                VexaCache::RLog(kFine,
                                QStringLiteral("adding signal [%1][%2] to leaf map")
                                    .arg(md->mSignalLabel, md->mStreamLabel),
                                where);
            }
        }
        items.append(item);
    }
    return items;
}

void VexaStreamEnableTree::ClearView()
{
    // Clearing a QTreeWidget deletes its items, but takeChildren hands them to the caller, so
    // under a root item they are deleted here. The root item itself stays.
    if (mpTree)
        mpTree->clear();
    else if (mpRootItem)
        qDeleteAll(mpRootItem->takeChildren());
    mAllItems.clear();
    mHwLeafByGuid.clear();
    mMapLeafByGuid.clear();
}

// ---------------------------------------------------------------------------
// Refresh

void VexaStreamEnableTree::UpdateView()
{
    const QString where = QStringLiteral("virtual void VexaStreamEnableTree::UpdateView()");
    const auto outcome = [](bool ok) {
        return ok ? QStringLiteral("SUCCEEDED") : QStringLiteral("FAILED Regenerating items");
    };
    VexaCache::RLog(kFine, QStringLiteral("Starting..."), where);
    // An orphan signal has no item to update, so updating in place is not tried. Otherwise the
    // hardware items are refreshed first, and the map items only if that worked and a map is
    // present.
    bool rebuild = HasOrphanSignals(mHwLeafByGuid, mpSignalSet);
    if (rebuild) {
        VexaCache::RLog(kFine, QStringLiteral("HW tree [%1] orphans").arg(QStringLiteral("has")), where);
    } else {
        bool ok = UpdateItems(TopHwItems(), mHwLeafByGuid, mHwLeafSlctnState);
        VexaCache::RLog(kFine, QStringLiteral("HW tree Update - %1").arg(outcome(ok)), where);
        if (ok && mpCache->ProcHasMappedChannels(1)) {
            ok = UpdateItems(TopMapItems(), mMapLeafByGuid, mMapLeafSlctnState);
            VexaCache::RLog(kFine, QStringLiteral("Map tree Update - %1").arg(outcome(ok)), where);
        }
        rebuild = !ok;
    }
    if (rebuild) {
        // Only a set the tree made itself is updated from here; a set passed in is left to its
        // owner.
        if (mOwnsSignalSet)
            mpSignalSet->Update(true);
        FlagRegen("virtual void VexaStreamEnableTree::UpdateView()");
    }
    VexaCache::RLog(kFine, QStringLiteral("COMPLETE"), where);
}

// Refreshes boxes and enabled flags in place. It returns false when a signal of the table has
// vanished or is now excluded, which asks UpdateView for a rebuild. That check runs over the whole
// table before the first item is changed, so a failed call leaves the items as they were.
bool VexaStreamEnableTree::UpdateItems(QList<QTreeWidgetItem*> topItems, QHash<quint32, QTreeWidgetItem*>& leafTable,
                                       QMap<quint32, Qt::CheckState>&)
{
    const QString where = QStringLiteral(
        "bool VexaStreamEnableTree::UpdateItems(QList<QTreeWidgetItem *>, QHash<quint32, QTreeWidgetItem *> &, "
        "QMap<quint32, Qt::CheckState> &)");
    // Sums up one leaf, since several GUIDs of the table can share an item. The smallest GUID is
    // kept in first, with 0 meaning none seen yet; its top byte later gives the processor.
    struct Tally
    {
        int count = 0;
        int published = 0;
        quint32 first = 0;
    };
    QHash<QTreeWidgetItem*, Tally> tallies;
    const QHash<quint32, VexaSignalMetadata*>& signalTable = mpSignalSet->Signals();
    for (auto it = leafTable.cbegin(); it != leafTable.cend(); ++it) {
        const VexaSignalMetadata* md = signalTable.value(it.key());
        if (!md) {
            VexaCache::RLog(kDebug, QStringLiteral("tree has signal that no longer exists[%1]").arg(it.key()), where);
            return false;
        }
        if (md->mStreamFlags & mExclusionFlags) {
            VexaCache::RLog(kDebug, QStringLiteral("signal/stream has been hidden[%1]").arg(it.key()), where);
            return false;
        }
        Tally& t = tallies[it.value()];
        ++t.count;
        t.published += md->mPublished ? 1 : 0;
        if (t.first == 0 || it.key() < t.first)
            t.first = it.key();
    }

    // Every leaf ends the pass with its own computed flag: a disabled
    // branch hides its children's flags, so the branches open first and
    // then follow what is below them.
    QHash<QTreeWidgetItem*, Qt::ItemFlags> flags;
    bool flagsChanged = false;
    for (auto it = tallies.cbegin(); it != tallies.cend(); ++it) {
        QTreeWidgetItem* leaf = it.key();
        // Uses the smallest GUID of the leaf, as GenBranches does, so both ask about the same
        // processor.
        const bool enabled = mEnabled && mpCache->ProcIsRunning(quint8(it->first >> 24));
        const Qt::ItemFlags wanted = WithEnabled(leaf->flags(), enabled);
        flags.insert(leaf, wanted);
        flagsChanged = flagsChanged || wanted != leaf->flags();
        const Qt::CheckState state = StateOf(it->published, it->count);
        // Written only on a real difference, which spares the change notifications Qt sends for a
        // set state.
        if (leaf->checkState(0) != state)
            leaf->setCheckState(0, state);
    }
    // The wanted flags were worked out above, before any branch is opened, because opening the
    // branches alters the very flags they were compared with. If no leaf differs, the whole pass
    // is skipped.
    if (flagsChanged) {
        for (QTreeWidgetItem* top : qAsConst(topItems))
            TreeBranchSetEnabled(top, true);
        for (auto it = flags.cbegin(); it != flags.cend(); ++it) {
            if (it.key()->flags() != it.value())
                it.key()->setFlags(it.value());
        }
        for (QTreeWidgetItem* top : qAsConst(topItems))
            SubtreeHasEnabled(top);
    }
    SaveLeafSlctnState();
    UpdateItmStateCache();
    return true;
}

// ---------------------------------------------------------------------------
// Clicks

void VexaStreamEnableTree::Debounce(quint32 signalGuid)
{
    // Signals 0x01020304 and 0x01020307 both give stream 0x01020300, which is therefore entered
    // once.
    const quint32 stream = signalGuid & kStreamMask;
    if (!mDebounceStreams.contains(stream))
        mDebounceStreams.append(stream);
}

void VexaStreamEnableTree::PublishRawTwin(const VexaSignalMetadata* spike)
{
    // The lookup returns GUIDs as int; the casts to quint32 below restore the value of those with
    // the top bit set.
    const QList<int> raws =
        mpSignalSet->GetSignalsForFrontEnd(spike->mSourceLabel, spike->mSourceModuleLabel, QLatin1String(kRawStream));
    const QList<int> filtered = mpSignalSet->GetSignalsForFrontEnd(spike->mSourceLabel, spike->mSourceModuleLabel,
                                                                   QLatin1String(kSpikeFilterStream));
    // The filtered streams are only noted as touched; nothing in them is published or selected.
    for (int guid : filtered)
        Debounce(quint32(guid));
    for (int guid : raws) {
        const quint32 raw = quint32(guid);
        Debounce(raw);
        const VexaSignalMetadata* md = mpSignalSet->Signals().value(raw);
        // The front end's raw stream also holds other channels, so only the signal with the
        // spike's own label is switched on.
        if (md && md->mSourceLabel == spike->mSourceLabel) {
            mpSignalSet->SetPublished(raw, true);
            mpSignalSet->SetSelected(raw, true, true);
        }
    }
}

void VexaStreamEnableTree::OnItmClicked(QTreeWidgetItem* pItem, int)
{
    // The list lookup compares pointers only, so an item the tree does not know is never
    // dereferenced.
    if (!pItem || !mAllItems.contains(pItem))
        return;
    // A click on a partially checked branch switches everything below off
    // (the toolkit has made it checked by now).
    if (mItmStateCache.value(pItem, Qt::Unchecked) == Qt::PartiallyChecked)
        SetSubtreeCheckState(pItem, Qt::Unchecked, 0);
    // Read after the correction above, so a formerly partial branch counts as unchecked and its
    // signals are unpublished.
    const bool checked = pItem->data(0, Qt::CheckStateRole).toInt() == Qt::Checked;
    const QStringList guids = pItem->data(0, GuidRole).toStringList();
    if (mOwnsSignalSet)
        mpSignalSet->Update(false);

    bool changed = false;
    for (const QString& text : guids) {
        bool ok = false;
        const quint32 guid = text.toUInt(&ok);
        if (!ok)
            continue;
        Debounce(guid);
        const VexaSignalMetadata* md = mpSignalSet->Signals().value(guid);
        if (!md)
            continue;
        if (checked && md->mAttributes.value(QStringLiteral("Type")).toString() == QLatin1String(kSpikeType))
            PublishRawTwin(md);
        mpSignalSet->SetPublished(guid, checked);
        mpSignalSet->SetSelected(guid, checked, true);
        // Compared after the request: where the flag still differs from what was asked, UpdateView
        // sets the box back to the actual state.
        changed = changed || md->mPublished != checked;
    }
    if (changed)
        UpdateView();
    SaveLeafSlctnState();
    UpdateItmStateCache();
}
