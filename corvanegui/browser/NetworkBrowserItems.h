// Helpers of the signal browser's views for the item data they share: the
// decimal GUID texts that items standing for signals carry in column 0
// under Qt::UserRole, and the ordering of front-end address labels.
#pragma once

#include <QAbstractItemView>
#include <QList>
#include <QString>
#include <QStringList>

class QTreeWidget;
class QTreeWidgetItem;

namespace NetworkBrowserItems {

// Empties a browser tree and gives it the settings every generation
// applies: one 150-pixel column without header, a custom context menu,
// indentation 16, whole-row selection in the given mode.
void ResetTree(QTreeWidget* tree, QAbstractItemView::SelectionMode mode);

// The item's GUID texts parsed back; texts that do not parse, and zero, are
// left out.
QList<quint32> ItemGUIDs(const QTreeWidgetItem* item);
// The first of them, 0 when there is none.
quint32 FirstItemGUID(const QTreeWidgetItem* item);
// GUIDs as decimal texts, in the given order.
QStringList GUIDTexts(const QList<quint32>& guids);

// The sort key of a front-end address label ("A:1 (garrit2)"): its last
// blank-separated word that contains ":"; empty when none does.
QString AddressSortKey(const QString& label);
// The labels in ascending order of their keys, labels with equal keys by
// their text, each label once. Labels without a key come first, or last
// with keylessLast.
QStringList OrderedAddressLabels(QStringList labels, bool keylessLast);

} // namespace NetworkBrowserItems
