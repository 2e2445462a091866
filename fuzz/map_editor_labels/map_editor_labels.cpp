// Arbitrary bytes as a channel's "User Specified Label" (the 128-byte field,
// read up to its first NUL), through the channel-map editor's reading, its
// apply text and its map-file line. A label whose name holds no blank reads
// back from its apply text with the same name, view coordinates and row.
#include "CorvaneConfigureMapping.h"

#include <QString>

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const int n = int(strnlen(text, size < 128 ? size : 128));
    using Record = CorvaneConfigureMapping::ConfigureMapData;
    Record r;
    r.order = 1000;
    r.guid = 0x01010203u;
    CorvaneConfigureMapping::ParseUserLabel(QString::fromLatin1(text, n), r);
    r.inputLabel = r.viewCoords;  // any label form, input prefixes included
    (void)CorvaneConfigureMapping::BuildMapOutputLine(r);

    const QString applied = CorvaneConfigureMapping::BuildLabelText(r, 7);
    if (!r.mapName.isEmpty() && !r.mapName.contains(QLatin1Char(' '))) {
        Record back;
        CorvaneConfigureMapping::ParseUserLabel(applied, back);
        if (back.mapName != r.mapName || back.viewCoords != r.viewCoords || back.order != 7 ||
            back.headOptions != (r.mapX.isEmpty() ? QString() : r.headOptions))
            __builtin_trap();
    }
    return 0;
}
