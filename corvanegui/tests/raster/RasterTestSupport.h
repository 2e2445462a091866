// Helpers of the chart-recorder tests: the signal-set tests' full model in a
// catalog fixture (with its channel-map label edits), a signal set over it
// with nothing selected, and panels made on both.
#pragma once

#include "RasterProbePanel.h"
#include "SignalSetTestSupport.h"

#include <memory>

class RasterFullModel : public SignalSetTest
{
protected:
    void SetUp() override
    {
        SignalSetTest::SetUp();
        fx = mCache.get();
        set = std::make_unique<VexaSignalSet>(fx, VexaSignalSet::NoneSelected, QList<quint32>());
    }
    void TearDown() override
    {
        panel.reset();
        set.reset();
    }

    ProbePanel* MakePanel(QMap<QString, QVariant> settings = {})
    {
        panel = std::make_unique<ProbePanel>(fx, set.get(), false, nullptr, nullptr, settings);
        return panel.get();
    }
    const VexaSignalMetadata* Md(quint32 guid) const { return set->Signals().value(guid); }
    // Selects the signals in the set, so that the panel adds their lines.
    void Select(const QList<quint32>& guids)
    {
        for (quint32 g : guids)
            ASSERT_TRUE(set->SetSelected(g, true, true)) << std::hex << g;
    }
    // Raw (stream 1) and LFP (stream 2) signals of front-end channel i of
    // processing module 2, spike streams from 3.
    static quint32 Raw(int i) { return SigGuid(1, 2, 1, quint32(i)); }
    static quint32 Lfp(int i) { return SigGuid(1, 2, 2, quint32(i)); }
    static quint32 Spike(int i) { return SigGuid(1, 2, 3 + quint32(i), 0); }
    // Raw signals of channels 0 .. n-1.
    static QList<quint32> Raws(int n)
    {
        QList<quint32> guids;
        for (int i = 0; i < n; ++i)
            guids << Raw(i);
        return guids;
    }

    VexaCatalogFixture* fx = nullptr;
    std::unique_ptr<VexaSignalSet> set;
    std::unique_ptr<ProbePanel> panel;
};
