// The filter panel on screen: the custom filter editor below the table for
// a selected custom cell, keyboard focus through the refresh, the Return
// key; and screenshots when CORVANE_SCREENSHOT_DIR is set.
#include "CustomFiltControl.h"
#include "FilterPanelTestSupport.h"
#include "Screenshot.h"

#include <QTest>

namespace {

using namespace PanelTest;
using VFC = VexaFilterControl;

class FilterOnScreen : public Fixture
{
protected:
    void SetUp() override
    {
        Build({{1, {Standard(1, 0, 0), Standard(3, 0, 1), Standard(5, 1, 0)}}});
        Make({1});
        mPanel->Update();
        mPanel->resize(1000, 560);
        mPanel->show();
        mPanel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(mPanel.get()));
    }
    bool Visible(const char* name) const
    {
        const QWidget* w = mPanel->findChild<QWidget*>(QLatin1String(name));
        return w && w->isVisibleTo(mPanel.get());
    }
};

TEST_F(FilterOnScreen, AFocusedCustomEntryHandsItsSelectorToTheEditor)
{
    EXPECT_FALSE(Visible("widget_Panel"));
    // Spike item 4 is the custom filter. Its cells are not selectable (the
    // table's items are enabled only): the user picks the entry again.
    Answer(SelectorGuid(1, 1, SpkSel), 4);
    mPanel->Update();
    Choose(mPanel->Combo(1, VFC::ColLowPass), 0);
    EXPECT_TRUE(mRequests.Quiet());
    EXPECT_EQ(mPanel->CustomFiltCtrl()->FiltProps(), (QList<quint32>{FilterGuid(1, 1, SpkCustom)}));
    EXPECT_TRUE(Visible("widget_Panel"));
    EXPECT_TRUE(Visible("widget_CustFilt"));
    EXPECT_FALSE(Visible("table_Select"));
    TestUtil::Screenshot(mPanel.get(), QStringLiteral("filter-panel-custom"));

    Choose(mPanel->Combo(0, VFC::ColLowPass), 0);
    EXPECT_TRUE(mPanel->CustomFiltCtrl()->FiltProps().isEmpty());
    EXPECT_FALSE(Visible("widget_Panel"));
    TestUtil::Screenshot(mPanel.get(), QStringLiteral("filter-panel"));
}

TEST_F(FilterOnScreen, AFocusedNotchComboKeepsItsEntryThroughARefresh)
{
    QComboBox* notch = mPanel->Combo(0, VFC::ColNotch);
    notch->setFocus();
    ASSERT_TRUE(notch->hasFocus());
    Answer(SelectorGuid(1, 1, NotchSel), 2);
    mPanel->Update();
    EXPECT_EQ(notch->currentIndex(), 0);
    // High-pass and low-pass combos follow the instrument whatever their
    // focus.
    QComboBox* highPass = mPanel->Combo(0, VFC::ColHighPass);
    highPass->setFocus();
    Answer(SelectorGuid(1, 1, LfpSel), Lfp1to250);
    mPanel->Update();
    // The notch combo lost the focus: it follows too.
    EXPECT_EQ(Shown(0), "1 Hz| 250 Hz|60 Hz Notch");
}

TEST_F(FilterOnScreen, ReturnOnASelectedComboCellMakesItCurrent)
{
    Table()->setCurrentItem(nullptr);
    QTest::keyClick(Table(), Qt::Key_Return);
    EXPECT_EQ(Table()->currentItem(), nullptr);
    // Made selectable here: the panel's own items are not.
    QTableWidgetItem* cell = Table()->item(2, VFC::ColHighPass);
    cell->setFlags(cell->flags() | Qt::ItemIsSelectable);
    cell->setSelected(true);
    mPanel->Combo(2, VFC::ColHighPass)->setFocus();
    QTest::keyClick(Table(), Qt::Key_Return);
    EXPECT_TRUE(Table()->hasFocus());
    EXPECT_EQ(Table()->currentItem(), cell);
}

} // namespace
