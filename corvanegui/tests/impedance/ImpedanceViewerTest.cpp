// The impedance viewer over the simulator's "impedance" model in a catalog
// fixture, with an application's client on top and the channel labels of
// processor 1 written as the instrument acknowledges them (the cap viewer's
// layout and the global electrode map come from them). Results reach the
// test set through SetResults, as the measuring thread leaves them; a
// second thread holds the set where the viewer must give way.
#include "CapTestSupport.h"
#include "ElectrodeMap.h"
#include "ImpedanceTestSet.h"
#include "ImpedanceViewer.h"
#include "MyTableWidgetItem.h"
#include "VexaCatalogFixture.h"
#include "VexaClient.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

namespace {

using Column = ImpedanceViewer::Column;
using ImpedanceColor::FromBits;

// Port and slot from 0, pin from 1 (the model's table: A-1 is port 0, slot 0).
constexpr quint32 P(quint8 port, quint8 slot, quint8 pin)
{
    return 0x01000000u | quint32(port) << 16 | quint32(slot) << 8 | pin;
}

constexpr quint32 kGarrit = P(0, 0, 1);
constexpr quint32 kTovik = P(0, 1, 1);
constexpr quint32 kTovik2 = P(0, 2, 1);
constexpr quint32 kTovik2Stim = P(1, 0, 1);
constexpr quint32 kTovik2Hv = P(1, 1, 1);
constexpr quint32 kTovikOldFirmware = P(1, 2, 1);
constexpr quint32 kVond = P(2, 1, 1);
constexpr quint32 kNoFrontEnd = P(3, 3, 1);

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kTooLow = FromBits(ImpedanceColor::kTooLowBits);
const float kTooHigh = FromBits(ImpedanceColor::kTooHighBits);

const QStringList kAllHeaders = {"Map Index", "Map Group",       "Map Name",          "Pin",  "Frequency (Hz)",
                                 "Current (nA)", "Cycles",       "Magnitude (kOhms)", "Phase"};

// A label with a disc, the zone limits 0 / 50 / 100 / 1000 and an ordinal.
QString DiscLabel(const QString& name, int ordinal)
{
    return QStringLiteral("%1 [] [%2] [%3] [0] [2] [2] [0] [50] [100] [1000]").arg(name).arg(ordinal).arg(ordinal * 4);
}

// A cap viewer, the global map and the viewer showing the set, as the
// impedance program puts them together.
struct MappedViewer
{
    std::unique_ptr<CapViewer> cap;
    std::unique_ptr<ElectrodeMap> map;
    std::unique_ptr<ImpedanceViewer> viewer;
};

class ViewerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mNet.Load(QStringLiteral("impedance"));
        mClient = mNet.client.get();
        mSet = std::make_unique<ImpedanceTestSet>(mClient);
        mSet->SetFreqOpts({1000, 2000});
        mSet->SetCurrOpts({3, 10, 30, 100});
    }

    void Label(quint32 pin, const QString& text) { CapTest::Label(*mNet.cache, pin, text); }
    std::unique_ptr<CapViewer> Cap() { return std::make_unique<CapViewer>(nullptr, mClient, mColors); }
    std::unique_ptr<ImpedanceViewer> Viewer(CapViewer* cap = nullptr)
    {
        return std::make_unique<ImpedanceViewer>(mClient, nullptr, QMap<QString, QVariant>(), mClient, cap);
    }
    std::unique_ptr<ElectrodeMap> GlobalMap() { return std::make_unique<ElectrodeMap>(mClient); }
    void AddTests(const QList<quint32>& pins, int freqIdx = 0, int currIdx = 0, int cycles = 10)
    {
        ASSERT_EQ(mSet->AddTests(pins, freqIdx, currIdx, cycles), pins.size());
    }
    // Tests for the pins, shown with processor 1's labels as they stand.
    MappedViewer ShowMapped(const QList<quint32>& pins)
    {
        MappedViewer m;
        m.cap = Cap();
        m.map = GlobalMap();
        m.viewer = Viewer(m.cap.get());
        m.viewer->SetElectrodeMap(m.map.get());
        AddTests(pins);
        m.viewer->ShowTestSet(mSet.get());
        return m;
    }

    CapTest::CatalogWithClient mNet;
    VexaClient* mClient = nullptr;
    ImpedanceColor::MapColorData mColors = CapTest::StandardColors();
    std::unique_ptr<ImpedanceTestSet> mSet;
};

