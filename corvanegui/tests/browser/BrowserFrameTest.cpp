// The signal browser's frame over the full model: offered and current
// formats and the format combo, the update cycle's SignalsChanged, the
// collapse and expand toggle, the select-all key, the font floor, a new
// exclusion mask regenerating every view, title and style sheets, and the
// missing cache.
#include "BrowserTestSupport.h"
#include "CorvaneException.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace BrowserTest;

namespace {

// The five single-format bits add up to 31. Combo entry i stands for bit 1 << i, so entry 4 is
// format 16.
constexpr int kAllFormats = 1 | 2 | 4 | 8 | 16;

class BrowserFrameTest : public Fixture
{
protected:
    // Packs the views not hidden into bits: signal tree 1, table 2, sources 4, streams tree 8.
    // Formats 8 and 16 share the streams tree, so both read as 8. isHidden() looks at a widget's
    // own hidden state, which makes this work on a browser that was never shown. For the sources
    // it is the combo's parent that is tested.
    static int ShownViews(const NetworkBrowser& b)
    {
        return (b.SignalsTree()->isHidden() ? 0 : 1) | (b.SignalsTable()->isHidden() ? 0 : 2) |
               (b.SourcesCombo()->parentWidget()->isHidden() ? 0 : 4) | (b.StreamsTree()->isHidden() ? 0 : 8);
    }
};

} // namespace

