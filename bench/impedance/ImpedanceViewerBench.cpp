// The impedance viewer's result refresh, the work of every progress tick of
// a run: 512 rows with results, each written with its magnitude and phase
// texts and sort keys, its magnitude cell coloured and its result handed to
// the cap viewer, under the test set's lock and with sorting off while the
// cells are written, then sorted once. Beside it the baseline: the same
// 1,024 texts written into a plain table of the same size.
//
// Every iteration writes values that differ from the ones shown (two result
// sets take turns, swapped outside the timing), so no write is skipped as
// unchanged. The catalog is real shared memory from the tests' fixture (the
// "impedance" model); a map file and a layout file give every pin a group,
// a name and a disc. Runs offscreen.
#include "BenchRun.h"
#include "CapViewer.h"
#include "ElectrodeMap.h"
#include "ImpedanceColor.h"
#include "ImpedanceTestSet.h"
#include "ImpedanceViewer.h"
#include "VexaCatalogFixture.h"
#include "VexaClient.h"

#include <QApplication>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

constexpr int kRepetitions = 5;
constexpr double kMinTime = 0.3;
constexpr int kPorts = 4;
constexpr int kSlots = 4;
constexpr int kPins = 32;
constexpr int kRows = kPorts * kSlots * kPins;  // 512

quint32 PinAt(int i)
{
    const int port = i / (kSlots * kPins);
    const int slot = i / kPins % kSlots;
    const int pin = i % kPins + 1;
    return 0x01000000u | quint32(port) << 16 | quint32(slot) << 8 | quint32(pin);
}

// Results of one turn: magnitudes across the zones, every 16th an open
// electrode.
float Magnitude(int i, int turn)
{
    return i % 16 == 0 ? 0.0f : 1000.0f * float(20 + (i * 37 + turn * 11) % 900);
}

float Phase(int i, int turn)
{
    return -40.0f - float((i + turn) % 35);
}

struct Viewer
{
    Viewer()
    {
        fx = std::make_unique<VexaCatalogFixture>();
        fx->SetServerRunState(VexaMasterCatalog::ServerRunning);
        // An application's client attaches only to a server whose heart beats.
        fx->StartHeartbeat(20);
        QString error;
        if (!fx->LoadModel(QStringLiteral("impedance"), &error))
            std::fprintf(stderr, "model: %s\n", qPrintable(error));
        client = std::make_unique<VexaClient>(fx->Prefix(), 7);
        WriteFiles();
        colors.saved = colors.current = colors.defaults;
        cap = std::make_unique<CapViewer>(nullptr, client.get(), colors);
        map = std::make_unique<ElectrodeMap>(client.get(), dir.filePath(QStringLiteral("cap.map")));
        viewer = std::make_unique<ImpedanceViewer>(client.get(), nullptr, QMap<QString, QVariant>(), client.get(),
                                                   cap.get());
        // The map change reloads the cap viewer's layout from the labels
        // (there are none); the layout file comes after it.
        viewer->SetElectrodeMap(map.get());
        cap->LoadLayFile(dir.filePath(QStringLiteral("cap.lay")));
        set = std::make_unique<ImpedanceTestSet>(client.get());
        set->SetFreqOpts({1000});
        set->SetCurrOpts({3, 10, 30, 100});
        QList<unsigned int> pins;
        for (int i = 0; i < kRows; ++i)
            pins << PinAt(i);
        set->AddTests(pins, 0, 1, 10);
        for (int i = 0; i < kRows; ++i)
            set->SetResults(PinAt(i), Magnitude(i, 0), Phase(i, 0));
        viewer->ShowTestSet(set.get());
        viewer->OnNewTestsResults();
    }

