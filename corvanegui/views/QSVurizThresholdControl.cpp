/*
 * Turns drags on a voltage view into edits of a threshold pair and draws the acknowledged pair
 * back as two lines. The event filter arms a line on a press, HandleMouseYChange writes the moves
 * into mDesired, and the tick in Update sends differences through CheckForThresholdSliderChanges.
 * HandlePropertyChanged closes the loop by copying the editor's packet over both mCurrent and
 * mDesired. Hit tests, range checks and drawing read mCurrent, so a dragged line moves on screen
 * only after that copy. Linking joins overlays into a full mesh, and a flash in one redraws its
 * partners.
 */
#include "QSVurizThresholdControl.h"

#include "CorvaneException.h"
#include "CorvaneVexaBoolControl.h"
#include "CorvaneVexaFloatArrayControl.h"
#include "CorvaneVexaTriggerControl.h"
#include "PointerState.h"
#include "TRect.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VoltageSignalView.h"

#include <QGLWidget>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace {

// Byte offsets from the start of the packet, so they serve mCurrent, mDesired and the editor's
// packet alike. The high value is the array's second float, 4 bytes after the low one.
constexpr int kTypeAt = kVexaPropertyOffset + int(offsetof(VexaPropertyHeader, type));
constexpr int kLengthAt = kVexaPropertyOffset + int(offsetof(VexaFloatArray, length));
constexpr int kMinimumAt = kVexaPropertyOffset + int(offsetof(VexaFloatArray, minimum));
constexpr int kMaximumAt = kVexaPropertyOffset + int(offsetof(VexaFloatArray, maximum));
constexpr int kLowAt = kVexaPropertyOffset + int(offsetof(VexaFloatArray, values));
constexpr int kHighAt = kLowAt + 4;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Pixel rows beyond any screen; a row is clamped to them before it becomes
// an int.
constexpr float kRowLimit = 1.0e6f;

float FloatAt(const quint8* pkt, int at)
{
    // memcpy reads the float without relying on the alignment or the type of the byte buffer.
    float v;
    std::memcpy(&v, pkt + at, sizeof(v));
    return v;
}

void PutFloat(quint8* pkt, int at, float v)
{
    std::memcpy(pkt + at, &v, sizeof(v));
}

// Whether a packet is a float array holding the low and the high value.
bool HoldsPair(const quint8* pkt)
{
    quint16 length;
    std::memcpy(&length, pkt + kLengthAt, sizeof(length));
    // The size test makes sure the packet reaches past the high value. A zeroed buffer has size
    // byte 0 and fails, so Value gives NaN and IsOff then reports the threshold as off.
    return pkt[kTypeAt] == Vexa::TypeFloatArray && pkt[0] * kVexaWordBytes >= kHighAt + 4 && length >= 2;
}

float Value(const quint8* pkt, int at)
{
    return HoldsPair(pkt) ? FloatAt(pkt, at) : kNaN;
}

// A threshold at its limit, or one that is no number, is off.
bool IsOff(float value, float limit)
{
    return !std::isfinite(value) || value == limit;
}

// Equal values, NaN equal to NaN, so that a NaN is not sent on every tick.
bool Same(float a, float b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

int Row(float v)
{
    // Converting an out-of-range float to int is undefined, so the clamp comes first. The negated
    // comparison also catches NaN, which gives -1000000; an infinity ends at the limit of its own
    // sign.
    if (!(v > -kRowLimit))
        return -int(kRowLimit);
    return v < kRowLimit ? int(v) : int(kRowLimit);
}

} // namespace

const QString QSVurizThresholdControl::HiThreshClrName = QStringLiteral("HiThreshold");
const QString QSVurizThresholdControl::LoThreshClrName = QStringLiteral("LoThreshold");

QSVurizThresholdControl::QSVurizThresholdControl(VexaCache* cache, quint32 spikeSignalGUID, VoltageSignalView* view,
                                                 QWidget* parent, QMap<QString, QVariant> settings)
    : CorvaneControl(cache, parent, settings), mView(view), mPointer(PointerState::System())
{
    if (!view) {
        const QString text = tr("SignalView arg was NULL");
        const QString where =
            QStringLiteral("QSVurizThresholdControl::QSVurizThresholdControl(VexaCache *, quint32, "
                           "VoltageSignalView *, QWidget *, QMap<QString, QVariant>)");
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, text, where, false);
        throw CorvaneException(text, where);
    }
    // InitCtrls can throw, and a constructor that throws never gets its destructor run, so the
    // event filter goes onto the view only afterwards.
    InitCtrls(spikeSignalGUID);
    mView->installEventFilter(this);
    SetupUI();
    Connect();
}

