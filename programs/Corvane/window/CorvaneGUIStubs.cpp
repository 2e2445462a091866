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

void CorvaneGUI::UpdateTitleBar()
{
    UpdateTitleBar2ProcSync();
}

// ---- Crash hook ----

void CorvaneGUI::HandleSigFromOS(int, std::ofstream*) {}
