// The chart recorder's paint: a full redraw of 512 one-line rows x 1,000
// columns, and the paint of 10 new columns in scroll mode (one block: a
// copy of the picture and 10 columns of every row), each timed from
// updateGL to glFinish, p50 and p99, beside the same rectangles drawn from
// one static vertex buffer in one call into a framebuffer of the panel's
// size, and beside the 20 ms tick. The lines' bin rings are filled
// directly, so the picture is the same every frame.
//
// Needs an X display with GLX (DISPLAY); software GL (Mesa llvmpipe) with 2
// threads unless the environment says otherwise.
#include "BenchPercentiles.h"
#include "RasterProbePanel.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"
#include "VexaSignalSet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kRows = 512;
constexpr int kRowHeight = 2;
constexpr int kColumns = 1000;
constexpr int kWarmup = 5;
constexpr int kFrames = 60;

class BenchPanel : public ProbePanel
{
public:
    using ProbePanel::ProbePanel;
    using RasterGLPanel::mCurTimeMs;
};

// `columns` one-pixel rectangles in each of kRows rows, from one buffer.
std::vector<double> Baseline(int columns, int width, int height)
{
    QGLWidget widget;
    widget.setFixedSize(64, 64);
    widget.show();
    QTest::qWaitForWindowExposed(&widget, 10000);
    widget.makeCurrent();
    QOpenGLFunctions* f = QOpenGLContext::currentContext()->functions();
    QOpenGLFramebufferObject fbo(QSize(width, height));
    std::vector<qint16> data;
    data.reserve(size_t(kRows) * size_t(columns) * 8);
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < columns; ++c) {
            const qint16 x = qint16(width - columns + c);
            const qint16 y1 = qint16(r * kRowHeight);
            const qint16 y2 = qint16(y1 + 1 + (c % 2));
            for (qint16 v : {x, y1, qint16(x + 1), y1, qint16(x + 1), y2, x, y2})
                data.push_back(v);
        }
    GLuint buffer = 0;
    f->glGenBuffers(1, &buffer);
    f->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.size() * sizeof(qint16)), data.data(), GL_STATIC_DRAW);
    fbo.bind();
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(1.0f, 1.0f, 0.0f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_SHORT, 0, nullptr);
    std::vector<double> ms;
    for (int i = 0; i < kWarmup + kFrames; ++i) {
        QElapsedTimer timer;
        timer.start();
        glDrawArrays(GL_QUADS, 0, GLsizei(data.size() / 2));
        glFinish();
        if (i >= kWarmup)
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    fbo.release();
    f->glDeleteBuffers(1, &buffer);
    return ms;
}

void Row(const char* what, const Percentiles& p, const Percentiles& base)
{
    std::printf("%-22s p50 %8.2f ms  p99 %8.2f ms  | %6.1f%% / %6.1f%% of the 20 ms tick | baseline p50 %7.2f ms: "
                "%6.1f x\n",
                what, p.p50, p.p99, 100.0 * p.p50 / 20.0, 100.0 * p.p99 / 20.0, base.p50,
                base.p50 > 0 ? p.p50 / base.p50 : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("QT_XCB_GL_INTEGRATION", "xcb_glx", 0);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("bench_raster: no X display; skipped\n");
        return 0;
    }
    QApplication app(argc, argv);
    RegisterVexaMetatypes();
    RegisterSignalMetatypes();
    SimModelPtr model = VexaCatalogFixture::Model(QStringLiteral("full"));
    VexaCatalogFixture cache;
    QString error;
    if (!model || !cache.LoadModel(*model, &error)) {
        std::printf("bench_raster: no model: %s\n", qPrintable(error));
        return 1;
    }
    VexaSignalSet set(&cache, VexaSignalSet::NoneSelected, QList<quint32>());
    BenchPanel panel(&cache, &set, false, nullptr, nullptr, QMap<QString, QVariant>{{RasterGLPanel::KEY_RasterMode, 1}});
    QList<quint32> guids = set.GUIDs();
    std::sort(guids.begin(), guids.end());
    for (quint32 g : qAsConst(guids)) {
        if (panel.mGroupOfLine.size() == kRows)
            break;
        set.SetSelected(g, true, true);
    }
    panel.mNewLines.clear();
    panel.mLineToReveal = nullptr;
    for (RasterLine* line : panel.mGroupOfLine.keys()) {
        line->SetMaxHeight(2147483647);
        line->SetHeightGridUnits(kRowHeight);
        line->SetDisplayRange(100);
        for (int i = 0; i < RasterLineBinCount; ++i) {
            line->mBinMin[i] = float(std::sin(i * 0.05) * 80.0);
            line->mBinMax[i] = line->mBinMin[i] + 30.0f;
            line->mBinScale[i] = 1.0f;
            line->mBinSampleCount[i] = 1;
        }
        line->mBinCount = RasterLineBinCount;
    }
    panel.UpdateDisplayCache();
    panel.setFixedSize(kColumns + 200, kRows * kRowHeight);
    panel.show();
    QTest::qWaitForWindowExposed(&panel, 10000);
    panel.mCurTimeMs = 1;
    panel.mServerBinCount = 1000000;
    panel.mBinsReceived = panel.mBinsDrawn = 100000;
    // The first paint lays the labels out; then the signal region is sized.
    panel.updateGL();
    panel.setFixedSize(panel.mLabelWidth + kColumns, kRows * kRowHeight);
    QApplication::processEvents();
    panel.updateGL();
    std::printf("RasterGLPanel paint, %d rows x %d columns (%d x %d), %d frames after %d; LP_NUM_THREADS=%s\n",
                int(panel.mGroups.size()), panel.mSignalRegionWidth, panel.width(), panel.height(), kFrames,
                kWarmup, qgetenv("LP_NUM_THREADS").constData());

    const auto time = [&](bool full) {
        std::vector<double> ms;
        for (int i = 0; i < kWarmup + kFrames; ++i) {
            if (full)
                panel.mRedrawRequested = true;
            else
                panel.mNewBinCount = 10;
            QElapsedTimer timer;
            timer.start();
            panel.updateGL();
            panel.makeCurrent();
            glFinish();
            if (i >= kWarmup)
                ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        return Of(ms);
    };
    const Percentiles full = time(true);
    const Percentiles ten = time(false);
    const int w = panel.width();
    const int h = panel.height();
    Row("full redraw", full, Of(Baseline(panel.mSignalRegionWidth, w, h)));
    Row("10-column paint", ten, Of(Baseline(10, w, h)));
    return 0;
}
