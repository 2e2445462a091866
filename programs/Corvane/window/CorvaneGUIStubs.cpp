// Minimal bodies of the main window's operations that are still being
// written: each logs what it was asked; Quit and a fatal error close the
// window. Each body leaves this file when its real one lands.
#include "CorvaneGUI.h"

#include <QApplication>
#include <QCloseEvent>
#include <QSettings>

#include "CorvaneCore.h"
#include "CorvaneException.h"
#include "CorvaneFunctions.h"
#include "VexaErrWrapper.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaServer.h"

namespace
{
void Note(const QString& text, const char* where)
{
    VexaLogger::Log(gAppID, VexaLogger::LOG_WARNING, text, QString::fromLatin1(where), false);
}
}  // namespace


// ---- Errors and title bar ----

QString CorvaneGUI::ErrorString(quint32 code)
{
    return QStringLiteral("Error Unknown: Code[%1]").arg(code);
}

void CorvaneGUI::UpdateTitleBar()
{
    UpdateTitleBar2ProcSync();
}

void CorvaneGUI::UpdateTitleBarErrs() {}

void CorvaneGUI::UpdateTitleBar2ProcSync() {}

void CorvaneGUI::ShowFatalHwErr(VexaErrWrapper& err)
{
    Note(err.ToStr(mServer), Q_FUNC_INFO);
    ForceClose();
}

bool CorvaneGUI::PromptUserOnInitError()
{
    return false;
}

void CorvaneGUI::OnCoreMessage(QString msg)
{
    Note(msg, Q_FUNC_INFO);
}

void CorvaneGUI::OnCoreWarning(QString wrn)
{
    Note(wrn, Q_FUNC_INFO);
}

void CorvaneGUI::OnError(quint32 code, QString msg, bool block)
{
    Note(QStringLiteral("%1: %2").arg(code).arg(msg), Q_FUNC_INFO);
    // Discovery, shared-memory, module-storage and packet errors are fatal.
    if (block || code == 0 || code == 3 || code == 4 || code == 5)
        ForceClose();
}

void CorvaneGUI::OnHardwareError(quint8 procID)
{
    Note(QStringLiteral("hardware error %1").arg(procID), Q_FUNC_INFO);
}

void CorvaneGUI::OnHardwareError(quint8 procID, quint8 modID)
{
    Note(QStringLiteral("hardware error %1 %2").arg(procID).arg(modID), Q_FUNC_INFO);
}

void CorvaneGUI::OnVexaErrMsg(quint32 type, quint32, quint8 proc, quint8 mod, quint8, quint8, QString msg)
{
    Note(QStringLiteral("%1 %2 %3: %4").arg(type).arg(proc).arg(mod).arg(msg), Q_FUNC_INFO);
    if (VexaErrWrapper::IsFatal(type))
        ForceClose();
}

// ---- Shut-down ----

bool CorvaneGUI::ShutDown(bool, bool)
{
    mFastTimer.stop();
    mSlowTimer.stop();
    return true;
}

void CorvaneGUI::ForceClose()
{
    mForceClose = true;
    close();
}

void CorvaneGUI::StopPendingActions() {}

void CorvaneGUI::StartPendingActions() {}

void CorvaneGUI::OnHardwareChanged(quint8 procID)
{
    Note(QStringLiteral("hardware changed %1").arg(procID), Q_FUNC_INFO);
}

void CorvaneGUI::Quit()
{
    close();
}

void CorvaneGUI::closeEvent(QCloseEvent* event)
{
    if (!ShutDown(!mForceClose, true)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// ---- Crash hook ----

void CorvaneGUI::HandleSigFromOS(int, std::ofstream*) {}
