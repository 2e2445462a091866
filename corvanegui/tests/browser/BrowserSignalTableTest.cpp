// The signal table and the source list over the full model: which rows and
// columns there are, check boxes as the set's selection, rows as its
// highlight both ways, rebuilding on a mismatch, the shared context menu;
// and the source list's entries, choice and rebuilds.
#include "BrowserTestSupport.h"
#include "CorvaneScriptedPrompt.h"
#include "VexaSignalAttributeDescriptor.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableWidget>

#include <algorithm>

using namespace BrowserTest;

namespace {

// The tests share a browser offering the table and the source list and starting on the table. The
// table and set pointers are borrowed from it and dangle as soon as it is reset.
class SignalTableTest : public Fixture
{
protected:
    // The base set-up comes first because the browser is built over the model it prepares.
    void SetUp() override
    {
        Fixture::SetUp();
        b = Browser(NetworkBrowser::SignalTableView | NetworkBrowser::SourcesComboBoxView,
                    NetworkBrowser::SignalTableView);
        table = b->SignalsTable();
        set = b->SignalSet();
    }
    // Null for a signal without a row, so a test that is not sure of the row has to check.
    QTableWidgetItem* Label(quint32 guid) const { return b->SignalTableItems().value(guid); }
    // Sorted, so that comparisons do not depend on the order in which the set lists its
    // highlights.
    QList<quint32> Highlighted() const { return Sorted(set->HighlightedSubset()); }

    std::unique_ptr<NetworkBrowser> b;
    QTableWidget* table = nullptr;
    VexaSignalSet* set = nullptr;
};

} // namespace

TEST_F(SignalTableTest, RowsForPublishedSignalsColumnsForAttributes)
{
    const QList<VexaSignalAttributeDescriptor*> attributes = set->SignalAttributes();
    // Column 0 is the label, so attribute i sits in column 1 + i throughout this file.
    ASSERT_EQ(table->columnCount(), 1 + attributes.size());
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), QStringLiteral("Label"));
    EXPECT_EQ(table->horizontalHeaderItem(0)->toolTip(), QStringLiteral("The label for this signal"));
    for (int i = 0; i < attributes.size(); ++i) {
        EXPECT_EQ(table->horizontalHeaderItem(1 + i)->text(), attributes[i]->name);
        EXPECT_EQ(table->horizontalHeaderItem(1 + i)->toolTip(), attributes[i]->description);
        // An attribute that is not visible still gets its column, merely hidden; the numbering
        // above depends on that.
        EXPECT_EQ(table->isColumnHidden(1 + i), !attributes[i]->visible);
    }
    EXPECT_TRUE(table->verticalHeader()->isHidden());
    EXPECT_TRUE(table->isSortingEnabled());
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);

    // Raw, LFP and spike of each channel and the digital inputs.
    EXPECT_EQ(table->rowCount(), 4 * 96 + 5);
    EXPECT_EQ(b->SignalTableItems().size(), table->rowCount());
    // Each listed signal is published. With the row count above, this ties the map to the rows on
    // show.
    for (auto it = b->SignalTableItems().cbegin(); it != b->SignalTableItems().cend(); ++it)
        EXPECT_TRUE(set->Signals().value(it.key())->mPublished);

    const quint32 guid = SigGuid(1, 2, 2, 4);
    QTableWidgetItem* label = Label(guid);
    ASSERT_NE(label, nullptr);
    const VexaSignalMetadata* md = set->Signals().value(guid);
    EXPECT_EQ(label->text(), md->mStreamLabel);
    EXPECT_EQ(label->data(Qt::TextAlignmentRole).toInt(), 4);
    EXPECT_EQ(label->data(Qt::UserRole).toUInt(), guid);
    EXPECT_EQ(label->checkState(), Qt::Unchecked);
    EXPECT_EQ(label->font().pointSize(), 9);
    // Finds the column of the attribute named Type. If there is none, the lambda gives -1 and the
    // sum is 0, which the assertion below stops before the label column is read by mistake.
    const int type = 1 + [&] {
        for (int i = 0; i < attributes.size(); ++i) {
            if (attributes[i]->name == QLatin1String("Type"))
                return i;
        }
        return -1;
    }();
    ASSERT_GT(type, 0);
    EXPECT_EQ(table->item(label->row(), type)->text(), QStringLiteral("LFP"));
    // The signal's id is stored in the label cell alone, not in this attribute cell.
    EXPECT_FALSE(table->item(label->row(), type)->data(Qt::UserRole).isValid());

    // An unpublished signal leaves on the next pass after the set changed.
    Publish(guid, false);
    b->Update();
    EXPECT_FALSE(b->SignalTableItems().contains(guid));
    // 389 rows less the unpublished one leaves 388.
    EXPECT_EQ(table->rowCount(), 4 * 96 + 5 - 1);
    // And its module going takes the digital rows along.
    ASSERT_TRUE(mCache->RemoveModule(1, 34));
    b->Update();
    // The five digital rows go with their module: 388 - 5 = 383, which is 4 * 96 - 1.
    EXPECT_EQ(table->rowCount(), 4 * 96 - 1);
}

