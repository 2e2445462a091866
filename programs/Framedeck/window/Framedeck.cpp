#include "Framedeck.h"

#include "CameraViewer.h"
#include "VexaLogger.h"
#include "VideoReviewControl.h"
#include "ui_Framedeck.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLayout>

#include <algorithm>

constexpr char Framedeck::DisplayName[];
constexpr char Framedeck::IconPath[];

namespace {
const QString kCtor = QStringLiteral("Framedeck::Framedeck(QString, QString, QStringList, quint64, QWidget *)");

QHBoxLayout* Row(QWidget* holder)
{
    return static_cast<QHBoxLayout*>(holder->layout());
}
} // namespace

Framedeck::Framedeck(QString appName, QString appFilePath, QStringList args, quint64 pid, QWidget* parent)
    : AbstractCorvaneWindowApp(appName, appFilePath, args, pid, parent), mUi(new Ui_Framedeck)
{
    mUi->setupUi(this);
    for (QWidget* w : {mUi->widget_LiveDisplay, mUi->tab_Live})
        mLiveFormMinimums.append(w->minimumSize());
    mUi->widget_LiveDisplay->installEventFilter(this);
    InitBase();
    VexaLogger::LogDebug(QStringLiteral("InitBase() done"), kCtor, true);
    LoadSettings(mSettings);
    VexaLogger::LogDebug(QStringLiteral("LoadSettings() done"), kCtor, true);

    mLiveView = new CameraViewer();
    QList<int> ids = mCatalog.ConnectedCameras().keys();
    std::sort(ids.begin(), ids.end());
    if (!ids.isEmpty())
        mLiveView->SetCamera(ids.first());
    mReviewPanel = new VideoReviewControl();

    mUi->tabWidget_Views->setCurrentIndex(TabLive);
    // Placed before they are shown: a view shown without a parent would
    // open as a window of its own.
    Row(mUi->widget_LiveDisplay)->insertWidget(1, mLiveView);
    Row(mUi->widget_Playback)->removeWidget(mReviewPanel);
    mLiveView->show();
    mReviewPanel->hide();
    Shrink();
    connect(mUi->tabWidget_Views, &QTabWidget::currentChanged, this, &Framedeck::OnTabChanged);
}

Framedeck::~Framedeck()
{
    // The review panel has a parent only once "Playback" has been shown.
    if (!mReviewPanel->parent())
        delete mReviewPanel;
}

void Framedeck::Shrink()
{
    // The window's minimum follows the views just moved only once every
    // layout between them and the window has been recomputed; a hidden tab
    // page passes no change up by itself, and 100 x 100 would stop at the
    // old minimum. Marked stale from the rows up, the window's layout then
    // recomputes the whole chain at once.
    for (QWidget* w : {mUi->widget_LiveDisplay, mUi->widget_Playback, mUi->tab_Live, mUi->tab_Playback,
                       static_cast<QWidget*>(mUi->tabWidget_Views), mUi->centralWidget}) {
        if (w->layout())
            w->layout()->invalidate();
        w->updateGeometry();
    }
    FitLivePage();
    if (layout())
        layout()->activate();
    resize(100, 100);
}

void Framedeck::FitLivePage()
{
    // The live view's row, then the page that holds it.
    const QList<QWidget*> holders{mUi->widget_LiveDisplay, mUi->tab_Live};
    for (int i = 0; i < holders.size(); ++i)
        holders[i]->setMinimumSize(mLiveFormMinimums.value(i).expandedTo(holders[i]->layout()->totalMinimumSize()));
}

bool Framedeck::eventFilter(QObject* watched, QEvent* event)
{
    // The row's layout has just been told that the live view changed size.
    if (watched == mUi->widget_LiveDisplay && event->type() == QEvent::LayoutRequest)
        FitLivePage();
    return AbstractCorvaneWindowApp::eventFilter(watched, event);
}

void Framedeck::OnTabChanged(int idx)
{
    LoadCurView(idx);
}

void Framedeck::LoadCurView(int idx)
{
    // A view taken out of its row keeps its parent, and with it its camera
    // or its video, frame and notes.
    if (idx != TabLive) {
        Row(mUi->widget_LiveDisplay)->removeWidget(mLiveView);
        Row(mUi->widget_Playback)->insertWidget(0, mReviewPanel);
    } else {
        Row(mUi->widget_LiveDisplay)->insertWidget(1, mLiveView);
        Row(mUi->widget_Playback)->removeWidget(mReviewPanel);
    }
    mLiveView->setVisible(idx == TabLive);
    mReviewPanel->setVisible(idx == TabPlayback);
    Shrink();
}
