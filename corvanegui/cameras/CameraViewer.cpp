/*
 * Shows the frames of one camera's ring in a label. SetCamera looks up the ring's key in the
 * catalog and attaches mReader; from then on the timer drives Update, which has KeepReader compare
 * the reader with the catalog, takes one frame, converts it in place and shows it if the writer
 * left it alone meanwhile. SetCamera sets mShowable, mLagLimit and mReposition for each ring it
 * attaches, and Update relies on them. A failed lookup or attach is logged and leaves the view
 * empty.
 */
#include "CameraViewer.h"

#include "CameraBufferReader.h"
#include "CameraCatalog.h"
#include "CameraCombobox.h"
#include "CorvaneException.h"
#include "VexaLogger.h"
#include "ui_CameraViewer.h"

#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>

namespace {

// What the capture library delivers for a camera: 8-bit BGR.
constexpr int kBgrType = CV_8UC3;
constexpr int kBgrBytes = 3;

} // namespace

CameraViewer::CameraViewer(QWidget* parent) : QWidget(parent)
{
    mCatalog = new CameraCatalog(false);
    mUi = new Ui_CameraViewer;
    mUi->setupUi(this);
    mUi->label_Title->setText(QString());
    mUi->label_VideoImage->setText(QString());
    mTimer = new QTimer(this);
    try {
        mChooser = new CameraCombobox;
        connect(mChooser, &CameraCombobox::CameraChanged, this, &CameraViewer::SetCamera);
        mUi->horizontalLayout_2->insertWidget(0, mChooser);
        QElapsedTimer started;
        started.start();
        mClockStart = started.msecsSinceReference();
        connect(mTimer, &QTimer::timeout, this, &CameraViewer::Update);
        mTimer->start(RefreshMs);
    } catch (const CorvaneException&) {
        // Without a chooser the view never refreshes.
        delete mChooser;
        mChooser = nullptr;
        VexaLogger::LogError(QStringLiteral("Could not initialize CameraCombobox"),
                             QStringLiteral("CameraViewer::CameraViewer(QWidget *)"));
    }
}

CameraViewer::~CameraViewer()
{
    // The timer stops before the reader and the catalog go, since Update uses both. Deleting mUi
    // frees only the struct of pointers; the widgets are children of this view and go with it.
    disconnect();
    mTimer->stop();
    delete mUi;
    mReader.reset();
    delete mCatalog;
}

void CameraViewer::SetClock(Clock clock)
{
    mClock = std::move(clock);
}

qint64 CameraViewer::Now() const
{
    if (mClock)
        return mClock();
    // A timer just started has the present moment as its reference, so the difference is the time
    // since construction: a start at 5000 and a call at 5750 give 750 ms.
    QElapsedTimer now;
    now.start();
    return now.msecsSinceReference() - mClockStart;
}

QImage CameraViewer::Mat2QImage(const cv::Mat& mat)
{
    if (mat.type() != kBgrType || mat.empty())
        return QImage();
    // The step is passed because QImage otherwise expects rows padded to 4 bytes: at 642 columns a
    // packed row has 1926 bytes, and 1928 would be assumed, which skews the picture.
    const QImage view(mat.data, mat.cols, mat.rows, int(mat.step), QImage::Format_RGB888);
    return view.rgbSwapped();
}

