// The help dialog: hidden with its topic tree expanded, the button bar off,
// HideMe on Close, texts back after a language change, and controls that do
// nothing else.
#include "DialogCorvaneHelp.h"
#include "Ui_DialogCorvaneHelp.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The item passed in is not checked itself, only what lies below it, so callers test a top item on
// their own. Children without children of their own are skipped: they have nothing to open, so
// their expanded flag says nothing here.
void ExpectAllExpanded(QTreeWidgetItem* item)
{
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        if (child->childCount() > 0) {
            EXPECT_TRUE(child->isExpanded()) << child->text(0).toStdString();
            ExpectAllExpanded(child);
        }
    }
}

} // namespace

TEST(HelpDialog, StartsHiddenWithTheTopicTreeExpanded)
{
    QWidget owner;
    // The dialog is made on the heap with the owner as parent, so the owner's destructor deletes
    // it at the end of the test. Deleting it by hand is not needed.
    auto* dialog = new DialogCorvaneHelp(&owner);
    Ui_DialogCorvaneHelp* ui = dialog->Form();
    EXPECT_EQ(dialog->parent(), &owner);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->objectName(), QStringLiteral("DialogCorvaneHelp"));
    EXPECT_EQ(dialog->size(), QSize(924, 520));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Corvane Help"));
    // The dialog has not been shown, so isVisible() would be false for a child whether or not it
    // was switched off. isHidden() is true for a child widget only when it was hidden explicitly,
    // which is what has to be proved.
    EXPECT_TRUE(ui->widget_DilogHelpButtonBar->isHidden());
    EXPECT_FALSE(ui->treeWidget_DialogHelpTopics->testAttribute(Qt::WA_MacShowFocusRect));

    QTreeWidget* tree = ui->treeWidget_DialogHelpTopics;
    // A fatal check, because the lines below use items 0 and 1 directly and topLevelItem() gives
    // null for an index out of range.
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Getting Started"));
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 6);
    EXPECT_EQ(tree->topLevelItem(0)->child(5)->text(0), QStringLiteral("Notification"));
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("All Topics"));
    QTreeWidgetItem* all = tree->topLevelItem(1);
    ASSERT_EQ(all->childCount(), 4);
    // Sub-topic counts in the order of the four children of "All Topics". The last entry is 4, so
    // child(3)->child(3) below is the last sub-topic of the last topic.
    const int subCounts[] = {3, 3, 2, 4};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(all->child(i)->childCount(), subCounts[i]);
    EXPECT_EQ(all->child(1)->child(1)->text(0), QStringLiteral("SubTopic  2"));
    EXPECT_EQ(all->child(3)->child(3)->text(0), QStringLiteral("SubTopic  4"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(tree->topLevelItem(i)->isExpanded());
        ExpectAllExpanded(tree->topLevelItem(i));
    }

    // The getting-started panel.
    EXPECT_EQ(ui->label_58->text(), QStringLiteral("Getting started with Corvane"));
    // One row per tutorial step ties the number, icon and name labels together, since the names of
    // the icon and name labels do not show which step they serve.
    const struct { QLabel* number; const char* n; QLabel* icon; QLabel* name; const char* text; } steps[] = {
        {ui->label_TutorialStep1, "1", ui->label_55, ui->label_54, "Instruments"},
        {ui->label_TutorialStep2, "2", ui->label_63, ui->label_64, "Applications"},
        {ui->label_TutorialStep3, "3", ui->label_67, ui->label_68, "File Save"},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(step.number->text(), QLatin1String(step.n));
        EXPECT_EQ(step.number->minimumSize(), QSize(45, 45));
        // Qt::ReturnByValue picks the overload that returns a QPixmap object, so a label without a
        // picture gives a null pixmap to test.
        EXPECT_FALSE(step.icon->pixmap(Qt::ReturnByValue).isNull()) << step.text;
        EXPECT_EQ(step.name->text(), QLatin1String(step.text));
    }
    EXPECT_FALSE(ui->label_TutorialStep2Arrow->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(ui->widget_TutorialApps->minimumSize(), QSize(110, 65));
    EXPECT_EQ(ui->widget_TutorialApps->maximumSize(), QSize(110, 65));
    EXPECT_EQ(ui->pushButton->minimumSize(), QSize(18, 18));
    EXPECT_FALSE(ui->pushButton->icon().isNull());
    EXPECT_EQ(ui->btn_TutorialBack->text(), QStringLiteral("< back"));
    EXPECT_EQ(ui->btn_TutorialNext->text(), QStringLiteral("next >"));
    EXPECT_EQ(ui->groupBox_GettingStarted->minimumWidth(), 500);
}

TEST(HelpDialog, CloseAsksToBeHiddenAndOtherControlsDoNothing)
{
    DialogCorvaneHelp dialog(nullptr);
    Ui_DialogCorvaneHelp* ui = dialog.Form();
    // The owner's part: hide on HideMe.
    QObject::connect(&dialog, &DialogCorvaneHelp::HideMe, &dialog, [&] { dialog.setVisible(false); });
    // The spy is connected after the lambda above. Both are direct connections in one thread, so
    // both have run by the time an emit returns.
    QSignalSpy hide(&dialog, &DialogCorvaneHelp::HideMe);
    dialog.setVisible(true);
    ASSERT_TRUE(dialog.isVisible());

    QTest::keyClicks(ui->lineEdit, QStringLiteral("impedance"));
    ui->pushButton->click();
    ui->btn_TutorialBack->click();
    ui->btn_TutorialNext->click();
    ui->treeWidget_DialogHelpTopics->setCurrentItem(ui->treeWidget_DialogHelpTopics->topLevelItem(1)->child(2));
    // Handles events still waiting in the queue, so that a delayed reaction to the clicks would
    // also show up in the checks below.
    QApplication::processEvents();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(hide.count(), 0);
    EXPECT_EQ(ui->lineEdit->text(), QStringLiteral("impedance"));
    EXPECT_EQ(ui->treeWidget_DialogHelpTopics->topLevelItemCount(), 2);

    // click() emits before it returns, so no event loop is needed here. The count going from 0 to
    // 1 proves the dialog's part, while the lost visibility also depends on the lambda connected
    // above.
    ui->pushButton_DialogHelpHide->click();
    EXPECT_EQ(hide.count(), 1);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(HelpDialog, LanguageChangeSetsTheTextsAgain)
{
    DialogCorvaneHelp dialog(nullptr);
    Ui_DialogCorvaneHelp* ui = dialog.Form();
    dialog.setWindowTitle(QStringLiteral("changed"));
    ui->label_54->setText(QStringLiteral("changed"));
    // Leaves sorting off after it has been on, so the check below shows that the language change
    // does not switch it back on.
    ui->treeWidget_DialogHelpTopics->setSortingEnabled(true);
    ui->treeWidget_DialogHelpTopics->setSortingEnabled(false);
    QEvent change(QEvent::LanguageChange);
    // sendEvent() delivers the event before it returns and does not take ownership, so the event
    // can live on the stack and the texts can be checked at once.
    QApplication::sendEvent(&dialog, &change);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Corvane Help"));
    EXPECT_EQ(ui->label_54->text(), QStringLiteral("Instruments"));
    EXPECT_FALSE(ui->treeWidget_DialogHelpTopics->isSortingEnabled());
    EXPECT_EQ(ui->treeWidget_DialogHelpTopics->topLevelItem(0)->text(0), QStringLiteral("Getting Started"));
}
