// Helpers of the score view tests: the catalog of the stimulation model
// (processor 1; front ends at A-2 and B-1 with 32 stimulating pins each),
// a pattern bank and a score over it, and views shown on the Xvfb display
// at a fixed place, the cursor parked outside them unless a test moves it
// in. Input arrives as real Qt events at GL coordinates.
#pragma once

#include "GLTestSupport.h"
#include "StimDrawRecorder.h"
#include "StimPattern.h"
#include "StimPatternBank.h"
#include "StimPlayer.h"
#include "StimScore.h"
#include "StimScoreGL.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalSpy>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace StimScoreTest {

// Pin `pin` (from 1) of the front end at A-2 (pins 1-32) or, from 33 on,
// of the one at B-1.
constexpr unsigned int Chan(unsigned int pin)
{
    return pin <= 32 ? (1u << 24 | 1u << 8 | pin) : (1u << 24 | 1u << 16 | (pin - 32));
}

inline VexaCatalogFixture* Network()
{
    return VexaCatalogFixture::Shared(QStringLiteral("stim"));
}

// The score view with its paints counted and, when set, a play state of
// the test's choosing instead of the player's.
class Probe : public StimScoreGL
{
public:
    using StimScoreGL::StimScoreGL;
    using StimScoreGL::mRedrawRequested;

    void paintGL() override
    {
        ++paints;
        StimScoreGL::paintGL();
    }
    bool ScoreIsPlaying() const override { return fakePlay ? true : StimScoreGL::ScoreIsPlaying(); }
    qint64 ScorePlayElapsed() const override { return fakePlay ? *fakePlay : StimScoreGL::ScorePlayElapsed(); }

    // A frame drawn into a recorder through the widget's own paint.
    QList<StimDrawRecorder::Op> Frame()
    {
        StimDrawRecorder recorder;
        SetDraw(&recorder);
        ManualUpdate();
        SetDraw(nullptr);
        return recorder.ops;
    }

    QPoint Local(QPointF gl) const { return QPoint(int(gl.x()), height() - int(gl.y())); }
    void Press(QPointF gl, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        Send(QEvent::MouseButtonPress, gl, Qt::LeftButton, Qt::LeftButton, mods);
        Send(QEvent::MouseButtonRelease, gl, Qt::LeftButton, Qt::NoButton, mods);
    }
    void Drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        Send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, mods);
        Send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, mods);
        Send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, mods);
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(this, &e);
    }
    void Wheel(QPointF gl, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPoint local = Local(gl);
        QWheelEvent e(QPointF(local), QPointF(mapToGlobal(local)), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(this, &e);
    }
    // The centre of a channel's line at a time (ms) in the panel.
    QPointF At(unsigned int channel, float ms) const
    {
        const TRect r = LineRects().value(channel);
        return QPointF(TimeToX(ms), ScoreHeightToY((r.bottom + r.top) / 2));
    }

    std::optional<qint64> fakePlay;
    int paints = 0;

private:
    void Send(QEvent::Type type, QPointF gl, Qt::MouseButton button, Qt::MouseButtons buttons,
              Qt::KeyboardModifiers mods)
    {
        QMouseEvent e(type, Local(gl), mapToGlobal(Local(gl)), button, buttons, mods);
        QApplication::sendEvent(this, &e);
    }
};

// The window as the screen shows it, when CORVANE_SCREENSHOT_DIR is set.
inline void Screenshot(QWidget* window, const QString& name)
{
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QDir().mkpath(dir);
    QGuiApplication::primaryScreen()->grabWindow(window->winId()).save(QDir(dir).filePath(name + ".png"));
}

inline bool Inside(const TRect& outer, const TRect& r)
{
    return std::min(r.left, r.right) >= outer.left && std::max(r.left, r.right) <= outer.right &&
           std::min(r.bottom, r.top) >= outer.bottom && std::max(r.bottom, r.top) <= outer.top;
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

inline QStringList Texts(const QList<StimDrawRecorder::Op>& ops)
{
    QStringList texts;
    for (const StimDrawRecorder::Op& op : ops)
        if (op.kind == StimDrawRecorder::TextOp)
            texts << op.text;
    return texts;
}

class Fixture : public ::testing::Test
{
protected:
    static constexpr int Left = 20, Top = 20;

    static void SetUpTestSuite() { RegisterVexaMetatypes(); }

    void SetUp() override
    {
        ASSERT_TRUE(Network());
        mBank = std::make_unique<StimPatternBank>(Network(), mSteps);
        mScore = std::make_unique<StimScore>(Network(), mSteps);
        mPlayer = std::make_unique<StimPlayer>(Network());
        ASSERT_TRUE(MoveCursor(QPoint(1900, 1060)));
    }
    void TearDown() override
    {
        mWidgets.clear();
        mScore.reset();
        mBank.reset();
        mPlayer.reset();
    }

    static bool MoveCursor(QPoint global)
    {
        QCursor::setPos(global);
        return TestUtil::WaitUntil([global] { return QCursor::pos() == global; }, 5000);
    }

    // A bank pattern on a channel, added to the score: the default biphasic
    // pattern (100 ms period) with the given train and period.
    StimPattern** Add(unsigned int channel, float trainMs = 1000.0f, float periodMs = 100.0f)
    {
        StimPattern** h = mBank->New(channel, Stim::TypeBiPhasic, false);
        EXPECT_TRUE(h && *h) << channel;
        (*h)->SetPeriod(periodMs);
        (*h)->SetTrainLength(trainMs);
        mScore->Add(channel, h);
        return h;
    }
    // One default pattern on each of pins 1 to n.
    void Lines(int n)
    {
        for (int i = 1; i <= n; ++i)
            Add(Chan(unsigned(i)));
    }

    Probe* Make(QMap<QString, QVariant> settings = QMap<QString, QVariant>(), int w = 600, int h = 200)
    {
        mWidgets.push_back(
            std::make_unique<Probe>(Network(), mScore.get(), mPlayer.get(), nullptr, false, nullptr, settings));
        Probe* p = mWidgets.back().get();
        p->setFixedSize(w, h);
        p->move(Left, Top);
        return p;
    }

    // Shown, initialised, laid out and painted.
    static bool Show(Probe* p)
    {
        if (!GLTest::ShowAndWait(p))
            return false;
        return TestUtil::WaitUntil([p] {
            p->Update();
            return p->IsInitialised() && p->paints > 0;
        });
    }

    QMap<QString, float> mSteps;
    std::unique_ptr<StimPatternBank> mBank;
    std::unique_ptr<StimScore> mScore;  // holds the bank's handles: goes first
    std::unique_ptr<StimPlayer> mPlayer;
    std::vector<std::unique_ptr<Probe>> mWidgets;
};

} // namespace StimScoreTest
