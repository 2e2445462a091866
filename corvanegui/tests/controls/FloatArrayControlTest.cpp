// The float-array control: rows from the top (last element) down, the
// values a typed edit or a step puts on the wire, limits shown as "-", and
// a length that changes under the control.
#include "ControlTestSupport.h"
#include "CorvaneVexaFloatArrayControl.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

class FloatArrayControl : public ControlTest
{
protected:
    std::unique_ptr<CorvaneVexaFloatArrayControl> Make(quint32 guid)
    {
        auto c = std::make_unique<CorvaneVexaFloatArrayControl>(mCache.get(), guid, nullptr,
                                                                QMap<QString, QVariant>());
        c->show();
        return c;
    }
    static void Type(QLineEdit* field, const QString& text)
    {
        field->setText(text);
        emit field->editingFinished();
    }
    // Element e of the last request.
    float Sent(int e) const { return FloatAt(mInstrument.requests.last(), 32 + 4 * e); }
    QStringList Labels(const CorvaneVexaFloatArrayControl& c) const
    {
        QStringList labels;
        for (int r = 0; r < c.RowCount(); ++r)
            labels << c.RowLabel(r)->text();
        return labels;
    }
};

} // namespace

TEST_F(FloatArrayControl, RowsRunFromTheLastElementDown)
{
    const quint32 guid = Add(FloatArrayProp({-20.0f, 30.5f}, -100.0f, 100.0f));
    const quint32 empty = Add(FloatArrayProp({}, -100.0f, 100.0f));
    Load();
    auto c = Make(guid);
    ASSERT_EQ(c->RowCount(), 2);
    EXPECT_EQ(Labels(*c), (QStringList{QStringLiteral("item[2]"), QStringLiteral("item[1]")}));
    EXPECT_EQ(c->RowField(0)->text(), QStringLiteral("30.50"));
    EXPECT_EQ(c->RowField(1)->text(), QStringLiteral("-20.00"));
    EXPECT_EQ(c->Container()->minimumHeight(), 44);
    EXPECT_EQ(c->Row(0)->maximumHeight(), 22);

    c->SetItemLabels({QStringLiteral("High"), QStringLiteral("Low")});
    EXPECT_EQ(Labels(*c), (QStringList{QStringLiteral("High"), QStringLiteral("Low")}));
    c->SetItemLabels({QStringLiteral("High")});
    EXPECT_EQ(Labels(*c), (QStringList{QStringLiteral("High"), QStringLiteral("item(1)")}));
    c->SetItemLabel(1, QStringLiteral("Low"));
    c->SetItemLabel(-1, QStringLiteral("x"));
    c->SetItemLabel(2, QStringLiteral("x"));
    EXPECT_EQ(Labels(*c), (QStringList{QStringLiteral("High"), QStringLiteral("Low")}));

    // No elements: no rows, and the refresh still tells the owner.
    auto none = Make(empty);
    QSignalSpy changed(none.get(), &CorvaneVexaPropertyControl::PropertyChanged);
    EXPECT_EQ(none->RowCount(), 0);
    EXPECT_EQ(none->Container()->minimumHeight(), 0);
    none->Update(true);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(FloatArrayControl, TypedValuesWithinTheLimitsAreSent)
{
    const quint32 guid = Add(FloatArrayProp({-20.0f, 30.5f}, -100.0f, 100.0f));
    Load();
    auto c = Make(guid);
    QSignalSpy changed(c.get(), &CorvaneVexaPropertyControl::PropertyChanged);

    // The value held, no number, outside the limits: nothing sent, the
    // shown values come back for the last two.
    Type(c->RowField(0), QStringLiteral("30.5"));
    EXPECT_TRUE(mInstrument.Quiet());
    EXPECT_EQ(c->RowField(0)->text(), QStringLiteral("30.5"));
    for (const char* text : {"abc", "100.5", "-101", "nan", "inf"}) {
        SCOPED_TRACE(text);
        Type(c->RowField(1), QString::fromLatin1(text));
        EXPECT_TRUE(mInstrument.Quiet(50));
        EXPECT_EQ(c->RowField(1)->text(), QStringLiteral("-20.00"));
    }

    // The minimum itself is accepted; after the answer the row is at its
    // limit: "-" and disabled.
    Type(c->RowField(1), QStringLiteral("-100"));
    ASSERT_TRUE(mInstrument.WaitRequests(1));
    EXPECT_EQ(Sent(0), -100.0f);
    EXPECT_EQ(Sent(1), 30.5f);
    EXPECT_EQ(mInstrument.requests[0].mid(1, 7), QByteArray(7, '\0'));
    ASSERT_TRUE(c->Update());
    EXPECT_EQ(c->RowField(1)->text(), QStringLiteral("-"));
    EXPECT_FALSE(c->Row(1)->isEnabled());
    EXPECT_TRUE(c->Row(0)->isEnabled());
    // Each change reaches a listener twice.
    EXPECT_EQ(changed.count(), 2);

    // Enabling a row lasts until the next refresh.
    c->SetItemEnabled(1, true);
    EXPECT_TRUE(c->Row(1)->isEnabled());
    c->SetItemEnabled(5, false);
    c->SetItemEnabled(-1, false);
    c->Update(true);
    EXPECT_FALSE(c->Row(1)->isEnabled());
}

TEST_F(FloatArrayControl, StepsPutTheSpecifiedValuesOnTheWire)
{
    mInstrument.acknowledge = false;
    const quint32 guid = Add(FloatArrayProp({0.0f}, -10.0f, 100.0f));
    Load();
    auto c = Make(guid);
    struct Row
    {
        const char* name;
        float value, min, max;
        bool up;
        bool sends;
        float sent;
    };
    const Row rows[] = {
        {"up from 3", 3.0f, -10, 100, true, true, 4},
        {"up from 50", 50.0f, -10, 100, true, true, 60},
        {"down from 50", 50.0f, -10, 100, false, true, 40},
        {"down from 0.4", 0.4f, -10, 100, false, true, -1},
        {"down near the minimum", -9.5f, -10, 100, false, true, -10},
        {"up to the maximum", 99.0f, -10, 100, true, true, 100},
        {"a limit that is no whole number is not overstepped", 0.8f, 0.3f, 100, false, true, 0.3f},
        {"rounded back onto the value", 2.6f, -10, 100, false, true, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(Change(guid, FloatArrayProp({row.value}, row.min, row.max)));
        ASSERT_TRUE(c->Update());
        const int before = mInstrument.requests.size();
        QTest::mouseClick(row.up ? c->IncreaseButton(0) : c->DecreaseButton(0), Qt::LeftButton);
        ASSERT_EQ(mInstrument.WaitRequests(before + 1), row.sends);
        if (row.sends) {
            EXPECT_EQ(Sent(0), row.sent);
        }
        // The field keeps the old value until the answer.
        EXPECT_EQ(c->RowField(0)->text(), CorvaneVexaFloatArrayControl::DisplayText(row.value));
    }

    // Before the answer a second step computes from the shown value, finds
    // the element already there and sends nothing.
    ASSERT_TRUE(Change(guid, FloatArrayProp({3.0f}, -10, 100)));
    ASSERT_TRUE(c->Update());
    QTest::mouseClick(c->IncreaseButton(0), Qt::LeftButton);
    ASSERT_TRUE(mInstrument.WaitRequests(mInstrument.requests.size() + 1));
    const int sent = mInstrument.requests.size();
    QTest::mouseClick(c->IncreaseButton(0), Qt::LeftButton);
    EXPECT_TRUE(mInstrument.Quiet());
    EXPECT_EQ(mInstrument.requests.size(), sent);
}

TEST_F(FloatArrayControl, NewLengthRebuildsTheRowsAndKeepsTheLabels)
{
    const quint32 guid = Add(FloatArrayProp({1.0f, 2.0f}, -100.0f, 100.0f, 4));
    Load();
    auto c = Make(guid);
    c->SetItemLabels({QStringLiteral("High"), QStringLiteral("Low")});
    ASSERT_EQ(c->RowCount(), 2);

    ASSERT_TRUE(Change(guid, FloatArrayProp({1.0f, 2.0f, 3.0f}, -100.0f, 100.0f, 4)));
    ASSERT_TRUE(c->Update());
    ASSERT_EQ(c->RowCount(), 3);
    EXPECT_EQ(Labels(*c), (QStringList{QStringLiteral("High"), QStringLiteral("Low"), QStringLiteral("item(1)")}));
    EXPECT_EQ(c->RowField(0)->text(), QStringLiteral("3.00"));
    EXPECT_EQ(c->Container()->minimumHeight(), 66);

    // A typed value goes to the element of the new row.
    Type(c->RowField(2), QStringLiteral("7"));
    ASSERT_TRUE(mInstrument.WaitRequests(1));
    EXPECT_EQ(Sent(0), 7.0f);
    EXPECT_EQ(Sent(2), 3.0f);

    // A length beyond the values the packet holds is cut to them.
    ASSERT_TRUE(Change(guid, FloatArrayProp({1.0f, 2.0f, 3.0f, 4.0f}, -100.0f, 100.0f, 4, 200)));
    ASSERT_TRUE(c->Update());
    EXPECT_EQ(c->Length(), 4);
    EXPECT_EQ(c->RowCount(), 4);
    c->SetItemLabel(3, QStringLiteral("Bottom"));
    ASSERT_TRUE(Change(guid, FloatArrayProp({1.0f}, -100.0f, 100.0f, 4)));
    ASSERT_TRUE(c->Update());
    EXPECT_EQ(Labels(*c), QStringList{QStringLiteral("High")});
}

TEST_F(FloatArrayControl, LengthBeyondThePacketAtConstruction)
{
    const quint32 guid = Add(FloatArrayProp({5.0f, 6.0f}, -100.0f, 100.0f, 2, 247));
    Load();
    auto c = Make(guid);
    EXPECT_EQ(c->RowCount(), 2);
    EXPECT_EQ(c->RowField(0)->text(), QStringLiteral("6.00"));
}