QStringList Headers(const ImpedanceViewer& v)
{
    QStringList texts;
    for (int c = 0; c < v.Table()->columnCount(); ++c) {
        const QTableWidgetItem* h = v.Table()->horizontalHeaderItem(c);
        texts << (h ? h->text() : QStringLiteral("<none>"));
    }
    return texts;
}

// The row's cell texts; "<none>" for a missing cell.
QStringList RowTexts(const ImpedanceViewer& v, int row)
{
    QStringList texts;
    for (int c = 0; c < v.Table()->columnCount(); ++c) {
        const QTableWidgetItem* cell = v.Table()->item(row, c);
        texts << (cell ? cell->text() : QStringLiteral("<none>"));
    }
    return texts;
}

QStringList ColumnTexts(const ImpedanceViewer& v, Column column)
{
    QStringList texts;
    const int c = v.ColumnIndex(column);
    for (int row = 0; row < v.Table()->rowCount(); ++row) {
        const QTableWidgetItem* cell = v.Table()->item(row, c);
        texts << (cell ? cell->text() : QStringLiteral("<none>"));
    }
    return texts;
}

QTableWidgetItem* CellOf(const ImpedanceViewer& v, quint32 pin, Column column)
{
    const int pinColumn = v.ColumnIndex(Column::Pin);
    for (int row = 0; row < v.Table()->rowCount(); ++row) {
        const QTableWidgetItem* cell = v.Table()->item(row, pinColumn);
        if (cell && cell->data(MyTableWidgetItem::PinRole).toUInt() == pin)
            return v.Table()->item(row, v.ColumnIndex(column));
    }
    return nullptr;
}

QString Text(const ImpedanceViewer& v, quint32 pin, Column column)
{
    const QTableWidgetItem* cell = CellOf(v, pin, column);
    return cell ? cell->text() : QStringLiteral("<no cell>");
}

bool SameFloat(float a, float b)
{
    return std::isnan(a) ? std::isnan(b) : ImpedanceColor::Bits(a) == ImpedanceColor::Bits(b);
}

// A thread that takes the set and keeps it until released (at most 20 s),
// doing work on it first as the measuring thread does.
class Holder
{
public:
    Holder(ImpedanceTestSet* set, std::function<void()> whileHeld = nullptr)
        : mThread([this, set, whileHeld] {
              mHeld = set->Lock(0);
              if (mHeld && whileHeld)
                  whileHeld();
              mReady = true;
              QElapsedTimer held;
              held.start();
              while (!mRelease && held.elapsed() < 20000)
                  std::this_thread::yield();
              if (mHeld)
                  set->UnLock();
          })
    {
        while (!mReady)
            std::this_thread::yield();
    }
    ~Holder() { Release(); }
    void Release()
    {
        mRelease = true;
        if (mThread.joinable())
            mThread.join();
    }
    bool Held() const { return mHeld; }

private:
    std::atomic<bool> mHeld{false};
    std::atomic<bool> mReady{false};
    std::atomic<bool> mRelease{false};
    std::thread mThread;
};

// ---------------------------------------------------------------------------
// Columns

struct ColumnCase
{
    const char* name;
    bool testSet;
    bool map;
    bool parameters;
    QStringList headers;
    int rows;
};

void PrintTo(const ColumnCase& c, std::ostream* os)
{
    *os << c.name;
}

class Columns : public ViewerFixture, public ::testing::WithParamInterface<ColumnCase>
{
};

