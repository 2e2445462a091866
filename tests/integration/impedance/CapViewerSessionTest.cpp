// A user's session: the simulated instrument network runs, a map file with
// map rectangles, colour limits and a head is loaded onto processor 1, and
// the cap viewer of an application lays its discs, limits, ordinals and
// head out from the labels that the instrument acknowledged. Results then
// reach the discs as the impedance viewer hands them over: by the array and
// electrode labels of the global electrode map built from the same labels.
#include "CapViewer.h"
#include "ElectrodeMap.h"
#include "LiveNetwork.h"
#include "VexaGlobals.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr quint32 kChannel1 = 0x01000001u;  // processor 1, port A, slot 1, channel 1

quint32 Pin(int channel)
{
    return 0x01000000u | quint32(channel);
}

TEST(CapViewerSession, HeadMapFromTheLoadedChannelMap)
{
    InitAppGlobals(5, 0);
    TestUtil::LiveNetwork net;
    std::string why;
    ASSERT_TRUE(net.Start(QStringLiteral("full"), &why)) << why;
    VexaClient* client = net.client.get();

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cap.map"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Limits carry forward to the next line that gives none (E3 takes E2's);
    // the last line maps a channel without a place on the head.
    file.write("# cap\n"
               "A.1.1; Grid.E1; ; 0, 0, 2, 2; 0, 50, 100, 1000; 0, 0, 10, 12, VU;\n"
               "A.1.2; Grid.E2; ; -10, 0, 4, 4; 5, 60, 120, 900;\n"
               "A.1.3; Grid.E3; ; 10, 0, 2, 2;\n"
               "A.1.4; Grid.E4\n");
    file.close();
    QStringList errors, warnings;
    ASSERT_TRUE(net.LoadChannelMap(path, &errors, &warnings)) << errors.join('\n').toStdString();
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();

    ImpedanceColor::MapColorData colors;
    colors.saved = colors.current = colors.defaults;
    CapViewer viewer(nullptr, client, colors);
    ASSERT_TRUE(viewer.LoadMapData());
    const CapViewerData& data = viewer.Data();
    ASSERT_EQ(data.electrodes.keys(), (QStringList{"Grid.E1", "Grid.E2", "Grid.E3"}));
    for (int channel = 1; channel <= 4; ++channel)
        EXPECT_EQ(viewer.GetElectrodeIndex(int(Pin(channel))), QString::number(channel));
    EXPECT_EQ(viewer.GetElectrodeIndex(int(Pin(5))), QStringLiteral("-"));

    const CapElectrodeInfo e1 = data.electrodes.value(QStringLiteral("Grid.E1"));
    const CapElectrodeInfo e2 = data.electrodes.value(QStringLiteral("Grid.E2"));
    const CapElectrodeInfo e3 = data.electrodes.value(QStringLiteral("Grid.E3"));
    EXPECT_EQ(quint32(e1.id), kChannel1);
    EXPECT_EQ(quint32(e3.id), Pin(3));
    EXPECT_EQ(QList<float>({e1.greenZone, e1.yellowZone, e1.redZone, e1.blackZone}),
              QList<float>({0, 50, 100, 1000}));
    EXPECT_EQ(QList<float>({e2.greenZone, e2.yellowZone, e2.redZone, e2.blackZone}),
              QList<float>({5, 60, 120, 900}));
    EXPECT_EQ(QList<float>({e3.greenZone, e3.yellowZone, e3.redZone, e3.blackZone}),
              QList<float>({5, 60, 120, 900}));

    ASSERT_EQ(data.heads.size(), 1);
    const CapHeadData head = data.heads.first();
    EXPECT_EQ(head.options, QStringLiteral("VU"));
    const float scale = head.width / 10.0f;
    EXPECT_NEAR(head.height, 12 * scale, 1e-6);
    EXPECT_NEAR(e3.x - e1.x, 10 * scale, 1e-6);
    EXPECT_NEAR(e1.x - e2.x, 10 * scale, 1e-6);
    EXPECT_NEAR(e2.radius, 2 * scale, 1e-6);
    EXPECT_NEAR(head.x, e1.x, 1e-6);
    // The box: the head -10..10 by -12..12, widened by R = 2: H = 28 * 1.05.
    EXPECT_NEAR(scale, 0.5f / (28.0f * 1.05f), 1e-6);

    // The impedance viewer's keys: array and electrode label of each pin in
    // the global map, and the pin for the ordinal.
    const ElectrodeMap map(client);
    ASSERT_EQ(map.PinsByElec(), (QList<quint32>{Pin(1), Pin(2), Pin(3), Pin(4)}));
    struct Result
    {
        quint32 pin;
        float kOhms;
        QColor back;  // by the electrode's own limits
    };
    const Result results[] = {{Pin(1), 90.0f, QColor(255, 51, 0, 200)},   // 0 / 50 / 100
                              {Pin(2), 90.0f, QColor(255, 128, 0, 200)},  // 5 / 60 / 120
                              {Pin(3), 950.0f, QColor(0, 0, 0, 200)}};    // above black 900
    for (const Result& r : results) {
        SCOPED_TRACE(r.pin);
        const QString array = map.ArrayLabel(r.pin);
        const QString elec = map.ElecLabel(r.pin);
        QColor back, text;
        ASSERT_TRUE(viewer.GetColor(array, elec, r.kOhms, back, text, false));
        EXPECT_EQ(back, r.back);
        ASSERT_TRUE(viewer.UpdateElectrodeValue(array, elec, r.kOhms));
        const CapElectrodeInfo e = viewer.Data().electrodes.value(array + QLatin1Char('.') + elec);
        EXPECT_EQ(quint32(e.id), r.pin);
        EXPECT_EQ(e.value, r.kOhms);
        EXPECT_EQ(e.backColor, r.back);
        EXPECT_EQ(viewer.GetElectrodeIndex(int(r.pin)), QString::number(r.pin & 0xFF));
    }
    // Mapped, but without a disc.
    EXPECT_FALSE(viewer.UpdateElectrodeValue(map.ArrayLabel(Pin(4)), map.ElecLabel(Pin(4)), 1.0f));
}

} // namespace
