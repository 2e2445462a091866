// Video metadata files: the fixed-width frame line and its parser, the
// annotations that a reviewer stores and that must come back from the file
// unchanged, and loading and saving whole files.
#include "LogCapture.h"
#include "VideoFrameMetadata.h"
#include "VideoMetadata.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <memory>

namespace {

// The statistics take columns 9, 12, 12, 12 and 14 wide, 59 characters together. A pair is
// followed by a space and pairs are joined by one more, hence two spaces between them and one at
// the end of the line.
const QString kWorkedLine = QStringLiteral("       25       25013        33.4        34.0           5.0    ||   "
                                           "reach start    ||    key1=left_hand  key2=trial_7 ");

// The marker text for a file that can't be opened keeps a missing file from comparing equal to an
// empty one.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// False covers a failed open as well as a short write. Truncating drops whatever a longer file
// held before.
bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

TEST(VideoFrameLine, TheWorkedExampleByteForByte)
{
    // The keys are given out of order on purpose: QMap iterates in key order, so key1 still comes
    // first in the line.
    const QMap<QString, QString> pairs{{"key2", "trial_7"}, {"key1", "left_hand"}};
    const QString line = VideoFrameMetadata::ToString(25, 25013, 1002 / 30.0f, 34, 5, "reach start", pairs);
    EXPECT_EQ(line, kWorkedLine);
    // 59 for the statistics, 9 for the first separator, 11 for the note, 10 for the second
    // separator and 29 for the pairs.
    EXPECT_EQ(line.size(), 118);
    // What the recorder writes: the statistics alone.
    EXPECT_EQ(VideoFrameMetadata::ToString(25, 25013, 1002 / 30.0f, 34, 5), kWorkedLine.left(59));
    // Pairs without a note keep the empty note section.
    EXPECT_EQ(VideoFrameMetadata::ToString(1, 2, 3, 4, 5, QString(), {{"k", "v"}}).mid(59),
              QStringLiteral("    ||       ||    k=v "));
    // A number wider than its column pushes the rest right.
    EXPECT_EQ(VideoFrameMetadata::ToString(-1234567890, 4294967295u, 0, 0, 0),
              QStringLiteral("-1234567890  4294967295         0.0         0.0           0.0"));
    // An interval as wide as its column keeps a space before it, so the
    // line still reads back as five fields.
    const QString wide = VideoFrameMetadata::ToString(0, 6796, 0, 4294966784.0f, 1099511627776.0f);
    // 4294966784.0 has 12 characters and fills its column. Without the added space it would run
    // into the 0.0 before it and the parser would find too few fields. Both large values are exact
    // as floats, so the text comes back unchanged.
    EXPECT_EQ(wide, QStringLiteral("        0        6796         0.0 4294966784.0 1099511627776.0"));
    // FromString hands over an object that the caller must delete, so each result goes into a
    // unique_ptr.
    std::unique_ptr<VideoFrameMetadata> back(VideoFrameMetadata::FromString(wide));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ToString(), wide);

    // Both lines start with "#", the mark by which a loaded line counts as header and not as a
    // frame.
    EXPECT_EQ(VideoFrameMetadata::ColumnHeaders(),
              QStringLiteral("#    Frame   Processor  Proc-Clock   Sys-Clock   Compression   ||   Text         ||   "
                             "Key-Value\n"
                             "#   Number       Clock    dt[msec]    dt[msec]      dt[msec]   ||   Annotation   ||   "
                             "Pairs\n"));

    // The line end is accepted and is not kept: writing the parsed frame again gives the line
    // without it.
    std::unique_ptr<VideoFrameMetadata> parsed(VideoFrameMetadata::FromString(kWorkedLine + "\n"));
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->ToString(), kWorkedLine);
    EXPECT_EQ(parsed->ProcClock(), 25013u);
    // 33.4 has no exact float form, so the comparison allows for rounding.
    EXPECT_FLOAT_EQ(parsed->ProcDt(), 33.4f);
}

