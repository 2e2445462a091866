// Saving and restoring through the saved-configuration manager on the
// catalog fixture: file names, the save reasons, the overwrite question,
// the rolling autosave and its backup (also when the writer writes
// nothing), names that are no plain file names, a folder that cannot be
// made, the questions of each comparison result, one restore at a time,
// "Apply and Replace" after a failed restore, and the start-up default.
#include "ConfigManagerTestSupport.h"
#include "ModelEdits.h"
#include "VexaConfigDir.h"
#include "VexaThreadRegistry.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTextEdit>

using Settings = QMap<QString, QVariant>;

namespace {

// Matches a whole file name such as "n (Mar 05 - 4.07PM).wfg": two-digit day, hour 1 to 12 without
// a leading zero, and a dot between hours and minutes. The anchors make a leading folder fail the
// match, so the test passes the bare file name.
const QRegularExpression kDated(QStringLiteral("^n \\((Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \\d\\d - "
                                               "([1-9]|1[0-2])\\.\\d\\d(AM|PM)\\)\\.wfg$"));

// Counts the registered threads whose description contains the folder watcher's text. Compare a
// count taken before with one taken after, because other managers may have a watcher running as
// well.
int WatcherThreads()
{
    int n = 0;
    for (const QString& d : VexaThreadRegistry::ThreadDescriptions())
        n += d.contains(QLatin1String(VexaConfigDir::ThreadDescription)) ? 1 : 0;
    return n;
}

// The pattern also matches a backup, whose name is the autosave's name plus "_OLD". A list of
// exactly one entry therefore shows that neither a second autosave nor a backup is lying around.
QStringList Autosaves(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("Autosaved*")}, QDir::Files, QDir::Name);
}

} // namespace

using SaveTest = ManagerTest;

TEST_F(SaveTest, FileNamesWithAndWithoutTheDateSuffix)
{
    Make();
    EXPECT_TRUE(mgr->SaveCurrent(QStringLiteral("n"), QStringLiteral("a comment"), false, Corvane::SaveByUser, false));
    ASSERT_EQ(writer.paths.size(), 1);
    EXPECT_EQ(writer.paths[0], QDir(mDir.path()).absoluteFilePath(QStringLiteral("n.wfg")));
    EXPECT_EQ(writer.comments[0], QStringLiteral("a comment"));
    // The comment read back from the file ends with a line break that the caller did not pass: "a
    // comment" comes back as "a comment\n".
    EXPECT_EQ(VexaNetworkConfigHelper::CommentFromFile(writer.paths[0]), QStringLiteral("a comment\n"));

    // The same base name is used again, but the date suffix makes it another file, so the "n.wfg"
    // of the first save is not in the way and the writer is called a second time.
    EXPECT_TRUE(mgr->SaveCurrent(QStringLiteral("n"), QString(), true, Corvane::SaveByUser, false));
    ASSERT_EQ(writer.paths.size(), 2);
    EXPECT_TRUE(kDated.match(QFileInfo(writer.paths[1]).fileName()).hasMatch()) << writer.paths[1].toStdString();
    EXPECT_EQ(QFileInfo(writer.paths[1]).absolutePath(), QDir(mDir.path()).absolutePath());
}

TEST_F(SaveTest, ReasonsAndAMissingProcessor)
{
    // No options are given, so autosave and the end-of-session save are both off. SaveCurrent
    // still returns true for them: the result does not tell whether a file was written, and the
    // writer's path list has to be checked as well.
    Make();
    // Autosave and the end-of-session save need their options.
    EXPECT_TRUE(mgr->SaveCurrent(QStringLiteral("x"), QString(), false, Corvane::SaveAutosave, false));
    EXPECT_TRUE(mgr->SaveCurrent(QStringLiteral("x"), QString(), true, Corvane::SaveOnExit, false));
    EXPECT_TRUE(writer.paths.isEmpty());
    mgr->LoadSettings({{VexaConfigManager::Key_AutoSaveOnExit, true}, {VexaConfigManager::Key_CurrentDir, mDir.path()}});
    EXPECT_TRUE(mgr->SaveCurrent(QStringLiteral("EndOfSession"), QString(), true, Corvane::SaveOnExit, false));
    EXPECT_EQ(writer.paths.size(), 1);

    // No processor: nothing can be saved, whatever was asked.
    VexaCatalogFixture empty;
    writer.paths.clear();
    // The manager is replaced by one that looks at a cache with no processor. That cache is local
    // to this test and is destroyed before the fixture's members, which is why the manager is
    // reset at the end of the body.
    Make({}, &empty);
    // Here the result is false even for the reasons whose options are off, unlike the true they
    // gave above with a processor present. So the missing processor counts before the options do.
    for (Corvane::SaveReason reason : {Corvane::SaveByUser, Corvane::SaveAutosave, Corvane::SaveOnExit})
        EXPECT_FALSE(mgr->SaveCurrent(QStringLiteral("x"), QString(), false, reason, true));
    EXPECT_TRUE(writer.paths.isEmpty());
    EXPECT_EQ(prompt.Count(), 0);
    mgr.reset();
}

