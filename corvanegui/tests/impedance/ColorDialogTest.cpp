// The colour-zone dialog over a record, with a scripted prompt: its frame,
// entries and their refusals, the slider, the midpoint repair, Restore
// Defaults, OK, Cancel and Escape, as a user drives them.
#include "CorvaneScriptedPrompt.h"
#include "ImpedanceColorDialog.h"
#include "Screenshot.h"
#include "TestUtil.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using ImpedanceColor::ZoneSettings;

// Drives a colour-zone dialog through its child widgets and checks three things after each step:
// the record it edits, what the widgets show, and which signals it sent. The fixture owns that
// record, the dialog and a log of signal names. Edits appear in the record's current set at once,
// while its saved set changes only on OK. Tests open the dialog through the fixture, act on it by
// typing, clicking or sending keys, then compare whole zone sets and the exact signal list. Entry
// rules run as a parameter table, and the remaining tests cover the slider, repair and the ways of
// closing.
ZoneSettings Zones(qint32 green, qint32 yellow, qint32 red, qint32 black, bool override_ = false, bool enable = true)
{
    ZoneSettings z;
    z.greenZone = green;
    z.yellowZone = yellow;
    z.redZone = red;
    z.blackZone = black;
    z.overrideColor = override_;
    z.enableColorization = enable;
    return z;
}

// Compact form of a zone set for failure messages. The standard set with both flags at their
// defaults reads "g0 y50 r100 k1000 o0 e1".
std::string Str(const ZoneSettings& z)
{
    return QStringLiteral("g%1 y%2 r%3 k%4 o%5 e%6")
        .arg(z.greenZone)
        .arg(z.yellowZone)
        .arg(z.redZone)
        .arg(z.blackZone)
        .arg(z.overrideColor)
        .arg(z.enableColorization)
        .toStdString();
}

