// The saved-configuration manager in the main window: built into the
// instruments page's "Saved Configurations" box with its options from the
// settings file, its saves written by the core, and the configuration of the
// run saved as "EndOfSession" when the program closes.
#include "CorvaneGUI.h"

#include "CorvaneCore.h"
#include "CorvaneSettings.h"
#include "Ui_CorvaneGUI.h"
#include "VexaConfigManager.h"
#include "VexaLogger.h"
#include "VexaServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLayout>
#include <QSettings>
#include <QThread>

#include <atomic>
#include <memory>

bool CorvaneGUI::SetupNetworkConfigManager()
{
    const QString dir = QDir::homePath() + QStringLiteral("/Corvane/instrumentConfigs");
    if (!QDir(dir).exists())
        QDir().mkpath(dir);

    QMap<QString, QVariant> options;
    const QString listKey = QLatin1String(CorvaneSettings::InstrumentConfigUISettings_KEY);
    if (mSettings->contains(listKey)) {
        for (const QString& key : mSettings->value(listKey).toStringList())
            if (mSettings->contains(key))
                options.insert(key, mSettings->value(key));
    }

    mConfigManager = new VexaConfigManager(mServer, QDir(dir).absolutePath(), this, options);
    // The core writes the file on its own thread, the comment with it.
    connect(mConfigManager, &VexaConfigManager::ConfigSaved, mCore, &AbstractCorvaneProcess::WriteConfigToWFG);
    if (QLayout* layout = mUi->grpBx_InstConfigs->layout())
        layout->addWidget(mConfigManager);
    return true;
}

bool CorvaneGUI::SaveNetworkConfig()
{
    if (!mConfigManager)
        return true;
    const bool requested =
        mConfigManager->SaveCurrent(QStringLiteral("EndOfSession"), QStringLiteral("Autosaved by Corvane at end of session."),
                                    true, Corvane::SaveOnExit, false);
    // The core stops soon after the window closes: the file must be written
    // by then. A core that no longer runs has its requests delivered here.
    if (requested && mCore && mCore->isRunning() && !WaitForCoreQueue(ExitSaveWaitMsec))
        VexaLogger::LogWarning(QStringLiteral("The core did not confirm the end-of-session configuration in time"),
                               QStringLiteral("bool CorvaneGUI::SaveNetworkConfig()"), false);
    return requested;
}

bool CorvaneGUI::WaitForCoreQueue(int msec)
{
    if (!mCore || !mCore->isRunning() || mCore->thread() == QThread::currentThread())
        return false;
    // Events posted to one thread are handled in the order posted: once this
    // marker has run, so have the requests before it.
    auto reached = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        mCore, [reached] { reached->store(true, std::memory_order_release); }, Qt::QueuedConnection);
    QElapsedTimer clock;
    clock.start();
    while (!reached->load(std::memory_order_acquire)) {
        if (clock.elapsed() > msec || !mCore->isRunning())
            return false;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QThread::msleep(5);
    }
    return true;
}
