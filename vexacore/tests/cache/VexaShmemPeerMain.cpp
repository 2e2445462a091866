// A second process for the shared-memory tests.
//   vexashm_peer dump <key>
//     attaches read-only and prints the segment's size and SHA-256, then the
//     count and SHA-256 of the packets in master ring 2 read from the earliest
//   vexashm_peer write <key> <count> <seed>
//     attaches read-write to a test ring (entry at 0, ring at 128) and writes
//     count sequenced, checksummed packets of random sizes
#include "RingTestSupport.h"
#include "VexaCache.h"
#include "VexaMasterCatalog.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>

namespace {

int Dump(const QString& key)
{
    QSharedMemory* seg = VexaCache::AttachToShmem(key, QSharedMemory::ReadOnly);
    if (!seg)
        return 2;
    const QByteArray bytes(static_cast<const char*>(seg->constData()), seg->size());
    std::printf("%d %s\n", seg->size(),
                QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().constData());

    auto* master = static_cast<VexaMasterCatalog*>(seg->data());
    VexaReader reader(master->RingEntry(VexaMasterCatalog::RingAppRequests), master);
    QCryptographicHash packets(QCryptographicHash::Sha256);
    int count = 0;
    unsigned char buf[kVexaMaxPacketBytes];
    if (reader.SeekEarliest(true)) {
        while (unsigned size = reader.ReadNextPkt(buf)) {
            if (size == 0xFFFFFFFFu)
                return 3;
            packets.addData(reinterpret_cast<const char*>(buf), int(size));
            ++count;
        }
    }
    std::printf("%d %s\n", count, packets.result().toHex().constData());
    VexaCache::DetachShmem(seg);
    delete seg;
    return 0;
}

int Write(const QString& key, quint32 count, quint32 seed)
{
    QSharedMemory* seg = VexaCache::AttachToShmem(key, QSharedMemory::ReadWrite);
    if (!seg)
        return 2;
    auto* base = static_cast<unsigned char*>(seg->data());
    auto* entry = reinterpret_cast<VexaWriter*>(base);
    // The ring address is the writer's own mapping.
    VexaBufferCatalog cat = entry->catalog;
    entry->SetData(&cat, base + 128, entry->ticksPerPacket, entry->dataType, entry->missingCheck,
                   entry->published, entry->publishTime, entry->unpublishTime);
    const quint32 largest = cat.fixedPacketSize ? cat.fixedPacketSize : cat.maxPacketSize - 4;
    QRandomGenerator rng(seed);
    quint32 refused = 0;
    for (quint32 seq = 0; seq < count; ++seq) {
        const int size = 4 * rng.bounded(6, int(largest / 4) + 1);
        const auto pkt = RingTest::SequencedPacket(seq, size, seq * 30);
        if (!entry->WritePacket(reinterpret_cast<const VexaPacket*>(pkt.data())))
            ++refused;
        if ((seq & 4095u) == 4095u)
            QThread::yieldCurrentThread();
    }
    std::printf("wrote %u refused %u\n", count, refused);
    VexaCache::DetachShmem(seg);
    delete seg;
    return refused ? 4 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("dump"))
        return Dump(args[2]);
    if (args.size() == 5 && args[1] == QLatin1String("write"))
        return Write(args[2], args[3].toUInt(), args[4].toUInt());
    std::fprintf(stderr, "usage: vexashm_peer dump <key> | write <key> <count> <seed>\n");
    return 1;
}
