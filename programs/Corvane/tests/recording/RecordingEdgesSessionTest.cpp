// The recording page at the edges, in a user's session with the simulated
// processor (full model): names in the user's language and a folder named
// so, a name too long to be a file, a small disk that fills (the stop told
// in a box that names the files, which stay whole), a program killed while
// recording (its files finished and the user told at the next start), and
// a merge into EDF+ files that hold the events already. The files are read
// back with the project's readers, EDFlib and the independent NEV/NSx
// reader (nev_nsx_check.py).
#include "RecordingTestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QThread>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include "EdfLibFile.h"
#include "EdfNevMergeUI.h"
#include "FileSaveUI.h"
#include "FileSaverNev.h"
#include "NEVFileData.h"
#include "NxxExtHeaders.h"
#include "OpenRecordingJournal.h"
#include "RecordingFiles.h"
#include "ServerHostProcess.h"
#include "SimulatorProcess.h"

#include <climits>
#include <unistd.h>

namespace {

using TestUtil::ContinuousFile;

const char kDiskVolumeEnv[] = "CORVANE_SMALL_DISK";
const char kDiskCaseEnv[] = "CORVANE_SMALL_DISK_CASE";

QStringList FilesIn(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// The independent reader of NEV and NSx files takes each file whole.
void ExpectStrictNevNsx(const QString& path)
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {TestUtil::SourcePath(QStringLiteral("corvanecore/tests/files/data/nev_nsx_check.py")), path});
    ASSERT_TRUE(py.waitForFinished(60000));
    EXPECT_EQ(py.exitCode(), 0) << path.toStdString() << ": " << py.readAllStandardError().toStdString();
}

// Every recording file of the folder opens with the strict readers and
// holds nothing beyond what its headers count.
void ExpectWholeFiles(const QString& dir)
{
    for (const QString& name : FilesIn(dir)) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir + QLatin1Char('/') + name;
        const QString ext = QFileInfo(name).suffix();
        if (ext == QLatin1String("nev")) {
            NEVFileData nev;
            ASSERT_EQ(nev.read(QFile::encodeName(path).toStdString(), false), 0);
            EXPECT_FALSE(nev.TruncatedTail());
            ExpectStrictNevNsx(path);
        } else if (ext.startsWith(QLatin1String("ns"))) {
            ContinuousFile f;
            ASSERT_TRUE(f.Load(path, 2));
            EXPECT_FALSE(f.tail) << "bytes after the counted frames";
            ExpectStrictNevNsx(path);
        } else if (ext.startsWith(QLatin1String("nf"))) {
            ContinuousFile f;
            ASSERT_TRUE(f.Load(path, 4));
            EXPECT_FALSE(f.tail) << "bytes after the counted frames";
        } else if (ext == QLatin1String("edf")) {
            edf_hdr_struct hdr{};
            ASSERT_EQ(edfopen_file_readonly(QFile::encodeName(path).constData(), &hdr, EDFLIB_READ_ALL_ANNOTATIONS), 0)
                << "EDFlib " << hdr.filetype;
            EXPECT_GT(hdr.datarecords_in_file, 0);
            edfclose_file(hdr.handle);
        }
    }
}

class RecordingEdges : public RecordingSessionFixture
{
protected:
    FileSaveUI* Panel(RecordingWindow* w) const { return w->FileSavePanel(); }
    template <typename T>
    T* W(RecordingWindow* w, const char* name) const
    {
        return Panel(w)->findChild<T*>(QLatin1String(name));
    }
    // Records about a second from the page under path and stops.
    void RecordASecond(RecordingWindow* w, const QString& path)
    {
        OpenPage(w, path);
        RecordFor(w, 1000);
    }
    // Half a second recorded once the page lets it start; the path's error
    // told when it does not.
    void RecordWhenAllowed(RecordingWindow* w)
    {
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return Button(w, "btn_Start")->isEnabled(); }, 10000))
            << W<QLabel>(w, "label_PathErrMsg")->text().toStdString();
        RecordFor(w, 500);
        // An EDF+ recording's events are merged on this thread after its
        // stop; the merge is waited for, so that no test ends with one
        // pending (its journal would stay beside the next test's).
        ASSERT_TRUE(TestUtil::WaitUntil(
            [&] { return QDir(OpenRecordingJournal::DirPath()).entryList(QDir::Files).isEmpty(); }, 60000))
            << QDir(OpenRecordingJournal::DirPath()).entryList(QDir::Files).join(' ').toStdString();
    }
    // A start asked for anyway (by another program, a trigger) while the
    // page refuses the path: no recording, and nothing written to dir.
    void ExpectStartRefused(RecordingWindow* w, const QString& dir)
    {
        Panel(w)->RequestStart();
        QTest::qWait(1500);
        EXPECT_EQ(Status(), quint32(Corvane::RecStopped));
        EXPECT_EQ(FilesIn(dir), QStringList());
    }
    QStringList RecentFiles(RecordingWindow* w) const
    {
        QStringList shown;
        QListWidget* list = W<QListWidget>(w, "list_PrevFiles");
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->text();
        return shown;
    }
    // The box of a recording that stopped by itself, or an empty question:
    // asked through the prompt, or shown without blocking (the window may
    // still count the recording as running when the stop is reported).
    CorvaneScriptedPrompt::Question StoppedBox(RecordingWindow* w) const
    {
        const QString mark = QStringLiteral("The recording [");
        for (const CorvaneScriptedPrompt::Question& q : prompt.Questions())
            if (q.text.contains(mark))
                return q;
        for (QMessageBox* b : w->findChildren<QMessageBox*>(QString(), Qt::FindDirectChildrenOnly))
            if (b->isVisible() && b->text().contains(mark)) {
                CorvaneScriptedPrompt::Question q;
                q.title = b->windowTitle();
                q.text = b->text();
                return q;
            }
        return {};
    }
};

