/*
 * Turns mouse presses, drags and the Escape key on a spike view into edits of hoop records, and
 * draws the result. Input writes to mDesired through the hoops in mSets, Update compares that copy
 * with mCurrent and sends it, and HandlePropertyChange copies mCurrent back when no edit is open.
 * An added hoop goes from Disabled to Inactive when taken, to UnderConstruction at the press that
 * places it, and is enabled when that drag ends. mSets and mColors share one index, the unit id,
 * with the unclassified set at 0. mHeld, mGrabMode and mPlacing carry a gesture from one event to
 * the next.
 */
#include "QSHoopSortingControl.h"

#include "CorvaneStyles.h"
#include "EventSignalView.h"
#include "GLDraw.h"
#include "PointerState.h"
#include "QSHoop.h"
#include "QSHoopSet.h"
#include "SpikeUnitColors.h"
#include "VexaCache.h"
#include "VexaPropertyRecords.h"
#include "VexaSegment.h"

#include <QGLWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// Byte positions from the start of the packet, header included, so they apply directly to mCurrent
// and mDesired.
constexpr int kUnitCountAt = kVexaPropertyOffset + int(offsetof(VexaHoopSortSetDesc, unitCount));
constexpr int kHoopCountAt = kVexaPropertyOffset + int(offsetof(VexaHoopSortSetDesc, hoopCount));
constexpr int kFlagsAt = kVexaPropertyOffset + int(offsetof(VexaHoopSortSetDesc, flags));
constexpr int kHoopsAt = kVexaPropertyOffset + int(offsetof(VexaHoopSortSetDesc, hoops));
constexpr int kHoopBytes = int(sizeof(VexaHoop));

// Each unit's row is this tall, one row a unit from the top.
constexpr int kRowPitch = 30;
// Rows are drawn only in a view taller than the rows and this margin.
constexpr int kRowMargin = 20;
// A press this close (in pixels) to a hoop's end picks up the end.
constexpr int kEndReach = 2;
// A placed hoop starts this many pixels tall.
constexpr int kPlacedHeight = 3;

// Copies the bytes instead of casting the pointer, because a field at an arbitrary byte offset
// need not be aligned for its type.
quint16 U16(const quint8* pkt, int at)
{
    quint16 v;
    std::memcpy(&v, pkt + at, sizeof(v));
    return v;
}

quint32 U32(const quint8* pkt, int at)
{
    quint32 v;
    std::memcpy(&v, pkt + at, sizeof(v));
    return v;
}

// A value in bits kept in the 16-bit range; no number is 0.
short Bits(double v)
{
    // Without this test NaN would come out as 32767: comparisons with NaN are false, so std::min
    // keeps its first argument. Ordinary values are cut toward zero and then clamped, so -3.9
    // gives -3 and 40000.7 gives 32767.
    if (std::isnan(v))
        return 0;
    return short(std::max(-32768.0, std::min(32767.0, std::trunc(v))));
}

// A pixel or bit count kept inside int; no number is 0.
int Whole(double v)
{
    // Clamping before the cast matters because converting a double outside int's range is
    // undefined; a division by a zero scale arrives here as an infinity and leaves as plus or
    // minus 1.0e9.
    if (std::isnan(v))
        return 0;
    return int(std::max(-1.0e9, std::min(1.0e9, std::trunc(v))));
}

// All four edges count as inside. Expects bottom <= top, as in view pixels with y upward.
bool Contains(const TRect& r, int x, int y)
{
    return float(x) >= r.left && float(x) <= r.right && float(y) >= r.bottom && float(y) <= r.top;
}

// Around(100, 50, 10) spans x 90 to 110 and y 40 to 60.
TRect Around(int x, int y, int d)
{
    return TRect(float(x - d), float(y - d), float(x + d), float(y + d));
}

} // namespace

const float QSHoopSortingControl::UnclassifiedColor[4] = {1.0f, 1.0f, 1.0f, 0.5f};

QSHoopSortingControl::QSHoopSortingControl(VexaCache* cache, quint32 propertyGuid, EventSignalView* view,
                                           QWidget* parent, QMap<QString, QVariant> settings)
    : QSSpikeSortingControl(cache, propertyGuid, view, parent, settings),
      mToolbar(new QWidget),
      mResetButton(new QPushButton),
      mPointer(PointerState::System())
{
    // Needs the packet copies set up by the base class, since the sets point straight into them.
    // SetupUI also reads the desired flags to decide whether the tool bar starts enabled.
    InitHoopSets();
    mView->installEventFilter(this);
    SetupUI();
    Connect();
}

