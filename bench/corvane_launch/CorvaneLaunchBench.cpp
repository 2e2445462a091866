// How long the main program takes from its launch to its window being shown
// (targets: under 1 s, and at most twice the baseline), against a trivial Qt
// program that shows an empty main window of the same size, launched the
// same way in the same run.
//
// Each launch runs in a network and IPC namespace of its own when the machine
// allows one, so that Corvane's fixed ports and shared memory never meet
// another Corvane; without a display the benchmark starts its own Xvfb.
// "Shown" is the window mapped and painted, not merely asked to show: each
// program prints its line once the first paint of its window after the first
// expose has finished (Corvane's log line at the "-d 3" level, the empty
// window a line of its own). The time to the first launch in a new home
// folder (which copies the sample data) is left out: every measured launch
// finds its files in place.
#include "BenchChild.h"
#include "BenchRun.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kEmptyWindowArg[] = "--empty-window";
const QByteArray kCorvaneShown = "CorvaneGUI window shown";
const QByteArray kEmptyShown = "empty window shown";
const int kLaunchTimeoutMs = 60000;

bool gNamespaces = false;
QTemporaryDir* gHome = nullptr;

// Prints the marker once the window's first paint has finished: a paint
// happens only once the window is exposed, and the queued call runs after the
// whole repaint, children and flush included.
class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this,
                [] {
                    std::printf("%s\n", kEmptyShown.constData());
                    std::fflush(stdout);
                },
                Qt::QueuedConnection);
        }
        return false;
    }
};

// The baseline program: this binary with kEmptyWindowArg.
int EmptyWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("empty"));
    window.resize(1100, 550);
    FirstPaint painted;
    window.installEventFilter(&painted);
    window.show();
    return app.exec();
}

QProcessEnvironment Environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), gHome->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), gHome->path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

// Launches the program and returns the milliseconds until the marker
// appears on its output, or -1; the program is ended either way.
double LaunchMs(const QString& program, const QStringList& args, const QByteArray& marker)
{
    BenchChildProcess process;
    process.setProcessEnvironment(Environment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    QString command = program;
    QStringList arguments = args;
    if (gNamespaces) {
        command = QStringLiteral("unshare");
        arguments = QStringList{"--net", "--ipc", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\"", program} + args;
    }
    QElapsedTimer timer;
    timer.start();
    process.start(command, arguments);
    double ms = -1;
    QByteArray seen;
    while (timer.elapsed() < kLaunchTimeoutMs) {
        if (!process.waitForReadyRead(50)) {
            if (process.state() == QProcess::NotRunning)
                break;
            continue;
        }
        seen += process.readAll();
        if (seen.contains(marker)) {
            ms = double(timer.nsecsElapsed()) / 1e6;
            break;
        }
        // Keep only a tail long enough to hold a marker cut in two.
        seen = seen.right(256);
    }
    if (ms < 0)
        std::fprintf(stderr, "no marker; last output: %s\n", seen.right(2000).constData());
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return ms;
}

QString CorvanePath()
{
    // The build's applications folder, beside bin/ where this program is.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../apps/Corvane.app/Contents/MacOS/Corvane");
}

void Measure(benchmark::State& state, const QString& program, const QStringList& args, const QByteArray& marker)
{
    // One launch first, so that every measured one finds the same home.
    if (LaunchMs(program, args, marker) < 0) {
        state.SkipWithError("the program did not show its window");
        return;
    }
    for (auto _ : state) {
        const double ms = LaunchMs(program, args, marker);
        if (ms < 0) {
            state.SkipWithError("the program did not show its window");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}

void BM_CorvaneLaunchToWindow(benchmark::State& state)
{
    Measure(state, CorvanePath(), {"-d", "3"}, kCorvaneShown);
}

void BM_EmptyQtWindowLaunch(benchmark::State& state)
{
    Measure(state, QCoreApplication::applicationFilePath(), {QLatin1String(kEmptyWindowArg)}, kEmptyShown);
}

BENCHMARK(BM_CorvaneLaunchToWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyQtWindowLaunch)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Keeps every repetition's mean launch time (ms) per subject; the ratio is
// taken between the medians, so that one launch the machine stalled moves
// neither side.
class LaunchReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0)
                continue;
            times[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
        }
    }
    // The median of a subject's repetitions, or -1 when it has none.
    double Median(const std::string& name) const
    {
        const auto it = times.find(name);
        if (it == times.end() || it->second.empty())
            return -1;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    std::map<std::string, std::vector<double>> times;
};

// An X display of our own when there is none.
class OwnDisplay
{
public:
    OwnDisplay()
    {
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        for (int n = 200; n < 260; ++n) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
                || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            mXvfb.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), "-screen", "0", "1920x1080x24",
                                                 "-nolisten", "tcp", "+extension", "GLX"});
            QElapsedTimer t;
            t.start();
            while (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) && t.elapsed() < 10000)
                QThread::msleep(20);
            qputenv("DISPLAY", QStringLiteral(":%1").arg(n).toLatin1());
            return;
        }
    }
    ~OwnDisplay()
    {
        if (mXvfb.state() != QProcess::NotRunning) {
            mXvfb.terminate();
            mXvfb.waitForFinished(5000);
        }
    }

private:
    BenchChildProcess mXvfb;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], kEmptyWindowArg) == 0)
        return EmptyWindow(argc, argv);

    QCoreApplication app(argc, argv);
    OwnDisplay display;
    QTemporaryDir home;
    gHome = &home;
    gNamespaces = QProcess::execute(QStringLiteral("unshare"), {"--net", "--ipc", "true"}) == 0;

    // Nine interleaved repetitions of each unless told otherwise: enough for
    // a median that a stalled repetition does not move.
    static char repetitions[] = "--benchmark_repetitions=9";
    LaunchReporter reporter;
    RunBenchmarksInterleaved(argc, argv, &reporter, {{repetitions, "benchmark_repetitions"}});

    const double corvane = reporter.Median("BM_CorvaneLaunchToWindow");
    const double empty = reporter.Median("BM_EmptyQtWindowLaunch");
    const size_t reps = reporter.times["BM_CorvaneLaunchToWindow"].size();
    if (corvane > 0)
        std::printf("\nCorvane, launch to window shown: %.0f ms, median of %zu repetitions (target under 1000 ms)%s\n",
                    corvane, reps, corvane < 1000 ? "  (target met)" : "  (over target)");
    if (corvane > 0 && empty > 0)
        std::printf("baseline, empty Qt main window: %.0f ms; Corvane / baseline = %.2f (target at most 2)\n", empty,
                    corvane / empty);
    benchmark::Shutdown();
    return 0;
}
