/*
 * Keeps a four-row form in step with four trigger descriptors and an enable flag, all reached
 * through borrowed pointers. An edit goes through OnFormItemChanged, which refreshes the status
 * with UpdateForm and then has PublishForm emit the four rows, provided the whole form is valid.
 * In the other direction Update watches a change counter, and SyncToTrigProps copies the
 * descriptors into the widgets while SetConnected has cut the form's signals, so that rows just
 * read are not published back. No sync takes place until the enable flag and all four descriptors
 * are bound; the binding calls may come in either order.
 */
#include "QSDigitalInputTriggerUI.h"

#include "ui_QSDigitalInputTriggerUI.h"

#include <QCheckBox>
#include <QLabel>
#include <QMetaType>
#include <QStringList>

#include "FileSaver.h"
#include "NumberFieldGuard.h"
#include "VexaPropertyRecords.h"

// The stored key can differ from the constant's name: PRP_StartTrigInput is written as
// "StartInput". Settings uses these keys, while SettingsStr and LoadSettingsStr go by position
// alone.
const QString QSDigitalInputTriggerUI::PRP_TrigEnabled = QStringLiteral("TrigEnabled");
const QString QSDigitalInputTriggerUI::PRP_StartTrigInput = QStringLiteral("StartInput");
const QString QSDigitalInputTriggerUI::PRP_StopTrigInput = QStringLiteral("StopInput");
const QString QSDigitalInputTriggerUI::PRP_PauseTrigInput = QStringLiteral("PauseInput");
const QString QSDigitalInputTriggerUI::PRP_UnpauseTrigInput = QStringLiteral("UnpauseInput");
const QString QSDigitalInputTriggerUI::PRP_StartEdge = QStringLiteral("StartEdge");
const QString QSDigitalInputTriggerUI::PRP_StopEdge = QStringLiteral("StopEdge");
const QString QSDigitalInputTriggerUI::PRP_PauseEdge = QStringLiteral("PauseEdge");
const QString QSDigitalInputTriggerUI::PRP_UnpauseEdge = QStringLiteral("UnpauseEdge");
const QString QSDigitalInputTriggerUI::PRP_StartMask = QStringLiteral("StartMask");
const QString QSDigitalInputTriggerUI::PRP_StopMask = QStringLiteral("StopMask");
const QString QSDigitalInputTriggerUI::PRP_PauseMask = QStringLiteral("PauseMask");
const QString QSDigitalInputTriggerUI::PRP_UnpauseMask = QStringLiteral("UnpauseMask");
const QString QSDigitalInputTriggerUI::PRP_StartVal = QStringLiteral("StartVal");
const QString QSDigitalInputTriggerUI::PRP_StopVal = QStringLiteral("StopVal");
const QString QSDigitalInputTriggerUI::PRP_PauseVal = QStringLiteral("PauseVal");
// Spelt so in every stored settings map.
const QString QSDigitalInputTriggerUI::PRP_UnpauseVal = QStringLiteral("UnpuaseVal");

namespace {

// One enable field plus four fields for each of the four rows: 1 + 4 * 4 = 17. LoadSettingsStr
// reads its fields at fixed offsets, so this count, those offsets and SettingsStr must change
// together.
constexpr int kSettingsFields = 17;
constexpr quint8 kTriggerVendor = 1;

// A mask or value field: an unsigned 32-bit hexadecimal number, "0x"
// allowed in front.
bool ReadHex(const QString& text, quint32* value)
{
    // Empty, malformed or overflowing text leaves ok false and the value 0. More than 16 bits
    // still read here: "1FFFF" gives 0x1FFFF, so narrowing to a word is left to the callers.
    bool ok = false;
    *value = text.toUInt(&ok, 16);
    return ok;
}

quint32 HexOrZero(const QString& text)
{
    // Empty and unreadable text both count as 0; a caller that must tell them from a typed zero
    // uses ReadHex.
    quint32 v = 0;
    return ReadHex(text, &v) ? v : 0;
}

QString HexText(quint16 v)
{
    // Pads to four digits, so 0x2A becomes "0x002A". toUpper applies to the digits only, and the
    // prefix stays in the lower case that SyncToTrigProp strips.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
}

// The visibility handler of a row's input selector.
typedef void (QSDigitalInputTriggerUI::*InputSlot)(int);
// SetConnected joins and cuts a row's handler through this one lookup, because disconnect finds
// the connection only by the same member pointer. UnpauseAction is served by the default case.
InputSlot InputSlotOf(int action)
{
    switch (action) {
    case QSDigitalInputTriggerUI::StartAction: return &QSDigitalInputTriggerUI::OnStartInputChanged;
    case QSDigitalInputTriggerUI::StopAction: return &QSDigitalInputTriggerUI::OnStopInputChanged;
    case QSDigitalInputTriggerUI::PauseAction: return &QSDigitalInputTriggerUI::OnPauseInputChanged;
    default: return &QSDigitalInputTriggerUI::OnUnpauseInputChanged;
    }
}

} // namespace

