// The signal tree (format 1): processor, signal type and front-end address
// groups over one check-box leaf per published signal. Check boxes are the
// set's selection, the row selection its highlight. Also the context menu
// that the tree shares with the signal table.
#include "NetworkBrowser.h"

#include "CorvanePrompt.h"
#include "NetworkBrowserItems.h"
#include "VexaCache.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalTreeNode.h"
#include "ui_NetworkBrowser.h"

#include <QMenu>
#include <QSignalBlocker>

#include <algorithm>
#include <memory>

using namespace NetworkBrowserItems;

namespace {

// The attributes by which SignalTree groups the signals. Their order in the call below gives the
// nesting: processor, then type, then address.
const char kProcessorLabel[] = "Processor Label";
const char kTypeLabel[] = "Type";
const char kFrontEndAddress[] = "Source FrontEnd Address";

// Groups are checkable tri-state parents that follow their leaves; they are
// never selected, so a row selection holds only leaves.
constexpr Qt::ItemFlags kGroupFlags = Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate;
// ItemIsEnabled is missing from both flag sets on purpose: Enabled adds it only for items of a
// running processor.
constexpr Qt::ItemFlags kLeafFlags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
constexpr int kEmptyIndentation = 4;
// More changed leaves than this are selected in bulk.
constexpr int kOneByOneLimit = 16;

Qt::ItemFlags Enabled(Qt::ItemFlags flags, bool enabled)
{
    return enabled ? flags | Qt::ItemIsEnabled : flags;
}

// Used both to create a leaf and to check it in UpdateSignalTree, so the two texts agree as long
// as the labels do. The two-argument arg() fills both places in one pass, so a "%2" inside a
// source label is not replaced.
QString LeafText(const VexaSignalMetadata* md)
{
    return QStringLiteral("%1 %2").arg(md->mSourceLabel, md->mStreamLabel);
}

// The smallest key of the node's signals, or 0 if it has none. The table is a hash, so all keys
// have to be looked at; 0 also serves as "nothing found yet" during the loop.
quint32 SmallestGUID(const VexaSignalTreeNode* node)
{
    quint32 smallest = 0;
    for (auto it = node->mSignals.cbegin(); it != node->mSignals.cend(); ++it) {
        if (smallest == 0 || it.key() < smallest)
            smallest = it.key();
    }
    return smallest;
}

} // namespace

// Makes a group item that is not yet in the tree and enters it in mSigTreeExpanded as collapsed.
// Whoever deletes the item again must take it out of that table first. The check state set here
// counts until children are added, because an auto-tristate parent then reports theirs.
QTreeWidgetItem* NetworkBrowser::NewSigTreeGroup(const QString& text, const VexaSignalTreeNode* node, bool running)
{
    auto* item = new QTreeWidgetItem(0);
    item->setText(0, text);
    mSigTreeExpanded.insert(item, false);
    item->setCheckState(0, Qt::CheckState(node->CheckState()));
    item->setFlags(Enabled(kGroupFlags, running));
    return item;
}