TEST_P(Columns, HeadersAndRows)
{
    const ColumnCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = CapTest::WriteFile(dir, QStringLiteral("cap.map"), "1.A.1.001;cap.e1\n");
    ElectrodeMap map(mClient, path);
    AddTests({kGarrit, P(0, 0, 2)});
    auto v = Viewer();
    if (c.testSet)
        v->ShowTestSet(mSet.get());
    if (c.map)
        v->SetElectrodeMap(&map);
    v->SetTestParamsVisible(c.parameters);
    EXPECT_EQ(Headers(*v), c.headers);
    EXPECT_EQ(v->Table()->rowCount(), c.rows);
    if (c.rows) {
        QStringList first = {"1.A.1.01"};
        if (c.map)
            first = QStringList{"-", "cap", "e1"} + first;
        if (c.parameters)
            first << "1000" << "3" << "10";
        first << "-" << "-";
        EXPECT_EQ(RowTexts(*v, 0), first);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Viewer, Columns,
    ::testing::Values(ColumnCase{"no_test_set", false, false, true, kAllHeaders.mid(3), 0},
                      ColumnCase{"map_and_parameters", true, true, true, kAllHeaders, 2},
                      ColumnCase{"no_map", true, false, true, kAllHeaders.mid(3), 2},
                      ColumnCase{"map_parameters_hidden", true, true, false,
                                 {"Map Index", "Map Group", "Map Name", "Pin", "Magnitude (kOhms)", "Phase"}, 2},
                      ColumnCase{"parameters_hidden", true, false, false, {"Pin", "Magnitude (kOhms)", "Phase"}, 2}),
    [](const ::testing::TestParamInfo<ColumnCase>& info) { return std::string(info.param.name); });

// The parameters as the pin's front end applies them: the set's options at
// the test's indices (2000 Hz, 30 nA, 7 cycles), a fixed current on the
// tovik kinds, fixed texts on the wireless front end, whose phase the
// instrument does not report.
TEST_F(ViewerFixture, ParametersByFrontEndKind)
{
    const struct
    {
        quint32 pin;
        QStringList cells;  // Frequency, Current, Cycles, Phase
    } rows[] = {
        {kGarrit, {"2000", "30", "7", "-43"}},
        {kTovik, {"2000", "3", "7", "-43"}},
        {kTovik2, {"2000", "3", "7", "-43"}},
        {kTovik2Stim, {"2000", "10", "7", "-43"}},
        {kTovik2Hv, {"2000", "10", "7", "-43"}},
        {kTovikOldFirmware, {"2000", "3", "7", "-43"}},
        {kVond, {"100", "vond32", "100", "-NA-"}},
        {kNoFrontEnd, {"2000", "30", "7", "-43"}},
    };
    for (const auto& r : rows)
        AddTests({r.pin}, 1, 2, 7);
    auto v = Viewer();
    v->ShowTestSet(mSet.get());
    for (const auto& r : rows)
        ASSERT_TRUE(mSet->SetResults(r.pin, 125000.0f, -42.6f));
    v->OnNewTestsResults();
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.pin));
        EXPECT_EQ((QStringList{Text(*v, r.pin, Column::Frequency), Text(*v, r.pin, Column::Current),
                               Text(*v, r.pin, Column::Cycles), Text(*v, r.pin, Column::Phase)}),
                  r.cells);
    }
}

// ---------------------------------------------------------------------------
// Results

struct ResultCase
{
    const char* name;
    float magnitude;  // ohms or a code
    float phase;
    const char* magnitudeText;
    const char* phaseText;
    float capValue;             // what the disc receives
    std::optional<QColor> back; // the zone colour of cell and disc; none: the palette's
};

void PrintTo(const ResultCase& c, std::ostream* os)
{
    *os << c.name;
}

class Results : public ViewerFixture, public ::testing::WithParamInterface<ResultCase>
{
};

