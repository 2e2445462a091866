// The prompt and tone seams: the scripted prompt's answers and records, the
// Qt prompt answering a real box, and the process's current tone player.
#include "CorvaneScriptedPrompt.h"
#include "CorvaneTonePlayer.h"
#include "TestUtil.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLibrary>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include <dlfcn.h>

namespace {
// Asks the loader whether QtMultimedia is already in the process. RTLD_NOLOAD keeps the question
// from loading it, which would spoil the answer.
bool MultimediaLoaded()
{
    void* handle = dlopen("libQt5Multimedia.so.5", RTLD_LAZY | RTLD_NOLOAD);
    // A successful dlopen() adds a reference even with RTLD_NOLOAD, so it is given back.
    // Afterwards the handle is only compared with null.
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}
// Taken before any test runs: what the program loaded with the library.
const bool gMultimediaAtStart = MultimediaLoaded();
} // namespace

TEST(CorvanePrompt, ScriptedAnswersInOrderThenAsAUserClosingTheBox)
{
    CorvaneScriptedPrompt prompt;
    // Declared after the prompt and so destroyed before it: the earlier prompt is current again
    // while this one still exists.
    CorvaneScriptedPrompt::Scope scope(&prompt);
    // Fatal on failure, because the questions below would otherwise go to some other prompt, and a
    // real one would wait for a user.
    ASSERT_EQ(CorvanePrompt::Current(), &prompt);

    prompt.Answer(QMessageBox::Yes);
    prompt.AnswerFiles({QStringLiteral("/tmp/a.wfg")});
    EXPECT_EQ(CorvanePrompt::Current()->Question(nullptr, QStringLiteral("Stop"), QStringLiteral("Stop recording?")),
              QMessageBox::Yes);
    EXPECT_EQ(CorvanePrompt::Current()->OpenFileName(nullptr, QStringLiteral("Open"), QStringLiteral("/tmp"),
                                                     QStringLiteral("*.wfg")),
              QStringLiteral("/tmp/a.wfg"));
    // Both scripted answers are used up, so everything from here on gets the answer of a user who
    // closes the box.
    EXPECT_EQ(prompt.Pending(), 0);

    struct Row
    {
        const char* name;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton expected;
    };
    // Closing gives Cancel if the box has it, otherwise No, and a lone Ok is its own answer.
    // Yes/No/Cancel therefore gives Cancel, while Save/Discard has none of these and gives
    // NoButton.
    const Row rows[] = {
        {"ok", QMessageBox::Ok, QMessageBox::Ok},
        {"yes/no", QMessageBox::Yes | QMessageBox::No, QMessageBox::No},
        {"ok/cancel", QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel},
        {"yes/no/cancel", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel},
        {"save/discard", QMessageBox::Save | QMessageBox::Discard, QMessageBox::NoButton},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(prompt.Warning(nullptr, QStringLiteral("t"), QStringLiteral("x"), row.buttons), row.expected);
    }
    EXPECT_TRUE(prompt.SaveFileName(nullptr, QString(), QString(), QString()).isEmpty());
    EXPECT_TRUE(prompt.OpenFileNames(nullptr, QString(), QString(), QString()).isEmpty());
    EXPECT_TRUE(prompt.ExistingDirectory(nullptr, QString(), QString()).isEmpty());
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Mine"));
    EXPECT_EQ(prompt.Exec(&dialog), int(QDialog::Rejected));

    const QList<CorvaneScriptedPrompt::Question> asked = prompt.Questions();
    // Two scripted questions, five warnings from the rows, then three file questions and one
    // dialog: 11 records. Fatal on failure, because the list is indexed below.
    ASSERT_EQ(asked.size(), 2 + 5 + 4);
    EXPECT_EQ(asked[0].kind, CorvaneScriptedPrompt::MessageBox);
    EXPECT_EQ(asked[0].icon, QMessageBox::Question);
    EXPECT_EQ(asked[0].text, QStringLiteral("Stop recording?"));
    EXPECT_EQ(asked[1].kind, CorvaneScriptedPrompt::OpenFile);
    EXPECT_EQ(asked[1].dir, QStringLiteral("/tmp"));
    EXPECT_EQ(asked[1].filter, QStringLiteral("*.wfg"));
    EXPECT_EQ(asked.last().kind, CorvaneScriptedPrompt::Dialog);
    EXPECT_EQ(asked.last().title, QStringLiteral("Mine"));
    EXPECT_EQ(asked.last().className, QStringLiteral("QDialog"));
}

