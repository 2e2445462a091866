// FileSaveUI: the form's number fields. Each judges an entry whole when it
// ends (NumberFieldGuard): one that is not taken is refused with a word and
// the stored value shown again. What a field sent waits for the core to
// apply it; when the saver's block has not changed within AnswerWaitMsec,
// the stored value is shown again with a word.
#include "FileSaveUI.h"

#include "ui_FileSaveUI.h"

#include <QLabel>
#include <QLineEdit>

#include <limits>

#include "NumberFieldGuard.h"

namespace {

// The largest file number the field holds (five characters).
constexpr double kFileNumberMax = 99999.0;
constexpr double kOctetMax = 255.0;

NumberEntry::Rule Rule(NumberEntry::Form form, double bottom, double top, bool aboveBottom = false)
{
    NumberEntry::Rule rule;
    rule.form = form;
    rule.bottom = bottom;
    rule.top = top;
    rule.aboveBottom = aboveBottom;
    return rule;
}

} // namespace

void FileSaveUI::SetupNumberFields()
{
    Ui_FileSaveUI* u = mUi;
    const double unbounded = std::numeric_limits<double>::infinity();
    const auto add = [this](QLineEdit* field, const NumberEntry::Rule& rule, NumberFieldGuard::FocusOut focusOut,
                            std::function<void()> redraw) {
        auto* guard = new NumberFieldGuard(field, rule.form, focusOut, std::move(redraw), this);
        guard->SetRule(rule);
        guard->SetKept([this, field] { return QStringLiteral(" %1 in use.").arg(InUseText(field)); });
        guard->SetExplain([this, field](const NumberEntry& entry) {
            return entry.Reason() + QStringLiteral(" %1 in use.").arg(InUseText(field));
        });
        mNumberGuards.insert(field, guard);
        return guard;
    };
    // Sent at every keystroke that forms a number: the answer, not Return,
    // shows what the core made of it.
    const NumberFieldGuard::FocusOut sent = NumberFieldGuard::FocusOutEnters;
    NumberFieldGuard* seg = add(u->lineEdit_AutoSegSize, Rule(NumberEntry::Real, 0.0, unbounded, true), sent,
                                [this] { SyncAutoSegItems(TrialDesc()); });
    seg->SetNoteLabel(mSegSizeWhy);
    seg->SetExplain([this](const NumberEntry& entry) {
        return QStringLiteral("\"%1\" is no size above 0: %2 in use")
            .arg(entry.text, InUseText(mUi->lineEdit_AutoSegSize));
    });
    add(u->lineEdit_AutoStopTime, Rule(NumberEntry::Real, 0.0, unbounded, true), sent,
        [this] { SyncAutoStopItems(TrialDesc()); });
    add(u->lineEdit_AutoIncrNo, Rule(NumberEntry::Whole, 0.0, kFileNumberMax), sent,
        [this] { SyncAutoIncrItems(TrialDesc()); });
    // The subnet goes with its button: a typed octet stays until then.
    for (QLineEdit* octet : {u->lineEdit_SyncIP4A, u->lineEdit_SyncIP4B, u->lineEdit_SyncIP4C})
        add(octet, Rule(NumberEntry::Whole, 0.0, kOctetMax), NumberFieldGuard::FocusOutKeeps,
            [this, octet] { octet->setText(InUseText(octet)); });
    for (QLineEdit* field : {u->lineEdit_AutoSegSize, u->lineEdit_AutoStopTime, u->lineEdit_AutoIncrNo}) {
        // Return shows the stored value once the core has answered what the
        // keystrokes sent (or at once when nothing waits for an answer).
        NumberFieldGuard* guard = mNumberGuards.value(field);
        guard->SetRedrawAfterEntry(false);
        connect(field, &QLineEdit::returnPressed, guard, [this, guard] {
            if (!mAwaited.guards.contains(guard))
                guard->Redraw();
        });
    }
}

NumberFieldGuard* FileSaveUI::NumberGuard(const QLineEdit* field) const
{
    return mNumberGuards.value(field);
}

bool FileSaveUI::Typing(const QLineEdit* field) const
{
    const NumberFieldGuard* guard = mNumberGuards.value(field);
    return field->hasFocus() && (!guard || guard->Editing());
}

NumberEntry FileSaveUI::Entry(const QLineEdit* field, const QString& text) const
{
    const NumberFieldGuard* guard = mNumberGuards.value(field);
    return guard ? NumberEntry::Judge(text, guard->Rule()) : NumberEntry::Judge(text, 0.0, 0.0, false);
}

QString FileSaveUI::InUseText(const QLineEdit* field) const
{
    Ui_FileSaveUI* u = mUi;
    if (field == u->lineEdit_SyncIP4A || field == u->lineEdit_SyncIP4B || field == u->lineEdit_SyncIP4C) {
        RequestBuffer buf;
        const CorvaneRemoteRecSyncCfg* cfg = OperatorSyncConfig(buf.Prop());
        const int shift = field == u->lineEdit_SyncIP4A ? 24 : field == u->lineEdit_SyncIP4B ? 16 : 8;
        return cfg ? QString::number((cfg->ip4Subnet >> shift) & 0xFF) : QStringLiteral("0");
    }
    const VexaRecordingTrialDescriptor* d = TrialDesc();
    if (!d)
        return QStringLiteral("nothing");
    if (field == u->lineEdit_AutoSegSize)
        return QStringLiteral("%1 %2")
            .arg(double(d->autoSegSize), 0, 'f', 2)
            .arg(QLatin1String(Corvane::FileSaveSegUnitLbls[qMin<quint32>(d->autoSegUnits, 3u)]));
    if (field == u->lineEdit_AutoStopTime) {
        const quint32 s = d->autoStopSec;
        return s == 0 ? QStringLiteral("No stop-after time")
                      : QStringLiteral("%1 %2")
                            .arg(double(AutoStopTime(s)), 0, 'f', 1)
                            .arg(QLatin1String(Corvane::AutoStopUnitLbls[AutoStopUnitIdx(s)]));
    }
    if (field == u->lineEdit_AutoIncrNo)
        return QStringLiteral("File number %1").arg(quint32(d->autoIncrNo), 4, 10, QLatin1Char('0'));
    return QString();
}

void FileSaveUI::AwaitAnswer(const QList<NumberFieldGuard*>& guards, const QString& requested,
                             std::function<bool()> taken)
{
    mAwaited.guards.clear();
    for (NumberFieldGuard* guard : guards)
        if (guard)
            mAwaited.guards << guard;
    mAwaited.requested = requested;
    mAwaited.taken = std::move(taken);
    mAwaited.since.start();
}

void FileSaveUI::CheckAwaitedAnswer()
{
    if (mAwaited.guards.isEmpty())
        return;
    if (mAwaited.taken && mAwaited.taken()) {
        // Applied: the full synchronisation shows it.
        mAwaited.guards.clear();
        return;
    }
    if (mAwaited.since.elapsed() < AnswerWaitMsec)
        return;
    const QList<QPointer<NumberFieldGuard>> guards = mAwaited.guards;
    mAwaited.guards.clear();
    for (const QPointer<NumberFieldGuard>& guard : guards)
        if (guard)
            guard->Redraw();
    if (NumberFieldGuard* first = guards.value(0))
        first->Tell(QStringLiteral("%1 was not taken: the recording did not apply it.").arg(mAwaited.requested) +
                    first->KeptText());
}
