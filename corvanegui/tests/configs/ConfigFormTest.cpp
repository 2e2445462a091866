// The saved-configuration manager's form as built on a bare widget: every
// widget's name, class, parent, sizes, texts and tool tip, the layouts with
// their margins and spacings, the list's settings and sample rows, and the
// stretch that gives the list the spare height.
#include "ui_VexaConfigManager.h"

#include <QSpacerItem>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Qt's largest widget dimension, which a widget reports as its maximum when no limit was set. A
// maximum of {MAX, 24} therefore means a height capped at 24 and a free width.
constexpr int MAX = QWIDGETSIZE_MAX;

// One expected widget. The texts are string literals, so the row can be copied freely as a test
// parameter without its pointers going stale.
struct WidgetRow
{
    const char* name;
    const char* cls;
    // Object name of the direct parent. A container inserted between the two breaks the row even
    // when the form looks the same.
    const char* parent;
    QSize min;
    QSize max;
    // nullptr leaves the text unchecked, as for label_CurDir, while "" demands an empty text.
    const char* text;  // combo items joined by "|"
    const char* tip;
};

// GoogleTest prints a parameter through this operator, so a failing case shows the widget's name
// instead of the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const WidgetRow& r)
{
    return os << r.name;
}

// What Qt reports for a widget without a minimum size. This and kAny stand ahead of kWidgets
// because its initializers copy them.
const QSize kNone(0, 0);
const QSize kAny(MAX, MAX);

// Reads a widget's text through the first class that matches, so one table column can serve every
// kind of widget in the form.
QString TextOf(QWidget* w)
{
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    // Covers push buttons and check boxes alike, as both derive from QAbstractButton.
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* t = qobject_cast<QTextEdit*>(w))
        return t->toPlainText();
    // The whole choice list is joined, not just the current item, so a missing, added or reordered
    // choice changes the result. The blank in " 1 min" is part of the expected text.
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        QStringList items;
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        return items.join(QLatin1Char('|'));
    }
    // Plain containers and the list widget end here, which is why their rows carry "".
    return QString();
}

// A fresh form for one test. The children belong to top and go with it, so the pointers in form
// are good only as long as this object lives.
class Form
{
public:
    Form()
    {
        // top has no name yet, so setupUi gives it "VexaConfigManager", the parent that the first
        // row of kWidgets asks for.
        form.setupUi(&top);
    }
    QWidget top;
    Ui_VexaConfigManager form;
};