QSDigitalInputTriggerUI::QSDigitalInputTriggerUI(QWidget* parent)
    : QWidget(parent),
      mEnabledBox(new QCheckBox(QStringLiteral("Enabled"))),
      mStatusLabel(new QLabel),
      mUi(new Ui_QSDigitalInputTriggerUI)
{
    mUi->setupUi(this);
    // TriggerChanged carries this struct by value, and Qt can queue a signal only when its
    // argument types are registered under the name used in the signature.
    if (!QMetaType::isRegistered(QMetaType::type("QSDigitalTriggerDesc")))
        qRegisterMetaType<QSDigitalTriggerDesc>("QSDigitalTriggerDesc");
    // Setup comes before the connections, so the initial hiding and clearing cannot run the
    // handlers. The guards' own textEdited handlers are thereby also connected ahead of
    // OnFormItemChanged.
    SetupUI();
    SetConnected(true);
}

QSDigitalInputTriggerUI::~QSDigitalInputTriggerUI()
{
    // Frees only the struct of pointers; the widgets it names are children of this widget and go
    // with it. The two QPointer members below read null if the host's layout parent has already
    // destroyed them.
    delete mUi;
    // The host owns the two through its layout; unplaced, they are ours.
    if (mEnabledBox && !mEnabledBox->parent())
        delete mEnabledBox.data();
    if (mStatusLabel && !mStatusLabel->parent())
        delete mStatusLabel.data();
}

// ---- Binding ---------------------------------------------------------------

void QSDigitalInputTriggerUI::SetTrialDesc(VexaRecordingTrialDescriptor* desc)
{
    mTrialDesc = desc;
    // Takes the present count as already seen, so Update stays idle until the counter moves again.
    // The first fill of the form comes from SetTrigger and SetEnabled, not from here.
    if (desc)
        mTrialDescChangeCount = __atomic_load_n(FileSaver::CounterOf(desc), __ATOMIC_ACQUIRE);
}

void QSDigitalInputTriggerUI::SetTrigger(quint32 guid, int action, QSDigitalTriggerDesc* desc)
{
    if (action >= 0 && action < ActionCount) {
        mTrigGUIDs[action] = guid;
        mTrigs[action] = desc;
    }
    // Does nothing until the enable flag and all four descriptors are bound. UpdateForm still runs
    // each time, because a newly bound descriptor can change the code of a row whose selector has
    // no current entry.
    SyncToTrigProps();
    UpdateForm();
}

void QSDigitalInputTriggerUI::SetEnabled(quint32 guid, bool checked, VexaBool* prop)
{
    mEnableProp = prop;
    mEnabledBox->setChecked(checked);
    // Stored before the sync, since UpdateForm may emit EnabledChanged with this guid from inside
    // it. Once everything is bound, the value of the property overrides the checked argument.
    mEnableGUID = guid;
    SyncToTrigProps();
}

QCheckBox* QSDigitalInputTriggerUI::EnabledWidget() const
{
    return mEnabledBox;
}

QLabel* QSDigitalInputTriggerUI::StatusWidget() const
{
    return mStatusLabel;
}

void QSDigitalInputTriggerUI::Update()
{
    if (!mTrialDesc)
        return;
    // The acquire load keeps the descriptor reads of the sync from being moved ahead of the
    // counter read.
    const quint32 count = __atomic_load_n(FileSaver::CounterOf(mTrialDesc), __ATOMIC_ACQUIRE);
    if (count == mTrialDescChangeCount)
        return;
    SyncToTrigProps();
    // Records the count read before the sync, not a fresh one. A change that arrives during the
    // copying therefore still differs at the next call and is picked up then.
    mTrialDescChangeCount = count;
}

void QSDigitalInputTriggerUI::SetStatusColors(QString valid, QString invalid, QString notConfigured)
{
    mValidColor = valid;
    mInvalidColor = invalid;
    mNotConfiguredColor = notConfigured;
    UpdateForm();
}

