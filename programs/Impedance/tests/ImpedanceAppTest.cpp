// The impedance program's window in process, on catalogs made from the
// simulator's "impedance" model (a front end of every kind the program
// tells apart): the form as built, the window's parts and groups, the
// option buttons and the test set's currents for each selection of front
// ends, models without the wireless front end or with nothing else, and the
// run controls for every state of a run.
#include "BatteryIndicator.h"
#include "CapViewer.h"
#include "CorvaneScriptedPrompt.h"
#include "ElectrodeMap.h"
#include "ImpedanceChecker.h"
#include "ImpedanceTestSet.h"
#include "ImpedanceTestSupport.h"
#include "ImpedanceViewer.h"
#include "VexaCatalogFixture.h"
#include "Screenshot.h"
#include "VexaClient.h"
#include "VexaGlobals.h"

#include <algorithm>
#include <ostream>

#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QHeaderView>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

using namespace ImpedanceAppTest;

namespace {

// The form is set up on a plain QMainWindow, so these are the form's own values before
// ImpedanceApp touches them. Some differ from the finished window on purpose: the title is still
// "MainWindow", and the progress bar stands at 34 where the built window must show 0.
TEST(ImpedanceForm, RightAfterSetupUi)
{
    QMainWindow window;
    Ui_ImpedanceApp ui;
    ui.setupUi(&window);
    EXPECT_EQ(window.objectName(), QStringLiteral("ImpedanceApp"));
    EXPECT_EQ(window.size(), QSize(981, 488));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("MainWindow"));
    EXPECT_EQ(window.menuBar(), ui.menuBar);

