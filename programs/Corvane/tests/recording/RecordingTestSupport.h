// The recording page tests' window: the page's state readable, and a tray
// stand-in that records what the window shows in it.
#pragma once

#include "../close/CloseTestSupport.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <QTemporaryDir>

#include "CorvaneProcConfigPage.h"
#include "CorvaneTray.h"
#include "FileSaveUI.h"
#include "FileSaver.h"
#include "FileSaverRecords.h"
#include "SimulatorProcess.h"

// What the tray showed, in order.
struct TrayLog
{
    QString icon;
    QString toolTip;
    QStringList messages;  // "title|text|icon|msec"
    bool visible = false;
    int created = 0;
};

class StandInTray : public CorvaneTray
{
public:
    explicit StandInTray(TrayLog* log) : mLog(log) { ++mLog->created; }
    void SetIcon(const QString& path) override { mLog->icon = path; }
    void SetToolTip(const QString& text) override { mLog->toolTip = text; }
    void ShowMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon, int msec) override
    {
        mLog->messages << QStringLiteral("%1|%2|%3|%4").arg(title, text).arg(int(icon)).arg(msec);
    }
    void SetVisible(bool visible) override { mLog->visible = visible; }

private:
    TrayLog* mLog;
};

class RecordingWindow : public TestWindow
{
public:
    using TestWindow::TestWindow;
    using CorvaneGUI::mConfigManager;
    using CorvaneGUI::FileSavePanel;
    using CorvaneGUI::FileSaveSignalTree;
    using CorvaneGUI::mMainMenuSelected;
    using CorvaneGUI::mProcConfigPage;
    using CorvaneGUI::mRecordingRestore;
    using CorvaneGUI::mRecordingRestorePrompt;
    using CorvaneGUI::mTrackingRestore;
    using CorvaneGUI::mTrackingRestorePrompt;
};

class RecordingFixture : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        trays = CorvaneTray::SetFactory([this](QObject*) { return new StandInTray(&tray); });
    }
    void TearDown() override
    {
        WindowFixture::TearDown();
        CorvaneTray::SetFactory(trays);
    }
    RecordingWindow* Page()
    {
        return MakeWindow<RecordingWindow>();
    }
    // The recording page chosen in the main menu, as a user chooses it (after
    // the window's own first choice of the instruments page).
    void ShowRecordingPage(RecordingWindow* w)
    {
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->mMainMenuSelected; }, 10000));
        QListWidget* menu = w->Form()->listView_MainMenu;
        menu->setCurrentRow(CorvaneGUI::PageRecording);
        emit menu->itemClicked(menu->item(CorvaneGUI::PageRecording));
        ASSERT_TRUE(w->Form()->RecordingPage->isVisible());
    }
    // The core's main saver as a running recording leaves it; with no
    // instrument on the network its thread leaves the descriptor alone.
    void SetStatus(quint32 status) { core->MainFileSaver()->TrialDesc()->status = status; }

    TrayLog tray;
    CorvaneTray::Factory trays;
};

// A recording session: the simulator on the loopback with the full model,
// discovered, and the core's saver with its default selection published;
// a recording still running at the end is stopped before the window goes.
class RecordingSessionFixture : public RecordingFixture
{
protected:
    void SetUp() override
    {
        RecordingFixture::SetUp();
        ASSERT_TRUE(data.isValid());
        if (ringMsec != 0)
            ASSERT_TRUE(server->SetStreamBuffTime(ringMsec));
        ASSERT_TRUE(sim.Start(SimulatorArgs())) << sim.Out().All().toStdString();
        FileSaver* saver = core->MainFileSaver();
        ASSERT_NE(saver, nullptr);
        ASSERT_TRUE(TestUtil::WaitUntil(
            [&] {
                return server->ProcDescriptorSHMEM(1) && server->EntityExists(1, FileSaveUI::DigitalIOModule) &&
                       server->ProcClock(1) != 0 &&
                       FileSaver::HasRecordableSignals(
                           server, FileSaver::PublishPropsBySig(server, saver->TrialID(), saver->Props()),
                           saver->TrialID(), saver->Props());
            },
            60000));
    }
    void TearDown() override
    {
        if (core && core->MainFileSaver() && Status() != Corvane::RecStopped && window)
            window->StopCoreRecordings(30000);
        RecordingFixture::TearDown();
    }

