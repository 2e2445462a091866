// The main window's reports: the core's errors by code, with and without
// blocking (fatal codes stop the timers, show their box and close the window
// without questions), the core's messages and warnings, instrument error
// messages with the hardware-error dialog and its alert, fatal entries of the
// error table, and the start-up error prompt.
#include "CloseTestSupport.h"

#include "SimulatorProcess.h"
#include "VexaErrWrapper.h"
#include "VexaPropertyRecords.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QLabel>

namespace {

// A row of the error table counts as fatal when its tail holds one of these two sentences. Both
// begin with the line break because they are appended directly to the message.
const QString kComputer = QStringLiteral("<br>\nYou must restart your computer.");
const QString kProgram = QStringLiteral("<br>\nYou must restart Corvane.");

// Builds the expected text: Report("Recording Error", "m") gives "<font size=3>Recording
// Error</font><br>\nm". The two-argument arg fills both places in one pass, so a percent sign in a
// title or message is not expanded again. The tail is added afterwards and stays as written.
QString Report(const QString& title, const QString& msg, const QString& tail = QString())
{
    return QStringLiteral("<font size=3>%1</font><br>\n%2").arg(title, msg) + tail;
}

} // namespace

using Errors = WindowFixture;

TEST_F(Errors, CoreErrorsByCodeWithAndWithoutBlocking)
{
    const struct
    {
        const char* name;
        // Unsigned on purpose: 4000000000 is above 2147483647, so its row fails if the code passes
        // through a signed 32-bit number on its way to the title.
        quint32 code;
        bool block;
        const char* title;
        QString tail;  // restart sentence of a fatal code
    } rows[] = {
        {"recording error, not blocking", 12, false, "Recording Error", {}},
        {"recording error 14, blocking", 14, true, "Recording Error", {}},
        {"recording error 15, not blocking", 15, false, "Recording Error", {}},
        {"recording error 18, blocking", 18, true, "Recording Error", {}},
        {"unknown code, not blocking", 7, false, "Error Unknown: Code[7]", {}},
        {"unknown code, blocking", 1, true, "Error Unknown: Code[1]", {}},
        {"large unknown code", 4000000000u, false, "Error Unknown: Code[4000000000]", {}},
        {"discovery, not blocking", 0, false, "Error Discovering Module", kComputer},
        {"shared memory, blocking", 3, true, "Error Using Shared Memory", kComputer},
        {"module information, not blocking", 4, false, "Error Storing Vexa Module Information", kComputer},
        {"packet handling ignores block", 5, false, "Error Handling Vexa Packet", kProgram},
        {"packet handling, blocking", 5, true, "Error Handling Vexa Packet", kProgram},
    };
    // The seven non-fatal rows and the first fatal one, code 0, run on one window. Each of the
    // four fatal rows after it finds that window closed and makes another, five in all.
    TestWindow* w = nullptr;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // A fatal row closes its window; the others share one.
        if (!w || !w->isVisible())
            w = MakeWindow();
        // The prompt and the dialog outlive a row. Without this reset, a box or a visible dialog
        // from the row before would satisfy or spoil the checks below.
        prompt.Clear();
        w->MsgDlg()->hide();
        // The count adds up over the rows that share a window, so only the difference is compared.
        const int closesBefore = w->closeRequests;
        const bool fatal = !r.tail.isEmpty();
        const QString text = Report(QLatin1String(r.title), QStringLiteral("m"), r.tail);
        // Stays false when no box opens, so the check for fatal rows fails in that case too.
        bool timersStoppedAtBox = false;
        if (r.block || fatal)
            prompt.AnswerWith([&](QDialog*) {
                // Sampled while the box is being answered. After the emit the closed window has
                // its timers stopped anyway, which would not show that they stopped before the
                // user was asked.
                timersStoppedAtBox = w->TimersStopped();
                return int(QMessageBox::Ok);
            });

        // Nothing below waits or runs the event loop, so the box, the answer and the closing must
        // all be finished when this returns.
        emit core->Error(r.code, QStringLiteral("m"), r.block);

        if (r.block || fatal) {
            // A modal box, always shown.
            ASSERT_GE(prompt.Count(), 1);
            const CorvaneScriptedPrompt::Question q = prompt.Questions().first();
            EXPECT_EQ(q.title, QStringLiteral("Corvane Error"));
            EXPECT_EQ(q.text, text);
            EXPECT_FALSE(w->MsgDlg()->isVisible());
        } else {
            EXPECT_EQ(prompt.Count(), 0);
            EXPECT_TRUE(w->MsgDlg()->isVisible());
            EXPECT_EQ(w->MsgDlg()->windowTitle(), CorvaneGUI::Err_GeneralError);
            EXPECT_EQ(w->MsgDlg()->GetText(), text);
            // The general dialog offers the area for silencing its title; the hardware dialog,
            // tested further down, hides it.
            EXPECT_TRUE(w->MsgDlg()->NeverShowArea()->isVisibleTo(w->MsgDlg()));
        }
        if (fatal) {
            EXPECT_TRUE(timersStoppedAtBox);
            EXPECT_TRUE(w->ForceCloseSet());
            EXPECT_EQ(w->closeRequests, closesBefore + 1);
            EXPECT_FALSE(w->isVisible());
            EXPECT_TRUE(w->TimersStopped());
            // Forced: the shut-down asked nothing more.
            EXPECT_EQ(prompt.Count(), 1);
            EXPECT_TRUE(log->Has("Shutdown Sequence Complete"));
        } else {
            // Blocking alone does not end the program: codes 14, 18 and 1 show their box and leave
            // the window open with its timers running.
            EXPECT_FALSE(w->ForceCloseSet());
            EXPECT_EQ(w->closeRequests, closesBefore);
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(w->TimersRunning());
        }
    }
}