    struct Row
    {
        const char* name;
        const char* text;
        const char* tip;
    };
    // Each row gives an object name, its text and its tool tip. The names are looked up as
    // strings, so renaming a widget in the form breaks its row at run time, not at compile time.
    const Row rows[] = {
        {"label_Selection", "Electrode Selection", ""},
        {"label", "Test Parameters", ""},
        {"label_2", "Frequency (Hz)", ""},
        {"radio_Frq1000Hz", "1000", ""},
        {"radio_Frq100Hz", "111 (Vond-32 Only)", ""},
        {"label_3", "Current (nA)", ""},
        {"label_TovikWarningMsg", "* tovik/tovik2: 3 nA only", ""},
        {"label_Tovik2StimWarningMsg", "* tovik2+stim: 10 nA only", ""},
        {"label_Tovik2HVWarningMsg", "<html><head/><body><p>* tovik2 HV: 10 nA only</p></body></html>", ""},
        {"radio_3nA", "3", ""},
        {"radio_10nA", "10", ""},
        {"radio_30nA", "30", ""},
        {"radio_100nA", "100", ""},
        {"radio_CurVond32_Low", "Vond-32 Low", ""},
        {"radio_CurVond32_High", "Vond-32 High", ""},
        {"label_4", "Accuracy", ""},
        {"radio_Fast", "Fast", ""},
        {"radio_Medium", "Medium", ""},
        {"radio_High", "Highest", ""},
        {"label_7", "Scan Format", ""},
        {"radioButton_SinglePass", "Single Pass", ""},
        {"radioButton_Continuous", "Continuous", ""},
        {"label_5", "Impedance Results", ""},
        {"label_6", "complete", ""},
        {"label_Status", "[PAUSED]", ""},
        {"pushButton_colorization", "Colorization", ""},
        {"pushButton_Start", "Start", "Start impedance tests"},
        {"pushButton_Pause", "Pause", "Pause after completing current front end"},
        {"pushButton_Cancel", "Cancel", "Cancel impedance tests"},
        {"label_PauseDetails", "Test will pause after completing current front end", ""},
        {"pushButton_Save", "Save", "Save test results"},
        {"pushButton_Append", "Append", "Append test results to existing file"},
        {"pushButton_Clipboard", "Copy to Clipboard", "Copy test results to clipboard"},
        {"pushButton_Clear", "Clear", "Clear test results"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The rows mix labels, radio buttons and push buttons, so the lookup goes through QWidget
        // and the text is read as a Qt property, which serves all three kinds without a cast.
        QWidget* w = window.findChild<QWidget*>(QLatin1String(r.name));
        // A wrong name yields null, and the pointer is used right below, so the test has to stop
        // here.
        ASSERT_TRUE(w);
        const QString text = w->property("text").toString();
        EXPECT_EQ(text, QString::fromUtf8(r.text));
        EXPECT_EQ(w->toolTip(), QString::fromUtf8(r.tip));
        EXPECT_TRUE(w->isEnabled());
        // isHidden() is true only after an explicit hide. isVisible() would be false for every
        // widget here, because the window is never shown.
        EXPECT_FALSE(w->isHidden());
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(b->minimumHeight(), 20);
        }
    }
    // Collects every checked radio button of the form. Only "1000" starts checked; accuracy,
    // current and scan format have no choice until the window makes one.
    QStringList checked;
    for (QRadioButton* b : window.findChildren<QRadioButton*>())
        if (b->isChecked())
            checked << b->objectName();
    EXPECT_EQ(checked, QStringList{QStringLiteral("radio_Frq1000Hz")});
    EXPECT_EQ(ui.progressBar->value(), 34);
    EXPECT_EQ(ui.pushButton_Clipboard->iconSize(), QSize(12, 12));
    EXPECT_EQ(ui.tabWidget->count(), 2);
    EXPECT_EQ(ui.tabWidget->tabText(0), QStringLiteral("Grid"));
    EXPECT_EQ(ui.tabWidget->tabText(1), QStringLiteral("Map"));
    EXPECT_EQ(ui.tabWidget->currentIndex(), 0);
    EXPECT_FALSE(ui.tabWidget_Map->isEnabled());
    // The places the window fills are empty.
    EXPECT_EQ(ui.widget_HardwareViewContainer->layout()->count(), 0);
    EXPECT_EQ(ui.horizontalLayout_Grid->count(), 0);
    EXPECT_EQ(ui.horizontalLayout_Map->count(), 0);
    EXPECT_EQ(ui.widget_PowerMeter->count(), 0);
    // Each frequency, current and accuracy button alone in its wrapper.
    for (QRadioButton* b : ui.widget_ControlBody->findChildren<QRadioButton*>())
        if (!b->objectName().startsWith(QLatin1String("radioButton_"))) {
            // The search under the parent finds the button itself too, so a count of 1 means it is
            // alone. Qt makes ungrouped radio buttons with the same parent exclude each other; the
            // wrappers prevent that, so "1000" and "111" can be checked together. The two scan
            // format buttons, named radioButton_, are exempt.
            EXPECT_EQ(b->parentWidget()->findChildren<QRadioButton*>().size(), 1) << b->objectName().toStdString();
        }
}

// Adds to the catalog fixture a short way to read which current the test set holds for a front
// end.
class ImpedanceWindow : public CatalogWindow
{
protected:
    // Reads the test of the front end's first pin (id | 1) and takes it for the whole front end.
    // Without such a test it returns -99, an index no expectation uses, so the comparison fails
    // instead of the test crashing on null.
    int CurrentIndex(quint32 frontEnd)
    {
        const ::ImpedanceTest* t = window->TestSet()->Test(frontEnd | 1u);
        return t ? t->currIdx : -99;
    }
};

