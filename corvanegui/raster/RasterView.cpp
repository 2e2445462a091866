/*
 * Puts the chart panel and a vertical scroll bar side by side and wires the panel to a
 * RasterToolBar. User requests travel from the tool bar to the panel, and the panel's reports
 * travel back to update the buttons, with no logic in between. The scroll bar forms a second loop,
 * in which the panel's geometry sets range and value, and a changed value moves the panel's
 * viewport. The constructor has to copy the panel's state to the tool bar, connect, and then ask
 * for the first sort, in that order.
 */
#include "RasterView.h"

#include "CorvaneException.h"
#include "RasterGLPanel.h"
#include "VexaCache.h"
#include "VexaLogger.h"

#include <QGridLayout>
#include <QScrollBar>

RasterView::RasterView(VexaCache* cache, VexaSignalSet* signalSet, bool autoUpdate, QWidget* parent,
                       QMap<QString, QVariant> settings)
    : CorvaneWidget(cache, parent, settings),
      // A child at once, so that a throw below takes it along.
      mVScrollBar(new QScrollBar(Qt::Vertical, this)),
      mToolBar(std::make_unique<RasterToolBar>())
{
    // Checked before the panel is created, so the panel never receives a null signal set. The
    // error is logged and then thrown; the unique_ptr frees the tool bar on the way out.
    if (!signalSet) {
        const QString message = tr("VexaSignalSet was NULL!");
        const QString where = QStringLiteral(
            "RasterView::RasterView(VexaCache *, VexaSignalSet *, bool, QWidget *, QMap<QString, QVariant>)");
        VexaCache::RLog(VexaLogger::LOG_ERROR, message, where);
        throw CorvaneException(message, where);
    }
    mPanel = new RasterGLPanel(cache, signalSet, autoUpdate, nullptr, this, settings);
    LoadSettings(settings);

    auto* layout = new QGridLayout(this);
    layout->setHorizontalSpacing(0);
    layout->setVerticalSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(mPanel, 0, 0);
    layout->addWidget(mVScrollBar, 0, 1);
    // Extra width goes to the panel's column, and the scroll bar keeps its own.
    layout->setColumnStretch(0, 1);
    // With tracking on, the panel scrolls during a drag and not just on release.
    mVScrollBar->setTracking(true);
    mPanel->setFocusPolicy(Qt::StrongFocus);

    // The panel's signals are not connected yet, so the tool bar has to be given the starting
    // state directly.
    mToolBar->HandleClippingChanged(mPanel->Clipping());
    mToolBar->SetLineHeights(mPanel->LineHeights());
    mToolBar->SetLineRanges(mPanel->HalfDisplayRanges());
    mToolBar->SetColors(mPanel->ColorEnabled());

    Connect();
    // Travels over the connection made in Connect, so emitting it any earlier would reach nobody.
    emit UpdateGLPanelSort();
}

RasterView::~RasterView()
{
    // Comes first, while the panel and the tool bar both still exist.
    DisconnectChildren();
    // The layout made the panel a child of this widget, so Qt would delete it too, but only after
    // mToolBar, a member, was gone. Deleting it here keeps the tool bar alive until the panel has
    // finished; a deleted child also leaves its parent's list, so it is not deleted twice.
    delete mPanel;
    mPanel = nullptr;
}

