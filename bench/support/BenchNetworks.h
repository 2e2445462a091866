// The instrument networks the GUI-thread benchmarks run on, as real shared
// memory from the tests' catalog fixture: the full model, plus copies of
// its first processing module to reach about 10,000 signals. Header only:
// a benchmark that includes it links vexa_cache_fixture.
#pragma once

#include "VexaCatalogFixture.h"

#include <memory>

// Copies that bring the full model to about 10,000 signals.
constexpr int kProcessingCopies = 73;

// The full model with that many copies of module 2 as modules 40 on.
inline std::unique_ptr<VexaCatalogFixture> FullModelWithCopies(int copies)
{
    VexaCatalogFixture::Options options;
    options.streamBufferMs = 50;  // many processing modules' rings stay small
    auto fx = std::make_unique<VexaCatalogFixture>(options);
    fx->LoadModel(QStringLiteral("full"));
    if (copies > 0) {
        const auto model = VexaCatalogFixture::EditableModel(QStringLiteral("full"));
        const SimModuleDef* processing = model->Processor(1)->Module(2);
        for (int i = 0; i < copies; ++i)
            fx->AddModule(1, quint8(40 + i), processing->props);
    }
    return fx;
}
