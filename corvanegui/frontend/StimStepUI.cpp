/*
 * Turns a channel selection into step and exhaust rows, and the user's entries into values on the
 * pattern bank. HardwareChanged stores the selection; UpdateUI masks it down to front ends,
 * compares their parts and steps and picks the rows to show. Bind then attaches the matching
 * property controls to one shared view per row. Values come back through the combo slots or the
 * typed field, pass the Usable check and are written for the front ends of mSelection, so the
 * setters act on whatever selection was stored last. Update polls Stim Enable and refreshes the
 * views.
 */
#include "StimStepUI.h"

#include "CorvaneException.h"
#include "NumberFieldGuard.h"
#include "StimPatternBank.h"
#include "VexaCache.h"
#include "VexaComboControl.h"
#include "VexaComboView.h"
#include "VexaHardwareAddress.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "ui_StimStepUI.h"

#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

const QString ConstructorWhere =
    QStringLiteral("StimStepUI::StimStepUI(VexaCache *, StimPatternBank *, QWidget *, QMap<QString, QVariant>)");
const QString StimEnableLabel = QStringLiteral("Stim Enable");
const QString StepLabel = QStringLiteral("Stim Resolution");
const QString ExhaustLabel = QStringLiteral("Stim Exhausting Resistor");
const QString FirstExhaustModel = QStringLiteral("K70146");
const QString SecondExhaustModel = QStringLiteral("K70179");
constexpr quint16 HiddenFlag = 0x0008;
// Clears the low byte of a channel address, which leaves the address of its front end: 0x01020305
// becomes 0x01020300.
constexpr quint32 ChannelMask = 0xFFFFFF00u;
constexpr int StimEnableValueAt = 4;  // value byte in the property part
constexpr int PacketBufferBytes = 1024;

void Log(int level, const QString& message, const QString& where)
{
    VexaLogger::Log(int(gAppID), level, message, where, false);
}

// A value that may reach the bank: a finite number above 0.
bool Usable(float v)
{
    // Infinity passes a plain v > 0 test, so isfinite is needed beside it. A typed 1e300 is a
    // valid double but turns infinite as a float, and is dropped here.
    return std::isfinite(v) && v > 0.0f;
}

} // namespace

// What differs between binding the step-size view and the exhaust view.
struct StimStepUI::Binding
{
    QString label;
    QString viewText;
    QString method;
    QString missingText;
    QString hiddenText;
    // The table and the view are reached by pointer because Bind adds to the one and may create
    // the other; both remain members of the panel.
    QHash<quint32, VexaComboControl*>* ctrls;
    VexaComboView** view;
    QWidget* host;
    void (StimStepUI::*slot)(const void*);
};

const QStringList& StimStepUI::ComboParts()
{
    static const QStringList parts = {"K70116", "K70119", "K70122", "K70125", "K70131", "K70134", "K70137",
                                      "K70143", "K70146", "K70149", "K70152", "K70167", "K70170", "K70179"};
    return parts;
}

const QStringList& StimStepUI::ExhaustParts()
{
    static const QStringList parts = {FirstExhaustModel, SecondExhaustModel};
    return parts;
}

QString StimStepUI::PartNumber(const QString& serial)
{
    // "K70146-0123" gives "K70146". A text without a dash comes back whole, and split yields one
    // part even for an empty text, so first() has something to return.
    return serial.split(QLatin1Char('-')).first();
}

StimStepUI::StimStepUI(VexaCache* cache, StimPatternBank* bank, QWidget* parent, QMap<QString, QVariant> settings)
    : CorvaneControl(cache, parent, settings), mBank(bank), mUi(new Ui_StimStepUI)
{
    // The destructor does not run when a constructor throws, so each throwing path has to free mUi
    // itself.
    if (!bank) {
        delete mUi;
        const QString message = QStringLiteral("StimPatternBank * arg was NULL");
        Log(VexaLogger::LOG_ERROR, message, ConstructorWhere);
        throw CorvaneException(message, ConstructorWhere);
    }
    const QList<const VexaModuleScopePropertyDesc*> descs =
        mCache->ModuleScopedPropDescsBySubLabel(1, 0, StimEnableLabel);
    // Exactly one descriptor must match. The address is processor 1, module 0: a firstItem of
    // 0x0034 gives 0x01000034. No match or several leave mStimEnable null, which ends construction
    // below; Update relies on that and reads the pointer without a test.
    if (descs.size() == 1 && mCache->EntityExists(1, 0, descs.first()->firstItem)) {
        mStimEnableGuid = 1u << 24 | descs.first()->firstItem;
        mStimEnable = mCache->PropSHMEM(mStimEnableGuid);
    }
    if (!mStimEnable) {
        delete mUi;
        const QString message = QStringLiteral("Could not initialize Global Stim Enable");
        Log(VexaLogger::LOG_ERROR, message, ConstructorWhere);
        throw CorvaneException(message, ConstructorWhere);
    }
    // SetupUI has to come first, since Connect and Update go through the widgets it creates. Both
    // views are still null at this first Update, which skips them.
    SetupUI();
    Connect();
    Update(false);
    SetupControls();
}

