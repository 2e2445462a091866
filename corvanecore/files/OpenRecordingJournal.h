// The continuous files of one recording segment while they are open, kept
// in a small file under the user's home folder ("Corvane/openRecordings"),
// so that the files of a recording whose program was killed or crashed can
// be made whole when the file saver next starts.
//
// An NSx or NFx file counts its frames in the header of its open data
// packet, which the writer patches about once a second; a writer that dies
// leaves up to a second of frames after that count, and perhaps part of a
// frame. The journal names each open file and the position of its open
// packet's header: the writer rewrites it whenever a segment begins or a
// new packet begins, and removes it when the segment closes. A journal left
// behind by a process that no longer runs names exactly the files to repair
// (NxxRecInfo::RepairLastPacket).
//
// The recording thread owns a writer's journal; the repair runs on whatever
// thread starts the saver, before that saver records anything. The camera
// recorder keeps the journals of its open videos the same way, in a folder
// of their own.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class OpenRecordingJournal
{
public:
    struct Entry
    {
        QString path;      // absolute path of the open file
        qint64 packetPos;  // file position of its open data packet's header; 0 for a video
    };

    // A journal of this process in that folder (DirPath() by default) that
    // is written with its first Write.
    explicit OpenRecordingJournal(const QString& dirPath = DirPath());
    OpenRecordingJournal(const OpenRecordingJournal&) = delete;
    OpenRecordingJournal& operator=(const OpenRecordingJournal&) = delete;

    // Begins the journal of a new segment; the previous segment's journal
    // stays where it was unless Remove was called, so that files never closed
    // are still repaired.
    void NewSegment();
    // Replaces the journal's contents with these files (written whole or not
    // at all); false when it could not be written. No entries: Remove.
    bool Write(const QList<Entry>& entries);
    // The segment closed: its files are whole and counted.
    void Remove();
    QString Path() const { return mPath; }

    static QString DirPath();
    // The journals in a folder whose process no longer runs; with a suffix,
    // the files of that suffix named the same way ("<pid>-<n><suffix>").
    static QStringList LeftBehind(const QString& dirPath);
    static QStringList LeftBehind(const QString& dirPath, const QString& suffix);
    // A journal's entries, lines that are none left out.
    static QList<Entry> ReadEntries(const QString& journalPath);
    // Repairs the files named by every journal whose process no longer runs,
    // logs one line for each file repaired (and each one that could not
    // be), and removes those journals. Returns the lines logged.
    static QStringList RepairLeftOpen();
    // The same for one journal, whoever left it.
    static QStringList RepairJournal(const QString& journalPath);

private:
    QString mDir;
    QString mPath;
};
