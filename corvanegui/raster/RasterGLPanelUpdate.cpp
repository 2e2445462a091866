// The panel's timed update (starting the server, placing new lines,
// following the signal set, focus and audio routing, counting bins and
// marking processor seconds) and the commands that change its scales,
// viewport and modes.
#include "RasterGLPanel.h"

#include "RasterLine.h"
#include "RasterLineGroup.h"
#include "VexaCache.h"
#include "VexaSignalSet.h"

#include <algorithm>

namespace {

// The largest int, the same value the RasterLine constructor gives mMaxHeight, so equality with it
// tells that no height limit was set on a line.
constexpr int kNoLimit = 2147483647;

} // namespace

// ---------------------------------------------------------------------------
// The tick

void RasterGLPanel::Update()
{
    if (!mGLReady || !mShown)
        return;
    // The thread is only started on this tick. The clock and the bin count are read from the next
    // tick that finds it running.
    if (!mSignalServer.isRunning()) {
        mSignalServer.start(QThread::HighestPriority);
        return;
    }
    const quint32 t = mSignalServer.CurrentBinEnd();
    // Both clocks are 0 until the server's clock has passed 300. The clock runs at 30 units per
    // millisecond, so the start point lies 10 ms back: t = 30300 gives mPrevClock = 30000. With t
    // at 300 or less mPrevClock stays 0 and the next tick comes through here again.
    if (mPrevClock == 0 && mCurClock == 0) {
        if (t > 300)
            mPrevClock = t - 300;
        mRedrawRequested = true;
        updateGL();
        return;
    }

    // Order matters here: the neighbour heights depend on the sorted order, and the display cache
    // and the labels depend on the final heights and colours.
    if (!mNewLines.isEmpty()) {
        SortLines();
        MatchLinesToNeighbors(mNewLines);
        ReassignLineColors();
        UpdateDisplayCache();
        RefreshLabels();
        // MatchLinesToNeighbors has just set this flag. Clearing it keeps the mLinesChanged block
        // below from doing the same work again in this tick.
        mLinesChanged = false;
        int idx = 0;
        bool found = true;
        if (mLineToReveal) {
            const quint32 key = mLineToReveal->mGroupKeys.isEmpty() ? 0 : mLineToReveal->mGroupKeys.first();
            idx = GroupIndexFromKey(key);
            // A line whose group can't be found leaves the viewport where it is. Without a line to
            // reveal idx stays 0 and the view goes to the first group.
            found = idx >= 0;
        }
        if (found) {
            // Centres the group's top edge and then limits the offset to the content. With a top
            // of 900, a viewport of 400 and a total height of 1000, 900 - 200 = 700 is cut to 600.
            // Content shorter than the viewport gives 0.
            int y = 0;
            if (mTotalHeight >= mVportHeight && idx < mGroupTops.size())
                y = qMax(0, qMin(mGroupTops.at(idx) - mVportHeight / 2, mTotalHeight - mVportHeight));
            if (y != mVportOffsetY || mVportOffsetX != 0)
                mRedrawRequested = true;
            mVportOffsetY = y;
            mVportOffsetX = 0;
        }
        SetGroupsHighlighted(false);
        // Both are cleared once used; otherwise each later tick would place the same lines and
        // scroll to the same group again.
        mNewLines.clear();
        mLineToReveal = nullptr;
    }
    if (mLinesChanged) {
        ReassignLineColors();
        UpdateDisplayCache();
        RefreshLabels();
        mLinesChanged = false;
    }

    // The lists are built and emitted only if one of five remembered values differs, so a tick
    // without changes costs a few comparisons. The remembered values are renewed after the emit.
    if (mSeenHighlightSeq != mHighlightSeq || mSeenHighlightedCount != mHighlightedGroups.size()
        || mSeenLineCount != mGroupOfLine.size() || mSeenTotalHeight != mTotalHeight
        || mSeenRangeChangeCount != mRangeChangeCount) {
        // The four lists run in parallel: entry i of each describes the same line, in the order of
        // mGroups and then of the lines in the group.
        QList<quint32> sigs;
        QList<int> ranges;
        QList<QString> units;
        QList<int> heights;
        for (const RasterLineGroup* g : qAsConst(mGroups)) {
            if (!g || !mHighlightedGroups.contains(g->mKey))
                continue;
            for (int i = 0; i < g->mLineCount; ++i) {
                const RasterLine* line = g->mLines[i];
                sigs << line->mMetadata->mGUID;
                ranges << line->mHalfDisplayRange;
                units << line->mUnits;
                heights << line->Height();
            }
        }
        emit HighlightChng(sigs, ranges, units, heights);
        mSeenHighlightSeq = mHighlightSeq;
        mSeenHighlightedCount = mHighlightedGroups.size();
        mSeenLineCount = mGroupOfLine.size();
        mSeenTotalHeight = mTotalHeight;
        mSeenRangeChangeCount = mRangeChangeCount;
    }

    // mSeenSetModCount holds the last LabelChangeCount. The set's ModCount is tracked separately,
    // in mSeenHighlightCount below.
    if (int(mSignalSet->LabelChangeCount()) != mSeenSetModCount) {
        RefreshLabels();
        mSeenSetModCount = int(mSignalSet->LabelChangeCount());
        mRedrawRequested = true;
    }
    // Runs before the highlighting so that lines whose metadata has left the set are removed
    // before their groups are examined.
    UpdateAvailability();
    UpdateFocus();
    if (int(mSignalSet->ModCount()) != mSeenHighlightCount) {
        mSeenHighlightCount = int(mSignalSet->ModCount());
        UpdateHighlighting();
        mRedrawRequested = true;
    }
    // Compares line counts, so a line that UpdateAvailability removed in this tick leads to new
    // labels without any label change in the set.
    if (mGroupOfLine.size() != mLabelledLineCount)
        RefreshLabels();
    // mUpdateCount rises only at the end of this method, so ticks that return early don't count
    // towards the ten.
    if (mUpdateCount % 10 == 0)
        UpdateAudioIcons();

    // The server's clock has just wrapped and is still within its first 10 ms. With mPrevClock =
    // 4294967000 and t = 120 the tick stops here; at t = 310 it goes on. No bins are lost, because
    // CountBins works from the difference in bin counts.
    if (t <= 299 && t < mPrevClock)
        return;
    CountBins();
    ++mUpdateCount;
}