TEST(CorvanePrompt, ScopeRestoresThePromptBefore)
{
    CorvanePrompt* before = CorvanePrompt::Current();
    {
        CorvaneScriptedPrompt prompt;
        CorvaneScriptedPrompt::Scope scope(&prompt);
        EXPECT_EQ(CorvanePrompt::Current(), &prompt);
    }
    EXPECT_EQ(CorvanePrompt::Current(), before);
    // With no scope active the current prompt is the Qt one. This holds only while every other
    // test in the program puts back the prompt it replaced.
    EXPECT_NE(dynamic_cast<CorvaneQtPrompt*>(CorvanePrompt::Current()), nullptr);
}

TEST(CorvanePrompt, QtPromptReturnsTheButtonClicked)
{
    // A real box: a timer plays the user and presses Yes.
    bool clicked = false;
    // Question() does not return until the box is answered, so the click has to come from a timer
    // that fires inside the box's own event loop.
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The timer repeats because the box may not be up at the first tick. The flag keeps a
        // later tick from clicking a second time.
        if (!box || clicked)
            return;
        clicked = true;
        box->button(QMessageBox::Yes)->click();
    });
    user.start();
    CorvaneQtPrompt prompt;
    const QMessageBox::StandardButton answer =
        prompt.Question(nullptr, QStringLiteral("Q"), QStringLiteral("Go on?"), QMessageBox::Yes | QMessageBox::No);
    user.stop();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(answer, QMessageBox::Yes);
}

// The window a box's parent lies in is destroyed while the box waits, from
// the box's own event loop (as the shut-down on a signal does): every kind of
// box, which its caller holds on the stack, leaves the parent, closes and
// gives the answer of a box closed without one. A box the caller keeps after
// its run still goes with its parent.
TEST(CorvanePrompt, QtPromptBoxOutlivesAParentDestroyedWhileItWaits)
{
    CorvaneQtPrompt prompt;
    // Becomes null when the window is deleted, which tells the timer that its work is done and the
    // row that the destruction really took place.
    QPointer<QWidget> window;
    QWidget* parent = nullptr;
    QTimer user;
    user.setInterval(20);
    // Plays the destruction once the box is up; after 5 s, a user who closes it.
    QElapsedTimer waited;
    QObject::connect(&user, &QTimer::timeout, [&] {
        // An open menu is a popup and not a modal widget, so popups are looked for first.
        QWidget* box = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                         : QApplication::activeModalWidget();
        // Only a box that still has this row's parent triggers the destruction. Once the window is
        // gone the pointer is null, and later ticks can only reach the timeout below.
        if (box && window && box->parentWidget() == parent)
            delete window;
        else if (box && waited.elapsed() > 5000)
            box->close();
    });
    struct Row
    {
        const char* name;
        // True if the call came back with the answer of a box nobody answered.
        std::function<bool(QWidget*)> unanswered;  // runs the box on the parent
    };
    const QString dir = QDir::tempPath();
    const Row rows[] = {
        {"message",
         [&](QWidget* p) {
             const QString text = QStringLiteral("Apply saved Map Settings?");
             return prompt.Question(p, QStringLiteral("Apply Saved Map Settings"), text) == QMessageBox::NoButton;
         }},
        {"message box of the caller's",
         [&](QWidget* p) {
             // On the stack but with a parent: if the parent were destroyed while still owning the
             // box, it would delete an object that was never allocated with new. The box must
             // therefore have lost its parent by the time Exec() returns.
             QMessageBox box(p);
             box.setText(QStringLiteral("One or more files is currently being saved."));
             QPushButton* keep = box.addButton(QStringLiteral("Continue Saving"), QMessageBox::RejectRole);
             QPushButton* exit = box.addButton(QStringLiteral("Stop Saving and Exit"), QMessageBox::AcceptRole);
             const int code = prompt.Exec(&box);
             // Closing counts as the reject-role button, so Chosen() gives "Continue Saving", and
             // never the button that exits.
             return CorvanePrompt::Chosen(box, code, {keep, exit}) == keep && !box.parent() && box.isHidden();
         }},
        {"dialog of the caller's", [&](QWidget* p) { QDialog d(p); return prompt.Exec(&d) == QDialog::Rejected; }},
        {"open file", [&](QWidget* p) { return prompt.OpenFileName(p, "Open", dir, "*.map").isEmpty(); }},
        {"open files", [&](QWidget* p) { return prompt.OpenFileNames(p, "Open", dir, "*.map").isEmpty(); }},
        {"save file", [&](QWidget* p) { return prompt.SaveFileName(p, "Save Map file", dir, "*.map").isEmpty(); }},
        {"directory", [&](QWidget* p) { return prompt.ExistingDirectory(p, "Select", dir).isEmpty(); }},
        {"menu",
         [&](QWidget* p) {
             // On the stack like the message box, so it too must leave its parent before the
             // parent goes.
             QMenu menu(p);
             menu.addAction(QStringLiteral("Map Editor"));
             return prompt.Menu(&menu, QPoint(20, 20)) == nullptr;
         }},
    };
    user.start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The box's parent is a widget inside the window, as the map
        // editor's boxes lie in the main window.
        window = new QWidget;
        parent = new QWidget(window);
        // Restarted for every row, so each box gets its own 5 seconds.
        waited.start();
        EXPECT_TRUE(row.unanswered(parent));
        // Tells a real pass from the timeout: had the box merely been closed after 5 seconds, the
        // window would still exist.
        EXPECT_TRUE(window.isNull());
        // Does nothing when the timer has already deleted the window. Otherwise it clears up
        // before the next row.
        delete window;
    }

    // The handler must not act on the dialog below, which has to be accepted while its parent is
    // alive.
    user.stop();

    // Answered and kept: deleted with its parent.
    window = new QWidget;
    // Allocated with new, so its parent may delete it, and the QPointer shows when that happens.
    QPointer<QDialog> kept = new QDialog(window);
    // Fires inside the loop that Exec() runs, after the dialog has been started.
    QTimer::singleShot(20, kept, &QDialog::accept);
    EXPECT_EQ(prompt.Exec(kept), int(QDialog::Accepted));
    delete window;
    EXPECT_TRUE(kept.isNull());
}