// Every file of a recording, the page's path and its Recent Files carry
// the name as typed, in a folder whose name holds such characters too.
TEST_F(RecordingEdges, EveryFileCarriesTheNameAsTyped)
{
    const struct
    {
        const char* name;
        const char* folder;
        const char* label;
    } rows[] = {
        {"umlauts, CJK and micro", "a", "Maus_ä_ß_日本 µV"},
        {"emoji", "b", "Maus 🐭 Lauf"},
        {"a space", "c", "two words"},
        {"dots of its own", "d", "rec.001.v2"},
        {"a folder in the user's language", "Ordner_ü_データ", "sitzung"},
    };
    RecordingWindow* w = Page();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QString dir = data.filePath(QString::fromUtf8(r.folder));
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString label = QString::fromUtf8(r.label);
        const QString path = dir + QLatin1Char('/') + label;
        RecordASecond(w, path);
        ASSERT_TRUE(TestUtil::WaitUntil(
            [&] { return !RecentFiles(w).isEmpty() && RecentFiles(w).first().startsWith(label); }, 10000))
            << RecentFiles(w).join(QLatin1Char('|')).toStdString() << " in " << FilesIn(dir).join(' ').toStdString();

        const QStringList files = FilesIn(dir);
        ASSERT_TRUE(files.contains(label + QStringLiteral(".nev"))) << files.join(' ').toStdString();
        ASSERT_TRUE(files.contains(label + QStringLiteral(".wfg"))) << files.join(' ').toStdString();
        for (const QString& f : files)
            EXPECT_TRUE(f.startsWith(label + QLatin1Char('.'))) << f.toStdString();
        QStringList shown = RecentFiles(w).mid(0, files.size());
        shown.sort();
        EXPECT_EQ(shown, files);
        EXPECT_EQ(W<QLineEdit>(w, "lineEdit_FilePathBase")->text(), path);
        ExpectWholeFiles(dir);
        // Recorded once, the name is taken (a name with dots too).
        ASSERT_TRUE(TestUtil::WaitUntil(
            [&] { return W<QLabel>(w, "label_PathErrMsg")->text() == QLatin1String("A file with this name already exists"); },
            10000));
        EXPECT_FALSE(Button(w, "btn_Start")->isEnabled());
    }
}

// The formats keep the comment one byte per character: what Latin-1 cannot
// hold is stored, and shown, as "?", and the caption says so.
TEST_F(RecordingEdges, ACommentBeyondLatin1IsStoredWithQuestionMarksAndSaysSo)
{
    RecordingWindow* w = Page();
    OpenPage(w);
    auto* editor = W<QPlainTextEdit>(w, "text_Comnts");
    editor->setFocus();
    editor->setPlainText(QStringLiteral("Maus ä 日本"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Maus ä ??"));
    const QString caption = W<QLabel>(w, "label_ComntsLabel")->text();
    EXPECT_TRUE(caption.startsWith(QStringLiteral("Comment (9/200 characters):"))) << caption.toStdString();
    EXPECT_TRUE(caption.contains(QStringLiteral("2 replaced by \"?\""))) << caption.toStdString();
    Button(w, "btn_Start")->setFocus();
    ASSERT_NO_FATAL_FAILURE(RecordFor(w, 500));
    QFile ns(data.filePath(QStringLiteral("session.nev")));
    ASSERT_TRUE(ns.open(QIODevice::ReadOnly));
    const QByteArray header = ns.read(336);
    EXPECT_TRUE(header.mid(76, 256).startsWith(QByteArray("Maus \xe4 ??"))) << header.mid(76, 32).toHex().toStdString();
}

// The longest file name a recording makes from its label must fit the
// file system's limit: a label at the limit records, one byte more is
// refused with its message before anything is written.
TEST_F(RecordingEdges, ANameOneByteTooLongIsRefusedAndWritesNothing)
{
    const long limit = pathconf(QFile::encodeName(data.path()).constData(), _PC_NAME_MAX);
    ASSERT_GT(limit, 40);
    const struct
    {
        const char* name;
        int format;
        int tail;  // the longest suffix of the format: "_cam999.mp4", "Merged_<10 digits>.edf"
        int extra; // bytes past the limit
    } rows[] = {
        {"NEV/NSx at the limit", 0, 11, 0},
        {"NEV/NSx one byte more", 0, 11, 1},
        {"EDF+ and NEV/NSx one byte more, in two-byte characters", 2, 21, 1},
        {"EDF+ and NEV/NSx at the limit", 2, 21, 0},
    };
    RecordingWindow* w = Page();
    OpenPage(w);
    QComboBox* format = W<QComboBox>(w, "comboBox_Format");
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        format->setCurrentIndex(r.format);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->MainFileSaver()->TrialDesc()->fileFormat == quint32(r.format); }, 10000));
        const QString dir = data.filePath(QString::number(++n));
        ASSERT_TRUE(QDir().mkpath(dir));
        const int bytes = int(limit) - r.tail + r.extra;
        // An odd count of two-byte characters ends the label in one byte.
        QString label = r.format == 2 ? QString(bytes / 2, QChar(0xE4)) + QString(bytes % 2, QLatin1Char('x'))
                                      : QString(bytes, QLatin1Char('r'));
        ASSERT_EQ(label.toUtf8().size(), bytes);
        ASSERT_TRUE(Panel(w)->RequestTrialPathChng(dir + QLatin1Char('/') + label));
        ASSERT_TRUE(WaitPath(dir + QLatin1Char('/') + label));
        QLabel* error = W<QLabel>(w, "label_PathErrMsg");
        if (r.extra > 0) {
            const QString msg = QStringLiteral("File name is too long: %1 bytes, at most %2 here").arg(bytes).arg(bytes - 1);
            ASSERT_TRUE(TestUtil::WaitUntil([&] { return error->text() == msg && error->isVisibleTo(Panel(w)); }, 10000))
                << error->text().toStdString();
            EXPECT_FALSE(Button(w, "btn_Start")->isEnabled());
            EXPECT_EQ(W<QLabel>(w, "label_CtrlsWarning")->text(), QStringLiteral("Change File Path"));
            ExpectStartRefused(w, dir);
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(RecordWhenAllowed(w));
        EXPECT_TRUE(StoppedBox(w).text.isEmpty()) << StoppedBox(w).text.toStdString();
        const QStringList files = FilesIn(dir);
        EXPECT_TRUE(files.contains(label + QStringLiteral(".nev"))) << files.join(' ').toStdString();
        EXPECT_TRUE(files.contains(label + QStringLiteral(".wfg")));
        ExpectWholeFiles(dir);
    }
}

