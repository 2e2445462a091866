// Helpers of the chart-recorder tests: the full simulator model in a catalog
// fixture with its signal set, channel-map labels written as the instrument
// stores them, and panels made on both.
#pragma once

#include "LookupTestSupport.h"
#include "RasterProbePanel.h"
#include "VexaSignalSet.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

inline quint32 Guid4(quint32 p, quint32 m, quint32 s, quint32 i)
{
    return p << 24 | m << 16 | s << 8 | i;
}

// The full model's catalog, a signal set over it (nothing selected) and
// panels made on both.
class RasterFullModel : public ::testing::Test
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

    void SetUp() override
    {
        fx = std::make_unique<VexaCatalogFixture>();
        QString error;
        ASSERT_TRUE(fx->LoadModel(*sModel, &error)) << error.toStdString();
        set = std::make_unique<VexaSignalSet>(fx.get(), VexaSignalSet::NoneSelected, QList<quint32>());
    }
    void TearDown() override
    {
        panel.reset();
        set.reset();
    }

    ProbePanel* MakePanel(QMap<QString, QVariant> settings = {})
    {
        panel = std::make_unique<ProbePanel>(fx.get(), set.get(), false, nullptr, nullptr, settings);
        return panel.get();
    }
    const VexaSignalMetadata* Md(quint32 guid) const { return set->Signals().value(guid); }
    // Selects the signals in the set, so that the panel adds their lines.
    void Select(const QList<quint32>& guids)
    {
        for (quint32 g : guids)
            ASSERT_TRUE(set->SetSelected(g, true, true)) << std::hex << g;
    }
    // A channel-map label on physical channel idx of module m, as the
    // instrument stores it; the set follows at its next pass.
    void SetUserLabel(quint8 m, int idx, const QString& label)
    {
        const quint16 id = sModel->Processor(1)->Module(m)->names.value(QStringLiteral("phys[%1]").arg(idx));
        ASSERT_NE(id, 0);
        QByteArray pkt = Stored(*fx, quint32(1) << 24 | quint32(m) << 16 | id);
        ASSERT_FALSE(pkt.isEmpty());
        TP::PutText(pkt, AT(VexaPhysicalChannelDesc, userLabel), QString(kVexaLabelLen, QChar(0)), kVexaLabelLen);
        TP::PutText(pkt, AT(VexaPhysicalChannelDesc, userLabel), label, kVexaLabelLen);
        ASSERT_TRUE(fx->RewriteProperty(pkt));
    }
    // Raw (stream 1) and LFP (stream 2) signals of front-end channel i of
    // processing module 2, spike streams from 3.
    static quint32 Raw(int i) { return Guid4(1, 2, 1, quint32(i)); }
    static quint32 Lfp(int i) { return Guid4(1, 2, 2, quint32(i)); }
    static quint32 Spike(int i) { return Guid4(1, 2, 3 + quint32(i), 0); }

    static SimModelPtr sModel;
    std::unique_ptr<VexaCatalogFixture> fx;
    std::unique_ptr<VexaSignalSet> set;
    std::unique_ptr<ProbePanel> panel;
};

inline SimModelPtr RasterFullModel::sModel;
