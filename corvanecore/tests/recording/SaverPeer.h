// The saver peer (filesaver_peer) run as a child process of a test: started
// in one of its modes, its lines awaited within a time limit, and killed if
// the test ends while it still runs.
#pragma once

#include "TestUtil.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

struct SaverPeer
{
    ~SaverPeer()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Starts it and waits for "ready".
    bool Start(const QStringList& args)
    {
        process.start(TestUtil::BinPath(QStringLiteral("filesaver_peer")), args);
        return process.waitForStarted(10000) && WaitLine("ready", 20000);
    }
    // Reads lines until one equals line or ms have passed.
    bool WaitLine(const QByteArray& line, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (process.canReadLine() && process.readLine().trimmed() == line)
                return true;
            if (!process.canReadLine())
                process.waitForReadyRead(50);
        }
        return false;
    }
    // A block-mode change, answered "ok" once made.
    bool Command(const QByteArray& line)
    {
        process.write(line + "\n");
        return WaitLine("ok", 10000);
    }
    QProcess process;
};
