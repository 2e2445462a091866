// What a user's entry in the value field of the integer, float and float
// array controls leads to, typed key by key and ended by Return or a loss of
// focus: after each entry the field shows the instrument's value, a word
// says why an entry was not taken (or why the instrument does not hold it),
// and the float control's trigger goes out only after a value the
// instrument took. The three properties range from -20 to 20 and hold -4;
// the stand-in instrument refuses, or never answers, on demand.
#include "ControlTestSupport.h"
#include "CorvaneVexaFloatArrayControl.h"
#include "CorvaneVexaFloatControl.h"
#include "CorvaneVexaIntControl.h"
#include "NumberFieldGuard.h"
#include "Typing.h"

#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>

#include <limits>
#include <memory>

namespace {

enum Kind { IntKind, FloatKind, ArrayKind };
const char* const kKindNames[] = {"integer", "float", "float array"};

enum Ending { Return, FocusOut };

struct EntryCase
{
    const char* name;
    QString typed;
    Ending ending;
    // Per kind: whether the value reaches the instrument.
    bool sent[3];
    // Per kind: whether the field says a word (the entry not taken, or not
    // sent, or refused by the instrument).
    bool told[3];
    bool instrumentRefuses = false;
    // The float control's trigger (Return on the value held re-applies it).
    int triggers = -1;  // -1: one exactly when the float value was sent
    // The instrument never answers the request.
    bool withheld = false;
};

void PrintTo(const EntryCase& c, std::ostream* os)
{
    *os << c.name;
}

const QString kMinus = QString(QChar(0x2212));

class FieldEntry : public ControlTest, public ::testing::WithParamInterface<EntryCase>
{
protected:
    void SetUp() override
    {
        mInt = Add(IntProp(-4, -20, 20));
        mFloat = Add(FloatProp(-4.0f, -20.0f, 20.0f));
        mArray = Add(FloatArrayProp({3.0f, -4.0f}, -20.0f, 20.0f));
        mTrigger = Add(TP::Bool(false));
        Load();
        mIntCtl = std::make_unique<CorvaneVexaIntControl>(mCache.get(), mInt, QStringLiteral("Gain"), QString(), 1.0f,
                                                          nullptr, QMap<QString, QVariant>());
        mFloatCtl = std::make_unique<CorvaneVexaFloatControl>(mCache.get(), mFloat, QStringLiteral("Multiplier"),
                                                              QString(), 1.0f, nullptr, QMap<QString, QVariant>());
        ASSERT_TRUE(mFloatCtl->SetTriggerProp(mTrigger));
        mArrayCtl = std::make_unique<CorvaneVexaFloatArrayControl>(mCache.get(), mArray, nullptr,
                                                                   QMap<QString, QVariant>());
        for (QWidget* w : {static_cast<QWidget*>(mIntCtl.get()), static_cast<QWidget*>(mFloatCtl.get()),
                           static_cast<QWidget*>(mArrayCtl.get())})
            w->show();
    }

    quint32 Guid(Kind k) const { return k == IntKind ? mInt : k == FloatKind ? mFloat : mArray; }
    CorvaneVexaPropertyControl* Control(Kind k) const
    {
        if (k == IntKind)
            return mIntCtl.get();
        if (k == FloatKind)
            return mFloatCtl.get();
        return mArrayCtl.get();
    }
    // The top row of the array: its element 1.
    QLineEdit* Field(Kind k) const
    {
        if (k == IntKind)
            return mIntCtl->ValueField();
        if (k == FloatKind)
            return mFloatCtl->ValueControl();
        return mArrayCtl->RowField(0);
    }
    NumberFieldGuard* Guard(Kind k) const
    {
        if (k == IntKind)
            return mIntCtl->Guard();
        if (k == FloatKind)
            return mFloatCtl->Guard();
        return mArrayCtl->RowGuard(0);
    }
    QString Message(Kind k) const
    {
        if (k == IntKind)
            return mIntCtl->EntryMessage();
        if (k == FloatKind)
            return mFloatCtl->EntryMessage();
        return mArrayCtl->EntryMessage();
    }
    // The instrument's value as the field writes it.
    QString InstrumentShows(Kind k) const
    {
        const QByteArray held = Stored(Guid(k));
        if (k == IntKind)
            return QString::number(Int32At(held, kVexaValueOffset), 'g', 6);
        if (k == FloatKind)
            return QString::number(double(FloatAt(held, kVexaValueOffset)), 'f', 2);
        const float v = FloatAt(held, AT(VexaFloatArray, values) + 4);
        return v == -20.0f || v == 20.0f ? QStringLiteral("-") : CorvaneVexaFloatArrayControl::DisplayText(v);
    }
    void Reset(Kind k)
    {
        if (k == IntKind)
            ASSERT_TRUE(Change(mInt, IntProp(-4, -20, 20)));
        else if (k == FloatKind)
            ASSERT_TRUE(Change(mFloat, FloatProp(-4.0f, -20.0f, 20.0f)));
        else
            ASSERT_TRUE(Change(mArray, FloatArrayProp({3.0f, -4.0f}, -20.0f, 20.0f)));
        Control(k)->Update(true);
    }
    int Count(quint32 guid) const
    {
        int n = 0;
        for (const QByteArray& r : mInstrument.requests)
            n += Instrument::Target(r) == guid ? 1 : 0;
        return n;
    }

