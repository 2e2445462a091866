// Arbitrary bytes as the property packets of two modules of processor 1
// (packets back to back; a zero word ends the first module), laid out as
// module catalogs the way the server lays them out (without rings), and
// every descriptor walk of the cache run over them. Block counts, ids,
// counts and source references are the instrument's word: every lookup
// must stay inside the catalogs and end.
#include "VexaCache.h"
#include "VexaEntityCtlgsSHMEM.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"
#include "VexaModuleCatalog.h"
#include "VexaProcessorCatalog.h"
#include "VexaProp.h"
#include "VexaReader.h"

#include <QLoggingCategory>
#include <QtGlobal>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// A cache over catalogs in this process's heap.
class HeapCache : public VexaCache
{
public:
    HeapCache() : VexaCache(QStringLiteral("fuzz"), 0), mMaster(sizeof(VexaMasterCatalog) / 8 + 1, 0)
    {
        SetMaster(reinterpret_cast<VexaMasterCatalog*>(mMaster.data()));
        Master()->procDiscovered[1] = 1;
        Master()->procRunStates[1] = 2;
        mTable = new VexaEntityCtlgsSHMEM;
        mProc.assign(sizeof(VexaProcessorCatalog) / 8 + 1, 0);
        mTable->Set(0, reinterpret_cast<unsigned char*>(mProc.data()));
        SetCtlgs(1, mTable);
    }
    ~HeapCache() override
    {
        SetCtlgs(1, nullptr);
        SetMaster(nullptr);
        delete mTable;
    }

    void AddModule(quint8 m, const std::vector<const uint8_t*>& pkts)
    {
        const quint32 P = quint32(pkts.size());
        quint32 packed = 0;
        for (const uint8_t* pkt : pkts)
            packed += VexaModuleCatalog::PacketSlotBytes(pkt[0] * 4u);
        mTable->Set(1 + m, nullptr);
        std::vector<quint64>& image = mModules[m];
        image.assign(VexaModuleCatalog::SizeFor(P, 0, packed, 0) / 8 + 1, 0);
        auto* mc = reinterpret_cast<VexaModuleCatalog*>(image.data());
        mc->SetLayout(quint16(P), 0, packed, 0);
        quint32 at = mc->packetAreaOffset;
        for (quint32 id = 0; id < P; ++id) {
            const uint8_t* pkt = pkts[id];
            std::memcpy(mc->Data() + at, pkt, pkt[0] * 4u);
            mc->IndexEntry(id)->offset = qint32(at);
            at += VexaModuleCatalog::PacketSlotBytes(pkt[0] * 4u);
        }
        mTable->Set(1 + m, reinterpret_cast<unsigned char*>(mc));
    }

    // Module m gone (as before its first packets).
    void RemoveModule(quint8 m) { mTable->Set(1 + m, nullptr); }

private:
    std::vector<quint64> mMaster;
    std::vector<quint64> mProc;
    std::vector<quint64> mModules[3];
    VexaEntityCtlgsSHMEM* mTable = nullptr;
};

volatile size_t gSink;