// The widget tree, written with each parent ahead of its children. Each name also becomes a test
// name, so it must be unique and hold only letters, digits and underscores. For example, widget_12
// with {0, 24} and {MAX, 24} has a fixed height of 24 and a free width.
const WidgetRow kWidgets[] = {
    {"widget_Contents", "QWidget", "VexaConfigManager", {0, 100}, kAny, "", ""},
    {"widget_TitleBar", "QWidget", "widget_Contents", kNone, kAny, "", ""},
    {"widget_12", "QWidget", "widget_TitleBar", {0, 24}, {MAX, 24}, "", ""},
    {"label_DirLbl", "QLabel", "widget_12", kNone, kAny, "Dir:", ""},
    {"label_CurDir", "QLabel", "widget_12", {0, 20}, {MAX, 20}, nullptr, ""},
    {"widget_14", "QWidget", "widget_TitleBar", {0, 28}, {MAX, 28}, "", ""},
    {"widget_15", "QWidget", "widget_TitleBar", kNone, kAny, "", ""},
    {"widget_16", "QWidget", "widget_15", kNone, kAny, "", ""},
    {"button_ConfigBrowse", "QPushButton", "widget_16", {26, 20}, {26, 20}, "", "Change current directory..."},
    {"widget_CfgList", "QWidget", "widget_Contents", {0, 100}, kAny, "", ""},
    {"list_SavedCfgs", "QListWidget", "widget_CfgList", kNone, kAny, "", ""},
    {"widget_Ctrls", "QWidget", "widget_CfgList", kNone, kAny, "", ""},
    {"widget_CtrlBar", "QWidget", "widget_Ctrls", kNone, {MAX, 35}, "", ""},
    {"widget_9", "QWidget", "widget_CtrlBar", kNone, kAny, "", ""},
    {"button_ConfigSaveCurrent", "QPushButton", "widget_9", {35, 22}, {82, MAX}, "Save", "Save current configuration"},
    {"widget_10", "QWidget", "widget_CtrlBar", kNone, kAny, "", ""},
    {"button_ConfigDelete", "QPushButton", "widget_10", {40, 22}, kAny, "Delete", "Delete selected configuration"},
    {"widget_11", "QWidget", "widget_CtrlBar", kNone, kAny, "", ""},
    {"button_ConfigLoad", "QPushButton", "widget_11", {35, 22}, kAny, "Load", "Load selected configuration"},
    {"pushButton_DefaultButton", "QPushButton", "widget_CtrlBar", {77, 0}, kAny, "Clear Default", ""},
    {"widget_2", "QWidget", "widget_CtrlBar", {32, 22}, kAny, "", ""},
    {"label_MoreOptions", "QLabel", "widget_2", {0, 18}, kAny, "[more]", ""},
    {"widget_AutoSave", "QWidget", "widget_Ctrls", kNone, kAny, "", ""},
    {"widget_5", "QWidget", "widget_AutoSave", kNone, kAny, "", ""},
    {"widget_8", "QWidget", "widget_5", {240, 0}, kAny, "", ""},
    {"widget_HideIncompatible", "QWidget", "widget_8", kNone, kAny, "", ""},
    {"checkBox_HideIncompatible", "QCheckBox", "widget_HideIncompatible", kNone, kAny,
     "Hide Incompatible Config Files", ""},
    {"widget_7", "QWidget", "widget_8", kNone, kAny, "", ""},
    {"checkBox_AutoSave", "QCheckBox", "widget_7", kNone, kAny, "Autosave configuration every", ""},
    {"cmboBx_AutoSaveInterval", "QComboBox", "widget_7", kNone, {70, MAX}, " 1 min|5 min|10 min|30 min|60 min", ""},
    {"horizontalWidget", "QWidget", "widget_8", kNone, kAny, "", ""},
    {"checkBox_AutoSaveOnExit", "QCheckBox", "horizontalWidget", kNone, kAny,
     "Save configuration when Corvane exits", ""},
    {"horizontalWidget1", "QWidget", "widget_8", kNone, kAny, "", ""},
    {"checkBox_EnableDefaultLoad", "QCheckBox", "horizontalWidget1", kNone, kAny,
     "Load Default Config File on startup", ""},
    {"label_DefaultPath", "QLabel", "widget_8", {70, 10}, kAny, "Default Config: <not set>", ""},
    {"widget_SaveDlg", "QWidget", "widget_Contents", kNone, kAny, "", ""},
    {"widget_3", "QWidget", "widget_SaveDlg", kNone, kAny, "", ""},
    {"label_InstrumentsConfigurationsDialogTitle", "QLabel", "widget_3", kNone, kAny, "Enter Configuration Name", ""},
    {"widget_InstrumentsConfigurationsDialogButton", "QWidget", "widget_SaveDlg", kNone, kAny, "", ""},
    {"lineEdit_Name", "QLineEdit", "widget_InstrumentsConfigurationsDialogButton", {0, 22}, kAny, "", ""},
    {"widget", "QWidget", "widget_InstrumentsConfigurationsDialogButton", kNone, kAny, "", ""},
    {"pushButton_Cancel", "QPushButton", "widget", kNone, kAny, "Cancel", ""},
    {"widget_4", "QWidget", "widget_InstrumentsConfigurationsDialogButton", kNone, kAny, "", ""},
    {"pushButton_Accept", "QPushButton", "widget_4", {0, 22}, kAny, "Save", ""},
    {"widget_13", "QWidget", "widget_SaveDlg", kNone, kAny, "", ""},
    {"label_InstrumentsConfigurationsDialogTextEditTitle", "QLabel", "widget_13", kNone, kAny, "comment [+]", ""},
    {"textEdit_DlgComments", "QTextEdit", "widget_13", kNone, kAny, "", ""},
};

// Holds no state: the test builds its own Form for each row, so one wrong widget fails only the
// case that bears its name.
class FormWidget : public ::testing::TestWithParam<WidgetRow>
{
};

} // namespace

TEST_P(FormWidget, NameClassParentSizesAndTexts)
{
    const WidgetRow& r = GetParam();
    Form f;
    // The search goes through the whole tree, so finding the name says nothing about where the
    // widget sits; the parent check below settles that.
    auto* w = f.top.findChild<QWidget*>(QLatin1String(r.name));
    ASSERT_NE(w, nullptr);
    // inherits also accepts subclasses, so a row naming QWidget is met by any widget. The streamed
    // class name tells what was found instead.
    EXPECT_TRUE(w->inherits(r.cls)) << w->metaObject()->className();
    ASSERT_NE(w->parentWidget(), nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), QLatin1String(r.parent));
    EXPECT_EQ(w->minimumSize(), r.min);
    EXPECT_EQ(w->maximumSize(), r.max);
    if (r.text) {
        EXPECT_EQ(TextOf(w), QString::fromUtf8(r.text));
    }
    EXPECT_EQ(w->toolTip(), QString::fromUtf8(r.tip));
    // isHidden asks whether the widget itself was hidden. isVisible would be false for every
    // widget here, since the form is never shown.
    EXPECT_FALSE(w->isHidden());
}

