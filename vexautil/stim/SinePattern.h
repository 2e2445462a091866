// Pattern kind for a sinusoidal train. Only the shell exists: the kind
// implements none of the pattern operations, so no pattern of it is made.
#pragma once

#include "StimPattern.h"

class SinePattern : public StimPattern
{
public:
    SinePattern(int maxCmds, float tickUsec, float timeB, float timeC, float ampStep,
                float ampMax);
    ~SinePattern() override;
};