void Walk(const HeapCache& c, quint8 m)
{
    unsigned char buf[kVexaMaxPacketBytes];
    size_t n = 0;
    n += c.ModuleCountExpected(1) + c.ProcSwIsOk(0x01000000) + c.ProcHasHwErr(1) + c.ProcSynkOk(1);
    n += c.ModuleScopedPropDescGUIDs(1, m).size();
    n += c.ModuleScopedPropDescBySubLabel(1, m, QString(), buf, 1);
    n += c.ModuleScopedPropDescsBySubLabel(1, m, QStringLiteral("a")).size();
    n += c.ModuleScopedPropTargetGUID(1, m, QString());
    n += c.PropForCurComboItem(0x01000000u | quint32(m) << 16, QString(), buf);
    n += c.PropBlockByLabelSHMEM(1, m, QStringLiteral("e")) != nullptr;
    n += c.SingletonPropStart(1, m) + quint32(c.SingletonPropCount(1, m));
    n += c.ModuleLabel(1, m).size() + c.ModuleDescsSHMEM(1, {}).size();
    n += c.InputConnections(1, m).size() + c.SourceModuleOfProcessingModule(1, m);
    n += c.InputConnectionsByLabelSubStr(1, QStringLiteral("in")).size();
    n += c.InputsByModTypeAndLabelSubStr(1, 2, QString()).size();
    n += c.PhysChanPropInputGUIDs(1, m).size() + c.PhysChansExists(1, m);
    for (quint32 guid : c.PhysChanPropGUIDs(1, m))
        n += c.PhysChanLabel(guid).size();
    n += c.PhysChanDescsSHMEM(1, m).size();
    n += c.ClockDomainDesc(1, m, buf) + c.ClockDomainGUID(1, m);
    n += c.SignalsInModByStrmLabel(1, m).size();
    for (quint32 s : c.StreamGUIDs(1, m)) {
        n += c.EventStreamIdx(s) + c.EventStreamDescsSHMEM(s).size();
        n += c.SignalDescPktsSHMEM(s).size();
        std::unique_ptr<VexaReader> reader(c.NewStreamReader(s));
        const VexaOutputStreamDesc* desc = c.StreamDescSHMEM(s);
        const int count = desc ? qMin<int>(desc->signalCount, 256) : 1;
        for (int i = 0; i < count; ++i) {
            n += c.SignalDescPktSHMEM(s | quint32(i)) != nullptr;
            n += c.SignalDescPktSHMEM(s | quint32(i), buf);
            n += c.SignalPhysSrcDescPkt(s | quint32(i), buf) != nullptr;
            const quint32 d = c.SignalDescPropGUID(s | quint32(i));
            n += c.SignalSourceDescPkt(d).size();
            n += c.SignalSourceDescSHMEM(1, m, quint16(d)) != nullptr;
        }
    }
    // Two ids past the module's last; its count read once, not for every id.
    const quint32 end = qMin<quint32>(c.PropCount(1, m) + 2u, 70000);
    for (quint32 id = 0; id < end; ++id) {
        std::unique_ptr<VexaProp> w(c.PropWrapper(1, m, quint16(id)));
        n += w != nullptr;
        n += c.Prop(1, m, quint16(id), buf) + c.PropFlags(1, m, quint16(id));
    }
    gSink = n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        qInstallMessageHandler(Quiet);
        // Debug lines (one for every absent descriptor) are dropped before
        // they are built rather than by the handler.
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
        return true;
    }();
    (void)once;

    // Whole packets of at least 4 words; a zero size byte ends a module.
    // One copy of the input holds them all (the catalogs copy them).
    std::vector<uint8_t> storage(data, data + size);
    std::vector<const uint8_t*> modules[2];
    int module = 0;
    size_t at = 0;
    while (at < size && module < 2) {
        const size_t bytes = size_t(data[at]) * 4;
        if (bytes == 0) {
            ++module;
            at += 4;
            continue;
        }
        if (bytes < 16 || at + bytes > size)
            break;
        modules[module].push_back(storage.data() + at);
        at += bytes;
    }
    // One cache for every input (making one logs a line and builds its
    // lookups); each input replaces both modules.
    static HeapCache* shared = new HeapCache;
    HeapCache& cache = *shared;
    for (int k = 0; k < 2; ++k) {
        // Stamped as the server stores acknowledgements.
        for (size_t id = 0; id < modules[k].size(); ++id) {
            auto* pkt = const_cast<uint8_t*>(modules[k][id]);
            pkt[1] = 1;
            pkt[2] = uint8_t(k + 1);
            pkt[3] = 0;
            pkt[8] = 1;
            pkt[9] = uint8_t(k + 1);
            pkt[10] = uint8_t(id);
            pkt[11] = uint8_t(id >> 8);
        }
        if (modules[k].empty())
            cache.RemoveModule(quint8(k + 1));
        else
            cache.AddModule(quint8(k + 1), modules[k]);
    }
    Walk(cache, 1);
    Walk(cache, 2);
    return 0;
}
