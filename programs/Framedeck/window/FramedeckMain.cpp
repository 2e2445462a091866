/*
 * Packs the program's start-up values and a window factory into one record, which the entry
 * function hands to the shared viewer start-up.
 */
#include "FramedeckMain.h"

#include "Framedeck.h"
#include "ViewerStartup.h"

ViewerProgram FramedeckProgram()
{
    ViewerProgram program;
    program.displayName = QString::fromUtf8(Framedeck::DisplayName);
    program.iconPath = QString::fromUtf8(Framedeck::IconPath);
    program.makeWindow = [](const QString& name, const QString& path, const QStringList& args, quint64 pid) {
        // Made without a parent, the window is owned by the returned pointer alone; a
        // CorvaneException from its constructor passes to the caller.
        return std::unique_ptr<AbstractCorvaneWindowApp>(new Framedeck(name, path, args, pid, nullptr));
    };
    program.holdBeforeIdentity = true;
    program.setTitle = true;
    program.errorExitCode = -1;
    return program;
}

int FramedeckMain(int& argc, char** argv)
{
    return RunViewerProgram(argc, argv, FramedeckProgram());
}
