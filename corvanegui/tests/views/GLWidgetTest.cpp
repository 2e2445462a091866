// The rectangle type and the GL base widget: rounding and copying, the
// refused null cache, the default format, the update timer, and outlines
// read back from a real context on the Xvfb display.
#include "CacheTestSupport.h"
#include "CorvaneException.h"
#include "CorvaneGLWidget.h"
#include "GLDraw.h"
#include "GLTestSupport.h"
#include "TRect.h"
#include "TestUtil.h"
#include "VexaCache.h"

#include <gtest/gtest.h>

#include <map>

namespace {

class CountingGLWidget : public CorvaneGLWidget
{
public:
    CountingGLWidget(VexaCache* cache, bool start)
        : CorvaneGLWidget(cache, nullptr, start, nullptr, {{QStringLiteral("Key"), 1}})
    {
    }
    void Update() override
    {
        ++updates;
        lastWasManual = mManualUpdate;
        mManualUpdate = false;
    }
    void HandleResize() override
    {
        ++resizes;
        MapVportToWidget();
    }
    void paintGL() override {}

    // Draws with `draw` in a fresh, black picture and leaves the context
    // current for readback.
    template <typename F> void Render(F draw)
    {
        makeCurrent();
        MapVportToWidget();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1, 0, 0);
        draw();
        glFinish();
    }
    bool Red(int x, int y)
    {
        const QColor c = GLTest::ReadPixel(x, y);
        if (!GLTest::Near(c, 0, 0, 0) && !GLTest::Near(c, 1, 0, 0))
            ADD_FAILURE() << "neither black nor red at " << x << "," << y << ": " << c.name().toStdString();
        return GLTest::Near(c, 1, 0, 0);
    }

    int updates = 0;
    int resizes = 0;
    bool lastWasManual = false;
};

class GLWidgetBase : public ::testing::Test
{
protected:
    VexaCache mCache{QStringLiteral("glwidgets"), 0};
};

} // namespace

TEST(TRectTest, RoundsHalvesUpwards)
{
    TRect r(2.5f, -2.5f, -0.5f, 0.49f, 1.5f);
    r.Round();
    EXPECT_EQ(r.left, 3.0f);
    EXPECT_EQ(r.bottom, -2.0f);
    EXPECT_EQ(r.right, 0.0f);
    EXPECT_EQ(r.top, 0.0f);
    EXPECT_EQ(r.borderWidth, 2.0f);
    TRect n(-2.6f, 7.49f, 7.5f, -0.5f);
    n.Round();
    EXPECT_EQ(n.left, -3.0f);
    EXPECT_EQ(n.bottom, 7.0f);
    EXPECT_EQ(n.right, 8.0f);
    EXPECT_EQ(n.top, 0.0f);
    EXPECT_EQ(n.borderWidth, 0.0f);
}

TEST(TRectTest, CopyTakesTheValuesButNotTheCornerBuffer)
{
    TRect a(1, 2, 3, 4, 5);
    a.corners[0][0] = 9;
    TRect b(0, 0, 0, 0);
    b.corners[0][0] = 7;
    b = a;
    EXPECT_EQ(b.corners[0][0], 7.0f);
    EXPECT_TRUE(b == a);
    EXPECT_EQ(b.borderWidth, 5.0f);
    TRect c(a);
    EXPECT_EQ(c.corners[0][0], 0.0f);
    EXPECT_EQ(c.top, 4.0f);
    b = b;
    EXPECT_EQ(b.left, 1.0f);

    // Usable as a map key: equal edges find the same entry.
    std::map<TRect, int> keyed;
    keyed[TRect(0, 0, 10, 10)] = 1;
    keyed[TRect(0, 0, 10, 11)] = 2;
    keyed[TRect(0, 0, 10, 10, 3)] = 5;
    EXPECT_EQ(keyed.size(), 2u);
    EXPECT_EQ(keyed[TRect(0, 0, 10, 10)], 5);
}

