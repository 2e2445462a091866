// Item operations shared by the widget library's signal trees (the signal
// browser's stream tree and the instrument network trees): the enabled flag
// of a whole branch, and the fold of a redundant analog or digital level on
// the processors whose inputs sit on one front end each.
//
// Qt hides a child's own enabled flag while its parent is disabled (the
// child reads disabled until the parent is enabled again), so callers that
// set leaves one by one open the branches first and let each branch follow
// its leaves afterwards.
#pragma once

#include <QHash>
#include <QList>
#include <QtGlobal>

class QTreeWidgetItem;
class VexaCache;

namespace CorvaneTreeItems {

// Enables or disables the item and its whole subtree: enabling sets the
// item's own flag first, disabling clears it last. A null item is ignored.
void TreeBranchSetEnabled(QTreeWidgetItem* item, bool enabled);

// Whether the subtree holds an enabled leaf. A leaf answers with its own
// flag; a branch asks its children in order, stops at the first that
// answers true, and takes the answer as its own enabled flag.
bool SubtreeHasEnabled(QTreeWidgetItem* item);

// The serial number of the processor's descriptor holds the part number of
// the processors whose analog and digital levels fold.
bool ProcessorFoldsLevels(const VexaCache* cache, quint8 processor);

// On such a processor (named by the first GUID the item holds under
// guidRole), a branch whose only child is of the same kind (both texts hold
// "analog", or both "digital", in any case) absorbs that child: the child's
// children move to the branch, after its own; a child without children
// leaves the branch its check state and its GUIDs in leafByGuid. The child
// is removed from leafByGuid and from items (when given) and deleted.
// Returns whether the level was folded.
bool FoldRedundantLevel(const VexaCache* cache, QTreeWidgetItem* item, int guidRole,
                        QHash<quint32, QTreeWidgetItem*>& leafByGuid, QList<QTreeWidgetItem*>* items);

} // namespace CorvaneTreeItems