// ---- Rows --------------------------------------------------------------------

QSDigitalInputTriggerUI::Row QSDigitalInputTriggerUI::RowOf(int action) const
{
    const Ui_QSDigitalInputTriggerUI& u = *mUi;
    switch (action) {
    case StartAction:
        return {u.comboBox_StartTriggerInput, u.widget_StartTriggerSMAChangeSelector,
                u.comboBox_StartTriggerSMAChangeSelector, u.lineEdit_StartTriggerParallelMask,
                u.label_StartTriggerParallelMask, u.lineEdit_StartTriggerParallelCompare,
                u.label_StartTriggerParallelCompare};
    case StopAction:
        return {u.comboBox_StopTriggerInput, u.widget_StopTriggerSMAChangeSelector,
                u.comboBox_StopTriggerSMAChangeSelector, u.lineEdit_StopTriggerParallelMask,
                u.label_StopTriggerParallelMask, u.lineEdit_StopTriggerParallelCompare,
                u.label_StopTriggerParallelCompare};
    case PauseAction:
        return {u.comboBox_PauseTriggerInput, u.widget_PauseTriggerSMAChangeSelector,
                u.comboBox_PauseTriggerSMAChangeSelector, u.lineEdit_PauseTriggerParallelMask,
                u.label_PauseTriggerParallelMask, u.lineEdit_PauseTriggerParallelCompare,
                u.label_PauseTriggerParallelCompare};
    default:
        return {u.comboBox_UnpauseTriggerInput, u.widget_UnpauseTriggerSMAChangeSelector,
                u.comboBox_UnpauseTriggerSMAChangeSelector, u.lineEdit_UnpauseTriggerParallelMask,
                u.label_UnpauseTriggerParallelMask, u.lineEdit_UnpauseTriggerParallelCompare,
                u.label_UnpauseTriggerParallelCompare};
    }
}

int QSDigitalInputTriggerUI::InputCode(int action) const
{
    const int index = RowOf(action).input->currentIndex();
    if (index >= 0)
        return index;
    // Reached when the selector has no current entry. A row with neither an entry nor a descriptor
    // yields 0, which the validity checks take as no input chosen.
    return mTrigs[action] ? int(mTrigs[action]->input) : 0;
}

int QSDigitalInputTriggerUI::EdgeCode(int action) const
{
    const int index = RowOf(action).edge->currentIndex();
    if (index >= 0)
        return index;
    // For a stored code 2 without an entry the selector stands at -1 and this returns 2, so
    // validation and publishing both work with the stored edge.
    return mTrigs[action] ? int(mTrigs[action]->transition) : 0;
}

bool QSDigitalInputTriggerUI::UsesSma(int action) const
{
    // Goes by the entry's text while there is one and by the stored code range otherwise. The
    // wording of the selector's entries is thus part of the logic: an SMA entry must contain "sma"
    // in some case, a parallel one "parallel".
    const QComboBox* input = RowOf(action).input;
    if (input->currentIndex() < 0) {
        const int code = InputCode(action);
        return code >= QSDigitalInputTrigger::InputSma1 && code <= QSDigitalInputTrigger::InputSma4;
    }
    return input->currentText().contains(QLatin1String("sma"), Qt::CaseInsensitive);
}

bool QSDigitalInputTriggerUI::UsesParallel(int action) const
{
    const QComboBox* input = RowOf(action).input;
    if (input->currentIndex() < 0)
        return InputCode(action) == QSDigitalInputTrigger::InputParallel;
    return input->currentText().contains(QLatin1String("parallel"), Qt::CaseInsensitive);
}

void QSDigitalInputTriggerUI::ShowRowKind(int action, int currentIdx)
{
    const Row r = RowOf(action);
    if (currentIdx < 0)
        currentIdx = InputCode(action);
    // Goes by position, unlike UsesSma and UsesParallel: entry 0 is no input, the last entry is
    // the parallel input and those between are SMA inputs. With six entries, 1 to 4 show the edge
    // selector and 5 shows mask and value. An entry added after the parallel one would break this.
    const int count = r.input->count();
    const bool sma = currentIdx != 0 && currentIdx < count - 1;
    const bool parallel = currentIdx != 0 && currentIdx == count - 1;
    r.edgeBox->setVisible(sma);
    r.mask->setVisible(parallel);
    r.maskCaption->setVisible(parallel);
    r.value->setVisible(parallel);
    r.valueCaption->setVisible(parallel);
}

