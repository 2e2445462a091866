// Reading .stm files: the section split, the schema version and the
// front-end blocks as a lenient reader of outside input, and a file too
// large to read.
#include "StimFileTestSupport.h"

#include "StimLoadProgress.h"
#include "VexaHardwareAddress.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace StimFileTest;
using Block = StimConfigFile::FrontEnd;

namespace {

TEST(StimFileRead, SectionSplit)
{
    const StimConfigFile::Sections s = StimConfigFile::Split(
        "ignored before any header\n[SchemaVersion]\n2\n[StimHardwareStepSizes]\n####\n{a} {1}\n\n\n"
        "[StimPatternBank]\nbank line\nmentions StimScore here\nscore line\n[StimPatternBank]\nmore bank");
    EXPECT_EQ(s.schema, "[SchemaVersion] 2 ");
    EXPECT_EQ(s.hardware, "[StimHardwareStepSizes] #### {a} {1}   ");
    EXPECT_EQ(s.bank, "bank line more bank ");
    EXPECT_EQ(s.score, "score line ");
    EXPECT_TRUE(s.bankSeen);
    EXPECT_TRUE(s.scoreSeen);
    const StimConfigFile::Sections none = StimConfigFile::Split("no header\r\nat all");
    EXPECT_TRUE(none.schema.isEmpty() && none.hardware.isEmpty() && none.bank.isEmpty() && none.score.isEmpty());
    EXPECT_FALSE(none.bankSeen || none.scoreSeen);
}

TEST(StimFileRead, SchemaVersion)
{
    const QList<QPair<QString, unsigned int>> cases{
        {"", 0}, {"[SchemaVersion] 2 ", 2}, {"[SchemaVersion]  17 ", 17}, {"[SchemaVersion] ", 0},
        {"[SchemaVersion] two ", 0}, {"[SchemaVersion] -1 ", 0}, {"]]]", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StimConfigFile::SchemaVersion(c.first), c.second) << c.first.toStdString();
}

// Missing fields read as 0, numbers that are not finite too; an identity
// given twice keeps its place and its last values.
TEST(StimFileRead, FrontEndBlocks)
{
    struct Case
    {
        const char* name;
        QString hardware;
        bool withExhaust;
        QList<Block> blocks;
        bool hasInfo;
    };
    const QList<Case> cases{
        {"empty", "", true, {}, false},
        {"header only", "[StimHardwareStepSizes] ", true, {}, true},
        {"full", "[StimHardwareStepSizes] #### {K1-2v3} {16777472} {0.5} {1e+09} ", true,
         {{"K1-2v3", 16777472, 0.5f, 1e9f}}, true},
        {"no exhaust field read", "#### {K1-2v3} {16777472} {0.5} {100} ", false, {{"K1-2v3", 16777472, 0.5f, 0}},
         true},
        {"fewer fields", "#### {K1-2v3} {16777472} ", true, {{"K1-2v3", 16777472, 0, 0}}, true},
        {"not numbers", "#### {K1} {x} {nan} {inf} #### {K2} {-4} {1e999} {-inf} ", true,
         {{"K1", 0, 0, 0}, {"K2", 0, 0, 0}}, true},
        {"identity simplified", "####\n{  K1   -2 } {  7 } { 2 } ", true, {{"K1 -2", 7, 2, 0}}, true},
        {"twice", "#### {A} {1} {1} #### {B} {2} {2} #### {A} {3} {3} ", false, {{"A", 3, 3, 0}, {"B", 2, 2, 0}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool hasInfo = !c.hasInfo;
        const QList<Block> blocks = StimConfigFile::ParseBlocks(c.hardware, c.withExhaust, &hasInfo);
        EXPECT_EQ(hasInfo, c.hasInfo);
        ASSERT_EQ(blocks.size(), c.blocks.size());
        for (int i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].identity, c.blocks[i].identity);
            EXPECT_EQ(blocks[i].address, c.blocks[i].address);
            EXPECT_EQ(blocks[i].step, c.blocks[i].step);
            EXPECT_EQ(blocks[i].exhaust, c.blocks[i].exhaust);
        }
    }
}

class StimFileReadLarge : public Fixture
{
};

// A file above 64 MiB is not read: the box names it, nothing changes.
TEST_F(StimFileReadLarge, OversizedFileIsRefused)
{
    Use(*ModelWith({1, 3}));
    QFile big(Path("big.stm"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.write("[StimPatternBank]\n") > 0);
    ASSERT_TRUE(big.resize(StimConfigFile::MaxFileBytes + 1));  // sparse
    big.close();
    EXPECT_FALSE(mBrowser->Load(Path("big.stm")));
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().text, "The stimulation configuration file could not be loaded.");
    EXPECT_EQ(mPrompt.Last().detailed, "### [ERRORS] ###\n\nCould not open file for reading\n\n### [WARNINGS] ###\n\n");
    EXPECT_TRUE(mBrowser->CurFilePath() == QFileInfo(mDir.path()).canonicalFilePath());
}

// A file of so many pattern lines on the module-1 front end, every
// tenth also in the score, spread over its first `pins` channels.
QByteArray ManyLines(const QString& hardware, int lines, unsigned int pins = 32)
{
    QByteArray bank, score;
    int written = 0;
    for (unsigned int pin = 1; pin <= pins && written < lines; ++pin) {
        const unsigned int channel = FeA2 | pin;
        const QByteArray header = QStringLiteral("\n#####\nChannel{%1} ## %2 ##\n")
                                      .arg(channel)
                                      .arg(VexaHardwareAddress::ToString(channel, true))
                                      .toLatin1();
        QByteArray scoreLines;
        bank += header;
        for (int k = 0; written < lines && k < (lines + int(pins) - 1) / int(pins); ++k, ++written) {
            const QByteArray line = QStringLiteral("Pattern[%1]: Bi-Phasic:(0,0)(%2,-3)(100,0)(%2,3)(0,0)(%3,0):"
                                                   "DurationMsec=[1000]:ChargeBalanceIdx=[1]\n")
                                        .arg(k)
                                        .arg(100 + 50 * (written % 3))
                                        .arg(100000 - 100 - 2 * (100 + 50 * (written % 3)))
                                        .toLatin1();
            bank += line;
            if (written % 10 == 0)
                scoreLines += line;
        }
        if (!scoreLines.isEmpty())
            score += header + scoreLines;
    }
    return "[SchemaVersion]\n2\n[StimHardwareStepSizes]\n" + hardware.toLatin1() + "\n\n[StimPatternBank]\n" + bank
           + "\n\n[StimScore]\n" + score;
}

// The largest file the connected front end takes (1,000 patterns for each
// of its 32 channels, with the score's lines) loads whole while the
// program's timers run on: a 50 ms timer, as the one that publishes the
// heartbeat, never waits a second. One line more is refused before anything
// is applied, with a message naming the limit.
TEST_F(StimFileReadLarge, TheLargestFileLoadsWhileTimersRunAndOneLineMoreIsRefused)
{
    Use(*ModelWith({1}));
    const int most = StimFileBrowser::MaxPatternsPerChannel * 32;
    const int inBank = most * 10 / 11;  // with its tenth in the score, the most the channels hold
    ASSERT_TRUE(Write(Path("largest.stm"), ManyLines(mBrowser->StimHwStepInfo(), inBank)));
    ASSERT_TRUE(Write(Path("beyond.stm"), ManyLines(mBrowser->StimHwStepInfo(), inBank + 2)));

    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    bool dialogSeen = false;
    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
        for (QWidget* w : QApplication::topLevelWidgets())
            dialogSeen |= qobject_cast<QProgressDialog*>(w) && w->isVisible();
    });
    clock.start();
    tick.start();
    EXPECT_TRUE(mBrowser->Load(Path("largest.stm")));
    const qint64 took = clock.elapsed();
    longest = std::max(longest, took - last);
    tick.stop();
    EXPECT_EQ(mBank->PatternCount(), inBank);
    EXPECT_EQ(mScore->PatternCount(), (inBank + 9) / 10);
    EXPECT_EQ(mPrompt.Count(), 0) << mPrompt.Last().detailed.left(400).toStdString();
    std::printf("load of %lld ms, a 50 ms timer waited at most %lld ms\n", took, longest);
    EXPECT_LT(longest, 1000) << "load of " << took << " ms";
    if (took > 2 * StimLoadProgress::ShownAfterMs) {
        EXPECT_TRUE(dialogSeen) << "load of " << took << " ms";
    }
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QProgressDialog*>(w) && w->isVisible());

    const QString current = mBrowser->CurFilePath();
    const float step = mBank->StepSize(K70179);
    EXPECT_FALSE(mBrowser->Load(Path("beyond.stm")));
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().text, "The stimulation configuration file could not be loaded.");
    EXPECT_EQ(mPrompt.Last().detailed,
              QStringLiteral("### [ERRORS] ###\n\nThe file holds %1 pattern lines, more than Pulse Wright holds for "
                             "the connected front ends: %2 (1000 for each of their 32 stimulation channels). Nothing "
                             "was loaded.\n\n### [WARNINGS] ###\n\n")
                  .arg(inBank + 2 + (inBank + 2 + 9) / 10)
                  .arg(most));
    EXPECT_EQ(mBank->PatternCount(), inBank);
    EXPECT_EQ(mBrowser->CurFilePath(), current);
    EXPECT_EQ(mBank->StepSize(K70179), step);
}