// The path's field holds 511 bytes and a NUL: a path typed to that length
// records under the name typed; a longer one, in one-byte or two-byte
// characters, is refused with its length before anything is written (never
// cut into another name). A name that another recording's begins with and
// a dot is free.
TEST_F(RecordingEdges, APathTheDescriptorCannotHoldIsRefusedBeforeAnythingIsWritten)
{
    // A folder about 430 bytes deep.
    QString deep = data.path();
    while (deep.toUtf8().size() < 429)
        deep += QLatin1Char('/') + QString(qMin(200, 429 - int(deep.toUtf8().size())), QLatin1Char('f'));
    ASSERT_TRUE(QDir().mkpath(deep));
    const int room = 511 - deep.toUtf8().size() - 1;  // name bytes that fill the field
    ASSERT_GT(room, 60);
    const QChar ae(0xE4);
    const struct
    {
        const char* name;
        QString label;
        bool records;
    } rows[] = {
        {"ASCII to byte 511", QString(room, QLatin1Char('a')), true},
        {"ASCII to byte 512", QString(room + 1, QLatin1Char('b')), false},
        {"rec_ and 96 n, 530 bytes", QStringLiteral("rec_") + QString(room + 15, QLatin1Char('n')), false},
        {"two-byte characters to byte 511", QString(room % 2, QLatin1Char('c')) + QString(room / 2, ae), true},
        {"a two-byte character across byte 512", QString(room - 1, QLatin1Char('d')) + ae, false},
        {"60 two-byte characters past the end", QString(60, ae), false},
    };
    RecordingWindow* w = Page();
    OpenPage(w);
    QLineEdit* field = W<QLineEdit>(w, "lineEdit_FilePathBase");
    QLabel* error = W<QLabel>(w, "label_PathErrMsg");
    const auto type = [&](const QString& path) {
        // As a user can: the settings open again once the panel shows the
        // recording before stopped (a starved window shows it late, and an
        // edit before went to a closed panel).
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return field->isEnabled(); }, 10000));
        field->setFocus();
        field->setText(path);
        emit field->textEdited(path);
        // Left for the next control, as a user does.
        Button(w, "btn_Start")->setFocus();
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const QString path = deep + QLatin1Char('/') + r.label;
        const int bytes = path.toUtf8().size();
        type(path);
        if (!r.records) {
            ASSERT_GT(bytes, 511);
            const QString msg = QStringLiteral("File path is too long: %1 bytes, at most 511").arg(bytes);
            ASSERT_TRUE(TestUtil::WaitUntil([&] { return error->text() == msg && error->isVisibleTo(Panel(w)); }, 10000))
                << error->text().toStdString();
            EXPECT_EQ(field->text(), path);
            EXPECT_FALSE(Button(w, "btn_Start")->isEnabled());
            ExpectStartRefused(w, deep);
            continue;
        }
        ASSERT_EQ(bytes, 511);
        ASSERT_TRUE(WaitPath(path));
        ASSERT_NO_FATAL_FAILURE(RecordWhenAllowed(w));
        const QStringList files = FilesIn(deep);
        EXPECT_TRUE(files.contains(r.label + QStringLiteral(".nev"))) << files.join(' ').toStdString();
        EXPECT_TRUE(files.contains(r.label + QStringLiteral(".wfg"))) << files.join(' ').toStdString();
        for (const QString& f : files)
            EXPECT_TRUE(f.startsWith(r.label + QLatin1Char('.'))) << f.toStdString();
        ExpectWholeFiles(deep);
        ASSERT_TRUE(QDir(deep).removeRecursively() && QDir().mkpath(deep));
    }

    // "both_ß.v1" recorded, "both_ß" is free beside it and records too.
    const QString both = data.filePath(QStringLiteral("both"));
    ASSERT_TRUE(QDir().mkpath(both));
    for (const QString& label : {QStringLiteral("both_ß.v1"), QStringLiteral("both_ß")}) {
        SCOPED_TRACE(label.toStdString());
        type(both + QLatin1Char('/') + label);
        ASSERT_TRUE(WaitPath(both + QLatin1Char('/') + label));
        ASSERT_NO_FATAL_FAILURE(RecordWhenAllowed(w));
        EXPECT_TRUE(FilesIn(both).contains(label + QStringLiteral(".nev"))) << FilesIn(both).join(' ').toStdString();
    }
}

