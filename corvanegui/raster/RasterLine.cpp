/*
 * Stores a signal's bins in a fixed ring as raw values with their scale, and turns them into
 * pixels only when asked, so a new height or display range applies to old bins too. Advance writes
 * one slot and raises mBinCount, whose low bits choose the slot; LineSegment finds the slot again
 * from that count and passes it to BinToPix. The recent maximum, spread and average are computed
 * over the whole ring. Centring depends on CalcRecentSignalAvg having run, since BinToPix
 * subtracts a stored average that starts at 0 and doesn't follow new bins by itself.
 */
#include "RasterLine.h"

#include "CorvaneException.h"
#include "VexaPropertyRecords.h"
#include "VexaSignalFeed.h"
#include "VexaSignalMetadata.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

const float RasterLine::InvalidBinVal = FLT_MAX;

namespace {

const char kCtorWhere[] =
    "RasterLine::RasterLine(const VexaCache *, const VexaSignalMetadata *, VexaSignalFeed *, "
    "CorvaneColorScheme *, int, QString, QPoint, QSize, QPoint *, QSize *, float *, bool, bool)";

// Called from the initialiser of mMetadata, the first member declared, so both pointers are
// checked before later initialisers read the metadata. Moving mMetadata down in the class would
// undo that.
const VexaSignalMetadata* CheckedMetadata(const VexaSignalMetadata* metadata, const VexaSignalFeed* feed)
{
    if (!metadata)
        throw CorvaneException(QStringLiteral("%1 - VexaSignalMetadata was NULL!").arg(QLatin1String(kCtorWhere)),
                               QString());
    if (!feed)
        throw CorvaneException(QStringLiteral("%1 - VexaSignalFeed was NULL!").arg(QLatin1String(kCtorWhere)),
                               QString());
    return metadata;
}

// A pixel count as an int. A zero half range or an average restored from a
// damaged settings file can make the product huge or not a number, whose
// conversion would be undefined; such values end far outside any row.
int ToPix(float value)
{
    constexpr float kLimit = 1.0e9f;
    if (std::isnan(value))
        return 0;
    return int(std::clamp(value, -kLimit, kLimit));
}

// Equal within a relative tolerance of 1e-5.
bool FuzzyEqual(double a, double b)
{
    // The tolerance follows the smaller magnitude, so 0 equals only 0. Doubles keep the difference
    // of two values near FLT_MAX from overflowing.
    return std::fabs(a - b) <= 1e-5 * std::min(std::fabs(a), std::fabs(b));
}

} // namespace

RasterLine::RasterLine(const VexaCache* cache, const VexaSignalMetadata* metadata, VexaSignalFeed* feed,
                       CorvaneColorScheme* colorScheme, int halfDisplayRange, QString label, QPoint pos, QSize size,
                       QPoint* posRef, QSize* sizeRef, float* zoomRef, bool autoSize, bool displayRangeIsFixed)
    : mMetadata(CheckedMetadata(metadata, feed)),
      mCache(cache),
      mFeed(feed),
      mIsContinuous(metadata->mStreamType == Vexa::StreamContinuous || metadata->mStreamType == Vexa::StreamFloat),
      mColorScheme(colorScheme),
      mLabel(std::move(label)),
      mSize(size),
      mPos(pos),
      mDisplayRangeIsFixed(displayRangeIsFixed),
      mMaxHeight(2147483647),
      mUnits(metadata->mUnits),
      mHalfDisplayRange(halfDisplayRange),
      mCenterOnAverage(false),
      mRecentAvg(0.0f),
      mBinCount(0),
      mPosRef(posRef),
      mSizeRef(sizeRef),
      mZoomRef(zoomRef),
      mAutoSize(autoSize)
{
    mLabel = metadata->mSignalLabel;
    // The extreme values let CalcRecentSignalAvg recognise slots not yet written, and the scale of
    // 0 makes the same slots contribute 0 in RecentExtremes.
    std::fill(std::begin(mBinMin), std::end(mBinMin), InvalidBinVal);
    std::fill(std::begin(mBinMax), std::end(mBinMax), -InvalidBinVal);
    std::fill(std::begin(mBinSampleCount), std::end(mBinSampleCount), 0);
    std::fill(std::begin(mBinScale), std::end(mBinScale), 0.0f);
}

