// The two fixed forms of the recording panel as built: names, classes,
// sizes and texts of their widgets, their initial states, the three style
// sheets the panel edits between markers, the length limits of the number
// fields and the recent-file list that takes no selection.
#include "ui_FileSaveUI.h"
#include "ui_QSDigitalInputTriggerUI.h"

#include <QComboBox>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int MAX = QWIDGETSIZE_MAX;

struct FormRow
{
    const char* name;
    const char* cls;
    QSize min;
    QSize max;
    const char* text;  // combo items joined by "|"; nullptr: not checked
    const char* tip;   // nullptr: none
};

QSize Fixed(int w, int h)
{
    return QSize(w, h);
}

const QSize kNoMin(0, 0);
const QSize kNoMax(MAX, MAX);

QString TextOf(QWidget* w)
{
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* t = qobject_cast<QPlainTextEdit*>(w))
        return t->toPlainText();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        QStringList items;
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        return items.join(QLatin1Char('|'));
    }
    return QString();
}

void CheckRow(QWidget* top, const FormRow& r)
{
    QWidget* w = top->findChild<QWidget*>(QString::fromLatin1(r.name));
    ASSERT_NE(w, nullptr) << r.name;
    EXPECT_STREQ(w->metaObject()->className(), r.cls);
    EXPECT_EQ(w->minimumSize(), r.min);
    EXPECT_EQ(w->maximumSize(), r.max);
    if (r.text) {
        EXPECT_EQ(TextOf(w), QString::fromUtf8(r.text));
    }
    EXPECT_EQ(w->toolTip(), r.tip ? QString::fromUtf8(r.tip) : QString());
}

// The widgets the form made: not the inner parts of its complex widgets.
QList<QWidget*> FormWidgets(QWidget* top)
{
    QList<QWidget*> own;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        bool inner = false;
        for (QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
            inner = inner || qobject_cast<QAbstractScrollArea*>(p) || qobject_cast<QComboBox*>(p);
        if (!inner && !w->objectName().startsWith(QLatin1String("qt_")))
            own << w;
    }
    return own;
}

// The rows of one form, all read from one build of it: building it is the
// slow part.
template <typename Form>
class FormRows : public ::testing::TestWithParam<FormRow>
{
protected:
    static void SetUpTestSuite()
    {
        top = new QWidget;
        Form ui;
        ui.setupUi(top);
    }
    static void TearDownTestSuite()
    {
        delete top;
        top = nullptr;
    }
    static QWidget* top;
};
template <typename Form>
QWidget* FormRows<Form>::top = nullptr;

std::string RowName(const char* name)
{
    std::string s(name);
    for (char& c : s)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return s;
}

// ---- The recording panel's form --------------------------------------------

const char kDigTrigToggle[] =
    "<html><head/><body><p><span style=\" text-decoration: underline;\">configure</span></p></body></html>";

