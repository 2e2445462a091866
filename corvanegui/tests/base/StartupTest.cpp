// The start-up helpers: the command line as log lines, and the start-up
// error box as the prompt sees it.
#include "CorvaneScriptedPrompt.h"
#include "CorvaneStartup.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTreeWidget>

#include <gtest/gtest.h>

// The helper yields a fixed header line followed by one bracketed entry per argument, so a count
// of 2 gives three lines, the program path included.
TEST(CorvaneStartup, CommandLineAsLogLines)
{
    // The arguments are writable arrays because argv takes plain char pointers, to which a string
    // literal does not convert.
    char prog[] = "/opt/corvane/Corvane";
    char local[] = "-l";
    char empty[] = "";
    char* argv[] = {prog, local, empty, nullptr};

    EXPECT_EQ(HandleMainArgs(2, argv),
              (QStringList{QStringLiteral("processing main() args"), QStringLiteral("next arg [/opt/corvane/Corvane]"),
                           QStringLiteral("next arg [-l]")}));
    // Raising the count to 3 brings in the empty string, which is logged as a pair of empty
    // brackets and not skipped.
    EXPECT_EQ(HandleMainArgs(3, argv).last(), QStringLiteral("next arg []"));
    // The count bounds the walk, not the null at the end: argv still holds three strings here, yet
    // the header stands alone.
    EXPECT_EQ(HandleMainArgs(0, argv), QStringList{QStringLiteral("processing main() args")});
    // A negative count reads as zero.
    EXPECT_EQ(HandleMainArgs(-1, argv), QStringList{QStringLiteral("processing main() args")});
}

TEST(CorvaneStartup, ErrorBoxShowsBothTextsWithOk)
{
    CorvaneScriptedPrompt prompt;
    // Declared after the prompt it points to, so it is destroyed first and never holds a dead
    // pointer.
    CorvaneScriptedPrompt::Scope scope(&prompt);
    // Starts as plain text so that the rich text expected at the end can come only from the answer
    // callback having read the box.
    Qt::TextFormat format = Qt::PlainText;
    prompt.AnswerWith([&](QDialog* d) {
        // The cast is unchecked; it relies on the dialog being a message box, which the class name
        // expectation below confirms.
        format = static_cast<QMessageBox*>(d)->textFormat();
        return int(QMessageBox::Ok);
    });
    // The first argument ends up as the informative text and the second as the main text, so
    // swapping them would still compile.
    ShowStartupErrDialog(QStringLiteral("Cannot communicate with Corvane"),
                         QStringLiteral("Error Starting %1").arg(QStringLiteral("Wavelens")));
    ASSERT_EQ(prompt.Count(), 1);
    const CorvaneScriptedPrompt::Question q = prompt.Last();
    EXPECT_EQ(q.kind, CorvaneScriptedPrompt::Dialog);
    EXPECT_EQ(q.className, QStringLiteral("QMessageBox"));
    EXPECT_EQ(q.text, QStringLiteral("Error Starting Wavelens"));
    EXPECT_EQ(q.informative, QStringLiteral("Cannot communicate with Corvane"));
    EXPECT_EQ(q.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(q.title.isEmpty());
    EXPECT_EQ(format, Qt::RichText);
}

// A tree made transparent by its style sheet, as the main window's signal
// trees are, on an opaque grey page: every check box shows a white inside
// (an unchecked one no near-black pixel at all), not a black square.
TEST(CorvaneStartup, ItemCheckBoxesOfTransparentTreesAreDrawnLight)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    // The style belongs to the whole application, so its name is kept here and put back on the
    // last line for the tests that follow.
    const QString before = QApplication::style()->objectName();
    SetApplicationStyle(*app);

    QWidget page;
    page.setStyleSheet(QStringLiteral("background: rgb(200,200,200)"));
    page.resize(240, 120);
    auto* tree = new QTreeWidget(&page);
    tree->resize(240, 120);
    tree->setHeaderHidden(true);
    tree->setStyleSheet(QStringLiteral("QTreeWidget \n{ \n  height: 20px; \n  background-color: transparent; \n"
                                       "  color: rgb(40,40,40); \n} \nQTreeView::item \n{ \n  color: rgb(40,40,40); \n} \n"));
    QList<QTreeWidgetItem*> items;
    // The order matters: item 0 is the unchecked one, and the pixel loop applies its no-black rule
    // to that index.
    for (Qt::CheckState state : {Qt::Unchecked, Qt::PartiallyChecked, Qt::Checked}) {
        items << new QTreeWidgetItem(tree, {QStringLiteral("Analog")});
        items.last()->setCheckState(0, state);
    }
    page.show();
    const QImage shot = page.grab().toImage();

    for (int i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        // The item rectangle is in viewport coordinates while the picture is of the page, hence
        // the mapping.
        const QRect row = tree->visualItemRect(items[i]).translated(tree->viewport()->mapTo(&page, QPoint()));
        int white = 0, black = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x < row.left() + 24 && x < shot.width(); ++x) {
                // The page's grey of 200 falls in neither tally, but text of 40 would count as
                // black, so the 24 pixel strip must end before the label.
                const int v = qGray(shot.pixel(x, y));
                white += v > 235;
                black += v < 60;
            }
        EXPECT_GT(white, 20);
        if (i == 0) {
            EXPECT_EQ(black, 0);
        }
    }
    QApplication::setStyle(QStyleFactory::create(before));
}
