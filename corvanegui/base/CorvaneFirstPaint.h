// Runs a function once, right after a window's first paint has finished. A
// window is painted only once it is mapped and exposed, so that is the moment
// the user first sees it: start-up work that adds nothing to that first
// picture waits for it, and the start-up log says when the window was really
// shown rather than when it was asked to show. GUI thread only; the watcher
// is a child of the window and deletes itself once it has run.
#pragma once

#include <QObject>

#include <functional>

class QWidget;

class CorvaneFirstPaint : public QObject
{
public:
    // `window` is a top-level window; `then` runs from the event loop after
    // its first paint, or at the next pass when it is already on screen.
    static void Then(QWidget* window, std::function<void()> then);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CorvaneFirstPaint(QWidget* window, std::function<void()> then);

    std::function<void()> mThen;
};
