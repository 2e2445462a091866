// The threshold overlay's neighbours in its tests: the small model whose
// processing module carries the spike channels' threshold blocks (edited
// further by a test to take blocks away), the instrument's side of a
// threshold change (the acknowledged packet written into the catalog).
#pragma once

#include "QSVurizThresholdControl.h"
#include "ScriptedPointer.h"
#include "SignalViewTestSupport.h"
#include "SimModelLoader.h"
#include "VexaPropertyRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <functional>
#include <stdexcept>

namespace SignalViewTest {

constexpr const char* kValuesBlock = "Threshold Values Descriptor Block";
constexpr const char* kMirrorBlock = "Threshold Mirror Descriptor Block";
constexpr const char* kAutoBlock = "Auto Threshold Trigger Descriptor Block";
// The threshold property's limits, which are its off values.
constexpr float kMinimum = -8192.0f;
constexpr float kMaximum = 8191.75f;

// Spike stream j's one signal: spike channel j of the processing module.
constexpr quint32 SpikeSignal(int j)
{
    return SignalTestRings::FirstSpikeStream + (quint32(j) << 8);
}

inline QJsonObject SpikeBlock(const char* label, const char* type, const char* name, const QJsonObject& item)
{
    return QJsonObject{{"label", label}, {"type", type}, {"name", name}, {"count", 32}, {"item", item}};
}

// The small model with 32 entries in each of the three threshold blocks of
// its processing module (low -50 uV, high off; mirroring off; trigger 0),
// where the model lacks them; `edit` then changes the module's block list.
inline std::shared_ptr<SimModel> ThresholdModel(const std::function<void(QJsonArray&)>& edit = {})
{
    QString error;
    QJsonObject root = QJsonDocument::fromJson(SimModelLoader::ReadSource(QStringLiteral("small"), &error)).object();
    QJsonObject templates = root.value("templates").toObject();
    QJsonObject module = templates.value("proc32").toObject();
    QJsonArray blocks = module.value("blocks").toArray();
    bool present = false;
    for (const QJsonValue& b : blocks)
        present = present || b.toObject().value("label").toString() == QLatin1String(kValuesBlock);
    if (!present) {
        blocks.append(SpikeBlock(kValuesBlock, "FloatArray", "thresh",
                                 {{"maxLength", 2}, {"length", 2}, {"default", 0}, {"min", double(kMinimum)},
                                  {"max", double(kMaximum)}, {"values", QJsonArray{-50, double(kMaximum)}}}));
        blocks.append(SpikeBlock(kMirrorBlock, "Bool", "threshMirror", {{"value", 0}}));
        blocks.append(SpikeBlock(kAutoBlock, "Bool", "autoThresh", {{"value", 0}, {"flags", 3}}));
    }
    if (edit)
        edit(blocks);
    module.insert("blocks", blocks);
    templates.insert("proc32", module);
    root.insert("templates", templates);
    QStringList errors;
    SimModelPtr model = SimModelLoader::FromObject(root, &errors);
    if (!model)
        throw std::runtime_error((error + errors.join(QStringLiteral("; "))).toStdString());
    return std::make_shared<SimModel>(*model);
}

// Drops the block with that label from a block list.
inline void RemoveBlock(QJsonArray& blocks, const char* label)
{
    for (int i = blocks.size() - 1; i >= 0; --i)
        if (blocks.at(i).toObject().value("label").toString() == QLatin1String(label))
            blocks.removeAt(i);
}

// Channel j's property in a block of module 1.2; 0 when there is no block.
inline quint32 BlockGUID(const VexaCache& cache, const char* label, int j)
{
    const VexaPropertyBlockDesc* block = cache.PropBlockByLabelSHMEM(1, 2, QLatin1String(label));
    if (!block)
        return 0;
    quint16 first;
    std::memcpy(&first, &block->firstProp, sizeof(first));
    return 0x01020000u | quint32(quint16(first + j));
}

inline float PacketFloat(const QByteArray& pkt, int at)
{
    float v = 0.0f;
    if (at + 4 <= pkt.size())
        std::memcpy(&v, pkt.constData() + at, sizeof(v));
    return v;
}

// Packet bytes of the threshold values.
constexpr int kLowAt = kVexaPropertyOffset + int(offsetof(VexaFloatArray, values));
constexpr int kHighAt = kLowAt + 4;

// The instrument acknowledges (or makes) new thresholds of channel j: the
// cache holds the new packet, its change counter moved.
inline bool InstrumentSets(VexaCatalogFixture& cache, int j, float low, float high)
{
    const quint32 guid = BlockGUID(cache, kValuesBlock, j);
    quint8 buf[1024] = {};
    if (!guid || !cache.PropPkt(guid, buf))
        return false;
    QByteArray pkt(reinterpret_cast<const char*>(buf), buf[0] * 4);
    std::memcpy(pkt.data() + kLowAt, &low, 4);
    std::memcpy(pkt.data() + kHighAt, &high, 4);
    return cache.RewriteProperty(pkt);
}

} // namespace SignalViewTest
