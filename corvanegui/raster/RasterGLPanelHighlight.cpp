// The panel's rows as the user addresses them: the highlight model (which
// rows are highlighted, in which order), mirrored into the signal set's
// highlight flags; the hit tests from panel coordinates to rows; vertical
// scrolling; and the read-only row geometry queries.
#include "RasterGLPanel.h"

#include "RasterLine.h"
#include "RasterLineGroup.h"
#include "VexaSignalSet.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// Highlight model

bool RasterGLPanel::SetGroupHighlighted(RasterLineGroup* group, bool highlighted, bool redraw)
{
    // Returns true only when the panel's own state changed. A null row changes nothing and gives
    // false.
    if (!group)
        return false;
    // The set hears of it even when the panel's state stays.
    for (int i = 0; i < group->mLineCount; ++i)
        mSignalSet->SetHighlighted(group->mLines[i]->mMetadata->mGUID, highlighted);
    if (highlighted) {
        // A row that is already highlighted keeps its sequence number, so highlighting it again
        // does not make it the most recent.
        if (mHighlightedGroups.contains(group->mKey))
            return false;
        mHighlightedGroups.insert(group->mKey, quint32(++mHighlightSeq));
    } else if (mHighlightedGroups.remove(group->mKey) == 0) {
        // remove() returned 0, so the row was not highlighted and no redraw is needed.
        return false;
    }
    if (redraw)
        mRedrawRequested = true;
    return true;
}

bool RasterGLPanel::SetGroupHighlighted(quint32 key, bool highlighted, bool redraw)
{
    RasterLineGroup* group = GroupFromGroupKey(key);
    return group ? SetGroupHighlighted(group, highlighted, redraw) : false;
}

void RasterGLPanel::SetGroupsHighlighted(bool highlighted, QList<RasterLineGroup*> groups)
{
    QList<quint32> guids;
    for (RasterLineGroup* group : qAsConst(groups)) {
        // Null rows and rows already in the wanted state are skipped. This also absorbs
        // duplicates, since the first occurrence has changed the state by the time the second is
        // reached.
        if (!group || mHighlightedGroups.contains(group->mKey) == highlighted)
            continue;
        if (highlighted)
            mHighlightedGroups.insert(group->mKey, quint32(++mHighlightSeq));
        else
            mHighlightedGroups.remove(group->mKey);
        for (int i = 0; i < group->mLineCount; ++i)
            guids << group->mLines[i]->mMetadata->mGUID;
    }
    if (guids.isEmpty())
        return;
    if (highlighted) {
        // Highlighting goes to the set as one call with the whole list, while removal goes GUID by
        // GUID. mRedrawRequested is left alone in both cases.
        mSignalSet->SetHighlighted(guids, true);
    } else {
        for (quint32 guid : qAsConst(guids))
            mSignalSet->SetHighlighted(guid, false);
    }
}

// Returns how many indexes were in range, including duplicates and rows that already had the
// wanted state, so the result is not a count of changes.
int RasterGLPanel::SetGroupsHighlighted(bool highlighted, QList<int> idxs)
{
    int valid = 0;
    bool changed = false;
    for (int idx : qAsConst(idxs)) {
        if (idx < 0 || idx >= mGroups.size())
            continue;
        ++valid;
        if (GroupIsHighlighted(idx) != highlighted)
            changed = SetGroupHighlighted(mGroups.at(idx), highlighted, false) || changed;
    }
    if (changed)
        mRedrawRequested = true;
    return valid;
}

// An index listed twice is toggled twice and ends where it began, yet counts as two in the result.
int RasterGLPanel::ToggleGroupsHighlighted(QList<int> idxs)
{
    if (idxs.isEmpty())
        return 0;
    int valid = 0;
    for (int idx : qAsConst(idxs)) {
        if (idx < 0 || idx >= mGroups.size())
            continue;
        ++valid;
        const quint32 key = mGroups.at(idx)->mKey;
        SetGroupHighlighted(GroupFromGroupKey(key), !mHighlightedGroups.contains(key), true);
    }
    // The redraw is requested for a non-empty list even if its indexes were out of range.
    mRedrawRequested = true;
    return valid;
}

