// A program's window driven the way a user drives it: through xdotool on the
// X display, found by the program's process id and its title, then clicked,
// typed to and keyed. xdotool is in scripts/debian-packages.txt.
#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

namespace TestUtil {

class WindowDriver
{
public:
    explicit WindowDriver(qint64 pid);
    bool Available() const { return !mTool.isEmpty(); }

    // Waits up to ms for the largest visible window of the process whose
    // title matches the regular expression and whose area is at least
    // minArea; later calls act on it.
    bool Find(const QString& title, int minArea, int ms);
    // Where the X server has the window found (empty when none).
    QRect Geometry();

    // The process's visible windows (a popup menu is one).
    int VisibleWindows();
    // The process's popup menus that show. Counting windows cannot tell
    // one: a page shown for the first time maps native child windows, and
    // a dialog is a window too.
    int PopupMenus();

    // A click (button 1 left, 3 right) at a point of the window, raised
    // above the others first.
    bool Click(int x, int y, int button = 1);
    // Two left clicks 80 ms apart, as a user's double-click.
    bool DoubleClick(int x, int y);
    // Text and keys to the window that has the keyboard focus.
    bool Type(const QString& text);
    bool Key(const QString& key);
    // A key sent to the window found, whether it has the focus or not.
    bool KeyToWindow(const QString& key);
    // Waits up to ms until the window found has the keyboard focus: keys
    // typed to a window that has just mapped would go elsewhere.
    bool WaitFocused(int ms);

private:
    bool Run(const QStringList& args, QByteArray* out = nullptr);
    // A user's step (click, keys, text): its failure is printed with the
    // test's output, next to the assertion that stops on it.
    bool Act(const QStringList& args);
    void ReportWindows(const QString& title);
    // The ids of the process's visible windows.
    QList<QByteArray> VisibleIds();

    qint64 mPid;
    QString mTool;
    QString mWindow;
    QString mLastError;
};

} // namespace TestUtil
