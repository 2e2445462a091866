// The multi-view panel's refresh: MultiViewGlPanel::Update() (signal server
// pump, every view's update tick, the paint into the kept picture and its
// copy to the window, to glFinish) for 32, 128 and 512 spike views and 32 and
// 128 continuous (30 kHz) views, fed by synthetic rings that receive 50 ms of
// data before each refresh (outside the timing). Reported as p50 and p99
// beside the programs' display ticks (50 ms spike grid, 20 ms single-channel
// viewer) and beside a baseline that draws the same number of vertices from
// one static buffer in one call per frame into a framebuffer of the panel's
// size.
//
// Needs an X display with GLX: it uses DISPLAY, or starts Xvfb on a free
// display. Software GL (Mesa llvmpipe) with 2 threads unless the
// environment says otherwise.
//
//   bench_multiview                   the table
//   bench_multiview --frames N spike|continuous COUNT
//                                     N refreshes only, for callgrind
//                                     (bench/multiview/callgrind.sh)
#include "BenchChild.h"
#include "BenchPercentiles.h"
#include "CorvaneColorScheme.h"
#include "MultiViewGlPanel.h"
#include "ContinuousSignalView.h"
#include "EventSignalView.h"
#include "SignalTestRings.h"
#include "VexaSignalSet.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGLWidget>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using R = SignalTestRings;

constexpr quint32 kTicksPerRefresh = 1500;  // 50 ms at 30,000 ticks a second
constexpr int kWarmup = 10;
constexpr int kFrames = 100;
constexpr int kWidth = 1280;
constexpr int kHeight = 960;

// A panel of `count` views of one kind over the small model's rings: spike
// views over its 32 spike signals, continuous ones over its 32 raw signals,
// several views a signal where there are more views than signals.
class Scene
{
public:
    Scene(bool spikes, int count) : mSpikes(spikes)
    {
        mRings.raw = !spikes;
        mRings.spikes = spikes;
        mSet = std::make_unique<VexaSignalSet>(&mRings.Fixture(), VexaSignalSet::NoneSelected, QList<quint32>());
        mPanel = std::make_unique<MultiViewGlPanel>(&mRings.Fixture(), mSet.get(), false, nullptr,
                                                    CorvaneColorScheme(), QMap<QString, QVariant>());
        mPanel->SetSignalStateChngTrackingEnabled(false);
        mPanel->SetClock([this] { return mClockMs; });
        mPanel->setFixedSize(kWidth, kHeight);
        mPanel->show();
        if (!QTest::qWaitForWindowExposed(mPanel.get(), 10000))
            qWarning("the panel was not exposed within 10 s");
        for (int i = 0; i < count; ++i) {
            const quint32 guid = spikes ? R::SpikeStream(i % R::SpikeStreams) : (R::RawStream | quint32(1 + i % 32));
            mPanel->AddView(mSet->Signals().value(guid));
        }
        for (int i = 0; i < kWarmup; ++i)
            Refresh();
    }

    // 50 ms of data, then one timed refresh; ms.
    double Refresh()
    {
        mRings.WriteUntil(mRings.Next() + kTicksPerRefresh);
        mClockMs += 50;
        QElapsedTimer timer;
        timer.start();
        mPanel->Update();
        mPanel->makeCurrent();
        glFinish();
        return double(timer.nsecsElapsed()) / 1e6;
    }

    // Vertices the views drew in one refresh: a spike view draws its
    // shown spikes again with each batch (a 52-sample spike is a strip of
    // 54 vertices at these widths), a continuous view a rectangle a new
    // column.
    quint64 VerticesPerRefresh()
    {
        quint64 columns = Columns();
        Refresh();
        quint64 n = 4 * (Columns() - columns);
        for (SignalView* v : mPanel->ViewList())
            if (auto* e = qobject_cast<EventSignalView*>(v))
                n += 54ull * quint64(e->Shown());
        return n;
    }

    int Views() const { return mPanel->ViewList().size(); }

private:
    quint64 Columns() const
    {
        quint64 n = 0;
        for (SignalView* v : mPanel->ViewList())
            if (auto* c = qobject_cast<ContinuousSignalView*>(v))
                n += c->ColumnsDrawn();
        return n;
    }

    bool mSpikes;
    int mClockMs = 0;
    SignalTestRings mRings;
    std::unique_ptr<VexaSignalSet> mSet;
    std::unique_ptr<MultiViewGlPanel> mPanel;
};