TEST(CorvanePrompt, ScriptedMenuChoosesAnEnabledEntryByItsText)
{
    CorvaneScriptedPrompt prompt;
    QMenu menu(QStringLiteral("Signals"));
    QAction* add = menu.addAction(QStringLiteral("&Add Signal"));
    menu.addSeparator();
    QAction* remove = menu.addAction(QStringLiteral("Remove Signal"));
    QAction* off = menu.addAction(QStringLiteral("Map Editor"));
    off->setEnabled(false);
    // Counts a trigger of any entry in the menu, while the next spy counts "Remove Signal" alone.
    QSignalSpy triggered(&menu, &QMenu::triggered);
    QSignalSpy removed(remove, &QAction::triggered);

    struct Row
    {
        const char* name;
        const char* scripted;  // null: nothing scripted
        QAction* chosen;
    };
    const Row rows[] = {
        {"by text, the mnemonic mark ignored", "Add Signal", add},
        {"another entry", "Remove Signal", remove},
        {"a disabled entry cannot be chosen", "Map Editor", nullptr},
        {"an entry that is not there", "Clear Channel Map", nullptr},
        {"nothing scripted: the menu is closed", nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A null row adds no answer, so the prompt finds its queue empty and closes the menu.
        if (row.scripted)
            prompt.AnswerMenu(QString::fromLatin1(row.scripted));
        EXPECT_EQ(prompt.Menu(&menu, QPoint(10, 10)), row.chosen);
        const CorvaneScriptedPrompt::Question q = prompt.Last();
        EXPECT_EQ(q.kind, CorvaneScriptedPrompt::PopupMenu);
        EXPECT_EQ(q.title, QStringLiteral("Signals"));
        // The menu holds four actions, but the separator is left out of the record. The labels
        // come without their mnemonic mark, so "&Add Signal" is listed as "Add Signal".
        EXPECT_EQ(q.entries, (QStringList{"Add Signal", "Remove Signal", "Map Editor"}));
        EXPECT_EQ(q.entriesEnabled, (QList<bool>{true, true, false}));
        // The record's text is the chosen label, again without the mark, or empty if nothing was
        // chosen.
        EXPECT_EQ(q.text, row.chosen ? row.chosen->text().remove(QLatin1Char('&')) : QString());
    }
    // A chosen entry is triggered as a click triggers it.
    EXPECT_EQ(triggered.count(), 2);
    // Only the first two rows choose an entry: the menu saw two triggers, one of them from "Remove
    // Signal".
    EXPECT_EQ(removed.count(), 1);
    // Answers naming a disabled or absent entry are used up as well, and do not wait for the next
    // menu.
    EXPECT_EQ(prompt.Pending(), 0);
}

TEST(CorvanePrompt, QtPromptRunsTheMenuAndReturnsTheEntryClicked)
{
    QMenu menu;
    menu.addAction(QStringLiteral("Add Signal"));
    QAction* remove = menu.addAction(QStringLiteral("Remove Signal"));
    // A real popup: a timer plays the user and clicks the second entry.
    bool clicked = false;
    // As with the message box, the menu blocks its caller, so the user has to act from within its
    // loop.
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup || clicked)
            return;
        clicked = true;
        // Return triggers the active entry, so the second one is made active first.
        popup->setActiveAction(remove);
        QTest::keyClick(popup, Qt::Key_Return);
    });
    user.start();
    CorvaneQtPrompt prompt;
    QAction* chosen = prompt.Menu(&menu, QPoint(20, 20));
    user.stop();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(chosen, remove);
    // A null menu has to return at once: the timer is stopped by now, and nothing would close a
    // menu that waited.
    EXPECT_EQ(prompt.Menu(nullptr, QPoint()), nullptr);
}