void RasterGLPanel::CountBins()
{
    // The counts are unsigned, so a server count below the remembered one wraps to a huge n and is
    // handled by the resynchronising branch below.
    const quint64 count = mSignalServer.BinCount();
    const quint64 n = count - mServerBinCount;
    mNewBinCount = n;
    if (n == 0)
        return;
    // A jump this large is not played back: the new count is adopted, no new bins are reported and
    // the clock stays where it was. It also bounds n for the 32-bit arithmetic below.
    if (n >= 10000) {
        mServerBinCount = count;
        mNewBinCount = 0;
        mPrevClock = mCurClock;
        return;
    }
    mServerBinCount = count;
    // The clock advances by bins rather than by the server's time. Five new bins of 20 ms make ms
    // = 100 and move the clock by 3000 units.
    const quint32 ms = quint32(mMsecPerBin) * quint32(n);
    const quint32 before = mPrevClock;
    mCurClock = mPrevClock + 30u * ms;
    // The 32-bit sum wraps: 4294967200 + 3000 becomes 2904, which is below the old value and is
    // counted as a wrap. The wrap count lets the millisecond time keep rising.
    if (mCurClock < before)
        ++mClockWraps;
    const qint64 now = (qint64(mCurClock) + qint64(mClockWraps) * 4294967295LL) / 30;
    // The first counted bins only set the starting point for the marks; the first mark follows
    // once more than 1000 ms have passed.
    if (mNextMarkMs == 0)
        mNextMarkMs = quint64(now);
    // The mark ring reuses its slots, so those of the new bins are cleared of old marks. This has
    // to come before the new mark is set, or the loop would erase it.
    for (quint64 i = 0; i < n; ++i)
        mTimeMarks[(mBinsReceived + i + 1) % TimeMarkCount] = 0;
    if (qint64(mNextMarkMs + 1000) < now) {
        // Finds the bin in which the second fell. With n = 5, ms = 100, mNextMarkMs = 2000 and now
        // = 3040, the second at 3000 lies 60 ms into the new stretch, so c = 5 * 0.6 = 3 and the
        // third new bin is marked.
        const float c = float(quint32(n))
                        * (float(quint32(mNextMarkMs + 1000 + ms - quint64(now))) / float(ms));
        mTimeMarks[(mBinsReceived + quint64(qint64(c))) % TimeMarkCount] = 1;
        // Adding 1000 instead of taking the current time keeps the marks on an even grid, whatever
        // the size of the ticks.
        mNextMarkMs += 1000;
    }
    mCurTimeMs = quint64(now);
    updateGL();
    // Set after updateGL, so mPrevClock still holds the clock from before these bins during that
    // call.
    mPrevClock = mCurClock;
}