TEST_F(ImpedanceWindow, BuiltWithItsPartsGroupsAndFirstState)
{
    Make();
    Ui_ImpedanceApp* ui = window->Form();
    EXPECT_EQ(window->Browser()->parentWidget(), ui->widget_HardwareViewContainer);
    EXPECT_EQ(window->Viewer()->parentWidget(), ui->tabWidget_Grid);
    EXPECT_EQ(window->Cap()->parentWidget(), ui->tabWidget_Map);
    EXPECT_EQ(ui->horizontalLayout_Grid->indexOf(window->Viewer()), 0);
    EXPECT_EQ(ui->horizontalLayout_Map->indexOf(window->Cap()), 0);
    // Both pointers are used in the next two lines, so a null one must end the test here.
    ASSERT_TRUE(window->InternalBattery() && window->ExternalBattery());
    EXPECT_FALSE(window->InternalBattery()->IsExternal());
    EXPECT_TRUE(window->ExternalBattery()->IsExternal());
    EXPECT_TRUE(window->Checker());
    EXPECT_EQ(window->Checker()->Status(), 0);
    // Without a QObject parent the checker is not deleted along with the window's children; its
    // lifetime has to be handled explicitly.
    EXPECT_FALSE(window->Checker()->parent());

    // The groups and their ids; "111" belongs to none.
    const QList<QPair<QButtonGroup*, QList<QPair<QAbstractButton*, int>>>> groups = {
        {window->FreqGroup(), {{ui->radio_Frq1000Hz, 0}}},
        {window->CurrGroup(),
         {{ui->radio_3nA, 0}, {ui->radio_10nA, 1}, {ui->radio_30nA, 2}, {ui->radio_100nA, 3},
          {ui->radio_CurVond32_Low, 5}, {ui->radio_CurVond32_High, 6}}},
        {window->AccGroup(), {{ui->radio_Fast, 0}, {ui->radio_Medium, 1}, {ui->radio_High, 2}}},
        {window->ScanGroup(), {{ui->radioButton_SinglePass, 0}, {ui->radioButton_Continuous, 1}}},
    };
    // Comparing the size as well as each id makes the lists exact: an extra button fails the
    // count, and one outside the group has id -1. The current ids run 0 to 3, then 5 and 6, with
    // no button at 4.
    for (const auto& g : groups) {
        EXPECT_TRUE(g.first->exclusive());
        EXPECT_EQ(g.first->buttons().size(), g.second.size());
        for (const auto& b : g.second)
            EXPECT_EQ(g.first->id(b.first), b.second) << b.first->objectName().toStdString();
    }
    // Being in no group, "111" is neither cleared by nor clears "1000". The selection with vond-32
    // and a standard front end relies on this, as it expects both checked.
    EXPECT_EQ(ui->radio_Frq100Hz->group(), nullptr);

    // The first hardware check's standard choice, then the settings'
    // defaults (current "10"): single pass, no notes.
    EXPECT_EQ(CheckedRadios(*window),
              (QStringList{"radioButton_SinglePass", "radio_10nA", "radio_Frq1000Hz", "radio_Medium"}));
    for (QLabel* note : {ui->label_TovikWarningMsg, ui->label_Tovik2StimWarningMsg, ui->label_Tovik2HVWarningMsg})
        EXPECT_TRUE(note->isHidden()) << note->objectName().toStdString();
    EXPECT_EQ(HiddenRadios(*window), QStringList());
    EXPECT_FALSE(ui->tabWidget->isTabEnabled(1));
    EXPECT_TRUE(ui->widget_ControlAndResults->isEnabled());
    // No test is enabled yet, so there is nothing to start, the same outcome as the "idle without
    // tests" row of the run controls.
    EXPECT_FALSE(ui->pushButton_Start->isEnabled());
    EXPECT_TRUE(ui->widget_ProgressContainer->isHidden());
    EXPECT_EQ(ui->progressBar->value(), 0);

    // One test per capable pin, none enabled, with the checked options and
    // the tovik kinds' own currents.
    ImpedanceTestSet* set = window->TestSet();
    ASSERT_TRUE(set);
    // The window is the test set's QObject parent and deletes it with its other children.
    EXPECT_EQ(set->parent(), window.get());
    EXPECT_EQ(set->EnabledTestCount(), 0);
    for (quint32 fe : kFrontEnds)
        EXPECT_TRUE(set->ContainsTest(fe | 32u));
    EXPECT_EQ(set->Test(kGarrit | 1)->freqIdx, 0);
    // 100 cycles belong to "Medium", the accuracy checked at the start; the click on "Fast"
    // further down brings them to 30.
    EXPECT_EQ(set->Test(kGarrit | 1)->cycles, 100);
    // The checked "10" has id 1, and the standard front end follows it. Tovik stays at 0, which is
    // 3 nA, whatever button is checked, and the stim kind stays at 1, which is 10 nA.
    EXPECT_EQ(CurrentIndex(kGarrit), 1);
    EXPECT_EQ(CurrentIndex(kTovik), 0);
    EXPECT_EQ(CurrentIndex(kStim), 1);

    // The colour record holds its defaults; packets handed to the window
    // change nothing.
    const ImpedanceColor::ZoneSettings& zones = window->Colors().current;
    EXPECT_EQ(QList<int>({zones.greenZone, zones.yellowZone, zones.redZone, zones.blackZone}),
              QList<int>({0, 50, 100, 1000}));
    EXPECT_TRUE(zones == window->Colors().defaults && zones == window->Colors().saved);
    // A zeroed buffer stands in for a packet. Both handlers must return false, and the four
    // checked buttons must still be there afterwards.
    QByteArray packet(64, 0);
    EXPECT_FALSE(window->HandleConfigReq(reinterpret_cast<VexaConfigPacket*>(packet.data())));
    EXPECT_FALSE(window->HandleConfigAck(reinterpret_cast<VexaConfigPacket*>(packet.data())));
    EXPECT_EQ(CheckedRadios(*window).size(), 4);

    // Clicks on the groups set the test set.
    ui->radio_Fast->click();
    EXPECT_EQ(set->Test(kGarrit | 1)->cycles, 30);
    ui->radio_CurVond32_High->click();
    // A Vond-32 button's id is not used as the index for a standard front end: "High" has id 6 but
    // gives index 2, and "Low" has id 5 but gives index 1.
    EXPECT_EQ(CurrentIndex(kGarrit), 2);
    ui->radio_CurVond32_Low->click();
    EXPECT_EQ(CurrentIndex(kGarrit), 1);
    ui->radioButton_Continuous->click();
    EXPECT_TRUE(window->ContinuousScanning());
    ui->radioButton_SinglePass->click();
    EXPECT_FALSE(window->ContinuousScanning());
    // "111" is no part of the frequency choice.
    ui->radio_Frq100Hz->click();
    EXPECT_TRUE(ui->radio_Frq1000Hz->isChecked());
    EXPECT_EQ(window->FreqGroup()->checkedId(), 0);

    // No run: closes at once.
    EXPECT_TRUE(window->AcceptCloseRequest());
    // The script counted no question, so closing without a run must not ask the user anything.
    EXPECT_EQ(prompt.Count(), 0);
}

