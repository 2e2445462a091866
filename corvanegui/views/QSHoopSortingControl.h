// The hoop-sorting overlay of a spike view: the hoops of the channel's
// units drawn over the waveforms, one colour per unit, with a row of
// buttons per unit (add a hoop, hide the unit's spikes, clear the unit), a
// trash can, and "Clear Units" in the view's tool bar. The user adds a hoop
// and places it with one drag, moves a hoop, stretches either end, or drops
// it into the trash. Every edit goes into the desired copy of the channel's
// hoop-set descriptor; the update tick sends the whole copy once the left
// button is up, and again on every tick until the instrument's
// acknowledgement makes the current copy equal to it. While a hoop is held
// the overlay sorts the spikes on screen itself, so a drag shows its effect
// at once.
//
// Positions are view pixels, x from the view's left edge and y upward from
// its bottom edge. For hoops a spike counts as 52 samples across the full
// width, whatever its sample count.
//
// Descriptors come from the instrument: the units are cut to those whose
// records fit the packet, a descriptor unreadable at construction has no
// units, and a hoop beyond a spike's samples fails the spike.
//
// Owned by its spike view (no parent widget; the view deletes it), which
// also gets its tool bar laid into its own. GUI thread only.
#pragma once

#include "QSSpikeSortingControl.h"
#include "TRect.h"

#include <QList>
#include <QPointer>

class PointerState;
class QKeyEvent;
class QPushButton;
class QSHoop;
class QSHoopSet;

class QSHoopSortingControl : public QSSpikeSortingControl
{
    Q_OBJECT
public:
    static const float UnclassifiedColor[4];
    // A spike across the view's width, for hoop positions.
    static constexpr int SamplesAcross = 52;
    enum GrabMode { GrabNone = 0, GrabWhole = 1, GrabMax = 2, GrabMin = 3 };

    // Throws as QSSpikeSortingControl does.
    QSHoopSortingControl(VexaCache* cache, quint32 propertyGuid, EventSignalView* view, QWidget* parent,
                         QMap<QString, QVariant> settings);
    ~QSHoopSortingControl() override;

    // ---- The hoop model over a descriptor packet ----
    // Units 1 .. U of the descriptor whose H records lie wholly inside the
    // packet (its size byte x 4 bytes); 0 without hoops per unit.
    static int UnitsThatFit(const quint8* packet);
    // Sets 1 .. UnitsThatFit over the records of two copies of one packet
    // (same layout), owned by the caller.
    static QList<QSHoopSet*> MakeUnitSets(quint8* current, quint8* desired);
    // The unit id of the first set that claims the spike; 0 when none.
    static unsigned char Classify(const QList<QSHoopSet*>& sets, const VexaSegment* spike);

    void InitHoopSets();
    QSHoopSet* ConstructUnclassifiedHoopSet();
    void SetupUI();
    void Connect();
    // Every hoop of every unit off in the desired copy; the edit in
    // progress ends.
    void ClearHoopSets();

    // ---- Drawing into the view's current GL context ----
    void DrawSet(QSHoopSet* set, int unit);
    void DrawTrash(bool active);
    void DrawHoop(const QSHoop* hoop);

    // ---- What the spike view asks ----
    unsigned char UnitID(VexaSegment* spike, bool force) override;
    const float* UnitColor(unsigned char unit) override;
    bool UnitIsVisible(unsigned char unit) override;
    void SetSortingEnabled(bool on) override;
    bool SortingEnabled() override;

    void SetControlsVisible(bool visible) override;
    void SetControlsEnabled(bool enabled) override;
    QWidget* Toolbar() override;

    // ---- Mouse and keys ----
    bool eventFilter(QObject* watched, QEvent* event) override;
    QSHoop* HoopUnderMouse(int x, int y);
    void ComputeChangesAndUpdateHoop(int x, int y);
    QSHoop* HoopToBeAdded(int x, int y);
    QSHoopSet* HoopSetToBeHidden(int x, int y) const;
    QSHoopSet* HoopSetToBeCleared(int x, int y) const;
    bool HoopInTrash(int x, int y) const;
    // Where the update tick and the drags read the buttons; null: the
    // system's.
    void SetPointerState(PointerState* state);

    // ---- Coordinates ----
    int SignalViewYToBits(int y) const;
    int SignalViewXToSampleIndex(int x) const;
    int SampleIndexToSignalViewX(int offset) const;
    int BitsToSignalViewY(int bits) const;

    // ---- State ----
    const QList<QSHoopSet*>& Sets() const { return mSets; }
    QSHoop* HeldHoop() const { return mHeld; }
    QSHoop* HoopOverTrash() const { return mOverTrash; }
    int Grab() const { return mGrabMode; }
    bool Placing() const { return mPlacing; }
    bool LocalEdit() const { return mLocalEdit; }
    const TRect& TrashRegion() const { return mTrashRegion; }
    QPushButton* ResetButton() const { return mResetButton; }
    const quint8* DesiredPacket() const { return mDesired; }
    // The descriptor was read: it has its header and flags.
    bool HasDescriptor() const;

    using CorvaneWidget::Update;

public slots:
    // The poll, the pending edits, and the request once the button is up.
    bool Update(bool force) override;
    void HandlePropertyChange() override;
    void OnResetHoopSets();
    void Draw() override;

private:
    bool MousePress(int x, int y);
    bool MouseRelease();
    bool MouseMove(int x, int y);
    void KeyPress(QKeyEvent* event);
    // Ends the edit in progress: nothing held, the cursor free.
    void Released();
    // A hoop held while placing goes back unused.
    void CancelPlacing();
    // Microvolts per bit of the view's signal, and pixels per bit.
    float UnitScale() const;
    float PixelsPerBit() const;
    bool LeftButtonDown() const;
    QString CursorOwner() const;

    QList<QSHoopSet*> mSets;
    QList<const float*> mColors;
    int mGrabY = 0;
    int mGrabX = 0;
    short mGrabMax = 0;
    short mGrabMin = 0;
    QSHoop* mHeld = nullptr;
    QSHoop* mOverTrash = nullptr;
    int mGrabMode = GrabNone;
    bool mPlacing = false;
    bool mLocalEdit = false;
    TRect mTrashRegion;
    // Laid into the view's tool bar, whose child it then is; deleted here.
    QPointer<QWidget> mToolbar;
    QPushButton* mResetButton = nullptr;
    PointerState* mPointer;
};