// One result through the rebuild and the refresh: the cell texts, the sort
// key as stored, the value the disc receives and the colour of cell and
// disc (zones 0 / 50 / 100 / 1000 kOhms).
TEST_P(Results, TextsKeysAndColours)
{
    const ResultCase& c = GetParam();
    Label(kGarrit, DiscLabel(QStringLiteral("Grid.E1"), 1));
    const MappedViewer m = ShowMapped({kGarrit});
    ImpedanceViewer* v = m.viewer.get();
    CapViewer* cap = m.cap.get();
    EXPECT_EQ(Text(*v, kGarrit, Column::Magnitude), "-");
    ASSERT_TRUE(mSet->SetResults(kGarrit, c.magnitude, c.phase));
    // The rebuild shows the texts already, without colour.
    EXPECT_EQ(Text(*v, kGarrit, Column::Magnitude), c.magnitudeText);
    v->OnNewTestsResults();

    const QTableWidgetItem* magnitude = CellOf(*v, kGarrit, Column::Magnitude);
    const QTableWidgetItem* phase = CellOf(*v, kGarrit, Column::Phase);
    ASSERT_TRUE(magnitude && phase);
    EXPECT_EQ(magnitude->text(), c.magnitudeText);
    EXPECT_EQ(phase->text(), c.phaseText);
    EXPECT_TRUE(SameFloat(magnitude->data(MyTableWidgetItem::SortKeyRole).toFloat(), c.magnitude));
    EXPECT_TRUE(SameFloat(phase->data(MyTableWidgetItem::SortKeyRole).toFloat(), c.phase));
    const CapElectrodeInfo disc = cap->Data().electrodes.value(QStringLiteral("Grid.E1"));
    EXPECT_TRUE(SameFloat(disc.value, c.capValue)) << disc.value;
    const QPalette palette = v->Table()->palette();
    if (c.back) {
        EXPECT_EQ(CapTest::Rgba(magnitude->background().color()), CapTest::Rgba(*c.back));
        EXPECT_EQ(CapTest::Rgba(disc.backColor), CapTest::Rgba(*c.back));
    } else {
        EXPECT_EQ(CapTest::Rgba(magnitude->background().color()), CapTest::Rgba(palette.color(QPalette::Window)));
        EXPECT_EQ(CapTest::Rgba(magnitude->foreground().color()), CapTest::Rgba(palette.color(QPalette::WindowText)));
        EXPECT_EQ(CapTest::Rgba(disc.backColor), CapTest::Rgba(CapViewer::DEFAULT_BACK_COLOR));
    }
}

const QColor kBlue(0, 0, 255, 200);
const QColor kBlack(0, 0, 0, 200);
const QColor kGreen(0, 255, 0, 200);
const QColor kRed(255, 0, 0, 200);

