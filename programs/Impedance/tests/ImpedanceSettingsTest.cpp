// The impedance program's settings in process, on a catalog of the
// simulator's "impedance" model: what a start makes of an empty or an
// edited settings file (bad values too), the restore switch, what a close
// writes back, the geometry over two starts, the two settings of the
// settings dialog, and the colour-zone dialog over the window's colour
// record.
#include "CapViewer.h"
#include "ImpedanceColorDialog.h"
#include "ImpedanceTestSet.h"
#include "ImpedanceTestSupport.h"
#include "ImpedanceViewer.h"
#include "Screenshot.h"
#include "SettingsDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QTableWidget>

using namespace ImpedanceAppTest;

namespace {

// The fixture puts values into the settings file before a start and reads them back after a close.
// Make(), SettingsPath(), window and prompt are inherited from CatalogWindow.
class ImpedanceSettings : public CatalogWindow
{
protected:
    // QSettings can be neither copied nor moved, so this return relies on C++17's guaranteed
    // elision. Callers chain value() onto the temporary.
    QSettings Stored() const { return QSettings(SettingsPath(), QSettings::IniFormat); }
    // The old file goes first, so keys of an earlier call can't leak into this one. A failed
    // ASSERT leaves just this helper, not the test that called it.
    void Store(const QVariantMap& values)
    {
        QFile::remove(SettingsPath());
        QSettings s(SettingsPath(), QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            s.setValue(it.key(), it.value());
        // sync() forces the write now, so that status() reports a file that could not be written
        // before a window is built on it.
        s.sync();
        ASSERT_EQ(s.status(), QSettings::NoError);
    }
    // Puts the four limits in a fixed order, green, yellow, red, black, so that one comparison
    // covers them and a failure prints all four.
    QList<int> Zones(const ImpedanceColor::ZoneSettings& z)
    {
        return {z.greenZone, z.yellowZone, z.redZone, z.blackZone};
    }
};

// One start: a name, the values stored beforehand, then the state expected afterwards. The rows
// are initialised by position, so a field that is moved or added here has to be matched in the
// table.
struct LoadRow
{
    const char* name;
    QVariantMap stored;
    // Expected ids of the checked buttons, not the stored numbers. The accuracy id also picks the
    // test's cycle count, and the low two bits of the current id are its current index.
    int accuracy, current, scan;
    bool continuous;
    bool warnCancel, warnClear;
    // Null and empty differ here: an empty path is expected to show as empty in the window, yet to
    // be written back as the home folder.
    QString path;  // null: the home folder
    int suffix;
    // In the order of Zones(): green, yellow, red, black.
    QList<int> zones;
    QSize size;
    QPoint pos;
};

TEST_F(ImpedanceSettings, AStartReadsTheStoredValues)
{
    const QList<int> kDefaultZones{0, 50, 100, 1000};
    const QString acc = ImpedanceApp::Key_AccRadioOpt, cur = ImpedanceApp::Key_CurRadioOpt,
                  scan = ImpedanceApp::Key_ScanFormatRadioOpt;
    // Stored numbers need not come back as they are: scan 7 counts as 1, current -3 as 0, while
    // accuracy 9 leaves button 1 checked. Text that is no number reads as 0, not as the default,
    // so the suffix becomes 0 where a missing key gives 2. Zone limits are taken unsorted and
    // unclamped, so 500, -7, 5, 0 stays as it is. A corner off the screens falls back to (25, 25)
    // but keeps the stored 700 x 400 size.
    const LoadRow rows[] = {
        {"empty store", {}, 1, 1, 0, false, true, true, QString(), 2, kDefaultZones, QSize(1350, 800), QPoint(25, 25)},
        {"scan 7", {{scan, 7}}, 1, 1, 1, true, true, true, QString(), 2, kDefaultZones, QSize(1350, 800),
         QPoint(25, 25)},
        {"current -3", {{cur, -3}}, 1, 0, 0, false, true, true, QString(), 2, kDefaultZones, QSize(1350, 800),
         QPoint(25, 25)},
        // No button 4: the hardware check's "100" stays.
        {"current 4", {{cur, 4}, {acc, 9}}, 1, 3, 0, false, true, true, QString(), 2, kDefaultZones,
         QSize(1350, 800), QPoint(25, 25)},
        {"Vond-32 High", {{cur, 6}, {acc, 2}}, 2, 6, 0, false, true, true, QString(), 2, kDefaultZones,
         QSize(1350, 800), QPoint(25, 25)},
        {"not numbers", {{acc, "x"}, {cur, "1.5"}, {scan, "on"}, {ImpedanceApp::Key_AutoSuffix, "ask"},
                         {ImpedanceApp::Key_GreenZone, "g"}},
         0, 0, 0, false, true, true, QString(), 0, {0, 50, 100, 1000}, QSize(1350, 800), QPoint(25, 25)},
        {"flags, path, suffix and zones",
         {{ImpedanceApp::Key_WarnOnCancel, false}, {ImpedanceApp::Key_WarnOnClear, false},
          {ImpedanceApp::Key_SaveDir, "/data/runs/r.txt"}, {ImpedanceApp::Key_AutoSuffix, 1},
          {ImpedanceApp::Key_GreenZone, 5}, {ImpedanceApp::Key_YellowZone, 20}, {ImpedanceApp::Key_RedZone, 40},
          {ImpedanceApp::Key_BlackZone, 400}},
         1, 1, 0, false, false, false, "/data/runs/r.txt", 1, {5, 20, 40, 400}, QSize(1350, 800), QPoint(25, 25)},
        {"zones out of order and an empty path",
         {{ImpedanceApp::Key_GreenZone, 500}, {ImpedanceApp::Key_YellowZone, -7}, {ImpedanceApp::Key_RedZone, 5},
          {ImpedanceApp::Key_BlackZone, 0}, {ImpedanceApp::Key_SaveDir, ""}},
         1, 1, 0, false, true, true, "", 2, {500, -7, 5, 0}, QSize(1350, 800), QPoint(25, 25)},
        {"geometry", {{"KEY_Size", QSize(700, 400)}, {"KEY_TopLeft", QPoint(40, 50)}}, 1, 1, 0, false, true, true,
         QString(), 2, kDefaultZones, QSize(700, 400), QPoint(40, 50)},
        {"a corner on no screen", {{"KEY_Size", QSize(700, 400)}, {"KEY_TopLeft", QPoint(-20000, 90000)}}, 1, 1, 0,
         false, true, true, QString(), 2, kDefaultZones, QSize(700, 400), QPoint(25, 25)},
        {"a size that is none", {{"KEY_Size", "wide"}}, 1, 1, 0, false, true, true, QString(), 2, kDefaultZones,
         QSize(1350, 800), QPoint(25, 25)},
    };
    for (const LoadRow& r : rows) {
        SCOPED_TRACE(r.name);
        // The colour switches are stored, and never taken up.
        QVariantMap stored = r.stored;
        // Both switches are stored as the opposite of what is expected below, so a start that read
        // them would fail in each row.
        stored.insert(ImpedanceApp::Key_OverrideColorization, 1);
        stored.insert(ImpedanceApp::Key_EnableColorization, 0);
        Store(stored);
        Make();
        EXPECT_EQ(window->AccGroup()->checkedId(), r.accuracy);
        EXPECT_EQ(window->CurrGroup()->checkedId(), r.current);
        EXPECT_EQ(window->ScanGroup()->checkedId(), r.scan);
        EXPECT_EQ(window->ContinuousScanning(), r.continuous);
        EXPECT_EQ(window->AskBeforeCancelling(), r.warnCancel);
        EXPECT_EQ(window->AskBeforeClearing(), r.warnClear);
        // isNull() rather than isEmpty(), because the row with a stored empty path expects that
        // empty path here.
        EXPECT_EQ(window->LastSavedPath(), r.path.isNull() ? QDir::homePath() : r.path);
        EXPECT_EQ(window->TextSuffix(), r.suffix);
        const ImpedanceColor::MapColorData& colors = window->Colors();
        EXPECT_EQ(Zones(colors.saved), r.zones);
        EXPECT_FALSE(colors.saved.overrideColor);
        EXPECT_TRUE(colors.saved.enableColorization);
        // A start leaves no pending edit: the working set equals the saved one.
        EXPECT_TRUE(colors.current == colors.saved);
        // The defaults must stay untouched by stored limits, for instance when 5, 20, 40, 400 are
        // loaded.
        EXPECT_EQ(Zones(colors.defaults), kDefaultZones);
        EXPECT_EQ(window->size(), r.size);
        EXPECT_EQ(window->pos(), r.pos);
        // The test set takes the restored options.
        const ::ImpedanceTest* test = window->TestSet()->Test(kGarrit | 1);
        ASSERT_TRUE(test);
        // Ids 4 and up share the index of the id four lower: button 6 gives 6 & 3 = 2, button 3
        // gives 3.
        EXPECT_EQ(test->currIdx, r.current & 3);
        EXPECT_EQ(test->cycles, ImpedanceApp::CycleOpts.value(r.accuracy));
        // A close writes back what it read; an empty path as the home folder.
        ASSERT_TRUE(window->AcceptCloseRequest());
        QSettings after(SettingsPath(), QSettings::IniFormat);
        // Here isEmpty() covers both the null and the empty path.
        EXPECT_EQ(after.value(ImpedanceApp::Key_SaveDir).toString(), r.path.isEmpty() ? QDir::homePath() : r.path);
        // What is written is the state taken up, not the raw input: the row that stored accuracy 9
        // and current 4 finds 1 and 3 in the file.
        EXPECT_EQ(after.value(ImpedanceApp::Key_AccRadioOpt).toInt(), r.accuracy);
        EXPECT_EQ(after.value(ImpedanceApp::Key_CurRadioOpt).toInt(), r.current);
        EXPECT_EQ(after.value(ImpedanceApp::Key_ScanFormatRadioOpt).toInt(), r.scan);
        EXPECT_EQ(after.value(ImpedanceApp::Key_AutoSuffix).toInt(), r.suffix);
        EXPECT_EQ(after.value(ImpedanceApp::Key_YellowZone).toInt(), r.zones[1]);
        // The stored 1 and 0 have been replaced by the window's own state, override off and
        // colorization on.
        EXPECT_EQ(after.value(ImpedanceApp::Key_OverrideColorization).toInt(), 0);
        EXPECT_EQ(after.value(ImpedanceApp::Key_EnableColorization).toInt(), 1);
        // The slash addresses a key inside a group, so this reads the hardware view's entry
        // without beginGroup().
        EXPECT_EQ(after.value(ImpedanceApp::Grp_HwViewSettings + QStringLiteral("/") + HardwareBrowser::Key_MapDirPath)
                      .toString(),
                  QDir::homePath());
        // The old window is gone before the next row replaces the settings file.
        window.reset();
    }
}

TEST_F(ImpedanceSettings, TheRestoreSwitchOffKeepsTheConstructorsValues)
{
    // The values beside the switch differ from what is expected below, so a start that ignored the
    // switch would show up in the checks.
    Store({{"KEY_RestoreSettings", false}, {ImpedanceApp::Key_AccRadioOpt, 2}, {ImpedanceApp::Key_CurRadioOpt, 0},
           {ImpedanceApp::Key_ScanFormatRadioOpt, 1}, {ImpedanceApp::Key_WarnOnClear, false},
           {ImpedanceApp::Key_AutoSuffix, 1}, {ImpedanceApp::Key_RedZone, 70}, {"KEY_Size", QSize(700, 400)}});
    Make();
    // The hardware check's choice, the form's size.
    EXPECT_EQ(CheckedRadios(*window),
              (QStringList{"radioButton_SinglePass", "radio_100nA", "radio_Frq1000Hz", "radio_Medium"}));
    EXPECT_FALSE(window->ContinuousScanning());
    EXPECT_TRUE(window->AskBeforeClearing());
    EXPECT_EQ(window->TextSuffix(), 2);
    EXPECT_EQ(window->LastSavedPath(), QDir::homePath());
    // Not the 1350 x 800 of an empty store: that size belongs to a start with restoring on.
    EXPECT_EQ(window->size(), QSize(981, 488));
    const ImpedanceColor::MapColorData& colors = window->Colors();
    // The stored red limit of 70 reached neither the saved nor the working set.
    EXPECT_TRUE(colors.saved == colors.defaults && colors.current == colors.defaults);
}

TEST_F(ImpedanceSettings, ASecondStartRestoresTheSameGeometry)
{
    Make();
    // The window has to be shown, since the frame's extent isn't known before that.
    window->show();
    window->move(60, 70);
    window->resize(900, 640);
    // Lets the move and resize take effect before the geometry is read.
    QApplication::processEvents();
    // Measured, not assumed to be 60, 70 and 900 x 640, so a window system that adjusts the
    // request doesn't fail the test. The frame includes the window's border, size() doesn't.
    const QRect frame = window->frameGeometry();
    const QSize size = window->size();
    // close() returns false if the window refuses, and then the comparison below would mean
    // nothing.
    ASSERT_TRUE(window->close());
    window.reset();
    Make();
    window->show();
    QApplication::processEvents();
    EXPECT_EQ(window->frameGeometry(), frame);
    EXPECT_EQ(window->size(), size);
    // The layout arguments give way to the stored geometry.
    window.reset();
    Make({}, true, {QStringLiteral("POSITION_TOP_LEFT=300:300"), QStringLiteral("WINDOW_SIZE=400:300")});
    EXPECT_EQ(window->size(), size);
    // For a top-level window pos() includes the frame, so it is compared with the frame's corner
    // and not with that of the client area.
    EXPECT_EQ(window->pos(), frame.topLeft());
}

TEST_F(ImpedanceSettings, TheSettingsDialogShowsBothFlagsEffectiveOnceItCloses)
{
    Make();
    bool seenBefore = false;
    // The answer must be set up before ShowSettingsDialog(), as it runs while that call has the
    // dialog open. It captures by reference, which is fine as the locals outlive the call.
    prompt.AnswerWith([&](QDialog* d) {
        auto* dlg = qobject_cast<SettingsDlg*>(d);
        EXPECT_TRUE(dlg);
        // An explicit test instead of ASSERT_TRUE, whose bare return won't compile in a lambda
        // that returns a value.
        if (!dlg)
            return int(QDialog::Rejected);
        const SettingDesc cancel = dlg->Desc(ImpedanceApp::Key_WarnOnCancel);
        const SettingDesc clear = dlg->Desc(ImpedanceApp::Key_WarnOnClear);
        EXPECT_EQ(cancel.mLabel, QStringLiteral("Show Warning When Canceling Impedance Test"));
        EXPECT_EQ(clear.mLabel, QStringLiteral("Show Warning When Clearing Impedance Test Results"));
        EXPECT_EQ(cancel.mTypeName, QStringLiteral("bool"));
        EXPECT_EQ(clear.mTypeName, QStringLiteral("bool"));
        int boxes = 0;
        for (QCheckBox* box : dlg->findChildren<QCheckBox*>()) {
            // The boxes are found by the settings key they carry as a property, so the check
            // doesn't depend on their order or on other boxes in the dialog.
            const QString key = box->property(SettingsDlg::KeyProperty).toString();
            if (key == ImpedanceApp::Key_WarnOnCancel || key == ImpedanceApp::Key_WarnOnClear) {
                EXPECT_TRUE(box->isChecked());
                // Both flags start as true, so one click turns each off.
                box->click();
                ++boxes;
            }
        }
        // Without this count the loop would pass even if it found no box.
        EXPECT_EQ(boxes, 2);
        // Taken after the clicks but with the dialog still open: both flags must still be on in
        // the window.
        seenBefore = window->AskBeforeCancelling() && window->AskBeforeClearing();
        return int(QDialog::Accepted);
    });
    window->ShowSettingsDialog();
    // Also fails if the answer never ran, since seenBefore starts as false.
    EXPECT_TRUE(seenBefore);
    EXPECT_FALSE(window->AskBeforeCancelling());
    EXPECT_FALSE(window->AskBeforeClearing());

    // In the order cancel, clear, each under its own key.
    QMultiMap<QString, SettingDesc> descs;
    window->GetUserEditableSettings(descs);
    // A QMultiMap sorts by key, so the order comes from the key strings and not from the
    // insertions. keys() repeats duplicates, so a setting entered twice would show as well.
    EXPECT_EQ(descs.keys(), (QStringList{ImpedanceApp::Key_WarnOnCancel, ImpedanceApp::Key_WarnOnClear}));
}

// Adds access to the colour dialog, its fields and the table cell whose colour the dialog changes.
class ImpedanceColorization : public ImpedanceSettings
{
protected:
    // Searches the top-level widgets because the dialog has no parent to look under. A closed
    // dialog that still awaits its deletion is counted too.
    QList<ImpedanceColorDialog*> Dialogs() const
    {
        QList<ImpedanceColorDialog*> dialogs;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<ImpedanceColorDialog*>(w))
                dialogs << d;
        return dialogs;
    }
    // Looks the item up anew at each call, so the tests hold no item pointer across a refresh of
    // the table. The table owns the item.
    QTableWidgetItem* MagnitudeCell(int row)
    {
        return window->Viewer()->Table()->item(row, window->Viewer()->ColumnIndex(ImpedanceViewer::Column::Magnitude));
    }
    // Clicks a button of the dialog's button box.
    static void Press(ImpedanceColorDialog* d, QDialogButtonBox::StandardButton which)
    {
        // click() runs the button's slots before it returns, so after Ok or Cancel the caller
        // should treat the dialog as finished.
        d->findChild<QDialogButtonBox*>()->button(which)->click();
    }
    // setText() emits no editingFinished and clears the modified flag, so both are supplied by
    // hand, the flag after the text and before the signal.
    static void Enter(ImpedanceColorDialog* d, const char* field, const QString& text)
    {
        auto* edit = d->findChild<QLineEdit*>(QLatin1String(field));
        ASSERT_TRUE(edit);
        edit->setText(text);
        edit->setModified(true);  // as typing leaves it
        emit edit->editingFinished();
    }
};

TEST_F(ImpedanceColorization, OneDialogOverTheColourRecordThatRecoloursAtOnce)
{
    Make();
    // Nothing checked: nothing opens.
    window->Form()->pushButton_colorization->click();
    EXPECT_EQ(window->ColorDialog(), nullptr);
    EXPECT_TRUE(Dialogs().isEmpty());

    CheckOnly(*window, {kGarrit});
    // A disc for the first pin's row (without a map the first two cells
    // stand for group and name) and a result of 75 kOhms: yellow to red.
    QTableWidget* table = window->Viewer()->Table();
    ASSERT_GT(table->rowCount(), 0);
    // 75000 ohms shows as "75.00" in the table and lies between the default yellow limit of 50 and
    // red limit of 100.
    ASSERT_TRUE(window->TestSet()->SetResults(kGarrit | 1, 75000.0f, 1.0f));
    window->Viewer()->OnNewTestsResults();
    // Stays -1 if no cell shows the value. The loop ends at the first match.
    int row = -1;
    for (int i = 0; i < table->rowCount() && row < 0; ++i)
        if (MagnitudeCell(i)->text() == QLatin1String("75.00"))
            row = i;
    ASSERT_GE(row, 0);
    const QString disc = table->item(row, 1)->text();
    // The disc takes its name from the row's second cell. Its last four numbers repeat the default
    // zones.
    ASSERT_TRUE(window->Cap()->AddElectrode(disc, 1, 0.0f, 0.0f, 0.01f, 0.02f, 0.02f, 0, 50, 100, 1000));
    // The disc was added after the first refresh, so the results are announced again.
    window->Viewer()->OnNewTestsResults();
    const QColor cellBefore = MagnitudeCell(row)->background().color();

    window->Form()->pushButton_colorization->click();
    ImpedanceColorDialog* dialog = window->ColorDialog();
    ASSERT_TRUE(dialog);
    // With no parent, Qt's object tree won't delete the dialog along with the window; the last
    // test covers that case.
    EXPECT_EQ(dialog->parent(), nullptr);
    EXPECT_TRUE(dialog->isVisible());
    window->Form()->pushButton_colorization->click();
    // A second click must reuse the open dialog, not put another over the same record.
    EXPECT_EQ(window->ColorDialog(), dialog);
    EXPECT_EQ(Dialogs().size(), 1);

    // Colorization of the table off: the cell loses its zone colour at once.
    dialog->findChild<QCheckBox*>(QStringLiteral("checkBox_enableColorization"))->click();
    EXPECT_FALSE(window->Colors().current.enableColorization);
    EXPECT_NE(MagnitudeCell(row)->background().color(), cellBefore);
    // Back on and the disc's limits overridden by a red limit below the
    // result: cell and disc turn red at once.
    dialog->findChild<QCheckBox*>(QStringLiteral("checkBox_enableColorization"))->click();
    dialog->findChild<QCheckBox*>(QStringLiteral("checkBox_overrideColor"))->click();
    // Read after the override is switched on, so the difference found below comes from the new
    // limit alone.
    const QColor discBefore = window->Cap()->Data().electrodes.value(disc).backColor;
    Enter(dialog, "lineEdit_red", QStringLiteral("60"));
    // The edit reaches the working set before OK is pressed.
    ASSERT_EQ(window->Colors().current.redZone, 60);
    TestUtil::Screenshot(dialog, QStringLiteral("impedance_colour_dialog"));
    TestUtil::Screenshot(window.get(), QStringLiteral("impedance_recoloured"));
    const QColor cellRed = MagnitudeCell(row)->background().color();
    EXPECT_NE(cellRed, cellBefore);
    // 75 is now above the red limit of 60 and far below the black one of 1000, which gives full
    // red with no green left.
    EXPECT_EQ(cellRed.red(), 255);
    EXPECT_EQ(cellRed.green(), 0);
    EXPECT_NE(window->Cap()->Data().electrodes.value(disc).backColor, discBefore);

    // Cancel reverts to the saved set and ends the dialog.
    Press(dialog, QDialogButtonBox::Cancel);
    EXPECT_EQ(window->ColorDialog(), nullptr);
    // Undoes the red limit and the override switch together, as the whole record is compared.
    EXPECT_TRUE(window->Colors().current == window->Colors().saved);
    EXPECT_EQ(window->Colors().current.redZone, 100);
    // deleteLater() only posts an event, which processEvents() would not deliver here. Sending it
    // explicitly, for all receivers, destroys the dialog, and the old pointer dangles until it is
    // assigned again below.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Dialogs().isEmpty());

    // A new one; OK keeps the change, the close writes it, and the next
    // start has colorization on again.
    window->Form()->pushButton_colorization->click();
    dialog = window->ColorDialog();
    ASSERT_TRUE(dialog);
    // The new dialog starts from the reverted set with colorization on, so this click turns it
    // off.
    dialog->findChild<QCheckBox*>(QStringLiteral("checkBox_enableColorization"))->click();
    Enter(dialog, "lineEdit_yellow", QStringLiteral("40"));
    Press(dialog, QDialogButtonBox::Ok);
    EXPECT_EQ(window->ColorDialog(), nullptr);
    // OK moved the edits into the saved set, which is what the close then writes.
    EXPECT_FALSE(window->Colors().saved.enableColorization);
    EXPECT_EQ(window->Colors().saved.yellowZone, 40);
    ASSERT_TRUE(window->AcceptCloseRequest());
    EXPECT_EQ(Stored().value(ImpedanceApp::Key_EnableColorization).toInt(), 0);
    EXPECT_EQ(Stored().value(ImpedanceApp::Key_YellowZone).toInt(), 40);
    Make();
    // The stored 0 is passed over at the start, while the yellow limit from the same file is
    // restored.
    EXPECT_TRUE(window->Colors().current.enableColorization);
    EXPECT_EQ(window->Colors().current.yellowZone, 40);
}

TEST_F(ImpedanceColorization, TheWindowDeletesADialogStillOpen)
{
    Make();
    CheckOnly(*window, {kGarrit});
    window->OpenColorizationSettings();
    // A QPointer turns null when its object is destroyed, so it can still be tested after the
    // window is gone.
    QPointer<ImpedanceColorDialog> dialog = window->ColorDialog();
    ASSERT_TRUE(dialog);
    // No events run between this and the check, so the dialog has to be deleted directly; a
    // deleteLater() would leave it alive.
    window.reset();
    EXPECT_TRUE(dialog.isNull());
}

} // namespace