// Both ends are included and may come in either order: keys of rows 5 and 2 highlight rows 2 to 5
// and return 4. An unknown key returns 0 and changes nothing.
int RasterGLPanel::HighlightGroupRange(quint32 key1, quint32 key2)
{
    const int i1 = GroupIndexFromKey(key1);
    const int i2 = GroupIndexFromKey(key2);
    if (i1 < 0 || i2 < 0)
        return 0;
    // The loop runs from the top down, so newly highlighted rows are numbered in row order,
    // whichever key was given first.
    for (int i = std::min(i1, i2); i <= std::max(i1, i2); ++i)
        SetGroupHighlighted(mGroups.at(i), true, true);
    return std::abs(i1 - i2) + 1;
}

void RasterGLPanel::HighlightSignal(quint32 signalGUID)
{
    for (RasterLineGroup* group : qAsConst(mGroups)) {
        if (mHighlightedGroups.contains(group->mKey))
            continue;
        for (int i = 0; i < group->mLineCount; ++i) {
            if (group->mLines[i]->mMetadata->mGUID == signalGUID) {
                SetGroupHighlighted(group, true, true);
                // One match highlights the whole row, so its other lines need no look. The outer
                // loop goes on, so a further row holding the same GUID is highlighted too.
                break;
            }
        }
    }
}

// Out-of-range indexes, such as the -1 of a failed lookup, simply count as not highlighted.
bool RasterGLPanel::GroupIsHighlighted(int idx) const
{
    return idx >= 0 && idx < mGroups.size() && mHighlightedGroups.contains(mGroups.at(idx)->mKey);
}

// n counts back from the most recent highlight, which is 0. With sequence numbers 3, 7 and 9, n =
// 0 picks 9 and n = 2 picks 3, while n = 3 returns 0, the value for no such row.
quint32 RasterGLPanel::KeyOfGroupHighlightedNAgo(int n) const
{
    if (n < 0 || mHighlightedGroups.size() < n + 1)
        return 0;
    QList<quint32> seqs = mHighlightedGroups.values();
    std::sort(seqs.begin(), seqs.end());
    // The lookup by value is unambiguous because each highlight is stored with a newly incremented
    // mHighlightSeq.
    return mHighlightedGroups.key(seqs.at(seqs.size() - 1 - n));
}

int RasterGLPanel::GroupIndexFromKey(quint32 key) const
{
    for (int i = 0; i < mGroups.size(); ++i)
        if (mGroups.at(i)->mKey == key)
            return i;
    return -1;
}

void RasterGLPanel::HighlightEveryRow(bool highlighted)
{
    if (mGroups.isEmpty())
        return;
    SetGroupsHighlighted(highlighted);
    // The per-source highlight flags of overlaid mode are derived from mHighlightedGroups, so the
    // cache is rebuilt after the change.
    UpdateDisplayCache();
    setFocus(Qt::OtherFocusReason);
}

void RasterGLPanel::OnSelectAll()
{
    HighlightEveryRow(true);
}

void RasterGLPanel::OnUnselectAll()
{
    HighlightEveryRow(false);
}

// Unlike OnSelectAll(), this neither rebuilds the display cache nor takes the keyboard focus.
void RasterGLPanel::OnAllSignalsHighlighted()
{
    SetGroupsHighlighted(true);
}

void RasterGLPanel::OnAllSignalsUnhighlighted()
{
    SetGroupsHighlighted(false);
}

// ---------------------------------------------------------------------------
// Hit tests

int RasterGLPanel::IndexOfGroupAtAbsoluteY(int y) const
{
    if (mGroups.isEmpty())
        return -1;
    // Takes the first row whose successor starts below y. With tops 0, 20, 50, y = 20 gives row 1
    // and a negative y gives row 0. Where overlaid rows share a band, the last of them is found.
    // Past the end the last row is returned, so -1 means that there are no rows.
    for (int i = 0; i < mGroups.size() && i + 1 < mGroupTops.size(); ++i)
        if (mGroupTops.at(i + 1) > y)
            return i;
    return mGroups.size() - 1;
}

