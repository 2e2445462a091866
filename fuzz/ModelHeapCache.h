// A cache over catalogs in this process's heap, filled from a simulator
// model the way the server lays out module catalogs (without rings), for
// fuzz targets that need a real instrument network behind the lookups but
// must not make shared memory for every input. Targets that build their
// own modules start empty and set (and replace) modules of packets.
#pragma once

#include "SimModelLoader.h"
#include "VexaCache.h"
#include "VexaEntityCtlgsSHMEM.h"
#include "VexaMasterCatalog.h"
#include "VexaModuleCatalog.h"
#include "VexaProcessorCatalog.h"

#include <QRegularExpression>

#include <cstring>
#include <map>
#include <vector>

class ModelHeapCache : public VexaCache
{
public:
    // No processors until modules are set.
    ModelHeapCache() : VexaCache(QStringLiteral("fuzz"), 0), mMaster(sizeof(VexaMasterCatalog) / 8 + 1, 0)
    {
        SetMaster(reinterpret_cast<VexaMasterCatalog*>(mMaster.data()));
    }
    explicit ModelHeapCache(const QString& model) : ModelHeapCache(Loaded(model)) {}
    explicit ModelHeapCache(const SimModelPtr& m) : ModelHeapCache()
    {
        if (!m)
            return;
        for (const SimProcessorDef& proc : m->processors) {
            for (const SimModuleDef& mod : proc.modules)
                SetModule(proc.id, mod.id, mod.props);
        }
    }
    ~ModelHeapCache() override
    {
        for (int p = 0; p < 255; ++p)
            SetCtlgs(quint8(p), nullptr);
        SetMaster(nullptr);
        for (auto& t : mTables)
            delete t.second;
    }

    // Module m of processor p made of these packets (index = property id;
    // an empty entry has no packet), in place of one set before. The
    // processor is discovered and running from its first module on.
    void SetModule(quint8 p, quint8 m, const std::vector<QByteArray>& props)
    {
        VexaEntityCtlgsSHMEM* table = Table(p);
        table->Set(1 + m, nullptr);
        table->Set(1 + m, Build(mModules[p << 8 | m], p, m, props));
    }

    // The small model with the given number of channels a front end and
    // processing module instead of its 32: the same kinds of module, block
    // and stream, for targets whose cost per input grows with every signal
    // of the network.
    static SimModelPtr NarrowSmallModel(int channels)
    {
        QString error;
        QString json = QString::fromUtf8(SimModelLoader::ReadSource(QStringLiteral("small"), &error));
        json.replace(QRegularExpression(QStringLiteral("\"(count|signalCount|repeat)\": 32,")),
                     QStringLiteral("\"\\1\": %1,").arg(channels));
        QStringList errors;
        return SimModelLoader::FromJson(json.toUtf8(), &errors);
    }

private:
    static SimModelPtr Loaded(const QString& model)
    {
        QStringList errors;
        return SimModelLoader::Load(model, &errors);
    }

    VexaEntityCtlgsSHMEM* Table(quint8 p)
    {
        VexaEntityCtlgsSHMEM*& table = mTables[p];
        if (!table) {
            table = new VexaEntityCtlgsSHMEM;
            std::vector<quint64>& image = mProcs[p];
            image.assign(sizeof(VexaProcessorCatalog) / 8 + 1, 0);
            table->Set(0, reinterpret_cast<unsigned char*>(image.data()));
            Master()->procDiscovered[p] = 1;
            Master()->procRunStates[p] = 2;
            SetCtlgs(p, table);
        }
        return table;
    }

    static unsigned char* Build(std::vector<quint64>& image, quint8 p, quint8 m, const std::vector<QByteArray>& props)
    {
        const quint32 P = quint32(props.size());
        quint32 packed = 0;
        for (const QByteArray& pkt : props)
            packed += VexaModuleCatalog::PacketSlotBytes(quint32(pkt.size()));
        image.assign(VexaModuleCatalog::SizeFor(P, 0, packed, 0) / 8 + 1, 0);
        auto* mc = reinterpret_cast<VexaModuleCatalog*>(image.data());
        mc->SetLayout(quint16(P), 0, packed, 0);
        quint32 at = mc->packetAreaOffset;
        for (quint32 id = 0; id < P; ++id) {
            const QByteArray& src = props[id];
            if (src.isEmpty()) {
                mc->IndexEntry(id)->offset = -1;
                continue;
            }
            auto* pkt = reinterpret_cast<VexaConfigPacket*>(mc->Data() + at);
            std::memcpy(pkt, src.constData(), size_t(src.size()));
            // Stamped as the server stores acknowledgements.
            pkt->header.processor = p;
            pkt->header.module = m;
            pkt->header.stream = 0;
            pkt->target.processor = p;
            pkt->target.module = m;
            pkt->target.propId = quint16(id);
            mc->IndexEntry(id)->offset = qint32(at);
            at += VexaModuleCatalog::PacketSlotBytes(quint32(src.size()));
        }
        return reinterpret_cast<unsigned char*>(mc);
    }

    std::vector<quint64> mMaster;
    std::map<quint8, VexaEntityCtlgsSHMEM*> mTables;
    std::map<quint8, std::vector<quint64>> mProcs;
    std::map<int, std::vector<quint64>> mModules;
};
