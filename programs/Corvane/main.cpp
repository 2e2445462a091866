// The main program Corvane.
#include "CorvaneGUI.h"

int main(int argc, char** argv)
{
    return CorvaneGUI::RunAsQtApplication(argc, argv);
}
