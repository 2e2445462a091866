// The spike-threshold overlay of a voltage view: the low and high threshold
// of one spike channel, kept on the instrument as one float-array property
// ("Values"[0] low, "Values"[1] high, in microvolts), drawn as horizontal
// lines across the continuous or spike view that shows the channel. The
// user drags a line; the drag writes the desired copy of the property's
// packet, and the update tick sends it as a config request (at most one a
// tick, never the same value twice). The lines show the current copy, which
// only the instrument's acknowledgement changes. A threshold at its limit
// ("Minimum" for low, "Maximum" for high), or one that is no finite number,
// is off: drawn parked at the view's edge, it neither widens the view's
// range nor flashes.
//
// The same widget carries the "Thresholding" row of the view's tool bar:
// the numeric high/low editor (also the overlay's source of the packet),
// the mirroring button and the auto-threshold button.
//
// Owned by its view (a child widget the view deletes); runs on the GUI
// thread only. Linked overlays (the views of one channel in one program)
// redraw together; an overlay leaves its partners' lists when it goes.
#pragma once

#include "CorvaneControl.h"
#include "SignalViewThresholdControl.h"

#include <QIcon>
#include <QList>
#include <QString>

#include <array>

class CorvaneVexaBoolControl;
class CorvaneVexaFloatArrayControl;
class CorvaneVexaPropertyControl;
class CorvaneVexaTriggerControl;
class PointerState;
class VoltageSignalView;

class QSVurizThresholdControl : public CorvaneControl, public SignalViewThresholdControl
{
    Q_OBJECT
public:
    static const QString HiThreshClrName; // "HiThreshold"
    static const QString LoThreshClrName; // "LoThreshold"

    static constexpr int PacketBufferBytes = 1024;
    // A press this close to a line picks it up; an off line parked at an
    // edge is picked up this close to the edge.
    static constexpr int ArmPixels = 8;
    static constexpr int EdgePixels = 7;
    // A drag never sets a threshold this close to zero.
    static constexpr int DeadBandPixels = 2;
    static constexpr int NearZeroPixels = 5;
    // An off-scale line flashes this many steps, one every FlashPace draws.
    static constexpr int FlashSteps = 5;
    static constexpr int FlashPace = 8;

    // Throws CorvaneException (logged) for a null view, a GUID that is not
    // one of its module's spike streams, or a threshold, mirror or
    // auto-threshold property that cannot be found.
    QSVurizThresholdControl(VexaCache* cache, quint32 spikeSignalGUID, VoltageSignalView* view, QWidget* parent,
                            QMap<QString, QVariant> settings);
    // Leaves the view and every linked overlay's list.
    ~QSVurizThresholdControl() override;

    // ---- What the view asks of its threshold control ----
    // The larger magnitude of the thresholds in use; 0 when both are off.
    float RequiredDisplayRng() const override;
    // False when a threshold in use lies beyond the range on its own side;
    // that line then flashes and the view is asked to redraw.
    bool DisplayRngIsValid(float range) override;
    quint32 ChangeCount() const override { return mChangeCount; }

    // ---- Mouse and geometry (y in the view's pixels, 0 at the top) ----
    bool eventFilter(QObject* watched, QEvent* event) override;
    // One drag step while the left button is held, then the cursor; true
    // when the pointer is over a line or dragging one.
    bool HandleMouseYChange(int y);
    bool MouseIsOverLoSlider(int y) const;
    bool MouseIsOverHiSlider(int y) const;
    float MouseVoltage(int y) const;
    float VisibleVoltageLimit() const;
    bool MouseIsNearZero(int y) const;
    bool MouseIsLoThresholdActivateReady(int y) const;
    bool MouseIsHiThresholdActivateReady(int y) const;

    // ---- Steps of the update tick ----
    void CheckThresholdsVisisble();
    void CheckForThresholdSliderChanges();

    // ---- Controls and links ----
    // Shows or hides the numeric editor; hidden, no line is drawn and the
    // mouse is left to the view.
    void SetControlsVisible(bool visible) override;
    // Enables or disables the numeric editor; disabled, the mouse is left to
    // the view.
    void SetControlsEnabled(bool enabled) override;
    bool IsEnabled() const { return mControlsEnabled; }
    void AddSynchronizedControl(QSVurizThresholdControl* other);
    // Empties this overlay's own list; the partners keep theirs (and lose
    // this overlay when it is destroyed).
    void ClearSynchronizedControls();
    void Synchronize();
    void RedrawParentView();
    // Where the update tick reads buttons and pointer; null: the system's.
    void SetPointerState(PointerState* state);

