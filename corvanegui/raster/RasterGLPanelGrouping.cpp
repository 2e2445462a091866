// How the panel puts its lines into rows: the groupings by type, by source
// and by source overlaid, the order within them (name, channel map index or
// pin), what a re-sort keeps, and the display cache (row tops and bottoms,
// and in overlaid mode the per-source maps).
#include "RasterGLPanel.h"

#include "RasterLine.h"
#include "RasterLineGroup.h"
#include "VexaLogger.h"
#include "VexaSignalSet.h"

#include <algorithm>

namespace {

// The digital inputs and outputs of the digital IO module share a source
// row when their labels differ only by In and Out.
constexpr quint32 kDigitalIOModule = 34;

// The first line stands for the whole row, so a row is taken to hold lines of one source. A row
// without lines reports source 0.
quint32 SourceOf(const RasterLineGroup* group)
{
    return group->mLineCount > 0 ? group->mLines[0]->mMetadata->mSourceGUID : 0;
}

} // namespace

// Sorts by type, then label, then GUID. std::sort is not stable, so the GUID tie-break is what
// gives equal labels the same order on each re-sort.
void RasterGLPanel::OrderEntries(QList<SortEntry>& entries)
{
    std::sort(entries.begin(), entries.end(), [](const SortEntry& a, const SortEntry& b) {
        if (a.type != b.type)
            return a.type < b.type;
        // QString compares character by character, so "Ch 10" comes before "Ch 2".
        if (a.label != b.label)
            return a.label < b.label;
        return a.guid < b.guid;
    });
}

// The user's label wins, and the default label steps in when that is empty. The result is a sort
// key.
QString RasterGLPanel::SortLabel(const RasterLine* line) const
{
    const QString user = GetPhysLabelUser(line->mMetadata);
    return user.isEmpty() ? GetPhysLabelDef(line->mMetadata) : user;
}

// ---------------------------------------------------------------------------
// Sorting slots

void RasterGLPanel::SortLines()
{
    // Re-runs the grouping in force through its slot, so SortingChanged is emitted again as well.
    // With other values of mSortCriteria the rows keep their order and are just marked as changed.
    switch (mSortCriteria) {
    case 3:
        OnSortSignalsBySourceOverlaid();
        break;
    case 2:
        OnSortSignalsBySource();
        break;
    case 1:
        OnSortSignalsByType();
        break;
    default:
        mLinesChanged = true;
        break;
    }
}

void RasterGLPanel::OnSortSignalsByType()
{
    BuildMapIndex();
    mSortCriteria = 1;
    SortLinesBySignalType();
    emit SortingChanged(1);
}

void RasterGLPanel::OnSortSignalsBySource()
{
    BuildMapIndex();
    mSortCriteria = 2;
    SortLinesBySignalSource(false);
    emit SortingChanged(2);
}

void RasterGLPanel::OnSortSignalsBySourceOverlaid()
{
    BuildMapIndex();
    // The criterion has to be 3 before UpdateDisplayCache() runs, since that method picks its
    // layout by it.
    mSortCriteria = 3;
    SortLinesBySignalSource(true);
    // The cache is rebuilt at once here, where the other two groupings leave it to the
    // mLinesChanged flag set in ReplaceGroups().
    UpdateDisplayCache();
    RefreshLabels();
    mRedrawRequested = true;
    emit SortingChanged(3);
}

void RasterGLPanel::OnSortLinesByAlpha()
{
    // The new order is stored before the signal goes out and before SortLines() runs, so both find
    // it in place.
    mMappedSortType = Corvane::SortByName;
    emit ChangeMapSort(Corvane::SortByName);
    SortLines();
}

void RasterGLPanel::OnSortLinesByIndex()
{
    mMappedSortType = Corvane::SortByMapIndex;
    emit ChangeMapSort(Corvane::SortByMapIndex);
    SortLines();
}

void RasterGLPanel::OnSortLinesByPin()
{
    mMappedSortType = Corvane::SortByPin;
    emit ChangeMapSort(Corvane::SortByPin);
    SortLines();
}

void RasterGLPanel::UpdateSort()
{
    // Announces the current state again without touching the rows.
    emit SortingChanged(mSortCriteria);
    emit ChangeMapSort(Corvane::MappedSortType(mMappedSortType));
}

void RasterGLPanel::OnMoveHighlightedLines(int shiftCount)
{
    MoveHighlightedGroups(shiftCount);
}

// ---------------------------------------------------------------------------
// Regroupings

