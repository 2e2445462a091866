// The window of the test application: the application window base with an
// empty work area, whose close answer and restart request come from the
// command line, and which can crash or stop its GUI thread on a timer.
#pragma once

#include "AbstractCorvaneWindowApp.h"

class TestAppWindow : public AbstractCorvaneWindowApp
{
    Q_OBJECT
public:
    struct Options
    {
        bool refuseClose = false;
        bool restart = false;
        QString crash;         // "segv", "abort", "fpe" or empty
        int crashAfterMs = 0;
        int silentAfterMs = -1;  // < 0: never
        int silentForMs = 600000;
        // >= 0: a close ends the process (exit code 0) before its closed
        // notice, which a child sends this long after: the notice as a
        // loaded machine hands it on late.
        int lateClosedNoticeMs = -1;
        // >= 0: the window closes itself this long after the start, as a
        // user closes it.
        int closeAfterMs = -1;
    };

    TestAppWindow(const Options& options, QStringList args);

protected:
    void Update() override {}
    bool AcceptCloseRequest() override;
    bool HandleConfigReq(VexaConfigPacket*) override { return false; }
    bool HandleConfigAck(VexaConfigPacket*) override { return false; }
    QString AppVersion() override { return QStringLiteral("1.0"); }

private:
    void Crash();
    void GoSilent();
    [[noreturn]] void EndBeforeTheClosedNotice();

    Options mOptions;
};