TEST_F(BrowserFrameTest, FormatsOfferedShownAndChosenFromTheCombo)
{
    auto b = Browser(kAllFormats, NetworkBrowser::SignalTableView);
    QComboBox* combo = b->FormatCombo();
    const QStringList texts{"Signal Tree View", "Signal Table View", "Sources ComboBox View",
                            "Stream Type ComboBox View", "Streams ComboBox View"};
    ASSERT_EQ(combo->count(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(combo->itemText(i), texts[i]);
        // The entry carries its format bit as user data: 1, 2, 4, 8 and 16 from top to bottom.
        EXPECT_EQ(combo->itemData(i, Qt::UserRole).toInt(), 1 << i);
    }
    EXPECT_EQ(ShownViews(*b), 2);
    EXPECT_EQ(combo->currentIndex(), 1);
    // The tool bar waits for its owner.
    EXPECT_TRUE(b->ToolBar()->isHidden());
    b->SetToolBarVisible(true);
    EXPECT_FALSE(b->ToolBar()->isHidden());

    struct Row
    {
        const char* name;
        int comboIndex;
        int format;
        int shown;
    };
    // The browser starts at index 1, so the table comes last: choosing the current index again
    // makes a combo box emit nothing, and a first row of that kind would prove nothing.
    const Row rows[] = {
        {"signal tree", 0, 1, 1},
        {"sources", 2, 4, 4},
        {"stream type tree", 3, 8, 8},
        {"streams tree", 4, 16, 8},
        {"table", 1, 2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        combo->setCurrentIndex(row.comboIndex);
        EXPECT_EQ(b->CurrentBrowsingFormat(), row.format);
        EXPECT_EQ(ShownViews(*b), row.shown);
    }
    // The owner's calls move the combo along.
    b->SetBrowsingFormat(NetworkBrowser::StreamsComboBoxView);
    // Format 16 is 1 << 4, hence index 4.
    EXPECT_EQ(combo->currentIndex(), 4);
}

TEST_F(BrowserFrameTest, NoFormatOfferedBuildsNothingButStillUpdatesItsSet)
{
    // The starting format is one that is not offered. It is kept as the current format but no view
    // is shown or filled for it.
    auto b = Browser(0, NetworkBrowser::SignalTreeView);
    EXPECT_EQ(b->FormatCombo()->count(), 0);
    EXPECT_EQ(ShownViews(*b), 0);
    EXPECT_EQ(b->SignalsTree()->topLevelItemCount(), 0);
    EXPECT_EQ(b->SignalsTable()->rowCount(), 0);
    EXPECT_EQ(b->StreamsTree()->topLevelItemCount(), 0);
    EXPECT_EQ(b->SourcesCombo()->count(), 0);
    // The single formats and all five bits together are refused alike, even with true passed: the
    // current format stays what the constructor was given.
    for (int format : {1, 2, 4, 8, 16, 31}) {
        b->SetBrowsingFormat(format, true);
        EXPECT_EQ(b->CurrentBrowsingFormat(), NetworkBrowser::SignalTreeView);
        EXPECT_EQ(ShownViews(*b), 0);
    }
    // With no format offered the view updates report no change, although true is passed.
    EXPECT_FALSE(b->UpdateStreamTree(true));
    EXPECT_FALSE(b->UpdateSignalTree(true));
    EXPECT_FALSE(b->UpdateSignalTable(true));
    EXPECT_EQ(b->StreamsTree()->topLevelItemCount(), 0);

    // The owned set follows the catalog.
    const quint32 guid = SigGuid(1, 2, 1, 0);
    ASSERT_TRUE(b->SignalSet()->Signals().value(guid)->mPublished);
    Publish(guid, false);
    // The views have nothing to do, but the pass still refreshes the signal set, which is why the
    // published flag turns false below.
    b->Update();
    EXPECT_FALSE(b->SignalSet()->Signals().value(guid)->mPublished);
}

TEST_F(BrowserFrameTest, StreamTypeFormatShowsTheTreeButAnswersNoSelection)
{
    auto b = Browser(NetworkBrowser::StreamTypeComboBoxView, NetworkBrowser::StreamTypeComboBoxView);
    EXPECT_EQ(ShownViews(*b), 8);
    EXPECT_GT(b->StreamTreeItems().size(), 0);
    EXPECT_TRUE(b->ContainsSignal(SigGuid(1, 2, 1, 0)) || b->StreamsTree()->isHidden());
    QSignalSpy changed(b.get(), &NetworkBrowser::SignalsChanged);
    b->Update(true);
    // The pass with true emits once even though both lists are empty.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_TRUE(changed[0][0].value<UIntList>().isEmpty());
    EXPECT_TRUE(changed[0][1].value<UIntList>().isEmpty());
    // The tree does hold items, as checked above, but in this format they are not reported as the
    // view's signals, and selecting through the browser leaves the set as it was.
    EXPECT_TRUE(b->ViewSignals().isEmpty());
    EXPECT_TRUE(b->SelectedSignals().isEmpty());
    b->SetSignalSelected(SigGuid(1, 2, 1, 0), true);
    EXPECT_FALSE(b->SignalSet()->IsSelected(SigGuid(1, 2, 1, 0)));

    // Format 16 answers: every published signal of the running processor.
    auto streams = Browser(NetworkBrowser::StreamsComboBoxView, NetworkBrowser::StreamsComboBoxView);
    QSignalSpy listed(streams.get(), &NetworkBrowser::SignalsChanged);
    // Nothing has changed since construction, so a plain pass would stay silent; passing true is
    // what brings the emission.
    streams->Update(true);
    ASSERT_EQ(listed.count(), 1);
    const UIntList all = listed[0][0].value<UIntList>();
    EXPECT_EQ(all.size(), 4 * 96 + 5);  // raw, LFP and spike of each channel, digital inputs
    EXPECT_EQ(listed[0][1].value<UIntList>().size(), all.size());  // published items read checked
}

TEST_F(BrowserFrameTest, UnchangedPassesCostNothingAndAChangeEmitsOnce)
{
    auto b = Browser(NetworkBrowser::StreamsComboBoxView, NetworkBrowser::StreamsComboBoxView);
    QSignalSpy changed(b.get(), &NetworkBrowser::SignalsChanged);
    // The constructor has already filled the view, so plain passes find nothing new and emit
    // nothing.
    for (int i = 0; i < 3; ++i)
        b->Update();
    EXPECT_EQ(changed.count(), 0);
    Publish(SigGuid(1, 2, 1, 0), false);
    b->Update();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(changed[0][0].value<UIntList>().contains(SigGuid(1, 2, 1, 0)));
    // The change was used up by the pass before, so the count stays at one.
    b->Update();
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(BrowserFrameTest, CollapseAndExpandWidths)
{
    // Placed in a window of its owner, as programs embed it.
    QWidget host;
    host.resize(800, 600);
    auto b = Browser(NetworkBrowser::SignalTreeView, NetworkBrowser::SignalTreeView);
    // The unique_ptr still owns the browser although the host is now its parent. The browser
    // therefore has to be destroyed before the host, or it would be deleted twice; the resets at
    // the end do that.
    b->setParent(&host);
    // The caller owns the button it is handed, so the test deletes it.
    std::unique_ptr<QPushButton> toggle(b->VisibilityToggle());
    EXPECT_EQ(toggle->minimumSize(), QSize(30, 30));
    EXPECT_EQ(toggle->maximumSize(), QSize(30, 30));
    EXPECT_EQ(toggle->iconSize(), QSize(26, 26));
    // This tip is seen only before the first click; from then on it switches between the browse
    // and hide texts.
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show Signals"));
    EXPECT_TRUE(toggle->text().isEmpty());
    b->setGeometry(10, 20, 300, 400);
    host.show();
    // The spy is attached after the geometry is set, and cleared before each click, so that a
    // count of one belongs to that click.
    QSignalSpy sized(b.get(), &NetworkBrowser::SizeChanged);

    struct Row
    {
        const char* name;
        int widthBefore;
        int widthAfter;
        const char* tip;
    };
    // The rows form a chain, each starting at the width the last one left: 300, 0, 300, 0. They
    // cannot be reordered.
    const Row rows[] = {
        {"collapse", 300, 0, "Browse Signals"},
        {"expand to the width it had", 0, 300, "Hide Signals"},
        {"collapse again", 300, 0, "Browse Signals"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(b->width(), row.widthBefore);
        sized.clear();
        toggle->click();
        EXPECT_EQ(b->width(), row.widthAfter);
        // Only the width moves; the corner and the height of 400 must survive both directions.
        EXPECT_EQ(b->geometry().topLeft(), QPoint(10, 20));
        EXPECT_EQ(b->height(), 400);
        EXPECT_EQ(toggle->toolTip(), QString::fromLatin1(row.tip));
        ASSERT_EQ(sized.count(), 1);
        EXPECT_EQ(sized[0][0].toInt(), row.widthAfter);
        EXPECT_EQ(sized[0][1].toInt(), 400);
    }

    // A first expand of a browser sized to nothing opens at 260.
    auto fresh = Browser(NetworkBrowser::SignalTreeView, NetworkBrowser::SignalTreeView);
    fresh->setParent(&host);
    std::unique_ptr<QPushButton> second(fresh->VisibilityToggle());
    // A width of zero from the start leaves no earlier width to return to, so the default is used.
    fresh->setGeometry(0, 0, 0, 200);
    fresh->show();
    second->click();
    EXPECT_EQ(fresh->width(), 260);
    EXPECT_EQ(second->toolTip(), QStringLiteral("Hide Signals"));

    // Called directly, or from something other than a button: nothing.
    QMetaObject::invokeMethod(fresh.get(), "OnToggleVisibilty");
    QAction notAButton(nullptr);
    QObject::connect(&notAButton, &QAction::triggered, fresh.get(), &NetworkBrowser::OnToggleVisibilty);
    notAButton.trigger();
    EXPECT_EQ(fresh->width(), 260);
    // A button deleted by its owner leaves the browser's list.
    second.reset();
    // Resizing after the deletion checks that the browser gets through a size change without the
    // button.
    fresh->resize(100, 200);
    EXPECT_EQ(fresh->width(), 100);
    // Both browsers go while the host is still alive, which takes them out of its children before
    // it is destroyed.
    fresh.reset();
    b.reset();
}

TEST_F(BrowserFrameTest, SelectAllKeyIsSwallowedEverywhereAndSelectsOnlyInTheSignalTree)
{
    auto b = Browser(NetworkBrowser::SignalTreeView | NetworkBrowser::SignalTableView,
                     NetworkBrowser::SignalTableView);
    b->show();
    QTableWidget* table = b->SignalsTable();
    // With no rows, the empty selection expected below would prove nothing.
    ASSERT_GT(table->rowCount(), 0);
    // A table widget by default selects everything on this key, so an empty selection shows that
    // the key was caught before it got there.
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(table->selectedItems().isEmpty());
    EXPECT_EQ(b->SignalSet()->HighlightCount(), 0);

    b->SetBrowsingFormat(NetworkBrowser::SignalTreeView);
    QTreeWidget* tree = b->SignalsTree();
    // The first top item is opened and its child left closed, giving two different states that
    // must both come back after the key.
    tree->topLevelItem(0)->setExpanded(true);
    QTest::keyClick(tree, Qt::Key_A, Qt::ControlModifier);
    // The selection is as large as the map of signal items, so group nodes above the signals are
    // not part of it.
    EXPECT_EQ(tree->selectedItems().size(), b->SignalTreeItems().size());
    // Every published signal highlighted; the expansion put back.
    EXPECT_EQ(b->SignalSet()->HighlightCount(), b->SignalTreeItems().size());
    EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
    EXPECT_FALSE(tree->topLevelItem(0)->child(0)->isExpanded());
}

TEST_F(BrowserFrameTest, BaseFontSizeHasAFloorOfSix)
{
    auto b = Browser(NetworkBrowser::StreamsComboBoxView, NetworkBrowser::StreamsComboBoxView);
    EXPECT_EQ(b->BaseFontSize(), 13);
    // Pairs of the size asked for and the size kept: 2 and -4 are both raised to 6, while 6 and 7
    // pass unchanged. The last pair leaves the base at 20, which the font checks below rely on.
    const int rows[][2] = {{2, 6}, {6, 6}, {-4, 6}, {7, 7}, {20, 20}};
    for (const auto& row : rows) {
        b->SetBaseFontSize(row[0]);
        EXPECT_EQ(b->BaseFontSize(), row[1]) << row[0];
    }
    // Taken by the next generation: level 0 at the base, level 1 one less.
    b->GenerateStreamTree();
    QTreeWidgetItem* lfp = Find(b->StreamsTree(), {"LFP"});
    ASSERT_NE(lfp, nullptr);
    EXPECT_EQ(lfp->font(0).pointSize(), 20);
    // 20 at level 0, so 20 - 1 = 19 one level down.
    EXPECT_EQ(lfp->child(0)->font(0).pointSize(), 19);
}

TEST_F(BrowserFrameTest, ANewExclusionMaskRegeneratesEveryView)
{
    // The LFP stream of the first processing module carries a flag bit.
    constexpr quint16 kMark = 0x0200;
    // Set before the browser is built, so that the signal set picks the flag up when it reads the
    // catalog.
    SetPropFlags(PropGuid(1, 2, Id(2, QStringLiteral("streams[1]"))), kMark);
    auto b = Browser(kAllFormats, NetworkBrowser::SignalTreeView);
    const quint32 lfp = SigGuid(1, 2, 2, 0);
    // The flag has arrived and the signal is still in the three views, so its later absence is due
    // to the mask alone.
    ASSERT_EQ(b->SignalSet()->Signals().value(lfp)->mStreamFlags, kMark);
    ASSERT_TRUE(b->SignalTreeItems().contains(lfp));
    ASSERT_TRUE(b->SignalTableItems().contains(lfp));
    ASSERT_TRUE(b->StreamTreeItems().contains(lfp));
    // Sizes before the mask, against which the exact losses are measured.
    const int leaves = b->SignalTreeItems().size();
    const int rows = b->SignalsTable()->rowCount();
    const int sources = b->SourcesCombo()->count();
    // Selected while still listed, so that the last check can show the selection outliving the
    // exclusion.
    b->SignalSet()->SetSelected(lfp, true, false);

    b->SetStreamExclusionFlags(kMark);
    EXPECT_EQ(b->StreamExclusionFlags(), kMark);
    // The stream has 32 channels in this module, and each must be gone from the three views.
    for (quint32 i = 0; i < 32; ++i) {
        const quint32 guid = SigGuid(1, 2, 2, i);
        EXPECT_FALSE(b->SignalTreeItems().contains(guid));
        EXPECT_FALSE(b->SignalTableItems().contains(guid));
        EXPECT_FALSE(b->StreamTreeItems().contains(guid));
    }
    // Exactly 32 fewer, so no signal of another stream was lost with them.
    EXPECT_EQ(b->SignalTreeItems().size(), leaves - 32);
    EXPECT_EQ(b->SignalsTable()->rowCount(), rows - 32);
    // Sources are left out by their own flags, not by their streams'.
    EXPECT_EQ(b->SourcesCombo()->count(), sources);
    // Excluded is not unselected.
    EXPECT_TRUE(b->SignalSet()->IsSelected(lfp));
}

TEST_F(BrowserFrameTest, TitleToolBarAndStyleSheets)
{
    auto b = Browser(NetworkBrowser::SignalTreeView, NetworkBrowser::SignalTreeView);
    // Looked up by object name, which the style sheet selector further down uses as well.
    auto* title = b->findChild<QLabel*>(QStringLiteral("label_Title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Signals:"));
    b->SetTitle(QStringLiteral("Channels"));
    EXPECT_EQ(title->text(), QStringLiteral("Channels"));
    // The label is kept at least as wide as its text plus 5 pixels, measured in its own font.
    EXPECT_EQ(title->minimumWidth(), title->fontMetrics().horizontalAdvance(QStringLiteral("Channels")) + 5);
    b->SetTitleStyleSheet(QStringLiteral("color: red;"));
    // The bare declarations are wrapped in a rule naming this one widget, so they do not spread to
    // others.
    EXPECT_EQ(title->styleSheet(), QStringLiteral("QWidget#label_Title{ color: red; }"));
    b->SetToolBarStyleSheet(QStringLiteral("background: blue;"));
    EXPECT_EQ(b->ToolBar()->styleSheet(),
              QStringLiteral("QWidget#widget_CorvaneNetworkBrowserControlBar{ background: blue; }"));
    // Appending adds a second rule after the first and keeps the first. Both have the same
    // selector, so on a conflict the later one wins.
    b->AppendToToolBarStyleSheet(QStringLiteral("border: none;"));
    EXPECT_EQ(b->ToolBar()->styleSheet(),
              QStringLiteral("QWidget#widget_CorvaneNetworkBrowserControlBar{ background: blue; } "
                             "QWidget#widget_CorvaneNetworkBrowserControlBar{border: none;}"));
    b->SetRefreshButtonVisible(false);
    b->SetMinimizeButtonVisible(false);
    b->SetFormatComboEnabled(false);
    EXPECT_TRUE(b->RefreshButton()->isHidden());
    EXPECT_TRUE(b->MinimizeButton()->isHidden());
    EXPECT_FALSE(b->FormatCombo()->isEnabled());

    // Without the tool bar's contents the combo stays empty; formats still
    // switch.
    auto bare = std::make_unique<NetworkBrowser>(mCache.get(), VexaSignalSet::NoneSelected, nullptr, kAllFormats,
                                                 NetworkBrowser::SignalTreeView, false, 0, QList<quint32>());
    EXPECT_EQ(bare->FormatCombo()->count(), 0);
    // With no combo entries to pick from, the direct call is the way to switch, and the table
    // alone is shown.
    bare->SetBrowsingFormat(NetworkBrowser::SignalTableView);
    EXPECT_EQ(ShownViews(*bare), 2);
}

TEST_F(BrowserFrameTest, AMissingCacheThrowsAndAGivenSetStaysTheOwners)
{
    try {
        NetworkBrowser b(nullptr, VexaSignalSet::NoneSelected, nullptr, 1, 1, true, 0, {});
        // Reached only if no exception came; it fails the test and leaves it at once.
        FAIL() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("VexaCache is NULL")});
        // Unlike the widget base, which names its constructor, this exception carries no location.
        EXPECT_TRUE(e.Location().isEmpty());
    }
    // A QPointer turns null when its object is destroyed, which is how the test can tell whether
    // the browser deleted a set it was only lent.
    QPointer<VexaSignalSet> set = new VexaSignalSet(mCache.get(), VexaSignalSet::NoneSelected, {});
    // The browser is a temporary, built on the given set and destroyed within this statement.
    Browser(kAllFormats, NetworkBrowser::SignalTreeView, set).reset();
    ASSERT_FALSE(set.isNull());
    // The set's signals reach no browser any more.
    set->SelectSignal(SigGuid(1, 2, 1, 0));
    delete set.data();
}

// Apart from needing to run through, this test expects nothing: it puts four views into a
// presentable state and takes a picture of each.
TEST_F(BrowserFrameTest, LooksFinished)
{
    auto b = Browser(kAllFormats, NetworkBrowser::SignalTreeView);
    b->SetToolBarVisible(true);
    b->resize(320, 420);
    b->show();
    QTreeWidget* tree = b->SignalsTree();
    // Opened from the top down, since an item shows only when the items above it are expanded.
    // Find takes the labels along the path from the root.
    tree->expandItem(tree->topLevelItem(0));
    tree->expandItem(Find(tree, {"Processor[ID:1]", "LFP"}));
    tree->expandItem(Find(tree, {"Processor[ID:1]", "LFP", "A:1 (garrit2+stim)"}));
    // One selected signal, so that the tree picture has a checked box among the unchecked ones.
    b->SignalSet()->SetSelected(SigGuid(1, 2, 2, 1), true, true);
    Screenshot(b.get(), QStringLiteral("browser-signal-tree"));
    b->SetBrowsingFormat(NetworkBrowser::SignalTableView);
    Screenshot(b.get(), QStringLiteral("browser-signal-table"));
    b->SetBrowsingFormat(NetworkBrowser::StreamsComboBoxView);
    b->StreamsTree()->expandAll();
    Screenshot(b.get(), QStringLiteral("browser-stream-tree"));
    b->SetBrowsingFormat(NetworkBrowser::SourcesComboBoxView);
    Screenshot(b.get(), QStringLiteral("browser-sources"));
    SUCCEED();
}