void QSDigitalInputTriggerUI::OnStartInputChanged(int currentIdx)
{
    ShowRowKind(StartAction, currentIdx);
}

void QSDigitalInputTriggerUI::OnStopInputChanged(int currentIdx)
{
    ShowRowKind(StopAction, currentIdx);
}

void QSDigitalInputTriggerUI::OnPauseInputChanged(int currentIdx)
{
    ShowRowKind(PauseAction, currentIdx);
}

void QSDigitalInputTriggerUI::OnUnpauseInputChanged(int currentIdx)
{
    ShowRowKind(UnpauseAction, currentIdx);
}

// ---- Validity ----------------------------------------------------------------

bool QSDigitalInputTriggerUI::FormIsValid() const
{
    // Start and stop are both required. Pause and unpause are optional, but only as a pair: one
    // without the other fails the next check.
    if (InputCode(StartAction) == 0 || InputCode(StopAction) == 0)
        return false;
    if ((InputCode(PauseAction) != 0) != (InputCode(UnpauseAction) != 0))
        return false;
    if (!ParallelTriggersAreValid())
        return false;
    // One SMA input serves two rows only on opposite edges; a row on either
    // edge shares its input with none.
    for (int a = 0; a < ActionCount; ++a) {
        for (int b = a + 1; b < ActionCount; ++b) {
            if (!UsesSma(a) || !UsesSma(b) || InputCode(a) != InputCode(b))
                continue;
            // On a shared input, edge codes 0 and 1 pass, while 0 with 0, or 0 with the
            // either-edge code 2, fail.
            const int ea = EdgeCode(a);
            const int eb = EdgeCode(b);
            if (ea == eb || ea == QSDigitalInputTrigger::EitherEdge || eb == QSDigitalInputTrigger::EitherEdge)
                return false;
        }
    }
    return true;
}

bool QSDigitalInputTriggerUI::ParallelTriggersAreValid() const
{
    // Rows that are not on the parallel input stay unused, so text left in their hidden fields can
    // neither fail the form nor clash with another row.
    bool used[ActionCount] = {};
    quint32 mask[ActionCount] = {};
    quint32 value[ActionCount] = {};
    for (int a = 0; a < ActionCount; ++a) {
        if (!UsesParallel(a))
            continue;
        const Row r = RowOf(a);
        if (!ReadHex(r.mask->text(), &mask[a]) || !ReadHex(r.value->text(), &value[a]))
            return false;
        used[a] = true;
        // ReadHex lets wider numbers through, and only the low 16 bits are judged: 0x1FFFF counts
        // as 0xFFFF here. OnFormItemChanged asks the field's guard separately before such an entry
        // is published.
        mask[a] &= 0xFFFFu;
        value[a] &= 0xFFFFu;
        // Unpause needs at least one set value bit inside its mask; the other rows need every set
        // value bit inside it. With mask 0x00F0 and value 0x0110 the masked value is 0x0010, which
        // passes for unpause and fails for start, stop or pause.
        if (a == UnpauseAction) {
            if (value[a] == 0 || (value[a] & mask[a]) == 0)
                return false;
        } else if ((value[a] & mask[a]) != value[a]) {
            return false;
        }
    }
    // No 16-bit word may match two rows: their masks share a bit on which
    // their values differ. Pause and unpause compare their masked values.
    static const int kPairs[][2] = {{StartAction, StopAction},   {StartAction, PauseAction},
                                    {StartAction, UnpauseAction}, {StopAction, PauseAction},
                                    {StopAction, UnpauseAction},  {PauseAction, UnpauseAction}};
    for (const auto& p : kPairs) {
        const int a = p[0];
        const int b = p[1];
        if (!used[a] || !used[b])
            continue;
        // Start with mask 0x0003 and value 0x0001, and stop with mask 0x0006 and value 0x0002,
        // share bit 0x0002; the values differ there, so the pair passes. Masks 0x0001 and 0x0002
        // share nothing, and with values 0x0001 and 0x0002 the word 0x0003 would match both rows.
        const quint32 shared = mask[a] & mask[b];
        if (shared == 0)
            return false;
        if (a == PauseAction && b == UnpauseAction) {
            if ((mask[a] & value[a]) == (mask[b] & value[b]))
                return false;
        } else if (((value[a] ^ value[b]) & shared) == 0) {
            return false;
        }
    }
    return true;
}