// The recording's folder removed while it records: the box says the folder
// is gone (not that the disk is full) and names no file, and Recent Files
// lists none of the files that went with it.
TEST_F(RecordingEdges, AFolderRemovedWhileRecordingIsNamedAsGone)
{
    RecordingWindow* w = Page();
    const QString dir = data.filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(dir));
    OpenPage(w, dir + QStringLiteral("/rec_del"));
    const QStringList recentBefore = RecentFiles(w);
    ASSERT_TRUE(Press(w, "btn_Start"));
    ASSERT_TRUE(WaitStatus(Corvane::RecRecording));
    ASSERT_TRUE(WaitElapsed(1000));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return W<QLabel>(w, "label_CurFileCnt")->text() != QLatin1String("(0):"); }, 10000));
    // Again while the recording adds a file between the listing and the
    // folder's removal (its configuration file, written late on a busy host).
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return QDir(dir).removeRecursively(); }, 10000));
    ASSERT_TRUE(WaitStatus(Corvane::RecStopped));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !StoppedBox(w).text.isEmpty(); }, 30000));
    const QString text = StoppedBox(w).text;
    EXPECT_TRUE(text.contains(QStringLiteral("The recording [rec_del] stopped:<br>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("The recording folder [%1] no longer exists. Recording stopped.").arg(dir)))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("Its folder [%1] no longer exists: none of its files is left.").arg(dir)))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("disk space"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("temporary file"))) << text.toStdString();
    // The stop moved the current files to Recent Files in one step.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return W<QLabel>(w, "label_CurFileCnt")->text() == QLatin1String("(0):"); }, 10000));
    EXPECT_EQ(RecentFiles(w), recentBefore);
}

// ---- A small disk -------------------------------------------------------------

// The session on a small tmpfs of its own: run by the test below in a mount
// namespace that has it (skipped otherwise).
class SmallDisk : public RecordingEdges
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable(kDiskVolumeEnv).isEmpty())
            GTEST_SKIP() << "run by RecordingEdgesDisk in a volume of its own";
        RecordingEdges::SetUp();
    }
};

