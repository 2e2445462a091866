// Plays back one recorded camera video (.avi or .mp4) that has its video
// metadata file (.vmd, same base name) beside it: one decoded frame at a
// time in a label, with play/pause, skips, go-to and a position slider.
// The file is never positioned directly: a seek reopens it and reads
// forward (grabbing every frame but the target), since recorded files have
// no reliable index to jump by.
//
// Frame numbers count the frames taken from the file since it was opened:
// n is the n-th frame of the file (its metadata record n - 1), 0 means none
// taken yet; FrameChanged carries them, -1 when play starts (no current
// frame while playing). The viewer does not read the metadata file; it only
// insists that it exists and hands its path on in FileLoaded.
//
// GUI thread only: the play timer is a GUI timer and decoding runs in its
// slot, one frame per tick.
#pragma once

#include "CorvaneVideoCapture.h"

#include <QImage>
#include <QMetaObject>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <opencv2/core/mat.hpp>

class Ui_VideoPlaybackViewer;

class VideoPlaybackViewer : public QWidget
{
    Q_OBJECT
public:
    // What play and skips use when a file gives no usable frame rate.
    static constexpr double FallbackFrameRate = 30.0;

    explicit VideoPlaybackViewer(QWidget* parent = nullptr);
    ~VideoPlaybackViewer() override;

    void Skip(int n);
    void SetConnected(bool connected);
    void ClearCurrentFile();

    // Empty while no file is loaded.
    QString VideoFilePath() const { return mVideoFilePath; }
    QString MetadataFilePath() const { return mMetadataFilePath; }
    int CurrentFrameNumber() const { return mCurrentFrameNo; }
    int FrameCount() const { return mFrameCount; }
    double FrameRate() const { return mFrameRate; }
    int SkipCount() const { return mSkipCount; }
    int PlayPeriodMs() const { return mPlayPeriodMs; }
    bool IsPlaying() const { return mPlayTimer.isActive(); }

    // A decoded 8-bit BGR frame as an RGB image (a copy); null for anything
    // else.
    static QImage Mat2QImage(const cv::Mat& mat);

public slots:
    // True when the video is loaded.
    bool SetFile(QString aviPath);
    // Seeks to a frame another widget picked (the annotation list).
    void OnFrameChange(int idx);

signals:
    void PlayToggled(bool isPlaying);
    void FrameChanged(int frameNo);
    void FileLoaded(QString filePath);

protected slots:
    void SkipForward();
    void SkipBackward();
    void TogglePlayPause();
    void OnSkipCountChanged();
    void OnGotoFrameClicked();
    void OnSliderMoved(int idx);
    void UpdatePlayback();

private:
    void SeekFrame(int target);
    bool ReadNextFrame();
    void UpdateUI();
    void ShowCurrentFrame();
    void ShowMessage(const QString& text);
    // Seeks and refreshes the view; nothing while no file is loaded.
    void GoTo(int target);
    // Releases the capture and returns to frame 0 with play stopped, as at
    // the end of playback or after a failed seek.
    void StopAtStart();
    void Reopen();
    void ConnectSlider(bool connected);

    int mSkipCount = 0;
    int mCurrentFrameNo = 0;
    int mFrameCount = 0;
    double mFrameRate = 0.0;
    int mPlayPeriodMs = 0;
    QTimer mPlayTimer{this};
    QString mVideoFilePath;
    QString mMetadataFilePath;
    CorvaneVideoCapture mCapture;
    cv::Mat mPicture;
    Ui_VideoPlaybackViewer* mUi;
    QMetaObject::Connection mSliderConnection;
};