// At the window's default size, which a 1600 x 900 screen holds with its
// frame, every column of the results table lies inside the table's
// viewport, also with an electrode map (three columns more) in use.
TEST_F(ImpedanceWindow, EveryResultColumnIsInSightAtTheDefaultSize)
{
    Make();
    ASSERT_EQ(window->size(), ImpedanceApp::DefaultSize);
    // Leaves 20 pixels in width and 60 in height for the window frame.
    EXPECT_LE(ImpedanceApp::DefaultSize.width() + 20, 1600);
    EXPECT_LE(ImpedanceApp::DefaultSize.height() + 60, 900);
    // The window must really be shown: column positions, viewport width and scroll bar visibility
    // mean little before Qt has laid the widgets out.
    window->show();
    CheckOnly(*window, {kGarrit, kTovik});
    QTemporaryDir dir;
    const QString map = dir.filePath(QStringLiteral("cap.map"));
    ASSERT_TRUE(HwBrowserTest::WriteMap(map, {"A.1.1; Cap.E9;", "A.1.2; Cap.E18;", "A.2.3; Electrodes.E107;"}));
    // The pass without a map has to come first, since the map loaded in the second pass stays
    // loaded.
    for (bool withMap : {false, true}) {
        SCOPED_TRACE(withMap ? "with a map" : "without a map");
        if (withMap) {
            window->Browser()->LoadMap(new ElectrodeMap(window->Client(), map));
            // The clicks below take their items from ElecItems(), so the map view has to be the
            // current one before they are sent.
            ASSERT_EQ(window->Browser()->CurrentView(), 1);
            for (quint32 pin : {kGarrit | 1, kTovik | 3})
                HwBrowserTest::Click(window->Browser()->ElecItems().value(pin)->parent());
        }
        // The widest results: a code and a magnitude of seven digits.
        ASSERT_TRUE(window->TestSet()->SetResults(kGarrit | 1, ImpedanceColor::FromBits(0x7F7F0001u), 0.0f));
        // Seven digits before the decimals, and a negative second value with one decimal, make
        // these cells about as wide as results get.
        ASSERT_TRUE(window->TestSet()->SetResults(kGarrit | 2, 1234567.0f, -178.4f));
        window->Viewer()->OnNewTestsResults();
        // Refilling the table posts layout work to the event queue. It has to be delivered before
        // the widths are read, or the checks would measure the old layout.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QTableWidget* table = window->Viewer()->Table();
        ASSERT_EQ(table->columnCount(), withMap ? 9 : 6);
        // Without a map there is a row for each enabled pin, two front ends of 32 pins making 64.
        // With the map only the three electrodes written to the file are listed.
        ASSERT_EQ(table->rowCount(), withMap ? 3 : 64);
        const QHeaderView* header = table->horizontalHeader();
        // The viewport excludes the table's frame, its row header and a vertical scroll bar, so
        // this is the width the columns really have.
        const int viewport = table->viewport()->width();
        bool wraps = false;
        for (int c = 0; c < table->columnCount(); ++c) {
            const QString title = table->horizontalHeaderItem(c)->text();
            // The position is relative to the viewport and goes negative once a column is scrolled
            // out to the left. Together with the right edge checked next, it puts the whole column
            // in sight.
            EXPECT_GE(header->sectionViewportPosition(c), 0) << title.toStdString();
            EXPECT_LE(header->sectionViewportPosition(c) + header->sectionSize(c), viewport)
                << title.toStdString() << " of " << viewport;
            // Wide enough for its cells and each word of its title, which
            // wraps onto a second line where the column is narrower.
            const QFontMetrics titleFont(table->horizontalHeaderItem(c)->font());
            for (const QString& word : title.split(QLatin1Char(' ')))
                EXPECT_GT(header->sectionSize(c), titleFont.horizontalAdvance(word)) << title.toStdString();
            // A section narrower than its size hint cannot hold its title on one line, so the
            // header must be at least two lines high or the second line would be cut off.
            if (header->sectionSize(c) < header->sectionSizeHint(c)) {
                EXPECT_GE(header->height(), 2 * titleFont.height()) << title.toStdString();
            }
            // One narrow column is enough to set this for the whole header. It is expected with
            // the nine columns of the map and not with six.
            wraps = wraps || header->sectionSize(c) < header->sectionSizeHint(c);
            // The widest text is measured over all rows. Cells without an item are skipped, as
            // item() returns null for them.
            int widest = 0;
            for (int row = 0; row < table->rowCount(); ++row)
                if (const QTableWidgetItem* item = table->item(row, c))
                    widest = std::max(widest, table->fontMetrics().horizontalAdvance(item->text()));
            EXPECT_GT(header->sectionSize(c), widest) << title.toStdString();
        }
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
        // Titles on one line take one line.
        EXPECT_EQ(wraps, withMap);
        if (!wraps) {
            EXPECT_LT(header->height(), 2 * QFontMetrics(table->horizontalHeaderItem(0)->font()).height());
        }
        TestUtil::Screenshot(window.get(), withMap ? QStringLiteral("impedance_columns_map") : QStringLiteral("impedance_columns"));
    }
}