QSVurizThresholdControl::~QSVurizThresholdControl()
{
    DisconnectChildren();
    mView->removeEventFilter(this);
    // No list keeps a pointer to this overlay: a partner's flash would
    // redraw through it.
    ClearSynchronizedControls();
    // mLinked alone would miss holders: after ClearSynchronizedControls it is empty while the
    // partners still list this overlay. mLinkedBy names every list that has to drop it.
    for (QSVurizThresholdControl* holder : qAsConst(mLinkedBy))
        holder->mLinked.removeAll(this);
    // The button borrows the icons, which go with this object's fields.
    delete mMirrorCtrl;
}

std::array<CorvaneVexaPropertyControl*, 3> QSVurizThresholdControl::PropertyControls() const
{
    return {mHiLoCtrl, mMirrorCtrl, mAutoThreshCtrl};
}

void QSVurizThresholdControl::SetPointerState(PointerState* state)
{
    mPointer = state ? state : PointerState::System();
}

// ---------------------------------------------------------------- values

float QSVurizThresholdControl::Low() const
{
    return Value(mCurrent, kLowAt);
}

float QSVurizThresholdControl::High() const
{
    return Value(mCurrent, kHighAt);
}

float QSVurizThresholdControl::Minimum() const
{
    return FloatAt(mCurrent, kMinimumAt);
}

float QSVurizThresholdControl::Maximum() const
{
    return FloatAt(mCurrent, kMaximumAt);
}

float QSVurizThresholdControl::DesiredLow() const
{
    return Value(mDesired, kLowAt);
}

float QSVurizThresholdControl::DesiredHigh() const
{
    return Value(mDesired, kHighAt);
}

bool QSVurizThresholdControl::LowIsOff() const
{
    return IsOff(Low(), Minimum());
}

bool QSVurizThresholdControl::HighIsOff() const
{
    return IsOff(High(), Maximum());
}

void QSVurizThresholdControl::SetDesiredLow(float v)
{
    // Without a pair in the packet the write is dropped, as the offset might then belong to
    // something else.
    if (HoldsPair(mDesired))
        PutFloat(mDesired, kLowAt, v);
}

void QSVurizThresholdControl::SetDesiredHigh(float v)
{
    if (HoldsPair(mDesired))
        PutFloat(mDesired, kHighAt, v);
}

// ---------------------------------------------------------------- geometry

bool QSVurizThresholdControl::Scale(float* ppu) const
{
    *ppu = mView->PixPerVurizVolt();
    // NaN fails the first test and infinity the second, so callers may divide by the scale once
    // this returns true.
    return *ppu > 0.0f && std::isfinite(*ppu);
}

float QSVurizThresholdControl::MouseVoltage(int y) const
{
    float ppu;
    if (!Scale(&ppu))
        return 0.0f;
    // Mouse rows grow downwards, so y is flipped and then measured from mid-height. With a height
    // of 202 and 0.5 pixels per microvolt, y = 80 gives (200 - 80) - 100 = 20 pixels, or 40
    // microvolts. DrawLine puts 40 on row 120 counted from the bottom, which is the same place.
    const qint64 h = mView->height() - 2;
    return float((h - qint64(y)) - h / 2) / ppu;
}

float QSVurizThresholdControl::VisibleVoltageLimit() const
{
    float ppu;
    if (!Scale(&ppu))
        return 0.0f;
    // Half the drawn height in microvolts: a height of 202 at 0.5 pixels per microvolt gives 100 /
    // 0.5 = 200.
    return (float(mView->height() - 2) * 0.5f) / ppu;
}

bool QSVurizThresholdControl::MouseIsNearZero(int y) const
{
    const qint64 h = mView->height() - 2;
    return std::llabs((h - qint64(y)) - h / 2) < NearZeroPixels;
}

bool QSVurizThresholdControl::MouseIsLoThresholdActivateReady(int y) const
{
    // Only an off line can be picked up at the edge. With a height of 202, y from 195 to 209
    // qualifies, so the pointer may already be slightly below the view.
    return LowIsOff() && std::llabs(qint64(mView->height()) - qint64(y)) <= EdgePixels;
}

bool QSVurizThresholdControl::MouseIsHiThresholdActivateReady(int y) const
{
    return HighIsOff() && std::llabs(qint64(y)) <= EdgePixels;
}