INSTANTIATE_TEST_SUITE_P(
    Viewer, Results,
    ::testing::Values(
        ResultCase{"kohms_two_decimals_phase_rounded", 125000.0f, -42.6f, "125.00", "-43", 125.0f, kRed},
        ResultCase{"yellow_zone_edge", 50000.0f, -60.0f, "50.00", "-60", 50.0f, QColor(255, 255, 0, 200)},
        ResultCase{"open_electrode", 0.0f, -12.0f, "Open Electrode", "Open Electrode", 0.0f, kBlue},
        ResultCase{"too_low_unscaled", kTooLow, 1.0f, "Too Low To Measure", "Too Low To Measure", kTooLow, kBlue},
        ResultCase{"too_high_unscaled", kTooHigh, 1.0f, "Too High To Measure", "Too High To Measure", kTooHigh,
                   kBlack},
        // Not the open code: a number like any other, shown without its sign.
        ResultCase{"negative_zero", -0.0f, -0.4f, "0.00", "-0", -0.0f, kGreen},
        ResultCase{"plus_infinity", kInf, 5.0f, "inf", "5", kInf, kBlack},
        ResultCase{"minus_infinity", -kInf, -5.0f, "-inf", "-5", -kInf, kGreen},
        ResultCase{"nan_magnitude_has_no_colour", kNaN, -50.0f, "nan", "-50", kNaN, std::nullopt},
        ResultCase{"nan_phase", 20000.0f, kNaN, "20.00", "nan", 20.0f, QColor(102, 255, 0, 200)}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Sorting

// The order of keys is strict over every kind of key, so that a sort keeps
// its promise whatever the instrument or a map file gave.
TEST(MyTableWidgetItemOrder, StrictOverEveryKind)
{
    const QList<float> floats = {-kInf, -1.0f, -0.0f, 0.0f, 2.0f, 10.0f, kTooHigh, kTooLow, kInf, kNaN};
    const QStringList texts = {"2", "10", "-3", "1e3", "inf", "-inf", "nan", "1e39", "A", "a", "e10", "e2", "-", ""};
    const auto checkStrict = [](auto less, const auto& keys) {
        for (const auto& a : keys) {
            EXPECT_FALSE(less(a, a));
            for (const auto& b : keys) {
                EXPECT_FALSE(less(a, b) && less(b, a));
                for (const auto& c : keys) {
                    if (less(a, b) && less(b, c)) {
                        EXPECT_TRUE(less(a, c));
                    }
                    // Incomparability is transitive too.
                    if (!less(a, b) && !less(b, a) && !less(b, c) && !less(c, b)) {
                        EXPECT_TRUE(!less(a, c) && !less(c, a));
                    }
                }
            }
        }
    };
    checkStrict(&MyTableWidgetItem::FloatLess, floats);
    checkStrict(&MyTableWidgetItem::TextKeyLess, texts);
    // Numbers by value before words, words by code units, "-" last.
    QStringList sorted = texts;
    std::stable_sort(sorted.begin(), sorted.end(), &MyTableWidgetItem::TextKeyLess);
    EXPECT_EQ(sorted, (QStringList{"-inf", "-3", "2", "10", "1e3", "inf", "nan", "", "1e39", "A", "a", "e10", "e2", "-"}));
}

// Rows stand by Map Index, then group, then name; a click on any header
// sorts that column by the same rule: numbers by value, then words, "-"
// last; magnitudes by value with the infinities in place and NaN after.
TEST_F(ViewerFixture, RowOrderAndHeaderClicks)
{
    const struct
    {
        quint32 pin;
        const char* label;  // none: not in the map
        int ordinal;
        float magnitude;
    } pins[] = {
        {P(0, 0, 1), "B.e1", 10, 500000.0f}, {P(0, 0, 2), "A.e3", 2, kInf},   {P(0, 0, 3), "A.e1", 2, kNaN},
        {P(0, 0, 4), "B.e2", 2, 125000.0f},  {P(0, 0, 5), "A.e10", 3, kTooHigh}, {P(0, 0, 6), nullptr, 0, -kInf},
    };
    QList<quint32> all;
    for (const auto& p : pins) {
        if (p.label)
            Label(p.pin, DiscLabel(QString::fromLatin1(p.label), p.ordinal));
        all << p.pin;
    }
    const MappedViewer m = ShowMapped(all);
    ImpedanceViewer* v = m.viewer.get();
    for (const auto& p : pins)
        ASSERT_TRUE(mSet->SetResults(p.pin, p.magnitude, -45.0f));
    v->OnNewTestsResults();
    const auto pinsInRows = [&] {
        QList<quint32> order;
        for (int row = 0; row < v->Table()->rowCount(); ++row)
            order << v->Table()->item(row, v->ColumnIndex(Column::Pin))->data(MyTableWidgetItem::PinRole).toUInt();
        return order;
    };
    EXPECT_EQ(pinsInRows(), (QList<quint32>{P(0, 0, 3), P(0, 0, 2), P(0, 0, 4), P(0, 0, 5), P(0, 0, 1), P(0, 0, 6)}));
    EXPECT_EQ(ColumnTexts(*v, Column::MapIndex), (QStringList{"2", "2", "2", "3", "10", "-"}));

    v->resize(900, 300);
    v->show();
    QHeaderView* header = v->Table()->horizontalHeader();
    const auto click = [&](Column column) {
        const int c = v->ColumnIndex(column);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->height() / 2));
        EXPECT_EQ(header->sortIndicatorSection(), c);
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    };
    const struct
    {
        Column column;
        QStringList texts;
    } clicks[] = {
        {Column::Magnitude, {"-inf", "125.00", "500.00", "Too High To Measure", "inf", "nan"}},
        {Column::MapName, {"e1", "e1", "e10", "e2", "e3", "-"}},
        {Column::MapGroup, {"A", "A", "A", "B", "B", "-"}},
        {Column::Pin, {"1.A.1.01", "1.A.1.02", "1.A.1.03", "1.A.1.04", "1.A.1.05", "1.A.1.06"}},
        {Column::MapIndex, {"2", "2", "2", "3", "10", "-"}},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(Headers(*v).at(v->ColumnIndex(c.column)).toStdString());
        click(c.column);
        EXPECT_EQ(ColumnTexts(*v, c.column), c.texts);
    }
}

// ---------------------------------------------------------------------------
// The set's lock

