// Helpers of the pattern preview tests: the catalog of the full model
// (processor 1, front end K70116 at A-1 with 32 stimulating pins, its step
// from the instrument), a pattern bank and a score over it, and previews
// shown on the Xvfb display at a fixed place, the cursor parked outside
// them unless a test moves it in. Input arrives as real Qt events.
#pragma once

#include "GLTestSupport.h"
#include "RizavPattern.h"
#include "StimDrawRecorder.h"
#include "StimEditGL.h"
#include "StimPattern.h"
#include "StimPatternBank.h"
#include "StimScore.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace StimEditTest {

// Pin `pin` (from 1) of the front end at A-1 of processor 1.
constexpr unsigned int Chan(unsigned int pin)
{
    return 1u << 24 | pin;
}

// The full model's catalog, made once per program; nothing edits it.
inline VexaCatalogFixture* Network()
{
    return VexaCatalogFixture::Shared(QStringLiteral("full"));
}

// The preview with its paints counted.
class Probe : public StimEditGL
{
public:
    using StimEditGL::StimEditGL;
    using StimEditGL::mRedrawRequested;

    void paintGL() override
    {
        ++paints;
        StimEditGL::paintGL();
    }

    // A frame drawn into a recorder through the widget's own paint.
    QList<StimDrawRecorder::Op> Frame()
    {
        StimDrawRecorder recorder;
        SetDraw(&recorder);
        ManualUpdate();
        SetDraw(nullptr);
        return recorder.ops;
    }

