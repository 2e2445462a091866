// Recording paths, labels and numbering, the path, segment and number checks
// on temporary folders (and a mount point), the two file-name blocks, the
// disk space and the time it allows, and the stream readers' overrun and gap
// episodes. The checks here correct the saver's own block in place, so
// nothing is sent.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include <unistd.h>

#include "LogCapture.h"
#include "RecTestWriter.h"
#include "VexaCatalogFixture.h"
#include "VexaPropertyRecords.h"

namespace {

// The writer is built on the address of the catalog, so the catalog is declared first: members go
// in reverse order, which ends the writer before the folder and the catalog it points to.
class SaverPaths : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs with a null writer.
        ASSERT_TRUE(dir.isValid());
        // 700 is the saver's id; each static lookup below has to be given the same number together
        // with the table from Props().
        w.reset(new RecTestWriter(&cache, 700));
    }
    VexaRecordTrialDesc* Desc() { return w->TrialDesc(); }
    // Handed to a check as the packet to correct, so that its message or corrected value lands in
    // the descriptor Desc() reads. With null in its place only the return value, the error code
    // and the log tell the verdict.
    VexaConfigPacket* Pkt() { return w->TrialDescPkt(); }
    const FileSaver::PropTable& Props() { return w->Props(); }
    // Creates an empty file in the temporary folder; the checks go by names, so content does not
    // matter. ASSERT_TRUE in a helper leaves only the helper, so the calling test goes on after a
    // failure.
    void Touch(const QString& name)
    {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    VexaCatalogFixture cache;
    QTemporaryDir dir;
    std::unique_ptr<RecTestWriter> w;
};

} // namespace

TEST_F(SaverPaths, LabelsAndDerivedPaths)
{
    w->SetPath(QStringLiteral("/data/rec/datafile"));
    EXPECT_EQ(FileSaver::RecordingLabel(700, Props()), QStringLiteral("datafile"));
    // The number becomes part of the label only with autoIncrEnabled set, padded with zeros to
    // four digits: 12 gives datafile0012.
    w->Request([](VexaRecordTrialDesc* d) {
        d->autoIncrEnabled = 1;
        d->autoIncrNo = 12;
    });
    EXPECT_EQ(FileSaver::RecordingLabel(700, Props()), QStringLiteral("datafile0012"));
    EXPECT_EQ(FileSaver::RecordingLabelPath(700, Props()), QStringLiteral("/data/rec/datafile0012"));
    EXPECT_EQ(w->FilePathBase(true), QStringLiteral("/data/rec/datafile0012"));
    // The flag asks for the number. Without it the base is the bare path, even while numbering is
    // on.
    EXPECT_EQ(w->FilePathBase(false), QStringLiteral("/data/rec/datafile"));
    // Four digits are the least, not a limit: 12345 is written out whole, with nothing cut off.
    w->Request([](VexaRecordTrialDesc* d) { d->autoIncrNo = 12345; });
    EXPECT_EQ(FileSaver::RecordingLabel(700, Props()), QStringLiteral("datafile12345"));
    EXPECT_EQ(FileSaver::RecordingDirPath(700, Props()), QStringLiteral("/data/rec"));
    // The configuration file leaves the number out although numbering is on: datafile.wfg, not
    // datafile12345.wfg.
    EXPECT_EQ(FileSaver::InstrumentCfgFilePath(700, Props()), QStringLiteral("/data/rec/datafile.wfg"));
    // A "(2)" at the end of the path is dropped from the configuration file's name, so run(2)
    // shares run.wfg.
    w->SetPath(QStringLiteral("/data/run(2)"));
    EXPECT_EQ(FileSaver::InstrumentCfgFilePath(700, Props()), QStringLiteral("/data/run.wfg"));
    EXPECT_EQ(FileSaver::InstrumentCfgFileName(700, Props()), QStringLiteral("run.wfg"));

    // With no descriptor in the table the lookups answer with an empty string.
    const FileSaver::PropTable none;
    EXPECT_TRUE(FileSaver::RecordingLabel(700, none).isEmpty());
    EXPECT_TRUE(FileSaver::InstrumentCfgFilePath(700, none).isEmpty());
    EXPECT_TRUE(FileSaver::RecordingPathBase(700, none).isEmpty());

    // A new path is stored only while stopped, and only when it fits.
    EXPECT_TRUE(w->SetRecPath(QStringLiteral("/data/new")));
    EXPECT_EQ(FileSaver::CurPath(700, Props()), QStringLiteral("/data/new"));
    // 512 bytes is one more than the 511 the path field takes. The refusal must leave the stored
    // path as it was, which the next line reads back.
    EXPECT_FALSE(w->SetRecPath(QString(512, QLatin1Char('x'))));
    EXPECT_EQ(FileSaver::CurPath(700, Props()), QStringLiteral("/data/new"));
    w->Request([](VexaRecordTrialDesc* d) { d->status = Corvane::RecRecording; });
    EXPECT_FALSE(w->SetRecPath(QStringLiteral("/data/other")));
}