StimStepUI::~StimStepUI()
{
    // mUi holds only pointers; the widgets belong to the panel and go with its base class. The
    // views are deleted before the controls that Bind handed to them.
    delete mUi;
    delete mStepView;
    delete mExhaustView;
    qDeleteAll(mStepCtrls);
    qDeleteAll(mExhaustCtrls);
}

QWidget* StimStepUI::Form() const
{
    return mUi->widget_StimStepOverride;
}

void StimStepUI::SetupUI()
{
    mUi->setupUi(this);
    mUi->widget_StimStepOverride->hide();
    NumberEntry::Rule step;
    // An infinite top leaves the field without an upper limit, and aboveBottom shuts out the bound
    // itself, so 0 is refused.
    step.top = std::numeric_limits<double>::infinity();
    step.aboveBottom = true;
    mStepGuard = new NumberFieldGuard(mUi->lineEdit_StimHwStep, NumberEntry::Real, NumberFieldGuard::FocusOutEnters,
                                      [this] { ShowTypedStep(); }, this);
    mStepGuard->SetRule(step);
    // A function rather than a fixed text, because the step in use depends on the selection and
    // the bank at the time of the message.
    mStepGuard->SetKept([this] { return QStringLiteral(" %1 uA in use.").arg(TypedStepText()); });
}

QString StimStepUI::TypedStepText() const
{
    // Only the first front end is asked. It can stand for the others because UpdateUI shows the
    // form only when all selected front ends have the same step. An empty selection gives "0.0".
    const UIntList frontEnds = FrontEnds(mSelection);
    const float step = frontEnds.isEmpty() ? 0.0f : mBank->StepSize(Serial(frontEnds.first()));
    return QString::number(double(step), 'f', 1);
}

void StimStepUI::ShowTypedStep()
{
    mUi->lineEdit_StimHwStep->setText(TypedStepText());
}

void StimStepUI::Connect()
{
    connect(mUi->btn_ApplyStimHwStep, &QPushButton::clicked, this, &StimStepUI::OnSetStimStep);
    // Qt emits editingFinished on Return and also when the field loses focus, so a click on the
    // button can run OnSetStimStep twice for one entry. The slot has to bear that.
    connect(mUi->lineEdit_StimHwStep, &QLineEdit::editingFinished, this, &StimStepUI::OnSetStimStep);
    connect(mUi->btn_EnableStimStepCombo, &QPushButton::clicked, this, &StimStepUI::OnEnableStimStep);
}

quint32 StimStepUI::PropertyGuid(quint32 frontEnd, const QString& label, int* found) const
{
    const quint8 proc = quint8(frontEnd >> 24);
    const quint8 module = mCache->FrontEndModuleID(frontEnd);
    const QList<const VexaModuleScopePropertyDesc*> descs = mCache->ModuleScopedPropDescsBySubLabel(proc, module, label);
    *found = descs.size();
    if (descs.size() != 1)
        return 0;
    // Processor in the top byte, module in the next, property id below: processor 1, module 2 and
    // id 0x0034 give 0x01020034. Since 0 stands for failure, the count in found lets Bind log
    // whether none or several matched.
    return quint32(proc) << 24 | quint32(module) << 16 | descs.first()->firstItem;
}

