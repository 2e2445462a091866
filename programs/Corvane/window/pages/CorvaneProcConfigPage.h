// The processor configuration page of the instrument details, in its own
// form: the saved configurations, thresholding, digital I/O and stream
// boxes on the left, the routing, fast settle and filter panels on the
// right. The page builds each control and embedded panel once, bound to the
// first processor selected, and afterwards only refreshes them. The
// saved-configuration manager is the window's: the page tells it when the
// form is built (Built) and when its box is pressed (SavedConfigsPressed).
// The sources:
//   CorvaneProcConfigPage.cpp     set-up, refresh, thresholding, digital I/O,
//                                 the right column, routing requests
//   CorvaneProcConfigSections.cpp the embedded panels' builders, the collapse
//                                 and expand of every section (the saved
//                                 configurations' too), box presses
//
// GUI thread only.
#pragma once

#include "CorvanePage.h"

class CorvaneVexaBoolControl;
class CorvaneVexaComboControl;
class CorvaneVexaFloatControl;
class CorvaneVexaTriggerControl;
class QEvent;
class QGroupBox;
class QLayout;
class QObject;
class QSFastSettleControl;
class QSpacerItem;
class Ui_ProcConfigPage;
class VexaFilterControl;
class VexaSignalRoutingWidget;

class CorvaneProcConfigPage : public CorvanePage
{
    Q_OBJECT
public:
    // The panels "-suppress" leaves out (CorvanePageHost::PageSuppressedPanels).
    enum Panel
    {
        AnalogOutputPanel = 0x01,
        DigitalOutputPanel = 0x02,
        FastSettlePanel = 0x04,
        FilterPanel = 0x08,
        DigitalLoopbackPanel = 0x10,
        DigitalCapturePanel = 0x20
    };

    using CorvanePage::CorvanePage;
    ~CorvaneProcConfigPage() override;

    // Null until the page is set up.
    Ui_ProcConfigPage* Form() const { return mUi; }
    void Retranslate() override;

    // Empties a container's layout, deleting what it held but the widgets.
    static void TakeLayoutItems(QLayout* layout);
    // A warning in the main program's log.
    static void Warn(const QString& message, const QString& where);

    // Every panel of the page for the processor (the page set up first).
    void Update(quint8 proc);
    // The thresholding controls' values (a timer's refresh).
    void UpdateThresholdControls();
    // The right column's stretch and bottom spacer after a section changed.
    void UpdateRightColumn();
    // Shows the level or the multiplier, as the method asks.
    void UpdateThresholdValueVisibility();
    // No threshold edit (and its "Re-Apply") while pending actions stop.
    void SetThresholdEditsEnabled(bool enabled);
    // Writes the source signal into the routing target's input connection.
    void RequestRouting(quint32 targetPropGUID, quint32 sourceSignalGUID);

    // A press on an object the page watches: a box opens or closes through
    // its own operation (true); false when the object is none of them.
    bool BoxPressed(QObject* object);
    bool IsBox(QObject* object) const;
    // The content of an open section: a press there must not reach its box.
    bool IsContent(QObject* object) const;
    // The window's filter of the presses it watches for the page: true when
    // the press must go no further.
    bool FilterPress(QObject* object, QEvent* event);
    // Opens or closes the saved configurations' box with the window's
    // manager in it (the page set up first).
    void SetSavedConfigsVisible(QWidget* manager, bool open);
    // Puts the window's saved-configuration manager in its box (the page set
    // up).
    void PlaceSavedConfigs(QWidget* manager);
    // A new colour scheme: each box styled by its title mark ("[-]" open).
    void StyleBoxesByTitle();