// One line given to the parser and what must come of it. When frame is false the test stops early,
// so the values from frameNo to hasNotes are not looked at.
struct ParseCase
{
    const char* name;
    const char* line;
    bool frame;            // a frame comes back
    int frameNo;
    quint32 clock;
    const char* note;
    QMap<QString, QString> pairs;
    bool hasNotes;
    // The text that follows the common "Frame Metadata Parsing Error: " prefix. An empty string
    // demands that no such message is logged at all.
    const char* warning;   // logged, or empty
};

class FrameLineParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(FrameLineParse, ReadsWhatTheLineHolds)
{
    const ParseCase& c = GetParam();
    // The capture has to exist before the parse, because the warning is logged while FromString
    // runs.
    LogCapture log;
    std::unique_ptr<VideoFrameMetadata> f(VideoFrameMetadata::FromString(QString::fromLatin1(c.line)));
    ASSERT_EQ(f != nullptr, c.frame);
    if (*c.warning)
        EXPECT_TRUE(log.Has(QByteArray("Frame Metadata Parsing Error: ") + c.warning));
    else
        EXPECT_EQ(log.Count("Frame Metadata Parsing Error"), 0);
    // A rejected line has been checked in full by now; the checks below need an object.
    if (!f)
        return;
    EXPECT_EQ(f->FrameNo(), c.frameNo);
    EXPECT_EQ(f->ProcClock(), c.clock);
    EXPECT_EQ(f->Note(), QString::fromLatin1(c.note));
    EXPECT_EQ(f->Pairs(), c.pairs);
    EXPECT_EQ(f->HasNotes(), c.hasNotes);
    // No QObject parent owns the frame, so deleting it stays with the caller.
    EXPECT_EQ(f->parent(), nullptr);
}

// The clock 4294966800 is above the signed 32-bit maximum and must be read as unsigned. A "||"
// inside the note makes four sections where three are allowed, and the line is refused. A bad
// frame number or pair is milder: the frame still comes back, with number 0 or without that pair.
const ParseCase kParseCases[] = {
    {"Statistics", "        0  4294966800         0.0         0.0           3.0\n", true, 0, 4294966800u, "", {}, false,
     ""},
    {"EmptyLine", "\n", false, 0, 0, "", {}, false, "Incorrect line format - Frame statistics expected[5] found[0]"},
    {"OnlySpaces", "      ", false, 0, 0, "", {}, false,
     "Incorrect line format - Frame statistics expected[5] found[0]"},
    {"FourStatistics", "1 2 3.0 4.0", false, 0, 0, "", {}, false,
     "Incorrect line format - Frame statistics expected[5] found[4]"},
    {"SeparatorInsideTheNote", "1 2 3 4 5 || a||b || k=v", false, 0, 0, "", {}, false,
     "Incorrect line format - Too many sections"},
    {"TabsAndCarriageReturns", "7\t8 1.5\t2 3\r\n", true, 7, 8, "", {}, false, ""},
    {"FrameNumberNotANumber", "x 2 3 4 5", true, 0, 2, "", {}, false, ""},
    {"PairWithoutEqualsIsSkipped", "1 2 3 4 5 || note || a=1 lonely b=2", true, 1, 2, "note",
     {{"a", "1"}, {"b", "2"}}, true, "Bad format for key-value pair [lonely]"},
    {"LastBadPairIsReported", "1 2 3 4 5 ||  || x=y=z a=1 w", true, 1, 2, "", {{"a", "1"}}, true,
     "Bad format for key-value pair [w]"},
    {"EmptyValueIsNoAnnotation", "1 2 3 4 5 ||  || k=", true, 1, 2, "", {{"k", ""}}, false, ""},
    {"RepeatedKeyKeepsTheLast", "1 2 3 4 5 || n || k=1 k=2", true, 1, 2, "n", {{"k", "2"}}, true, ""},
};

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FrameLineParse, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