TEST_F(SaveTest, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo)
{
    Put(QStringLiteral("x"), Identical);
    // The bytes are kept so that later checks can tell an untouched file from one rewritten with
    // similar content.
    const QByteArray before = ReadFile(PathOf(QStringLiteral("x")));
    Make();
    // Without the question the file stays.
    EXPECT_TRUE(mgr->SaveCurrent(QStringLiteral("x"), QStringLiteral("new"), false, Corvane::SaveByUser, false));
    // The last argument decides whether the user is asked. With false, an existing file ends the
    // save without a write, and the result is still true.
    EXPECT_TRUE(writer.paths.isEmpty());
    EXPECT_EQ(prompt.Count(), 0);

    // Asked, and cancelled.
    EXPECT_TRUE(mgr->SaveCurrent(QStringLiteral("x"), QStringLiteral("new"), false, Corvane::SaveByUser, true));
    // No answer was scripted for this question, and the save ends as a cancelled one: true is
    // returned and the writer is not called.
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Overwrite Existing File?"));
    EXPECT_EQ(prompt.Last().text,
              QStringLiteral("File: [%1] already exists. Overwrite?").arg(QDir::toNativeSeparators(PathOf("x"))));
    EXPECT_EQ(prompt.Last().buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_TRUE(writer.paths.isEmpty());
    EXPECT_EQ(ReadFile(PathOf(QStringLiteral("x"))), before);

    // Ok: the writer replaces the file, which is still there when asked.
    prompt.Answer(QMessageBox::Ok);
    // With writes off the writer records the call but leaves the disk alone. That separates two
    // facts: the manager asked for the write, and it had not removed the old file beforehand.
    writer.writes = false;
    EXPECT_TRUE(mgr->SaveCurrent(QStringLiteral("x"), QStringLiteral("new"), false, Corvane::SaveByUser, true));
    ASSERT_EQ(writer.paths.size(), 1);
    EXPECT_TRUE(writer.existed[0]);
    // A writer that fails leaves the old file as it was.
    EXPECT_EQ(ReadFile(PathOf(QStringLiteral("x"))), before);
    prompt.Answer(QMessageBox::Ok);
    writer.writes = true;
    EXPECT_TRUE(mgr->SaveCurrent(QStringLiteral("x"), QStringLiteral("new"), false, Corvane::SaveByUser, true));
    EXPECT_EQ(VexaNetworkConfigHelper::CommentFromFile(PathOf(QStringLiteral("x"))), QStringLiteral("new\n"));
}

TEST_F(SaveTest, TheSaveEntrySavesUnderTheTypedNameWithItsComment)
{
    Put(QStringLiteral("old"), Identical);
    Make();
    ASSERT_TRUE(Listed({"old"}));
    W<QPushButton>("button_ConfigSaveCurrent")->click();
    EXPECT_TRUE(mgr->mSaving);
    EXPECT_FALSE(W<QWidget>("widget_SaveDlg")->isHidden());
    // While the entry is open a row click supplies one name, so the list drops to single
    // selection. Extended selection has to come back once the entry closes, which is checked after
    // the save.
    EXPECT_EQ(mgr->List()->selectionMode(), QAbstractItemView::SingleSelection);
    // A click on a row fills in its name.
    QListWidget* list = mgr->List();
    // The click goes to the viewport because visualItemRect gives viewport coordinates. Sent to
    // the list widget itself, it would not reach the row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(mgr->Row(QStringLiteral("old"))).center());
    EXPECT_EQ(W<QLineEdit>("lineEdit_Name")->text(), QStringLiteral("old"));

    W<QLineEdit>("lineEdit_Name")->setText(QStringLiteral("mine"));
    W<QTextEdit>("textEdit_DlgComments")->setPlainText(QStringLiteral("two\nlines"));
    // Return in the name field has the same effect as the accept button: it saves and closes the
    // entry.
    QTest::keyClick(W<QLineEdit>("lineEdit_Name"), Qt::Key_Return);
    ASSERT_EQ(writer.paths.size(), 1);
    // The typed name wins over the "old" that the row click filled in, so a new file is written
    // and no overwrite question comes into play.
    EXPECT_EQ(writer.paths[0], QDir(mDir.path()).absoluteFilePath(QStringLiteral("mine.wfg")));
    EXPECT_EQ(writer.comments[0], QStringLiteral("two\nlines"));
    EXPECT_FALSE(mgr->mSaving);
    EXPECT_TRUE(W<QWidget>("widget_SaveDlg")->isHidden());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(Listed({"mine", "old"}));

    // The entry opens again with the name, selected; Cancel empties it.
    W<QPushButton>("button_ConfigSaveCurrent")->click();
    // The last name is offered as selected text, so typing replaces it at once.
    EXPECT_EQ(W<QLineEdit>("lineEdit_Name")->selectedText(), QStringLiteral("mine"));
    W<QPushButton>("pushButton_Cancel")->click();
    EXPECT_EQ(W<QLineEdit>("lineEdit_Name")->text(), QString());
    // Still the one write from before: neither opening the entry again nor cancelling it saves
    // anything.
    EXPECT_EQ(writer.paths.size(), 1);
}

TEST_F(SaveTest, TheSaveEntryWithNoInstrumentSaysWhyNothingWasSaved)
{
    VexaCatalogFixture empty;
    Make({}, &empty);
    W<QPushButton>("button_ConfigSaveCurrent")->click();
    W<QLineEdit>("lineEdit_Name")->setText(QStringLiteral("mine"));
    QTest::keyClick(W<QLineEdit>("lineEdit_Name"), Qt::Key_Return);
    EXPECT_TRUE(writer.paths.isEmpty());
    // A direct SaveCurrent call without a processor only returns false and shows no box. The save
    // entry is what turns that result into a message for the user.
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Configuration Not Saved"));
    EXPECT_EQ(prompt.Last().text, QStringLiteral("The configuration [mine] was not saved: no instrument is connected."));
    // The entry closes here, in contrast to a refused name, because no other name would help while
    // no instrument is connected.
    EXPECT_FALSE(mgr->mSaving);
    mgr.reset();
}

TEST_F(SaveTest, NamesThatAreNoPlainFileNamesAreRefused)
{
    Make();
    // The list covers both kinds of slash, the two names that mean a folder, the empty name and a
    // control character. "a\\b" is a, one backslash, b, and "tab\there" holds a real tab.
    for (const char* name : {"a/b", "..", "", "../up", "a\\b", ".", "tab\there"}) {
        SCOPED_TRACE(name);
        W<QPushButton>("button_ConfigSaveCurrent")->click();
        W<QLineEdit>("lineEdit_Name")->setText(QString::fromUtf8(name));
        // The prompt keeps its count from one name to the next, so each round checks for one
        // question more than before and not for a fixed total.
        const int questions = prompt.Count();
        W<QPushButton>("pushButton_Accept")->click();
        EXPECT_EQ(prompt.Count(), questions + 1);
        EXPECT_EQ(prompt.Last().title, QStringLiteral("Invalid Configuration Name"));
        // The box must show the text that NameProblem returns for the same name, so the check
        // holds when the wording changes but fails when box and rule part ways.
        EXPECT_EQ(prompt.Last().text, VexaConfigManager::NameProblem(QString::fromUtf8(name)));
        // The entry stays open for another name.
        EXPECT_TRUE(mgr->mSaving);
        EXPECT_FALSE(W<QWidget>("widget_SaveDlg")->isHidden());
        // Cancel closes the entry, so that the next round's button click opens it afresh.
        W<QPushButton>("pushButton_Cancel")->click();
        // Nor does a direct call write anywhere.
        EXPECT_FALSE(mgr->SaveCurrent(QString::fromUtf8(name), QString(), false, Corvane::SaveByUser, false));
    }
    EXPECT_TRUE(writer.paths.isEmpty());
    // An empty result means the name is accepted. Two dots are refused as the whole name but
    // allowed inside one, along with spaces and parentheses.
    EXPECT_TRUE(VexaConfigManager::NameProblem(QStringLiteral("Config 1 (v2)..final")).isEmpty());
}

TEST_F(SaveTest, TwoAutosavesLeaveOneFile)
{
    // The option comes in through the settings, with no click on the check box, and loading them
    // already causes a write.
    Make({{VexaConfigManager::Key_AutoSave, true}});
    // Switching autosave on made the first.
    ASSERT_EQ(writer.paths.size(), 1);
    EXPECT_EQ(writer.comments[0], QStringLiteral("Autosaved by Corvane."));
    // On an empty list value(0) gives an empty string and does not stop the program; the next line
    // turns that into a failed test.
    const QString first = Autosaves(mDir.path()).value(0);
    ASSERT_FALSE(first.isEmpty());

    // The second autosave first moves the earlier file aside: the file named by first becomes that
    // name plus "_OLD". Until the new file is on disk, the backup is the one good copy.
    EXPECT_TRUE(mgr->Autosave());
    ASSERT_EQ(writer.paths.size(), 2);
    // The backup waits for a tick that sees the new file.
    EXPECT_TRUE(QFileInfo::exists(mDir.filePath(first + QStringLiteral("_OLD"))));
    // With the last autosave set to now, the tick is not due to save again. Whatever it changes in
    // the folder is the clean-up of the backup and not a third autosave.
    mgr->mLastAutosaveMs = QDateTime::currentMSecsSinceEpoch();
    mgr->OnUpdateTimer();
    // The whole list is compared, so a surviving backup or first file would fail here too, not
    // just a missing new one.
    EXPECT_EQ(Autosaves(mDir.path()), QStringList{QFileInfo(writer.paths[1]).fileName()});
}

TEST_F(SaveTest, AWriterThatWritesNothingLeavesTheBackup)
{
    Make({{VexaConfigManager::Key_AutoSave, true}});
    const QString first = Autosaves(mDir.path()).value(0);
    ASSERT_FALSE(first.isEmpty());
    // The content is kept because the backup is later checked by its bytes; a file with the right
    // name alone would not prove that the saved state survived.
    const QByteArray saved = ReadFile(mDir.filePath(first));

    writer.writes = false;
    // True although nothing reaches the disk: the request was handed to the writer, and the
    // manager learns of the missing file only by looking for it.
    EXPECT_TRUE(mgr->Autosave());
    mgr->mLastAutosaveMs = QDateTime::currentMSecsSinceEpoch();
    // Several ticks are run so that a clean-up which goes by the number of ticks, and not by the
    // presence of the new file, would be noticed.
    for (int i = 0; i < 3; ++i)
        mgr->OnUpdateTimer();
    EXPECT_EQ(Autosaves(mDir.path()), QStringList{first + QStringLiteral("_OLD")});
    EXPECT_EQ(ReadFile(mDir.filePath(first + QStringLiteral("_OLD"))), saved);

    // The next autosave that is written makes the backup go.
    writer.writes = true;
    // The writer works again while the earlier backup is still in the folder, so this autosave has
    // to cope with an existing "_OLD" file.
    EXPECT_TRUE(mgr->Autosave());
    mgr->OnUpdateTimer();
    const QStringList files = Autosaves(mDir.path());
    ASSERT_EQ(files.size(), 1);
    // A backup ends in ".wfg_OLD", so this ending shows that the remaining file is the new
    // autosave and not the old copy.
    EXPECT_TRUE(files[0].endsWith(QStringLiteral(".wfg")));
}

TEST_F(SaveTest, AutosaveTicksFollowTheIntervalAndTheOption)
{
    // The setting is the position in the interval list and not a number of minutes: 3 stands for
    // 30 minutes, which is 1800000 ms in the checks below.
    Make({{VexaConfigManager::Key_AutoSaveInt, 3}});  // 30 min
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Off: no tick writes, whatever the time.
    mgr->mLastAutosaveMs = 0;
    // A last autosave at time 0 lies decades back, so the interval has long run out and just the
    // option can hold this tick back.
    mgr->OnUpdateTimer();
    EXPECT_TRUE(writer.paths.isEmpty());

    // Switching the option on saves at once and does not wait for the first interval, hence one
    // write before any further tick.
    W<QCheckBox>("checkBox_AutoSave")->click();
    ASSERT_EQ(writer.paths.size(), 1);
    EXPECT_TRUE(W<QComboBox>("cmboBx_AutoSaveInterval")->isEnabled());
    // A minute short of the interval and a second past it, measured from
    // the tick's own time so a slow run cannot cross the line.
    mgr->mLastAutosaveMs = QDateTime::currentMSecsSinceEpoch() - 1740000;
    // 1740000 ms is 29 minutes, so a minute is left and the tick must not save. The stored time is
    // set just before the tick; a delay between the two would have to reach 60 seconds to change
    // the result.
    mgr->OnUpdateTimer();
    EXPECT_EQ(writer.paths.size(), 1);
    mgr->mLastAutosaveMs = QDateTime::currentMSecsSinceEpoch() - 1801000;
    // 1801000 ms is 30 minutes and one second, past the limit of 1800000, so this tick writes the
    // second file.
    mgr->OnUpdateTimer();
    EXPECT_EQ(writer.paths.size(), 2);
    // The stored time was just set half an hour back, so a value at or after the start of the test
    // shows that the save moved it forward. Without that, each following tick would save again.
    EXPECT_GE(mgr->mLastAutosaveMs, now);

    // Off again: the last autosave file stays as it is.
    W<QCheckBox>("checkBox_AutoSave")->click();
    EXPECT_FALSE(W<QComboBox>("cmboBx_AutoSaveInterval")->isEnabled());
    mgr->OnUpdateTimer();
    // One file is left by now, so the backup from the second save is gone too even though autosave
    // has been switched off.
    const QStringList files = Autosaves(mDir.path());
    ASSERT_EQ(files.size(), 1);
    // Time 0 makes an autosave overdue once more; the unchanged list shows that switching off
    // really stops the ticks from writing.
    mgr->mLastAutosaveMs = 0;
    mgr->OnUpdateTimer();
    EXPECT_EQ(writer.paths.size(), 2);
    EXPECT_EQ(Autosaves(mDir.path()), files);
}

TEST_F(SaveTest, AFolderThatCannotBeMadeThrowsAndLeavesNoWatcher)
{
    // A plain file stands where a parent folder is needed, so making "blocker/configs" fails on
    // every platform, whatever rights the test runs with.
    const QString blocker = mDir.filePath(QStringLiteral("blocker"));
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const int before = WatcherThreads();
    const QString dir = blocker + QStringLiteral("/configs");
    // The exception is caught by hand because its message is checked, not just its type. FAIL
    // covers the case that the constructor returns normally.
    try {
        TestManager m(sModel, dir, nullptr, Settings());
        FAIL() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("Cannot create configs directory [%1].").arg(dir)});
    }
    // When a constructor throws, the destructor of that object does not run. A watcher thread
    // started before the failure would stay behind unless the finished parts clean up after
    // themselves, and the count would be higher.
    EXPECT_EQ(WatcherThreads(), before);
    // No cache: refused by the widget base.
    EXPECT_THROW(TestManager(nullptr, mDir.path(), nullptr, Settings()), CorvaneException);
}