// The filter and the cursor go first, while mView is still there to be called. mToolbar is a
// QPointer, so if its parent has already deleted it, the delete here acts on null and does
// nothing.
QSHoopSortingControl::~QSHoopSortingControl()
{
    mView->removeEventFilter(this);
    mView->ReleaseCursor(CursorOwner());
    qDeleteAll(mSets);
    // With the tool bar go the reset button and its container.
    delete mToolbar.data();
}

// The state is borrowed: the destructor does not delete it, so it has to live as long as this
// overlay uses it.
void QSHoopSortingControl::SetPointerState(PointerState* state)
{
    mPointer = state ? state : PointerState::System();
}

// Asks the pointer state rather than an event, because Update runs on a tick and has no mouse
// event to look at.
bool QSHoopSortingControl::LeftButtonDown() const
{
    return mPointer->Buttons() & Qt::LeftButton;
}

// The key that goes with this overlay's SetCursor and ReleaseCursor calls; both sides must name
// the same one.
QString QSHoopSortingControl::CursorOwner() const
{
    return Uuid().toString();
}

// ---------------------------------------------------------------- model

int QSHoopSortingControl::UnitsThatFit(const quint8* packet)
{
    // The counts are read before the size is checked, so the buffer itself has to reach past
    // hoopCount even when the packet's size byte is small.
    const int bytes = int(packet[0]) * kVexaWordBytes;
    const int units = U16(packet, kUnitCountAt);
    const int hoops = U16(packet, kHoopCountAt);
    if (hoops == 0 || bytes < kHoopsAt)
        return 0;
    // Whole units only: with 4 hoops a unit and room for 10 records, 10 / 4 leaves 2 units, even
    // if the header announces 5. The check above keeps the dividend from going negative and the
    // divisor from being 0.
    return std::min(units, (bytes - kHoopsAt) / (hoops * kHoopBytes));
}

// The counts come from the current copy alone, and the same offsets are then used in both. The
// sets keep pointers into the two buffers, so these must stay in place as long as the sets live.
QList<QSHoopSet*> QSHoopSortingControl::MakeUnitSets(quint8* current, quint8* desired)
{
    QList<QSHoopSet*> sets;
    const int units = UnitsThatFit(current);
    const int hoops = U16(current, kHoopCountAt);
    auto* currentHoops = reinterpret_cast<VexaHoop*>(current + kHoopsAt);
    auto* desiredHoops = reinterpret_cast<VexaHoop*>(desired + kHoopsAt);
    for (int u = 1; u <= units; ++u) {
        // Records lie unit after unit, and unit 1 comes first because unit 0 has none. With 4
        // hoops a unit, unit 3 starts at record 8.
        const int first = (u - 1) * hoops;
        sets.append(new QSHoopSet(quint16(u), quint16(hoops), currentHoops + first, desiredHoops + first));
    }
    return sets;
}

// List order decides when hoops of several units overlap. MakeUnitSets appends in ascending order,
// so the lowest unit id wins.
unsigned char QSHoopSortingControl::Classify(const QList<QSHoopSet*>& sets, const VexaSegment* spike)
{
    for (const QSHoopSet* set : sets)
        if (set->BoundsEvent(spike))
            return set->UnitID();
    return 0;
}

QSHoopSet* QSHoopSortingControl::ConstructUnclassifiedHoopSet()
{
    return new QSHoopSet(0, 1, nullptr, nullptr);
}

// Unit 0 has to be appended first, and each set together with its colour, so that mSets.at(u) and
// mColors.at(u) belong to unit u; the loops elsewhere start at 1 to skip the unclassified set.
// mColors holds pointers, not copies, so the colour arrays must outlive it.
void QSHoopSortingControl::InitHoopSets()
{
    qDeleteAll(mSets);
    mSets.clear();
    mColors.clear();
    mSets.append(ConstructUnclassifiedHoopSet());
    mColors.append(UnclassifiedColor);
    for (QSHoopSet* set : MakeUnitSets(mCurrent, mDesired)) {
        mColors.append(SpikeUnitColors::Default(set->UnitID()));
        mSets.append(set);
    }
}

// A size byte of 0, or one too small to reach the hoop records, counts as not read. Update and
// SetSortingEnabled stop on it.
bool QSHoopSortingControl::HasDescriptor() const
{
    return int(mCurrent[0]) * kVexaWordBytes >= kHoopsAt;
}