    quint32 mInt = 0, mFloat = 0, mArray = 0, mTrigger = 0;
    std::unique_ptr<CorvaneVexaIntControl> mIntCtl;
    std::unique_ptr<CorvaneVexaFloatControl> mFloatCtl;
    std::unique_ptr<CorvaneVexaFloatArrayControl> mArrayCtl;
};

} // namespace

TEST_P(FieldEntry, TheFieldShowsTheInstrumentsValueAfterTheEntry)
{
    const EntryCase& c = GetParam();
    for (Kind k : {IntKind, FloatKind, ArrayKind}) {
        SCOPED_TRACE(kKindNames[k]);
        Reset(k);
        if (c.instrumentRefuses)
            mInstrument.refused = {Guid(k)};
        if (c.withheld)
            mInstrument.withheld = {Guid(k)};
        mInstrument.requests.clear();
        QLineEdit* field = Field(k);
        TestUtil::TypeOver(field, c.typed);
        if (c.ending == Return) {
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QCoreApplication::sendEvent(field, &out);
        }
        const bool floatSent = k == FloatKind && c.sent[k];
        const int triggers = k != FloatKind ? 0 : c.triggers >= 0 ? c.triggers : (floatSent && !c.instrumentRefuses);
        EXPECT_TRUE(mInstrument.WaitRequests((c.sent[k] ? 1 : 0) + triggers));
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return !Control(k)->AwaitingAnswer(); },
                                        CorvaneVexaPropertyControl::AnswerWaitMsec + 2000));
        EXPECT_TRUE(mInstrument.Quiet(60));
        EXPECT_EQ(Count(Guid(k)), c.sent[k] ? 1 : 0);
        EXPECT_EQ(Count(mTrigger), triggers);
        // The answer reaches the field with the owner's next update.
        Control(k)->Update();
        EXPECT_EQ(field->text(), InstrumentShows(k)) << c.typed.toStdString();
        EXPECT_EQ(!Message(k).isEmpty(), c.told[k]) << Message(k).toStdString();
        // The word shows under the field.
        QLabel* note = Guard(k)->Note();
        EXPECT_EQ(note && note->isVisible() && note->text() == Message(k), c.told[k]);
        mInstrument.refused.clear();
        mInstrument.withheld.clear();
    }
}

