// MultiComboControl: three selectors of one front end bound to combos with
// four entries, "-" last.
#include "FilterPanelTestSupport.h"
#include "MultiComboControl.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace {

using namespace PanelTest;

const QStringList kItems{"Off", "Low", "High", "-"};

class MultiCombo : public Fixture
{
protected:
    // Gives the one front end a selector for each entry of currents, so mProps ends up with as
    // many guids, in the same order. The two combos are made whatever that number is. It has to
    // run before a MultiComboControl is built, because it fills both lists the control is given.
    void Start(QList<quint16> currents)
    {
        FrontEnd fe = Standard(1, 0, 0);
        fe.selectors.clear();
        for (int i = 0; i < currents.size(); ++i)
            fe.selectors.push_back(Sel(QStringLiteral("S%1 Filter").arg(i), {0, 1, 2}, currents[i]));
        Build({{1, {fe}}});
        for (int i = 0; i < currents.size(); ++i)
            mProps << SelectorGuid(1, 1, i);
        mHost.setLayout(new QVBoxLayout);
        for (int i = 0; i < 2; ++i) {
            auto* combo = new QComboBox(&mHost);
            combo->addItems(kItems);
            mHost.layout()->addWidget(combo);
            mCombos << combo;
        }
    }

    // Owns the combos as their parent widget; mCombos holds plain pointers to them.
    QWidget mHost;
    QList<quint32> mProps;
    QList<QComboBox*> mCombos;
};

struct ShownCase
{
    const char* name;
    QList<int> currents;  // -1: a property the cache does not hold
    // The index expected in both combos. -1 is QComboBox's "no entry", which differs from showing
    // "-" at index 3.
    int shown;
};

class MultiComboShows : public MultiCombo, public ::testing::WithParamInterface<ShownCase>
{
};

TEST_P(MultiComboShows, TheCommonItemOrTheLastEntry)
{
    QList<quint16> held;
    // A -1 still gets a selector, holding 0, so that positions in currents and mProps stay
    // aligned. A plain cast would have stored 65535.
    for (const int c : GetParam().currents)
        held << quint16(qMax(c, 0));
    Start(held);
    QList<quint32> props;
    // A missing property is addressed in module 9, while Start builds module 1 alone.
    for (int i = 0; i < GetParam().currents.size(); ++i)
        props << (GetParam().currents[i] < 0 ? SelectorGuid(1, 9, i) : mProps[i]);
    MultiComboControl control(mCache.get(), props, kItems, mCombos);
    control.Update();
    for (QComboBox* combo : qAsConst(mCombos))
        EXPECT_EQ(combo->currentIndex(), GetParam().shown);
    // Showing is no choice.
    EXPECT_TRUE(mRequests.Quiet());
}

INSTANTIATE_TEST_SUITE_P(
    MultiCombo, MultiComboShows,
    ::testing::Values(ShownCase{"AllAgree", {2, 2, 2}, 2}, ShownCase{"OneDiffers", {2, 3, 2}, 3},
                      ShownCase{"OneMissing", {1, 1, -1}, 3}, ShownCase{"FirstMissing", {-1, 1, 1}, 3},
                      ShownCase{"NoProperty", {}, -1}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return std::string(info.param.name); });

TEST_F(MultiCombo, AChoiceIsSentToEveryPropertyAsItsOwnPacket)
{
    Start({2, 2, 0});
    // The control that answers the choice lives in this map, so the map has to outlast the
    // requests taken below.
    QMap<QString, MultiComboControl> held;
    held.insert(QStringLiteral("filters"), MultiComboControl(mCache.get(), mProps, kItems, mCombos));
    // addItems left the combo at 0, so index 1 is a real change and Qt signals it. The properties
    // hold 2, 2 and 0, and each is still sent a 1.
    mCombos[1]->setCurrentIndex(1);
    const QList<QByteArray> sent = mRequests.Take(3);
    ASSERT_EQ(sent.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QByteArray expected = Stored(*mCache, mProps[i]);
        TP::Put16(expected, AT(VexaComboBox, currentItem), 1);
        EXPECT_EQ(Target(sent[i]), mProps[i]);
        // Address mode 0: header bytes 1 to 7 cleared, the rest the cached
        // packet with only the current item changed.
        EXPECT_EQ(sent[i].mid(8), expected.mid(8)) << i;
        EXPECT_EQ(sent[i].mid(1, 7), QByteArray(7, '\0')) << i;
    }
    // One control made the requests: the temporary copied into the map
    // is gone.
    EXPECT_TRUE(mRequests.Quiet());
}

TEST_F(MultiCombo, ThePlaceholderSendsNothingAndShowsTheItemAgain)
{
    Start({2, 2, 2});
    MultiComboControl control(mCache.get(), mProps, kItems, mCombos);
    control.Update();
    mCombos[0]->setCurrentIndex(3);
    EXPECT_TRUE(mRequests.Quiet());
    EXPECT_EQ(mCombos[0]->currentIndex(), 2);
}

TEST_F(MultiCombo, AFocusedComboKeepsItsEntry)
{
    Start({2, 2, 2});
    MultiComboControl control(mCache.get(), mProps, kItems, mCombos);
    mHost.show();
    mHost.activateWindow();
    // A widget has focus only inside the active window, so the window is awaited before setFocus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mHost));
    mCombos[0]->setFocus();
    ASSERT_TRUE(mCombos[0]->hasFocus());
    control.Update();
    // Still the 0 that addItems left, while the unfocused combo moves to the common item 2.
    EXPECT_EQ(mCombos[0]->currentIndex(), 0);
    EXPECT_EQ(mCombos[1]->currentIndex(), 2);
}

TEST_F(MultiCombo, ADestroyedComboDropsOut)
{
    Start({1, 1, 1});
    MultiComboControl control(mCache.get(), mProps, kItems, mCombos);
    // takeFirst keeps the test's list free of the deleted pointer, so it can be compared with what
    // the control still holds. mCombos[0] is the former second combo from here on.
    delete mCombos.takeFirst();
    EXPECT_EQ(control.Combos(), mCombos);
    control.Update();
    EXPECT_EQ(mCombos[0]->currentIndex(), 1);
    EXPECT_EQ(control.ComboProps(), mProps);
}

} // namespace