const FormRow kPanelRows[] = {
    {"widget_SettingsForm", "QWidget", kNoMin, kNoMax, nullptr, nullptr},
    {"groupBox_Settings", "QGroupBox", kNoMin, QSize(MAX, 150), "", nullptr},
    {"label_FileNameField", "QLabel", kNoMin, kNoMax, "File:", nullptr},
    {"lineEdit_FilePathBase", "QLineEdit", QSize(0, 22), QSize(MAX, 22), "c:\\experiments\\nhp\\datafile\\foofoofoo",
     "Current File Name"},
    {"lineEdit_AutoIncrNo", "QLineEdit", Fixed(45, 22), Fixed(45, 22), "0004", "Current File Number"},
    {"btn_Browse", "QPushButton", Fixed(35, 22), Fixed(35, 22), "", "Browse File System"},
    {"widget_BrowseAndAutoIncrNoBox", "QWidget", kNoMin, QSize(100, MAX), nullptr, nullptr},
    {"widget_Browse", "QWidget", kNoMin, QSize(100, MAX), nullptr, nullptr},
    {"pushButton_SetDefaultPath", "QPushButton", QSize(0, 22), QSize(100, 22), "Restore Default", nullptr},
    {"label_PathErrMsg", "QLabel", QSize(0, 16), QSize(MAX, 16), "Error: A file with this name alreay exists!",
     nullptr},
    {"checkBox_AutoIncrEnable", "QCheckBox", QSize(0, 20), kNoMax, "Auto Increment",
     "Enable/Disable Filename  Auto-increment"},
    {"label_36", "QLabel", kNoMin, kNoMax, "File Settings:", nullptr},
    {"label_Format", "QLabel", kNoMin, kNoMax, "Format:", nullptr},
    {"comboBox_Format", "QComboBox", Fixed(110, 26), Fixed(110, 26), "NEV/NSX 2.2", "File Format"},
    {"widget_ComntsTitleBar", "QWidget", QSize(0, 20), QSize(MAX, 20), nullptr, nullptr},
    {"label_ComntsLabel", "QLabel", kNoMin, kNoMax, "Comments (0/200 characters):", nullptr},
    {"btn_ClearComnts", "QPushButton", Fixed(45, 16), Fixed(45, 16), "Clear", nullptr},
    {"text_Comnts", "QPlainTextEdit", QSize(0, 30), kNoMax, "", "Nev/NSx2.2 comment (limit is 200 characters)"},
    {"widget_AutoStopOpts", "QWidget", kNoMin, QSize(MAX, 26), nullptr, nullptr},
    {"checkBox_AutoStopFlag", "QCheckBox", kNoMin, kNoMax, "Stop After ",
     "Stop each recording a fixed duration after it starts"},
    {"lineEdit_AutoStopTime", "QLineEdit", Fixed(40, 20), Fixed(40, 20), "0", "Auto-Stop Timer"},
    {"comboBox_AutoStopUnits", "QComboBox", Fixed(65, 21), Fixed(65, 21), "sec|min|hrs|days", "Auto-Stop Timer Units"},
    {"checkBox_disableStopAfterReset", "QCheckBox", kNoMin, kNoMax, "Disable 'Stop After' upon Corvane restart",
     "Save an instrument config file each time a data recording starts"},
    {"checkBox_AutoSegEnable", "QCheckBox", kNoMin, kNoMax, "Segment Recording Every", nullptr},
    {"lineEdit_AutoSegSize", "QLineEdit", Fixed(45, 20), Fixed(45, 20), "12.45", nullptr},
    {"comboBox_AutoSegUnits", "QComboBox", Fixed(65, 21), Fixed(65, 21), "MB|Min|Hrs|Days", nullptr},
    {"checkBox_sychroVideoFile", "QCheckBox", kNoMin, kNoMax, "Synchronize Video File Segments", nullptr},
    {"widget_EDF", "QWidget", QSize(0, 50), kNoMax, nullptr, nullptr},
    {"radioButton_RoundEDF", "QRadioButton", kNoMin, kNoMax, "Round EDF+ Analog Data to 16 Bit Integer",
     "Round analog floating point data to nearest integer"},
    {"radioButton_PrefilterEDF", "QRadioButton", kNoMin, kNoMax, "Use EDF+ Analog Prefiltering",
     "Use logarithmic transformation formula: \"sign*LN[sign*(physical dimension)/(Ymin)]/(a)\""},
    {"labelEdfA", "QLabel", kNoMin, kNoMax, "a:", nullptr},
    {"lineEdit_EDFValueA", "QLineEdit", kNoMin, kNoMax, "", nullptr},
    {"label_EDFYMin", "QLabel", kNoMin, kNoMax, "Ymin:", nullptr},
    {"lineEdit_EDFValueYMin", "QLineEdit", kNoMin, kNoMax, "", nullptr},
    {"widget_DigTrigOpts", "QWidget", QSize(0, 32), kNoMax, nullptr, nullptr},
    {"widget_DigTrigTitleBar", "QWidget", QSize(0, 24), QSize(MAX, 24), nullptr, nullptr},
    {"label_7", "QLabel", kNoMin, kNoMax, "Digital Triggering:", nullptr},
    {"label_DigTrigUiTgl", "QLabel", kNoMin, kNoMax, kDigTrigToggle, "Click to show/hide triggering options"},
    {"widget_DigTrigUiBox", "QWidget", kNoMin, kNoMax, nullptr, nullptr},
    {"groupBox_Stats", "QGroupBox", kNoMin, QSize(225, MAX), "", nullptr},
    {"label_StatusTitle", "QLabel", kNoMin, QSize(MAX, 19), "Recording Status:", nullptr},
    {"widget_Stats", "QWidget", QSize(210, 0), QSize(210, MAX), nullptr, nullptr},
    {"label_ElapsedTimeLabel", "QLabel", kNoMin, kNoMax, "Elapsed Time:", nullptr},
    {"label_ElapsedTime", "QLabel", kNoMin, kNoMax, "00:00:00:00", "dd:hh:mm:ss"},
    {"label_DataSizeLabel", "QLabel", kNoMin, kNoMax, "Recording Size:", nullptr},
    {"label_DataSize", "QLabel", kNoMin, kNoMax, "21.7 (MB)", nullptr},
    {"label_RemDiskLabel", "QLabel", kNoMin, kNoMax, "Disk Remaining:", nullptr},
    {"label_RemDisk", "QLabel", kNoMin, kNoMax, "105.43 (GB)", nullptr},
    {"label_RemTimeLabel", "QLabel", kNoMin, kNoMax, "Disk Fill Time:", nullptr},
    {"label_RemTime", "QLabel", kNoMin, kNoMax, "00:00:00:00", "dd:hh:mm:ss"},
    {"widget_AutoSegStatusOuterBox", "QWidget", QSize(0, 75), QSize(MAX, 75), nullptr, nullptr},
    {"label_3", "QLabel", kNoMin, kNoMax, "Recording Segment:", nullptr},
    {"label_SegCnt", "QLabel", kNoMin, kNoMax, "5", nullptr},
    {"widget_SegStats", "QWidget", Fixed(185, 40), Fixed(185, 40), nullptr, nullptr},
    {"label_SegTimeLbl", "QLabel", kNoMin, kNoMax, "Elapsed Time:", nullptr},
    {"label_SegTime", "QLabel", kNoMin, kNoMax, "00:00:00:00", "dd:hh:mm:ss"},
    {"label_SegSizeLbl", "QLabel", kNoMin, kNoMax, "Segment Size:", nullptr},
    {"label_SegSize", "QLabel", kNoMin, kNoMax, "21.7 (MB)", nullptr},
    {"label_11", "QLabel", kNoMin, kNoMax, "Current Files", nullptr},
    {"label_CurFileCnt", "QLabel", kNoMin, kNoMax, "(4):", nullptr},
    {"label_26", "QLabel", kNoMin, kNoMax, "datafile0004.ns2", nullptr},
    {"label_27", "QLabel", kNoMin, kNoMax, "datafile0004.ns5", nullptr},
    {"label_24", "QLabel", kNoMin, kNoMax, "datafile0004.nev", nullptr},
    {"label_30", "QLabel", kNoMin, kNoMax, "datafile0004.wfg", nullptr},
    {"label_6", "QLabel", kNoMin, kNoMax, "Recent Files", nullptr},
    {"label_RecentFileCnt", "QLabel", kNoMin, kNoMax, "(12):", nullptr},
    {"btn_ClearPrevFileList", "QPushButton", Fixed(45, 16), Fixed(45, 16), "Clear", nullptr},
    {"list_PrevFiles", "QListWidget", kNoMin, kNoMax, nullptr, nullptr},
    {"label_CtrlsWarning", "QLabel", kNoMin, kNoMax, "TextLabel", nullptr},
    {"btn_Start", "QPushButton", Fixed(60, 60), Fixed(60, 60), "", "Start Recording"},
    {"btn_TglPaused", "QPushButton", Fixed(60, 60), Fixed(60, 60), "", "Pause Recording"},
    {"btn_Stop", "QPushButton", Fixed(60, 60), Fixed(60, 60), "", "Stop Recording"},
    {"widget_RemoteCtrl_2", "QWidget", QSize(0, 20), QSize(MAX, 13), nullptr, nullptr},
    {"checkBox_muteHwErrorSound", "QCheckBox", QSize(0, 22), QSize(MAX, 15), "Disable Corvane Sounds While Recording",
     "Allows to mute the sounds caused by hardware errors that will occur during recording."},
    {"widget_RemoteCtrl", "QWidget", QSize(0, 20), QSize(MAX, 13), nullptr, nullptr},
    {"checkBox_RemoteCtrlEnable", "QCheckBox", QSize(0, 22), QSize(MAX, 15), "Enable Remote Control",
     "Allow other entities on the instrumen network to remotely control recording"},
    {"horizontalWidget", "QWidget", QSize(0, 28), QSize(MAX, 28), nullptr, nullptr},
    {"checkBox_EnableNotifications", "QCheckBox", QSize(0, 15), QSize(MAX, 28), "Enable Notifications", nullptr},
    {"checkBox_PlayTone", "QCheckBox", QSize(0, 15), kNoMax, "Play Start/Stop Tone", nullptr},
    {"label_15", "QLabel", kNoMin, kNoMax, "Recording Synchronization", nullptr},
    {"label_14", "QLabel", kNoMin, kNoMax, "Corvane-Corvane Subnet", nullptr},
    {"lineEdit_SyncIP4A", "QLineEdit", kNoMin, kNoMax, "192", nullptr},
    {"label_4", "QLabel", kNoMin, kNoMax, ".", nullptr},
    {"lineEdit_SyncIP4B", "QLineEdit", kNoMin, kNoMax, "168", nullptr},
    {"label_13", "QLabel", kNoMin, kNoMax, ".", nullptr},
    {"lineEdit_SyncIP4C", "QLineEdit", kNoMin, kNoMax, "43", nullptr},
    {"btn_SetSyncSubnet", "QPushButton", Fixed(30, 18), Fixed(30, 18), "Set", nullptr},
    {"label_SyncIP4", "QLabel", kNoMin, kNoMax, "Not Set", nullptr},
    {"label_SyncMsg", "QLabel", kNoMin, kNoMax, "Error Message", nullptr},
    {"checkBox_EnableSync", "QCheckBox", kNoMin, kNoMax, "Enable Recording Sync", nullptr},
    {"line_13", "QFrame", QSize(0, 1), QSize(MAX, 1), nullptr, nullptr},
    {"line_16", "QFrame", QSize(0, 1), QSize(MAX, 1), nullptr, nullptr},
    {"line_18", "QFrame", QSize(0, 1), QSize(MAX, 1), nullptr, nullptr},
    {"line_19", "QFrame", QSize(0, 1), QSize(MAX, 1), nullptr, nullptr},
    {"line_20", "QFrame", QSize(0, 1), QSize(MAX, 1), nullptr, nullptr},
    {"line_21", "QFrame", QSize(0, 1), QSize(MAX, 1), nullptr, nullptr},
    {"line_22", "QFrame", QSize(0, 1), QSize(MAX, 1), nullptr, nullptr},
};

