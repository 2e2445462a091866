// The progress of a long configuration load: every few hundred lines the
// program's pending events run, all but the user's input, so that the
// window keeps painting and its timers (the application's heartbeat among
// them) keep running while nothing else can start; once the load has taken
// a second a modal dialog without a way to cancel shows how far it is.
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
    // Loads shorter than this show nothing.
    static constexpr qint64 ShownAfterMs = 1000;
    // Lines between two moves of the dialog (and two looks at the clock).
    static constexpr int LinesPerStep = 256;

    StimLoadProgress(QWidget* parent, const QString& fileName, int lines);
    ~StimLoadProgress();
    StimLoadProgress(const StimLoadProgress&) = delete;
    StimLoadProgress& operator=(const StimLoadProgress&) = delete;

    void LineRead();
    // Closes the dialog.
    void Done();
    bool Shown() const { return mDialog != nullptr; }

private:
    QWidget* mParent;
    QString mFileName;
    int mLines;
    int mRead = 0;
    QElapsedTimer mClock;
    std::unique_ptr<QProgressDialog> mDialog;
};