// ---------------------------------------------------------------------------
// Restoring

TEST_F(SaveTest, EachComparisonResultAsksAsTabled)
{
    // One row holds the kind of file, the button to press, the start of the message and the full
    // set of button labels. A null click marks a result that offers no choice, and its labels are
    // not compared.
    struct Row
    {
        const char* what;
        Variant file;
        const char* click;  // nullptr: the box is only closed
        const char* textStart;
        QStringList buttons;
    };
    // The texts are compared from their start, so lists that depend on the model can follow. In
    // the first row the expected text runs past the heading line up to "A-", the beginning of the
    // first port entry.
    const Row rows[] = {
        {"part numbers, cancelled", PartNumber, "Cancel",
         "This config was generated to work with different front ends serial numbers and it is compatible with the "
         "current configuration.\n\n[Port]\t[Config frontend]\t[Current frontend]\nA-",
         {"Apply and Replace", "Cancel", "Apply"}},
        {"older firmware, cancelled", Firmware7, "Cancel",
         "This config was generated by an earlier version of Quellspan Processor firmware. It is compatible with the "
         "current Quellspan Processor firmware, but does not contain all properties.",
         {"Continue", "Cancel"}},
        {"older firmware, not compatible", Firmware8, nullptr,
         "This config was generated by an earlier version of Quellspan Processor firmware and is NOT compatible with "
         "the current Quellspan Processor firmware.",
         {}},
        {"other front end", OtherType, nullptr, "The saved configuration is not compatible with the current configuration.",
         {}},
    };
    Make();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each round writes its variant over the same file name, so one manager meets all four
        // results one after the other.
        Put(QStringLiteral("f"), r.file);
        shown.clear();
        // The answer is scripted before the load, because the box is opened and answered inside
        // LoadConfig.
        if (r.click)
            Click(QLatin1String(r.click));
        const int questions = prompt.Count();
        EXPECT_FALSE(mgr->LoadConfig(PathOf(QStringLiteral("f"))));
        ASSERT_EQ(prompt.Count(), questions + 1);
        EXPECT_TRUE(prompt.Last().text.startsWith(QLatin1String(r.textStart))) << prompt.Last().text.toStdString();
        if (r.click) {
            // Labels are compared in sorted order, since the order in which a message box lays out
            // its buttons depends on the platform. value(0) yields an empty list if no box was
            // recorded, which fails the comparison cleanly.
            QStringList buttons = shown.value(0);
            QStringList expected = r.buttons;
            buttons.sort();
            expected.sort();
            EXPECT_EQ(buttons, expected);
        } else {
            EXPECT_EQ(prompt.Last().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        }
        // A refused or cancelled load must leave no restore object and an enabled widget;
        // otherwise the next row would be turned away as a second restore.
        EXPECT_EQ(mgr->mConfigHelper, nullptr);
        EXPECT_TRUE(mgr->isEnabled());
    }
    // A part-number record reads port, slot, then the saved and the current serial.
    Put(QStringLiteral("f"), PartNumber);
    Click(QStringLiteral("Cancel"));
    mgr->LoadConfig(PathOf(QStringLiteral("f")));
    EXPECT_TRUE(prompt.Last().text.endsWith(QStringLiteral("\tK70116-0999\tK70116-0101"))) << prompt.Last().text.toStdString();
}

