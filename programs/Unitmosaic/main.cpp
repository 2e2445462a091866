// Unitmosaic ("Unit Mosaic"), the grid of spike views (see
// window/UnitmosaicMain.h).
#include "UnitmosaicMain.h"

int main(int argc, char** argv)
{
    return UnitmosaicMain(argc, argv);
}
