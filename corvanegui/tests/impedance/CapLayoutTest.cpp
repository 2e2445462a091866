// The cap viewer's layout from processor 1's channel labels: the small
// model in a catalog fixture, labels written into its channels as the
// instrument acknowledges them, and an application's client on top, as the
// impedance program has it.
#include "CapTestSupport.h"
#include "VexaCatalogFixture.h"
#include "VexaClient.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace {

constexpr quint32 kPin1 = 0x01000001u;  // processor 1, port A, slot 1, channel 1

quint32 Pin(int channel)
{
    return 0x01000000u | quint32(channel);
}

class CapLabels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mNet.Load(QStringLiteral("small"));
        mCache = mNet.cache.get();
        mClient = mNet.client.get();
    }
    void Label(quint32 address, const QString& text) { CapTest::Label(*mCache, address, text); }
    std::unique_ptr<CapViewer> Viewer() { return std::make_unique<CapViewer>(nullptr, mClient, mColors); }
    static const CapElectrodeInfo* Electrode(const CapViewer& v, const char* label)
    {
        const auto it = v.Data().electrodes.find(QString::fromLatin1(label));
        return it == v.Data().electrodes.end() ? nullptr : &it.value();
    }

    CapTest::CatalogWithClient mNet;
    VexaCatalogFixture* mCache = nullptr;
    VexaClient* mClient = nullptr;
    ImpedanceColor::MapColorData mColors = CapTest::StandardColors();
};

// One electrode at (100, 100) of 20 x 10: R = 10, the box -10..110 by
// -110..10 (y reversed; the origin is always inside), W = H = 126, scale
// 1/252, dx = -47, dy = 53.
TEST_F(CapLabels, OneElectrodeIsNormalisedIntoTheDrawingSquare)
{
    Label(kPin1, QStringLiteral("E1 [] [1] [100] [100] [20] [10] [0] [50] [100] [1000.0] [] [] [] [] []"));
    auto viewer = Viewer();
    ASSERT_TRUE(viewer->LoadMapData());
    ASSERT_EQ(viewer->Data().electrodes.size(), 1);
    const CapElectrodeInfo* e = Electrode(*viewer, "E1");
    ASSERT_TRUE(e);
    EXPECT_EQ(quint32(e->id), kPin1);
    EXPECT_NEAR(e->x, 53.0 / 252, 1e-6);
    EXPECT_NEAR(e->y, -47.0 / 252, 1e-6);
    EXPECT_NEAR(e->radius, 10.0 / 252, 1e-7);
    EXPECT_NEAR(e->width, 20.0 / 252, 1e-7);
    EXPECT_NEAR(e->height, 10.0 / 252, 1e-7);
    EXPECT_EQ(e->greenZone, 0.0f);
    EXPECT_EQ(e->yellowZone, 50.0f);
    EXPECT_EQ(e->redZone, 100.0f);
    EXPECT_EQ(e->blackZone, 1000.0f);
    EXPECT_EQ(e->value, -1.0f);
    EXPECT_EQ(e->backColor, CapViewer::DEFAULT_BACK_COLOR);
    EXPECT_TRUE(viewer->Data().heads.isEmpty());
    EXPECT_EQ(viewer->GetElectrodeIndex(int(kPin1)), QStringLiteral("1"));
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Cap Viewer"));
}

struct ShapeCase
{
    const char* name;
    QMap<int, QString> labels;  // channel -> label text
    QStringList discs;
    int heads;
    QMap<int, QString> ordinals;  // channel -> GetElectrodeIndex
};

class CapLabelShapes : public CapLabels, public ::testing::WithParamInterface<ShapeCase>
{
};

TEST_P(CapLabelShapes, Case)
{
    const ShapeCase& c = GetParam();
    for (auto it = c.labels.constBegin(); it != c.labels.constEnd(); ++it)
        Label(Pin(it.key()), it.value());
    auto viewer = Viewer();
    EXPECT_TRUE(viewer->LoadMapData());
    EXPECT_EQ(viewer->Data().electrodes.keys(), c.discs);
    EXPECT_EQ(viewer->Data().heads.size(), c.heads);
    for (auto it = c.ordinals.constBegin(); it != c.ordinals.constEnd(); ++it)
        EXPECT_EQ(viewer->GetElectrodeIndex(int(Pin(it.key()))), it.value()) << it.key();
}

const QString kHeadItems = QStringLiteral(" [0] [50] [100] [1000] [0] [0] [10] [10] [VU]");

