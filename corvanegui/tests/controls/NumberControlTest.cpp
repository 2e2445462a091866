// The integer and float controls: display scales, the values put on the
// wire by typing, steps and the slider, the trigger after typed edits and
// slider releases only, blocked edits, the inactive flag, and refused
// construction.
#include "ControlTestSupport.h"
#include "CorvaneException.h"
#include "CorvaneVexaFloatControl.h"
#include "CorvaneVexaIntControl.h"
#include "DblValidator.h"
#include "IntValidator.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Runs make and returns the messages of the CorvaneException it throws, joined with "|". An empty
// string means nothing was thrown, so a test that expects a message also fails when the
// construction succeeds. Other exception types are not caught here.
QString Refusal(const std::function<void()>& make)
{
    try {
        make();
    } catch (const CorvaneException& e) {
        return e.Messages().join(QStringLiteral("|"));
    }
    return QString();
}

class NumberControl : public ControlTest
{
protected:
    // The properties are added before Load, and the controls are built from mCache afterwards.
    // Tests that need other values or limits replace a whole property through Change, then build a
    // control or call Update on an existing one.
    void SetUp() override
    {
        mInt = Add(IntProp(7, -100, 100));
        mFloat = Add(FloatProp(10.0f, 0.0f, 100.0f));
        mTrigger = Add(TP::Bool(false));
        mOther = Add(TP::Bool(false));
        Load();
    }
    // The scale multiplies the instrument's value for display and divides a typed number before it
    // is sent: with 0.5 a held 7 shows as 3.5 and a typed 3 goes out as 6.
    std::unique_ptr<CorvaneVexaIntControl> MakeInt(float scale)
    {
        auto c = std::make_unique<CorvaneVexaIntControl>(mCache.get(), mInt, QStringLiteral("Gain"),
                                                         QStringLiteral("x"), scale, nullptr, QMap<QString, QVariant>());
        // Qt reports a child as visible only once its window is shown, so the isVisible() checks
        // depend on this call.
        c->show();
        return c;
    }
    std::unique_ptr<CorvaneVexaFloatControl> MakeFloat(float scale)
    {
        auto c = std::make_unique<CorvaneVexaFloatControl>(mCache.get(), mFloat, QStringLiteral("Level"),
                                                           QStringLiteral("uV"), scale, nullptr,
                                                           QMap<QString, QVariant>());
        c->show();
        return c;
    }
    // Types into a field and ends the edit as Return does.
    static void Type(QLineEdit* field, const QString& text, bool returnPressed)
    {
        // setText emits neither signal, so the end of the edit is emitted by hand. It also gets
        // past the validator: a real Return key emits returnPressed only for acceptable text,
        // whereas here the control's own handling sees texts such as "3.5" in a whole-number
        // field.
        field->setText(text);
        if (returnPressed)
            emit field->returnPressed();
        else
            emit field->editingFinished();
    }
    // Hands over the requests that arrived and empties the list, so the next count starts at zero.
    // The wait after the first n leaves room for a surplus request to show up, which is how a test
    // notices a trigger that should not be there. The list can be shorter or longer than n, so
    // check its size before indexing.
    QList<QByteArray> Take(int n)
    {
        mInstrument.WaitRequests(n);
        mInstrument.Quiet(100);
        QList<QByteArray> got = mInstrument.requests;
        mInstrument.requests.clear();
        return got;
    }
    bool IsTrigger(const QByteArray& request) const
    {
        // Bytes 10 and 11 hold the low half of the target's GUID, low byte first: 0x34, 0x12 reads
        // as 0x1234. The quint8 casts matter, since a plain char from 0x80 up may be negative and
        // would fill the high bits. Byte 16 is the bool's value, so the request must be at least
        // 17 bytes long.
        return quint16(quint8(request[10]) | quint8(request[11]) << 8) == quint16(mTrigger) && request[16] == 1;
    }

    quint32 mInt = 0;
    quint32 mFloat = 0;
    quint32 mTrigger = 0;
    quint32 mOther = 0;
};

} // namespace