bool CameraViewer::SetCamera(int deviceID)
{
    const char* where = "bool CameraViewer::SetCamera(int)";
    // A reader of another camera is released before the lookup, so a failed switch ends with an
    // empty view, not with the old camera. Choosing the camera already attached keeps its reader.
    if (mReader && mReader->CameraID() != deviceID)
        mReader.reset();
    if (!mReader) {
        const QMap<int, QString> connected = mCatalog->ConnectedCameras();
        const auto key = connected.find(deviceID);
        if (key == connected.end()) {
            VexaLogger::LogWarning(QStringLiteral("No shared memory key for camera[%1]").arg(deviceID),
                                   QLatin1String(where));
        } else {
            try {
                mReader = std::make_unique<CameraBufferReader>(key.value());
                mReaderKey = key.value();
                const CameraBufferReader& ring = *mReader;
                // A ring that cannot be shown keeps its reader all the same, and Update blanks the
                // picture; so the warning comes once per attach and not at each tick.
                mShowable = ring.PixelType() == kBgrType && ring.BytesPerPixel() == kBgrBytes;
                if (!mShowable)
                    VexaLogger::LogWarning(QStringLiteral("Camera[%1] frame ring holds pixel type[%2] with [%3] bytes "
                                                          "per pixel; only type [%4] with [%5] can be shown")
                                               .arg(deviceID)
                                               .arg(ring.PixelType())
                                               .arg(ring.BytesPerPixel())
                                               .arg(kBgrType)
                                               .arg(kBgrBytes),
                                           QLatin1String(where));
                mFrame = cv::Mat();
                // Truncated to whole frames: 30 FPS gives 7, and a rate under 4 gives 0, where any
                // lag makes the view jump.
                mLagLimit = int(ring.FrameRate() * 0.25);
                if (mChooser)
                    mTimer->start(RefreshMs);
                mReposition = true;
                mUi->label_VideoImage->setMinimumSize(ring.Cols(), ring.Rows());
            } catch (const CorvaneException& e) {
                mReader.reset();
                VexaLogger::LogError(QStringLiteral("Could not create camera buffer reader for Camera[%1] Reason[%2]")
                                         .arg(deviceID)
                                         .arg(e.Messages().join(QLatin1Char(' '))),
                                     QLatin1String(where));
            }
        }
    }
    if (mReader)
        mUi->label_Title->setText(QStringLiteral("H[%1] W[%2]").arg(mReader->Rows()).arg(mReader->Cols()));
    else
        ClearView();
    return mReader != nullptr;
}

void CameraViewer::ClearView()
{
    // clear(), not an empty text: a label already without text would keep
    // its picture.
    mUi->label_VideoImage->clear();
    mUi->label_Title->setText(QString());
}

bool CameraViewer::KeepReader()
{
    if (!mReader)
        return false;
    const QMap<int, QString> connected = mCatalog->ConnectedCameras();
    const auto key = connected.find(mReader->CameraID());
    // The key is compared too, since a camera that connected again may be listed with a different
    // ring than the one this reader holds.
    if (mReader->IsValid() && key != connected.end() && key.value() == mReaderKey)
        return true;
    // Detached at once, so that the camera can make its ring again.
    mReader.reset();
    mFrame = cv::Mat();
    ClearView();
    return false;
}

void CameraViewer::Update()
{
    if (!isVisible()) {
        KeepReader();
        return;
    }
    if (mChooser && Now() - mLastChooserRefresh > ChooserRefreshMs) {
        mChooser->Update();
        mLastChooserRefresh = Now();
    }
    if (!KeepReader() || !mShowable) {
        mUi->label_VideoImage->setPixmap(QPixmap());
        return;
    }
    if (mReposition) {
        mReader->InitReadLocation(0);
        mReposition = false;
    }
    if (mReader->Lag() > mLagLimit)
        mReader->InitReadLocation(0);
    quint8* slot = mReader->NextFrame();
    // No new frame yet: the last picture stays.
    if (!slot)
        return;
    // Over the slot in place: the conversion is the only copy.
    mFrame = cv::Mat(mReader->Rows(), mReader->Cols(), mReader->PixelType(), slot);
    const QImage image = Mat2QImage(mFrame);
    mFrame = cv::Mat();
    // Asked only after the conversion, because the writer may reach the slot while its pixels are
    // being copied. A torn image is dropped and reading resumes at the newest frame.
    if (!mReader->LatestReadOk()) {
        VexaLogger::LogWarning(QStringLiteral("Frame was overwritten while reading"),
                               QStringLiteral("void CameraViewer::Update()"));
        mReader->InitReadLocation(0);
        return;
    }
    mUi->label_VideoImage->setPixmap(QPixmap::fromImage(image));
}