bool QSDigitalInputTriggerUI::FormIsSet() const
{
    // Codes are not negative, so a sum above 0 means that some row has an input. UpdateForm uses
    // this to tell an untouched form from a wrong one.
    int sum = 0;
    for (int a = 0; a < ActionCount; ++a)
        sum += InputCode(a);
    return sum > 0;
}

// ---- Status and publishing -----------------------------------------------------

void QSDigitalInputTriggerUI::UpdateForm()
{
    const bool valid = FormIsValid();
    // setChecked does not raise clicked, so OnEnabledChanged will not run and the signal has to be
    // emitted here. Without it the box would be cleared while the host still took triggering as
    // enabled.
    if (!valid && mEnabledBox->isChecked()) {
        mEnabledBox->setChecked(false);
        emit EnabledChanged(mEnableGUID, false);
    }
    QString text;
    QString color;
    if (valid) {
        text = QStringLiteral("Valid Trigger Settings");
        color = mValidColor;
    } else if (!FormIsSet()) {
        text = QStringLiteral("Not Configured");
        color = mNotConfiguredColor;
    } else {
        text = QStringLiteral("Invalid Trigger Settings");
        color = mInvalidColor;
    }
    mStatusLabel->setText(text);
    mStatusLabel->setStyleSheet(QStringLiteral("font-size: 10px; font-weight: bold; color: %1; ").arg(color));
    mEnabledBox->setEnabled(valid);
}

void QSDigitalInputTriggerUI::PublishForm()
{
    // An invalid form publishes none of its rows. The callers in this class run UpdateForm first,
    // which has then already cleared the box and emitted the change, so no signal is sent here.
    if (!FormIsValid()) {
        if (mEnabledBox->isChecked())
            mEnabledBox->setChecked(false);
        return;
    }
    // All four rows go out on every change, not just the edited one, because validity is a
    // property of the whole set. A row that is not on the parallel input still carries its mask
    // and value, with unreadable text sent as 0.
    for (int a = 0; a < ActionCount; ++a) {
        const Row r = RowOf(a);
        QSDigitalTriggerDesc d{};
        d.header.vendor = kTriggerVendor;
        d.header.type = CORVANE_TYPE_QS_DIGITAL_TRIGGER_DESCRIPTOR;
        d.header.flags = 0;
        d.input = quint16(InputCode(a));
        d.transition = quint16(EdgeCode(a));
        d.parallelMask = quint16(HexOrZero(r.mask->text()));
        d.parallelCompare = quint16(HexOrZero(r.value->text()));
        emit TriggerChanged(mTrigGUIDs[a], a, d);
    }
}

void QSDigitalInputTriggerUI::OnFormItemChanged()
{
    // Runs ahead of the guard check, so the status follows every keystroke even when nothing is
    // published. When a selector is the sender the cast gives null, no guard is found and the form
    // is published.
    UpdateForm();
    // A mask or value typed so far that its field would refuse ("0x1FFFF"
    // is no 16-bit word) is not published as the form reads it.
    const NumberFieldGuard* guard = mFieldGuards.value(qobject_cast<QLineEdit*>(sender()));
    if (guard && !guard->Judge().IsTaken())
        return;
    PublishForm();
}

QString QSDigitalInputTriggerUI::StoredText(int action, bool mask) const
{
    // An unbound row reads as "0x0000".
    const QSDigitalTriggerDesc* d = mTrigs[action];
    return HexText(d ? (mask ? d->parallelMask : d->parallelCompare) : 0);
}

void QSDigitalInputTriggerUI::SetupFieldGuards()
{
    NumberEntry::Rule word;
    word.form = NumberEntry::Hex;
    word.top = 0xFFFF;
    for (int a = 0; a < ActionCount; ++a) {
        const Row r = RowOf(a);
        for (QLineEdit* field : {r.mask, r.value}) {
            const bool mask = field == r.mask;
            // The form publishes as it is typed; an entry the field does not
            // take goes back to the stored word when it ends.
            auto* guard = new NumberFieldGuard(field, NumberEntry::Hex, NumberFieldGuard::FocusOutKeeps,
                                               [this, field, a, mask] {
                                                   // setText does not raise textEdited, so restoring
                                                   // the stored word publishes nothing and UpdateForm
                                                   // must be called by hand. The lambda asks for the
                                                   // word when it runs, so it shows the descriptor's
                                                   // content of that moment, not of setup.
                                                   field->setText(StoredText(a, mask));
                                                   UpdateForm();
                                               },
                                               this);
            guard->SetRule(word);
            guard->SetKept([this, a, mask] { return QStringLiteral(" %1 in use.").arg(StoredText(a, mask)); });
            mFieldGuards.insert(field, guard);
            // Once its entry has ended the field follows the saver again,
            // though it keeps the focus, until the next keystroke.
            connect(guard, &NumberFieldGuard::EntryEnded, this, [this, field] { mEntryEnded.insert(field); });
            connect(field, &QLineEdit::textEdited, this, [this, field] { mEntryEnded.remove(field); });
        }
    }
}