    // ---- Input at GL coordinates (origin bottom-left) ----
    QPoint Local(QPointF gl) const { return QPoint(int(gl.x()), height() - int(gl.y())); }
    void Press(QPointF gl, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
    {
        QMouseEvent e(QEvent::MouseButtonPress, Local(gl), mapToGlobal(Local(gl)), button, button, mods);
        QApplication::sendEvent(this, &e);
        QMouseEvent r(QEvent::MouseButtonRelease, Local(gl), mapToGlobal(Local(gl)), button, Qt::NoButton, mods);
        QApplication::sendEvent(this, &r);
    }
    // Pressed at from, moved to `to` with the left button held.
    void Drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QMouseEvent p(QEvent::MouseButtonPress, Local(from), mapToGlobal(Local(from)), Qt::LeftButton, Qt::LeftButton,
                      mods);
        QApplication::sendEvent(this, &p);
        QMouseEvent m(QEvent::MouseMove, Local(to), mapToGlobal(Local(to)), Qt::NoButton, Qt::LeftButton, mods);
        QApplication::sendEvent(this, &m);
        QMouseEvent r(QEvent::MouseButtonRelease, Local(to), mapToGlobal(Local(to)), Qt::LeftButton, Qt::NoButton,
                      mods);
        QApplication::sendEvent(this, &r);
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(this, &e);
    }
    void Wheel(QPointF gl, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPoint local = Local(gl);
        QWheelEvent e(QPointF(local), QPointF(mapToGlobal(local)), QPoint(), QPoint(0, delta), Qt::NoButton, mods, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(this, &e);
    }

    // The centre of the cell of a channel; (-1, -1) when it has none.
    QPointF CellCentre(unsigned int channel) const
    {
        for (auto c = PreviewCells().cbegin(); c != PreviewCells().cend(); ++c)
            if (c.value().channel == channel)
                return QPointF((c.key().left + c.key().right) / 2, (c.key().bottom + c.key().top) / 2);
        return QPointF(-1, -1);
    }
    TRect Cell(unsigned int channel) const
    {
        for (auto c = PreviewCells().cbegin(); c != PreviewCells().cend(); ++c)
            if (c.value().channel == channel)
                return c.key();
        return TRect();
    }

    int paints = 0;
};

// The window as the screen shows it, when CORVANE_SCREENSHOT_DIR is set
// (grab() would leave out the GL picture); a single-buffered GL window from
// its buffer, which the software driver does not show to a screen grab.
inline void Screenshot(QWidget* window, const QString& name)
{
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QDir().mkpath(dir);
    const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
    auto* gl = qobject_cast<QGLWidget*>(window);
    if (gl && !gl->format().doubleBuffer())
        gl->grabFrameBuffer().save(file);
    else
        QGuiApplication::primaryScreen()->grabWindow(window->winId()).save(file);
}

inline bool Inside(const TRect& outer, const TRect& r)
{
    return std::min(r.left, r.right) >= outer.left && std::max(r.left, r.right) <= outer.right &&
           std::min(r.bottom, r.top) >= outer.bottom && std::max(r.bottom, r.top) <= outer.top;
}

inline bool SameColor(const float* a, const float* b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// The marks of one kind in one colour that lie inside a region, in order.
inline QList<StimDrawRecorder::Op> Marks(const QList<StimDrawRecorder::Op>& ops, StimDrawRecorder::Kind kind,
                                         const float* rgb, const TRect& region)
{
    QList<StimDrawRecorder::Op> found;
    for (const StimDrawRecorder::Op& op : ops)
        if (op.kind == kind && op.SameColor(rgb) && Inside(region, op.rect))
            found << op;
    return found;
}

inline QStringList Texts(const QList<StimDrawRecorder::Op>& ops, const float* rgb = nullptr)
{
    QStringList texts;
    for (const StimDrawRecorder::Op& op : ops)
        if (op.kind == StimDrawRecorder::TextOp && (!rgb || op.SameColor(rgb)))
            texts << op.text;
    return texts;
}

inline UIntList Announced(const QSignalSpy& spy, int i)
{
    return spy.at(i).at(0).value<UIntList>();
}

class Fixture : public ::testing::Test
{
protected:
    // Where the previews are shown, and where the cursor waits outside them.
    static constexpr int Left = 20, Top = 20;

    static void SetUpTestSuite()
    {
        RegisterVexaMetatypes();
        qRegisterMetaType<UIntList>("UIntList");
    }

    void SetUp() override
    {
        ASSERT_TRUE(Network());
        mBank = std::make_unique<StimPatternBank>(Network(), mSteps);
        mScore = std::make_unique<StimScore>(Network(), mSteps);
        ASSERT_TRUE(MoveCursor(QPoint(1900, 1060)));
    }
    void TearDown() override
    {
        mWidgets.clear();
        mScore.reset();
        mBank.reset();
    }

    static bool MoveCursor(QPoint global)
    {
        QCursor::setPos(global);
        return TestUtil::WaitUntil([global] { return QCursor::pos() == global; }, 5000);
    }

    // n default patterns on pins first, first + 1, ... of A-1.
    QList<StimItem> NewItems(int n, unsigned int first = 1)
    {
        QList<StimItem> items;
        for (int i = 0; i < n; ++i) {
            const unsigned int channel = Chan(first + unsigned(i));
            StimPattern** handle = mBank->New(channel);
            EXPECT_TRUE(handle && *handle) << channel;
            items << StimItem(channel, handle);
        }
        return items;
    }

    // A preview of its own size, not yet shown; the fixture owns it.
    Probe* Make(QMap<QString, QVariant> settings = QMap<QString, QVariant>(), int w = 600, int h = 400)
    {
        mWidgets.push_back(std::make_unique<Probe>(Network(), mScore.get(), nullptr, false, nullptr, settings));
        Probe* p = mWidgets.back().get();
        p->setFixedSize(w, h);
        p->move(Left, Top);
        return p;
    }

    // Shown, initialised and painted once.
    static bool Show(Probe* p)
    {
        if (!GLTest::ShowAndWait(p))
            return false;
        return TestUtil::WaitUntil([p] {
            p->Update();
            return p->IsInitialised() && p->paints > 0;
        });
    }

    // Until the layout that follows a show has run and been painted, and a
    // further update paints nothing.
    static bool Settle(Probe* p)
    {
        QElapsedTimer shown;
        shown.start();
        return TestUtil::WaitUntil(
            [&] {
                const int before = p->paints;
                p->Update();
                return shown.elapsed() > 700 && p->paints == before;
            },
            10000);
    }

    QMap<QString, float> mSteps;
    std::unique_ptr<StimPatternBank> mBank;
    std::unique_ptr<StimScore> mScore;  // holds the bank's handles: goes first
    std::vector<std::unique_ptr<Probe>> mWidgets;
};

} // namespace StimEditTest
