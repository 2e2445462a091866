// Pattern kind for a monophasic train. Only the shell exists: the kind
// implements none of the pattern operations, so no pattern of it is made.
#pragma once

#include "StimPattern.h"

class MonoPattern : public StimPattern
{
public:
    MonoPattern(int maxCmds, float tickUsec, float timeB, float timeC, float ampStep,
                float ampMax);
    ~MonoPattern() override;
};