TEST_F(GLWidgetBase, NullCacheIsRefused)
{
    try {
        CountingGLWidget w(nullptr, false);
        FAIL() << "constructed without a cache";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("VexaCache arg was NULL!")});
        EXPECT_EQ(e.Location(), QStringLiteral("CorvaneGLWidget::CorvaneGLWidget(VexaCache *, QGLFormat *, bool, "
                                               "QWidget *, QMap<QString, QVariant>)"));
    }
}

TEST_F(GLWidgetBase, DefaultFormatAndEmptySettings)
{
    const QGLFormat& f = CorvaneGLWidget::GLFormat_DEF;
    EXPECT_FALSE(f.doubleBuffer());
    EXPECT_TRUE(f.rgba());
    EXPECT_TRUE(f.alpha());
    EXPECT_FALSE(f.depth());
    EXPECT_FALSE(f.stencil());
    EXPECT_FALSE(f.accum());
    EXPECT_FALSE(f.stereo());
    EXPECT_FALSE(f.hasOverlay());
    EXPECT_FALSE(f.sampleBuffers());
    CountingGLWidget w(&mCache, false);
    EXPECT_TRUE(w.Settings().isEmpty());
    EXPECT_FALSE(w.UpdateTimer()->isActive());
}

TEST_F(GLWidgetBase, TimerDrivesUpdateOnlyWhenStarted)
{
    CountingGLWidget idle(&mCache, false);
    CountingGLWidget running(&mCache, true);
    EXPECT_EQ(running.UpdateTimer()->interval(), CorvaneGLWidget::UpdatePeriodMs);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return running.updates >= 3; }, 3000));
    EXPECT_FALSE(running.lastWasManual);
    EXPECT_EQ(idle.updates, 0);
    idle.ManualUpdate();
    EXPECT_EQ(idle.updates, 1);
    EXPECT_TRUE(idle.lastWasManual);
}

TEST_F(GLWidgetBase, InitialisationMapsTheViewportAndOutlinesLieInside)
{
    CountingGLWidget w(&mCache, false);
    w.setFixedSize(40, 40);
    ASSERT_TRUE(GLTest::ShowAndWait(&w));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return w.IsInitialised(); }, 3000));
    EXPECT_GE(w.resizes, 1);
    // Mesa sizes the window's buffers at the first frame drawn into it.
    w.Render([] {});

    // All four sides, corners in ascending order.
    w.Render([&] { w.DrawRectOutline(10, 10, 30, 30, 15, 2); });
    EXPECT_TRUE(w.Red(10, 20));
    EXPECT_TRUE(w.Red(11, 20));
    EXPECT_FALSE(w.Red(12, 20));
    EXPECT_FALSE(w.Red(20, 20));
    EXPECT_TRUE(w.Red(29, 20));
    EXPECT_TRUE(w.Red(20, 29));
    EXPECT_TRUE(w.Red(20, 10));
    EXPECT_FALSE(w.Red(9, 20));
    EXPECT_FALSE(w.Red(30, 20));

    // The x1 side with the corners given top-right first stays inside.
    w.Render([&] { w.DrawRectOutline(TRect(30, 30, 10, 10), 1, 2); });
    EXPECT_TRUE(w.Red(28, 20));
    EXPECT_TRUE(w.Red(29, 20));
    EXPECT_FALSE(w.Red(27, 20));
    EXPECT_FALSE(w.Red(30, 20));
    EXPECT_FALSE(w.Red(11, 20));

    // No side bits, no bands.
    w.Render([&] { w.DrawRectOutline(10, 10, 30, 30, 0, 2); });
    EXPECT_FALSE(w.Red(10, 20));

    // Free drawing helpers: a quarter disc towards +x and -y, and a polygon
    // of two points that draws nothing.
    w.Render([&] {
        QPoint centre(20, 20);
        GLDrawCircleSegment(centre, 10, 90, 180);
        QList<QPoint> two{QPoint(0, 0), QPoint(39, 39)};
        GLDrawSolidPolygon(two);
    });
    EXPECT_TRUE(w.Red(24, 16));
    EXPECT_FALSE(w.Red(16, 24));
    EXPECT_FALSE(w.Red(16, 16));
    EXPECT_FALSE(w.Red(24, 24));
    EXPECT_FALSE(w.Red(2, 2));
}