void StimStepUI::SetupControls()
{
    for (quint32 frontEnd : mCache->FrontEnds(0)) {
        if (!mCache->FrontEndHasStim(frontEnd))
            continue;
        for (auto* table : {&mStepCtrls, &mExhaustCtrls}) {
            int found = 0;
            const quint32 guid = PropertyGuid(frontEnd, table == &mStepCtrls ? StepLabel : ExhaustLabel, &found);
            // An unusable property is passed over silently here; Bind checks again for the
            // selected front ends and logs the reason. The contains test keeps a front end that is
            // listed twice from replacing its control.
            if (!guid || !mCache->PropExists(guid) || (mCache->PropFlags(guid) & HiddenFlag) || table->contains(frontEnd))
                continue;
            try {
                table->insert(frontEnd, new VexaComboControl(guid, mCache, this));
            } catch (const CorvaneException&) {
                // A property of another type: no control, as for any other
                // unusable property at this point.
            }
        }
    }
}

UIntList StimStepUI::FrontEnds(UIntList channels) const
{
    UIntList frontEnds;
    for (quint32 channel : channels) {
        const quint32 frontEnd = channel & ChannelMask;
        // Keeps the order of first appearance, as callers take first() as their reference.
        // Channels 0x01020301, 0x01020302 and 0x01030301 give 0x01020300 and 0x01030300.
        if (!frontEnds.contains(frontEnd))
            frontEnds << frontEnd;
    }
    return frontEnds;
}

QString StimStepUI::Serial(quint32 frontEnd) const
{
    return mCache->FrontEndAddrToSerial(frontEnd);
}

void StimStepUI::HardwareChanged(UIntList guids)
{
    // Stored before the update, because ShowTypedStep reads mSelection and not the argument.
    mSelection = guids;
    UpdateUI(guids);
}

void StimStepUI::UpdateUI(UIntList channels)
{
    // Step rows, by front end.
    const UIntList frontEnds = FrontEnds(channels);
    // The first front end sets the measure for the rest. One without stimulation, or one whose
    // step differs in an exact float comparison, hides the whole form, exhaust row included.
    bool qualifies = !frontEnds.isEmpty() && mCache->FrontEndHasStim(frontEnds.first());
    bool sameKind = true;
    bool comboKind = false;
    float step = 0.0f;
    if (qualifies) {
        const QString serial = Serial(frontEnds.first());
        comboKind = ComboParts().contains(PartNumber(serial));
        step = mBank->StepSize(serial);
        for (int i = 1; i < frontEnds.size() && qualifies; ++i) {
            const QString other = Serial(frontEnds.at(i));
            if (!mCache->FrontEndHasStim(frontEnds.at(i)) || mBank->StepSize(other) != step) {
                qualifies = false;
                break;
            }
            if (ComboParts().contains(PartNumber(other)) != comboKind)
                sameKind = false;
        }
    }
    // Front ends with equal steps but of both kinds keep the form visible, while neither step row
    // is switched or refreshed.
    if (qualifies && sameKind) {
        mUi->widget_StepFormNewStyle->setVisible(comboKind);
        mUi->widget_StepFormOldStyle->setVisible(!comboKind);
        if (comboKind)
            UpdateSepSizeCombo(frontEnds);
        else
            ShowTypedStep();
    }
    mUi->widget_StimStepOverride->setVisible(qualifies);

    // Exhaust row, by channel.
    UIntList first, second, without;
    for (quint32 channel : channels) {
        const QString part = PartNumber(Serial(channel & ChannelMask));
        if (!ExhaustParts().contains(part))
            without << channel;
        else if (part.contains(FirstExhaustModel))
            first << channel;
        else if (part.contains(SecondExhaustModel))
            second << channel;
    }
    UIntList warning;
    // Stays empty unless both models are in the selection, so the branches below can tell a mix of
    // models from a single one.
    if (!first.isEmpty() && !second.isEmpty())
        warning << first << second;
    const bool any = !first.isEmpty() || !second.isEmpty();
    if (!any) {
        mUi->label_StimExhaustNA->setText(QStringLiteral("-not available-"));
        mUi->label_StimExhaustNA->show();
        mUi->label_ExhaustWarning->hide();
        if (mExhaustView)
            mExhaustView->hide();
    } else if (without.isEmpty() && warning.isEmpty()) {
        mUi->label_StimExhaustNA->hide();
        mUi->label_ExhaustWarning->hide();
        UpdateExhaustCombo(frontEnds);
    } else {
        mUi->label_StimExhaustNA->setText(QStringLiteral("---"));
        mUi->label_StimExhaustNA->show();
        mUi->label_ExhaustWarning->show();
        // With one model present only the channels lacking the resistor are named; with both
        // models every selected channel is.
        UpdateWarningText(warning + without);
        if (mExhaustView)
            mExhaustView->hide();
    }
}

