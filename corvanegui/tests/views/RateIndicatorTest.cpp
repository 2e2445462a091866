// The rate indicator and its chart: ranges and axis labels, the gradient
// stops, bar counts, the ring, and the drawn chart read back on Xvfb.
#include "CorvaneRateGLPlot.h"
#include "CorvaneRateIndicator.h"
#include "GLTestSupport.h"
#include "TestUtil.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class ReadablePlot : public CorvaneRateGLPlot
{
public:
    ReadablePlot() : CorvaneRateGLPlot(nullptr) {}
    // Paints into the back buffer and leaves the context current so the
    // picture can be read before any swap.
    void Render()
    {
        makeCurrent();
        resizeGL(width(), height());
        paintGL();
        glFinish();
    }
};

QStringList Labels(const CorvaneRateIndicator& ind)
{
    QStringList texts;
    for (int k = 4; k >= 0; --k)
        texts << ind.AxisLabel(k)->text();
    return texts;
}

} // namespace

TEST(RateIndicator, RangesStayOrderedAndRelabelTheAxis)
{
    CorvaneRateIndicator ind(nullptr);
    EXPECT_EQ(Labels(ind), QStringList({"-  ", "-  ", "-  ", "-  ", "-  "}));
    ind.SetMaxRate(500);
    ind.SetPlotRange(600);
    EXPECT_EQ(ind.Plot()->GetMaxRate(), 600.0f);
    EXPECT_EQ(ind.Plot()->GetPlotRange(), 600.0f);
    EXPECT_EQ(Labels(ind), QStringList({"- 600", "- 450", "- 300", "- 150", "- 0"}));

    CorvaneRateIndicator other(nullptr);
    other.SetPlotRange(100);
    other.SetMaxRate(50);
    EXPECT_EQ(other.Plot()->GetMaxRate(), 50.0f);
    EXPECT_EQ(other.Plot()->GetPlotRange(), 50.0f);
    EXPECT_EQ(other.AxisLabel(4)->text(), QStringLiteral("- 50"));
}

TEST(RateIndicator, RingWrapsAfter512Values)
{
    CorvaneRateGLPlot plot(nullptr);
    for (int i = 0; i < 512; ++i)
        plot.AddValue(float(i));
    EXPECT_EQ(plot.WriteIndex(), 0u);
    plot.AddValue(1.0f);
    EXPECT_EQ(plot.WriteIndex(), 1u);
    plot.Reset();
    EXPECT_EQ(plot.WriteIndex(), 0u);
}

TEST(RateIndicator, BarCountFollowsTheWidth)
{
    for (auto [w, bars] : {std::pair<int, unsigned>{72, 16u}, {2056, 512u}}) {
        ReadablePlot plot;
        plot.setFixedSize(w, 30);
        ASSERT_TRUE(GLTest::ShowAndWait(&plot));
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return !plot.GLVersion().isEmpty(); }, 3000));
        plot.Render();
        EXPECT_EQ(plot.BarCount(), bars) << "width " << w;
    }
}

