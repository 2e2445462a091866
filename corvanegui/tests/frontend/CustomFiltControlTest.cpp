// The custom filter editor on hand-made catalogs: typed coefficients,
// binding to descriptions directly and through their selectors, the
// entry, load and apply cycle, the requests it sends byte for byte, and the
// label bar's own write.
#include "CustomFiltTestSupport.h"
#include "Screenshot.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include <cmath>

using namespace FiltTest;
using TestUtil::Screenshot;

namespace {

// ---------------------------------------------------------------------------
// Typed coefficients

struct ParseCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    QString text;
    // Left empty whenever an error is expected: input with a problem yields no coefficients, not
    // the readable part of them.
    QList<float> values;
    QStringList errors;
};

class ParseInputTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseInputTest, ParsesWholeStagesOrReportsEveryProblem)
{
    const ParseCase& c = GetParam();
    // Starts with an entry to show that ParseInput() appends to the caller's list and does not
    // clear it.
    QStringList errors{QStringLiteral("earlier")};
    const QList<float> values = CustomFiltControl::ParseInput(c.text, errors);
    EXPECT_EQ(values, c.values);
    EXPECT_EQ(errors, QStringList{QStringLiteral("earlier")} + c.errors);
}

const QString kCount = QStringLiteral(
    "The number of filter coefficients must be an even multiple of [4]. You have entered [%1] coefficients");

// Items are counted from 1, so the fourth token of "1 2 3 abc" is reported as item 4.
QString NotFloat(int item, const QString& token)
{
    return QStringLiteral("Could not convert item %1:[%2] into a valid float").arg(item).arg(token);
}

