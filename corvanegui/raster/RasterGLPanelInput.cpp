// The panel's keyboard and mouse: moving the highlight row by row and page
// by page, moving the highlighted rows, clicks, double clicks, the wheel and
// the key commands.
#include "RasterGLPanel.h"

#include "RasterLine.h"
#include "RasterLineGroup.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

namespace {

// Null stands for a missing group as well as for one without lines, so callers need a single check
// before reading metadata.
const RasterLine* FirstLine(const RasterLineGroup* group)
{
    return group && group->mLineCount > 0 ? group->mLines[0] : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Moving the highlight

void RasterGLPanel::EmitFocusIn(int idx)
{
    if (idx < 0 || idx >= mGroups.size())
        return;
    // The first line speaks for the row; a row without lines sends no signal.
    if (const RasterLine* line = FirstLine(mGroups.at(idx)))
        emit SignalFocusIn(line->mMetadata->mGUID, line->mMetadata->mSourceGUID);
}

// Needs a non-empty mGroups, since first() and last() require an element; the callers here test
// for that beforehand.
void RasterGLPanel::HighlightEnd(bool last)
{
    SetGroupHighlighted(last ? mGroups.last() : mGroups.first(), true, true);
    SetViewY(last ? BottomOffset() : 0);
}

// Steps from the most recently highlighted row, not from the top or bottom of the selection. False
// means that the panel has no rows; an extending step stopped at an end still returns true.
bool RasterGLPanel::ChangeHighlight1Group(bool up, bool extend)
{
    if (mGroups.isEmpty())
        return false;
    mRedrawRequested = true;
    if (mHighlightedGroups.isEmpty()) {
        // With nothing highlighted, a step up starts at the last row and a step down at the first.
        HighlightEnd(up);
        return true;
    }
    const int d = up ? -1 : 1;
    const quint32 recent = KeyOfGroupHighlightedMostRecently();
    const int m = GroupIndexFromKey(recent);
    const int t = m + d;
    if (t < 0 || t >= mGroups.size()) {
        // Past either end a plain step wraps around; an extending one stops.
        if (!extend) {
            SetGroupsHighlighted(false);
            HighlightEnd(up);
        }
        return true;
    }
    RasterLineGroup* target = GroupFromGroupKey(mGroups.at(t)->mKey);
    if (!extend) {
        SetGroupsHighlighted(false);
        SetGroupHighlighted(target, true, true);
        EmitFocusIn(t);
        return true;
    }
    const int b = m - d;
    // Example: rows 3, 4 and 5 are highlighted, 5 most recently, and the step goes up. Target 4 is
    // highlighted and row 6 behind is not, so row 5 is dropped and 3 and 4 remain.
    if (GroupIsHighlighted(t) && !GroupIsHighlighted(b)) {
        // Stepping back over the selection's growing end shrinks it.
        SetGroupHighlighted(recent, false, false);
        // Dropping the row may have emptied the table, and then there is no most recent row to
        // report.
        if (!mHighlightedGroups.isEmpty())
            EmitFocusIn(GroupIndexFromKey(KeyOfGroupHighlightedMostRecently()));
        return true;
    }
    // Taken down and up again, so that it is the most recent highlight.
    SetGroupHighlighted(target, false, false);
    SetGroupHighlighted(target, true, true);
    EmitFocusIn(t);
    // Two rows of margin to the viewport's edges.
    const int first = FirstVisibleGroupIdx();
    // With rows 3 to 9 visible, target 4 scrolls to row 2, while target 8 wants row 10 in view and
    // so moves the top row on by one, to 4.
    if (t - 2 < first) {
        VScrollToGroup(t - 2);
    } else {
        const int last = LastVisibleGroupIdx();
        if (t + 2 > last)
            VScrollToGroup(first + (t + 2 - last));
    }
    return true;
}

bool RasterGLPanel::ChangeHighlightNGroups(int n, bool extend)
{
    if (n == 0)
        return false;
    // The steps run singly, so wrapping and shrinking also apply within a run: n = -3 is three
    // steps up.
    for (int i = 0; i < std::abs(n); ++i)
        ChangeHighlight1Group(n < 0, extend);
    return true;
}

// Turns pages into single steps: the rows between the most recent highlight's top and a point n
// viewports away are counted, then stepped over one by one. Rows can differ in height, so the
// count varies.
bool RasterGLPanel::ChangeHighlightNPages(int n, bool extend)
{
    if (n == 0)
        return true;
    if (mGroups.isEmpty())
        return false;
    int ref = 0;
    if (!mHighlightedGroups.isEmpty()) {
        ref = mGroupTops.value(GroupIndexFromKey(KeyOfGroupHighlightedMostRecently()));
    } else {
        HighlightEnd(n < 0);
        ref = n > 0 ? mTotalHeight : 0;
    }
    // Worked in 64 bits, as the product may exceed an int; the clamp makes the cast back fit. From
    // top 900 with a viewport of 600, n = -1 gives 300 and n = -2 gives 0 instead of -300.
    const qint64 y2 = std::clamp<qint64>(qint64(ref) + qint64(n) * mVportHeight, 0, mTotalHeight);
    const int k = GroupsInAbsoluteYRange(ref, int(y2)).size();
    for (int i = 0; i < k; ++i)
        ChangeHighlight1Group(n < 0, extend);
    return true;
}

// Unlike ChangeHighlight1Group, this neither wraps nor shrinks the selection: on the last row it
// returns false and leaves the highlight as it was.
bool RasterGLPanel::HighlightNextGroup(bool extend)
{
    if (mGroups.isEmpty())
        return false;
    if (mHighlightedGroups.isEmpty()) {
        SetGroupHighlighted(mGroups.first(), true, true);
        SetViewY(0);
        return true;
    }
    const int m = GroupIndexFromKey(KeyOfGroupHighlightedMostRecently());
    if (m < 0 || m >= mGroups.size() - 1)
        return false;
    if (!extend)
        SetGroupsHighlighted(false);
    SetGroupHighlighted(mGroups.at(m + 1), true, true);
    const int last = LastVisibleGroupIdx();
    // The new row m + 1 lies below the view. With rows 2 to 7 visible and m = 7, the view moves on
    // by one and starts at row 3.
    if (last <= m)
        VScrollToGroup(FirstVisibleGroupIdx() + (m + 1 - last));
    mRedrawRequested = true;
    return true;
}

bool RasterGLPanel::HighlightPrevGroup(bool extend)
{
    if (mGroups.isEmpty())
        return false;
    if (mHighlightedGroups.isEmpty()) {
        HighlightEnd(true);
        mRedrawRequested = true;
        return true;
    }
    const int m = GroupIndexFromKey(KeyOfGroupHighlightedMostRecently());
    if (m < 1)
        return false;
    if (!extend)
        SetGroupsHighlighted(false);
    SetGroupHighlighted(mGroups.at(m - 1), true, true);
    // If m is the first visible row or above it, m - 1 is out of view and becomes the top row.
    if (m <= FirstVisibleGroupIdx())
        VScrollToGroup(m - 1);
    mRedrawRequested = true;
    return true;
}

// ---------------------------------------------------------------------------
// Moving the highlighted rows

void RasterGLPanel::MoveHighlightedGroups(int n)
{
    if (mHighlightedGroups.isEmpty())
        return;
    // Blocks of rows that move as one: in overlaid mode the consecutive
    // groups of one source.
    QList<QList<RasterLineGroup*>> blocks;
    quint32 previousSource = 0;
    for (int i = 0; i < mGroups.size(); ++i) {
        RasterLineGroup* group = mGroups.at(i);
        const RasterLine* line = FirstLine(group);
        const quint32 source = line ? line->mMetadata->mSourceGUID : 0;
        // Testing i > 0 keeps last() off an empty list, also when the first row's source is 0 like
        // the starting value.
        if (mSortCriteria == 3 && i > 0 && source == previousSource)
            blocks.last() << group;
        else
            blocks << QList<RasterLineGroup*>{group};
        previousSource = source;
    }
    const QList<int> highlightedIdxs = HighlightedGroupIdxs();
    QList<int> highlightedBlocks;
    int groupIdx = 0;
    for (int b = 0; b < blocks.size(); ++b) {
        // A block's first row decides whether the block counts as highlighted. With blocks of 2, 3
        // and 1 rows, the rows looked up are 0, 2 and 5.
        if (highlightedIdxs.contains(groupIdx))
            highlightedBlocks << b;
        groupIdx += blocks.at(b).size();
    }
    // All or nothing: if the first or last highlighted block would leave the list, nothing moves.
    // The loop below relies on this to find a place for each moving block.
    if (highlightedBlocks.isEmpty() || highlightedBlocks.first() + n < 0 ||
        highlightedBlocks.last() + n >= blocks.size())
        return;

    SetGroupsHighlighted(false);
    QList<QList<RasterLineGroup*>> moving, staying;
    for (int b = 0; b < blocks.size(); ++b)
        (highlightedBlocks.contains(b) ? moving : staying) << blocks.at(b);
    QList<RasterLineGroup*> order;
    QList<RasterLineGroup*> toHighlight;
    int nextMoving = 0;
    int nextStaying = 0;
    for (int j = 0; j < blocks.size(); ++j) {
        // Position j goes to a moving block if the block n places before it was highlighted;
        // staying blocks fill the rest in their old order. For A B C D with B and C highlighted
        // and n = 1, the result is A D B C.
        if (highlightedBlocks.contains(j - n)) {
            order << moving.at(nextMoving);
            toHighlight << moving.at(nextMoving++);
        } else {
            order << staying.at(nextStaying++);
        }
    }
    mGroups = order;
    for (RasterLineGroup* group : qAsConst(toHighlight))
        SetGroupHighlighted(group, true, false);

    UpdateDisplayCache();
    // Rows moved by hand no longer follow the former criterion, so it is reset and listeners are
    // told.
    mSortCriteria = 0;
    emit SortingChanged(0);
    mRedrawRequested = true;
}

// ---------------------------------------------------------------------------
// Mouse

void RasterGLPanel::mousePressEvent(QMouseEvent* event)
{
    // A right click leaves the highlight alone, so NewContextMenu can still offer to remove the
    // whole selection.
    if ((event->buttons() & Qt::RightButton) || mGroups.isEmpty()) {
        QWidget::mousePressEvent(event);
        return;
    }
    mPressPos = event->pos();
    const QList<int> idxs = IndexesOfGroupsAtAbsoluteY(mPressPos.y() + mVportOffsetY);
    if (idxs.isEmpty()) {
        QWidget::mousePressEvent(event);
        return;
    }
    EmitFocusIn(idxs.first());

    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & Qt::ShiftModifier) {
        if (mHighlightedGroups.isEmpty()) {
            ToggleGroupsHighlighted(idxs);
        } else {
            // From the most recent highlight to the clicked row's far side.
            const quint32 recent = KeyOfGroupHighlightedMostRecently();
            const int a = GroupIndexFromKey(recent);
            const int e = a < idxs.first() ? idxs.last() : idxs.first();
            const quint32 endKey = mGroups.at(e)->mKey;
            // Both keys are read before the highlight is cleared. With the recent row at 2, a
            // click that hits rows 5 and 6 selects 2 to 6; with it at 8, the range runs from 8 to
            // 5.
            SetGroupsHighlighted(false);
            HighlightGroupRange(recent, endKey);
        }
    } else if (mods & Qt::ControlModifier) {
        ToggleGroupsHighlighted(idxs);
    } else {
        SetGroupsHighlighted(false);
        SetGroupsHighlighted(true, idxs);
    }
    UpdateDisplayCache();
    QWidget::mousePressEvent(event);
}

void RasterGLPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (mGroups.isEmpty()) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    mPressPos = event->pos();
    const int r = IndexOfGroupAtGLPanelY(mPressPos.y());
    const RasterLine* line = r >= 0 && r < mGroups.size() ? FirstLine(mGroups.at(r)) : nullptr;
    if (!line)
        return;
    emit LineDoubleClicked(line->mMetadata->mGUID, line->mMetadata->mSourceGUID);
    QWidget::mouseDoubleClickEvent(event);
}