TEST_F(SaverPaths, PathCheckOnFolders)
{
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    Touch(QStringLiteral("taken.nev"));
    struct Row
    {
        const char* name;
        QString path;
        QString message;
        // A taken name gives a message but leaves the error code at 0; the faults of the path or
        // its folder set it to 1.
        quint32 errBit;
    };
    // taken.nev serves two rows: as a file standing where a folder is needed, and as the file that
    // makes the label "taken" unavailable.
    const Row rows[] = {
        {"empty", QString(), QStringLiteral("File path is not valid"), 1},
        {"bare name", QStringLiteral("trial"), QStringLiteral("File path is not valid"), 1},
        {"missing folder", dir.filePath(QStringLiteral("missing/trial")), QStringLiteral("Directory does not exist"), 1},
        {"a file as folder", dir.filePath(QStringLiteral("taken.nev/trial")), QStringLiteral("Directory does not exist"), 1},
        {"label taken", dir.filePath(QStringLiteral("taken")), QStringLiteral("A file with this name already exists"), 0},
        {"free", dir.filePath(QStringLiteral("sub/trial")), QString(), 0},
        {"mount point", QStringLiteral("/dev/shm/corvane-no-such-recording"), QString(), 0},
    };
    for (const Row& r : rows) {
        w->SetPath(r.path);
        // Clears the error code of the row before. The taken-label row expects 0 right after a row
        // that ended with 1.
        w->ResetTrialFlags();
        bool changed = false;
        const bool ok = w->ValidateFilePathBase(700, Props(), &changed, Pkt());
        EXPECT_EQ(ok, r.message.isEmpty()) << r.name;
        EXPECT_EQ(QString::fromLatin1(Desc()->fileErrMsg), r.message) << r.name;
        EXPECT_EQ(w->ErrCode(), r.errBit) << r.name;
        // This reads the descriptor alone, so it has to agree with the message the check has just
        // stored there.
        EXPECT_EQ(FileSaver::FilePathIsValid(Desc()), r.message.isEmpty()) << r.name;
    }
    // The same result again changes nothing.
    bool changed = false;
    // The loop ended on a usable path with an empty message, so this check finds what is already
    // stored and reports no change.
    EXPECT_TRUE(w->ValidateFilePathBase(700, Props(), &changed, Pkt()));
    EXPECT_FALSE(changed);
    // The return value tells whether the stored message changed: empty over empty is no change,
    // "x" over empty is one, and with no packet there is nothing to change.
    EXPECT_FALSE(w->SetErrorMsg(QString(), Pkt(), false));
    EXPECT_TRUE(w->SetErrorMsg(QStringLiteral("x"), Pkt(), false));
    EXPECT_FALSE(w->SetErrorMsg(QStringLiteral("y"), nullptr, false));

    // Free space is that of the folder's own volume (a mount point here).
    const QStorageInfo shm(QStringLiteral("/dev/shm"));
    const qint64 measured = qint64(FileSaver::DiskSpace(QStringLiteral("/dev/shm")));
    // Other processes may write to the volume between the two readings, hence 64 MiB of tolerance.
    EXPECT_NEAR(double(measured), double(shm.bytesAvailable()), 64.0 * 1024 * 1024);
    // Without an argument the folder comes from the recording path, which the last row left under
    // /dev/shm.
    EXPECT_GT(w->DiskSpace(), 0u);
    EXPECT_EQ(FileSaver::DiskSpace(dir.filePath(QStringLiteral("missing"))), 0u);
    // A relative folder counts as no folder and gives 0, as does the bare name below.
    EXPECT_EQ(FileSaver::DiskSpace(QStringLiteral(".")), 0u);
    w->SetPath(QStringLiteral("bare"));
    EXPECT_EQ(w->DiskSpace(), 0u);
    // The search does not climb to a parent that exists: the temporary folder has space, but the
    // missing one below it gives 0.
    w->SetPath(dir.filePath(QStringLiteral("missing/deeper/trial")));
    EXPECT_EQ(w->DiskSpace(), 0u);
}

