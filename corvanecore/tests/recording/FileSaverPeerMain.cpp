// A second process that owns a saver property block.
//   filesaver_peer block <key> <trialId>
//     writes the default block with the test marks into a new segment,
//     prints "ready" and keeps it until stdin closes; meanwhile each line
//     changes the block under the change counter and is answered "ok":
//       names <count>          the file-names block reports count; its 16
//                              items read name00.nev ... name15.nev
//       prev <count> <start>   the previous-paths block reports count from
//                              ring start; item i reads /prev/p<i>
//   filesaver_peer storm <key> <trialId>
//     rewrites the trial descriptor under the change counter without pause
//     until a byte (or the end) comes on stdin; then leaves the counter odd,
//     prints "odd" and waits to be killed
#include "FileSaver.h"
#include "SaverBlockMarks.h"
#include "VexaCache.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// One change of the block as its owner makes it: counter odd, write, even.
template <typename F>
void Rewrite(quint16 trialId, const FileSaver::PropTable& props, F write)
{
    quint32* counter = FileSaver::CounterOf(FileSaver::TrialDesc(trialId, props));
    __atomic_fetch_add(counter, 1u, __ATOMIC_RELEASE);
    write();
    __atomic_fetch_add(counter, 1u, __ATOMIC_RELEASE);
}

bool Command(const QList<QByteArray>& words, quint16 t, const FileSaver::PropTable& props)
{
    if (words.size() == 2 && words[0] == "names") {
        Rewrite(t, props, [&] {
            FileSaver::CurFilesBlk(t, props)->count = quint16(words[1].toUInt());
            for (int i = 0; i < 16; ++i) {
                const QByteArray name = "name" + QByteArray::number(i).rightJustified(2, '0') + ".nev";
                SaverMarks::SetString(FileSaver::CurFileName(t, props, i), name.constData());
            }
        });
        return true;
    }
    if (words.size() == 3 && words[0] == "prev") {
        Rewrite(t, props, [&] {
            VexaPropertyBlock* blk = FileSaver::PrevFilesBlk(t, props);
            blk->count = quint16(words[1].toUInt());
            blk->circStart = quint16(words[2].toUInt());
            for (int i = 0; i < 128; ++i) {
                const QByteArray path = "/prev/p" + QByteArray::number(i);
                SaverMarks::SetString(FileSaver::PrevFilePath(t, props, i), path.constData());
            }
        });
        return true;
    }
    return false;
}

} // namespace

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
            if (Command(QByteArray(line).simplified().split(' '), trialId, props)) {
                std::printf("ok\n");
                std::fflush(stdout);
            }
        }
    } else if (mode == QLatin1String("storm")) {
        VexaRecordTrialDesc* d = FileSaver::TrialDesc(trialId, props);
        quint32* counter = reinterpret_cast<quint32*>(reinterpret_cast<quint8*>(d) + 8);
        SaverMarks::WriteStorm(d, 0);
        std::printf("ready\n");
        std::fflush(stdout);
        std::atomic<bool> told{false};
        std::thread input([&told] {
            std::getchar();
            told.store(true);
        });
        for (quint32 v = 1; !told.load(std::memory_order_relaxed); ++v) {
            __atomic_fetch_add(counter, 1u, __ATOMIC_RELEASE);
            SaverMarks::WriteStorm(d, v);
            __atomic_fetch_add(counter, 1u, __ATOMIC_RELEASE);
        }
        __atomic_fetch_add(counter, 1u, __ATOMIC_RELEASE);
        SaverMarks::WriteStorm(d, 0xDEAD);
        input.join();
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