void RasterView::Connect()
{
    RasterGLPanel* p = mPanel;
    RasterToolBar* t = mToolBar.get();
    // This and the next connection form a cycle through OnUpdateScrollBar. It ends because
    // QScrollBar emits valueChanged only when the value really changes.
    connect(mVScrollBar, &QScrollBar::valueChanged, this, &RasterView::OnVScrollChng);
    connect(p, &RasterGLPanel::GeometryChanged, this, &RasterView::OnPanelGeometryUpdated);
    connect(p, &RasterGLPanel::HighlightChng, t, &RasterToolBar::OnHighlightChng);
    connect(p, &RasterGLPanel::LineDoubleClicked, this, &RasterView::OnLineDoubleClicked);
    // Requests and reports are paired from here on: the tool bar asks, and its buttons follow what
    // the panel reports back.
    connect(t, &RasterToolBar::GroupLinesByType, p, &RasterGLPanel::OnSortSignalsByType);
    connect(t, &RasterToolBar::GroupLinesBySource, p, &RasterGLPanel::OnSortSignalsBySource);
    connect(t, &RasterToolBar::GroupLinesBySourceOverlaid, p, &RasterGLPanel::OnSortSignalsBySourceOverlaid);
    connect(p, &RasterGLPanel::SortingChanged, t, &RasterToolBar::HandleSortingChanged);
    connect(p, &RasterGLPanel::ColorEnabledChngd, t, &RasterToolBar::HandleColorEnabledChngd);
    connect(t, &RasterToolBar::SortLinesByAlpha, p, &RasterGLPanel::OnSortLinesByAlpha);
    connect(t, &RasterToolBar::SortLinesByIndex, p, &RasterGLPanel::OnSortLinesByIndex);
    connect(t, &RasterToolBar::SortLinesByPin, p, &RasterGLPanel::OnSortLinesByPin);
    connect(p, &RasterGLPanel::ChangeMapSort, t, &RasterToolBar::HandleMappedSortingChanged);
    connect(t, &RasterToolBar::MoveHighlightedLines, p, &RasterGLPanel::OnMoveHighlightedLines);
    connect(t, &RasterToolBar::UnselectAllLines, p, &RasterGLPanel::OnUnselectAll);
    connect(t, &RasterToolBar::SelectAllLines, p, &RasterGLPanel::OnSelectAll);
    connect(t, &RasterToolBar::LineDisplayRangeDecrease, p, &RasterGLPanel::OnLineDisplayRangeDecrease);
    connect(t, &RasterToolBar::LineDisplayRangeSetEqual, p, &RasterGLPanel::OnLineDisplayRangeSetEqual);
    connect(t, &RasterToolBar::LineDisplayRangeIncrease, p, &RasterGLPanel::OnLineDisplayRangeIncrease);
    connect(t, &RasterToolBar::LineDisplayRangeAutoAdjust, p, &RasterGLPanel::OnLineDisplayRangeAutoAdjust);
    connect(t, &RasterToolBar::SignalClippingChangeRequest, p, &RasterGLPanel::SetSignalsClipped);
    connect(p, &RasterGLPanel::ClippingChanged, t, &RasterToolBar::HandleClippingChanged);
    connect(t, &RasterToolBar::LineDisplayRangeChange, p, &RasterGLPanel::OnLineDisplayRangeChange);
    connect(t, &RasterToolBar::LineHeightChange, p, &RasterGLPanel::OnLineHeightChange);
    connect(t, &RasterToolBar::LineHeightDecrease, p, &RasterGLPanel::OnLineHeightDecrease);
    connect(t, &RasterToolBar::LineHeightSetEqual, p, &RasterGLPanel::OnLineHeightSetEqual);
    connect(t, &RasterToolBar::LineHeightIncrease, p, &RasterGLPanel::OnLineHeightIncrease);
    connect(t, &RasterToolBar::LinesGroupAndFitToScreen, p, &RasterGLPanel::OnLineGroupAndFitToScreen);
    // "Slower" is more milliseconds per bin: a larger time scale.
    connect(t, &RasterToolBar::DecreaseSweepSpeed, p, &RasterGLPanel::OnIncreaseTimeScale);
    connect(t, &RasterToolBar::IncreaseSweepSpeed, p, &RasterGLPanel::OnDecreaseTimeScale);
    connect(t, &RasterToolBar::ToggleMeasureTool, p, &RasterGLPanel::OnToggleMeasureTool);
    connect(p, &RasterGLPanel::MeasureToolToggled, t, &RasterToolBar::HandleMeaureToolToggled);
    connect(t, &RasterToolBar::ToggleRasterMode, p, &RasterGLPanel::OnToggleRasterMode);
    connect(p, &RasterGLPanel::RasterModeToggled, t, &RasterToolBar::HandleRasterModeToggled);
    connect(t, &RasterToolBar::ToggleRasterPaused, p, &RasterGLPanel::OnToggleRasterPaused);
    connect(p, &RasterGLPanel::RasterPauseToggled, t, &RasterToolBar::HandleRasterPauseToggled);
    connect(t, &RasterToolBar::ColorEnabledChanged, p, &RasterGLPanel::HandleColorEnabledChanged);
    connect(t, &RasterToolBar::ColorResetRequest, p, &RasterGLPanel::HandleColorResetRequest);
    connect(t, &RasterToolBar::ShowStreamTypeChanged, p, &RasterGLPanel::HandleShowStreamTypeChanged);
    // The view's own signal ends at the same panel slot as the tool bar's, so either source can
    // switch the stream type display.
    connect(this, &RasterView::ShowStreamType, p, &RasterGLPanel::HandleShowStreamTypeChanged);
    connect(p, &RasterGLPanel::SetShowStreamTypeChecked, t, &RasterToolBar::SetCheckboxStreamType);
    connect(this, &RasterView::UpdateGLPanelSort, p, &RasterGLPanel::UpdateSort);
    // The speed box sends just an index into the list that the panel supplies through
    // SignalRegionWidthChanged, so the two have to agree on its order.
    connect(t, &RasterToolBar::SweepSpeedChanged, p, &RasterGLPanel::OnSetTimeScaleIndex);
    connect(p, &RasterGLPanel::SignalRegionWidthChanged, t, &RasterToolBar::OnSignalRegionWidthChanged);
    connect(t, &RasterToolBar::AutoFitAdjust, p, &RasterGLPanel::HandleAutoFitMode);
    connect(t, &RasterToolBar::AutoFitReset, p, &RasterGLPanel::HandleAutoFitReset);
}