    // The simulator's command line: the full model on the loopback.
    virtual QStringList SimulatorArgs() const
    {
        return {QStringLiteral("--model"), QStringLiteral("full"), QStringLiteral("--mode"), QStringLiteral("localhost")};
    }
    quint32 Status() const
    {
        return static_cast<const volatile VexaRecordingTrialDescriptor*>(core->MainFileSaver()->TrialDesc())->status;
    }
    QPushButton* Button(RecordingWindow* w, const char* name) const
    {
        return w->FileSavePanel() ? w->FileSavePanel()->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
    }
    // A press as a user makes it: once the button is enabled and, for the
    // pause toggle, shows what the saver holds (pause while recording, resume
    // while paused). A press on what the panel has not shown yet acts on the
    // state before (the toggle pauses again), or on nothing.
    bool Press(RecordingWindow* w, const char* name) const
    {
        QPushButton* b = Button(w, name);
        if (!b) {
            ADD_FAILURE() << "no " << name;
            return false;
        }
        const bool toggle = qstrcmp(name, "btn_TglPaused") == 0;
        const bool shown = TestUtil::WaitUntil(
            [&] {
                const quint32 s = Status();
                return b->isEnabled()
                    && (!toggle || (s == Corvane::RecRecording && b->toolTip() == QLatin1String("Pause Recording"))
                        || (s == Corvane::RecPaused && b->toolTip() == QLatin1String("Resume Recording")));
            },
            30000);
        if (!shown) {
            ADD_FAILURE() << name << " enabled " << b->isEnabled() << " shows \"" << b->toolTip().toStdString()
                          << "\" status " << Status();
            return false;
        }
        b->click();
        return true;
    }
    // The page opened, its panel bound and ready to record under path.
    void OpenPage(RecordingWindow* w, const QString& path = QString())
    {
        ShowRecordingPage(w);
        ASSERT_NE(w->FileSavePanel(), nullptr);
        const QString base = path.isEmpty() ? data.filePath(QStringLiteral("session")) : path;
        ASSERT_TRUE(w->FileSavePanel()->RequestTrialPathChng(base));
        ASSERT_TRUE(WaitPath(base));
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return Button(w, "btn_Start")->isEnabled(); }, 30000))
            << w->FileSavePanel()->findChild<QLabel*>(QStringLiteral("label_CtrlsWarning"))->text().toStdString();
    }
    // The saver has taken the path (the request is applied on the core thread).
    bool WaitPath(const QString& path)
    {
        return TestUtil::WaitUntil(
            [&] { return QString::fromUtf8(core->MainFileSaver()->TrialDesc()->filePath) == path; }, 10000);
    }
    bool WaitStatus(quint32 status, int ms = 30000)
    {
        return TestUtil::WaitUntil([&] { return Status() == status; }, ms);
    }
    bool WaitElapsed(quint32 ms)
    {
        return TestUtil::WaitUntil([&] { return core->MainFileSaver()->TrialDesc()->elapsedMs >= ms; }, 60000);
    }
    // A recording from the page's Start button, stopped with its Stop
    // button once it has run ms of the processor's time.
    void RecordFor(RecordingWindow* w, quint32 ms)
    {
        ASSERT_TRUE(Press(w, "btn_Start"));
        ASSERT_TRUE(WaitStatus(Corvane::RecRecording));
        ASSERT_TRUE(WaitElapsed(ms));
        ASSERT_TRUE(Press(w, "btn_Stop"));
        ASSERT_TRUE(WaitStatus(Corvane::RecStopped));
    }

    QTemporaryDir data;
    TestUtil::SimulatorProcess sim;
    // How long the rings hold the streams, when not the server's default
    // (set by a derived fixture before this one's SetUp).
    unsigned int ringMsec = 0;
};
