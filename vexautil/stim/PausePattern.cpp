/*
 * Forwards its arguments to StimPattern, fixing the last one at zero.
 */
#include "PausePattern.h"

PausePattern::PausePattern(int maxCmds, float tickUsec, float timeB, float timeC, float ampStep)
    : StimPattern(maxCmds, tickUsec, timeB, timeC, ampStep, 0.0f)
{
}

PausePattern::~PausePattern() = default;
