// The module page of the instrument details, which shows a front end: its
// identification, its ADC and high-pass selectors (mirrors kept between
// refreshes) and its calibration box, or the wireless transceiver's panel.
// The front end is this page's content, not a page of its own. The window
// keeps the "Set all" choice; the page shows it, reports the user's choices
// and sends a "Set all" ADC choice. Its calibration (CorvaneStimCalibration)
// reads and sends the calibration's packets for the front end the window has
// selected.
//
// GUI thread only.
#pragma once

#include <QString>

#include "CorvanePage.h"
#include "CorvaneStimCalibration.h"

class QCheckBox;
class Ui_ModulePage;
class VexaComboControl;
class VexaComboView;
class VexaServer;
class Vond32Control;

class CorvaneModulePage : public CorvanePage
{
    Q_OBJECT
public:
    using CorvanePage::CorvanePage;
    ~CorvaneModulePage() override;

    // Null until the page is set up (or the part made).
    Ui_ModulePage* Form() const { return mUi; }
    VexaComboView* AdcView() const { return mADCComboView; }
    QCheckBox* AdcSetAll() const { return mADCSetAllCheckBox; }
    VexaComboView* HighPassView() const { return mHwHpcComboView; }

    // The single module-scope descriptor of (proc, mod) whose label holds
    // text, as the GUID of its first item; 0 (with the count) otherwise.
    static quint32 ModuleScopedItemGUID(const VexaServer* server, quint8 proc, quint8 mod, const QString& text,
                                        int* count = nullptr);

    // "Set all Front Ends of same type": sends the ADC choice index to every
    // other front end of the part number of (proc, mod).
    static void SetAdcOfSameType(const VexaServer* server, quint8 proc, quint8 mod, int index);

    // A front end selected: the page enabled unless it is faulty.
    void ShowFrontEnd(bool faulty);
    void UpdateFrontEnd(quint32 feAddr);
    void UpdateHardwareDescription(const QString& feLabel, const QString& serialText);
    void UpdateBitDepth(quint8 proc, quint8 mod, bool setAll);
    void UpdateHighPassCorner(quint8 proc, quint8 mod);
    // The calibration box with the front end's status, and the calibration
    // its buttons work.
    void UpdateStimCalStatus(quint8 proc, quint8 mod);
    const CorvaneStimCalibration& StimCal() const { return mStimCal; }
    // The calibration box: status null when the front end has none.
    void ShowStimCalStatus(bool available, quint32 value, const QString& text);
    // The selectors and calibration buttons are locked while a recording
    // is not stopped; kept until the page is set up.
    void SetLocked(bool locked);
    void Retranslate() override;

signals:
    void AdcIndexChanged(int index);
    void SetAllClicked(bool checked);
    void StimCalClearClicked();
    void StimCalRedoClicked();
    void StimCalSaveClicked();
    void StimCalLoadClicked();
    // A wired front end shown: the window refreshes its selectors and
    // calibration status (UpdateBitDepth, UpdateHighPassCorner,
    // ShowStimCalStatus).
    void WiredFrontEndShown(quint8 proc, quint8 mod);

protected:
    void BuildForm() override;
    void Start() override;

private:
    Ui_ModulePage* mUi = nullptr;
    bool mLocked = false;
    CorvaneStimCalibration mStimCal{mHost};
    // The selectors (replaced as the selection asks) and the wireless
    // transceiver's panel with the serial it was built for.
    VexaComboControl* mADCComboCtl = nullptr;
    VexaComboView* mADCComboView = nullptr;
    QCheckBox* mADCSetAllCheckBox = nullptr;
    // The row under the ADC choice that holds the check box.
    QWidget* mSetAllRow = nullptr;
    // What the page shows, in its scroll area.
    QWidget* mContents = nullptr;
    quint32 mPrevComboID = 0xFFFFFFFFu;
    VexaComboControl* mHwHpcComboCtl = nullptr;
    VexaComboView* mHwHpcComboView = nullptr;
    Vond32Control* mVond32Control = nullptr;
    QString mVond32Serial;
};
