// One signal of the chart-recorder panel: it reads the signal's time bins
// from its feed, keeps the newest RasterLineBinCount of them in a ring and
// turns any kept bin into a vertical pixel segment (or an event mark) for
// the drawing code. It also holds the line's display parameters (height,
// half display range, auto-fit with the recent average, colours, label) and
// the keys of the line groups that hold it.
//
// A plain class used on the GUI thread only. The panel creates one per shown
// signal, reads its fields directly, and creates and deletes its feed through
// its signal server; the line never touches the feed's life. The feed is
// written by the server thread and read here without a lock (the feed's
// counters are the hand-over).
#pragma once

#include "CorvaneColorScheme.h"

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

class VexaCache;
class VexaSignalFeed;
class VexaSignalMetadata;

static constexpr int RasterLineBinCount = 2048;

class RasterLine
{
public:
    // Marks a missing minimum or maximum: the largest float.
    static const float InvalidBinVal;

    // The three pointers and the flag after size are kept for the caller
    // and not used. Throws CorvaneException for a null metadata (checked
    // first) or feed. The label argument is replaced by the signal label.
    RasterLine(const VexaCache* cache, const VexaSignalMetadata* metadata, VexaSignalFeed* feed,
               CorvaneColorScheme* colorScheme, int halfDisplayRange, QString label, QPoint pos, QSize size,
               QPoint* posRef, QSize* sizeRef, float* zoomRef, bool autoSize, bool displayRangeIsFixed);
    virtual ~RasterLine();

    virtual void Update(quint64) {}
    virtual void Refresh() {}
    virtual void Clear() {}
    virtual void SetHeightGridUnits(int h);
    virtual void SetWidthGridUnits(int w);

    // Reads at most one bin from the feed into the ring; the feed's result.
    int Advance();
    // The pixel segment of the bin binsAgo before the newest stored one,
    // joined to its predecessor on continuous lines: 1; -2 not stored yet;
    // -6 while the feed reports a bad status. Both outputs 0 on failure.
    int LineSegment(quint32 binsAgo, int* pixLow, int* pixHeight) const;
    // Pixel coding of one bin relative to the row's centre line (for spike
    // streams pixLow carries the unit mask).
    void BinToPix(float min, float max, float scale, int* pixLow, int* pixHeight) const;
    static int PixCodeFromBinCode(int binCode);

    // Over the whole ring, in physical units.
    float RecentSignalMax() const;
    float RecentMaxMinDiff() const;
    void CalcRecentSignalAvg();

    void SetDisplayRange(int halfRange) { mHalfDisplayRange = halfRange; }
    void SetDisplayRangeIsFixed(bool fixed) { mDisplayRangeIsFixed = fixed; }
    void SetMaxHeight(int maxHeight) { mMaxHeight = maxHeight; }

    int Height() const { return mSize.height(); }
    int Width() const { return mSize.width(); }

    const VexaSignalMetadata* mMetadata;
    const VexaCache* mCache;
    VexaSignalFeed* mFeed;
    bool mIsContinuous;
    CorvaneColorScheme mColorScheme;
    QString mLabel;
    QSize mSize;
    QPoint mPos;
    bool mDisplayRangeIsFixed;
    int mMaxHeight;
    QList<quint32> mGroupKeys;
    QString mUnits;
    int mHalfDisplayRange;
    bool mCenterOnAverage;
    float mRecentAvg;
    quint32 mBinCount;
    float mBinMin[RasterLineBinCount];
    float mBinMax[RasterLineBinCount];
    qint32 mBinSampleCount[RasterLineBinCount];
    float mBinScale[RasterLineBinCount];

    // Kept for the caller, unused by the line.
    QPoint* mPosRef;
    QSize* mSizeRef;
    float* mZoomRef;
    bool mAutoSize;

private:
    static constexpr quint32 SlotMask = RasterLineBinCount - 1;
    quint8 StreamType() const;
    // The highest maximum and lowest minimum over the ring, in physical
    // units; slots never written count as 0.
    void RecentExtremes(float* hi, float* lo) const;
};