TEST_F(SaveTest, AdditionalFrontEndsAreShownAndOfferNoReplace)
{
    // One more front end is connected than the files know.
    const QString model = ModelFile(QStringLiteral("small"))
                              .Modules(AddFrontEnd(3, 0, 1, 32, QStringLiteral("tovik2+stim front end"),
                                                   QStringLiteral("K70122"), QStringLiteral("0102")))
                              .Write(mDir, QStringLiteral("bigger.json"));
    // An empty path means that the model file could not be written.
    ASSERT_FALSE(model.isEmpty());
    // This cache belongs to the test body, so the manager that uses it is reset before the body
    // ends.
    VexaCatalogFixture bigger;
    ASSERT_TRUE(bigger.LoadModel(model));
    Put(QStringLiteral("plain"), Identical);
    Put(QStringLiteral("serial"), PartNumber);
    Make({}, &bigger);

    const QString extra = QStringLiteral("Additional front end is connected regardless of this configuration. "
                                         "Additional front end information:\n\n[Port]\t[Serial number]\t[Device type]\n");
    Click(QStringLiteral("Cancel"));
    EXPECT_FALSE(mgr->LoadConfig(PathOf(QStringLiteral("plain"))));
    // With nothing else to say, the text begins with a single line break and the notice. After a
    // part-number message the same notice follows a blank line, which the second load checks.
    EXPECT_TRUE(prompt.Last().text.startsWith(QStringLiteral("\n") + extra)) << prompt.Last().text.toStdString();
    EXPECT_TRUE(prompt.Last().text.contains(QStringLiteral("\tK70122-0102\t"))) << prompt.Last().text.toStdString();
    // The recorded labels are not cleared between the two loads: index 0 belongs to the first box
    // and index 1 to the second.
    shown[0].sort();
    EXPECT_EQ(shown.value(0), (QStringList{"Cancel", "Continue"}));

    Click(QStringLiteral("Cancel"));
    EXPECT_FALSE(mgr->LoadConfig(PathOf(QStringLiteral("serial"))));
    EXPECT_TRUE(prompt.Last().text.contains(QStringLiteral("\n\n") + extra)) << prompt.Last().text.toStdString();
    shown[1].sort();
    // The same kind of file offers "Apply and Replace" when no additional front end is connected,
    // as the table test shows. Here that button is missing.
    EXPECT_EQ(shown.value(1), (QStringList{"Apply", "Cancel"}));
    EXPECT_EQ(mgr->mConfigHelper, nullptr);
    mgr.reset();
}

