// "Pulse Wright Station" as a user leaves it while it stimulates: the real
// window in a process of its own, with an endless pattern on the
// stimulation model's channel A2 pin 1 put into the score and the score
// played at once, so that the build's Haltlever runs beside it as the
// window starts it. The tests of what a killed or hanging stimulation
// program leaves behind start it (or have the core start it) and then kill
// or stop it.
//
// Arguments as the core gives the program: the identity and
// "SETTINGS_FILE=". Prints "playing <kill switch pid>" once the score plays
// and the switch runs, and before it what held the play back. Boxes are
// answered at once and listed on standard error at the end: nothing waits
// for a user.
#include "CorvaneAppCore.h"
#include "CorvaneException.h"
#include "CorvaneFunctions.h"
#include "CorvaneResources.h"
#include "CorvaneScriptedPrompt.h"
#include "CorvaneStartup.h"
#include "StimPattern.h"
#include "StimPatternBank.h"
#include "StimPlayer.h"
#include "StimScore.h"
#include "StimUI.h"
#include "TestUtil.h"
#include "VexaGlobals.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cfloat>
#include <cstdio>
#include <memory>

namespace {

// The stimulation model's A2 front end (1 uA steps), pin 1.
constexpr unsigned int kChannel = 1u << 24 | 0u << 16 | 1u << 8 | 1u;
// A play whose switch-on the instrument answered late is refused; it is
// tried again as a user would.
constexpr int kPlayTries = 5;
constexpr int kTickMs = 100;
constexpr int kWindowTries = 100;

// A line on standard output, where the starting test reads.
void Say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    SetApplicationStyle(app);
    qInitResources_CorvaneResources();
    RegisterCorvaneMetatypes();
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    QStringList args = QApplication::arguments();
    InitAppGlobals(CorvaneAppCore::AppIdFromArgs(args), CorvaneAppCore::CorvaneTimeFromArgs(args));
    args << QStringLiteral("APP_START_TIME=%1").arg(gAppStartUTC);

    // The build's program path: its kill switch is the build's Haltlever.
    // A window's cache holds only the processors running as it is made: one
    // made while a starved host showed the processor unresponsive for a
    // moment has no channel to stimulate and never will, so it is made
    // again, as a user would open the program again.
    std::unique_ptr<StimUI> window;
    StimPattern** pattern = nullptr;
    for (int attempt = 0; attempt < kWindowTries && !pattern; ++attempt) {
        if (attempt > 0) {
            window.reset();
            QTest::qWait(kTickMs);
        }
        try {
            window = std::make_unique<StimUI>(StimUI::DisplayName, TestUtil::AppPath(QStringLiteral("Pulsewright")),
                                              args, quint64(QCoreApplication::applicationPid()));
        } catch (const CorvaneException& e) {
            Say(QStringLiteral("no window (window %1): %2").arg(attempt + 1).arg(e.Messages().join(QLatin1Char('|'))));
            continue;
        }
        pattern = window->Bank()->New(kChannel, Stim::TypeBiPhasic, false);
        if (!pattern || !*pattern) {
            pattern = nullptr;
            Say(QStringLiteral("no pattern for the channel (window %1)").arg(attempt + 1));
        }
    }
    if (!pattern)
        return 2;
    window->setWindowTitle(StimUI::DisplayName);
    window->show();
    (*pattern)->SetPeriod(10.0f);
    (*pattern)->SetTrainLength(FLT_MAX);
    window->Score()->Add(kChannel, pattern, false);

    int tries = 0;
    bool told = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        StimPlayer* player = window->Player();
        if (!player->ScoreIsPlaying()) {
            if (player->isRunning() || tries == kPlayTries)
                return;
            ++tries;
            QStringList errs;
            if (!(player->Play(window->Score(), errs, 1, {}) > 0.0f))
                Say(QStringLiteral("play refused: ") + errs.join(QLatin1Char('|')));
            return;
        }
        QProcess* killSwitch = window->KillSwitchProcess();
        if (!told && killSwitch && killSwitch->state() == QProcess::Running) {
            Say(QStringLiteral("playing %1").arg(killSwitch->processId()));
            told = true;
        }
    });
    tick.start(kTickMs);
    const int code = QApplication::exec();
    for (const CorvaneScriptedPrompt::Question& q : prompt.Questions())
        std::fprintf(stderr, "box: %s | %s | %s\n", qPrintable(q.title), qPrintable(q.text), qPrintable(q.detailed));
    return code;
}
