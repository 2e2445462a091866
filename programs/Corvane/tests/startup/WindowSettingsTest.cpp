// The main window's state to and from its settings files, on a real cache
// server and a running core process object: what a load applies, what a
// save writes, the page sizes, and the restore flags behind the two restore
// prompts.
#include "CorvaneGUI.h"

#include <QSettings>
#include <QSplitter>

#include <gtest/gtest.h>

#include "CorvaneConfigureMapping.h"
#include "CorvaneCoreHarness.h"
#include "CorvaneSettings.h"
#include "CorvaneTonePlayer.h"  // StandardDialog.h needs the complete type
#include "StandardDialog.h"
#include "TestUtil.h"
#include "Ui_CorvaneGUI.h"
#include "Ui_RecordingPage.h"
#include "Ui_InstrumentsPage.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaServer.h"

namespace {

// Opens the window's settings state to the tests.
class SettingsGUI : public CorvaneGUI
{
public:
    using CorvaneGUI::CorvaneGUI;
    using CorvaneGUI::mColorScheme;
    using CorvaneGUI::mConfigSettings;
    using CorvaneGUI::mCurrentPage;
    using CorvaneGUI::mLastMapDir;
    using CorvaneGUI::mMsgDlg;
    using CorvaneGUI::mNotificationsEnabled;
    using CorvaneGUI::mPageSizes;
    using CorvaneGUI::mRecordingRestore;
    using CorvaneGUI::mRecordingRestorePrompt;
    using CorvaneGUI::mSelectSameType;
    using CorvaneGUI::mSetAllBitDepth;
    using CorvaneGUI::mTrackingRestore;
    using CorvaneGUI::mTrackingRestorePrompt;
    using CorvaneGUI::mUi;
    using CorvaneGUI::OnSettingsChanged;
    using CorvaneGUI::RecordingForm;
    using CorvaneGUI::InstrumentsForm;
};

// A server, a started core and one window for the whole suite (a window
// costs many seconds under the sanitizers), on a settings file of the suite's
// own that is empty when the window reads it first. Each test sets the state
// it starts from.
class WindowSettings : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sHarness = new CorvaneCoreHarness<>(QStringLiteral("settingstest"));
        sSettings = sHarness->settings.get();
        sCore = sHarness->core;
        if (sCore->isRunning())
            sGUI = new SettingsGUI(sCore, sSettings);
    }
    static void TearDownTestSuite()
    {
        delete sGUI;
        sGUI = nullptr;
        delete sHarness;
        sHarness = nullptr;
    }
    void SetUp() override { ASSERT_NE(sGUI, nullptr); }

    static QVariant Stored(const char* key) { return sSettings->value(QLatin1String(key)); }

    static CorvaneCoreHarness<>* sHarness;
    static QSettings* sSettings;
    static CorvaneCore* sCore;
    static SettingsGUI* sGUI;
};
CorvaneCoreHarness<>* WindowSettings::sHarness = nullptr;
QSettings* WindowSettings::sSettings = nullptr;
CorvaneCore* WindowSettings::sCore = nullptr;
SettingsGUI* WindowSettings::sGUI = nullptr;

// First: the window was built on an empty file.
TEST_F(WindowSettings, AFreshFileGivesTheDefaults)
{
    EXPECT_FALSE(sGUI->mNotificationsEnabled);
    EXPECT_EQ(sGUI->mColorScheme, 1u);
    EXPECT_TRUE(sGUI->mTrackingRestorePrompt);
    EXPECT_TRUE(sGUI->mRecordingRestorePrompt);
    EXPECT_TRUE(sGUI->mTrackingRestore);
    EXPECT_TRUE(sGUI->mRecordingRestore);
    EXPECT_FALSE(sGUI->mSelectSameType);
    EXPECT_FALSE(sGUI->mSetAllBitDepth);
    EXPECT_EQ(sGUI->mLastMapDir, CorvaneConfigureMapping::mBaseDir);
    EXPECT_TRUE(sGUI->mLastMapDir.endsWith(QStringLiteral("/Corvane/mapFiles")));
    for (const QString& title : {CorvaneGUI::Wrn_InvalidFirmware, CorvaneGUI::Err_GeneralError,
                                 CorvaneGUI::Err_NetwrokError, CorvaneGUI::Err_StreamError,
                                 CorvaneGUI::Inf_NetworkUpdate})
        EXPECT_TRUE(sGUI->mMsgDlg->ShowFlag(title)) << title.toStdString();
}

