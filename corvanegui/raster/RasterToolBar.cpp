/*
 * Builds two tool bars and translates in both directions between their controls and the panel's
 * terms. Clicks leave as signals, either forwarded directly or through small slots that add an
 * argument, while the Handle and On slots write reported state back into the buttons and combo
 * boxes. Writing state into a combo box fires the same Qt signal as a user's choice, so such
 * changes are kept from going out as requests by a blank item 0, a signal blocker or
 * mFillingSpeedCombo. SetupUI has to run before Connect, because it creates the actions that
 * Connect uses.
 */
#include "RasterToolBar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QIcon>
#include <QSignalBlocker>
#include <QToolBar>

#include <algorithm>

namespace {

const char kMeasureIcon[] = ":/corvane_global/gfx-main-tabs-applications.png";
const char kPauseIcon[] = ":/corvane_global/gfx-ctlbuttons-pause.png";
const char kRestartIcon[] = ":/corvane_global/gfx-fn-arrowRight.png";

// The new action is a child of the bar and is deleted with it, so callers keep the pointer without
// owning it.
QAction* Add(QToolBar* bar, const char* icon, const QString& text)
{
    return bar->addAction(QIcon(QString::fromLatin1(icon)), text);
}

// A height as the combo box shows it: to the nearest multiple of 5.
int RoundedHeight(int h)
{
    const int r = h % 5;
    // A remainder of 1 or 2 goes down and 3 or 4 goes up: 42 gives 40, 43 gives 45.
    return h - r + (r >= 3 ? 5 : 0);
}

} // namespace

RasterToolBar::RasterToolBar(QObject* parent)
    : QObject(parent),
      mViewToolBar(new QToolBar),
      mLineToolBar(new QToolBar),
      mRangeCombo(new QComboBox),
      mHeightCombo(new QComboBox),
      mSpeedCombo(new QComboBox),
      mColorsCheck(new QCheckBox(tr("colors")))
{
    // This order is required: the action pointers are null until SetupUI has filled them.
    SetupUI();
    Connect();
}

RasterToolBar::~RasterToolBar()
{
    // The combo boxes and the check box live in the tool bars.
    for (QToolBar* bar : {mViewToolBar, mLineToolBar})
        if (!bar->parent())
            delete bar;
}

