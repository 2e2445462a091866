// What a test of the suite's programs as the main program's core launches
// them stands on: the core (of the test's class) started in this process on
// a cache server that discovers the test's simulated processor. A fixture
// derives from it and makes the core in its SetUp (PastQuietStart first,
// then MakeCore, then StartCore through ASSERT_NO_FATAL_FAILURE); its
// TearDown calls EndCore, which has the core close every program it started
// before it stops.
#pragma once

#include "CorvaneAppTable.h"
#include "CorvaneCore.h"
#include "TestUtil.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaServer.h"

#include <QByteArray>
#include <QSettings>

#include <memory>
#include <utility>

#include <gtest/gtest.h>

template <class Core>
class LaunchingCore
{
protected:
    // The globals of a main program that started long enough ago for the
    // core to be past its quiet start: its work begins with its first tick.
    static void PastQuietStart()
    {
        InitAppGlobals(0, 0);
        gStartUTC -= CorvaneCore::QuietStartMsec + 1000;
    }
    // The core on a settings file of the test's own, its server logging
    // under logName; args follow the core's server and settings.
    template <class... Args>
    void MakeCore(const QString& settingsFile, const QString& logName, Args&&... args)
    {
        settings = std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
        logger = std::make_unique<VexaLogger>(logName, nullptr, VexaLogger::mBaseClientPort);
        server = new VexaServer(logger.get());
        server->SetVexaID(150);
        core = new Core(server, settings.get(), std::forward<Args>(args)...);
    }
    void StartCore()
    {
        ASSERT_TRUE(core->Start());
        // The core's start sets the threshold from its settings.
        VexaLogger::SetThreshold(VexaLogger::LOG_DEBUG);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->ProcsFullyDiscovered(); }, 30000))
            << "processor not discovered";
    }
    // Every program closed (its slot freed), the core stopped, then the
    // server, the logger and the settings let go in that order.
    void EndCore()
    {
        if (core) {
            core->CloseAllApps(true);
            TestUtil::WaitUntil([&] { return core->AllocatedAppRecords().isEmpty(); }, 30000);
            core->Stop();
            delete core;
            core = nullptr;
        }
        delete server;
        server = nullptr;
        logger.reset();
        settings.reset();
    }

    CorvaneAppInfo Info(quint16 id)
    {
        CorvaneAppInfo info;
        core->AppInfo(id, &info);
        return info;
    }

    // The programs the core starts from here on: the software GL driver,
    // unloaded when a program deletes its application object, leaves
    // allocations that no leak suppression can name, and a sanitized build
    // would end with 1 for them (the windows' own leaks are checked in
    // process by other tests). With exitCode, a sanitizer's report ends a
    // program with that status, never taken for the program's own.
    static void SanitizeLaunchedPrograms(int exitCode = 0)
    {
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            const QByteArray options = qgetenv(name);
            if (options.isEmpty())
                continue;
            QByteArray added = name[0] == 'A' ? QByteArray(":detect_leaks=0") : QByteArray();
            if (exitCode != 0)
                added += ":exitcode=" + QByteArray::number(exitCode);
            if (!added.isEmpty())
                qputenv(name, options + added);
        }
    }

    std::unique_ptr<QSettings> settings;
    std::unique_ptr<VexaLogger> logger;
    VexaServer* server = nullptr;
    Core* core = nullptr;
};
