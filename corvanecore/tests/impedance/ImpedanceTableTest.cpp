// The result table of a test set, on the impedance model whose first front
// end (port A, slot 1) reports the serial text "S123": the worked example
// byte for byte, the header of an empty table, separators, number formats,
// the instrument's codes and the map columns (from data/result_table.map).
#include "ElectrodeMap.h"
#include "ImpedanceTestSet.h"
#include "ImpedanceTestSupport.h"
#include "VexaPropertyRecords.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>

using namespace ImpTest;

namespace {

constexpr unsigned int kCh5 = Pin(0, 0, 5);
constexpr unsigned int kCh6 = Pin(0, 0, 6);
const QString kRule = QStringLiteral("#") + QString(100, QLatin1Char('='));

// "#  " and the titles padded to the given widths.
QString Header(const QList<int>& widths)
{
    const QStringList titles = {"Array", "Elec", "Pin", "Front End", "Freq(Hz)", "Curr(nA)", "Cycles", "Mag(kOhms)", "Phase"};
    QString h = QStringLiteral("#  ");
    for (int c = 0; c < titles.size(); ++c)
        h += titles[c].leftJustified(widths[c]);
    return h;
}

float FromBits(quint32 bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

const QList<int> kInitialWidths = {8, 7, 6, 12, 11, 11, 9, 13, 8};

class ResultTable : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::shared_ptr<SimModel> model = VexaCatalogFixture::EditableModel(ModelPath());
        QByteArray& desc = model->Processor(kProc)->Module(kGarrit)->props[0];
        const int at = kVexaPropertyOffset + int(offsetof(VexaModuleDesc, hardwareVersion));
        desc.replace(at, kVexaVersionLen, QByteArray("S123").leftJustified(kVexaVersionLen, '\0'));
        sCache = new VexaCatalogFixture;
        QString error;
        ASSERT_TRUE(sCache->LoadModel(*model, &error)) << error.toStdString();
    }
    static void TearDownTestSuite() { delete sCache; }

    void SetUp() override
    {
        mSet = std::make_unique<ImpedanceTestSet>(sCache);
        mSet->SetFreqOpts({1000});
        mSet->SetCurrOpts({10});
        mMap = std::make_unique<ElectrodeMap>(sCache, QStringLiteral(CORVANE_TEST_DATA_DIR "/result_table.map"));
    }

    static VexaCatalogFixture* sCache;
    std::unique_ptr<ImpedanceTestSet> mSet;
    std::unique_ptr<ElectrodeMap> mMap;
};

VexaCatalogFixture* ResultTable::sCache = nullptr;

} // namespace

TEST_F(ResultTable, WorkedExample)
{
    ASSERT_EQ(mSet->AddTests({kCh5, kCh6}, 0, 0, 100), 2);
    ASSERT_TRUE(mSet->SetResults(kCh5, 52345.0f, -42.6f));
    const QString table = mSet->ToString({kCh5, kCh6}, mMap.get(), QStringLiteral(" "), QStringLiteral("\r\n"), kRule);
    const QString expected =
        QStringLiteral("#  Array    Elec   Pin           Front End   Freq(Hz)   Curr(nA)   Cycles   Mag(kOhms)   Phase   \r\n") +
        kRule + QStringLiteral("\r\n") +
        QStringLiteral("   Array1   5      Opx1:A-1-05   S123        1000       10         100      52.3         -43     \r\n"
                       "   Array1   6      Opx1:A-1-06   S123        1000       10         100      -            -       \r\n");
    EXPECT_EQ(table.toStdString(), expected.toStdString());
}

TEST_F(ResultTable, WithoutRowsOnlyTheHeaderAndTheRule)
{
    const QString header = Header(kInitialWidths) + QStringLiteral("\r\n") + kRule + QStringLiteral("\r\n");
    EXPECT_EQ(mSet->ToString({}, mMap.get(), " ", "\r\n", kRule).toStdString(), header.toStdString());
    // Pins without a test give no row and widen nothing.
    EXPECT_EQ(mSet->ToString({kCh5, Pin(0, 1, 1)}, mMap.get(), " ", "\r\n", kRule).toStdString(),
              header.toStdString());
    // An empty rule still has its line; the line end is used as given.
    EXPECT_EQ(mSet->ToString({}, nullptr, " ", "\n\t", QString()).toStdString(),
              (Header(kInitialWidths) + QStringLiteral("\n\t\n\t")).toStdString());
}

TEST_F(ResultTable, Separators)
{
    ASSERT_TRUE(mSet->AddTest(kCh5, 0, 0, 100));
    // A tab (and a line feed) in the separator is written as a space.
    const QString tabbed = mSet->ToString({kCh5}, mMap.get(), QStringLiteral("\t"), "\n", kRule);
    EXPECT_EQ(tabbed, mSet->ToString({kCh5}, mMap.get(), QStringLiteral(" "), "\n", kRule));
    EXPECT_EQ(mSet->ToString({kCh5}, mMap.get(), QStringLiteral("\n"), "\n", kRule), tabbed);
    EXPECT_FALSE(tabbed.contains(QLatin1Char('\t')));

    // A comma ends every row cell; titles carry none.
    const QStringList lines = mSet->ToString({kCh5}, mMap.get(), QStringLiteral(","), "\n", kRule).split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_FALSE(lines[0].contains(QLatin1Char(',')));
    EXPECT_EQ(lines[2].simplified(),
              QStringLiteral("Array1, 5, Opx1:A-1-05, S123, 1000, 10, 100, -, -,"));

    // A long separator widens every column a row reaches.
    const QString sep = QStringLiteral(" | ");
    const QStringList wide = mSet->ToString({kCh5}, mMap.get(), sep, "\n", kRule).split('\n');
    EXPECT_EQ(wide[0], Header({11, 7, 16, 12, 11, 11, 9, 13, 8}));
    EXPECT_TRUE(wide[2].startsWith(QStringLiteral("   Array1 |   5 |    Opx1:A-1-05 |   S123 |      1000 |"))) << wide[2].toStdString();
}

