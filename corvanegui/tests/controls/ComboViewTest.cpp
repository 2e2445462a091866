// The combo view over combo-box mirrors of hand-made properties: the entries
// and the shown entry for one, agreeing and disagreeing mirrors, a choice
// handed to every mirror and followed after the acknowledgement, "-" sending
// nothing, item lists that differ, programmatic changes that stay silent,
// ValueChanged on every refresh, and the title.
#include "ControlTestSupport.h"
#include "CorvaneException.h"
#include "LogCapture.h"
#include "Screenshot.h"
#include "VexaComboControl.h"
#include "VexaComboView.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>

#include <memory>
#include <vector>

namespace {

// Checks a view that puts one combo box over several controls, each mirroring its own property in
// the cache. MakeThree creates and loads the properties, Mirror builds the controls, and the tests
// hand these to a view. A choice goes from the view to its controls and from them to the
// instrument as requests; Update then brings the acknowledged values back. Where the controls
// disagree, the extra last entry "-" is shown. This constant is the function signature that a
// refused list must leave in the log.
const char kSetControls[] = "void VexaComboView::SetControls(QList<VexaComboControl *>)";

class ComboView : public ControlTest
{
protected:
    // A combo box whose items follow it, each referring to an integer
    // property of value 10 x (its position + 1).
    quint32 AddCombo(quint16 current, const QStringList& labels)
    {
        // The value properties are made before the combo box takes its id, because its items must
        // follow it without a gap. Three labels give the values 10, 20 and 30, and item i refers
        // to values[i].
        QList<int> values;
        for (int i = 0; i < labels.size(); ++i)
            values << mMaker.Single(IntProp(10 * (i + 1), 0, 1000));
        const int comboId = mMaker.Next();
        const quint32 guid = Add(ComboProp(current, quint16(comboId + 1), quint16(labels.size())));
        for (int i = 0; i < labels.size(); ++i) {
            QByteArray item = ComboItemProp(labels[i]);
            TP::Put16(item, AT(VexaComboBoxItem, refPropId), quint16(values[i]));
            Add(item);
        }
        return guid;
    }
    // Makes a new control on each call. The fixture owns it, and since the vector holds
    // unique_ptrs, the returned pointer stays good when the vector grows. The mirrors go before
    // the cache they read, because derived members are destroyed before those of the base.
    VexaComboControl* Mirror(quint32 guid)
    {
        mMirrors.push_back(std::make_unique<VexaComboControl>(guid, mCache.get()));
        return mMirrors.back().get();
    }
    // The combo boxes of three front ends, and one whose items differ.
    void MakeThree(quint16 a, quint16 b, quint16 c)
    {
        // mGuids keeps the order of the arguments, so the tests pick a property by its position.
        // Load comes last since it builds the module from the properties added up to then.
        for (quint16 current : {a, b, c})
            mGuids << AddCombo(current, kItems);
        mOther = AddCombo(0, {QStringLiteral("1"), QStringLiteral("2")});
        Load();
    }
    static QStringList Texts(const VexaComboView& view)
    {
        QStringList texts;
        for (int i = 0; i < view.ComboBox()->count(); ++i)
            texts << view.ComboBox()->itemText(i);
        return texts;
    }
    static quint16 RequestedItem(const QByteArray& request) { return quint16(TP::Get16(request, kVexaValueOffset)); }

    const QStringList kItems{QStringLiteral("Low"), QStringLiteral("Mid"), QStringLiteral("High")};
    QList<quint32> mGuids;
    quint32 mOther = 0;
    std::vector<std::unique_ptr<VexaComboControl>> mMirrors;
};

} // namespace

