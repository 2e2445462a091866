/*
 * Passes all its constructor arguments to StimPattern and adds no state.
 */
#include "MonoPattern.h"

MonoPattern::MonoPattern(int maxCmds, float tickUsec, float timeB, float timeC, float ampStep,
                         float ampMax)
    : StimPattern(maxCmds, tickUsec, timeB, timeC, ampStep, ampMax)
{
}

MonoPattern::~MonoPattern() = default;
