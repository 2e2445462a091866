// A main program that restarts itself after a hardware change, for the
// restart test: it builds the server, the core and the main window as the
// program does, answers the hardware-change box with "Restart" through a
// scripted prompt, tears down and relaunches with the stored arguments.
// Each run appends "<pid> <arguments>" to the file named by
// CORVANE_RESTART_RECORD; the run that finds CORVANE_RESTART_RUNS lines
// there ends at once, so the chain stops.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include "CorvaneCore.h"
#include "CorvaneFunctions.h"
#include "CorvaneGUI.h"
#include "CorvaneScriptedPrompt.h"
#include "CorvaneTonePlayer.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaServer.h"

namespace {

// The window's protected slot, as the core's signal reaches it.
class RestartWindow : public CorvaneGUI
{
public:
    using CorvaneGUI::CorvaneGUI;
    void HardwareChanged() { OnHardwareChanged(1); }
};

int Record(const QString& path, const QStringList& args)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text))
        return -1;
    f.write(QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationPid()).arg(args.join(QLatin1Char(' '))).toUtf8());
    f.close();
    f.open(QIODevice::ReadOnly | QIODevice::Text);
    return f.readAll().count('\n');
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString record = qEnvironmentVariable("CORVANE_RESTART_RECORD");
    const int runs = qEnvironmentVariableIntValue("CORVANE_RESTART_RUNS");
    const int run = Record(record, app.arguments().mid(1));
    if (run < 0 || run >= runs)
        return run < 0 ? 1 : 0;

    InitAppGlobals(0, 0);
    RegisterCorvaneMetatypes();
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    CorvaneSilentTonePlayer tones;
    CorvaneTonePlayer::SetCurrent(&tones);
    prompt.AnswerWith([](QDialog* d) {
        auto* box = qobject_cast<QMessageBox*>(d);
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("Restart"))
                b->click();
        return box->result();
    });

    QSettings settings(record + QStringLiteral(".ini"), QSettings::IniFormat);
    VexaLogger logger(QStringLiteral("restartchild"), nullptr, VexaLogger::mBaseClientPort);
    auto* server = new VexaServer(&logger);
    server->SetVexaID(150);
    auto* core = new CorvaneCore(server, &settings);
    core->Start();
    int result = 1;
    {
        RestartWindow window(core, &settings);
        window.show();
        QTimer::singleShot(0, &window, &RestartWindow::HardwareChanged);
        result = app.exec();
    }
    core->Stop();
    delete core;
    delete server;
    RelaunchCorvane();
    CorvaneTonePlayer::SetCurrent(nullptr);
    return result;
}