//                                                            sent: int float array   told: int float array
INSTANTIATE_TEST_SUITE_P(
    Controls, FieldEntry,
    ::testing::Values(
        EntryCase{"letters", QStringLiteral("abc"), Return, {false, false, false}, {true, true, true}},
        // Every keystroke goes in, so the whole text is refused: not 10.
        EntryCase{"hexadecimal_prefix", QStringLiteral("0x10"), Return, {false, false, false}, {true, true, true}},
        EntryCase{"decimal_comma", QStringLiteral("7,5"), Return, {false, false, false}, {true, true, true}},
        EntryCase{"empty", QString(), Return, {false, false, false}, {true, true, true}},
        EntryCase{"exponent_above", QStringLiteral("1e3"), Return, {false, false, false}, {true, true, true}},
        EntryCase{"typographic_minus_below", kMinus + QStringLiteral("50"), Return, {false, false, false},
                  {true, true, true}},
        EntryCase{"typographic_minus_within", kMinus + QStringLiteral("3"), Return, {true, true, true},
                  {false, false, false}},
        EntryCase{"minimum", QStringLiteral("-20"), Return, {true, true, true}, {false, false, false}},
        EntryCase{"maximum", QStringLiteral("20"), Return, {true, true, true}, {false, false, false}},
        EntryCase{"one_below", QStringLiteral("-21"), Return, {false, false, false}, {true, true, true}},
        EntryCase{"one_above", QStringLiteral("21"), Return, {false, false, false}, {true, true, true}},
        EntryCase{"a_hundredth_above", QStringLiteral("20.01"), Return, {false, false, false}, {true, true, true}},
        EntryCase{"decimals_in_a_whole_field", QStringLiteral("7.5"), Return, {false, true, true},
                  {true, false, false}},
        EntryCase{"refused_by_the_instrument", QStringLiteral("5"), Return, {true, true, true}, {true, true, true},
                  true},
        // Given up after the wait: the instrument's value, and why.
        EntryCase{"never_answered", QStringLiteral("5"), Return, {true, true, true}, {true, true, true}, false, 0,
                  true},
        // Return on the value held re-applies the float control's trigger;
        // a loss of focus does not.
        EntryCase{"value_held_return", QStringLiteral("-4"), Return, {false, false, false}, {false, false, false},
                  false, 1},
        EntryCase{"value_held_focus_lost", QStringLiteral("-4"), FocusOut, {false, false, false},
                  {false, false, false}, false, 0},
        EntryCase{"focus_lost_on_a_new_value", QStringLiteral("9"), FocusOut, {false, true, true},
                  {true, false, false}},
        EntryCase{"focus_lost_on_letters", QStringLiteral("x"), FocusOut, {false, false, false},
                  {true, true, true}}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

// The helper's rules beyond a plain range: hexadecimal words, a bound the
// field does not take itself, no top at all. A text that is refused gets a
// reason naming what the field takes.
struct RuleCase
{
    const char* name;
    NumberEntry::Form form;
    double bottom, top;
    bool aboveBottom, belowTop;
    QString typed;
    NumberEntry::Verdict verdict;
    double value;      // when taken
    QString reason;    // when refused
};

void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << c.name;
}

class NumberRules : public ::testing::TestWithParam<RuleCase>
{
};

TEST_P(NumberRules, JudgeTheWholeText)
{
    const RuleCase& c = GetParam();
    NumberEntry::Rule rule;
    rule.form = c.form;
    rule.bottom = c.bottom;
    rule.top = c.top;
    rule.aboveBottom = c.aboveBottom;
    rule.belowTop = c.belowTop;
    const NumberEntry e = NumberEntry::Judge(c.typed, rule);
    EXPECT_EQ(e.verdict, c.verdict);
    if (e.IsTaken()) {
        EXPECT_EQ(e.value, c.value);
        EXPECT_TRUE(e.Reason().isEmpty());
    } else {
        EXPECT_EQ(e.Reason(), c.reason);
    }
}

const double kNoTop = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Entries, NumberRules,
    ::testing::Values(
        RuleCase{"hex_with_prefix", NumberEntry::Hex, 0, 0xFFFF, false, false, "0x10", NumberEntry::Taken, 16, ""},
        RuleCase{"hex_without_prefix", NumberEntry::Hex, 0, 0xFFFF, false, false, "ff", NumberEntry::Taken, 255, ""},
        RuleCase{"hex_capital_prefix", NumberEntry::Hex, 0, 0xFFFF, false, false, "0X1f", NumberEntry::Taken, 31, ""},
        RuleCase{"hex_prefix_alone", NumberEntry::Hex, 0, 0xFFFF, false, false, "0x", NumberEntry::NotHex, 0,
                 "\"0x\" is not a hexadecimal number. Enter a hexadecimal number from 0x0000 to 0xFFFF."},
        RuleCase{"hex_signed", NumberEntry::Hex, 0, 0xFFFF, false, false, "-1", NumberEntry::NotHex, 0,
                 "\"-1\" is not a hexadecimal number. Enter a hexadecimal number from 0x0000 to 0xFFFF."},
        RuleCase{"hex_beyond_a_word", NumberEntry::Hex, 0, 0xFFFF, false, false, "0x10000", NumberEntry::AboveMaximum,
                 0, "0x10000 is above the maximum of 0xFFFF."},
        RuleCase{"hex_in_a_decimal_field", NumberEntry::Real, 0, 100, false, false, "0x10", NumberEntry::NotANumber, 0,
                 "\"0x10\" is not a number. Enter a number from 0 to 100."},
        RuleCase{"the_bound_refused", NumberEntry::Real, 0, kNoTop, true, false, "0", NumberEntry::BelowMinimum, 0,
                 "0 is not above 0. Enter a number above 0."},
        RuleCase{"just_above_the_bound", NumberEntry::Real, 0, kNoTop, true, false, "0.001", NumberEntry::Taken, 0.001,
                 ""},
        RuleCase{"no_top", NumberEntry::Real, 0, kNoTop, true, false, "1e30", NumberEntry::Taken, 1e30, ""},
        RuleCase{"the_top_refused", NumberEntry::Real, 0, 15000, true, true, "15000", NumberEntry::AboveMaximum, 0,
                 "15000 is not below 15000. Enter a number above 0, below 15000."},
        RuleCase{"below_the_top", NumberEntry::Real, 0, 15000, true, true, "14999.5", NumberEntry::Taken, 14999.5,
                 ""}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });
