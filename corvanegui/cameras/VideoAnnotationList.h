// The annotated frames of a recorded camera video as a table (frame,
// processor clock, note and the two scores), from the video metadata file
// (.vmd) that the playback viewer reports; picking a row asks for its
// frame. It owns the VideoMetadata that the annotation editor edits, and
// rebuilds the table whenever the annotations change or the file is saved.
//
// Frames are the playback viewer's numbers: the record numbered r holds
// the viewer's frame r + 1 (the file's (r + 1)-th frame), so the table
// shows and asks for r + 1, and follows the viewer's frame n on record
// n - 1.
//
// GUI thread only.
#pragma once

#include "VideoMetadata.h"

#include <QItemSelection>
#include <QMetaObject>
#include <QWidget>

class Ui_VideoAnnotationList;

class VideoAnnotationList : public QWidget
{
    Q_OBJECT
public:
    explicit VideoAnnotationList(QWidget* parent = nullptr);
    ~VideoAnnotationList() override;

    // The metadata shown here, for the editor.
    VideoMetadata* Metadata() { return &mMetadata; }

    void SetConnected(bool connected);
    void UpdateUI();

public slots:
    void SetEnabled(bool isPlaying);
    void OnFrameChange(int frameNo);
    void OnFileLoaded(QString filePath);
    void OnSelectionChanged(QItemSelection cur, QItemSelection prev);
    void OnNotesChanged();

signals:
    // The viewer frame picked in the table; -1 when the selection became
    // empty.
    void FrameChanged(int frameNo);

private:
    void ConnectSelection(bool connected);
    // The record number shown in a row; -1 for none.
    int RecordOfRow(int row) const;

    VideoMetadata mMetadata;
    Ui_VideoAnnotationList* mUi;
    QMetaObject::Connection mNotesConnection;
    QMetaObject::Connection mSelectionConnection;
};
