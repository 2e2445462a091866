// Minimal bodies of the main window's operations that are still being
// written: each logs what it was asked; Quit and a fatal error close the
// window. Each body leaves this file when its real one lands.
#include "CorvaneGUI.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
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

// ---- Program entry ----

int CorvaneGUI::RunAsQtApplication(int argc, char** argv)
{
    QApplication app(argc, argv);
    InitAppGlobals(0, 0);
    RegisterCorvaneMetatypes();
    int result = -1;
    QSettings* settings = LastSettings();
    VexaLogger logger(CorvaneVersion(), nullptr, VexaLogger::mBaseClientPort);
    VexaServer* server = nullptr;
    CorvaneCore* core = nullptr;
    try {
        server = new VexaServer(&logger);
        server->SetVexaID(150);
        server->Start();
        core = new CorvaneCore(server, settings);
        core->Start();
        CorvaneGUI* window = new CorvaneGUI(core, settings);
        gGUI = window;
        window->setWindowTitle(QStringLiteral("Corvane"));
        window->show();
        result = app.exec();
        gGUI = nullptr;
        delete window;
    } catch (const CorvaneException& e) {
        Note(QString::fromUtf8(e.What(QStringLiteral("\n\n"))), Q_FUNC_INFO);
    } catch (const VexaException& e) {
        Note(QString::fromUtf8(e.What(QStringLiteral("\n\n"))), Q_FUNC_INFO);
    }
    if (core) {
        core->Stop();
        delete core;
    }
    delete server;
    return result;
}

void CorvaneGUI::OnBindMsgEncountered(QString msg)
{
    Note(msg, Q_FUNC_INFO);
}

// ---- Settings files ----

QSettings* CorvaneGUI::LastSettings()
{
    return new QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmar"),
                         QStringLiteral("Corvane"));
}

QSettings* CorvaneGUI::LastConfigSettings()
{
    return new QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmar"),
                         QStringLiteral("Corvane_config"));
}

void CorvaneGUI::LoadSettings(QSettings*) {}

void CorvaneGUI::SaveSettings()
{
    SavePageSizes();
}

void CorvaneGUI::SavePageSizes()
{
    if (mCurrentPage >= 0 && mCurrentPage < mPageSizes.size())
        mPageSizes[mCurrentPage] = size();
}

void CorvaneGUI::OnSettingsChanged()
{
    LoadSettings(mSettings);
    // The core reads the file through its own object: write ours out first.
    mSettings->sync();
    emit SettingsChanged(mSettings);
}

// ---- Colour schemes and the settings dialog ----

void CorvaneGUI::UpdateColors() {}

void CorvaneGUI::SetColorScheme(unsigned int scheme)
{
    mColorScheme = scheme;
    UpdateColors();
}

void CorvaneGUI::UpdateStylesheet() {}

void CorvaneGUI::UpdateDialogStyle(QDialog*) {}

QString CorvaneGUI::GroupBoxStyle(bool)
{
    return QString();
}

void CorvaneGUI::OnToggleGroupBox(QGroupBox* box, QWidget*)
{
    Note(QStringLiteral("toggle %1").arg(box ? box->objectName() : QString()), Q_FUNC_INFO);
}

void CorvaneGUI::ShowSettings()
{
    Note(QStringLiteral("settings dialog"), Q_FUNC_INFO);
}

// ---- Errors and title bar ----

void CorvaneGUI::UpdateTitleBar()
{
    UpdateTitleBar2ProcSync();
}

// ---- Crash hook ----

void CorvaneGUI::HandleSigFromOS(int, std::ofstream*) {}
