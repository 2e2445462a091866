// The Wave Lens window: one recording channel on one multi-view panel, its
// spike-band trace (the channel's "SpkPreview" signal, a continuous view)
// on the left and its spike waveforms (its "Spike" signal, a spike view) on
// the right, their thresholds linked. Above them a tool-bar strip holds the
// channel picker with "Track Focus", both views' tool bars, the display
// range buttons and two battery gauges.
//
// The channel comes from "SOURCE_PROPERTY_GUID=", else the picker's first;
// later from the picker or, with "Track Focus", from the suite's focus
// record. A channel shows only while both its signals are published; one
// that is not keeps the shown channel and opens "Wave Lens Warning".
// Start-up arguments or a first channel that cannot be used end the
// process with 1 before the window shows; a first channel whose spike data
// is off is named in the warning first.
//
// The display range is kept per channel and the spike view's hold count
// per spike signal, for as long as the window lives. The window filters
// every event of the application: presses ask the core to focus the shown
// channel, and a press on the multi-view widget at the border between the
// views starts dragging it.
//
// GUI thread only: the 20 ms animation tick, the base's 50 ms tick, the
// slots, the event filter and the warning box.
#pragma once

#include "AbstractCorvaneWindowApp.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimer>

class BatteryIndicator;
class ChannelCombo;
class EventSignalView;
class MultiViewWidget;
class QFocusEvent;
class QMouseEvent;
class QShowEvent;
class Ui_Wavelens;
class VoltageSignalView;

class Wavelens : public AbstractCorvaneWindowApp
{
    Q_OBJECT
public:
    static const QString KEY_ShowNoSpikeWarning;  // "KEY_ShowNoSpikeWarning"
    static const QString DisplayName;             // "Wave Lens"
    static const QString NoSignalsText;
    static const QString WarningTitle;            // "Wave Lens Warning"
    static const QString WarningText;
    // Type labels of the channel's two signals (their stream labels).
    static const QString SpikeTypeLabel;          // "Spike": the right view
    static const QString SpikeFiltTypeLabel;      // "SpkPreview": the left view
    static constexpr int AnimateIntervalMs = 20;
    static constexpr int MinViewWidth = 100;
    static constexpr int BorderGrabPx = 3;        // a press this near the border drags it
    static constexpr int HiddenSectionPx = 6;     // a tool-bar section this narrow hides its contents
    static constexpr int DefaultRangeUv = 200;
    static constexpr qint64 SplitDelayMs = 501;   // after the program's start, the first split
    static constexpr quint16 StreamExclusionFlags = 4;
    static constexpr quint16 ProcessingModuleType = 2;
    static constexpr int BatteryPollMs = 2000;
    // Widths of the tool-bar strip's sections at start; the fifth, empty,
    // takes the window's changes of width.
    static const QList<int> InitialToolBarWidths;
    static constexpr int EndSection = 4;

    Wavelens(QString name, QString path, QStringList args, quint64 pid, QWidget* parent = nullptr);
    ~Wavelens() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    bool ProcessStartupArgs(QStringList args);
    bool ExpectedSignalsExist(quint32 sourcePropGUID) const;
    int SetDisplayRange(int idx);
    int AdjustDisplayRange();

    // ---- The window's parts, for its tests ----
    Ui_Wavelens* Form() const { return ui; }
    ChannelCombo* Picker() const { return mChannelCombo; }
    MultiViewWidget* MultiView() const { return mMultiView; }
    VoltageSignalView* SpkFiltView() const { return mSpkFiltView; }
    EventSignalView* SpkView() const { return mSpkView; }
    QTimer* AnimateTimer() { return &mAnimateTimer; }
    quint32 SourcePropGUID() const { return mSourcePropGUID; }
    quint32 SignalGUID() const { return mSignalGUID; }
    int StoredRangeIdx(quint32 sourcePropGUID) const { return mDisplayRangeIdx.value(sourcePropGUID, -1); }
    bool ShowNoSpikeWarning() const { return mShowNoSpikeWarning; }
    int FiltViewWidth() const { return mFiltViewWidth; }
    int SpkViewWidth() const { return mSpkViewWidth; }
    bool ViewsSized() const { return mViewsSized; }
    BatteryIndicator* InternalBattery() const { return mBatteryInternal; }
    BatteryIndicator* ExternalBattery() const { return mBatteryExternal; }

public slots:
    void OnChannelChanged(quint32 sourcePropGUID);
    void OnToolBarSliderMoved(int pos, int index);
    void OnMainSplitterMoved(int pos, int index);
    void OnTrackFocusChanged(int state);
    void OnDecreaseDisplayRange();
    void OnIncreaseDisplayRange();
    void OnSpikeSortingEnabled(int sortingMethod);
    void OnAnimate();

protected slots:
    void Update() override;
    bool AcceptCloseRequest() override;
    bool HandleConfigReq(VexaConfigPacket* pCfgPkt) override;
    bool HandleConfigAck(VexaConfigPacket* pCfgPkt) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void LoadSettings(QSettings* settings) override;
    void WriteSettings(QSettings* settings) override;

private:
    void SetupUI();
    void SetupMenu();
    void SetupToolBar();
    void SetupNetworkBrowser();
    void SetupMainView();
    void Connect();
    void UpdateViewCtrls();
    void UpdateWindowTitle();
    void UpdateToolBar();
    // After a change of the window's width: each tool-bar group as wide as
    // its controls need, from the left while there is room, the rest shut.
    void FitToolBar();
    // What each of the four groups needs, with its section's margins.
    QList<int> ToolBarNeeds() const;
    void UpdateViews();
    void ClearViews();
    void ResizeViews(bool force);
    void StepDisplayRange(int step);
    void NoSpikeWarning();
    // Ends the process with the start-up failure status; firstChannel, the
    // picker's first channel a start without one tried, is named in the
    // warning shown first (empty: no box).
    [[noreturn]] void EndAtStart(const QString& firstChannel);
    void TrackCorvaneFocus();
    void GrabCorvaneFocus();
    bool ViewsExist() const { return mSpkFiltView && mSpkView; }

    QTimer mAnimateTimer;
    ChannelCombo* mChannelCombo = nullptr;
    MultiViewWidget* mMultiView = nullptr;
    quint32 mSignalGUID = 0;
    quint32 mSourcePropGUID = 0;
    bool mViewsNeedUpdate = true;
    VoltageSignalView* mSpkFiltView = nullptr;
    EventSignalView* mSpkView = nullptr;
    bool mViewsSized = false;
    QMap<quint32, int> mPersistCounts;
    QMap<quint32, int> mDisplayRangeIdx;
    bool mSplitDragging = false;
    int mDragStartX = 0;
    int mDragStartFiltWidth = 0;
    int mFiltViewWidth = 0;
    int mSpkViewWidth = 0;
    bool mViewResizePending = false;
    int mLastWindowWidth = 0;
    QList<int> mFittedNeeds;  // the groups' needs at the last fit
    bool mShowNoSpikeWarning = true;
    // A warning of the focus tracking waits to open, or is open.
    bool mWarningQueued = false;
    Ui_Wavelens* ui = nullptr;
    BatteryIndicator* mBatteryInternal = nullptr;
    BatteryIndicator* mBatteryExternal = nullptr;
};