TEST_F(SmallDisk, OnTheVolume)
{
    const QString volume = qEnvironmentVariable(kDiskVolumeEnv);
    const QString which = qEnvironmentVariable(kDiskCaseEnv);
    RecordingWindow* w = Page();
    const QString base = volume + QStringLiteral("/session");
    const bool full = which.startsWith(QLatin1String("enospc"));
    // Recorded as EDF+ and NEV/NSx: its EDF+ files get no merge.
    const bool edf = which.endsWith(QLatin1String("Edf"));
    // Another program's file, which leaves the recording 60 MB above the
    // limit of 100 MB, about six seconds of data (the disk watch ends it
    // there; at 20 MB a window starved for two seconds never saw it run);
    // 120 MB above it where the other program then takes the rest, so that
    // the limit does not end the recording first when this thread is
    // starved for a few seconds.
    const qint64 room = full ? 220000000 : 160000000;
    QFile filler(volume + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    // (Written: a file resized on tmpfs takes no space.)
    const QByteArray block(64 * 1024, 'f');
    for (qint64 left = qint64(FileSaver::DiskSpace(volume)) - room; left > 0; left -= block.size())
        ASSERT_EQ(filler.write(block.constData(), qMin<qint64>(left, block.size())), qMin<qint64>(left, block.size()));
    ASSERT_TRUE(filler.flush());
    OpenPage(w, base);
    if (edf) {
        QComboBox* format = W<QComboBox>(w, "comboBox_Format");
        format->setCurrentIndex(format->findText(FileSaveUI::EDF_PLUS_NEV_NSX_FORMAT_TEXT));
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->MainFileSaver()->TrialDesc()->fileFormat == 2; }, 30000));
    }
    ASSERT_TRUE(Press(w, "btn_Start"));
    ASSERT_TRUE(WaitStatus(Corvane::RecRecording));
    // The warning line while the recording runs with less than 1 GB.
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] { return W<QLabel>(w, "label_CtrlsWarning")->text() == QLatin1String("Low Disk Space"); }, 10000))
        << W<QLabel>(w, "label_CtrlsWarning")->text().toStdString() << " free "
        << double(core->MainFileSaver()->TrialDesc()->diskFreeMB) << " status " << Status();
    if (full) {
        // Right after a disk watch (every half second) the other program
        // takes what is left: the next write fails before the next watch.
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return QFile::exists(base + QStringLiteral(".wfg")); }, 10000));
        const float free = core->MainFileSaver()->TrialDesc()->diskFreeMB;
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->MainFileSaver()->TrialDesc()->diskFreeMB != free; }, 10000));
        while (filler.write(block) == block.size()) {
        }
    }
    filler.close();
    ASSERT_TRUE(WaitStatus(Corvane::RecStopped, 120000));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !StoppedBox(w).text.isEmpty(); }, 30000));
    const CorvaneScriptedPrompt::Question box = StoppedBox(w);
    std::printf("box: %s\n", box.text.simplified().toUtf8().constData());
    EXPECT_EQ(box.title, QStringLiteral("Corvane Error"));
    // The disk filled between two watches: the write that met it stops the
    // recording, or the next watch does when the writer was slower (a loaded
    // host). Either way the box tells the cause, and the EDF+ files' lack
    // below.
    const bool writeFailed = box.text.contains(QStringLiteral("Could not write file"));
    std::printf("stopped by %s\n", writeFailed ? "the write" : "the disk watch");
    if (writeFailed) {
        EXPECT_TRUE(full) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QStringLiteral("Could not complete files for recording [session]")))
            << box.text.toStdString();
    } else {
        EXPECT_TRUE(box.text.contains(QStringLiteral("Not enough disk space. Recording stopped.")))
            << box.text.toStdString();
    }
    EXPECT_TRUE(box.text.contains(QStringLiteral("The recording [session] stopped:"))) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("Its files in [%1] hold:").arg(volume))) << box.text.toStdString();
    if (edf) {
        // What its EDF+ files lack, in numbers the NEV file holds.
        bool whole = false;
        int spikes = 0, digital = 0;
        for (const TestUtil::NevPacket& p : TestUtil::ReadNev(base + QStringLiteral(".nev"), &whole)) {
            spikes += p.id >= 1 && p.id <= 512 ? 1 : 0;
            digital += p.id == 0 ? 1 : 0;
        }
        EXPECT_GT(spikes, 0);
        EXPECT_TRUE(box.text.contains(QStringLiteral("Its EDF+ files hold none of the %1 spikes and %2 digital events of "
                                                     "session.nev yet (no merge was made); Tools &gt; Merge NEV Events "
                                                     "into EDF+... can add them once there is room.")
                                          .arg(spikes)
                                          .arg(digital)))
            << box.text.toStdString();
    }
    // The files, each named, with the seconds they hold.
    const QRegularExpressionMatch held =
        QRegularExpression(QStringLiteral("<br>(\\d+\\.\\d) s: ([^<]*)$")).match(box.text);
    ASSERT_TRUE(held.hasMatch()) << box.text.toStdString();
    QStringList named = held.captured(2).split(QStringLiteral(", "));
    named.sort();
    QStringList files = FilesIn(volume);
    files.removeAll(QStringLiteral("filler"));
    EXPECT_EQ(named, files);
    const double seconds = held.captured(1).toDouble();
    ContinuousFile ns;
    for (const char* ext : {".ns5", ".ns2", ".ns4", ".ns3", ".ns1"})
        if (ns.Load(base + QLatin1String(ext), 2))
            break;
    ASSERT_FALSE(ns.packets.isEmpty());
    quint64 points = 0;
    for (const ContinuousFile::Packet& p : ns.packets)
        points += p.points;
    EXPECT_NEAR(seconds, double(points) * ns.period / 30000.0, 0.051);
    EXPECT_GT(seconds, 0.0);
    // One box in all, whichever way it showed.
    int shown = prompt.Count();
    for (QMessageBox* b : w->findChildren<QMessageBox*>(QString(), Qt::FindDirectChildrenOnly))
        shown += b->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, 1);
    ExpectWholeFiles(volume);
    // The stop time in the log is where the files end, not 0.
    EXPECT_FALSE(log->Has("Stopped recording at[0]"));
    // The free space after it, measured though the recording's name is
    // taken: red below 100 MB, orange when the stop's trim of the files'
    // last part gave some back.
    const quint64 after = FileSaver::DiskSpace(volume);
    const QString colour = after <= 99999999 ? QStringLiteral("rgb(240, 40, 40)") : QStringLiteral("rgb(240, 120, 60)");
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] { return W<QLabel>(w, "label_RemDisk")->styleSheet().contains(colour); }, 10000))
        << W<QLabel>(w, "label_RemDisk")->styleSheet().toStdString() << " free " << after;
}

