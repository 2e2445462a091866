// The signal selection tree's outside input: a saver's front-end selection
// descriptors, arbitrary packets in the place of the block's. The tree over
// the small model binds them (with or without a block counter), refreshes,
// clicks its first enabled leaf, lists the selected signals, and each bound
// copy has signals' bits set and cleared by GUIDs from the input.
//
// Layout of the input: byte 0 the number of packets (1 to 4, modulo), byte
// 1 bit 0 a block counter; then each packet's 532 bytes (zeros past the
// end of the input); the rest five bytes per GUID (u32, then the selection
// in bit 0).
//
// Only whole descriptors of type 0x83 are bound; every request is one of
// them; a bit that SetSelection reports covered reads back as set.
#include "../ModelHeapCache.h"
#include "FileSaverRecords.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaSignalSelectionTree.h"

#include <QApplication>
#include <QHostAddress>
#include <QTreeWidget>
#include <QUdpSocket>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kPacket = VexaSignalSelectionTree::DescPacketBytes;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

ModelHeapCache* gCache = nullptr;
QUdpSocket* gRequests = nullptr;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void CheckRequests()
{
    while (gRequests->hasPendingDatagrams()) {
        QByteArray sent(int(qMax<qint64>(gRequests->pendingDatagramSize(), 0)), '\0');
        gRequests->readDatagram(sent.data(), sent.size());
        Check(sent.size() == kPacket && quint8(sent[0]) == kPacket / 4 && quint8(sent[13]) == 0x83 &&
              quint8(sent[16]) != 0);
    }
}

void Run(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    const int n = data[0] % 4 + 1;
    const bool counted = data[1] & 1;
    size_t at = 2;
    std::vector<std::vector<quint8>> packets(size_t(n), std::vector<quint8>(size_t(kPacket), 0));
    QList<VexaConfigPacket*> pkts;
    for (auto& p : packets) {
        const size_t take = at < size ? qMin(size - at, size_t(kPacket)) : 0;
        if (take)
            std::memcpy(p.data(), data + at, take);
        at += size_t(kPacket);
        pkts << reinterpret_cast<VexaConfigPacket*>(p.data());
    }
    const quint32 counter = 2;

    QTreeWidget widget;
    VexaSignalSelectionTree tree(gCache, &widget, nullptr, nullptr, {});
    tree.SetSelectionProps(pkts, counted ? &counter : nullptr);
    for (VexaConfigPacket* bound : tree.BoundPackets()) {
        const quint8* b = reinterpret_cast<const quint8*>(bound);
        Check(b[0] == kPacket / 4 && b[13] == 0x83 && b[16] != 0);
    }
    tree.Update();
    for (QTreeWidgetItem* leaf : tree.HwLeafItems()) {
        if (leaf->flags() & Qt::ItemIsEnabled) {
            leaf->setCheckState(0, leaf->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            tree.OnItmClicked(leaf, 0);
            break;
        }
    }
    tree.Update();
    tree.SelectedSignals();

    for (; at + 5 <= size; at += 5) {
        quint32 guid = 0;
        std::memcpy(&guid, data + at, 4);
        const bool selected = data[at + 4] & 1;
        for (VexaConfigPacket* bound : tree.BoundPackets()) {
            QsFeSignalSelectionDesc desc;
            std::memcpy(&desc, &tree.PacketCopy(bound)->property, sizeof(desc));
            int bit = 0;
            const int entry = desc.CoveringEntry(guid, &bit);
            Check(desc.SetSelection(guid, selected) == (entry >= 0));
            if (entry >= 0)
                Check(bool(desc.entries[entry].mask & (1u << bit)) == selected);
        }
    }
    CheckRequests();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(Quiet);
    VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
    gCache = new ModelHeapCache(QStringLiteral("small"));
    gRequests = new QUdpSocket;
    gRequests->bind(QHostAddress(QHostAddress::LocalHost), 0);
    Vexa::ReqFwdPort = gRequests->localPort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Run(data, size);
    return 0;
}
