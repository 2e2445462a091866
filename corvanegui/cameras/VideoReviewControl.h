// The panel on which a recorded camera video is reviewed: a file bar to
// choose a video (.avi or .mp4 with its .vmd beside it), the playback
// viewer with the annotation editor under it, and the annotation list
// beside them. It wires the three so that they agree on the loaded file
// and the current frame, and shows the editor and list only while a video
// is loaded. The file dialog goes through the prompt.
//
// GUI thread only. The three widgets are children of the form's panes.
#pragma once

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QWidget>

class Ui_VideoReviewControl;
class VideoAnnotationEditor;
class VideoAnnotationList;
class VideoPlaybackViewer;

class VideoReviewControl : public QWidget
{
    Q_OBJECT
public:
    explicit VideoReviewControl(QWidget* parent = nullptr);
    ~VideoReviewControl() override;

    void SetConnected(bool connected);
    void UpdateUI();

    VideoPlaybackViewer* Viewer() const { return mViewer; }
    VideoAnnotationEditor* Editor() const { return mEditor; }
    VideoAnnotationList* List() const { return mList; }
    // The video loaded through the file bar; empty when none.
    QString CurrentFilePath() const { return mCurrentFilePath; }

protected slots:
    void OnFileSelect();

private:
    VideoPlaybackViewer* mViewer;
    VideoAnnotationEditor* mEditor;
    VideoAnnotationList* mList;
    QString mCurrentFilePath;
    Ui_VideoReviewControl* mUi;
    QList<QMetaObject::Connection> mConnections;
};