TEST_F(Errors, SilencedTitleShowsNoNonBlockingErrorButBlockingOnesStill)
{
    TestWindow* w = MakeWindow();
    // The flag is stored under the dialog's title. The same code 12 is then sent twice, so only
    // the block argument can make the difference.
    w->MsgDlg()->SetShowFlag(CorvaneGUI::Err_GeneralError, false);
    emit core->Error(12, QStringLiteral("quiet"), false);
    EXPECT_FALSE(w->MsgDlg()->isVisible());
    emit core->Error(12, QStringLiteral("loud"), true);
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().text, Report(QStringLiteral("Recording Error"), QStringLiteral("loud")));
    // The server's errors reach the same handler.
    emit server->Error(1, QStringLiteral("from the server"), true);
    // The prompt is not cleared in between, so this is the second box of the test.
    ASSERT_EQ(prompt.Count(), 2);
    EXPECT_EQ(prompt.Last().text, Report(QStringLiteral("Error Unknown: Code[1]"), QStringLiteral("from the server")));
}

TEST_F(Errors, CoreMessagesAndWarningsAreModalBoxes)
{
    TestWindow* w = MakeWindow();
    emit core->Message(QStringLiteral("all good"));
    emit core->Warning(QStringLiteral("watch out"));
    ASSERT_EQ(prompt.Count(), 2);
    EXPECT_EQ(prompt.Questions()[0].title, QStringLiteral("Corvane Message"));
    // Messages and warnings arrive as plain text, without the font tag and heading that Report
    // adds for errors.
    EXPECT_EQ(prompt.Questions()[0].text, QStringLiteral("all good"));
    EXPECT_EQ(prompt.Questions()[1].title, QStringLiteral("Corvane Warning"));
    EXPECT_EQ(prompt.Questions()[1].text, QStringLiteral("watch out"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->TimersRunning());
}

TEST_F(Errors, InstrumentErrorShowsTheCountAndTheHardwareErrorDialogWithItsAlert)
{
    TestWindow* w = MakeWindow();
    // Both forms of the signal, with one and with two arguments, raise the change count by one.
    // The error message below brings it to 3.
    emit core->HardwareError(quint8(1));
    emit core->HardwareError(quint8(1), quint8(5));
    EXPECT_EQ(w->NetChangeCount(), 2);

    const VexaErrWrapper err(VexaErrWrapper::FrontEndPowerTrip, 3000, 1, 5, 2, 0, QStringLiteral("power trip"));
    // The record must be in the table before the signal, because the number in the warning is
    // taken from there. The two signals above added no record, hence [1] beside a change count of
    // 3.
    server->AddError(err);
    emit core->VexaErrMsg(err.Type(), err.Time(), err.Proc(), err.Module(), err.Port(), err.Slot(), err.Msg());

    EXPECT_EQ(w->NetChangeCount(), 3);
    EXPECT_EQ(prompt.Count(), 0);
    EXPECT_TRUE(w->isVisible());
    // The count in the general dialog.
    EXPECT_TRUE(w->MsgDlg()->isVisible());
    EXPECT_EQ(w->MsgDlg()->windowTitle(), CorvaneGUI::Err_GeneralError);
    // Only the beginning is compared, since the text goes on with a time.
    EXPECT_TRUE(w->MsgDlg()->GetText().startsWith(
        QStringLiteral("<font size=3>WARNING - [1] Hardware Error(s) Detected</font><font size=2><br><br>Time: [")));
    // The record itself, without instrument labels, in the hardware dialog.
    StandardDialog* hw = w->HwErrDlg();
    EXPECT_TRUE(hw->isVisible());
    EXPECT_EQ(hw->windowTitle(), QStringLiteral("Hardware Error Detected"));
    EXPECT_EQ(hw->GetText(), err.ToStr(nullptr));
    EXPECT_FALSE(hw->NeverShowArea()->isVisibleTo(hw));
    // The dialog sits 100 pixels right of and below the top left corner of the window's client
    // area.
    EXPECT_EQ(hw->pos(), w->mapToGlobal(QPoint(0, 0)) + QPoint(100, 100));
    // Without the recording panel the alert always sounds, every 750 ms until OK.
    EXPECT_TRUE(hw->SoundActive());
    // Two sounds are needed to prove the repetition; a single one could be a one-time alert.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return silent.Count() >= 2; }, 5000));
    hw->OnOkButtonClicked();
    const int played = silent.Count();
    // The condition is never true, so this waits the full second. That is longer than the 750 ms
    // period, and an alert still running would be heard once more.
    TestUtil::WaitUntil([] { return false; }, 1000);
    EXPECT_EQ(silent.Count(), played);

    // A second record: the count follows the table; the dialogs are reused.
    const VexaErrWrapper second(VexaErrWrapper::FrontEndCrcErr, 4000, 1, 5, 2, 1, QStringLiteral("crc"));
    server->AddError(second);
    emit core->VexaErrMsg(second.Type(), second.Time(), second.Proc(), second.Module(), second.Port(),
                          second.Slot(), second.Msg());
    EXPECT_TRUE(w->MsgDlg()->GetText().contains(QStringLiteral("WARNING - [2] Hardware Error(s) Detected")));
    EXPECT_EQ(hw->GetText(), second.ToStr(nullptr));
    // The general and the hardware dialog; a third would mean that a record had opened a new one.
    EXPECT_EQ(w->findChildren<StandardDialog*>().size(), 2);
}

TEST_F(Errors, EveryFatalEntryOfTheTableGetsItsBoxAndCloseRequest)
{
    TestWindow* w = MakeWindow();
    const VexaErrWrapper sync(VexaErrWrapper::ProcessorSyncError, 10, 1, 255, 0, 255, QStringLiteral("lost sync"));
    const VexaErrWrapper stim(VexaErrWrapper::MissingStimLookupTable, 20, 1, 7, 0, 2, QStringLiteral("no table"));
    const VexaErrWrapper trip(VexaErrWrapper::DigitalFrontEndTrip, 30, 1, 7, 0, 2, QStringLiteral("trip"));
    // The whole table is filled before a single signal. Two boxes follow from three entries and
    // one signal, so the handler goes through the table and not just the entry it was sent.
    for (const VexaErrWrapper& e : {sync, stim, trip})
        server->AddError(e);
    QString details;
    prompt.AnswerWith([&](QDialog* d) {
        details = qobject_cast<QMessageBox*>(d)->detailedText();
        // Even a rejected box leads to its close request: the answer has no influence on the
        // closing.
        return int(QDialog::Rejected);
    });

    emit core->VexaErrMsg(trip.Type(), trip.Time(), trip.Proc(), trip.Module(), trip.Port(), trip.Slot(),
                          trip.Msg());

    ASSERT_EQ(prompt.Count(), 2);
    const QString sep = QDir::separator();
    for (const CorvaneScriptedPrompt::Question& q : prompt.Questions()) {
        EXPECT_EQ(q.title, QStringLiteral("Hardware Error(s) Detected"));
        EXPECT_TRUE(q.text.startsWith(QStringLiteral("Corvane has detected a fatal<br>hardware error.")));
        // The single argument replaces all three markers; with "/" the end reads
        // "[home_dir]/Corvane/logFiles/Corvane*.log".
        EXPECT_TRUE(q.text.endsWith(QStringLiteral("[home_dir]%1Corvane%1logFiles%1Corvane*.log").arg(sep)));
    }
    // The details list the whole table, fatal or not.
    for (const VexaErrWrapper& e : {sync, stim, trip})
        EXPECT_TRUE(details.contains(e.ToStr(server) + QLatin1Char('\n')));
    EXPECT_EQ(w->closeRequests, 2);
    EXPECT_TRUE(w->ForceCloseSet());
    EXPECT_FALSE(w->isVisible());
    // One shut-down: the second request finds it done.
    EXPECT_EQ(log->Count("Starting Shutdown Sequence..."), 1);
}

TEST_F(Errors, StartUpErrorPromptListsTheCollectedErrors)
{
    MakeWindow();
    prompt.Answer(QMessageBox::Retry);
    // Retry gives true and Close, further down, gives false.
    EXPECT_TRUE(window->PromptUserOnInitError());
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Corvane Initialization Error"));
    // With nothing collected only the two fixed breaks remain, one before and one after the core's
    // list.
    EXPECT_EQ(prompt.Last().text, QStringLiteral("<font size=3><br><br></font>"));
    EXPECT_EQ(prompt.Last().buttons, QMessageBox::Retry | QMessageBox::Close);

    core->AddError(QStringLiteral("first\nline"));
    core->AddError(QStringLiteral("second"));
    prompt.Answer(QMessageBox::Close);
    EXPECT_FALSE(window->PromptUserOnInitError());
    // The line feed inside "first\nline" becomes a break like the one between two errors. The
    // server's errors follow the core's after another break.
    EXPECT_EQ(prompt.Last().text, QStringLiteral("<font size=3><br>first<br>line<br>second<br>") +
                                      server->Errors().join(QStringLiteral("<br>")) + QStringLiteral("</font>"));
}

// The two synchronisation icons of the top bar, with the simulated processor
// on the loopback network setting its sync role and error count.
class SyncIcons : public WindowFixture
{
protected:
    void SetUp() override
    {
        // The fixture's own set-up comes first, as the wait below already uses its server.
        WindowFixture::SetUp();
        ASSERT_TRUE(sim.Start({"--model", "small", "--mode", "localhost"})) << sim.Out().All().toStdString();
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->ProcDescriptorSHMEM(1) != nullptr; }, 20000));
    }
    void Sync(int role, int errors)
    {
        ASSERT_TRUE(sim.Run(QStringLiteral("sync %1 %2").arg(role).arg(errors)).value("ok").toBool());
        // The accepted command is not enough: the new values must have reached the shared memory
        // that the server reads. After that only the redraw of the icons is left to wait for.
        ASSERT_TRUE(TestUtil::WaitUntil(
            [&] {
                const VexaProcessorDesc* d = server->ProcDescriptorSHMEM(1);
                return d && d->syncRole == role && d->syncErrors == errors;
            },
            5000));
    }
    // Until the label shows the resource (the slow tick redraws it).
    static bool Shows(QLabel* label, const QString& resource)
    {
        // Loaded through a pixmap, like the label's picture, so that both sides pass the same
        // conversion before they are compared.
        const QImage want = QPixmap(resource).toImage();
        return TestUtil::WaitUntil(
            [&] { return label->isVisible() && label->pixmap(Qt::ReturnByValue).toImage() == want; }, 3000);
    }

    TestUtil::SimulatorProcess sim;
};

