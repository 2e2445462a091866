// What every test of a window or panel on the core stands on: a cache server
// and a core on a settings file of the test's own, torn down in the start-up
// sequence's order (core stopped, then deleted, then the server).
#pragma once

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

#include "CorvaneCore.h"
#include "CorvaneFunctions.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaServer.h"

template <class Server = VexaServer>
class CorvaneCoreHarness
{
public:
    explicit CorvaneCoreHarness(const QString& name, bool start = true)
    {
        InitAppGlobals(0, 0);
        RegisterCorvaneMetatypes();
        settings = std::make_unique<QSettings>(tmp.filePath(QStringLiteral("Corvane.ini")), QSettings::IniFormat);
        logger = std::make_unique<VexaLogger>(name, nullptr, VexaLogger::mBaseClientPort);
        server = new Server(logger.get());
        server->SetVexaID(150);
        server->Start();
        core = new CorvaneCore(server, settings.get());
        if (start)
            core->Start();
    }
    ~CorvaneCoreHarness()
    {
        if (core->isRunning())
            core->Stop();
        delete core;
        delete server;
    }
    CorvaneCoreHarness(const CorvaneCoreHarness&) = delete;
    CorvaneCoreHarness& operator=(const CorvaneCoreHarness&) = delete;

    QTemporaryDir tmp;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<VexaLogger> logger;
    Server* server = nullptr;
    CorvaneCore* core = nullptr;
};

// A core that looks for the runnable programs in a folder of the test's own.
class AppsCore : public CorvaneCore
{
public:
    AppsCore(VexaServer* server, QSettings* settings, const QString& appsDir) : CorvaneCore(server, settings)
    {
        mAppsDirPath = appsDir;
    }
};
