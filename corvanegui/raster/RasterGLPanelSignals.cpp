// Signals in and out of the panel: a selected signal becomes a line in a row
// of its own or in an existing row, an unselected or vanished one leaves
// with its feed; the physical-label texts lines are sorted and labelled by,
// and the line colours.
#include "RasterGLPanel.h"

#include "RasterLine.h"
#include "RasterLineGroup.h"
#include "VexaException.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaSignalSet.h"

#include <QDebug>
#include <QRegularExpression>
#include <QThread>

namespace {

const char kAddSignalWhere[] = "bool RasterGLPanel::AddSignal(const VexaSignalMetadata *, bool, int, int, float, bool)";
const char kAddToGroupWhere[] = "bool RasterGLPanel::AddSignalToGroup(const VexaSignalMetadata *, int)";

// Accepts null because the failure logs below also run when NewLine was handed a null pointer.
QString GUIDText(const VexaSignalMetadata* md)
{
    return md ? md->GUIDString() : QString();
}

// Float streams count as continuous here; NewLine gives the other types a height limit and a fixed
// range.
bool IsContinuous(const VexaSignalMetadata* md)
{
    return md->mStreamType == Vexa::StreamContinuous || md->mStreamType == Vexa::StreamFloat;
}

} // namespace

// ---------------------------------------------------------------------------
// Lines in

RasterLine* RasterGLPanel::NewLine(const VexaSignalMetadata* pMetadata)
{
    if (!pMetadata) {
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_DEBUG, QStringLiteral("VexaSignalMetadata* arg was NULL!"),
                        QStringLiteral("RasterLine *RasterGLPanel::NewLine(const VexaSignalMetadata *)"), false);
        return nullptr;
    }
    // One line per signal. Line() knows only lines entered in mGroupOfLine, so callers must enter
    // a new line there before asking for the next, or a duplicate in the same batch gets through.
    if (Line(pMetadata->mGUID))
        return nullptr;
    VexaSignalFeed* feed = nullptr;
    try {
        feed = mSignalServer.CreateFeed(pMetadata->mGUID);
    } catch (const VexaException&) {
        // A clock domain that cannot be watched; the server has logged it.
    }
    // The feed is obtained before the line is built, so a failure here leaves nothing to free.
    if (!feed)
        return nullptr;
    const int range = pMetadata->mUnits == QLatin1String("mV") ? 1000 : 500;
    auto* line = new RasterLine(mCache, pMetadata, feed, nullptr, range, QString(), QPoint(0, 0), QSize(100, 100),
                                nullptr, nullptr, nullptr, false, false);
    const bool continuous = IsContinuous(pMetadata);
    if (!continuous) {
        line->SetMaxHeight(mLineHeights.at(2));
        line->SetDisplayRangeIsFixed(true);
    }
    line->SetHeightGridUnits(continuous ? mLineHeights.at(3) : mLineHeights.at(2));
    // The line belongs to no row yet. The caller has to put it in a group and in mGroupOfLine, or
    // hand it to ReleaseLine.
    return line;
}

bool RasterGLPanel::AddSignal(const VexaSignalMetadata* pMetadata, bool highlighted, int height, int range,
                              float sigAvg, bool autoFit)
{
    RasterLine* line = NewLine(pMetadata);
    if (!line) {
        qDebug() << "ERROR: " << kAddSignalWhere << " - could not add signal with GUID [" << GUIDText(pMetadata)
                 << "]!";
        return false;
    }
    // Arguments outside their useful range keep what NewLine set: a negative height, a range of 0
    // or less, an average of exactly 0.
    if (height >= 0)
        line->SetHeightGridUnits(height);
    if (range > 0)
        line->SetDisplayRange(range);
    if (sigAvg != 0.0f)
        line->mRecentAvg = sigAvg;
    if (autoFit)
        line->mCenterOnAverage = true;
    auto* group = new RasterLineGroup(QList<RasterLine*>{line}, quint32(mNextGroupKey++), this);
    mGroups << group;
    mGroupOfLine.insert(line, group);
    SetGroupHighlighted(group, highlighted, true);
    mRedrawRequested = true;
    // The line is left for the next tick to place, so no layout is done here, unlike in
    // InsertSignal and AddSignalToGroup.
    mNewLines.insert(line, group);
    mLineToReveal = line;
    return true;
}

