// The stream tree (formats 8 and 16): the instrument's signals by signal
// type, front end and output stream, every item a check box. With filter 0
// checking publishes and selects everything under the item and the states
// follow the published flags the instrument acknowledged; with filter 1 the
// published signals are offered one by one for selection only. The tree
// remembers its check states (by each item's smallest GUID) across
// regenerations and across processors that stop and run again.
#include "NetworkBrowser.h"

#include "CorvaneTreeItems.h"
#include "NetworkBrowserItems.h"
#include "VexaCache.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalTreeNode.h"
#include "ui_NetworkBrowser.h"

#include <QApplication>
#include <QSignalBlocker>

#include <algorithm>
#include <memory>

using namespace NetworkBrowserItems;

namespace {

const char kFrontEndAddress[] = "Source FrontEnd Address";
constexpr Qt::ItemFlags kItemFlags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate;
constexpr int kEmptyIndentation = 4;
constexpr int kDecoratedWidth = 200;
constexpr int kDecoratedHeight = 22;

// The application font in the given size, at least 1 point, since Qt does not accept sizes of 0 or
// less. Callers subtract the level from the base size, so a deep level under a small base could
// otherwise get there.
QFont LevelFont(int pointSize)
{
    QFont font = QApplication::font();
    font.setPointSize(qMax(1, pointSize));
    return font;
}

// The text of a signal item: the channel-map label without its note, or
// the channel's default label.
QString SignalItemText(const VexaSignalMetadata* md)
{
    // "tetrode 4 [deep]" becomes "tetrode 4". A label that starts with "[" leaves nothing, and the
    // source label takes its place.
    const QString user = md->mChannelLabel.section(QLatin1Char('['), 0, 0).trimmed();
    return user.isEmpty() ? md->mSourceLabel : user;
}

} // namespace

// The number under which an item's check state is kept in mStrmSelections. It outlasts the item
// itself, because a rebuilt item with the same smallest GUID finds the old entry again. An item
// without data gives 0.
quint32 NetworkBrowser::StreamItemKey(const QTreeWidgetItem* item)
{
    // Item data hold their GUIDs in ascending order.
    return FirstItemGUID(item);
}

// Rebuilds the stream tree: groups the signals, turns the nodes into detached items, folds and
// adds each top branch, and finally lets ApplyStreamStates set states and flags, for which the
// index must be complete.
void NetworkBrowser::GenerateStreamTree()
{
    if (!Offers(StreamTypeComboBoxView | StreamsComboBoxView))
        return;
    // While this is set, check state changes are not stored as the user's choices. Each way out
    // below has to clear it again, or later clicks would not be remembered.
    mStrmSaveSuspended = true;
    QTreeWidget* tree = mUi->tree_Streams;
    // Emptied before ResetTree deletes the items that it points to.
    mStrmTreeItems.clear();
    ResetTree(tree, QAbstractItemView::NoSelection);

    std::unique_ptr<VexaSignalTreeNode> root(mSignalSet->SignalTree(
        {QStringLiteral("Processor Label"), QStringLiteral("Type"), QLatin1String(kFrontEndAddress),
         QStringLiteral("Output Stream ID")},
        mStreamExclusionFlags, true));
    if (root->mChildren.isEmpty()) {
        tree->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("No Signals Found")}));
        tree->setIndentation(kEmptyIndentation);
        mStrmSaveSuspended = false;
        return;
    }
    // With one processor its level says nothing, so the tree starts with the signal types below
    // it; with several, the processors are the top level. Either way start belongs to root and is
    // freed with it.
    VexaSignalTreeNode* start = root->mChildren.size() == 1 ? *root->mChildren.cbegin() : root.get();
    const QList<QTreeWidgetItem*> tops = GenStreamSubTree(start, &mStrmTreeItems, 0);
    for (QTreeWidgetItem* top : tops) {
        if (mStrmTreeDecorated)
            top->setSizeHint(0, QSize(kDecoratedWidth, kDecoratedHeight));
        MergeStreamLevels(top);
        tree->addTopLevelItem(top);
    }
    // The choices saved before the rebuild come back (filter 1), or the
    // states follow the published flags (filter 0).
    ApplyStreamStates();
    mStrmSaveSuspended = false;
}