// While another thread holds the set, a refresh tries four times and gives
// up with nothing changed; a rebuild leaves headers and rows without cells,
// which the next refresh skips.
TEST_F(ViewerFixture, GivesWayToTheHolderOfTheSet)
{
    AddTests({kGarrit, P(0, 0, 2)});
    ASSERT_TRUE(mSet->SetResults(kGarrit, 125000.0f, -42.6f));
    auto v = Viewer();
    v->ShowTestSet(mSet.get());
    v->OnNewTestsResults();
    ASSERT_EQ(Text(*v, kGarrit, Column::Magnitude), "125.00");

    ImpedanceTestSet* set = mSet.get();
    Holder holder(set, [set] {
        ImpedanceTest* test = set->Test(kGarrit);
        test->magnitude = 300000.0f;
        ImpedanceTest* second = set->Test(P(0, 0, 2));
        second->magnitude = 0.0f;
        second->hasResult = true;
    });
    ASSERT_TRUE(holder.Held());
    QElapsedTimer waited;
    waited.start();
    v->OnNewTestsResults();
    EXPECT_GE(waited.elapsed(), ImpedanceViewer::RefreshLockTries * ImpedanceViewer::RefreshLockMs);
    EXPECT_EQ(Text(*v, kGarrit, Column::Magnitude), "125.00");
    EXPECT_EQ(Text(*v, P(0, 0, 2), Column::Magnitude), "-");

    v->OnTestSetModified();
    const QStringList kEmptyRow = {"<none>", "<none>", "<none>", "<none>", "<none>", "<none>"};
    EXPECT_EQ(Headers(*v), kAllHeaders.mid(3));
    ASSERT_EQ(v->Table()->rowCount(), 2);
    EXPECT_EQ(RowTexts(*v, 0), kEmptyRow);
    EXPECT_EQ(RowTexts(*v, 1), kEmptyRow);

    holder.Release();
    v->OnNewTestsResults();
    EXPECT_EQ(RowTexts(*v, 0), kEmptyRow);
    v->OnTestSetModified();
    EXPECT_EQ(RowTexts(*v, 0), (QStringList{"1.A.1.01", "1000", "3", "10", "300.00", "-43"}));
    EXPECT_EQ(RowTexts(*v, 1), (QStringList{"1.A.1.02", "1000", "3", "10", "Open Electrode", "Open Electrode"}));
}

// ---------------------------------------------------------------------------
// What is shown, and the cap viewer

TEST_F(ViewerFixture, ClearViewStopsFollowingTheSet)
{
    AddTests({kGarrit});
    auto v = Viewer();
    v->ShowTestSet(mSet.get());
    ASSERT_TRUE(v->ClearView());
    AddTests({P(0, 0, 2)});
    ASSERT_TRUE(mSet->SetResults(kGarrit, 125000.0f, 0.0f));
    v->OnNewTestsResults();
    ASSERT_EQ(v->Table()->rowCount(), 1);
    EXPECT_EQ(RowTexts(*v, 0), (QStringList{"1.A.1.01", "1000", "3", "10", "-", "-"}));

    // Another set replaces the first: only its changes rebuild.
    ImpedanceTestSet other(mClient);
    v->ShowTestSet(&other);
    EXPECT_EQ(v->Table()->rowCount(), 0);
    ASSERT_TRUE(other.AddTest(kTovik));
    EXPECT_EQ(v->Table()->rowCount(), 1);
    ASSERT_TRUE(mSet->AddTest(P(0, 0, 3)));
    EXPECT_EQ(ColumnTexts(*v, Column::Pin), QStringList{"1.A.2.01"});
}

