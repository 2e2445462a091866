// Impedance ("Ohm Sentry"), the impedance measurement program (see
// window/ImpedanceMain.h).
#include "ImpedanceMain.h"

int main(int argc, char** argv)
{
    return ImpedanceMain(argc, argv);
}
