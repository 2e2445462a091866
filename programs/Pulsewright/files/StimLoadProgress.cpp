#include "StimLoadProgress.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include <algorithm>

StimLoadProgress::StimLoadProgress(QWidget* parent, const QString& fileName) : mParent(parent), mFileName(fileName)
{
    mSinceEvents.start();
}

StimLoadProgress::~StimLoadProgress()
{
    Done();
}

void StimLoadProgress::Tick()
{
    // By the clock, not by the amount done: on a loaded machine the same
    // lines take many times as long.
    if (mSinceEvents.elapsed() < YieldAfterMs)
        return;
    if (mReading && !mDialog && mSinceBegin.elapsed() >= ShownAfterMs)
        ShowDialog();
    if (mDialog)
        mDialog->setValue(std::min(mRead, mLines));
    // Timers and painting, not the user's clicks and keys: nothing else
    // starts in the middle of a load.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    mSinceEvents.start();
}

void StimLoadProgress::Begin(int lines)
{
    mLines = lines;
    mRead = 0;
    mReading = true;
    mSinceBegin.start();
}

void StimLoadProgress::LineRead()
{
    ++mRead;
    Tick();
}

void StimLoadProgress::ShowDialog()
{
    mDialog = std::make_unique<QProgressDialog>(
        QStringLiteral("Loading %1 (%2 pattern lines)...").arg(mFileName).arg(mLines), QString(), 0,
        std::max(mLines, 1), mParent);
    mDialog->setWindowTitle(QStringLiteral("Stim Configuration"));
    mDialog->setWindowModality(Qt::ApplicationModal);
    mDialog->setCancelButton(nullptr);
    mDialog->setMinimumDuration(0);
    mDialog->setAutoClose(false);
    mDialog->setAutoReset(false);
    mDialog->show();
}

void StimLoadProgress::Done()
{
    mReading = false;
    if (!mDialog)
        return;
    mDialog->close();
    mDialog.reset();
}
