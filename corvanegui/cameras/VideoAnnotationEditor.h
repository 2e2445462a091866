// Edits the annotation of the playback viewer's current frame: a free note
// and two short scores ("key1", "key2") in the frame's record of the video
// metadata, written back to the .vmd file by Save. Leaving a frame with
// edits not saved asks whether to keep them (through the prompt); play's
// "no frame" drops them silently.
//
// The viewer's frame n is the file's n-th frame, whose record is number
// n - 1 (the line whose processor clock places it); frame 0 (no picture
// yet) edits no record. The metadata belongs to the annotation list.
//
// GUI thread only.
#pragma once

#include <QList>
#include <QMetaObject>
#include <QWidget>

class Ui_VideoAnnotationEditor;
class VideoFrameMetadata;
class VideoMetadata;

class VideoAnnotationEditor : public QWidget
{
    Q_OBJECT
public:
    VideoAnnotationEditor(VideoMetadata* metadata, QWidget* parent = nullptr);
    ~VideoAnnotationEditor() override;

    void SetConnected(bool connected);
    // The viewer frame edited; -1 for none.
    int EditedFrameNumber() const { return mEditedFrameNo; }

public slots:
    void SetEnabled(bool isPlaying);
    void OnFrameChange(int frameNo);
    void OnFileLoaded(QString filePath);
    void Save();
    void Clear();
    void Reset();

private:
    VideoFrameMetadata* EditedRecord() const;
    bool HasUnsavedEdits() const;
    // The unsaved-changes box: true for "Keep Changes".
    static bool AskKeepChanges();

    int mEditedFrameNo = -1;
    VideoMetadata* mMetadata;
    Ui_VideoAnnotationEditor* mUi;
    QList<QMetaObject::Connection> mConnections;
};
