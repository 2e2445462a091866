// A widget as the user sees it, saved for a look when CORVANE_SCREENSHOT_DIR
// is set (header only: the widget tests link Qt5::Widgets, the test
// utilities do not).
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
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
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace TestUtil
