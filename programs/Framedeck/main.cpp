// Framedeck ("Frame Deck"), the camera viewer (see window/FramedeckMain.h).
#include "FramedeckMain.h"

int main(int argc, char** argv)
{
    return FramedeckMain(argc, argv);
}
