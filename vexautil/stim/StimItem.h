// One channel with one pattern handle: the unit that stimulation containers
// hold and the player plays. The handle points to the slot in which a pattern
// bank or score keeps its pattern pointer, so a pattern put into the slot
// reaches every holder; the item never owns the pattern.
#pragma once

class StimPattern;

struct StimItem
{
    StimItem() = default;
    StimItem(unsigned int ch, StimPattern** handle) : channel(ch), pattern(handle) {}

    bool operator==(const StimItem& other) const;
    bool operator!=(const StimItem& other) const { return !(*this == other); }
    // By channel, then by the handle's address.
    bool operator<(const StimItem& other) const;

    unsigned int channel = 0;         // hardware address of the stimulation pin
    StimPattern** pattern = nullptr;  // handle, not owned
};
