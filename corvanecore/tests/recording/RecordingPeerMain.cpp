// A recording thread in a process of its own, with its own catalog fixture
// (the small model) and a clock moving in real time.
//   recording_peer disk <dir>
//     records <dir>/run with a writer that writes 64 KiB per pass until the
//     recording ends, then prints what it saw, one "key value" per line:
//     free (the folder's free bytes at the start), valid (the path check),
//     warn0 (low-disk warnings), error12 (the error text), written (bytes
//     the writer was told were written), onDisk (bytes in the files), status
//   recording_peer record <fileSaverPrefix> <dir>
//     registers a saver with the catalog server of that prefix, prints
//     "ready <uuid>" and then follows stdin: "start", "stop", "quit"
//   recording_peer sync <dir> <subnet address> <clock base ns> <sync role>
//     one installation of synchronised recordings: processor 1 in that
//     two-processor sync role with its clock counted from the shared
//     CLOCK_MONOTONIC base, a saver in sync on the subnet (port 3000) and
//     the cache's periodic pass every 5 ms; prints "ready <configured>
//     <status text>", then "status <s> <start> <pause> <stop>" on every
//     status change and "sync <status>" on every sync status change, and
//     follows stdin: "start", "pause" (toggles), "stop" as a trigger
//     would ask, "quit"
#include "ClockDriver.h"
#include "CorvaneFileSaveManager.h"
#include "LocalSaveCache.h"
#include "RecTestWriter.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"
#include "VexaMasterCatalog.h"
#include "VexaPropertyRecords.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QElapsedTimer>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

void Print(const QString& key, const QString& value)
{
    std::printf("%s %s\n", qPrintable(key), qPrintable(value));
    std::fflush(stdout);
}

bool WaitFor(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

int Disk(VexaCatalogFixture& cache, const QString& dir)
{
    ClockDriver clock(&cache, 1000000, 30);
    RecTestWriter w(&cache, 600);
    std::mutex m;
    int warnings = 0;
    QString error;
    QObject::connect(
        &w, &FileSaver::Warning, &w,
        [&](int code, QString) {
            std::lock_guard<std::mutex> lock(m);
            warnings += code == 0 ? 1 : 0;
        },
        Qt::DirectConnection);
    QObject::connect(
        &w, &FileSaver::Error, &w,
        [&](int code, QString text) {
            std::lock_guard<std::mutex> lock(m);
            if (code == 12)
                error = text;
        },
        Qt::DirectConnection);
    w.SetPath(dir + QStringLiteral("/run"));
    Print(QStringLiteral("free"), QString::number(FileSaver::DiskSpace(dir)));
    Print(QStringLiteral("valid"),
          QString::number(w.ValidateFilePathBase(600, w.Props(), nullptr, w.TrialDescPkt()) ? 1 : 0));
    w.bytesPerPass = 65536;
    w.StartThread(QThread::NormalPriority);
    if (!WaitFor([&] { return w.Settled(); }, 10000))
        return 3;
    w.RequestStatus(Corvane::RecStartRequested, 0);
    if (!WaitFor([&] { return w.Status() == Corvane::RecRecording; }, 10000))
        return 4;
    if (!WaitFor([&] { return w.Status() == Corvane::RecStopped; }, 60000))
        return 5;
    w.StopThread();
    qint64 onDisk = 0;
    for (const QString& f : w.DataFiles())
        onDisk += QFileInfo(f).size();
    std::lock_guard<std::mutex> lock(m);
    Print(QStringLiteral("warn0"), QString::number(warnings));
    Print(QStringLiteral("error12"), error);
    Print(QStringLiteral("written"), QString::number(w.BytesWritten()));
    Print(QStringLiteral("onDisk"), QString::number(onDisk));
    Print(QStringLiteral("status"), QString::number(w.Status()));
    return 0;
}

int Record(VexaCatalogFixture& cache, const QByteArray& prefix, const QString& dir)
{
    std::memcpy(cache.MasterW()->fileSaverPrefix, prefix.constData(), size_t(prefix.size()) + 1);
    ClockDriver clock(&cache, 1000000, 30);
    CorvaneFileSaveManager manager(&cache, nullptr);
    auto* w = new RecTestWriter(&cache, 2000, Corvane::MemShared);
    w->SetPath(dir + QStringLiteral("/peer"));
    if (!manager.RegisterFileSaver(w))
        return 6;
    w->StartThread(QThread::NormalPriority);
    Print(QStringLiteral("ready"), w->UUID());

    std::atomic<int> command{0};
    std::thread input([&] {
        char line[64];
        while (std::fgets(line, sizeof(line), stdin)) {
            const QByteArray l = QByteArray(line).trimmed();
            command = l == "start" ? 1 : l == "stop" ? 2 : l == "quit" ? 3 : 0;
            if (command == 3)
                return;
        }
        command = 3;
    });
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000) {
        QCoreApplication::processEvents();
        manager.Update();
        const int c = command.exchange(0);
        if (c == 1)
            w->RequestStatus(Corvane::RecStartRequested, 0);
        else if (c == 2)
            w->RequestStatus(Corvane::RecStopRequested, 0);
        else if (c == 3)
            break;
        QThread::msleep(10);
    }
    input.join();
    return 0;
}

