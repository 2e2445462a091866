// The message dialog: never-show and always choices per title, the parts a
// showing asks for, modal showings through the prompt, the repeating alert
// tone through the tone player until OK, and a box that fits the screen
// whatever its text.
#include "CorvaneScriptedPrompt.h"
#include "CorvaneTonePlayer.h"
#include "CorvaneWindowPlacement.h"
#include "StandardDialog.h"
#include "TestUtil.h"
#include "VexaGlobals.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class StandardDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { mDialog.SetPrompt(&mPrompt); }
    void TearDown() override { mDialog.hide(); }

    // The user's answer to the next modal showing: tick the boxes asked
    // for, then press OK.
    void ScriptOk(bool neverShow, bool always)
    {
        mPrompt.AnswerWith([this, neverShow, always](QDialog* d) {
            mDialog.NeverShowBox()->setChecked(neverShow);
            mDialog.AlwaysBox()->setChecked(always);
            QTest::mouseClick(mDialog.ButtonBox()->button(QDialogButtonBox::Ok), Qt::LeftButton);
            return d->result();
        });
    }

    CorvaneScriptedPrompt mPrompt;
    StandardDialog mDialog;
};

} // namespace

TEST_F(StandardDialogTest, FirstShowingEntersTheTitle)
{
    EXPECT_EQ(mDialog.windowTitle(), QStringLiteral("Corvane Error"));
    EXPECT_TRUE(mDialog.ShowFlags().isEmpty());
    EXPECT_EQ(mDialog.Show(StandardDialog::ErrorDialog, QStringLiteral("Disk"), QStringLiteral("<b>full</b>")), 0);
    EXPECT_TRUE(mDialog.isVisible());
    EXPECT_EQ(mDialog.windowTitle(), QStringLiteral("Disk"));
    EXPECT_EQ(mDialog.GetText(), QStringLiteral("<b>full</b>"));
    EXPECT_EQ(mDialog.ShowFlags(), QStringList{QStringLiteral("Disk")});
    EXPECT_TRUE(mDialog.ShowFlag(QStringLiteral("Disk")));
    EXPECT_TRUE(mDialog.ShowFlag(QStringLiteral("never seen")));
    EXPECT_FALSE(mDialog.AlwaysFlag(QStringLiteral("never seen")));
    // A modeless showing asks the prompt nothing.
    EXPECT_EQ(mPrompt.Count(), 0);
}

TEST_F(StandardDialogTest, NeverShowIsRememberedPerTitle)
{
    QSignalSpy accepted(&mDialog, &StandardDialog::DialogAccepted);
    ScriptOk(true, false);
    EXPECT_EQ(mDialog.Show(StandardDialog::WarningDialog, QStringLiteral("Sync lost"), QStringLiteral("text"), true,
                           true),
              0);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_FALSE(mDialog.isVisible());
    EXPECT_FALSE(mDialog.ShowFlag(QStringLiteral("Sync lost")));
    // The boxes are unticked after OK.
    EXPECT_FALSE(mDialog.NeverShowBox()->isChecked());

    // The same title is suppressed; another is shown.
    EXPECT_EQ(mDialog.Show(StandardDialog::WarningDialog, QStringLiteral("Sync lost"), QStringLiteral("again"), true),
              0);
    EXPECT_EQ(mPrompt.Count(), 1);
    EXPECT_NE(mDialog.GetText(), QStringLiteral("again"));
    mDialog.Show(StandardDialog::WarningDialog, QStringLiteral("Other"), QStringLiteral("shown"), true);
    EXPECT_EQ(mPrompt.Count(), 2);
    EXPECT_EQ(mPrompt.Last().title, QStringLiteral("Other"));

    // Switched back on, it appears again.
    mDialog.SetShowFlag(QStringLiteral("Sync lost"), true);
    mDialog.Show(StandardDialog::WarningDialog, QStringLiteral("Sync lost"), QStringLiteral("back"), true);
    EXPECT_EQ(mPrompt.Count(), 3);
    EXPECT_EQ(mDialog.GetText(), QStringLiteral("back"));
    EXPECT_EQ(mDialog.ShowFlags(), (QStringList{QStringLiteral("Other"), QStringLiteral("Sync lost")}));
}

