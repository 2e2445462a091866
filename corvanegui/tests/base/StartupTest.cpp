// The start-up helpers: the command line as log lines, and the start-up
// error box as the prompt sees it.
#include "CorvaneScriptedPrompt.h"
#include "CorvaneStartup.h"

#include <QMessageBox>

#include <gtest/gtest.h>

TEST(CorvaneStartup, CommandLineAsLogLines)
{
    char prog[] = "/opt/corvane/Corvane";
    char local[] = "-l";
    char empty[] = "";
    char* argv[] = {prog, local, empty, nullptr};

    EXPECT_EQ(HandleMainArgs(2, argv),
              (QStringList{QStringLiteral("processing main() args"), QStringLiteral("next arg [/opt/corvane/Corvane]"),
                           QStringLiteral("next arg [-l]")}));
    EXPECT_EQ(HandleMainArgs(3, argv).last(), QStringLiteral("next arg []"));
    EXPECT_EQ(HandleMainArgs(0, argv), QStringList{QStringLiteral("processing main() args")});
    EXPECT_EQ(HandleMainArgs(-1, argv), QStringList{QStringLiteral("processing main() args")});
}

TEST(CorvaneStartup, ErrorBoxShowsBothTextsWithOk)
{
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    Qt::TextFormat format = Qt::PlainText;
    prompt.AnswerWith([&](QDialog* d) {
        format = static_cast<QMessageBox*>(d)->textFormat();
        return int(QMessageBox::Ok);
    });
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
