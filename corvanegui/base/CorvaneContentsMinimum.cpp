/*
 * Sets a widget's minimum height from its layout, once in Keep and again at each LayoutRequest
 * event the filter sees.
 */
#include "CorvaneContentsMinimum.h"

#include <QEvent>
#include <QLayout>
#include <QWidget>

CorvaneContentsMinimum::CorvaneContentsMinimum(QWidget* widget, int floorHeight)
    : QObject(widget), mFloor(floorHeight)
{
}

void CorvaneContentsMinimum::Keep(QWidget* widget, int floorHeight)
{
    auto* keeper = new CorvaneContentsMinimum(widget, floorHeight);
    widget->installEventFilter(keeper);
    keeper->Apply(widget);
}

void CorvaneContentsMinimum::Apply(QWidget* widget) const
{
    QLayout* layout = widget->layout();
    if (!layout)
        return;
    // With a floor of 100, contents needing 140 give 140 and contents needing 60 give 100.
    const int need = qMax(mFloor, layout->minimumSize().height());
    if (widget->minimumHeight() != need)
        widget->setMinimumHeight(need);
}

bool CorvaneContentsMinimum::eventFilter(QObject* watched, QEvent* event)
{
    // The layout recomputes its minimum on demand; the filter runs before
    // the layout acts on the request.
    if (event->type() == QEvent::LayoutRequest && watched->isWidgetType())
        Apply(static_cast<QWidget*>(watched));
    // False passes the event on, so the layout still does its own work.
    return false;
}