// Rebuilds the tree from a grouped copy of the signal set. Each processor branch is completed
// while detached, with empty groups dropped on the way up, and all branches join the widget
// together. mSigTreeItems ends up with exactly the leaves shown, which UpdateSignalTree depends
// on.
void NetworkBrowser::GenerateSignalTree()
{
    if (!Offers(SignalTreeView))
        return;
    QTreeWidget* tree = mUi->tree_Signals;
    // Both tables hold pointers to items that ResetTree deletes, so they are emptied before it
    // runs.
    mSigTreeItems.clear();
    mSigTreeExpanded.clear();
    ResetTree(tree, QAbstractItemView::ExtendedSelection);

    // The node tree belongs to this method and is freed on return. The items therefore take copies
    // of labels and GUIDs and keep no pointer to a node.
    std::unique_ptr<VexaSignalTreeNode> root(mSignalSet->SignalTree(
        {QLatin1String(kProcessorLabel), QLatin1String(kTypeLabel), QLatin1String(kFrontEndAddress)},
        mStreamExclusionFlags, true));
    // Without groups a single item is shown in place of the tree. It carries no GUID, so the
    // selection methods read 0 from it and pass it over.
    if (root->mChildren.isEmpty()) {
        auto* item = new QTreeWidgetItem(0);
        if (root->mSignals.isEmpty()) {
            item->setText(0, QStringLiteral("Network Unavailable"));
            tree->setIndentation(kEmptyIndentation);
        } else {
            // Every signal is excluded by the mask.
            item->setText(0, QStringLiteral("All Signals"));
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled |
                           Qt::ItemIsAutoTristate);
        }
        tree->addTopLevelItem(item);
        return;
    }

    // Processors in the order of their ids: the child table is a hash.
    QList<QPair<quint32, QString>> procs;
    // The top 8 bits of a GUID give the processor id: 0x02000010 >> 24 is 2. One signal is enough
    // to tell the processor of the whole group, and the pairs then sort by id first and by label
    // second.
    for (auto it = root->mChildren.cbegin(); it != root->mChildren.cend(); ++it)
        procs.append({SmallestGUID(it.value()) >> 24, it.key()});
    std::sort(procs.begin(), procs.end());

    QList<QTreeWidgetItem*> tops;
    for (const auto& proc : qAsConst(procs)) {
        const VexaSignalTreeNode* procNode = root->mChildren.value(proc.second);
        // A group without signals would yield id 0 from SmallestGUID, so it counts as not running
        // and the cache is not asked.
        const bool running = !procNode->mSignals.isEmpty() && mCache->ProcIsRunning(quint8(proc.first));
        QTreeWidgetItem* procItem = NewSigTreeGroup(proc.second, procNode, running);
        QStringList procGUIDs;

        QStringList types = procNode->mChildren.keys();
        std::sort(types.begin(), types.end());
        for (const QString& type : qAsConst(types)) {
            const VexaSignalTreeNode* typeNode = procNode->mChildren.value(type);
            QTreeWidgetItem* typeItem = NewSigTreeGroup(type, typeNode, running);
            QStringList typeGUIDs;

            // False puts addresses without a "port:front end" word at the top of the type.
            const QStringList addresses = OrderedAddressLabels(typeNode->mChildren.keys(), false);
            for (const QString& address : addresses) {
                const VexaSignalTreeNode* addressNode = typeNode->mChildren.value(address);
                QTreeWidgetItem* addressItem = NewSigTreeGroup(address, addressNode, running);
                QStringList addressGUIDs;

                QList<quint32> guids = addressNode->mSignals.keys();
                std::sort(guids.begin(), guids.end());
                for (quint32 guid : qAsConst(guids)) {
                    const VexaSignalMetadata* md = addressNode->mSignals.value(guid);
                    if (md->mAttributes.value(QStringLiteral("Stream Flags")).toUInt() & mStreamExclusionFlags)
                        continue;
                    if (!md->mPublished) {
                        // No hidden signal stays selected.
                        if (md->mSelected)
                            mSignalSet->SetSelected(guid, false, true);
                        continue;
                    }
                    auto* leaf = new QTreeWidgetItem(0);
                    leaf->setText(0, LeafText(md));
                    leaf->setCheckState(0, md->mSelected ? Qt::Checked : Qt::Unchecked);
                    const QString text = QString::number(guid);
                    // A leaf stores a list of one, the same form as the groups, so ItemGUIDs works
                    // on either kind of item.
                    leaf->setData(0, Qt::UserRole, QStringList{text});
                    leaf->setData(0, Qt::TextAlignmentRole, int(Qt::AlignLeft));
                    leaf->setFlags(Enabled(kLeafFlags, running));
                    addressItem->addChild(leaf);
                    // Lets the update and selection methods reach a leaf by its signal without
                    // searching the tree.
                    mSigTreeItems.insert(guid, leaf);
                    addressGUIDs.append(text);
                }
                if (addressGUIDs.isEmpty()) {
                    // The entry goes before the item does. RecordSigTreeState and
                    // RestoreSigTreeState follow every key in this table and would otherwise use a
                    // deleted item.
                    mSigTreeExpanded.remove(addressItem);
                    delete addressItem;
                    continue;
                }
                addressItem->setData(0, Qt::UserRole, addressGUIDs);
                typeItem->addChild(addressItem);
                // GUID lists grow upwards: two addresses with 2 and 3 leaves give their type a
                // list of 5. A click on a group can thus reach all its signals without walking its
                // children.
                typeGUIDs += addressGUIDs;
            }
            if (typeGUIDs.isEmpty()) {
                mSigTreeExpanded.remove(typeItem);
                delete typeItem;
                continue;
            }
            typeItem->setData(0, Qt::UserRole, typeGUIDs);
            procItem->addChild(typeItem);
            procGUIDs += typeGUIDs;
        }
        if (procGUIDs.isEmpty()) {
            mSigTreeExpanded.remove(procItem);
            delete procItem;
            continue;
        }
        procItem->setData(0, Qt::UserRole, procGUIDs);
        tops.append(procItem);
    }
    tree->addTopLevelItems(tops);

    // The new tree shows the set's highlight at once, without writing its
    // selection back into the set (which would be one change per leaf).
    const QSignalBlocker quiet(tree);
    for (auto it = mSigTreeItems.cbegin(); it != mSigTreeItems.cend(); ++it) {
        const VexaSignalMetadata* md = mSignalSet->Signals().value(it.key());
        if (md && md->mHighlighted)
            it.value()->setSelected(true);
    }
}

