// The menu line edit: Ok follows the field, Return acts as Ok, reset, hidden
// parts, and the report through the action's properties and trigger.
#include "CorvaneException.h"
#include "CorvaneMenuLineEdit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Keeps a line edit together with the action it reports to and the widget it is shown in. Members
// are built in the order declared, so holder and action must stay above edit, whose initializer
// takes the address of both.
struct Editor
{
    Editor(QString pre, QString post, QString initial, QString def, QString cancel)
        : action(nullptr),
          edit(new CorvaneMenuLineEdit(&action, pre, post, initial, def, cancel, QStringLiteral("Ok"), &holder))
    {
        // isVisible() is true only when every ancestor is shown as well, so without this the
        // checks for visible parts would fail.
        holder.show();
    }
    QWidget holder;
    QWidgetAction action;
    CorvaneMenuLineEdit* edit;
};

} // namespace

TEST(CorvaneMenuLineEdit, OkFollowsTheField)
{
    Editor e(QStringLiteral("Label"), QStringLiteral("uV"), QString(), QStringLiteral("chan"), QStringLiteral("Cancel"));
    QSignalSpy triggered(&e.action, &QAction::triggered);
    // The field starts with the initial text, which is empty here. The default "chan" does not
    // count until Reset is pressed, so Ok starts disabled.
    EXPECT_FALSE(e.edit->AcceptButton()->isEnabled());
    // Key events take the path of real typing: one character enables Ok, and deleting it disables
    // Ok again.
    QTest::keyClick(e.edit->LineEdit(), Qt::Key_A);
    EXPECT_TRUE(e.edit->AcceptButton()->isEnabled());
    QTest::keyClick(e.edit->LineEdit(), Qt::Key_Backspace);
    EXPECT_FALSE(e.edit->AcceptButton()->isEnabled());

    // Return in an empty field reports nothing.
    QTest::keyClick(e.edit->LineEdit(), Qt::Key_Return);
    EXPECT_EQ(triggered.count(), 0);

    // Reset puts the default back, which enables Ok.
    QTest::mouseClick(e.edit->ResetButton(), Qt::LeftButton);
    EXPECT_EQ(e.edit->LineEdit()->text(), QStringLiteral("chan"));
    EXPECT_TRUE(e.edit->AcceptButton()->isEnabled());
    EXPECT_EQ(e.edit->ResetButton()->toolTip(), QStringLiteral("Reset to Default"));
}

TEST(CorvaneMenuLineEdit, ReportsThroughTheAction)
{
    Editor e(QString(), QString(), QStringLiteral("elec 1"), QString(), QStringLiteral("Cancel"));
    QSignalSpy triggered(&e.action, &QAction::triggered);
    // An initial text enables Ok at once, without any typing.
    EXPECT_TRUE(e.edit->AcceptButton()->isEnabled());

    QTest::mouseClick(e.edit->AcceptButton(), Qt::LeftButton);
    // Fatal on failure, since the properties read below only mean something after a trigger.
    ASSERT_EQ(triggered.count(), 1);
    EXPECT_EQ(e.action.property(CorvaneMenuLineEdit::QObjectProperty_Cancel), QVariant(false));
    EXPECT_EQ(e.action.property(CorvaneMenuLineEdit::QObjectProperty_ActionText), QVariant(QStringLiteral("elec 1")));

    // Return with text is Ok.
    e.edit->LineEdit()->setText(QStringLiteral("elec 2"));
    QTest::keyClick(e.edit->LineEdit(), Qt::Key_Return);
    ASSERT_EQ(triggered.count(), 2);
    // Read by its literal name, where the first report was read through the constant, so a changed
    // property name fails here.
    EXPECT_EQ(e.action.property("lineEditValue"), QVariant(QStringLiteral("elec 2")));

    // Cancel keeps the last value and says cancel.
    e.edit->LineEdit()->setText(QStringLiteral("elec 3"));
    QTest::mouseClick(e.edit->CancelButton(), Qt::LeftButton);
    ASSERT_EQ(triggered.count(), 3);
    // After a cancel the value property still holds "elec 2" although the field says "elec 3". A
    // receiver therefore has to look at the cancel property before using the value.
    EXPECT_EQ(e.action.property("cancel"), QVariant(true));
    EXPECT_EQ(e.action.property("lineEditValue"), QVariant(QStringLiteral("elec 2")));
}

TEST(CorvaneMenuLineEdit, EmptyTextsHideTheirParts)
{
    Editor bare(QString(), QString(), QStringLiteral("x"), QString(), QString());
    // The holder is shown, so a part that is not visible here was hidden by the line edit itself.
    EXPECT_FALSE(bare.edit->CancelButton()->isVisible());
    // The labels have no accessor and are found by object name. findChild() returns null for an
    // unknown name, so renaming a label means changing this test too.
    EXPECT_FALSE(bare.edit->findChild<QLabel*>(QStringLiteral("label_PreLineEdit"))->isVisible());
    EXPECT_FALSE(bare.edit->findChild<QLabel*>(QStringLiteral("label_PostLineEdit"))->isVisible());

    Editor full(QStringLiteral("Name"), QStringLiteral("(label)"), QStringLiteral("x"), QString(),
                QStringLiteral("Cancel"));
    EXPECT_TRUE(full.edit->CancelButton()->isVisible());
    auto* pre = full.edit->findChild<QLabel*>(QStringLiteral("label_PreLineEdit"));
    EXPECT_TRUE(pre->isVisible());
    EXPECT_EQ(pre->text(), QStringLiteral("Name"));
    EXPECT_EQ(full.edit->findChild<QLabel*>(QStringLiteral("label_PostLineEdit"))->text(), QStringLiteral("(label)"));
    EXPECT_EQ(full.edit->AcceptButton()->text(), QStringLiteral("Ok"));
}

TEST(CorvaneMenuLineEdit, NullActionIsRefused)
{
    try {
        CorvaneMenuLineEdit e(nullptr, QString(), QString(), QString(), QString(), QString(), QString());
        // Reached only if the constructor accepts the null action. It records the failure without
        // throwing, so the catch block is not entered.
        ADD_FAILURE() << "no exception";
    } catch (const CorvaneException& e) {
        // Only the start, the end and the beginning of the constructor's signature are compared,
        // which leaves the rest of the parameter list free to change.
        const QString text = e.Messages().join(QString());
        EXPECT_TRUE(text.startsWith(QStringLiteral("ERROR: [")));
        EXPECT_TRUE(text.endsWith(QStringLiteral("] - QWidgetAction * argument was NULL")));
        EXPECT_TRUE(text.contains(QStringLiteral("CorvaneMenuLineEdit::CorvaneMenuLineEdit(QWidgetAction *")));
    }
}
