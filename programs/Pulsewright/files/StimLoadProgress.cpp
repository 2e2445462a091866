#include "StimLoadProgress.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include <algorithm>

StimLoadProgress::StimLoadProgress(QWidget* parent, const QString& fileName, int lines)
    : mParent(parent), mFileName(fileName), mLines(lines)
{
    mClock.start();
}

StimLoadProgress::~StimLoadProgress()
{
    Done();
}

void StimLoadProgress::LineRead()
{
    ++mRead;
    if (mRead % LinesPerStep != 0)
        return;
    if (!mDialog && mClock.elapsed() >= ShownAfterMs) {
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
    if (mDialog)
        mDialog->setValue(std::min(mRead, mLines));
    // Timers and painting, not the user's clicks and keys: nothing else
    // starts in the middle of a load.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void StimLoadProgress::Done()
{
    if (!mDialog)
        return;
    mDialog->close();
    mDialog.reset();
}