void RasterGLPanel::UpdateAvailability()
{
    // The set's notice takes a signal's line before its metadata goes; a
    // line whose metadata is gone from the set is removed here.
    QList<quint32> gone;
    for (const RasterLineGroup* g : qAsConst(mGroups))
        for (int i = 0; i < g->mLineCount; ++i)
            if (!mSignalSet->Signals().value(g->mLines[i]->mMetadata->mGUID))
                gone << g->mLines[i]->mMetadata->mGUID;
    // Removal waits until the loops are done, because it changes the groups they walk through. A
    // line held by two groups is listed twice, so RemoveSignal can get the same GUID again.
    for (quint32 guid : qAsConst(gone))
        RemoveSignal(guid);
}

void RasterGLPanel::UpdateFocus()
{
    mFocusRecord.Read(mCache);
    const quint32 guid = mFocusRecord.SignalGUID();
    // Splits the GUID with its highest byte first, the layout of mFocusGUIDBytes: 0x01020304
    // becomes 1, 2, 3, 4. An unchanged focus ends here, without a rebuild or a redraw.
    const quint8 bytes[4] = {quint8(guid >> 24), quint8(guid >> 16), quint8(guid >> 8), quint8(guid)};
    if (std::equal(std::begin(bytes), std::end(bytes), std::begin(mFocusGUIDBytes)))
        return;
    std::copy(std::begin(bytes), std::end(bytes), std::begin(mFocusGUIDBytes));
    UpdateDisplayCache();
    mRedrawRequested = true;
}

void RasterGLPanel::UpdateHighlighting()
{
    bool changed = false;
    // Iterates over a copy of the list, so a change to mGroups made while a group is being
    // highlighted doesn't disturb the loop.
    const QList<RasterLineGroup*> groups = mGroups;
    for (RasterLineGroup* g : groups) {
        const bool highlighted = mHighlightedGroups.contains(g->mKey);
        bool any = false;
        for (int i = 0; i < g->mLineCount; ++i) {
            // One highlighted signal is enough for its whole group. The call stands before the ||
            // so that an earlier change can't short-circuit it away.
            if (g->mLines[i]->mMetadata->mHighlighted) {
                any = true;
                if (!highlighted) {
                    changed = SetGroupHighlighted(g, true, false) || changed;
                    break;
                }
            }
        }
        // A group loses its highlight only when none of its lines is highlighted: with two lines,
        // one of them highlighted, it keeps it.
        if (highlighted && !any)
            changed = SetGroupHighlighted(GroupFromGroupKey(g->mKey), false, false) || changed;
    }
    if (changed)
        mRedrawRequested = true;
}

void RasterGLPanel::UpdateAudioIcons()
{
    if (!mGLReady)
        return;
    if (mCache->AudioOutputs(mAudioSignalGUIDs, mAudioSourceGUIDs)) {
        RefreshLabels();
        mRedrawRequested = true;
    }
}

