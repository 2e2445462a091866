// A second process that owns a saver property block.
//   filesaver_peer block <key> <trialId>
//     writes the default block with the test marks into a new segment,
//     prints "ready" and keeps it until stdin closes
//   filesaver_peer storm <key> <trialId> <oddAfterMs>
//     rewrites the trial descriptor under the change counter without pause;
//     after oddAfterMs leaves the counter odd, prints "odd" and waits to be
//     killed
#include "FileSaver.h"
#include "SaverBlockMarks.h"
#include "VexaCache.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString mode = args[1];
    const QString key = args[2];
    const quint16 trialId = quint16(args[3].toUInt());
    VexaCache cache(QStringLiteral("peer"), 9);
    QSharedMemory* segment =
        VexaCache::CreateShmem(key, ulong(FileSaver::PropBlockSize()), QSharedMemory::ReadWrite);
    if (!segment)
        return 3;
    const FileSaver::PropTable props =
        FileSaver::WriteProps(trialId, static_cast<quint8*>(segment->data()), &cache);
    if (props.size() != FileSaver::PropCnt())
        return 4;

    if (mode == QLatin1String("block")) {
        SaverMarks::Apply(trialId, props);
        std::printf("ready\n");
        std::fflush(stdout);
        char line[64];
        while (std::fgets(line, sizeof(line), stdin)) {
        }
    } else if (mode == QLatin1String("storm") && args.size() > 4) {
        const qint64 oddAfter = args[4].toLongLong();
        VexaRecordTrialDesc* d = FileSaver::TrialDesc(trialId, props);
        quint32* counter = reinterpret_cast<quint32*>(reinterpret_cast<quint8*>(d) + 8);
        SaverMarks::WriteStorm(d, 0);
        std::printf("ready\n");
        std::fflush(stdout);
        QElapsedTimer timer;
        timer.start();
        for (quint32 v = 1; timer.elapsed() < oddAfter; ++v) {
            __atomic_fetch_add(counter, 1u, __ATOMIC_RELEASE);
            SaverMarks::WriteStorm(d, v);
            __atomic_fetch_add(counter, 1u, __ATOMIC_RELEASE);
        }
        __atomic_fetch_add(counter, 1u, __ATOMIC_RELEASE);
        SaverMarks::WriteStorm(d, 0xDEAD);
        std::printf("odd\n");
        std::fflush(stdout);
        for (int i = 0; i < 600; ++i)  // killed long before
            QThread::msleep(100);
    } else {
        return 2;
    }
    VexaCache::DetachShmem(segment);
    delete segment;
    return 0;
}
