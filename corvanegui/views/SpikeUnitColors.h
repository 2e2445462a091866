// The colours of sorted units that the spike view and the hoop overlay
// share: entry 0 for unclassified spikes, entries 1 to 6 for units 1 to 6.
// The instrument may number more units than the table holds; those take
// entries 1 to 6 in turn, so that unit 7 looks like unit 1.
#pragma once

namespace SpikeUnitColors {

constexpr int TableSize = 7;

// RGBA; the spike view uses the first three.
extern const float DefaultUnitColors[TableSize][4];

// The entry of a unit: 0 for 0, 1 + (unit - 1) % 6 above.
int Entry(unsigned int unit);
const float* Default(unsigned int unit);

} // namespace SpikeUnitColors