TEST_F(ImpedanceWindow, WithoutFrontEndsTheResultsSideStaysDisabled)
{
    // With no front ends there is no test set at all: TestSet() is null, so code that reaches
    // tests through it has to check first.
    Make({}, false);
    EXPECT_FALSE(window->Form()->widget_ControlAndResults->isEnabled());
    EXPECT_EQ(window->TestSet(), nullptr);
    EXPECT_TRUE(window->Browser()->Pins().isEmpty());
    // Nothing to close for.
    EXPECT_TRUE(window->AcceptCloseRequest());
}

// One selection of front ends and what the window must show for it. The rows are filled by
// position, so a field added or moved here must be added or moved in each of them.
struct SelectionRow
{
    const char* name;
    QList<quint32> checked;
    QStringList notes;  // visible
    bool currentForm;   // enabled, and the current group exclusive
    QStringList radios; // checked
    QList<QPair<quint32, int>> currents;  // front end -> the test set's current index
};

TEST_F(ImpedanceWindow, SelectionsSetTheOptionsAndTheCurrents)
{
    Make();
    const QString tovikNote = QStringLiteral("label_TovikWarningMsg");
    const QString stimNote = QStringLiteral("label_Tovik2StimWarningMsg");
    const QString hvNote = QStringLiteral("label_Tovik2HVWarningMsg");
    const QString single = QStringLiteral("radioButton_SinglePass");
    // The currents also cover front ends that are not checked: with tovik and garrit checked,
    // garrit follows "100" (index 3), tovik stays at 0 and the unchecked HV kind at 1. With only
    // tovik kinds checked, neither frequency button is.
    const SelectionRow rows[] = {
        {"tovik and tovik2", {kTovik, kTovik2}, {tovikNote}, false, {single, "radio_3nA", "radio_Medium"},
         {{kTovik, 0}, {kTovik2, 0}, {kGarrit, 0}, {kStim, 1}}},
        {"tovik alone", {kTovik}, {tovikNote}, false, {single, "radio_3nA", "radio_Medium"}, {{kTovik, 0}}},
        {"tovik2+stim alone", {kStim}, {stimNote}, false,
         {single, "radio_10nA", "radio_Frq1000Hz", "radio_Medium"}, {{kStim, 1}, {kGarrit, 1}, {kTovik, 0}}},
        {"tovik2 HV alone", {kHighVolt}, {hvNote}, false,
         {single, "radio_10nA", "radio_Frq1000Hz", "radio_Medium"}, {{kHighVolt, 1}}},
        {"tovik with tovik2+stim", {kTovik, kStim}, {tovikNote, stimNote}, false,
         {single, "radio_10nA", "radio_Frq1000Hz", "radio_Medium"}, {{kTovik, 0}, {kStim, 1}}},
        {"tovik with a standard front end", {kTovik, kGarrit}, {tovikNote}, true,
         {single, "radio_100nA", "radio_Frq1000Hz", "radio_Medium"}, {{kGarrit, 3}, {kTovik, 0}, {kHighVolt, 1}}},
        {"vond-32 alone", {kVond}, {}, true,
         {single, "radio_CurVond32_Low", "radio_Frq100Hz", "radio_Medium"}, {{kVond, 1}, {kGarrit, 1}}},
        {"vond-32 with a standard front end", {kVond, kGarrit}, {}, true,
         {single, "radio_CurVond32_Low", "radio_Frq1000Hz", "radio_Frq100Hz", "radio_Medium"}, {{kGarrit, 1}}},
        {"nothing", {}, {}, true, {single, "radio_100nA", "radio_Frq1000Hz", "radio_Medium"},
         {{kGarrit, 3}, {kVond, 3}, {kTovik2, 0}, {kHighVolt, 1}}},
    };
    Ui_ImpedanceApp* ui = window->Form();
    for (const SelectionRow& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row starts from the empty selection. A current can survive a change of selection,
        // as the end of this test shows, so without this step a row's result would depend on the
        // row before it.
        CheckOnly(*window, {});
        CheckOnly(*window, r.checked);
        QStringList notes;
        for (QLabel* note : {ui->label_TovikWarningMsg, ui->label_Tovik2StimWarningMsg, ui->label_Tovik2HVWarningMsg})
            if (!note->isHidden())
                notes << note->objectName();
        EXPECT_EQ(notes, r.notes);
        EXPECT_EQ(ui->widget_CurrentForm->isEnabled(), r.currentForm);
        // The current group is exclusive exactly while its part of the form is enabled.
        EXPECT_EQ(window->CurrGroup()->exclusive(), r.currentForm);
        // The names are compared in sorted order, so the rows may list them in any order; the copy
        // is sorted because the rows are const.
        QStringList radios = r.radios;
        radios.sort();
        EXPECT_EQ(CheckedRadios(*window), radios);
        EXPECT_EQ(HiddenRadios(*window), QStringList());
        for (const auto& c : r.currents)
            EXPECT_EQ(CurrentIndex(c.first), c.second) << std::hex << c.first;
        // Every checked front end brings 32 tests: two give 64, and none gives 0, which also keeps
        // Start disabled.
        EXPECT_EQ(window->TestSet()->EnabledTestCount(), 32 * r.checked.size());
        EXPECT_EQ(ui->pushButton_Start->isEnabled(), !r.checked.isEmpty());
    }

    // From the wireless front end with "Vond-32 High" clicked to a standard
    // one: both Vond-32 buttons and "111" unchecked, "1000" and "100" checked.
    CheckOnly(*window, {kVond});
    ui->radio_CurVond32_High->click();
    // If the click had not taken, the check after the change would pass without proving that
    // "Vond-32 High" gets cleared.
    ASSERT_TRUE(ui->radio_CurVond32_High->isChecked());
    CheckOnly(*window, {kGarrit});
    EXPECT_EQ(CheckedRadios(*window), (QStringList{single, "radio_100nA", "radio_Frq1000Hz", "radio_Medium"}));
    // A current the user picked stays when the selection changes.
    ui->radio_30nA->click();
    CheckOnly(*window, {kGarrit, kHighVolt});
    EXPECT_TRUE(ui->radio_30nA->isChecked());
    // Garrit follows the picked "30" (index 2), while the HV kind keeps its own 10 nA (index 1)
    // although both are checked.
    EXPECT_EQ(CurrentIndex(kGarrit), 2);
    EXPECT_EQ(CurrentIndex(kHighVolt), 1);
}

