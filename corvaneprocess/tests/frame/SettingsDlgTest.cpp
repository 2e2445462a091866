// The settings dialog built from setting descriptions: the editor each
// description gets, the order of groups and rows, the one warning for a
// key the settings do not hold, and every edit stored at once with one
// change signal.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include "CorvaneException.h"
#include "LogCapture.h"
#include "SettingsDlg.h"
#include "VexaCatalogFixture.h"
#include "VexaLogger.h"

namespace {

// Builds a SettingsDlg from descriptions and a temporary ini file, operates its controls as a user
// would, and compares what the settings then hold. A test first stores values and calls Add, then
// calls Make, because the dialog creates its rows while it is constructed. Controls are found
// again through their "key" property, which ties an editor to the setting it writes. The two tests
// at the end need no fixture: one has the constructor refuse a null cache, the other copies a
// description.
class SettingsDialog : public ::testing::Test
{
protected:
    // A file in a temporary directory keeps the tests away from the user's real settings and gives
    // each test an empty store.
    void SetUp() override
    {
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("app.ini")), QSettings::IniFormat);
    }
    // The dialog gets pointers to the fixture's catalog and settings, so it must not outlive the
    // test. Callers keep it in a local variable, which is gone before the fixture's members are.
    std::unique_ptr<SettingsDlg> Make()
    {
        return std::make_unique<SettingsDlg>(&fixture, settings.get(), descs, dialogMap, QStringLiteral("Title"));
    }
    // Null means that no widget carries the key, which the tests read as "no row". When two
    // controls share a key this finds just the first, so the test for that case collects the combo
    // boxes itself.
    QWidget* Control(SettingsDlg& dlg, const QString& key)
    {
        for (QWidget* w : dlg.findChildren<QWidget*>())
            if (w->property("key").toString() == key)
                return w;
        return nullptr;
    }
    void Add(const QString& group, const QString& key, const QString& type, QList<QVariant> values = {},
             QStringList labels = {})
    {
        // A multimap keeps several descriptions under one group and iterates equal keys from the
        // newest to the oldest, which is where the row order of the dialog comes from. Values and
        // labels belong together by index.
        descs.insert(group, SettingDesc(key, key + QStringLiteral(" label"), type, values, labels));
    }

    VexaCatalogFixture fixture;
    // Declared before the settings so that it is destroyed after them: QSettings writes pending
    // changes in its destructor and needs the directory to be there still.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    QMultiMap<QString, SettingDesc> descs;
    QMap<QString, QVariant> dialogMap;
};

TEST_F(SettingsDialog, EditorByTypeAndValueList)
{
    struct Row
    {
        const char* key;
        const char* type;
        QList<QVariant> values;
        QVariant stored;
        const char* editor;  // class, or null for no row
        int index;           // combo box: current index
    };
    const QStringList three = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // A switch needs no value list, while a combo box appears for int and uint with several
    // values. A single value, a double or a text gives no row. The index is the position of the
    // stored value, so 20 in {10, 20, 30} gives 1, the text "2" matches the number 2, and 9 in {1,
    // 2, 3} selects nothing, which is -1.
    const Row rows[] = {
        {"switch", "bool", {}, true, "QCheckBox", -1},
        {"switch off", "bool", {}, false, "QCheckBox", -1},
        {"choice", "int", {10, 20, 30}, 20, "QComboBox", 1},
        {"unsigned choice", "uint", {1u, 2u, 3u}, 3u, "QComboBox", 2},
        {"choice from text", "int", {1, 2, 3}, QStringLiteral("2"), "QComboBox", 1},
        {"value not allowed", "int", {1, 2, 3}, 9, "QComboBox", -1},
        {"one value", "int", {1}, 1, nullptr, -1},
        {"double", "double", {1.0, 2.0}, 1.0, nullptr, -1},
        {"text", "QString", {}, QStringLiteral("x"), nullptr, -1},
    };
    for (const Row& r : rows) {
        const QString key = QString::fromLatin1(r.key);
        settings->setValue(key, r.stored);
        // Cuts the labels to the number of values, so a row with one value has one label and a
        // switch has none.
        Add(QStringLiteral("G"), key, QString::fromLatin1(r.type), r.values, three.mid(0, r.values.size()));
    }
    // Writes the file before the second QSettings object reads it. The ini format stores text, so
    // numbers and switches come back as strings and the dialog has to convert them.
    settings->sync();
    // Read back from the file, as a program finds its settings.
    settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("app.ini")), QSettings::IniFormat);
    auto dlg = Make();
    for (const Row& r : rows) {
        QWidget* c = Control(*dlg, QString::fromLatin1(r.key));
        // A description without an editor must leave no control behind; the checks below would
        // dereference null.
        if (!r.editor) {
            EXPECT_EQ(c, nullptr) << r.key;
            continue;
        }
        ASSERT_NE(c, nullptr) << r.key;
        EXPECT_STREQ(c->metaObject()->className(), r.editor) << r.key;
        if (auto* box = qobject_cast<QCheckBox*>(c)) {
            EXPECT_EQ(box->isChecked(), r.stored.toBool()) << r.key;
        }
        if (auto* combo = qobject_cast<QComboBox*>(c)) {
            EXPECT_EQ(combo->currentIndex(), r.index) << r.key;
            // The rows that expect a combo box all list three values, including the one whose
            // stored value is not among them: that value is not added to the choices.
            EXPECT_EQ(combo->count(), 3) << r.key;
        }
    }
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Title"));
}

