// The browser's form as built on a bare widget and the map-file dialog
// (offscreen).
#include "StimMapFileDialog.h"
#include "ui_StimHardwareBrowser.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Qt's own "no limit" value, so MAX in a row's max column means the form sets no maximum in that
// direction.
constexpr int MAX = QWIDGETSIZE_MAX;

// One widget the form must contain. The two nullable strings differ: a null text skips the check,
// while a null tip demands that the widget has no tool tip.
struct Row
{
    const char* name;
    // Compared with the meta object's class name, so the match is exact. Find<QWidget> alone would
    // also accept a subclass.
    const char* cls;
    QSize min;
    QSize max;
    const char* text;  // nullptr: not checked
    const char* tip;   // nullptr: none
};

// Equal minimum and maximum pin a size: the two buttons are fixed at 26 by 22, the slider at a
// width of 30 with its height left free. An empty text is a real expectation, unlike nullptr.
const Row kRows[] = {
    {"widget_Controls", "QWidget", {0, 0}, {MAX, MAX}, nullptr, nullptr},
    {"widget_Title", "QWidget", {0, 24}, {MAX, MAX}, nullptr, nullptr},
    {"label_HardwareView", "QLabel", {0, 0}, {MAX, MAX}, "Hardware View", nullptr},
    {"widget", "QWidget", {0, 0}, {MAX, MAX}, nullptr, nullptr},
    {"slider_ViewMode", "QSlider", {30, 0}, {30, MAX}, nullptr, nullptr},
    {"label_ElectrodeView", "QLabel", {0, 0}, {MAX, MAX}, "Electrode View", nullptr},
    {"widget_MapToolBar", "QWidget", {0, 0}, {MAX, MAX}, nullptr, nullptr},
    {"widget_MapLabelContainer", "QWidget", {0, 0}, {MAX, MAX}, nullptr, nullptr},
    {"label_MapIndicator", "QLabel", {0, 0}, {MAX, MAX}, "Map:", nullptr},
    {"label_MapFileName", "QLabel", {70, 0}, {MAX, MAX}, "select map file", "test tool tip"},
    {"label_SelectMapArrow", "QLabel", {0, 0}, {16, 16}, "", nullptr},
    {"widget_BrowseForMap_2", "QWidget", {0, 0}, {MAX, MAX}, nullptr, nullptr},
    {"pushButton_FindMap", "QPushButton", {26, 22}, {26, 22}, "", "Browse for map file"},
    {"widget_ClearMap", "QWidget", {0, 0}, {MAX, MAX}, nullptr, nullptr},
    {"button_ClearMap", "QPushButton", {26, 22}, {26, 22}, "", "Clear current map"},
    {"widget_ArrayViewToggleContainer", "QWidget", {0, 0}, {MAX, MAX}, nullptr, nullptr},
    {"checkBox_ArrayViewToggle", "QCheckBox", {0, 0}, {MAX, MAX}, "Show Array View", nullptr},
    {"widget_Spcr", "QWidget", {0, 0}, {MAX, MAX}, nullptr, nullptr},
    {"stackedWidget_ChannelViews", "QStackedWidget", {0, 0}, {MAX, MAX}, nullptr, nullptr},
    {"stackedPage_HardwareTree", "QWidget", {0, 0}, {MAX, MAX}, nullptr, nullptr},
    {"treeWidget_HardwareTree", "QTreeWidget", {0, 0}, {MAX, MAX}, nullptr, nullptr},
    {"stackedPage_MapTree", "QWidget", {0, 0}, {MAX, MAX}, nullptr, nullptr},
    {"treeWidget_ElectrodeTree", "QTreeWidget", {0, 0}, {MAX, MAX}, nullptr, nullptr},
};

// Labels and buttons share no base class with a text() method, so each kind gets its own cast.
// Other widgets give a null string.
QString TextOf(QWidget* w)
{
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    // The common button base covers both the push buttons and the check box.
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    return QString();
}