TEST_F(StandardDialogTest, AlwaysIsRememberedAndClosingWithoutOkRecordsNothing)
{
    ScriptOk(false, true);
    mDialog.Show(StandardDialog::InformationDialog, QStringLiteral("Apply"), QStringLiteral("?"), true, false, true);
    EXPECT_TRUE(mDialog.AlwaysFlag(QStringLiteral("Apply")));
    EXPECT_EQ(mDialog.AlwaysFlags(), QStringList{QStringLiteral("Apply")});

    // Escape instead of OK: no choice recorded, the box stays as ticked.
    QSignalSpy accepted(&mDialog, &StandardDialog::DialogAccepted);
    mPrompt.AnswerWith([this](QDialog* d) {
        mDialog.NeverShowBox()->setChecked(true);
        d->reject();
        return d->result();
    });
    EXPECT_EQ(mDialog.Show(StandardDialog::InformationDialog, QStringLiteral("Keep"), QStringLiteral("x"), true, true),
              0);
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(mDialog.ShowFlag(QStringLiteral("Keep")));
    EXPECT_TRUE(mDialog.NeverShowBox()->isChecked());
}

// The default icon and OK button are made with the first showing; one shown
// without Show still has them.
TEST_F(StandardDialogTest, ShownWithoutAShowingItHasTheDefaultIconAndOk)
{
    mDialog.show();
    EXPECT_EQ(mDialog.ButtonBox()->standardButtons(), QDialogButtonBox::Ok);
    const QLabel* icon = mDialog.IconLabel();
    const QImage expected =
        mDialog.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(icon->size()).toImage();
    EXPECT_FALSE(expected.isNull());
    EXPECT_EQ(icon->pixmap(Qt::ReturnByValue).toImage(), expected);
}

TEST_F(StandardDialogTest, PartsAndButtonsFollowTheShowing)
{
    mDialog.Show(StandardDialog::InformationDialog, QStringLiteral("Step"), QStringLiteral("size?"), false, false,
                 false, true, QString(), QStringLiteral("2.5"));
    EXPECT_TRUE(mDialog.InputArea()->isVisible());
    EXPECT_FALSE(mDialog.InputLabel()->isVisible());
    EXPECT_FALSE(mDialog.NeverShowArea()->isVisible());
    EXPECT_FALSE(mDialog.AlwaysArea()->isVisible());
    EXPECT_EQ(mDialog.InputText(), QStringLiteral("2.5"));
    mDialog.InputLine()->setText(QStringLiteral("5"));
    EXPECT_EQ(mDialog.InputText(), QStringLiteral("5"));
    mDialog.ClearInput();
    EXPECT_TRUE(mDialog.InputText().isEmpty());

    mDialog.Show(StandardDialog::InformationDialog, QStringLiteral("Step"), QStringLiteral("size?"), false, true,
                 true, true, QStringLiteral("uA"));
    EXPECT_TRUE(mDialog.InputLabel()->isVisible());
    EXPECT_EQ(mDialog.InputLabel()->text(), QStringLiteral("uA"));
    EXPECT_TRUE(mDialog.NeverShowArea()->isVisible());
    EXPECT_TRUE(mDialog.AlwaysArea()->isVisible());
    mDialog.hide();

    struct Row
    {
        const char* name;
        StandardDialog::DialogType type;
        int buttons;
        QDialogButtonBox::StandardButtons expected;
    };
    const Row rows[] = {
        {"question, OK given", StandardDialog::QuestionDialog, 0x400, QDialogButtonBox::Ok},
        {"question, default", StandardDialog::QuestionDialog, -1, QDialogButtonBox::Ok | QDialogButtonBox::No},
        {"error, default", StandardDialog::ErrorDialog, -1, QDialogButtonBox::Ok},
        {"error, given", StandardDialog::ErrorDialog, int(QDialogButtonBox::Ok | QDialogButtonBox::Cancel),
         QDialogButtonBox::Ok | QDialogButtonBox::Cancel},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QDialogButtonBox::StandardButtons shown;
        mPrompt.AnswerWith([&](QDialog* d) {
            shown = mDialog.ButtonBox()->standardButtons();
            return d->result();
        });
        // A question is always modal.
        mDialog.Show(row.type, QStringLiteral(""), QStringLiteral("q"), false, false, false, false, QString(),
                     QString(), row.buttons);
        if (row.type == StandardDialog::QuestionDialog)
            EXPECT_EQ(shown, row.expected);
        else
            EXPECT_EQ(mDialog.ButtonBox()->standardButtons(), row.expected);
        mDialog.hide();
        mPrompt.Clear();
    }
}

TEST_F(StandardDialogTest, ShowingDuringAModalShowingReturnsAtOnce)
{
    int nested = -1;
    mPrompt.AnswerWith([&](QDialog* d) {
        EXPECT_TRUE(mDialog.IsBusy());
        nested = mDialog.Show(StandardDialog::ErrorDialog, QStringLiteral("Second"), QStringLiteral("x"), true);
        d->hide();
        return 0;
    });
    mDialog.Show(StandardDialog::ErrorDialog, QStringLiteral("First"), QStringLiteral("y"), true);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(mPrompt.Count(), 1);
    EXPECT_FALSE(mDialog.IsBusy());
    EXPECT_FALSE(mDialog.ShowFlags().contains(QStringLiteral("Second")));
}