void StimStepUI::UpdateSepSizeCombo(UIntList frontEnds)
{
    Bind({StepLabel, QStringLiteral("Updating step size combo view"),
          QStringLiteral("void StimStepUI::UpdateSepSizeCombo(QList<quint32>)"),
          QStringLiteral("Invalid stim step size property [%1]"), QStringLiteral("Stim Step size property [%1] is hidden"),
          &mStepCtrls, &mStepView, mUi->widget_StimStepComboBox, &StimStepUI::OnComboValChanged},
         frontEnds);
}

void StimStepUI::UpdateExhaustCombo(UIntList frontEnds)
{
    Bind({ExhaustLabel, QStringLiteral("Updating stim exhaust resistor combo view"),
          QStringLiteral("void StimStepUI::UpdateExhaustCombo(QList<quint32>)"),
          QStringLiteral("Invalid stim exhaust size property [%1]"),
          QStringLiteral("Stim exhaust size property [%1] is hidden"), &mExhaustCtrls, &mExhaustView,
          mUi->widget_ExhaustComboBox, &StimStepUI::OnExhaustComboValChanged},
         frontEnds);
}

void StimStepUI::Bind(const Binding& b, UIntList frontEnds)
{
    VexaCache::RLog(VexaLogger::LOG_DEBUG, b.viewText, b.method);
    QList<VexaComboControl*> list;
    for (quint32 frontEnd : frontEnds) {
        int found = 0;
        const quint32 guid = PropertyGuid(frontEnd, b.label, &found);
        // A front end that fails a check is logged and left out while the others are still bound,
        // so the view can cover fewer front ends than are selected.
        if (found != 1) {
            Log(VexaLogger::LOG_ERROR, QStringLiteral("[%1] mod scoped props of type [%2]").arg(found).arg(b.label),
                b.method);
            continue;
        }
        if (!mCache->PropExists(guid)) {
            Log(VexaLogger::LOG_ERROR, b.missingText.arg(guid), b.method);
            continue;
        }
        if (mCache->PropFlags(guid) & HiddenFlag) {
            Log(VexaLogger::LOG_ERROR, b.hiddenText.arg(guid), b.method);
            continue;
        }
        // Null for a front end that SetupControls passed over, for instance because its property
        // did not exist then. The control made here goes into the table, so the next selection
        // reuses it.
        VexaComboControl* ctrl = b.ctrls->value(frontEnd);
        if (!ctrl) {
            try {
                ctrl = new VexaComboControl(guid, mCache, this);
            } catch (const CorvaneException& e) {
                Log(VexaLogger::LOG_ERROR, e.Messages().join(QStringLiteral("\n")), b.method);
                continue;
            }
            b.ctrls->insert(frontEnd, ctrl);
        }
        list << ctrl;
    }
    // A reference to the member itself, so a view created below is found again at the next call.
    // Its slot is connected only on creation; connecting on reuse as well would deliver each
    // choice several times.
    VexaComboView*& view = *b.view;
    if (list.isEmpty()) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not create VexaComboControl for [%1]").arg(b.label), b.method);
    } else if (view) {
        view->SetControls(list);
    } else {
        view = new VexaComboView(list, QString(), this);
        view->setStyleSheet(QStringLiteral("QComboBox { font-size: 9px; }"));
        view->setMaximumHeight(22);
        // The cast is unchecked: the host widget must have a box layout in the form.
        static_cast<QBoxLayout*>(b.host->layout())->insertWidget(0, view);
        connect(view, &VexaComboView::ValueChanged, this, b.slot);
    }
    if (view)
        view->setVisible(!list.isEmpty());
}