void QSHoopSortingControl::SetupUI()
{
    mToolbar->setObjectName(QStringLiteral("QSHoopSortingControlToolbar"));
    mToolbar->setFixedSize(65, 18);
    // The selector names the object, so the border rule stays off the child widgets, which a bare
    // QWidget selector would also match.
    mToolbar->setStyleSheet(QStringLiteral("QWidget#QSHoopSortingControlToolbar { border: 0px solid rgba(0,0,0,0); }"));
    mToolbar->setEnabled(SortingEnabled());
    mResetButton->setObjectName(QStringLiteral("QSHoopSortingControlResetButton"));
    mResetButton->setFixedSize(65, 18);
    mResetButton->setToolTip(tr("Reset hoop sorting parameters"));
    mResetButton->setText(tr("Clear Units"));
    mResetButton->setStyleSheet(CorvaneStyles::PushButton(QStringLiteral(" font: 9px;")));

    // The layouts reparent: the button becomes a child of the holder and the holder a child of the
    // tool bar, which is why deleting mToolbar is enough in the destructor.
    auto* holder = new QWidget(mToolbar);
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(mResetButton);
    auto* layout = new QHBoxLayout(mToolbar);
    layout->setSpacing(3);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(holder);
}

void QSHoopSortingControl::Connect()
{
    connect(mResetButton, &QPushButton::clicked, this, &QSHoopSortingControl::OnResetHoopSets);
}

QWidget* QSHoopSortingControl::Toolbar()
{
    return mToolbar;
}

void QSHoopSortingControl::SetControlsVisible(bool visible)
{
    mControlsVisible = visible;
}

// Unlike SetControlsVisible(false), which stops both drawing and input, this stops input only: the
// hoops are still drawn.
void QSHoopSortingControl::SetControlsEnabled(bool enabled)
{
    mControlsEnabled = enabled;
}

// ---------------------------------------------------------------- units

unsigned char QSHoopSortingControl::UnitID(VexaSegment* spike, bool force)
{
    if (!spike)
        return 0;
    // With no hoop held and no force, the unit stored in the spike stands. Otherwise the spike is
    // sorted by the hoops as they are now, and the result is written into the segment, so it
    // remains after the hoop is let go.
    if (!mHeld && !force)
        return spike->unit;
    spike->unit = Classify(mSets, spike);
    return spike->unit;
}

// An id without a set takes the unclassified colour at index 0, which InitHoopSets puts there
// first.
const float* QSHoopSortingControl::UnitColor(unsigned char unit)
{
    return mColors.at(unit < mColors.size() ? unit : 0);
}

// An id beyond the sets counts as visible, since no button exists that could show it again.
bool QSHoopSortingControl::UnitIsVisible(unsigned char unit)
{
    return unit >= mSets.size() || mSets.at(unit)->Visible();
}

// Reads the desired copy, so a switch counts at once, before the instrument has acknowledged it.
// Any non-zero flag word means on.
bool QSHoopSortingControl::SortingEnabled()
{
    return U32(mDesired, kFlagsAt) != 0;
}

void QSHoopSortingControl::SetSortingEnabled(bool on)
{
    // Nothing to switch in a descriptor never read.
    if (!HasDescriptor() || SortingEnabled() == on)
        return;
    // The whole flag word is replaced by 0 or 1. mLocalEdit then keeps HandlePropertyChange from
    // restoring the old word before Update has sent this one.
    const quint32 flags = on ? 1 : 0;
    std::memcpy(mDesired + kFlagsAt, &flags, sizeof(flags));
    mLocalEdit = true;
}

// ---------------------------------------------------------------- requests

bool QSHoopSortingControl::Update(bool force)
{
    QSSpikeSortingControl::Update(force);
    if (!HasDescriptor())
        return true;
    // Counts the flag word and each waiting unit once: a changed flag word and two waiting units
    // give 3. Only zero or not decides about sending, since one packet carries everything.
    int pending = U32(mDesired, kFlagsAt) != U32(mCurrent, kFlagsAt) ? 1 : 0;
    for (int u = 1; u < mSets.size(); ++u)
        pending += mSets.at(u)->Update() ? 1 : 0;
    mChangeCount += quint32(pending);
    // Returning here during a drag sends no intermediate positions and also leaves mLocalEdit set,
    // so the edit stays protected until a tick with the button up.
    if (LeftButtonDown())
        return true;
    if (pending > 0)
        VexaCache::SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(mDesired), Vexa::AddressModeClear);
    // Sent, or nothing differs: nothing waits unsent, and what the
    // instrument acknowledges next is taken over.
    if (pending > 0 || !mHeld)
        mLocalEdit = false;
    return true;
}

// The copy comes first because SortingEnabled reads mDesired. While a hoop is held or an edit is
// unsent the copy is skipped; it would overwrite the user's change with the instrument's older
// values.
void QSHoopSortingControl::HandlePropertyChange()
{
    if (!mHeld && !mLocalEdit)
        CopyPacket(mDesired, mCurrent);
    if (mToolbar)
        mToolbar->setEnabled(SortingEnabled());
    for (QSHoopSet* set : qAsConst(mSets))
        set->HandlePropertyChange();
    ++mChangeCount;
}