// The count is checked first. "1 2 3 4 5" gives five tokens, not a multiple of 4, so each token is
// listed and the count message follows. "1,2,3,4" is a single token and gets the same treatment,
// with no conversion error. "1 2 3 abc" has four tokens, so only the unreadable one is reported.
// White space gives no tokens, and 0 is a multiple of 4, so it is valid. 1e39 fails because a
// float ends near 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseInputTest,
    ::testing::Values(
        ParseCase{"one_stage", "1 2 3 4", {1, 2, 3, 4}, {}},
        ParseCase{"mixed_separators",
                  "  1\t\t-2.5e-1\n\n3\r\n 4 \t5 6 7 8\n",
                  {1, -0.25f, 3, 4, 5, 6, 7, 8},
                  {}},
        ParseCase{"comma_joined", "1,2,3,4", {}, {"itm-1:[1,2,3,4]", kCount.arg(1)}},
        ParseCase{"five_numbers",
                  "1 2 3 4 5",
                  {},
                  {"itm-1:[1]", "itm-2:[2]", "itm-3:[3]", "itm-4:[4]", "itm-5:[5]", kCount.arg(5)}},
        ParseCase{"three_numbers_and_a_word", "1 2 3 abc", {}, {NotFloat(4, "abc")}},
        ParseCase{"white_space_is_zero_stages", " \t\n\r ", {}, {}},
        ParseCase{"empty", "", {}, {}},
        ParseCase{"infinities_and_nans",
                  "inf -inf NaN +INF",
                  {},
                  {NotFloat(1, "inf"), NotFloat(2, "-inf"), NotFloat(3, "NaN"), NotFloat(4, "+INF")}},
        ParseCase{"beyond_float_range", "1e39 0 0 0", {}, {NotFloat(1, "1e39")}},
        ParseCase{"decimal_comma", "0,5 1 2 3", {}, {NotFloat(1, "0,5")}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Binding directly

struct BindCase
{
    const char* name;
    std::vector<Filter> filters;
    QList<int> bound;  // filter indexes; -1 a property that is no filter, 99 one that is absent
    // What SetFiltProps() returns. An empty list gives false as well, although nothing in it is
    // wrong.
    bool result;
    QString summary;
    QString table;  // "stages:N", "disabled", "entry", "none"
    QString buttons;
    QString label;
    // The smallest stage maximum of the bound filters, or 0 when nothing is bound.
    int stageLimit;
};

// Fixture is already a test class, so the parameter comes in through the interface rather than
// through TestWithParam.
class BindTest : public Fixture, public ::testing::WithParamInterface<BindCase>
{
};

TEST_P(BindTest, ShowsWhatTheBoundDescriptionsShare)
{
    const BindCase& c = GetParam();
    // The one selector has no items; its GUID serves as an existing property that is not a filter.
    Build(c.filters, {{QStringLiteral("LFP Filter"), {}}});
    QList<quint32> props;
    // Index -1 becomes the selector's GUID and 99 a GUID that was not added; the others pick a
    // filter of this case.
    for (const int i : c.bound)
        props << (i < 0 ? mSelectors[0] : i == 99 ? Guid(900) : mFilters[i]);

    EXPECT_EQ(mPanel->SetFiltProps(props), c.result);
    EXPECT_EQ(Text("label_Summary"), c.summary);
    EXPECT_EQ(Buttons(), c.buttons);
    EXPECT_EQ(mPanel->Label(), c.label);
    EXPECT_EQ(Text("label_Label"), c.label);
    EXPECT_EQ(mPanel->StageLimit(), c.stageLimit);
    // The label bar shows in every case, even with nothing bound, while the designer's button
    // stays hidden until entry begins.
    EXPECT_TRUE(Shown("widget_FltLabelBar"));
    EXPECT_TRUE(Shown("widget_EditLbl"));
    EXPECT_FALSE(Shown("button_buttApply"));
    // Binding is all or nothing: with {0, 99} the valid first filter is not kept either.
    EXPECT_EQ(mPanel->FiltProps(), c.result && !props.isEmpty() ? props : QList<quint32>());

    QTableWidget* t = mPanel->Table();
    if (c.table == "none") {
        // The product is 0 when either rows or columns are missing, so both forms of an empty
        // table pass.
        EXPECT_EQ(t->rowCount() * t->columnCount(), 0);
    } else if (c.table == "disabled") {
        EXPECT_EQ(t->rowCount(), 1);
        EXPECT_EQ(Cell(0, 0), "Filter Disabled");
        // Without flags the cell can be neither selected nor edited.
        EXPECT_EQ(t->item(0, 0)->flags(), Qt::NoItemFlags);
    } else if (c.table == "entry") {
        EXPECT_EQ(t->rowCount(), 1);
        EXPECT_EQ(t->columnCount(), 1);
        EXPECT_EQ(Cell(0, 0), "Click Here To Enter Filter Coefficients");
    } else {
        // Skips the 7 characters of "stages:", so "stages:2" gives 2 rows.
        const int n = c.table.mid(7).toInt();
        ASSERT_EQ(t->rowCount(), n);
        ASSERT_EQ(t->columnCount(), 4);
        // The first bound filter is enough to compare with, as stages are shown only when the
        // bound filters agree on them.
        const QVector<float> v = c.filters[size_t(c.bound[0])].stages;
        // Coefficient i belongs in row i / 4 and column i % 4: number 5 is in row 1, column 1.
        // Cells show six significant digits.
        for (int i = 0; i < 4 * n; ++i)
            EXPECT_EQ(Cell(i / 4, i % 4), QString::number(double(v[i]), 'g', 6)) << i;
    }
}

// Without explicit stages the filter gets as many as its count says. Cases about damaged packets
// pass the stages and the packet size themselves, so that the counts and the content disagree.
Filter F(const char* label, quint8 max, quint8 count, QVector<float> stages = {}, int bytes = 0)
{
    Filter f;
    f.label = QString::fromLatin1(label);
    f.maxStages = max;
    f.stageCount = count;
    f.stages = stages.isEmpty() ? Stages(count) : stages;
    f.bytes = bytes;
    return f;
}

// Stages are shown only if the filters agree on both the maximum and the coefficients. With maxima
// 4 and 3 the panel offers entry although the labels and stages match, drops the label and limits
// entry to 3 stages. In the clipped packet, 32 bytes hold two stages of four 4-byte floats, so the
// claimed 9 shrinks to 2 for the table and for the limit.
INSTANTIATE_TEST_SUITE_P(
    Table, BindTest,
    ::testing::Values(
        BindCase{"empty_list", {F("a", 4, 1)}, {}, false, "0 filters seleted (0 active)", "none", "", "", 0},
        BindCase{"one_filter", {F("a", 4, 2)}, {0}, true, "1 filter seleted (1 active)", "stages:2", "Edit", "a", 4},
        BindCase{"equal_stages_take_the_last_label",
                 {F("first", 4, 2), F("second", 4, 2)},
                 {0, 1},
                 true,
                 "2 filters seleted (2 active)",
                 "stages:2",
                 "Edit",
                 "second",
                 4},
        BindCase{"different_stage_maximum_offers_entry",
                 {F("a", 4, 2), F("a", 3, 2)},
                 {0, 1},
                 true,
                 "2 filters seleted (2 active)",
                 "entry",
                 "Cancel",
                 "",
                 3},
        BindCase{"different_coefficients_offer_entry",
                 {F("a", 4, 1, Stages(1, 0.5f)), F("a", 4, 1, Stages(1, 0.25f))},
                 {0, 1},
                 true,
                 "2 filters seleted (2 active)",
                 "entry",
                 "Cancel",
                 "",
                 4},
        BindCase{"all_disabled",
                 {F("off", 4, 0), F("off", 4, 0)},
                 {0, 1},
                 true,
                 "2 filters seleted (0 active)",
                 "disabled",
                 "Edit",
                 "off",
                 4},
        BindCase{"a_missing_description_binds_nothing",
                 {F("a", 4, 1)},
                 {0, 99},
                 false,
                 "0 filters seleted (0 active)",
                 "none",
                 "",
                 "",
                 0},
        BindCase{"a_property_of_another_type_binds_nothing",
                 {F("a", 4, 1)},
                 {-1},
                 false,
                 "0 filters seleted (0 active)",
                 "none",
                 "",
                 "",
                 0},
        // The counts claim 9 stages; the packet holds 2 slots.
        BindCase{"stage_counts_read_within_the_packet",
                 {F("big talk", 9, 9, Stages(2), kStagesAt + 32)},
                 {0},
                 true,
                 "1 filter seleted (1 active)",
                 "stages:2",
                 "Edit",
                 "big talk",
                 2},
        // Shorter than its fixed fields: not readable.
        BindCase{"a_description_without_its_counts_binds_nothing",
                 {F("a", 4, 0, {}, kStagesAt - 4)},
                 {0},
                 false,
                 "0 filters seleted (0 active)",
                 "none",
                 "",
                 "",
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Binding through selectors

class SelectorTest : public Fixture
{
protected:
    void SetUp() override
    {
        // Each selector item pairs a label with a filter index. "fixed" is referenced only by
        // items whose label lacks the word custom, so it must not be bound. "my CUSTOM one" shows
        // that the word may stand anywhere in the label and in any case.
        Build({F("lfp custom", 4, 1), F("spk custom", 4, 1), F("fixed", 2, 1), F("notch custom", 4, 1)},
              {{"LFP Filter", {{"None", 2}, {"Custom", 0}}},
               {"Spike Filter", {{"250 Hz", 2}, {"my CUSTOM one", 1}}},
               {"Notch Filter", {{"Custom", -1}, {"custom", 3}}},
               {"Empty", {}}});
    }
};

TEST_F(SelectorTest, FindsTheCustomDescriptionsAndTheRateOfTheLastLabelThatNamesOne)
{
    EXPECT_TRUE(mPanel->SetFiltPropsFromCombos({mSelectors[0], mSelectors[1]}));
    EXPECT_EQ(mPanel->FiltProps(), (QList<quint32>{mFilters[0], mFilters[1]}));
    // The LFP label gives 1000 first, then the Spike label replaces it with 30000.
    EXPECT_EQ(mPanel->SamplingRate(), 30000);
    EXPECT_EQ(Text("label_Summary"), "2 filters seleted (2 active)");

    // An item whose reference is no filter is passed over; a label naming
    // no rate keeps the rate.
    EXPECT_TRUE(mPanel->SetFiltPropsFromCombos({mSelectors[2]}));
    // The notch selector's first custom item leads nowhere, so the search goes on to its second
    // one, filter 3.
    EXPECT_EQ(mPanel->FiltProps(), QList<quint32>{mFilters[3]});
    EXPECT_EQ(mPanel->SamplingRate(), 30000);
    EXPECT_TRUE(mPanel->SetFiltPropsFromCombos({mSelectors[0]}));
    EXPECT_EQ(mPanel->SamplingRate(), 1000);
}

TEST_F(SelectorTest, ACountOtherThanOnePerSelectorBindsNothing)
{
    // Binds something first, so that the failing calls below have a binding, a table and buttons
    // to clear.
    ASSERT_TRUE(mPanel->SetFiltPropsFromCombos({mSelectors[1]}));
    // A selector without items, and one that is no selector.
    for (const QList<quint32>& selectors :
         {QList<quint32>{mSelectors[0], mSelectors[3]}, QList<quint32>{mFilters[0]}, QList<quint32>{}}) {
        // Two selectors that yield one filter, a filter passed as a selector, and no selectors at
        // all. The last is refused too, although the counts agree at 0.
        EXPECT_FALSE(mPanel->SetFiltPropsFromCombos(selectors));
        EXPECT_TRUE(mPanel->FiltProps().isEmpty());
        EXPECT_EQ(mPanel->Table()->rowCount(), 0);
        EXPECT_EQ(Buttons(), "");
    }
    // The summary keeps the last binding's text.
    EXPECT_EQ(Text("label_Summary"), "1 filter seleted (1 active)");
}

TEST(ReadSamplingRate, FirstSubstringInTableOrderInAnyCase)
{
    // The order of the table decides, not the position in the text: "Raw LFP" gives 1000 because
    // LFP is tried before Raw, and "emg raw" gives 2000. A label without a known substring gives
    // 0.
    const QList<QPair<QString, int>> cases{
        {"EMG Filter", 2000},  {"lfp filter", 1000}, {"HiRes", 2000},  {"HIFREQ", 7500}, {"Raw Filter", 30000},
        {"Spike Filter", 30000}, {"Raw LFP", 1000},  {"emg raw", 2000}, {"Notch", 0},    {"", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CustomFiltControl::ReadSamplingRate(c.first), c.second) << c.first.toStdString();
}

// ---------------------------------------------------------------------------
// Entry, load and apply

class EditTest : public Fixture
{
protected:
    void SetUp() override
    {
        // The bound filters differ in maximum (3 and 2) and in coefficients, so every test starts
        // with the entry cell and a limit of 2 stages. The third filter stays unbound.
        Build({F("one", 3, 1), F("two", 2, 1, Stages(1, 2.0f)), F("old", 4, 1)});
        ASSERT_TRUE(mPanel->SetFiltProps({mFilters[0], mFilters[1]}));
    }
    // The requests sent, as whole packets.
    QList<QByteArray> Sent(int n) { return mRequests.Take(n); }
};

TEST_F(EditTest, EntryCellOpensTheEditorAndShowsTheDesigner)
{
    ASSERT_EQ(Cell(0, 0), "Click Here To Enter Filter Coefficients");
    EXPECT_EQ(Buttons(), "Cancel");
    mPanel->OnCellClicked(0, 0);
    ASSERT_NE(mPanel->CoeffEditor(), nullptr);
    EXPECT_EQ(mPanel->Table()->cellWidget(0, 0), mPanel->CoeffEditor());
    EXPECT_EQ(Text("label_R"), "(Enter values and press \"Load\")");
    EXPECT_EQ(Buttons(), "Cancel,Load");
    for (const char* w : {"label_butterBandpass", "button_buttApply", "lineEdit_buttHighCutOff", "lineEdit_buttLowCutOff"})
        EXPECT_TRUE(Shown(w)) << w;
    // The read-only cut-off values stay hidden while their edit fields are in use; loading swaps
    // the two.
    EXPECT_FALSE(Shown("label_buttHighCutOffValue"));
    // A second click keeps the editor and what was typed.
    mPanel->CoeffEditor()->setPlainText(QStringLiteral("typed"));
    mPanel->OnCellDoubleClicked(0, 0);
    EXPECT_EQ(mPanel->CoeffEditor()->toPlainText(), "typed");
}

TEST_F(EditTest, LoadShowsTheStagesAndApplyWritesEveryDescription)
{
    QSignalSpy written(mPanel.get(), &CustomFiltControl::CustomFilterWritten);
    // Filled in before loading, because Load carries the typed cut-offs over to the read-only
    // labels.
    W<QLineEdit>("lineEdit_buttHighCutOff")->setText(QStringLiteral("3000"));
    W<QLineEdit>("lineEdit_buttLowCutOff")->setText(QStringLiteral("300"));
    Enter(QStringLiteral("0.5 -1 1.5e-3 2\n4 5 6 7"));
    ASSERT_EQ(mPrompt.Count(), 0);
    EXPECT_EQ(mPanel->Table()->rowCount(), 2);
    EXPECT_EQ(Cell(0, 2), "0.0015");
    EXPECT_EQ(Buttons(), "Cancel,Clear,Apply");
    EXPECT_EQ(Text("label_R"), "(Press \"Apply\" to commit changes)");
    EXPECT_EQ(Text("label_buttHighCutOffValue"), "3000");
    EXPECT_EQ(Text("label_buttLowCutOffValue"), "300");
    EXPECT_FALSE(Shown("lineEdit_buttLowCutOff"));
    EXPECT_TRUE(Shown("lineEdit_Label"));
    // The label bar's own Apply stays hidden here, as the main Apply writes the label along with
    // the coefficients.
    EXPECT_FALSE(Shown("widget_ApplyLbl"));

    W<QLineEdit>("lineEdit_Label")->setText(QStringLiteral("band"));
    mPanel->OnApply();
    const QList<QByteArray> sent = Sent(2);
    ASSERT_EQ(sent.size(), 2);
    // One request per bound filter, in the order of binding.
    for (int i = 0; i < 2; ++i) {
        const QByteArray& pkt = sent[i];
        const QByteArray stored = Stored(*mCache, mFilters[i]);
        ASSERT_EQ(pkt.size(), stored.size());
        // The GUID lies in bytes 8 to 11: processor, module, then the 16-bit property number.
        EXPECT_EQ(quint32(quint8(pkt[8])) << 24 | quint32(quint8(pkt[9])) << 16 | TP::Get16(pkt, 10), mFilters[i]);
        // Eight coefficients make two stages; the stored packet said one.
        EXPECT_EQ(quint8(pkt[kCountAt]), 2);
        // Floats take 4 bytes, so offset 8 is the third coefficient and offset 28 the eighth.
        EXPECT_EQ(TP::GetFloat(pkt, kStagesAt + 8), 1.5e-3f);
        EXPECT_EQ(TP::GetFloat(pkt, kStagesAt + 28), 7.0f);
        // Five bytes, so the comparison includes the terminating zero.
        EXPECT_EQ(pkt.mid(kLabelAt, 5), QByteArray("band", 5));
        // Everything else goes back as it was: slots beyond, the counts.
        EXPECT_EQ(pkt.mid(kLabelAt + 5, kStagesAt - kLabelAt - 5 - 4), stored.mid(kLabelAt + 5, kStagesAt - kLabelAt - 5 - 4));
        // Two stages of 16 bytes were written; everything after those 32 bytes must be unchanged.
        EXPECT_EQ(pkt.mid(kStagesAt + 32), stored.mid(kStagesAt + 32));
        ASSERT_EQ(written.size(), 2);
        EXPECT_EQ(written[i][0].toUInt(), mFilters[i]);
        // The signal carries all coefficients as one flat list, not grouped by stage.
        EXPECT_EQ(written[i][1].value<QList<float>>(), (QList<float>{0.5f, -1, 1.5e-3f, 2, 4, 5, 6, 7}));
        EXPECT_EQ(written[i][2].toString(), "band");
    }
    EXPECT_EQ(Buttons(), "Edit");
    EXPECT_EQ(Text("label_Summary"), "2 filters seleted (2 active)");
    EXPECT_EQ(Text("label_Label"), "band");
    EXPECT_EQ(mPanel->Table()->rowCount(), 2);
}

TEST_F(EditTest, LoadRefusesMoreStagesThanTheSmallestMaximumAndKeepsTheText)
{
    // Twelve numbers are three stages. The first filter could hold them, but the second holds only
    // two, so the whole entry is refused before anything is sent.
    const QString text = QStringLiteral("1 2 3 4 5 6 7 8 9 10 11 12");
    Enter(text);
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().text, "Too many filter stages: the selected filters hold at most 2 stages, and 3 were "
                                   "entered.");
    // Unlike after a parse error, the editor stays open, so the user can shorten the text.
    ASSERT_NE(mPanel->CoeffEditor(), nullptr);
    EXPECT_EQ(mPanel->CoeffEditor()->toPlainText(), text);
    EXPECT_EQ(Buttons(), "Cancel,Load");
    EXPECT_TRUE(mRequests.Quiet());
}

TEST_F(EditTest, ParseErrorsGoInOneBoxAndTheTableOffersEntryAgain)
{
    Enter(QStringLiteral("1 2 3 abc"));
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().text, "Error parsing filter coefficients.");
    EXPECT_EQ(mPrompt.Last().detailed, NotFloat(4, "abc"));
    // A parse error closes the editor and returns to the entry cell, so the typed text is gone
    // from the panel.
    EXPECT_EQ(mPanel->CoeffEditor(), nullptr);
    EXPECT_EQ(Cell(0, 0), "Click Here To Enter Filter Coefficients");
    EXPECT_EQ(Buttons(), "Cancel");
}

TEST_F(EditTest, WhiteSpaceLoadsZeroStagesAndApplyTurnsTheFiltersOff)
{
    Enter(QStringLiteral(" \n "));
    // Only completely empty text raises the clearing warning; white space counts as a deliberate
    // entry of zero stages.
    EXPECT_EQ(mPrompt.Count(), 0);
    EXPECT_EQ(Cell(0, 0), "Filter Disabled");
    mPanel->OnApply();
    const QList<QByteArray> sent = Sent(2);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(quint8(sent[0][kCountAt]), 0);
    // Turning a filter off changes its active count only; the old coefficients stay in the packet.
    EXPECT_EQ(sent[0].mid(kStagesAt), Stored(*mCache, mFilters[0]).mid(kStagesAt));
    EXPECT_EQ(Text("label_Summary"), "2 filters seleted (0 active)");
}

TEST_F(EditTest, ClearingWarningAsksUntilAlways)
{
    // Cancel (or closing the box): the editor stays open, emptied.
    Enter(QString());
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().text, "Warning: Clearing all coefficients will turn the filter off.");
    ASSERT_NE(mPanel->CoeffEditor(), nullptr);
    EXPECT_EQ(Buttons(), "Cancel,Load");
    EXPECT_TRUE(mPanel->AskBeforeClearing());

    // "Ok": loaded this time, asked again next time.
    mPrompt.AnswerWith(Click(QStringLiteral("Ok")));
    mPanel->OnLoad();
    EXPECT_EQ(Cell(0, 0), "Filter Disabled");
    EXPECT_TRUE(mPanel->AskBeforeClearing());

    // "Always" (by its index): loaded, and never asked again.
    mPrompt.Answer(1);
    Enter(QString());
    // One box for the first try, one answered with Ok, one with Always. The entry after that
    // leaves the count at 3.
    EXPECT_EQ(mPrompt.Count(), 3);
    EXPECT_EQ(Cell(0, 0), "Filter Disabled");
    EXPECT_FALSE(mPanel->AskBeforeClearing());
    Enter(QString());
    EXPECT_EQ(mPrompt.Count(), 3);
    EXPECT_EQ(Cell(0, 0), "Filter Disabled");
}

TEST_F(EditTest, ClearAndCancelDropWhatWasLoaded)
{
    Enter(QStringLiteral("1 2 3 4"));
    mPanel->OnClear();
    EXPECT_EQ(Cell(0, 0), "Click Here To Enter Filter Coefficients");
    // Clear drops the loaded coefficients but not the binding, so a new entry can follow at once.
    EXPECT_TRUE(mPanel->PendingCoeffs().isEmpty());
    Enter(QStringLiteral("1 2 3 4"));
    mPanel->OnCancel();
    // Cancel keeps the same filters bound and does not fall back to an empty panel.
    EXPECT_EQ(mPanel->FiltProps(), (QList<quint32>{mFilters[0], mFilters[1]}));
    EXPECT_EQ(Cell(0, 0), "Click Here To Enter Filter Coefficients");
    EXPECT_TRUE(mRequests.Quiet());
}

TEST_F(EditTest, ALongLabelIsStoredAsItsFirst127Characters)
{
    QSignalSpy written(mPanel.get(), &CustomFiltControl::CustomFilterWritten);
    const QString label = QString(200, QLatin1Char('x'));
    // The coefficient flag is off, so the empty list is not taken as zero stages, which would turn
    // the filters off.
    mPanel->RequestFltChng({}, label, false, true);
    const QList<QByteArray> sent = Sent(2);
    ASSERT_EQ(sent.size(), 2);
    // The label field has 128 bytes: 127 characters and the terminating zero.
    EXPECT_EQ(sent[0].mid(kLabelAt, 128), QByteArray(127, 'x') + QByteArray(1, '\0'));
    // A label-only write leaves the stages and the active count alone.
    EXPECT_EQ(sent[0].mid(kCountAt), Stored(*mCache, mFilters[0]).mid(kCountAt));
    // The signal passes on the full 200 characters, so a listener may see a longer label than the
    // one stored.
    EXPECT_EQ(written[0][2].toString(), label);
    EXPECT_EQ(Text("label_Summary"), "2 filters seleted (2 active)");
}

TEST_F(EditTest, AWriteBeyondADescriptionsSlotsIsNotSent)
{
    // The host writing for front ends it carried the values over to.
    QSignalSpy written(mPanel.get(), &CustomFiltControl::CustomFilterWritten);
    // Three stages fit the first filter, whose maximum is 3, but not the second, whose maximum is
    // 2. The second is skipped without stopping the first.
    mPanel->RequestFltChng(Stages(3).toList(), QStringLiteral("x"), true, true);
    const QList<QByteArray> sent = Sent(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(TP::Get16(sent[0], 10), quint16(mFilters[0]));
    // No signal for the skipped filter: listeners hear only of writes that went out.
    EXPECT_EQ(written.size(), 1);
    EXPECT_TRUE(mRequests.Quiet());
}

// The label bar's Apply marks a label as custom.
struct LabelCase
{
    // Used as the test's name, so it follows the same limits as the names in the other tables.
    const char* name;
    QString typed;
    // The label expected both in the request and on the panel after any mark has been added.
    QString written;
};

class LabelBarTest : public Fixture, public ::testing::WithParamInterface<LabelCase>
{
};

TEST_P(LabelBarTest, AppliedLabelsContainCustom)
{
    Build({F("old", 4, 1)});
    ASSERT_TRUE(mPanel->SetFiltProps({mFilters[0]}));
    mPanel->OnLabelEdit();
    EXPECT_TRUE(Shown("lineEdit_Label"));
    EXPECT_TRUE(Shown("widget_ApplyLbl"));
    EXPECT_FALSE(Shown("label_Label"));
    W<QLineEdit>("lineEdit_Label")->setText(GetParam().typed);
    QTest::mouseClick(W<QPushButton>("btn_ApplyLbl"), Qt::LeftButton);
    const QList<QByteArray> sent = mRequests.Take(1);
    ASSERT_EQ(sent.size(), 1);
    const QByteArray label = GetParam().written.toLatin1();
    // One byte more than the label, so the terminating zero is checked and no rest of an older
    // label can follow it.
    EXPECT_EQ(sent[0].mid(kLabelAt, label.size() + 1), label + QByteArray(1, '\0'));
    EXPECT_EQ(Text("label_Label"), GetParam().written);
    EXPECT_EQ(Buttons(), "Edit");
    // Finishing the editing again (the line edit hides) writes nothing more.
    W<QLineEdit>("lineEdit_Label")->editingFinished();
    EXPECT_TRUE(mRequests.Quiet());
}

// The bar's test for the mark is case-sensitive, unlike the selectors' search for custom items:
// "band [custom]" gets a second mark, while "Custom" stays as it is. An empty label becomes the
// mark alone, with its leading space.
INSTANTIATE_TEST_SUITE_P(Table, LabelBarTest,
                         ::testing::Values(LabelCase{"plain", "my filter", "my filter [Custom]"},
                                           LabelCase{"exactly_custom", "Custom", "Custom"},
                                           LabelCase{"already_marked", "band [Custom]", "band [Custom]"},
                                           LabelCase{"marked_in_another_case", "band [custom]",
                                                     "band [custom] [Custom]"},
                                           LabelCase{"empty", "", " [Custom]"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Finishing the label's editing in the Loaded state writes the label alone;
// a click on the bar's Apply, which takes the focus, writes both.
class LoadedLabelTest : public Fixture
{
protected:
    void SetUp() override
    {
        Build({F("old", 4, 1)});
        ASSERT_TRUE(mPanel->SetFiltProps({mFilters[0]}));
        mPanel->show();
        mPanel->activateWindow();
        // Needs a really active window: hasFocus() is false in an inactive one, and the tests rely
        // on the line edit losing or finishing its focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(mPanel.get()));
        // Loads two stages over a stored one, so the count byte of a request shows whether the
        // coefficients were written.
        Enter(QStringLiteral("1 2 3 4 5 6 7 8"));
        QLineEdit* edit = W<QLineEdit>("lineEdit_Label");
        edit->setFocus();
        ASSERT_TRUE(edit->hasFocus());
        edit->setText(QStringLiteral("band"));
    }
};

TEST_F(LoadedLabelTest, ReturnWritesTheLabelAlone)
{
    QTest::keyClick(W<QLineEdit>("lineEdit_Label"), Qt::Key_Return);
    const QList<QByteArray> sent = mRequests.Take(1);
    ASSERT_EQ(sent.size(), 1);
    // Still the stored count of 1: Return finishes the label's editing and leaves the two loaded
    // stages unwritten.
    EXPECT_EQ(quint8(sent[0][kCountAt]), 1);
    // This path goes through the marking, so "band" is written with its mark, 13 characters in
    // all.
    EXPECT_EQ(sent[0].mid(kLabelAt, 13), QByteArray("band [Custom]"));
    EXPECT_EQ(Buttons(), "Edit");
    EXPECT_EQ(mPanel->Table()->rowCount(), 2);
    EXPECT_TRUE(mRequests.Quiet());
}

TEST_F(LoadedLabelTest, ApplyClickWritesCoefficientsAndLabelOnce)
{
    Screenshot(mPanel.get(), QStringLiteral("custom-filter-loaded"));
    // The click takes the focus from the line edit, which on its own would finish the editing and
    // write the label. Exactly one request must result, carrying both parts.
    QTest::mouseClick(W<QPushButton>("btn_Apply"), Qt::LeftButton);
    const QList<QByteArray> sent = mRequests.Take(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(quint8(sent[0][kCountAt]), 2);
    // The main Apply writes the label as typed, without adding a mark.
    EXPECT_EQ(sent[0].mid(kLabelAt, 5), QByteArray("band", 5));
    EXPECT_EQ(Buttons(), "Edit");
    EXPECT_TRUE(mRequests.Quiet());
}

TEST_F(EditTest, HelpShowsTheHelpTextBesideTheButton)
{
    // The panel has to be on screen, as the help text is placed beside its button.
    mPanel->show();
    EXPECT_TRUE(W<QPushButton>("btn_Help")->toolTip().contains("b0 and b2 coefficients must be equal"));
    mPanel->OnHelpClicked();
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), CustomFiltControl::HelpText());
    Screenshot(mPanel.get(), QStringLiteral("custom-filter-entry"));
    // The tool tip is global to the application, so it is closed here and does not linger into
    // another test.
    QToolTip::hideText();
}

} // namespace
