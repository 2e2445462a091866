// The trigger control: a click sends 1 and locks the button until the
// property changes or 1.5 s pass; the description label; focus on press.
#include "ControlTestSupport.h"
#include "CorvaneVexaTriggerControl.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// Clicks the trigger button and reads the request that reaches the fixture's instrument. A click
// sends a 1 and locks the button; an answer changes the property and the next Update() unlocks it,
// while without an answer the lock runs out by itself. Of the two booleans in the catalogue one
// holds 0 and the other 1, so the tests can show that the value sent does not depend on the value
// stored.
class TriggerControl : public ControlTest
{
protected:
    void SetUp() override
    {
        mTrig = Add(TP::Bool(false));
        mHeld = Add(TP::Bool(true));
        Load();
    }
    // The control has no parent, so the caller owns it and it is destroyed at the end of the test
    // body, before the fixture's cache. It is shown because isVisible() on a child is false until
    // its window is visible.
    std::unique_ptr<CorvaneVexaTriggerControl> Make(quint32 guid, const QString& description)
    {
        auto c = std::make_unique<CorvaneVexaTriggerControl>(mCache.get(), guid, description, QStringLiteral("Go"),
                                                             QStringLiteral("Run the auto threshold"), nullptr,
                                                             QMap<QString, QVariant>());
        c->show();
        return c;
    }
    quint32 mTrig = 0;
    quint32 mHeld = 0;
};

} // namespace

TEST_F(TriggerControl, ClickSendsOneAndLocksUntilTheAnswer)
{
    auto c = Make(mTrig, QStringLiteral("Auto threshold"));
    EXPECT_EQ(c->Button()->text(), QStringLiteral("Go"));
    EXPECT_EQ(c->Button()->toolTip(), QStringLiteral("Run the auto threshold"));
    EXPECT_TRUE(c->Button()->isEnabled());

    QTest::mouseClick(c->Button(), Qt::LeftButton);
    // The lock is set within the click itself, before the request is waited for.
    EXPECT_TRUE(c->IsLocked());
    ASSERT_TRUE(mInstrument.WaitRequests(1));
    // Byte 16 is the boolean's value. The stored packet has 0 there, so the 1 comes from the
    // click.
    EXPECT_EQ(quint8(mInstrument.requests[0][16]), 1);
    EXPECT_EQ(mInstrument.requests[0].mid(1, 7), QByteArray(7, '\0'));
    // The answer unlocks at the next update.
    ASSERT_TRUE(c->Update());
    EXPECT_FALSE(c->IsLocked());
}

TEST_F(TriggerControl, UnansweredClickUnlocksAfterTheLockTime)
{
    // Has to be off before the click; otherwise the answer could end the lock and the timeout
    // would go untested.
    mInstrument.acknowledge = false;
    // The packet already holds 1: the request still sends 1.
    auto c = Make(mHeld, QStringLiteral("x"));
    QTest::mouseClick(c->Button(), Qt::LeftButton);
    ASSERT_TRUE(mInstrument.WaitRequests(1));
    EXPECT_EQ(quint8(mInstrument.requests[0][16]), 1);
    // The condition never holds, so this simply waits 500 ms, well inside the lock time of 1.5 s.
    TestUtil::WaitUntil([] { return false; }, 500);
    EXPECT_TRUE(c->IsLocked());
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !c->IsLocked(); }, 3000));

    // A change while ready leaves the button enabled.
    ASSERT_TRUE(Change(mHeld, TP::Bool(false)));
    ASSERT_TRUE(c->Update());
    EXPECT_FALSE(c->IsLocked());
}

TEST_F(TriggerControl, DescriptionShownOnlyWithText)
{
    auto c = Make(mTrig, QString());
    // The control itself is visible, so this reads the label's own state.
    EXPECT_FALSE(c->Description()->isVisible());
    c->SetDesctiptionText(QStringLiteral("Apply"));
    EXPECT_TRUE(c->Description()->isVisible());
    EXPECT_EQ(c->Description()->text(), QStringLiteral("Apply"));
    c->SetButtonText(QStringLiteral("Now"));
    EXPECT_EQ(c->Button()->text(), QStringLiteral("Now"));
}

TEST_F(TriggerControl, PressTakesTheFocusFromAFieldBeingEdited)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* c = new CorvaneVexaTriggerControl(mCache.get(), mTrig, QString(), QStringLiteral("Go"), QString(), &window,
                                            QMap<QString, QVariant>());
    layout->addWidget(field);
    layout->addWidget(c);
    c->Button()->setFocusPolicy(Qt::NoFocus);  // as on platforms where clicks take no focus
    window.show();
    field->setFocus();
    // Asks the window for its focus widget, which works even when the window is not active, unlike
    // hasFocus().
    ASSERT_EQ(window.focusWidget(), field);
    // Press and release are separate so the focus can be checked before the click completes. With
    // the policy set to no focus, only the control's own code can have moved it.
    QTest::mousePress(c->Button(), Qt::LeftButton);
    EXPECT_EQ(window.focusWidget(), c->Button());
    QTest::mouseRelease(c->Button(), Qt::LeftButton);
    // Taking the focus must not swallow the click: the request still goes out after the release.
    ASSERT_TRUE(mInstrument.WaitRequests(1));
}