// What a reviewer types is stored as the line can carry it back.
TEST(VideoFrameAnnotation, StoredTextIsWhatALineCarries)
{
    // Each input goes through both cleaners. CleanNote turns every line break or tab into one
    // space, so "\r\n" gives two. CleanPairText also replaces spaces and "=" with underscores, as
    // these delimit pairs in the line; blanks at the ends are trimmed first, so " a=b c " becomes
    // "a_b_c" with no underscore around it.
    const struct
    {
        const char* name;
        QString in, note, pairText;
    } cases[] = {
        {"separator", "a||b", "a|b", "a|b"},
        {"long separator run", "a|||||b", "a|b", "a|b"},
        {"line breaks and tabs", "x\r\ny\tz", "x  y z", "x__y_z"},
        {"spaces and equals", " a=b c ", "a=b c", "a_b_c"},
        {"Latin-1 kept", QString::fromUtf8("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"),
         QString::fromUtf8("caf\xc3\xa9")},
        {"outside Latin-1", QString::fromUtf8("5\xe2\x82\xac"), "5?", "5?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VideoFrameMetadata::CleanNote(c.in), c.note);
        EXPECT_EQ(VideoFrameMetadata::CleanPairText(c.in), c.pairText);
    }
}

TEST(VideoFrameAnnotation, SignalsAndTheIndexFollowTheChanges)
{
    VideoFrameMetadata f;
    QSignalSpy notes(&f, &VideoFrameMetadata::NoteChanged);
    QSignalSpy vals(&f, &VideoFrameMetadata::ValChanged);
    f.SetNote("same");
    // Unlike SetVal below, SetNote signals even when the text stays the same. The signal carries
    // the old and the new note.
    f.SetNote("same");
    EXPECT_EQ(notes.count(), 2);
    EXPECT_EQ(notes.last(), (QList<QVariant>{"same", "same"}));
    // Equal values change nothing; an empty value on an absent key adds none.
    f.SetVal("k", "");
    EXPECT_TRUE(f.Pairs().isEmpty());
    f.SetVal("k", "v");
    f.SetVal("k", "v");
    EXPECT_EQ(vals.count(), 1);
    // The arguments are the key, the old value and the new one; the old value is empty for a key
    // that was absent.
    EXPECT_EQ(vals.first(), (QList<QVariant>{"k", "", "v"}));
    // Keys are case-sensitive, and an absent key reads as an empty string.
    EXPECT_EQ(f.Val("K"), QString());
}

class VideoMetadataFile : public ::testing::Test
{
protected:
    QString Write(const QByteArray& bytes, const QString& name = QStringLiteral("video_cam0.vmd"))
    {
        // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns
        // a value.
        const QString path = mDir.filePath(name);
        EXPECT_TRUE(WriteAll(path, bytes));
        return path;
    }
    // GoogleTest builds a new fixture for each test, so each starts with an empty folder that is
    // deleted with it.
    QTemporaryDir mDir;
};

TEST_F(VideoMetadataFile, LoadsHeaderFramesAndAnnotationsAndSavesThemBack)
{
    // Five frame lines, numbered 0, 1, 2, 1 and 3, among headers and one line that can't be
    // parsed. The last line has no line end and must load all the same.
    const QString path = Write("#==\n#  header one\n"
                               "        0           0         0.0         0.0           1.0\n"
                               "        1        1000        33.333       33.0           2.0    ||   first\n"
                               "#  header between frames\n"
                               "garbage\n"
                               "        2        2000        33.3        33.0           2.0    ||       ||    k=\n"
                               "        1        3000        33.3        33.0           2.0    ||   again\n"
                               "        3        4000        33.3        33.0           2.0    ||       ||    "
                               "b=2  a=1 ");
    VideoMetadata meta;
    QSignalSpy loaded(&meta, &VideoMetadata::FileLoaded);
    LogCapture log;
    // One bad line doesn't fail the load: it is logged and skipped.
    ASSERT_TRUE(meta.SetFile(path));
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_TRUE(log.Has("Could not generate Video Frame Note from line [garbage"));
    EXPECT_EQ(meta.HeaderText(), QStringLiteral("#==\n#  header one\n#  header between frames\n"));
    ASSERT_EQ(meta.FrameCount(), 5);
    // FrameData takes the position in the file, not the frame number: position 3 holds the second
    // frame numbered 1.
    EXPECT_EQ(meta.FrameData(3)->Note(), QStringLiteral("again"));
    EXPECT_EQ(meta.FrameData(-1), nullptr);
    EXPECT_EQ(meta.FrameData(5), nullptr);
    // Both frames numbered 1 are listed; the index holds the later one. A
    // key with an empty value is no annotation.
    EXPECT_EQ(meta.AnnotatedFrameNos(), (QList<int>{1, 3}));
    EXPECT_EQ(meta.Annotation(1), meta.FrameData(3));
    EXPECT_EQ(meta.Annotation(2), nullptr);
    // The index is sorted by frame number, here 1 and 3. AnnotationFrameNo goes from a place in it
    // to the number, AnnotationIndex the other way, and both give -1 when there is nothing to
    // find.
    EXPECT_EQ(meta.AnnotationFrameNo(1), 3);
    EXPECT_EQ(meta.AnnotationFrameNo(2), -1);
    EXPECT_EQ(meta.AnnotationFrameNo(-1), -1);
    EXPECT_EQ(meta.AnnotationIndex(3), 1);
    EXPECT_EQ(meta.AnnotationIndex(2), -1);

    // The index follows notes and pairs; a change that keeps a frame
    // annotated tells nothing.
    QSignalSpy changed(&meta, &VideoMetadata::NotesChanged);
    // Frame 2 becomes annotated, the first signal. The second comes when frame 3 loses "b", its
    // last value that isn't empty; clearing "a" before that leaves it annotated.
    meta.FrameData(2)->SetVal("k", "x");
    EXPECT_EQ(meta.AnnotatedFrameNos(), (QList<int>{1, 2, 3}));
    meta.FrameData(2)->SetVal("k", "y");
    meta.FrameData(4)->SetVal("a", "");
    meta.FrameData(4)->SetVal("b", "");
    EXPECT_EQ(meta.AnnotatedFrameNos(), (QList<int>{1, 2}));
    EXPECT_EQ(changed.count(), 2);

    // Headers first, lines rewritten from the objects; the file was longer
    // before and nothing of it stays.
    ASSERT_TRUE(meta.SaveToFile());
    // The save itself signals once more, though it changes no annotation.
    EXPECT_EQ(changed.count(), 3);
    // 33.333 is written with one decimal. Frames keep their file order, so the second frame 1
    // stays after frame 2. Emptied keys stay in the line as "a=" and "b=", sorted by key.
    EXPECT_EQ(ReadAll(path), QByteArray("#==\n#  header one\n#  header between frames\n"
                                        "        0           0         0.0         0.0           1.0\n"
                                        "        1        1000        33.3        33.0           2.0    ||   first\n"
                                        "        2        2000        33.3        33.0           2.0    ||       ||    "
                                        "k=y \n"
                                        "        1        3000        33.3        33.0           2.0    ||   again\n"
                                        "        3        4000        33.3        33.0           2.0    ||       ||    "
                                        "a=  b= \n"));
    meta.Clear();
    EXPECT_EQ(meta.FrameCount(), 0);
    EXPECT_TRUE(meta.FileName().isEmpty());
    // Clear has dropped the file name too, so there is nowhere to save.
    EXPECT_FALSE(meta.SaveToFile());
}

TEST_F(VideoMetadataFile, ReviewersTextSurvivesSaveAndReloadWithFramesInPlace)
{
    QByteArray bytes = "#\n";
    for (int k = 0; k < 4; ++k)
        bytes += VideoFrameMetadata::ToString(k, quint32(k * 1000), 33.3f, 33, 1).toLatin1() + '\n';
    const QString path = Write(bytes, QStringLiteral("notes.txt"));  // any suffix
    {
        // This object is gone before the second one loads, so what follows can come only from the
        // file.
        VideoMetadata meta;
        ASSERT_TRUE(meta.SetFile(path));
        meta.FrameData(1)->SetNote(QString::fromUtf8("grasp || left\nhand caf\xc3\xa9"));
        meta.FrameData(1)->SetVal("score", "a=b c");
        // The key is cleaned like a value, so it is found again as "trial_id".
        meta.FrameData(2)->SetVal("trial id", "7");
        ASSERT_TRUE(meta.SaveToFile());
    }
    VideoMetadata again;
    ASSERT_TRUE(again.SetFile(path));
    ASSERT_EQ(again.FrameCount(), 4);
    // A line break kept in the note of frame 1 would split its line; numbers and clocks still in
    // step show that it didn't.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(again.FrameData(k)->FrameNo(), k);
        EXPECT_EQ(again.FrameData(k)->ProcClock(), quint32(k * 1000));
    }
    EXPECT_EQ(again.FrameData(1)->Note(), QString::fromUtf8("grasp | left hand caf\xc3\xa9"));
    EXPECT_EQ(again.FrameData(1)->Val("score"), QStringLiteral("a_b_c"));
    EXPECT_EQ(again.FrameData(2)->Val("trial_id"), QStringLiteral("7"));
    EXPECT_EQ(again.AnnotatedFrameNos(), (QList<int>{1, 2}));
}