    // The controls and panels; null until built.
    CorvaneVexaComboControl* ThresholdMethod() const { return mQsAutoThreshMethodCtl; }
    CorvaneVexaComboControl* ThresholdApply() const { return mQsAutoThreshApplyCtl; }
    CorvaneVexaFloatControl* ThresholdLevel() const { return mQsAutoThreshLevelCtl; }
    CorvaneVexaFloatControl* ThresholdMultiplier() const { return mQsAutoThreshMultiplierCtl; }
    CorvaneVexaTriggerControl* ThresholdTrigger() const { return mQsAutoThreshTriggerCtl; }
    CorvaneVexaBoolControl* DigitalLoopback() const { return mQsDigLoopbackCtl; }
    CorvaneVexaBoolControl* DigitalCapture() const { return mQsDigCaptureCtl; }
    VexaSignalRoutingWidget* AnalogRouting() const { return mQsAnlgOutUI; }
    VexaSignalRoutingWidget* DigitalRouting() const { return mQsDigOutUI; }
    QSFastSettleControl* FastSettle() const { return mQsFastSettleUI; }
    VexaFilterControl* Filters() const { return mQsFilterUI; }
    // Whether a builder has run (it runs once, whatever it found).
    bool DigitalRoutingTried() const { return mDigOutInitDone; }
    bool FastSettleTried() const { return mFastSettleInitDone; }
    // The routing tables the configuration files' tracking reads and
    // restores, in place of the page's own (which stay the page's).
    void UseRoutingTables(VexaSignalRoutingWidget* analog, VexaSignalRoutingWidget* digital);

signals:
    // The form is built and its boxes set up.
    void Built();
    // "Saved Configurations" pressed: the window opens or closes its manager.
    void SavedConfigsPressed();
    // The filter panel's "same type" choice.
    void SameTypeChanged(int state);

protected:
    void BuildForm() override;
    void Start() override;

private:
    bool Suppressed(Panel panel) const;
    void UpdateGlobalThreshold(quint8 proc);
    void UpdateDigitalLoopback(quint8 proc);
    void UpdateAnalogOut();
    void UpdateDigitalOut();
    void UpdateFastSettle(quint8 proc);
    void UpdateFilters(quint8 proc);
    void InitGlobalThreshold(quint8 proc);
    void InitDigitalLoopback(quint8 proc);
    void InitDigitalCapture(quint8 proc);
    // Sections: builders, collapse and expand.
    void InitAnalogOut();
    void InitDigitalOut();
    void InitFastSettle(quint8 proc);
    void InitFilters(quint8 proc);
    void SetRightSectionVisible(bool visible, QGroupBox* box, QWidget* content, QSpacerItem* spacer);
    void SetGlobalThresholdVisible(bool visible);
    void SetDigitalLoopbackVisible(bool visible);
    void SetStreamEnableVisible(bool visible);
    // Takes a section's spacer out of the right column and deletes it; the
    // form's pointer is cleared with it.
    void DeleteRightSpacer(QSpacerItem*& spacer);

    Ui_ProcConfigPage* mUi = nullptr;
    // The controls and embedded panels (children of the page's boxes, or of
    // the page when a panel has nothing to show) and the builders' flags.
    CorvaneVexaComboControl* mQsAutoThreshMethodCtl = nullptr;
    CorvaneVexaComboControl* mQsAutoThreshApplyCtl = nullptr;
    CorvaneVexaFloatControl* mQsAutoThreshLevelCtl = nullptr;
    CorvaneVexaFloatControl* mQsAutoThreshMultiplierCtl = nullptr;
    CorvaneVexaTriggerControl* mQsAutoThreshTriggerCtl = nullptr;
    CorvaneVexaBoolControl* mQsDigLoopbackCtl = nullptr;
    CorvaneVexaBoolControl* mQsDigCaptureCtl = nullptr;
    VexaSignalRoutingWidget* mQsAnlgOutUI = nullptr;
    VexaSignalRoutingWidget* mQsDigOutUI = nullptr;
    QSFastSettleControl* mQsFastSettleUI = nullptr;
    VexaFilterControl* mQsFilterUI = nullptr;
    bool mAnlgOutInitDone = false;
    bool mDigOutInitDone = false;
    bool mFastSettleInitDone = false;
    bool mFilterInitDone = false;
    bool mQsDigLoopbackUIInit = false;
    bool mQsDigCaptureUIInit = false;
    // The warning of the thresholding build's last attempt (empty: none).
    QString mThreshVerdict;
};
