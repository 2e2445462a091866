// Arbitrary bytes as a .lay electrode layout file for the cap viewer,
// whose electrodes keep their own positive numbers.
#include "../CapViewerFuzz.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    CapFuzz::Init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return CapFuzz::RunPositionFile(".lay", &CapViewer::LoadLayFile, data, size);
}
