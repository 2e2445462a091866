// Helpers of the routing table tests: the full simulator model with the
// processor's outputs in a catalog fixture (the browser tests' fixture, so
// that acknowledgements, publishing and labels work the same), the owner's
// side of a routing request as the main program does it, the instrument's
// own routing of an output, and the focus record written as the core
// process writes it.
#pragma once

#include "BrowserTestSupport.h"
#include "ChannelCombo.h"
#include "CorvaneFocusRecord.h"
#include "OutputRouting.h"
#include "TestUtil.h"
#include "VexaCache.h"
#include "VexaSignalRoutingItem.h"
#include "VexaSignalRoutingWidget.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstddef>

namespace RoutingTest {

using BrowserTest::PropGuid;
using BrowserTest::SigGuid;

using TestUtil::RoutedSignal;
using TestUtil::SendRouting;

// A model block of output connections, as the simulator's full model
// describes the processor's outputs.
inline QJsonObject OutputBlock(quint8 streamType, const QStringList& labels)
{
    QJsonArray items;
    for (const QString& label : labels)
        items.append(QJsonObject{{"streamType", streamType}, {"sourceProcessor", 0}, {"sourceModule", 0},
                                 {"sourceStream", 0}, {"signalCount", 0}, {"network", 0}, {"label", label},
                                 {"flags", 1}});
    return QJsonObject{{"label", "Output Connection Block"}, {"type", "InputConnectionDesc"}, {"name", "outputs"},
                       {"items", items}};
}

// The full model with "Audio Out 1-2" and "Analog Out 1-4" on module 33
// and "Digital Out 1-4" on module 34: the shipped model when it has them,
// otherwise the model edited to add them (module 34's reserved block gives
// up the ids, so that its digital output integer stays property 53).
inline SimModelPtr ModelWithOutputs()
{
    SimModelPtr full = VexaCatalogFixture::Model(QStringLiteral("full"));
    quint16 first = 0, count = 0;
    if (!full || full->Processor(1)->Module(33)->FindBlock(Vexa::TypeInputConnectionDesc, &first, &count))
        return full;
    QFile file(TestUtil::SourcePath(QStringLiteral("simulator/models/full.json")));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QJsonObject model = QJsonDocument::fromJson(file.readAll()).object();
    QJsonArray processors = model.value("processors").toArray();
    QJsonObject processor = processors.at(0).toObject();
    QJsonArray modules = processor.value("modules").toArray();
    for (int i = 0; i < modules.size(); ++i) {
        QJsonObject m = modules.at(i).toObject();
        const int id = m.value("id").toInt();
        if (id != 33 && id != 34)
            continue;
        QJsonArray blocks = m.value("blocks").toArray();
        QJsonArray edited;
        for (const QJsonValue& b : qAsConst(blocks)) {
            QJsonObject block = b.toObject();
            const QString label = block.value("label").toString();
            if (id == 33 && label == "Module Properties Descriptor Block")
                edited.append(OutputBlock(Vexa::StreamContinuous, {"Audio Out 1", "Audio Out 2", "Analog Out 1",
                                                                   "Analog Out 2", "Analog Out 3", "Analog Out 4"}));
            if (id == 34 && label == "Reserved Block")
                block.insert("count", block.value("count").toInt() - 5);
            edited.append(block);
            if (id == 34 && label == "Signal Enable Block")
                edited.append(OutputBlock(Vexa::StreamSpike,
                                          {"Digital Out 1", "Digital Out 2", "Digital Out 3", "Digital Out 4"}));
        }
        m.insert("blocks", edited);
        modules.replace(i, m);
    }
    processor.insert("modules", modules);
    processors.replace(0, processor);
    model.insert("processors", processors);
    QTemporaryDir dir;
    QFile out(dir.filePath(QStringLiteral("outputs.json")));
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(model).toJson()) < 0)
        return nullptr;
    out.close();
    return VexaCatalogFixture::Model(out.fileName());
}

// The full model with its outputs, processor 1 running.
class Fixture : public BrowserTest::Fixture
{
protected:
    static void SetUpTestSuite()
    {
        BrowserTest::Fixture::SetUpTestSuite();
        sModel = ModelWithOutputs();
        ASSERT_TRUE(sModel);
    }

    // The analog table (module type 4, "Audio Out" and "Analog") and the
    // digital one (module type 5, every label), each with its own set.
    std::unique_ptr<VexaSignalRoutingWidget> AnalogTable()
    {
        return std::make_unique<VexaSignalRoutingWidget>(mCache.get(), nullptr, 1, 4,
                                                         QStringList{"Audio Out", "Analog"});
    }
    std::unique_ptr<VexaSignalRoutingWidget> DigitalTable()
    {
        return std::make_unique<VexaSignalRoutingWidget>(mCache.get(), nullptr, 1, 5, QStringList());
    }

    quint32 Output(quint8 module, int n) const { return PropGuid(1, module, Id(module, QStringLiteral("outputs[%1]").arg(n))); }
    // The physical channel of electrode n (from 0) of the first front end.
    quint32 Elec(int n) const { return PropGuid(1, 1, Id(1, QStringLiteral("phys[%1]").arg(n))); }
    // Its signals on the first processing module.
    static quint32 Raw(int n) { return SigGuid(1, 2, 1, quint32(n)); }
    static quint32 Lfp(int n) { return SigGuid(1, 2, 2, quint32(n)); }
    static quint32 Spike(int n) { return SigGuid(1, 2, 3 + quint32(n), 0); }
    static quint32 SpkPreview(int n) { return SigGuid(1, 2, 35 + quint32(n), 0); }

    // The instrument routes an output by itself, with a new time stamp.
    void Route(quint32 output, quint32 signal)
    {
        QByteArray pkt = Stored(output);
        ASSERT_GE(pkt.size(), 24);
        TestUtil::PutRouting(reinterpret_cast<quint8*>(pkt.data()), signal);
        reinterpret_cast<VexaPacketHeader*>(pkt.data())->time = ++mClock;
        Rewrite(pkt);
    }
    // The core process focuses a signal of a source.
    void Focus(quint32 source, quint32 signal = 0)
    {
        const quint8 bytes[8] = {quint8(signal >> 24), quint8(signal >> 16), quint8(signal >> 8), quint8(signal),
                                 quint8(source >> 24), quint8(source >> 16), quint8(source & 0xFF),
                                 quint8((source >> 8) & 0xFF)};
        CorvaneFocusRecord::Write(mCache->MasterW(), bytes);
    }

    quint32 mClock = 1000;
};

// The requests a table made, as (output, signal) pairs.
inline QList<QPair<quint32, quint32>> Requests(const QSignalSpy& spy, int from = 0)
{
    QList<QPair<quint32, quint32>> list;
    for (int i = from; i < spy.count(); ++i)
        list << qMakePair(spy.at(i).at(0).toUInt(), spy.at(i).at(1).toUInt());
    return list;
}

} // namespace RoutingTest