// Brings the tree in line with the set. One pass over the signals either finds that the leaves no
// longer fit, which rebuilds the tree, or collects the leaves whose row selection differs from the
// set's highlight. Returns true whenever this view is offered, even if nothing had to change.
bool NetworkBrowser::UpdateSignalTree(bool force)
{
    if (!Offers(SignalTreeView))
        return false;
    QTreeWidget* tree = mUi->tree_Signals;
    {
        // The selection changes below are written back to the set once, at
        // the end; a regeneration keeps the set's highlight.
        const QSignalBlocker quiet(tree);
        const QList<VexaSignalMetadata*> all = mSignalSet->Signals().values();
        bool regenerate = force;
        QList<QTreeWidgetItem*> toSelect;
        QList<QTreeWidgetItem*> toUnselect;
        if (!force && !all.isEmpty()) {
            int leavesSeen = 0;
            bool stop = false;
            for (const VexaSignalMetadata* md : all) {
                if (!md) {
                    regenerate = true;
                    continue;
                }
                // The rule for having a leaf: published, and no flag in the exclusion mask. The
                // pass looks for a break of it in both directions.
                const bool shown = md->mPublished && !(md->mStreamFlags & mStreamExclusionFlags);
                QTreeWidgetItem* leaf = mSigTreeItems.value(md->mGUID);
                if (!leaf) {
                    if (shown) {
                        // Leaving the loop here makes leavesSeen incomplete, so stop keeps it out
                        // of the comparison after the loop.
                        regenerate = stop = true;
                        break;
                    }
                    continue;
                }
                ++leavesSeen;
                if (!shown)
                    regenerate = true;
                const QString text = LeafText(md);
                if (leaf->text(0) != text)
                    leaf->setText(0, text);
                const bool selected = leaf->treeWidget() && leaf->isSelected();
                if (selected != md->mHighlighted) {
                    const Qt::ItemFlags flags = leaf->flags();
                    // The enabled state is refreshed just for leaves about to change their
                    // selection, and before they do. Equal flags are not set again, to spare the
                    // view a needless item change.
                    const Qt::ItemFlags now = ProcRunning(md->mGUID) ? flags | Qt::ItemIsEnabled
                                                                      : flags & ~Qt::ItemIsEnabled;
                    if (now != flags)
                        leaf->setFlags(now);
                    (md->mHighlighted ? toSelect : toUnselect).append(leaf);
                }
            }
            // A leaf whose signal has left the set (its module went) would
            // otherwise stay until some other change rebuilds the tree.
            if (!stop && leavesSeen < mSigTreeItems.size())
                regenerate = true;
        }
        // A rebuild takes the highlight from the set itself, so the collected lists are dropped
        // and nothing is written back.
        if (regenerate) {
            if (mOwnsSignalSet)
                mSignalSet->Update(false);
            GenerateSignalTree();
            return true;
        }
        const int changed = toSelect.size() + toUnselect.size();
        if (changed == 0)
            return true;

        // Counts how many leaves should end up selected, which decides the cheapest way to get
        // there below.
        int highlighted = 0;
        for (auto it = mSigTreeItems.cbegin(); it != mSigTreeItems.cend(); ++it) {
            const VexaSignalMetadata* md = mSignalSet->Signals().value(it.key());
            highlighted += md && md->mHighlighted ? 1 : 0;
        }
        const int notHighlighted = mSigTreeItems.size() - highlighted;
        // Up to 16 changes are made one by one. Above that, starting from a uniform state can be
        // shorter: with 200 leaves, 150 of them selected and 5 of those to stay, 145 would change,
        // so everything is cleared and 5 are selected. Going from none to 190 of 200 takes the
        // next branch: select all, then unselect 10.
        if (changed > kOneByOneLimit && highlighted < changed) {
            SelectAllSigTreeLeaves(false);
            const QList<quint32> guids = mSignalSet->HighlightedSubset();
            for (quint32 guid : guids)
                SelectSigTreeLeaf(guid, true);
        } else if (changed > kOneByOneLimit && notHighlighted < changed) {
            SelectAllSigTreeLeaves(true);
            const QList<quint32> guids = mSignalSet->UnhighlightedSubset();
            for (quint32 guid : guids)
                SelectSigTreeLeaf(guid, false);
        } else {
            for (QTreeWidgetItem* leaf : qAsConst(toSelect)) {
                if (leaf->treeWidget())
                    leaf->setSelected(true);
            }
            for (QTreeWidgetItem* leaf : qAsConst(toUnselect)) {
                if (leaf->treeWidget())
                    leaf->setSelected(false);
            }
        }
    }
    // The single write-back for all changes made while the tree's signals were blocked.
    OnSigTreeSelectionChng();
    return true;
}