// The recording thread checks the path twice a second while nothing
// changes: ten minutes of checks without a path log the fault once; each
// change of verdict, or of the folder at fault, logs anew; the error bits
// stay those of every check.
TEST_F(SaverPaths, APathFaultIsLoggedWhenTheVerdictChanges)
{
    LogCapture log;
    const QByteArray notValid = "File path is not valid";
    const QByteArray missing = "Directory does not exist";
    w->SetPath(QString());
    // Two checks a second for ten minutes make 1200 passes, each of which must fail and set the
    // error code while the log grows by one entry in all.
    for (int i = 0; i < 10 * 60 * 2; ++i) {
        EXPECT_FALSE(w->ValidateFilePathBase(700, Props(), nullptr, nullptr));
        EXPECT_EQ(w->ErrCode(), 1u);
    }
    EXPECT_EQ(log.Count(notValid, 300), 1);

    struct Step
    {
        const char* name;
        QString path;
        const QByteArray* logged;  // null: nothing new logged
    };
    // The steps build on each other, so their order matters. "gone" brings the same message as
    // "missing" but another folder, and logs anew; the usable folder ends the fault, so the
    // missing path at the end is told again although the loop above had logged it.
    const Step steps[] = {
        {"another fault", dir.filePath(QStringLiteral("missing/trial")), &missing},
        {"the same fault again", dir.filePath(QStringLiteral("missing/trial")), nullptr},
        {"another missing folder", dir.filePath(QStringLiteral("gone/trial")), &missing},
        {"a usable folder", dir.filePath(QStringLiteral("trial")), nullptr},
        {"no path again", QString(), &notValid},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Drops the entries of earlier steps, so the count below belongs to this step alone.
        log.Clear();
        w->SetPath(step.path);
        // Twenty checks of one path: a fault logged at each check would show as 20 entries instead
        // of 1.
        for (int i = 0; i < 20; ++i)
            w->ValidateFilePathBase(700, Props(), nullptr, nullptr);
        // Keeps only the entries that name the check, so that whatever else logs meanwhile does
        // not change the count.
        QList<QByteArray> entries;
        for (const QByteArray& e : log.Entries(300))
            if (e.contains("ValidateFilePathBase"))
                entries << e;
        EXPECT_EQ(entries.size(), step.logged ? 1 : 0);
        // EXPECT_EQ lets the test go on after a failure, so the list may still be empty here and
        // first() needs the guard.
        if (step.logged && !entries.isEmpty()) {
            EXPECT_TRUE(entries.first().contains(*step.logged));
        }
    }
}

TEST_F(SaverPaths, SegmentLimitAndFileNumbers)
{
    struct SegRow
    {
        const char* name;
        quint32 enabled, units;
        float size, expected;
        bool ok;
    };
    // The shortest segment is one second, stated in the row's own unit. 0.01 minute is 0.6 s and
    // becomes 1/60 minute; 0.02 minute is 1.2 s and stays; 0.00001 day is 0.864 s and becomes
    // 1/86400 day. A size in megabytes, or any size with segmenting off, is left alone, even 0.
    const SegRow segRows[] = {
        {"0.01 minute raised to a second", 1, 1, 0.01f, 1.0f / 60, false},
        {"0.02 minute stays", 1, 1, 0.02f, 0.02f, true},
        {"megabytes never checked", 1, 0, 0.0f, 0.0f, true},
        {"units 7 taken as days", 1, 7, 0.00001f, 1.0f / 86400, false},
        {"segmenting off", 0, 1, 0.0f, 0.0f, true},
    };
    for (const SegRow& r : segRows) {
        w->Request([&](VexaRecordTrialDesc* d) {
            d->autoSegEnabled = r.enabled;
            d->autoSegUnits = r.units;
            d->autoSegSize = r.size;
        });
        bool changed = false;
        EXPECT_EQ(w->ValidateAutoSeg(700, Props(), &changed, Pkt()), r.ok) << r.name;
        EXPECT_FLOAT_EQ(float(Desc()->autoSegSize), r.expected) << r.name;
        // The return value and the change flag are opposites here: false means the size was wrong
        // and has been corrected in the packet.
        EXPECT_EQ(changed, !r.ok) << r.name;
    }

    // ValidateAutoIncr takes its stem from this path, while NextAvailableFileSuffix is handed its
    // own.
    w->SetPath(dir.filePath(QStringLiteral("datafile")));
    // No file carries a number yet, so the number to start from comes back unchanged.
    EXPECT_EQ(FileSaver::NextAvailableFileSuffix(dir.filePath(QStringLiteral("datafile")), 1), 1);
    // Only digits directly after the stem count: 0001 and 0002, the latter despite its "(2)".
    // "_old", "X1" and the date after an underscore are no numbers, and DATAFILE0009 differs in
    // case; counted, it would give 10 instead of 3.
    for (const char* f : {"datafile0001.nev", "datafile0002(2).ns5", "datafile_old.nev", "datafileX1.nev",
                          "datafile_20261214101500.nev", "DATAFILE0009.nev"})
        Touch(QString::fromLatin1(f));
    EXPECT_EQ(FileSaver::NextAvailableFileSuffix(dir.filePath(QStringLiteral("datafile")), 1), 3);
    // A folder that cannot be listed holds no numbers, so the 5 asked for stands.
    EXPECT_EQ(FileSaver::NextAvailableFileSuffix(dir.filePath(QStringLiteral("missing/datafile")), 5), 5);

    struct IncrRow
    {
        const char* name;
        quint32 number, expected;
        bool ok;
    };
    const IncrRow incrRows[] = {
        {"9 above the files", 9, 9, true},
        {"0 raised past the files", 0, 3, false},
    };
    for (const IncrRow& r : incrRows) {
        w->Request([&](VexaRecordTrialDesc* d) {
            d->autoIncrEnabled = 1;
            d->autoIncrNo = r.number;
        });
        EXPECT_EQ(w->ValidateAutoIncr(700, Props(), nullptr, Pkt()), r.ok) << r.name;
        // The unary plus passes the field's value: EXPECT_EQ takes its arguments by reference, and
        // a packed field cannot be bound to one.
        EXPECT_EQ(+Desc()->autoIncrNo, r.expected) << r.name;
    }
    // The correction goes past the highest number present, not to the first free one: 4 is unused,
    // yet with 0007 on disk it becomes 8.
    Touch(QStringLiteral("datafile0007(3).ns5"));
    w->Request([](VexaRecordTrialDesc* d) { d->autoIncrNo = 4; });
    EXPECT_FALSE(w->ValidateAutoIncr(700, Props(), nullptr, Pkt()));
    EXPECT_EQ(+Desc()->autoIncrNo, 8u);

    // A copy of a missing descriptor: nothing to check against.
    FileSaver::PropTable none;
    EXPECT_FALSE(w->ValidateAutoSeg(700, none, nullptr, nullptr));
    EXPECT_FALSE(w->ValidateAutoIncr(700, none, nullptr, nullptr));
    EXPECT_FALSE(w->ValidateFilePathBase(700, none, nullptr, nullptr));
}