bool QSVurizThresholdControl::MouseIsOverLoSlider(int y) const
{
    float ppu;
    // The reach is constant in pixels, so it varies in voltage: 8 pixels at 0.5 per microvolt are
    // 16 microvolts either way. A NaN threshold fails the comparison and leaves only the edge
    // test.
    if (Scale(&ppu) && std::fabs(MouseVoltage(y) - Low()) <= float(ArmPixels) / ppu)
        return true;
    return MouseIsLoThresholdActivateReady(y);
}

bool QSVurizThresholdControl::MouseIsOverHiSlider(int y) const
{
    float ppu;
    if (Scale(&ppu) && std::fabs(MouseVoltage(y) - High()) <= float(ArmPixels) / ppu)
        return true;
    return MouseIsHiThresholdActivateReady(y);
}

int QSVurizThresholdControl::ViewY(const QPoint& eventPos) const
{
    return mView->EventPosInView(eventPos).y();
}

// ---------------------------------------------------------------- mouse

bool QSVurizThresholdControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != mView || !mControlsVisible || !mControlsEnabled)
        return CorvaneControl::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const int y = ViewY(static_cast<QMouseEvent*>(event)->pos());
        // Both lines can be armed when they lie close together. HandleMouseYChange then moves the
        // low one, unless crossing zero switches the drag.
        mHighArmed = MouseIsOverHiSlider(y);
        mLowArmed = MouseIsOverLoSlider(y);
        if (mHighArmed || mLowArmed) {
            // Returning true keeps the press from the view, so picking up a line does not also
            // start the view's own mouse action.
            event->accept();
            return true;
        }
        return false;
    }
    case QEvent::MouseMove: {
        const bool over = HandleMouseYChange(ViewY(static_cast<QMouseEvent*>(event)->pos()));
        event->setAccepted(over);
        return over;
    }
    case QEvent::MouseButtonRelease:
        mSwitchMode = 0;
        mHighArmed = false;
        mLowArmed = false;
        // The release is passed on, so the view sees the end of the click as well.
        return false;
    default:
        return CorvaneControl::eventFilter(watched, event);
    }
}

bool QSVurizThresholdControl::HandleMouseYChange(int y)
{
    float ppu;
    // The button is read from mPointer and not from an event, because Update also calls this
    // method without one.
    if ((mPointer->Buttons() & Qt::LeftButton) && Scale(&ppu)) {
        const float m = MouseVoltage(y);
        const float band = float(DeadBandPixels) / ppu;
        const float limit = VisibleVoltageLimit();
        // The other line's state comes from mDesired, since mCurrent lags until the
        // acknowledgement. Example at 0.5 pixels per microvolt, where the band is 4: the low line
        // is dragged to +10 with the high one off. Low goes to Minimum, the mode becomes 2, and
        // the code below sets high to 10. Dragging back below -4 switches to mode 1 the same way.
        if (mLowArmed && m > band && mSwitchMode != 2 && IsOff(DesiredHigh(), Maximum())) {
            // The low line crossed zero with the high one off: it goes off
            // and the drag goes on as the high line's.
            mSwitchMode = 2;
            SetDesiredLow(Minimum());
            mHighArmed = true;
            mLowArmed = false;
        } else if (mHighArmed && m < -band && mSwitchMode != 1 && IsOff(DesiredLow(), Minimum())) {
            mSwitchMode = 1;
            SetDesiredHigh(Maximum());
            mHighArmed = false;
            mLowArmed = true;
        }
        // Inside the dead band nothing is written, and the last desired values stay.
        if (std::fabs(m) > band && (mLowArmed || mHighArmed)) {
            // Past the visible edge the line goes off.
            const bool inside = std::fabs(m) < limit;
            if (mLowArmed) {
                SetDesiredLow(inside ? m : Minimum());
                // After a switch the other line is put at its limit again on each step, because
                // HandlePropertyChanged may have overwritten mDesired in the middle of the drag.
                if (mSwitchMode != 0)
                    SetDesiredHigh(Maximum());
            } else {
                SetDesiredHigh(inside ? m : Maximum());
                if (mSwitchMode != 0)
                    SetDesiredLow(Minimum());
            }
        }
    }
    const QString owner = Uuid().toString();
    if (mHighArmed || MouseIsOverHiSlider(y) || mLowArmed || MouseIsOverLoSlider(y)) {
        mView->SetCursor(Qt::SplitVCursor, owner);
        return true;
    }
    mView->ReleaseCursor(owner);
    return false;
}

// ---------------------------------------------------------------- update tick