// One form serves all tests of the suite, which only read it. A test that changed a widget would
// pass that change on to the tests after it.
class Form : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        top = new QWidget;
        // The Ui object can go out of scope here because it merely holds pointers. The widgets are
        // children of top and live on, and the tests reach them by object name.
        Ui_StimHardwareBrowser ui;
        ui.setupUi(top);
    }
    static void TearDownTestSuite()
    {
        // Takes the child widgets with it.
        delete top;
        top = nullptr;
    }
    template <typename T> static T* Find(const char* name)
    {
        T* w = top->findChild<T*>(QString::fromLatin1(name));
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After the failure is reported the caller receives null.
        EXPECT_TRUE(w) << name;
        return w;
    }
    static QWidget* top;
};
QWidget* Form::top = nullptr;

// Lists column 0 depth first: the item itself, then each child's whole subtree before the next
// child.
QStringList Texts(QTreeWidgetItem* item)
{
    QStringList texts{item->text(0)};
    for (int i = 0; i < item->childCount(); ++i)
        texts += Texts(item->child(i));
    return texts;
}

} // namespace

TEST_F(Form, NamesClassesSizesAndTexts)
{
    // The bare widget had no name, so this one was given by setupUi.
    EXPECT_EQ(top->objectName(), "StimHardwareBrowser");
    EXPECT_EQ(top->windowTitle(), "Form");
    EXPECT_EQ(top->size(), QSize(236, 366));
    for (const Row& r : kRows) {
        QWidget* w = Find<QWidget>(r.name);
        // Find has already reported the missing widget; going on lets the remaining rows be
        // checked in the same run.
        if (!w)
            continue;
        EXPECT_STREQ(w->metaObject()->className(), r.cls) << r.name;
        EXPECT_EQ(w->minimumSize(), r.min) << r.name;
        EXPECT_EQ(w->maximumSize(), r.max) << r.name;
        if (r.text) {
            EXPECT_EQ(TextOf(w), QString::fromUtf8(r.text)) << r.name;
        }
        // A null QString equals an empty one, so a row without a tip passes when the tool tip is
        // empty.
        EXPECT_EQ(w->toolTip(), r.tip ? QString::fromUtf8(r.tip) : QString()) << r.name;
    }
}

