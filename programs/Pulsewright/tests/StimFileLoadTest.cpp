// Loading .stm files: the comparison of the file's front ends with the
// connected ones, the conflict box, the file's amplitude settings, the trial
// load that guards the window's patterns, and which loads make the file the
// current one.
#include "StimFileTestSupport.h"

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>

using namespace StimFileTest;

namespace {

QString Block(const QString& identity, quint32 address, const QString& step = "1", const QString& exhaust = "0")
{
    return QStringLiteral("####\n{%1} {%2} {%3} {%4}\n").arg(identity).arg(address).arg(step, exhaust);
}

QString Moved(const QString& identity, const QString& expected, const QString& current)
{
    return QStringLiteral("Stim front end [%1] is not in the expected location.\nExpected location: [%2] - Current "
                          "location: [%3]\n")
        .arg(identity, expected, current);
}

QString Absent(const QString& identity)
{
    return QStringLiteral("Stim front end [%1] is not present in config\n").arg(identity);
}

QString Missing(const QString& identity)
{
    return QStringLiteral("One of the stim front ends referenced in the configuration file [%1] is not present\n")
        .arg(identity);
}

class StimFileLoad : public Fixture
{
protected:
    // A saved file of the current network's bank and score.
    QString SaveFile(const QString& name)
    {
        const QString path = Path(name);
        EXPECT_TRUE(mBrowser->Save(true, true, path));
        return path;
    }

    // The file's text with one thing replaced.
    void Edit(const QString& path, const QString& from, const QString& to)
    {
        QString text = QString::fromLatin1(Read(path));
        ASSERT_TRUE(text.contains(from)) << from.toStdString();
        ASSERT_TRUE(Write(path, text.replace(from, to).toLatin1()));
    }