TEST_F(StandardDialogTest, AlertToneRepeatsUntilOk)
{
    CorvaneSilentTonePlayer player;
    mDialog.SetTonePlayer(&player);
    EXPECT_EQ(mDialog.SoundPath(), QStringLiteral(":/corvane_global/750Hz_250msec.wav"));   // nothing installed beside the test

    const qint64 start = SteadyMsec();
    mDialog.SetSoundActive(true);
    mDialog.Show(StandardDialog::ErrorDialog, QStringLiteral("Instrument error"), QStringLiteral("fault"));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return player.Count() >= 3; }, 5000));
    const QList<CorvaneSilentTonePlayer::Tone> tones = player.Tones();
    // The first tone sounds one period after the sound was switched on.
    EXPECT_GE(tones[0].msecs - start, 650);
    EXPECT_GE(tones[1].msecs - tones[0].msecs, 650);
    for (const auto& tone : tones)
        EXPECT_EQ(tone.path, mDialog.SoundPath());

    QTest::mouseClick(mDialog.ButtonBox()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_FALSE(mDialog.SoundTimerRunning());
    EXPECT_TRUE(mDialog.SoundActive());
    const int count = player.Count();
    TestUtil::WaitUntil([] { return false; }, 1600);
    EXPECT_EQ(player.Count(), count);

    // Only switching it on again brings it back; switching off silences it.
    mDialog.SetSoundActive(true);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return player.Count() > count; }, 3000));
    mDialog.SetSoundActive(false);
    const int after = player.Count();
    TestUtil::WaitUntil([] { return false; }, 1000);
    EXPECT_EQ(player.Count(), after);
}

TEST_F(StandardDialogTest, ToneGoesToTheCurrentPlayerUnlessOneIsSet)
{
    CorvaneSilentTonePlayer player;
    CorvaneTonePlayer* before = CorvaneTonePlayer::SetCurrent(&player);
    mDialog.SetSoundActive(true);
    const bool played = TestUtil::WaitUntil([&] { return player.Count() >= 1; }, 3000);
    mDialog.SetSoundActive(false);
    CorvaneTonePlayer::SetCurrent(before);
    EXPECT_TRUE(played);
}

// A report with one line per stream, then a short one on the same box: each
// time the whole box, its buttons and its never-show box lie on the screen,
// the long text scrolls and the short one gives a small box again.
TEST_F(StandardDialogTest, TheBoxFitsTheScreenWhateverItsTextAndEscapeClosesIt)
{
    const QRect screen = CorvaneWindowPlacement::AvailableArea(&mDialog);
    ASSERT_FALSE(screen.isEmpty());
    QStringList lines;
    for (int i = 0; i < 400; ++i)
        lines << QStringLiteral("Stream %1 of processor 1 - packets dropped: %2").arg(i).arg(i * 7);
    const QString longText = QStringLiteral("<font size=3>Error: packet loss<br></font><font size=2>Stream: %1</font>")
                                 .arg(lines.join(QStringLiteral(",<br>")));
    const auto onScreen = [&](QWidget* w) {
        return w->isVisible() && screen.contains(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
    };
    const auto expectFits = [&](const char* what, bool neverShow) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(mDialog.isVisible());
        EXPECT_TRUE(screen.contains(mDialog.frameGeometry()))
            << mDialog.frameGeometry().height() << " px on " << screen.height();
        QPushButton* ok = mDialog.ButtonBox()->button(QDialogButtonBox::Ok);
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(onScreen(ok));
        EXPECT_EQ(onScreen(mDialog.NeverShowBox()), neverShow);
        // Inside the box too, not cut off by its edge.
        EXPECT_TRUE(mDialog.rect().contains(QRect(ok->mapTo(&mDialog, QPoint(0, 0)), ok->size())));
    };
    mDialog.Show(StandardDialog::ErrorDialog, QStringLiteral("Corvane Stream Error"), longText, false, true);
    expectFits("400 lines", true);
    QScrollArea* area = mDialog.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    // It scrolls to the last line.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    EXPECT_EQ(mDialog.GetText(), longText);

    // The next report on the same box, while it is up, takes the size of its
    // own text.
    mDialog.Show(StandardDialog::InformationDialog, QStringLiteral("Open GL Information"),
                 QStringLiteral("GL Version [4.5]"));
    expectFits("one line", false);
    EXPECT_LT(mDialog.height(), screen.height() / 2);
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);

    // A box that stood partly off the screen comes back whole.
    mDialog.hide();
    mDialog.move(screen.right() - 20, screen.bottom() - 20);
    mDialog.Show(StandardDialog::ErrorDialog, QStringLiteral("Corvane Stream Error"), longText, false, true);
    expectFits("400 lines, moved off the screen before", true);

    // Escape from wherever the keyboard is in the box closes it, without OK.
    QSignalSpy accepted(&mDialog, &StandardDialog::DialogAccepted);
    mDialog.activateWindow();
    QWidget* keys = mDialog.focusWidget() ? mDialog.focusWidget() : &mDialog;
    QTest::keyClick(keys, Qt::Key_Escape);
    EXPECT_FALSE(mDialog.isVisible());
    EXPECT_EQ(accepted.count(), 0);
}

