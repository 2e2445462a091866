// The combo control: entries from the item properties, a choice sent as its
// item number, the refresh signal, the inactive placeholder, and items that
// cannot be read keeping their place.
#include "ControlTestSupport.h"
#include "CorvaneVexaComboControl.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>

#include <memory>

namespace {

// Drives a combo control against a module of hand-made properties and checks both what a choice
// sends and what the control shows afterwards. The tests add combo properties with AddCombo, hand
// the module to the cache with Load, and then build a control with Make. A choice leaves as a
// request at once, while CurrentIndexChanged waits until Update finds the acknowledged value in
// the cache. Update(true) reads the cache again even when nothing changed, which is how an
// unanswered choice is undone.
class ComboControl : public ControlTest
{
protected:
    // A combo box whose items follow it; labels empty in the list stand
    // for an item property without a packet.
    quint32 AddCombo(quint16 current, const QStringList& labels, quint16 flags = 0, int count = -1)
    {
        // The id is read before the combo box is added, so that the first item can be named as the
        // next id: a combo box with id 4 points at item 5. The items must then be added directly
        // after it, with nothing between.
        const int comboId = mMaker.Next();
        const quint32 guid =
            Add(ComboProp(current, quint16(comboId + 1), quint16(count < 0 ? labels.size() : count), flags));
        // The marker text gives a property with an empty packet; an empty label still gives a
        // readable item whose text is empty.
        for (const QString& label : labels)
            Add(label == QLatin1String("<none>") ? QByteArray() : ComboItemProp(label));
        return guid;
    }
    // Shows the control because isVisible() of a child such as the label is true only while its
    // parents are visible too. The cache must already hold the module, so Load comes first.
    std::unique_ptr<CorvaneVexaComboControl> Make(quint32 guid, const QString& label = QStringLiteral("Method"))
    {
        auto c = std::make_unique<CorvaneVexaComboControl>(mCache.get(), guid, label, nullptr,
                                                           QMap<QString, QVariant>());
        c->show();
        return c;
    }
    // Joins bytes 16 and 17, low byte first: 02 00 gives 2, and 01 02 gives 1 + 512 = 513. The
    // quint8 casts keep a byte of 128 or more from being sign-extended over the result.
    quint16 RequestedItem(const QByteArray& request) const { return quint16(quint8(request[16]) | quint8(request[17]) << 8); }
};

} // namespace

TEST_F(ComboControl, ChoiceIsSentAsItsItemNumber)
{
    const quint32 guid = AddCombo(1, {QStringLiteral("Off"), QStringLiteral("RMS"), QStringLiteral("Peak")});
    Load();
    auto c = Make(guid);
    QSignalSpy index(c.get(), &CorvaneVexaComboControl::CurrentIndexChanged);
    EXPECT_EQ(c->Items(), (QStringList{QStringLiteral("Off"), QStringLiteral("RMS"), QStringLiteral("Peak")}));
    EXPECT_EQ(c->CurrentItemText(), QStringLiteral("RMS"));
    EXPECT_TRUE(c->isEnabled());
    EXPECT_EQ(c->ComboBox()->font().pointSize(), 9);

    // Choosing the current item sends nothing.
    c->SetCurrentItem(1);
    EXPECT_TRUE(mInstrument.Quiet());

    c->SetCurrentItem(QStringLiteral("Peak"));
    ASSERT_TRUE(mInstrument.WaitRequests(1));
    EXPECT_EQ(RequestedItem(mInstrument.requests[0]), 2);
    EXPECT_EQ(mInstrument.requests[0].mid(1, 7), QByteArray(7, '\0'));
    EXPECT_EQ(index.count(), 0);
    ASSERT_TRUE(c->Update());
    ASSERT_EQ(index.count(), 1);
    EXPECT_EQ(index[0][0].toInt(), 2);
    EXPECT_EQ(c->CurrentItemText(), QStringLiteral("Peak"));

    // A refresh with an unchanged item emits again.
    ASSERT_TRUE(c->Update(true));
    EXPECT_EQ(index.count(), 2);
    EXPECT_TRUE(mInstrument.Quiet());

    // Out of range, unknown texts: nothing.
    c->SetCurrentItem(-1);
    c->SetCurrentItem(3);
    c->SetCurrentItem(QStringLiteral("peak"));
    EXPECT_TRUE(mInstrument.Quiet());
    EXPECT_EQ(c->ItemText(-1), QString());
    EXPECT_EQ(c->ItemText(3), QString());
    EXPECT_EQ(c->ItemText(0), QStringLiteral("Off"));
}

TEST_F(ComboControl, UnansweredChoiceStaysShownUntilForcedRefresh)
{
    mInstrument.acknowledge = false;
    const quint32 guid = AddCombo(0, {QStringLiteral("A"), QStringLiteral("B")});
    Load();
    auto c = Make(guid);
    c->ComboBox()->setCurrentIndex(1);
    ASSERT_TRUE(mInstrument.WaitRequests(1));
    EXPECT_EQ(RequestedItem(mInstrument.requests[0]), 1);
    // Without an acknowledgement the cache still holds 0, so an ordinary update finds no change
    // and leaves B on show.
    EXPECT_FALSE(c->Update());
    EXPECT_EQ(c->CurrentItemText(), QStringLiteral("B"));
    EXPECT_EQ(c->CurrentItem(), 1);
    ASSERT_TRUE(c->Update(true));
    EXPECT_EQ(c->CurrentItemText(), QStringLiteral("A"));
    // Going back to A changes the combo box's index in code; that must not be taken for a choice
    // and sent.
    EXPECT_TRUE(mInstrument.Quiet());
}

