// The saved-configuration manager in the main window: where it sits, its
// seven options through the window's settings save and load, and the
// configuration of the run written as "EndOfSession" when the window
// closes with the save-on-exit option on (before the core stops), the
// error box when it cannot be written, and nothing written with it off.
#include "CloseTestSupport.h"

#include "CorvaneSettings.h"
#include "Screenshot.h"
#include "SimulatorProcess.h"
#include "VexaConfigManager.h"
#include "VexaNetworkConfigHelper.h"
#include "Xmllint.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>

namespace {

using Options = QMap<QString, QVariant>;

bool Inside(QWidget* w, QWidget* container)
{
    for (QWidget* p = w; p; p = p->parentWidget())
        if (p == container)
            return true;
    return false;
}

} // namespace

using ConfigWindow = WindowFixture;

TEST_F(ConfigWindow, TheManagerSitsInSavedConfigurations)
{
    TestWindow* w = MakeWindow();
    VexaConfigManager* mgr = w->ConfigManager();
    ASSERT_NE(mgr, nullptr);
    QGroupBox* box = w->ProcConfigForm()->grpBx_InstConfigs;
    EXPECT_EQ(mgr->parentWidget(), box);
    EXPECT_GE(box->layout()->indexOf(mgr), 0);
    EXPECT_TRUE(box->title().startsWith(QStringLiteral("Saved Configurations")));
    EXPECT_TRUE(Inside(box, w->Form()->stackedWidget_AllRootPages->widget(0)));
    // Its folder was made under the home folder.
    EXPECT_TRUE(QDir(QDir::homePath() + QStringLiteral("/Corvane/instrumentConfigs")).exists());
    TestUtil::Screenshot(w, QStringLiteral("main-window-saved-configurations"));
}

TEST_F(ConfigWindow, SevenOptionsSurviveTheSettingsSaveAndLoad)
{
    const QString folder = tmp.filePath(QStringLiteral("configs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const Options options = {{QStringLiteral("HideIncompatible"), true},
                             {QStringLiteral("AutosaveEnabled"), false},
                             {QStringLiteral("AutosaveIntervalIdx"), 4},
                             {QStringLiteral("AutosaveOnExitEnabled"), true},
                             {QStringLiteral("CurrentDir"), folder},
                             {QStringLiteral("EnableDefaultConfig"), false},
                             {QStringLiteral("DefaultConfigFile"), QString()}};
    TestWindow* w = MakeWindow();
    w->ConfigManager()->LoadSettings(options);
    w->SaveSettings();
    // Each at the top level, and their keys in order under the list key.
    for (auto it = options.cbegin(); it != options.cend(); ++it)
        EXPECT_EQ(settings->value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(settings->value(QLatin1String(CorvaneSettings::InstrumentConfigUISettings_KEY)).toStringList(),
              (QStringList{"AutosaveEnabled", "AutosaveIntervalIdx", "AutosaveOnExitEnabled", "CurrentDir",
                           "DefaultConfigFile", "EnableDefaultConfig", "HideIncompatible"}));

    // A new window on the same settings file gets them back.
    TestWindow* again = MakeWindow();
    EXPECT_EQ(again->ConfigManager()->Settings(), options);
}

// A user's Save on the impedance model, whose front ends run without
// processing modules: with no folder chosen the file goes to
// ~/Corvane/instrumentConfigs and is listed there, as compatible, with
// "Hide Incompatible" unticked. A Save the core cannot write (a folder below
// a regular file) says so, naming the file and why.
TEST_F(ConfigWindow, OnTheImpedanceModelASaveIsWrittenAndListedAndOneNotWrittenSaysWhy)
{
    const QByteArray homeBefore = qgetenv("HOME");
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("home"))));
    qputenv("HOME", QFile::encodeName(tmp.filePath(QStringLiteral("home"))));
    struct HomeBack
    {
        QByteArray home;
        ~HomeBack() { qputenv("HOME", home); }
    } homeBack{homeBefore};
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--model", "impedance", "--mode", "localhost"})) << sim.Out().All().toStdString();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->ProcsFullyDiscovered(); }, 60000));

    TestWindow* w = MakeWindow();
    VexaConfigManager* mgr = w->ConfigManager();
    const QString folder = QDir::homePath() + QStringLiteral("/Corvane/instrumentConfigs");
    EXPECT_EQ(mgr->Settings().value(QStringLiteral("CurrentDir")).toString().toStdString(), folder.toStdString());
    auto* hide = mgr->findChild<QCheckBox*>(QStringLiteral("checkBox_HideIncompatible"));
    ASSERT_NE(hide, nullptr);
    EXPECT_FALSE(hide->isChecked());
    const auto save = [&](const QString& name) {
        mgr->findChild<QPushButton*>(QStringLiteral("button_ConfigSaveCurrent"))->click();
        mgr->findChild<QLineEdit*>(QStringLiteral("lineEdit_Name"))->setText(name);
        mgr->findChild<QPushButton*>(QStringLiteral("pushButton_Accept"))->click();
    };
    save(QStringLiteral("impedance"));
    const QString path = folder + QStringLiteral("/impedance.wfg");
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return QFileInfo::exists(path); }, 30000))
        << (prompt.Count() ? prompt.Last().text.toStdString() : std::string("no box"));
    EXPECT_TRUE(VexaNetworkConfigHelper::IsValid(path));
    auto* list = mgr->findChild<QListWidget*>(QStringLiteral("list_SavedCfgs"));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] {
            const QList<QListWidgetItem*> rows = list->findItems(QStringLiteral("impedance"), Qt::MatchExactly);
            return rows.size() == 1 && rows[0]->flags().testFlag(Qt::ItemIsSelectable);
        },
        60000));
    EXPECT_EQ(prompt.Count(), 0);

    QFile blocker(tmp.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    const QString unwritable = blocker.fileName() + QStringLiteral("/configs");
    mgr->LoadSettings({{QStringLiteral("CurrentDir"), unwritable}});
    save(QStringLiteral("nowhere"));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return prompt.Count() == 1; }, 30000));
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Configuration Not Saved"));
    EXPECT_TRUE(prompt.Last().text.startsWith(
        QStringLiteral("The instrument configuration was not saved to [%1/nowhere.wfg]: the file could not be written (")
            .arg(unwritable)))
        << prompt.Last().text.toStdString();
}

