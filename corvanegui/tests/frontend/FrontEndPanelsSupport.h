// Helpers of the fast-settle, wireless and stimulation-step panel tests:
// processor 1 of the full simulator model rebuilt from its own templates
// with the front ends a test names (label, part number, version text, which
// fast-settle properties it has), loaded into a catalog fixture; the
// acknowledging instrument of tests/support answers the panels' requests.
#pragma once

#include "Instrument.h"
#include "Screenshot.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"
#include "VexaPacket.h"
#include "VexaPropertyRecords.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace FePanels {

// Describes one front end for ModelWith. The constructor covers everything but exhaust, which a
// test sets on the finished object.
struct FrontEnd
{
    FrontEnd(quint8 id_, quint8 port_, quint8 slot_, QString label_ = QStringLiteral("garrit2+stim front end"),
             QString part_ = QStringLiteral("K70116"), QString version_ = QString(), bool fastSettle_ = true,
             bool trigger_ = true)
        : id(id_), port(port_), slot(slot_), label(label_), part(part_), version(version_), fastSettle(fastSettle_),
          trigger(trigger_)
    {
    }
    quint8 id;
    quint8 port;
    quint8 slot;
    QString label;
    QString part;
    QString version;  // hardware version text; empty: the template's
    bool fastSettle;
    // Counts only together with fastSettle: without that, ModelWith leaves the trigger out
    // whatever is set here.
    bool trigger;  // "Fast Settle Trigger" present
    bool exhaust = false;
};

inline QJsonObject FullModelJson()
{
    // When the file cannot be opened the test is marked failed but runs on, and the result is an
    // empty object.
    QFile file(TestUtil::SourcePath(QStringLiteral("simulator/models/full.json")));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The full model with processor 1 holding module 0 and the given front
// ends only (each an "fe32"), written into dir; null when it cannot load.
inline SimModelPtr ModelWith(const QList<FrontEnd>& frontEnds, const QTemporaryDir& dir)
{
    // Qt's JSON getters return copies, so each level taken out below is edited and then put back
    // into its parent, from the innermost item out to the model. Leaving out one of these steps
    // would lose the change.
    QJsonObject model = FullModelJson();
    // The trigger's descriptor gets its own switch, so that a front end can
    // lack it while keeping the other six.
    QJsonObject templates = model.value("templates").toObject();
    QJsonObject fe32 = templates.value("fe32").toObject();
    QJsonArray blocks = fe32.value("blocks").toArray();
    for (int b = 0; b < blocks.size(); ++b) {
        QJsonObject block = blocks.at(b).toObject();
        if (block.value("name").toString() != "scope")
            continue;
        QJsonArray items = block.value("items").toArray();
        for (int i = 0; i < items.size(); ++i) {
            QJsonObject it = items.at(i).toObject();
            if (it.value("label").toString() == "Fast Settle Trigger") {
                it.insert("when", "{fsTrig}");
                items.replace(i, it);
            }
        }
        block.insert("items", items);
        blocks.replace(b, block);
    }
    fe32.insert("blocks", blocks);
    QJsonObject vars = fe32.value("vars").toObject();
    // The default of 1 keeps the trigger for a module that does not set fsTrig itself.
    vars.insert("fsTrig", 1);
    fe32.insert("vars", vars);
    templates.insert("fe32", fe32);
    model.insert("templates", templates);

    QJsonArray processors = model.value("processors").toArray();
    QJsonObject processor = processors.at(0).toObject();
    // Starts with module 0; the front ends follow in the order given.
    QJsonArray modules{QJsonObject{{"template", "processor"}, {"id", 0}}};
    int n = 0;
    for (const FrontEnd& fe : frontEnds) {
        // Each front end takes the next 32 channels, so the bases are 0, 32, 64. The serial is the
        // id padded to four digits: id 3 gives "0003".
        QJsonObject m{{"template", "fe32"},
                      {"id", fe.id},
                      {"vars", QJsonObject{{"port", fe.port},
                                           {"slot", fe.slot},
                                           {"chanBase", 32 * n++},
                                           {"feLabel", fe.label},
                                           {"part", fe.part},
                                           {"serial", QStringLiteral("%1").arg(fe.id, 4, 10, QLatin1Char('0'))},
                                           {"exhaust", fe.exhaust ? 1 : 0},
                                           {"fastSettle", fe.fastSettle ? 1 : 0},
                                           {"fsTrig", fe.fastSettle && fe.trigger ? 1 : 0}}}};
        if (!fe.version.isEmpty())
            m.insert("hardwareVersion", fe.version);
        modules.append(m);
    }
    processor.insert("modules", modules);
    // The first processor of the full model becomes the only one; the others are dropped.
    processors = QJsonArray{processor};
    model.insert("processors", processors);
    // The name is fixed, so a second call with the same dir overwrites the earlier model.
    QFile out(dir.filePath(QStringLiteral("panels.json")));
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(model).toJson()) < 0)
        return nullptr;
    // Closing flushes the buffered text, which has to be on disk before the model is loaded by
    // file name.
    out.close();
    QString error;
    SimModelPtr loaded = VexaCatalogFixture::Model(out.fileName(), &error);
    EXPECT_TRUE(loaded) << error.toStdString();
    return loaded;
}