class PanelForm : public ::testing::Test
{
protected:
    PanelForm() { ui.setupUi(&top); }
    template <typename T>
    T* Find(const char* name) const
    {
        return top.findChild<T*>(QString::fromLatin1(name));
    }
    QWidget top;
    Ui_FileSaveUI ui;
};

using PanelFormRow = FormRows<Ui_FileSaveUI>;

TEST_P(PanelFormRow, NameClassSizeAndTexts)
{
    CheckRow(top, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Widgets, PanelFormRow, ::testing::ValuesIn(kPanelRows),
                         [](const ::testing::TestParamInfo<FormRow>& info) { return RowName(info.param.name); });

TEST_F(PanelForm, TopWidgetAndInitialStates)
{
    EXPECT_EQ(top.objectName(), "FileSaveUI");
    EXPECT_EQ(top.size(), QSize(1261, 941));
    EXPECT_EQ(top.windowTitle(), "Form");
    ASSERT_TRUE(top.layout());
    EXPECT_EQ(top.layout()->objectName(), "horizontalLayout");
    EXPECT_EQ(top.layout()->count(), 1);
    EXPECT_EQ(top.layout()->itemAt(0)->widget(), ui.widget_SettingsForm);

    // Every check box and radio button unchecked; every control enabled and
    // visible but the synchronisation switch.
    top.show();
    for (QWidget* w : FormWidgets(&top)) {
        SCOPED_TRACE(w->objectName().toStdString());
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            EXPECT_FALSE(b->isChecked());
        }
        EXPECT_EQ(w->isEnabled(), w != ui.checkBox_EnableSync);
        EXPECT_TRUE(w->isVisibleTo(&top));
        EXPECT_FALSE(w->objectName().isEmpty());
    }
    for (QLayout* l : top.findChildren<QLayout*>()) {
        if (l->parentWidget() == &top || FormWidgets(&top).contains(l->parentWidget())) {
            EXPECT_FALSE(l->objectName().isEmpty()) << l->parentWidget()->objectName().toStdString();
        }
    }

    // The two EDF+ choices exclude each other through their shared parent.
    ui.radioButton_RoundEDF->click();
    ui.radioButton_PrefilterEDF->click();
    EXPECT_FALSE(ui.radioButton_RoundEDF->isChecked());
    EXPECT_TRUE(ui.radioButton_PrefilterEDF->isChecked());

    for (const char* name : {"line_13", "line_16", "line_18", "line_19", "line_20", "line_21", "line_22"}) {
        auto* line = Find<QFrame>(name);
        EXPECT_EQ(line->frameShape(), QFrame::HLine) << name;
        EXPECT_EQ(line->frameShadow(), QFrame::Plain) << name;
    }
    EXPECT_EQ(ui.line_16->styleSheet(), "border: 0px;");
    EXPECT_EQ(ui.line_19->styleSheet(), "border: 0px;");
    EXPECT_EQ(ui.btn_Start->iconSize(), QSize(35, 35));
    EXPECT_FALSE(ui.btn_Start->icon().isNull());
    EXPECT_EQ(ui.btn_Browse->iconSize(), QSize(20, 20));
    EXPECT_FALSE(ui.btn_Browse->icon().isNull());
    EXPECT_FALSE(ui.comboBox_Format->hasFrame());
    EXPECT_EQ(ui.text_Comnts->frameShape(), QFrame::Panel);
}

