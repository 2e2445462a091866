#include "CorvaneItemText.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QIcon>
#include <QListView>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <cmath>

namespace {

QStyleOptionViewItem ItemOption(const QAbstractItemView* view, const QModelIndex& index)
{
    QStyleOptionViewItem opt;
    opt.initFrom(view);
    opt.rect = view->visualRect(index);
    const QVariant font = index.data(Qt::FontRole);
    opt.font = font.isValid() ? font.value<QFont>() : view->font();
    opt.fontMetrics = QFontMetrics(opt.font);
    opt.text = index.data(Qt::DisplayRole).toString();
    opt.features |= QStyleOptionViewItem::HasDisplay;
    // An icon view puts the icon above the text, which has the cell's width.
    const auto* list = qobject_cast<const QListView*>(view);
    if (list && list->viewMode() == QListView::IconMode)
        opt.decorationPosition = QStyleOptionViewItem::Top;
    const QVariant decoration = index.data(Qt::DecorationRole);
    if (!decoration.isNull()) {
        // As the delegate sizes it: the icon's own size within the view's.
        opt.features |= QStyleOptionViewItem::HasDecoration;
        const int small = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
        opt.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(small, small);
        if (decoration.canConvert<QIcon>())
            opt.decorationSize = decoration.value<QIcon>().actualSize(opt.decorationSize);
    }
    return opt;
}

} // namespace

namespace CorvaneItemText {

QRect TextRect(const QAbstractItemView* view, const QModelIndex& index)
{
    const QStyleOptionViewItem opt = ItemOption(view, index);
    if (opt.rect.isEmpty())
        return QRect();
    return view->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
}

int TextNeed(const QAbstractItemView* view, const QModelIndex& index)
{
    const QStyleOptionViewItem opt = ItemOption(view, index);
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    // The delegate lays the text out at fractional widths: a text a part of
    // a pixel wider than its room is elided.
    return int(std::ceil(QFontMetricsF(opt.font).horizontalAdvance(opt.text))) + 2 * margin;
}

int TextEnd(const QAbstractItemView* view, const QModelIndex& index)
{
    return TextRect(view, index).left() + TextNeed(view, index);
}

} // namespace CorvaneItemText
