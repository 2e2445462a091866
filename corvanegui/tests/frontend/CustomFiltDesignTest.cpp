// The band-pass designer: its worked examples, the response of the full
// design over a grid of corners and sampling rates, the helpers' cases,
// and the Calculate button in the editor with its warnings, including the
// gains the instrument will apply (every stage with b2 = b0).
#include "CustomFiltTestSupport.h"
#include "NumberFieldGuard.h"
#include "Screenshot.h"
#include "Typing.h"

#include <cmath>

using namespace FiltTest;

namespace {

using Complex = std::complex<double>;
using C = CustomFiltControl;

// Gain at a half-power corner, about 0.7071, since its square is one half.
const double kRootHalf = std::sqrt(0.5);

// ---------------------------------------------------------------------------
// Numbers

TEST(BandPassDesign, WorkedExampleAt30kHz)
{
    // Three stages of four numbers each: b0, b1, a1, a2. The list carries no b2, although the
    // band-pass needs a different one per stage: the first row is a multiple of 1 + 2z^-1 + z^-2
    // (b2 = b0), the second is 1 - z^-2 (b2 = -1), the third 1 - 2z^-1 + z^-2. The overall gain
    // sits in the first stage, so the others start with 1.
    const QList<double> expected{0.0138200739,  0.0276401478, -1.3223846124, 0.6102058803,
                                 1.0000000000,  0.0000000000, -1.5184254261, 0.5497546522,
                                 1.0000000000,  -2.0000000000, -1.9420987400, 0.9462294918};
    const QList<double> design = C::butterBandPass(3, 300, 3000, 30000);
    ASSERT_EQ(design.size(), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(design[i], expected[i], 1e-10) << i;

    const QList<double> narrow = C::butterBandPass(3, 500, 1500, 30000);
    ASSERT_EQ(narrow.size(), 12);
    // The first stage is enough to tell the narrower band apart, as it carries the overall gain as
    // well as its own poles.
    const QList<double> first{0.0009413137, 0.0018826275, -1.7770526578, 0.8591285618};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(narrow[i], first[i], 1e-10) << i;

    // Unit gain at the geometric mean of the typed corners, half power at
    // the corners themselves.
    const QVector<double> m =
        C::StagesMagnitude(C::butterBandPassStages(3, 300, 3000, 30000), {300, std::sqrt(300.0 * 3000), 3000}, 30000);
    EXPECT_NEAR(m[0], kRootHalf, 1e-9);
    EXPECT_NEAR(m[1], 1.0, 1e-9);
    EXPECT_NEAR(m[2], kRootHalf, 1e-9);
}

TEST(BandPassDesign, FullDesignOverCornersAndRates)
{
    // Counted so that the skip below cannot quietly leave the test with nothing to check.
    int designs = 0;
    for (const double fs : {1000.0, 2000.0, 7500.0, 30000.0}) {
        for (const double share : {0.01, 0.02, 0.05, 0.1, 0.2}) {
            const double f1 = share * fs;
            for (const double ratio : {2.0, 3.0, 5.0, 10.0, 20.0, 40.0}) {
                const double f2 = ratio * f1;
                // A corner at exactly half the rate is skipped too: at 1000 Hz a share of 0.05 and
                // a ratio of 10 give 500, which is not below 500.
                if (f2 >= fs / 2)
                    continue;
                const C::StageList stages = C::butterBandPassStages(3, f1, f2, fs);
                ASSERT_EQ(stages.size(), 3);
                const QVector<double> m = C::StagesMagnitude(stages, {f1, std::sqrt(f1 * f2), f2}, fs);
                const std::string where = QStringLiteral("%1..%2 Hz at %3").arg(f1).arg(f2).arg(fs).toStdString();
                EXPECT_NEAR(m[1], 1.0, 1e-8) << where;
                // Both corners must have the same gain, but half power is only a floor. The gain
                // is pinned to 1 at the geometric mean of the typed corners, which is not exactly
                // the peak of the digital filter, so the corners of a high band can end slightly
                // above 0.7071.
                EXPECT_NEAR(m[0] / m[2], 1.0, 1e-9) << where;
                EXPECT_GE(m[0], kRootHalf - 1e-8) << where;
                // Three zeros at each end of the band.
                EXPECT_LT(C::StagesMagnitude(stages, {0.0, fs / 2}, fs)[0], 1e-9) << where;
                ++designs;
            }
        }
    }
    // The shares keep 6, 5, 3, 2 and 1 ratios, which is 17 designs per rate and 68 over the four
    // rates.
    EXPECT_GT(designs, 60);
}

TEST(BandPassDesign, OutOfRangeGivesNothing)
{
    // Each row is high-pass corner, low-pass corner, sampling rate. Both limits are exclusive, so
    // 0 and 15000 at 30 kHz fail, as do equal corners. The all-negative row has its corners in
    // ascending order, so the order alone does not rule it out, and NaN makes every ordered
    // comparison false.
    for (const auto& c : QList<QVector<double>>{{0, 3000, 30000},
                                                {-5, 3000, 30000},
                                                {300, 15000, 30000},
                                                {3000, 300, 30000},
                                                {300, 300, 30000},
                                                {300, 3000, 0},
                                                {-3000, -300, -30000},
                                                {std::nan(""), 3000, 30000}})
        EXPECT_TRUE(C::butterBandPass(3, c[0], c[1], c[2]).isEmpty()) << c[0] << " " << c[1] << " " << c[2];
}

TEST(BandPassDesign, TheTextParsedBackAgrees)
{
    const QList<double> design = C::butterBandPass(3, 300, 3000, 30000);
    QString text;
    for (const double c : design)
        text += QString::number(c, 'f', 14) + QLatin1Char(' ');
    const QStringList tokens = text.split(QLatin1Char(' '));
    // Each number is followed by a space, so splitting twelve of them yields a thirteenth, empty
    // token.
    ASSERT_EQ(tokens.size(), 13);
    EXPECT_EQ(tokens.last(), "");
    EXPECT_EQ(tokens[4], "1.00000000000000");
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(tokens[i].section(QLatin1Char('.'), 1).size(), 14) << i;
        // Fourteen decimals round by at most 5e-15, far inside this tolerance.
        EXPECT_NEAR(tokens[i].toDouble(), design[i], 1e-10) << i;
    }
}

TEST(DesignHelpers, PolynomialsAndResponse)
{
    // Coefficients of the product: 1*3 = 3, 1*1 + 2*3 = 7, 2*1 = 2.
    EXPECT_EQ(C::multiplyPolynomials({1, 2}, {3, 1}), (C::Polynomial{3, 7, 2}));
    // No roots give the empty product, 1. With roots 2 and 3 the result is (x - 2)(x - 3), leading
    // coefficient first.
    EXPECT_EQ(C::computePolynomial({}), C::Polynomial{1});
    EXPECT_EQ(C::computePolynomial({2, 3}), (C::Polynomial{1, -5, 6}));

    // One value above 1 is a grid count from 0 up to, not including, fs/2.
    const C::Polynomial b{1, 1}, a{1, -0.5};
    // The step is 15000 / 1000 = 15 Hz, so grid[500] lies at 7500 Hz. At 0 Hz the response is (1 +
    // 1) / (1 - 0.5) = 4.
    const QVector<Complex> grid = C::computeFrequencyResponse(b, a, {1000}, 30000);
    ASSERT_EQ(grid.size(), 1000);
    EXPECT_NEAR(std::abs(grid[0] - Complex(4, 0)), 0, 1e-12);
    // Two values are read as frequencies in Hz. Repeating 7500 keeps it from being taken as a grid
    // count, and duplicates each get their own result.
    const QVector<Complex> at = C::computeFrequencyResponse(b, a, {7500, 7500}, 30000);
    ASSERT_EQ(at.size(), 2);
    EXPECT_EQ(at[0], at[1]);
    EXPECT_NEAR(std::abs(grid[500] - at[0]), 0, 1e-12);
    // (1 + z^-1) / (1 - z^-1 / 2) at a quarter of the rate, z^-1 = -j.
    EXPECT_NEAR(std::abs(at[0] - Complex(1, -1) / Complex(1, 0.5)), 0, 1e-12);
    // The same 1000 that meant a count when alone is a frequency here. A single value not above 1,
    // such as 0.5, is a frequency as well.
    EXPECT_EQ(C::computeFrequencyResponse(b, a, {1000, 1000}, 30000).size(), 2);
    EXPECT_EQ(C::computeFrequencyResponse(b, a, {0.5}, 30000).size(), 1);
}

TEST(DesignHelpers, PairingTakesTheNearestConjugate)
{
    const C::Roots zeros{1, 1, 1, -1, -1, -1};
    EXPECT_EQ(C::pairPolesZeros(zeros), zeros);
    const C::Roots odd = C::pairPolesZeros({Complex(0.5, 0.5), Complex(0.1, 0), Complex(0.5, -0.5)});
    // The conjugate moves up beside its partner, ahead of the real root, and an odd number of
    // roots is filled up with one at the origin so that every stage gets a pair.
    EXPECT_EQ(odd, (C::Roots{Complex(0.5, 0.5), Complex(0.5, -0.5), Complex(0.1, 0), Complex(0, 0)}));

    // The example's middle stage holds the two real poles.
    const C::StageList s = C::zp2sos(zeros, {Complex(0.5, 0.5), Complex(0.5, -0.5)}, 2.0);
    // The poles set the number of stages: one pair gives one stage, despite six zeros. It takes
    // the last two zeros, both -1, so the numerator is 2(1 + z^-1)^2, or 2, 4, 2. The poles
    // multiply out to 1, -1, 0.5, and the gain goes into the numerator alone.
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s[0], (C::Stage{2, 4, 2, 1, -1, 0.5}));
}