TEST_F(SyncIcons, FollowTheSyncStateAndTheColourScheme)
{
    TestWindow* w = MakeWindow();
    QLabel* opx = w->Form()->label_2OPX_Status;
    QLabel* rec = w->Form()->label_2Corvane_Status;
    // Solo: no icons.
    Sync(0, 0);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !opx->isVisible() && !rec->isVisible(); }, 3000));

    // A slave with 9 sync errors in the dark scheme.
    w->SetColorScheme(0);
    Sync(2, 9);
    EXPECT_TRUE(Shows(opx, QStringLiteral(":/corvane_global/gfx-netwrk-qs-broken-gray.png")));
    EXPECT_EQ(opx->toolTip(), QStringLiteral("OPX Syncronization [Error]"));
    // The second icon follows the core's own answer and not the error count, so the expected name
    // is built from it: "corvane-gray" when true, "corvane-broken-gray" when false.
    const bool recOk = core->FileSaveCorvaneSyncOk(0);
    EXPECT_TRUE(Shows(rec, QStringLiteral(":/corvane_global/gfx-netwrk-corvane%1-gray.png")
                               .arg(recOk ? QString() : QStringLiteral("-broken"))));
    EXPECT_EQ(rec->toolTip(), QStringLiteral("Corvane Syncronization [%1]").arg(recOk ? "Active" : "Error"));

    // The light scheme redraws at the next refresh.
    w->SetColorScheme(1);
    // The processor is still a slave with 9 errors; only the "-gray" ending goes.
    EXPECT_TRUE(Shows(opx, QStringLiteral(":/corvane_global/gfx-netwrk-qs-broken.png")));

    // Seven errors count as synchronised; a master shows the icons too.
    Sync(1, 7);
    // With the 9 errors above, this places the limit between 7 and 9.
    EXPECT_TRUE(Shows(opx, QStringLiteral(":/corvane_global/gfx-netwrk-qs.png")));
    EXPECT_EQ(opx->toolTip(), QStringLiteral("OPX Syncronization [Active]"));

    // The count stays at 7 and only the role changes, so the role alone hides the icons.
    Sync(0, 7);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !opx->isVisible() && !rec->isVisible(); }, 3000));
}