// A listing box (the main window's reports): messages that come together
// all stay readable until the user closes the box, the newest on top and
// in the title; the same message is not listed twice, a title keeps its
// newest few, and the box after a close shows only what comes next. A
// silenced title lists nothing.
TEST_F(StandardDialogTest, AListingBoxKeepsWhatCameTogetherUntilItIsClosed)
{
    mDialog.SetListsMessages(true);
    const QString rec = QStringLiteral("<font size=3>Recording Error</font><br>It is recommended that you stop");
    const QString loss = QStringLiteral("<font size=3>Error: packet loss<br></font>Processor 1 A-1 raw - packets dropped: 9");
    mDialog.Show(StandardDialog::ErrorDialog, QStringLiteral("Corvane Error"), rec, false, true);
    EXPECT_EQ(mDialog.GetText(), rec);
    mDialog.Show(StandardDialog::ErrorDialog, QStringLiteral("Corvane Stream Error"), loss, false, true);
    mDialog.Show(StandardDialog::ErrorDialog, QStringLiteral("Corvane Stream Error"), loss, false, true);
    EXPECT_EQ(mDialog.windowTitle(), QStringLiteral("Corvane Stream Error"));
    EXPECT_EQ(mDialog.GetText().count(QStringLiteral("packets dropped: 9")), 1);
    EXPECT_LT(mDialog.GetText().indexOf(loss), mDialog.GetText().indexOf(rec)) << mDialog.GetText().toStdString();
    // A plain text keeps its lines among rich ones.
    mDialog.Show(StandardDialog::ErrorDialog, QStringLiteral("Hardware"), QStringLiteral("Port: [A]\n Slot: [1]"));
    EXPECT_TRUE(mDialog.GetText().contains(QRegularExpression(QStringLiteral("Port:.\\[A\\]<br>\\s*.Slot:"))))
        << mDialog.GetText().toStdString();
    for (int n = 1; n <= StandardDialog::ListedPerTitle + 1; ++n)
        mDialog.Show(StandardDialog::ErrorDialog, QStringLiteral("Corvane Stream Error"),
                     QStringLiteral("<b>packets dropped: %1</b>").arg(100 + n));
    const QString all = mDialog.GetText();
    EXPECT_TRUE(all.contains(rec));
    EXPECT_FALSE(all.contains(QStringLiteral("packets dropped: 101"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("packets dropped: %1").arg(101 + StandardDialog::ListedPerTitle)));
    EXPECT_EQ(mDialog.Listed().size(), 2 + StandardDialog::ListedPerTitle);
    const QRect screen = CorvaneWindowPlacement::AvailableArea(&mDialog);
    EXPECT_TRUE(screen.contains(mDialog.frameGeometry()));

    QTest::mouseClick(mDialog.ButtonBox()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(mDialog.Listed().isEmpty());
    mDialog.Show(StandardDialog::ErrorDialog, QStringLiteral("Corvane Error"), rec);
    EXPECT_EQ(mDialog.GetText(), rec);
    mDialog.SetShowFlag(QStringLiteral("Corvane Stream Error"), false);
    mDialog.Show(StandardDialog::ErrorDialog, QStringLiteral("Corvane Stream Error"), loss);
    EXPECT_EQ(mDialog.GetText(), rec);
}

// A sentence longer than a readable line wraps: the box keeps to a sane
// width and shows all of it without scrolling sideways.
TEST_F(StandardDialogTest, ALongLineWrapsToAReadableWidth)
{
    const QString text = QStringLiteral(
        "<font size=3>Recording Error</font><br>\nFile Save Error: One or more instruments appears to be unavailable. "
        "Check that all instruments have power and all network cables are connected. It is recommended that you "
        "stop the current recording.");
    mDialog.Show(StandardDialog::ErrorDialog, QStringLiteral("Corvane Error"), text, false, true);
    ASSERT_TRUE(mDialog.isVisible());
    EXPECT_LE(mDialog.width(), StandardDialog::TextWidthMost + 200);
    QScrollArea* area = mDialog.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(mDialog.GetText(), text);
}