// Gives each new line the larger of the height above it and the height of an existing line
// directly below it. With 20 above and 35 below it gets 35. A neighbour below that is missing or
// itself new counts as 9. The groups must already be sorted, as the neighbours come from the order
// in mGroups.
void RasterGLPanel::MatchLinesToNeighbors(QHash<RasterLine*, RasterLineGroup*> newLines)
{
    if (newLines.isEmpty())
        return;
    int prev = 0;
    for (int gi = 0; gi < mGroups.size(); ++gi) {
        RasterLineGroup* g = mGroups.at(gi);
        for (int i = 0; i < g->mLineCount; ++i) {
            RasterLine* line = g->mLines[i];
            if (newLines.contains(line)) {
                RasterLine* next = nullptr;
                if (i + 1 < g->mLineCount)
                    next = g->mLines[i + 1];
                else if (gi + 1 < mGroups.size())
                    next = mGroups.at(gi + 1)->mLines[0];
                const int h = next && !newLines.contains(next) ? next->Height() : 9;
                line->SetHeightGridUnits(qMax(prev, h));
            }
            // Reads the height back after setting it, so a value cut by the line's maximum is what
            // the next line sees, and a run of new lines passes its height downwards.
            prev = line->Height();
        }
    }
    mLinesChanged = true;
}

void RasterGLPanel::OnSignalModified(quint32 signalGUID)
{
    const VexaSignalMetadata* md = mSignalSet->Signals().value(signalGUID);
    if (!md)
        return;
    // A signal can be in the set without being shown; it then has no group and nothing happens.
    RasterLineGroup* group = GroupFromSignalGUID(signalGUID);
    if (group)
        SetGroupHighlighted(group, md->mHighlighted, true);
}

// ---------------------------------------------------------------------------
// Time scale

void RasterGLPanel::SetTimeScale(int idx)
{
    if (idx < 0 || idx >= mTimeScales.size())
        return;
    // mMsecPerBin is set first because UpdateTimeWindow computes from it. The server gets the same
    // value, so counted bins and elapsed time agree.
    mMsecPerBin = mTimeScales.at(idx);
    mSignalServer.SetMsecPerBin(mMsecPerBin);
    UpdateTimeWindow();
    mRedrawRequested = true;
}

void RasterGLPanel::OnIncreaseTimeScale()
{
    // A bin length missing from the table counts as entry 0. At the last entry next equals cur, so
    // the server isn't told again.
    const int cur = qMax(0, mTimeScales.indexOf(mMsecPerBin));
    const int next = qMin(cur + 1, mTimeScales.size() - 1);
    if (next != cur)
        SetTimeScale(next);
}

void RasterGLPanel::OnDecreaseTimeScale()
{
    const int cur = qMax(0, mTimeScales.indexOf(mMsecPerBin));
    const int next = qMax(cur - 1, 0);
    if (next != cur)
        SetTimeScale(next);
}

void RasterGLPanel::OnSetTimeScaleIndex(int index)
{
    if (index < 0 || index >= mTimeScales.size() || index == qMax(0, mTimeScales.indexOf(mMsecPerBin)))
        return;
    SetTimeScale(index);
}

void RasterGLPanel::UpdateTimeWindow()
{
    if (!mGLReady)
        return;
    // Each pixel column stands for one bin: 5 ms per bin across 1200 pixels is a window of 6
    // seconds. An unchanged width emits nothing.
    const float w = float(mMsecPerBin) * float(mSignalRegionWidth) / 1000.0f;
    if (w == mTimeWindowSec)
        return;
    mTimeWindowSec = w;
    emit TimeWindowChanged(w);
    // Sends the window length for every time scale at the present width, with the index of the
    // current one, or -1 if the current bin length is not in the table.
    QList<float> list;
    for (int t : mTimeScales)
        list << float(t) * float(mSignalRegionWidth) / 1000.0f;
    emit SignalRegionWidthChanged(list, mTimeScales.indexOf(mMsecPerBin));
}

// ---------------------------------------------------------------------------
// Heights