    // ---- State ----
    VoltageSignalView* View() const { return mView; }
    CorvaneVexaFloatArrayControl* HiLoCtrl() const { return mHiLoCtrl; }
    CorvaneVexaBoolControl* MirrorCtrl() const { return mMirrorCtrl; }
    CorvaneVexaTriggerControl* AutoThreshCtrl() const { return mAutoThreshCtrl; }
    QList<QSVurizThresholdControl*> SynchronizedControls() const { return mLinked; }
    // The acknowledged thresholds and limits (NaN where the packet holds no
    // pair of values), and the desired ones.
    float Low() const;
    float High() const;
    float Minimum() const;
    float Maximum() const;
    float DesiredLow() const;
    float DesiredHigh() const;
    bool LowIsOff() const;
    bool HighIsOff() const;
    float LastLow() const { return mLastLow; }
    float LastHigh() const { return mLastHigh; }
    bool LowArmed() const { return mLowArmed; }
    bool HighArmed() const { return mHighArmed; }
    int SwitchMode() const { return mSwitchMode; }
    int LowFlashSteps() const { return mLowFlashSteps; }
    int HighFlashSteps() const { return mHighFlashSteps; }
    int DrawCount() const { return mDrawCount; }

    using CorvaneWidget::Update;

public slots:
    // Child controls, a drag outside the view, the view's range, requests.
    bool Update(bool force) override;
    void HandleSignalViewRefreshed();
    void HandleSignalViewModified();
    void HandlePropertyChanged(quint32 propGUID, CorvaneVexaPropertyControl* control);
    // Both lines into the view's current GL context, once per new picture.
    void Draw() override;

protected:
    // ---- Set-up: the channel's properties and the tool-bar row ----
    void InitCtrls(quint32 spikeSignalGUID);
    void InitHiLoCtrls(quint8 processor, quint8 module, quint32 channel);
    void InitMirrorCtrls(quint8 processor, quint8 module, quint32 channel);
    void InitAutoThreshCtrls(quint8 processor, quint8 module, quint32 channel);
    void SetupUI();
    void Connect();

private:
    // The channel's property in the block labelled `label`; logs and throws
    // `missingBlock` (with channel, processor and module) when there is none.
    quint32 BlockPropGUID(quint8 processor, quint8 module, quint32 channel, const char* label,
                          const QString& missingBlock, const QString& where) const;
    // The three child controls (all made once construction succeeded).
    std::array<CorvaneVexaPropertyControl*, 3> PropertyControls() const;
    // Logs the text at WARNING level and throws it.
    [[noreturn]] static void Fail(const QString& text, const QString& where);
    // The pointer's y in the view's pixels for an event on the view; a
    // hidden view gets its host's events in the host's pixels.
    int ViewY(const QPoint& eventPos) const;
    // Pixels per microvolt of the view; false when the view is too small
    // to have a scale.
    bool Scale(float* ppu) const;
    void SetDesiredLow(float v);
    void SetDesiredHigh(float v);
    // Draws one line; flash steps widen it.
    void DrawLine(float value, bool off, bool parkLow, int flashSteps, const float* colour);

    bool mSynchronizing = false;
    QList<QSVurizThresholdControl*> mLinked;
    // The overlays whose lists hold this one (the partners clearing their
    // own lists leave it in this one's).
    QList<QSVurizThresholdControl*> mLinkedBy;
    CorvaneVexaBoolControl* mMirrorCtrl = nullptr;
    CorvaneVexaTriggerControl* mAutoThreshCtrl = nullptr;
    CorvaneVexaFloatArrayControl* mHiLoCtrl = nullptr;
    int mDrawCount = 0;
    alignas(4) quint8 mCurrent[PacketBufferBytes] = {};
    alignas(4) quint8 mDesired[PacketBufferBytes] = {};
    VoltageSignalView* mView;
    quint64 mLastViewDrawCount = 0;
    int mSwitchMode = 0;
    float mLastHigh = 0.0f;
    float mLastLow = 0.0f;
    bool mHighArmed = false;
    bool mLowArmed = false;
    int mLowFlashSteps = 0;
    int mHighFlashSteps = 0;

    PointerState* mPointer;
    // Borrowed by the mirror button, which goes first in the destructor.
    QIcon mLinkIcon;
    QIcon mUnlinkIcon;
};
