/*
 * Routes Qt's log messages into one process-wide list while a LogCapture lives: the constructor
 * empties the list and swaps in a handler, the destructor puts the previous handler back. One
 * mutex guards the list, since threads may log while a test reads.
 */
#include "ProtocolFixtures.h"

#include <QMutex>

namespace {
QMutex gMutex;
QStringList gLines;
QtMessageHandler gPrevious = nullptr;

void Handler(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    QMutexLocker lock(&gMutex);
    gLines << msg;
}
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&gMutex);
    gLines.clear();
    gPrevious = qInstallMessageHandler(Handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(gPrevious);
}

int LogCapture::Count(const QString& fragment) const
{
    QMutexLocker lock(&gMutex);
    int n = 0;
    for (const QString& line : qAsConst(gLines))
        n += line.contains(fragment) ? 1 : 0;
    return n;
}

QStringList LogCapture::Lines() const
{
    QMutexLocker lock(&gMutex);
    return gLines;
}