// The generator turns the row's name into the last part of the test name, so a single widget can
// be picked with a filter ending in, say, /widget_12.
INSTANTIATE_TEST_SUITE_P(Table, FormWidget, ::testing::ValuesIn(kWidgets),
                         [](const ::testing::TestParamInfo<WidgetRow>& i) { return std::string(i.param.name); });

TEST(ConfigForm, TopWidgetSizeAndNaming)
{
    Form f;
    EXPECT_EQ(f.top.objectName(), QStringLiteral("VexaConfigManager"));
    EXPECT_EQ(f.top.size(), QSize(450, 649));
    EXPECT_EQ(f.top.windowTitle(), QStringLiteral("Form"));
    EXPECT_EQ(f.top.minimumSize(), QSize(0, 0));
    EXPECT_EQ(f.top.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);

    // A form that has a name keeps it.
    QWidget named;
    named.setObjectName(QStringLiteral("panel"));
    Ui_VexaConfigManager form;
    // setupUi names a widget only when its name is empty, so a form embedded under a name of its
    // own can still be found by it.
    form.setupUi(&named);
    EXPECT_EQ(named.objectName(), QStringLiteral("panel"));
}

TEST(ConfigForm, LayoutsMarginsAndSpacings)
{
    // What a layout must report. The margins follow the order of QMargins: left, top, right,
    // bottom.
    struct Row
    {
        const char* name;
        QMargins margins;
        int spacing;  // -1: the style's
        int items;
    };
    const Row rows[] = {
        {"verticalLayout", {6, 3, 6, 0}, 0, 1},         {"verticalLayout_3", {0, 0, 0, 0}, 0, 4},
        {"horizontalLayout_12", {0, 0, 6, 0}, 2, 3},    {"horizontalLayout_11", {0, 0, 4, 0}, 6, 2},
        {"verticalLayout_7", {0, 0, 0, 6}, -1, 0},      {"horizontalLayout_13", {0, 0, 0, 3}, 0, 1},
        {"verticalLayout_8", {0, 0, 0, 0}, 0, 1},       {"verticalLayout_82", {0, 0, 0, 3}, 0, 3},
        {"verticalLayout_9", {0, 3, 0, 0}, 0, 2},       {"horizontalLayout_83", {4, 2, 10, 3}, 6, 7},
        {"horizontalLayout_18", {0, 0, 0, 0}, -1, 1},   {"horizontalLayout_44", {0, 0, 0, 0}, -1, 1},
        {"verticalLayout_5", {10, 3, 10, 2}, 6, 1},     {"horizontalLayout_5", {0, 0, 0, 0}, 0, 3},
        {"verticalLayout_6", {0, 0, 0, 0}, 3, 5},       {"horizontalLayout_14", {0, 0, 0, 0}, 0, 2},
        {"horizontalLayout_6", {0, 0, 0, 0}, 9, 3},     {"horizontalLayout_17", {0, 0, 0, 0}, 0, 2},
        {"horizontalLayout_19", {0, 0, 0, 0}, 0, 1},    {"verticalLayout_2", {0, 9, 0, 9}, 0, 5},
        {"horizontalLayout_4", {12, 0, 0, 3}, -1, 2},   {"horizontalLayout", {9, 0, 9, 0}, -1, 3},
        {"horizontalLayout_3", {0, 0, 0, 0}, -1, 1},    {"horizontalLayout_2", {0, 0, 0, 0}, -1, 1},
        {"verticalLayout_4", {9, 3, 9, 0}, 3, 2},
    };
    Form f;
    // Summed over all the listed layouts and compared once after the loop, since the rows give
    // item counts but not item kinds.
    int spacers = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto* layout = f.top.findChild<QLayout*>(QLatin1String(r.name));
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->contentsMargins(), r.margins);
        // The style's spacing differs between platforms, so a row with -1 makes no claim about it.
        if (r.spacing >= 0) {
            EXPECT_EQ(layout->spacing(), r.spacing);
        }
        // The count takes in widgets, nested layouts and spacers. horizontalLayout_83 has seven:
        // its last four are a nested layout, a spacer, widget_2 and another spacer.
        ASSERT_EQ(layout->count(), r.items);
        for (int i = 0; i < layout->count(); ++i)
            spacers += layout->itemAt(i)->spacerItem() ? 1 : 0;
    }
    // Catches a spacer replaced by a widget or layout, which would leave the item count of its
    // layout unchanged.
    EXPECT_EQ(spacers, 12);

    // The spare height goes to the list area, and inside it to the list.
    auto* contents = f.top.findChild<QBoxLayout*>(QStringLiteral("verticalLayout_3"));
    EXPECT_EQ(contents->stretch(2), 2);
    // The layout has four items, so indices 0, 1 and 3 are all the others. With no stretch of
    // their own they leave the extra height to item 2.
    EXPECT_EQ(contents->stretch(0) + contents->stretch(1) + contents->stretch(3), 0);
    auto* listArea = f.top.findChild<QBoxLayout*>(QStringLiteral("verticalLayout_82"));
    EXPECT_EQ(listArea->stretch(0), 1);
    EXPECT_EQ(listArea->itemAt(0)->widget(), f.form.list_SavedCfgs);
    // The default button sits in a layout of its own between Load and the stretch.
    auto* bar = f.top.findChild<QBoxLayout*>(QStringLiteral("horizontalLayout_83"));
    // Positions count from 0. Asking for the item's layout, not its widget, is what shows that the
    // button is wrapped in a layout of its own.
    EXPECT_EQ(bar->itemAt(3)->layout()->objectName(), QStringLiteral("horizontalLayout_18"));
    EXPECT_NE(bar->itemAt(4)->spacerItem(), nullptr);
    EXPECT_EQ(bar->itemAt(5)->widget(), f.form.widget_2);
    EXPECT_NE(bar->itemAt(6)->spacerItem(), nullptr);
}

