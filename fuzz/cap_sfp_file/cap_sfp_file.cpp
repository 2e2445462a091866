// Arbitrary bytes as an .sfp electrode position file for the cap viewer:
// the load must give a layout (never a crash or an undefined conversion),
// number its electrodes from 1, and paint and recolour cleanly.
#include "../CapViewerFuzz.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    CapFuzz::Init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = CapFuzz::WriteInput(".sfp", data, size);
    ImpedanceColor::MapColorData colors = CapFuzz::Colors();
    CapViewer viewer(nullptr, nullptr, colors);
    CapFuzz::Check(viewer.LoadSfpFile(path));
    CapFuzz::CheckCleared(viewer);
    for (const CapElectrodeInfo& e : viewer.Data().electrodes)
        CapFuzz::Check(e.id >= 1);
    CapFuzz::Exercise(viewer, colors);
    QFile::remove(path);
    return 0;
}
