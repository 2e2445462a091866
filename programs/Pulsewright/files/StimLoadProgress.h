// The progress of a long configuration load: whenever the load has worked
// for YieldAfterMs since the program's pending events last ran, they run,
// all but the user's input, so that the window keeps painting and its
// timers (the application's heartbeat among them) keep running while
// nothing else can start, however slowly a busy machine does the work; once
// the reading of the pattern lines has taken a second a modal dialog
// without a way to cancel shows how far it is.
// GUI thread only.
#pragma once

#include <QElapsedTimer>
#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

class StimLoadProgress
{
public:
    // A reading of pattern lines shorter than this shows nothing.
    static constexpr qint64 ShownAfterMs = 1000;
    // The longest stretch of work between two runs of the pending events.
    static constexpr qint64 YieldAfterMs = 20;

    StimLoadProgress(QWidget* parent, const QString& fileName);
    ~StimLoadProgress();
    StimLoadProgress(const StimLoadProgress&) = delete;
    StimLoadProgress& operator=(const StimLoadProgress&) = delete;

    // A small piece of work done (a piece of the file read, a line sorted):
    // the events run when they are due.
    void Tick();
    // The reading of the pattern lines starts: so many of them.
    void Begin(int lines);
    // One of them read; a Tick.
    void LineRead();
    // Closes the dialog.
    void Done();
    bool Shown() const { return mDialog != nullptr; }

private:
    void ShowDialog();

    QWidget* mParent;
    QString mFileName;
    int mLines = 0;
    int mRead = 0;
    bool mReading = false;
    QElapsedTimer mSinceEvents;
    QElapsedTimer mSinceBegin;
    std::unique_ptr<QProgressDialog> mDialog;
};
