/*
 * Fills in the start-up values for this viewer, among them a factory that returns each new
 * parentless window in a unique_ptr, and passes them with the command line to RunViewerProgram(),
 * whose result is returned.
 */
#include "WavelensMain.h"

#include "ViewerStartup.h"
#include "Wavelens.h"

ViewerProgram WavelensProgram()
{
    ViewerProgram p;
    p.displayName = Wavelens::DisplayName;
    p.iconPath = QStringLiteral(":/apps/Wavelens/Wavelens.png");
    p.noSignalsText = Wavelens::NoSignalsText;
    p.setTitle = true;
    p.filterAppEvents = true;
    p.makeWindow = [](const QString& name, const QString& path, const QStringList& args, quint64 pid) {
        return std::unique_ptr<AbstractCorvaneWindowApp>(new Wavelens(name, path, args, pid, nullptr));
    };
    return p;
}

int WavelensMain(int& argc, char** argv)
{
    return RunViewerProgram(argc, argv, WavelensProgram());
}