void RasterToolBar::SetupUI()
{
    mRangeCombo->setFixedSize(97, 24);
    mHeightCombo->setFixedSize(70, 24);
    for (QComboBox* combo : {mRangeCombo, mHeightCombo, mSpeedCombo})
        combo->setStyleSheet(QStringLiteral("font: 9px"));
    mColorsCheck->setStyleSheet(QStringLiteral("font: 10px"));
    mSpeedCombo->setEditable(false);
    mSpeedCombo->setMinimumWidth(60);

    QToolBar* bar = mViewToolBar;
    mGroupByTypeAct = Add(bar, ":/corvane_global/gfx-Fn-group-type1.png", tr("Group Signals By Type"));
    mGroupBySourceAct = Add(bar, ":/corvane_global/gfx-Fn-group-source1.png", tr("Group Signals By Source"));
    mOverlayBySourceAct =
        Add(bar, ":/corvane_global/gfx-Fn-group-overlay.png", tr("Overlay Signals From Same Source"));
    bar->addSeparator();
    mSortByNameAct = Add(bar, ":/corvane_global/gfx-fn-SortByAlpha.png", tr("Sort Mapped Signals By Name"));
    mSortByIndexAct = Add(bar, ":/corvane_global/gfx-fn-SortByIndex.png", tr("Sort Mapped Signals By Map Index"));
    mSortByPinAct = Add(bar, ":/corvane_global/gfx-fn-SortByPin.png", tr("Sort Mapped Signals By Pin"));
    bar->addSeparator();
    mClipOnAct = Add(bar, ":/corvane_global/gfx-fn-overrun_cap.png", tr("Signal Clipping On"));
    mClipOffAct = Add(bar, ":/corvane_global/gfx-fn-overrun_yes.png", tr("Signal Clipping Off"));
    bar->addSeparator();
    mSlowerAct = Add(bar, ":/corvane_global/gfx-fn-slower.png", tr("Slower"));
    mFasterAct = Add(bar, ":/corvane_global/gfx-fn-faster.png", tr("Faster"));
    // addWidget hands the combo box to the bar and returns the action that stands for it there.
    // Enabling or disabling that action does the same to the widget, which OnHighlightChng relies
    // on.
    mSpeedComboAct = bar->addWidget(mSpeedCombo);
    bar->addSeparator();
    mRasterModeAct = bar->addAction(tr("Scroll"));
    mRasterModeAct->setToolTip(tr("Switch to Scrolling View"));
    mPauseAct = Add(bar, kPauseIcon, tr("Pause Vovazo"));
    bar->addSeparator();
    mColorsCheck->setToolTip(tr("Enable Colors"));
    mColorsCheckAct = bar->addWidget(mColorsCheck);
    mReapplyColorsAct = Add(bar, ":/corvane_global/gfx-common-linecolor.png", tr("Reapply Colors"));
    bar->addSeparator();
    mSelectAllAct = Add(bar, ":/corvane_global/gfx-fn-selectall.png", tr("Select All Signals"));
    mUnselectAllAct = Add(bar, ":/corvane_global/gfx-fn-unselectall.png", tr("Unselect All Signals"));
    bar->addSeparator();

    bar = mLineToolBar;
    mMoveUpAct = Add(bar, ":/corvane_global/gfx-fn-moveup.png", tr("Move Selected Lines Up (Alt-Up)"));
    mMoveDownAct = Add(bar, ":/corvane_global/gfx-fn-movedown.png", tr("Move Selected Lines Down (Alt-Down)"));
    bar->addSeparator();
    mHeightComboAct = bar->addWidget(mHeightCombo);
    mHeightDecreaseAct = Add(bar, ":/corvane_global/gfx-fn-shrink.png", tr("Decrease Line Height (Ctrl-p)"));
    mHeightEqualAct = Add(bar, ":/corvane_global/gfx-fn-equalWindow.png", tr("Set Line Height Equal (Ctrl-=)"));
    mHeightIncreaseAct = Add(bar, ":/corvane_global/gfx-fn-grow.png", tr("Increase Line Height (Ctrl-o)"));
    mFitToScreenAct = Add(bar, ":/corvane_global/gfx-fn-fillscreen.png", tr("Group Lines And Fit To Screen"));
    bar->addSeparator();
    mRangeComboAct = bar->addWidget(mRangeCombo);
    mRangeIncreaseAct =
        Add(bar, ":/corvane_global/gfx-fn-decreaseSize.png", tr("Increase Display Range (Ctrl-Alt-o)"));
    mRangeEqualAct = Add(bar, ":/corvane_global/gfx-fn-equalSize.png", tr("Set Display Range Equal (Ctrl-Alt-=)"));
    mRangeDecreaseAct =
        Add(bar, ":/corvane_global/gfx-fn-increaseSize.png", tr("Decrease Display Range (Ctrl-Alt-p)"));
    mRangeFitAct = Add(bar, ":/corvane_global/gfx-fn-auto-range.png", tr("Fit Signal Range To Line Height"));
    mAutoFitOnAct = Add(bar, ":/corvane_global/gfx-fn-auto-fit.png", tr("Enable Signal Auto Fit"));
    mAutoFitOffAct = Add(bar, ":/corvane_global/gfx-fn-no-auto-fit.png", tr("Disable Signal Auto Fit"));
    mMeasureAct = Add(bar, kMeasureIcon, tr("Measure Tool"));

    for (QAction* act : {mRangeComboAct, mHeightComboAct, mSpeedComboAct})
        act->setPriority(QAction::HighPriority);
    // Only the stepping buttons repeat while held.
    const QList<QAction*> repeating{mSlowerAct,        mFasterAct,        mMoveUpAct,         mMoveDownAct,
                                    mRangeIncreaseAct, mRangeDecreaseAct, mHeightDecreaseAct, mHeightIncreaseAct};
    // Auto-repeat is on by default for a QAction, so the loop turns it off for the rest. It has to
    // come after the last action is added, and it does not reach widgets or actions a host adds
    // later.
    for (QToolBar* b : {mViewToolBar, mLineToolBar})
        for (QAction* act : b->actions())
            act->setAutoRepeat(repeating.contains(act));

    // The check box starts unchecked, so there are no colours to reapply yet; a click on it
    // updates this in OnEnableColorsChanged.
    mReapplyColorsAct->setEnabled(false);
    // Pause and measure are hidden but still wired in Connect, and their state slots still update
    // them.
    mPauseAct->setVisible(false);
    mMeasureAct->setVisible(false);
    // Choosing an item with the mouse leaves the keyboard focus where it was.
    for (QComboBox* combo : {mRangeCombo, mHeightCombo, mSpeedCombo})
        combo->setFocusPolicy(Qt::NoFocus);
}