void RasterGLPanel::SortLinesBySignalType()
{
    if (mGroups.isEmpty())
        return;
    // This copy keeps the line-to-row mapping while mGroupOfLine is cleared and refilled. Its row
    // pointers stay valid until ReplaceGroups() deletes the old rows.
    const QMap<RasterLine*, RasterLineGroup*> old = mGroupOfLine;
    QSet<RasterLine*> highlighted;
    QList<SortEntry> entries;
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
        RasterLine* line = it.key();
        // Highlights are carried over by line, because the new rows get new keys. If an old row
        // held several lines, each of them takes the highlight along.
        if (it.value() && mHighlightedGroups.contains(it.value()->mKey))
            highlighted << line;
        entries << SortEntry{line->mMetadata->FullSignalType(), SortLabel(line), line->mMetadata->mGUID, line};
    }
    mGroupOfLine.clear();
    // Lines of one type with equal labels each keep a row, in GUID order.
    OrderEntries(entries);

    for (const SortEntry& e : qAsConst(entries))
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_DEBUG, QStringLiteral("next line label [%1]").arg(e.label),
                        QStringLiteral("void RasterGLPanel::SortLinesBySignalType()"), false);
    // NewRows() reads heights from the old rows, so it has to finish before ReplaceGroups()
    // deletes them. As an argument it is evaluated first.
    ReplaceGroups(NewRows(entries, old), highlighted);
}

void RasterGLPanel::SortLinesBySignalSource(bool overlaid)
{
    if (mGroups.isEmpty())
        return;
    const QMap<RasterLine*, RasterLineGroup*> old = mGroupOfLine;
    mGroupOfLine.clear();

    // A source counts as highlighted as soon as one of its rows is. This has to be gathered while
    // the old rows and their keys still exist.
    QMap<quint32, bool> sourceHighlighted;
    for (const RasterLineGroup* group : qAsConst(mGroups)) {
        const quint32 source = SourceOf(group);
        sourceHighlighted[source] = sourceHighlighted.value(source, false) || mHighlightedGroups.contains(group->mKey);
    }

    QSet<RasterLine*> highlighted;
    QList<SortEntry> entries;
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
        RasterLine* line = it.key();
        const VexaSignalMetadata* md = line->mMetadata;
        QString label = SortLabel(line);
        // Bits 16 to 23 of the GUID are compared with the module number, so 0x00220005 matches
        // (0x22 is 34). "Digital In 3" and "Digital Out 3" then both become "Digital  3" and the
        // GUID decides between them. This alters the local sort key, not the label of the line.
        if (((md->mGUID >> 16) & 0xFFu) == kDigitalIOModule && label.contains(QLatin1String("Digital")))
            label.remove(QStringLiteral("In")).remove(QStringLiteral("Out"));
        // The type stays empty, so the label decides first in OrderEntries().
        entries << SortEntry{QString(), label, md->mGUID, line};
        // A line without an old row still gets a new one, but has no highlight to bring along.
        if (!it.value())
            continue;
        // With three rows in a source and one highlighted, overlaid mode highlights the lines of
        // all three, while the plain source order keeps just the one.
        if (overlaid ? sourceHighlighted.value(md->mSourceGUID, false)
                     : mHighlightedGroups.contains(it.value()->mKey))
            highlighted << line;
    }
    OrderEntries(entries);

    ReplaceGroups(NewRows(entries, old), highlighted);
}

// Gives each line a row of its own, even if it shared one before, and records it in mGroupOfLine.
// The caller owns the rows until ReplaceGroups() takes them over.
QList<RasterLineGroup*> RasterGLPanel::NewRows(const QList<SortEntry>& order,
                                               const QMap<RasterLine*, RasterLineGroup*>& old)
{
    QList<RasterLineGroup*> rows;
    for (const SortEntry& e : order) {
        // Fresh keys keep the new rows from matching highlights stored under the old ones.
        auto* group = new RasterLineGroup(QList<RasterLine*>{e.line}, quint32(mNextGroupKey++), nullptr);
        // The old row's height is kept, so a re-sort does not undo a resize. Lines that shared a
        // row each inherit its full height.
        if (RasterLineGroup* was = old.value(e.line))
            group->mHeight = was->mHeight;
        rows << group;
        mGroupOfLine.insert(e.line, group);
    }
    return rows;
}

void RasterGLPanel::ReplaceGroups(QList<RasterLineGroup*> newGroups, const QSet<RasterLine*>& highlightedLines)
{
    // Every old highlight is taken down before the new ones go up, so that
    // the set's flags of a line whose old row held others end up set.
    for (RasterLineGroup* group : qAsConst(mGroups))
        if (mHighlightedGroups.contains(group->mKey))
            SetGroupHighlighted(group, false, false);
    // From here on old row pointers dangle, so mGroupOfLine must already refer to the new rows, as
    // NewRows() sees to.
    qDeleteAll(mGroups);
    mGroups = newGroups;
    // Rows from NewRows() hold one line, so testing the first is enough. Highlight sequence
    // numbers are handed out anew from the top row down, and the earlier order of highlighting is
    // lost.
    for (RasterLineGroup* group : qAsConst(mGroups))
        if (highlightedLines.contains(group->mLines[0]))
            SetGroupHighlighted(group, true, true);

    if (mVportOffsetY != 0 || mVportOffsetX != 0) {
        mVportOffsetY = 0;
        mVportOffsetX = 0;
        mRedrawRequested = true;
    }
    // Row tops and bottoms still describe the old rows until UpdateDisplayCache() runs.
    mLinesChanged = true;
    mRedrawRequested = true;
}

