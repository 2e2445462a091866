// The live picture of one camera, for any program of the suite: a top bar
// with the camera chooser and a size caption ("H[rows] W[cols]"), and the
// picture. The main program publishes each connected camera's frames in a
// frame ring and lists the rings in the camera catalog; the view attaches a
// reader to the ring of the chosen camera and, every 20 ms, shows the next
// frame. It never slows the capture: it starts at the newest frame, jumps to
// the newest again when it lags by more than a quarter second of frames, and
// drops a frame that the writer overwrote while it was being converted.
//
// The view lets go of its ring as soon as the catalog no longer lists the
// camera as connected with that ring, also while hidden: a reader left
// attached keeps the old segment, and the camera could not connect again.
// Only 8-bit three-channel BGR rings are shown; others show no picture and
// one warning.
//
// GUI thread of the hosting program only.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <opencv2/core/mat.hpp>

#include <functional>
#include <memory>

class CameraBufferReader;
class CameraCatalog;
class CameraCombobox;
class QTimer;
class Ui_CameraViewer;

class CameraViewer : public QWidget
{
    Q_OBJECT
public:
    // Milliseconds since some fixed start; a test sets its own.
    using Clock = std::function<qint64()>;

    static constexpr int RefreshMs = 20;
    static constexpr int ChooserRefreshMs = 500;

    // Throws CorvaneException when the catalog can be neither attached nor
    // created.
    explicit CameraViewer(QWidget* parent = nullptr);
    ~CameraViewer() override;

    // An image that owns its pixels, red and blue swapped from the 8-bit
    // BGR frame; a null image for any other pixel type.
    static QImage Mat2QImage(const cv::Mat& mat);

    // The clock of the chooser's refreshes; null restores the view's own.
    void SetClock(Clock clock);

    CameraCombobox* Chooser() const { return mChooser; }
    bool HasReader() const { return mReader != nullptr; }
    // Frames the view may lag before it jumps to the newest.
    int LagLimit() const { return mLagLimit; }

public slots:
    // Attaches the view to the camera's ring; true when it then has a reader.
    bool SetCamera(int deviceID);

protected slots:
    void Update();

private:
    qint64 Now() const;
    // False, with the reader gone, when there is none or the catalog no
    // longer lists its camera as connected with its ring.
    bool KeepReader();
    void ClearView();

    cv::Mat mFrame;
    std::unique_ptr<CameraBufferReader> mReader;
    QString mReaderKey;
    bool mShowable = false;
    CameraCatalog* mCatalog = nullptr;
    qint64 mClockStart = 0;
    Clock mClock;
    qint64 mLastChooserRefresh = 0;
    CameraCombobox* mChooser = nullptr;
    QTimer* mTimer = nullptr;
    bool mReposition = true;
    int mLagLimit = 2;
    Ui_CameraViewer* mUi = nullptr;
};