int RasterGLPanel::IndexOfGroupAtGLPanelY(int y) const
{
    // Panel coordinates start at the visible top edge, so adding the scroll offset turns them into
    // absolute ones.
    return IndexOfGroupAtAbsoluteY(y + mVportOffsetY);
}

QList<int> RasterGLPanel::IndexesOfGroupsAtGLPanelY(int y) const
{
    return IndexesOfGroupsAtAbsoluteY(y + mVportOffsetY);
}

QList<int> RasterGLPanel::GroupsInAbsoluteYRange(int y1, int y2) const
{
    QList<int> idxs;
    // The ends may be given in either order, and each is pulled to the nearest row, so a range
    // wholly below the rows still yields the last one.
    const int first = IndexOfGroupAtAbsoluteY(std::min(y1, y2));
    const int last = IndexOfGroupAtAbsoluteY(std::max(y1, y2));
    // Both lookups fail together, when there are no rows, so checking one is enough.
    if (first < 0)
        return idxs;
    for (int i = first; i <= last; ++i)
        idxs << i;
    return idxs;
}

// The x coordinates play no part, as a row spans the panel's width.
QList<int> RasterGLPanel::GroupsInBoundingRect(QPoint p1, QPoint p2) const
{
    return GroupsInAbsoluteYRange(p1.y() + mVportOffsetY, p2.y() + mVportOffsetY);
}

// ---------------------------------------------------------------------------
// Vertical scrolling

int RasterGLPanel::BottomOffset() const
{
    // The largest useful scroll offset: a total of 500 in a viewport of 300 gives 200, and content
    // that fits gives 0.
    return std::max(0, mTotalHeight - mVportHeight);
}

// The value is not limited here; the callers bring it into the range from 0 to BottomOffset(). The
// horizontal offset is reset as well, so a call with an unchanged y can still cause a redraw.
void RasterGLPanel::SetViewY(int y)
{
    if (y == mVportOffsetY && mVportOffsetX == 0)
        return;
    mVportOffsetY = y;
    mVportOffsetX = 0;
    mRedrawRequested = true;
}

// Out-of-range indexes are welcome: those below 1 go to the top, the last row and beyond go to the
// bottom. This is why VScrollNGroups() can add its step unchecked.
void RasterGLPanel::VScrollToGroup(int idx)
{
    if (idx < 1)
        SetViewY(0);
    else if (idx < mGroups.size() - 1 && idx < mGroupTops.size())
        SetViewY(std::max(0, std::min(mGroupTops.at(idx), BottomOffset())));
    else
        SetViewY(BottomOffset());
}

void RasterGLPanel::VScrollNGroups(int n)
{
    VScrollToGroup(FirstVisibleGroupIdx() + n);
}

void RasterGLPanel::VScrollNPages(int n)
{
    if (n == 0 || mGroups.isEmpty())
        return;
    int ref = 0;
    // Paging up measures from the top of the first visible row, paging down from the top of the
    // row that reaches past the lower edge, or of the last row if none does.
    if (n < 0) {
        ref = mGroupTops.value(FirstVisibleGroupIdx());
    } else {
        int row = mGroups.size() - 1;
        for (int i = 0; i < mGroups.size() && i + 1 < mGroupTops.size(); ++i) {
            if (mGroupTops.at(i + 1) > mVportHeight + mVportOffsetY) {
                row = i;
                break;
            }
        }
        ref = mGroupTops.value(row);
    }
    const int y2 = std::clamp(ref + n * mVportHeight, 0, std::max(0, mVportHeight));
    const int k = GroupsInBoundingRect(QPoint(0, ref), QPoint(0, y2)).size();
    VScrollToGroup(n > 0 ? FirstVisibleGroupIdx() + k : FirstVisibleGroupIdx() - k);
}

void RasterGLPanel::VScrollToTop()
{
    SetViewY(0);
}

void RasterGLPanel::VScrollToBottom()
{
    SetViewY(BottomOffset());
}

void RasterGLPanel::PositionLastGroupAtVportBottom()
{
    // Differs from VScrollToBottom() in that it keeps the horizontal offset and requests a redraw
    // even if nothing moved.
    mVportOffsetY = BottomOffset();
    mRedrawRequested = true;
}

