// One line of a video metadata file (.vmd): a video frame's number, its
// processor-clock time relative to the recording's start, the intervals to
// the previous frame on the processor clock and on the recorder's timer, its
// encoding time, and a reviewer's annotation (a note and key=value pairs).
//
// The line's layout is fixed-width statistics (59 characters when the
// numbers fit), then, when annotated, "    ||   " and the note, then
// "    ||   " and the pairs " key=value " in key order. The static
// formatters read nothing but their arguments and Sep, so the camera
// recorder's thread uses them freely; the objects themselves belong to the
// GUI thread of the program that shows them.
//
// Comment lines among the frame lines ("# Estimated Clock: [from frame N]"
// and "#  Measured Clock: [from frame N]", ClockLine) tell where the
// clocks were estimated; readers take them for header lines.
//
// What a reviewer stores is kept to what the line can carry back: CR, LF and
// TAB become spaces, "||" collapses to "|", characters outside Latin-1 become
// "?", notes are trimmed, and spaces and "=" in keys and values become "_".
#pragma once

#include <QMap>
#include <QObject>
#include <QString>

class VideoFrameMetadata : public QObject
{
    Q_OBJECT
public:
    static QString Sep;  // "||", the section separator

    explicit VideoFrameMetadata(QObject* parent = nullptr);
    VideoFrameMetadata(int frameNo, unsigned int procClock, float procDt, float sysDt, float compressionDt,
                       QString note, QMap<QString, QString> pairs, QObject* parent = nullptr);

    // The two column header lines, each with its "\n".
    static QString ColumnHeaders();
    // The statistics section alone, as the recorder writes it (no line end).
    static QString ToString(int frameNo, unsigned int procClock, float procDt, float sysDt, float compressionDt);
    // A full line (no line end).
    static QString ToString(int frameNo, unsigned int procClock, float procDt, float sysDt, float compressionDt,
                            const QString& note, const QMap<QString, QString>& pairs);
    QString ToString() const;
    // A new frame without parent (the caller owns it), or null for a line
    // that is not a frame; errors are logged as warnings.
    static VideoFrameMetadata* FromString(QString line);

    // A metadata file's Time field for a duration: "hh:mm:ss", the hours
    // wrapping after 24.
    static QString DurationText(quint32 ms);
    // The comment line (no line end) that goes before the frame line where
    // the clocks turn estimated (no processor time heard around the
    // frames' capture: an instrument silent, the recording program held)
    // or measured again. Each names its frame, so it tells where it belongs
    // also after a save has moved it up with the header lines.
    static QString ClockLine(bool estimated, int frameNo);

    // Text as SetNote and SetVal store it.
    static QString CleanNote(const QString& note);
    static QString CleanPairText(const QString& text);

    bool HasNotes() const;
    QString Val(const QString& key) const;
    void SetVal(const QString& key, const QString& value);
    void SetNote(const QString& note);

    int FrameNo() const { return mFrameNo; }
    unsigned int ProcClock() const { return mProcClock; }
    float ProcDt() const { return mProcDt; }
    float SysDt() const { return mSysDt; }
    float CompressionDt() const { return mCompressionDt; }
    QString Note() const { return mNote; }
    QMap<QString, QString> Pairs() const { return mPairs; }

signals:
    void NoteChanged(QString prevNote, QString newNote);
    void ValChanged(QString key, QString prevVal, QString newVal);

private:
    int mFrameNo = 0;
    unsigned int mProcClock = 0;
    float mProcDt = 0;
    float mSysDt = 0;
    float mCompressionDt = 0;
    QString mNote;
    QMap<QString, QString> mPairs;
};
