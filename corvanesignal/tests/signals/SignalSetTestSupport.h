// Helpers of the signal-set tests: the full simulator model in a catalog
// fixture, edits of its channels and streams as the instrument would make
// them, and GUID arithmetic.
#pragma once

#include "LookupTestSupport.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"

#include <gtest/gtest.h>

#include <memory>

inline quint32 SigGuid(quint32 p, quint32 m, quint32 s, quint32 i)
{
    return p << 24 | m << 16 | s << 8 | i;
}

// Signals of the full model: six front ends of 32 channels (one stream
// each; the wireless one's link-status channel is hidden), their processing
// modules (raw, LFP, 32 spike and 32 spike-preview streams; the wireless
// front end's previews are not listed), 16 analog inputs at two rates and 5
// digital inputs.
constexpr int kFullModelSignals = 6 * 32 + 5 * 4 * 32 + 3 * 32 + 2 * 16 + 5;

class SignalSetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        RegisterVexaMetatypes();
        RegisterSignalMetatypes();
        sModel = VexaCatalogFixture::Model(QStringLiteral("full"));
        ASSERT_TRUE(sModel);
    }
    static void TearDownTestSuite() { sModel.reset(); }
    void SetUp() override { Load(*sModel); }

    void Load(const SimModel& model)
    {
        mCache = std::make_unique<VexaCatalogFixture>();
        QString error;
        ASSERT_TRUE(mCache->LoadModel(model, &error)) << error.toStdString();
    }
    static quint16 Id(const SimModel& model, quint8 m, const QString& name)
    {
        const quint16 id = model.Processor(1)->Module(m)->names.value(name);
        EXPECT_NE(id, 0) << name.toStdString();
        return id;
    }
    static quint16 Id(quint8 m, const QString& name) { return Id(*sModel, m, name); }
    QByteArray StoredPkt(quint8 m, quint16 id) const { return Stored(*mCache, Guid(1, m, id)); }
    // A whole 128-byte text field: the label, zeros after it.
    static void PutLabel(QByteArray& pkt, int at, const QString& label)
    {
        TP::PutText(pkt, at, QString(kVexaLabelLen, QChar(0)), kVexaLabelLen);
        TP::PutText(pkt, at, label, kVexaLabelLen);
    }
    // The instrument changed a property: the catalog stores the new packet.
    void Rewrite(const QByteArray& pkt) { ASSERT_TRUE(mCache->RewriteProperty(pkt)); }
    // A channel-map label on physical channel idx of module m.
    void SetUserLabel(quint8 m, int idx, const QString& label)
    {
        QByteArray pkt = StoredPkt(m, Id(m, QStringLiteral("phys[%1]").arg(idx)));
        PutLabel(pkt, AT(VexaPhysicalChannelDesc, userLabel), label);
        Rewrite(pkt);
    }

    static SimModelPtr sModel;
    std::unique_ptr<VexaCatalogFixture> mCache;
};

inline SimModelPtr SignalSetTest::sModel;