// The recording thread checks its descriptor while requests are applied on
// the core's thread: every check reads and corrects under the block's mutex
// (the thread sanitizer judges it), and a correction never outlives the
// request that replaced the settings it was made from.
TEST_F(SaverPaths, ChecksWhileRequestsComeFromAnotherThread)
{
    w->SetPath(dir.filePath(QStringLiteral("datafile")));
    std::atomic<bool> done{false};
    // The lambda works on this function's locals by reference, so the thread must be joined before
    // they go.
    std::thread requester([&] {
        for (int i = 0; i < 300; ++i) {
            w->SetPath(dir.filePath(i % 2 ? QStringLiteral("trial") : QStringLiteral("datafile")));
            w->Request([&](VexaRecordTrialDesc* d) {
                d->autoSegEnabled = 1;
                d->autoSegUnits = 1;
                // 0.001 minute is 0.06 s, which a check corrects to one second; half a minute is
                // fine. Alternating them leaves a correction of the one ready to land on the
                // other. The last pass, i = 299, is odd: half a minute and the path "trial".
                d->autoSegSize = i % 2 ? 0.5f : 0.001f;
                d->autoIncrEnabled = 1;
                d->autoIncrNo = quint32(i % 2);
            });
        }
        done.store(true);
    });
    // Ends with the requester; the upper bound keeps the loop finite should that thread never
    // finish.
    for (int i = 0; i < 100000 && !done.load(); ++i) {
        w->ValidateAutoSeg(700, Props(), nullptr, Pkt());
        w->ValidateAutoIncr(700, Props(), nullptr, Pkt());
        w->ValidateFilePathBase(700, Props(), nullptr, Pkt());
    }
    requester.join();
    ASSERT_TRUE(done.load());
    // The last request asked for half a minute, which needs no correction.
    w->ValidateAutoSeg(700, Props(), nullptr, Pkt());
    // A correction made from an earlier 0.001 and written late would show here as 1/60.
    EXPECT_FLOAT_EQ(float(Desc()->autoSegSize), 0.5f);
    EXPECT_EQ(FileSaver::CurPath(700, Props()), dir.filePath(QStringLiteral("trial")));
}

