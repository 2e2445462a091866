// Argument of StimPattern::TypeID. It carries nothing; TypeID answers -1 when
// it is given none.
#pragma once

class PatternHelper
{
public:
    PatternHelper() = default;
};