class ConfigExitSave : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(sim.Start({"--model", "small", "--mode", "localhost"})) << sim.Out().All().toStdString();
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->ProcsFullyDiscovered(); }, 60000));
    }
    // Closes the window with save-on-exit as given; the folder's files right
    // after, with the core still running.
    QStringList CloseWithSaveOnExit(bool on, QString folder = QString())
    {
        if (folder.isEmpty()) {
            folder = tmp.filePath(QStringLiteral("configs"));
            EXPECT_TRUE(QDir().mkpath(folder));
        }
        TestWindow* w = MakeWindow();
        w->ConfigManager()->LoadSettings({{QStringLiteral("AutosaveOnExitEnabled"), on},
                                          {QStringLiteral("CurrentDir"), folder}});
        w->close();
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(core->isRunning());
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }
    QString UnwritableFolder()
    {
        QFile blocker(tmp.filePath(QStringLiteral("blocker")));
        EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
        return blocker.fileName() + QStringLiteral("/configs");
    }
    TestUtil::SimulatorProcess sim;
};

TEST_F(ConfigExitSave, OnWritesEndOfSessionBeforeTheCoreStops)
{
    const QStringList files = CloseWithSaveOnExit(true);
    ASSERT_EQ(files.size(), 1) << files.join(',').toStdString();
    const QRegularExpression name(QStringLiteral("^EndOfSession \\([A-Z][a-z]{2} \\d\\d - \\d{1,2}\\.\\d\\d[AP]M\\)\\.wfg$"));
    EXPECT_TRUE(name.match(files[0]).hasMatch()) << files[0].toStdString();
    const QString path = tmp.filePath(QStringLiteral("configs/") + files[0]);
    EXPECT_EQ(VexaNetworkConfigHelper::CommentFromFile(path), QStringLiteral("Autosaved by Corvane at end of session.\n"));
    EXPECT_EQ(VexaNetworkConfigHelper::Compare(path, server, nullptr, nullptr), 0);
    QString output;
    EXPECT_EQ(TestUtil::XmllintConfig(path, &output), 0) << output.toStdString();
    EXPECT_EQ(prompt.Count(), 0);
}

// A folder that cannot take the file (below a regular file, which stops
// root too): the box, then the shut-down goes on. The signal's shut-down
// only logs it: no box may hold it.
TEST_F(ConfigExitSave, AFailedWriteShowsTheBoxAndTheShutDownGoesOn)
{
    EXPECT_EQ(CloseWithSaveOnExit(true, UnwritableFolder()), QStringList());
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Corvane Error"));
    EXPECT_EQ(prompt.Last().text, QStringLiteral("Could not save instrument configuration"));
    EXPECT_TRUE(log->Has("Could not write config file"));
    EXPECT_TRUE(log->Has("Shutdown Sequence Complete"));
}

TEST_F(ConfigExitSave, AFailedWriteInTheSignalShutDownIsOnlyLogged)
{
    TestWindow* w = MakeWindow();
    w->ConfigManager()->LoadSettings({{QStringLiteral("AutosaveOnExitEnabled"), true},
                                      {QStringLiteral("CurrentDir"), UnwritableFolder()}});
    EXPECT_TRUE(w->ShutDownWithoutQuestions());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(prompt.Count(), 0);
    EXPECT_TRUE(log->Has("Could not save instrument configuration"));
}

TEST_F(ConfigExitSave, OffWritesNothing)
{
    EXPECT_EQ(CloseWithSaveOnExit(false), QStringList());
    EXPECT_EQ(prompt.Count(), 0);
}
