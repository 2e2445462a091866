// The main window's settings dialog: the rows it offers and their order,
// the synchronisation-form row by processor 1's sync role, and, on a real
// window, what opening it writes and what a change does while it is open.
#include "StyleTestSupport.h"

#include "AbstractCorvaneProcess.h"
#include "CorvaneMainStyle.h"
#include "CorvaneScriptedPrompt.h"
#include "CorvaneTonePlayer.h"  // StandardDialog.h needs the complete type
#include "FileSaver.h"
#include "SettingDesc.h"
#include "SettingsDlg.h"
#include "StandardDialog.h"
#include "TestUtil.h"
#include "VexaCache.h"
#include "VexaPropertyRecords.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

using S = CorvaneMainStyle;

// One row as the user sees it.
struct Row
{
    QString group;
    QString label;
    // Null when the holder cell has no widget or that widget has no layout, so users of a row
    // check it first. The dialog owns the widget: a Row must not be used after its dialog is gone.
    QWidget* control = nullptr;
};

// Reads the dialog back from its layout tree instead of from the descriptions it was built from,
// so the rows come out in the order they are laid out. A dialog without widget_Main, or one with
// no layout on it, gives an empty list.
QList<Row> Rows(QDialog* dialog)
{
    QList<Row> rows;
    auto* main = dialog->findChild<QWidget*>(QStringLiteral("widget_Main"));
    if (!main || !main->layout())
        return rows;
    // The last heading passed: the grid rows that follow belong to it until the next heading
    // replaces it.
    QString group;
    for (int i = 0; i < main->layout()->count(); ++i) {
        QWidget* w = main->layout()->itemAt(i)->widget();
        // A layout item that is no widget gives a null w. qobject_cast takes null and returns
        // null, so such an item falls through to the checks below and adds no row.
        if (auto* heading = qobject_cast<QLabel*>(w)) {
            group = heading->text();
            continue;
        }
        auto* grid = w ? qobject_cast<QGridLayout*>(w->layout()) : nullptr;
        for (int r = 0; grid && r < grid->rowCount(); ++r) {
            // itemAtPosition returns null for an empty cell, and a grid may count rows that hold
            // nothing. A row is taken only when both columns are filled.
            QLayoutItem* label = grid->itemAtPosition(r, 0);
            QLayoutItem* holder = grid->itemAtPosition(r, 1);
            if (!label || !holder)
                continue;
            QWidget* h = holder->widget();
            // The control sits one level down, as the first item in the layout of the holder
            // widget, not in the grid cell itself.
            rows << Row{group, qobject_cast<QLabel*>(label->widget())->text(),
                        h && h->layout() ? h->layout()->itemAt(0)->widget() : nullptr};
        }
    }
    return rows;
}

// Flattens each row to one "group: label" text, for example "Network: IP4 Mode on Restart", so
// that one list comparison checks names, grouping and order together.
QStringList Shown(const QList<Row>& rows)
{
    QStringList shown;
    for (const Row& r : rows)
        shown << r.group + QStringLiteral(": ") + r.label;
    return shown;
}

// Finds a control by the settings key it carries as a property, so a changed label does not break
// the lookup. The search ends at the first match: null means either that no row has the key or
// that its control is not a T.
template <typename T>
T* Control(const QList<Row>& rows, const QString& key)
{
    for (const Row& r : rows)
        if (r.control && r.control->property(SettingsDlg::KeyProperty).toString() == key)
            return qobject_cast<T*>(r.control);
    return nullptr;
}

// 11 rows without the synchronisation form, 12 with it. The groups are in alphabetical order, and
// the five event rows run in the reverse order of kTitles.
QStringList ExpectedRows(bool syncRow)
{
    QStringList rows{
        "Colors: General Color Scheme",
        "Logging: Logging Level",
        "Messages: Show message when [Corvane Network Update] event occurs",
        "Messages: Show message when [Corvane Stream Error] event occurs",
        "Messages: Show message when [Corvane Network Error] event occurs",
        "Messages: Show message when [Corvane Error] event occurs",
        "Messages: Show message when [Invalid Quellspan Software] event occurs",
        "Messages: When Loading Config File, Prompt Before Restoring File Save Settings",
        "Messages: When Loading Config File, Prompt Before Restoring Output Tracking Settings",
        "Network: IP4 Mode on Restart",
    };
    // The synchronisation row comes before the suffix row, so it is added first; the lists are
    // compared in order.
    if (syncRow)
        rows << "Recording: Show Corvane Recording Synchronization Form";
    rows << "Recording: Auto-Segment Suffix";
    return rows;
}