TEST_F(Form, TheViewSwitchAndTheStartingState)
{
    auto* slider = Find<QSlider>("slider_ViewMode");
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(slider->minimum(), 0);
    // A range of 0 to 1 makes the slider a switch with two positions, matching the two pages of
    // the stack.
    EXPECT_EQ(slider->maximum(), 1);
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(slider->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(slider->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    EXPECT_FALSE(Find<QCheckBox>("checkBox_ArrayViewToggle")->isChecked());
    auto* stack = Find<QStackedWidget>("stackedWidget_ChannelViews");
    EXPECT_EQ(stack->count(), 2);
    EXPECT_EQ(stack->widget(0)->objectName(), "stackedPage_HardwareTree");
    // Page 1 is in front although the slider stands at 0. Nothing but setupUi has run, and these
    // are the form's own starting values.
    EXPECT_EQ(stack->currentIndex(), 1);
    auto* find = Find<QPushButton>("pushButton_FindMap");
    EXPECT_EQ(find->iconSize(), QSize(18, 16));
    EXPECT_FALSE(find->icon().isNull());
    EXPECT_FALSE(Find<QPushButton>("button_ClearMap")->icon().isNull());
    EXPECT_FALSE(Find<QLabel>("label_SelectMapArrow")->pixmap(Qt::ReturnByValue).isNull());
    // Scaling fits the arrow's pixmap into the label, which kRows limits to 16 by 16.
    EXPECT_TRUE(Find<QLabel>("label_SelectMapArrow")->hasScaledContents());
    // The sheet opens with an id selector, which ties its first rule to the tool bar itself. The
    // sheet on the next line has no selector and so reaches the child widgets too.
    EXPECT_TRUE(Find<QWidget>("widget_MapToolBar")->styleSheet().startsWith("#widget_MapToolBar"));
    EXPECT_EQ(Find<QWidget>("widget_ArrayViewToggleContainer")->styleSheet(), "font: 9px;");
}

TEST_F(Form, BothTreesShowOneColumnWithoutHeaderEditingOrSideScrolling)
{
    for (const char* name : {"treeWidget_HardwareTree", "treeWidget_ElectrodeTree"}) {
        auto* tree = Find<QTreeWidget>(name);
        EXPECT_EQ(tree->columnCount(), 1) << name;
        EXPECT_TRUE(tree->header()->isHidden()) << name;
        // The header is hidden, so this text is not seen by the user; it still belongs to the
        // form's content.
        EXPECT_EQ(tree->headerItem()->text(0), "1") << name;
        EXPECT_EQ(tree->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << name;
        EXPECT_EQ(tree->editTriggers(), QAbstractItemView::NoEditTriggers) << name;
        EXPECT_EQ(tree->selectionMode(), QAbstractItemView::ExtendedSelection) << name;
        EXPECT_EQ(tree->indentation(), 14) << name;
        EXPECT_FALSE(tree->isSortingEnabled()) << name;
        EXPECT_TRUE(tree->styleSheet().contains("QTreeWidget::item:disabled")) << name;
    }
    // The two trees differ in selection behaviour, which is why it is checked outside the loop.
    EXPECT_EQ(Find<QTreeWidget>("treeWidget_HardwareTree")->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(Find<QTreeWidget>("treeWidget_ElectrodeTree")->selectionBehavior(), QAbstractItemView::SelectItems);
}

TEST_F(Form, PlaceholderItemsStandInForTheTrees)
{
    auto* hw = Find<QTreeWidget>("treeWidget_HardwareTree");
    ASSERT_EQ(hw->topLevelItemCount(), 1);
    // Written in the order Texts yields: the contents of Port A come before Port B. That makes 2 +
    // 4 + 8 + 3 = 17 texts.
    QStringList expected{"OPX (Quellspan)", "Port A"};
    for (int f = 0; f < 4; ++f) {
        expected << "garrit stim";
        // The f == 0 condition gives channels to the first of the four front ends alone. The
        // number is padded to two digits, so c = 1 becomes "channel 01".
        for (int c = 1; f == 0 && c <= 8; ++c)
            expected << QStringLiteral("channel %1").arg(c, 2, 10, QLatin1Char('0'));
    }
    expected << "Port B" << "Port C" << "Port D";
    EXPECT_EQ(Texts(hw->topLevelItem(0)), expected);

    auto* electrodes = Find<QTreeWidget>("treeWidget_ElectrodeTree");
    ASSERT_EQ(electrodes->topLevelItemCount(), 1);
    QTreeWidgetItem* array = electrodes->topLevelItem(0);
    // Fatal, because child(15) below would be null with fewer children.
    ASSERT_EQ(array->childCount(), 16);
    EXPECT_EQ(array->child(0)->text(0), "elec-001");
    EXPECT_EQ(array->child(15)->text(0), "elec-016");
}

TEST(MapFileDialog, EndsAcceptedOnOkAndRejectedOnCancel)
{
    struct Case
    {
        QDialogButtonBox::StandardButton button;
        int result;
    } cases[] = {{QDialogButtonBox::Ok, QDialog::Accepted}, {QDialogButtonBox::Cancel, QDialog::Rejected}};
    for (const Case& c : cases) {
        // A new dialog for each case, so the result of the Ok case cannot carry over to Cancel.
        StimMapFileDialog dialog;
        EXPECT_EQ(dialog.objectName(), "StimMapFileDialog");
        EXPECT_EQ(dialog.windowTitle(), "Dialog");
        EXPECT_EQ(dialog.size(), QSize(400, 300));
        auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        ASSERT_TRUE(box);
        EXPECT_EQ(box->geometry(), QRect(30, 240, 341, 32));
        EXPECT_EQ(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        // show() returns at once, unlike exec(), so the click can be sent from here without a
        // nested event loop.
        dialog.show();
        QTest::mouseClick(box->button(c.button), Qt::LeftButton);
        EXPECT_EQ(dialog.result(), c.result);
        // Needed for the Cancel case above all: a new QDialog's result already equals Rejected, so
        // it is the closing that proves the click worked.
        EXPECT_FALSE(dialog.isVisible());
    }
}
