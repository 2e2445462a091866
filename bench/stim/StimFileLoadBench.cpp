// Stimulation configuration files of 2,000, 20,000 and 200,000 pattern lines
// (a tenth of them in the score as well), on the stimulation model's five
// front ends with a step, loaded by the configuration file browser as the
// stimulation program loads them: the file read and cut into sections, the
// front ends checked, a trial load and the load into the window's bank and
// score. The baseline is the same file read and each of its pattern lines
// parsed into a pattern, the work no load can leave out. The time per line
// of each size is printed, with its ratio to the smallest file's and to the
// baseline's: a load that is linear in the file keeps the first ratio near 1.
#include "BenchRun.h"
#include "CorvanePrompt.h"
#include "CorvaneScriptedPrompt.h"
#include "RizavPattern.h"
#include "StimBenchScene.h"
#include "StimFileBrowser.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"
#include "VexaHardwareAddress.h"
#include "VexaLogger.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const int kSizes[] = {2000, 20000, 200000};

// The front ends of the stimulation model whose step the instrument reports
// (processor 1: A-2, B-1, A-3, A-4, B-2), 32 pins each.
const quint32 kFrontEnds[] = {1u << 24 | 0u << 16 | 1u << 8, 1u << 24 | 1u << 16 | 0u << 8,
                              1u << 24 | 0u << 16 | 2u << 8, 1u << 24 | 0u << 16 | 3u << 8,
                              1u << 24 | 1u << 16 | 1u << 8};

struct Scene : StimBenchScene
{
    std::unique_ptr<StimFileBrowser> browser;
    QTemporaryDir dir;
    std::map<int, QString> files;
    CorvaneScriptedPrompt prompt;
};
Scene* gScene = nullptr;

// A line of three steps of the front end's current.
QString Body(int i, float step)
{
    // Widths and gaps that the ticks time, a different one now and then.
    const int width = 100 + 50 * (i % 3);
    const int gap = 50 + 10 * (i % 5);
    const int rest = 100000 - 2 * width - gap;
    const QString amp = QString::number(3.0 * double(step), 'f', 6);
    return QStringLiteral("Bi-Phasic:(0.000000,0.000000)(%1.000000,-%4)(%2.000000,0.000000)(%1.000000,"
                          "%4)(0.000000,0.000000)(%3.000000,0.000000):DurationMsec=[1000.000000]:"
                          "ChargeBalanceIdx=[1]")
        .arg(width)
        .arg(gap)
        .arg(rest)
        .arg(amp);
}

// A file of n pattern lines spread over the channels, every tenth also in
// the score.
QString WriteFile(Scene& s, int n)
{
    std::vector<unsigned int> channels;
    for (quint32 fe : kFrontEnds)
        for (unsigned int pin = 1; pin <= 32; ++pin)
            channels.push_back(fe | pin);
    const int perChannel = (n + int(channels.size()) - 1) / int(channels.size());
    QString bank;
    QString score;
    int written = 0;
    for (unsigned int channel : channels) {
        if (written == n)
            break;
        const QString header = QStringLiteral("\n#####\nChannel{%1} ## %2 ##\n")
                                   .arg(channel)
                                   .arg(VexaHardwareAddress::ToString(channel, true));
        QString scoreLines;
        bank += header;
        for (int k = 0; k < perChannel && written < n; ++k, ++written) {
            const QString line =
                QStringLiteral("Pattern[%1]: %2\n").arg(k).arg(Body(written, s.net.FrontEndStimStep(channel & ~0xFFu)));
            bank += line;
            if (written % 10 == 0)
                scoreLines += line;
        }
        if (!scoreLines.isEmpty())
            score += header + scoreLines;
    }
    const QString path = s.dir.filePath(QStringLiteral("lines-%1.stm").arg(n));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return QString();
    QTextStream out(&file);
    out << "[SchemaVersion]\n2\n[StimHardwareStepSizes]\n"
        << s.browser->StimHwStepInfo() << "\n\n[StimPatternBank]\n"
        << bank << "\n\n[StimScore]\n"
        << score;
    return path;
}