TEST_F(PanelForm, RecentFilesListsItsSamplesAndTakesNoSelection)
{
    QListWidget* list = ui.list_PrevFiles;
    ASSERT_EQ(list->count(), 25);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(list->item(i)->text(), "datafile0001.ns2");
    EXPECT_EQ(list->item(14)->text(), "datafile0001.ns5");
    EXPECT_EQ(list->item(17)->text(), "datafile0002.ns2");
    EXPECT_EQ(list->item(24)->text(), "datafile0003.wfg");
    EXPECT_FALSE(list->isSortingEnabled());
    EXPECT_TRUE(list->alternatingRowColors());
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::NoSelection);

    top.show();
    for (int row : {0, 14, 24}) {
        QListWidgetItem* item = list->item(row);
        list->scrollToItem(item);
        const QPoint at = list->visualItemRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_TRUE(list->selectedItems().isEmpty()) << row;
        EXPECT_TRUE(list->findChildren<QLineEdit*>().isEmpty()) << row;  // no editor opened
    }
}

TEST_F(PanelForm, NumberFieldsRefuseASixthCharacter)
{
    top.show();
    for (QLineEdit* field : {ui.lineEdit_AutoIncrNo, ui.lineEdit_AutoStopTime}) {
        field->clear();
        QTest::keyClicks(field, "123456");
        EXPECT_EQ(field->text(), "12345") << field->objectName().toStdString();
    }
}

