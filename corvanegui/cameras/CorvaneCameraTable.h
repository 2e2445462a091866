// The table of camera devices by index, from the environment variable
// CORVANE_CAMERAS. No camera can be plugged into the machines the suite is
// tested on, so, as opxsim stands in for the instruments, synthetic cameras
// stand in for the devices a capture opens by index:
//
//   0=synthetic:640x480@30;1=synthetic:1280x720@29.6,modes=640x480|1280x720,rates=30|20;
//   3=alias:0:1280x720;clockbase=N
//
// Entries are separated by ";". An index (-1 to 9) is a synthetic camera
// ("synthetic:WxH", optionally "@RATE", 30 by default) or an alias of
// another index's camera with a mode of its own ("alias:INDEX", optionally
// ":WxH"). Switches after a comma: "modes=WxH|WxH" and "rates=R|R" (what
// size and rate requests may switch to; 640x480 and the opening mode and
// rate are always listed), "fail-open", "fail-first-read" (the first read
// of every opening), "fail-after=N" (reads fail once the camera has given N
// frames, as an unplugged device), "fail-during=FROM-UNTIL" (reads fail
// from FROM until UNTIL ms after the camera started), "black" (every frame
// all zero bytes); an alias takes only "fail-open" and "fail-first-read".
// "clockbase=N" places the frames on a simulator's time base: N is its
// clockBaseNs, the CLOCK_MONOTONIC time in ns at which its clock read 0.
//
// Unset or empty, captures by index open OpenCV's real devices. Set, real
// devices are never probed: an unlisted index does not open, and -1 (any
// camera) opens the lowest listed index unless -1 has an entry of its own.
// A malformed table is logged once, with the offending entry, and gives no
// cameras.
#pragma once

#include <QList>
#include <QMutex>
#include <QSize>
#include <QString>

struct CorvaneCameraEntry
{
    enum Kind { Synthetic, Alias };

    int index = 0;
    Kind kind = Synthetic;
    // Alias: the index whose camera it shares.
    int target = 0;
    // Synthetic: the mode at opening. Alias: the mode it sets on the camera
    // it shares at its first read (invalid: none of its own).
    QSize mode;
    // Synthetic: the rate at opening, and the modes and rates requests may
    // switch to.
    double rate = 30.0;
    QList<QSize> modes;
    QList<double> rates;
    bool failOpen = false;
    bool failFirstRead = false;
    bool black = false;
    qint64 failAfterFrames = -1;
    qint64 failFromMs = -1;
    qint64 failUntilMs = -1;
    // The entry as written.
    QString text;
};

class CorvaneCameraTable
{
public:
    static const char* const Variable;  // "CORVANE_CAMERAS"

    // Reads a table's text; a malformed one is not valid and has no entries.
    static CorvaneCameraTable Parse(const QString& text);

    // The table of this process's environment, read at the first call (and
    // after Reload); a malformed one is logged then, once.
    static CorvaneCameraTable Current();
    // Reads the environment again at the next Current().
    static void Reload();

    // False when the text is empty: captures open real devices.
    bool IsSet() const { return mSet; }
    bool IsValid() const { return mError.isEmpty(); }
    // Why the table is malformed, and the entry that is.
    QString Error() const { return mError; }
    QString ErrorEntry() const { return mErrorEntry; }

    // The entry listed for the index, or null.
    const CorvaneCameraEntry* Entry(int index) const;
    // The index a capture of index opens: itself when listed; for -1
    // without an entry, the lowest listed index; -2 when none.
    int Resolve(int index) const;
    QList<int> Indices() const;

    bool HasClockBase() const { return mClockBaseNs >= 0; }
    qint64 ClockBaseNs() const { return mClockBaseNs; }

private:
    bool ParseEntry(const QString& text);
    bool Fail(const QString& entry, const QString& reason);

    bool mSet = false;
    QString mError;
    QString mErrorEntry;
    QList<CorvaneCameraEntry> mEntries;
    qint64 mClockBaseNs = -1;
};
