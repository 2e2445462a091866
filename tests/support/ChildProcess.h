// A program of this build tree run as a child process whose standard output
// is read line by line: the tests wait for the lines it prints and send it
// commands on its standard input.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace TestUtil {

class ChildProcess
{
public:
    ~ChildProcess();
    // Starts build/<kind>/bin/<program>, or the program at an absolute path
    // (TestUtil::AppPath); false when it does not start.
    bool Start(const QString& program, const QStringList& args);
    void Kill();
    // The first line after the mark (read so far or within ms) that starts
    // with the text; empty when none came or the program ended.
    QString WaitLine(const QString& start, int ms);
    // The lines read so far that start with the text.
    int Count(const QString& start);
    // Lines after this call are the ones WaitLine looks at.
    void Mark();
    void Write(const QByteArray& line);
    QProcess& Process() { return mProcess; }
    // Everything printed so far, for a failure message.
    QString All();

private:
    void Read();
    QProcess mProcess;
    QStringList mLines;
    int mSearched = 0;
};

} // namespace TestUtil
