/*
 * Gathers a child's standard output as trimmed lines in one growing list. Waiting, counting and
 * dumping each refill it through Read before they look. Mark moves only the index where WaitLine
 * begins, so Count and All still cover the earlier lines.
 */
#include "ChildProcess.h"

#include "TestUtil.h"

#include <QDir>

#include <algorithm>

namespace TestUtil {

ChildProcess::~ChildProcess()
{
    Kill();
}

bool ChildProcess::Start(const QString& program, const QStringList& args)
{
    mProcess.setProcessChannelMode(QProcess::SeparateChannels);
    mProcess.setStandardErrorFile(QProcess::nullDevice());
    mProcess.start(QDir::isAbsolutePath(program) ? program : BinPath(program), args);
    return mProcess.waitForStarted(10000);
}

void ChildProcess::Kill()
{
    if (mProcess.state() != QProcess::NotRunning) {
        mProcess.kill();
        mProcess.waitForFinished(5000);
    }
}

QString ChildProcess::WaitLine(const QString& start, int ms)
{
    QString found;
    WaitUntil(
        [&] {
            Read();
            // A match does not advance mSearched, so repeating the same wait returns the same line
            // until Mark is called.
            for (int i = mSearched; i < mLines.size(); ++i) {
                if (mLines.at(i).startsWith(start)) {
                    found = mLines.at(i);
                    return true;
                }
            }
            return mProcess.state() == QProcess::NotRunning;
        },
        ms);
    return found;
}

int ChildProcess::Count(const QString& start)
{
    Read();
    return int(std::count_if(mLines.cbegin(), mLines.cend(), [&](const QString& l) { return l.startsWith(start); }));
}

void ChildProcess::Mark()
{
    Read();
    mSearched = mLines.size();
}

void ChildProcess::Write(const QByteArray& line)
{
    mProcess.write(line + '\n');
}

QString ChildProcess::All()
{
    Read();
    return mLines.join(QLatin1Char('\n'));
}

void ChildProcess::Read()
{
    // A partial line stays in the process's buffer until its newline arrives, so prefixes are not
    // compared with half a line.
    while (mProcess.canReadLine())
        mLines << QString::fromLocal8Bit(mProcess.readLine()).trimmed();
}

} // namespace TestUtil