// An EDF+ and NEV/NSx recording stopped with room for its files but not for
// the merge of its events (another program takes the room between the stop
// and the merge): the merge writes nothing, takes no room, and its box
// names the recording and says what its EDF+ files lack.
TEST_F(SmallDisk, TheMergeWithoutRoomOnTheVolume)
{
    const QString volume = qEnvironmentVariable(kDiskVolumeEnv);
    RecordingWindow* w = Page();
    const QString base = volume + QStringLiteral("/session");
    OpenPage(w, base);
    QComboBox* format = W<QComboBox>(w, "comboBox_Format");
    format->setCurrentIndex(format->findText(FileSaveUI::EDF_PLUS_NEV_NSX_FORMAT_TEXT));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->MainFileSaver()->TrialDesc()->fileFormat == 2; }, 30000));
    ASSERT_TRUE(Press(w, "btn_Start"));
    ASSERT_TRUE(WaitStatus(Corvane::RecRecording));
    ASSERT_TRUE(WaitElapsed(1500));
    ASSERT_TRUE(Press(w, "btn_Stop"));
    // The stop is made on the core's and the saver's threads; the merge
    // waits for this thread's events.
    QElapsedTimer stopping;
    stopping.start();
    while (Status() != Corvane::RecStopped && stopping.elapsed() < 60000)
        QThread::msleep(10);
    ASSERT_EQ(Status(), quint32(Corvane::RecStopped));
    const qint64 edfBytes = QFileInfo(base + QStringLiteral(".edf")).size();
    ASSERT_GT(edfBytes, 1 << 20);
    QFile filler(volume + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(64 * 1024, 'f');
    while (qint64(FileSaver::DiskSpace(volume)) - block.size() > edfBytes / 2)
        ASSERT_EQ(filler.write(block), block.size());
    ASSERT_TRUE(filler.flush());
    const quint64 free = FileSaver::DiskSpace(volume);
    const QStringList files = FilesIn(volume);

    ASSERT_TRUE(TestUtil::WaitUntil([&] { return prompt.Count() > 0; }, 60000));
    std::printf("box: %s\n", prompt.Last().text.simplified().toUtf8().constData());
    EXPECT_EQ(prompt.Last().title, QStringLiteral("EDF+/Nev merge failed"));
    EXPECT_TRUE(prompt.Last().text.startsWith(
        QStringLiteral("The NEV events of the recording [%1] were not merged into its EDF+ files.").arg(base)))
        << prompt.Last().text.toStdString();
    EXPECT_TRUE(prompt.Last().text.contains(QStringLiteral(
        "of session.nev yet (no merge was made: Not Enough Disk Space for the Merged EDF+ Files!); Tools &gt; Merge "
        "NEV Events into EDF+... can add them once there is room.")))
        << prompt.Last().text.toStdString();
    EXPECT_EQ(FilesIn(volume), files);
    EXPECT_EQ(FileSaver::DiskSpace(volume), free);
    ExpectWholeFiles(volume);
}

// The arguments of unshare that run a program in mount, process and
// network namespaces of its own, with a tmpfs of that size at volume:
// its processes end with it, also when it does not end in order.
QStringList InSmallVolume(const QString& volume, const QString& bytes, const QStringList& program)
{
    return QStringList{"--mount", "--propagation", "private", "--net", "--pid", "--fork", "--mount-proc", "sh", "-c",
                       "ip link set lo up && mount -t tmpfs -o size=\"$1\" tmpfs \"$2\" && shift 2 && exec \"$@\"",
                       "sh", bytes, volume} +
           program;
}

bool MountNamespaces()
{
    QTemporaryDir dir;
    QProcess probe;
    probe.start(QStringLiteral("unshare"), InSmallVolume(dir.path(), QStringLiteral("1m"), {QStringLiteral("true")}));
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

struct DiskCase
{
    const char* name;
    const char* bytes;  // of the tmpfs
    const char* test = "OnTheVolume";  // of SmallDisk
};

void PrintTo(const DiskCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordingEdgesDisk : public ::testing::TestWithParam<DiskCase>
{
};

// The session above on a tmpfs of its own, in a mount namespace: one that
// reaches the 100 MB limit, one whose write meets a full disk; each also as
// EDF+ and NEV/NSx, whose events then wait for room to be merged.
TEST_P(RecordingEdgesDisk, TheStopIsToldWithTheFilesWhole)
{
    if (!MountNamespaces())
        GTEST_SKIP() << "no mount namespace for a small volume here";
    QTemporaryDir dir;
    const QString volume = dir.filePath(QStringLiteral("vol"));
    ASSERT_TRUE(QDir().mkpath(volume));
    const QString home = dir.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kDiskVolumeEnv), volume);
    env.insert(QLatin1String(kDiskCaseEnv), QLatin1String(GetParam().name));
    // A home of its own.
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("unshare"),
                InSmallVolume(volume, QLatin1String(GetParam().bytes),
                              {QCoreApplication::applicationFilePath(),
                               QStringLiteral("--gtest_filter=SmallDisk.%1").arg(QLatin1String(GetParam().test))}));
    ASSERT_TRUE(child.waitForFinished(300000));
    const QByteArray out = child.readAll();
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith("box: ") || line.startsWith("stopped by "))
            std::printf("%s\n", line.constData());
    EXPECT_EQ(child.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordingEdgesDisk,
                         ::testing::Values(DiskCase{"limit", "200000000"}, DiskCase{"limitEdf", "200000000"},
                                           DiskCase{"enospc", "260000000"}, DiskCase{"enospcEdf", "260000000"},
                                           DiskCase{"merge", "160000000", "TheMergeWithoutRoomOnTheVolume"}),
                         [](const ::testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.name); });