void QSDigitalInputTriggerUI::OnEnabledChanged(bool isEnabled)
{
    // Enabling is granted only while the form is valid; disabling always goes through. Correcting
    // the box with setChecked does not raise clicked, so this slot does not call itself.
    const bool value = isEnabled && FormIsValid();
    emit EnabledChanged(mEnableGUID, value);
    if (mEnabledBox->isChecked() != value)
        mEnabledBox->setChecked(value);
}

// ---- Following the saver ---------------------------------------------------------

void QSDigitalInputTriggerUI::SyncToTrigProps()
{
    if (!mEnableProp)
        return;
    // All or nothing: with one descriptor unbound no row is synced, since the validity rules
    // compare rows with each other.
    for (const QSDigitalTriggerDesc* t : mTrigs) {
        if (!t)
            return;
    }
    bool changed = false;
    for (int a = 0; a < ActionCount; ++a) {
        const Row r = RowOf(a);
        // SyncToTrigProp works with the selectors' signals cut, so the visibility handler did not
        // run for the new input and is called by hand with the stored code.
        if (SyncToTrigProp(mTrigs[a], r.input, r.edge, r.mask, r.value)) {
            changed = true;
            (this->*InputSlotOf(a))(mTrigs[a]->input);
        }
    }
    // Read after the rows are copied, so that UpdateForm judges the new rows. If they are invalid
    // while the property says enabled, UpdateForm clears the box again and emits EnabledChanged
    // with false.
    const bool enabled = mEnableProp->value != 0;
    if (mEnabledBox->isChecked() != enabled) {
        disconnect(mEnabledBox.data(), &QCheckBox::clicked, this, &QSDigitalInputTriggerUI::OnEnabledChanged);
        mEnabledBox->setChecked(enabled);
        connect(mEnabledBox.data(), &QCheckBox::clicked, this, &QSDigitalInputTriggerUI::OnEnabledChanged,
                Qt::UniqueConnection);
        UpdateForm();
    } else if (changed) {
        UpdateForm();
    }
}

bool QSDigitalInputTriggerUI::SyncToTrigProp(QSDigitalTriggerDesc* desc, QComboBox* input, QComboBox* edge,
                                             QLineEdit* mask, QLineEdit* value)
{
    if (!desc || !input || !edge || !mask || !value)
        return false;
    // A row under edit is the user's.
    const auto typing = [this](const QLineEdit* field) { return field->hasFocus() && !mEntryEnded.contains(field); };
    // Focus on one widget holds back the whole row, so that a half-made choice is not mixed with
    // stored values. A mask or value field whose entry has ended no longer counts, even if it
    // keeps the focus.
    if (input->hasFocus() || edge->hasFocus() || typing(mask) || typing(value))
        return false;
    // Selectors raise currentIndexChanged for changes made by code as well. Left connected,
    // setting the input would publish the row with its old edge and mask.
    SetConnected(false);
    bool changed = false;
    // A code without an entry shows no entry (index -1).
    const auto shown = [](const QComboBox* box, int code) { return code < box->count() ? code : -1; };
    const int inputIdx = shown(input, desc->input);
    if (input->currentIndex() != inputIdx) {
        input->setCurrentIndex(inputIdx);
        changed = true;
    }
    const int edgeIdx = shown(edge, desc->transition);
    if (edge->currentIndex() != edgeIdx) {
        edge->setCurrentIndex(edgeIdx);
        changed = true;
    }
    const auto syncField = [&changed](QLineEdit* field, quint16 stored) {
        QString t = field->text();
        // Compares numbers, not spelling: with 0x00FF stored, a field reading "ff" is left as
        // typed. The comparison uses the full 32 bits, so "1FFFF" never equals a stored word and
        // is replaced. An empty field counts as 0 and stays empty while 0 is stored.
        t.remove(QStringLiteral("0x"));
        if (HexOrZero(t) != stored) {
            field->setText(HexText(stored));
            changed = true;
        }
    };
    syncField(mask, desc->parallelMask);
    syncField(value, desc->parallelCompare);
    SetConnected(true);
    return changed;
}

