// The signal selection tree's outside input: a saver's front-end selection
// descriptors, arbitrary packets in the place of the block's. The tree over
// the small model (two channels a front end: a tree is rebuilt twice an
// input, and 32 channels only repeat the same rows) binds them (with or
// without a block counter), refreshes, clicks its first enabled leaf, lists
// the selected signals, and each bound copy has signals' bits set and
// cleared by GUIDs from the input.
//
// Layout of the input: byte 0 the number of packets (1 to 4, modulo), byte
// 1 bit 0 a block counter; then each packet's 532 bytes (zeros past the
// end of the input); the rest five bytes per GUID (u32, then the selection
// in bit 0).
//
// Only whole descriptors of type 0x83 are bound; every request is one of
// them; a bit that SetSelection reports covered reads back as set.
#include "../FuzzEvents.h"
#include "../ModelHeapCache.h"
#include "FileSaverRecords.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"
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
    static const quint32 counter = 2;

    // One tree for every input: binding regenerates its rows, and what an
    // input changes besides (the packets bound, the signal set's selected
    // flags of a click in old-style mode) is put back at the end.
    static QTreeWidget* widget = new QTreeWidget;
    static VexaSignalSelectionTree* tree = new VexaSignalSelectionTree(gCache, widget, nullptr, nullptr, {});
    static const QList<quint32> selectedAtStart = [] {
        QList<quint32> guids;
        for (const VexaSignalMetadata* md : tree->SignalSet()->Signals())
            if (md->mSelected)
                guids << md->mGUID;
        return guids;
    }();
    VexaSignalSelectionTree& t = *tree;
    t.SetSelectionProps(pkts, counted ? &counter : nullptr);
    for (VexaConfigPacket* bound : t.BoundPackets()) {
        const quint8* b = reinterpret_cast<const quint8*>(bound);
        Check(b[0] == kPacket / 4 && b[13] == 0x83 && b[16] != 0);
    }
    t.Update();
    for (QTreeWidgetItem* leaf : t.HwLeafItems()) {
        if (leaf->flags() & Qt::ItemIsEnabled) {
            leaf->setCheckState(0, leaf->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            t.OnItmClicked(leaf, 0);
            break;
        }
    }
    t.Update();
    t.SelectedSignals();

    for (; at + 5 <= size; at += 5) {
        quint32 guid = 0;
        std::memcpy(&guid, data + at, 4);
        const bool selected = data[at + 4] & 1;
        for (VexaConfigPacket* bound : t.BoundPackets()) {
            QsFeSignalSelectionDesc desc;
            std::memcpy(&desc, &t.PacketCopy(bound)->property, sizeof(desc));
            int bit = 0;
            const int entry = desc.CoveringEntry(guid, &bit);
            Check(desc.SetSelection(guid, selected) == (entry >= 0));
            if (entry >= 0)
                Check(bool(desc.entries[entry].mask & (1u << bit)) == selected);
        }
    }
    CheckRequests();

    t.ClearSelectionProps();
    VexaSignalSet* set = t.SignalSet();
    set->SetAllSelected(false);
    set->SetSelected(selectedAtStart, true, false);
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
    gCache = new ModelHeapCache(ModelHeapCache::NarrowSmallModel(2));
    gRequests = new QUdpSocket;
    gRequests->bind(QHostAddress(QHostAddress::LocalHost), 0);
    Vexa::ReqFwdPort = gRequests->localPort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Run(data, size);
    DeliverPendingEvents();
    return 0;
}
