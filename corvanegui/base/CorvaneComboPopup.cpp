#include "CorvaneComboPopup.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFontMetricsF>
#include <QIcon>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QStyle>

#include <cmath>

CorvaneComboPopup::CorvaneComboPopup(QComboBox* combo) : QObject(combo), mCombo(combo) {}

void CorvaneComboPopup::FitToItems(QComboBox* combo)
{
    if (!combo || combo->findChild<CorvaneComboPopup*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    // The items drawn as a view draws them: the menu-like delegate the
    // toolkit gives a box under a style sheet elides an item to a width of
    // its own reckoning, however wide the list.
    combo->setItemDelegate(new QStyledItemDelegate(combo));
    // The list's container is made with the view and stays for the box's life.
    QWidget* container = combo->view()->parentWidget();
    if (container)
        container->installEventFilter(new CorvaneComboPopup(combo));
}

int CorvaneComboPopup::ItemsWidth(const QComboBox* combo)
{
    const QAbstractItemView* view = combo->view();
    const QAbstractItemModel* model = combo->model();
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    int widest = 0;
    for (int row = 0; row < model->rowCount(combo->rootModelIndex()); ++row) {
        const QModelIndex index = model->index(row, combo->modelColumn(), combo->rootModelIndex());
        const QVariant font = index.data(Qt::FontRole);
        const QFontMetricsF fm(font.canConvert<QFont>() ? font.value<QFont>() : view->font());
        int width = int(std::ceil(fm.horizontalAdvance(index.data(Qt::DisplayRole).toString())));
        if (!index.data(Qt::DecorationRole).isNull())
            width += combo->iconSize().width() + 2 * margin;
        widest = qMax(widest, width);
    }
    // The delegate's margins, and a little air.
    return widest + 2 * margin + 4;
}

void CorvaneComboPopup::Widen(QWidget* container) const
{
    const QAbstractItemView* view = mCombo->view();
    // What surrounds the items: the container's frame, the view's and a
    // scroll bar, as the list is laid out now. The items' own width as their
    // delegate lays them out (a menu-like list puts a check column and
    // margins around the text), and never less than their texts.
    const int chrome = container->width() - view->viewport()->width();
    const int items = qMax(ItemsWidth(mCombo), view->sizeHintForColumn(mCombo->modelColumn()));
    const int need = items + chrome;
    if (need <= container->width())
        return;
    QRect geometry = container->geometry();
    geometry.setWidth(need);
    if (const QScreen* screen = mCombo->screen()) {
        const QRect room = screen->availableGeometry();
        if (geometry.right() > room.right())
            geometry.moveRight(room.right());
        if (geometry.left() < room.left())
            geometry.moveLeft(room.left());
    }
    container->setGeometry(geometry);
}

bool CorvaneComboPopup::eventFilter(QObject* watched, QEvent* event)
{
    // Shown after the box placed it: widened before it is first drawn.
    if (event->type() == QEvent::Show && watched->isWidgetType())
        Widen(static_cast<QWidget*>(watched));
    return false;
}