// ---------------------------------------------------------------------------
// Display cache

void RasterGLPanel::UpdateDisplayCache()
{
    mSourceRowHeights.clear();
    mSourceHighlighted.clear();
    mSourceFocused.clear();
    // The map owns its index lists, so they are deleted before the pointers are dropped.
    qDeleteAll(mSourceGroupIdxs);
    mSourceGroupIdxs.clear();
    mGroupTops.clear();
    mGroupBottoms.clear();
    mTotalHeight = 0;

    if (mSortCriteria != 3) {
        int y = 0;
        for (RasterLineGroup* group : qAsConst(mGroups)) {
            group->RefreshHeight();
            mGroupTops << y;
            y += group->mHeight;
            mGroupBottoms << y - 1;
        }
        // One extra top marks the end of the last row, so that the row after i can be looked up
        // for the last row too. Heights 20 and 30 give tops 0, 20, 50 and bottoms 19, 49.
        mGroupTops << y;
    } else {
        mFocusRecord.Read(mCache);
        // The first pass collects the tallest height, highlight and focus per source. Positions
        // need a second pass, because a band's height is known only once its rows have all been
        // seen.
        for (int i = 0; i < mGroups.size(); ++i) {
            RasterLineGroup* group = mGroups.at(i);
            const quint32 s = SourceOf(group);
            group->RefreshHeight();
            mSourceRowHeights[s] = qMax(mSourceRowHeights.value(s, 0), group->mHeight);
            mSourceHighlighted[s] = mSourceHighlighted.value(s, false) || mHighlightedGroups.contains(group->mKey);
            mSourceFocused[s] = mSourceFocused.value(s, false) || mFocusRecord.IsFocusedSource(s);
            // The reference points into the map, where a new source starts with a null pointer, so
            // the list created below is stored there directly.
            QList<int>*& idxs = mSourceGroupIdxs[s];
            if (!idxs)
                idxs = new QList<int>;
            idxs->append(i);
        }
        int bottom = -1;
        int top = 0;
        quint32 previous = 0;
        for (RasterLineGroup* group : qAsConst(mGroups)) {
            const quint32 s = SourceOf(group);
            // In overlaid mode a highlight spreads over the whole source.
            if (mSourceHighlighted.value(s) && !mHighlightedGroups.contains(group->mKey))
                SetGroupHighlighted(group, true, true);
            // Consecutive rows of one source share a band. Heights 20 and 35 of one source
            // followed by 10 of another give tops 0, 0, 35, 45 and bottoms 34, 34, 44.
            if (s != previous) {
                top = bottom + 1;
                bottom += mSourceRowHeights.value(s);
                previous = s;
            }
            mGroupTops << top;
            mGroupBottoms << bottom;
        }
        mGroupTops << bottom + 1;
    }
    mTotalHeight = mGroupBottoms.isEmpty() ? 0 : mGroupBottoms.last();
}

void RasterGLPanel::SetGroupsHighlighted(bool highlighted)
{
    // Nothing changes in the panel here, so no redraw is requested, but the signal set is still
    // told. Comparing sizes relies on mHighlightedGroups holding keys of present rows.
    if ((highlighted && mHighlightedGroups.size() == mGroups.size()) ||
        (!highlighted && mHighlightedGroups.isEmpty())) {
        mSignalSet->SetHighlighted(highlighted);
        return;
    }
    mHighlightedGroups.clear();
    // Rows that were highlighted before get new sequence numbers too, which makes the bottom row
    // the most recent one.
    if (highlighted)
        for (const RasterLineGroup* group : qAsConst(mGroups))
            mHighlightedGroups.insert(group->mKey, quint32(++mHighlightSeq));
    mSignalSet->SetHighlighted(highlighted);
    mRedrawRequested = true;
}

// The indexes come in row order, not in the order of highlighting.
QList<int> RasterGLPanel::HighlightedGroupIdxs() const
{
    QList<int> idxs;
    for (int i = 0; i < mGroups.size(); ++i)
        if (mHighlightedGroups.contains(mGroups.at(i)->mKey))
            idxs << i;
    return idxs;
}

// A key kept from before a re-sort finds nothing and gives nullptr. The row returned belongs to
// mGroups and lives until the next regrouping.
RasterLineGroup* RasterGLPanel::GroupFromGroupKey(quint32 key) const
{
    for (RasterLineGroup* group : mGroups)
        if (group->mKey == key)
            return group;
    return nullptr;
}