TEST_F(SaverPaths, FileNameBlocks)
{
    // An empty list adds nothing and is answered with false.
    EXPECT_FALSE(w->AddPrevFileProps(QStringList()));
    EXPECT_TRUE(w->AddPrevFileProps({"/d/a.nev", "/d/b.ns5", "/d/c.wfg"}));
    EXPECT_EQ(+w->PrevFilesBlk(700, Props())->count, 3);
    EXPECT_EQ(+w->PrevFilesBlk(700, Props())->circStart, 0);
    // The names come back without their folder and newest first, the reverse of the order they
    // were added in.
    EXPECT_EQ(FileSaver::PrevPaths(700, Props()), (QStringList{"c.wfg", "b.ns5", "a.nev"}));

    QStringList more;
    // 125 more names on top of the three fill the ring to its 128 places exactly, so its start has
    // not moved yet.
    for (int i = 3; i < 128; ++i)
        more << QStringLiteral("f%1").arg(i);
    ASSERT_TRUE(w->AddPrevFileProps(more));
    EXPECT_EQ(+w->PrevFilesBlk(700, Props())->count, 128);
    EXPECT_EQ(+w->PrevFilesBlk(700, Props())->circStart, 0);
    // The 129th name takes the place of the oldest: the count stays at 128 and the start moves on
    // to 1.
    ASSERT_TRUE(w->AddPrevFileProps({"newest"}));
    EXPECT_EQ(+w->PrevFilesBlk(700, Props())->count, 128);
    EXPECT_EQ(+w->PrevFilesBlk(700, Props())->circStart, 1);
    EXPECT_EQ(FileSaver::PrevPaths(700, Props()).first(), QStringLiteral("newest"));

    // A name of 600 bytes is cut to the 511 an item holds, not refused.
    EXPECT_TRUE(w->SetCurrFileProps({"/x/one.nev", QString(600, QLatin1Char('n'))}));
    const QStringList cur = FileSaver::CurNames(700, Props());
    ASSERT_EQ(cur.size(), 2);
    EXPECT_EQ(cur[0], QStringLiteral("one.nev"));
    EXPECT_EQ(cur[1], QString(511, QLatin1Char('n')));
    EXPECT_EQ(+w->CurFileName(700, Props(), 1)->length, 511);
    QStringList tooMany;
    // 17 names are one more than the current-files block has items for, and the list is refused.
    for (int i = 0; i < 17; ++i)
        tooMany << QStringLiteral("t%1").arg(i);
    EXPECT_FALSE(w->SetCurrFileProps(tooMany));
    // For the current files an empty list is a valid request that clears the block, unlike for the
    // previous files above.
    EXPECT_TRUE(w->SetCurrFileProps(QStringList()));
    EXPECT_TRUE(FileSaver::CurNames(700, Props()).isEmpty());
}

// Every file name a recording makes from its label must fit the file
// system (255 bytes here): the label plus its longest suffix (".nevtimes"
// and a camera's "_cam<id>.mp4"; a later EDF+ file "_<n>.edf"; a merged
// copy "Merged_<n>.edf"; a segment's "(<n>)" or date before any of them).
// A label of dots is taken by its own files.
TEST_F(SaverPaths, TheLongestFileNameOfALabelMustFitTheFileSystem)
{
    // The limits follow from what 255 bytes leave for the suffix: 11 after 244 (NEV/NSx), 15 after
    // 240 (EDF+), 21 after 234 (both formats). Segments need 15 more than the 11, an underscore
    // and a date of fourteen digits, hence 229. Bytes count, not characters: 122 two-byte
    // characters make 244.
    const struct
    {
        const char* name;
        quint32 format;
        bool segments;
        QString label;
        bool fits;
    } rows[] = {
        {"NEV/NSx at the limit", 0, false, QString(244, QLatin1Char('a')), true},
        {"NEV/NSx a byte more", 0, false, QString(245, QLatin1Char('a')), false},
        {"two-byte characters at the limit", 0, false, QString(122, QChar(0xE4)), true},
        {"two-byte characters a byte more", 0, false, QString(122, QChar(0xE4)) + QLatin1Char('x'), false},
        {"EDF+ at the limit", 1, false, QString(240, QLatin1Char('e')), true},
        {"EDF+ a byte more", 1, false, QString(241, QLatin1Char('e')), false},
        {"EDF+ and NEV/NSx at the limit", 2, false, QString(234, QLatin1Char('m')), true},
        {"EDF+ and NEV/NSx a byte more", 2, false, QString(235, QLatin1Char('m')), false},
        {"segmented at the limit", 0, true, QString(229, QLatin1Char('s')), true},
        {"segmented a byte more", 0, true, QString(230, QLatin1Char('s')), false},
    };
    // The lengths in the table hold only where a file name may have 255 bytes, so any other limit
    // ends the test here.
    ASSERT_EQ(pathconf(QFile::encodeName(dir.path()).constData(), _PC_NAME_MAX), 255);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        w->SetPath(dir.filePath(r.label));
        w->Request([&](VexaRecordTrialDesc* d) {
            d->fileFormat = r.format;
            d->autoSegEnabled = r.segments ? 1 : 0;
        });
        w->ResetTrialFlags();
        EXPECT_EQ(w->ValidateFilePathBase(700, Props(), nullptr, Pkt()), r.fits);
        const int bytes = r.label.toUtf8().size();
        // Each refused label is exactly one byte too long, so the allowed length in the message is
        // its own less one: 245 bytes, at most 244.
        EXPECT_EQ(QString::fromLatin1(Desc()->fileErrMsg),
                  r.fits ? QString()
                         : QStringLiteral("File name is too long: %1 bytes, at most %2 here").arg(bytes).arg(bytes - 1));
        EXPECT_EQ(w->ErrCode(), r.fits ? 0u : 1u);
        // Its free space still counts.
        EXPECT_TRUE(FileSaver::FolderIsUsable(Desc()));
    }
    Touch(QStringLiteral("rec.001.nev"));
    w->SetPath(dir.filePath(QStringLiteral("rec.001")));
    // The last row left segmenting on; both settings are put back before the dotted labels are
    // judged.
    w->Request([&](VexaRecordTrialDesc* d) { d->fileFormat = 0; d->autoSegEnabled = 0; });
    EXPECT_FALSE(w->ValidateFilePathBase(700, Props(), nullptr, Pkt()));
    EXPECT_EQ(QString::fromLatin1(Desc()->fileErrMsg), QStringLiteral("A file with this name already exists"));
    // rec.001.nev begins with "rec.00" too, but a shared beginning alone does not take the name.
    w->SetPath(dir.filePath(QStringLiteral("rec.00")));
    EXPECT_TRUE(w->ValidateFilePathBase(700, Props(), nullptr, Pkt()));
}