    QString Label() const { return mBrowser->findChild<QLabel*>("label_CurFileName")->text(); }
    QStringList Listed() const
    {
        QStringList items;
        auto* list = mBrowser->findChild<QListWidget*>("listWidget");
        for (int i = 0; i < list->count(); ++i)
            items << list->item(i)->text();
        return items;
    }
};

// The comparison table, on two fixed networks: the file's blocks vary. One
// model: the two K70146 units at A-3 and A-4. Mixed models: the worked
// example's K70179 at A-2 and K70116 at B-1. Each row also shows which
// buttons the conflict box enables.
TEST_F(StimFileLoad, ValidationLevelsMessagesAndOfferedButtons)
{
    const QString unit99 = QStringLiteral("K70146-0099v3.17");
    struct Case
    {
        const char* name;
        std::set<quint8> modules;
        QString hardware;
        StimFileBrowser::ValidationLevel level;
        QString messages;
        QStringList enabled;
    };
    const QString header = QStringLiteral("[StimHardwareStepSizes] ");
    const QStringList cancelOnly{"Cancel"};
    const QStringList byFe{"Cancel", "Load by front end"};
    const QStringList byPos{"Cancel", "Load by position"};
    const QStringList both{"Cancel", "Load by front end", "Load by position"};
    const QList<Case> cases{
        {"no hardware section", {5, 7}, "", StimFileBrowser::NoHardwareInfo, "", {}},
        {"full match", {5, 7}, header + Block(Unit51, FeA3) + Block(Unit52, FeA4), StimFileBrowser::FullMatch, "", {}},
        {"one moved", {5, 7}, header + Block(Unit51, FeA3) + Block(Unit52, FeA1), StimFileBrowser::OneFrontEndMoved,
         Moved(Unit52, "A-1", "A-4"), byFe},
        {"one replaced", {5, 7}, header + Block(Unit51, FeA3) + Block(unit99, FeA4), StimFileBrowser::MatchByPosition,
         QStringLiteral("Stim front end [%1] is not in configuration.\nHowever this location [A-4] can be loaded with "
                        "different front end [%2] configuration\n")
             .arg(Unit52, unit99),
         byPos},
        {"moved and replaced", {5, 7}, header + Block(Unit51, FeA4) + Block(unit99, FeA3),
         StimFileBrowser::MatchByEither,
         Moved(Unit51, "A-4", "A-3") +
             QStringLiteral("Stim front end [%1] is not in configuration.\nHowever this location [A-4] can be loaded "
                            "with different front end [%2] configuration\n")
                 .arg(Unit52, Unit51),
         both},
        {"none of them", {5, 7}, header + Block(unit99, FeB1), StimFileBrowser::NoMatch,
         Absent(Unit51) + Absent(Unit52) + Missing(unit99), cancelOnly},
        {"header without blocks", {5, 7}, header, StimFileBrowser::NoMatch, Absent(Unit51) + Absent(Unit52),
         cancelOnly},
        // The file's first identity is of another model: the mixed comparison.
        {"file's first of another model", {5, 7}, header + Block(K70179, FeA2) + Block(Unit51, FeA3) + Block(Unit52, FeA4),
         StimFileBrowser::MatchByFrontEnd, Missing(K70179), byFe},
        {"mixed, one moved", {1, 3}, header + Block(K70179, FeA1) + Block(K70116, FeB1),
         StimFileBrowser::MatchByFrontEnd, Moved(K70179, "1-A-1", "A-2"), byFe},
        {"mixed, none", {1, 3}, header + Block(Unit51, FeA3), StimFileBrowser::NoMatch,
         Absent(K70179) + Absent(K70116) + Missing(Unit51), cancelOnly},
        {"nothing connected, blocks", {}, header + Block(K70179, FeA2), StimFileBrowser::NoMatch, Missing(K70179),
         cancelOnly},
        {"nothing connected, no blocks", {}, header, StimFileBrowser::FullMatch, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Use(*ModelWith(c.modules));
        bool flags[2] = {true, true};
        QString conflict = QStringLiteral("before|");
        EXPECT_EQ(mBrowser->ValidateConfig(QString(), c.hardware, conflict, flags), c.level);
        EXPECT_EQ(conflict, QStringLiteral("before|") + c.messages);
        EXPECT_EQ(flags[0], c.level != StimFileBrowser::NoMatch);
        if (c.enabled.isEmpty())
            continue;
        Offered offered;
        mPrompt.AnswerWith(Click("Cancel", &offered));
        bool proceed = true;
        EXPECT_EQ(mBrowser->HandlingConflicts(c.level, c.messages, flags[0], &proceed), StimFileBrowser::ResolveNone);
        EXPECT_FALSE(proceed);
        EXPECT_EQ(offered.enabled, c.enabled);
        EXPECT_EQ(offered.detailed, c.messages);
        EXPECT_EQ(mPrompt.Last().title, "Pulse Wright Warning");
    }
}

// A file of exactly the connected front ends: no question, bank and score
// replaced, the file's settings sent on, the first channel selected. A file
// without a schema section sends 1e9 to a front end with a resistor.
TEST_F(StimFileLoad, FullMatchReplacesBankAndScore)
{
    Use(*ModelWith({1, 3}));
    Pattern(FeB1 | 2);
    const QString path = Path("example.stm");
    ASSERT_TRUE(Write(path, Read(QStringLiteral(CORVANE_TEST_DATA_DIR "/worked_example.stm"))));
    Edit(path, "{K70116-0007v11} {16842752} {0.5}", "{K70116-0007v11} {16842752} {0.25}");
    mBrowser->Save(true, true, Path("earlier.stm"));

    QSignalSpy loaded(mBrowser.get(), &StimFileBrowser::FileLoaded);
    QSignalSpy select(mBrowser.get(), QOverload<quint32, bool>::of(&StimFileBrowser::SelectHardware));
    QSignalSpy steps(mBrowser.get(), &StimFileBrowser::UpdateStimStep);
    QSignalSpy exhausts(mBrowser.get(), &StimFileBrowser::UpdateExhaust);
    EXPECT_TRUE(mBrowser->Load(path));
    EXPECT_EQ(mPrompt.Count(), 0);
    EXPECT_EQ(mBank->Channels(), (QList<unsigned int>{FeA2 | 3, FeB1 | 1}));
    ASSERT_EQ(mScore->PatternCount(), 1);
    EXPECT_EQ(mScore->Patterns(FeA2 | 3), mBank->Patterns(FeA2 | 3));  // the bank's pattern, shared
    EXPECT_EQ(loaded.size(), 1);
    ASSERT_EQ(select.size(), 1);
    EXPECT_EQ(select[0], (QVariantList{FeA2 | 3, true}));
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[0], (QVariantList{1.0f, FeA2}));
    EXPECT_EQ(steps[1], (QVariantList{0.25f, FeB1}));
    ASSERT_EQ(exhausts.size(), 1);
    EXPECT_EQ(exhausts[0], (QVariantList{100.0f, FeA2}));
    EXPECT_EQ(mBank->StepSizes().value(K70116), 0.25f);
    EXPECT_EQ(Label(), "example.stm");
    EXPECT_EQ(mBrowser->Settings().value(StimFileBrowser::Key_RecentFiles).toStringList(),
              (QStringList{path, Path("earlier.stm")}));

    // The same file without its schema section: exhaust fields unread.
    Edit(path, "[SchemaVersion]\n2\n", "");
    exhausts.clear();
    mPrompt.Answer(QMessageBox::Ok);
    ASSERT_TRUE(mBrowser->New("fresh"));
    mPrompt.Clear();
    EXPECT_TRUE(mBrowser->Load(path));
    ASSERT_EQ(exhausts.size(), 1);
    EXPECT_EQ(exhausts[0], (QVariantList{1000000000.0f, FeA2}));
}

// The one-model network with A-4's unit moved to A-1: only "Load by front
// end", and its channels follow it. With another unit in A-4 instead: only
// "Load by position", and the new unit takes the channels and the step.
// Cancel applies nothing and shows no further box.
TEST_F(StimFileLoad, MovedAndReplacedFrontEnds)
{
    Use(*ModelWith({5, 7}));
    Pattern(FeA4 | 2);
    const QString path = SaveFile("plan.stm");
    Edit(path, QStringLiteral("{%1} {%2} {1}").arg(Unit52).arg(FeA4), QStringLiteral("{%1} {%2} {0.5}").arg(Unit52).arg(FeA4));

    auto moved = ModelWith({5, 7});
    Move(*moved, 7, 0, 0);
    Use(*moved);
    Offered offered;
    mPrompt.AnswerWith(Click("Load by front end", &offered));
    QSignalSpy steps(mBrowser.get(), &StimFileBrowser::UpdateStimStep);
    EXPECT_TRUE(mBrowser->Load(path));
    EXPECT_EQ(offered.enabled, (QStringList{"Cancel", "Load by front end"}));
    EXPECT_EQ(mBank->Channels(), QList<unsigned int>{FeA1 | 2});
    EXPECT_EQ(steps.size(), 2);
    EXPECT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(Label(), "plan.stm");

    auto replaced = ModelWith({5, 7});
    Rename(*replaced, 7, "K70146-0052", "K70146-0053");
    Use(*replaced);
    mPrompt.Clear();
    mPrompt.AnswerWith(Click("Load by position", &offered));
    QSignalSpy steps2(mBrowser.get(), &StimFileBrowser::UpdateStimStep);
    EXPECT_TRUE(mBrowser->Load(path));
    EXPECT_EQ(offered.enabled, (QStringList{"Cancel", "Load by position"}));
    EXPECT_EQ(mBank->Channels(), QList<unsigned int>{FeA4 | 2});
    ASSERT_EQ(steps2.size(), 2);
    EXPECT_EQ(steps2[1], (QVariantList{0.5f, FeA4}));
    EXPECT_EQ(mSteps.value(QStringLiteral("K70146-0053v3.17")), 0.5f);

    // Cancel: no settings, no patterns, no result box, no current file.
    Use(*replaced);
    mPrompt.Clear();
    mSteps.clear();
    QSignalSpy steps3(mBrowser.get(), &StimFileBrowser::UpdateStimStep);
    EXPECT_TRUE(mBrowser->Load(path));  // unscripted: the box is closed
    EXPECT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(steps3.size(), 0);
    EXPECT_TRUE(mSteps.isEmpty());
    EXPECT_EQ(mBank->PatternCount(), 0);
    EXPECT_EQ(Label(), "untitled.stm*");
}

// A score that does not load in the trial: neither bank nor score is
// replaced, and the live ones keep their very handles.
TEST_F(StimFileLoad, FailingScoreTrialReplacesNothing)
{
    Use(*ModelWith({1, 3}));
    Pattern(FeA2 | 3);
    mScore->Add(FeA2 | 3, mBank->Patterns(FeA2 | 3).first(), false);
    const QString path = SaveFile("plan.stm");
    Edit(path, "[StimScore]\n\n#####\nChannel{16777475} ## 1.A.2.03 ##\nPattern[0]: Bi-Phasic:",
         "[StimScore]\n\n#####\nChannel{16777475} ## 1.A.2.03 ##\nPattern[7]: Bi-Phasic:(oops)");

    StimPattern** kept = Pattern(FeB1 | 1);
    mScore->Add(FeB1 | 1, kept, true);
    const QList<StimPattern**> bankBefore = mBank->Patterns();
    const QList<StimPattern**> scoreBefore = mScore->Patterns();
    mPrompt.AnswerWith(Click("Discard"));
    QSignalSpy loaded(mBrowser.get(), &StimFileBrowser::FileLoaded);
    EXPECT_FALSE(mBrowser->Load(path));
    EXPECT_EQ(mBank->Patterns(), bankBefore);
    EXPECT_EQ(mScore->Patterns(), scoreBefore);
    EXPECT_EQ(loaded.size(), 0);
    ASSERT_EQ(mPrompt.Count(), 2);
    EXPECT_EQ(mPrompt.Last().title, "Stim Config Error");
    EXPECT_EQ(mPrompt.Last().text, "The stimulation configuration file could not be loaded.");
    EXPECT_TRUE(mPrompt.Last().detailed.startsWith("### [ERRORS] ###\n\n")) << mPrompt.Last().detailed.toStdString();
    EXPECT_GT(mPrompt.Last().detailed.size(), QStringLiteral("### [ERRORS] ###\n\n\n\n### [WARNINGS] ###\n\n").size());
}

// A file cut in the middle of its only pattern line: the box names the
// line that could not be read.
TEST_F(StimFileLoad, ACutFileNamesTheLineItCouldNotRead)
{
    Use(*ModelWith({1, 3}));
    Pattern(FeA2 | 3);
    const QString path = SaveFile("plan.stm");
    const QByteArray whole = Read(path);
    const int cut = whole.indexOf("(100.000000,-3");
    ASSERT_GT(cut, 0);
    ASSERT_TRUE(Write(path, whole.left(cut + 7)));
    Pattern(FeB1 | 1);
    mPrompt.AnswerWith(Click("Discard"));
    EXPECT_FALSE(mBrowser->Load(path));
    ASSERT_EQ(mPrompt.Count(), 2);
    EXPECT_EQ(mPrompt.Last().text, "The stimulation configuration file could not be loaded.");
    EXPECT_EQ(mPrompt.Last().detailed,
              "### [ERRORS] ###\n\nErrors Parsing Configuration For Channel[A.2.03]\n"
              "Invalid pattern specification string: [Bi-Phasic:(0.000000,0.000000)(100.00]\n\n\n"
              "### [WARNINGS] ###\n\n");
}

// A score line whose bank line could not be read: the score keeps the
// patterns the file's indexes name, and leaves out, with a warning, the one
// whose bank pattern is missing, so that it plays nothing the bank lacks.
TEST_F(StimFileLoad, AScoreLineWhoseBankLineFailedIsLeftOut)
{
    Use(*ModelWith({1, 3}));
    StimPattern** first = Pattern(FeA2 | 3);
    StimPattern** second = Pattern(FeA2 | 3);
    (*second)->SetTrainLength(500.0f);
    mScore->Add(FeA2 | 3, first, false);
    mScore->Add(FeA2 | 3, second, false);
    const QString path = SaveFile("plan.stm");
    Edit(path, "[StimPatternBank]\n\n#####\nChannel{16777475} ## 1.A.2.03 ##\nPattern[0]: Bi-Phasic:",
         "[StimPatternBank]\n\n#####\nChannel{16777475} ## 1.A.2.03 ##\nPattern[0]: Bi-Phasic:(oops)");
    mPrompt.AnswerWith(Click("Discard"));
    EXPECT_FALSE(mBrowser->Load(path));
    ASSERT_FALSE(mPrompt.Questions().isEmpty());
    EXPECT_EQ(mPrompt.Last().text, "The stimulation configuration file was loaded but errors occurred.");
    EXPECT_TRUE(mPrompt.Last().detailed.contains("Pattern [1] on chan[1.A.2.03] of the score is not in the pattern "
                                                 "bank and was dropped from the score."))
        << mPrompt.Last().detailed.toStdString();
    const QList<StimPattern**> bank = mBank->Patterns(FeA2 | 3);
    ASSERT_EQ(bank.size(), 1);
    EXPECT_FLOAT_EQ((*bank[0])->TrainLength(), 500.0f);
    EXPECT_EQ(mScore->Patterns(FeA2 | 3), bank);
}

// Files whose patterns cannot be placed: the box says so, and the window
// keeps its patterns and its current file, so a later Save writes that
// file and not the one it failed to load.
TEST_F(StimFileLoad, UnplacedPatternsLeaveTheCurrentFile)
{
    Use(*ModelWith({1, 3}));
    Pattern(FeA2 | 3);
    mScore->Add(FeA2 | 3, mBank->Patterns(FeA2 | 3).first(), false);
    const QString earlier = SaveFile("earlier.stm");
    const QString full = QString::fromLatin1(Read(earlier));
    const QString bankAndScore = full.mid(full.indexOf("\n\n[StimPatternBank]"));
    const QString scoreOnly = full.mid(full.indexOf("[StimScore]"));
    struct Case
    {
        const char* name;
        QString text;
    };
    const QList<Case> cases{
        {"no front-end blocks", "[SchemaVersion]\n2\n" + bankAndScore},
        {"channels outside the map",
         QString(full).replace("Channel{16777475} ## 1.A.2.03 ##", "Channel{16973825} ## 1.D.1.01 ##")},
        {"only a score", "[SchemaVersion]\n2\n[StimHardwareStepSizes]\n" + Block(K70179, FeA2) + Block(K70116, FeB1, "0.5") +
                             scoreOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString other = Path("other.stm");
        ASSERT_TRUE(Write(other, c.text.toLatin1()));
        const QList<StimPattern**> before = mBank->Patterns();
        mPrompt.Clear();
        EXPECT_TRUE(mBrowser->Load(other));
        ASSERT_EQ(mPrompt.Count(), 1);
        EXPECT_EQ(mPrompt.Last().text, "The stimulation configuration file could not be loaded.");
        EXPECT_EQ(mBank->Patterns(), before);
        EXPECT_EQ(mBrowser->CurFilePath(), QFileInfo(earlier).canonicalFilePath());
        EXPECT_EQ(Label(), "earlier.stm");
        EXPECT_TRUE(Listed().contains("earlier.stm  (loaded)"));
        EXPECT_TRUE(Listed().contains("other.stm"));
    }
    // A change, then Save: into the earlier file.
    const QByteArray otherBytes = Read(Path("other.stm"));
    Pattern(FeB1 | 1);
    mBrowser->OnSave();
    EXPECT_TRUE(QString::fromLatin1(Read(earlier)).contains("Channel{16842753}"));
    EXPECT_EQ(Read(Path("other.stm")), otherBytes);
}

// The unsaved-changes question before a load: "Save" goes on only when
// the save happened; "Discard" goes on.
TEST_F(StimFileLoad, UnsavedChangesQuestion)
{
    Use(*ModelWith({1, 3}));
    const QString path = Path("example.stm");
    ASSERT_TRUE(Write(path, Read(QStringLiteral(CORVANE_TEST_DATA_DIR "/worked_example.stm"))));
    StimPattern** mine = Pattern(FeB1 | 2);
    ASSERT_TRUE(mBrowser->Update());  // the change seen: unsaved, untitled

    struct Case
    {
        const char* name;
        std::function<void()> script;
    };
    const QList<Case> stops{
        {"save, dialog cancelled", [this] { mPrompt.AnswerWith(Click("Save")); }},
        {"save, write fails",
         [this] {
             mPrompt.AnswerWith(Click("Save"));
             mPrompt.AnswerFiles({Path("missing/dir/plan")});
         }},
        {"cancel", [this] { mPrompt.AnswerWith(Click("Cancel")); }},
    };
    for (const Case& c : stops) {
        SCOPED_TRACE(c.name);
        mPrompt.Clear();
        c.script();
        EXPECT_FALSE(mBrowser->Load(path));
        EXPECT_EQ(mPrompt.Questions().first().title, "Stim Config Save");
        EXPECT_EQ(mPrompt.Questions().first().text, "There are unsaved stim settings.");
        EXPECT_EQ(mBank->Patterns(), QList<StimPattern**>{mine});
    }
    mPrompt.Clear();
    mPrompt.AnswerWith(Click("Discard"));
    EXPECT_TRUE(mBrowser->Load(path));
    EXPECT_EQ(mBank->PatternCount(), 2);
    EXPECT_FALSE(mBank->Contains(FeB1 | 2));
}

} // namespace