TEST_F(WindowSettings, ALoadAppliesTheStoredValues)
{
    sSettings->setValue(CorvaneSettings::FileEnableNotifications_KEY, true);
    sSettings->setValue(CorvaneSettings::SelectOfSameType_KEY, true);
    sSettings->setValue(CorvaneSettings::SetAllFeBitDepth_KEY, true);
    sSettings->setValue(CorvaneSettings::NetworkMapFileDir_KEY, QStringLiteral("/data/maps"));
    sSettings->setValue(CorvaneGUI::Err_NetwrokError, false);
    sGUI->LoadSettings(sSettings);
    EXPECT_TRUE(sGUI->mNotificationsEnabled);
    EXPECT_TRUE(sGUI->mSelectSameType);
    EXPECT_TRUE(sGUI->mSetAllBitDepth);
    EXPECT_EQ(sGUI->mLastMapDir, QStringLiteral("/data/maps"));
    EXPECT_FALSE(sGUI->mMsgDlg->ShowFlag(CorvaneGUI::Err_NetwrokError));
    EXPECT_TRUE(sGUI->mMsgDlg->ShowFlag(CorvaneGUI::Err_StreamError));

    // A later load (after a change in the settings dialog) picks up changes.
    sSettings->setValue(CorvaneSettings::FileEnableNotifications_KEY, false);
    sSettings->setValue(CorvaneGUI::Err_NetwrokError, true);
    sGUI->LoadSettings(sSettings);
    EXPECT_FALSE(sGUI->mNotificationsEnabled);
    EXPECT_TRUE(sGUI->mMsgDlg->ShowFlag(CorvaneGUI::Err_NetwrokError));
}

// A prompt answered "Never" leaves the restore flag false and its prompt
// false: a load must not turn the restore back on.
TEST_F(WindowSettings, ALoadReadsThePromptFlagsOnly)
{
    sSettings->setValue(CorvaneSettings::TrackingRestorePrompt_KEY, false);
    sSettings->setValue(CorvaneSettings::RecordingRestorePrompt_KEY, false);
    sGUI->mTrackingRestore = false;
    sGUI->mRecordingRestore = false;
    sGUI->LoadSettings(sSettings);
    EXPECT_FALSE(sGUI->mTrackingRestorePrompt);
    EXPECT_FALSE(sGUI->mRecordingRestorePrompt);
    EXPECT_FALSE(sGUI->mTrackingRestore);
    EXPECT_FALSE(sGUI->mRecordingRestore);
}

// The settings dialog's "restore without asking": a prompt flag going from
// true to false turns the restore on and stores it at once; a prompt that
// was already off (a "Never") leaves the restore alone.
TEST_F(WindowSettings, APromptSwitchedOffInTheDialogRestoresWithoutAsking)
{
    sSettings->setValue(CorvaneSettings::TrackingRestorePrompt_KEY, true);
    sSettings->setValue(CorvaneSettings::RecordingRestorePrompt_KEY, true);
    sGUI->LoadSettings(sSettings);
    sGUI->mTrackingRestore = false;
    sGUI->mRecordingRestore = false;
    sSettings->setValue(CorvaneSettings::TrackingRestore_KEY, false);
    sSettings->setValue(CorvaneSettings::RecordingRestore_KEY, false);
    QList<QSettings*> changed;
    const QMetaObject::Connection spy =
        QObject::connect(sGUI, &CorvaneGUI::SettingsChanged, [&](QSettings* s) { changed << s; });

    sSettings->setValue(CorvaneSettings::TrackingRestorePrompt_KEY, false);
    sGUI->OnSettingsChanged();
    EXPECT_TRUE(sGUI->mTrackingRestore);
    EXPECT_EQ(Stored(CorvaneSettings::TrackingRestore_KEY).toBool(), true);
    EXPECT_FALSE(sGUI->mRecordingRestore);
    EXPECT_EQ(Stored(CorvaneSettings::RecordingRestore_KEY).toBool(), false);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0), sSettings);

    // Nothing went from true to false this time.
    sGUI->mTrackingRestore = false;
    sGUI->OnSettingsChanged();
    EXPECT_FALSE(sGUI->mTrackingRestore);

    sSettings->setValue(CorvaneSettings::RecordingRestorePrompt_KEY, false);
    sGUI->OnSettingsChanged();
    EXPECT_TRUE(sGUI->mRecordingRestore);
    EXPECT_EQ(Stored(CorvaneSettings::RecordingRestore_KEY).toBool(), true);
    EXPECT_EQ(changed.size(), 3);
    QObject::disconnect(spy);
}

