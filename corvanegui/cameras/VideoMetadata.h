// A loaded video metadata file (.vmd): its header lines as text, its frame
// lines as VideoFrameMetadata objects in file order (owned), and an index of
// the annotated ones by frame number, kept current as notes and pairs
// change. The review panel loads a file, edits annotations and saves it
// back. GUI thread only.
//
// The file is read one byte per character (Latin-1); a line that is not a
// frame is logged and dropped. A save writes the header lines first, then
// every frame line rewritten from its object, through a temporary file that
// replaces the file only once it is complete.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class VideoFrameMetadata;

class VideoMetadata : public QObject
{
    Q_OBJECT
public:
    explicit VideoMetadata(QObject* parent = nullptr);
    ~VideoMetadata() override;

    // Loads the file whatever its suffix; false (and empty) when it is
    // missing or cannot be read.
    bool SetFile(QString path);
    // True once the loaded file has been replaced by the current state.
    bool SaveToFile();
    void Clear();

    QString FileName() const { return mFileName; }
    QString HeaderText() const { return mHeader; }
    int FrameCount() const { return mFrames.size(); }
    // By position in the file; null outside the list.
    VideoFrameMetadata* FrameData(int index) const;
    // The annotated frame with that number, or null.
    VideoFrameMetadata* Annotation(int frameNo) const;
    QList<int> AnnotatedFrameNos() const;
    // The number at that position of AnnotatedFrameNos, or -1.
    int AnnotationFrameNo(int index) const;
    // The position of frameNo in AnnotatedFrameNos, or -1.
    int AnnotationIndex(int frameNo) const;

    void OnFrameChanged(VideoFrameMetadata* frame);

public slots:
    void OnNoteChanged(QString prevNote, QString newNote);
    void OnValChanged(QString key, QString prevVal, QString newVal);

signals:
    void FileLoaded(QString file);
    void NotesChanged();

private:
    void OnSenderChanged();

    QString mFileName;
    QList<VideoFrameMetadata*> mFrames;
    QHash<int, VideoFrameMetadata*> mAnnotations;
    QString mHeader;
};