TEST_F(ImpedanceWindow, WithoutTheWirelessFrontEndItsButtonsAreHidden)
{
    Make({1, 3}, false);
    EXPECT_EQ(HiddenRadios(*window),
              (QStringList{"radio_CurVond32_High", "radio_CurVond32_Low", "radio_Frq100Hz"}));
}

TEST_F(ImpedanceWindow, WithOnlyTheWirelessFrontEndTheStandardButtonsAreHidden)
{
    // Hidden does not mean unchecked: "10" and "1000" are among the hidden buttons here and still
    // count as checked until the wireless front end is selected.
    Make({13}, false);
    EXPECT_EQ(HiddenRadios(*window), (QStringList{"radio_100nA", "radio_10nA", "radio_30nA", "radio_3nA",
                                                  "radio_Frq1000Hz"}));
    // Nothing checked and no standard front end: the form's "1000" stays;
    // the hardware check picks no current, the settings' default does.
    EXPECT_EQ(CheckedRadios(*window),
              (QStringList{"radioButton_SinglePass", "radio_10nA", "radio_Frq1000Hz", "radio_Medium"}));
    CheckOnly(*window, {kVond});
    EXPECT_EQ(CheckedRadios(*window),
              (QStringList{"radioButton_SinglePass", "radio_CurVond32_Low", "radio_Frq100Hz", "radio_Medium"}));
}