TEST_F(PanelForm, MarkedStyleSheetsSplitInThreeParts)
{
    const struct
    {
        QWidget* widget;
        const char* middle;
    } sheets[] = {
        {ui.widget_MultiOpxSync, "\n\tbackground-color: rgb(40,160,40);\n\tborder: 1px solid rgb(100,100,100);\n"},
        {ui.widget_SyncAddress,
         "\n\tborder-bottom: 1px solid rgb(100,100,100);\n\tborder-top: 1px solid rgb(100,100,100);\n"},
        {ui.widget_SyncIP4, "\n\tborder-top: 1px solid rgb(100,100,100);\n"},
    };
    for (const auto& s : sheets) {
        const QStringList parts = s.widget->styleSheet().split(QStringLiteral("/*TOKEN*/"));
        ASSERT_EQ(parts.size(), 3) << s.widget->objectName().toStdString();
        EXPECT_EQ(parts[1], QString::fromLatin1(s.middle));
    }
    EXPECT_EQ(ui.widget_MultiOpxSync->styleSheet(),
              "\tQWidget#widget_MultiOpxSync\n{\n/*TOKEN*/\n\tbackground-color: rgb(40,160,40);\n"
              "\tborder: 1px solid rgb(100,100,100);\n/*TOKEN*/\n\tborder-radius: 6px;\n\n}\n\nQLineEdit\n{\n"
              "\tfont-size: 10px;\n\tborder: 1px solid rgb(150,150,150);\n\tborder-radius: 3px;\n}");
    EXPECT_EQ(ui.widget_SyncIP4->styleSheet(),
              "QWidget#widget_RecSyncIP4\n{\n/*TOKEN*/\n\tborder-top: 1px solid rgb(100,100,100);\n/*TOKEN*/\n}");
}

