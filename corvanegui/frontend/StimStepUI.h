// The stimulation step panel of the pattern editor. For the stimulation
// channels selected in the editor it shows, and lets the user set, the
// amplitude step of their front ends and their exhaust resistor, and keeps
// the pattern bank in line with them.
//
// Front ends whose part number is in the combo list carry their step as the
// "Stim Resolution" property: one combo view is bound to that property of
// every selected front end, a choice is sent to the instrument, and only
// the editor's next Update() after the acknowledgement writes the new step
// into the bank. Other front ends have a typed step that goes to the bank
// only: a number above 0, anything else refused with a word and the bank's
// step shown again. The exhaust resistor (K70146, K70179) is offered when the selection
// lies on front ends of one of the two models. While processor 1's "Stim
// Enable" is on, the step combo is locked and "Enable" switches it off.
//
// GUI thread only, driven by the editor's timer (Update) and its selection
// (HardwareChanged). Controls are made once per front end and live, bound to
// their property, until the panel is destroyed.
#pragma once

#include "CorvaneControl.h"
#include "VexaGlobals.h"

#include <QHash>
#include <QString>

class NumberFieldGuard;
class StimPatternBank;
class Ui_StimStepUI;
class VexaComboControl;
class VexaComboView;
struct VexaPropertyHeader;

class StimStepUI : public CorvaneControl
{
    Q_OBJECT
public:
    StimStepUI(VexaCache* cache, StimPatternBank* bank, QWidget* parent, QMap<QString, QVariant> settings);
    ~StimStepUI() override;

    static const QStringList& ComboParts();
    static const QStringList& ExhaustParts();
    // The part number of a serial text: the text before its first "-".
    static QString PartNumber(const QString& serial);

    UIntList Selection() const { return mSelection; }
    quint32 StimEnableGuid() const { return mStimEnableGuid; }
    VexaComboView* StepView() const { return mStepView; }
    VexaComboView* ExhaustView() const { return mExhaustView; }
    VexaComboControl* StepControl(quint32 frontEnd) const { return mStepCtrls.value(frontEnd); }
    VexaComboControl* ExhaustControl(quint32 frontEnd) const { return mExhaustCtrls.value(frontEnd); }
    QWidget* Form() const;
    // The typed step's field takes a number above 0 (in uA).
    NumberFieldGuard* StepGuard() const { return mStepGuard; }

    UIntList FrontEnds(UIntList channels) const;

    using CorvaneWidget::Update;

public slots:
    bool Update(bool force) override;
    void HardwareChanged(UIntList guids);

protected slots:
    void OnSetStimStep();
    void OnEnableStimStep();
    void OnComboValChanged(const void* val);
    void OnExhaustComboValChanged(const void* val);
    void OnStimStepChanged(float stepSize, quint32 feGuid);
    void OnExhaustChanged(float exhaust, quint32 feGuid);

private:
    struct Binding;
    void SetupUI();
    void Connect();
    void SetupControls();
    void UpdateUI(UIntList channels);
    void UpdateSepSizeCombo(UIntList frontEnds);
    void UpdateExhaustCombo(UIntList frontEnds);
    void Bind(const Binding& b, UIntList frontEnds);
    void UpdateWarningText(UIntList channels);
    // The bank's step of the selection's first front end, in the typed
    // step's field.
    void ShowTypedStep();
    QString TypedStepText() const;
    void SetStepSizeOnBank(float value);
    void SetExhaustOnBank(float value);
    QString Serial(quint32 frontEnd) const;
    // The property of a label on a front end's module when exactly one
    // descriptor names it; 0 otherwise, with the count in found.
    quint32 PropertyGuid(quint32 frontEnd, const QString& label, int* found) const;

    StimPatternBank* mBank;
    UIntList mSelection;
    quint32 mStimEnableGuid = 0;
    const VexaPropertyHeader* mStimEnable = nullptr;
    QHash<quint32, VexaComboControl*> mStepCtrls;
    VexaComboView* mStepView = nullptr;
    QHash<quint32, VexaComboControl*> mExhaustCtrls;
    VexaComboView* mExhaustView = nullptr;
    NumberFieldGuard* mStepGuard = nullptr;
    Ui_StimStepUI* mUi;
};