TEST_F(SettingsDialog, MissingKeyGivesOneWarningAndNoRow)
{
    settings->setValue(QStringLiteral("present"), true);
    Add(QStringLiteral("G"), QStringLiteral("present"), QStringLiteral("bool"));
    Add(QStringLiteral("G"), QStringLiteral("absent"), QStringLiteral("bool"));
    VexaLogger::SetThreshold(VexaLogger::LOG_WARNING);
    // The capture has to exist before the dialog is made, since the warning is logged during
    // construction.
    LogCapture log;
    auto dlg = Make();
    EXPECT_EQ(log.Count("Could not find [absent] in the list of application settings"), 1);
    EXPECT_EQ(log.Count("Could not find [present]"), 0);
    EXPECT_EQ(Control(*dlg, QStringLiteral("absent")), nullptr);
    EXPECT_NE(Control(*dlg, QStringLiteral("present")), nullptr);
}

TEST_F(SettingsDialog, EachEditIsStoredWithOneChangeSignal)
{
    settings->setValue(QStringLiteral("on"), false);
    // Deliberately outside the list {100, 200}: the combo box starts with no selection, and a
    // dialog that wrote its choices back on opening would change the 9.
    settings->setValue(QStringLiteral("rate"), 9);
    Add(QStringLiteral("G"), QStringLiteral("on"), QStringLiteral("bool"));
    Add(QStringLiteral("G"), QStringLiteral("rate"), QStringLiteral("int"), {100, 200},
        {QStringLiteral("slow"), QStringLiteral("fast")});
    auto dlg = Make();
    // The count runs on through the whole test: 1 and 2 come from the check box, 3 and 4 from the
    // combo box.
    QSignalSpy changed(dlg.get(), &SettingsDlg::SettingChanged);
    // Building the dialog stored nothing.
    EXPECT_EQ(settings->value(QStringLiteral("rate")).toInt(), 9);
    EXPECT_EQ(changed.count(), 0);

    auto* box = qobject_cast<QCheckBox*>(Control(*dlg, QStringLiteral("on")));
    ASSERT_NE(box, nullptr);
    box->click();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(settings->value(QStringLiteral("on")), QVariant(true));
    box->click();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(settings->value(QStringLiteral("on")), QVariant(false));

    auto* combo = qobject_cast<QComboBox*>(Control(*dlg, QStringLiteral("rate")));
    ASSERT_NE(combo, nullptr);
    // Goes from no selection to the second entry. What is stored is the value at that index, 200,
    // and not the index or the label "fast".
    combo->setCurrentIndex(1);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(settings->value(QStringLiteral("rate")), QVariant(200));
    combo->setCurrentIndex(1);  // already current: nothing
    EXPECT_EQ(changed.count(), 3);
    combo->setCurrentIndex(0);
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(settings->value(QStringLiteral("rate")), QVariant(100));
}

