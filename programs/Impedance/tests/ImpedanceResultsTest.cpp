// The impedance program's results in process, on a catalog of the
// simulator's "impedance" model: the run record's header for each choice of
// options and its table in hardware or electrode order, the save and append
// questions and files for every answer, failed writes that keep the file,
// the clipboard, and clearing.
#include "ConfigTestSupport.h"
#include "ElectrodeMap.h"
#include "ImpedanceChecker.h"
#include "ImpedanceResultFile.h"
#include "ImpedanceTestSet.h"
#include "ImpedanceTestSupport.h"
#include "Screenshot.h"
#include "VexaClient.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

using namespace ImpedanceAppTest;

namespace {

const QString kRule = QStringLiteral("#") + QString(100, QLatin1Char('='));

class ImpedanceResults : public CatalogWindow
{
protected:
    void SetUp() override
    {
        CatalogWindow::SetUp();
        ASSERT_TRUE(files.isValid());
        // A dot anywhere in the path would silence the suffix question.
        ASSERT_FALSE(files.path().contains(QLatin1Char('.'))) << files.path().toStdString();
    }
    // The window with the standard front end checked and a result on its
    // first two pins.
    void MakeWithResults()
    {
        Make();
        CheckOnly(*window, {kGarrit});
        ASSERT_TRUE(window->TestSet()->SetResults(kGarrit | 1, 52345.0f, -42.6f));
        ASSERT_TRUE(window->TestSet()->SetResults(kGarrit | 2, 1000.0f, 3.0f));
    }
    QString Path(const QString& name) const { return files.filePath(name); }
    // Answers the next message box by clicking the button with this text.
    void AnswerClick(const QString& text)
    {
        prompt.AnswerWith([text](QDialog* d) {
            for (QAbstractButton* b : static_cast<QMessageBox*>(d)->buttons())
                if (b->text() == text)
                    b->click();
            return d->result();
        });
    }
    QStringList Titles() const
    {
        QStringList titles;
        for (const CorvaneScriptedPrompt::Question& q : prompt.Questions())
            titles << q.title;
        return titles;
    }