bool Build(Scene& s)
{
    QString error;
    if (!s.LoadStimModel(&error)) {
        std::fprintf(stderr, "model: %s\n", qPrintable(error));
        return false;
    }
    QMap<QString, QVariant> settings;
    settings.insert(StimFileBrowser::Key_LastFilePath, s.dir.path());
    s.browser = std::make_unique<StimFileBrowser>(&s.net, s.bank.get(), s.score.get(), nullptr, settings);
    for (int n : kSizes) {
        s.files[n] = WriteFile(s, n);
        if (s.files[n].isEmpty())
            return false;
    }
    return true;
}

// The subject: the browser's load, as the user's Load button runs it.
void BM_Load(benchmark::State& state)
{
    Scene& s = *gScene;
    const int n = int(state.range(0));
    for (auto _ : state) {
        // The patterns of the load before let go outside the time.
        state.PauseTiming();
        s.score->Clear(false);
        s.bank->Clear(false);
        state.ResumeTiming();
        const int asked = s.prompt.Count();
        if (!s.browser->Load(s.files[n]) || s.bank->PatternCount() != n) {
            // What the load said, for the one who reads the run.
            const QString why = s.prompt.Count() > asked
                                    ? s.prompt.Last().text + QLatin1Char(' ') + s.prompt.Last().detailed
                                    : QStringLiteral("%1 patterns").arg(s.bank->PatternCount());
            std::fprintf(stderr, "%s\n", qPrintable(why.left(600)));
            state.SkipWithError("the file did not load whole");
            break;
        }
    }
    state.counters["lines"] = n;
    state.SetItemsProcessed(state.iterations() * n);
}

// The baseline: the same file read and each pattern line parsed.
void BM_ReadAndParse(benchmark::State& state)
{
    Scene& s = *gScene;
    const int n = int(state.range(0));
    RizavPattern pattern(248, 33.333332f, 33.333332f, 1.0417f, 1.0f, 1, 15000.0f);
    for (auto _ : state) {
        QFile file(s.files[n]);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            state.SkipWithError("cannot read the file");
            break;
        }
        const QString text = QTextStream(&file).readAll();
        int parsed = 0;
        for (const QStringRef& line : text.splitRef(QLatin1Char('\n'))) {
            const int at = line.indexOf(QLatin1String("]: "));
            if (at < 0 || !line.startsWith(QLatin1String("Pattern[")))
                continue;
            std::vector<std::string> errors, warnings;
            parsed += pattern.FromString(line.mid(at + 3).toLatin1().toStdString(), 1.0f, errors, warnings);
        }
        benchmark::DoNotOptimize(parsed);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Whole loads take from milliseconds to seconds: a few iterations each,
// repeated and interleaved so that both sides see the same machine.
constexpr int kRepetitions = 3;
BENCHMARK(BM_Load)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)
    ->Iterations(1);
BENCHMARK(BM_ReadAndParse)->Arg(2000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
    RegisterVexaMetatypes();
    Scene scene;
    // A load that warns answers its box at once.
    CorvaneScriptedPrompt::Scope prompts(&scene.prompt);
    gScene = &scene;
    if (!Build(scene))
        return 1;
    BestCpuReporter reporter;
    RunBenchmarksInterleaved(argc, argv, &reporter);
    std::printf("\nPer line (best wall time):\n");
    const auto perLine = [&](const char* name, int n) {
        const auto it = reporter.wall.find(std::string(name) + "/" + std::to_string(n));
        return it == reporter.wall.end() ? 0.0 : it->second / double(n);
    };
    const double first = perLine("BM_Load", kSizes[0]);
    for (int n : kSizes) {
        const double load = perLine("BM_Load", n);
        const double base = perLine("BM_ReadAndParse", n);
        std::printf("  %7d lines: load %7.2f us a line (%5.2f x the 2,000-line file's), read and parse %6.2f us "
                    "(load %5.2f x)\n",
                    n, load / 1000.0, first > 0 ? load / first : 0.0, base / 1000.0, base > 0 ? load / base : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
