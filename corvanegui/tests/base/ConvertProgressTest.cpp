// The conversion progress window: its busy bar, the clamp of the value to
// the last range given, and the texts the host sets.
#include "ConvertProgress.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

TEST(ConvertProgress, BusyUntilARangeIsGivenAndValuesClampedToIt)
{
    ConvertProgress p(nullptr);
    auto* bar = p.findChild<QProgressBar*>("progressBar");
    auto* label = p.findChild<QLabel*>("label");
    auto* box = p.findChild<QGroupBox*>("groupBox");
    ASSERT_TRUE(bar && label && box);
    EXPECT_EQ(p.size(), QSize(372, 163));
    EXPECT_EQ(p.windowTitle(), "Dialog");
    EXPECT_EQ(box->title(), "Conversion Status");
    EXPECT_EQ(label->text(), "Conversion status text");
    EXPECT_FALSE(bar->isTextVisible());
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 0);

    // No range yet: both bounds are 0, the bar stays busy.
    p.SetPercent(50);
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);

    p.SetMinMaxPercent(0, 100);
    const struct
    {
        int in, shown;
    } cases[] = {{50, 50}, {150, 100}, {-5, 0}, {100, 100}, {0, 0}};
    for (const auto& c : cases) {
        p.SetPercent(c.in);
        EXPECT_EQ(bar->value(), c.shown) << c.in;
    }
    p.SetMinMaxPercent(20, 80);
    p.SetPercent(10);
    EXPECT_EQ(bar->value(), 20);
    p.SetPercent(90);
    EXPECT_EQ(bar->value(), 80);

    p.SetContinuous();
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 0);

    p.SetStatusText("Writing /tmp/x.edf");
    p.SetStatusTitle("");
    EXPECT_EQ(label->text(), "Writing /tmp/x.edf");
    EXPECT_EQ(box->title(), "");
}
