// Patterns as the stimulation engine makes them, and a plain pattern kind
// without repair for the behaviour of the base class.
#pragma once

#include "RizavPattern.h"
#include "StimPattern.h"

#include <memory>
#include <vector>

namespace TestPatterns {

constexpr float Tick = 33.333332f;
constexpr float Subtick = 1.0417f;

// A biphasic pattern made as the engine makes one: charge-balance mode 1.
inline std::unique_ptr<RizavPattern> Rizav(float step = 1.0f, int maxCmds = 248,
                                           float ampMax = 127.0f, int mode = 1)
{
    return std::make_unique<RizavPattern>(maxCmds, Tick, Tick, Subtick, step, mode, ampMax);
}

// The base class with the kind's hooks reduced to plain validation.
class PlainPattern : public StimPattern
{
public:
    explicit PlainPattern(int maxCmds = 248, float step = 1.0f, float ampMax = 127.0f)
        : StimPattern(maxCmds, Tick, Tick, Subtick, step, ampMax)
    {
    }
    float SetPeriod(float) override { return Period(); }
    void Defaults() override {}
    bool PhaseCountFixed() const override { return false; }
    bool AutoAdjustEnabled() const override { return false; }
    bool AdjustPhases(const std::vector<phase>&, std::vector<phase>& proposed,
                      int maxWords) override
    {
        return PhasesValid(proposed, maxWords);
    }
};

using Phases = std::vector<StimPattern::phase>;

inline Phases Lengths(std::vector<float> lens, std::vector<float> amps)
{
    Phases out;
    for (size_t i = 0; i < lens.size(); ++i)
        out.push_back({lens[i], amps[i]});
    return out;
}

} // namespace TestPatterns