// Drops the held and trash pointers along with the grab, so that a later mouse event does not go
// on editing a hoop that was just cleared. mLocalEdit guards the cleared records until Update
// sends them.
void QSHoopSortingControl::ClearHoopSets()
{
    for (int u = 1; u < mSets.size(); ++u)
        mSets.at(u)->ClearAllHoops();
    mHeld = nullptr;
    mOverTrash = nullptr;
    mPlacing = false;
    mGrabMode = GrabNone;
    mView->ReleaseCursor(CursorOwner());
    mLocalEdit = true;
    ++mChangeCount;
}

void QSHoopSortingControl::OnResetHoopSets()
{
    ClearHoopSets();
    ++mChangeCount;
}

// ---------------------------------------------------------------- coordinates

float QSHoopSortingControl::UnitScale() const
{
    return mView->UnitScale();
}

float QSHoopSortingControl::PixelsPerBit() const
{
    return mView->PixPerVurizVolt() * UnitScale();
}

// Zero bits lie at half the view's height. With a height of 200 and 0.5 pixels per bit, y = 150
// gives (150 - 100) / 0.5 = 100 bits. A zero scale gives an infinity or NaN, which Whole turns
// into a bounded number.
int QSHoopSortingControl::SignalViewYToBits(int y) const
{
    const double h = mView->height();
    return Whole((double(y) - h * 0.5) / double(mView->PixPerVurizVolt()) / double(UnitScale()));
}

// Not limited to the spike: an x outside the view gives an index below 0 or past the end, and the
// callers clamp it. In a view 520 wide, x = 135 is 13.5 samples and gives 13.
int QSHoopSortingControl::SignalViewXToSampleIndex(int x) const
{
    const int w = mView->width();
    return w > 0 ? Whole(double(float(x) / float(w) * float(SamplesAcross))) : 0;
}

// Sample 26 of 52 in a view 520 wide lands at 260. Truncation here and in the reverse direction
// means a round trip can lose a step.
int QSHoopSortingControl::SampleIndexToSignalViewX(int offset) const
{
    return Whole(double(float(offset) / float(SamplesAcross) * float(mView->width())));
}

// The inverse of SignalViewYToBits: 100 bits at 0.5 pixels per bit in a view 200 high give 50 +
// 100 = 150.
int QSHoopSortingControl::BitsToSignalViewY(int bits) const
{
    return Whole(double(mView->PixPerVurizVolt() * (float(bits) * UnitScale()) + float(mView->height()) * 0.5f));
}

// ---------------------------------------------------------------- mouse and keys

bool QSHoopSortingControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != mView || !mControlsVisible || !mControlsEnabled)
        return false;
    // Event positions count y downward, while the button regions and hoop positions count it
    // upward: in a view 200 high, an event at y = 30 becomes 170.
    const auto viewPos = [this](QEvent* e) {
        const QPoint p = mView->EventPosInView(static_cast<QMouseEvent*>(e)->pos());
        return QPoint(p.x(), mView->height() - p.y());
    };
    bool handled = false;
    switch (event->type()) {
    case QEvent::KeyPress:
        // Returns false even when Escape ended a placement, so the key still reaches the view.
        KeyPress(static_cast<QKeyEvent*>(event));
        return false;
    case QEvent::MouseButtonPress: {
        const QPoint p = viewPos(event);
        handled = MousePress(p.x(), p.y());
        break;
    }
    case QEvent::MouseButtonRelease:
        handled = MouseRelease();
        break;
    case QEvent::MouseMove: {
        const QPoint p = viewPos(event);
        handled = MouseMove(p.x(), p.y());
        break;
    }
    default:
        return false;
    }
    if (handled)
        event->accept();
    return handled;
}

// Leaves mPlacing alone; callers have it false by the time they get here.
void QSHoopSortingControl::Released()
{
    mHeld = nullptr;
    mView->ReleaseCursor(CursorOwner());
    mGrabMode = GrabNone;
}

// The hoop has to be cleared before Released, which forgets mHeld.
void QSHoopSortingControl::CancelPlacing()
{
    if (mHeld)
        mHeld->HoopSet()->ClearHoop(mHeld);
    mPlacing = false;
    Released();
}

// Escape only ends a placement. A drag of an existing hoop is not undone by it.
void QSHoopSortingControl::KeyPress(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape || !mPlacing)
        return;
    CancelPlacing();
    ++mChangeCount;
}

