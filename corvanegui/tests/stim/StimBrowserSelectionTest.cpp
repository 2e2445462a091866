// The browser's selection kept in step across the hardware tree and the
// electrode tree's copy of it, its announcements and its queries (catalog
// fixture, offscreen, the browser shown).
#include "StimBrowserTestSupport.h"

#include "LogCapture.h"

#include <QScrollBar>
#include <QSignalSpy>

using namespace StimBrowserTest;

namespace {

// Starts each test with a shown browser, because the mouse clicks need laid-out items, and with a
// spy on the announcements.
class Selection : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        mBrowser = Make();
        mBrowser->resize(236, 366);
        mBrowser->show();
        // Created last, so announcements made while the browser is set up are not counted. The
        // overload with a list is the one watched.
        mSpy = std::make_unique<QSignalSpy>(mBrowser.get(), QOverload<UIntList>::of(&StimHardwareBrowser::HardwareSelected));
    }

    // What the hardware tree, its copy and the announcements say now.
    UIntList SelectedIn(QTreeWidget* tree) const
    {
        UIntList list;
        // An item without a channel address reads as 0 and would appear in the list, so a stray
        // selected item makes a comparison fail.
        for (QTreeWidgetItem* item : tree->selectedItems())
            list << item->data(0, StimHardwareBrowser::ChannelRole).toUInt();
        // selectedItems() promises no order.
        std::sort(list.begin(), list.end());
        return list;
    }
    // A click on the first channel's item and a shift-click on the last's.
    void ClickRange(quint32 first, quint32 last)
    {
        // Real mouse events are used so that the tree itself emits the signal; the browser's slot
        // looks at its sender. The items must be visible, as one under a collapsed parent has no
        // rectangle to click.
        QTreeWidget* tree = HwTree(mBrowser.get());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                          tree->visualItemRect(mBrowser->mHwItems.value(first)).center());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          tree->visualItemRect(mBrowser->mHwItems.value(last)).center());
    }
    // Both helpers return sorted lists, so expected values are written in ascending order of
    // address.
    UIntList Hw() const { return SelectedIn(HwTree(mBrowser.get())); }
    UIntList Copy() const { return SelectedIn(ElectrodeTree(mBrowser.get())); }
    // The address list of announcement i, in the order it was sent. Tests sort it where the order
    // does not matter.
    UIntList Announced(int i) const { return mSpy->at(i).at(0).value<UIntList>(); }

    std::unique_ptr<Probe> mBrowser;
    std::unique_ptr<QSignalSpy> mSpy;
};

} // namespace

TEST_F(Selection, AnItemOfTheElectrodeTreesCopySelectsItsChannelInBothTreesAndAnnouncesItOnce)
{
    // Two channels are selected beforehand, so the click has something to replace.
    mBrowser->SetHardwareSelected({A1, B2}, true, false);
    // The electrode tree must be in front before it can be clicked.
    mBrowser->SwitchView(1);
    mSpy->clear();
    // A plain click in the electrode tree: its copy of B3 becomes that tree's
    // whole selection.
    QTreeWidget* copy = ElectrodeTree(mBrowser.get());
    QTest::mouseClick(copy->viewport(), Qt::LeftButton, Qt::NoModifier,
                      copy->visualItemRect(mBrowser->mElectrodeHwItems.value(B3)).center());
    EXPECT_EQ(Hw(), UIntList{B3});
    EXPECT_EQ(Copy(), UIntList{B3});
    // The hardware tree is changed to match, but that second change causes no announcement of its
    // own.
    ASSERT_EQ(mSpy->count(), 1);
    EXPECT_EQ(Announced(0), UIntList{B3});
    EXPECT_TRUE(mBrowser->IsSelected(B3));
    EXPECT_FALSE(mBrowser->IsSelected(A1));
}

TEST_F(Selection, SeveralItemsOfTheHardwareTreeAreAnnouncedTogether)
{
    ClickRange(A1, A3);
    // One announcement for each click: the first carries A1 alone, the second the whole range at
    // once rather than one message per channel.
    ASSERT_EQ(mSpy->count(), 2);
    EXPECT_EQ(Announced(0), UIntList{A1});
    UIntList announced = Announced(1);
    std::sort(announced.begin(), announced.end());
    EXPECT_EQ(announced, (UIntList{A1, A2, A3}));
    EXPECT_EQ(Copy(), (UIntList{A1, A2, A3}));
    EXPECT_EQ(mBrowser->SelectedChannelCount(), 3);
}