TEST(ConfigForm, ListSampleRowsAndSettings)
{
    Form f;
    QListWidget* list = f.form.list_SavedCfgs;
    const QStringList samples = {QStringLiteral("Current <unsaved>"), QStringLiteral("Last Used - 2012/01/31"),
                                 QStringLiteral("Factory"),           QStringLiteral("My Config 1"),
                                 QStringLiteral("My Config 2"),       QStringLiteral("My Config 3"),
                                 QStringLiteral("My Config 4"),       QStringLiteral("My Config 5"),
                                 QStringLiteral("My Config 6"),       QStringLiteral("My Config 7")};
    // Stops the test on a different count, because the loop below uses the list's row number as an
    // index into samples.
    ASSERT_EQ(list->count(), samples.size());
    for (int i = 0; i < list->count(); ++i) {
        EXPECT_EQ(list->item(i)->text(), samples[i]);
        // Only row 5, "My Config 3", has its flags cleared; the comparison also fails if another
        // row loses all of its flags.
        EXPECT_EQ(list->item(i)->flags() == Qt::NoItemFlags, i == 5) << i;
    }
    // -1 means that there is no current row: the form comes up with nothing chosen among its
    // samples.
    EXPECT_EQ(list->currentRow(), -1);
    EXPECT_FALSE(list->isSortingEnabled());
    EXPECT_EQ(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                        QAbstractItemView::AnyKeyPressed);
    EXPECT_TRUE(list->alternatingRowColors());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->iconSize(), QSize(20, 20));
    EXPECT_TRUE(list->styleSheet().contains(QStringLiteral("selection-background-color: rgb(8,139,255);")));
    // This rule styles rows without the enabled flag, such as sample row 5, so such rows can be
    // told apart by sight.
    EXPECT_TRUE(list->styleSheet().contains(QStringLiteral("QListWidget::item:disabled")));

    EXPECT_FALSE(f.form.button_ConfigBrowse->icon().isNull());
    EXPECT_TRUE(f.form.button_ConfigLoad->font().bold());
    EXPECT_FALSE(f.form.button_ConfigSaveCurrent->font().bold());
    const QFont title = f.form.label_InstrumentsConfigurationsDialogTextEditTitle->font();
    EXPECT_FALSE(title.bold());
    EXPECT_FALSE(title.italic());
    EXPECT_EQ(f.form.label_DefaultPath->indent(), 20);
    EXPECT_TRUE(f.form.label_DefaultPath->isEnabled());
    EXPECT_EQ(f.form.label_CurDir->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(f.form.widget_CtrlBar->sizePolicy().horizontalPolicy(), QSizePolicy::MinimumExpanding);
    EXPECT_EQ(f.form.button_ConfigSaveCurrent->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
}