QList<RasterLine*> RasterGLPanel::HighlightedLines() const
{
    QList<RasterLine*> lines;
    for (auto it = mHighlightedGroups.cbegin(); it != mHighlightedGroups.cend(); ++it) {
        // A highlighted key may have no group any more; such keys are skipped.
        const RasterLineGroup* g = GroupFromGroupKey(it.key());
        if (!g)
            continue;
        for (int i = 0; i < g->mLineCount; ++i)
            lines << g->mLines[i];
    }
    return lines;
}

RasterGLPanel::RelayoutMark RasterGLPanel::MarkRelayout() const
{
    // Must be taken before any height changes, since Relayout measures the shift against these old
    // positions.
    RelayoutMark m;
    m.first = FirstVisibleGroupIdx();
    m.oldTop = m.first < mGroupTops.size() ? mGroupTops.at(m.first) : 0;
    m.oldVh = mVportHeight;
    m.oldVy = mVportOffsetY;
    return m;
}

void RasterGLPanel::ClampViewportBottom()
{
    // With a total of 1000 and a viewport of 400, an offset of 700 becomes 600. Content shorter
    // than the viewport ends at 0.
    if (mVportOffsetY + mVportHeight > mTotalHeight)
        mVportOffsetY = qMax(0, mTotalHeight - mVportHeight);
}

// Row F keeps its distance from the viewport top, the offset not below 0.
void RasterGLPanel::Relayout(const RelayoutMark& m)
{
    UpdateDisplayCache();
    RefreshLabels();
    // With an unchanged viewport height, a group whose top was at 500 under an offset of 480 sat
    // 20 pixels down; if its top moves to 650 the offset becomes 630. The new tops are needed, so
    // the display cache is updated first.
    if (m.first < mGroups.size())
        mVportOffsetY = qMax(0, mGroupTops.at(m.first) - (m.oldTop - m.oldVy) + (mVportHeight - m.oldVh));
    else
        mVportOffsetY = 0;
    ClampViewportBottom();
    mRedrawRequested = true;
}

void RasterGLPanel::OnLineHeightChange(int height)
{
    if (mGroups.isEmpty())
        return;
    const RelayoutMark mark = MarkRelayout();
    for (RasterLine* line : HighlightedLines())
        line->SetHeightGridUnits(height);
    Relayout(mark);
}

void RasterGLPanel::ChangeHeightOfHighlighted(bool increase, bool toLimit)
{
    const RelayoutMark mark = MarkRelayout();
    const int last = mLineHeights.size() - 1;
    for (RasterLine* line : HighlightedLines()) {
        const int i = mLineHeights.indexOf(line->Height());
        int next = increase ? qMin(i + 1, last) : qMax(i - 1, 0);
        // A height that isn't in mLineHeights goes to entry 0 in either direction.
        if (i < 0)
            next = 0;
        if (toLimit)
            next = increase ? 0 : last;
        line->SetHeightGridUnits(mLineHeights.at(next));
    }
    Relayout(mark);
}

void RasterGLPanel::OnLineHeightIncrease()
{
    ChangeHeightOfHighlighted(true, false);
}

void RasterGLPanel::OnLineHeightDecrease()
{
    ChangeHeightOfHighlighted(false, false);
}

void RasterGLPanel::OnLineHeightSetEqual()
{
    if (mGroups.isEmpty())
        return;
    const RelayoutMark mark = MarkRelayout();
    const QList<RasterLine*> lines = HighlightedLines();
    float sum = 0.0f;
    int count = 0;
    // Lines with a height limit are left out of the average so that they don't pull it down. They
    // still get the result below, cut to their own maximum.
    for (const RasterLine* line : lines)
        if (line->mMaxHeight == kNoLimit) {
            sum += float(line->Height());
            ++count;
        }
    int idx = 0;
    if (count > 0) {
        const float average = sum / float(count);
        // Rounds up to the next listed height: with 10, 20 and 40 in the table, heights of 10 and
        // 20 average 15 and give 20. An average above the table takes the last entry.
        idx = mLineHeights.size() - 1;
        for (int i = 0; i < mLineHeights.size() - 1; ++i)
            if (average <= float(mLineHeights.at(i))) {
                idx = i;
                break;
            }
    }
    for (RasterLine* line : lines)
        line->SetHeightGridUnits(mLineHeights.at(idx));
    Relayout(mark);
}