TEST_F(ResultTable, NumbersAndMapColumns)
{
    const unsigned int kUnmapped = Pin(0, 0, 7);
    ASSERT_EQ(mSet->AddTests({kCh5, kCh6, kUnmapped}, 0, 0, 10), 3);
    ASSERT_TRUE(mSet->SetResults(kCh5, 1000.0f, 0.4f));
    ASSERT_TRUE(mSet->SetResults(kCh6, 999.0f, -0.6f));
    ASSERT_TRUE(mSet->SetFrequency({kUnmapped}, -1));
    ASSERT_TRUE(mSet->SetCurrent({kUnmapped}, 5));
    const auto cells = [](const QString& line) { return line.simplified().split(QLatin1Char(' ')); };

    QStringList lines = mSet->ToString({kUnmapped, kCh5, kCh6, kCh5}, mMap.get(), " ", "\n", kRule).split('\n');
    ASSERT_EQ(lines.size(), 7);  // header, rule, four rows, the empty end
    EXPECT_EQ(cells(lines[2]), (QStringList{"-", "-", "Opx1:A-1-07", "S123", "0", "0", "10", "-", "-"}));
    EXPECT_EQ(cells(lines[3]), (QStringList{"Array1", "5", "Opx1:A-1-05", "S123", "1000", "10", "10", "1.0", "0"}));
    EXPECT_EQ(cells(lines[4]).mid(7), (QStringList{"1.0", "-1"}));
    EXPECT_EQ(lines[5], lines[3]);

    // Without a map both label columns read "-"; a cleared result reads "-".
    ASSERT_TRUE(mSet->ClearResults());
    lines = mSet->ToString({kCh5}, nullptr, " ", "\n", kRule).split('\n');
    EXPECT_EQ(cells(lines[2]), (QStringList{"-", "-", "Opx1:A-1-05", "S123", "1000", "10", "10", "-", "-"}));
}

// A disabled test without a result was never part of a run: no settings.
// Disabled with a result, or enabled without one, it keeps them.
TEST_F(ResultTable, SettingsOnlyForTestsOfARun)
{
    const unsigned int kCh7 = Pin(0, 0, 7);
    ASSERT_EQ(mSet->AddTests({kCh5, kCh6, kCh7}, 0, 0, 10), 3);
    ASSERT_TRUE(mSet->SetResults(kCh6, 2000.0f, 5.0f));
    ASSERT_EQ(mSet->SetEnabledTests({kCh5}), 2);
    const QStringList lines = mSet->ToString({kCh5, kCh6, kCh7}, nullptr, " ", "\n", kRule).split('\n');
    ASSERT_EQ(lines.size(), 6);
    const auto cells = [](const QString& line) { return line.simplified().split(QLatin1Char(' ')).mid(4); };
    EXPECT_EQ(cells(lines[2]), (QStringList{"1000", "10", "10", "-", "-"}));
    EXPECT_EQ(cells(lines[3]), (QStringList{"1000", "10", "10", "2.0", "5"}));
    EXPECT_EQ(cells(lines[4]), (QStringList{"-", "-", "-", "-", "-"}));
}

TEST_F(ResultTable, InstrumentCodesAreWrittenAsWords)
{
    const unsigned int kCh7 = Pin(0, 0, 7);
    ASSERT_EQ(mSet->AddTests({kCh5, kCh6, kCh7}, 0, 0, 10), 3);
    ASSERT_TRUE(mSet->SetResults(kCh5, 0.0f, 12.0f));
    ASSERT_TRUE(mSet->SetResults(kCh6, FromBits(0x7F7F0002u), 0.0f));
    ASSERT_TRUE(mSet->SetResults(kCh7, FromBits(0x7F7F0001u), 0.0f));
    const QStringList lines = mSet->ToString({kCh5, kCh6, kCh7}, nullptr, " ", "\n", kRule).split('\n');
    ASSERT_EQ(lines.size(), 6);
    const auto tail = [](const QString& line) { return line.simplified().section(QLatin1Char(' '), 7); };
    EXPECT_EQ(tail(lines[2]), QStringLiteral("Open Electrode Open Electrode"));
    EXPECT_EQ(tail(lines[3]), QStringLiteral("Too Low To Measure Too Low To Measure"));
    EXPECT_EQ(tail(lines[4]), QStringLiteral("Too High To Measure Too High To Measure"));
    // The columns widen to the words: "Too High To Measure" and a blank
    // separator, plus two.
    EXPECT_EQ(lines[0].indexOf(QStringLiteral("Phase")) - lines[0].indexOf(QStringLiteral("Mag(kOhms)")), 22);
    // A negative zero is a measured value, not the open code.
    ASSERT_TRUE(mSet->SetResults(kCh5, -0.0f, 1.0f));
    EXPECT_EQ(tail(mSet->ToString({kCh5}, nullptr, " ", "\n", kRule).split('\n')[2]), QStringLiteral("0.0 1"));
}
