// The saved-configuration manager in the main window: built into the
// instruments page's "Saved Configurations" box with its options from the
// settings file, its saves written by the core, and the configuration of the
// run saved as "EndOfSession" when the program closes (a file the core could
// not write reported as a failure).
#include "CorvaneGUI.h"
#include "CorvaneProcConfigPage.h"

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
#include <QMutex>
#include <QMutexLocker>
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
    // Its box comes with the configuration page's set-up; until then the
    // manager waits hidden.
    if (mProcConfigPage->IsSetUp())
        mProcConfigPage->PlaceSavedConfigs(mConfigManager);
    else
        mConfigManager->hide();
    return true;
}

bool CorvaneGUI::SaveNetworkConfig()
{
    if (!mConfigManager)
        return true;
    // The manager only asks for the file; the core writes it on its own
    // thread and announces each file it wrote. The paths it announces are
    // gathered from before the request, so none is missed, and are compared
    // with the one requested (none when save-on-exit is off or the file
    // exists already).
    struct Written
    {
        QMutex lock;
        QStringList paths;
    };
    auto written = std::make_shared<Written>();
    const QMetaObject::Connection announced = connect(
        mCore, &AbstractCorvaneProcess::WroteToWFG, this,
        [written](const QString& path) {
            QMutexLocker locker(&written->lock);
            written->paths << path;
        },
        Qt::DirectConnection);
    QString requestedPath;
    const QMetaObject::Connection asked = connect(
        mConfigManager, &VexaConfigManager::ConfigSaved, this,
        [this, &requestedPath](const QString& path, const QString&) {
            requestedPath = path;
            mExitSavePath = path;
        },
        Qt::DirectConnection);
    // A core that no longer runs writes (and fails) within the request,
    // before the path is known here.
    mExitSaving = true;
    const bool requested =
        mConfigManager->SaveCurrent(QStringLiteral("EndOfSession"), QStringLiteral("Autosaved by Corvane at end of session."),
                                    true, Corvane::SaveOnExit, false);
    mExitSaving = false;
    disconnect(asked);
    // The core stops soon after the window closes: the file must be written
    // by then. A core that no longer runs has its requests delivered here.
    if (!requestedPath.isEmpty() && mCore->isRunning() && !WaitForCoreQueue(ExitSaveWaitMsec))
        VexaLogger::LogWarning(QStringLiteral("The core did not confirm the end-of-session configuration in time"),
                               QStringLiteral("bool CorvaneGUI::SaveNetworkConfig()"), false);
    disconnect(announced);
    if (requestedPath.isEmpty())
        return requested;
    QMutexLocker locker(&written->lock);
    return written->paths.contains(requestedPath);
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

void CorvaneGUI::OnWFGNotWritten(QString filePath, QString why)
{
    if (mExitSaving || (!mExitSavePath.isEmpty() && filePath == mExitSavePath))
        return;
    VexaLogger::LogWarning(QStringLiteral("Configuration file [%1] not written: %2").arg(filePath, why),
                           QStringLiteral("void CorvaneGUI::OnWFGNotWritten(QString, QString)"), false);
    ShowBox(":/corvane_global/gfx-common-prog-error.png", QStringLiteral("Configuration Not Saved"),
            QStringLiteral("The instrument configuration was not saved to [%1]: %2.")
                .arg(QDir::toNativeSeparators(filePath), why),
            false);
}
