// A main window on a real cache server and a started core process object,
// with its protected state open to the style and settings-dialog tests.
#pragma once

#include "CorvaneCore.h"
#include "CorvaneFunctions.h"
#include "CorvaneGUI.h"
#include "Ui_CorvaneGUI.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaServer.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

class StyleGUI : public CorvaneGUI
{
public:
    using CorvaneGUI::CorvaneGUI;
    using CorvaneGUI::mAboutDlg;
    using CorvaneGUI::mColorScheme;
    using CorvaneGUI::mMsgDlg;
    using CorvaneGUI::mSettings;
    using CorvaneGUI::mStyleSheets;
    using CorvaneGUI::mUi;
    using CorvaneGUI::ShowAbout;
    using CorvaneGUI::ShowSettings;
};

// The server, the core and the window, on a settings file of the test's own.
class StyleWindow
{
public:
    StyleWindow()
    {
        InitAppGlobals(0, 0);
        RegisterCorvaneMetatypes();
        settings = std::make_unique<QSettings>(tmp.filePath(QStringLiteral("Corvane.ini")), QSettings::IniFormat);
        logger = std::make_unique<VexaLogger>(QStringLiteral("styletest"), nullptr, VexaLogger::mBaseClientPort);
        server = new VexaServer(logger.get());
        server->SetVexaID(150);
        server->Start();
        core = new CorvaneCore(server, settings.get());
        core->Start();
        gui = std::make_unique<StyleGUI>(core, settings.get());
    }
    ~StyleWindow()
    {
        gui.reset();
        if (core->isRunning())
            core->Stop();
        delete core;
        delete server;
    }

    QTemporaryDir tmp;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<VexaLogger> logger;
    VexaServer* server = nullptr;
    CorvaneCore* core = nullptr;
    std::unique_ptr<StyleGUI> gui;
};