// Most of these connect a signal straight to a signal, and the checked argument of triggered is
// dropped. Calling this a second time would double the connections, so that one click sent its
// request twice.
void RasterToolBar::Connect()
{
    connect(mGroupByTypeAct, &QAction::triggered, this, &RasterToolBar::GroupLinesByType);
    connect(mGroupBySourceAct, &QAction::triggered, this, &RasterToolBar::GroupLinesBySource);
    connect(mOverlayBySourceAct, &QAction::triggered, this, &RasterToolBar::GroupLinesBySourceOverlaid);
    connect(mSortByNameAct, &QAction::triggered, this, &RasterToolBar::SortLinesByAlpha);
    connect(mSortByIndexAct, &QAction::triggered, this, &RasterToolBar::SortLinesByIndex);
    connect(mSortByPinAct, &QAction::triggered, this, &RasterToolBar::SortLinesByPin);
    connect(mMoveUpAct, &QAction::triggered, this, &RasterToolBar::MoveHighlightedLinesUp);
    connect(mMoveDownAct, &QAction::triggered, this, &RasterToolBar::MoveHighlightedLinesDown);
    connect(mSelectAllAct, &QAction::triggered, this, &RasterToolBar::SelectAllLines);
    connect(mUnselectAllAct, &QAction::triggered, this, &RasterToolBar::UnselectAllLines);
    // "Increase" shows more of the signal: a larger half range, so the
    // trace shrinks; the panel calls that a decrease.
    connect(mRangeIncreaseAct, &QAction::triggered, this, &RasterToolBar::LineDisplayRangeDecrease);
    connect(mRangeEqualAct, &QAction::triggered, this, &RasterToolBar::LineDisplayRangeSetEqual);
    connect(mRangeDecreaseAct, &QAction::triggered, this, &RasterToolBar::LineDisplayRangeIncrease);
    connect(mRangeFitAct, &QAction::triggered, this, &RasterToolBar::LineDisplayRangeAutoAdjust);
    // currentIndexChanged also fires when code changes the index, not just on a user's choice, so
    // the receiving slot filters what it passes on.
    connect(mRangeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RasterToolBar::OnLineRangeChanged);
    connect(mHeightCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RasterToolBar::OnLineHeightChanged);
    connect(mHeightDecreaseAct, &QAction::triggered, this, &RasterToolBar::LineHeightDecrease);
    connect(mHeightEqualAct, &QAction::triggered, this, &RasterToolBar::LineHeightSetEqual);
    connect(mHeightIncreaseAct, &QAction::triggered, this, &RasterToolBar::LineHeightIncrease);
    connect(mFitToScreenAct, &QAction::triggered, this, &RasterToolBar::LinesGroupAndFitToScreen);
    // clicked is used rather than toggled because it fires for the user's clicks and not for
    // setChecked; the panel's own report through SetColors therefore does not come back as a new
    // request.
    connect(mColorsCheck, &QCheckBox::clicked, this, &RasterToolBar::OnEnableColorsChanged);
    connect(mReapplyColorsAct, &QAction::triggered, this, &RasterToolBar::ColorResetRequest);
    connect(mClipOnAct, &QAction::triggered, this, &RasterToolBar::OnTurnClippingOnClicked);
    connect(mClipOffAct, &QAction::triggered, this, &RasterToolBar::OnTurnClippingOffClicked);
    connect(mSlowerAct, &QAction::triggered, this, &RasterToolBar::DecreaseSweepSpeed);
    connect(mFasterAct, &QAction::triggered, this, &RasterToolBar::IncreaseSweepSpeed);
    connect(mRasterModeAct, &QAction::triggered, this, &RasterToolBar::ToggleRasterMode);
    connect(mPauseAct, &QAction::triggered, this, &RasterToolBar::ToggleRasterPaused);
    connect(mAutoFitOnAct, &QAction::triggered, this, &RasterToolBar::AutoFitAdjust);
    connect(mAutoFitOffAct, &QAction::triggered, this, &RasterToolBar::AutoFitReset);
    connect(mMeasureAct, &QAction::triggered, this, &RasterToolBar::ToggleMeasureTool);
    connect(mSpeedCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &RasterToolBar::OnSweepSpeedChanged);
}

// ---------------------------------------------------------------------------
// The tool bars as the host sees them