void QSDigitalInputTriggerUI::SetConnected(bool on)
{
    // currentIndexChanged has overloads in Qt 5, so the int one is picked explicitly; connect and
    // disconnect must name the same one.
    const auto indexChanged = QOverload<int>::of(&QComboBox::currentIndexChanged);
    for (int a = 0; a < ActionCount; ++a) {
        const Row r = RowOf(a);
        // Qt calls slots in the order of connection, so these lines fix the order of handling.
        // UniqueConnection makes a repeated call with true harmless; without it each change would
        // be published twice.
        if (on) {
            // The row's visibility first, then the status and publication.
            connect(r.input, indexChanged, this, InputSlotOf(a), Qt::UniqueConnection);
            connect(r.input, indexChanged, this, &QSDigitalInputTriggerUI::OnFormItemChanged, Qt::UniqueConnection);
            connect(r.edge, indexChanged, this, &QSDigitalInputTriggerUI::OnFormItemChanged, Qt::UniqueConnection);
            connect(r.mask, &QLineEdit::textEdited, this, &QSDigitalInputTriggerUI::OnFormItemChanged,
                    Qt::UniqueConnection);
            connect(r.value, &QLineEdit::textEdited, this, &QSDigitalInputTriggerUI::OnFormItemChanged,
                    Qt::UniqueConnection);
        } else {
            // Only the slots named here are cut. The lambdas from SetupFieldGuards stay connected
            // and keep track of ended entries during a sync.
            disconnect(r.input, indexChanged, this, InputSlotOf(a));
            disconnect(r.input, indexChanged, this, &QSDigitalInputTriggerUI::OnFormItemChanged);
            disconnect(r.edge, indexChanged, this, &QSDigitalInputTriggerUI::OnFormItemChanged);
            disconnect(r.mask, &QLineEdit::textEdited, this, &QSDigitalInputTriggerUI::OnFormItemChanged);
            disconnect(r.value, &QLineEdit::textEdited, this, &QSDigitalInputTriggerUI::OnFormItemChanged);
        }
    }
    if (on)
        connect(mEnabledBox.data(), &QCheckBox::clicked, this, &QSDigitalInputTriggerUI::OnEnabledChanged,
                Qt::UniqueConnection);
    else
        disconnect(mEnabledBox.data(), &QCheckBox::clicked, this, &QSDigitalInputTriggerUI::OnEnabledChanged);
}

void QSDigitalInputTriggerUI::SetupUI()
{
    mEnabledBox->setStyleSheet(QStringLiteral("font: 10px;"));
    mStatusLabel->setStyleSheet(QStringLiteral("font: 9px; color: red"));
    for (int a = 0; a < ActionCount; ++a) {
        const Row r = RowOf(a);
        for (QComboBox* box : {r.input, r.edge}) {
            QFont font = box->font();
            font.setPointSize(9);
            box->setFont(font);
        }
    }
    SetupFieldGuards();
    // The rows start with no edge, mask or value shown; ShowRowKind later reveals what a row's
    // input needs. The box stays disabled until UpdateForm finds a valid form.
    SetSMASelectorColumnVisible(false);
    SetParallelMaskColumnVisible(false);
    SetParallelCompareColumnVisible(false);
    mEnabledBox->setEnabled(false);
    mEnabledBox->setChecked(false);
}

void QSDigitalInputTriggerUI::SetSMASelectorColumnVisible(bool visible)
{
    for (int a = 0; a < ActionCount; ++a)
        RowOf(a).edgeBox->setVisible(visible);
}

void QSDigitalInputTriggerUI::SetParallelMaskColumnVisible(bool visible)
{
    for (int a = 0; a < ActionCount; ++a) {
        const Row r = RowOf(a);
        r.mask->setVisible(visible);
        r.maskCaption->setVisible(visible);
    }
}

void QSDigitalInputTriggerUI::SetParallelCompareColumnVisible(bool visible)
{
    for (int a = 0; a < ActionCount; ++a) {
        const Row r = RowOf(a);
        r.value->setVisible(visible);
        r.valueCaption->setVisible(visible);
    }
}

// ---- Settings ----------------------------------------------------------------------