// The order of the tests decides: the hide button first, then the add and clear buttons, then the
// hoops. HoopToBeAdded is more than a test, since it marks the hoop it returns as Inactive, so it
// is called once per press.
bool QSHoopSortingControl::MousePress(int x, int y)
{
    if (QSHoopSet* hidden = HoopSetToBeHidden(x, y)) {
        hidden->SetVisible(!hidden->Visible());
        ++mChangeCount;
        return true;
    }
    QSHoop* added = HoopToBeAdded(x, y);
    QSHoopSet* cleared = HoopSetToBeCleared(x, y);

    if (mPlacing && mHeld && cleared) {
        // The clear button cancels the placement; the unit stays.
        CancelPlacing();
        mLocalEdit = true;
        ++mChangeCount;
        return true;
    }
    if (!added && !cleared && mPlacing && mHeld) {
        // The new hoop, 3 pixels tall, its top at the point; the drag that
        // follows moves its lower end.
        const int b = SignalViewYToBits(y);
        const double perBit = double(PixelsPerBit());
        // At 0.5 pixels per bit, 3 pixels are 6 bits, so a press at 100 bits makes a hoop from 94
        // to 100. Without a usable scale both ends start at the same value.
        const double low = perBit > 0.0 && std::isfinite(perBit) ? b - kPlacedHeight / perBit : b;
        const int offset = std::max(0, SignalViewXToSampleIndex(x));
        // Passed false because the hoop is switched on only at the release, by Enable in
        // MouseRelease.
        mHeld->SetDesiredParameters(false, quint16(std::min(offset, 0xFFFF)), Bits(low), Bits(b));
        mHeld->SetUiState(QSHoop::UnderConstruction);
        mGrabX = x;
        mGrabY = y;
        mGrabMode = GrabMin;
        mLocalEdit = true;
        ++mChangeCount;
        return true;
    }
    // Choosing another add button during a placement gives the first hoop back, so that only one
    // hoop is ever waiting to be placed.
    if (added) {
        if (mPlacing && mHeld && mHeld != added)
            mHeld->HoopSet()->ClearHoop(mHeld);
        mHeld = added;
        mPlacing = true;
        mView->SetCursor(Qt::CrossCursor, CursorOwner());
    } else if (cleared) {
        cleared->ClearAllHoops();
    } else {
        // Also sets mGrabMode for the part that was hit. The ends stored below are the values at
        // the press, from which a move of the whole hoop is computed.
        mHeld = HoopUnderMouse(x, y);
        if (!mHeld)
            return false;
        mGrabX = x;
        mGrabY = y;
        mGrabMin = mHeld->MinDesired();
        mGrabMax = mHeld->MaxDesired();
        if (mGrabMode == GrabWhole)
            mView->SetCursor(Qt::ClosedHandCursor, CursorOwner());
    }
    mLocalEdit = true;
    ++mChangeCount;
    return true;
}

// Returns false on every path, so the view gets the release as well.
bool QSHoopSortingControl::MouseRelease()
{
    if (mOverTrash) {
        mOverTrash->HoopSet()->ClearHoop(mOverTrash);
        mOverTrash = nullptr;
        mPlacing = false;
        mLocalEdit = true;
        ++mChangeCount;
        Released();
        return false;
    }
    if (mPlacing) {
        // A placement sees two releases. After the click on the add button the hoop is still
        // Inactive and stays held; after the placing drag it is UnderConstruction and is enabled.
        if (mHeld && mHeld->UiState() == QSHoop::UnderConstruction) {
            // Placed: the hoop goes on; it stays under construction until
            // the instrument acknowledges it.
            mHeld->Enable();
            mPlacing = false;
            ++mChangeCount;
        } else if (!mHeld || mHeld->UiState() != QSHoop::Inactive) {
            // Nothing taken is left to place.
            mPlacing = false;
        }
        // The release of the click on an add button keeps the hoop taken.
        if (mPlacing)
            return false;
    }
    Released();
    return false;
}