QMap<QString, QVariant> RasterView::Settings() const
{
    // The panel's settings stand for the whole view; the tool bar has none of its own.
    return mPanel->Settings();
}

// Nothing to do here, since the constructor passes the settings on to the panel.
void RasterView::LoadSettings(QMap<QString, QVariant>) {}

bool RasterView::Update(bool)
{
    mPanel->Update();
    return true;
}

void RasterView::OnResize()
{
    // A new widget height changes the scroll range even when the content stays the same, so both
    // values are read from the panel again.
    OnUpdateScrollBar(mPanel->TotalHeight(), mPanel->VportOffsetY());
}

void RasterView::OnPanelGeometryUpdated(int, int totalHgt, int, int vportOffsetY)
{
    OnUpdateScrollBar(totalHgt, vportOffsetY);
}

void RasterView::OnUpdateScrollBar(int totalHeightPix, int viewportOffsetY)
{
    const int h = mPanel->height();
    // With a panel 600 high and 1000 of content the maximum is 400 and a page is 600. When both
    // are equal the bar stays visible with a range of 0 to 0.
    if (h <= totalHeightPix) {
        mVScrollBar->show();
        mVScrollBar->setMinimum(0);
        // The range is set before the value, because setValue clamps to the current range: with an
        // old maximum of 100, an offset of 300 would end up as 100.
        mVScrollBar->setMaximum(totalHeightPix - h);
        mVScrollBar->setValue(viewportOffsetY);
        mVScrollBar->setSingleStep(40);
        mVScrollBar->setPageStep(h);
    } else {
        mVScrollBar->hide();
        mVScrollBar->setMinimum(0);
        // If the view was scrolled, shrinking the range forces the value to 0, and the resulting
        // valueChanged brings the panel back to the top.
        mVScrollBar->setMaximum(0);
        mVScrollBar->setValue(0);
        mVScrollBar->setPageStep(1);
    }
}

void RasterView::OnVScrollChng(int newValue)
{
    mPanel->OnSignalViewportTranslationRequested(0, newValue);
    // Gives the keyboard focus to the panel after scrolling. This also happens when the value was
    // changed by code, for example by OnUpdateScrollBar.
    mPanel->setFocus(Qt::ActiveWindowFocusReason);
}

void RasterView::OnLineDoubleClicked(quint32 signalGUID, quint32 sourcePropertyGUID)
{
    // Passed on unchanged, so users of the view need not know the panel.
    emit SignalDoubleClicked(signalGUID, sourcePropertyGUID);
}

void RasterView::OnShowStreamType(bool showStreamType)
{
    // Reaches the panel through the connection made in Connect.
    emit ShowStreamType(showStreamType);
}