INSTANTIATE_TEST_SUITE_P(
    Cases, CapLabelShapes,
    ::testing::Values(
        ShapeCase{"OrdinalWithoutDisc", {{1, "E7 [] [7]"}}, {}, 0, {{1, "7"}, {2, "-"}}},
        ShapeCase{"MissingRectangleGivesNoDiscAndNoHead",
                  {{1, "E8 [] [8] [] [] [] []" + kHeadItems}, {2, "E9 [] [9] [1] [1] [2] [2]" + kHeadItems}},
                  {"E9"},
                  1,
                  {{1, "8"}, {2, "9"}}},
        ShapeCase{"ShortRectangleItemGivesNoDisc", {{1, "E1 [] [1] [1] [1] [2] []"}}, {}, 0, {{1, "1"}}},
        ShapeCase{"HeadItemsMissingGiveNoHead",
                  {{1, "E1 [] [1] [1] [1] [2] [2] [0] [50] [100] [1000] [0] [] [10] [10] [VU]"}},
                  {"E1"},
                  0,
                  {}},
        ShapeCase{"HeadWithoutOptions",
                  {{1, "E1 [] [1] [1] [1] [2] [2] [0] [50] [100] [1000] [0] [0] [10] [10] []"}},
                  {"E1"},
                  1,
                  {}},
        ShapeCase{"BlankLabelGivesNoDisc", {{1, "\t [] [4] [1] [1] [2] [2]"}}, {}, 0, {{1, "4"}}},
        ShapeCase{"NoRectangleAnywhere", {{1, "A [] [1]"}, {5, "B [x.y] [2]"}}, {}, 0, {{1, "1"}, {5, "2"}}},
        ShapeCase{"OrdinalThatIsNotANumberReadsZero", {{1, "E1 [] [one]"}}, {}, 0, {{1, "0"}}}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// Limits and head come from the label; the head's semi-axes are scaled
// with the layout and its letters kept as written.
TEST_F(CapLabels, LimitsAndHeadFromTheLabel)
{
    Label(kPin1, QStringLiteral("Cz [] [1] [0] [0] [2] [2] [1] [2] [3] [4] [0] [5] [10] [12] [vU]"));
    auto viewer = Viewer();
    ASSERT_TRUE(viewer->LoadMapData());
    const CapElectrodeInfo* e = Electrode(*viewer, "Cz");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->greenZone, 1.0f);
    EXPECT_EQ(e->yellowZone, 2.0f);
    EXPECT_EQ(e->redZone, 3.0f);
    EXPECT_EQ(e->blackZone, 4.0f);
    ASSERT_EQ(viewer->Data().heads.size(), 1);
    const CapHeadData& head = viewer->Data().heads.first();
    EXPECT_EQ(head.options, QStringLiteral("vU"));
    // Box -10..10 by -17..7 widened by R = 1: W0 = 22, H0 = 26; scale 0.5 / 27.3.
    const float scale = 0.5f / 27.3f;
    EXPECT_NEAR(head.width, 10 * scale, 1e-6);
    EXPECT_NEAR(head.height, 12 * scale, 1e-6);
    EXPECT_NEAR(head.y - e->y, -5 * scale, 1e-6);  // y reversed: the head lies above
    EXPECT_NEAR(head.x, e->x, 1e-6);
}

// Limits are read only when all four are present.
TEST_F(CapLabels, IncompleteLimitsKeepTheStandardOnes)
{
    Label(kPin1, QStringLiteral("E1 [] [1] [0] [0] [2] [2] [1] [] [3] [4]"));
    auto viewer = Viewer();
    ASSERT_TRUE(viewer->LoadMapData());
    const CapElectrodeInfo* e = Electrode(*viewer, "E1");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->yellowZone, 50.0f);
    EXPECT_EQ(e->blackZone, 1000.0f);
}

// A blank inside the label splits it there too: every later item moves up
// one place and is read in the wrong role.
TEST_F(CapLabels, BlankInALabelShiftsItsItems)
{
    Label(kPin1, QStringLiteral("E 1 [] [3] [0] [0] [2] [4]"));
    Label(Pin(2), QStringLiteral("F [] [2] [1] [0] [2] [2]"));
    auto viewer = Viewer();
    ASSERT_TRUE(viewer->LoadMapData());
    EXPECT_EQ(viewer->Data().electrodes.keys(), (QStringList{"E", "F"}));
    EXPECT_EQ(viewer->GetElectrodeIndex(int(kPin1)), QStringLiteral("0"));  // "[]" in the ordinal's place
    const CapElectrodeInfo* e = Electrode(*viewer, "E");
    const CapElectrodeInfo* f = Electrode(*viewer, "F");
    // E is placed at (3, 0) with width 0 and height 2 instead of at (0, 0).
    EXPECT_NEAR(e->x - f->x, 2 * e->radius, 1e-6);
    EXPECT_FLOAT_EQ(e->width, 0.0f);
    EXPECT_FLOAT_EQ(e->radius, f->radius);
}

