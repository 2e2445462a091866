// The score view's frame: 64 continuous 1 kHz trains shown 1000 ms at a
// time, with the window at the end of the 1,000,000 ms span against the
// same frame at its start (the baseline). The marks of a window cost the
// same wherever it lies: the frame at the end must not walk the 999,000
// cycles before it. Drawn into a counting StimDraw (no GL): the work
// measured is the view's, not the driver's.
#include "BenchRun.h"
#include "StimDraw.h"
#include "StimBenchScene.h"
#include "StimPattern.h"
#include "StimPlayer.h"
#include "StimScore.h"
#include "StimScoreGL.h"
#include "TRect.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"

#include <QApplication>

#include <cfloat>
#include <cstdio>
#include <memory>

namespace {

constexpr int kChannels = 64;
constexpr float kEndMs = 999000.0f;

class CountingDraw : public StimDraw
{
public:
    void Fill(const TRect&, const float*) override { ++marks; }
    void Outline(const TRect&, unsigned int, float, const float*) override { ++marks; }
    void Text(float, float, const QString&, const QFont&, const float*) override { ++marks; }
    long long marks = 0;
};

struct Scene : StimBenchScene
{
    std::unique_ptr<StimPlayer> player;
    std::unique_ptr<StimScoreGL> view;
    CountingDraw draw;
};
Scene* gScene = nullptr;

// Pins 1-32 of the front ends at A-2 and B-1.
unsigned int Chan(int i)
{
    return i < 32 ? (1u << 24 | 1u << 8 | unsigned(i + 1)) : (1u << 24 | 1u << 16 | unsigned(i - 31));
}

bool Build(Scene& s)
{
    QString error;
    if (!s.LoadStimModel(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    s.player = std::make_unique<StimPlayer>(&s.net);
    for (int i = 0; i < kChannels; ++i) {
        StimPattern** h = s.bank->New(Chan(i), Stim::TypeBiPhasic, false);
        if (!h || !*h)
            return false;
        (*h)->SetPeriod(1.0f);
        (*h)->SetTrainLength(FLT_MAX);
        s.score->Add(Chan(i), h, false);
    }
    const QMap<QString, QVariant> settings{{StimScoreGL::KEY_VisTimeScaleIdx, 3},
                                           {StimScoreGL::KEY_AllTimeScaleIdx, 12}};
    s.view = std::make_unique<StimScoreGL>(&s.net, s.score.get(), s.player.get(), nullptr, false, nullptr, settings);
    s.view->resize(1600, kChannels * 15 + 60);
    s.view->UpdateLayout();
    s.view->SetDraw(&s.draw);
    return true;
}

void Frame(benchmark::State& state, float offsetMs)
{
    gScene->view->SetTimeOffset(offsetMs);
    for (auto _ : state) {
        gScene->draw.marks = 0;
        gScene->view->DrawAll();
        benchmark::DoNotOptimize(gScene->draw.marks);
    }
    state.counters["marks"] = double(gScene->draw.marks);
}

void BM_ScoreFrameAtStart(benchmark::State& state)
{
    Frame(state, 0.0f);
}
void BM_ScoreFrameAtEnd(benchmark::State& state)
{
    Frame(state, kEndMs);
}
BENCHMARK(BM_ScoreFrameAtStart)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_ScoreFrameAtEnd)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
    InitAppGlobals(0, 0);
    Scene scene;
    gScene = &scene;
    if (!Build(scene))
        return 1;
    BestCpuReporter reporter;
    RunBenchmarksInterleaved(argc, argv, &reporter);
    std::printf("\nFrame at the end of the span against the frame at its start:\n");
    reporter.PrintRatios("BM_ScoreFrameAtStart", {"BM_ScoreFrameAtEnd"}, "", "the start");
    return 0;
}
