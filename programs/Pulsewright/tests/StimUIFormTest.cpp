// The stimulation window's form on a bare main window (offscreen): its
// widgets by name with class, parent, texts and tool tips; the order of the
// items in the layouts and splitters the window relies on; fixed sizes; the
// empty containers; no connections of its own.
#include "CorvaneResources.h"
#include "ui_StimUI.h"

#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QSpacerItem>
#include <QSplitter>

#include <gtest/gtest.h>

#include <memory>

namespace {

// GoogleTest builds a fresh fixture for each TEST_F, so a test may show or resize its window
// without touching what another test sees. Widgets are reached in two ways: by object name through
// Find, which checks the names the form gives, and through the members of ui, which is also how a
// bare layout is reached.
class StimUIForm : public ::testing::Test
{
protected:
    // The form's images: a test that uses no symbol of the bundle's library
    // would not load it (a linker that drops unused libraries).
    static void SetUpTestSuite() { qInitResources_CorvaneResources(); }
    // Runs before each test body. The members of ui point at widgets only once setupUi has run, so
    // nothing may read them earlier. The resize comes second so that 1600x900 stands whatever
    // geometry the form asks for.
    void SetUp() override
    {
        ui.setupUi(&window);
        window.resize(1600, 900);
    }
    template <class T = QWidget>
    T* Find(const char* name) const
    {
        // The search covers the whole tree below the window, not just direct children, and gives
        // nullptr when no object has both the name and the type T. The window itself is never a
        // match, and with the default T neither is a layout.
        return window.findChild<T*>(QLatin1String(name));
    }
    // The items of a widget's own layout (or a layout found by name): the
    // object name of a widget, "<w>x<h>" of a spacer, "[name]" of a layout.
    static QStringList Items(QLayout* layout)
    {
        // A null layout yields an empty list, so a comparison fails with a readable message
        // instead of crashing. Nested layouts are named but not descended into.
        QStringList out;
        for (int i = 0; layout && i < layout->count(); ++i) {
            // An item is one of three kinds, and the accessors of the other two return null. A
            // spacer with a size hint of 20 by 7 becomes "20x7". Stretch factors do not show in
            // the string, so tests that care about them read them from the layout.
            QLayoutItem* item = layout->itemAt(i);
            if (item->widget())
                out << item->widget()->objectName();
            else if (item->spacerItem())
                out << QStringLiteral("%1x%2").arg(item->spacerItem()->sizeHint().width())
                           .arg(item->spacerItem()->sizeHint().height());
            else if (item->layout())
                out << QStringLiteral("[%1]").arg(item->layout()->objectName());
        }
        return out;
    }
    // The widget must exist, since the result of Find is dereferenced here. A widget that has no
    // layout passes null on and gives an empty list.
    QStringList Items(const char* widget) const { return Items(Find(widget)->layout()); }
    QStringList Children(const char* splitter) const
    {
        // Names come out in index order, which is the order on screen: top to bottom for a
        // vertical splitter, left to right for a horizontal one. The splitter must exist, as it is
        // used without a check.
        QStringList out;
        auto* s = Find<QSplitter>(splitter);
        for (int i = 0; i < s->count(); ++i)
            out << s->widget(i)->objectName();
        return out;
    }