    // A map file naming every pin "Cap.E<n>" and a layout file with a disc
    // of that name for each.
    void WriteFiles()
    {
        QFile mapFile(dir.filePath(QStringLiteral("cap.map")));
        QFile layFile(dir.filePath(QStringLiteral("cap.lay")));
        if (!mapFile.open(QIODevice::WriteOnly) || !layFile.open(QIODevice::WriteOnly))
            std::fprintf(stderr, "cannot write into %s\n", qPrintable(dir.path()));
        for (int i = 0; i < kRows; ++i) {
            const quint32 pin = PinAt(i);
            const QString name = QStringLiteral("Cap.E%1").arg(i + 1);
            mapFile.write(QStringLiteral("1.%1.%2.%3;%4\n")
                              .arg(QChar('A' + int(pin >> 16 & 0xFF)))
                              .arg((pin >> 8 & 0xFF) + 1)
                              .arg(pin & 0xFF, 3, 10, QLatin1Char('0'))
                              .arg(name)
                              .toLatin1());
            layFile.write(QStringLiteral("%1\t%2\t%3\t2\t2\t%4\n").arg(i + 1).arg(i % 32 * 3).arg(i / 32 * 3).arg(name).toLatin1());
        }
    }

    // The next turn's results, written as the measuring thread writes them.
    void NextResults()
    {
        ++turn;
        set->Lock(500);
        for (int i = 0; i < kRows; ++i) {
            ImpedanceTest* test = set->Test(PinAt(i));
            test->magnitude = Magnitude(i, turn % 2);
            test->phase = Phase(i, turn % 2);
        }
        set->UnLock();
    }

    QTemporaryDir dir;
    std::unique_ptr<VexaCatalogFixture> fx;
    std::unique_ptr<VexaClient> client;
    ImpedanceColor::MapColorData colors;
    std::unique_ptr<CapViewer> cap;
    std::unique_ptr<ElectrodeMap> map;
    std::unique_ptr<ImpedanceViewer> viewer;
    std::unique_ptr<ImpedanceTestSet> set;
    int turn = 0;
};

// Made on first use, gone before the application object.
std::unique_ptr<Viewer> gViewer;

Viewer& V()
{
    if (!gViewer)
        gViewer = std::make_unique<Viewer>();
    return *gViewer;
}

void BM_ViewerRefresh(benchmark::State& state)
{
    Viewer& v = V();
    for (auto _ : state) {
        state.PauseTiming();
        v.NextResults();
        state.ResumeTiming();
        v.viewer->OnNewTestsResults();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

// The baseline: the same texts into a plain table of two columns.
void BM_PlainTableTexts(benchmark::State& state)
{
    QTableWidget table(kRows, 2);
    QStringList texts[2];
    for (int turn = 0; turn < 2; ++turn) {
        for (int i = 0; i < kRows; ++i) {
            texts[turn] << ImpedanceViewer::MagnitudeText(Magnitude(i, turn))
                        << ImpedanceViewer::PhaseText(Magnitude(i, turn), Phase(i, turn), false);
        }
    }
    for (int row = 0; row < kRows; ++row) {
        table.setItem(row, 0, new QTableWidgetItem);
        table.setItem(row, 1, new QTableWidgetItem);
    }
    int turn = 0;
    for (auto _ : state) {
        const QStringList& t = texts[++turn % 2];
        for (int row = 0; row < kRows; ++row) {
            table.item(row, 0)->setText(t[2 * row]);
            table.item(row, 1)->setText(t[2 * row + 1]);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}

void Options(benchmark::internal::Benchmark* b)
{
    b->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->MinTime(kMinTime);
}

BENCHMARK(BM_ViewerRefresh)->Apply(Options);
BENCHMARK(BM_PlainTableTexts)->Apply(Options);

} // namespace

int main(int argc, char** argv)
{
    // No display: the table is filled, not shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BestCpuReporter reporter;
    RunBenchmarksInterleaved(argc, argv, &reporter);

    std::printf("\n%d rows with results; refresh against the same %d texts into a plain table:\n", kRows, 2 * kRows);
    reporter.PrintRatios("BM_PlainTableTexts", {"BM_ViewerRefresh"}, "", "the plain table");
    gViewer.reset();
    benchmark::Shutdown();
    return 0;
}