bool RasterGLPanel::AddSignals(SigMDataList sigs, bool highlighted, int height, int range)
{
    // False is returned for an empty list alone; signals for which NewLine gives no line are
    // skipped and the result is still true.
    if (sigs.isEmpty())
        return false;
    // Paused, the server makes the feeds at once instead of one per pass.
    const bool running = mSignalServer.isRunning();
    // Remembered so that the server is resumed only if it was running on entry.
    if (running) {
        mSignalServer.Pause();
        // Waits until the pause has taken effect. A server that stops running meanwhile also ends
        // the wait, which could otherwise go on for good.
        while (mSignalServer.isRunning() && !mSignalServer.IsPaused())
            QThread::yieldCurrentThread();
    }
    QList<RasterLineGroup*> added;
    for (const VexaSignalMetadata* md : qAsConst(sigs)) {
        RasterLine* line = NewLine(md);
        if (!line)
            continue;
        if (height >= 0)
            line->SetHeightGridUnits(height);
        if (range > 0)
            line->SetDisplayRange(range);
        auto* group = new RasterLineGroup(QList<RasterLine*>{line}, quint32(mNextGroupKey++), this);
        mNewLines.insert(line, group);
        // Overwritten on each pass, so the last line added is the one to be revealed.
        mLineToReveal = line;
        mGroups << group;
        added << group;
        mGroupOfLine.insert(line, group);
    }
    if (running)
        mSignalServer.UnPause();
    SetGroupsHighlighted(highlighted, added);
    if (!added.isEmpty())
        mRedrawRequested = true;
    return true;
}

bool RasterGLPanel::AddSignalToGroup(const VexaSignalMetadata* pMetadata, int groupIndex)
{
    // Checked before NewLine, so a wrong index creates neither feed nor line.
    if (groupIndex < 0 || groupIndex >= mGroups.size()) {
        qDebug() << "WARNING: " << kAddToGroupWhere << " - error DisplayGroup[" << groupIndex << "] does not exist!";
        return false;
    }
    RasterLine* line = NewLine(pMetadata);
    if (!line) {
        qDebug() << "ERROR: " << kAddToGroupWhere << " - could not insert signal with GUID [" << GUIDText(pMetadata)
                 << "]!";
        return false;
    }
    // Read before the row changes, because RelayoutAround compares against the view as it was.
    const int fv = FirstVisibleGroupIdx();
    RasterLineGroup* group = mGroups.at(groupIndex);
    // A full row refuses the line: it goes again with its feed rather than
    // staying in the panel without a row.
    if (!group->Add(line)) {
        qDebug() << "ERROR: " << kAddToGroupWhere << " - could not insert signal with GUID [" << GUIDText(pMetadata)
                 << "]!";
        // Enough for the clean-up, since the line has not been entered in mGroupOfLine or
        // mNewLines at this point.
        ReleaseLine(line);
        return false;
    }
    mGroupOfLine.insert(line, group);
    RelayoutAround(groupIndex, fv);
    ReassignLineColors();
    mRedrawRequested = true;
    return true;
}

bool RasterGLPanel::InsertSignal(const VexaSignalMetadata* pMetadata, int groupIndex)
{
    RasterLine* line = NewLine(pMetadata);
    if (!line) {
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING,
                        QStringLiteral("Could not insert signal with GUID[%1]").arg(GUIDText(pMetadata)),
                        QStringLiteral("bool RasterGLPanel::InsertSignal(const VexaSignalMetadata *, int)"), true);
        return false;
    }
    const int fv = FirstVisibleGroupIdx();
    // An index outside the list appends: with 5 rows, both -1 and 9 give row 5.
    const int row = groupIndex >= 0 && groupIndex < mGroups.size() ? groupIndex : mGroups.size();
    auto* group = new RasterLineGroup(QList<RasterLine*>{line}, quint32(mNextGroupKey++), nullptr);
    mGroups.insert(row, group);
    mGroupOfLine.insert(line, group);
    RelayoutAround(row, fv);
    ReassignLineColors();
    mRedrawRequested = true;
    return true;
}

void RasterGLPanel::RelayoutAround(int row, int firstVisible)
{
    UpdateDisplayCache();
    // A row inserted above the view pushes the visible ones down. With row 4 on top and an
    // insertion at row 2, the old row 4 is now row 5, and the view follows it. The minimum keeps
    // the target within the list.
    if (row < firstVisible)
        VScrollToGroup(qMin(firstVisible + 1, mGroups.size() - 1));
}

// ---------------------------------------------------------------------------
// Lines out

void RasterGLPanel::ReleaseLine(RasterLine* line)
{
    // The feed goes first, as its pointer is read from the line. Afterwards the line pointer is
    // dead, so all tables must have dropped it before this call.
    mSignalServer.DeleteFeed(line->mFeed);
    delete line;
}