struct CornerCase
{
    const char* name;
    QString text;
    double value;  // NaN: not a number
    // Empty when no message is expected.
    QString error;
};

class ParseButtInputTest : public ::testing::TestWithParam<CornerCase>
{
};

TEST_P(ParseButtInputTest, OneNumberPerField)
{
    // The two kinds of failure return different values: a lone word that is no finite number gives
    // 0, while no word or several give NaN. The button's choice of warning depends on this
    // difference.
    QStringList errors;
    const double v = C::ParseButtInput(GetParam().text, errors);
    // NaN compares unequal even to itself, so it needs its own check.
    if (std::isnan(GetParam().value))
        EXPECT_TRUE(std::isnan(v));
    else
        EXPECT_EQ(v, GetParam().value);
    EXPECT_EQ(errors, GetParam().error.isEmpty() ? QStringList() : QStringList{GetParam().error});
}

const double kNaN = std::nan("");

// The tab in "300\tHz" comes back as a single space in the message, so the text is quoted with its
// white space simplified.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseButtInputTest,
    ::testing::Values(CornerCase{"plain", "300", 300, ""}, CornerCase{"white_space_around", " \t300\r\n", 300, ""},
                      CornerCase{"exponent", "1.5e3", 1500, ""},
                      CornerCase{"word", "abc", 0, "Could not convert \"abc\" into a valid float"},
                      CornerCase{"infinity", "inf", 0, "Could not convert \"inf\" into a valid float"},
                      CornerCase{"nan", "nan", 0, "Could not convert \"nan\" into a valid float"},
                      CornerCase{"with_unit", "300\tHz", kNaN, "You have entered \"300 Hz\" which is incorrect input"},
                      CornerCase{"empty", "", kNaN, "You have entered \"\" which is incorrect input"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The Calculate button in the editor

class DesignerButton : public Fixture
{
protected:
    void SetUp() override
    {
        // One selector with one item that points at filter 0. Binding through the selector is what
        // gives the panel its 30000 Hz; a filter bound directly leaves the rate at 0.
        Build({F()}, {{QStringLiteral("Spike Filter"), {{QStringLiteral("Custom"), 0}}}});
        ASSERT_TRUE(mPanel->SetFiltPropsFromCombos({mSelectors[0]}));
        ASSERT_EQ(mPanel->SamplingRate(), 30000);
        mPanel->OnEdit();
        ASSERT_NE(mPanel->CoeffEditor(), nullptr);
        // A marker no design could produce, so a test can tell whether a press kept, emptied or
        // replaced the text.
        mPanel->CoeffEditor()->setPlainText(kTyped);
    }
    static Filter F()
    {
        Filter f;
        f.maxStages = 53;
        return f;
    }
    // The field names cross with the parameters: the high-pass corner is the lower edge of the
    // band and goes into the LowCutOff field. Setting the text directly skips the typed entry, so
    // corners that typing would refuse still reach the button.
    void Press(const QString& highPass, const QString& lowPass)
    {
        W<QLineEdit>("lineEdit_buttLowCutOff")->setText(highPass);
        W<QLineEdit>("lineEdit_buttHighCutOff")->setText(lowPass);
        QTest::mouseClick(W<QPushButton>("button_buttApply"), Qt::LeftButton);
    }
    QString Typed() const { return mPanel->CoeffEditor()->toPlainText(); }

    const QString kTyped = QStringLiteral("typed before");
};

struct WarningCase
{
    const char* name;
    QString highPass;
    QString lowPass;
    QString text;
    // The parse messages, one per line; empty for the order warning.
    QString detailed;
};

const QString kOrder = QStringLiteral("High-pass cut off frequency cannot be same or higher than low-pass cut off.");
const QString kParse = QStringLiteral("Error parsing 3 stage Butterworth bandpass cut off values.");

class DesignerWarnings : public DesignerButton, public ::testing::WithParamInterface<WarningCase>
{
};

TEST_P(DesignerWarnings, WarnAndKeepTheText)
{
    const WarningCase& c = GetParam();
    Press(c.highPass, c.lowPass);
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().text, c.text);
    EXPECT_EQ(mPrompt.Last().detailed, c.detailed);
    EXPECT_EQ(mPrompt.Last().className, "QMessageBox");
    EXPECT_EQ(Typed(), kTyped);
}

// The order warning wins over the parse warning. A word counts as 0, so in the high-pass field it
// passes the order check and is reported as a parse error, while in the low-pass field it reads as
// a reversed pair. A unit or an empty field gives NaN, which never compares as higher or equal, so
// it reaches the parse warning. Corners 1e-10 apart count as equal.
INSTANTIATE_TEST_SUITE_P(
    Table, DesignerWarnings,
    ::testing::Values(
        WarningCase{"equal", "300", "300", kOrder, ""},
        WarningCase{"equal_within_tolerance", "300", "300.0000000001", kOrder, ""},
        WarningCase{"reversed", "3000", "300", kOrder, ""},
        WarningCase{"word_in_high_pass", "abc", "3000", kParse, "Could not convert \"abc\" into a valid float"},
        // The failed conversion counts as 0, below the high-pass corner.
        WarningCase{"word_in_low_pass", "300", "abc", kOrder, ""},
        WarningCase{"unit_in_high_pass", "300 Hz", "3000", kParse,
                    "You have entered \"300 Hz\" which is incorrect input"},
        WarningCase{"unit_in_low_pass", "300", "3000 Hz", kParse,
                    "You have entered \"3000 Hz\" which is incorrect input"},
        WarningCase{"both_empty", "", "", kParse,
                    "You have entered \"\" which is incorrect input\nYou have entered \"\" which is incorrect input"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesignerButton, OutOfRangeCornersEmptyTheEditorSilently)
{
    for (const auto& c : QList<QPair<QString, QString>>{{"300", "15000"}, {"0", "3000"}, {"-5", "3000"}}) {
        // Restored on each pass, since the previous one emptied the editor.
        mPanel->CoeffEditor()->setPlainText(kTyped);
        Press(c.first, c.second);
        EXPECT_EQ(Typed(), "") << c.first.toStdString();
    }
    EXPECT_EQ(mPrompt.Count(), 0);
}

// Typed and ended as a user does: a corner above 0 and below half the
// sampling rate stays for the button; anything else is refused with a word
// and the corner taken last comes back. A corner out of range pressed with
// the button is said beside its field.
TEST_F(DesignerButton, CornerEntriesKeepTheLastCornerTaken)
{
    QLineEdit* highPass = W<QLineEdit>("lineEdit_buttLowCutOff");
    NumberFieldGuard* guard = mPanel->CornerGuard(0);
    ASSERT_NE(guard, nullptr);
    TestUtil::TypeOver(highPass, QStringLiteral("300"));
    QTest::keyClick(highPass, Qt::Key_Return);
    EXPECT_TRUE(guard->Message().isEmpty());
    // Not a number, hexadecimal, empty, and the two excluded limits: 0 and half of 30000.
    for (const QString& typed : {QStringLiteral("abc"), QStringLiteral("0x10"), QString(), QStringLiteral("0"),
                                 QStringLiteral("15000")}) {
        SCOPED_TRACE(typed.toStdString());
        TestUtil::TypeOver(highPass, typed);
        QTest::keyClick(highPass, Qt::Key_Return);
        EXPECT_EQ(highPass->text(), QStringLiteral("300"));
        // The start of the message varies with the reason for the refusal; the ending is common to
        // all of them.
        EXPECT_TRUE(guard->Message().endsWith(QLatin1String(" 300 Hz is kept."))) << guard->Message().toStdString();
    }
    EXPECT_EQ(mPrompt.Count(), 0);

    Press(QStringLiteral("300"), QStringLiteral("15000"));
    EXPECT_EQ(mPanel->CornerGuard(1)->Message(),
              QStringLiteral("15000 is not below 15000. Enter a number above 0, below 15000. Nothing was designed."));
}

TEST_F(DesignerButton, NothingWithoutTheOpenEditor)
{
    // Valid corners, so a design would be possible and only the closed editor stands in its way.
    W<QLineEdit>("lineEdit_buttLowCutOff")->setText("300");
    W<QLineEdit>("lineEdit_buttHighCutOff")->setText("3000");
    // Loaded: the stages in the table.
    mPanel->CoeffEditor()->setPlainText("1 2 3 4 5 6 7 8");
    // Eight numbers are two stages of four, hence two rows.
    mPanel->OnLoad();
    ASSERT_EQ(mPanel->Table()->rowCount(), 2);
    mPanel->OnButtFiltApply();
    // Entry: the one cell, no editor yet.
    mPanel->OnClear();
    ASSERT_EQ(Cell(0, 0), "Click Here To Enter Filter Coefficients");
    mPanel->OnButtFiltApply();
    EXPECT_EQ(mPrompt.Count(), 0);
    EXPECT_EQ(mPanel->CoeffEditor(), nullptr);
}

TEST_F(DesignerButton, ShowsTheGainsTheInstrumentWillApplyAndWritesOnlyWhenTheUserGoesOn)
{
    Press("300", "3000");
    ASSERT_EQ(mPrompt.Count(), 1);
    const CorvaneScriptedPrompt::Question q = mPrompt.Last();
    EXPECT_TRUE(q.text.contains("b2 equal to b0")) << q.text.toStdString();
    // Each pair is the designed gain, then the applied one, at 300 Hz, the geometric mean and 3000
    // Hz.
    const QList<QPair<double, double>> gains = Gains(q.informative);
    ASSERT_EQ(gains.size(), 3) << q.informative.toStdString();
    EXPECT_NEAR(gains[0].first, kRootHalf, 1e-4);
    EXPECT_NEAR(gains[1].first, 1.0, 1e-4);
    EXPECT_NEAR(gains[2].first, kRootHalf, 1e-4);
    // What the issue measured for this design at 30 kHz.
    EXPECT_NEAR(gains[0].second, 11.2, 0.05);
    // Only the middle stage changes when b2 becomes b0: 1 - z^-2 turns into 1 + z^-2, which scales
    // the gain by 1 / tan(2 pi f / fs). At 948.7 Hz the angle is 0.1987 and the factor about 4.97;
    // at 300 Hz it is 15.9, and 0.7071 * 15.9 = 11.2; at 3000 Hz it is 1.376, giving 0.97.
    EXPECT_NEAR(gains[1].second, 5.0, 0.05);
    EXPECT_NEAR(gains[2].second, 0.97, 0.005);
    // Declined (the box closed): the text stays.
    EXPECT_EQ(Typed(), kTyped);

    // The first press was declined, so the button is pressed again with this answer in place.
    mPrompt.AnswerWith(Click(QStringLiteral("Write Coefficients")));
    Press("300", "3000");
    const QStringList tokens = Typed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_EQ(tokens.size(), 12);
    EXPECT_TRUE(Typed().endsWith(QLatin1Char(' ')));
    const QList<double> design = C::butterBandPass(3, 300, 3000, 30000);
    for (int i = 0; i < 12; ++i)
        EXPECT_NEAR(tokens[i].toDouble(), design[i], 1e-10);
    mPanel->show();
    TestUtil::Screenshot(mPanel.get(), QStringLiteral("custom-filter-designed"));

    // The applied gains are those of the stages as Load takes them.
    QStringList errors;
    const QVector<double> applied = C::StagesMagnitude(C::InstrumentStages(C::ParseInput(Typed(), errors)),
                                                       {300, std::sqrt(300.0 * 3000), 3000}, 30000);
    // Compared as text because the prompt's gains carry four significant digits; the computed ones
    // are cut to the same length.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(QString::number(gains[i].second), QString::number(applied[i], 'g', 4));
}

TEST_F(DesignerButton, WithoutASamplingRateTheDesignIsEmpty)
{
    // Bound directly: no selector label named a rate.
    Build({F()});
    ASSERT_TRUE(mPanel->SetFiltProps({mFilters[0]}));
    ASSERT_EQ(mPanel->SamplingRate(), 0);
    // Build replaced the panel that SetUp had opened, so the editor has to be opened and filled
    // again.
    mPanel->OnEdit();
    mPanel->CoeffEditor()->setPlainText(kTyped);
    Press("300", "3000");
    // A rate of 0 yields an empty design, which is written over the typed text just as for corners
    // out of range.
    EXPECT_EQ(Typed(), "");
    EXPECT_EQ(mPrompt.Count(), 0);
}

} // namespace
