#include "StimItem.h"

#include <functional>

bool StimItem::operator==(const StimItem& other) const
{
    return channel == other.channel && pattern == other.pattern;
}

bool StimItem::operator<(const StimItem& other) const
{
    if (channel != other.channel)
        return channel < other.channel;
    // std::less gives a total order on unrelated pointers, which < does not.
    return std::less<StimPattern**>()(pattern, other.pattern);
}
