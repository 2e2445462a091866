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
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "OpenRecordingJournal.h"

class LeftOpenRecording
{
public:
    // What one interrupted recording holds after its repair.
    struct Report
    {
        QString base;          // its path without extension
        QStringList files;     // the names of its files
        double seconds = 0;    // of data in its files
        QStringList problems;  // what could not be repaired
    };

    explicit LeftOpenRecording(const QString& dirPath = OpenRecordingJournal::DirPath());
    LeftOpenRecording(const LeftOpenRecording&) = delete;
    LeftOpenRecording& operator=(const LeftOpenRecording&) = delete;

    // A new segment's files, named from base; false when it could not be
    // written (the recording goes on).
    bool Begin(const QString& base, quint32 fileFormat);
    // The segment's files closed.
    void End();
    QString Path() const { return mPath; }

    // Repairs the recordings named by every such file whose process no
    // longer runs, and removes those files; one report per recording.
    static QList<Report> RepairLeftOpen(const QString& dirPath = OpenRecordingJournal::DirPath());
    static Report Repair(const QString& journalPath);
    // The user's message about them; empty for none.
    static QString Text(const QList<Report>& reports);

    // The repairs of single files (false, with why, when it is none of
    // its kind): whole records counted and a partial one cut; whole packets
    // kept.
    static bool RepairEdf(const QString& path, qint64* records, double* seconds, QString* error);
    static bool RepairNev(const QString& path, QString* error);
    // Seconds of data in a continuous file's packets; the time of a NEV
    // file's last whole packet.
    static double ContinuousSeconds(const QString& path);
    static double LastEventSeconds(const QString& path);

private:
    QString mDir;
    QString mPath;
};
