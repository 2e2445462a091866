/*
 * Gathers Unit Mosaic's name, icon, no-signals text and window factory into one value and hands it
 * to the shared viewer start-up, whose result becomes the program's exit value.
 */
#include "UnitmosaicMain.h"

#include "Unitmosaic.h"
#include "ViewerStartup.h"

ViewerProgram UnitmosaicProgram()
{
    ViewerProgram p;
    p.displayName = Unitmosaic::DisplayName;
    p.iconPath = QStringLiteral(":/apps/Unitmosaic/Unitmosaic.png");
    p.noSignalsText = Unitmosaic::NoSignalsText;
    p.makeWindow = [](const QString& name, const QString& path, const QStringList& args, quint64 pid) {
        return std::unique_ptr<AbstractCorvaneWindowApp>(new Unitmosaic(name, path, args, pid, nullptr));
    };
    return p;
}

int UnitmosaicMain(int& argc, char** argv)
{
    return RunViewerProgram(argc, argv, UnitmosaicProgram());
}