// Each test gets a fresh fixture, so record, prompt and signal log start anew. Member order
// matters: members are destroyed in reverse, so the dialog goes before the record it writes to,
// and the scope goes before the prompt it points at.
class ColorDialog : public ::testing::Test
{
protected:
    // The record as the owner fills it: factory defaults, saved from the
    // settings, current a copy of saved.
    void Open(const ZoneSettings& saved = Zones(0, 50, 100, 1000))
    {
        mData.saved = saved;
        mData.current = saved;
        // The dialog works on mData itself rather than on a copy, which is why tests can read its
        // edits straight from mData.current.
        mDialog = std::make_unique<ImpedanceColorDialog>(nullptr, mData);
        mSignals.clear();
        // Connected only after construction, so anything emitted by the constructor is not logged.
        // Both signals go into one list, which lets a test check their order as well as their
        // number.
        QObject::connect(mDialog.get(), &ImpedanceColorDialog::ColorUpdatedSignal,
                         [this] { mSignals << QStringLiteral("color"); });
        QObject::connect(mDialog.get(), &ImpedanceColorDialog::DialogExited,
                         [this] { mSignals << QStringLiteral("exited"); });
    }
    // Shown, with the settle timer's update done and nothing recorded.
    void OpenShown(const ZoneSettings& saved = Zones(0, 50, 100, 1000))
    {
        Open(saved);
        mDialog->show();
        // The first logged signal marks the opening update as done. Clearing the log afterwards
        // means that later exact comparisons see only what the test itself caused.
        ASSERT_TRUE(TestUtil::WaitUntil([this] { return !mSignals.isEmpty(); }, 2000));
        mSignals.clear();
    }
    // Looks a child up by object name and type. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value; after a failed lookup the result is null.
    template <typename T>
    T* Child(const char* name) const
    {
        T* w = mDialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    // The zone name is the suffix of the object name, so "green" finds "lineEdit_green". The same
    // short names select the field in the entry table.
    QLineEdit* Field(const char* zone) const { return Child<QLineEdit>(QByteArray("lineEdit_") + zone); }
    // What a user does: select the field's text, type, press Enter.
    void Type(const char* zone, const QString& text)
    {
        QLineEdit* field = Field(zone);
        field->setFocus();
        // With the old text selected, the typed digits replace it instead of being added to it.
        field->selectAll();
        QTest::keyClicks(field, text);
        // Return makes the line edit report editingFinished, the point at which the dialog takes
        // or refuses the entry.
        QTest::keyClick(field, Qt::Key_Return);
    }
    QPushButton* Button(QDialogButtonBox::StandardButton which) const
    {
        return Child<QDialogButtonBox>("buttonBox")->button(which);
    }

    CorvaneScriptedPrompt mPrompt;
    CorvaneScriptedPrompt::Scope mScope{&mPrompt};
    ImpedanceColor::MapColorData mData;
    std::unique_ptr<ImpedanceColorDialog> mDialog;
    QStringList mSignals;
};

TEST_F(ColorDialog, FrameFieldsAndButtons)
{
    OpenShown(Zones(5, 60, 200, 900, true, false));
    EXPECT_EQ(mDialog->windowTitle(), QStringLiteral("Impedance Colorization"));
    // Compared for equality, so an extra hint such as a close button would fail here.
    EXPECT_EQ(mDialog->windowFlags(), Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    EXPECT_EQ(mDialog->size(), QSize(556, 279));
    EXPECT_EQ(mDialog->minimumSize(), QSize(556, 279));
    EXPECT_EQ(mDialog->maximumSize(), QSize(556, 279));
    EXPECT_FALSE(mDialog->isModal());

    EXPECT_EQ(Field("green")->text(), QStringLiteral("5"));
    EXPECT_EQ(Field("yellow")->text(), QStringLiteral("60"));
    EXPECT_EQ(Field("red")->text(), QStringLiteral("200"));
    EXPECT_EQ(Field("black")->text(), QStringLiteral("900"));
    EXPECT_EQ(Field("green")->styleSheet(), QStringLiteral("border: 2px solid #00FF00"));
    EXPECT_EQ(Field("black")->styleSheet(), QStringLiteral("border: 2px solid #000000"));
    // Only the part before the semicolon is compared, because Qt may append the blank character
    // after it. In this mask 9 demands a digit and each 0 allows one more, so a field takes one to
    // four digits.
    for (const char* zone : {"green", "yellow", "red", "black"})
        EXPECT_EQ(Field(zone)->inputMask().section(QLatin1Char(';'), 0, 0), QStringLiteral("9000")) << zone;
    auto* slider = Child<QSlider>("horizontalSlider");
    // The slider spans green to red and sits at yellow: 5 to 200 with 60 for this set.
    EXPECT_EQ(slider->minimum(), 5);
    EXPECT_EQ(slider->maximum(), 200);
    EXPECT_EQ(slider->value(), 60);
    EXPECT_TRUE(Child<QCheckBox>("checkBox_overrideColor")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>("checkBox_enableColorization")->isChecked());

    EXPECT_TRUE(Button(QDialogButtonBox::Apply)->isDefault());
    EXPECT_TRUE(Button(QDialogButtonBox::Apply)->autoDefault());
    // An autoDefault button can take over the Enter key while it has focus. With that off for OK
    // and Cancel, Enter in a field does not close the dialog through them.
    for (const auto b : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
        EXPECT_FALSE(Button(b)->isDefault());
        EXPECT_FALSE(Button(b)->autoDefault());
    }
    ASSERT_TRUE(Button(QDialogButtonBox::RestoreDefaults));
    TestUtil::Screenshot(mDialog.get(), QStringLiteral("impedance_color_dialog"));
}

// One row of the entry table: the set to open with, the text typed into one zone's field, the
// refusal expected if there is one, and the current set afterwards. For a refusal, the last set
// equals the start apart from a yellow value repaired on opening.
struct EntryCase
{
    const char* name;
    ZoneSettings start;
    const char* zone;
    const char* entry;
    const char* title;  // null: accepted
    const char* message;
    ZoneSettings after;
};

class ColorDialogEntry : public ColorDialog, public ::testing::WithParamInterface<EntryCase>
{
};

TEST_P(ColorDialogEntry, Case)
{
    const EntryCase& c = GetParam();
    OpenShown(c.start);
    Type(c.zone, QString::fromLatin1(c.entry));
    EXPECT_EQ(mData.current, c.after) << Str(mData.current);
    // Neither an accepted entry nor a repair on opening may reach the saved set before OK.
    EXPECT_EQ(mData.saved, c.start);
    if (c.title) {
        ASSERT_EQ(mPrompt.Count(), 1);
        const CorvaneScriptedPrompt::Question q = mPrompt.Last();
        EXPECT_EQ(q.title, QString::fromLatin1(c.title));
        EXPECT_EQ(q.text, QString::fromUtf8(c.message));
        EXPECT_EQ(q.icon, QMessageBox::Warning);
        EXPECT_EQ(q.buttons, QMessageBox::Ok);
    } else {
        // The streamed text is evaluated only if the check fails, so Last() is not called when no
        // question was asked.
        EXPECT_EQ(mPrompt.Count(), 0) << mPrompt.Last().text.toStdString();
    }
    // The field shows the stored value, refused or not, and the change (or
    // the restored value) is announced.
    const qint32 stored = QByteArray(c.zone) == "green"    ? mData.current.greenZone
                          : QByteArray(c.zone) == "yellow" ? mData.current.yellowZone
                          : QByteArray(c.zone) == "red"    ? mData.current.redZone
                                                           : mData.current.blackZone;
    EXPECT_EQ(Field(c.zone)->text(), QString::number(stored));
    // Exactly one announcement per entry, also when the entry is refused.
    EXPECT_EQ(mSignals, QStringList{QStringLiteral("color")});
}

const ZoneSettings kStd = Zones(0, 50, 100, 1000);

// Limits are strict, so equal values are refused: green 50 against yellow 50, red 1000 against
// black 1000. Some rows fix which rule answers. Green 30 passes yellow 50 and fails on black 20.
// Black 40 is below both red 100 and yellow 50, and the red message is the one shown. Black 400
// clears red 100 and fails on green 500. The closing lambda turns each row's name into the test
// name, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColorDialogEntry,
    ::testing::Values(
        EntryCase{"GreenAccepted", kStd, "green", "10", nullptr, nullptr, Zones(10, 50, 100, 1000)},
        EntryCase{"GreenEqualToYellow", kStd, "green", "50", "Invalid Green Zone Input",
                  "Green Zone entry (50) must be less than<br>the Yellow Zone (50)", kStd},
        EntryCase{"GreenAboveBlack", Zones(0, 50, 100, 20), "green", "30", "Invalid Green Zone Input",
                  "Green Zone entry (30) must be less than<br>the Black Zone (20)", Zones(0, 50, 100, 20)},
        EntryCase{"YellowAccepted", kStd, "yellow", "70", nullptr, nullptr, Zones(0, 70, 100, 1000)},
        EntryCase{"YellowOnGreen", kStd, "yellow", "0", "Invalid Yellow Zone Input",
                  "Yellow Zone entry (0) must be greater than<br>the Green Zone (0)", kStd},
        EntryCase{"YellowOnRed", kStd, "yellow", "100", "Invalid Yellow Zone Input",
                  "Yellow Zone entry (100) must be less than<br>than the Red Zone (100)", kStd},
        EntryCase{"RedAccepted", kStd, "red", "200", nullptr, nullptr, Zones(0, 50, 200, 1000)},
        EntryCase{"RedOnBlack", kStd, "red", "1000", "Invalid Red Zone Input",
                  "Red Zone entry (1000) must be less than<br>the Black Zone (1000)", kStd},
        EntryCase{"RedOnYellow", kStd, "red", "50", "Invalid Red Zone Input",
                  "Red Zone entry (50) must be greater than<br>the Yellow Zone (50)", kStd},
        EntryCase{"BlackAccepted", kStd, "black", "2000", nullptr, nullptr, Zones(0, 50, 100, 2000)},
        EntryCase{"BlackFortyFailsOnRedFirst", kStd, "black", "40", "Invalid Black Zone Input",
                  "Black Zone entry (40) must be greater than<br>the Red Zone (100)", kStd},
        // Settings taken as they were: green above red; yellow is repaired
        // to the midpoint 300 when the dialog opens.
        EntryCase{"BlackUnderGreen", Zones(500, 50, 100, 1000), "black", "400", "Invalid Black Zone Input",
                  "Black Zone entry (400) must be greater than<br>the Green Zone (500", Zones(500, 300, 100, 1000)}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

TEST_F(ColorDialog, TextThatIsNotANumberIsRefused)
{
    OpenShown();
    QLineEdit* green = Field("green");
    // The mask keeps a user from typing it; the dialog still refuses it.
    green->setInputMask(QString());
    green->setText(QStringLiteral("1e3"));
    // setText() clears the modified flag, so it is set again to make the text count as a user's
    // edit.
    green->setModified(true);
    emit green->editingFinished();
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().title, QStringLiteral("Invalid Green Zone Input"));
    EXPECT_EQ(mPrompt.Last().text, QStringLiteral("Green Zone entry (1e3) is not a numeric value"));
    EXPECT_EQ(mData.current, kStd);
    EXPECT_EQ(green->text(), QStringLiteral("0"));
}

// Finishing a field without editing it must neither ask nor announce anything. One field is
// finished by the Return key, the other by emitting the signal directly.
TEST_F(ColorDialog, FieldLeftUnchangedDoesNothing)
{
    OpenShown();
    QLineEdit* red = Field("red");
    red->setFocus();
    QTest::keyClick(red, Qt::Key_Return);
    emit Field("black")->editingFinished();
    EXPECT_EQ(mPrompt.Count(), 0);
    EXPECT_TRUE(mSignals.isEmpty());
    EXPECT_EQ(mData.current, kStd);
}

TEST_F(ColorDialog, SliderStaysOneStepInsideGreenAndRed)
{
    OpenShown(Zones(10, 50, 100, 1000));
    auto* slider = Child<QSlider>("horizontalSlider");
    struct Move
    {
        int to;
        qint32 yellow;
    };
    // With green 10 and red 100, yellow may run from 11 to 99. Asking for 10 gives 11, asking for
    // 100 gives 99, and 70 passes unchanged. Moving the slider back to the limit must not announce
    // a second time.
    for (const Move m : {Move{10, 11}, Move{100, 99}, Move{70, 70}}) {
        mSignals.clear();
        slider->setValue(m.to);
        EXPECT_EQ(mData.current.yellowZone, m.yellow) << m.to;
        EXPECT_EQ(slider->value(), m.yellow);
        EXPECT_EQ(Field("yellow")->text(), QString::number(m.yellow));
        EXPECT_EQ(mSignals, QStringList{QStringLiteral("color")});
    }
    // Keys move it as a drag does.
    slider->setFocus();
    // End asks for the slider's maximum, which is red's 100, and the same limit brings it back to
    // 99.
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(mData.current.yellowZone, 99);
}

TEST_F(ColorDialog, InvalidLoadedLimitsAreRepairedAtOnceAndAnnounced)
{
    // Open() is used instead of OpenShown(), which would wait for the announcement and clear it.
    // Yellow 150 lies above red 100, so it becomes the midpoint of 0 and 100, which is 50.
    Open(Zones(0, 150, 100, 1000));
    EXPECT_EQ(mData.current.yellowZone, 50);
    EXPECT_EQ(Field("yellow")->text(), QStringLiteral("50"));
    EXPECT_EQ(Child<QSlider>("horizontalSlider")->value(), 50);
    // The settle timer's update announces it to whoever listens by then.
    EXPECT_TRUE(TestUtil::WaitUntil([this] { return mSignals.contains(QStringLiteral("color")); }, 2000));
    // The repair touches the current set only; the loaded value stays in the saved set.
    EXPECT_EQ(mData.saved.yellowZone, 150);
}

TEST_F(ColorDialog, RestoreDefaultsThenOkKeepsThem)
{
    // All values but green, and both flags, differ from the defaults, so a value that was not
    // restored would show.
    OpenShown(Zones(0, 500, 1000, 2000, true, false));
    Button(QDialogButtonBox::RestoreDefaults)->click();
    EXPECT_EQ(mData.current, Zones(0, 50, 100, 1000, false, true)) << Str(mData.current);
    auto* slider = Child<QSlider>("horizontalSlider");
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->value(), 50);
    EXPECT_FALSE(Child<QCheckBox>("checkBox_overrideColor")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>("checkBox_enableColorization")->isChecked());
    EXPECT_TRUE(mDialog->isVisible());
    EXPECT_FALSE(mSignals.isEmpty());
    // Restoring defaults is an edit like any other: it is announced, but the dialog stays open
    // until OK or Cancel.
    EXPECT_FALSE(mSignals.contains(QStringLiteral("exited")));

    mSignals.clear();
    Button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(mData.saved, mData.current);
    EXPECT_EQ(mData.saved, Zones(0, 50, 100, 1000));
    // The colour update comes before the exit notice, so a listener to the exit already has the
    // final colours announced.
    EXPECT_EQ(mSignals, (QStringList{QStringLiteral("color"), QStringLiteral("exited")}));
    EXPECT_FALSE(mDialog->isVisible());
}

TEST_F(ColorDialog, CancelRestoresAllSixSavedValues)
{
    // These zones differ from the factory defaults, so going back to the saved set cannot be
    // confused with restoring defaults.
    const ZoneSettings saved = Zones(5, 60, 200, 900, false, true);
    OpenShown(saved);
    Type("black", QStringLiteral("3000"));
    Type("green", QStringLiteral("20"));
    Child<QCheckBox>("checkBox_overrideColor")->click();
    Child<QCheckBox>("checkBox_enableColorization")->click();
    ASSERT_EQ(mData.current, Zones(20, 60, 200, 3000, true, false)) << Str(mData.current);
    // One announcement for each of the two entries and the two check box clicks.
    ASSERT_EQ(mSignals.size(), 4);

    mSignals.clear();
    Button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(mData.current, saved) << Str(mData.current);
    EXPECT_EQ(mData.saved, saved);
    EXPECT_EQ(mSignals, (QStringList{QStringLiteral("color"), QStringLiteral("exited")}));
    EXPECT_FALSE(mDialog->isVisible());
    // Shown again, it shows what is in force.
    EXPECT_EQ(Field("green")->text(), QStringLiteral("5"));
    EXPECT_FALSE(Child<QCheckBox>("checkBox_overrideColor")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>("checkBox_enableColorization")->isChecked());
}

// Cancel goes back to the saved set even after the defaults have replaced every edit, because
// restoring them changes the current set and not the saved one.
TEST_F(ColorDialog, RestoreDefaultsThenCancelReturnsToTheConfirmedSet)
{
    const ZoneSettings saved = Zones(0, 500, 1000, 2000, true, false);
    OpenShown(saved);
    Button(QDialogButtonBox::RestoreDefaults)->click();
    Button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(mData.current, saved) << Str(mData.current);
}

// Escape is neither OK nor Cancel: the edits stay in force in the current set, the saved set is
// untouched, and no signal is sent, not even the exit notice.
TEST_F(ColorDialog, EscapeOnlyHidesAndKeepsTheEdits)
{
    OpenShown();
    Type("red", QStringLiteral("300"));
    Child<QCheckBox>("checkBox_overrideColor")->click();
    mSignals.clear();
    QTest::keyClick(mDialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(mDialog->isVisible());
    EXPECT_TRUE(mSignals.isEmpty());
    const ZoneSettings edited = Zones(0, 50, 300, 1000, true, true);
    EXPECT_EQ(mData.current, edited) << Str(mData.current);
    EXPECT_EQ(mData.saved, kStd);

    // Showing the same dialog again must not reload the saved set; the unconfirmed edits are still
    // there in both the widgets and the record.
    mDialog->show();
    EXPECT_EQ(Field("red")->text(), QStringLiteral("300"));
    EXPECT_TRUE(Child<QCheckBox>("checkBox_overrideColor")->isChecked());
    EXPECT_EQ(mData.current, edited);
}

} // namespace