// An EDF+ and NEV/NSx recording paused once: its two EDF+ files are in
// Recent Files, the stop merges the events into both and leaves no
// annotation file; the merge dialog run on it again adds nothing and says
// why.
TEST_F(RecordingEdges, APausedEdfRecordingIsListedWholeAndMergesOnce)
{
    RecordingWindow* w = Page();
    OpenPage(w);
    QComboBox* format = W<QComboBox>(w, "comboBox_Format");
    format->setCurrentIndex(format->findText(FileSaveUI::EDF_PLUS_NEV_NSX_FORMAT_TEXT));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return core->MainFileSaver()->TrialDesc()->fileFormat == 2; }, 30000));
    ASSERT_TRUE(Press(w, "btn_Start"));
    ASSERT_TRUE(WaitStatus(Corvane::RecRecording));
    ASSERT_TRUE(WaitElapsed(1000));
    ASSERT_TRUE(Press(w, "btn_TglPaused"));
    ASSERT_TRUE(WaitStatus(Corvane::RecPaused));
    ASSERT_TRUE(Press(w, "btn_TglPaused"));
    ASSERT_TRUE(WaitStatus(Corvane::RecRecording));
    ASSERT_TRUE(WaitElapsed(2000));
    ASSERT_TRUE(Press(w, "btn_Stop"));
    ASSERT_TRUE(WaitStatus(Corvane::RecStopped));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return prompt.Count() > 0; }, 60000));
    EXPECT_EQ(prompt.Last().text, QStringLiteral("Merge completed with no errors!"));

    const QString base = data.filePath(QStringLiteral("session"));
    const QStringList files = FilesIn(data.path());
    EXPECT_TRUE(files.contains(QStringLiteral("session_1.edf"))) << files.join(' ').toStdString();
    EXPECT_EQ(QDir(data.path()).entryList({QStringLiteral("*.ano"), QStringLiteral("*Merged*")}), QStringList());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return RecentFiles(w).contains(QStringLiteral("session_1.edf")); }, 10000))
        << RecentFiles(w).join(' ').toStdString();
    QStringList shown = RecentFiles(w);
    shown.sort();
    EXPECT_EQ(shown, files);
    ExpectWholeFiles(data.path());
    const auto spikes = [&] {
        int n = 0;
        for (const char* f : {".edf", "_1.edf"}) {
            EdfLibFile edf(base + QLatin1String(f));
            EXPECT_GE(edf.handle, 0) << f << " EDFlib " << edf.hdr.filetype;
            for (const auto& a : edf.Events())
                n += a.second.rfind("SPIKE ", 0) == 0 ? 1 : 0;
        }
        return n;
    };
    const int merged = spikes();
    ASSERT_GT(merged, 0);

    // The merge dialog, on the same recording.
    EdfNevMergeUI dialog(w);
    dialog.show();
    prompt.AnswerFiles({base + QStringLiteral(".nev")});
    dialog.findChild<QPushButton*>(QStringLiteral("btn_Source"))->click();
    prompt.AnswerFiles({data.path()});
    dialog.findChild<QPushButton*>(QStringLiteral("btn_Destination"))->click();
    QPushButton* merge = dialog.findChild<QPushButton*>(QStringLiteral("pushButton_merge"));
    ASSERT_TRUE(merge->isEnabled());
    const int asked = prompt.Count();
    merge->click();
    ASSERT_EQ(prompt.Count(), asked + 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Corvane EDF+/NEV merge"));
    EXPECT_EQ(prompt.Last().text, QStringLiteral("EDF+ Files Already Hold the NEV Events: Not Merged Again!"));
    EXPECT_EQ(spikes(), merged);
    EXPECT_EQ(FilesIn(data.path()), files);
}

// ---- A program killed while recording --------------------------------------

struct KillCase
{
    const char* name;
    int format;  // 0 NEV/NSx, 1 EDF+, 2 both
};

void PrintTo(const KillCase& c, std::ostream* os)
{
    *os << c.name;
}

// Before this test's core starts (its saver repairs at its construction):
// a recording in another program (the server host with its saver, on the
// simulator), killed (-9) after about two seconds.
class InterruptedRecording : public RecordingFixture, public ::testing::WithParamInterface<KillCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(data.isValid());
        base = data.filePath(QStringLiteral("killed"));
        {
            TestUtil::SimulatorProcess sim;
            ASSERT_TRUE(sim.Start({QStringLiteral("--model"), QStringLiteral("full"), QStringLiteral("--mode"),
                                   QStringLiteral("localhost")}))
                << sim.Out().All().toStdString();
            TestUtil::ServerHostProcess host;
            ASSERT_TRUE(host.Start({QStringLiteral("--subnet"), QStringLiteral("127.0.0.1"), QStringLiteral("--record")}))
                << host.Out().All().toStdString();
            ASSERT_FALSE(host.Out().WaitLine(QStringLiteral("processor 1"), 60000).isEmpty());
            const auto rec = [&](const QString& command) {
                host.Out().Mark();
                host.Out().Write(QStringLiteral("rec %1").arg(command).toUtf8());
                return host.Out().WaitLine(QStringLiteral("rec "), 15000);
            };
            ASSERT_TRUE(rec(QStringLiteral("init")).startsWith(QStringLiteral("rec ready")));
            ASSERT_EQ(rec(QStringLiteral("path %1 %2").arg(GetParam().format).arg(base)), QStringLiteral("rec path ok"));
            QString started;
            ASSERT_TRUE(TestUtil::WaitUntil(
                [&] {
                    started = rec(QStringLiteral("start 0"));
                    return started.contains(QStringLiteral("ok=1"));
                },
                30000))
                << started.toStdString();
            // About two seconds recorded, by the processor's clock.
            const quint32 start = started.section(QStringLiteral("start="), 1).section(QLatin1Char(' '), 0, 0).toUInt();
            const auto clock = [&] {
                return quint32(sim.Run(QStringLiteral("status")).value(QStringLiteral("clock")).toDouble());
            };
            ASSERT_TRUE(TestUtil::WaitUntil([&] { return qint32(clock() - start) > 2 * 30000 + 1200; }, 60000));
            host.Out().Kill();
            sim.Out().Kill();
        }
        before = FilesIn(data.path());
        RecordingFixture::SetUp();
    }

    QTemporaryDir data;
    QString base;
    QStringList before;
};

