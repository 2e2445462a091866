/*
 * Passes its construction parameters unchanged to StimPattern and adds no behaviour of its own.
 */
#include "SinePattern.h"

SinePattern::SinePattern(int maxCmds, float tickUsec, float timeB, float timeC, float ampStep,
                         float ampMax)
    : StimPattern(maxCmds, tickUsec, timeB, timeC, ampStep, ampMax)
{
}

SinePattern::~SinePattern() = default;