    // Under /tmp: the test's own temporary folder has a dot in its name.
    QTemporaryDir files{QStringLiteral("/tmp/impedance-results-XXXXXX")};
};

// The record's lines, each without its CR LF; fails on a bare LF.
QStringList RecordLines(const QString& record)
{
    EXPECT_TRUE(record.endsWith(QStringLiteral("\r\n")));
    QStringList lines = record.split(QStringLiteral("\r\n"));
    lines.removeLast();
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r'))) << line.toStdString();
    return lines;
}

TEST_F(ImpedanceResults, RecordHeaderForEachChoice)
{
    Make();
    Ui_ImpedanceApp* ui = window->Form();
    struct Row
    {
        const char* name;
        std::function<void()> choose;
        const char* frequency;
        const char* current;
        const char* cycles;
    };
    const Row rows[] = {
        {"settings' defaults", [] {}, "1000", "10", "100"},
        {"Vond-32 High", [&] { ui->radio_CurVond32_High->click(); }, "1000", "30", "100"},
        {"Vond-32 Low", [&] { ui->radio_CurVond32_Low->click(); }, "1000", "10", "100"},
        {"100 and Highest", [&] { ui->radio_100nA->click(); ui->radio_High->click(); }, "1000", "100", "300"},
        {"3 and Fast", [&] { ui->radio_3nA->click(); ui->radio_Fast->click(); }, "1000", "3", "30"},
        // "111" belongs to no group: the frequency stays 1000.
        {"111 checked beside 1000", [&] { CheckOnly(*window, {kVond, kGarrit}); }, "1000", "10", "30"},
        // Only the wireless front end: no frequency button is checked.
        {"vond-32 alone", [&] { CheckOnly(*window, {kVond}); }, "-", "10", "30"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.choose();
        const QStringList lines = RecordLines(window->TestRunRecord());
        ASSERT_GE(lines.size(), 10);
        EXPECT_EQ(lines.mid(0, 8),
                  (QStringList{kRule, "#", "# [Test Date]       -", "# [Test Time]       -",
                               QStringLiteral("# [Test Frequency]  %1 (Hz)").arg(QLatin1String(r.frequency)),
                               QStringLiteral("# [Test Current]    %1 (nA)").arg(QLatin1String(r.current)),
                               QStringLiteral("# [Test Cycles]     %1").arg(QLatin1String(r.cycles)), "#"}));
        EXPECT_EQ(lines[0].size(), 101);
        EXPECT_TRUE(lines[8].startsWith(QStringLiteral("#  Array")));
        EXPECT_EQ(lines[9], kRule);
    }
}

TEST_F(ImpedanceResults, TableRowsInHardwareOrElectrodeOrder)
{
    MakeWithResults();
    // Every pin the browser shows has a test: 6 front ends of 32 pins.
    QStringList lines = RecordLines(window->TestRunRecord());
    ASSERT_EQ(lines.size(), 10 + 6 * 32);
    EXPECT_TRUE(lines[10].contains(QStringLiteral("Opx1:A-1-01"))) << lines[10].toStdString();
    EXPECT_TRUE(lines[10].simplified().endsWith(QStringLiteral("52.3 -43"))) << lines[10].toStdString();
    EXPECT_TRUE(lines[11].simplified().endsWith(QStringLiteral("1.0 3")));
    EXPECT_TRUE(lines[12].simplified().endsWith(QStringLiteral("- -")));
    // Settings, then magnitude and phase: the checked pins carry the run's
    // settings, measured or not; pins never checked were never set up for
    // a run and claim none.
    const auto tail = [](const QString& line) {
        const QStringList cells = line.simplified().split(QLatin1Char(' '));
        return cells.mid(cells.size() - 5);
    };
    EXPECT_EQ(tail(lines[10]), (QStringList{"1000", "10", "100", "52.3", "-43"}));
    EXPECT_EQ(tail(lines[12]), (QStringList{"1000", "10", "100", "-", "-"}));
    for (int row = 10 + 32; row < lines.size(); ++row)
        EXPECT_EQ(tail(lines[row]), (QStringList{"-", "-", "-", "-", "-"})) << lines[row].toStdString();

    // A map that names four pins in reverse label order, used in the
    // electrode view: only its pins, by array then electrode label.
    const QString map = Path(QStringLiteral("cap.map"));
    ASSERT_TRUE(HwBrowserTest::WriteMap(map, {"A.1.1; Cap.E9;", "A.1.2; Cap.E8;", "A.1.3; Cap.E7;", "A.1.4; Bow.E6;"}));
    window->Browser()->LoadMap(new ElectrodeMap(window->Client(), map));
    ASSERT_TRUE(window->Browser()->ElecMap());
    ASSERT_EQ(window->Browser()->CurrentView(), 1);
    lines = RecordLines(window->TestRunRecord());
    ASSERT_EQ(lines.size(), 14);
    QStringList order;
    for (const QString& line : lines.mid(10))
        order << line.simplified().section(QLatin1Char(' '), 0, 2);
    EXPECT_EQ(order, (QStringList{"Bow E6 Opx1:A-1-04", "Cap E7 Opx1:A-1-03", "Cap E8 Opx1:A-1-02",
                                  "Cap E9 Opx1:A-1-01"}));
    // The hardware view, once shown: every pin again, ascending, with the
    // map's labels.
    window->show();
    window->Browser()->UpdateViewPage(0);
    ASSERT_EQ(window->Browser()->CurrentView(), 0);
    lines = RecordLines(window->TestRunRecord());
    ASSERT_EQ(lines.size(), 10 + 6 * 32);
    EXPECT_TRUE(lines[10].simplified().startsWith(QStringLiteral("Cap E9 Opx1:A-1-01")));
    EXPECT_TRUE(lines[14].simplified().startsWith(QStringLiteral("- - Opx1:A-1-05")));
}

TEST_F(ImpedanceResults, TheTableIsLeftOutWhileTheSetIsHeldElsewhere)
{
    MakeWithResults();
    std::atomic<bool> held{false}, release{false};
    std::thread other([&] {
        window->TestSet()->Lock(1000);
        held = true;
        while (!release)
            std::this_thread::yield();
        window->TestSet()->UnLock();
    });
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return held.load(); }, 10000));
    const QStringList lines = RecordLines(window->TestRunRecord());
    release = true;
    other.join();
    EXPECT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.last(), QStringLiteral("#"));
}