RasterLine::~RasterLine() = default;

void RasterLine::SetHeightGridUnits(int h)
{
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires. A
    // height of 50 with a maximum of 30 gives 30.
    mSize.setHeight(std::clamp(h, 0, std::max(0, mMaxHeight)));
}

void RasterLine::SetWidthGridUnits(int w)
{
    mSize.setWidth(std::max(0, w));
}

quint8 RasterLine::StreamType() const
{
    // Asked from the feed on each call, unlike mIsContinuous, which is fixed from the metadata at
    // construction.
    const VexaOutputStreamDesc* desc = mFeed->StreamDesc();
    return desc ? desc->dataType : quint8(Vexa::StreamInvalid);
}

int RasterLine::Advance()
{
    float min = InvalidBinVal;
    float max = InvalidBinVal;
    float scale = 0.0f;
    int count = 0;
    if (!mFeed->IsActive())
        return 0;
    const int r = mFeed->ReadBin(&min, &max, &scale, &count);
    // The metadata's scale, not the bin's: a signal keeps one scale.
    scale = mMetadata->mBitsToUnits;
    // These results store nothing, so mBinCount and the ring stay as they were.
    if (r == 0 || r == -1 || r == VexaSignalFeed::NoNewBin || r == VexaSignalFeed::BinNotAvailable ||
        r == VexaSignalFeed::BinsLost || r == VexaSignalFeed::EmptyBin)
        return r;
    // The mask works because the ring length is a power of two: bin 2050 goes to slot 2. It also
    // stays correct when the 32-bit count wraps.
    const quint32 slot = mBinCount & SlotMask;
    // A bin without usable data is still stored, as zeros, so it takes up its place in time.
    const bool valid = count > 0 && min != InvalidBinVal && max != InvalidBinVal;
    mBinMin[slot] = valid ? min : 0.0f;
    mBinMax[slot] = valid ? max : 0.0f;
    mBinSampleCount[slot] = valid ? count : 0;
    mBinScale[slot] = valid ? scale : 0.0f;
    ++mBinCount;
    return r;
}

void RasterLine::BinToPix(float min, float max, float scale, int* pixLow, int* pixHeight) const
{
    if (mCenterOnAverage) {
        // The average is in physical units and the bins are raw, so it is converted first: 50 at a
        // scale of 0.5 is 100 raw.
        const float offset = scale != 0.0f ? mRecentAvg / scale : mRecentAvg;
        min -= offset;
        max -= offset;
    }
    const float h = float(mSize.height());
    const float r = float(mHalfDisplayRange);
    const quint8 type = StreamType();
    // Returns without touching the outputs, so the caller has to preset them, as LineSegment does.
    if (type < Vexa::StreamContinuous || type > Vexa::StreamFloat)
        return;
    // Pixels per raw unit, with the full range of twice the half range filling the height. A
    // height of 100, a half range of 50 and a scale of 0.5 give 0.5, so a bin from -20 to 40
    // starts at -10 and is 30 high.
    const float p = h * scale / (r + r);
    switch (type) {
    case Vexa::StreamContinuous:
    case Vexa::StreamFloat:
        if (min == InvalidBinVal || max == InvalidBinVal) {
            *pixLow = 0;
            *pixHeight = 0;
        } else {
            *pixLow = ToPix(std::floor(min * p));
            // A flat signal still gets one pixel, so its trace stays visible.
            const float span = std::ceil((max - min) * p);
            *pixHeight = span > 1.0f ? ToPix(span) : 1;
        }
        break;
    case Vexa::StreamSpike:
        *pixLow = 0;
        *pixHeight = 0;
        // The minimum is rounded to the nearest whole number, not scaled, because it is a mask and
        // not an amplitude.
        if (max > 0.0f) {
            *pixLow = ToPix(std::floor(min + 0.5f));
            *pixHeight = 4;
        }
        break;
    case Vexa::StreamNevLegacy:
        *pixLow = 0;
        *pixHeight = 0;
        if (max > 0.0f)
            *pixHeight = 4;
        break;
    default:
        break;
    }
}

