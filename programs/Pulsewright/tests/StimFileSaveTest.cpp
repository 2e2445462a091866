// Writing .stm files: the layout byte for byte, what is refused before
// anything is written, number forms, and a write that fails part-way (a
// child process under a file-size limit) leaving the previous file whole.
#include "StimFileTestSupport.h"

#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using namespace StimFileTest;

namespace {

class StimFileSave : public Fixture
{
};

// The worked example file read into the two front ends it names, then
// written again: the same bytes.
TEST_F(StimFileSave, WritesTheExampleByteForByte)
{
    Use(*ModelWith({1, 3}));
    const QByteArray example = Read(QStringLiteral(CORVANE_TEST_DATA_DIR "/worked_example.stm"));
    ASSERT_FALSE(example.isEmpty());
    ASSERT_TRUE(Write(Path("example.stm"), example));
    ASSERT_TRUE(mBrowser->Load(Path("example.stm")));
    ASSERT_EQ(mBank->PatternCount(), 2);
    ASSERT_EQ(mScore->PatternCount(), 1);

    const QString out = Path("again.stm");
    ASSERT_TRUE(mBrowser->Save(true, true, out));
    EXPECT_EQ(QString::fromLatin1(Read(out)), QString::fromLatin1(example));
    EXPECT_EQ(mPrompt.Count(), 0);
    EXPECT_EQ(mBrowser->CurFilePath(), QFileInfo(out).canonicalFilePath());
}

// Nothing chosen, or nothing to write: one box, no file made, an existing
// file untouched, and the browser's state as it was.
TEST_F(StimFileSave, RefusesWithoutWritingAnything)
{
    Use(*ModelWith({1, 3}));
    struct Case
    {
        bool bank, score, withPatterns;
        QString message;
    };
    const QList<Case> cases{
        {false, false, true, "Nothing is selected to save!"},
        {true, true, false, "Nothing to save."},
        {false, true, true, "Nothing to save."},  // patterns in the bank only, the bank not chosen
    };
    ASSERT_TRUE(Write(Path("kept.stm"), "earlier"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        mBank->Clear(false);
        if (c.withPatterns)
            Pattern(FeA2 | 3);
        mPrompt.Clear();
        for (const QString& name : {QStringLiteral("new.stm"), QStringLiteral("kept.stm")}) {
            EXPECT_FALSE(mBrowser->Save(c.bank, c.score, Path(name)));
            ASSERT_EQ(mPrompt.Questions().size(), name == "new.stm" ? 1 : 2);
            const auto box = mPrompt.Last();
            EXPECT_EQ(box.title, "Stim Save Error");
            EXPECT_EQ(box.text, QStringLiteral("Error saving file [%1]<br>%2").arg(Path(name), c.message));
        }
        EXPECT_FALSE(QFileInfo::exists(Path("new.stm")));
        EXPECT_EQ(Read(Path("kept.stm")), "earlier");
        EXPECT_TRUE(mBrowser->CurFilePath() == QFileInfo(mDir.path()).canonicalFilePath());
    }
}

// Only the score chosen: the hardware blocks are followed straight by the
// score header. An exhaust of 1e9 is written in exponent form and read back.
TEST_F(StimFileSave, ScoreOnlyAndLargeExhaust)
{
    auto model = ModelWith({5, 7});
    Use(*model);
    // The third exhaust item of these units is 1e9.
    const quint16 id = model->Processor(1)->Module(5)->names.value(QStringLiteral("exhaust"));
    QByteArray pkt(kVexaMaxPacketBytes, '\0');
    ASSERT_TRUE(mCache->PropPkt(1, 5, id, reinterpret_cast<unsigned char*>(pkt.data())));
    pkt.truncate(quint8(pkt[0]) * kVexaWordBytes);
    pkt[kVexaValueOffset] = 2;
    ASSERT_TRUE(mCache->RewriteProperty(pkt));

    StimPattern** handle = Pattern(FeA3 | 1);
    mScore->Add(FeA3 | 1, handle, false);
    ASSERT_TRUE(mBrowser->Save(false, true, Path("score.stm")));
    const QString text = QString::fromLatin1(Read(Path("score.stm")));
    const QString hw = QStringLiteral("[StimHardwareStepSizes]\n####\n{%1} {16777728} {1} {1e+09}\n####\n"
                                      "{%2} {16777984} {1} {5000}\n")
                           .arg(Unit51, Unit52);
    EXPECT_TRUE(text.startsWith(QStringLiteral("[SchemaVersion]\n2\n") + hw + QStringLiteral("[StimScore]\n\n#####\n")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("[StimPatternBank]")));

    const StimConfigFile::Sections s = StimConfigFile::Split(text);
    EXPECT_TRUE(s.scoreSeen);
    EXPECT_FALSE(s.bankSeen);
    const QList<StimConfigFile::FrontEnd> blocks =
        StimConfigFile::ParseBlocks(s.hardware, StimConfigFile::SchemaVersion(s.schema) != 0);
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].exhaust, 1000000000.0f);
    EXPECT_EQ(blocks[0].address, FeA3);
}

// A front end that reports no step (the user typed it): the file keeps the
// typed step, and a load on a fresh step table brings it back with the
// patterns.
TEST_F(StimFileSave, TypedStepTravelsWithTheFile)
{
    const auto model = ModelWith({15});
    const QString typed = QStringLiteral("K70104-0081v3.17");
    const quint32 feC3 = FrontEnd(2, 2);
    Use(*model);
    mSteps.insert(typed, 0.5f);
    Pattern(feC3 | 1);
    ASSERT_TRUE(mBrowser->Save(true, true, Path("typed.stm")));
    EXPECT_TRUE(QString::fromLatin1(Read(Path("typed.stm")))
                    .contains(QStringLiteral("{%1} {%2} {0.5} {0}\n").arg(typed).arg(feC3)));

    mSteps.clear();
    Use(*model);
    EXPECT_TRUE(mBrowser->Load(Path("typed.stm")));
    EXPECT_EQ(mSteps.value(typed), 0.5f);
    EXPECT_EQ(mBank->Channels(), QList<unsigned int>{feC3 | 1});
}

class StimFileSaveLimited : public Fixture
{
protected:
    // The child's side: saves under the limit and reports what happened.
    void SaveUnderLimit()
    {
        Use(*ModelWith({1, 3}));
        for (quint32 pin = 1; pin <= 3; ++pin)
            Pattern(FeA2 | pin);
        const QByteArray earlier(100, 'x');
        Write(Path("plan.stm"), earlier);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlim_t before = limit.rlim_cur;
        limit.rlim_cur = 400;
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool saved = mBrowser->Save(true, true, Path("plan.stm"));
        // Lifted again for the report: the captured output is a file too.
        limit.rlim_cur = before;
        setrlimit(RLIMIT_FSIZE, &limit);
        std::fprintf(stderr, "saved %d, earlier kept %d, box [%s]\n", int(saved),
                     int(Read(Path("plan.stm")) == earlier), qPrintable(mPrompt.Last().text));
        std::_Exit(0);
    }
};

// Under a file-size limit below the new file's size the write fails: the
// box says so, Save is false and the earlier file is intact. Checked in a
// child process, which carries the limit.
TEST_F(StimFileSaveLimited, FailedWriteKeepsTheEarlierFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(SaveUnderLimit(), ::testing::ExitedWithCode(0),
                "saved 0, earlier kept 1, box \\[Error saving file \\[.*plan.stm\\]<br>Could not write file.\\]");
}

} // namespace