bool QSVurizThresholdControl::Update(bool)
{
    for (CorvaneVexaPropertyControl* c : PropertyControls())
        c->Update(false);

    const int y = mView->mapFromGlobal(mPointer->GlobalPos()).y();
    const bool dragging = (mPointer->Buttons() & Qt::LeftButton) && (mHighArmed || mLowArmed);
    if (dragging) {
        // The view sees no events while the pointer is outside it.
        if (y < 0 || y > mView->height())
            HandleMouseYChange(y);
    } else if (!MouseIsOverLoSlider(y) && !MouseIsOverHiSlider(y)) {
        // Ends a drag whose release did not reach the filter, for instance one made outside the
        // view. While the pointer is still over a line the flags may stay set; without the left
        // button they move nothing.
        mSwitchMode = 0;
        mHighArmed = false;
        mLowArmed = false;
    }
    CheckThresholdsVisisble();
    CheckForThresholdSliderChanges();
    return true;
}

void QSVurizThresholdControl::CheckThresholdsVisisble()
{
    const float range = mView->DisplayRngMax();
    float r = range;
    const float low = Low();
    const float high = High();
    if (std::isfinite(low) && low > Minimum())
        r = std::max(r, std::fabs(low));
    if (std::isfinite(high) && high < Maximum() && high > r)
        r = std::max(r, high);
    // The range is only ever widened here, to the larger magnitude in use: with range 100, low
    // -250 and high 180 it becomes 250. Values at their limits are left out, so an off line does
    // not stretch the view.
    if (r != range)
        mView->SetDisplayRng(r);
}

void QSVurizThresholdControl::CheckForThresholdSliderChanges()
{
    if (!HoldsPair(mDesired))
        return;
    const auto* sent = reinterpret_cast<const quint8*>(mHiLoCtrl->Packet());
    const float high = DesiredHigh();
    const float low = DesiredLow();
    bool changed = false;
    // A value has to differ both from the editor's packet and from the last one sent. With 50
    // acknowledged, a drag to 60 is sent once; on the next tick 60 equals mLastHigh and nothing
    // goes out while the answer is pending.
    if (!Same(high, Value(sent, kHighAt)) && !Same(high, mLastHigh)) {
        mLastHigh = high;
        changed = true;
    }
    if (!Same(low, Value(sent, kLowAt)) && !Same(low, mLastLow)) {
        mLastLow = low;
        changed = true;
    }
    // The packet carries both values, so one request covers a tick in which both lines changed.
    if (changed)
        VexaCache::SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(mDesired), Vexa::AddressModeClear);
}

void QSVurizThresholdControl::HandlePropertyChanged(quint32, CorvaneVexaPropertyControl* control)
{
    if (!control || control != mHiLoCtrl)
        return;
    const auto* pkt = reinterpret_cast<const quint8*>(mHiLoCtrl->Packet());
    // The size byte allows at most 255 * 4 = 1020 bytes, which fits the 1024-byte buffers.
    const size_t bytes = size_t(pkt[0]) * kVexaWordBytes;
    std::memcpy(mCurrent, pkt, bytes);
    // The desired copy follows the acknowledged one, so a value the instrument adjusted replaces
    // the one that was asked for.
    std::memcpy(mDesired, pkt, bytes);
    // Resetting the last sent values to the acknowledged ones lets a value sent earlier be
    // requested again later.
    mLastHigh = High();
    mLastLow = Low();
    ++mChangeCount;
}

// ---------------------------------------------------------------- range

float QSVurizThresholdControl::RequiredDisplayRng() const
{
    // An off threshold counts as 0 and so asks for no range: low -80 with high off gives 80.
    const float low = LowIsOff() ? 0.0f : std::fabs(Low());
    const float high = HighIsOff() ? 0.0f : std::fabs(High());
    return std::max(low, high);
}

bool QSVurizThresholdControl::DisplayRngIsValid(float range)
{
    const float low = Low();
    const float high = High();
    bool valid = true;
    // Each side is tested only against its own edge. With range 100, a low of -150 starts the
    // flash and makes the result false, while a low of +150 does not.
    if (!LowIsOff() && low > Minimum() && low < -range) {
        mLowFlashSteps = FlashSteps;
        valid = false;
    }
    if (!HighIsOff() && high < Maximum() && high > range) {
        mHighFlashSteps = FlashSteps;
        valid = false;
    }
    // This also covers a flash left over from an earlier call, so it keeps running even when the
    // range is now valid.
    if (mLowFlashSteps || mHighFlashSteps)
        mView->RequestRedraw();
    return valid;
}

// ---------------------------------------------------------------- drawing

void QSVurizThresholdControl::HandleSignalViewRefreshed()
{
    Draw();
}

void QSVurizThresholdControl::HandleSignalViewModified()
{
    Draw();
}

