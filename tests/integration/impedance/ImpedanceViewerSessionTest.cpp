// A user's measurement, end to end: the simulator on its "impedance" model
// and the server host as child processes, this process as the impedance
// program. A map file with map rectangles and colour limits is loaded onto
// processor 1; the program's viewer shows the global map built from the
// acknowledged labels, the checker measures two front ends and its progress
// ticks refresh the table and the head map. Each row must show what the
// simulated instrument stored for its pin, and each disc the zone colour of
// that value.
#include "CapViewer.h"
#include "ElectrodeMap.h"
#include "ImpedanceChecker.h"
#include "ImpedanceColor.h"
#include "ImpedanceTestSet.h"
#include "ImpedanceViewer.h"
#include "LiveNetwork.h"
#include "MyTableWidgetItem.h"
#include "Screenshot.h"
#include "VexaGlobals.h"

#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

constexpr quint32 kGarrit = 0x01000000u;
constexpr quint32 kTovik = 0x01000100u;

QList<quint32> Pins(quint32 frontEnd)
{
    QList<quint32> pins;
    for (quint32 p = 1; p <= 32; ++p)
        pins << (frontEnd | p);
    return pins;
}

// Magnitude and phase of every pin of the front end as the simulated
// processor stores them: the control's records name the channels, the
// measurements hold the results in the same order.
QHash<quint32, QPair<float, float>> Stored(TestUtil::SimulatorProcess& sim, VexaCache* cache, quint32 frontEnd)
{
    const auto bytes = [&](quint32 guid) {
        return QByteArray::fromHex(sim.Run(QStringLiteral("get %1 %2").arg((guid >> 16) & 0xFF).arg(guid & 0xFFFF))
                                       .value("hex")
                                       .toString()
                                       .toLatin1());
    };
    const QByteArray control = bytes(cache->ImpedanceCtrlPropGUID(frontEnd));
    const QByteArray values = bytes(cache->ImpedanceValsPropGUID(frontEnd));
    QHash<quint32, QPair<float, float>> out;
    if (control.size() < 28 || values.size() < 32)
        return out;
    const int records = qFromLittleEndian<quint16>(control.constData() + 18) / 4;
    for (int i = 0; i < records && 28 + 8 * i + 2 <= control.size() && 32 + 8 * i + 8 <= values.size(); ++i) {
        const quint16 channel = qFromLittleEndian<quint16>(control.constData() + 28 + 8 * i);
        out.insert(frontEnd | ((channel + 1u) & 0xFFu),
                   {ImpedanceColor::FromBits(qFromLittleEndian<quint32>(values.constData() + 32 + 8 * i)),
                    ImpedanceColor::FromBits(qFromLittleEndian<quint32>(values.constData() + 36 + 8 * i))});
    }
    return out;
}

// What the row must read for a stored result.
QString Expected(float magnitude)
{
    switch (ImpedanceColor::Bits(magnitude)) {
    case 0x00000000u: return QStringLiteral("Open Electrode");
    case 0x7F7F0001u: return QStringLiteral("Too High To Measure");
    case 0x7F7F0002u: return QStringLiteral("Too Low To Measure");
    default: return QString::number(magnitude / 1000.0f, 'f', 2);  // kOhms of the stored float
    }
}

