// A widget as the user sees it, saved for a look when CORVANE_SCREENSHOT_DIR
// is set (header only: the widget tests link Qt5::Widgets, the test
// utilities do not).
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>
#include <QWidget>

namespace TestUtil {

inline void Screenshot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // Layouts settle through posted events.
    QCoreApplication::sendPostedEvents();
    // On an X display the screen's pixels are taken, GL views included,
    // which QWidget::grab renders black; the window is cropped to the
    // widget. Offscreen there is no screen to read.
    QPixmap shot;
    QWidget* window = widget->window();
    if (QGuiApplication::platformName() == QLatin1String("xcb") && widget->isVisible() && window->screen()) {
        const QPoint at = widget->mapTo(window, QPoint(0, 0));
        shot = window->screen()->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height());
    }
    if (shot.isNull())
        shot = widget->grab();
    shot.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace TestUtil