TEST_F(SignalTableTest, CheckingALabelCellSelectsTheSignal)
{
    const quint32 guid = SigGuid(1, 2, 2, 0);
    QSignalSpy selected(set, &VexaSignalSet::SignalSelected);
    Label(guid)->setCheckState(Qt::Checked);
    EXPECT_TRUE(set->IsSelected(guid));
    // One emission, so writing the check state does not bounce back and forth between cell and
    // set.
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(Label(guid)->checkState(), Qt::Checked);
    // The set's own change comes back to the cell.
    set->SetSelected(guid, false, true);
    EXPECT_EQ(Label(guid)->checkState(), Qt::Unchecked);
    // Attribute cells carry no signal.
    table->item(Label(guid)->row(), 1)->setCheckState(Qt::Checked);
    EXPECT_FALSE(set->IsSelected(guid));
}

TEST_F(SignalTableTest, SelectedRowsAreExactlyTheHighlightedSignals)
{
    const quint32 a = SigGuid(1, 2, 1, 3);
    const quint32 c = SigGuid(1, 34, 1, 2);
    // Another signal is highlighted beforehand, so that the next expectation shows a row selection
    // replacing the highlight and not adding to it.
    set->SetHighlighted(QList<quint32>{SigGuid(1, 2, 1, 9)}, true);
    table->selectRow(Label(a)->row());
    EXPECT_EQ(Highlighted(), QList<quint32>{a});
    // Select without a clear flag extends the selection, so the first row stays and both signals
    // are expected.
    table->selectionModel()->select(table->model()->index(Label(c)->row(), 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QList<quint32> both = Sorted({a, c});
    EXPECT_EQ(Highlighted(), both);
    table->clearSelection();
    EXPECT_EQ(set->HighlightCount(), 0);

    // The other way: the set's highlight selects whole rows on a pass.
    set->SetHighlighted(both, true);
    // The set's highlight reaches the rows on this pass.
    b->Update();
    EXPECT_EQ(Sorted(b->SignalGUIDsOfSelectedTableItems()), both);
    for (quint32 guid : both)
        EXPECT_TRUE(table->selectionModel()->isRowSelected(Label(guid)->row(), QModelIndex()));
    // Selecting the rows during the pass must not feed back and alter the highlight it came from.
    EXPECT_EQ(Highlighted(), both);
}

TEST_F(SignalTableTest, ContextMenuOverSelectedRows)
{
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    const quint32 guid = SigGuid(1, 2, 2, 7);
    table->selectRow(Label(guid)->row());
    // The answer is laid down before the signal is emitted, because the menu has been opened and
    // answered by the time emit returns.
    prompt.AnswerMenu(QStringLiteral("Add Signal"));
    emit table->customContextMenuRequested(QPoint(3, 3));
    ASSERT_EQ(prompt.Count(), 1);
    // The entry depends on the state: an unselected signal can only be added, and once it is
    // selected the second menu offers only the removal.
    EXPECT_EQ(prompt.Last().entries, QStringList{"Add Signal"});
    EXPECT_TRUE(set->IsSelected(guid));
    EXPECT_EQ(Label(guid)->checkState(), Qt::Checked);

    prompt.AnswerMenu(QStringLiteral("Remove Signal"));
    emit table->customContextMenuRequested(QPoint(3, 3));
    EXPECT_EQ(prompt.Last().entries, QStringList{"Remove Signal"});
    EXPECT_FALSE(set->IsSelected(guid));
}

TEST_F(SignalTableTest, SourceListEntriesChoiceAndRebuilds)
{
    QComboBox* combo = b->SourcesCombo();
    QList<quint32> sources = set->SourcePropGUIDs();
    std::sort(sources.begin(), sources.end());  // channel order
    // Stops here on a mismatch, since the loop uses the combo's index in the source list.
    ASSERT_EQ(combo->count(), sources.size());
    for (int i = 0; i < combo->count(); ++i) {
        EXPECT_EQ(combo->itemData(i, Qt::UserRole).toUInt(), sources[i]);
        EXPECT_EQ(combo->itemText(i), set->SourceLabel(sources[i]));
    }
    // With nothing chosen yet, the first entry is the selected source.
    EXPECT_EQ(b->SelectedSource(), sources[0]);

    QSignalSpy picked(b.get(), &NetworkBrowser::SourceSelectionChanged);
    b->SetSelectedSource(sources[7]);
    // A real change of choice is announced once, with the id of the new source. The count of one
    // is the baseline for the silent steps below.
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picked[0][0].toUInt(), sources[7]);
    EXPECT_EQ(combo->toolTip(), combo->currentText());
    EXPECT_TRUE(b->ContainsSource(sources[7]));
    EXPECT_FALSE(b->ContainsSource(0));

    // A rebuild keeps the choice and says nothing.
    b->SetBrowsingFormat(NetworkBrowser::SourcesComboBoxView);
    b->GenerateSourceComboBox();
    EXPECT_EQ(b->SelectedSource(), sources[7]);
    EXPECT_EQ(picked.count(), 1);

    // Flagged sources are left out; when the chosen one goes, the first
    // entry becomes current silently.
    constexpr quint16 kMark = 0x0100;
    // Entry 7 is flagged because it is the current choice, so leaving it out also forces the
    // choice to move.
    SetPropFlags(sources[7], kMark);
    b->SetStreamExclusionFlags(kMark);
    // One entry fewer: the other sources do not carry the flag.
    EXPECT_EQ(combo->count(), sources.size() - 1);
    EXPECT_FALSE(b->ContainsSource(sources[7]));
    EXPECT_EQ(b->SelectedSource(), combo->itemData(0, Qt::UserRole).toUInt());
    EXPECT_EQ(picked.count(), 1);
    // An unknown source: the first entry.
    b->SetSelectedSource(SigGuid(9, 9, 9, 9));
    EXPECT_EQ(combo->currentIndex(), 0);
}

TEST_F(SignalTableTest, AnEmptySetHasHeadersOnlyAndNoSource)
{
    // The browser goes before the cache it was built on is replaced. From here on the fixture's
    // table and set pointers must not be used.
    b.reset();
    // A catalog to which nothing has been added.
    mCache = std::make_unique<VexaCatalogFixture>();
    auto empty = Browser(NetworkBrowser::SignalTableView | NetworkBrowser::SourcesComboBoxView,
                         NetworkBrowser::SignalTableView);
    EXPECT_EQ(empty->SignalsTable()->rowCount(), 0);
    // The attribute columns do not depend on there being any signals.
    EXPECT_GT(empty->SignalsTable()->columnCount(), 1);
    EXPECT_EQ(empty->SourcesCombo()->count(), 0);
    // Zero means no source, which agrees with ContainsSource(0) being false in the test above.
    EXPECT_EQ(empty->SelectedSource(), 0u);
}