// A path that did not fit the descriptor is refused before anything else
// is looked at; one that fits, to its last byte, is checked as any other.
TEST_F(SaverPaths, APathThatDidNotFitTheDescriptorIsRefused)
{
    // A folder deep enough that its paths reach the field's end.
    QString deep = dir.path();
    // Each folder name has at most 200 bytes, so that none passes the file system's limit for one
    // name. The path ends at 400 or 401 bytes: from 20 it grows to 221, then by a slash and 179 to
    // 401.
    while (deep.toUtf8().size() < 400)
        deep += QLatin1Char('/') + QString(qMin(200, 400 - int(deep.toUtf8().size())), QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    // One byte goes to the slash before the name: a folder of 401 bytes leaves 109.
    const int room = 511 - deep.toUtf8().size() - 1;  // name bytes that fill the field
    // Length is counted in bytes. room - 2 plus a two-byte character ends on byte 511 and fits;
    // room - 1 plus the same character makes 512 and does not.
    const struct
    {
        const char* name;
        QString label;
        bool fits;
    } rows[] = {
        {"511 bytes", QString(room, QLatin1Char('n')), true},
        {"512 bytes", QString(room + 1, QLatin1Char('n')), false},
        {"511 bytes ending in a two-byte character", QString(room - 2, QLatin1Char('n')) + QChar(0xE4), true},
        {"a two-byte character across the end", QString(room - 1, QLatin1Char('n')) + QChar(0xE4), false},
        {"530 bytes", QString(room + 19, QLatin1Char('n')), false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QByteArray path = (deep + QLatin1Char('/') + r.label).toUtf8();
        w->Request([&](VexaRecordTrialDesc* d) { EXPECT_EQ(FileSaver::SetFilePathField(d->filePath, path), r.fits); });
        w->ResetTrialFlags();
        EXPECT_EQ(w->ValidateFilePathBase(700, Props(), nullptr, Pkt()), r.fits);
        EXPECT_EQ(QString::fromLatin1(Desc()->fileErrMsg),
                  r.fits ? QString() : QStringLiteral("File path is too long: more than 511 bytes"));
        EXPECT_EQ(w->ErrCode(), r.fits ? 0u : 1u);
        // A path that did not fit reads back as its first 512 bytes, one more than an accepted
        // path can have: of 530 bytes, 512 remain.
        EXPECT_EQ(FileSaver::FilePathBase(700, Props(), nullptr).toUtf8(), r.fits ? path : path.left(512));
    }
}

// A name is taken by the files this recording would write, not by those of
// another recording whose name begins with it and a dot.
TEST_F(SaverPaths, ANameIsTakenByTheFilesItsRecordingWouldWrite)
{
    const struct
    {
        const char* name;
        // Plain UTF-8 bytes, turned into a QString below; \xC3\x9F is one character of two bytes.
        const char* label;
        QStringList files;
        bool taken;
    } rows[] = {
        {"another recording's name begins with it", "both_\xC3\x9F", {"both_\xC3\x9F.v1.nev", "both_\xC3\x9F.v1.ns5", "both_\xC3\x9F.v1.wfg"}, false},
        {"its own event file", "both_\xC3\x9F", {"both_\xC3\x9F.v1.nev", "both_\xC3\x9F.nev"}, true},
        {"a later EDF+ file", "rec", {"rec_2.edf"}, true},
        {"a merged copy", "rec", {"recMerged_1.edf"}, true},
        {"a camera's video", "rec", {"rec_cam0.mp4"}, true},
        {"a segment's file", "rec", {"rec(3).ns2"}, true},
        {"a dated segment's file", "rec", {"rec_20261214101500.nev"}, true},
        {"a name of its own with dots", "rec.001", {"rec.001.v2.nev", "rec.001x.nev"}, false},
        {"another kind of file", "rec", {"rec.txt", "rec", "rec_cam0.txt"}, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row has a folder of its own, named after it. In a shared one, a file of an earlier
        // "rec" row would take the name in the later ones.
        const QString sub = dir.filePath(QString::fromUtf8(r.name));
        ASSERT_TRUE(QDir().mkpath(sub));
        for (const QString& f : r.files) {
            QFile file(sub + QLatin1Char('/') + f);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        w->SetPath(sub + QLatin1Char('/') + QString::fromUtf8(r.label));
        EXPECT_EQ(w->ValidateFilePathBase(700, Props(), nullptr, Pkt()), !r.taken);
        EXPECT_EQ(QString::fromLatin1(Desc()->fileErrMsg),
                  r.taken ? QStringLiteral("A file with this name already exists") : QString());
    }
}

// The file-name blocks keep names as the path gives them (UTF-8), cut to a
// whole character; a name an earlier version stored as Latin-1 still reads.
TEST_F(SaverPaths, FileNameBlocksKeepNamesAsTyped)
{
    // Mixes characters of one, two, three and four bytes in UTF-8; the last needs a surrogate pair
    // in a QString.
    const QString name = QStringLiteral("Maus_ä_ß_日本 µV 🐭.nev");
    const QString longName(300, QChar(0x65E5));  // 900 bytes of UTF-8
    ASSERT_TRUE(w->SetCurrFileProps({QStringLiteral("/d/") + name, QStringLiteral("/d/") + longName}));
    const QStringList cur = FileSaver::CurNames(700, Props());
    ASSERT_EQ(cur.size(), 2);
    EXPECT_EQ(cur[0], name);
    // 171 characters would need 513 bytes, more than the 511 an item holds.
    EXPECT_EQ(cur[1], longName.left(170));  // 510 bytes, the last whole character
    ASSERT_TRUE(w->AddPrevFileProps({QStringLiteral("/d/") + name}));
    EXPECT_EQ(FileSaver::PrevPaths(700, Props()).first(), name);
    // One byte per character, as an earlier version stored it.
    VexaString* s = w->CurFileName(700, Props(), 0);
    // Copies four characters and the terminating zero; the length set next leaves the zero out.
    // The byte E4 followed by "u" is no valid UTF-8, which is how the reader can tell the old
    // form.
    std::memcpy(s->value, "M\xe4us", 5);
    s->length = 4;
    EXPECT_EQ(FileSaver::CurNames(700, Props()).first(), QStringLiteral("Mäus"));
}

TEST_F(SaverPaths, DiskTimeTextsAndSettings)
{
    struct Row
    {
        float rate;
        quint64 freeBytes;
        const char* text;
    };
    // Free bytes divided by the rate give seconds: 3600000000 at 1000000 a second is 3600 s, or
    // 1.0 hours; at 10000 it is 360000 s, or 4.17 days, shown as 4.2. 100 s are 1.67 minutes,
    // shown as 2. A rate of 0 has no answer and gives a dash.
    const Row rows[] = {
        {0.0f, 1000, "-"},
        {1000000.0f, 3600000000ull, "about 1.0 hrs"},
        {10000.0f, 3600000000ull, "about 4.2 days"},
        {1.0f, 59, "about 59 sec"},
        {1.0f, 100, "about 2 min"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FileSaver::DiskTimeAsString(r.rate, r.freeBytes), QString::fromLatin1(r.text));

    w->SetPath(dir.filePath(QStringLiteral("trial")));
    // No data rate has been set yet, so the time left reads 0.
    EXPECT_EQ(w->DiskTime(), 0u);
    w->SetDataRate(1000.0f);
    // The free space is measured anew at each call and may move in between, hence the one percent.
    EXPECT_NEAR(double(w->DiskTime()), double(w->DiskSpace()) / 1000.0, double(w->DiskSpace()) / 1000.0 * 0.01);
    // Starts zeroed, so the values checked below can only come from the call. The null passed
    // further down has to be accepted.
    VexaRecordTrialDesc copy{};
    w->UpdateDiskStats(&copy);
    EXPECT_FLOAT_EQ(float(copy.dataRate), 1000.0f);
    EXPECT_GT(float(copy.diskFreeMB), 0.0f);
    w->UpdateDiskStats(nullptr);

    QSettings settings(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    w->LoadSettings(&settings);
    EXPECT_EQ(settings.value(FileSaver::FileSaveAutoSegSuffix_KEY).toInt(), 0);
    FileSaver::AutoSegSuffixType = 1;
    w->SaveSettings(&settings);
    // Set back to 0 first, so that the 1 found after loading must have come from the file.
    FileSaver::AutoSegSuffixType = 0;
    w->LoadSettings(&settings);
    EXPECT_EQ(FileSaver::AutoSegSuffixType, 1);
    // The suffix type is static and outlives this test; left at 1, it would reach the tests that
    // run after it in this process.
    FileSaver::AutoSegSuffixType = 0;
    w->LoadSettings(nullptr);
    w->HandleEDFConvert({"a.nev"});
}

TEST_F(SaverPaths, ReaderEpisodesEarliestAndSafeTimes)
{
    ASSERT_TRUE(cache.LoadModel(QStringLiteral("small")));
    cache.SetProcClock(1, 900017, 0);
    // A continuous and a spike stream of the processing module.
    std::unique_ptr<VexaReader> cont, spike;
    const QList<const VexaConfigPacket*> streams = cache.StreamDescPktsSHMEM(1, 2);
    for (int s = 0; s < streams.size(); ++s) {
        // The stream descriptor begins 12 bytes into its packet.
        const auto* d = reinterpret_cast<const VexaOutputStreamDesc*>(reinterpret_cast<const quint8*>(streams[s]) + 12);
        // The reader's id packs processor 1, module 2 and the stream's number, counted from 1,
        // from the top byte down; the low byte stays 0. The third stream is 0x01020300.
        const quint32 guid = quint32(1) << 24 | quint32(2) << 16 | quint32(s + 1) << 8;
        if (d->dataType == Vexa::StreamContinuous && !cont)
            cont.reset(cache.NewStreamReader(guid));
        if (d->dataType == Vexa::StreamSpike && !spike)
            spike.reset(cache.NewStreamReader(guid));
    }
    // Fatal, because the checks below need real readers: a null one is ignored by
    // MonitorStreamReadResult and would count nothing.
    ASSERT_NE(cont, nullptr);
    ASSERT_NE(spike, nullptr);

    // No reader has a time yet, so the processor's clock stands in.
    EXPECT_EQ(w->EarliestReaderTime(), 900017u);
    w->SetReaderTime(spike.get(), 100);
    EXPECT_EQ(w->EarliestReaderTime(), 900017u);  // spike readers do not count
    w->SetReaderTime(cont.get(), 800033);
    EXPECT_EQ(w->EarliestReaderTime(), 800033u);
    // 900017 - 600 = 899417, rounded down to a multiple of 60.
    EXPECT_EQ(w->SafeTime(), 899400u);  // idle: the clock minus 600, rounded
    w->SetRunning(true, false);
    // While running, the earliest reader decides instead of the clock, and only the rounding
    // applies: 800033 becomes 799980. With the second flag set as well, the clock less 600 counts
    // again.
    EXPECT_EQ(w->SafeTime(), 799980u);
    w->SetRunning(true, true);
    EXPECT_EQ(w->SafeTime(), 899400u);
    w->SetRunning(false, false);

    // An episode counts once, however often it is reported, until a read
    // succeeds.
    for (int i = 0; i < 3; ++i)
        w->MonitorStreamReadResult(cont.get(), -1, 2, 1000);
    EXPECT_EQ(w->OverrunCount(), 1u);
    // Gaps (-4) are counted apart from overruns (-1), each with an episode of its own.
    w->MonitorStreamReadResult(cont.get(), -4, 2, 1000);
    w->MonitorStreamReadResult(cont.get(), -4, 2, 1000);
    EXPECT_EQ(w->GapCount(), 1u);
    // Neither 0 nor -2 is a successful read: the overrun episode stays open, and the -1 that
    // follows adds nothing.
    w->MonitorStreamReadResult(cont.get(), 0, 2, 1000);
    w->MonitorStreamReadResult(cont.get(), -2, 2, 1000);
    w->MonitorStreamReadResult(cont.get(), -1, 2, 1000);
    EXPECT_EQ(w->OverrunCount(), 1u);
    // A positive result ends both episodes, so the next -1 and the next -4 each count as new.
    w->MonitorStreamReadResult(cont.get(), 120, 2, 1000);
    w->MonitorStreamReadResult(cont.get(), -1, 2, 1000);
    w->MonitorStreamReadResult(cont.get(), -4, 2, 1000);
    EXPECT_EQ(w->OverrunCount(), 2u);
    EXPECT_EQ(w->GapCount(), 2u);
    w->MonitorStreamReadResult(nullptr, -1, 2, 1000);
    EXPECT_EQ(w->OverrunCount(), 2u);
    w->ResetTrialFlags();
    EXPECT_EQ(w->OverrunCount(), 0u);
}
