// The Unit Mosaic window's display controls in process over the small
// model's catalogs: the refresh and bound fields with their corrections,
// the combos' contents, the scale and hold following and setting the
// target views, clear, and the colour legend as drawn.
#include "UnitmosaicTestSupport.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <cfloat>
#include <cmath>

using namespace UnitmosaicTest;

namespace {

TEST(UnitmosaicFields, RefreshAndBoundsAreCorrected)
{
    // The lowest accepted refresh time is 100 ms. Smaller, negative and unreadable entries all end
    // there, while 2500 passes unchanged.
    const struct
    {
        const char* text;
        int ms;
    } refresh[] = {{"50", 100}, {"2500", 2500}, {"100", 100}, {"abc", 100}, {"-300", 100}};
    for (const auto& c : refresh)
        EXPECT_EQ(Unitmosaic::CorrectRefresh(QString::fromLatin1(c.text)), c.ms) << c.text;

    // Stands for the period of a bound of 0 Hz, where 1000 / frequency has no finite value.
    const float inf = FLT_MAX;
    const struct
    {
        // Says which field is being corrected: own is that field's text and other is the opposite
        // field's, which limits or replaces it.
        bool cold;
        const char* own;
        const char* other;
        const char* shown;
        // The period belonging to the shown frequency, 1000 / Hz: 1.25 Hz gives 800 ms, and a cold
        // bound of 200 cut to 100 gives 10 ms.
        float ms;
    } bounds[] = {
        {true, "1.25", "100", "1.25", 800.0f},
        {true, "2.", "100", "2.0", 500.0f},
        {true, "2.0", "100", "2.0", 500.0f},
        {true, "5", "100", "5.0", 200.0f},
        {true, "200", "100", "100.0", 10.0f},     // cold above hot takes the hot bound
        {true, "1", "many", "0.0", inf},          // hot no number: cold follows it
        {true, "0", "100", "0.0", inf},
        {true, "nan", "100", "0.0", inf},
        {false, "0", "1", "1.0", 1000.0f},        // hot 0 takes the cold value
        {false, "50.125", "1", "50.125", 1000.0f / 50.125f},
        {false, "inf", "1", "1.0", 1000.0f},
    };
    for (const auto& c : bounds) {
        const Unitmosaic::Bound b =
            Unitmosaic::CorrectBound(QString::fromLatin1(c.own), QString::fromLatin1(c.other), c.cold);
        EXPECT_EQ(b.text, QString::fromLatin1(c.shown)) << c.own << " / " << c.other;
        EXPECT_FLOAT_EQ(b.periodMs, c.ms) << c.own << " / " << c.other;
    }
}

TEST(UnitmosaicRanges, LookupOfARange)
{
    // A value maps to the first range that is not below it, so 6 uV takes the 7 uV range at index
    // 3. Values past the last range stay at index 20.
    const struct
    {
        float uv;
        int index;
    } cases[] = {{0.5f, 0}, {1, 0}, {6, 3}, {7, 3}, {250, 13}, {5000, 19}, {5001, 20}, {10000, 20}, {20000, 20}};
    for (const auto& c : cases)
        EXPECT_EQ(Unitmosaic::RangeIndex(c.uv), c.index) << c.uv;
}

using UnitmosaicCtrls = CatalogWindow;

TEST_F(UnitmosaicCtrls, CombosHoldTheRangesAndHoldCounts)
{
    Make();
    QComboBox* scale = ui->cmbo_VoltRange;
    // The blank entry plus 21 ranges. The blank one shifts the rest by one, so range index 3, 7
    // uV, is entry 4.
    ASSERT_EQ(scale->count(), 22);
    EXPECT_EQ(scale->itemText(0), QString());
    EXPECT_EQ(scale->itemData(0).toInt(), -1);
    EXPECT_EQ(scale->itemText(4), QStringLiteral("+/- 7 uV"));
    EXPECT_EQ(scale->itemText(21), QStringLiteral("+/- 10000 uV"));
    EXPECT_EQ(scale->itemData(21).toFloat(), 10000.0f);
    QComboBox* hold = ui->cmbo_Persistence;
    ASSERT_EQ(hold->count(), 11);
    EXPECT_EQ(hold->itemData(0).toInt(), 0);
    EXPECT_EQ(hold->itemText(1), QStringLiteral("1 Spikes"));
    EXPECT_EQ(hold->itemText(9), QStringLiteral("500 Spikes"));
    EXPECT_EQ(hold->itemText(10), QStringLiteral("inf"));
    // The largest 32-bit int is the count behind "inf".
    EXPECT_EQ(hold->itemData(10).toInt(), 2147483647);
    // Set from the views: every one at 200 uV and 50 spikes.
    EXPECT_EQ(scale->currentText(), QStringLiteral("+/- 200 uV"));
    EXPECT_EQ(hold->currentText(), QStringLiteral("50 Spikes"));
}

TEST_F(UnitmosaicCtrls, HeatFieldsAndTheSwitchActOnEveryView)
{
    Make();
    const QList<EventSignalView*> views = Views();
    // One view is highlighted to show that the heat fields disregard it: the checks below expect
    // the same values in all views.
    views.at(0)->SetHighlighted(true);
    // The order matters, as each entry is corrected against what the earlier ones left. The hot 0
    // falls back to the cold 1.25, and the last cold 200 is cut to the hot 80 typed just before.
    const struct
    {
        QLineEdit* field;
        const char* typed;
        const char* shown;
    } edits[] = {
        {ui->lineEdit_HeatMapRefreshTime, "50", "100"},
        {ui->lineEdit_HeatMapRefreshTime, "2500", "2500"},
        {ui->lineEdit_HeatMapColdFreq, "1.25", "1.25"},
        {ui->lineEdit_HeatMapHotFreq, "0", "1.3"},  // the cold value, its own digits
        {ui->lineEdit_HeatMapHotFreq, "80", "80.0"},
        {ui->lineEdit_HeatMapColdFreq, "200", "80.0"},
    };
    for (const auto& e : edits) {
        e.field->setText(QString::fromLatin1(e.typed));
        // Setting the text from code does not emit this signal, so it is sent by hand to run the
        // correction.
        emit e.field->editingFinished();
        EXPECT_EQ(e.field->text(), QString::fromLatin1(e.shown)) << e.typed;
    }
    for (EventSignalView* v : views) {
        EXPECT_EQ(v->HeatRefresh(), 2500);
        // Both bounds ended at 80 Hz, and 1000 / 80 is 12.5 ms.
        EXPECT_FLOAT_EQ(v->ColdBound(), 12.5f);
        EXPECT_FLOAT_EQ(v->HotBound(), 12.5f);
    }
    ui->slider_SpikeOrHeat->setValue(1);
    for (EventSignalView* v : views)
        EXPECT_EQ(v->DisplayStyleValue(), 1);
    // Asked relative to the window, because plain visibility would be false for any widget of a
    // window that is not on screen.
    EXPECT_FALSE(ui->widget_SpikeWaveCtrls->isVisibleTo(window.get()));
}

TEST_F(UnitmosaicCtrls, ScaleFollowsAndStepsTheTargetViews)
{
    Make();
    QList<EventSignalView*> views = Views();
    ASSERT_GE(views.size(), 4);
    QComboBox* scale = ui->cmbo_VoltRange;
    auto ranges = [&](const QList<EventSignalView*>& vs) {
        QList<float> r;
        for (EventSignalView* v : vs)
            r << v->DisplayRngMax();
        return r;
    };

    // Two highlighted views at 200 and 500 uV: the blank entry; each steps
    // from its own range.
    views.at(0)->SetHighlighted(true);
    views.at(1)->SetHighlighted(true);
    views.at(1)->SetDisplayRng(500);
    // Called by hand after the views are changed directly, so that the combo catches up with them.
    window->HandleHiglightChng();
    EXPECT_EQ(scale->currentIndex(), 0);
    QTest::mouseClick(ui->pushButton_DecrRange, Qt::LeftButton);
    // The Decr button moves to the next larger voltage range, which draws the spikes smaller: 200
    // becomes 300 and 500 becomes 750.
    EXPECT_EQ(ranges(views.mid(0, 2)), (QList<float>{300, 750}));
    EXPECT_EQ(views.at(2)->DisplayRngMax(), 200.0f) << "not highlighted";
    // Both views go back to their starting ranges, so the other direction is tested from the same
    // 200 and 500 uV.
    views.at(0)->SetDisplayRng(200);
    views.at(1)->SetDisplayRng(500);
    QTest::mouseClick(ui->pushButton_IncrRange, Qt::LeftButton);
    EXPECT_EQ(ranges(views.mid(0, 2)), (QList<float>{150, 400}));
    EXPECT_EQ(scale->currentIndex(), 0);

    // A lone target at 250 uV, not in the list: the 300 uV entry, applied.
    views.at(1)->SetHighlighted(false);
    views.at(0)->SetDisplayRng(250);
    window->HandleHiglightChng();
    EXPECT_EQ(scale->currentText(), QStringLiteral("+/- 300 uV"));
    // The rounding reaches the view as well as the combo: 250 uV has become 300.
    EXPECT_EQ(views.at(0)->DisplayRngMax(), 300.0f);

    // The ends of the list hold.
    views.at(0)->SetDisplayRng(10000);
    QTest::mouseClick(ui->pushButton_DecrRange, Qt::LeftButton);
    EXPECT_EQ(views.at(0)->DisplayRngMax(), 10000.0f);
    EXPECT_EQ(scale->currentText(), QStringLiteral("+/- 10000 uV"));
    // A view may not shrink below what its threshold needs plus a tenth, nor below 1 uV, the first
    // range in the list.
    const float floor = std::max(1.0f, views.at(0)->RequiredDisplayRng() * 1.1f);
    // More clicks than the list has ranges, so the lower end is reached and then pressed against.
    for (int i = 0; i < 25; ++i)
        QTest::mouseClick(ui->pushButton_IncrRange, Qt::LeftButton);
    EXPECT_EQ(views.at(0)->DisplayRngMax(), floor) << "the smallest range its threshold leaves";
    // The combo is checked only in this case, since a floor set by the threshold need not be a
    // range in the list.
    if (floor == 1.0f) {
        EXPECT_EQ(scale->currentText(), QStringLiteral("+/- 1 uV"));
    }

    // No highlight: every view, from the list.
    views.at(0)->SetHighlighted(false);
    window->HandleHiglightChng();
    // Chosen through the combo this time, not the step buttons; with no view highlighted the
    // target set is the whole grid.
    scale->setCurrentIndex(scale->findText(QStringLiteral("+/- 750 uV")));
    for (float r : ranges(Views()))
        EXPECT_EQ(r, 750.0f);
}

TEST_F(UnitmosaicCtrls, HoldAndClearActOnTheTargetViews)
{
    Make();
    QList<EventSignalView*> views = Views();
    QComboBox* hold = ui->cmbo_Persistence;
    views.at(3)->SetHighlighted(true);
    window->HandleHiglightChng();
    hold->setCurrentIndex(10);
    EXPECT_EQ(views.at(3)->PersistCount(), EventSignalView::PersistUnlimited);
    // View 4 is not highlighted and keeps the initial 50, so the choice reached the target alone.
    EXPECT_EQ(views.at(4)->PersistCount(), 50);
    EXPECT_EQ(hold->currentText(), QStringLiteral("inf"));

    views.at(4)->SetHighlighted(true);
    window->HandleHiglightChng();
    EXPECT_EQ(hold->currentIndex(), 0) << "the targets disagree";
    hold->setCurrentIndex(0);
    EXPECT_EQ(views.at(3)->PersistCount(), EventSignalView::PersistUnlimited) << "the blank entry changes nothing";

    views.at(3)->SetHighlighted(false);
    views.at(4)->SetHighlighted(false);
    window->HandleHiglightChng();
    // The target is now every view, and view 3 is still unlimited while view 4 holds 50, so the
    // entry stays blank.
    EXPECT_EQ(hold->currentIndex(), 0);
    // Entry 3 is 5 spikes; applying it to all views ends the disagreement, and the combo can show
    // a value again.
    hold->setCurrentIndex(3);
    for (EventSignalView* v : Views())
        EXPECT_EQ(v->PersistCount(), 5);
    EXPECT_EQ(hold->currentText(), QStringLiteral("5 Spikes"));

    // Clear is the view's own; the button's reach is the target set, which
    // the statistics share.
    views.at(7)->SetHighlighted(true);
    EXPECT_EQ(window->TargetViews(), QList<EventSignalView*>{views.at(7)});
    QTest::mouseClick(ui->pushButton_ClearSelected, Qt::LeftButton);
    EXPECT_EQ(views.at(7)->Shown(), 0);
}

TEST_F(UnitmosaicCtrls, TheLegendDrawsTheHeatLevels)
{
    Make();
    // The legend belongs to the heat display, so the slider must be switched before the colour bar
    // can be expected on screen.
    ui->slider_SpikeOrHeat->setValue(1);
    window->resize(1900, 400);
    ASSERT_TRUE(Show());
    ASSERT_TRUE(ui->widget_ColorMap->isVisible());
    QApplication::processEvents();

    // Direct children only, so that a widget nested inside a cell would not be counted as a
    // further level.
    const QList<QWidget*> cells = ui->widget_ColorMap->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(cells.size(), EventSignalView::HeatLevelCnt);
    // The whole bar is grabbed once. A cell's geometry is given in its parent's coordinates, so it
    // can be used directly to pick pixels from this image.
    const QImage bar = ui->widget_ColorMap->grab().toImage();
    // A picture to look at; no check depends on it.
    window->grab().save(QDir::temp().filePath(QStringLiteral("unitmosaic_heatmap.png")));
    // Starts left of the bar, so the first cell at x = 0 passes and each later one must lie
    // further right.
    int lastX = -1;
    for (int i = 0; i < cells.size(); ++i) {
        QWidget* cell = cells.at(i);
        SCOPED_TRACE(i);
        // The two rounded end cells are 6 pixels wide and the others 4; index 63 is the last
        // level.
        EXPECT_EQ(cell->width(), i == 0 || i == 63 ? 6 : 4);
        EXPECT_GT(cell->x(), lastX) << "level 0 left";
        lastX = cell->x();
        const QColor want = QColor::fromRgbF(EventSignalView::HeatMap[i][0], EventSignalView::HeatMap[i][1],
                                             EventSignalView::HeatMap[i][2]);
        const QColor got = bar.pixelColor(cell->geometry().center());
        // The three channel differences are summed, and a total of 3 leaves room for rounding
        // between the float table and 8-bit pixels.
        EXPECT_LE(std::abs(got.red() - want.red()) + std::abs(got.green() - want.green())
                      + std::abs(got.blue() - want.blue()),
                  3)
            << got.name().toStdString() << " " << want.name().toStdString();
    }
    // The end cells are rounded: their outer corner shows the tool bar.
    const QColor corner = bar.pixelColor(cells.first()->geometry().topLeft());
    const QColor first = bar.pixelColor(cells.first()->geometry().center());
    EXPECT_NE(corner, first);
    // The last cell gets the same check on its right side: its outer corner must differ from its
    // own centre.
    EXPECT_NE(bar.pixelColor(cells.last()->geometry().topRight()), bar.pixelColor(cells.last()->geometry().center()));
}

} // namespace