void RasterGLPanel::SetLineHeightByIdx(RasterLine* line, int idx)
{
    if (line && idx >= 0 && idx < mLineHeights.size())
        line->SetHeightGridUnits(mLineHeights.at(idx));
}

void RasterGLPanel::OnLineGroupAndFitToScreen()
{
    QList<int> idxs = HighlightedGroupIdxs();
    if (mGroups.isEmpty() || idxs.isEmpty())
        return;
    std::sort(idxs.begin(), idxs.end());
    const int first = idxs.first();
    QList<RasterLineGroup*> before, chosen, after;
    // Gathers the highlighted groups into one block at the place of the first of them; the others
    // keep their relative order.
    for (int i = 0; i < mGroups.size(); ++i) {
        if (idxs.contains(i))
            chosen << mGroups.at(i);
        else if (i < first)
            before << mGroups.at(i);
        else
            after << mGroups.at(i);
    }
    int count = 0;
    int fixed = 0;
    // In this order consecutive groups with the same source count once: sources 5, 5, 7 give 2.
    // Otherwise groups with a fixed display range keep their space, and the rest share what is
    // left.
    if (mSortCriteria == 3) {
        quint32 previous = 0;
        for (const RasterLineGroup* g : qAsConst(chosen)) {
            const quint32 s = g->mLines[0] ? g->mLines[0]->mMetadata->mSourceGUID : 0;
            if (s != previous)
                ++count;
            previous = s;
        }
    } else {
        for (const RasterLineGroup* g : qAsConst(chosen)) {
            if (g->DisplayRangeIsFixed())
                fixed += g->mHeight;
            else
                ++count;
        }
    }
    if (count != 0) {
        // Takes the largest listed height that fits. A viewport of 600 with 100 fixed and 4 groups
        // leaves 125 each, so a table of 50, 100, 150 gives 100. If nothing fits, the first entry
        // is used.
        const int per = (mVportHeight - fixed) / count;
        int h = mLineHeights.first();
        for (int i = mLineHeights.size() - 1; i >= 0; --i)
            if (mLineHeights.at(i) <= per) {
                h = mLineHeights.at(i);
                break;
            }
        for (RasterLineGroup* g : qAsConst(chosen))
            if ((!g->DisplayRangeIsFixed() || g->mHeight > h) && g->mLines[0])
                g->mLines[0]->SetHeightGridUnits(h);
    }
    mGroups = before + chosen + after;
    // The groups before the block keep their order, so the top already stored for that index is
    // where the block starts.
    mVportOffsetY = before.size() < mGroupTops.size() && !chosen.isEmpty() ? mGroupTops.at(before.size()) : 0;
    ClampViewportBottom();
    // Makes the next Update emit HighlightChng even if the total height comes out the same.
    ++mRangeChangeCount;
    UpdateDisplayCache();
    mRedrawRequested = true;
}

// ---------------------------------------------------------------------------
// Half display ranges

int RasterGLPanel::RangeIndex(int v) const
{
    const int last = mHalfDisplayRanges.size() - 1;
    for (int i = 0; i < last; ++i)
        if (v <= mHalfDisplayRanges.at(i))
            return i;
    return last;
}

int RasterGLPanel::HalfDisplayRangeContaining(float value) const
{
    // Beyond int the last entry holds it anyway.
    const int v = value >= 2147483647.0f ? 2147483647 : value <= -2147483647.0f ? -2147483647 : int(value);
    return mHalfDisplayRanges.at(RangeIndex(v));
}

void RasterGLPanel::OnLineDisplayRangeChange(int range)
{
    if (mGroups.isEmpty())
        return;
    const RelayoutMark mark = MarkRelayout();
    for (RasterLine* line : HighlightedLines())
        if (!line->mDisplayRangeIsFixed)
            line->SetDisplayRange(range);
    Relayout(mark);
}