TEST(RateIndicator, StopsAndTopColourOfTheDefaultGradient)
{
    ReadablePlot plot;
    plot.setFixedSize(108, 60);
    ASSERT_TRUE(GLTest::ShowAndWait(&plot));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !plot.GLVersion().isEmpty(); }, 3000));
    EXPECT_EQ(plot.context()->isValid(), true);

    // Green at 0, yellow at 300, red at 600.
    plot.SetMaxRate(500);
    plot.SetPlotRange(600);
    plot.Render();
    EXPECT_FLOAT_EQ(plot.Stop2Value(), 300.0f);
    EXPECT_FLOAT_EQ(plot.Stop3Value(), 600.0f);
    EXPECT_FLOAT_EQ(plot.Stop3Colour()[1], 0.2f);

    // Maximum 1000 and range 400: the chart tops out at 0.2 green + 0.8
    // yellow, with no third band.
    plot.SetMaxRate(1000);
    plot.SetPlotRange(400);
    EXPECT_EQ(plot.GetMaxRate(), 1000.0f);
    EXPECT_FLOAT_EQ(plot.Stop2Value(), 400.0f);
    EXPECT_NEAR(plot.Stop2Colour()[0], 0.66f, 1e-5);
    EXPECT_NEAR(plot.Stop2Colour()[1], 0.8f, 1e-5);
    EXPECT_NEAR(plot.Stop2Colour()[2], 0.1f, 1e-5);

    // Full-height bars show the gradient; read its top row in a bar's middle.
    for (int i = 0; i < 512; ++i)
        plot.AddValue(5000.0f);
    plot.Render();
    const int top = plot.height() - 4 - 1;
    const int x = plot.width() - 4 - 3; // newest bar, away from its marker
    EXPECT_TRUE(GLTest::Near(GLTest::ReadPixel(x, top), 0.66f, 0.8f, 0.1f, 8))
        << GLTest::ReadPixel(x, top).name().toStdString();
    EXPECT_TRUE(GLTest::Near(GLTest::ReadPixel(x, 4), 0.1f, 0.8f, 0.1f, 8))
        << GLTest::ReadPixel(x, 4).name().toStdString();

    // A tiny positive value still shows the smallest visible bar; zero none.
    plot.Reset();
    plot.AddValue(0.0001f);
    plot.Render();
    EXPECT_FALSE(GLTest::Near(GLTest::ReadPixel(x, 4), 0, 0, 0, 2));
    EXPECT_TRUE(GLTest::Near(GLTest::ReadPixel(x, 10), 0, 0, 0, 2));
    plot.AddValue(0.0f);
    plot.Render();
    EXPECT_TRUE(GLTest::Near(GLTest::ReadPixel(x, 4), 0, 0, 0, 2));
}

TEST(RateIndicator, LongUpdateIntervalsStillMarkSeconds)
{
    // Five seconds per value: fewer than one bar per second, so the marker
    // spacing comes out as zero for most bars.
    ReadablePlot plot;
    plot.setFixedSize(108, 40);
    ASSERT_TRUE(GLTest::ShowAndWait(&plot));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !plot.GLVersion().isEmpty(); }, 3000));
    plot.SetPlotRange(10);
    plot.SetTimeResolution(5000);
    for (int i = 0; i < 100; ++i)
        plot.AddValue(10.0f);
    plot.Render();
    int grey = 0;
    for (int x = 4; x < plot.width() - 4; ++x)
        grey += GLTest::Near(GLTest::ReadPixel(x, 5), 0.5f, 0.5f, 0.5f, 3) ? 1 : 0;
    EXPECT_GT(grey, 0);
    EXPECT_LT(grey, int(plot.BarCount()));
}

TEST(RateIndicator, ChartMadeAfterTheFirstPaintKeepsWhatItWasGiven)
{
    // A meter in a window: until the window is first painted there is no
    // chart, only its place in the layout; then the chart comes with the
    // ranges and values given before, in the place kept for it.
    QWidget window;
    QVBoxLayout layout(&window);
    auto* ind = new CorvaneRateIndicator(nullptr, CorvaneRateIndicator::PlotCreation::AfterFirstPaint);
    layout.addWidget(ind);
    ind->SetPlotRange(100);
    ind->SetMaxRate(50);  // pulls the range down with it
    for (int i = 0; i < 600; ++i)  // more than the chart holds
        ind->UpdateRate(float(i));
    EXPECT_EQ(ind->Plot(), nullptr);
    EXPECT_EQ(ind->AxisLabel(4)->text(), QStringLiteral("- 50"));

    window.resize(300, 200);
    ASSERT_TRUE(GLTest::ShowAndWait(&window));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return ind->Plot() != nullptr; }, 5000));
    CorvaneRateGLPlot* plot = ind->Plot();
    EXPECT_EQ(plot->GetMaxRate(), 50.0f);
    EXPECT_EQ(plot->GetPlotRange(), 50.0f);
    EXPECT_EQ(plot->WriteIndex(), 600u % CorvaneRateGLPlot::HistoryLength);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !plot->GLVersion().isEmpty(); }, 3000));
    EXPECT_TRUE(plot->isVisible());
    const QWidget* frame = plot->parentWidget();
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return plot->geometry() == frame->rect().adjusted(2, 2, -2, -2); }, 3000))
        << "the chart does not fill its frame";

    // From now on the meter drives the chart directly.
    ind->SetPlotRange(80);
    EXPECT_EQ(plot->GetMaxRate(), 80.0f);
    EXPECT_EQ(ind->AxisLabel(4)->text(), QStringLiteral("- 80"));
    ind->Reset();
    EXPECT_EQ(plot->WriteIndex(), 0u);
}