// ControlsFor is called without a window: it works out the controls from its arguments alone, so
// states that are hard to reach in a real run can be listed as rows.
TEST(ImpedanceRunControls, EveryStateOfARun)
{
    struct Row
    {
        const char* name;
        int status;
        bool paused, continuous, active, hold;
        int enabledTests;
        // start, pause, cancel, hide pause note, progress shown, status shown, results
        bool start, pause, cancel, hideNote, progressShown, statusShown, results;
        const char* statusText;
        const char* pauseText;
    };
    // The number of enabled tests decides Start in the idle rows, where 0 and -1 (the set could
    // not be locked) both keep it off. A finished run allows Start even with 0, unless it is held.
    // The status text is checked even where the label is hidden, so "running" still expects
    // "[Canceled]".
    const Row rows[] = {
        {"idle with tests", 0, false, false, false, false, 5, true, false, false, true, false, true, false,
         "[Canceled]", "Pause"},
        {"idle without tests", 0, false, false, false, false, 0, false, false, false, true, false, true, false,
         "[Canceled]", "Pause"},
        {"idle, set not lockable", 0, false, false, false, false, -1, false, false, false, true, false, true, false,
         "[Canceled]", "Pause"},
        {"start requested", 1, false, false, false, false, 5, true, false, false, true, true, true, false,
         "[NotStarted]", "Pause"},
        {"paused", 2, true, false, false, false, 5, false, true, false, false, true, true, false, "[Paused]",
         "UnPause"},
        {"running", 3, false, false, false, false, 5, false, true, true, false, true, false, false, "[Canceled]",
         "Pause"},
        {"ended early", 4, false, false, false, false, 0, true, false, false, true, true, true, true, "[Canceled]",
         "Pause"},
        {"finished", 5, false, false, false, false, 0, true, false, false, true, true, false, true, "[Canceled]",
         "Pause"},
        {"finished, held", 5, false, false, false, true, 5, false, false, false, true, true, false, false,
         "[Canceled]", "Pause"},
        {"continuous run between passes", 5, false, true, true, false, 5, false, false, true, true, true, false,
         false, "", "Pause"},
        {"continuous run measuring", 3, false, true, true, false, 5, false, false, true, false, true, false, false,
         "", "Pause"},
        {"continuous run cancelled", 4, false, true, false, false, 5, true, false, false, true, true, true, true,
         "[Canceled]", "Pause"},
        {"continuous, still measuring after a cancel", 3, false, true, false, false, 5, false, true, true, false,
         true, false, true, "[Canceled]", "Pause"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        int asked = 0;
        const ImpedanceApp::TestControls c = ImpedanceApp::ControlsFor(
            r.status, r.paused, 0.5f, r.continuous, r.active, r.hold, [&] {
                // Counts the calls, because the number of enabled tests is to be asked for at most
                // once per evaluation, and not at all where the state alone decides.
                ++asked;
                return r.enabledTests;
            });
        EXPECT_EQ(c.startEnabled, r.start);
        EXPECT_EQ(c.pauseEnabled, r.pause);
        EXPECT_EQ(c.cancelEnabled, r.cancel);
        EXPECT_EQ(c.hidePauseDetails, r.hideNote);
        EXPECT_EQ(c.progressVisible, r.progressShown);
        EXPECT_EQ(c.statusVisible, r.statusShown);
        EXPECT_EQ(c.resultsEnabled, r.results);
        EXPECT_EQ(c.statusText, QLatin1String(r.statusText));
        EXPECT_EQ(c.pauseText, QLatin1String(r.pauseText));
        // Every row passes a progress of 0.5, which must come out as 50 percent in any state.
        EXPECT_EQ(c.progress, 50);
        EXPECT_LE(asked, 1);
    }
    // Truncated, never rounded up to a finished run.
    EXPECT_EQ(ImpedanceApp::ControlsFor(3, false, 0.999f, false, false, false, nullptr).progress, 99);
    // Only a full 1.0 gives 100; 0.999 is 99.9 percent and is cut to 99. The null counter shows
    // that running and finished states get by without a count.
    EXPECT_EQ(ImpedanceApp::ControlsFor(5, false, 1.0f, false, false, false, nullptr).progress, 100);
}

} // namespace
