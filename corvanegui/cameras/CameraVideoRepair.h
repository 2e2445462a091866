// Makes whole again the videos of a recording whose program was killed or
// crashed. The recorder's MP4 is fragmented: every reader opens it as a
// crash left it, up to its last whole fragment, but the fragment being
// written may be cut within its frames; an AVI ends in a cut-off frame and
// has no index; an MP4 of an older writer (OpenCV's) has no index at all,
// so no reader opens it. The recorder names the videos it has open in a
// journal (OpenRecordingJournal under "Corvane/openVideos"), and the next
// start repairs the videos that the journals of processes no longer running
// name (CameraRecorder runs RepairLeftOpen on a thread of its own).
//
// A fragmented MP4 keeps its whole fragments byte for byte; a cut fragment
// is shortened to its frames that are whole (its moof rewritten to list
// only them). Otherwise the repair takes the whole frames out of the broken
// file: an older MP4's media data up to the last frame that begins in it,
// behind the stream headers that the same encoder writes at the same size
// and rate (the metadata file's header gives them; a one-frame video
// written here gives the headers); an AVI's frame chunks up to the last one
// that ends in it; it decodes them and writes them into a new file of the
// same format and rate. A video rewritten replaces the broken one once it
// is finished. The metadata file's frame lines end at the frames the video
// holds: the lines of the frames lost stay as comments under a line that
// counts them; and it gets the Time field it never got: the span of the
// frames kept.
//
// Files are read and written through the video plugin; nothing here runs on
// a recording's thread.
#pragma once

#include "LeftOpenRecording.h"

#include <QList>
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
        int frames = 0;        // frames the video holds after the repair
        int lines = 0;         // frame lines its metadata file had
        int lost = 0;          // of those, lines of frames the video does not hold
        double seconds = 0;    // the span of the frames it holds
        QString error;
        // The frames it holds (a whole video: every line's).
        int Held() const { return frames > 0 || lost > 0 ? frames : lines; }
    };
    // A video the repair of the videos left open looked at.
    struct Repaired
    {
        QString path;
        Result result;
    };

    // Where the recorder keeps the journals of its open videos.
    static QString JournalDirPath();

    // One video and the metadata file beside it ("<name>.vmd"). A video that
    // opens (one that was finished) keeps its bytes. Stops early, leaving
    // the broken file as it was, when *stop becomes true.
    static Result Repair(const QString& videoPath, const std::atomic<bool>* stop = nullptr);
    // The videos that every journal of a process no longer running names;
    // logs a line for each video repaired or not and removes the journals
    // done. Returns the lines logged; each video's result in *repaired.
    static QStringList RepairLeftOpen(const std::atomic<bool>* stop = nullptr, QList<Repaired>* repaired = nullptr);
    // The repaired videos among the interrupted recordings' reports: each
    // video and its metadata file, with what it holds, in the report of the
    // recording it belongs to ("<base>_cam<id>.<ext>"), else in a report of
    // its own recording.
    static void AddToReports(const QList<Repaired>& videos, QList<LeftOpenRecording::Report>* reports);
};