// Each title serves three times: as the name of a show flag in the message dialog, as the settings
// key that stores the flag, and as the text in brackets in the row's label.
const QStringList kTitles{"Invalid Quellspan Software", "Corvane Error", "Corvane Network Error",
                          "Corvane Stream Error", "Corvane Network Update"};

// Every key the dialog offers, as a saved settings file holds them.
void FillSettings(QSettings& s, bool syncForm)
{
    s.setValue("Key_IP4Mode", 0);
    s.setValue("MainWindow/ColorScheme", 1u);
    s.setValue("Instruments/PromptTrackingRestore", true);
    // The one prompt stored as false, so that a check box which ignores its stored value would be
    // noticed.
    s.setValue("Instruments/PromptRecordingRestore", false);
    for (const QString& t : kTitles)
        s.setValue(t, true);
    s.setValue("Key_LoggingThreshold", 2);
    s.setValue("FileSave/AutoSegSuffix", 1);
    // Without the form the key is removed, not just left unset: the SettingsDialog tests fill the
    // same settings object again and again, and a key left there would remain.
    if (syncForm)
        s.setValue("FileSave/ShowSyncForm", true);
    else
        s.remove("FileSave/ShowSyncForm");
}

} // namespace

// The synchronisation row needs both a saved key and a sync role of 1 or 2. The cases leave out
// one condition at a time: role 0 with the key saved gives no row, and neither does role 1 without
// the key.
TEST(SettingsDialogRows, GroupsAndRowsInTheOrderShownWithTheSyncRowByRole)
{
    QTemporaryDir tmp;
    VexaCache cache(QStringLiteral("settingsrows"), 0);
    const struct
    {
        const char* name;
        std::optional<quint8> role;  // none: no descriptor for processor 1
        bool keySaved;
        bool syncRow;
    } cases[] = {
        {"no processor", std::nullopt, true, false}, {"solo", 0, true, false},   {"master", 1, true, true},
        {"slave", 2, true, true},                    {"master, key never saved", 1, false, false},
    };
    for (const auto& c : cases) {
        // A settings file for each case, so no key carries over from the case before.
        QSettings settings(tmp.filePath(QStringLiteral("%1.ini").arg(c.name)), QSettings::IniFormat);
        FillSettings(settings, c.keySaved);
        VexaProcessorDesc desc;
        std::memset(&desc, 0, sizeof desc);
        // The 0 for a missing role is never read by the code under test: in that case the next
        // line passes a null descriptor.
        desc.syncRole = c.role.value_or(0);
        QMultiMap<QString, SettingDesc> groups = CorvaneGUI::SettingsDescriptions(c.role ? &desc : nullptr);
        QMap<QString, QVariant> dialogSettings;
        SettingsDlg dialog(&cache, &settings, groups, dialogSettings, QStringLiteral("Corvane Settings"));
        const QList<Row> rows = Rows(&dialog);
        EXPECT_EQ(Shown(rows), ExpectedRows(c.syncRow)) << c.name;

        // The choices, each set to the stored value.
        auto* level = Control<QComboBox>(rows, "Key_LoggingThreshold");
        ASSERT_NE(level, nullptr);
        // Six levels, so index 5 is the last. The stored level 2 has to come up as "Warnings".
        EXPECT_EQ(level->count(), 6);
        EXPECT_EQ(level->itemText(5), "Dev");
        EXPECT_EQ(level->currentText(), "Warnings");
        auto* scheme = Control<QComboBox>(rows, "MainWindow/ColorScheme");
        ASSERT_NE(scheme, nullptr);
        EXPECT_EQ(scheme->currentText(), "Dark-on-Light");
        EXPECT_EQ(Control<QComboBox>(rows, "Key_IP4Mode")->currentText(), "UDP");
        EXPECT_EQ(Control<QComboBox>(rows, "FileSave/AutoSegSuffix")->currentText(), "Date");
        EXPECT_FALSE(Control<QCheckBox>(rows, "Instruments/PromptRecordingRestore")->isChecked());
        EXPECT_TRUE(Control<QCheckBox>(rows, "Corvane Error")->isChecked());
    }
}