void StimStepUI::UpdateWarningText(UIntList channels)
{
    QString pieces;
    for (quint32 channel : channels)
        pieces += QStringLiteral("elec-%1,").arg(VexaHardwareAddress::ToString(channel, true));
    // Cutting at the first period recovers the fixed opening of the tooltip, so each call replaces
    // the previous channel list instead of adding to it. The opening itself must therefore contain
    // no period.
    const QString head = mUi->label_ExhaustWarning->toolTip().split(QLatin1Char('.')).first();
    mUi->label_ExhaustWarning->setToolTip(head + QStringLiteral(".\n") + pieces + QStringLiteral("</span></p></body></html>"));
}

void StimStepUI::OnComboValChanged(const void* val)
{
    float v = 0.0f;
    // The value arrives as raw bytes, and memcpy assumes no alignment. The comma operator
    // completes the copy before v is compared; NaN fails the comparison.
    if (val && (std::memcpy(&v, val, sizeof v), v > 0.0f))
        SetStepSizeOnBank(v);
}

void StimStepUI::OnExhaustComboValChanged(const void* val)
{
    float v = 0.0f;
    if (val && (std::memcpy(&v, val, sizeof v), v > 0.0f))
        SetExhaustOnBank(v);
}

void StimStepUI::SetStepSizeOnBank(float value)
{
    // The bank re-quantises every pattern of the front end from the step:
    // only a finite step above 0 may reach it.
    if (!Usable(value))
        return;
    for (quint32 frontEnd : FrontEnds(mSelection))
        mBank->SetStepSize(mCache->ModuleKnSnHwFwStr(quint8(frontEnd >> 24), mCache->FrontEndModuleID(frontEnd)),
                           value, true);
}

void StimStepUI::SetExhaustOnBank(float value)
{
    if (!Usable(value))
        return;
    for (quint32 frontEnd : FrontEnds(mSelection))
        mBank->SetExhaustValue(mCache->ModuleKnSnHwFwStr(quint8(frontEnd >> 24), mCache->FrontEndModuleID(frontEnd)),
                               value, true);
}

void StimStepUI::OnSetStimStep()
{
    // "Apply" may come with text that Return would have refused.
    const NumberEntry entry = mStepGuard->Judge();
    if (!entry.IsTaken()) {
        mStepGuard->Refuse(entry);
        return;
    }
    SetStepSizeOnBank(float(entry.value));
}

void StimStepUI::OnEnableStimStep()
{
    // The alignment is for the cast to VexaConfigPacket below.
    alignas(4) quint8 pkt[PacketBufferBytes] = {};
    if (!mCache->SettledPropPkt(mStimEnableGuid, pkt))
        return;
    // Only the value byte of the copied packet is changed. The combo is not unlocked here but by a
    // later Update that reads 0 from mStimEnable.
    pkt[kVexaValueOffset] = 0;
    VexaCache::SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(pkt), Vexa::AddressModeClear);
}

void StimStepUI::OnStimStepChanged(float stepSize, quint32 feGuid)
{
    VexaComboControl* ctrl = mStepCtrls.value(feGuid);
    if (!ctrl)
        return;
    const QStringList items = ctrl->Items();
    for (int i = 0; i < items.size(); ++i) {
        bool ok = false;
        // toFloat runs before ok is read. Unreadable text converts to 0, so without ok it would
        // match a step of 0.
        if (items.at(i).toFloat(&ok) == stepSize && ok)
            ctrl->SetCurrentIdx(i);
    }
}

void StimStepUI::OnExhaustChanged(float exhaust, quint32 feGuid)
{
    // Written as a negated comparison so that NaN is turned away too; exhaust <= 0 would let it
    // through.
    if (!(exhaust > 0.0f))
        return;
    VexaComboControl* ctrl = mExhaustCtrls.value(feGuid);
    if (!ctrl)
        return;
    const QList<float> values = ctrl->Values();
    for (int i = 0; i < values.size(); ++i)
        if (values.at(i) == exhaust)
            ctrl->SetCurrentIdx(i);
}

bool StimStepUI::Update(bool)
{
    // Read anew at each call, so the lock follows the property without a change signal.
    const bool on = reinterpret_cast<const quint8*>(mStimEnable)[StimEnableValueAt] != 0;
    mUi->widget_StimStepComboBox->setEnabled(!on);
    mUi->btn_EnableStimStepCombo->setVisible(on);
    for (VexaComboView* view : {mStepView, mExhaustView})
        if (view)
            view->Update();
    return true;
}
