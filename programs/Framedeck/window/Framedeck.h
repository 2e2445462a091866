// Framedeck, the main window of the camera viewer program: two tabs, "Live
// Cam" with the live view of one camera (CameraViewer, on the connected
// camera with the smallest id at start) and "Playback" with the video
// review panel (VideoReviewControl). All camera, playback and annotation
// behaviour lives in those two widgets; the window only moves them in and
// out of their tabs' rows, so that it can shrink to the shown tab, and
// keeps no timer, settings or menus of its own. A close is always accepted.
//
// The live view's row and "Live Cam" keep the form's minimum sizes unless
// the live view needs more: a widget's own minimum would cap what the view
// inside asks for (the picture's size), and the window, sized to them,
// would cut the picture off. They follow their layouts' minimums whenever
// the view changes size, so the window grows with a camera attached later
// too.
//
// GUI thread only.
#pragma once

#include "AbstractCorvaneWindowApp.h"
#include "CameraCatalog.h"

#include <memory>

class CameraViewer;
class Ui_Framedeck;
class VideoReviewControl;

class Framedeck : public AbstractCorvaneWindowApp
{
    Q_OBJECT
public:
    static constexpr char DisplayName[] = "Frame Deck";
    static constexpr char IconPath[] = ":/apps/Framedeck/Framedeck.png";
    enum Tab { TabLive = 0, TabPlayback = 1 };

    // Throws CorvaneException: the base's refusals, and a camera catalog
    // that can be neither attached nor created.
    Framedeck(QString appName, QString appFilePath, QStringList args, quint64 pid, QWidget* parent = nullptr);
    ~Framedeck() override;

    CameraViewer* LiveView() const { return mLiveView; }
    VideoReviewControl* ReviewPanel() const { return mReviewPanel; }
    Ui_Framedeck* Form() const { return mUi.get(); }

protected slots:
    void OnTabChanged(int idx);

    void Update() override {}
    bool AcceptCloseRequest() override { return true; }
    bool HandleConfigReq(VexaConfigPacket*) override { return false; }
    bool HandleConfigAck(VexaConfigPacket*) override { return false; }

protected:
    void LoadSettings(QSettings*) override {}
    void WriteSettings(QSettings*) override {}
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadCurView(int idx);
    // The smallest size the shown tab allows: the layouts raise 100 x 100
    // to their minimum.
    void Shrink();
    // The minimums of the live view's row and page: the form's, raised to
    // their layouts'.
    void FitLivePage();

    CameraCatalog mCatalog{false};
    // The form's minimums of the live view's row and page.
    QList<QSize> mLiveFormMinimums;
    CameraViewer* mLiveView = nullptr;
    VideoReviewControl* mReviewPanel = nullptr;
    std::unique_ptr<Ui_Framedeck> mUi;
};