void RasterGLPanel::wheelEvent(QWheelEvent* event)
{
    if (!mGroups.isEmpty()) {
        // Eighths of a degree; away from the user scrolls up.
        const qint64 degrees = -qint64(event->angleDelta().y()) / 8;
        // A usual wheel notch reports 120, which is 15 degrees, so one notch away from the user
        // takes 15 times mWheelPixPerDegree off the offset.
        const qint64 y = qint64(mVportOffsetY) + degrees * mWheelPixPerDegree;
        // The bound of 0 is applied last, so a BottomOffset() below 0 still gives 0.
        SetViewY(int(std::max<qint64>(0, std::min<qint64>(y, BottomOffset()))));
    }
    QWidget::wheelEvent(event);
}

// ---------------------------------------------------------------------------
// Keys

void RasterGLPanel::keyPressEvent(QKeyEvent* event)
{
    if (mGroups.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;
    const bool shift = mods & Qt::ShiftModifier;
    switch (event->key()) {
    // O lowers and P raises the rows, the reverse of the height buttons'
    // tool tips; the range keys agree with theirs.
    case Qt::Key_O:
        // Ctrl with Alt must be tested first, because the branch for Ctrl would match it too.
        if (ctrl && alt)
            ChangeRangeOfHighlighted(+1);
        else if (ctrl)
            ChangeHeightOfHighlighted(false, false);
        break;
    case Qt::Key_P:
        if (ctrl && alt)
            ChangeRangeOfHighlighted(-1);
        else if (ctrl)
            ChangeHeightOfHighlighted(true, false);
        break;
    case Qt::Key_Equal:
        if (ctrl && alt)
            OnLineDisplayRangeSetEqual();
        else if (ctrl)
            OnLineHeightSetEqual();
        break;
    case Qt::Key_A:
        if (ctrl)
            SetGroupsHighlighted(true);
        break;
    case Qt::Key_Escape:
        SetGroupsHighlighted(false);
        break;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        DeleteHighlightedGroups();
        break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool up = event->key() == Qt::Key_Up;
        // Ctrl scrolls and keeps the highlight, Alt moves the highlighted rows, and otherwise the
        // highlight itself moves, except under sort criterion 3.
        if (ctrl)
            VScrollToGroup(FirstVisibleGroupIdx() + (up ? -1 : 1));
        else if (alt)
            MoveHighlightedGroups(up ? -1 : 1);
        else if (mSortCriteria != 3)
            ChangeHighlight1Group(up, shift);
        break;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int n = event->key() == Qt::Key_PageUp ? -1 : 1;
        if (ctrl)
            VScrollNPages(n);
        else
            ChangeHighlightNPages(n, shift);
        break;
    }
    default:
        break;
    }
    // Handled keys go to the base class as well, whose default is to ignore the event, so parent
    // widgets get to see them.
    QWidget::keyPressEvent(event);
}
