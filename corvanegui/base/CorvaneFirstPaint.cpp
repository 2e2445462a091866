#include "CorvaneFirstPaint.h"

#include <QEvent>
#include <QWindow>
#include <QWidget>

CorvaneFirstPaint::CorvaneFirstPaint(QWidget* window, std::function<void()> then)
    : QObject(window), mThen(std::move(then))
{
    window->installEventFilter(this);
}

void CorvaneFirstPaint::Then(QWidget* window, std::function<void()> then)
{
    if (window->windowHandle() && window->windowHandle()->isExposed()) {
        QMetaObject::invokeMethod(window, std::move(then), Qt::QueuedConnection);
        return;
    }
    new CorvaneFirstPaint(window, std::move(then));
}

bool CorvaneFirstPaint::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        watched->removeEventFilter(this);
        // The window's paint event comes first in its repaint: queued, the
        // function runs once the children are painted and the picture flushed.
        QMetaObject::invokeMethod(
            this,
            [this] {
                const std::function<void()> then = std::move(mThen);
                deleteLater();
                then();
            },
            Qt::QueuedConnection);
    }
    return false;
}
