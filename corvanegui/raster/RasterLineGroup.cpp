/*
 * Holds a row's lines packed at the front of a fixed array, with slots from mLineCount upwards
 * null. Entering a line also writes the group's key into that line, and removing it takes the key
 * out, so both sides of the link change together. Label and size are derived from the lines and
 * are refreshed after a change.
 */
#include "RasterLineGroup.h"

#include "RasterLine.h"

#include <algorithm>

RasterLineGroup::RasterLineGroup(quint32 key, QObject* parent)
    : QObject(parent), mKey(key), mLabel(QStringLiteral("No Signals"))
{
}

RasterLineGroup::RasterLineGroup(QList<RasterLine*> lines, quint32 key, QObject* parent) : QObject(parent), mKey(key)
{
    for (int i = 0; i < lines.size() && i < RasterLineGroupCapacity; ++i) {
        mLines[i] = lines.at(i);
        Enter(lines.at(i));
        ++mLineCount;
    }
    UpdateLabel();
    UpdateDimensions();
}

RasterLineGroup::~RasterLineGroup() = default;

void RasterLineGroup::Enter(RasterLine* line)
{
    // The key goes in once, even when the same line is added twice.
    if (!line->mGroupKeys.contains(mKey))
        line->mGroupKeys.append(mKey);
}

bool RasterLineGroup::Add(RasterLine* line)
{
    if (!line || mLineCount >= RasterLineGroupCapacity)
        return false;
    mHeight = std::max(mHeight, line->Height());
    mWidth = std::max(mWidth, line->Width());
    mLines[mLineCount++] = line;
    Enter(line);
    return true;
}

bool RasterLineGroup::Add(QList<RasterLine*> lines)
{
    bool all = true;
    for (RasterLine* line : lines) {
        if (!Add(line)) {
            all = false;
            break;
        }
    }
    // Lines added before a failure stay in the group, so the label is refreshed on both outcomes.
    UpdateLabel();
    return all;
}

bool RasterLineGroup::Remove(int index)
{
    if (index < 0 || index >= mLineCount)
        return false;
    // Done before the shift, which overwrites this slot.
    mLines[index]->mGroupKeys.removeAll(mKey);
    // Closes the gap and keeps the order: with four lines, removing index 1 moves 2 to 1 and 3 to
    // 2, nulls slot 3 and leaves a count of 3.
    for (int i = index; i + 1 < mLineCount; ++i)
        mLines[i] = mLines[i + 1];
    mLines[--mLineCount] = nullptr;
    UpdateDimensions();
    UpdateLabel();
    return true;
}

bool RasterLineGroup::Remove(RasterLine* line)
{
    bool found = false;
    // A second copy that moves into the freed slot is passed over.
    for (int i = 0; i < mLineCount; ++i) {
        if (mLines[i] == line) {
            Remove(i);
            found = true;
        }
    }
    if (!found)
        return false;
    UpdateDimensions();
    UpdateLabel();
    return true;
}

bool RasterLineGroup::DisplayRangeIsFixed() const
{
    for (int i = 0; i < mLineCount; ++i)
        if (!mLines[i]->mDisplayRangeIsFixed)
            return false;
    return true;
}

void RasterLineGroup::UpdateDimensions()
{
    UpdateHeight();
    UpdateWidth();
}

void RasterLineGroup::UpdateHeight()
{
    mHeight = 0;
    for (int i = 0; i < mLineCount; ++i)
        mHeight += mLines[i]->Height();
}

void RasterLineGroup::UpdateWidth()
{
    mWidth = 0;
    for (int i = 0; i < mLineCount; ++i)
        mWidth = std::max(mWidth, mLines[i]->Width());
}

void RasterLineGroup::UpdateLabel()
{
    if (mHasUserLabel)
        return;
    if (mLineCount == 1)
        mLabel = mLines[0]->mLabel;
    else if (mLineCount <= 0)
        mLabel = QStringLiteral("No Signals");
    else
        mLabel = QStringLiteral("Multiple Signals");
}

void RasterLineGroup::SetLabel(QString text)
{
    mLabel = std::move(text);
    mHasUserLabel = true;
}

void RasterLineGroup::ClearLabel()
{
    // Cleared first, or UpdateLabel would return without touching the label.
    mHasUserLabel = false;
    UpdateLabel();
}
