// The preferences form: the overview page with its five categories, the
// user page, Close accepting, nothing else connected, and retranslation.
#include "DialogCorvanePreferences.h"
#include "Ui_DialogCorvanePreferences.h"

#include <QApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

// Checks the dialog through the widget pointers that Form() returns, with a new parentless dialog
// on the stack in each test, so no widget state passes between tests. The first test only reads
// what construction leaves behind, the second clicks buttons and watches the accepted signal and
// the visibility, and the third overwrites texts and sends an event that must restore them. A
// QApplication has to exist before a test runs, since Qt widgets cannot be built without one.
TEST(PreferencesDialog, OverviewWithFiveCategories)
{
    DialogCorvanePreferences dialog(nullptr);
    Ui_DialogCorvanePreferences* ui = dialog.Form();
    EXPECT_EQ(dialog.objectName(), QStringLiteral("DialogCorvanePreferences"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Corvane Preferences"));
    EXPECT_EQ(dialog.size(), QSize(773, 604));
    EXPECT_EQ(dialog.windowModality(), Qt::NonModal);
    EXPECT_EQ(ui->stackedWidget_AllSettingPages->count(), 6);
    EXPECT_EQ(ui->stackedWidget_AllSettingPages->currentWidget(), ui->stacked_SettingsAllOptions);
    // Page order matters, not just presence: the loop compares the name at each index, so
    // reordering pages in the form fails here even though the count stays 6.
    const QStringList pages = {QStringLiteral("stacked_SettingsAllOptions"), QStringLiteral("stacked_SettingsRootColors"),
                               QStringLiteral("stacked_SettingsRootMimalViewContents"), QStringLiteral("stacked_SettingSecurity"),
                               QStringLiteral("stacked_SettingsUsers"), QStringLiteral("stacked_SettingsRootGeneral")};
    for (int i = 0; i < pages.size(); ++i)
        EXPECT_EQ(ui->stackedWidget_AllSettingPages->widget(i)->objectName(), pages[i]);
    EXPECT_EQ(ui->listWidget->count(), 0);
    EXPECT_EQ(ui->listWidget_2->count(), 0);
    // Equal minimum and maximum pin the list at 200 pixels, so a layout cannot stretch or shrink
    // it.
    EXPECT_EQ(ui->listWidget->minimumWidth(), 200);
    EXPECT_EQ(ui->listWidget->maximumWidth(), 200);

    // Each row pairs a category panel with the number of buttons expected in it, 12 in all. A
    // button added to a panel needs its row changed too.
    const struct { QWidget* panel; int buttons; } panels[] = {
        {ui->widget_RootSettings, 5}, {ui->widget_InstrumentSettings, 3}, {ui->widget_ApplicationSettings, 1},
        {ui->widget_DataStorageSettings, 2}, {ui->widget_ExperimentSettings, 1}};
    for (const auto& row : panels) {
        EXPECT_EQ(row.panel->minimumHeight(), 95);
        // The search is recursive, so buttons nested in inner containers count as well.
        const QList<QPushButton*> buttons = row.panel->findChildren<QPushButton*>();
        EXPECT_EQ(buttons.size(), row.buttons) << row.panel->objectName().toStdString();
        for (QPushButton* b : buttons) {
            EXPECT_TRUE(b->isFlat());
            EXPECT_TRUE(b->text().isEmpty());
            EXPECT_EQ(b->iconSize(), QSize(40, 40));
            // An icon whose image file cannot be loaded gives a null pixmap, so this catches a
            // missing or renamed resource.
            EXPECT_FALSE(b->icon().pixmap(40, 40).isNull()) << b->objectName().toStdString();
        }
        const bool last = row.panel == ui->widget_ExperimentSettings;
        // The bottom border separates a panel from the next one: expected on the first four rows,
        // and absent on widget_ExperimentSettings.
        EXPECT_EQ(row.panel->styleSheet().contains(QStringLiteral("border-bottom")), !last);
    }
    EXPECT_EQ(ui->label_PreferencesRootMinimalView->text(), QStringLiteral("Minmal View"));
    EXPECT_EQ(ui->label_PreferencesRootMinimalView->minimumWidth(), 90);
    EXPECT_EQ(ui->label_PreferencesRootMinimalView->maximumWidth(), 90);
    EXPECT_TRUE(ui->label_PreferencesRootMinimalView->wordWrap());
    EXPECT_EQ(ui->label_PreferencesStorageRemote->text(), QStringLiteral("Remote Storage"));
    for (QPushButton* b : {ui->pushButton_PreferencesRootUsers_2, ui->pushButton_PreferencesRootUsers_3,
                           ui->pushButton_PreferencesRootUsers_4, ui->pushButton_PreferencesRootUsers_5}) {
        EXPECT_EQ(b->minimumSize(), QSize(28, 28));
        EXPECT_EQ(b->maximumSize(), QSize(28, 28));
        EXPECT_FALSE(b->isFlat());
        EXPECT_EQ(b->iconSize(), QSize(22, 22));
    }
    EXPECT_EQ(ui->pushButton_2->text(), QStringLiteral("Apply"));
    EXPECT_EQ(ui->pushButton_PreferencesShowAll->text(), QStringLiteral("Show All"));
}

TEST(PreferencesDialog, CloseAcceptsAndNothingElseActs)
{
    DialogCorvanePreferences dialog(nullptr);
    Ui_DialogCorvanePreferences* ui = dialog.Form();
    dialog.ConnectSignalsAndSlots();   // the same connection, not a second one
    dialog.FinishUiSetup();
    // The spy starts before the first click, so its count covers the whole test: 0 after the other
    // buttons, then 1 after Close.
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.show();
    for (QPushButton* b : {ui->pushButton_2, ui->pushButton_PreferencesShowAll, ui->pushButton_PreferencesRootUsers,
                           ui->pushButton_PreferencesInstrumentsHotSwap, ui->pushButton_PreferencesRootUsers_2,
                           ui->pushButton_PreferencesRootUsers_5})
        b->click();
    // Runs events the clicks may have queued, so a delayed reaction shows up in the checks below.
    QApplication::processEvents();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(ui->stackedWidget_AllSettingPages->currentIndex(), 0);
    EXPECT_EQ(ui->listWidget->count(), 0);
    EXPECT_EQ(accepted.count(), 0);

    ui->pushButton_DialogPreferencesClose->click();
    // Exactly 1 also proves that the repeated setup calls added no second connection, which would
    // emit accepted twice for one click.
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());

    // Closing the window rejects.
    dialog.show();
    // The dialog must be visible again here: QDialog rejects on close only while shown, and
    // otherwise the result would stay Accepted.
    dialog.close();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(PreferencesDialog, LanguageChangeSetsEveryTextAgain)
{
    DialogCorvanePreferences dialog(nullptr);
    Ui_DialogCorvanePreferences* ui = dialog.Form();
    // The placeholder texts make the test meaningful: without them the strings set at construction
    // would pass even if the event did nothing.
    dialog.setWindowTitle(QStringLiteral("x"));
    ui->pushButton_DialogPreferencesClose->setText(QStringLiteral("x"));
    ui->label_SettingsUsersTitle->setText(QStringLiteral("x"));
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers before it returns, so the event can live on the stack and the texts can
    // be checked at once.
    QApplication::sendEvent(&dialog, &change);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Corvane Preferences"));
    EXPECT_EQ(ui->pushButton_DialogPreferencesClose->text(), QStringLiteral("Close"));
    EXPECT_EQ(ui->label_SettingsUsersTitle->text(), QStringLiteral("Corvane User Settings"));
}