TEST_F(Selection, ASelectionWithoutChannelItemsChangesNothingAndAnnouncesAgain)
{
    mBrowser->SelectHardware(UIntList{A2});
    mSpy->clear();
    // A click on the copy's instrument item, the one item above the
    // channels that can be selected.
    mBrowser->SwitchView(1);
    QTreeWidget* copy = ElectrodeTree(mBrowser.get());
    QTreeWidgetItem* instrument = copy->topLevelItem(0);
    QTest::mouseClick(copy->viewport(), Qt::LeftButton, Qt::NoModifier, copy->visualItemRect(instrument).center());
    // Makes sure the click hit the item; a miss would leave the checks below passing for the wrong
    // reason.
    ASSERT_TRUE(instrument->isSelected());
    // The instrument item has no channel, so there is nothing to carry over and A2 stays.
    EXPECT_EQ(Hw(), UIntList{A2});
    ASSERT_EQ(mSpy->count(), 1);
    EXPECT_EQ(Announced(0), UIntList{A2});
}

TEST_F(Selection, DeselectingTheCopysLastItemKeepsTheHardwareSelection)
{
    mBrowser->SelectHardware(UIntList{B1});
    mSpy->clear();
    // Leaves the copy with no selected item, which is handled like a selection without channels:
    // the hardware selection stays and is announced again.
    mBrowser->mElectrodeHwItems.value(B1)->setSelected(false);
    EXPECT_EQ(Hw(), UIntList{B1});
    ASSERT_EQ(mSpy->count(), 1);
    EXPECT_EQ(Announced(0), UIntList{B1});
}

TEST_F(Selection, SetHardwareSelectedCases)
{
    struct Row
    {
        const char* name;
        UIntList before;
        // Some rows pass front-end addresses, made by masking off the low byte: A1, 0x1000001,
        // becomes 0x1000000, which is no channel.
        UIntList addresses;
        bool selected;
        // Clearing depends on the list being non-empty, not on its addresses being usable: an
        // empty list leaves the selection, while a list of passed-over addresses still clears it.
        bool clear;
        UIntList after;
    } rows[] = {
        {"adds", {A1}, {B1}, true, false, {A1, B1}},
        {"clears first", {A1}, {B1}, true, true, {B1}},
        {"deselects", {A1, A2, B1}, {A2, B1}, false, false, {A1}},
        {"empty list with clear changes nothing", {A1, B2}, {}, true, true, {A1, B2}},
        {"front-end addresses are passed over", {A1}, {A1 & ~0xFFu, B1 & ~0xFFu}, true, false, {A1}},
        {"clear applies though every address is passed over", {A1}, {B1 & ~0xFFu}, true, true, {}},
        {"unknown channels are passed over", {A1}, {Address(1, 3, 0, 1)}, true, false, {A1}},
        // A channel whose item lies in no tree selects nothing.
        {"unplaced channel", {}, {P2}, true, true, {}},
    };
    for (const Row& r : rows) {
        // An empty list changes nothing here either, so a row with an empty "before" starts from
        // the previous row's result. The last row begins with A1 selected, and its own clear
        // removes it.
        mBrowser->SetHardwareSelected(r.before, true, true);
        // Drops the announcement of the preparation.
        mSpy->clear();
        mBrowser->SetHardwareSelected(r.addresses, r.selected, r.clear);
        EXPECT_EQ(Hw(), r.after) << r.name;
        EXPECT_EQ(Copy(), r.after) << r.name;
        // One announcement in each case, even where the selection stays as it was.
        ASSERT_EQ(mSpy->count(), 1) << r.name;
        UIntList announced = Announced(0);
        std::sort(announced.begin(), announced.end());
        EXPECT_EQ(announced, r.after) << r.name;
        EXPECT_FALSE(mBrowser->IsSelected(P2)) << r.name;
    }
}

TEST_F(Selection, DeselectingExpandsAndScrollsNothing)
{
    QTreeWidget* tree = HwTree(mBrowser.get());
    mBrowser->SelectHardware(UIntList{B3});
    // Collapsed after the selection, which had opened the way to B3.
    tree->collapseAll();
    tree->verticalScrollBar()->setValue(0);
    mBrowser->SetHardwareSelected({B3}, false, false);
    EXPECT_FALSE(mBrowser->mHwItems.value(B3)->parent()->isExpanded());
    EXPECT_FALSE(mBrowser->IsSelected(B3));
}

TEST_F(Selection, AReceiversSelectHardwareDuringAnAnnouncementIsIgnored)
{
    int answered = 0;
    QObject::connect(mBrowser.get(), QOverload<UIntList>::of(&StimHardwareBrowser::HardwareSelected),
                     [&](UIntList) {
                         ++answered;
                         // The flag is up while receivers run, and it is what makes both calls
                         // below return without effect.
                         EXPECT_TRUE(mBrowser->mSelecting);
                         mBrowser->SelectHardware(B2, true);
                         mBrowser->SelectHardware(UIntList{B3}, false);
                     });
    mBrowser->SelectHardware(A1);
    // A nested selection would announce again and come back here without end.
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(Hw(), UIntList{A1});
    // Must be down again afterwards, or later selections would be ignored too.
    EXPECT_FALSE(mBrowser->mSelecting);
}

