// The file browser as a panel: its states at start-up, naming and
// overwriting on save, the list with its "(loaded)" mark, selection, delete,
// and the form it is built on.
#include "StimFileTestSupport.h"
#include "CorvaneException.h"
#include "Screenshot.h"
#include "ui_StimFileBrowser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

using namespace StimFileTest;

namespace {

class StimFileBrowserPanel : public Fixture
{
protected:
    template <typename T> T* Child(const char* name) const { return mBrowser->findChild<T*>(QLatin1String(name)); }
    QListWidget* List() const { return Child<QListWidget>("listWidget"); }
    QStringList Listed() const
    {
        QStringList items;
        for (int i = 0; i < List()->count(); ++i)
            items << List()->item(i)->text();
        items.sort();
        return items;
    }
    QListWidgetItem* Item(const QString& text) const
    {
        const auto found = List()->findItems(text, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Which of New, Save, Save As, Load, Delete are enabled, as "NSALD" with
    // "-" for a disabled one.
    QString Buttons() const
    {
        QString s;
        const char* names[] = {"button_New", "button_Save", "button_SaveAs", "button_Load", "button_Delete"};
        const char marks[] = "NSALD";
        for (int i = 0; i < 5; ++i)
            s += Child<QPushButton>(names[i])->isEnabled() ? QLatin1Char(marks[i]) : QLatin1Char('-');
        return s;
    }
};

// Start-up: no settings (the home directory), the last run's file (its
// directory, nothing current), and a remembered path that has gone.
TEST_F(StimFileBrowserPanel, StartUpStates)
{
    const auto model = ModelWith({1, 3});
    QDir(mDir.path()).mkdir("last");
    ASSERT_TRUE(Write(Path("last/a.stm"), "a"));
    ASSERT_TRUE(Write(Path("last/b.stm"), "b"));
    ASSERT_TRUE(Write(Path("last/notes.txt"), "c"));
    ASSERT_TRUE(Write(QDir::home().filePath("home.stm"), "h"));
    struct Case
    {
        const char* name;
        QVariant lastPath;
        QString dir;
        QStringList listed;
    };
    const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
    const QString last = QFileInfo(Path("last")).canonicalFilePath();
    const QList<Case> cases{
        {"no settings", QVariant(), home, {"home.stm"}},
        {"last run's file", Path("last/a.stm"), last, {"a.stm", "b.stm"}},
        {"gone", Path("gone/x.stm"), QString(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMap<QString, QVariant> settings{{"unrelated", 1}};
        if (c.lastPath.isValid())
            settings.insert(StimFileBrowser::Key_LastFilePath, c.lastPath);
        Use(*model, settings);
        EXPECT_EQ(Child<QComboBox>("combo_ListMode")->currentIndex(), 0);
        EXPECT_TRUE(Child<QCheckBox>("opt_SaveBank")->isChecked());
        EXPECT_TRUE(Child<QCheckBox>("opt_SaveScore")->isChecked());
        EXPECT_EQ(Child<QLabel>("label_CurFileName")->text(), "untitled.stm*");
        EXPECT_EQ(Child<QLabel>("label_BrowseDirPath")->text(), c.dir);
        EXPECT_EQ(Listed(), c.listed);
        EXPECT_EQ(Buttons(), "-S---");
    }
    // Both sections off: nothing can be saved.
    Child<QCheckBox>("opt_SaveBank")->click();
    Child<QCheckBox>("opt_SaveScore")->click();
    EXPECT_EQ(Buttons(), "-----");
    EXPECT_FALSE(mBrowser->Settings().value(StimFileBrowser::Key_SaveBank).toBool());
}

// Naming: ".stm" is appended to a dialog answer; the overwrite question
// comes only for another existing file, and Cancel there writes nothing.
TEST_F(StimFileBrowserPanel, SaveNamesAndOverwriteQuestion)
{
    Use(*ModelWith({1, 3}));
    Pattern(FeA2 | 1);
    mPrompt.AnswerFiles({Path("plan")});
    Child<QPushButton>("button_Save")->click();
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().title, "Save Stim Configuration");
    EXPECT_EQ(mPrompt.Last().filter, "*.stm");
    EXPECT_TRUE(QFileInfo::exists(Path("plan.stm")));
    EXPECT_EQ(Child<QLabel>("label_CurFileName")->text(), "plan.stm");
    EXPECT_EQ(Buttons(), "N-A--");

    // A change: "*" and Save again, over the current file without a question.
    Pattern(FeA2 | 2);
    EXPECT_EQ(Child<QLabel>("label_CurFileName")->text(), "plan.stm*");
    mPrompt.Clear();
    Child<QPushButton>("button_Save")->click();
    EXPECT_EQ(mPrompt.Count(), 0);
    EXPECT_TRUE(QString::fromLatin1(Read(Path("plan.stm"))).contains("1.A.2.02"));

    // Save As over another file: asked; Cancel keeps it, Yes writes it.
    ASSERT_TRUE(Write(Path("other.stm"), "other"));
    for (int answer : {int(QMessageBox::Cancel), int(QMessageBox::Yes)}) {
        mPrompt.Clear();
        mPrompt.AnswerFiles({Path("other.stm")});
        mPrompt.Answer(answer);
        Child<QPushButton>("button_SaveAs")->click();
        ASSERT_EQ(mPrompt.Count(), 2);
        EXPECT_EQ(mPrompt.Last().text, "A file with that name already exists<br>Overwrite?");
        EXPECT_EQ(Read(Path("other.stm")) == "other", answer == QMessageBox::Cancel);
    }
    EXPECT_EQ(Child<QLabel>("label_CurFileName")->text(), "other.stm");
    EXPECT_EQ(mBrowser->Settings().value(StimFileBrowser::Key_RecentFiles).toStringList(),
              (QStringList{Path("other.stm"), Path("plan.stm")}));
}

// Picking the folder the browser shows again leaves the current file saved;
// another folder leaves the name pointing elsewhere, so it is unsaved.
TEST_F(StimFileBrowserPanel, OnlyAnotherFolderUnsavesTheFile)
{
    Use(*ModelWith({1, 3}));
    Pattern(FeA2 | 1);
    mPrompt.AnswerFiles({Path("cfg1.stm")});
    Child<QPushButton>("button_Save")->click();
    ASSERT_EQ(Child<QLabel>("label_CurFileName")->text(), "cfg1.stm");
    QDir(mDir.path()).mkdir("elsewhere");
    ASSERT_TRUE(Write(Path("cfg2.stm"), "written meanwhile"));
    struct Case
    {
        QString picked;
        QString label;
    };
    // The same folder by another spelling, then a cancelled dialog, then
    // another folder.
    for (const Case& c : {Case{mDir.path() + "/.", "cfg1.stm"}, Case{QString(), "cfg1.stm"},
                          Case{Path("elsewhere"), "cfg1.stm*"}}) {
        SCOPED_TRACE(c.picked.toStdString());
        mPrompt.Clear();
        mPrompt.AnswerFiles(c.picked.isEmpty() ? QStringList() : QStringList{c.picked});
        Child<QPushButton>("button_BrowseDirs")->click();
        ASSERT_EQ(mPrompt.Count(), 1);
        EXPECT_EQ(Child<QLabel>("label_CurFileName")->text(), c.label);
        // The folder's files as they are now.
        if (!c.picked.isEmpty()) {
            EXPECT_EQ(Listed(), c.label == "cfg1.stm" ? (QStringList{"cfg1.stm  (loaded)", "cfg2.stm"}) : QStringList{});
        }
    }
    EXPECT_TRUE(Child<QPushButton>("button_Save")->isEnabled());
}

// The list: the current file is marked and cannot be selected; two others
// selected enable Delete but not Load, and are deleted unasked; a file that
// vanished meanwhile is reported. The recent list keeps a removed file but
// does not show it.
TEST_F(StimFileBrowserPanel, ListSelectionAndDelete)
{
    Use(*ModelWith({1, 3}));
    Pattern(FeA2 | 1);
    ASSERT_TRUE(mBrowser->Save(true, true, Path("current.stm")));
    for (const char* name : {"one.stm", "two.stm", "three.stm"})
        ASSERT_TRUE(Write(Path(name), "x"));
    mBrowser->UpdateUI();
    EXPECT_EQ(Listed(), (QStringList{"current.stm  (loaded)", "one.stm", "three.stm", "two.stm"}));

    QListWidgetItem* current = Item("current.stm  (loaded)");
    ASSERT_TRUE(current);
    current->setSelected(true);
    EXPECT_FALSE(current->isSelected());
    EXPECT_EQ(Buttons().right(2), "--");

    Item("one.stm")->setSelected(true);
    EXPECT_EQ(Buttons().right(2), "LD");
    Item("two.stm")->setSelected(true);
    EXPECT_EQ(Buttons().right(2), "-D");
    mPrompt.Clear();
    Child<QPushButton>("button_Delete")->click();
    EXPECT_EQ(mPrompt.Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(Path("one.stm")));
    EXPECT_FALSE(QFileInfo::exists(Path("two.stm")));
    EXPECT_EQ(Listed(), (QStringList{"current.stm  (loaded)", "three.stm"}));

    Item("three.stm")->setSelected(true);
    QFile::remove(Path("three.stm"));
    Child<QPushButton>("button_Delete")->click();
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().title, "Stim Load Error");
    EXPECT_EQ(mPrompt.Last().text, QStringLiteral("File [%1]does not exist").arg(Path("three.stm")));
    EXPECT_EQ(Listed(), QStringList{"current.stm  (loaded)"});

    // Recent mode: the list of saved and loaded paths, a removed one hidden.
    ASSERT_TRUE(mBrowser->Save(true, true, Path("second.stm")));
    QFile::remove(Path("current.stm"));
    Child<QComboBox>("combo_ListMode")->setCurrentIndex(1);
    EXPECT_EQ(Listed(), QStringList{"second.stm  (loaded)"});
    EXPECT_EQ(mBrowser->Settings().value(StimFileBrowser::Key_RecentFiles).toStringList().size(), 2);
    EXPECT_FALSE(Child<QWidget>("widget_DirPath")->isVisibleTo(mBrowser.get()));
    EXPECT_TRUE(Child<QWidget>("widget_ClearRecentBtn")->isVisibleTo(mBrowser.get()));
}

// New empties bank and score after the warning; the name becomes empty.
// With nothing in them and nothing changed, no question at all.
TEST_F(StimFileBrowserPanel, NewClearsAfterTheWarning)
{
    Use(*ModelWith({1, 3}));
    Pattern(FeA2 | 1);
    ASSERT_TRUE(mBrowser->Save(true, true, Path("plan.stm")));
    EXPECT_FALSE(mBrowser->New(QString()));  // the warning, unanswered: Cancel
    EXPECT_EQ(mPrompt.Last().title, "Stim Warning");
    EXPECT_EQ(mBank->PatternCount(), 1);
    mPrompt.Clear();
    mPrompt.Answer(QMessageBox::Ok);
    Child<QPushButton>("button_New")->click();
    EXPECT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().title, "Stim Warning");
    EXPECT_EQ(mBank->PatternCount(), 0);
    EXPECT_EQ(Child<QLabel>("label_CurFileName")->text(), "untitled.stm*");
    EXPECT_EQ(Buttons().left(3), "-S-");
    mPrompt.Clear();
    EXPECT_TRUE(mBrowser->New("next"));
    EXPECT_EQ(mPrompt.Count(), 0);
}

TEST_F(StimFileBrowserPanel, NullBankOrScoreThrows)
{
    Use(*ModelWith({1, 3}));
    EXPECT_THROW(StimFileBrowser(mCache.get(), nullptr, mScore.get(), nullptr, {}), CorvaneException);
    EXPECT_THROW(StimFileBrowser(mCache.get(), mBank.get(), nullptr, nullptr, {}), CorvaneException);
}

// The form on a bare widget: its fixed items and sizes.
TEST(StimFileBrowserForm, ItemsAndSizes)
{
    QWidget w;
    Ui_StimFileBrowser ui;
    ui.setupUi(&w);
    EXPECT_EQ(w.objectName(), "StimFileBrowser");
    ASSERT_EQ(ui.combo_ListMode->count(), 2);
    EXPECT_EQ(ui.combo_ListMode->itemText(0), "Browse");
    EXPECT_EQ(ui.combo_ListMode->itemText(1), "Recent");
    ASSERT_EQ(ui.listWidget->count(), 9);
    EXPECT_EQ(ui.listWidget->item(8)->text(), "stimFile0009.wtm");
    EXPECT_EQ(ui.listWidget->selectionMode(), QAbstractItemView::ExtendedSelection);
    w.resize(600, 500);
    w.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.combo_ListMode->width(), 80);
    for (QPushButton* b : {ui.button_New, ui.button_Save, ui.button_BrowseDirs, ui.button_ClearRecent,
                           ui.button_Load, ui.button_Delete})
        EXPECT_EQ(b->maximumHeight(), 22) << b->objectName().toStdString();
    EXPECT_EQ(ui.button_SaveAs->maximumHeight(), QWIDGETSIZE_MAX);
}

// For a look, when CORVANE_SCREENSHOT_DIR is set.
TEST_F(StimFileBrowserPanel, Screenshot)
{
    Use(*ModelWith({1, 3}));
    Pattern(FeA2 | 1);
    ASSERT_TRUE(mBrowser->Save(true, true, Path("morning_session.stm")));
    ASSERT_TRUE(Write(Path("afternoon_train.stm"), "x"));
    Pattern(FeA2 | 2);
    mBrowser->UpdateUI();
    mBrowser->resize(243, 375);
    mBrowser->show();
    TestUtil::Screenshot(mBrowser.get(), QStringLiteral("stim_file_browser"));
}

} // namespace