TEST_F(ComboControl, EmptyAndOutOfRangeLists)
{
    const quint32 none = AddCombo(0, {});
    const quint32 beyond = AddCombo(5, {QStringLiteral("A"), QStringLiteral("B")});
    Load();
    auto empty = Make(none, QString());
    QSignalSpy index(empty.get(), &CorvaneVexaComboControl::CurrentIndexChanged);
    EXPECT_EQ(empty->ComboBox()->count(), 0);
    EXPECT_EQ(empty->ComboBox()->currentIndex(), -1);
    EXPECT_FALSE(empty->findChild<QLabel*>(QStringLiteral("label"))->isVisible());
    ASSERT_TRUE(empty->Update(true));
    ASSERT_EQ(index.count(), 1);
    // The signal carries the item number stored in the property, 0, and not the -1 of the empty
    // combo box.
    EXPECT_EQ(index[0][0].toInt(), 0);

    auto c = Make(beyond);
    EXPECT_EQ(c->ComboBox()->currentIndex(), -1);
    EXPECT_TRUE(c->CurrentItemText().isEmpty());
    c->SetCurrentItem(0);
    ASSERT_TRUE(mInstrument.WaitRequests(1));
    EXPECT_EQ(RequestedItem(mInstrument.requests[0]), 0);
    c->SetLabel(QStringLiteral("Shown"));
    EXPECT_TRUE(c->findChild<QLabel*>(QStringLiteral("label"))->isVisible());
}

TEST_F(ComboControl, InactivePropertyHidesBehindAPlaceholder)
{
    // The first item's label is empty: the placeholder is told by its flag.
    const quint32 guid = AddCombo(1, {QString(), QStringLiteral("B"), QStringLiteral("C")}, CorvaneVexaPropertyControl::InactiveFlag);
    Load();
    auto c = Make(guid);
    QSignalSpy index(c.get(), &CorvaneVexaComboControl::CurrentIndexChanged);
    EXPECT_FALSE(c->isEnabled());
    EXPECT_TRUE(c->HasPlaceholder());
    EXPECT_EQ(c->ComboBox()->count(), 4);
    EXPECT_EQ(c->ComboBox()->currentIndex(), 0);
    EXPECT_TRUE(c->CurrentItemText().isEmpty());
    // A second inactive refresh adds no second placeholder.
    ASSERT_TRUE(c->Update(true));
    EXPECT_EQ(c->ComboBox()->count(), 4);
    EXPECT_EQ(index.count(), 0);
    EXPECT_TRUE(mInstrument.Quiet());

    // The low 16 bits of the guid are the property's own id, and its items start one after it. The
    // flags are left at 0 here, which makes the property active again.
    ASSERT_TRUE(Change(guid, ComboProp(1, quint16((guid & 0xFFFF) + 1), 3)));
    ASSERT_TRUE(c->Update());
    EXPECT_TRUE(c->isEnabled());
    EXPECT_FALSE(c->HasPlaceholder());
    EXPECT_EQ(c->Items(), (QStringList{QString(), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(c->CurrentItemText(), QStringLiteral("B"));
    ASSERT_EQ(index.count(), 1);
    EXPECT_EQ(index[0][0].toInt(), 1);
    EXPECT_TRUE(mInstrument.Quiet());

    // The empty first item is a real choice.
    c->SetCurrentItem(0);
    ASSERT_TRUE(mInstrument.WaitRequests(1));
    EXPECT_EQ(RequestedItem(mInstrument.requests[0]), 0);
}

TEST_F(ComboControl, UnreadableItemKeepsItsPlace)
{
    const quint32 guid =
        AddCombo(0, {QStringLiteral("A"), QStringLiteral("<none>"), QStringLiteral("C"), QStringLiteral("D")});
    Load();
    auto c = Make(guid);
    ASSERT_EQ(c->ComboBox()->count(), 4);
    EXPECT_EQ(c->ItemText(1), CorvaneVexaComboControl::UnreadableItemText(1));
    EXPECT_FALSE(c->ItemText(1).isEmpty());
    c->SetCurrentItem(QStringLiteral("D"));
    ASSERT_TRUE(mInstrument.WaitRequests(1));
    // D stands at position 3; if the unreadable item were dropped, the list would close up and 2
    // would be sent, which is C on the instrument.
    EXPECT_EQ(RequestedItem(mInstrument.requests[0]), 3);
    ASSERT_TRUE(c->Update());
    EXPECT_EQ(c->CurrentItemText(), QStringLiteral("D"));
}

TEST_F(ComboControl, DuplicateTextsSelectTheFirst)
{
    const quint32 guid = AddCombo(0, {QStringLiteral("A"), QStringLiteral("X"), QStringLiteral("X")});
    Load();
    auto c = Make(guid);
    c->SetCurrentItem(QStringLiteral("X"));
    ASSERT_TRUE(mInstrument.WaitRequests(1));
    // X stands at 1 and 2; the lookup by text settles on the first match, so item 2 has to be
    // chosen by its number.
    EXPECT_EQ(RequestedItem(mInstrument.requests[0]), 1);
}
