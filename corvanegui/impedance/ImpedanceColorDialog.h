// The colour-zone dialog of the impedance program: four limit fields, a
// slider for the yellow limit over a green-yellow-red gradient, the two
// switches, and OK, Cancel, Apply and Restore Defaults. It edits the
// owner's ImpedanceColor::MapColorData in place: every accepted change goes
// into the current set at once and is announced by ColorUpdatedSignal(), so
// the owner recolours live; OK keeps the current set as the saved one,
// Cancel restores the saved one, both then announce DialogExited(). Escape
// only hides the dialog. A refused entry is explained in a warning box
// (through CorvanePrompt) and the field shows the stored value again.
//
// GUI thread only. The record belongs to the owner and must outlive the
// dialog; the dialog keeps no state of its own beyond its controls.
#pragma once

#include "ImpedanceColor.h"

#include <QDialog>

class QLineEdit;
class QTimer;
class Ui_ImpedanceColorDialog;

class ImpedanceColorDialog : public QDialog
{
    Q_OBJECT
public:
    // Set up over the record, not shown.
    ImpedanceColorDialog(QWidget* parent, ImpedanceColor::MapColorData& data);
    ~ImpedanceColorDialog() override;

signals:
    // After every change of the current set.
    void ColorUpdatedSignal();
    // Last step of OK and Cancel; the owner may then delete the dialog.
    void DialogExited();

public slots:
    void setSliderValue(int value);
    void RedStringValueChanged();
    void YellowStringValueChanged();
    void GreenStringValueChanged();
    void BlackStringValueChanged();
    void OverrideColorChanged(int state);
    void EnableColorizationChanged(int state);
    void OnRestorDefaults();
    // Repairs an invalid yellow limit to the midpoint of green and red,
    // shows the current limits and announces them.
    void UpdateAll();
    void OnOK();
    void OnCancel();

private:
    enum Zone { Green, Yellow, Red, Black };

    void SetupiUI();
    void ConnectUI();
    void AdjustGradient(QWidget* w);
    // The current limits in the fields and on the slider, without running
    // the slider's handler.
    void ShowLimits();
    // The current switches in the check boxes, without running their slots.
    void ShowSwitches();
    void ZoneEdited(Zone zone);
    // Why n cannot become the zone's limit; empty when it can.
    QString Refusal(Zone zone, qint32 n) const;
    QLineEdit* Field(Zone zone) const;
    qint32& Limit(Zone zone);

    Ui_ImpedanceColorDialog* mUi;
    ImpedanceColor::MapColorData& mData;
    QTimer* mSettleTimer = nullptr;
};