QList<QToolBar*> RasterToolBar::ToolBars() const
{
    return {mViewToolBar, mLineToolBar};
}

QToolBar* RasterToolBar::ToolBar(int i) const
{
    return i == 0 ? mViewToolBar : i == 1 ? mLineToolBar : nullptr;
}

QToolBar* RasterToolBar::Last() const
{
    return mLineToolBar;
}

void RasterToolBar::AppendWidget(int i, QWidget* widget)
{
    if (QToolBar* bar = ToolBar(i); bar && widget)
        bar->addWidget(widget);
}

void RasterToolBar::AppendSeparator(int i)
{
    if (QToolBar* bar = ToolBar(i))
        bar->addSeparator();
}

QAction* RasterToolBar::ActionAt(QToolBar* bar, int pos)
{
    const QList<QAction*> actions = bar->actions();
    // Clamps the position to a valid index: in a bar of five actions, 9 gives the last one (4) and
    // -2 gives the first (0).
    return actions.isEmpty() ? nullptr : actions.at(std::min(std::max(pos, 0), actions.size() - 1));
}

void RasterToolBar::InsertWidget(int i, int pos, QWidget* widget)
{
    // The bar is looked up first, so ActionAt is reached with a valid bar only.
    if (QToolBar* bar = ToolBar(i); bar && widget)
        bar->insertWidget(ActionAt(bar, pos), widget);
}

void RasterToolBar::InsertSeparator(int i, int pos)
{
    if (QToolBar* bar = ToolBar(i))
        bar->insertSeparator(ActionAt(bar, pos + 1));
}

QMap<QString, QVariant> RasterToolBar::Settings() const
{
    // Empty because the tool bars only mirror the panel; RasterView saves the panel's settings
    // instead.
    return {};
}

// ---------------------------------------------------------------------------
// The panel's state shown

void RasterToolBar::SetLineHeights(QList<int> heights)
{
    // Clearing and refilling fire currentIndexChanged with -1 and then 0. ItemValue rejects both,
    // so no height request goes out and no blocker is needed, as long as the blank item is added
    // first.
    mHeightCombo->clear();
    mHeightCombo->addItem(QString(), 0);
    // The text is rounded but the item data keeps the exact height: 43 is shown as 45 px, and
    // choosing it requests 43.
    for (int h : qAsConst(heights))
        mHeightCombo->addItem(tr("%1 px").arg(RoundedHeight(h)), h);
    mHeightCombo->setCurrentIndex(0);
}

void RasterToolBar::SetLineRanges(QList<int> ranges)
{
    // Filled like the heights, but without a unit; OnHighlightChng later rebuilds the texts from
    // the item data once it knows the unit of the highlighted lines.
    mRangeCombo->clear();
    mRangeCombo->addItem(QString(), 0);
    for (int r : qAsConst(ranges))
        mRangeCombo->addItem(QStringLiteral("+/- %1").arg(r), r);
    mRangeCombo->setCurrentIndex(0);
}

void RasterToolBar::HandleSortingChanged(int criteria)
{
    // The grouping in force is greyed out, as choosing it again would change nothing. A criteria
    // value outside 1 to 3 leaves all three enabled.
    mGroupByTypeAct->setEnabled(criteria != 1);
    mGroupBySourceAct->setEnabled(criteria != 2);
    mOverlayBySourceAct->setEnabled(criteria != 3);
}

void RasterToolBar::HandleMappedSortingChanged(Corvane::MappedSortType sortType)
{
    // Works like the grouping buttons; a value that is none of the three sorts leaves them all
    // enabled.
    mSortByNameAct->setEnabled(sortType != Corvane::SortByName);
    mSortByIndexAct->setEnabled(sortType != Corvane::SortByMapIndex);
    mSortByPinAct->setEnabled(sortType != Corvane::SortByPin);
}

void RasterToolBar::HandleClippingChanged(bool state)
{
    // Exactly one of the pair is enabled, the one that would change the current state.
    mClipOnAct->setEnabled(!state);
    mClipOffAct->setEnabled(state);
}

void RasterToolBar::HandleMeaureToolToggled(bool enabled)
{
    // The icon is the same in both states; the tooltip alone tells them apart.
    mMeasureAct->setIcon(QIcon(QString::fromLatin1(kMeasureIcon)));
    mMeasureAct->setToolTip(enabled ? tr("Turn Measure Tool Off") : tr("Turn Measure Tool On"));
}