// One save or append through the dialogs: the answers given, the questions
// expected, and the file (and suffix mode) it leaves.
struct SaveRow
{
    const char* name;
    bool append;
    int suffixMode;
    const char* chosen;         // relative to the folder
    const char* before;         // the file's content before, or null for none
    QStringList answers;        // texts of buttons clicked, in order
    QStringList titles;         // the questions after the file dialog
    bool written;
    const char* file;           // the file that holds the result
    int suffixModeAfter;
};

TEST_F(ImpedanceResults, SaveAndAppendForEveryAnswer)
{
    MakeWithResults();
    ASSERT_TRUE(QDir(files.path()).mkdir(QStringLiteral("run.d")));
    const QString ask = QStringLiteral("Add extension?");
    const QString warn = QStringLiteral("Warning");
    const QString old = QStringLiteral("old content\r\n");
    const SaveRow rows[] = {
        {"no dot, Yes", false, 2, "a", nullptr, {"&Yes"}, {ask}, true, "a.txt", 2},
        {"no dot, No", false, 2, "b", nullptr, {"&No"}, {ask}, true, "b", 2},
        {"no dot, Always", false, 2, "c", nullptr, {"Always"}, {ask}, true, "c.txt", 1},
        {"no dot, Never", false, 2, "d", nullptr, {"Never"}, {ask}, true, "d", 0},
        {"no dot, box closed", false, 2, "e", nullptr, {}, {ask}, true, "e", 2},
        {"always", false, 1, "f", nullptr, {}, {}, true, "f.txt", 1},
        {"never", false, 0, "g", nullptr, {}, {}, true, "g", 0},
        {"an unknown mode acts as never", false, 7, "h", nullptr, {}, {}, true, "h", 7},
        {"a dot only in the folder name", false, 2, "run.d/i", nullptr, {}, {}, true, "run.d/i", 2},
        {"a name with a dot", false, 2, "j.csv", nullptr, {}, {}, true, "j.csv", 2},
        {"existing, Overwrite", false, 2, "k.txt", "old", {"Overwrite"}, {warn}, true, "k.txt", 2},
        {"existing, Append", false, 2, "l.txt", "old", {"Append"}, {warn}, true, "l.txt", 2},
        {"existing, Cancel", false, 2, "m.txt", "old", {}, {warn}, false, "m.txt", 2},
        {"existing after the suffix", false, 1, "n", "old", {"Overwrite"}, {warn}, true, "n.txt", 1},
        {"append to an existing file", true, 2, "o.txt", "old", {}, {}, true, "o.txt", 2},
        {"append, the suffix names a new file", true, 2, "p", nullptr, {"&Yes"}, {ask}, true, "p.txt", 2},
    };
    for (const SaveRow& r : rows) {
        SCOPED_TRACE(r.name);
        const QString file = Path(QLatin1String(r.file));
        if (r.before) {
            ASSERT_TRUE(WriteAll(file, old.toLatin1()));
        }
        // The suffix mode as the settings would give it.
        QSettings(SettingsPath(), QSettings::IniFormat).setValue(ImpedanceApp::Key_AutoSuffix, r.suffixMode);
        window->LoadSettings(window->AppSettings());
        ASSERT_EQ(window->TextSuffix(), r.suffixMode);
        prompt.Clear();
        prompt.AnswerFiles({Path(QLatin1String(r.chosen))});
        for (const QString& text : r.answers)
            AnswerClick(text);
        const QString start = window->LastSavedPath();
        const bool written = window->PromptSaveResults(r.append);
        EXPECT_EQ(written, r.written);
        EXPECT_EQ(window->UnsavedResults(), !r.written);
        EXPECT_EQ(window->TextSuffix(), r.suffixModeAfter);

        const QList<CorvaneScriptedPrompt::Question> q = prompt.Questions();
        ASSERT_EQ(q.size(), 1 + r.titles.size());
        EXPECT_EQ(q[0].kind, r.append ? CorvaneScriptedPrompt::OpenFile : CorvaneScriptedPrompt::SaveFile);
        EXPECT_EQ(q[0].title, r.append ? QStringLiteral("Select an existing file") : QStringLiteral("Enter name of file"));
        EXPECT_EQ(q[0].dir, start);
        EXPECT_EQ(q[0].filter, QString());
        if (!r.append) {
            EXPECT_TRUE(q[0].fileOptions.testFlag(QFileDialog::DontConfirmOverwrite));
        }
        EXPECT_EQ(Titles().mid(1), r.titles);
        for (int i = 1; i < q.size(); ++i) {
            if (q[i].title == ask) {
                EXPECT_EQ(q[i].text, QStringLiteral("Add extension '.txt' to the file name<br>%1?")
                                         .arg(QFileInfo(Path(QLatin1String(r.chosen))).fileName()));
                EXPECT_EQ(q[i].buttons, QMessageBox::Yes | QMessageBox::No);
            } else {
                EXPECT_EQ(q[i].text, QStringLiteral("A file with this name already exists.<br>What would you like to do?"));
                EXPECT_EQ(q[i].buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));
            }
        }

        const QByteArray content = ReadAll(file);
        const QByteArray record = window->TestRunRecord().toLocal8Bit();
        const bool appended = r.append || r.answers.contains(QStringLiteral("Append"));
        if (!r.written)
            EXPECT_EQ(content, old.toLatin1());
        else if (appended)
            EXPECT_EQ(content, (r.before ? old.toLatin1() : QByteArray()) + "\r\n\r\n\r\n" + record);
        else
            EXPECT_EQ(content, record);
        EXPECT_EQ(window->LastSavedPath(), r.written ? file : start);
    }
    // Nothing else: no name without its suffix, no temporary file left.
    EXPECT_EQ(QDir(files.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"a.txt", "b", "c.txt", "d", "e", "f.txt", "g", "h", "j.csv", "k.txt", "l.txt", "m.txt",
                           "n.txt", "o.txt", "p.txt"}));
    EXPECT_EQ(QDir(Path(QStringLiteral("run.d"))).entryList(QDir::Files | QDir::Hidden), QStringList{"i"});
}