// Makes one item per child of the node and calls itself for the levels below. Each item ends in
// one of three ways: with a child per signal, with a subtree, or as a last item that stands for
// all its signals. The index, if given, maps each GUID to the deepest item that covers it, so
// several GUIDs can share one item.
QList<QTreeWidgetItem*> NetworkBrowser::GenStreamSubTree(VexaSignalTreeNode* node,
                                                         QHash<quint32, QTreeWidgetItem*>* index, int level)
{
    QList<QTreeWidgetItem*> items;
    if (!node)
        return items;
    QStringList labels = node->mChildren.keys();
    // The front-end level holds address labels, which order by their
    // "port:front end" word; it is level 1 under one processor and level 2
    // under several.
    if (node->mLabel == QLatin1String(kFrontEndAddress))
        labels = OrderedAddressLabels(labels, true);
    else
        std::sort(labels.begin(), labels.end());

    const bool filterPublished = mStrmTreeSignalFilter == Corvane::PublishedSignals;
    const QFont levelFont = LevelFont(mBaseFontSize - level);
    const QFont signalFont = LevelFont(mBaseFontSize - level - 1);
    for (const QString& label : qAsConst(labels)) {
        VexaSignalTreeNode* child = node->mChildren.value(label);
        QList<quint32> guids = child->mSignals.keys();
        // The ascending order is a rule of the item data: StreamItemKey takes the first GUID as
        // the smallest.
        std::sort(guids.begin(), guids.end());
        // The first GUID answers for the whole item; an item without signals counts as not
        // running.
        const bool running = !guids.isEmpty() && ProcRunning(guids.first());
        int published = 0;
        for (const VexaSignalMetadata* md : qAsConst(child->mSignals))
            published += md->mPublished ? 1 : 0;
        // A level with a single child offers no choice and is normally left out: a front end at
        // level 1 with one output stream stands for that stream itself. At level 0 a single child
        // is still opened if it has children of its own.
        const bool expandable =
            child->mChildren.size() >= 2 ||
            (child->mChildren.size() == 1 && level == 0 && !(*child->mChildren.cbegin())->mChildren.isEmpty());
        // With filter 1, an item with nothing published has nothing to select and stays disabled
        // even while its processor runs.
        const bool enabled = running && (!filterPublished || published > 0);

        auto* item = new QTreeWidgetItem(0);
        item->setText(0, label);
        // For an item that gets children this is only a starting value, since an auto-tristate
        // parent reports the state of its children.
        item->setCheckState(0, Qt::CheckState(enabled && expandable ? child->CheckState() : child->PublishState()));
        item->setFlags(enabled ? kItemFlags | Qt::ItemIsEnabled : kItemFlags);
        item->setData(0, Qt::UserRole, GUIDTexts(guids));
        item->setFont(0, levelFont);

        QString typeLabel;
        bool oneType = !guids.isEmpty();
        for (const VexaSignalMetadata* md : qAsConst(child->mSignals)) {
            const QString type = md->mAttributes.value(QStringLiteral("Type")).toString();
            if (typeLabel.isNull())
                typeLabel = type;
            else if (type != typeLabel)
                oneType = false;
        }
        // Signals are listed one by one only if they all have the same type and that type is not
        // in mNonExpandingStreams. A group of mixed types opens through its normal levels instead.
        if (filterPublished && oneType && !mNonExpandingStreams.contains(typeLabel)) {
            for (quint32 guid : qAsConst(guids)) {
                const VexaSignalMetadata* md = child->mSignals.value(guid);
                // A signal that is unpublished or belongs to a stopped processor still gets its
                // item, unchecked and disabled.
                const bool on = running && md->mPublished;
                auto* signalItem = new QTreeWidgetItem(0);
                signalItem->setText(0, SignalItemText(md));
                signalItem->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
                signalItem->setFlags(on ? kItemFlags | Qt::ItemIsEnabled : kItemFlags);
                signalItem->setData(0, Qt::UserRole, QStringList{QString::number(guid)});
                signalItem->setFont(0, signalFont);
                item->addChild(signalItem);
                if (index)
                    index->insert(guid, signalItem);
            }
        } else if (expandable) {
            item->addChildren(GenStreamSubTree(child, index, level + 1));
        } else if (index) {
            // All signals of this last item lead to it, and ApplyStreamStates later counts them
            // together again.
            for (quint32 guid : qAsConst(guids))
                index->insert(guid, item);
        }
        items.append(item);
    }
    return items;
}

void NetworkBrowser::MergeStreamLevels(QTreeWidgetItem* top)
{
    CorvaneTreeItems::FoldRedundantLevel(mCache, top, Qt::UserRole, mStrmTreeItems, nullptr);
}