TEST_F(SettingsDialog, GroupsAscendingAndRowsNewestFirst)
{
    // The key "gone" is left out on purpose, so its group has a description but no row.
    for (const char* k : {"z1", "a1", "a2"})
        settings->setValue(QString::fromLatin1(k), true);
    // Zeta is added first and still comes last, because the map sorts by group name. Within Alpha,
    // a2 was added after a1 and comes before it.
    Add(QStringLiteral("Zeta"), QStringLiteral("z1"), QStringLiteral("bool"));
    Add(QStringLiteral("Alpha"), QStringLiteral("a1"), QStringLiteral("bool"));
    Add(QStringLiteral("Alpha"), QStringLiteral("a2"), QStringLiteral("bool"));
    Add(QStringLiteral("Empty"), QStringLiteral("gone"), QStringLiteral("bool"));
    auto dlg = Make();
    QStringList texts;
    for (QLabel* l : dlg->findChildren<QLabel*>())
        texts << l->text();
    // Headings and labels in creation order: each group's heading, then its rows.
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Alpha"), QStringLiteral("a2 label"), QStringLiteral("a1 label"),
                                  QStringLiteral("Empty"), QStringLiteral("Zeta"), QStringLiteral("z1 label")}));
}

TEST_F(SettingsDialog, EmptyMapGivesOnlyTheCloseButton)
{
    auto dlg = Make();
    EXPECT_TRUE(dlg->findChildren<QLabel*>().isEmpty());
    const QList<QPushButton*> buttons = dlg->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Close"));
    EXPECT_TRUE(dlg->Settings().isEmpty());
    // Without showing the dialog first, the final check would hold even if the button did nothing.
    dlg->show();
    buttons[0]->click();
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(SettingsDialog, SameKeyTwiceGivesTwoControlsWritingIt)
{
    settings->setValue(QStringLiteral("k"), 1);
    // Both groups describe the key "k", with different values at the same index: 2 in group A and
    // 6 in group B.
    Add(QStringLiteral("A"), QStringLiteral("k"), QStringLiteral("int"), {1, 2}, {QStringLiteral("1"), QStringLiteral("2")});
    Add(QStringLiteral("B"), QStringLiteral("k"), QStringLiteral("int"), {5, 6}, {QStringLiteral("5"), QStringLiteral("6")});
    auto dlg = Make();
    QList<QComboBox*> combos = dlg->findChildren<QComboBox*>();
    ASSERT_EQ(combos.size(), 2);
    // Picks index 1 in the first combo box, where group A lists 2. The value is looked up by key,
    // and group B has replaced the description for "k", so 6 is stored.
    combos[0]->setCurrentIndex(1);
    // The description processed last (group B) decides what is stored.
    EXPECT_EQ(settings->value(QStringLiteral("k")), QVariant(6));
}

TEST(SettingsDialogCache, NullCacheIsRefused)
{
    QMultiMap<QString, SettingDesc> descs;
    QMap<QString, QVariant> map;
    // The refusal comes from the constructor itself, so no half-built dialog is left to clean up.
    EXPECT_THROW(SettingsDlg(nullptr, nullptr, descs, map, QString()), CorvaneException);
}

TEST(SettingDescValue, CopiesAllFiveFields)
{
    const SettingDesc a(QStringLiteral("k"), QStringLiteral("l"), QStringLiteral("int"), {1, 2},
                        {QStringLiteral("x"), QStringLiteral("y")});
    SettingDesc b;
    EXPECT_TRUE(b.mKey.isEmpty() && b.mValues.isEmpty());
    // The values pass through the assignment into b and then the copy constructor into c. Checking
    // c alone covers both, since a field lost in either step would be missing there.
    b = a;
    const SettingDesc c(b);
    EXPECT_EQ(c.mKey, QStringLiteral("k"));
    EXPECT_EQ(c.mLabel, QStringLiteral("l"));
    EXPECT_EQ(c.mTypeName, QStringLiteral("int"));
    EXPECT_EQ(c.mValues, (QList<QVariant>{1, 2}));
    EXPECT_EQ(c.mValueLabels, (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
}

} // namespace