TEST_F(ImpedanceResults, TwoAppendsAreSeparatedByThreeLineEnds)
{
    MakeWithResults();
    const QString file = Path(QStringLiteral("runs.txt"));
    prompt.AnswerFiles({file});
    ASSERT_TRUE(window->PromptSaveResults(true));
    const QByteArray first = window->TestRunRecord().toLocal8Bit();
    ASSERT_TRUE(window->TestSet()->SetResults(kGarrit | 3, 2000.0f, 1.0f));
    prompt.AnswerFiles({file});
    ASSERT_TRUE(window->PromptSaveResults(true));
    const QByteArray second = window->TestRunRecord().toLocal8Bit();
    ASSERT_NE(first, second);
    // Every line of the file ends with CR LF, the separator's too.
    const QByteArray content = ReadAll(file);
    EXPECT_EQ(content, "\r\n\r\n\r\n" + first + "\r\n\r\n\r\n" + second);
    EXPECT_EQ(content.count('\n'), content.count("\r\n"));
    // The dialog starts at the file written last.
    EXPECT_EQ(prompt.Questions().at(1).dir, file);
}

TEST_F(ImpedanceResults, NothingToSaveAsksNothing)
{
    Make();
    CheckOnly(*window, {kGarrit});
    EXPECT_FALSE(window->PromptSaveResults(false));
    EXPECT_FALSE(window->PromptSaveResults(true));
    EXPECT_EQ(prompt.Count(), 0);
    EXPECT_FALSE(window->UnsavedResults());
    // Without front ends there is no test set: nothing is asked, nothing copied.
    fixture.reset();
    Make({}, false);
    ASSERT_EQ(window->TestSet(), nullptr);
    QApplication::clipboard()->setText(QStringLiteral("kept"));
    EXPECT_FALSE(window->PromptSaveResults(false));
    window->OnCopyResults();
    window->OnClearResults();
    EXPECT_EQ(prompt.Count(), 0);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
}