TEST_P(InterruptedRecording, TheNextStartFinishesItsFilesAndSaysSo)
{
    // Left as the killed program wrote them, the time index among them.
    EXPECT_TRUE(before.contains(QStringLiteral("killed.nevtimes"))) << before.join(' ').toStdString();
    // The core's start has repaired them: every file whole for the strict
    // readers, nothing left that only the writer needed.
    const QStringList files = FilesIn(data.path());
    EXPECT_FALSE(files.contains(QStringLiteral("killed.nevtimes")));
    for (const QString& f : files)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^killed(_\\d+)?\\.(nev|ns\\d|nf\\d|edf|wfg)$")).match(f).hasMatch())
            << f.toStdString();
    ExpectWholeFiles(data.path());
    EXPECT_TRUE(QDir(OpenRecordingJournal::DirPath()).entryList(QDir::Files).isEmpty())
        << QDir(OpenRecordingJournal::DirPath()).entryList(QDir::Files).join(' ').toStdString();
    if (GetParam().format != 0) {
        // Every record the file holds is counted, and read.
        QFile f(base + QStringLiteral(".edf"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(256);
        const qint64 headerBytes = head.mid(184, 8).trimmed().toLongLong();
        const qint64 records = head.mid(236, 8).trimmed().toLongLong();
        ASSERT_GT(records, 0);
        EXPECT_EQ((f.size() - headerBytes) % records, 0);
        EdfLibFile edf(base + QStringLiteral(".edf"));
        ASSERT_GE(edf.handle, 0) << "EDFlib " << edf.hdr.filetype;
        EXPECT_EQ(edf.hdr.datarecords_in_file, records);
        // Its NEV events merged, as the close would have.
        int spikes = 0;
        for (const auto& a : edf.Events())
            spikes += a.second.rfind("SPIKE ", 0) == 0 ? 1 : 0;
        EXPECT_GT(spikes, 0);
        EXPECT_EQ(QDir(data.path()).entryList({QStringLiteral("*.ano"), QStringLiteral("*Merged*")}), QStringList());
    }

    // Told once, when the window runs: the recording and what it holds.
    window = new RecordingWindow(core, settings.get());
    window->show();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return prompt.Count() > 0; }, 10000));
    const CorvaneScriptedPrompt::Question q = prompt.Last();
    EXPECT_EQ(q.title, QStringLiteral("Interrupted Recordings Repaired"));
    EXPECT_TRUE(q.text.contains(QStringLiteral("[%1]: ").arg(base))) << q.text.toStdString();
    const QRegularExpressionMatch held = QRegularExpression(QStringLiteral("\\]: (\\d+\\.\\d) s<br>")).match(q.text);
    ASSERT_TRUE(held.hasMatch()) << q.text.toStdString();
    // As much as its files hold: the longest of its continuous files (a
    // kill between the writes of one pass leaves one ahead), or its EDF+
    // records.
    double seconds = 0;
    bool continuous = false;
    for (const char* ext : {".ns5", ".ns2"}) {
        ContinuousFile ns;
        if (!ns.Load(base + QLatin1String(ext), 2))
            continue;
        continuous = true;
        double span = 0;
        for (const ContinuousFile::Packet& p : ns.packets)
            span += double(p.points) * ns.period / 30000.0;
        seconds = qMax(seconds, span);
    }
    if (!continuous) {
        EdfLibFile edf(base + QStringLiteral(".edf"));
        ASSERT_GE(edf.handle, 0);
        seconds = double(edf.hdr.datarecords_in_file) * double(edf.hdr.datarecord_duration) / EDFLIB_TIME_DIMENSION;
    }
    EXPECT_GT(seconds, 0.1);
    EXPECT_NEAR(held.captured(1).toDouble(), seconds, 0.051);
    EXPECT_TRUE(q.text.contains(QStringLiteral("killed.nev"))) << q.text.toStdString();
    EXPECT_FALSE(q.text.contains(QStringLiteral("Not repaired"))) << q.text.toStdString();
    QTest::qWait(300);
    EXPECT_EQ(prompt.Count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, InterruptedRecording,
                         ::testing::Values(KillCase{"NevNsx", 0}, KillCase{"EdfPlus", 1}, KillCase{"EdfPlusAndNevNsx", 2}),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

} // namespace
