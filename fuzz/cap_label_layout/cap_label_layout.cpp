// Arbitrary bytes as the channel labels of processor 1, the text that the
// cap viewer lays its electrodes out from: each input line (up to 127
// bytes, no NUL) becomes the User Specified Label of the next channel of
// the small model's front end, as the instrument would hold it. The layout
// must place only labelled channels, give each labelled channel of three
// or more items its ordinal, and paint and recolour cleanly.
#include "../CapViewerFuzz.h"
#include "VexaCatalogFixture.h"
#include "VexaClient.h"
#include "VexaPacket.h"
#include "VexaPropertyRecords.h"

#include <cstddef>
#include <cstring>
#include <memory>

namespace {

constexpr int kChannels = 32;
constexpr int kLabelAt = kVexaPropertyOffset + int(offsetof(VexaPhysicalChannelDesc, userLabel));

struct Network
{
    VexaCatalogFixture cache;
    std::unique_ptr<VexaClient> client;
    QByteArray packets[kChannels];
    quint32 guids[kChannels] = {};
};

Network* gNet = nullptr;

quint32 Address(int channel)
{
    return 0x01000000u | quint32(channel + 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    CapFuzz::Init(argc, argv);
    gNet = new Network;
    gNet->cache.SetServerRunState(VexaMasterCatalog::ServerRunning);
    gNet->cache.StartHeartbeat(20);
    CapFuzz::Check(gNet->cache.LoadModel(QStringLiteral("small")));
    gNet->client = std::make_unique<VexaClient>(gNet->cache.Prefix(), 7);
    for (int c = 0; c < kChannels; ++c) {
        gNet->guids[c] = gNet->cache.ChannelPhysPropGUID(Address(c));
        QByteArray pkt(kVexaMaxPacketBytes, '\0');
        CapFuzz::Check(gNet->cache.PropPkt(gNet->guids[c], reinterpret_cast<unsigned char*>(pkt.data())));
        pkt.resize(VexaPacketBytes(reinterpret_cast<const VexaPacketHeader*>(pkt.constData())));
        gNet->packets[c] = pkt;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> lines = QByteArray(reinterpret_cast<const char*>(data), int(size)).split('\n');
    QHash<quint32, QByteArray> labels;
    for (int c = 0; c < kChannels; ++c) {
        QByteArray pkt = gNet->packets[c];
        std::memset(pkt.data() + kLabelAt, 0, kVexaLabelLen);
        if (c < lines.size()) {
            const QByteArray text = lines[c].left(kVexaLabelLen - 1);
            const QByteArray stored = text.left(text.indexOf('\0') < 0 ? text.size() : text.indexOf('\0'));
            std::memcpy(pkt.data() + kLabelAt, stored.constData(), size_t(stored.size()));
            if (!stored.isEmpty())
                labels.insert(Address(c), stored);
        }
        CapFuzz::Check(gNet->cache.RewriteProperty(pkt));
    }

    ImpedanceColor::MapColorData colors = CapFuzz::Colors();
    CapViewer viewer(nullptr, gNet->client.get(), colors);
    CapFuzz::Check(viewer.LoadMapData() == !labels.isEmpty());
    CapFuzz::CheckCleared(viewer);
    for (auto it = viewer.Data().electrodes.constBegin(); it != viewer.Data().electrodes.constEnd(); ++it) {
        CapFuzz::Check(labels.contains(quint32(it->id)));
        CapFuzz::Check(!it.key().isEmpty());
    }
    for (int c = 0; c < kChannels; ++c) {
        const int items = labels.value(Address(c)).count(' ') + 1;
        const bool hasOrdinal = viewer.GetElectrodeIndex(int(Address(c))) != QStringLiteral("-");
        CapFuzz::Check(hasOrdinal == (labels.contains(Address(c)) && items >= 3));
    }
    CapFuzz::Exercise(viewer, colors);
    return 0;
}