TEST(SettingsDialogRows, DescriptionsCarryTheirTypesAndValues)
{
    // With no processor the Recording group holds a single entry, which makes the
    // value("Recording") lookup at the end unambiguous.
    const QMultiMap<QString, SettingDesc> groups = CorvaneGUI::SettingsDescriptions(nullptr);
    EXPECT_EQ(groups.uniqueKeys(), (QStringList{"Colors", "Logging", "Messages", "Network", "Recording"}));
    const SettingDesc scheme = groups.value("Colors");
    EXPECT_EQ(scheme.mTypeName, "uint");
    // Values and labels are matched by position: 0 is "Light-on-Dark" and 1 is "Dark-on-Light".
    EXPECT_EQ(scheme.mValues, (QList<QVariant>{0u, 1u}));
    EXPECT_EQ(scheme.mValueLabels, (QStringList{"Light-on-Dark", "Dark-on-Light"}));
    const SettingDesc level = groups.value("Logging");
    EXPECT_EQ(level.mKey, AbstractCorvaneProcess::Key_LogThreshold);
    EXPECT_EQ(level.mTypeName, "int");
    EXPECT_EQ(level.mValues, VexaLogger::UserLogLevelsQVariant());
    const SettingDesc network = groups.value("Network");
    EXPECT_EQ(network.mKey, CorvaneCore::Key_IP4ModePrev);
    EXPECT_EQ(network.mValueLabels, (QStringList{"UDP", "TCP"}));
    for (const SettingDesc& d : groups.values("Messages")) {
        EXPECT_EQ(d.mTypeName, "bool") << d.mKey.toStdString();
        EXPECT_EQ(d.mValues, (QList<QVariant>{true, false}));
        EXPECT_EQ(d.mValueLabels, (QStringList{"Yes", "No"}));
    }
    EXPECT_EQ(groups.value("Recording").mKey, FileSaver::FileSaveAutoSegSuffix_KEY);
}

// Runs ShowSettings on a real window without a user: the scripted prompt gets the open dialog,
// runs the test's function on it and returns that function's result as the answer. The window and
// its settings are shared by the suite, so SetUp puts back what the tests change.
class SettingsDialog : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { sWindow = new StyleWindow; }
    static void TearDownTestSuite()
    {
        delete sWindow;
        sWindow = nullptr;
    }
    void SetUp() override
    {
        FillSettings(*Settings(), false);
        // The colour test leaves scheme 0 on the window. Scheme 1 is set again here so that
        // choosing index 0 is a real change whatever the test order.
        Gui()->SetColorScheme(1);
        for (const QString& t : kTitles)
            Gui()->mMsgDlg->SetShowFlag(t, true);
    }
    StyleGUI* Gui() { return sWindow->gui.get(); }
    QSettings* Settings() { return sWindow->settings.get(); }

    static StyleWindow* sWindow;
    CorvaneScriptedPrompt mPrompt;
    // Declared after mPrompt because it holds its address: members are built in this order and
    // destroyed in reverse, so the scope ends while the prompt still exists.
    CorvaneScriptedPrompt::Scope mScope{&mPrompt};
};

StyleWindow* SettingsDialog::sWindow = nullptr;

TEST_F(SettingsDialog, OpeningAndClosingWritesTheFiveShowFlagsAsBools)
{
    // With the keys gone, whatever is found after the call was written by it. One flag is then
    // cleared, so that writing true for all five would fail.
    for (const QString& t : kTitles)
        Settings()->remove(t);
    Gui()->mMsgDlg->SetShowFlag("Corvane Stream Error", false);
    QStringList shown;
    QString style;
    // Copies of the texts are taken while the dialog is open, since it no longer exists when
    // ShowSettings returns.
    mPrompt.AnswerWith([&](QDialog* d) {
        shown = Shown(Rows(d));
        style = d->styleSheet();
        return int(QDialog::Rejected);
    });
    Gui()->ShowSettings();
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().title, "Corvane Settings");
    EXPECT_EQ(mPrompt.Last().className, "SettingsDlg");
    EXPECT_TRUE(mPrompt.Last().dialog.isNull());  // gone with the call
    EXPECT_EQ(shown, ExpectedRows(false));
    EXPECT_EQ(style, S::Dialog(S::RolesFor(1)));
    for (const QString& t : kTitles) {
        const QVariant v = Settings()->value(t);
        // The type is checked apart from the value because toBool() also accepts the string
        // "true".
        EXPECT_EQ(v.userType(), QMetaType::Bool) << t.toStdString();
        EXPECT_EQ(v.toBool(), t != "Corvane Stream Error") << t.toStdString();
    }
}