// The same number of vertices from one static buffer, one draw call a frame,
// into a framebuffer of the panel's size, to glFinish.
std::vector<double> Baseline(quint64 vertices)
{
    QGLWidget widget;
    widget.setFixedSize(64, 64);
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget, 10000))
        qWarning("the GL widget was not exposed within 10 s");
    widget.makeCurrent();
    QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
    QOpenGLFramebufferObject fbo(QSize(kWidth, kHeight));
    struct Vertex
    {
        qint16 x, y;
        quint8 r, g, b, a;
    };
    std::vector<Vertex> data(std::max<quint64>(vertices, 2));
    // Shaped like the views' strokes: strips of 54 vertices across a cell
    // of a 6-column grid, a spike's swing high.
    for (size_t i = 0; i < data.size(); ++i) {
        const size_t strip = i / 54;
        const int cell = int(strip % 36);
        const int x = (cell % 6) * (kWidth / 6) + int(i % 54) * 4;
        const int y = (cell / 6) * (kHeight / 6) + 80 + int((i * 37 + strip * 11) % 120) - 60;
        data[i] = Vertex{qint16(x), qint16(y), 255, 255, 0, 255};
    }
    GLuint buffer = 0;
    f->glGenBuffers(1, &buffer);
    f->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(Vertex)), data.data(), GL_STATIC_DRAW);
    fbo.bind();
    glViewport(0, 0, kWidth, kHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, 0, kHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_SHORT, sizeof(Vertex), nullptr);
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<void*>(4));
    std::vector<double> ms;
    for (int i = 0; i < kWarmup + kFrames; ++i) {
        QElapsedTimer timer;
        timer.start();
        glDrawArrays(GL_LINE_STRIP, 0, GLsizei(data.size()));
        glFinish();
        if (i >= kWarmup)
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    fbo.release();
    f->glDeleteBuffers(1, &buffer);
    return ms;
}

// Uses DISPLAY, else starts Xvfb on a free display (killed at exit).
std::unique_ptr<BenchChildProcess> EnsureDisplay()
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    for (int n = 130; n <= 250; ++n) {
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
            QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            continue;
        auto xvfb = std::make_unique<BenchChildProcess>();
        xvfb->start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"),
                                             QStringLiteral("0"), QStringLiteral("1920x1080x24"),
                                             QStringLiteral("+extension"), QStringLiteral("GLX")});
        if (!xvfb->waitForStarted(5000))
            return nullptr;
        QElapsedTimer waited;
        waited.start();
        while (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) && waited.elapsed() < 10000)
            xvfb->waitForFinished(50);
        qputenv("DISPLAY", QByteArray(":") + QByteArray::number(n));
        return xvfb;
    }
    return nullptr;
}

void Row(const char* what, int views, const Percentiles& p, const Percentiles& base, quint64 vertices)
{
    std::printf("%-11s %4d views %9llu vtx  p50 %7.2f ms  p99 %7.2f ms  | %5.1f%% / %5.1f%% of 50 ms, "
                "%5.1f%% / %5.1f%% of 20 ms | baseline p50 %6.2f ms: %6.1f x\n",
                what, views, static_cast<unsigned long long>(vertices), p.p50, p.p99, 100.0 * p.p50 / 50.0,
                100.0 * p.p99 / 50.0, 100.0 * p.p50 / 20.0, 100.0 * p.p99 / 20.0, base.p50,
                base.p50 > 0 ? p.p50 / base.p50 : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("QT_XCB_GL_INTEGRATION", "xcb_glx", 0);
    std::unique_ptr<BenchChildProcess> xvfb = EnsureDisplay();
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("bench_multiview: no X display and no Xvfb; skipped\n");
        return 0;
    }
    QApplication app(argc, argv);

    if (argc >= 5 && QByteArray(argv[1]) == "--frames") {
        const int frames = std::atoi(argv[2]);
        Scene scene(QByteArray(argv[3]) == "spike", std::atoi(argv[4]));
        for (int i = 0; i < frames; ++i)
            scene.Refresh();
        return 0;
    }

    std::printf("MultiViewGlPanel::Update() at %d x %d, 50 ms of data a refresh, %d refreshes after %d; "
                "GL: Mesa %s, LP_NUM_THREADS=%s\n",
                kWidth, kHeight, kFrames, kWarmup, qgetenv("GALLIUM_DRIVER").isEmpty() ? "default" : qgetenv("GALLIUM_DRIVER").constData(),
                qgetenv("LP_NUM_THREADS").constData());
    const struct
    {
        const char* name;
        bool spikes;
        int count;
    } cases[] = {{"spike", true, 32},       {"spike", true, 128}, {"spike", true, 512},
                 {"continuous", false, 32}, {"continuous", false, 128}};
    for (const auto& c : cases) {
        Scene scene(c.spikes, c.count);
        const quint64 vertices = scene.VerticesPerRefresh();
        std::vector<double> ms;
        for (int i = 0; i < kFrames; ++i)
            ms.push_back(scene.Refresh());
        const Percentiles subject = Of(ms);
        const Percentiles base = Of(Baseline(vertices));
        Row(c.name, scene.Views(), subject, base, vertices);
        std::fflush(stdout);
    }
    if (xvfb) {
        xvfb->terminate();
        xvfb->waitForFinished(5000);
    }
    return 0;
}
