/*
 * Every forwarding method tests mGL, which stays null until the first show event runs InitGL().
 * Settings and a hardware browser that arrive earlier wait in mSettingsCopy and mHwBrowser and are
 * handed to the view when it is made; a selection asked for earlier is dropped. From then on the
 * view reports its range to HandleRangeChanged(), which sets up the scroll bar, and dragging the
 * bar sends an offset back to the view.
 */
#include "StimScoreView.h"

#include "GLFramebufferText.h"
#include "StimHardwareBrowser.h"
#include "StimScoreGL.h"
#include "ui_StimScoreView.h"

#include <QBoxLayout>
#include <QLayoutItem>
#include <QSpacerItem>
#include <QTimer>

#include <cmath>

namespace {

// The scroll bar ends level with the score panel's bottom edge.
constexpr int PanelBottomPx = 53;
constexpr int FirstUpdateDelayMs = 1000;

} // namespace

StimScoreView::StimScoreView(VexaCache* cache, StimScore* score, StimPlayer* player, bool runTimer, QWidget* parent,
                             QMap<QString, QVariant> settings)
    : CorvaneWidget(cache, parent, settings), ui(std::make_unique<Ui_StimScoreView>()), mSettingsCopy(settings),
      mScore(score), mPlayer(player), mRunTimer(runTimer)
{
    ui->setupUi(this);
}

StimScoreView::~StimScoreView()
{
    // Runs while ui still exists; the Qt children, mGL among them, are deleted only by the base
    // destructor, after this class's members are gone.
    DisconnectChildren();
}

QMap<QString, QVariant> StimScoreView::Settings() const
{
    QMap<QString, QVariant> settings;
    if (!mGL)
        return settings;
    const QMap<QString, QVariant> view = mGL->Settings();
    for (auto it = view.cbegin(); it != view.cend(); ++it)
        settings.insert(it.key(), it.value());
    return settings;
}

void StimScoreView::LoadSettings(QMap<QString, QVariant>) {}

void StimScoreView::SetHwBrowser(const StimHardwareBrowser* browser)
{
    mHwBrowser = browser;
    if (mGL)
        mGL->SetHwBrowser(browser);
}

void StimScoreView::SelectItems(QList<StimItem> items)
{
    if (mGL)
        mGL->SelectItems(items);
}

QList<StimItem> StimScoreView::SelectedItems() const
{
    return mGL ? mGL->SelectedItems() : QList<StimItem>();
}

QList<unsigned int> StimScoreView::SelectedLines() const
{
    return mGL ? mGL->SelectedLines() : QList<unsigned int>();
}

bool StimScoreView::Update(bool)
{
    if (mGL)
        mGL->Update();
    return true;
}

void StimScoreView::OnConfigLoaded()
{
    if (mGL)
        mGL->OnConfigLoaded();
}

void StimScoreView::showEvent(QShowEvent* event)
{
    if (!mGL)
        InitGL();
    CorvaneWidget::showEvent(event);
}

void StimScoreView::InitGL()
{
    // InitGL() is a public slot, so it can be called besides showEvent(); a second view would push
    // the first out of its container.
    if (mGL)
        return;
    // Double-buffered, as the other GL panels: every paint draws the whole
    // frame, so a swap never shows a stale one.
    mGL = new StimScoreGL(Cache(), mScore, mPlayer, KeptPictureGLFormat(), mRunTimer, this, mSettingsCopy);
    // SetupUI() needs mGL to place it, and the signals are connected before the first update so
    // that a range reported from then on reaches the scroll bar.
    SetupUI();
    Connect();
    mGL->SetHwBrowser(mHwBrowser);
    mGL->ManualUpdate();
    // With this as the context object, the delayed update is dropped if the host is destroyed
    // within the second.
    QTimer::singleShot(FirstUpdateDelayMs, this, [this] { Update(false); });
}

void StimScoreView::PlaceIn(QWidget* container, QWidget* widget)
{
    // The container must already have a box layout, since the cast checks neither its presence nor
    // its kind.
    auto* layout = static_cast<QBoxLayout*>(container->layout());
    // takeAt() passes ownership of the item to the caller but does not delete its widget, so both
    // are deleted here; widget() is null for a spacer, which delete accepts.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->insertWidget(0, widget, 0);
}

void StimScoreView::SetupUI()
{
    PlaceIn(ui->widget_View, mGL);
    ui->verticalSpacer->changeSize(5, PanelBottomPx, QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A spacer's changed size takes effect only once its layout is invalidated.
    ui->verticalLayout->invalidate();
    ui->widget_VScroll->hide();
}

void StimScoreView::Connect()
{
    // sliderMoved fires only while the slider is held down, so a position set by
    // HandleRangeChanged() at other times is not sent back to the view.
    connect(ui->vScroll, &QScrollBar::sliderMoved, mGL, &StimScoreGL::SetTrainViewOffset, Qt::UniqueConnection);
    connect(mGL, &StimScoreGL::RangeChanged, this, &StimScoreView::HandleRangeChanged, Qt::UniqueConnection);
    connect(mGL, &StimScoreGL::SelectionChanged, this, &StimScoreView::SelectionChanged, Qt::UniqueConnection);
}

void StimScoreView::HandleRangeChanged(float total, float visible, float current)
{
    if (!mGL)
        return;
    const bool scroll = total > visible;
    ui->widget_VScroll->setVisible(scroll);
    if (!scroll)
        return;
    const float step = mGL->ScrollStep();
    // The range comes before the position because the position is clamped to it. With total 120.5,
    // visible 50 and step 2.5 the range is 0 to 70, a single step 2 and a page 25: the step is
    // multiplied before it is truncated.
    ui->vScroll->setRange(0, int(std::trunc(total - visible)));
    ui->vScroll->setSingleStep(int(std::trunc(step)));
    ui->vScroll->setPageStep(int(std::trunc(step * 10.0f)));
    ui->vScroll->setSliderPosition(int(std::trunc(current)));
}