TEST_F(SaveTest, OneRestoreAtATime)
{
    Put(QStringLiteral("a"), Identical);
    Make();
    ASSERT_TRUE(Listed({"a"}));
    // True means that the restore has begun, not that it is done. While it runs the helper object
    // exists and the whole widget is disabled.
    ASSERT_TRUE(mgr->LoadConfig(PathOf(QStringLiteral("a"))));
    EXPECT_EQ(prompt.Count(), 0);
    ASSERT_NE(mgr->mConfigHelper, nullptr);
    EXPECT_FALSE(mgr->isEnabled());
    EXPECT_FALSE(mgr->Update(false));
    Put(QStringLiteral("b"), PartNumber);
    // On its own this file would raise the part-number question. That no box appears shows that a
    // running restore turns the second one away before anything is asked.
    EXPECT_FALSE(mgr->LoadConfig(PathOf(QStringLiteral("b"))));
    EXPECT_EQ(prompt.Count(), 0);
    EXPECT_FALSE(mgr->mReplaceAfterLoad);
}

// The fixture's properties carry the processor's time: a restore started
// at that time finds them acknowledged; with the clock a thousand seconds
// on, they are too old, and the restore fails after its resends.
TEST_F(SaveTest, ApplyAndReplaceSavesOverTheFileOnlyAfterASuccess)
{
    struct Row
    {
        const char* what;
        bool succeeds;
    };
    for (const Row& r : {Row{"restore failed", false}, Row{"restore succeeded", true}}) {
        SCOPED_TRACE(r.what);
        // Each round gets a fresh cache, so the moved clock of the failing round does not reach
        // the succeeding one. The manager is reset at the end of the round, before this cache goes
        // away.
        VexaCatalogFixture cache;
        ASSERT_TRUE(cache.LoadModel(QStringLiteral("small")));
        // 1000 seconds at 30000 clock ticks each move the processor's clock on by 30000000 ticks.
        if (!r.succeeds)
            cache.SetProcClock(1, 1000u * 30000u, QDateTime::currentMSecsSinceEpoch());
        writer.paths.clear();
        writer.cache = &cache;
        // Files from the previous round are removed first, because both the row list and the final
        // folder listing are compared exactly.
        for (const QString& f : Files())
            QFile::remove(mDir.filePath(f));
        // A dot in the name: the file itself is replaced, not "serial".
        Put(QStringLiteral("serial.v2"), PartNumber);
        const QString path = PathOf(QStringLiteral("serial.v2"));
        const QByteArray before = ReadFile(path);
        Make({}, &cache);
        ASSERT_TRUE(Listed({"serial.v2"}));
        // The spy is attached before the load starts, so that the result signal cannot be missed.
        QSignalSpy loaded(mgr.get(), &VexaConfigManager::ConfigLoaded);
        Click(QStringLiteral("Apply and Replace"));
        ASSERT_TRUE(mgr->LoadConfigFromItem(mgr->Row(QStringLiteral("serial.v2"))));
        // The choice of button is only remembered at this point. The file still has its old bytes,
        // because a restore that fails later must not have cost the user the saved configuration.
        EXPECT_TRUE(mgr->mReplaceAfterLoad);
        EXPECT_EQ(ReadFile(path), before);

        // The long limit leaves room for the failing round, which reports only after its resends
        // have run out.
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return loaded.count() == 1; }, 60000));
        EXPECT_EQ(loaded[0][0].toString(), path);
        // The result text is looked up among the row texts collected so far, because the row may
        // show it for a short time only.
        EXPECT_TRUE(mgr->rowTexts.contains(
            QStringLiteral("serial.v2     Load [%1]").arg(r.succeeds ? "Succeeded" : "Failed")))
            << mgr->rowTexts.join('|').toStdString();
        // The result is signalled before the restore object goes away, so the end of the restore
        // needs a wait of its own.
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return mgr->mConfigHelper == nullptr; }, 15000));
        EXPECT_TRUE(mgr->isEnabled());
        if (r.succeeds) {
            // Saved over the same file, without a question, with its comment;
            // it now matches the connected front end.
            ASSERT_EQ(writer.paths, QStringList{path});
            EXPECT_TRUE(writer.existed[0]);
            EXPECT_EQ(writer.comments[0], QStringLiteral("saved for the tests"));
            EXPECT_EQ(VexaNetworkConfigHelper::CommentFromFile(path), QStringLiteral("saved for the tests\n"));
            // A result of 0 means no difference. The file differed by its serial number before, so
            // this proves it was written anew from the connected front end.
            EXPECT_EQ(VexaNetworkConfigHelper::Compare(path, &cache, nullptr, nullptr), 0);
        } else {
            EXPECT_TRUE(writer.paths.isEmpty());
            EXPECT_EQ(ReadFile(path), before);
        }
        // A name cut at its first dot would leave a second file, "serial.wfg", in this list.
        EXPECT_EQ(Files(), QStringList{"serial.v2.wfg"});
        // The one question is the choice of "Apply and Replace"; writing over the file afterwards
        // must not ask again.
        EXPECT_EQ(prompt.Count(), 1);
        prompt.Clear();
        mgr.reset();
    }
}