// Rebuilds the tree only when its set of signals is out of date; changed published flags and
// processors that stop or start are handled by ApplyStreamStates on the existing items. Returns
// true whenever one of the two views is offered.
bool NetworkBrowser::UpdateStreamTree(bool force)
{
    if (!Offers(StreamTypeComboBoxView | StreamsComboBoxView))
        return false;
    mStrmSaveSuspended = true;
    bool rebuild = force;
    if (!rebuild) {
        const QHash<quint32, VexaSignalMetadata*>& signalTable = mSignalSet->Signals();
        // Looks for a signal that should have an item but has none. The second loop looks the
        // other way, for items whose signal is gone or now excluded. Both stop at the first hit.
        for (auto it = signalTable.cbegin(); it != signalTable.cend() && !rebuild; ++it) {
            if (!(it.value()->mStreamFlags & mStreamExclusionFlags) && !mStrmTreeItems.contains(it.key()))
                rebuild = true;
        }
        for (auto it = mStrmTreeItems.cbegin(); it != mStrmTreeItems.cend() && !rebuild; ++it) {
            const VexaSignalMetadata* md = signalTable.value(it.key());
            if (!md || (md->mStreamFlags & mStreamExclusionFlags))
                rebuild = true;
        }
    }
    if (rebuild) {
        if (mOwnsSignalSet)
            mSignalSet->Update(false);
        GenerateStreamTree();
    } else {
        ApplyStreamStates();
    }
    // GenerateStreamTree has already cleared this by itself; the line is needed for the other
    // branch.
    mStrmSaveSuspended = false;
    return true;
}

// Works in two phases: the first counts signals per item, sets check states and only notes the
// wanted flags; the second writes the flags, and is skipped if none differ. It goes over the
// indexed items, not over the branches above them.
void NetworkBrowser::ApplyStreamStates()
{
    // The browser's own state changes must not run the user's item handler,
    // which would uncheck a returning processor's items before their flags
    // are enabled again.
    const QSignalBlocker quiet(mUi->tree_Streams);
    // The sums for one item over all GUIDs that lead to it. key is the smallest of them, the same
    // number under which the item's choice is stored.
    struct Tally
    {
        int signalCount = 0;
        int publishedCount = 0;
        quint32 key = 0;
        Qt::ItemFlags flags;
    };
    QHash<QTreeWidgetItem*, Tally> tallies;
    for (auto it = mStrmTreeItems.cbegin(); it != mStrmTreeItems.cend(); ++it) {
        Tally& t = tallies[it.value()];
        const VexaSignalMetadata* md = mSignalSet->Signals().value(it.key());
        // A GUID without metadata still counts as a signal but not as published, so with filter 0
        // its item cannot become fully checked.
        ++t.signalCount;
        t.publishedCount += md && md->mPublished ? 1 : 0;
        if (t.key == 0 || it.key() < t.key)
            t.key = it.key();
    }

    bool flagsChanged = false;
    for (auto it = tallies.begin(); it != tallies.end(); ++it) {
        QTreeWidgetItem* item = it.key();
        Tally& t = it.value();
        const bool running = ProcRunning(t.key);
        const Qt::CheckState current = item->checkState(0);
        // A stored choice wins only while the processor runs; until then the item keeps its
        // present state and the choice stays in the table.
        const Qt::CheckState start =
            running && mStrmSelections.contains(t.key) ? mStrmSelections.value(t.key) : current;
        Qt::CheckState state = start;
        bool enabled = item->flags() & Qt::ItemIsEnabled;
        if (mStrmTreeSignalFilter == Corvane::PublishedSignals) {
            // Without a published signal the box is shown unchecked, but the stored choice is left
            // alone and returns once something is published.
            state = t.publishedCount > 0 ? start : Qt::Unchecked;
            enabled = running && t.publishedCount > 0;
        } else if (mStrmTreeSignalFilter == Corvane::AllSignals) {
            // For an item with 4 signals: 4 published is checked, 1 to 3 partly checked, 0
            // unchecked.
            state = t.publishedCount == t.signalCount ? Qt::Checked
                    : t.publishedCount > 0           ? Qt::PartiallyChecked
                                                     : Qt::Unchecked;
            enabled = running;
        }
        if (state != current)
            item->setCheckState(0, state);
        // Stores the state of an item whose processor has stopped, but never over an existing
        // entry, which may hold the user's earlier choice.
        if (!running && !mStrmSelections.contains(t.key))
            mStrmSelections.insert(t.key, state);
        t.flags = enabled ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled;
        flagsChanged = flagsChanged || t.flags != item->flags();
    }
    if (!flagsChanged)
        return;
    // A disabled branch hides its children's own flags: open everything,
    // set the items, then let each branch follow what is below it.
    QTreeWidget* tree = mUi->tree_Streams;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        TreeBranchSetEnabled(tree->topLevelItem(i), true);
    // Follows the enabling of all branches because Qt keeps a child disabled as long as its parent
    // is. The last loop must come after this one, as it looks at the flags set here.
    for (auto it = tallies.cbegin(); it != tallies.cend(); ++it)
        it.key()->setFlags(it.value().flags);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        SubtreeHasEnabled(tree->topLevelItem(i));
}