// Takes the line out of the panel and frees it; the set is told about the highlight, but not to
// unselect the signal. Callers that want that go through UnselectSignal, as DeleteGroup does.
bool RasterGLPanel::RemoveSignal(quint32 signalGUID)
{
    RasterLine* line = Line(signalGUID);
    if (!line)
        return false;
    RasterLineGroup* group = mGroupOfLine.value(line);
    if (!group)
        return false;
    const int fv = FirstVisibleGroupIdx();
    // Taken while the group is still listed; after removeOne below its index could no longer be
    // found.
    const int gi = mGroups.indexOf(group);
    // The signal leaves the highlight with its row, also in the set.
    if (mHighlightedGroups.contains(group->mKey))
        mSignalSet->SetHighlighted(signalGUID, false);
    group->Remove(line);
    mGroupOfLine.remove(line);
    // A line added since the last tick must not be placed by it.
    mNewLines.remove(line);
    if (mLineToReveal == line)
        mLineToReveal = nullptr;
    if (group->mLineCount == 0) {
        // The highlight is dropped while the key still belongs to a listed group, and only then is
        // the emptied group removed and deleted.
        SetGroupHighlighted(group->mKey, false, false);
        mGroups.removeOne(group);
        delete group;
    }
    RelayoutAround(gi, fv);
    if (gi == 0 && fv == 0)
        mVportOffsetY = 0;
    // Freed late on purpose: the row and the tables have let go of the line and the display cache
    // has been updated without it.
    ReleaseLine(line);

    // The view reaches past the end of the content, so it is pulled back. With a total of 700, a
    // viewport of 600 and an offset of 200, the offset becomes 100.
    if (mTotalHeight < mVportHeight + mVportOffsetY) {
        mVportOffsetY = qMax(0, mTotalHeight - mVportHeight);
        mRedrawRequested = true;
    }
    // Content shorter than the viewport needs no scrolling, so the horizontal offset is reset too.
    if (mTotalHeight < mVportHeight && (mVportOffsetY != 0 || mVportOffsetX != 0)) {
        mVportOffsetY = 0;
        mVportOffsetX = 0;
        mRedrawRequested = true;
    }
    ReassignLineColors();
    mRedrawRequested = true;
    return true;
}

bool RasterGLPanel::RemoveSignals(UIntList guids)
{
    // A GUID without a line is passed over, as RemoveSignal returns at once for it.
    for (quint32 guid : qAsConst(guids))
        RemoveSignal(guid);
    return false;
}

void RasterGLPanel::OnSignalsUnavailable(UIntList guids)
{
    RemoveSignals(guids);
}

bool RasterGLPanel::DeleteGroup(quint32 key)
{
    RasterLineGroup* group = GroupFromGroupKey(key);
    if (!group)
        return false;
    // Copied first: the set's notice removes the lines from the group.
    const QList<RasterLine*> lines(group->mLines, group->mLines + group->mLineCount);
    // Unselecting the last line can delete the group, so from here on only the copied list may be
    // used. True means that the key had a group.
    for (RasterLine* line : lines)
        if (line)
            mSignalSet->UnselectSignal(line->mMetadata->mGUID);
    return true;
}

void RasterGLPanel::DeleteHighlightedGroups()
{
    QList<quint32> guids;
    for (auto it = mHighlightedGroups.cbegin(); it != mHighlightedGroups.cend(); ++it) {
        const RasterLineGroup* group = GroupFromGroupKey(it.key());
        if (!group)
            continue;
        // GUIDs are gathered instead of line pointers, since each unselected signal may take its
        // line, and even its row, with it.
        for (int i = 0; i < group->mLineCount; ++i)
            if (group->mLines[i])
                guids << group->mLines[i]->mMetadata->mGUID;
    }
    // The set's notices change the table; unselect after the walk.
    for (quint32 guid : qAsConst(guids))
        mSignalSet->UnselectSignal(guid);
    // Also clears keys that matched no group and were skipped in the walk.
    mHighlightedGroups.clear();
}

// ---------------------------------------------------------------------------
// Lookups

RasterLine* RasterGLPanel::Line(quint32 signalGUID) const
{
    // A linear walk over the lines. It reaches those entered in mGroupOfLine and no others, which
    // is why each path that adds a line must enter it.
    for (auto it = mGroupOfLine.cbegin(); it != mGroupOfLine.cend(); ++it)
        if (it.key()->mMetadata->mGUID == signalGUID)
            return it.key();
    return nullptr;
}

int RasterGLPanel::GroupIndexFromSignalGUID(quint32 signalGUID) const
{
    for (int i = 0; i < mGroups.size(); ++i) {
        const RasterLineGroup* group = mGroups.at(i);
        for (int j = 0; j < group->mLineCount; ++j)
            if (group->mLines[j]->mMetadata->mGUID == signalGUID)
                return i;
    }
    // No row holds the signal; callers must test for -1 before using the result as an index.
    return -1;
}

