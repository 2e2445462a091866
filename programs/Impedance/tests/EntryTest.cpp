// The impedance program's entry as a child program whose boxes are answered
// from a script (impedance_entry_child): the argument boxes, the wait box,
// and the one start-up error box with exit code 1 when the identity is bad.
#include "TestUtil.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct Outcome
{
    int exitCode = -1;
    QStringList boxes;  // "title|text|informative"
};

Outcome Start(const QStringList& args)
{
    QProcess p;
    p.start(TestUtil::BinPath(QStringLiteral("impedance_entry_child")), args);
    Outcome run;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        return run;
    }
    run.exitCode = p.exitCode();
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (line.startsWith("box "))
            run.boxes << QString::fromUtf8(line.mid(4));
    return run;
}

TEST(ImpedanceEntry, ArgumentBoxesThenOneStartupErrorBox)
{
    const QString path = TestUtil::BinPath(QStringLiteral("impedance_entry_child"));
    const QString wait = QStringLiteral("|Hit \"OK\" when you are ready to continue.|");
    struct Row
    {
        const char* name;
        QStringList args;
        QStringList boxesBeforeError;
    };
    const Row rows[] = {
        {"switches and two more", {"SHOW_ARGS", "DELAYED_START", "APP_ID=3", "other"},
         {"|Next app argument is [" + path + "]|", "|Next app argument is [SHOW_ARGS]|",
          "|Next app argument is [DELAYED_START]|", "|Next app argument is [APP_ID=3]|",
          "|Next app argument is [other]|", wait}},
        {"wait alone", {"DELAYED_START"}, {wait}},
        {"other case or a longer word", {"show_args", "SHOW_ARGSX", "xDELAYED_START"}, {}},
        {"no identity at all", {}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Outcome run = Start(r.args);
        EXPECT_EQ(run.exitCode, 1);
        ASSERT_EQ(run.boxes.size(), r.boxesBeforeError.size() + 1) << run.boxes.join('\n').toStdString();
        EXPECT_EQ(run.boxes.mid(0, r.boxesBeforeError.size()), r.boxesBeforeError);
        // The frame refuses the missing shared memory: one box, its text
        // the exception's messages.
        const QStringList error = run.boxes.last().split('|');
        EXPECT_EQ(error.value(1), QStringLiteral("Error Starting Ohm Sentry"));
        EXPECT_TRUE(error.value(2).contains(QLatin1String("VexaClient threw exception"))) << run.boxes.last().toStdString();
    }
}

} // namespace
