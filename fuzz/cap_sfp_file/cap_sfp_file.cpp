// Arbitrary bytes as an .sfp electrode position file for the cap viewer,
// whose electrodes are numbered from 1 as they are read.
#include "../CapViewerFuzz.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    CapFuzz::Init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return CapFuzz::RunPositionFile(".sfp", &CapViewer::LoadSfpFile, data, size);
}