QMap<QString, QVariant> QSDigitalInputTriggerUI::Settings() const
{
    // Each table is indexed by Action, so its order must stay start, stop, pause, unpause.
    static const QString* const kInputKeys[ActionCount] = {&PRP_StartTrigInput, &PRP_StopTrigInput,
                                                           &PRP_PauseTrigInput, &PRP_UnpauseTrigInput};
    static const QString* const kEdgeKeys[ActionCount] = {&PRP_StartEdge, &PRP_StopEdge, &PRP_PauseEdge,
                                                          &PRP_UnpauseEdge};
    static const QString* const kMaskKeys[ActionCount] = {&PRP_StartMask, &PRP_StopMask, &PRP_PauseMask,
                                                          &PRP_UnpauseMask};
    static const QString* const kValKeys[ActionCount] = {&PRP_StartVal, &PRP_StopVal, &PRP_PauseVal,
                                                         &PRP_UnpauseVal};
    QMap<QString, QVariant> map;
    map.insert(PRP_TrigEnabled, mEnabledBox->isChecked());
    for (int a = 0; a < ActionCount; ++a) {
        const Row r = RowOf(a);
        // Stores the selector's index as decimal text, not the trigger code: a selector without a
        // current entry is written as "-1".
        map.insert(*kInputKeys[a], QStringLiteral("%1").arg(r.input->currentIndex()));
        map.insert(*kEdgeKeys[a], QStringLiteral("%1").arg(r.edge->currentIndex()));
        map.insert(*kMaskKeys[a], r.mask->text());
        map.insert(*kValKeys[a], r.value->text());
    }
    return map;
}

QString QSDigitalInputTriggerUI::SettingsStr()
{
    QStringList fields;
    // Fields are grouped by kind, not by row. An enabled form with start on entry 1, stop on entry
    // 2 and no pause or unpause begins "<1><1><2><0><0>", followed by the four edges, masks and
    // values.
    fields << (mEnabledBox->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    for (int a = 0; a < ActionCount; ++a)
        fields << QString::number(RowOf(a).input->currentIndex());
    for (int a = 0; a < ActionCount; ++a)
        fields << QString::number(RowOf(a).edge->currentIndex());
    for (int a = 0; a < ActionCount; ++a)
        fields << RowOf(a).mask->text();
    for (int a = 0; a < ActionCount; ++a)
        fields << RowOf(a).value->text();
    QString text;
    for (const QString& f : qAsConst(fields))
        text += QStringLiteral("<%1>").arg(f);
    return text;
}

bool QSDigitalInputTriggerUI::LoadSettingsStr(QString text)
{
    // A field is the text between a "<" and the next ">"; "<>" is an empty
    // field, so that every string SettingsStr writes loads again.
    QStringList fields;
    // Splitting "<1><>" gives "1>" and ">", and the second yields an empty field. SkipEmptyParts
    // drops only the piece before the first "<". Text after a ">" is ignored, and a piece without
    // one adds no field, so the count then falls short.
    const QStringList pieces = text.split(QLatin1Char('<'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const int end = piece.indexOf(QLatin1Char('>'));
        if (end >= 0)
            fields << piece.left(end);
    }
    if (fields.size() != kSettingsFields)
        return false;
    int numbers[9];
    // The first nine fields are numbers: enabled at 0, inputs at 1 to 4, edges at 5 to 8. Masks
    // follow at 9 to 12 and values at 13 to 16, kept as text. A number that does not parse counts
    // as 0 and does not reject the string.
    for (int i = 0; i < 9; ++i) {
        bool ok = false;
        numbers[i] = fields[i].toInt(&ok, 10);
        if (!ok)
            numbers[i] = 0;
    }
    for (int a = 0; a < ActionCount; ++a)
        RowOf(a).input->setCurrentIndex(numbers[1 + a]);
    for (int a = 0; a < ActionCount; ++a)
        RowOf(a).edge->setCurrentIndex(numbers[5 + a]);
    for (int a = 0; a < ActionCount; ++a)
        RowOf(a).mask->setText(fields[9 + a]);
    for (int a = 0; a < ActionCount; ++a)
        RowOf(a).value->setText(fields[13 + a]);
    const bool enabled = numbers[0] != 0;
    mEnabledBox->setChecked(enabled);
    emit EnabledChanged(mEnableGUID, enabled);
    // setText and setChecked do not reach the form's handlers, so the loaded masks, values and
    // enable state need these two calls. UpdateForm comes first and takes the enable back, with a
    // signal, if the loaded form is invalid.
    UpdateForm();
    PublishForm();
    return true;
}