TEST_F(PanelForm, EdfOptionsKeepTheirRectangleWhateverThePanelSize)
{
    top.show();
    for (QSize s : {QSize(1261, 941), QSize(1800, 1200), QSize(700, 900)}) {
        top.resize(s);
        QTest::qWait(0);
        EXPECT_EQ(ui.layoutWidget->geometry(), QRect(0, 0, 530, 63)) << s.width();
    }
}

// ---- The digital trigger form --------------------------------------------------

const FormRow kTriggerRows[] = {
    {"widget_7", "QWidget", kNoMin, kNoMax, nullptr, nullptr},
    {"label_StartTrigger", "QLabel", kNoMin, kNoMax, "Start:", nullptr},
    {"label_StopTrigger", "QLabel", kNoMin, kNoMax, "Stop:", nullptr},
    {"label_PauseTrigger", "QLabel", kNoMin, kNoMax, "Pause:", nullptr},
    {"label_UnpauseTrigger", "QLabel", kNoMin, kNoMax, "Unpause:", nullptr},
    {"widget_StartTriggerInputContainer", "QWidget", kNoMin, kNoMax, nullptr, nullptr},
    {"comboBox_StartTriggerInput", "QComboBox", Fixed(95, 22), Fixed(95, 22),
     "None|SMA 1|SMA 2|SMA 3|SMA 4|Parallel (16bit)", nullptr},
    {"widget_StartTriggerSMAChangeSelector", "QWidget", kNoMin, kNoMax, nullptr, nullptr},
    {"label_StartTriggerSMAChangeSelector", "QLabel", QSize(0, 9), QSize(MAX, 9), "transition", nullptr},
    {"comboBox_StartTriggerSMAChangeSelector", "QComboBox", Fixed(55, 22), Fixed(55, 22), "hi-lo|lo-hi", nullptr},
    {"label_StartTriggerParallelMask", "QLabel", Fixed(50, 9), Fixed(50, 9), "mask (hex)", nullptr},
    {"lineEdit_StartTriggerParallelMask", "QLineEdit", Fixed(50, 22), Fixed(50, 22), "0xFFFF", nullptr},
    {"label_StartTriggerParallelCompare", "QLabel", Fixed(50, 9), Fixed(50, 9), "value (hex)", nullptr},
    {"lineEdit_StartTriggerParallelCompare", "QLineEdit", Fixed(50, 22), Fixed(50, 22), "0x0000", nullptr},
};