bool QSHoopSortingControl::MouseMove(int x, int y)
{
    const bool left = LeftButtonDown();
    // Nothing is looked up while a hoop is held, because HoopUnderMouse would overwrite the
    // mGrabMode of the running drag.
    QSHoop* hover = mHeld ? nullptr : HoopUnderMouse(x, y);
    // An Inactive hoop has been taken but has no position yet, so moving the mouse before the
    // placing press must not shape it.
    if (left && mHeld && mHeld->UiState() != QSHoop::Inactive) {
        ComputeChangesAndUpdateHoop(x, y);
        // Only a hoop moved as a whole can be dropped in the trash; stretching an end across it
        // does nothing special.
        if (mGrabMode == GrabWhole) {
            QSHoop* overTrash = HoopInTrash(x, y) ? mHeld : nullptr;
            if (overTrash != mOverTrash) {
                mOverTrash = overTrash;
                ++mChangeCount;
            }
        }
        mLocalEdit = true;
    }
    const QString owner = CursorOwner();
    if (mPlacing) {
        mView->SetCursor(Qt::CrossCursor, owner);
        return true;
    }
    if (mOverTrash)
        return true;
    // Leaves before the switch, since mGrabMode may still hold the value of an earlier hover.
    if (!hover && !mHeld) {
        mView->ReleaseCursor(owner);
        return false;
    }
    switch (mGrabMode) {
    case GrabMax:
    case GrabMin:
        mView->SetCursor(Qt::SplitVCursor, owner);
        break;
    case GrabWhole:
        mView->SetCursor(left ? Qt::ClosedHandCursor : Qt::PointingHandCursor, owner);
        break;
    default:
        mView->ReleaseCursor(owner);
        break;
    }
    return true;
}

QSHoop* QSHoopSortingControl::HoopToBeAdded(int x, int y)
{
    for (int u = 1; u < mSets.size(); ++u) {
        QSHoopSet* set = mSets.at(u);
        if (!Contains(set->AddHoopButtonRegion(), x, y) || set->EnabledCount() >= set->MaxCount())
            continue;
        // A hoop the instrument has off and no edit is using: one placed
        // or taken but not yet acknowledged stays with its edit.
        QSHoop* hoop = nullptr;
        // Takes the first match and lets the loop run out. The UiState test is what keeps a hoop
        // with an open edit from being handed out twice.
        for (QSHoop* h : set->Hoops())
            if (!hoop && h->Enabled() == 0 && h->UiState() == QSHoop::Disabled)
                hoop = h;
        if (!hoop)
            continue;
        // A hidden unit without enabled hoops could not be shown again by its button, because
        // HoopSetToBeHidden ignores such units. Its first new hoop therefore makes it visible.
        if (set->EnabledCount() == 0) {
            set->SetVisible(true);
            ++mChangeCount;
        }
        hoop->SetDesiredParameters(false, 0, 0, 0);
        hoop->SetUiState(QSHoop::Inactive);
        return hoop;
    }
    return nullptr;
}

QSHoopSet* QSHoopSortingControl::HoopSetToBeHidden(int x, int y) const
{
    for (int u = 1; u < mSets.size(); ++u)
        if (mSets.at(u)->EnabledCount() > 0 && Contains(mSets.at(u)->HideButtonRegion(), x, y))
            return mSets.at(u);
    return nullptr;
}

// Tests NonDisabledCount where hiding tests EnabledCount, as the clear button also has to cancel a
// placement in a unit that has no enabled hoop yet.
QSHoopSet* QSHoopSortingControl::HoopSetToBeCleared(int x, int y) const
{
    for (int u = 1; u < mSets.size(); ++u)
        if (mSets.at(u)->NonDisabledCount() > 0 && Contains(mSets.at(u)->ClearButtonRegion(), x, y))
            return mSets.at(u);
    return nullptr;
}

bool QSHoopSortingControl::HoopInTrash(int x, int y) const
{
    return Contains(mTrashRegion, x, y);
}

// Besides finding the hoop, a hit sets mGrabMode; a miss leaves it unchanged. The lowest unit wins
// where hoops overlap, and hoops of hidden units can be hit too.
QSHoop* QSHoopSortingControl::HoopUnderMouse(int x, int y)
{
    for (int u = 1; u < mSets.size(); ++u) {
        for (QSHoop* hoop : mSets.at(u)->Hoops()) {
            if (hoop->UiState() == QSHoop::Disabled)
                continue;
            const int hx = SampleIndexToSignalViewX(hoop->OffsetDesired());
            if (!(hx - 4 < x && x < hx + 5))
                continue;
            const int high = BitsToSignalViewY(hoop->MaxDesired());
            const int low = BitsToSignalViewY(hoop->MinDesired());
            // The upper end is tested first and wins where the reaches overlap. With low = 100 and
            // high = 103, y from 101 to 105 grabs the top and 98 to 100 the bottom. The middle can
            // be hit only when the ends are at least 6 pixels apart.
            if (high - kEndReach <= y && y <= high + kEndReach)
                mGrabMode = GrabMax;
            else if (low - kEndReach <= y && y <= low + kEndReach)
                mGrabMode = GrabMin;
            else if (low + kEndReach < y && y < high - kEndReach)
                mGrabMode = GrabWhole;
            else
                continue;
            return hoop;
        }
    }
    return nullptr;
}