int Sync(VexaCatalogFixture& cache, const QString& dir, const QString& subnet, qint64 baseNs, quint8 role)
{
    // Processor 1's sync role, as the processor announces it.
    const VexaProcessorDesc* pd = cache.ProcDescriptorSHMEM(1);
    if (!pd)
        return 8;
    const auto* raw = reinterpret_cast<const quint8*>(pd) - kVexaPropertyOffset;
    QByteArray desc(reinterpret_cast<const char*>(raw), raw[0] * 4);
    desc[int(kVexaPropertyOffset + offsetof(VexaProcessorDesc, syncRole))] = char(role);
    if (!cache.RewriteProperty(desc))
        return 8;
    // Both installations count ticks from the same instant, as two
    // processors in two-processor sync do.
    std::atomic<bool> stop{false};
    auto ticks = [baseNs] {
        const qint64 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
        return quint32((ns - baseNs) / 100000 * 3);
    };
    cache.SetProcClock(1, ticks(), QDateTime::currentMSecsSinceEpoch());
    std::thread clock([&] {
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            cache.SetProcClock(1, ticks(), QDateTime::currentMSecsSinceEpoch());
        }
    });

    LocalSaveCache files(&cache);
    auto* w = new RecTestWriter(&cache, 700, Corvane::MemHeap);
    w->SetPath(dir + QStringLiteral("/sync"));
    files.RegisterFileSaver(w);
    w->StartThread(QThread::NormalPriority);
    files.HandleNewProc(1);
    files.UpdatePubSigs();
    CorvaneRemoteRecSyncCfg req = *FileSaver::SyncConfig(700, w->Props());
    req.enabled = 1;
    req.udpPort = 3000;
    req.ip4Subnet = QHostAddress(subnet).toIPv4Address();
    const bool configured = files.ConfigSync(w->UUID(), &req);
    const CorvaneRemoteRecSyncCfg* cfg = FileSaver::SyncConfig(700, w->Props());
    Print(QStringLiteral("ready"), QStringLiteral("%1 %2").arg(configured ? 1 : 0).arg(QString::fromLatin1(cfg->statusText)));

    std::atomic<int> command{0};
    std::thread input([&] {
        char line[64];
        while (std::fgets(line, sizeof(line), stdin)) {
            const QByteArray l = QByteArray(line).trimmed();
            command = l == "start" ? 1 : l == "pause" ? 2 : l == "stop" ? 3 : l == "quit" ? 4 : 0;
            if (command == 4)
                return;
        }
        command = 4;
    });
    quint32 lastStatus = 0, lastSync = 99;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 120000) {
        QCoreApplication::processEvents();
        files.Update();
        const VexaRecordTrialDesc* d = w->TrialDesc();
        if (d->status != lastStatus) {
            lastStatus = d->status;
            Print(QStringLiteral("status"), QStringLiteral("%1 %2 %3 %4")
                                                .arg(lastStatus)
                                                .arg(quint32(d->startTime))
                                                .arg(quint32(d->pauseTime))
                                                .arg(quint32(d->stopTime)));
        }
        if (cfg->syncStatus != lastSync) {
            lastSync = cfg->syncStatus;
            Print(QStringLiteral("sync"), QString::number(lastSync));
        }
        const int c = command.exchange(0);
        if (c == 1)
            files.StartRec(w->UUID(), 0, true);
        else if (c == 2)
            files.ToggleRec(w->UUID(), 0, true);
        else if (c == 3)
            files.StopRec(w->UUID(), 0, true);
        else if (c == 4)
            break;
        QThread::msleep(5);
    }
    input.join();
    stop = true;
    clock.join();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    gAppID = 33;
    VexaCatalogFixture cache;
    if (!cache.LoadModel(QStringLiteral("small")))
        return 7;
    if (args[1] == QLatin1String("disk"))
        return Disk(cache, args[2]);
    if (args[1] == QLatin1String("record") && args.size() > 3)
        return Record(cache, args[2].toLatin1(), args[3]);
    if (args[1] == QLatin1String("sync") && args.size() > 5)
        return Sync(cache, args[2], args[3], args[4].toLongLong(), quint8(args[5].toUInt()));
    return 2;
}