// Two channels with one label: one disc, whichever the hash gives last,
// and both widen the box.
TEST_F(CapLabels, TwoChannelsWithOneLabelMakeOneDisc)
{
    Label(Pin(1), QStringLiteral("Dup [] [1] [0] [0] [2] [2]"));
    Label(Pin(2), QStringLiteral("Dup [] [2] [100] [0] [2] [2]"));
    auto viewer = Viewer();
    ASSERT_TRUE(viewer->LoadMapData());
    ASSERT_EQ(viewer->Data().electrodes.size(), 1);
    const CapElectrodeInfo* e = Electrode(*viewer, "Dup");
    // Box 0..100 by 0 widened by R = 1: W = 107.1, dx = 53.55 - 101.
    const float scale = 0.5f / 107.1f;
    const float at = e->id == int(Pin(1)) ? 0.0f : 100.0f;
    EXPECT_NEAR(e->x, (at + 53.55f - 101.0f) * scale, 1e-5);
    EXPECT_EQ(viewer->GetElectrodeIndex(int(Pin(1))), QStringLiteral("1"));
    EXPECT_EQ(viewer->GetElectrodeIndex(int(Pin(2))), QStringLiteral("2"));
}

// Every electrode at the origin without size: nothing to scale by.
TEST_F(CapLabels, LayoutOfZeroExtentIsLeftUnscaled)
{
    Label(kPin1, QStringLiteral("Z [] [1] [0] [0] [0] [0]"));
    auto viewer = Viewer();
    ASSERT_TRUE(viewer->LoadMapData());
    const CapElectrodeInfo* e = Electrode(*viewer, "Z");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->x, 0.0f);
    EXPECT_EQ(e->radius, 0.0f);
}

TEST_F(CapLabels, NoClientOrNoLabelsGiveAnEmptyLayout)
{
    CapViewer without(nullptr, nullptr, mColors);
    EXPECT_FALSE(without.LoadMapData());
    EXPECT_TRUE(without.Data().electrodes.isEmpty());

    auto viewer = Viewer();
    EXPECT_FALSE(viewer->LoadMapData());

    // A map taken away again empties the tables of the last load.
    Label(kPin1, QStringLiteral("E1 [] [1] [1] [1] [2] [2] [0] [50] [100] [1000] [0] [0] [10] [10] [VU]"));
    ASSERT_TRUE(viewer->ReloadMapData());
    ASSERT_EQ(viewer->Data().heads.size(), 1);
    Label(kPin1, QString());
    EXPECT_FALSE(viewer->ReloadMapData());
    EXPECT_TRUE(viewer->Data().electrodes.isEmpty());
    EXPECT_TRUE(viewer->Data().heads.isEmpty());
    EXPECT_EQ(viewer->GetElectrodeIndex(int(kPin1)), QStringLiteral("-"));
}

// Numbers the instrument holds as text may be anything: what does not
// convert reads as 0, and "nan", "inf" and huge values stay in the layout
// without spreading into the other electrodes.
TEST_F(CapLabels, NumbersThatAreNotFiniteStayWithTheirElectrode)
{
    Label(Pin(1), QStringLiteral("A [] [1] [nan] [0] [2] [2] [nan] [inf] [100] [1000]"));
    Label(Pin(2), QStringLiteral("B [] [2] [x] [0] [2] [2]"));
    Label(Pin(3), QStringLiteral("C [] [3] [10] [0] [2] [2]"));
    auto viewer = Viewer();
    ASSERT_TRUE(viewer->LoadMapData());
    const CapElectrodeInfo* a = Electrode(*viewer, "A");
    const CapElectrodeInfo* b = Electrode(*viewer, "B");
    const CapElectrodeInfo* c = Electrode(*viewer, "C");
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(std::isnan(a->x));
    // B at 0 and C at 10 over the box 0..10 widened by R = 1.
    const float scale = 0.5f / (12.0f * 1.05f);
    EXPECT_NEAR(c->x - b->x, 10 * scale, 1e-6);
    // A result on A has no colour under its "nan" limit: the disc keeps its own.
    EXPECT_TRUE(viewer->UpdateElectrodeValue(QStringLiteral("A"), 75.0f));
    EXPECT_EQ(Electrode(*viewer, "A")->value, 75.0f);
    EXPECT_EQ(Electrode(*viewer, "A")->backColor, CapViewer::DEFAULT_BACK_COLOR);
}