class TriggerForm : public ::testing::Test
{
protected:
    TriggerForm() { ui.setupUi(&top); }
    QWidget top;
    Ui_QSDigitalInputTriggerUI ui;
};

using TriggerFormRow = FormRows<Ui_QSDigitalInputTriggerUI>;

TEST_P(TriggerFormRow, NameClassSizeAndTexts)
{
    CheckRow(top, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Widgets, TriggerFormRow, ::testing::ValuesIn(kTriggerRows),
                         [](const ::testing::TestParamInfo<FormRow>& info) { return RowName(info.param.name); });

TEST_F(TriggerForm, FourAlikeRowsKeepTheirHeightAndSitAtTheBottom)
{
    EXPECT_EQ(top.objectName(), "QSDigitalInputTriggerUI");
    EXPECT_EQ(top.windowTitle(), "Form");
    EXPECT_EQ(top.minimumHeight(), 152);
    EXPECT_EQ(top.maximumHeight(), 152);
    top.show();
    for (int width : {320, 200, 900}) {
        top.resize(width, 400);
        EXPECT_EQ(top.height(), 152) << width;
    }

    // Replacing the action word of a Start name gives the same control of
    // the other rows, alike but for the row's own label.
    const QStringList startNames = {"label_StartTrigger", "widget_StartTriggerInputContainer",
                                    "comboBox_StartTriggerInput", "widget_StartTriggerSMAChangeSelector",
                                    "label_StartTriggerSMAChangeSelector", "comboBox_StartTriggerSMAChangeSelector",
                                    "label_StartTriggerParallelMask", "lineEdit_StartTriggerParallelMask",
                                    "label_StartTriggerParallelCompare", "lineEdit_StartTriggerParallelCompare"};
    auto* grid = qobject_cast<QGridLayout*>(ui.widget_7->layout());
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->rowCount(), 4);
    EXPECT_EQ(grid->columnCount(), 3);
    for (const char* action : {"Stop", "Pause", "Unpause"}) {
        for (const QString& startName : startNames) {
            const QString name = QString(startName).replace("Start", action);
            QWidget* start = top.findChild<QWidget*>(startName);
            QWidget* other = top.findChild<QWidget*>(name);
            ASSERT_TRUE(start && other) << name.toStdString();
            EXPECT_STREQ(other->metaObject()->className(), start->metaObject()->className());
            EXPECT_EQ(other->minimumSize(), start->minimumSize()) << name.toStdString();
            EXPECT_EQ(other->maximumSize(), start->maximumSize()) << name.toStdString();
            if (startName != "label_StartTrigger") {
                EXPECT_EQ(TextOf(other), TextOf(start)) << name.toStdString();
            }
        }
    }
    // Label, selectors and fields at the bottom of their cells, each under
    // an expanding spacer.
    for (QWidget* w : {static_cast<QWidget*>(ui.label_UnpauseTrigger), static_cast<QWidget*>(ui.comboBox_PauseTriggerInput),
                       static_cast<QWidget*>(ui.comboBox_StopTriggerSMAChangeSelector),
                       static_cast<QWidget*>(ui.lineEdit_StartTriggerParallelCompare)}) {
        auto* box = qobject_cast<QBoxLayout*>(w->parentWidget()->layout());
        QLayout* holder = box;
        int at = box ? box->indexOf(w) : -1;
        if (at < 0) {
            // The mask and value fields sit in a sub-layout of their group.
            for (QLayout* l : w->parentWidget()->findChildren<QLayout*>()) {
                if (l->indexOf(w) >= 0) {
                    holder = l;
                    at = l->indexOf(w);
                }
            }
        }
        ASSERT_GE(at, 0) << w->objectName().toStdString();
        EXPECT_EQ(at, holder->count() - 1) << w->objectName().toStdString();
        QSpacerItem* spacer = holder->itemAt(0)->spacerItem();
        ASSERT_TRUE(spacer) << w->objectName().toStdString();
        EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    }
}

} // namespace
