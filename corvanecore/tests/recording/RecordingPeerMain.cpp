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
#include "ClockDriver.h"
#include "CorvaneFileSaveManager.h"
#include "RecTestWriter.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"
#include "VexaMasterCatalog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <atomic>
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
    return 2;
}