TEST_F(SettingsDialog, SavingFirstOffersEveryRowOnAFreshSettingsFile)
{
    // The save before the dialog opens writes every key it offers; without
    // a recording panel or a synchronising processor there is no sync row.
    Settings()->clear();
    QStringList shown;
    mPrompt.AnswerWith([&](QDialog* d) {
        shown = Shown(Rows(d));
        return int(QDialog::Rejected);
    });
    Gui()->ShowSettings();
    EXPECT_EQ(shown, ExpectedRows(false));
}

TEST_F(SettingsDialog, ClearedShowFlagShowsClearAndTickingItRestoresIt)
{
    Gui()->mMsgDlg->SetShowFlag("Corvane Network Error", false);
    // Both start at the opposite of what is expected, so the test fails if the function never runs
    // or finds no box.
    bool wasChecked = true;
    bool flagWhileOpen = false;
    mPrompt.AnswerWith([&](QDialog* d) {
        auto* box = Control<QCheckBox>(Rows(d), "Corvane Network Error");
        if (!box)
            return int(QDialog::Rejected);
        // Read before the click, which toggles it.
        wasChecked = box->isChecked();
        box->click();
        // Read before the dialog is answered: the tick has to take effect at once, not on
        // accepting.
        flagWhileOpen = Gui()->mMsgDlg->ShowFlag("Corvane Network Error");
        return int(QDialog::Accepted);
    });
    Gui()->ShowSettings();
    EXPECT_FALSE(wasChecked);
    EXPECT_TRUE(flagWhileOpen);
    EXPECT_TRUE(Gui()->mMsgDlg->ShowFlag("Corvane Network Error"));
    EXPECT_TRUE(Settings()->value("Corvane Network Error").toBool());
}

TEST_F(SettingsDialog, ColourSchemeChoiceRestylesTheWindowAndTheOpenDialog)
{
    QString dialogStyle;
    QString windowStyle;
    QString pagesStyle;
    mPrompt.AnswerWith([&](QDialog* d) {
        auto* combo = Control<QComboBox>(Rows(d), "MainWindow/ColorScheme");
        if (!combo)
            return int(QDialog::Rejected);
        // A combo box signals only a change of index, so this relies on the dialog having opened
        // at index 1.
        combo->setCurrentIndex(0);  // Light-on-Dark
        dialogStyle = d->styleSheet();
        windowStyle = Gui()->styleSheet();
        pagesStyle = Gui()->mUi->widget_Pages->styleSheet();
        return int(QDialog::Accepted);
    });
    Gui()->ShowSettings();
    EXPECT_EQ(Settings()->value("MainWindow/ColorScheme").toUInt(), 0u);
    EXPECT_EQ(dialogStyle.toStdString(), S::Dialog(S::RolesFor(0)).toStdString());
    EXPECT_EQ(windowStyle.toStdString(), S::Join(S::Sections(0)).toStdString());
    EXPECT_EQ(pagesStyle.toStdString(), S::Pages(S::RolesFor(0)).toStdString());
    EXPECT_EQ(Gui()->mColorScheme, 0u);
}

TEST_F(SettingsDialog, DevLoggingLevelReachesTheLoggerWhileTheDialogIsOpen)
{
    // The threshold belongs to the whole process, so it is kept here and put back at the end for
    // the tests that follow.
    const int before = VexaLogger::Threshold();
    bool reached = false;
    mPrompt.AnswerWith([&](QDialog* d) {
        auto* combo = Control<QComboBox>(Rows(d), "Key_LoggingThreshold");
        if (!combo)
            return int(QDialog::Rejected);
        // Looked up by label, so the test does not depend on the position of "Dev" in the list.
        combo->setCurrentIndex(combo->findText("Dev"));
        // The core re-reads the settings on its own thread.
        reached = TestUtil::WaitUntil([] { return VexaLogger::Threshold() == VexaLogger::LOG_DEV; }, 5000);
        return int(QDialog::Accepted);
    });
    Gui()->ShowSettings();
    // EXPECT, not ASSERT: after a failure the test must still go on to restore the threshold.
    EXPECT_TRUE(reached);
    VexaLogger::SetThreshold(VexaLogger::LogLevel(before));
}
