// What the stimulation benchmarks stand on: the stimulation model's catalogs
// with a pattern bank and a score on them, as the stimulation window holds
// them. A benchmark's scene derives from it and adds what it measures.
#pragma once

#include "StimPatternBank.h"
#include "StimScore.h"
#include "VexaCatalogFixture.h"

#include <QMap>
#include <QString>

#include <memory>

struct StimBenchScene
{
    // The model loaded and the bank and the score made on it; false, with
    // the reason in error, when the model does not load.
    bool LoadStimModel(QString* error)
    {
        if (!net.LoadModel(QStringLiteral("stim"), error))
            return false;
        bank = std::make_unique<StimPatternBank>(&net, steps);
        score = std::make_unique<StimScore>(&net, steps);
        return true;
    }

    VexaCatalogFixture net;
    QMap<QString, float> steps;
    std::unique_ptr<StimPatternBank> bank;
    std::unique_ptr<StimScore> score;
};