TEST_F(ImpedanceResults, CancelledOrFailedAttemptsKeepTheFileAndSetTheFlag)
{
    MakeWithResults();
    const QString file = Path(QStringLiteral("kept.txt"));
    prompt.AnswerFiles({file});
    ASSERT_TRUE(window->PromptSaveResults(false));
    ASSERT_FALSE(window->UnsavedResults());
    const QByteArray saved = ReadAll(file);

    // A cancelled dialog after a save.
    prompt.Clear();
    EXPECT_FALSE(window->PromptSaveResults(false));
    EXPECT_TRUE(window->UnsavedResults());
    EXPECT_EQ(prompt.Count(), 1);

    struct Row
    {
        const char* name;
        bool readOnlyFolder;
        bool append;
        const char* chosen;
        bool limitPastTheFile;  // else at half the record
        bool existing;          // a file was at the chosen path
    };
    const Row rows[] = {
        {"save in a read-only folder", true, false, "kept.txt", false, true},
        {"save as a new file in a read-only folder", true, false, "new.txt", false, false},
        {"new file in a read-only folder", true, true, "new.txt", false, false},
        {"save past the file-size limit", false, false, "kept.txt", false, true},
        {"append past the file-size limit", false, true, "kept.txt", true, true},
        {"new file past the file-size limit", false, true, "other.txt", false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // An earlier success clears the flag, so each row shows its own.
        prompt.Clear();
        prompt.AnswerFiles({file});
        AnswerClick(QStringLiteral("Overwrite"));
        ASSERT_TRUE(window->PromptSaveResults(false));
        ASSERT_EQ(ReadAll(file), saved);

        prompt.Clear();
        prompt.AnswerFiles({Path(QLatin1String(r.chosen))});
        AnswerClick(QStringLiteral("Overwrite"));
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        bool written = true;
        if (r.readOnlyFolder) {
            ASSERT_TRUE(QFile::setPermissions(files.path(), QFile::ReadOwner | QFile::ExeOwner));
            NoPermissionOverride asUser;
            ASSERT_TRUE(asUser.Dropped());
            written = window->PromptSaveResults(r.append);
            QFile::setPermissions(files.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        } else {
            rlimit small = before;
            // Past the file, an append writes part of its text first.
            small.rlim_cur = rlim_t(r.limitPastTheFile ? saved.size() + 10 : saved.size() / 2);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            written = window->PromptSaveResults(r.append);
            setrlimit(RLIMIT_FSIZE, &before);
        }
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(written);
        EXPECT_TRUE(window->UnsavedResults());
        // The user is told, with the file named.
        const CorvaneScriptedPrompt::Question told = prompt.Last();
        EXPECT_EQ(told.title, QStringLiteral("Results Not Saved"));
        EXPECT_TRUE(told.text.startsWith(QStringLiteral("The impedance results were not written to<br>") +
                                         Path(QLatin1String(r.chosen)) + QStringLiteral("<br>Reason: ")))
            << told.text.toStdString();
        // What became of the file: none was there, so none was written.
        EXPECT_TRUE(told.text.endsWith(r.existing ? QStringLiteral("<br>The file was left as it was.")
                                                  : QStringLiteral("<br>No file was written.")))
            << told.text.toStdString();
        EXPECT_EQ(ReadAll(file), saved);
        EXPECT_EQ(QDir(files.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.txt"});
        EXPECT_EQ(window->LastSavedPath(), file);
    }
}

TEST_F(ImpedanceResults, CopyPutsTheRecordOnTheClipboard)
{
    Make();
    // Without results the table shows "-".
    window->OnCopyResults();
    const QString text = QApplication::clipboard()->text();
    EXPECT_EQ(text, window->TestRunRecord());
    EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral(" - +- +\r\n"))));
    EXPECT_EQ(prompt.Count(), 0);
    EXPECT_FALSE(window->UnsavedResults());
}

TEST_F(ImpedanceResults, ClearAsksAndYesNeverAskIsKept)
{
    MakeWithResults();
    Ui_ImpedanceApp* ui = window->Form();
    // No keeps the results.
    prompt.Answer(QMessageBox::No);
    window->OnClearResults();
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Warning"));
    EXPECT_EQ(prompt.Last().text, QStringLiteral("Are you sure you want to clear<br>the impedance test results?"));
    EXPECT_EQ(prompt.Last().buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(window->TestSet()->HasResults(true));

    // "Yes (Never Ask)" clears, and the flag goes into the settings.
    prompt.AnswerWith([](QDialog* d) {
        TestUtil::Screenshot(d, QStringLiteral("impedance_clear_question"));
        for (QAbstractButton* b : static_cast<QMessageBox*>(d)->buttons())
            if (b->text() == QLatin1String("Yes (Never Ask)"))
                b->click();
        return d->result();
    });
    window->OnClearResults();
    EXPECT_FALSE(window->TestSet()->HasResults(true));
    EXPECT_FALSE(window->AskBeforeClearing());
    EXPECT_FALSE(window->UnsavedResults());
    EXPECT_EQ(window->Checker()->Status(), 0);
    EXPECT_TRUE(ui->widget_Selection->isEnabled());
    EXPECT_TRUE(ui->widget_Control->isEnabled());
    EXPECT_FALSE(ui->pushButton_Clear->isEnabled());
    ASSERT_TRUE(window->AcceptCloseRequest());
    EXPECT_FALSE(QSettings(SettingsPath(), QSettings::IniFormat).value(ImpedanceApp::Key_WarnOnClear).toBool());

    // Asked no more.
    ASSERT_TRUE(window->TestSet()->SetResults(kGarrit | 1, 1.0f, 1.0f));
    window->OnClearResults();
    EXPECT_EQ(prompt.Count(), 2);
    EXPECT_FALSE(window->TestSet()->HasResults(true));
}

TEST(ImpedanceResultFile, SaveReplacesAndAppendAddsTheSeparator)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.txt"));
    ASSERT_TRUE(ImpedanceResultFile::Save(path, QStringLiteral("one\r\n")));
    ASSERT_TRUE(ImpedanceResultFile::Save(path, QStringLiteral("two\r\n")));
    EXPECT_EQ(ReadAll(path), QByteArray("two\r\n"));
    ASSERT_TRUE(ImpedanceResultFile::Append(path, QStringLiteral("three\r\n")));
    EXPECT_EQ(ReadAll(path), QByteArray("two\r\n\r\n\r\n\r\nthree\r\n"));
    // A folder is no file.
    EXPECT_FALSE(ImpedanceResultFile::Save(dir.path(), QStringLiteral("x")));
    EXPECT_FALSE(ImpedanceResultFile::Append(dir.path(), QStringLiteral("x")));
    EXPECT_FALSE(ImpedanceResultFile::Append(dir.filePath(QStringLiteral("no/such.txt")), QStringLiteral("x")));
}

} // namespace