quint32 RasterGLPanel::GroupKeyFromSignalGUID(quint32 signalGUID) const
{
    const int i = GroupIndexFromSignalGUID(signalGUID);
    // All bits set stands for "no row", so the result has to be compared with this value and not
    // with 0.
    return i < 0 ? 0xFFFFFFFFu : mGroups.at(i)->mKey;
}

// ---------------------------------------------------------------------------
// Labels

QString RasterGLPanel::StripSortPrefix(QString text)
{
    // Matches leading spaces followed directly by "@", as SortByName writes them: " @C3" becomes
    // "C3", and text without that start is returned unchanged.
    static const QRegularExpression prefix(QStringLiteral("^ +@"));
    return text.remove(prefix);
}

QString RasterGLPanel::GetPhysLabelDef(const VexaSignalMetadata* pMetadata) const
{
    return pMetadata->mSourceLabel;
}

QString RasterGLPanel::GetPhysLabelUser(const VexaSignalMetadata* pMetadata) const
{
    const QString label = pMetadata->mChannelLabel;
    // An empty label gets no sort prefix, so it stays recognisable as empty.
    if (label.isEmpty())
        return label;
    const QString format = QStringLiteral("%1%2%3");
    switch (mMappedSortType) {
    case Corvane::SortByName:
        return format.arg(QStringLiteral(" "), QStringLiteral("@"), label);
    case Corvane::SortByMapIndex: {
        // The index is keyed by a channel label's first word, which the
        // label carries ahead of its note and rate.
        int index = mMapIndex.value(label, -1);
        // The whole label is tried first, then its first word: "C3 note" is looked up as "C3". A
        // label unknown in both forms gets index 0.
        if (index < 0)
            index = mMapIndex.value(label.section(QLatin1Char(' '), 0, 0).trimmed(), 0);
        // The zeros make text order agree with number order: 9 becomes " 000009@" and 12 becomes "
        // 000012@", where unpadded "12" would sort before "9". This holds for up to six digits.
        return format.arg(QStringLiteral(" "), QStringLiteral("%1").arg(index, 6, 10, QLatin1Char('0')),
                          QStringLiteral("@") + label);
    }
    case Corvane::SortByPin:
        return format.arg(QStringLiteral(" "), GetPhysLabelDef(pMetadata), QStringLiteral("@") + label);
    default:
        return label;
    }
}

bool RasterGLPanel::SetSourceLabel(quint32 signalGUID, QString text)
{
    // The set does the renaming and its answer is passed on; the menu handler shows an error if it
    // is false.
    return mSignalSet->SetSourceLabel(signalGUID, text);
}

bool RasterGLPanel::SetSignalLabel(quint32 signalGUID, QString text)
{
    return mSignalSet->SetSignalDescLabel(signalGUID, text);
}

// ---------------------------------------------------------------------------
// Colours

bool RasterGLPanel::SetLineColor(quint32 signalGUID, const float* rgb)
{
    if (!rgb)
        return false;
    RasterLine* line = Line(signalGUID);
    if (!line)
        return false;
    // Holds until ReassignLineColors next runs, which gives each line in a row a colour from the
    // set again.
    CorvaneColorScheme::SetColor(line->mColorScheme.signal, rgb);
    mRedrawRequested = true;
    return true;
}

void RasterGLPanel::ReassignLineColors()
{
    int c = -1;
    quint32 previous = 0;
    bool first = true;
    // Under these two criteria neighbouring lines of one source share a colour. Sources 7, 7, 9
    // get colours 0, 0, 1, while under other criteria they get 0, 1, 2.
    const bool bySource = mSortCriteria == 2 || mSortCriteria == 3;
    for (const RasterLineGroup* group : qAsConst(mGroups)) {
        for (int i = 0; i < group->mLineCount; ++i) {
            RasterLine* line = group->mLines[i];
            const quint32 source = line->mMetadata->mSourceGUID;
            // Without the first flag, an opening line whose source is 0 would equal the starting
            // value of previous and leave c at -1, an invalid index. Only neighbours are compared,
            // so sources 7, 9, 7 get three colours.
            if (first || !bySource || source != previous)
                ++c;
            first = false;
            // The remainder starts the set over once there are more colours to give than it holds.
            CorvaneColorScheme::SetColor(line->mColorScheme.signal,
                                         CorvaneColorScheme::ColorSet[c % CorvaneColorScheme::ColorSetCount]);
            previous = source;
        }
    }
    mRedrawRequested = true;
}
