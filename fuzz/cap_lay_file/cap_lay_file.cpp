// Arbitrary bytes as a .lay electrode layout file for the cap viewer: the
// load must give a layout (never a crash or an undefined conversion), keep
// each electrode's own positive number, and paint and recolour cleanly.
#include "../CapViewerFuzz.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    CapFuzz::Init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = CapFuzz::WriteInput(".lay", data, size);
    ImpedanceColor::MapColorData colors = CapFuzz::Colors();
    CapViewer viewer(nullptr, nullptr, colors);
    CapFuzz::Check(viewer.LoadLayFile(path));
    CapFuzz::CheckCleared(viewer);
    for (const CapElectrodeInfo& e : viewer.Data().electrodes)
        CapFuzz::Check(e.id >= 1);
    CapFuzz::Exercise(viewer, colors);
    QFile::remove(path);
    return 0;
}
