// The conversion progress window: its busy bar, the clamp of the value to
// the last range given, the texts the host sets, shown whole, and the
// host's result box placed clear of it.
#include "ConvertProgress.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

#include <gtest/gtest.h>

#include "LayoutCheck.h"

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

// A status of two lines with a path a few dozen characters long shows
// whole: the window grows for it (the form's fixed line cut the path and
// the second line) and keeps its size for a short one.
TEST(ConvertProgress, EveryStatusTextShowsWhole)
{
    ConvertProgress p(nullptr);
    p.show();
    const QString path = QStringLiteral("/home/researcher/Corvane/recordings/Maus_ä_ß_日本 µV/session_2026_12_28_0001");
    const QString texts[] = {QStringLiteral("Merging Nev events into EDF+\n") + path,
                             QStringLiteral("Processing ") + path + QStringLiteral(".edf"), QStringLiteral("Conversion Complete")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        p.SetStatusText(text);
        QCoreApplication::processEvents();
        const QStringList faults = TestUtil::LayoutFaults(&p);
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        EXPECT_GE(p.width(), 372);
        EXPECT_GE(p.height(), 163);
    }
}

// The host's result box is placed clear of the window, whose bar and last
// status stay readable under it.
TEST(ConvertProgress, TheResultBoxCoversNoneOfTheWindow)
{
    QWidget host;
    host.resize(600, 400);
    host.show();
    ConvertProgress p(&host);
    p.SetStatusText(QStringLiteral("Merging Nev events into EDF+\n/tmp/session"));
    p.show();
    QCoreApplication::processEvents();
    QMessageBox box(&host);
    box.setText(QStringLiteral("Merge completed with no errors!"));
    box.setStandardButtons(QMessageBox::Ok);
    p.PlaceClear(&box);
    box.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(box.frameGeometry().intersects(p.frameGeometry()))
        << box.frameGeometry().x() << "," << box.frameGeometry().y() << " vs " << p.frameGeometry().x() << ","
        << p.frameGeometry().y() << " " << p.width() << "x" << p.height();
}