void QSHoopSortingControl::ComputeChangesAndUpdateHoop(int x, int y)
{
    if (!mHeld)
        return;
    const quint16 o = mHeld->OffsetDesired();
    const short lo = mHeld->MinDesired();
    const short hi = mHeld->MaxDesired();
    const short b = Bits(SignalViewYToBits(y));
    quint16 offset = o;
    short newLo = lo;
    short newHi = hi;
    switch (mGrabMode) {
    case GrabMin:
        // Pulling an end past the other swaps their roles, so min <= max holds. With ends 10 and
        // 50 and the lower one pulled to 70, the hoop becomes 50 to 70 and the drag goes on with
        // the upper end.
        if (b > hi) {
            newLo = hi;
            newHi = b;
            mGrabMode = GrabMax;
        } else {
            newLo = b;
        }
        break;
    case GrabMax:
        if (b >= lo) {
            newHi = b;
        } else {
            newHi = lo;
            newLo = b;
            mGrabMode = GrabMin;
        }
        break;
    case GrabWhole: {
        // Measured from the press and added to the ends saved then, not to the last position, so
        // truncation does not add up over many small moves.
        const int d = Whole(double(y - mGrabY) / double(mView->PixPerVurizVolt()) / double(UnitScale()));
        // Kept on the spike's samples: a hoop past them would fail every
        // spike of its unit.
        offset = quint16(std::max(1, std::min(SamplesAcross - 1, SignalViewXToSampleIndex(x))));
        const qint64 movedLo = qint64(mGrabMin) + d;
        const qint64 movedHi = qint64(mGrabMax) + d;
        // Both ends move or neither does, which keeps the hoop's height. With ends 32000 and
        // 32700, a shift of 100 would reach 32800, so the ends stay where they last were while the
        // offset still follows the mouse.
        if (movedLo >= -32768 && movedHi <= 32767) {
            newLo = short(movedLo);
            newHi = short(movedHi);
        }
        break;
    }
    default:
        return;
    }
    // A mouse move within the same bit and sample writes nothing and does not raise mChangeCount.
    if (offset == o && newLo == lo && newHi == hi)
        return;
    mHeld->SetDesiredParameters(offset, newLo, newHi);
    ++mChangeCount;
}

// ---------------------------------------------------------------- drawing

void QSHoopSortingControl::Draw()
{
    if (!mControlsVisible)
        return;
    // The unit colours carry alpha 0.5, the alpha-test reference itself, so
    // whether they pass is the driver's rounding (llvmpipe dropped the hoops
    // for a frame). The overlay draws opaque and needs no alpha test.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_ALPHA_TEST);
    const int h = mView->height();
    // Buttons and trash are drawn once per count of the view, but the hoops below on every call.
    if (mView->DrawCount() > mLastViewDrawCount) {
        // mSets includes the unclassified set, so 4 units need a view taller than 5 * 30 + 20 =
        // 170 pixels.
        if (h > mSets.size() * kRowPitch + kRowMargin) {
            for (int u = 1; u < mSets.size(); ++u)
                DrawSet(mSets.at(u), u);
            DrawTrash(mOverTrash != nullptr);
        }
        mLastViewDrawCount = mView->DrawCount();
    }
    for (int u = 1; u < mSets.size(); ++u) {
        glColor4fv(mColors.at(u));
        for (const QSHoop* hoop : mSets.at(u)->Hoops())
            if (hoop->UiState() != QSHoop::Disabled)
                DrawHoop(hoop);
    }
    glPopAttrib();
}

