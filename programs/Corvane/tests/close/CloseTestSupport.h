// The fixture of the main window's report and close tests: a cache server
// and a started core (past its quiet start, so that it acts on requests at
// once), the window built on them and shown, a scripted prompt answering
// every box, a silent tone player and the log caught on a socket.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "CorvaneCore.h"
#include "CorvaneFunctions.h"
#include "CorvaneGUI.h"
#include "CorvaneScriptedPrompt.h"
#include "CorvaneTonePlayer.h"
#include "LogCapture.h"
#include "StandardDialog.h"
#include "TestUtil.h"
#include "CorvaneRecordingPage.h"
#include "CorvaneApplicationsPage.h"
#include "CorvaneInstrumentsPage.h"
#include "Ui_CorvaneGUI.h"
#include "Ui_RecordingPage.h"
#include "Ui_ApplicationsPage.h"
#include "Ui_PropertyPage.h"
#include "Ui_ModulePage.h"
#include "Ui_ProcConfigPage.h"
#include "Ui_NetworkPage.h"
#include "Ui_InstrumentsPage.h"
#include "CorvaneModulePage.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaServer.h"

// The server with its error table open to the test, as the intake fills it.
class ErrTableServer : public VexaServer
{
public:
    using VexaServer::VexaServer;
    void AddError(const VexaErrWrapper& e)
    {
        InsertVexaError(VexaErrWrapper::Uid(e.Type(), e.Time(), e.Proc(), e.Module(), e.Port(), e.Slot()), e);
    }
};

// The window with its state readable and its close requests counted.
class TestWindow : public CorvaneGUI
{
public:
    using CorvaneGUI::CorvaneGUI;
    bool TimersRunning() const { return mFastTimer.isActive() && mSlowTimer.isActive(); }
    bool TimersStopped() const { return !mFastTimer.isActive() && !mSlowTimer.isActive(); }
    int FastInterval() const { return mFastTimer.interval(); }
    int SlowInterval() const { return mSlowTimer.interval(); }
    StandardDialog* MsgDlg() const { return mMsgDlg; }
    StandardDialog* HwErrDlg() { return HardwareErrorDialog(); }
    int NetChangeCount() const { return mNetChangeCount; }
    bool ForceCloseSet() const { return mForceClose; }
    bool ShowCloseStatus() const { return mShowCloseStatus; }
    Ui_CorvaneGUI* Form() const { return mUi; }
    using CorvaneGUI::RecordingForm;
    using CorvaneGUI::ApplicationsForm;
    // The camera panels of the applications and recording pages, placed on
    // their pages (set up first).
    CamerasWidget* AppsPanel() const
    {
        mApplications->SetUp();
        return mApplications->Cameras();
    }
    CamerasWidget* RecPanel() const
    {
        mRecording->SetUp();
        return mRecording->Cameras();
    }
    using CorvaneGUI::PropertyForm;
    using CorvaneGUI::ModuleForm;
    using CorvaneGUI::mModulePage;
    using CorvaneGUI::ProcConfigForm;
    using CorvaneGUI::NetworkForm;
    using CorvaneGUI::InstrumentsForm;
    CorvaneInstrumentsPage* Instruments() const { return mInstrumentsPage; }
    int closeRequests = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closeRequests;
        CorvaneGUI::closeEvent(event);
    }
};

class WindowFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QApplication::setQuitOnLastWindowClosed(false);
        InitAppGlobals(0, 0);
        RegisterCorvaneMetatypes();
        // Past the core's quiet start: it takes requests at its first tick.
        gStartUTC -= CorvaneCore::QuietStartMsec + 1000;
        ASSERT_TRUE(tmp.isValid());
        log = std::make_unique<LogCapture>();
        settings = std::make_unique<QSettings>(tmp.filePath(QStringLiteral("corvane.ini")), QSettings::IniFormat);
        logger = std::make_unique<VexaLogger>(QStringLiteral("closetest"), nullptr, VexaLogger::mBaseClientPort);
        server = new ErrTableServer(logger.get());
        server->SetVexaID(150);
        core = NewCore();
        ASSERT_TRUE(core->Start());
        VexaLogger::SetThreshold(VexaLogger::LOG_DEBUG);
        tones = CorvaneTonePlayer::SetCurrent(&silent);
    }

    void TearDown() override
    {
        delete window;
        window = nullptr;
        if (core) {
            core->CloseAllApps(true);
            EXPECT_TRUE(TestUtil::WaitUntil([&] { return core->AllocatedAppRecords().isEmpty(); }, 30000));
            core->Stop();
            delete core;
            core = nullptr;
        }
        delete server;
        server = nullptr;
        CorvaneTonePlayer::SetCurrent(tones);
        delete gRestartBinPath;
        delete gRestartArgs;
        gRestartBinPath = nullptr;
        gRestartArgs = nullptr;
        log.reset();
    }

    // The core the window is built on; a test may give one of its own kind.
    virtual CorvaneCore* NewCore() { return new CorvaneCore(server, settings.get()); }

    // A fresh window of the test's own kind in place of the last one, shown,
    // with what its construction said to the prompt and the log forgotten.
    template <typename W = TestWindow>
    W* MakeWindow(QSize size = QSize())
    {
        delete window;
        auto* w = new W(core, settings.get());
        window = w;
        if (size.isValid())
            w->resize(size);
        w->show();
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return w->isVisible(); }, 5000));
        // The first paint polishes every widget of the form against the style
        // sheets: seconds in a sanitizer build on a busy machine. Done here,
        // it cannot stall the main thread, and with it the server's update
        // timer and heartbeat, in the middle of what a test times.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w, 30000));
        w->repaint();
        QCoreApplication::processEvents();
        prompt.Clear();
        log->Clear();
        return w;
    }

    // Answers the next box by clicking its button of that text, as a user would.
    void Click(const QString& text)
    {
        prompt.AnswerWith([text](QDialog* d) {
            auto* box = qobject_cast<QMessageBox*>(d);
            if (!box)
                return int(QDialog::Rejected);
            for (QAbstractButton* b : box->buttons())
                if (b->text() == text) {
                    b->click();
                    return box->result();
                }
            ADD_FAILURE() << "no button " << text.toStdString();
            return int(QDialog::Rejected);
        });
    }

    QTemporaryDir tmp;
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<VexaLogger> logger;
    ErrTableServer* server = nullptr;
    CorvaneCore* core = nullptr;
    TestWindow* window = nullptr;
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope{&prompt};
    CorvaneSilentTonePlayer silent;
    CorvaneTonePlayer* tones = nullptr;
};
