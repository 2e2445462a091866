// A recording segment while its files are open, named in a small file
// beside the continuous files' journals (OpenRecordingJournal's folder,
// "<process id>-<n>.recording"): the segment's path without extension and
// its file format. The recording writer begins one when a segment's files
// are named and removes it when they close.
//
// One left behind by a process that no longer runs names a recording whose
// close never came; the file saver's next start (after the continuous
// files' repair) finishes what that close would have done: each EDF+ file
// counts the whole records it holds and ends with the last of them, the NEV
// file ends with its last whole packet, the temporary time index goes, and
// the NEV events of an EDF+ recording are merged into its EDF+ files.
// The user is then told which recordings were interrupted and what their
// files hold. Nothing that a file holds whole is changed.
//
// The merge of the NEV events into the EDF+ files is journaled the same
// way, in phases the journal names: "merge <count>" once the files closed
// whole and wait for it (the close hands the journal over to whoever
// merges: MergeClosed), "merged" once every merged copy is written whole
// and the copies begin to take their originals' places. A merge cut short
// is done again from the recorded files (its partial copies removed) or,
// its copies whole, finished by putting the rest in place; either way the
// next start says so in the recording's report.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "EdfNevMerge.h"
#include "OpenRecordingJournal.h"

class LeftOpenRecording
{
public:
    // What one interrupted recording holds after its repair.
    struct Report
    {
        QString base;          // its path without extension
        QStringList files;     // the names of its files (its cameras' videos too)
        QStringList held;      // per file, in that order: what it holds (may be empty)
        double seconds = 0;    // of data in its files
        QStringList problems;  // what could not be repaired
        // Its files had closed and its NEV events were being merged into
        // its EDF+ files when the program ended.
        bool mergeCutShort = false;
        // The merge this start made or finished: the recording's EDF+ files
        // and its NEV file; merged false when it could not be made (why).
        bool mergeDone = false;
        bool merged = false;
        QString notMerged;
    };

    explicit LeftOpenRecording(const QString& dirPath = OpenRecordingJournal::DirPath());
    LeftOpenRecording(const LeftOpenRecording&) = delete;
    LeftOpenRecording& operator=(const LeftOpenRecording&) = delete;

    // A new segment's files, named from base; false when it could not be
    // written (the recording goes on).
    bool Begin(const QString& base, quint32 fileFormat);
    // The segment's files closed.
    void End();
    // The segment's files closed whole and its count EDF+ files wait for
    // the NEV merge: the journal stays, in its merge phase, for whoever
    // merges in this process (MergeClosed) or the next start; this object
    // forgets it. False when it could not be written (it is removed).
    bool AwaitMerge(int count);
    QString Path() const { return mPath; }

    // The merge of a closed recording, journaled by this process's journal
    // of it (waiting in AwaitMerge); without one it is merged all the same.
    // The journal goes once the merge has ended, whatever its outcome.
    static EdfNevMerge::Result MergeClosed(const QString& base, int count,
                                           const QString& dirPath = OpenRecordingJournal::DirPath());
    // No one in this process merges recordings: their journals go.
    static void DropMerge(const QString& base, const QString& dirPath = OpenRecordingJournal::DirPath());

    // Repairs the recordings named by every such file whose process no
    // longer runs, and removes those files; one report per recording.
    static QList<Report> RepairLeftOpen(const QString& dirPath = OpenRecordingJournal::DirPath());
    static Report Repair(const QString& journalPath);
    // The user's message about one of them (one box each).
    static QString Text(const Report& report);

    // The repairs of single files (false, with why, when it is none of
    // its kind): whole records counted and a partial one cut; whole packets
    // kept.
    static bool RepairEdf(const QString& path, qint64* records, double* seconds, QString* error);
    static bool RepairNev(const QString& path, QString* error);
    // Seconds of data in a continuous file's packets; the time of a NEV
    // file's last whole packet.
    static double ContinuousSeconds(const QString& path);
    // Seconds an EDF+ file's header counts.
    static double EdfSeconds(const QString& path);
    // What a recording file holds, in the user's words ("2.0 s", "97
    // events to 1.9 s"); empty for a file of another kind.
    static QString Holding(const QString& path);
    static double LastEventSeconds(const QString& path);

private:
    QString mDir;
    QString mPath;
    QString mBase;
    quint32 mFormat = 0;
};
