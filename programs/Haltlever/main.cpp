// Haltlever, the stimulation kill switch (see window/Haltlever.h).
#include "CorvaneResources.h"
#include "Haltlever.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Before anything opens a descriptor.
    Haltlever::IgnoreLostOutput();
    QApplication app(argc, argv);
    qInitResources_CorvaneResources();
    // May end the process (no usable property id) before it returns.
    Haltlever window;
    window.show();
    return app.exec();
}