    // The window owns the widget tree and deletes it; ui only holds pointers into that tree.
    QMainWindow window;
    Ui_StimUI ui;
};

// Table-driven: one row per widget, all run through the same checks. Texts and tool tips are
// compared exactly, so a wording change in the form needs the same change in its row.
TEST_F(StimUIForm, WidgetsByNameClassParentTextAndToolTip)
{
    struct Row
    {
        const char* name;
        const char* cls;
        const char* parent;
        // An empty initializer gives a null QString, which compares equal to an empty one. So {}
        // fits a widget with no text property, such as a splitter, as well as one whose text is
        // empty.
        QString text;
        QString tip;
    };
    const Row rows[] = {
        {"splitter_TopLevel", "QSplitter", "centralwidget", {}, {}},
        {"splitter_InfoBarL", "QSplitter", "widget_HardwareAndFileNavBar", {}, {}},
        {"label_BrowserTitle", "QLabel", "widget_HardwareBrowser", "Stimulation Hardware", {}},
        {"widget_HardwareBrowserContainer", "QWidget", "widget_HardwareBrowser", {}, {}},
        {"label_FilesTitle", "QLabel", "widget_FileBrowser", "Stim Configurations [+]", {}},
        {"widget_FileBrowserContainer", "QWidget", "widget_FileBrowser", {}, {}},
        {"label_ScoreShowHide", "QLabel", "widget_HardwareAndFileNavBar", "Multi-Channel Stim [-]", {}},
        {"splitter_PatAndScore", "QSplitter", "widget_GLPanels", {}, {}},
        {"label", "QLabel", "widget_PatternTB", "Stim Parameters", {}},
        {"line_2", "QFrame", "widget_PatternTB", {}, {}},
        {"label_ChannelLabel", "QLabel", "widget_SegmentNofM", "elec-A-1-04", {}},
        {"label_PatternTBLabel", "QLabel", "widget_SegmentNofM", "pattern:", {}},
        {"label_SegmentNofM", "QLabel", "widget_SegmentNofM", "1 of 1", {}},
        {"pushButton_PreviousSegment", "QPushButton", "widget_PreviousSegment", "<",
         "Go to preious pattern on seleced channel(s)"},
        {"pushButton_NextSegment", "QPushButton", "widget_NextSegment", ">", "Go to nexrt pattern on seleced channel(s)"},
        {"pushButton_PatternNew", "QPushButton", "widget_SegmentNew", "New", "Create a new pattern for selected channel(s)"},
        {"line_3", "QFrame", "widget_3", {}, {}},
        {"pushButton_PatternDelete", "QPushButton", "widget_SegmentDelete", "Delete Selected",
         "Delete the current pattern for all selected channel(s)"},
        {"pushButton_DeleteAllPats", "QPushButton", "widget_DeleteAllPats", "Delete All",
         "Clear all stimulation patterns on all channels"},
        {"widget_ParamTB", "QWidget", "widget_PatternTB", {}, {}},
        {"widget_PatternUI", "QWidget", "widget_StimPattern", {}, {}},
        {"label_2", "QLabel", "widget_MultiChannelTB", "Multi-Channel Stim", {}},
        {"pushButton_AddPatToScore", "QPushButton", "widget_AddPatToScore", "",
         "Add selected patterns to multi-channel stimulation set"},
        {"pushButton_RemPatFromScore", "QPushButton", "widget_RemPatFromScore", "",
         "Remove selected patterns from multi-channel stimulation set"},
        {"label_ScoreStatusIcon", "QLabel", "widget_ScoreTB", "", {}},
        {"label_ScoreStatusMsg", "QLabel", "widget_ScoreTB", "<status_msg>", {}},
        {"pushButton_ScoreStatusMsgInf", "QPushButton", "widget_ScoreStatusMsgInf", "details...", {}},
        {"widget_ScoreUI", "QWidget", "widget_StimScore", {}, {}},
        {"checkBox_TrigEnable", "QCheckBox", "widget_SingleMultiSelector", "Triggering", {}},
        {"pushButton_ShowTriggerPanel", "QPushButton", "widget_8", "", "Configure triggering options"},
        {"radioButton", "QRadioButton", "widget_ModeSelector", "Pattern Editor", {}},
        {"radioButton_2", "QRadioButton", "widget_ModeSelector", "Score Editor", {}},
        {"checkBox_DigMkrEnable", "QCheckBox", "widget_DigMkrTitle", "Markers", {}},
        {"pushButton_ShowRecordingPanel_2", "QPushButton", "widget_11", "", {}},
        {"lineEdit_3", "QLineEdit", "widget_20", "100", {}},
        {"label_10", "QLabel", "widget_20", "msec before", {}},
        {"lineEdit_4", "QLineEdit", "widget_23", "100", {}},
        {"label_15", "QLabel", "widget_23", "msec after", {}},
        {"widget_AutosaveTitle", "QWidget", "widget_SaveOptionsContainer", {}, "Configure recording options"},
        {"checkBox_AutosaveEnable", "QCheckBox", "widget_AutosaveTitle", "Auto-Save", {}},
        {"pushButton_ShowRecordingPanel", "QPushButton", "widget_10", "", {}},
        {"label_11", "QLabel", "widget_19", "Start", {}},
        {"lineEdit", "QLineEdit", "widget_19", "100", {}},
        {"label_9", "QLabel", "widget_19", "msec before", {}},
        {"label_12", "QLabel", "widget_21", "Stop", {}},
        {"lineEdit_2", "QLineEdit", "widget_21", "100", {}},
        {"label_14", "QLabel", "widget_21", "msec after", {}},
        {"label_3", "QLabel", "widget_5", "Data To Save", {}},
        {"checkBox", "QCheckBox", "widget_25", "Stim patterns", {}},
        {"checkBox_5", "QCheckBox", "widget_25", "Stim waveforms", {}},
        {"checkBox_2", "QCheckBox", "widget_25", "Input signals", {}},
        {"label_5", "QLabel", "widget_VisTitle", "Visualization", {}},
        {"button_StimGrid", "QPushButton", "widget_32", "", {}},
        {"button_StimRast", "QPushButton", "widget_32", "", {}},
        {"label_13", "QLabel", "widget_RecordingPanelTitle", "Recording", {}},
        {"pushButton_HideRecordingPanel", "QPushButton", "widget_28", "hide", {}},
        {"label_7", "QLabel", "widget_TriggeringPanelTitle", "Triggering", {}},
        {"pushButton_HideTriggerPanel", "QPushButton", "widget_27", "hide", {}},
    };
    for (const Row& r : rows) {
        // The rows share the same assertion lines, so the trace adds the widget's name to a
        // failure message.
        SCOPED_TRACE(r.name);
        QWidget* w = Find(r.name);
        // ASSERT leaves the whole test, so one missing widget also skips the rows after it. It has
        // to stop here because the next lines dereference the pointer; the EXPECT checks let the
        // loop go on.
        ASSERT_NE(w, nullptr);
        // This compares the exact class, not a base: a QLabel is also a QFrame, but would fail a
        // row that says "QFrame".
        EXPECT_STREQ(w->metaObject()->className(), r.cls);
        ASSERT_NE(w->parentWidget(), nullptr);
        // Find looks at any depth, so this is the check that notices a widget moved to another
        // container.
        EXPECT_EQ(w->parentWidget()->objectName(), QLatin1String(r.parent));
        // Reading the text through the property system serves labels, buttons and line edits
        // alike, without a cast for each class.
        EXPECT_EQ(w->property("text").toString(), r.text);
        EXPECT_EQ(w->toolTip(), r.tip);
    }
    // Find cannot return the window, so its own name and title are checked directly.
    EXPECT_EQ(window.objectName(), QLatin1String("StimUI"));
    EXPECT_EQ(window.windowTitle(), QLatin1String("MainWindow"));
    EXPECT_TRUE(ui.menuBar->actions().isEmpty());
    // The three configure buttons share one icon; the strip's tool tip is
    // the auto-save title's own.
    EXPECT_EQ(ui.pushButton_ShowTriggerPanel->icon().cacheKey(), ui.pushButton_ShowRecordingPanel->icon().cacheKey());
    // Equal cache keys mean copies of one QIcon, not just images that look alike. Comparing both
    // recording buttons with the trigger button covers all three.
    EXPECT_EQ(ui.pushButton_ShowTriggerPanel->icon().cacheKey(), ui.pushButton_ShowRecordingPanel_2->icon().cacheKey());
    EXPECT_FALSE(ui.pushButton_AddPatToScore->icon().isNull());
    // A pixmap whose image cannot be loaded is null, so this depends on the resources registered
    // in SetUpTestSuite. The tag selects the overload that returns the pixmap by value.
    EXPECT_FALSE(ui.label_ScoreStatusIcon->pixmap(Qt::ReturnByValue).isNull());
}

TEST_F(StimUIForm, ItemOrderOfTheLayoutsAndSplitters)
{
    // Order matters because a splitter addresses its panes by index, for example in setSizes and
    // widget(i).
    EXPECT_EQ(Children("splitter_TopLevel"), QStringList({"widget_HardwareAndFileNavBar", "widget_StimControls"}));
    EXPECT_EQ(Children("splitter_InfoBarL"), QStringList({"widget_HardwareBrowser", "widget_FileBrowser"}));
    EXPECT_EQ(Children("splitter_PatAndScore"), QStringList({"widget_StimPatternBox", "widget_StimScoreBox"}));
    EXPECT_EQ(Children("splitter_GLandCtrls"), QStringList({"widget_GLPanelsBox", "widget_CfgPanelsBox"}));
    EXPECT_FALSE(ui.splitter_TopLevel->childrenCollapsible());
    EXPECT_FALSE(ui.splitter_InfoBarL->childrenCollapsible());
    EXPECT_FALSE(ui.splitter_PatAndScore->childrenCollapsible());
    // The one splitter of the four whose panes can be dragged down to nothing; in the others a
    // pane stops at its minimum size.
    EXPECT_TRUE(ui.splitter_GLandCtrls->childrenCollapsible());
    EXPECT_EQ(ui.splitter_InfoBarL->handleWidth(), 7);
    EXPECT_EQ(ui.splitter_InfoBarL->orientation(), Qt::Vertical);
    EXPECT_EQ(ui.splitter_GLandCtrls->orientation(), Qt::Horizontal);

    EXPECT_EQ(Items("widget_HardwareAndFileNavBar"),
              QStringList({"splitter_InfoBarL", "widget", "label_ScoreShowHide"}));
    EXPECT_EQ(Items("widget"), QStringList({"20x7"}));
    // The brackets around the last entry show that it is a layout nested in this one, despite its
    // widget_ prefix.
    EXPECT_EQ(Items("widget_PatternTB"),
              QStringList({"label", "0x10", "line_2", "0x10", "widget_SegmentTitleContents", "widget_ParamTB",
                           "800x20", "[widget_PowerMeter]"}));
    EXPECT_EQ(Items("widget_SegmentTitleContents"),
              QStringList({"widget_SegmentNofM", "widget_SegmentNew", "widget_3", "widget_SegmentDelete", "0x10",
                           "widget_DeleteAllPats"}));
    EXPECT_EQ(Items("widget_SegmentNofM"),
              QStringList({"label_ChannelLabel", "3x10", "label_PatternTBLabel", "label_SegmentNofM",
                           "widget_PreviousSegment", "widget_NextSegment"}));
    EXPECT_EQ(Items("widget_MultiChannelTB"), QStringList({"label_2", "0x10", "line", "widget_ScoreTB"}));
    EXPECT_EQ(Items("widget_ScoreTB"),
              QStringList({"0x10", "widget_AddRemPats", "6x10", "0x10", "label_ScoreStatusIcon", "label_ScoreStatusMsg",
                           "3x10", "widget_ScoreStatusMsgInf", "0x10"}));
    // Indexes 3 and 8 are the third and the last "0x10" in the list just checked, so that list
    // must hold first. Their stretches share spare room 2 to 5: when the first gets 20 pixels, the
    // other gets 50.
    auto* scoreTB = static_cast<QBoxLayout*>(ui.widget_ScoreTB->layout());
    EXPECT_EQ(scoreTB->stretch(3), 2);
    EXPECT_EQ(scoreTB->stretch(8), 5);
    EXPECT_EQ(Items("widget_CfgPanels"), QStringList({"widget_14", "widget_RecordingUI", "widget_TriggerUI"}));
    EXPECT_EQ(Items("widget_14"), QStringList({"widget_TrigOpts", "widget_DigitalMarkerContainer",
                                               "widget_SaveOptionsContainer", "widget_VisLaunchers"}));
    auto* column = static_cast<QBoxLayout*>(ui.widget_14->layout());
    // The factors follow the item order above: widget_SaveOptionsContainer has twice the stretch
    // of each of the two before it, as in 100, 100 and 200 pixels, while widget_VisLaunchers has
    // none. Comparing lists shows all four values on a failure.
    EXPECT_EQ(QList<int>({column->stretch(0), column->stretch(1), column->stretch(2), column->stretch(3)}),
              QList<int>({1, 1, 2, 0}));
    EXPECT_EQ(Items("widget_32"), QStringList({"0x10", "button_StimGrid", "0x10", "button_StimRast", "0x10"}));

    // The containers are empty box layouts; the power meter a bare layout.
    for (const char* name : {"widget_HardwareBrowserContainer", "widget_FileBrowserContainer", "widget_PatternUI",
                             "widget_ScoreUI"}) {
        SCOPED_TRACE(name);
        // The cast gives null both for a missing layout and for one of another class. ASSERT
        // guards the count on the next line.
        ASSERT_NE(qobject_cast<QVBoxLayout*>(Find(name)->layout()), nullptr);
        EXPECT_EQ(Find(name)->layout()->count(), 0);
    }
    EXPECT_EQ(ui.widget_PatternUI->layout()->contentsMargins(), QMargins(6, 6, 6, 6));
    EXPECT_EQ(ui.widget_HardwareBrowserContainer->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    // Having no layout differs from having an empty one: Qt accepts a new layout only on a widget
    // that has none yet.
    EXPECT_EQ(ui.widget_ParamTB->layout(), nullptr);
    // Read through ui because it is a layout, which Find with its default type would not return.
    EXPECT_EQ(ui.widget_PowerMeter->count(), 0);
    EXPECT_EQ(ui.widget_PowerMeter->contentsMargins().top(), 3);
}

TEST_F(StimUIForm, FixedSizesHoldAtAnyWindowSize)
{
    // Layouts settle the real geometry only once the window is shown, so height() and size() below
    // depend on this call.
    window.show();
    for (const QSize size : {QSize(1600, 900), QSize(700, 400)}) {
        window.resize(size);
        // Lets pending resize and layout events run before any size is read.
        QApplication::processEvents();
        for (const char* strip : {"widget_PatternTB", "widget_MultiChannelTB", "widget_SingleMultiSelector",
                                  "widget_DigMkrTitle", "widget_AutosaveTitle", "widget_VisTitle",
                                  "widget_RecordingPanelTitle", "widget_TriggeringPanelTitle"}) {
            SCOPED_TRACE(strip);
            // Equal minimum and maximum pin the height at 30 whatever the layout does. These are
            // the limits, not the measured height.
            EXPECT_EQ(Find(strip)->minimumHeight(), 30);
            EXPECT_EQ(Find(strip)->maximumHeight(), 30);
        }
        for (const char* title : {"label_BrowserTitle", "label_FilesTitle", "label_ScoreShowHide"}) {
            SCOPED_TRACE(title);
            // This is the height after layout, so it fails if the title is squeezed or stretched
            // at either window size.
            EXPECT_EQ(Find(title)->height(), 26);
        }
        EXPECT_EQ(ui.widget_PatternTB->height(), 30);
        EXPECT_EQ(ui.pushButton_PreviousSegment->size(), QSize(18, 20));
    }
    EXPECT_EQ(ui.button_StimGrid->minimumSize(), QSize(65, 50));
    EXPECT_EQ(ui.button_StimGrid->maximumSize(), QSize(65, 50));
    // Only the upper limit is checked here, and only the lower one for lineEdit below, while
    // button_StimGrid above is pinned from both sides.
    EXPECT_EQ(ui.pushButton_ShowTriggerPanel->maximumSize(), QSize(70, 22));
    EXPECT_EQ(ui.lineEdit->minimumSize(), QSize(45, 20));
    EXPECT_EQ(ui.label_11->minimumWidth(), 30);
    EXPECT_EQ(ui.label_11->maximumWidth(), 30);
    EXPECT_EQ(ui.widget_PatternUI->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(ui.pushButton_AddPatToScore->iconSize(), QSize(45, 18));
    EXPECT_TRUE(ui.label_ScoreStatusMsg->styleSheet().contains(QLatin1String("rgba(200, 131, 0, 255)")));
    // The selector limits the style to this one widget; rules without a selector would also reach
    // its children.
    EXPECT_TRUE(ui.widget_StimScore->styleSheet().startsWith(QLatin1String("QWidget#widget_StimScore")));
}

} // namespace