// Packs the processor into the top byte, the module into the next and the id into the low 16 bits:
// 1, 2, 5 gives 0x01020005. A larger id would run into the module's byte.
inline quint32 PropGuid(quint32 p, quint32 m, quint32 id)
{
    return p << 24 | m << 16 | id;
}

class Fixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        RegisterVexaMetatypes();
        qRegisterMetaType<UIntList>("UIntList");
    }

    // Processor 1 with these front ends; the instrument acknowledges.
    void Load(const QList<FrontEnd>& frontEnds)
    {
        // The model is kept because Id looks names up in it later.
        mModel = ModelWith(frontEnds, mDir);
        ASSERT_TRUE(mModel);
        LoadModel(*mModel);
    }
    // Replaces the cache and the instrument but not mModel, so Id and Guid go on using the names
    // of the model held there.
    void LoadModel(const SimModel& model)
    {
        // The instrument works on a plain pointer to the cache, so it has to go before the cache
        // it uses is replaced.
        mInstrument.reset();
        mCache = std::make_unique<VexaCatalogFixture>();
        QString error;
        ASSERT_TRUE(mCache->LoadModel(model, &error)) << error.toStdString();
        mInstrument = std::make_unique<Instrument>(mCache.get());
    }

    quint16 Id(quint8 m, const QString& name) const
    {
        // An unknown name yields 0, which therefore counts as missing and fails the test. Module m
        // has to exist in the model.
        const quint16 id = mModel->Processor(1)->Module(m)->names.value(name);
        EXPECT_NE(id, 0) << name.toStdString();
        return id;
    }
    quint32 Guid(quint8 m, const QString& name) const { return PropGuid(1, m, Id(m, name)); }

    QByteArray Stored(quint32 propGuid) const
    {
        // The buffer takes the largest possible packet and is then cut to the length its header
        // gives. An unknown property comes back as an empty array.
        QByteArray pkt(kVexaMaxPacketBytes, '\0');
        if (!mCache->PropPkt(propGuid, reinterpret_cast<unsigned char*>(pkt.data())))
            return QByteArray();
        pkt.resize(VexaPacketBytes(reinterpret_cast<const VexaPacketHeader*>(pkt.constData())));
        return pkt;
    }
    // The instrument changes a property by itself (value bytes from byte 16).
    template <typename T>
    void SetValue(quint32 propGuid, T value, int at = kVexaValueOffset)
    {
        // A missing property gives an empty packet, which the size check below stops before
        // anything is copied.
        QByteArray pkt = Stored(propGuid);
        ASSERT_GE(pkt.size(), at + int(sizeof(T)));
        std::memcpy(pkt.data() + at, &value, sizeof(T));
        // Each change gets a new stamp, 1001 for the first, stored little-endian in bytes 4 to 7.
        qToLittleEndian<quint32>(++mClock, pkt.data() + 4);
        ASSERT_TRUE(mCache->RewriteProperty(pkt));
    }
    void SetFlags(quint32 propGuid, quint16 flags)
    {
        // Changes only the two flag bytes; unlike SetValue, it leaves the stamp as it was.
        QByteArray pkt = Stored(propGuid);
        ASSERT_GE(pkt.size(), kVexaValueOffset);
        std::memcpy(pkt.data() + kVexaPropertyOffset + 2, &flags, 2);
        ASSERT_TRUE(mCache->RewriteProperty(pkt));
    }
    template <typename T>
    T Value(quint32 propGuid, int at = kVexaValueOffset) const
    {
        const QByteArray pkt = Stored(propGuid);
        // A missing property or a packet too short for T gives a zero value without failing the
        // test.
        T v{};
        if (pkt.size() >= at + int(sizeof(T)))
            std::memcpy(&v, pkt.constData() + at, sizeof(T));
        return v;
    }
    // The requests for one property, in order.
    QList<QByteArray> RequestsFor(quint32 propGuid) const
    {
        QList<QByteArray> list;
        for (const QByteArray& r : qAsConst(mInstrument->requests))
            if (Instrument::Target(r) == propGuid)
                list << r;
        return list;
    }

    // Holds the generated model file, and is removed with its contents when the fixture is
    // destroyed.
    QTemporaryDir mDir;
    SimModelPtr mModel;
    std::unique_ptr<VexaCatalogFixture> mCache;
    // Declared after mCache so that it is destroyed first, while the cache it points to still
    // exists.
    std::unique_ptr<Instrument> mInstrument;
    quint32 mClock = 1000;
};

} // namespace FePanels