void QSHoopSortingControl::DrawSet(QSHoopSet* set, int unit)
{
    const int w = mView->width();
    const int h = mView->height();
    // Unit 1 gets a strip from h - 35 to h - 15 with its middle at h - 25; each further unit lies
    // 30 pixels lower.
    const int top = h + 15 - kRowPitch * unit;
    const int bottom = top - 20;
    const int middle = top - 10;
    const int inUse = set->EnabledCount() + set->InactiveCount() + set->UnderConstructionCount();
    const int left = (w - 1) - (inUse > 0 ? 50 : 20);
    const float* colour = UnitColor(quint8(unit));
    const auto disc = [this](int x, int y, float radius) {
        QPoint c(x, y);
        mView->MapToCurrentViewport(&c);
        GLDrawCircleSegment(c, radius, 0, 360);
    };

    TRect back(float(left), float(bottom), float(w - 1), float(top));
    mView->MapToCurrentViewport(&back, true);
    glColor4fv(SortingControlBackground);
    glRectf(back.left, back.bottom, back.right, back.top);
    QPoint edge(left, middle);
    mView->MapToCurrentViewport(&edge);
    GLDrawCircleSegment(edge, mView->MapFromGridToViewportScale(10.0f, false), 180, 360);

    const int addX = left + 1;
    // Stored in view pixels, before any mapping to the viewport, because mouse positions are
    // compared with it in view pixels.
    set->SetAddHoopButtonRegion(Around(addX, middle, 10));
    glColor4fv(colour);
    disc(addX, middle, mView->MapFromGridToViewportScale(7.0f, false));
    // A unit without hoops shows only its add button. Its other two regions keep their last
    // rectangles, which is why the hit tests check the hoop counts as well.
    if (inUse == 0)
        return;
    glColor4fv(SortingControlText);
    mView->RenderText(QPoint(addX - 5, middle - 6), QStringLiteral("+"), 12);

    const int hideX = w - 31;
    set->SetHideButtonRegion(Around(hideX, middle, 10));
    glColor4fv(colour);
    disc(hideX, middle, set->Visible() ? 7.0f : 3.0f);

    const int clearX = w - 12;
    set->SetClearButtonRegion(Around(clearX, middle, 10));
    disc(clearX, middle, mView->MapFromGridToViewportScale(7.0f, false));
    glColor4fv(SortingControlText);
    // The two passes draw the crossing strokes of an X, one rising and one falling.
    for (const int dy : {3, -3}) {
        QPoint from(clearX - 4, middle - dy);
        QPoint to(clearX + 2, middle + dy);
        mView->MapToCurrentViewport(&from);
        mView->MapToCurrentViewport(&to);
        GLDrawLine(from, to, 2);
    }
}

void QSHoopSortingControl::DrawTrash(bool active)
{
    const int w = mView->width();
    // HoopInTrash tests this square, which is a little larger than the bucket drawn in it, whose
    // sides narrow toward the bottom.
    mTrashRegion = TRect(float(w - 36), 6.0f, float(w - 6), 36.0f);
    const auto at = [this](int x, int y) {
        QPoint p(x, y);
        mView->MapToCurrentViewport(&p);
        return p;
    };
    QList<QPoint> bucket{at(w - 29, 6), at(w - 36, 36), at(w - 6, 36), at(w - 14, 6)};
    glColor4f(0.3f, 0.3f, 0.3f, 1.0f);
    GLDrawSolidPolygon(bucket);
    if (active)
        glColor4f(0.8f, 0.0f, 0.0f, 1.0f);
    else
        glColor4f(0.6f, 0.6f, 0.6f, 1.0f);
    glLineWidth(active ? 3.0f : 1.0f);
    glBegin(GL_LINE_LOOP);
    for (const QPoint& p : qAsConst(bucket))
        glVertex2i(p.x(), p.y());
    glEnd();

    QPoint lid = at(w - 21, 24);
    glColor4f(0.4f, 0.4f, 0.4f, 1.0f);
    GLDrawCircleSegment(lid, float(int(mView->MapFromGridToViewportScale(9.0f, false))), 0, 360);
    glColor4f(0.3f, 0.3f, 0.3f, 1.0f);
    const int bars[3][4] = {{w - 23, 19, w - 22, 29}, {w - 26, 18, w - 19, 19}, {w - 26, 29, w - 19, 30}};
    for (const auto& b : bars) {
        TRect r{float(b[0]), float(b[1]), float(b[2]), float(b[3])};
        mView->MapToCurrentViewport(&r, true);
        glRectf(r.left, r.bottom, r.right, r.top);
    }
    QPoint from = at(w - 29, 16);
    QPoint to = at(w - 14, 31);
    GLDrawLine(from, to, 2);
}

// Draws the desired values, so a drag shows before the instrument has acknowledged it. The caller
// sets the colour beforehand.
void QSHoopSortingControl::DrawHoop(const QSHoop* hoop)
{
    const int x = SampleIndexToSignalViewX(hoop->OffsetDesired());
    const int low = BitsToSignalViewY(hoop->MinDesired());
    const int high = BitsToSignalViewY(hoop->MaxDesired());
    // In order: the lower bar, the upper bar and the one-pixel stem. The bars run from x - 4 to x
    // + 5, about the width HoopUnderMouse accepts.
    const int parts[3][4] = {{x - 4, low - 1, x + 5, low + 1}, {x - 4, high, x + 5, high + 1}, {x, low, x + 1, high}};
    for (const auto& p : parts) {
        TRect r{float(p[0]), float(p[1]), float(p[2]), float(p[3])};
        mView->MapToCurrentViewport(&r, true);
        glRectf(r.left, r.bottom, r.right, r.top);
    }
}
