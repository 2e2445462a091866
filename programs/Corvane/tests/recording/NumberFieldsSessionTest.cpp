// Every number field of the main window's pages, of its front-end panels
// and of its recording page, typed into as a user types, against the
// simulated processor (full model) and the core's saver: "abc", "0x10",
// nothing and a number out of range, each ended by Return, and then a
// request that goes unanswered (the simulator drops it, or the core is held
// from applying it). After each entry the field shows the value in use
// (the instrument's, read from the simulator, or the saver's) and a word
// says why. Each field's validator is its number guard: the one helper
// every number field judges an entry with.
#include "RecordingTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "CorvaneVexaComboControl.h"
#include "CorvaneVexaFloatControl.h"
#include "NumberFieldGuard.h"
#include "QSDigitalInputTrigger.h"
#include "QSDigitalInputTriggerUI.h"
#include "QSFastSettleControl.h"
#include "Typing.h"

namespace {

using Guard = NumberFieldGuard;

class NumberFields : public RecordingSessionFixture
{
protected:
    // The simulator's value of a float property, as the fields write it.
    QString InstrumentShows(quint32 guid)
    {
        const QJsonObject o = sim.Run(QStringLiteral("get %1 %2").arg((guid >> 16) & 0xFF).arg(guid & 0xFFFF));
        const QByteArray pkt = QByteArray::fromHex(o.value("hex").toString().toLatin1());
        float v = 0.0f;
        if (pkt.size() >= 20)
            std::memcpy(&v, pkt.constData() + 16, 4);
        return QString::number(double(v), 'f', 2);
    }
    bool Drop(const QList<quint32>& guids, bool drop)
    {
        bool ok = true;
        if (!drop)
            return sim.Run(QStringLiteral("change clear")).value("ok").toBool();
        for (quint32 g : guids)
            ok = sim.Run(QStringLiteral("change drop %1 %2").arg((g >> 16) & 0xFF).arg(g & 0xFFFF))
                     .value("ok")
                     .toBool() &&
                 ok;
        return ok;
    }
    VexaRecordingTrialDescriptor* Saver() const { return core->MainFileSaver()->TrialDesc(); }
    // The saver's block held: the core applies no request meanwhile, as a
    // core that hangs (nothing on this thread takes the lock).
    void Hold(bool on)
    {
        if (on)
            held = std::make_unique<std::unique_lock<std::mutex>>(*core->MainFileSaver()->BlockWriteMutex());
        else
            held.reset();
    }
    std::unique_ptr<std::unique_lock<std::mutex>> held;

    static QString HexText(quint16 v)
    {
        return QStringLiteral("0x") + QString::number(v, 16).toUpper().rightJustified(4, QLatin1Char('0'));
    }
};

// One number field: where it is, what it must show, and how its requests
// go unanswered.
struct FieldRow
{
    QString name;
    std::function<QLineEdit*()> open;      // the field, shown
    std::function<QString()> inUse;        // the value in use as the field writes it
    std::function<void(bool)> unanswered;  // true: requests go unanswered
    QString beyond;                        // a number out of range
    QString within;                        // taken, not the value in use
    bool hex = false;                      // "abc" and "0x10" are numbers there, "xyz" is none
};

} // namespace