void RasterGLPanel::ChangeRangeOfHighlighted(int steps)
{
    const int last = mHalfDisplayRanges.size() - 1;
    for (RasterLine* line : HighlightedLines()) {
        // A range that isn't listed is first taken up to the next entry. With 50, 100, 200 a range
        // of 120 counts as 200, and one step back gives 100. The ends of the table hold.
        const int next = qBound(0, RangeIndex(line->mHalfDisplayRange) + steps, last);
        line->SetDisplayRange(mHalfDisplayRanges.at(next));
    }
    UpdateDisplayCache();
    ++mRangeChangeCount;
    mRedrawRequested = true;
}

void RasterGLPanel::OnLineDisplayRangeDecrease()
{
    // A step up the table makes the half range larger, so BinToPix draws the same signal flatter.
    ChangeRangeOfHighlighted(+1);
}

void RasterGLPanel::OnLineDisplayRangeIncrease()
{
    ChangeRangeOfHighlighted(-1);
}

void RasterGLPanel::OnLineDisplayRangeSetEqual()
{
    if (mGroups.isEmpty())
        return;
    QList<RasterLine*> lines;
    float sum = 0.0f;
    for (RasterLine* line : HighlightedLines())
        if (!line->mDisplayRangeIsFixed) {
            lines << line;
            sum += float(line->mHalfDisplayRange);
        }
    // The average is rounded up to a listed range: 50 and 100 average 75 and give 100. The check
    // for an empty list avoids a division by zero when all highlighted lines are fixed.
    const int idx = lines.isEmpty() ? 0 : RangeIndex(int(sum / float(lines.size())));
    for (RasterLine* line : qAsConst(lines))
        line->SetDisplayRange(mHalfDisplayRanges.at(idx));
    ++mRangeChangeCount;
    mRedrawRequested = true;
}

void RasterGLPanel::OnLineDisplayRangeAutoAdjust()
{
    if (mGroups.isEmpty())
        return;
    for (RasterLine* line : HighlightedLines())
        line->SetDisplayRange(HalfDisplayRangeContaining(line->RecentSignalMax()));
    ++mRangeChangeCount;
    mRedrawRequested = true;
}

// ---------------------------------------------------------------------------
// Viewport

void RasterGLPanel::OnSignalViewportTranslationRequested(int newX, int newY)
{
    // The upper limit is negative when the content is shorter than the viewport; the outer qMax
    // then makes it 0.
    const int y = qMax(0, qMin(newY, mTotalHeight - mVportHeight));
    const int x = qMax(0, qMin(newX, mSignalRegionWidth));
    if (y == mVportOffsetY && x == mVportOffsetX)
        return;
    mVportOffsetY = y;
    mVportOffsetX = x;
    mRedrawRequested = true;
}

void RasterGLPanel::MoveSignalViewport(int x, int y)
{
    OnSignalViewportTranslationRequested(x, y);
}

void RasterGLPanel::PositionGroupAtVportTop(int idx)
{
    PositionGroupInVport(idx, 0, false);
}

void RasterGLPanel::PositionGroupInVport(int idx, int offsetPix, bool allowPastEnd)
{
    // The group lands offsetPix below the viewport top: a top of 500 with 40 pixels gives an
    // offset of 460. An unknown index goes to the start of the content.
    mVportOffsetY = idx >= 0 && idx < mGroups.size() ? mGroupTops.at(idx) - offsetPix : 0;
    if (!allowPastEnd)
        ClampViewportBottom();
    mRedrawRequested = true;
}

int RasterGLPanel::ViewportYFromAbsoluteY(int y) const
{
    // Turns a downward content position into an upward one in the viewport. With a height of 400
    // and an offset of 100, y = 100 gives 400, the top edge, and y = 500 gives 0.
    return mVportHeight - y + mVportOffsetY;
}