// A map change clears the discs and lays the head map out again from
// processor 1's labels; the next refresh colours the discs it reaches and
// asks for one repaint.
TEST_F(ViewerFixture, MapChangeResetsTheCapViewer)
{
    Label(P(0, 0, 1), DiscLabel(QStringLiteral("Grid.E1"), 1));
    MappedViewer m = ShowMapped({P(0, 0, 1), P(0, 0, 2)});
    ImpedanceViewer* v = m.viewer.get();
    CapViewer* cap = m.cap.get();
    ASSERT_TRUE(mSet->SetResults(P(0, 0, 1), 125000.0f, -40.0f));
    ASSERT_TRUE(mSet->SetResults(P(0, 0, 2), 20000.0f, -40.0f));
    v->OnNewTestsResults();
    EXPECT_EQ(cap->Data().electrodes.value(QStringLiteral("Grid.E1")).value, 125.0f);

    Label(P(0, 0, 2), DiscLabel(QStringLiteral("Grid.E2"), 2));
    auto second = GlobalMap();
    v->SetElectrodeMap(second.get());
    m.map.reset();
    ASSERT_EQ(cap->Data().electrodes.keys(), (QStringList{"Grid.E1", "Grid.E2"}));
    for (const CapElectrodeInfo& e : cap->Data().electrodes) {
        EXPECT_EQ(e.value, -1.0f);
        EXPECT_EQ(e.backColor, CapViewer::DEFAULT_BACK_COLOR);
    }
    EXPECT_EQ(ColumnTexts(*v, Column::MapName), (QStringList{"E1", "E2"}));
    // The texts are there, the colours wait for the refresh.
    EXPECT_EQ(ColumnTexts(*v, Column::Magnitude), (QStringList{"125.00", "20.00"}));

    int paints = 0;
    struct PaintCounter : QObject
    {
        int* count;
        explicit PaintCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            *count += e->type() == QEvent::Paint;
            return false;
        }
    } counter(&paints);
    QCoreApplication::processEvents();
    cap->installEventFilter(&counter);
    v->OnNewTestsResults();
    QCoreApplication::processEvents();
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(cap->Data().electrodes.value(QStringLiteral("Grid.E1")).backColor, kRed);
    EXPECT_EQ(cap->Data().electrodes.value(QStringLiteral("Grid.E2")).value, 20.0f);
    cap->removeEventFilter(&counter);
}

// With colorization off the table keeps the palette's colours; the discs
// are coloured all the same.
TEST_F(ViewerFixture, ColorizationOffLeavesTheCellsPlain)
{
    Label(kGarrit, DiscLabel(QStringLiteral("Grid.E1"), 1));
    mColors.current.enableColorization = false;
    const MappedViewer m = ShowMapped({kGarrit});
    ImpedanceViewer* v = m.viewer.get();
    CapViewer* cap = m.cap.get();
    ASSERT_TRUE(mSet->SetResults(kGarrit, 125000.0f, -42.6f));
    v->OnNewTestsResults();
    const QTableWidgetItem* magnitude = CellOf(*v, kGarrit, Column::Magnitude);
    ASSERT_TRUE(magnitude);
    const QPalette palette = v->Table()->palette();
    EXPECT_EQ(magnitude->background().color(), palette.color(QPalette::Window));
    EXPECT_EQ(magnitude->foreground().color(), palette.color(QPalette::WindowText));
    EXPECT_EQ(cap->Data().electrodes.value(QStringLiteral("Grid.E1")).backColor, kRed);

    // Switched back on, the next refresh colours the cell.
    mColors.current.enableColorization = true;
    v->OnNewTestsResults();
    EXPECT_EQ(magnitude->background().color(), kRed);
}

// The cap viewer shows at construction only with a client and labels on
// processor 1.
TEST_F(ViewerFixture, CapViewerShownWhenProcessorOneIsMapped)
{
    auto cap = Cap();
    auto unmapped = Viewer(cap.get());
    EXPECT_FALSE(cap->isVisible());
    Label(kGarrit, DiscLabel(QStringLiteral("Grid.E1"), 1));
    auto noClient =
        std::make_unique<ImpedanceViewer>(mClient, nullptr, QMap<QString, QVariant>(), nullptr, cap.get());
    EXPECT_FALSE(cap->isVisible());
    auto mapped = Viewer(cap.get());
    EXPECT_TRUE(cap->isVisible());
    // Without a cap viewer the map index has no source.
    auto map = GlobalMap();
    auto plain = Viewer();
    plain->SetElectrodeMap(map.get());
    AddTests({kGarrit});
    plain->ShowTestSet(mSet.get());
    EXPECT_EQ(RowTexts(*plain, 0).mid(0, 3), (QStringList{"-", "Grid", "E1"}));
}

} // namespace