void QSVurizThresholdControl::DrawLine(float value, bool off, bool parkLow, int flashSteps, const float* colour)
{
    float ppu;
    if (!colour || !Scale(&ppu))
        return;
    const int h = mView->height() - 2;
    const float limit = VisibleVoltageLimit();
    // Rows count upwards from the bottom here, with zero volts at mid-height. A value that is not
    // finite gets a clamped row, which the parking below replaces.
    int row = Row(ppu * value + float(h) * 0.5f);
    int thickness = 1;
    if (off) {
        thickness = 2;
        // Parked at its own edge; a value that is no finite number has no
        // place but there.
        if (parkLow && (!std::isfinite(value) || value < -limit))
            row = 2;
        else if (!parkLow && (!std::isfinite(value) || value > limit))
            row = h - 2;
    }
    // Widens the line equally on both sides: row 120 with thickness 1 and 5 steps covers 115 to
    // 126.
    row -= flashSteps;
    thickness += 2 * flashSteps;
    TRect r(1.0f, float(row), float(mView->width() - 1), float(row + thickness));
    mView->MapToCurrentViewport(&r, true);
    glColor3fv(colour);
    glRectf(r.left, r.bottom, r.right, r.top);
}

void QSVurizThresholdControl::Draw()
{
    if (!mControlsVisible)
        return;
    // Counts calls, including those that return just below because the view has no new picture.
    ++mDrawCount;
    if (mView->DrawCount() <= mLastViewDrawCount)
        return;
    // Taken before the steps are lowered, so the draw that ends a flash still asks for one more
    // redraw and still reaches the partners.
    const bool flashing = mLowFlashSteps != 0 || mHighFlashSteps != 0;
    if (mLowFlashSteps && mDrawCount % FlashPace == 0)
        --mLowFlashSteps;
    if (mHighFlashSteps && mDrawCount % FlashPace == 0)
        --mHighFlashSteps;
    DrawLine(Low(), LowIsOff(), true, mLowFlashSteps, mColorScheme.Color(LoThreshClrName));
    DrawLine(High(), HighIsOff(), false, mHighFlashSteps, mColorScheme.Color(HiThreshClrName));
    if (flashing) {
        mView->RequestRedraw();
        // A draw caused by Synchronize does not call the partners back. Without this test two
        // flashing overlays would redraw each other without end.
        if (!mSynchronizing) {
            // A copy: a partner's redraw must not change the list walked.
            const QList<QSVurizThresholdControl*> linked = mLinked;
            for (QSVurizThresholdControl* other : linked)
                other->Synchronize();
        }
    }
    mLastViewDrawCount = mView->DrawCount();
}

// ---------------------------------------------------------------- controls and links

void QSVurizThresholdControl::SetControlsVisible(bool visible)
{
    if (mHiLoCtrl)
        mHiLoCtrl->SetControlsVisible(visible);
    mControlsVisible = visible;
}

void QSVurizThresholdControl::SetControlsEnabled(bool enabled)
{
    if (mHiLoCtrl)
        mHiLoCtrl->setEnabled(enabled);
    mControlsEnabled = enabled;
}

void QSVurizThresholdControl::AddSynchronizedControl(QSVurizThresholdControl* other)
{
    // The contains test ends the mutual recursion below and keeps duplicates out of both lists.
    if (!other || other == this || mLinked.contains(other))
        return;
    mLinked.append(other);
    other->mLinkedBy.append(this);
    other->AddSynchronizedControl(this);
    // Indexed: the calls below may append to this list.
    for (int i = 0; i < mLinked.size(); ++i) {
        // Links the newcomer with everyone already known. If A holds B and adds C, this loop makes
        // B and C partners too; the entry that is C itself is turned away by the self test.
        QSVurizThresholdControl* entry = mLinked.at(i);
        other->AddSynchronizedControl(entry);
        entry->AddSynchronizedControl(other);
    }
}

void QSVurizThresholdControl::ClearSynchronizedControls()
{
    // Only the back references to this overlay are removed. Its own mLinkedBy stays, because the
    // partners still list it and the destructor needs to find them.
    for (QSVurizThresholdControl* other : qAsConst(mLinked))
        other->mLinkedBy.removeOne(this);
    mLinked.clear();
}

void QSVurizThresholdControl::Synchronize()
{
    // The flag must be set around an immediate redraw; a merely requested one would run after it
    // had been cleared again.
    mSynchronizing = true;
    mView->RedrawNow();
    mSynchronizing = false;
}

void QSVurizThresholdControl::RedrawParentView()
{
    mView->RedrawNow();
}
