// Where a view's item draws its text, as the view's style lays the cell
// out: the text rectangle of the item's delegate (after the decoration)
// and the width the text needs there. A view whose items set a size hint
// of their own (the instrument tree sets one for every row's height) tells
// nothing of their text's width through sizeHintForColumn; this does.
#pragma once

#include <QModelIndex>
#include <QRect>

class QAbstractItemView;

namespace CorvaneItemText {

// The rectangle in the viewport where the item's text goes (empty for an
// item that is not laid out).
QRect TextRect(const QAbstractItemView* view, const QModelIndex& index);
// The text's width with the delegate's margins: wider than its text
// rectangle, the delegate elides it.
int TextNeed(const QAbstractItemView* view, const QModelIndex& index);
// The viewport x at which the item's whole text would end.
int TextEnd(const QAbstractItemView* view, const QModelIndex& index);

} // namespace CorvaneItemText