int RasterLine::LineSegment(quint32 binsAgo, int* pixLow, int* pixHeight) const
{
    *pixLow = 0;
    *pixHeight = 0;
    if (binsAgo >= mBinCount)
        return -2;
    if (mFeed->Status() != 0)
        return -6;
    // Counts back from the newest bin: with mBinCount = 2050 and binsAgo = 0 the slot is 2049 &
    // 2047 = 1. binsAgo must stay below RasterLineBinCount, since older bins have been
    // overwritten.
    const quint32 slot = (mBinCount - 1 - binsAgo) & SlotMask;
    int low = 0;
    int height = 0;
    BinToPix(mBinMin[slot], mBinMax[slot], mBinScale[slot], &low, &height);
    if (mIsContinuous && mBinCount - binsAgo >= 2) {
        // Slot 0 wraps to 2047. The condition above makes sure that a predecessor was stored.
        const quint32 prev = (slot - 1) & SlotMask;
        int pLow = 0;
        int pHeight = 0;
        BinToPix(mBinMin[prev], mBinMax[prev], mBinScale[prev], &pLow, &pHeight);
        // Closes the vertical gap to the previous bin so the trace looks connected. With the
        // current bin at 30, 5 high, and the previous at 10, 4 high, the gap is 16, so the segment
        // starts at 14 and is 21 high. At most one of the two gaps is above 0.
        const int gapAbove = std::max(0, low - (pLow + pHeight));
        const int gapBelow = std::max(0, pLow - (low + height));
        height += gapAbove + gapBelow;
        low -= gapAbove;
    }
    *pixLow = low;
    *pixHeight = height;
    return 1;
}

int RasterLine::PixCodeFromBinCode(int binCode)
{
    switch (binCode) {
    case 0:
        return -1;
    case -1:
        return -4;
    case -3:
        return 0;
    case -4:
        return -2;
    case -5:
        return -3;
    case -6:
        return -5;
    default:
        return 1;
    }
}

void RasterLine::RecentExtremes(float* hi, float* lo) const
{
    *hi = -InvalidBinVal;
    *lo = InvalidBinVal;
    // Because empty slots give 0, the extremes enclose 0 until the ring is full of valid bins:
    // values from 20 to 120 then give a low of 0, not 20.
    for (int i = 0; i < RasterLineBinCount; ++i) {
        *hi = std::max(*hi, mBinMax[i] * mBinScale[i]);
        *lo = std::min(*lo, mBinMin[i] * mBinScale[i]);
    }
}

float RasterLine::RecentSignalMax() const
{
    float hi = 0.0f;
    float lo = 0.0f;
    RecentExtremes(&hi, &lo);
    // The display range is symmetric about the centre line, so the larger magnitude counts: 30 and
    // -80 give 80.
    return std::max(std::fabs(hi), std::fabs(lo));
}

float RasterLine::RecentMaxMinDiff() const
{
    float hi = 0.0f;
    float lo = 0.0f;
    RecentExtremes(&hi, &lo);
    return hi - lo;
}

void RasterLine::CalcRecentSignalAvg()
{
    double sumMin = 0.0;
    double sumMax = 0.0;
    int setMin = 0;
    int setMax = 0;
    for (int i = 0; i < RasterLineBinCount; ++i) {
        // Leaves out slots not yet written. Bins stored without usable data hold 0 and do count.
        if (!FuzzyEqual(mBinMax[i], -InvalidBinVal)) {
            sumMax += double(mBinMax[i]) * double(mBinScale[i]);
            ++setMax;
        }
        if (!FuzzyEqual(mBinMin[i], InvalidBinVal)) {
            sumMin += double(mBinMin[i]) * double(mBinScale[i]);
            ++setMin;
        }
    }
    // A side without set values counts as 0 rather than dividing by zero.
    const double avgMin = setMin > 0 ? sumMin / setMin : 0.0;
    const double avgMax = setMax > 0 ? sumMax / setMax : 0.0;
    // The midpoint of the mean minimum and the mean maximum: 20 and 60 give 40.
    mRecentAvg = float((avgMin + avgMax) * 0.5);
}