void NetworkBrowser::SelectSigTreeLeaf(quint32 guid, bool select)
{
    QTreeWidgetItem* leaf = mSigTreeItems.value(guid);
    if (leaf && leaf->treeWidget())
        leaf->setSelected(select);
}

void NetworkBrowser::SelectAllSigTreeLeaves(bool select)
{
    // A tree view selects only the rows it shows: open everything for the
    // moment, then put the user's expansion back.
    QTreeWidget* tree = mUi->tree_Signals;
    // The order matters: record first, because expandAll overwrites the expansion, and restore
    // only after the selection is made, because selectAll needs the rows open.
    RecordSigTreeState();
    tree->expandAll();
    if (select)
        tree->selectAll();
    else
        tree->clearSelection();
    RestoreSigTreeState();
}

// Writes the present expansion into the existing entries and adds none. The table holds group
// items only, and a group outside the widget counts as collapsed.
void NetworkBrowser::RecordSigTreeState()
{
    for (auto it = mSigTreeExpanded.begin(); it != mSigTreeExpanded.end(); ++it)
        it.value() = it.key()->treeWidget() && it.key()->isExpanded();
}

void NetworkBrowser::RestoreSigTreeState()
{
    for (auto it = mSigTreeExpanded.cbegin(); it != mSigTreeExpanded.cend(); ++it) {
        if (it.key()->treeWidget())
            it.key()->setExpanded(it.value());
    }
}

// Groups are not selectable, so each selected item with a GUID is a leaf and its first GUID is its
// only one. A placeholder item yields 0 and is left out.
QList<quint32> NetworkBrowser::SignalGUIDsOfSelectedTreeItems() const
{
    QList<quint32> guids;
    const QList<QTreeWidgetItem*> selected = mUi->tree_Signals->selectedItems();
    for (const QTreeWidgetItem* item : selected) {
        const quint32 guid = FirstItemGUID(item);
        if (guid != 0)
            guids.append(guid);
    }
    return guids;
}

