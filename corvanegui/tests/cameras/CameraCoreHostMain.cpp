// The main program's cameras in a process of their own: a cache server and
// the core on a settings file in the given folder, the core started, and
// its camera manager driven on the core thread as the camera list panel
// drives it. Cameras come from CORVANE_CAMERAS.
//
//   camera_core_host <folder> <camera id>[:WxH]...
//
// Searches, then connects each camera once (at that size, when given), printing "connect <id> 1" or
// "connect <id> 0", then "ready"; "quit" on standard input (or its end)
// disconnects everything and exits 0. "record <folder> <name>" starts the
// core's camera recorder on the connected cameras, their frames' clocks
// relative to the processor clock now (without a data recording, so not
// following the saver's), and prints "recording <1|0>
// <start time>". A test kills it to leave a run's catalog and rings, or a
// recording, behind.
#include "CameraCatalog.h"
#include "CameraManager.h"
#include "CameraRecorder.h"
#include "CorvaneCore.h"
#include "CorvaneException.h"
#include "CorvaneFunctions.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaServer.h"

#include <QCoreApplication>
#include <QSettings>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return 2;
    InitAppGlobals(0, 0);
    RegisterCorvaneMetatypes();
    QSettings settings(args[0] + QStringLiteral("/Corvane.ini"), QSettings::IniFormat);
    VexaLogger logger(QStringLiteral("camerahost"), nullptr, VexaLogger::mBaseClientPort);
    VexaServer* server = nullptr;
    CorvaneCore* core = nullptr;
    try {
        server = new VexaServer(&logger);
        server->SetVexaID(150);
        server->Start();
        core = new CorvaneCore(server, &settings);
    } catch (const VexaException& e) {
        std::printf("failed %s\n", qPrintable(e.Messages().join('|')));
        return 3;
    } catch (const CorvaneException& e) {
        std::printf("failed %s\n", e.What(" "));
        return 3;
    }
    if (!core->Start())
        return 4;
    CameraManager* manager = core->CamManager();
    QMetaObject::invokeMethod(manager, &CameraManager::SearchForCams, Qt::BlockingQueuedConnection);
    for (const QString& arg : args.mid(1)) {
        const QStringList idSize = arg.split(QLatin1Char(':'));
        const int id = idSize[0].toInt();
        if (idSize.size() == 2) {
            const QStringList wh = idSize[1].split(QLatin1Char('x'));
            manager->Cameras()->SetCamCols(id, wh.value(0).toInt());
            manager->Cameras()->SetCamRows(id, wh.value(1).toInt());
        }
        bool connected = false;
        QMetaObject::invokeMethod(
            manager, [&] { connected = manager->TogglConnection(id); }, Qt::BlockingQueuedConnection);
        std::printf("connect %d %d\n", id, connected ? 1 : 0);
    }
    std::printf("ready\n");
    std::fflush(stdout);

    char line[4096] = {};
    while (std::fgets(line, sizeof line, stdin) && std::strncmp(line, "quit", 4) != 0) {
        const QStringList words = QString::fromLocal8Bit(line).trimmed().split(QLatin1Char(' '));
        if (words.size() != 3 || words[0] != QLatin1String("record"))
            continue;
        CameraCatalog catalog(true);
        for (int id : catalog.ConnectedCameras().keys())
            catalog.SetRecordingEnabled(id, true);
        CameraRecorder* recorder = core->CamRecorder();
        // The cameras record without a data recording: the recorder must not
        // follow the idle saver's.
        recorder->FollowRecording(nullptr);
        const quint32 start = server->ProcClock(1);
        bool started = false;
        QMetaObject::invokeMethod(
            recorder, [&] { started = recorder->StartRecording(words[1], words[2], start); },
            Qt::BlockingQueuedConnection);
        std::printf("recording %d %u\n", started ? 1 : 0, start);
        std::fflush(stdout);
    }
    core->Stop();
    delete core;
    delete server;
    return 0;
}