TEST_F(ComboView, ShowsTheCommonEntryOrADash)
{
    MakeThree(1, 1, 2);
    struct Case
    {
        const char* name;
        QList<int> mirrors;  // indexes into the three properties
        QStringList texts;
        int index;
    };
    // The stored items are 1, 1 and 2. A lone control needs no dash; with more, the dash follows
    // the three items at index 3 and is selected when the numbers differ, as 1 and 2 do.
    const Case cases[] = {
        {"one control", {0}, {"Low", "Mid", "High"}, 1},
        {"two agreeing", {0, 1}, {"Low", "Mid", "High", "-"}, 1},
        {"two disagreeing", {0, 2}, {"Low", "Mid", "High", "-"}, 3},
        {"the first decides the common index", {2, 0, 1}, {"Low", "Mid", "High", "-"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<VexaComboControl*> controls;
        for (int i : c.mirrors)
            controls << Mirror(mGuids[i]);
        VexaComboView view(controls, QStringLiteral("Step"));
        EXPECT_EQ(Texts(view), c.texts);
        EXPECT_EQ(view.ComboBox()->currentIndex(), c.index);
        EXPECT_EQ(view.CurrentText(), c.texts[c.index]);
    }
    EXPECT_TRUE(mInstrument.Quiet());
}

TEST_F(ComboView, AChoiceGoesToEveryControlAndShowsOnceAcknowledged)
{
    MakeThree(0, 2, 2);
    VexaComboView view({Mirror(mGuids[0]), Mirror(mGuids[1])}, QStringLiteral("Step"));
    QSignalSpy index(&view, &VexaComboView::IndexChanged);
    ASSERT_EQ(view.CurrentText(), "-");

    view.ComboBox()->setCurrentIndex(1);
    // The controls hold 0 and 2, so item 1 is new to both and each sends its own request.
    ASSERT_TRUE(mInstrument.WaitRequests(2));
    EXPECT_TRUE(mInstrument.Quiet());
    for (const QByteArray& request : qAsConst(mInstrument.requests))
        EXPECT_EQ(RequestedItem(request), 1);
    ASSERT_EQ(index.count(), 1);
    EXPECT_EQ(index[0][0].toInt(), 1);

    view.Update();
    EXPECT_EQ(view.CurrentText(), "Mid");
    EXPECT_EQ(index.count(), 1);

    // "-" is refused by every control: nothing is sent, the entry comes back.
    view.ComboBox()->setCurrentIndex(3);
    EXPECT_TRUE(mInstrument.Quiet());
    EXPECT_EQ(view.CurrentText(), "Mid");
}

TEST_F(ComboView, TheDashSendsNothingWhileTheControlsDisagree)
{
    MakeThree(0, 2, 2);
    VexaComboView view({Mirror(mGuids[0]), Mirror(mGuids[1])}, QString());
    view.ComboBox()->setCurrentIndex(0);  // one control asks
    ASSERT_TRUE(mInstrument.WaitRequests(1));
    EXPECT_EQ(RequestedItem(mInstrument.requests[0]), 0);
    mInstrument.requests.clear();
    view.ComboBox()->setCurrentIndex(3);
    EXPECT_TRUE(mInstrument.Quiet());
}

TEST_F(ComboView, RefillsAndRefreshesAreSilent)
{
    MakeThree(0, 1, 1);
    VexaComboControl* a = Mirror(mGuids[0]);
    VexaComboControl* b = Mirror(mGuids[1]);
    VexaComboView view(a, QString());
    QSignalSpy index(&view, &VexaComboView::IndexChanged);
    QSignalSpy values(&view, &VexaComboView::ValueChanged);

    view.SetControls({b});
    EXPECT_EQ(view.CurrentText(), "Mid");
    ASSERT_EQ(values.count(), 1);
    // The signal passes the address of the value that the selected item refers to: item 1 refers
    // to the second integer property, 20, so the pointer is read as a qint32.
    EXPECT_EQ(*static_cast<const qint32*>(values[0][0].value<const void*>()), 20);

    // The instrument changes the property by itself.
    ASSERT_TRUE(Change(mGuids[1], ComboProp(2, quint16((mGuids[1] & 0xFFFF) + 1), 3)));
    view.Update();
    EXPECT_EQ(view.CurrentText(), "High");
    EXPECT_EQ(*static_cast<const qint32*>(values.last()[0].value<const void*>()), 30);

    // Every refresh says the value, changed or not.
    const int before = values.count();
    view.UpdateUI();
    view.UpdateUI();
    EXPECT_EQ(values.count(), before + 2);
    // Neither the new control list nor the change from the instrument counts as a choice, so
    // IndexChanged stays silent throughout.
    EXPECT_EQ(index.count(), 0);
    EXPECT_TRUE(mInstrument.Quiet());
}

TEST_F(ComboView, ControlsWithOtherItemsKeepTheEntries)
{
    MakeThree(0, 0, 0);
    VexaComboView view(Mirror(mGuids[0]), QString());
    LogCapture log;
    view.SetControls({Mirror(mGuids[1]), Mirror(mOther)});
    EXPECT_TRUE(log.Has("Invalid list of VexaComboControls"));
    EXPECT_TRUE(log.Has(kSetControls));
    EXPECT_EQ(Texts(view), (QStringList{"Low", "Mid", "High"}));
    // The mismatch keeps the old entries, but the new controls are bound all the same.
    EXPECT_EQ(view.Controls().size(), 2);

    // A null control is an invalid list too, and reads as nothing.
    view.SetControls({nullptr, Mirror(mGuids[2])});
    EXPECT_EQ(Texts(view), (QStringList{"Low", "Mid", "High"}));
    view.Update();
    view.UpdateUI();

    // An empty list is refused and binds nothing.
    view.SetControls({});
    EXPECT_TRUE(log.Has("View cannot be initialized with out a valid VexaComboControl!"));
    EXPECT_EQ(view.Controls().size(), 2);
    EXPECT_TRUE(mInstrument.Quiet());
}

TEST_F(ComboView, TitleAndRefusedConstruction)
{
    MakeThree(0, 0, 0);
    VexaComboView untitled(Mirror(mGuids[0]), QString());
    // isHidden() is asked because the view has not been shown yet: isVisible() would be false for
    // both views and tell nothing about the title.
    EXPECT_TRUE(untitled.Label()->isHidden());
    VexaComboView titled(Mirror(mGuids[0]), QStringLiteral("Bit Depth"));
    EXPECT_FALSE(titled.Label()->isHidden());
    EXPECT_EQ(titled.Label()->text(), "Bit Depth");
    EXPECT_EQ(titled.objectName(), "VexaComboView");
    titled.show();
    TestUtil::Screenshot(&titled, QStringLiteral("combo-view"));

    try {
        // The typed null selects the constructor for one control, which must throw; FAIL is
        // reached just when no exception came.
        VexaComboView view(static_cast<VexaComboControl*>(nullptr), QString());
        FAIL() << "built without a control";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{"VexaComboControl arg was NULL!"});
        EXPECT_EQ(e.Location(), "VexaComboView::VexaComboView(VexaComboControl *, QString, QWidget *)");
    }
    try {
        // Braces make these arguments objects; with empty parentheses the line would declare a
        // function named view and build nothing.
        VexaComboView view(QList<VexaComboControl*>{}, QString{});
        FAIL() << "built without controls";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{"no VexaComboControls"});
        EXPECT_EQ(e.Location(), "VexaComboView::VexaComboView(QList<VexaComboControl *>, QString, QWidget *)");
    }
}
