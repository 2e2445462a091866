/*
 * Keeps the item data format that the browser's trees share in one place: column 0 holds a list of
 * decimal texts, which GUIDTexts produces and ItemGUIDs and FirstItemGUID parse back.
 * OrderedAddressLabels sorts labels by the key that AddressSortKey cuts out of each one. The
 * functions hold no state of their own, and ResetTree alone alters a widget.
 */
#include "NetworkBrowserItems.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <vector>

namespace NetworkBrowserItems {

namespace {

constexpr int kColumnWidth = 150;
constexpr int kIndentation = 16;

} // namespace

void ResetTree(QTreeWidget* tree, QAbstractItemView::SelectionMode mode)
{
    // clear() deletes the items, so a caller must not use item pointers it stored earlier once
    // this has run.
    tree->clear();
    tree->setColumnCount(1);
    tree->setColumnWidth(0, kColumnWidth);
    tree->setHeaderHidden(true);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setIndentation(kIndentation);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSelectionMode(mode);
}

QList<quint32> ItemGUIDs(const QTreeWidgetItem* item)
{
    QList<quint32> guids;
    if (!item)
        return guids;
    const QStringList texts = item->data(0, Qt::UserRole).toStringList();
    guids.reserve(texts.size());
    for (const QString& text : texts) {
        // toUInt gives 0 for a text that is no number, so the one test below drops both cases:
        // "12", "x", "0" yields just 12.
        const quint32 guid = text.toUInt();
        if (guid != 0)
            guids.append(guid);
    }
    return guids;
}

quint32 FirstItemGUID(const QTreeWidgetItem* item)
{
    if (!item)
        return 0;
    const QStringList texts = item->data(0, Qt::UserRole).toStringList();
    return texts.isEmpty() ? 0 : texts.first().toUInt();
}

QStringList GUIDTexts(const QList<quint32>& guids)
{
    QStringList texts;
    texts.reserve(guids.size());
    for (quint32 guid : guids)
        texts.append(QString::number(guid));
    return texts;
}

QString AddressSortKey(const QString& label)
{
    const QStringList words = label.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (auto it = words.crbegin(); it != words.crend(); ++it) {
        if (it->contains(QLatin1Char(':')))
            return *it;
    }
    return QString();
}

QStringList OrderedAddressLabels(QStringList labels, bool keylessLast)
{
    labels.removeDuplicates();
    struct Keyed
    {
        QString key;
        QString label;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(labels.size()));
    for (const QString& label : qAsConst(labels))
        keyed.push_back({AddressSortKey(label), label});
    std::sort(keyed.begin(), keyed.end(), [keylessLast](const Keyed& a, const Keyed& b) {
        if (keylessLast && a.key.isEmpty() != b.key.isEmpty())
            return b.key.isEmpty();
        // Keys compare as text, not as numbers: "A:10" comes before "A:2".
        if (a.key != b.key)
            return a.key < b.key;
        return a.label < b.label;
    });
    QStringList ordered;
    ordered.reserve(labels.size());
    for (const Keyed& k : keyed)
        ordered.append(k.label);
    return ordered;
}

} // namespace NetworkBrowserItems
