// Wavelens ("Wave Lens"), the single-channel spike viewer (see
// window/WavelensMain.h).
#include "WavelensMain.h"

int main(int argc, char** argv)
{
    return WavelensMain(argc, argv);
}
