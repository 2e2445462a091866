/*
 * Switches the enabled flag over whole tree branches and merges a redundant analog or digital
 * level into its parent. The flag functions recurse through the children. The fold first checks
 * the processor through the cache, then the shape and texts of the branch, and changes nothing
 * unless all of these fit. Once it does change the tree, it also updates the caller's GUID hash
 * and item list, so that neither keeps a pointer to the deleted item.
 */
#include "CorvaneTreeItems.h"

#include "VexaCache.h"
#include "VexaPropertyRecords.h"

#include <QStringList>
#include <QTreeWidgetItem>

#include <cstring>

namespace {

// The part number of the processors whose analog and digital inputs sit on
// one front end each.
const char kFoldingPart[] = "K70110";

// The GUIDs an item holds as decimal texts; texts that do not parse are
// left out.
QList<quint32> ItemGuids(const QTreeWidgetItem* item, int role)
{
    QList<quint32> guids;
    const QStringList texts = item->data(0, role).toStringList();
    for (const QString& text : texts) {
        bool ok = false;
        const quint32 guid = text.toUInt(&ok);
        if (ok)
            guids.append(guid);
    }
    return guids;
}

bool SameKind(const QString& outer, const QString& inner)
{
    // "Analog Inputs" and "analog in" match; "Analog" and "Digital" do not, nor do two texts that
    // hold neither word.
    for (const char* kind : {"analog", "digital"}) {
        const QLatin1String word(kind);
        if (outer.contains(word, Qt::CaseInsensitive) && inner.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

namespace CorvaneTreeItems {

void TreeBranchSetEnabled(QTreeWidgetItem* item, bool enabled)
{
    if (!item)
        return;
    // The flag is written just when it differs, because setFlags notifies the tree even if nothing
    // changes.
    if (enabled && !(item->flags() & Qt::ItemIsEnabled))
        item->setFlags(item->flags() | Qt::ItemIsEnabled);
    for (int i = 0; i < item->childCount(); ++i)
        TreeBranchSetEnabled(item->child(i), enabled);
    if (!enabled && (item->flags() & Qt::ItemIsEnabled))
        item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
}

bool SubtreeHasEnabled(QTreeWidgetItem* item)
{
    if (!item)
        return false;
    if (item->childCount() == 0)
        return item->flags() & Qt::ItemIsEnabled;
    bool any = false;
    // The loop ends at the first enabled child, so branches after it are not visited and keep the
    // flags they had.
    for (int i = 0; i < item->childCount() && !any; ++i)
        any = SubtreeHasEnabled(item->child(i));
    const Qt::ItemFlags flags = any ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled;
    if (flags != item->flags())
        item->setFlags(flags);
    return any;
}

bool ProcessorFoldsLevels(const VexaCache* cache, quint8 processor)
{
    const VexaProcessorDesc* desc = cache ? cache->ProcDescriptorSHMEM(processor) : nullptr;
    if (!desc)
        return false;
    // strnlen bounds the read to the field, so a serial number that fills it without a terminating
    // zero is not overrun.
    const QString serial = QString::fromLatin1(desc->serialNumber, int(strnlen(desc->serialNumber, kVexaLabelLen)));
    return serial.contains(QLatin1String(kFoldingPart));
}

bool FoldRedundantLevel(const VexaCache* cache, QTreeWidgetItem* item, int guidRole,
                        QHash<quint32, QTreeWidgetItem*>& leafByGuid, QList<QTreeWidgetItem*>* items)
{
    if (!item)
        return false;
    const QList<quint32> guids = ItemGuids(item, guidRole);
    // The top byte of a GUID is the processor number: 0x03000012 >> 24 gives 3. The empty test
    // must come first, as first() needs an element.
    if (guids.isEmpty() || !ProcessorFoldsLevels(cache, quint8(guids.first() >> 24)) || item->childCount() != 1)
        return false;
    QTreeWidgetItem* only = item->child(0);
    if (!SameKind(item->text(0), only->text(0)))
        return false;

    // Taken out before the delete below, since deleting a tree item deletes the children it still
    // has.
    const QList<QTreeWidgetItem*> children = only->takeChildren();
    item->removeChild(only);
    // Searched by value because several GUIDs can lead to the same item; erase() returns the next
    // valid iterator.
    for (auto it = leafByGuid.begin(); it != leafByGuid.end();) {
        if (it.value() == only)
            it = leafByGuid.erase(it);
        else
            ++it;
    }
    // A childless level was itself the leaf, so the branch takes over its role. With children, the
    // branch keeps its own check state, and their entries in the hash stay valid because the items
    // are only moved.
    if (children.isEmpty()) {
        item->setData(0, Qt::CheckStateRole, only->data(0, Qt::CheckStateRole));
        for (quint32 guid : ItemGuids(only, guidRole))
            leafByGuid.insert(guid, item);
    }
    if (items)
        items->removeAll(only);
    delete only;
    item->addChildren(children);
    return true;
}

} // namespace CorvaneTreeItems