TEST_F(Selection, ItemsSelectedWhileTheElectrodePageShowsAreQueuedNotScrolledTo)
{
    QTreeWidget* tree = HwTree(mBrowser.get());
    tree->collapseAll();
    tree->verticalScrollBar()->setValue(0);
    mBrowser->SwitchView(1);
    mBrowser->SelectHardware(UIntList{B2, B3});
    EXPECT_EQ(Hw(), (UIntList{B2, B3}));
    // Queued in the order of the addresses given.
    EXPECT_EQ(mBrowser->mItemsToExpand,
              (QList<QTreeWidgetItem*>{mBrowser->mHwItems.value(B2), mBrowser->mHwItems.value(B3)}));
    EXPECT_FALSE(mBrowser->mHwItems.value(B3)->parent()->isExpanded());

    // Shown, the same selection opens the way to the last channel and
    // scrolls there.
    mBrowser->SwitchView(0);
    // Too low to show the whole tree, so reaching B3 needs scrolling. With a taller window the bar
    // would stay at 0.
    mBrowser->resize(236, 90);
    QCoreApplication::sendPostedEvents();
    // Starts from an empty queue, so the check below shows that a selection on the visible page
    // adds nothing to it.
    mBrowser->mItemsToExpand.clear();
    mBrowser->SelectHardware(UIntList{B2, B3});
    EXPECT_TRUE(mBrowser->mItemsToExpand.isEmpty());
    EXPECT_TRUE(mBrowser->mHwItems.value(B3)->parent()->isExpanded());
    EXPECT_TRUE(mBrowser->mHwItems.value(B3)->parent()->parent()->isExpanded());
    EXPECT_GT(tree->verticalScrollBar()->value(), 0);
    const QRect shown = tree->visualItemRect(mBrowser->mHwItems.value(B3));
    // The scroll value alone could stop short; this demands that the whole item is in view.
    EXPECT_TRUE(tree->viewport()->rect().contains(shown)) << shown.y();
}

TEST_F(Selection, Queries)
{
    EXPECT_FALSE(mBrowser->IsSelected(Address(1, 3, 0, 1)));
    EXPECT_EQ(mBrowser->SelectedPatternCount(), 0);
    EXPECT_TRUE(mBrowser->SelectedPatterns().isEmpty());
    EXPECT_TRUE(mBrowser->SelectedChannels().isEmpty());

    // Two patterns on A1, one on B1 and one on A3, which is not selected later.
    StimPattern** a = mBank->New(A1);
    StimPattern** b = mBank->New(A1);
    StimPattern** c = mBank->New(B1);
    mBank->New(A3);
    mBrowser->SelectHardware(UIntList{A1, B1, A2});
    // A1 gives 2, B1 gives 1 and A2 none. A3 is not selected, so its pattern is left out.
    EXPECT_EQ(mBrowser->SelectedPatternCount(), 3);
    QList<StimPattern**> patterns = mBrowser->SelectedPatterns();
    // Both lists are sorted because the order of the patterns is not part of what is checked.
    std::sort(patterns.begin(), patterns.end());
    QList<StimPattern**> expected{a, b, c};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(patterns, expected);
    EXPECT_EQ(mBrowser->SelectedChannelCount(), 3);
}

TEST_F(Selection, ASenderThatIsNoTreeAndItemsWithBadDataAreWarnedAbout)
{
    LogCapture log;
    // Called directly: no tree sent it.
    mBrowser->OnItemSelectionChanged();
    EXPECT_TRUE(log.Has("SIGNAL sender is not a QTreeWidget*"));
    // Without a tree as sender the slot gives up before announcing anything.
    EXPECT_EQ(mSpy->count(), 0);

    // An item whose address does not read is skipped; the others apply.
    QTreeWidgetItem* bad = mBrowser->mHwItems.value(A2);
    // The text does not convert to a number. The browser's index still finds the item under A2, as
    // only the item's own data has changed.
    bad->setData(0, StimHardwareBrowser::ChannelRole, QStringLiteral("abc"));
    ClickRange(A1, A3);
    EXPECT_TRUE(log.Has("Hardware tree item has invalid data"));
    EXPECT_EQ(Copy(), (UIntList{A1, A3}));
    // The shift-click's announcement, the one that covers the range with the bad item in the
    // middle.
    UIntList announced = mSpy->last().at(0).value<UIntList>();
    std::sort(announced.begin(), announced.end());
    EXPECT_EQ(announced, (UIntList{A1, A3}));
}
