// Pulsewright ("Pulse Wright Station"), the stimulation program (see
// window/PulsewrightMain.h).
#include "PulsewrightMain.h"

int main(int argc, char** argv)
{
    return PulsewrightMain(argc, argv);
}
