// Pattern kind for a pause without current. Only the shell exists: the kind
// implements none of the pattern operations, so no pattern of it is made.
#pragma once

#include "StimPattern.h"

class PausePattern : public StimPattern
{
public:
    // A pause carries no current: its maximum amplitude is 0.
    PausePattern(int maxCmds, float tickUsec, float timeB, float timeC, float ampStep);
    ~PausePattern() override;
};