// Handles a click by the user. With filter 1 only the choice is stored and announced. Otherwise
// every signal of the item is published and selected, or neither, depending on the box; a partly
// checked box counts as unchecked.
void NetworkBrowser::OnStrmTreeItmClicked(QTreeWidgetItem* item, int)
{
    if (!item)
        return;
    const bool checked = item->checkState(0) == Qt::Checked;
    if (mStrmTreeSignalFilter == Corvane::PublishedSignals) {
        SaveStrmSelections();
        emit SelectionChanged();
        return;
    }
    if (mOwnsSignalSet)
        mSignalSet->Update(false);
    bool changed = false;
    // The item holds the GUIDs of everything below it, so a click on a branch needs no walk
    // through its children.
    for (quint32 guid : ItemGUIDs(item)) {
        const VexaSignalMetadata* md = mSignalSet->Signals().value(guid);
        if (!md)
            continue;
        mSignalSet->SetPublished(guid, checked);
        mSignalSet->SetSelected(guid, checked, true);
        // The flag is read after the request: as long as one signal's metadata still shows the
        // other value, an update follows the loop.
        changed = changed || md->mPublished != checked;
    }
    if (changed)
        Update(false);
    // Goes through the index, not through the clicked item, which is not used again after the
    // update above.
    SaveStrmSelections();
    emit SelectionChanged();
}

void NetworkBrowser::SaveStrmSelection(QTreeWidgetItem* item)
{
    const QStringList texts = item->data(0, Qt::UserRole).toStringList();
    bool ok = false;
    // With no text at all ok stays false, so an item without data is treated like one whose text
    // does not parse: nothing is stored.
    const quint32 key = texts.isEmpty() ? 0 : texts.first().toUInt(&ok);
    if (!ok)
        return;
    // A stopped processor's items are disabled and read unchecked; its
    // choices wait for it to run again.
    if (!ProcRunning(key) && mStrmSelections.contains(key))
        return;
    mStrmSelections.insert(key, item->checkState(0));
}

// Renews the stored choices. Entries of stopped processors are carried over, all others are
// dropped and read again from the items. With processor 1 running and 2 stopped, the entries of 2
// stay as they were, and old keys of 1 that no item uses any more disappear.
void NetworkBrowser::SaveStrmSelections()
{
    if (mStrmSaveSuspended)
        return;
    QMap<quint32, Qt::CheckState> kept;
    for (auto it = mStrmSelections.cbegin(); it != mStrmSelections.cend(); ++it) {
        if (!ProcRunning(it.key()))
            kept.insert(it.key(), it.value());
    }
    mStrmSelections = kept;
    // An item shared by several GUIDs is visited once for each. That is harmless, as it stores the
    // same state under the same key.
    for (auto it = mStrmTreeItems.cbegin(); it != mStrmTreeItems.cend(); ++it)
        SaveStrmSelection(it.value());
}

// Stores a changed item's choice, provided the index leads from its smallest GUID back to that
// very item. A branch with GUIDs 5 and 6 and a child for each fails this test, because 5 leads to
// the child, so only the children are stored.
void NetworkBrowser::OnStreamTreeViewItemChanged(QTreeWidgetItem* item, int)
{
    if (!item)
        return;
    // With filter 1 a disabled item may not be checked. Unchecking it is an item change too, but a
    // second run finds the box unchecked and goes no further.
    if (mStrmTreeSignalFilter == Corvane::PublishedSignals && !(item->flags() & Qt::ItemIsEnabled) &&
        item->checkState(0) != Qt::Unchecked)
        item->setCheckState(0, Qt::Unchecked);
    // One item changed: its own entry is all that can differ (a branch's
    // change reaches here once for each item below it).
    if (!mStrmSaveSuspended && mStrmTreeItems.value(StreamItemKey(item)) == item)
        SaveStrmSelection(item);
}

// ---------------------------------------------------------------------------
// Enabled flags

void NetworkBrowser::TreeWidgetSetEnabled(QTreeWidget* tree, bool enabled)
{
    if (!tree)
        return;
    // Each top-level item is handed on with its whole branch, so this loop need not go deeper.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        TreeBranchSetEnabled(tree->topLevelItem(i), enabled);
}

void NetworkBrowser::TreeBranchSetEnabled(QTreeWidgetItem* item, bool enabled)
{
    CorvaneTreeItems::TreeBranchSetEnabled(item, enabled);
}

bool NetworkBrowser::SubtreeHasEnabled(QTreeWidgetItem* item)
{
    return CorvaneTreeItems::SubtreeHasEnabled(item);
}