TEST_F(SaveTest, TheStartUpDefaultWaitsForDiscoveryAndRestoresOnce)
{
    Put(QStringLiteral("a"), Identical);
    VexaCatalogFixture later;
    Make({{VexaConfigManager::Key_EnableDefaultConfig, true},
          {VexaConfigManager::Key_DefaultConfigFile, PathOf(QStringLiteral("a"))}},
         &later);
    // Nothing is known yet: the attempt waits.
    TestUtil::WaitUntil([] { return false; }, 600);
    EXPECT_TRUE(mgr->mDefaultConfigTimer.isActive());
    EXPECT_FALSE(mgr->mDefaultConfigDone);
    EXPECT_EQ(mgr->mConfigHelper, nullptr);

    // Filling the cache that the manager already watches stands for the discovery of the
    // processor; the manager itself is not told.
    ASSERT_TRUE(later.LoadModel(QStringLiteral("small")));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return mgr->mConfigHelper != nullptr; }, 5000));
    EXPECT_TRUE(mgr->mDefaultConfigDone);
    EXPECT_FALSE(mgr->mDefaultConfigTimer.isActive());
    // The box stays up until the restore reports.
    ASSERT_NE(mgr->mDefaultLoadBox, nullptr);
    // The box has no parent and is not modal, so it stays usable beside the manager, which is
    // disabled during the restore. It is also not a question, which is why the prompt's count
    // stays at 0.
    EXPECT_EQ(mgr->mDefaultLoadBox->parent(), nullptr);
    EXPECT_EQ(mgr->mDefaultLoadBox->windowTitle(), QStringLiteral("Loading Default Config File"));
    EXPECT_EQ(mgr->mDefaultLoadBox->text(), QStringLiteral("Loading Default Config File<br>") + PathOf(QStringLiteral("a")));
    EXPECT_FALSE(mgr->mDefaultLoadBox->isModal());
    EXPECT_EQ(prompt.Count(), 0);
    // The restore is still running here; the manager has to go before the local cache it reads
    // from.
    mgr.reset();
}

TEST_F(SaveTest, AStartUpDefaultThatCannotBeRestoredIsReportedOnce)
{
    Put(QStringLiteral("bad"), OtherType);
    Make({{VexaConfigManager::Key_EnableDefaultConfig, true},
          {VexaConfigManager::Key_DefaultConfigFile, PathOf(QStringLiteral("bad"))}});
    // Two boxes are expected in this order: the comparison result, as for a load by hand, and then
    // the report that the default failed.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return prompt.Count() == 2; }, 5000));
    EXPECT_EQ(prompt.Questions()[0].text,
              QStringLiteral("The saved configuration is not compatible with the current configuration."));
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Failure Loading Default Config File"));
    EXPECT_EQ(prompt.Last().text, QStringLiteral("Failed to loadDefault Config File<br>") + PathOf(QStringLiteral("bad")));
    EXPECT_FALSE(mgr->mDefaultConfigTimer.isActive());
    // A further 400 ms of running timers would bring more boxes if the failed default were tried
    // again.
    TestUtil::WaitUntil([] { return false; }, 400);
    EXPECT_EQ(prompt.Count(), 2);
}