TEST(ImpedanceViewerSession, MeasuredValuesInTheTableAndOnTheHead)
{
    InitAppGlobals(5, 0);
    RegisterVexaMetatypes();
    TestUtil::LiveNetwork net;
    std::string why;
    ASSERT_TRUE(net.Start(QStringLiteral("impedance"), &why)) << why;
    VexaClient* client = net.client.get();

    // The first front end's 32 pins on a grid of discs, zone limits 0 / 50 /
    // 100 / 1000 kOhms carried forward from the first line.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cap.map"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# cap\n");
    for (int pin = 1; pin <= 32; ++pin) {
        file.write(QStringLiteral("A.1.%1; Cap.E%1; ; %2, %3, 2, 2;%4\n")
                       .arg(pin)
                       .arg((pin - 1) % 8 * 4)
                       .arg((pin - 1) / 8 * 4)
                       .arg(pin == 1 ? QStringLiteral(" 0, 50, 100, 1000;") : QString())
                       .toLatin1());
    }
    file.close();
    QStringList errors;
    ASSERT_TRUE(net.LoadChannelMap(path, &errors)) << errors.join('\n').toStdString();

    ImpedanceColor::MapColorData colors;
    colors.saved = colors.current = colors.defaults;
    CapViewer cap(nullptr, client, colors);
    ElectrodeMap map(client);
    ImpedanceViewer viewer(client, nullptr, {}, client, &cap);
    EXPECT_TRUE(cap.isVisible());
    viewer.SetElectrodeMap(&map);
    ASSERT_EQ(cap.Data().electrodes.size(), 32);

    ImpedanceTestSet set(client);
    set.SetFreqOpts({1000});
    set.SetCurrOpts({3, 10, 30, 100});
    ASSERT_EQ(set.AddTests(Pins(kGarrit) + Pins(kTovik), 0, 1, 10), 64);
    viewer.ShowTestSet(&set);
    ASSERT_EQ(viewer.Table()->rowCount(), 64);

    net.sim.Run(QStringLiteral("impedance fast on"));
    ImpedanceChecker checker(client);
    int ticks = 0;
    QObject::connect(&checker, &ImpedanceChecker::NewTestResults, &viewer, [&] {
        ++ticks;
        viewer.OnNewTestsResults();
    });
    ASSERT_TRUE(checker.RunTests(&set).isEmpty());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return checker.Status() >= 4; }, 60000));
    ASSERT_EQ(checker.Status(), 5) << checker.Errors().join('|').toStdString();
    // The last results may land after the timer's last look; its next tick
    // refreshes once more.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return ticks > 0; }, 5000));
    viewer.OnNewTestsResults();

    QTableWidget* table = viewer.Table();
    const int pinColumn = viewer.ColumnIndex(ImpedanceViewer::Column::Pin);
    const int magnitudeColumn = viewer.ColumnIndex(ImpedanceViewer::Column::Magnitude);
    const int groupColumn = viewer.ColumnIndex(ImpedanceViewer::Column::MapGroup);
    const int nameColumn = viewer.ColumnIndex(ImpedanceViewer::Column::MapName);
    QHash<quint32, QPair<float, float>> stored = Stored(net.sim, client, kGarrit);
    stored.insert(Stored(net.sim, client, kTovik));
    ASSERT_EQ(stored.size(), 64);
    QStringList words;
    int discs = 0;
    for (int row = 0; row < table->rowCount(); ++row) {
        const quint32 pin = table->item(row, pinColumn)->data(MyTableWidgetItem::PinRole).toUInt();
        SCOPED_TRACE(table->item(row, pinColumn)->text().toStdString());
        ASSERT_TRUE(stored.contains(pin));
        const float magnitude = stored.value(pin).first;
        const QString text = table->item(row, magnitudeColumn)->text();
        EXPECT_EQ(text, Expected(magnitude));
        if (text.contains(QLatin1String("To Measure")) || text.contains(QLatin1String("Open")))
            words << text;
        if ((pin & ~0xFFu) != kGarrit)
            continue;
        // The mapped pin's disc: the value in kOhms (codes as they are), in
        // its zone's colour.
        const QString label = table->item(row, groupColumn)->text() + '.' + table->item(row, nameColumn)->text();
        EXPECT_EQ(label, QStringLiteral("Cap.E%1").arg(pin & 0xFF));
        const CapElectrodeInfo disc = cap.Data().electrodes.value(label);
        const float kOhms = ImpedanceColor::IsTooHigh(magnitude) || ImpedanceColor::IsTooLow(magnitude)
                                ? magnitude
                                : magnitude / 1000.0f;
        EXPECT_EQ(ImpedanceColor::Bits(disc.value), ImpedanceColor::Bits(kOhms));
        QColor back, fore;
        ASSERT_TRUE(ImpedanceColor::ZoneColor(kOhms, 0, 50, 100, 1000, back, fore));
        EXPECT_EQ(disc.backColor, back);
        EXPECT_EQ(table->item(row, magnitudeColumn)->background().color(), back);
        ++discs;
    }
    EXPECT_EQ(discs, 32);
    // Per front end three open electrodes, one too high and one too low.
    EXPECT_EQ(words.count(QStringLiteral("Open Electrode")), 6);
    EXPECT_EQ(words.count(QStringLiteral("Too High To Measure")), 2);
    EXPECT_EQ(words.count(QStringLiteral("Too Low To Measure")), 2);

    // Mapped rows above, the second front end's unmapped ones below.
    viewer.resize(1000, 520);
    viewer.show();
    table->scrollToItem(table->item(20, 0), QAbstractItemView::PositionAtTop);
    TestUtil::Screenshot(&viewer, QStringLiteral("impedance_viewer_results"));
    cap.resize(420, 420);
    TestUtil::Screenshot(&cap, QStringLiteral("impedance_viewer_cap"));
    checker.Stop(true);
    client->ProcClearChannelMap(1);
}

} // namespace