void RasterToolBar::HandleRasterModeToggled(int mode)
{
    // The button names the mode a click switches to, not the current one: in mode 0 it offers
    // scrolling, in any other mode sweeping.
    if (mode == 0) {
        mRasterModeAct->setText(tr("Scroll"));
        mRasterModeAct->setToolTip(tr("Switch To Scrolling View"));
    } else {
        mRasterModeAct->setText(tr("Sweep "));
        mRasterModeAct->setToolTip(tr("Switch To Sweeping View"));
    }
}

void RasterToolBar::HandleColorEnabledChngd(bool enabled)
{
    SetColors(enabled);
}

void RasterToolBar::HandleRasterPauseToggled(bool paused)
{
    // Icon and tooltip show what the next click does, so a paused panel shows the restart icon.
    mPauseAct->setIcon(QIcon(QString::fromLatin1(paused ? kRestartIcon : kPauseIcon)));
    // These texts are looked up under the CorvaneRaster translation context and not under this
    // class's own, so translations have to be filed there.
    mPauseAct->setToolTip(paused ? QCoreApplication::translate("CorvaneRaster", "Restart Vovazo Dispaly")
                                 : QCoreApplication::translate("CorvaneRaster", "Pause Vovazo Dispaly"));
    // The mode cannot be switched while the display is paused.
    mRasterModeAct->setEnabled(!paused);
}

void RasterToolBar::SetColors(bool enabled)
{
    // setChecked emits no clicked.
    mColorsCheck->setChecked(enabled);
}

void RasterToolBar::SelectCommonValue(QComboBox* combo, const QList<int>& values)
{
    // The values must not be empty: all_of is true for an empty list, and first() below would then
    // read a missing element. Both callers check this beforehand.
    const bool equal = std::all_of(values.cbegin(), values.cend(), [&](int v) { return v == values.first(); });
    // Item 0 is the blank one, so differing values show nothing: heights 40 and 60 select it,
    // while 40 and 40 select the item holding 40. A common value that is not in the list also ends
    // up here.
    int select = 0;
    if (equal)
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemData(i, Qt::UserRole).toInt() == values.first())
                select = i;
    combo->setCurrentIndex(select);
}

void RasterToolBar::OnHighlightChng(QList<quint32> GUIDs, QList<int> ranges, QList<QString> rangeUnits,
                                    QList<int> heights)
{
    // The two lists together cover the controls that need a highlighted line. Select All is left
    // out on purpose of this set and stays usable with no highlight.
    const QList<QAction*> lineActions{mMoveUpAct,    mMoveDownAct,      mUnselectAllAct,  mRangeIncreaseAct,
                                      mRangeEqualAct, mRangeDecreaseAct, mRangeFitAct};
    const QList<QAction*> sizeActions{mRangeComboAct,     mHeightComboAct,    mHeightDecreaseAct, mHeightEqualAct,
                                      mHeightIncreaseAct, mFitToScreenAct,    mAutoFitOnAct,      mAutoFitOffAct};
    if (GUIDs.isEmpty()) {
        for (QAction* act : lineActions)
            act->setEnabled(false);
        // Selecting the blank item needs no blocker, because ItemValue turns index 0 away and no
        // request is sent.
        mRangeCombo->setCurrentIndex(0);
        mHeightCombo->setCurrentIndex(0);
        for (QAction* act : sizeActions)
            act->setEnabled(false);
        return;
    }
    // The remaining actions are set further down; the two Equal buttons also depend on how many
    // lines are highlighted.
    for (QAction* act : {mMoveUpAct, mMoveDownAct, mUnselectAllAct, mRangeIncreaseAct, mRangeDecreaseAct,
                         mRangeFitAct, mRangeComboAct, mHeightComboAct, mAutoFitOnAct, mAutoFitOffAct})
        act->setEnabled(true);

    // With an empty unit list all_of is true without calling the lambda, so first() is not
    // reached, and value(0) below yields an empty unit.
    const bool commonUnits = std::all_of(rangeUnits.cbegin(), rangeUnits.cend(),
                                         [&](const QString& u) { return u == rangeUnits.first(); });
    // This has to follow the loop above: enabling mRangeComboAct also enables its widget and would
    // undo the disabling here. With mixed units one number would mean different things for
    // different lines, so the box is locked and keeps its old items.
    mRangeCombo->setEnabled(commonUnits);
    if (commonUnits) {
        // Without the blocker, selecting the common value would fire currentIndexChanged with an
        // index of 1 or more and send a range change back to the panel that has just reported it.
        const QSignalBlocker block(mRangeCombo);
        const QString unit = rangeUnits.value(0);
        QList<int> values;
        // The values are copied out before clear() destroys them, starting at 1 to skip the blank
        // item. For a value of 100 and the unit uV the new text is "+/- 100 uV".
        for (int i = 1; i < mRangeCombo->count(); ++i)
            values << mRangeCombo->itemData(i, Qt::UserRole).toInt();
        mRangeCombo->clear();
        mRangeCombo->addItem(QString(), 0);
        for (int v : qAsConst(values))
            mRangeCombo->addItem(QStringLiteral("+/- %1 %2").arg(v).arg(unit), v);
        if (!ranges.isEmpty())
            SelectCommonValue(mRangeCombo, ranges);
    }
    if (!heights.isEmpty()) {
        // Blocked for the same reason as the range box: showing a height must not request it.
        const QSignalBlocker block(mHeightCombo);
        SelectCommonValue(mHeightCombo, heights);
    }
    for (QAction* act : {mHeightDecreaseAct, mHeightIncreaseAct, mFitToScreenAct})
        act->setEnabled(true);
    // Making lines equal takes at least two of them.
    const bool several = GUIDs.size() > 1;
    mRangeEqualAct->setEnabled(several);
    mHeightEqualAct->setEnabled(several);
}

