// Reading .stm files: the section split, the schema version and the
// front-end blocks as a lenient reader of outside input, and a file too
// large to read.
#include "StimFileTestSupport.h"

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

} // namespace