void RasterGLPanel::UpdateWidths(bool force)
{
    if (mGLReady && (force || mLabelledLineCount != mGroupOfLine.size()))
        RefreshLabels();
}

// ---------------------------------------------------------------------------
// Toggles and auto-fit

void RasterGLPanel::SetSignalsClipped(bool isClipping)
{
    // A control that answers ClippingChanged by setting the same value again ends here, so no loop
    // arises.
    if (isClipping == mClipping)
        return;
    mClipping = isClipping;
    mRedrawRequested = true;
    emit ClippingChanged(isClipping);
}

void RasterGLPanel::OnToggleMeasureTool()
{
    if (mGroups.isEmpty())
        return;
    mMeasureToolOn = !mMeasureToolOn;
    setCursor(mMeasureToolOn ? Qt::CrossCursor : Qt::ArrowCursor);
    // Without mouse tracking Qt delivers move events only while a button is held.
    setMouseTracking(mMeasureToolOn);
    emit MeasureToolToggled(mMeasureToolOn);
}

void RasterGLPanel::OnToggleRasterMode()
{
    // Each mode restarts drawing at its own edge: mode 0 right after the labels, mode 1 at the
    // last pixel column. While paused, in mode 2, the mode stays as it is, though the signal is
    // still emitted.
    if (mRasterMode == 1) {
        mRasterMode = 0;
        mModeBeforePause = 1;
        mDrawX = mLabelWidth;
    } else if (mRasterMode == 0) {
        mRasterMode = 1;
        mModeBeforePause = 0;
        mDrawX = mPanelWidth - 1;
    }
    emit RasterModeToggled(mRasterMode);
    mRedrawRequested = true;
}

void RasterGLPanel::OnToggleRasterPaused()
{
    if (mRasterMode == 2) {
        mRasterMode = mModeBeforePause;
    } else {
        // Remembers the running mode so that the next toggle can return to it.
        mModeBeforePause = mRasterMode;
        mRasterMode = 2;
    }
    emit RasterPauseToggled(mRasterMode == 2);
}

void RasterGLPanel::HandleColorEnabledChanged(bool isEnabled)
{
    mColorEnabled = isEnabled;
    mRedrawRequested = true;
}

void RasterGLPanel::HandleShowStreamTypeChanged(bool isEnabled)
{
    mShowStreamType = isEnabled;
    mRedrawRequested = true;
}

void RasterGLPanel::HandleColorResetRequest()
{
    ReassignLineColors();
}

void RasterGLPanel::HandleAutoFitMode()
{
    if (mGroups.isEmpty())
        return;
    for (auto it = mHighlightedGroups.cbegin(); it != mHighlightedGroups.cend(); ++it) {
        RasterLineGroup* g = GroupFromGroupKey(it.key());
        if (!g)
            continue;
        for (int i = 0; i < g->mLineCount; ++i) {
            RasterLine* line = g->mLines[i];
            line->mCenterOnAverage = true;
            line->CalcRecentSignalAvg();
            // The trace is centred on its average, so half its spread is the range asked for:
            // extremes of 120 and 20 give 50. Values an int can't hold are cut first, as their
            // conversion would be undefined.
            const float half = line->RecentMaxMinDiff() * 0.5f;
            const int h = half >= 2147483647.0f ? 2147483647 : int(half);
            line->SetDisplayRange(mHalfDisplayRanges.at(RangeIndex(h)));
        }
        // Raised once per group, but Update only tests for a difference, so several groups still
        // lead to one HighlightChng.
        ++mRangeChangeCount;
        mRedrawRequested = true;
    }
}

void RasterGLPanel::HandleAutoFitReset()
{
    if (mGroups.isEmpty())
        return;
    for (auto it = mHighlightedGroups.cbegin(); it != mHighlightedGroups.cend(); ++it) {
        RasterLineGroup* g = GroupFromGroupKey(it.key());
        if (!g)
            continue;
        for (int i = 0; i < g->mLineCount; ++i)
            g->mLines[i]->mCenterOnAverage = false;
        ++mRangeChangeCount;
        mRedrawRequested = true;
    }
}
