// Makes whole again the videos of a recording whose program was killed or
// crashed. OpenCV's MP4 writer writes a file's index only when it finishes
// the file, so such a file holds its frames but no reader opens it; an AVI
// ends in a cut-off frame and has no index. The recorder names the videos
// it has open in a journal (OpenRecordingJournal under "Corvane/openVideos"),
// and the next start repairs the videos that the journals of processes no
// longer running name (CameraRecorder runs RepairLeftOpen on a thread of its
// own).
//
// A repair takes the whole frames out of the broken file: an MP4's media
// data up to the last frame that begins in it, behind the stream headers
// that the same encoder writes at the same size and rate (the metadata
// file's header gives them; a one-frame video written here gives the
// headers); an AVI's frame chunks up to the last one that ends in it. It
// decodes them and writes them into a new file of the same format and rate,
// which replaces the broken one once it is finished. The metadata file keeps
// all its lines (one per frame encoded, a few more than the file kept) and
// gets the Time field it never got: the span of the frames kept.
//
// Files are read and written through the video plugin; nothing here runs on
// a recording's thread.
#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

class CameraVideoRepair
{
public:
    struct Result
    {
        bool ok = false;       // the video opens whole and its Time is written
        bool changed = false;  // the video was rewritten
        int frames = 0;        // frames written into the rewritten video
        int lines = 0;         // frame lines of its metadata file
        QString error;
    };

    // Where the recorder keeps the journals of its open videos.
    static QString JournalDirPath();

    // One video and the metadata file beside it ("<name>.vmd"). A video that
    // opens (one that was finished) keeps its bytes. Stops early, leaving
    // the broken file as it was, when *stop becomes true.
    static Result Repair(const QString& videoPath, const std::atomic<bool>* stop = nullptr);
    // The videos that every journal of a process no longer running names;
    // logs a line for each video repaired or not and removes the journals
    // done. Returns the lines logged.
    static QStringList RepairLeftOpen(const std::atomic<bool>* stop = nullptr);
};