void RasterGLPanel::VScrollToHFraction(float f)
{
    const int bottom = BottomOffset();
    // The product is truncated and then clamped, so with a bottom offset of 200, 0.25 scrolls to
    // 50 and 1.5 stops at 200.
    SetViewY(std::clamp(int(float(bottom) * f), 0, bottom));
}

// ---------------------------------------------------------------------------
// Row geometry queries

int RasterGLPanel::AbsoluteYFromViewportY(int vy) const
{
    // vy counts upwards from the lower edge. With a height of 300 and an offset of 100, vy = 300
    // is absolute 100 and vy = 0 is absolute 400.
    return mVportHeight - vy + mVportOffsetY;
}

int RasterGLPanel::ViewportYBottomOfLastGroup() const
{
    if (mGroups.isEmpty() || mGroupTops.isEmpty())
        return mVportHeight;
    // The inverse of AbsoluteYFromViewportY() for the end marker in mGroupTops. It turns negative
    // when the rows end below the viewport.
    return mVportHeight - mGroupTops.last() + mVportOffsetY;
}

int RasterGLPanel::LastVisibleGroupIdx() const
{
    if (mGroups.isEmpty())
        return -1;
    for (int i = 0; i < mGroups.size() && i + 1 < mGroupTops.size(); ++i)
        if (mGroupTops.at(i + 1) > mVportHeight + mVportOffsetY)
            return i;
    return mGroups.size() - 1;
}

QList<int> RasterGLPanel::IndexesOfGroupsAtAbsoluteY(int y) const
{
    QList<int> idxs;
    // The cache can lag behind mGroups after a regrouping, so the index is checked against both
    // lists. In overlaid mode several rows may share the position, hence a list.
    for (int i = 0; i < mGroups.size() && i < mGroupTops.size() && i < mGroupBottoms.size(); ++i)
        if (mGroupTops.at(i) < y && y < mGroupBottoms.at(i))
            idxs << i;
    return idxs;
}

bool RasterGLPanel::GroupIsVisible(quint32 key) const
{
    const int i = GroupIndexFromKey(key);
    // An unknown key, or a row the cache does not cover yet, counts as not visible.
    if (i < 0 || i + 1 >= mGroupTops.size())
        return false;
    return mGroupTops.at(i + 1) - 1 > mVportOffsetY && mGroupTops.at(i) < mVportOffsetY + mVportHeight;
}

quint32 RasterGLPanel::KeyOfGroupHighlightedFirst() const
{
    if (mHighlightedGroups.isEmpty())
        return 0;
    // The lowest sequence number belongs to the oldest highlight still standing. The map itself is
    // ordered by key, so its first entry need not be the one.
    auto first = mHighlightedGroups.cbegin();
    for (auto it = mHighlightedGroups.cbegin(); it != mHighlightedGroups.cend(); ++it)
        if (it.value() < first.value())
            first = it;
    return first.key();
}

// GUIDs come in row order, and a highlighted row contributes those of all its lines.
QList<quint32> RasterGLPanel::HighlightedSignalGUIDs() const
{
    QList<quint32> guids;
    for (const RasterLineGroup* group : mGroups) {
        if (!mHighlightedGroups.contains(group->mKey))
            continue;
        for (int i = 0; i < group->mLineCount; ++i)
            guids << group->mLines[i]->mMetadata->mGUID;
    }
    return guids;
}

RasterLineGroup* RasterGLPanel::GroupFromSignalGUID(quint32 signalGUID) const
{
    for (auto it = mGroupOfLine.cbegin(); it != mGroupOfLine.cend(); ++it)
        if (it.key()->mMetadata->mGUID == signalGUID)
            return it.value();
    return nullptr;
}

// Finds the first step that is at least the line's range, which is the closest fit only if
// mHalfDisplayRanges ascends. With steps 50, 100 and 200, a range of 75 gives index 1 and 500
// falls back to the last, 2. An empty list gives -1.
int RasterGLPanel::HalfDisplayRangeIndex(RasterLine* line) const
{
    if (!line)
        return 0;
    const int last = mHalfDisplayRanges.size() - 1;
    for (int i = 0; i < last; ++i)
        if (mHalfDisplayRanges.at(i) >= line->mHalfDisplayRange)
            return i;
    return last;
}