TEST_F(WindowSettings, ASaveWritesTheWindowStateAndThePortsInUse)
{
    sGUI->mNotificationsEnabled = true;
    sGUI->mSelectSameType = true;
    sGUI->mSetAllBitDepth = false;
    sGUI->mTrackingRestore = false;
    sGUI->mTrackingRestorePrompt = false;
    sGUI->mRecordingRestore = true;
    sGUI->mRecordingRestorePrompt = false;
    sGUI->mLastMapDir = QStringLiteral("/data/maps");
    sGUI->mColorScheme = 0;
    sGUI->mMsgDlg->SetShowFlag(CorvaneGUI::Err_StreamError, false);
    sGUI->move(QPoint(320, 240));
    sGUI->InstrumentsForm()->splitter_InstrumentsPageMainSplitter->setHandleWidth(2);  // as the form makes it
    QSplitter* fileSave = sGUI->RecordingForm()->splitter_FileSave;

    sGUI->SaveSettings();

    EXPECT_EQ(Stored(CorvaneSettings::FileEnableNotifications_KEY).toBool(), true);
    EXPECT_EQ(Stored(CorvaneSettings::SelectOfSameType_KEY).toBool(), true);
    EXPECT_EQ(Stored(CorvaneSettings::SetAllFeBitDepth_KEY).toBool(), false);
    EXPECT_EQ(Stored(CorvaneSettings::TrackingRestore_KEY).toBool(), false);
    EXPECT_EQ(Stored(CorvaneSettings::TrackingRestorePrompt_KEY).toBool(), false);
    EXPECT_EQ(Stored(CorvaneSettings::RecordingRestore_KEY).toBool(), true);
    EXPECT_EQ(Stored(CorvaneSettings::RecordingRestorePrompt_KEY).toBool(), false);
    EXPECT_EQ(Stored(CorvaneSettings::NetworkMapFileDir_KEY).toString(), QStringLiteral("/data/maps"));
    EXPECT_EQ(Stored(CorvaneSettings::MainGuiColorScheme_KEY).toUInt(), 0u);
    EXPECT_EQ(Stored(CorvaneSettings::MainGuiTopLeft_KEY).toPoint(), sGUI->pos());
    EXPECT_EQ(sSettings->value(CorvaneGUI::Err_StreamError).toBool(), false);
    EXPECT_EQ(sSettings->value(CorvaneGUI::Err_GeneralError).toBool(), true);
    const QList<int> widths = sGUI->InstrumentsForm()->splitter_InstrumentsPageMainSplitter->sizes();
    ASSERT_GE(widths.size(), 2);
    EXPECT_EQ(Stored(CorvaneSettings::NetBrowserWidth_KEY).toInt(), widths.at(0));
    EXPECT_EQ(Stored(CorvaneSettings::InstDetailsWidth_KEY).toInt(), widths.at(1));
    EXPECT_EQ(Stored(CorvaneSettings::FileSaveSigSlctnTreeWidth_KEY).toInt(),
              fileSave->sizes().value(0));
    EXPECT_EQ(sGUI->InstrumentsForm()->splitter_InstrumentsPageMainSplitter->handleWidth(), 3);
    // The core's own keys come through its save.
    EXPECT_TRUE(Stored("Key_LoggingThreshold").isValid());
    EXPECT_TRUE(Stored("Key_IP4Mode").isValid());

    // The config file holds the five ports in use and nothing else; the
    // main file holds no port.
    QSettings* config = sGUI->mConfigSettings;
    EXPECT_EQ(config->value(CorvaneSettings::VexaLoggerPort_KEY).toInt(), int(VexaLogger::mBaseClientPort));
    EXPECT_EQ(config->value(CorvaneSettings::VexaAckFwdPort_KEY).toInt(), int(Vexa::AckFwdPort));
    EXPECT_EQ(config->value(CorvaneSettings::VexaReqFwdPort_KEY).toInt(), int(Vexa::ReqFwdPort));
    EXPECT_EQ(config->value(CorvaneSettings::VexaNetDACAR_KEY).toInt(), int(Vexa::NetDACARPort));
    EXPECT_EQ(config->value(CorvaneSettings::VexaNetCRR_KEY).toInt(), int(Vexa::NetCRRPort));
    EXPECT_EQ(config->allKeys().size(), 5);
    sSettings->beginGroup(QStringLiteral("Port"));
    EXPECT_TRUE(sSettings->allKeys().isEmpty());
    sSettings->endGroup();
}

TEST_F(WindowSettings, SavingThePageSizeReplacesOnlyTheCurrentPage)
{
    sGUI->mPageSizes = {QSize(900, 500), QSize(1000, 600), QSize(1200, 700)};
    sGUI->mCurrentPage = 1;
    sGUI->resize(1050, 640);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return sGUI->size() == QSize(1050, 640); }, 3000));
    sGUI->SavePageSizes();
    const QList<QSize> wanted{QSize(900, 500), QSize(1050, 640), QSize(1200, 700)};
    EXPECT_EQ(sGUI->mPageSizes, wanted);
    QList<QSize> stored;
    for (const QVariant& v : Stored(CorvaneSettings::MainGuiPageSizes_KEY).toList())
        stored << v.toSize();
    EXPECT_EQ(stored, wanted);
}

} // namespace