TEST_F(NumberFields, EveryFieldShowsTheValueInUseAfterEveryEntry)
{
    RecordingWindow* w = Page();
    // The processor's configuration page.
    QTreeWidget* tree = w->InstrumentsForm()->tree_NetworkBrowser;
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return tree->topLevelItem(0) && tree->topLevelItem(0)->child(0); }, 10000));
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    CorvaneProcConfigPage* page = w->mProcConfigPage;
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] { return page->ThresholdMethod() && page->ThresholdLevel() && page->FastSettle(); }, 20000));
    QSFastSettleControl* fs = page->FastSettle();
    ASSERT_GE(fs->DurationCtrls().size(), 2);
    const auto guidsOf = [](const QList<CorvaneVexaPropertyControl*>& ctrls) {
        QList<quint32> guids;
        for (CorvaneVexaPropertyControl* c : ctrls)
            guids << c->PropGUID();
        return guids;
    };
    const auto common = [this](const QList<quint32>& guids) {
        QStringList values;
        for (quint32 g : guids)
            values << InstrumentShows(g);
        values.removeDuplicates();
        return values.size() == 1 ? values.first() : QString();
    };
    const auto threshold = [&](const char* method, CorvaneVexaFloatControl* ctrl) {
        page->ThresholdMethod()->SetCurrentItem(QLatin1String(method));
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return ctrl->isVisible(); }, 5000)) << method;
        return ctrl->ValueControl();
    };
    const auto instrument = [this](quint32 guid) { return [this, guid] { return InstrumentShows(guid); }; };
    const auto dropping = [this](QList<quint32> guids) {
        return [this, guids](bool on) { ASSERT_TRUE(Drop(guids, on)); };
    };
    const auto frontEnd = [](CorvaneVexaPropertyControl* c) { return static_cast<CorvaneVexaFloatControl*>(c); };
    CorvaneVexaFloatControl* level = page->ThresholdLevel();
    CorvaneVexaFloatControl* mult = page->ThresholdMultiplier();
    CorvaneVexaFloatControl* duration = frontEnd(fs->DurationCtrls().first());
    CorvaneVexaFloatControl* stimDuration = frontEnd(fs->StimDurationCtrls().first());
    const QList<quint32> durations = guidsOf(fs->DurationCtrls());
    const QList<quint32> stimDurations = guidsOf(fs->StimDurationCtrls());

    // The recording page's fields, after the instrument's.
    FileSaveUI* panel = nullptr;
    // Its switch on, and on in the saver: the page shows what the saver
    // holds, so a field shown before the saver took the switch hides again
    // for a moment.
    const auto recording = [&](const char* name, const char* box, std::function<bool()> on) {
        return [&, name, box, on]() -> QLineEdit* {
            if (!panel) {
                OpenPage(w);
                panel = w->FileSavePanel();
            }
            if (!panel)
                return nullptr;
            auto* check = panel->findChild<QCheckBox*>(QLatin1String(box));
            if (check && !check->isChecked())
                check->click();
            auto* field = panel->findChild<QLineEdit*>(QLatin1String(name));
            EXPECT_TRUE(TestUtil::WaitUntil([&] { return on() && field && field->isVisible(); }, 10000)) << name;
            return field;
        };
    };
    const auto holding = [this](bool on) { Hold(on); };
    // The trigger options open, start and stop on the parallel input.
    QSDigitalInputTriggerUI* triggers = nullptr;
    const auto trigger = [&](const char* name) {
        return [&, name]() -> QLineEdit* {
            if (!triggers) {
                auto* toggle = panel->findChild<QLabel*>(QStringLiteral("label_DigTrigUiTgl"));
                QTest::mouseClick(toggle, Qt::LeftButton);
                triggers = panel->findChild<QSDigitalInputTriggerUI*>();
            }
            // Start compares all bits with 0, stop with every bit set: a
            // start mask other than 0, or a start value under mask 0xFFFF
            // other than 0xFFFF, keeps the form valid.
            for (int action : {0, 1}) {
                QSDigitalTriggerDesc d = *panel->DigTrig(action);
                d.input = QSDigitalInputTrigger::InputParallel;
                d.parallelMask = 0xFFFF;
                d.parallelCompare = action == 0 ? 0x0000 : 0xFFFF;
                EXPECT_TRUE(panel->RequestDigTrigChange(action, &d));
            }
            auto* field = triggers ? triggers->findChild<QLineEdit*>(QLatin1String(name)) : nullptr;
            const auto shows = [&](const char* start, const QString& text) {
                return triggers->findChild<QLineEdit*>(QLatin1String(start))->text() == text;
            };
            EXPECT_TRUE(TestUtil::WaitUntil(
                [&] {
                    // The saver holds it and the form shows it.
                    return panel->DigTrig(0)->parallelMask == 0xFFFF && panel->DigTrig(0)->parallelCompare == 0 &&
                           panel->DigTrig(1)->parallelCompare == 0xFFFF && triggers->FormIsValid() &&
                           shows("lineEdit_StartTriggerParallelMask", HexText(0xFFFF)) &&
                           shows("lineEdit_StartTriggerParallelCompare", HexText(0)) && field && field->isVisible();
                },
                10000))
                << name;
            return field;
        };
    };
    const auto triggerShows = [&](int action, bool mask) {
        return [&, action, mask] {
            const QSDigitalTriggerDesc* d = panel->DigTrig(action);
            return HexText(mask ? d->parallelMask : d->parallelCompare);
        };
    };

    const QList<FieldRow> rows = {
        {"threshold level", [&] { return threshold("Absolute Level (uV)", level); }, instrument(level->PropGUID()),
         dropping({level->PropGUID()}), "8192", "-40.25"},
        {"threshold multiplier", [&] { return threshold("RMS Multiplier", mult); }, instrument(mult->PropGUID()),
         dropping({mult->PropGUID()}), "21", "-7.25"},
        {"fast-settle time of a front end", [&] { return duration->ValueControl(); },
         instrument(duration->PropGUID()), dropping({duration->PropGUID()}), "101", "2.75"},
        {"fast-settle stimulation time of a front end", [&] { return stimDuration->ValueControl(); },
         instrument(stimDuration->PropGUID()), dropping({stimDuration->PropGUID()}), "101", "3.5"},
        {"fast-settle time of all front ends", [&] { return fs->GlobalDurationEdit(); },
         [&] { return common(durations); }, dropping(durations), "200", "4"},
        {"fast-settle stimulation time of all front ends", [&] { return fs->GlobalStimDurationEdit(); },
         [&] { return common(stimDurations); }, dropping(stimDurations), "200", "4"},
        {"segment size", recording("lineEdit_AutoSegSize", "checkBox_AutoSegEnable",
                                   [&] { return Saver()->autoSegEnabled != 0; }),
         [&] { return QString::number(double(Saver()->autoSegSize), 'f', 2); }, holding, "0", "25"},
        {"stop-after time", recording("lineEdit_AutoStopTime", "checkBox_AutoStopFlag",
                                      [&] { return Saver()->autoStopSec != 0; }),
         [&] { return QString::number(double(FileSaveUI::AutoStopTime(Saver()->autoStopSec)), 'f', 1); }, holding,
         "-5", "45"},
        {"file number", recording("lineEdit_AutoIncrNo", "checkBox_AutoIncrEnable",
                                  [&] { return Saver()->autoIncrEnabled != 0; }),
         [&] { return QStringLiteral("%1").arg(quint32(Saver()->autoIncrNo), 4, 10, QLatin1Char('0')); }, holding,
         "-1", "42"},
        {"start trigger mask", trigger("lineEdit_StartTriggerParallelMask"), triggerShows(0, true), holding,
         "0x10000", "0x00FF", true},
        {"start trigger value", trigger("lineEdit_StartTriggerParallelCompare"), triggerShows(0, false), holding,
         "0x10000", "0x0003", true},
    };

    for (const FieldRow& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        QLineEdit* field = row.open();
        ASSERT_NE(field, nullptr);
        auto* guard = qobject_cast<Guard*>(const_cast<QValidator*>(field->validator()));
        ASSERT_NE(guard, nullptr) << "no number guard";
        // As a user clicks into the field before each entry.
        const auto focus = [&] {
            QApplication::setActiveWindow(field->window());
            field->setFocus(Qt::MouseFocusReason);
            EXPECT_TRUE(TestUtil::WaitUntil([&] { return field->hasFocus(); }, 5000));
        };
        // What the field shows as it is an entry's value (hexadecimal words
        // in either spelling).
        const auto shown = [&] {
            if (!row.hex)
                return field->text();
            const NumberEntry e = guard->Judge();
            return e.IsTaken() ? HexText(quint16(e.value)) : field->text();
        };
        const auto told = [&] {
            QLabel* note = guard->ShownNote();
            return !guard->Message().isEmpty() && note && note->isVisible() && note->text() == guard->Message();
        };
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return shown() == row.inUse(); }, 10000))
            << field->text().toStdString() << " / " << row.inUse().toStdString();

        QStringList entries = {QStringLiteral("abc"), QStringLiteral("0x10"), QString(), row.beyond};
        if (row.hex)
            entries << QStringLiteral("xyz");
        for (const QString& typed : entries) {
            SCOPED_TRACE(typed.toStdString());
            focus();
            TestUtil::TypeOver(field, typed);
            QTest::keyClick(field, Qt::Key_Return);
            if (row.hex && (typed == QLatin1String("abc") || typed == QLatin1String("0x10"))) {
                // A hexadecimal word: taken, and the saver holds it.
                const QString word = HexText(quint16(typed.toUInt(nullptr, 16)));
                EXPECT_TRUE(TestUtil::WaitUntil([&] { return row.inUse() == word; }, 10000))
                    << row.inUse().toStdString();
                EXPECT_EQ(shown(), row.inUse());
                continue;
            }
            EXPECT_TRUE(TestUtil::WaitUntil([&] { return shown() == row.inUse() && told(); }, 10000))
                << field->text().toStdString() << " / " << row.inUse().toStdString() << " / "
                << guard->Message().toStdString();
        }

        // A request that goes unanswered: once given up, the value in use.
        // That value is read once requests go unanswered: a starved core may
        // still be taking the trigger form's requests of the entries before
        // (it publishes at every keystroke).
        row.unanswered(true);
        const QString before = row.inUse();
        focus();
        TestUtil::TypeOver(field, row.within);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return guard->Message().contains(row.within) && told(); },
                                        CorvaneVexaPropertyControl::AnswerWaitMsec + 8000))
            << guard->Message().toStdString();
        EXPECT_EQ(row.inUse(), before);
        EXPECT_EQ(shown(), before);
        row.unanswered(false);
    }
    TestUtil::Screenshot(w, QStringLiteral("number_fields_unanswered"));
}
