// What the video tests share: the camera table of one test, a test clock
// set for one test, reading a frame's serial, and running the machine's
// ffprobe and ffmpeg.
#pragma once

#include "CorvaneCameraTable.h"
#include "CorvaneFrameCode.h"
#include "CorvaneVideoClock.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <opencv2/core/mat.hpp>

#include <cstdint>

// Sets CORVANE_CAMERAS for one test; unset again afterwards.
class CameraTableScope
{
public:
    explicit CameraTableScope(const QByteArray& text) { Set(text); }
    ~CameraTableScope()
    {
        qunsetenv(CorvaneCameraTable::Variable);
        CorvaneCameraTable::Reload();
    }
    void Set(const QByteArray& text)
    {
        qputenv(CorvaneCameraTable::Variable, text);
        CorvaneCameraTable::Reload();
    }
};

// The synthetic cameras opened in its life run on a test clock that starts
// at a whole second and jumps to whatever time a read waits for.
class ManualClockScope
{
public:
    static constexpr qint64 kStartNs = 1000000000LL;
    ManualClockScope() : mBefore(CorvaneVideoClock::SetCurrent(&mClock)) {}
    ~ManualClockScope() { CorvaneVideoClock::SetCurrent(mBefore); }
    CorvaneManualVideoClock& Clock() { return mClock; }
    qint64 SinceStartNs() { return mClock.NowNs() - kStartNs; }

private:
    CorvaneManualVideoClock mClock{kStartNs};
    CorvaneVideoClock* mBefore;
};

// The serial of a frame whose two codes agree; -1 otherwise.
inline int64_t SerialOf(const cv::Mat& frame)
{
    const CorvaneFrameCode::Reading r = CorvaneFrameCode::Read(frame);
    return r.Whole() ? int64_t(r.top) : -1;
}

// Runs a tool of the machine to its end (bounded); its standard output, or
// its standard error when it failed.
inline QByteArray RunTool(const QString& tool, const QStringList& args, bool* ok)
{
    *ok = false;
    const QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty())
        return "no " + tool.toUtf8() + " on this machine (scripts/debian-packages.txt lists ffmpeg)";
    QProcess p;
    p.start(path, args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        return tool.toUtf8() + " did not finish";
    }
    *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return *ok ? p.readAllStandardOutput() : p.readAllStandardError();
}
