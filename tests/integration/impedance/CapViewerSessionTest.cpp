// A user's session: the simulated instrument network runs, a map file with
// map rectangles, colour limits and a head is loaded onto processor 1, and
// the cap viewer of an application lays its discs, limits, ordinals and
// head out from the labels that the instrument acknowledged.
#include "CapViewer.h"
#include "LiveNetwork.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr quint32 kChannel1 = 0x01000001u;  // processor 1, port A, slot 1, channel 1

TEST(CapViewerSession, HeadMapFromTheLoadedChannelMap)
{
    TestUtil::LiveNetwork net;
    std::string why;
    ASSERT_TRUE(net.Start(QStringLiteral("full"), &why)) << why;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cap.map"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Limits carry forward to the next line that gives none; the last line
    // maps a channel without a place on the head.
    file.write("# cap\n"
               "A.1.1; Grid.E1; ; 0, 0, 2, 2; 0, 50, 100, 1000; 0, 0, 10, 12, VU;\n"
               "A.1.2; Grid.E2; ; 10, 0, 2, 2;\n"
               "A.1.3; Grid.E3; ; -10, 0, 4, 4; 5, 60, 120, 900;\n"
               "A.1.4; Grid.E4\n");
    file.close();
    QStringList errors, warnings;
    ASSERT_TRUE(net.client->ProcLoadChannelMap(1, path, errors, warnings)) << errors.join('\n').toStdString();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();

    ImpedanceColor::MapColorData colors;
    colors.saved = colors.current = colors.defaults;
    CapViewer viewer(nullptr, net.client.get(), colors);
    ASSERT_TRUE(viewer.LoadMapData());
    const CapViewerData& data = viewer.Data();
    ASSERT_EQ(data.electrodes.keys(), (QStringList{"Grid.E1", "Grid.E2", "Grid.E3"}));
    for (int channel = 1; channel <= 4; ++channel)
        EXPECT_EQ(viewer.GetElectrodeIndex(int(0x01000000u | quint32(channel))), QString::number(channel));
    EXPECT_EQ(viewer.GetElectrodeIndex(int(0x01000005u)), QStringLiteral("-"));

    const CapElectrodeInfo e1 = data.electrodes.value(QStringLiteral("Grid.E1"));
    const CapElectrodeInfo e2 = data.electrodes.value(QStringLiteral("Grid.E2"));
    const CapElectrodeInfo e3 = data.electrodes.value(QStringLiteral("Grid.E3"));
    EXPECT_EQ(quint32(e1.id), kChannel1);
    EXPECT_EQ(e2.redZone, 100.0f);
    EXPECT_EQ(e2.blackZone, 1000.0f);
    EXPECT_EQ(e3.greenZone, 5.0f);
    EXPECT_EQ(e3.yellowZone, 60.0f);
    EXPECT_EQ(e3.redZone, 120.0f);
    EXPECT_EQ(e3.blackZone, 900.0f);

    ASSERT_EQ(data.heads.size(), 1);
    const CapHeadData head = data.heads.first();
    EXPECT_EQ(head.options, QStringLiteral("VU"));
    const float scale = head.width / 10.0f;
    EXPECT_NEAR(head.height, 12 * scale, 1e-6);
    EXPECT_NEAR(e2.x - e1.x, 10 * scale, 1e-6);
    EXPECT_NEAR(e1.x - e3.x, 10 * scale, 1e-6);
    EXPECT_NEAR(e3.radius, 2 * scale, 1e-6);
    EXPECT_NEAR(head.x, e1.x, 1e-6);
    // The box: the head -10..10 by -12..12, widened by R = 2: H = 28 * 1.05.
    EXPECT_NEAR(scale, 0.5f / (28.0f * 1.05f), 1e-6);

    // Results coloured by each electrode's own limits.
    ASSERT_TRUE(viewer.UpdateElectrodeValue(QStringLiteral("Grid"), QStringLiteral("E3"), 90.0f));
    EXPECT_EQ(viewer.Data().electrodes.value(QStringLiteral("Grid.E3")).backColor, QColor(255, 128, 0, 200));
    QColor back, text;
    ASSERT_TRUE(viewer.GetColor(QStringLiteral("Grid"), QStringLiteral("E1"), 90.0f, back, text, false));
    EXPECT_EQ(back, QColor(255, 51, 0, 200));
}

} // namespace