// A map's lines moved onto the front ends that processor 1 of the cache
// has (the layout does not depend on the pins that carry it): each front
// end the map names that the cache lacks takes the next one it has and the
// map does not name.
QByteArray OnFrontEndsOf(const VexaCache& cache, const QByteArray& map)
{
    const auto frontEnd = [](const QByteArray& field) { return field.left(field.lastIndexOf('.')); };
    const auto exists = [&cache](const QByteArray& fe) {
        const QList<QByteArray> parts = fe.split('.');
        const quint32 address = 1u << 24 | quint32(parts.value(1).at(0) - 'A') << 16 |
                                quint32(parts.value(2).toInt() - 1) << 8 | 1u;
        return cache.ChannelPhysPropGUID(address) != 0;
    };
    QList<QByteArray> named;
    for (const QByteArray& line : map.split('\n'))
        if (!line.startsWith('#') && line.contains(';') && !named.contains(frontEnd(line.split(';').first().trimmed())))
            named << frontEnd(line.split(';').first().trimmed());
    QList<QByteArray> spare;
    for (char port = 'A'; port <= 'D'; ++port)
        for (int slot = 1; slot <= 4; ++slot) {
            const QByteArray fe = QByteArray("1.") + port + '.' + QByteArray::number(slot);
            if (exists(fe) && !named.contains(fe))
                spare << fe;
        }
    QByteArray moved = map;
    for (const QByteArray& fe : named)
        if (!exists(fe) && !spare.isEmpty())
            moved.replace(fe + '.', spare.takeFirst() + '.');
    return moved;
}

// The sample cap maps as the instrument's channel map: each head is centred
// on its (HeadX, HeadY) with semi-axes HeadWidth and HeadHeight, so the two
// outlines share their centre with the electrodes, the inner one holds
// every disc and the outer one the inner.
TEST(CapSampleMaps, ElectrodesSitInsideConcentricHeads)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct
    {
        const char* name;
        int electrodes;
    } maps[] = {{"Tamsel_32_EEG_Cap.map", 32}, {"Tamsel_64_EEG_Cap.map", 64}, {"Tamsel_128_EEG_Cap.map", 128}};
    CapTest::CatalogWithClient net;
    net.Load(QStringLiteral("full"));
    QHash<quint32, QString> labels;
    for (const auto& m : maps) {
        SCOPED_TRACE(m.name);
        // The previous map's labels go, as a new map replaces them.
        for (auto it = labels.constBegin(); it != labels.constEnd(); ++it)
            CapTest::LabelGuid(*net.cache, it.key(), QString());
        const QString path = dir.filePath(QLatin1String(m.name));
        QFile resource(QStringLiteral(":/corvane_global/") + QLatin1String(m.name));
        ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
        ASSERT_TRUE(CapTest::WriteFile(dir, QLatin1String(m.name), OnFrontEndsOf(*net.cache, resource.readAll()))
                        .size());
        bool ok = false;
        labels = net.cache->ProcParseChannelMap(path, &ok);
        ASSERT_TRUE(ok);
        for (auto it = labels.constBegin(); it != labels.constEnd(); ++it)
            CapTest::LabelGuid(*net.cache, it.key(), it.value());
        ImpedanceColor::MapColorData colors = CapTest::StandardColors();
        CapViewer viewer(nullptr, net.client.get(), colors);
        const CapViewerData& data = viewer.Data();
        ASSERT_EQ(data.electrodes.size(), m.electrodes);
        ASSERT_EQ(data.heads.size(), 2);
        // Heads come in the channel map's hash order.
        const bool firstOuter = data.heads[0].width > data.heads[1].width;
        const CapHeadData& outer = data.heads[firstOuter ? 0 : 1];
        const CapHeadData& inner = data.heads[firstOuter ? 1 : 0];
        EXPECT_EQ(outer.options, QStringLiteral("VHU"));

        // Inside an ellipse: the disc's far corner of its box, which lies
        // beyond every point of the disc.
        const auto inside = [](const CapHeadData& h, float x, float y, float r) {
            const float dx = (std::fabs(x - h.x) + r) / h.width;
            const float dy = (std::fabs(y - h.y) + r) / h.height;
            return dx * dx + dy * dy <= 1.0f;
        };
        float minX = 1.0f, maxX = -1.0f, minY = 1.0f, maxY = -1.0f;
        for (auto it = data.electrodes.constBegin(); it != data.electrodes.constEnd(); ++it) {
            const CapElectrodeInfo& e = it.value();
            EXPECT_TRUE(inside(inner, e.x, e.y, e.radius)) << it.key().toStdString();
            minX = std::min(minX, e.x);
            maxX = std::max(maxX, e.x);
            minY = std::min(minY, e.y);
            maxY = std::max(maxY, e.y);
        }
        for (const CapHeadData* h : {&inner, &outer}) {
            EXPECT_LE(std::fabs((minX + maxX) / 2 - h->x), 0.05f * h->width);
            EXPECT_LE(std::fabs((minY + maxY) / 2 - h->y), 0.05f * h->height);
        }
        EXPECT_LT(inner.width, outer.width);
        EXPECT_LT(inner.height, outer.height);
    }
}

} // namespace