TEST_F(NumberControl, IntegerScaleDisplayAndRequests)
{
    // Without an answer the instrument's value stays as it was, and the typed text can be checked
    // before anything redraws it.
    mInstrument.acknowledge = false;
    struct Row
    {
        const char* name;
        qint32 value;
        float scale;
        QString typed;
        QString shown;
        bool sends;
        qint32 sent;
    };
    // A typed number is divided by the scale and cut toward zero: -7 / 2 = -3.5 sends -3, 15 / 2 =
    // 7.5 gives the 7 already held and sends nothing, and 5 / 1000 sends 0. The last row is
    // sensitive to precision: 0.1f is slightly more than 0.1, so a division in double gives just
    // under 10 and would be cut to 9.
    const Row rows[] = {
        {"half scale", 7, 0.5f, QStringLiteral("3"), QStringLiteral("3.5"), true, 6},
        {"not an integer", 7, 0.5f, QStringLiteral("3.5"), QStringLiteral("3.5"), false, 0},
        {"truncated toward zero", 7, 2.0f, QStringLiteral("-7"), QStringLiteral("14"), true, -3},
        {"maps back to the value", 7, 2.0f, QStringLiteral("15"), QStringLiteral("14"), false, 0},
        {"a million", 1000, 1000.0f, QStringLiteral("5"), QStringLiteral("1e+06"), true, 0},
        {"a tenth", 1, 0.1f, QStringLiteral("1"), QStringLiteral("0.1"), true, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(Change(mInt, IntProp(row.value, -100000, 100000)));
        // The scale is fixed at construction, so each row needs its own control, made after Change
        // so that it starts from the row's value.
        auto c = MakeInt(row.scale);
        EXPECT_EQ(c->ValueField()->text(), row.shown);
        Type(c->ValueField(), row.typed, true);
        const QList<QByteArray> got = Take(row.sends ? 1 : 0);
        ASSERT_EQ(got.size(), row.sends ? 1 : 0);
        if (row.sends) {
            EXPECT_EQ(Int32At(got[0], 16), row.sent);
        }
        // The typed text stays until the next redraw.
        EXPECT_EQ(c->ValueField()->text(), row.typed);
    }
}

TEST_F(NumberControl, IntegerRowAndValidator)
{
    // The limits are scaled like the value and cut to whole numbers: 1 * 0.25 = 0.25 becomes 0, 10
    // * 0.25 = 2.5 becomes 2, and the value 4 shows as 1.
    ASSERT_TRUE(Change(mInt, IntProp(4, 1, 10)));
    auto c = MakeInt(0.25f);
    EXPECT_EQ(c->Validator()->bottom(), 0);
    EXPECT_EQ(c->Validator()->top(), 2);
    EXPECT_EQ(c->Validator()->CurrentValue(), 1);
    EXPECT_EQ(c->ValueField()->whatsThis(), QStringLiteral("Input Type\tInteger\nMinimum\t0\nMaximum\t2"));
    // The tooltip ends in the low 16 bits of the GUID, while the object name below carries the
    // whole GUID in decimal.
    EXPECT_EQ(c->ValueField()->toolTip(), QStringLiteral("Value Of VexaInt - PropGUID:[1.3.%1]").arg(mInt & 0xFFFF));
    EXPECT_EQ(c->ValueField()->objectName(), QStringLiteral("lineEdit_VexaIntValueProp%1").arg(mInt));
    EXPECT_EQ(c->ValueField()->size(), QSize(40, 14));

    // A refused or unfinished text falls back to the value shown.
    for (const char* typed : {"7", "-5", ""}) {
        QString text = QString::fromLatin1(typed);
        // QLineEdit calls fixup itself when an edit ends on unacceptable text; the direct call
        // tests the replacement without key events. 7 and -5 lie outside the scaled range 0 to 2.
        c->Validator()->fixup(text);
        EXPECT_EQ(text, QStringLiteral("1")) << typed;
    }
    // validate takes both arguments by non-const reference, hence the named variables.
    QString ok = QStringLiteral("2");
    int pos = 0;
    EXPECT_EQ(c->Validator()->validate(ok, pos), QValidator::Acceptable);

    c->SetControlsVisible(false);
    EXPECT_FALSE(c->ValueField()->isVisible());
    EXPECT_FALSE(c->Label()->isVisible());
    EXPECT_TRUE(c->isVisible());
}

TEST_F(NumberControl, ExtremeValuesAreClampedBeforeTheyBecomeIntegers)
{
    // The largest qint32 times 1000 is about 2.1e12. Converting a floating-point number that does
    // not fit to an integer is undefined in C++, so the clamp has to come before the conversion.
    ASSERT_TRUE(Change(mInt, IntProp(std::numeric_limits<qint32>::max(), std::numeric_limits<qint32>::min(),
                                     std::numeric_limits<qint32>::max())));
    auto c = MakeInt(1000.0f);
    EXPECT_EQ(c->Validator()->top(), std::numeric_limits<qint32>::max());
    EXPECT_EQ(c->Validator()->bottom(), std::numeric_limits<qint32>::min());
    EXPECT_EQ(c->Validator()->CurrentValue(), std::numeric_limits<qint32>::max());

    ASSERT_TRUE(Change(mFloat, FloatProp(1e30f, -1e30f, 1e30f)));
    auto f = MakeFloat(1.0f);
    // Slider positions are the value divided by the step: 1e30 / 0.001 is far beyond an int, so
    // both ends stop at the integer limits.
    f->SetSliderVisible(true, 0.001f);
    EXPECT_EQ(f->Slider()->maximum(), std::numeric_limits<qint32>::max());
    EXPECT_EQ(f->Slider()->minimum(), std::numeric_limits<qint32>::min());
}

TEST_F(NumberControl, RefusedConstruction)
{
    // Each control gets the GUID of the other one's property. The two messages therefore mirror
    // each other, with 4 for the integer type and 5 for the float type.
    const QString intWrong = Refusal([&] {
        CorvaneVexaIntControl c(mCache.get(), mFloat, QString(), QString(), 1.0f, nullptr, {});
    });
    EXPECT_EQ(intWrong, QStringLiteral("Invalid property type expected[4] got[5]."));
    const QString floatWrong = Refusal([&] {
        CorvaneVexaFloatControl c(mCache.get(), mInt, QString(), QString(), 1.0f, nullptr, {});
    });
    EXPECT_EQ(floatWrong, QStringLiteral("Invalid property type expected[5] got[4]."));
    // A display scale the values cannot be divided by.
    for (float scale : {0.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        // Dividing by 0 gives no finite value, dividing by infinity turns every finite entry into
        // 0, and NaN spreads to each result. Only the start of the message is compared.
        EXPECT_TRUE(Refusal([&] {
                        CorvaneVexaIntControl c(mCache.get(), mInt, QString(), QString(), scale, nullptr, {});
                    }).startsWith(QStringLiteral("Invalid display scale")));
        EXPECT_TRUE(Refusal([&] {
                        CorvaneVexaFloatControl c(mCache.get(), mFloat, QString(), QString(), scale, nullptr, {});
                    }).startsWith(QStringLiteral("Invalid display scale")));
    }
}

TEST_F(NumberControl, FloatStepsPutTheSpecifiedValuesOnTheWire)
{
    mInstrument.acknowledge = false;
    auto c = MakeFloat(1.0f);
    // The trigger is set so that a step that wrongly fired it would show up as a second request.
    ASSERT_TRUE(c->SetTriggerProp(mTrigger));
    struct Row
    {
        const char* name;
        float value, min, max;
        bool up;
        QString shown;
        bool sends;
        float sent;
    };
    // With a minimum of 0 a step multiplies or divides by 1.3: 10 goes to 13 or 7.69, and 0 cannot
    // leave 0, so nothing is sent. With a negative minimum a step adds or subtracts, so it can
    // cross zero: 1 goes to 0, and 0 to -1. A result past a limit stops there: 95 goes to 100, and
    // -99 to -100.
    const Row rows[] = {
        {"down from 10, min 0", 10, 0, 100, false, QStringLiteral("7.69"), true, float(10.0 / 1.3)},
        {"up from 10, min 0", 10, 0, 100, true, QStringLiteral("13.00"), true, 13.0f},
        {"up from 0, min 0", 0, 0, 100, true, QStringLiteral("0.00"), false, 0},
        {"down from 0, min 0", 0, 0, 100, false, QStringLiteral("0.00"), false, 0},
        {"down from 10", 10, -100, 100, false, QStringLiteral("6.00"), true, 6},
        {"up from 10", 10, -100, 100, true, QStringLiteral("14.00"), true, 14},
        {"down from 1", 1, -100, 100, false, QStringLiteral("0.00"), true, 0},
        {"up from 1", 1, -100, 100, true, QStringLiteral("2.00"), true, 2},
        {"down from 0", 0, -100, 100, false, QStringLiteral("-1.00"), true, -1},
        {"up from 0", 0, -100, 100, true, QStringLiteral("1.00"), true, 1},
        {"up from 95", 95, -100, 100, true, QStringLiteral("100.00"), true, 100},
        {"down to the minimum", -99, -100, 100, false, QStringLiteral("-100.00"), true, -100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(Change(mFloat, FloatProp(row.value, row.min, row.max)));
        // Update brings the row's value and limits into the control before the click.
        ASSERT_TRUE(c->Update());
        QTest::mouseClick(row.up ? c->IncreaseButton() : c->DecreaseButton(), Qt::LeftButton);
        // The field shows the new value at once, although the instrument never answers in this
        // test.
        EXPECT_EQ(c->ValueText(), row.shown);
        const QList<QByteArray> got = Take(row.sends ? 1 : 0);
        // Steps never fire the trigger.
        ASSERT_EQ(got.size(), row.sends ? 1 : 0);
        if (row.sends) {
            EXPECT_EQ(FloatAt(got[0], 16), row.sent);
        }
    }
}

TEST_F(NumberControl, TypedValuesAreScaledAndFollowedByTheTrigger)
{
    ASSERT_TRUE(Change(mFloat, FloatProp(0.0025f, 0.0f, 1.0f)));
    auto c = MakeFloat(1000.0f);
    EXPECT_EQ(c->ValueText(), QStringLiteral("2.50"));
    // With no trigger set, SendTrigger reports false and sends nothing.
    EXPECT_FALSE(c->SendTrigger());
    EXPECT_TRUE(mInstrument.Quiet());

    // Without a trigger: the value alone.
    Type(c->ValueControl(), QStringLiteral("3"), false);
    QList<QByteArray> got = Take(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_FLOAT_EQ(FloatAt(got[0], 16), 0.003f);
    ASSERT_TRUE(c->Update());
    EXPECT_EQ(c->ValueText(), QStringLiteral("3.00"));

    // The trigger: a bool only, an unreadable or other-typed one keeps it.
    EXPECT_FALSE(c->SetTriggerProp(mFloat));
    // No property was added under this GUID, so it stands for one that cannot be read.
    EXPECT_FALSE(c->SetTriggerProp(Guid(kProc, kModule, 900)));
    EXPECT_EQ(c->TriggerGUID(), 0u);
    ASSERT_TRUE(c->SetTriggerProp(mTrigger));
    EXPECT_FALSE(c->SetTriggerProp(mFloat));
    EXPECT_EQ(c->TriggerGUID(), mTrigger);

    Type(c->ValueControl(), QStringLiteral("4"), false);
    got = Take(2);
    // The order counts: the value has to go out first, so that the trigger applies the new value
    // and not the old one.
    ASSERT_EQ(got.size(), 2);
    EXPECT_FLOAT_EQ(FloatAt(got[0], 16), 0.004f);
    EXPECT_TRUE(IsTrigger(got[1]));
    EXPECT_EQ(got[1].size(), 20);
    EXPECT_EQ(got[1].mid(1, 7), QByteArray(7, '\0'));

    // The value already held: the trigger alone.
    ASSERT_TRUE(c->Update());
    // 4 / 1000 gives the same float the previous edit sent. After the Update the control knows it
    // as held, so the value is left out and only the trigger goes.
    Type(c->ValueControl(), QStringLiteral("4"), false);
    got = Take(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(IsTrigger(got[0]));

    // Text that is no number, or no finite one, sends nothing at all.
    for (const char* text : {"abc", "nan", "inf", ""}) {
        SCOPED_TRACE(text);
        Type(c->ValueControl(), QString::fromLatin1(text), false);
        EXPECT_TRUE(mInstrument.Quiet(50));
    }
    EXPECT_TRUE(mInstrument.requests.isEmpty());

    // Requests by the owner: no text change and no trigger.
    c->Update(true);
    // SetDisplayedValue takes a number in display units and divides it by the scale, 5 / 1000 =
    // 0.005. RequestPropChng takes the instrument's own unit and sends 0.5 as it is.
    c->SetDisplayedValue(5.0f);
    c->RequestPropChng(0.5f);
    got = Take(2);
    ASSERT_EQ(got.size(), 2);
    EXPECT_FLOAT_EQ(FloatAt(got[0], 16), 0.005f);
    EXPECT_FLOAT_EQ(FloatAt(got[1], 16), 0.5f);
    EXPECT_EQ(c->ValueText(), QStringLiteral("4.00"));
    EXPECT_TRUE(c->SendTrigger());
    EXPECT_TRUE(IsTrigger(Take(1).value(0)));
}

TEST_F(NumberControl, SliderSendsOnReleaseThenTriggers)
{
    ASSERT_TRUE(Change(mFloat, FloatProp(5.0f, 0.0f, 10.0f)));
    auto c = MakeFloat(1.0f);
    ASSERT_TRUE(c->SetTriggerProp(mTrigger));
    EXPECT_FALSE(c->SliderContainer()->isVisible());
    // The second argument is the value of one slider position: the range 0 to 10 at 0.01 gives
    // positions 0 to 1000, and the value 5 sits at 500.
    c->SetSliderVisible(true, 0.01f);
    EXPECT_TRUE(c->SliderContainer()->isVisible());
    EXPECT_EQ(c->Slider()->minimum(), 0);
    EXPECT_EQ(c->Slider()->maximum(), 1000);
    EXPECT_EQ(c->Slider()->value(), 500);

    QSlider* slider = c->Slider();
    // Setting the slider down and then moving it makes Qt emit the same pressed and moved signals
    // as a drag. Position 250 previews 250 * 0.01 = 2.50 without sending.
    slider->setSliderDown(true);
    slider->setSliderPosition(250);
    EXPECT_EQ(c->ValueText(), QStringLiteral("2.50"));
    EXPECT_TRUE(mInstrument.Quiet());

    // A redraw while the slider is held changes nothing.
    ASSERT_TRUE(Change(mFloat, FloatProp(7.0f, 0.0f, 10.0f)));
    // Update still reports the change, but the redraw is held back, or the handle would jump away
    // under the user's hand.
    EXPECT_TRUE(c->Update());
    EXPECT_EQ(c->ValueText(), QStringLiteral("2.50"));
    EXPECT_EQ(slider->value(), 250);

    // Lifting the slider emits sliderReleased, which sends the value at its position and then the
    // trigger.
    slider->setSliderDown(false);
    QList<QByteArray> got = Take(2);
    ASSERT_EQ(got.size(), 2);
    EXPECT_FLOAT_EQ(FloatAt(got[0], 16), 2.5f);
    EXPECT_TRUE(IsTrigger(got[1]));
    // The answer moves the counter and the next update redraws.
    EXPECT_TRUE(c->Update());
    EXPECT_EQ(c->ValueText(), QStringLiteral("2.50"));

    // Past the limits the field shows the limit.
    slider->setSliderDown(true);
    // Called directly because the slider itself would stop at 1000. 2000 * 0.01 = 20 is cut to the
    // maximum of 10 in the field.
    c->OnSliderMoved(2000);
    EXPECT_EQ(c->ValueText(), QStringLiteral("10.00"));
    slider->setSliderDown(false);
    // The slider never left position 250, so the release yields the 2.5 already held and only the
    // trigger goes out.
    got = Take(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(IsTrigger(got[0]));
}

TEST_F(NumberControl, BlockedEditsSendNothingButRefreshesStillRedraw)
{
    auto c = MakeFloat(1.0f);
    ASSERT_TRUE(c->SetTriggerProp(mTrigger));
    c->SetSliderVisible(true, 1.0f);
    // SetEnabled(false) blocks edits but leaves the widget enabled for Qt, as the next check
    // shows. Signals still arrive, and the control has to ignore them itself.
    c->SetEnabled(false);
    EXPECT_TRUE(c->isEnabled());
    Type(c->ValueControl(), QStringLiteral("20"), false);
    QTest::mouseClick(c->IncreaseButton(), Qt::LeftButton);
    QTest::mouseClick(c->DecreaseButton(), Qt::LeftButton);
    c->Slider()->setSliderDown(true);
    c->Slider()->setSliderPosition(50);
    // The typed text stays, since neither the clicks nor the slider may write to the field while
    // edits are blocked.
    EXPECT_EQ(c->ValueText(), QStringLiteral("20"));
    c->Slider()->setSliderDown(false);
    // The release would otherwise send a value and the trigger; both are held back.
    EXPECT_TRUE(mInstrument.Quiet());

    ASSERT_TRUE(Change(mFloat, FloatProp(30.0f, 0.0f, 100.0f)));
    EXPECT_TRUE(c->Update());
    EXPECT_EQ(c->ValueText(), QStringLiteral("30.00"));
    c->SetEnabled(true);
    QTest::mouseClick(c->IncreaseButton(), Qt::LeftButton);
    EXPECT_EQ(Take(1).size(), 1);
}

TEST_F(NumberControl, InactivePropertyShowsZeroAndDisablesTheControl)
{
    auto c = MakeFloat(1.0f);
    c->SetSliderVisible(true, 1.0f);
    // Kept to show that an inactive property leaves the slider where it was: the field goes to
    // zero, the slider does not.
    const int position = c->Slider()->value();
    ASSERT_TRUE(Change(mFloat, FloatProp(42.0f, 0.0f, 100.0f, CorvaneVexaPropertyControl::InactiveFlag)));
    ASSERT_TRUE(c->Update());
    EXPECT_EQ(c->ValueText(), QStringLiteral("0.00"));
    EXPECT_FALSE(c->isEnabled());
    EXPECT_FALSE(c->ValueControl()->isEnabled());
    EXPECT_EQ(c->Slider()->value(), position);

    // The same value without the flag: the 42 that was hidden behind the zero appears, and the
    // slider follows.
    ASSERT_TRUE(Change(mFloat, FloatProp(42.0f, 0.0f, 100.0f)));
    ASSERT_TRUE(c->Update());
    EXPECT_EQ(c->ValueText(), QStringLiteral("42.00"));
    EXPECT_TRUE(c->isEnabled());
    EXPECT_TRUE(c->ValueControl()->isEnabled());
    EXPECT_EQ(c->Slider()->value(), 42);
}

TEST_F(NumberControl, FloatAppearance)
{
    auto c = MakeFloat(1.0f);
    EXPECT_EQ(c->LabelText(), QStringLiteral("Level"));
    EXPECT_EQ(c->UnitsText(), QStringLiteral("uV"));
    EXPECT_EQ(c->ValueControl()->whatsThis(),
              QStringLiteral("Input Type\tFloat\nMinimum\t0\nMaximum\t100\nPrecision\t2"));
    c->SetButtonsVisible(false);
    EXPECT_FALSE(c->DecreaseButton()->isVisible());
    EXPECT_TRUE(c->ValueControl()->styleSheet().contains(QStringLiteral("border-radius: 3px;")));
    c->SetButtonsVisible(true);
    EXPECT_TRUE(c->IncreaseButton()->isVisible());
    // Compared in full, spaces included, so that showing the buttons again leaves nothing of the
    // rounded border behind.
    EXPECT_EQ(c->ValueControl()->styleSheet(), QStringLiteral("QLineEdit { font: 9px;  }"));
    c->SetTextWidth(33);
    EXPECT_EQ(c->ValueControl()->maximumWidth(), 33);
    EXPECT_EQ(c->ValueControl()->minimumWidth(), 33);
    c->HideDecorations();
    EXPECT_FALSE(c->LabelWidget()->isVisible());
    EXPECT_FALSE(c->UnitsWidget()->isVisible());
    EXPECT_FALSE(c->IncreaseButton()->isVisible());
    // A new text is stored but must not bring back a label that HideDecorations has hidden.
    c->SetLabelText(QStringLiteral("New"));
    EXPECT_FALSE(c->LabelWidget()->isVisible());
    EXPECT_EQ(c->LabelText(), QStringLiteral("New"));

    // An empty label or unit text hides its widget from the start.
    auto bare = std::make_unique<CorvaneVexaFloatControl>(mCache.get(), mFloat, QString(), QString(), 1.0f,
                                                          nullptr, QMap<QString, QVariant>());
    bare->show();
    EXPECT_FALSE(bare->LabelWidget()->isVisible());
    EXPECT_FALSE(bare->UnitsWidget()->isVisible());
    EXPECT_EQ(bare->objectName(), QStringLiteral("CorvaneVexaFloatControl"));

    // Disconnected fields and buttons send nothing.
    bare->SetTextConnected(false);
    QTest::mouseClick(bare->IncreaseButton(), Qt::LeftButton);
    EXPECT_TRUE(mInstrument.Quiet());
    bare->SetTextConnected(true);
    QTest::mouseClick(bare->IncreaseButton(), Qt::LeftButton);
    // Exactly one request: the step from 10 to 13 works again after reconnecting, and no trigger
    // is set on this control.
    EXPECT_EQ(Take(1).size(), 1);
}
