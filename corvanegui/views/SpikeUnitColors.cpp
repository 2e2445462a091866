/*
 * Maps a unit number to a table row.
 */
#include "SpikeUnitColors.h"

namespace SpikeUnitColors {

const float DefaultUnitColors[TableSize][4] = {
    {1.0f, 1.0f, 1.0f, 0.5f},         {1.0f, 0.2f, 0.8f, 0.5f}, {1.0f, 220.0f / 255.0f, 0.0f, 0.5f},
    {0.0f, 200.0f / 255.0f, 0.0f, 0.5f}, {0.4f, 0.4f, 1.0f, 0.5f}, {1.0f, 0.7f, 0.3f, 0.5f},
    {0.0f, 1.0f, 0.0f, 0.5f},
};

int Entry(unsigned int unit)
{
    // Subtracting before the remainder reserves row 0 for unit 0: unit 6 gives 1 + 5 % 6 = 6, unit
    // 7 gives 1.
    return unit == 0 ? 0 : 1 + int((unit - 1) % (TableSize - 1));
}

const float* Default(unsigned int unit)
{
    return DefaultUnitColors[Entry(unit)];
}

} // namespace SpikeUnitColors