// The limit holds for each channel too: a file whose lines would fit the
// front end's 32 channels but that holds more than 1,000 for one of them, in
// its bank or (with 10,010 lines on one channel, a tenth of them) in its
// score, is refused naming the channel; 1,000 on one channel load.
TEST_F(StimFileReadLarge, MoreLinesThanOneChannelHoldsAreRefused)
{
    Use(*ModelWith({1}));
    const QString channel = VexaHardwareAddress::ToString(FeA2 | 1u, true);
    struct Case
    {
        int lines;
        QString refusal;  // empty: loads
    };
    const QString text = QStringLiteral("The %1 of the file holds %2 pattern lines for channel %3, more than the 1000 "
                                        "Pulse Wright holds for one stimulation channel. Nothing was loaded.");
    const Case cases[] = {
        {1000, QString()},
        {1001, text.arg("pattern bank").arg(1001).arg(channel)},
        {1250, text.arg("pattern bank").arg(1250).arg(channel)},
        {2000, text.arg("pattern bank").arg(2000).arg(channel)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        mPrompt.Clear();
        ASSERT_TRUE(Write(Path("one.stm"), ManyLines(mBrowser->StimHwStepInfo(), c.lines, 1)));
        EXPECT_EQ(mBrowser->Load(Path("one.stm")), c.refusal.isEmpty());
        if (c.refusal.isEmpty()) {
            EXPECT_EQ(mBank->PatternCount(), c.lines);
            continue;
        }
        ASSERT_EQ(mPrompt.Count(), 1);
        EXPECT_EQ(mPrompt.Last().detailed,
                  QStringLiteral("### [ERRORS] ###\n\n%1\n\n### [WARNINGS] ###\n\n").arg(c.refusal));
        EXPECT_EQ(mBank->PatternCount(), 1000);
    }
}

} // namespace