TEST_F(VideoMetadataFile, MissingOrUnreadableFilesLeaveItEmpty)
{
    VideoMetadata meta;
    QSignalSpy loaded(&meta, &VideoMetadata::FileLoaded);
    // A good load comes first, so that the failed one has something to empty.
    ASSERT_TRUE(meta.SetFile(Write("        0 0 0 0 0\n")));
    EXPECT_FALSE(meta.SetFile(mDir.filePath(QStringLiteral("absent.vmd"))));
    EXPECT_EQ(meta.FrameCount(), 0);
    EXPECT_TRUE(meta.FileName().isEmpty());
    EXPECT_FALSE(meta.SetFile(mDir.path()));  // a folder
    EXPECT_EQ(loaded.count(), 1);
}

// The folder of path made read-only for this process, as root too (a
// read-only bind mount in a mount namespace of the test's own); false when
// neither works here.
bool MakeFolderReadOnly(const QString& folder)
{
    // Taking away the write bit is enough for an ordinary user. Root passes over it, which the
    // probe file finds out.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString probe = folder + QStringLiteral("/probe");
    if (!QFile(probe).open(QIODevice::WriteOnly))
        return true;
    QFile::remove(probe);
    const QByteArray f = QFile::encodeName(folder);
    // The order matters. The process first gets its own mount namespace, then makes all mounts
    // private so that nothing spreads to the rest of the system. The folder is bound onto itself
    // to become a mount, and only a remount can make it read-only, as Linux ignores that flag on
    // the first bind. The first step that fails ends the chain.
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
           && mount(f.constData(), f.constData(), nullptr, MS_BIND, nullptr) == 0
           && mount(nullptr, f.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

TEST_F(VideoMetadataFile, AFailedSaveReportsFalseAndLeavesTheFile)
{
    QDir(mDir.path()).mkdir(QStringLiteral("ro"));
    const QByteArray before = "#h\n        0           0         0.0         0.0           1.0\n";
    // The file must be written while its folder can still be changed.
    const QString path = Write(before, QStringLiteral("ro/video_cam0.vmd"));
    VideoMetadata meta;
    ASSERT_TRUE(meta.SetFile(path));
    meta.FrameData(0)->SetNote("changed");
    if (!MakeFolderReadOnly(mDir.filePath(QStringLiteral("ro"))))
        GTEST_SKIP() << "no read-only folder can be made here";
    // Created after SetNote, so it counts only what the save emits: the signal comes even when
    // saving fails.
    QSignalSpy changed(&meta, &VideoMetadata::NotesChanged);
    EXPECT_FALSE(meta.SaveToFile());
    EXPECT_EQ(changed.count(), 1);
    // Where only the folder's permission bits changed, the file itself is still writable. A save
    // that wrote straight into it would succeed and fail this test.
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_EQ(meta.FrameData(0)->Note(), QStringLiteral("changed"));
    // Matters only after the bind mount; otherwise it fails harmlessly and the result is ignored.
    // The write permission is then restored so that the temporary folder can be deleted.
    umount(QFile::encodeName(mDir.filePath(QStringLiteral("ro"))).constData());
    QFile::setPermissions(mDir.filePath(QStringLiteral("ro")), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                   QFileDevice::ExeOwner);
}

} // namespace
