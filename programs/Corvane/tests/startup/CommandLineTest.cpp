// The main program's command line, argument by argument: which options are
// recognised, which argument is read as a value and what a bad value does.
#include "CorvaneCommandLine.h"

#include <gtest/gtest.h>

namespace {

struct LineCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold letters
    // and digits, no spaces.
    const char* name;
    QStringList args;  // after the program path
    bool loopback;
    // -1 when neither option is given, 0 for "-u", 1 for "-t"; with both, 0 in either order.
    int ip4Mode;
    bool ignoreSwVer;
    // The last level accepted, or -1 when there is none; 0 is a level of its own.
    int logLevel;
    // The refused "-d" values as typed, in command-line order.
    QStringList invalidLevels;
    QString suppress;
    // One entry per panel digit in the suppress text, in order and with repeats: "11" gives {1,
    // 1}, "0x9" gives {0}.
    QList<int> panels;
};

// The program path is scanned for "-d" too, so this one must not contain that text, or a row's
// first argument would be read as a level.
const QString kProgram = QStringLiteral("/opt/corvane/bin/Corvane");

class CommandLine : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(CommandLine, ScansAsTheUserMeantIt)
{
    const LineCase& c = GetParam();
    const CorvaneCommandLine cmd(QStringList{kProgram} + c.args);
    EXPECT_EQ(cmd.Loopback(), c.loopback);
    EXPECT_EQ(cmd.IP4Mode(), c.ip4Mode);
    EXPECT_EQ(cmd.IgnoreSoftwareVersion(), c.ignoreSwVer);
    EXPECT_EQ(cmd.LogLevel(), c.logLevel);
    QStringList invalid;
    for (const CorvaneCommandLine::LevelOption& o : cmd.LevelOptions()) {
        // A refused value stays in the list with a negative level: "-d -d 2" yields the invalid
        // text "-d" beside the level 2.
        if (o.level < 0)
            invalid << o.text;
    }
    EXPECT_EQ(invalid, c.invalidLevels);
    EXPECT_EQ(cmd.SuppressOption(), c.suppress);
    EXPECT_EQ(cmd.SuppressedPanels(), c.panels);
}

// Values follow the field order of LineCase. A refused level is scanned again, a suppress value is
// not: "-d -l" reports "-l" and still turns loopback on, while "-suppress -d 3" leaves the level
// at -1.
const LineCase kCases[] = {
    {"Nothing", {}, false, -1, false, -1, {}, "", {}},
    {"LoopbackUdp", {"-l", "-u"}, true, 0, false, -1, {}, "", {}},
    {"LoopbackTcp", {"-l", "-t"}, true, 1, false, -1, {}, "", {}},
    {"UdpWinsOverTcp", {"-t", "-u"}, false, 0, false, -1, {}, "", {}},
    {"UdpWinsOverTcpEitherOrder", {"-u", "-t"}, false, 0, false, -1, {}, "", {}},
    {"OptionsAreCaseSensitive", {"-L", "-U", "-NV"}, false, -1, false, -1, {}, "", {}},
    {"AnyProcessorSoftware", {"-nv"}, false, -1, true, -1, {}, "", {}},
    {"LogLevel", {"-d", "4"}, false, -1, false, 4, {}, "", {}},
    {"LogLevelZero", {"-d", "0"}, false, -1, false, 0, {}, "", {}},
    {"LogLevelOutOfRange", {"-d", "9"}, false, -1, false, -1, {"9"}, "", {}},
    {"LogLevelNegative", {"-d", "-1"}, false, -1, false, -1, {"-1"}, "", {}},
    {"LogLevelNotANumber", {"-d", "x"}, false, -1, false, -1, {"x"}, "", {}},
    // The bad value is examined as an argument: here it is a "-d" itself.
    {"BadValueIsScannedAgain", {"-d", "-d", "2"}, false, -1, false, 2, {"-d"}, "", {}},
    {"LastValidLevelCounts", {"-d", "1", "-d", "5"}, false, -1, false, 5, {}, "", {}},
    {"LevelAsLastArgumentIsNothing", {"-u", "-d"}, false, 0, false, -1, {}, "", {}},
    {"AnythingContainingDashD", {"--debug", "3"}, false, -1, false, 3, {}, "", {}},
    // A "-d" value that is an option is still taken as the value.
    {"LevelSwallowsNothingValid", {"-d", "-l"}, true, -1, false, -1, {"-l"}, "", {}},
    {"Suppress", {"-suppress", "05"}, false, -1, false, -1, {}, "05", {0, 5}},
    {"SuppressSkipsOtherCharacters", {"-suppress", "0x9"}, false, -1, false, -1, {}, "0x9", {0}},
    {"SuppressRepeatsCount", {"-suppress", "11"}, false, -1, false, -1, {}, "11", {1, 1}},
    {"LastSuppressCounts", {"-suppress", "1", "-suppress", "2"}, false, -1, false, -1, {}, "2", {2}},
    {"SuppressAsLastArgumentIsNothing", {"-suppress"}, false, -1, false, -1, {}, "", {}},
    {"SuppressValueIsNotScanned", {"-suppress", "-d", "3"}, false, -1, false, -1, {}, "-d", {}},
    {"Everything", {"-l", "-t", "-nv", "-d", "5", "-suppress", "345"}, true, 1, true, 5, {}, "345", {3, 4, 5}},
};

INSTANTIATE_TEST_SUITE_P(Options, CommandLine, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// The folder "my-dev" holds "-d", so the argument after the path, "2", is taken as the level;
// scanning then goes on with "-u", which sets the mode to 0.
TEST(CommandLineProgramPath, APathContainingDashDReadsTheFirstArgumentAsLevel)
{
    const CorvaneCommandLine cmd({QStringLiteral("/home/me/my-dev/Corvane"), "2", "-u"});
    EXPECT_EQ(cmd.LogLevel(), 2);
    EXPECT_EQ(cmd.IP4Mode(), 0);
}

} // namespace
