// A cache over catalogs in this process's heap, filled from a simulator
// model the way the server lays out module catalogs (without rings), for
// fuzz targets that need a real instrument network behind the lookups but
// must not make shared memory for every input.
#pragma once

#include "SimModelLoader.h"
#include "VexaCache.h"
#include "VexaEntityCtlgsSHMEM.h"
#include "VexaMasterCatalog.h"
#include "VexaModuleCatalog.h"
#include "VexaProcessorCatalog.h"

#include <cstring>
#include <vector>

class ModelHeapCache : public VexaCache
{
public:
    explicit ModelHeapCache(const QString& model)
        : VexaCache(QStringLiteral("fuzz"), 0), mMaster(sizeof(VexaMasterCatalog) / 8 + 1, 0)
    {
        SetMaster(reinterpret_cast<VexaMasterCatalog*>(mMaster.data()));
        QStringList errors;
        SimModelPtr m = SimModelLoader::Load(model, &errors);
        if (!m)
            return;
        for (const SimProcessorDef& proc : m->processors) {
            const quint8 p = proc.id;
            Master()->procDiscovered[p] = 1;
            Master()->procRunStates[p] = 2;
            auto* table = new VexaEntityCtlgsSHMEM;
            mTables.push_back(table);
            mImages.emplace_back(sizeof(VexaProcessorCatalog) / 8 + 1, 0);
            table->Set(0, reinterpret_cast<unsigned char*>(mImages.back().data()));
            for (const SimModuleDef& mod : proc.modules)
                table->Set(1 + mod.id, AddModule(p, mod.id, mod.props));
            SetCtlgs(p, table);
        }
    }
    ~ModelHeapCache() override
    {
        for (int p = 0; p < 255; ++p)
            SetCtlgs(quint8(p), nullptr);
        SetMaster(nullptr);
        for (VexaEntityCtlgsSHMEM* t : mTables)
            delete t;
    }

private:
    unsigned char* AddModule(quint8 p, quint8 m, const std::vector<QByteArray>& props)
    {
        const quint32 P = quint32(props.size());
        quint32 packed = 0;
        for (const QByteArray& pkt : props)
            packed += VexaModuleCatalog::PacketSlotBytes(quint32(pkt.size()));
        mImages.emplace_back(VexaModuleCatalog::SizeFor(P, 0, packed, 0) / 8 + 1, 0);
        auto* mc = reinterpret_cast<VexaModuleCatalog*>(mImages.back().data());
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
    std::vector<std::vector<quint64>> mImages;
    std::vector<VexaEntityCtlgsSHMEM*> mTables;
};
