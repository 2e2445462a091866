/*
 * Turns a stream of decoded frames into a picture with playback controls, keeping mCurrentFrameNo
 * in step with what has been taken from mCapture. Skips, go-to and the slider pass through GoTo,
 * which seeks and then redraws; playing advances by timer ticks, each reading one frame and
 * redrawing. SeekFrame and ReadNextFrame move the capture, StopAtStart gives it up and returns to
 * frame 0, and UpdateUI derives the label, slider and button text from the frame number. SetFile
 * cuts the wiring, clears the old state, loads, and wires again.
 */
#include "VideoPlaybackViewer.h"

#include "ui_VideoPlaybackViewer.h"

#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QSignalBlocker>

#include <climits>
#include <cmath>
#include <utility>

namespace {

const QString kNoVideo = QStringLiteral("No Video Loaded");
const QString kPressPlay = QStringLiteral("Press Play To Watch Video");
const QString kEndOfVideo = QStringLiteral("End Of Video");
const QString kInvalidFileType = QStringLiteral("Invalid File Type");
const QString kNoMetadata = QStringLiteral("Could Not Find Video Metadata File");
const QString kCannotOpen = QStringLiteral("Could Not Open Video File");

// A count or rate as the file reports it, cut to an int; a value that is
// not finite, negative or beyond int counts as 0.
int WholeOrZero(double value)
{
    // The range test must come before the cast, since converting a double outside int's range is
    // undefined. 1799.6 becomes 1799; -1 or NaN becomes 0.
    if (!std::isfinite(value) || value < 0.0 || value > double(INT_MAX))
        return 0;
    return int(value);
}

// A frame rate as the file reports it; 0 for one that is not finite, not
// above 0 or beyond int.
double RateOrZero(double value)
{
    // The fraction is kept, as 29.97 must give the right period, while the upper bound lets
    // SetFile cast the rate to int.
    return std::isfinite(value) && value > 0.0 && value <= double(INT_MAX) ? value : 0.0;
}

bool IsVideoSuffix(const QString& suffix)
{
    return suffix.compare(QLatin1String("avi"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("mp4"), Qt::CaseInsensitive) == 0;
}

// Decimal text as an int; 0 for anything that is no number.
int NumberOrZero(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

} // namespace

VideoPlaybackViewer::VideoPlaybackViewer(QWidget* parent) : QWidget(parent), mUi(new Ui_VideoPlaybackViewer)
{
    // The later calls all use widgets that setupUi creates. The signals ClearCurrentFile emits
    // here reach nobody, since no one can have connected yet.
    mUi->setupUi(this);
    mPlayTimer.setObjectName(QStringLiteral("timer_Play"));
    mUi->slider_PlayPosition->setTickPosition(QSlider::NoTicks);
    SetConnected(true);
    ClearCurrentFile();
}

VideoPlaybackViewer::~VideoPlaybackViewer()
{
    delete mUi;
}

void VideoPlaybackViewer::SetConnected(bool connected)
{
    // Both branches must return a Connection for the lambda to have one return type.
    // UniqueConnection keeps a repeated SetConnected(true) from making a slot run twice per
    // signal.
    auto wire = [connected](auto* sender, auto signal, auto* receiver, auto slot) {
        if (connected)
            return connect(sender, signal, receiver, slot, Qt::UniqueConnection);
        disconnect(sender, signal, receiver, slot);
        return QMetaObject::Connection();
    };
    wire(&mPlayTimer, &QTimer::timeout, this, &VideoPlaybackViewer::UpdatePlayback);
    wire(mUi->btn_Back, &QPushButton::pressed, this, &VideoPlaybackViewer::SkipBackward);
    wire(mUi->btn_Forward, &QPushButton::pressed, this, &VideoPlaybackViewer::SkipForward);
    wire(mUi->btn_PlayPause, &QPushButton::pressed, this, &VideoPlaybackViewer::TogglePlayPause);
    wire(mUi->btn_GotoFrame, &QPushButton::pressed, this, &VideoPlaybackViewer::OnGotoFrameClicked);
    ConnectSlider(connected);
    wire(mUi->edit_SkipCount, &QLineEdit::textChanged, this, &VideoPlaybackViewer::OnSkipCountChanged);
}

void VideoPlaybackViewer::ConnectSlider(bool connected)
{
    // The stored handle tells whether the slider is wired, so repeated calls do nothing. SetFile
    // needs this: UpdateUI has already wired the slider when SetConnected(true) runs.
    if (connected && !mSliderConnection)
        mSliderConnection =
            connect(mUi->slider_PlayPosition, &QSlider::sliderMoved, this, &VideoPlaybackViewer::OnSliderMoved);
    else if (!connected && mSliderConnection)
        disconnect(std::exchange(mSliderConnection, {}));
}

bool VideoPlaybackViewer::SetFile(QString aviPath)
{
    SetConnected(false);
    ClearCurrentFile();

    // By the last suffix: the recorder's names keep the dots of the
    // recording's name ("rat.day1_cam0.mp4").
    const QFileInfo info(aviPath);
    // "/d/rat.day1_cam0.mp4" gives "/d/rat.day1_cam0.vmd". The two-argument arg() fills both
    // places in one pass, so a "%2" within the folder name is left alone.
    const QString metadataPath =
        QDir::toNativeSeparators(QStringLiteral("%1/%2.vmd").arg(info.path(), info.completeBaseName()));
    QString failure;
    if (!IsVideoSuffix(info.suffix()) || !info.isFile())
        failure = kInvalidFileType;
    else if (!QFileInfo(metadataPath).exists())
        failure = kNoMetadata;
    else if (!mCapture.open(aviPath))
        failure = kCannotOpen;

    if (failure.isEmpty()) {
        mCurrentFrameNo = 0;
        mFrameCount = WholeOrZero(mCapture.get(cv::CAP_PROP_FRAME_COUNT));
        mFrameRate = RateOrZero(mCapture.get(cv::CAP_PROP_FPS));
        const double playRate = mFrameRate > 0.0 ? mFrameRate : FallbackFrameRate;
        // One skip covers about a second: 29.97 frames a second gives a skip of 29 frames and a
        // tick of int(33.37) = 33 ms.
        mSkipCount = int(playRate);
        mPlayPeriodMs = int(1000.0 / playRate);
        // The path and frame count must be set before SeekFrame(0): Reopen opens mVideoFilePath,
        // and the target is clamped to mFrameCount.
        mVideoFilePath = aviPath;
        mMetadataFilePath = metadataPath;
        mUi->label_VideoImage->setMinimumWidth(WholeOrZero(mCapture.get(cv::CAP_PROP_FRAME_WIDTH)));
        mUi->slider_PlayPosition->setRange(0, mFrameCount);
        SeekFrame(0);
        UpdateUI();
        mUi->widget_Controls->setEnabled(true);
        emit FileLoaded(mMetadataFilePath);
    } else {
        // Clearing also shows kNoVideo, so the reason for the failure has to be shown after it.
        ClearCurrentFile();
        ShowMessage(failure);
    }
    SetConnected(true);
    return failure.isEmpty();
}

void VideoPlaybackViewer::ClearCurrentFile()
{
    mSkipCount = 0;
    mCurrentFrameNo = 0;
    mFrameCount = 0;
    mFrameRate = 0.0;
    mPlayPeriodMs = 0;
    mPlayTimer.stop();
    mVideoFilePath.clear();
    mMetadataFilePath.clear();
    mCapture.release();
    mPicture.release();

    ShowMessage(kNoVideo);
    mUi->btn_PlayPause->setText(QStringLiteral("Play"));
    mUi->slider_PlayPosition->setValue(0);
    mUi->edit_FrameNumber->clear();
    {
        // Emptied as it is, not read back as a skip count of "0".
        const QSignalBlocker quiet(mUi->edit_SkipCount);
        mUi->edit_SkipCount->clear();
    }
    mUi->widget_Controls->setEnabled(false);
    mUi->label_VideoImage->setMinimumWidth(400);

    emit PlayToggled(false);
    emit FrameChanged(0);
    emit FileLoaded(QString());
}

void VideoPlaybackViewer::Reopen()
{
    mCapture.release();
    mCapture.open(mVideoFilePath);
}

// Leaves the widgets as they were; the callers' paths end in UpdateUI. The capture stays released
// until a seek from frame 0, or ReadNextFrame's retry, opens it again.
void VideoPlaybackViewer::StopAtStart()
{
    mPlayTimer.stop();
    mCapture.release();
    mCurrentFrameNo = 0;
    emit PlayToggled(false);
    emit FrameChanged(0);
}

// Going from 10 to 13 grabs 11 and 12 and reads 13; going from 13 to 5 reopens, grabs 1 to 4 and
// reads 5. A target equal to a nonzero current frame decodes nothing and just emits FrameChanged.
void VideoPlaybackViewer::SeekFrame(int target)
{
    target = qBound(0, target, mFrameCount);
    // Frame 0 may mean a released capture, as StopAtStart leaves it, so a seek from there has to
    // open the file first.
    if (target == 0 || mCurrentFrameNo == 0)
        Reopen();
    if (target > mCurrentFrameNo) {
        for (int n = mCurrentFrameNo + 1; n <= target; ++n) {
            const bool taken = n < target ? mCapture.grab() : mCapture.read(mPicture);
            if (!taken) {
                StopAtStart();
                return;
            }
        }
    } else if (target < mCurrentFrameNo) {
        mCurrentFrameNo = 0;
        Reopen();
        if (target > 0) {
            bool taken = true;
            for (int n = 1; n < target && taken; ++n)
                taken = mCapture.grab();
            if (taken)
                mCapture.read(mPicture);
        }
    }
    mCurrentFrameNo = target;
    emit FrameChanged(target);
}

bool VideoPlaybackViewer::ReadNextFrame()
{
    // After StopAtStart the capture is closed, so the first read of a new play fails here and the
    // retry below, seeking to 0, reopens the file and reads frame 1.
    if (mCapture.read(mPicture)) {
        ++mCurrentFrameNo;
        return true;
    }
    // A decoder that lost its place: start again (the seek from frame 0
    // reopens the file) and read on from the frame reached.
    const int reached = mCurrentFrameNo;
    mCurrentFrameNo = 0;
    SeekFrame(reached);
    if (!mCapture.read(mPicture))
        return false;
    ++mCurrentFrameNo;
    return true;
}

void VideoPlaybackViewer::UpdatePlayback()
{
    // With 100 frames, the tick that reads frame 100 shows the end message and the next tick goes
    // back to 0. The isActive test below avoids stopping twice when the retry's seek has already
    // done so.
    if (mCurrentFrameNo >= mFrameCount) {
        StopAtStart();
    } else if (!ReadNextFrame() && mPlayTimer.isActive()) {
        // The file holds fewer frames than it claims: play ends after its
        // last real frame, as at its end, rather than seek again each tick.
        StopAtStart();
    }
    UpdateUI();
}

void VideoPlaybackViewer::TogglePlayPause()
{
    if (!mPlayTimer.isActive()) {
        if (mCurrentFrameNo >= mFrameCount) {
            SeekFrame(0);
            UpdateUI();
        }
        mPlayTimer.start(mPlayPeriodMs);
        emit PlayToggled(true);
        emit FrameChanged(-1);
    } else {
        mPlayTimer.stop();
        emit PlayToggled(false);
        emit FrameChanged(mCurrentFrameNo);
    }
    // Set after the UpdateUI above, which ran before the timer started and wrote "Play".
    mUi->btn_PlayPause->setText(mPlayTimer.isActive() ? QStringLiteral("Pause") : QStringLiteral("Play"));
}

void VideoPlaybackViewer::GoTo(int target)
{
    // The timer is not touched, so a seek during play carries on from the target. Without a file
    // there is no path for Reopen to open.
    if (mVideoFilePath.isEmpty())
        return;
    SeekFrame(target);
    UpdateUI();
}

void VideoPlaybackViewer::Skip(int n)
{
    // The sum may leave the range, as SeekFrame clamps it: -30 from frame 12 gives -18 and so 0.
    GoTo(mCurrentFrameNo + n);
}

void VideoPlaybackViewer::SkipForward()
{
    GoTo(mCurrentFrameNo + mSkipCount);
}

void VideoPlaybackViewer::SkipBackward()
{
    GoTo(mCurrentFrameNo - mSkipCount);
}

void VideoPlaybackViewer::OnGotoFrameClicked()
{
    // Text that is no number counts as 0 and so goes to the start.
    GoTo(NumberOrZero(mUi->edit_FrameNumber->text()));
}

void VideoPlaybackViewer::OnSliderMoved(int idx)
{
    GoTo(idx);
}

void VideoPlaybackViewer::OnFrameChange(int idx)
{
    GoTo(idx);
}

void VideoPlaybackViewer::OnSkipCountChanged()
{
    const int value = NumberOrZero(mUi->edit_SkipCount->text());
    // Zero or less keeps the previous count, though the field shows what was parsed. Clearing the
    // field shows "0"; typing 5 after it makes "05", which is taken as 5 and rewritten as "5".
    if (value > 0)
        mSkipCount = value;
    const QString text = QString::number(value);
    if (mUi->edit_SkipCount->text() != text) {
        const QSignalBlocker quiet(mUi->edit_SkipCount);
        mUi->edit_SkipCount->setText(text);
    }
}

void VideoPlaybackViewer::UpdateUI()
{
    // While the handle is held down, setValue can emit sliderMoved, which would come back as
    // another seek.
    ConnectSlider(false);
    mUi->slider_PlayPosition->setValue(mCurrentFrameNo);
    ConnectSlider(true);
    mUi->edit_FrameNumber->setText(QString::number(mCurrentFrameNo));
    {
        const QSignalBlocker quiet(mUi->edit_SkipCount);
        mUi->edit_SkipCount->setText(QString::number(mSkipCount));
    }
    // Frame 0 is tested first, so a file reporting no frames shows the play prompt, not the end
    // message. At the last frame number the message replaces the picture.
    if (mCurrentFrameNo == 0) {
        ShowMessage(kPressPlay);
        mUi->btn_PlayPause->setText(QStringLiteral("Play"));
    } else if (mCurrentFrameNo < mFrameCount) {
        mUi->btn_PlayPause->setText(mPlayTimer.isActive() ? QStringLiteral("Pause") : QStringLiteral("Play"));
        ShowCurrentFrame();
    } else {
        ShowMessage(kEndOfVideo);
        mUi->btn_PlayPause->setText(QStringLiteral("Replay"));
    }
}

void VideoPlaybackViewer::ShowMessage(const QString& text)
{
    mUi->label_VideoImage->clear();
    mUi->label_VideoImage->setText(text);
}

QImage VideoPlaybackViewer::Mat2QImage(const cv::Mat& mat)
{
    if (mat.empty() || mat.type() != CV_8UC3)
        return QImage();
    // The row length is passed because QImage otherwise assumes lines padded to 4 bytes: a packed
    // Mat row of 5 pixels has 15 bytes, not 16. OpenCV stores blue first, hence the swap.
    return QImage(mat.data, mat.cols, mat.rows, int(mat.step), QImage::Format_RGB888).rgbSwapped();
}

void VideoPlaybackViewer::ShowCurrentFrame()
{
    mUi->label_VideoImage->setPixmap(QPixmap::fromImage(Mat2QImage(mPicture)));
}