TEST(CorvaneTonePlayer, SilentPlayerRecordsAndTheCurrentPlayerFollowsItsLife)
{
    // SetCurrent() returns the player it replaces. The current player is shared by the whole
    // process, so it is kept here and put back at the end.
    CorvaneTonePlayer* before = CorvaneTonePlayer::SetCurrent(nullptr);
    {
        CorvaneSilentTonePlayer player;
        QSignalSpy played(&player, &CorvaneTonePlayer::Played);
        CorvaneTonePlayer::SetCurrent(&player);
        // Played through Current() and not on the object directly, which also proves that
        // SetCurrent() took effect.
        CorvaneTonePlayer::Current()->Play(QStringLiteral(":/tones/a.wav"));
        CorvaneTonePlayer::Current()->Play(QStringLiteral("/tmp/b.wav"));
        ASSERT_EQ(player.Count(), 2);
        EXPECT_EQ(player.Tones()[0].path, QStringLiteral(":/tones/a.wav"));
        EXPECT_EQ(played.count(), 2);
        player.Clear();
        EXPECT_EQ(player.Count(), 0);
    }
    // The player set is gone: a default one stands in.
    CorvaneTonePlayer* fallback = CorvaneTonePlayer::Current();
    ASSERT_NE(fallback, nullptr);
    // Asking twice gives the same object, so the default player is kept and not made anew for each
    // call.
    EXPECT_EQ(fallback, CorvaneTonePlayer::Current());
    CorvaneTonePlayer::SetCurrent(before);
}

// QtMultimedia comes with the player's plugin beside the library, not with
// the library itself.
TEST(CorvaneTonePlayer, QtMultimediaComesOnlyWithThePlayerPlugin)
{
    // Uses the value taken at start-up, because a check made here could see what an earlier test
    // had loaded.
    EXPECT_FALSE(gMultimediaAtStart);
    QLibrary plugin(CorvaneTonePlayer::AudioPluginPath());
    // Fatal on failure, with the loader's own message, since nothing below can work without the
    // plugin.
    ASSERT_TRUE(plugin.load()) << plugin.errorString().toStdString();
    // resolve() looks the symbol up by its plain name, so the plugin has to export this function
    // with C linkage.
    EXPECT_NE(plugin.resolve("CorvaneCreateQtTonePlayer"), nullptr);
    // Loading the plugin brings QtMultimedia in. QLibrary does not unload when it is destroyed, so
    // the library stays in the process for any test that runs later.
    EXPECT_TRUE(MultimediaLoaded());
}