// Makes the set's highlight follow the selected rows. An empty selection goes through the overload
// without a list.
void NetworkBrowser::OnSigTreeSelectionChng()
{
    const QList<quint32> guids = SignalGUIDsOfSelectedTreeItems();
    if (guids.isEmpty()) {
        mSignalSet->SetHighlighted(false);
        return;
    }
    mSignalSet->SetHighlighted(guids, true);
    // One signal gets the focus even when many are selected: the last in the list as Qt returns
    // it, which need not be the last one clicked.
    const VexaSignalMetadata* md = mSignalSet->Signals().value(guids.last());
    if (md)
        emit SignalFocusIn(md->mGUID, md->mSourceGUID);
}

// Writes the item's check state to the set for all GUIDs it holds, one for a leaf and the full
// list for a group. A partly checked group is ignored, as it has no single state to hand to its
// leaves.
void NetworkBrowser::OnSigTreeItemClicked(QTreeWidgetItem* pItem, int)
{
    if (!pItem)
        return;
    const Qt::CheckState state = pItem->checkState(0);
    if (state == Qt::PartiallyChecked)
        return;
    mSignalSet->SetSelected(ItemGUIDs(pItem), state == Qt::Checked, true);
}

void NetworkBrowser::OnSigTreeItemChng(QTreeWidgetItem* pItem, int column)
{
    OnSigTreeItemClicked(pItem, column);
}

void NetworkBrowser::ShowSigTreeContextMenu(const QPoint& clickPoint)
{
    ShowCustomContextMenu(mUi->tree_Signals, SignalGUIDsOfSelectedTreeItems(), clickPoint);
}

// Shows the menu shared by tree and table and passes the chosen entry to the view's own handler. A
// mixed choice offers both entries: of three signals with one already selected, "Add Signals" and
// "Remove Signals" appear. GUIDs the set does not know have no say in this.
void NetworkBrowser::ShowCustomContextMenu(QAbstractItemView* view, QList<quint32> guids, const QPoint& pos)
{
    if (guids.isEmpty() || !view)
        return;
    bool someSelected = false;
    bool someUnselected = false;
    for (quint32 guid : qAsConst(guids)) {
        if (!mSignalSet->Signals().contains(guid))
            continue;
        if (mSignalSet->IsSelected(guid))
            someSelected = true;
        else
            someUnselected = true;
    }
    const QString plural = guids.size() < 2 ? QString() : QStringLiteral("s");
    // The menu lives on the stack and owns its actions, so a chosen action is valid only until
    // this method returns. The handlers run directly from here and must not keep it.
    QMenu menu(this);
    if (someUnselected) {
        QAction* add = menu.addAction(QStringLiteral("Add Signal%1").arg(plural));
        // This number is the contract with both handlers: 0 checks the signals, and the 1 given to
        // the other entry unchecks them.
        add->setData(0);
    }
    if (someSelected) {
        QAction* remove = menu.addAction(QStringLiteral("Remove Signal%1").arg(plural));
        remove->setData(1);
    }
    // The position is relative to the viewport, not to the view with its frame and header, so the
    // viewport does the mapping.
    QAction* chosen = CorvanePrompt::Current()->Menu(&menu, view->viewport()->mapToGlobal(pos));
    if (!chosen)
        return;
    if (view == mUi->table_Signals)
        OnSignalTableViewCustomContextActionTriggered(chosen);
    else
        OnSignalTreeViewCustomContextActionTriggered(chosen);
}

void NetworkBrowser::OnSignalTreeViewCustomContextActionTriggered(QAction* pTriggeredAction)
{
    if (!pTriggeredAction)
        return;
    const Qt::CheckState state = pTriggeredAction->data().toInt() == 0 ? Qt::Checked : Qt::Unchecked;
    QList<QTreeWidgetItem*> changed;
    const QList<QTreeWidgetItem*> selected = mUi->tree_Signals->selectedItems();
    for (QTreeWidgetItem* item : selected) {
        // Items without a GUID and those already in the wanted state are skipped, so the second
        // loop passes on real changes only.
        if (ItemGUIDs(item).isEmpty() || item->checkState(0) == state)
            continue;
        item->setCheckState(0, state);
        changed.append(item);
    }
    for (QTreeWidgetItem* item : qAsConst(changed))
        OnSigTreeItemChng(item, 0);
}