void RasterToolBar::OnSignalRegionWidthChanged(QList<float> timeList, int index)
{
    // Here item 0 is a real speed, so an index check cannot tell filling from a user's choice as
    // it does for the other boxes. While the flag is set, OnSweepSpeedChanged drops the signals
    // that clear, addItem and setCurrentIndex fire.
    mFillingSpeedCombo = true;
    const bool same = mSpeedCombo->count() > 0 && !timeList.isEmpty() &&
                      mSpeedCombo->itemText(0).contains(QString::number(double(timeList.first()), 'f', 2));
    if (!same) {
        mSpeedCombo->clear();
        for (float t : qAsConst(timeList))
            mSpeedCombo->addItem(QStringLiteral("%1 s").arg(double(t), 0, 'f', 2));
    }
    // Set even when the list was kept, as the index may be all that changed.
    mSpeedCombo->setCurrentIndex(index);
    mFillingSpeedCombo = false;
}

// ---------------------------------------------------------------------------
// The user's input

void RasterToolBar::OnEnableColorsChanged(bool isEnabled)
{
    mReapplyColorsAct->setEnabled(isEnabled);
    emit ColorEnabledChanged(isEnabled);
}

void RasterToolBar::OnResetColorsClicked()
{
    emit ColorResetRequest();
}

void RasterToolBar::OnShowStreamTypeChanged(bool isChecked)
{
    emit ShowStreamTypeChanged(isChecked);
}

void RasterToolBar::OnSweepSpeedChanged(int idx)
{
    if (!mFillingSpeedCombo)
        emit SweepSpeedChanged(idx);
}

bool RasterToolBar::ItemValue(const QComboBox* combo, int idx, int* value)
{
    // Turns away -1, which an emptied box reports, and the blank item 0.
    if (idx < 1 || idx >= combo->count())
        return false;
    // Data that does not convert to a number makes the result false, so callers send no request
    // for it.
    bool ok = false;
    *value = combo->itemData(idx, Qt::UserRole).toInt(&ok);
    return ok;
}

void RasterToolBar::OnLineRangeChanged(int idx)
{
    int value = 0;
    if (ItemValue(mRangeCombo, idx, &value))
        emit LineDisplayRangeChange(value);
}

void RasterToolBar::OnLineHeightChanged(int idx)
{
    int value = 0;
    if (ItemValue(mHeightCombo, idx, &value))
        emit LineHeightChange(value);
}

void RasterToolBar::MoveHighlightedLinesUp()
{
    // Negative shifts move up and positive ones down, one place per click.
    emit MoveHighlightedLines(-1);
}

void RasterToolBar::MoveHighlightedLinesDown()
{
    emit MoveHighlightedLines(1);
}

void RasterToolBar::OnTurnClippingOnClicked()
{
    // Only a request: the two clipping buttons change when HandleClippingChanged receives the
    // resulting state.
    emit SignalClippingChangeRequest(true);
}

void RasterToolBar::OnTurnClippingOffClicked()
{
    emit SignalClippingChangeRequest(false);
}
