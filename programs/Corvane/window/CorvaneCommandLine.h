// The main program's command line, read once at start-up: what each option
// asks for, without acting on it. Start-up applies the result (settings,
// log threshold, panel flags); keeping the scan apart lets it be checked
// argument by argument.
//   -l              instrument network on the loopback interface
//   -u / -t         UDP / TCP (-u wins when both are given)
//   -nv             accept processors of any software version for this run
//   -d N            log threshold 0..5 (any argument containing "-d")
//   -suppress DIGITS  leave out the panels of the digits 0..5
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class CorvaneCommandLine
{
public:
    // args: the application's argument list, the program path first.
    explicit CorvaneCommandLine(const QStringList& args);

    bool Loopback() const { return mLoopback; }
    // 0 UDP, 1 TCP, -1 when neither -u nor -t was given.
    int IP4Mode() const { return mIP4Mode; }
    bool IgnoreSoftwareVersion() const { return mIgnoreSwVer; }
    // One value that followed a "-d": its text and its level, -1 when it
    // is no level 0..5.
    struct LevelOption
    {
        QString text;
        int level = -1;
    };
    // Every "-d" value in command-line order, valid or not.
    QList<LevelOption> LevelOptions() const { return mLevelOptions; }
    // The level of the last valid "-d", -1 when there is none.
    int LogLevel() const;
    // The value of the last "-suppress", empty when none.
    QString SuppressOption() const { return mSuppress; }
    // The panel digits 0..5 of the suppress value, in order, repeats kept;
    // other characters are skipped.
    QList<int> SuppressedPanels() const { return mSuppressed; }

private:
    bool mLoopback = false;
    int mIP4Mode = -1;
    bool mIgnoreSwVer = false;
    QList<LevelOption> mLevelOptions;
    QString mSuppress;
    QList<int> mSuppressed;
};
