// A user's session with the property controls: the simulator with the small
// model and the server host run as child processes; this process is an
// application with a client on the server's shared memory, whose controls
// send requests that the simulated processor applies and acknowledges.
#include "CorvaneVexaBoolControl.h"
#include "CorvaneVexaComboControl.h"
#include "LiveNetwork.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class WidgetSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(mNet.Start(QStringLiteral("small"), &why)) << why;
    }
    quint32 Guid(quint8 m, const char* name) const
    {
        const quint32 guid = mNet.Guid(m, name);
        EXPECT_NE(guid, 0u) << name;
        return guid;
    }
    // The owner's periodic update, until the control has taken a new copy.
    static bool Acknowledged(CorvaneVexaPropertyControl* c)
    {
        return TestUtil::WaitUntil([c] { return c->Update(); }, 3000);
    }
    int Changes(quint32 guid) { return mNet.ChangeRequests(guid); }

    TestUtil::LiveNetwork mNet;
};

} // namespace

TEST_F(WidgetSession, BoolControlSwitchesTheInstrumentsProperty)
{
    const quint32 guid = Guid(0, "stimEnable");
    CorvaneVexaBoolControl c(mNet.client.get(), guid, CorvaneVexaBoolControl::CheckBoxView, QStringLiteral("Stim on"),
                             QStringLiteral("Stim off"), QString(), QString(), nullptr, nullptr, nullptr, {});
    c.show();
    QSignalSpy changed(&c, &CorvaneVexaPropertyControl::PropertyChanged);
    ASSERT_FALSE(c.Value());

    QTest::mouseClick(c.CheckBox(), Qt::LeftButton);
    EXPECT_TRUE(c.CheckBox()->isChecked());
    EXPECT_EQ(c.CheckBox()->text(), QStringLiteral("Stim off"));
    ASSERT_TRUE(Acknowledged(&c)) << mNet.host.Out().All().toStdString();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(c.Value());
    EXPECT_EQ(c.CheckBox()->text(), QStringLiteral("Stim on"));

    QTest::mouseClick(c.CheckBox(), Qt::LeftButton);
    ASSERT_TRUE(Acknowledged(&c));
    EXPECT_FALSE(c.Value());
    EXPECT_EQ(c.CheckBox()->text(), QStringLiteral("Stim off"));
    EXPECT_EQ(Changes(guid), 2);
}

TEST_F(WidgetSession, ComboControlChoosesAnItemOfTheFrontEnd)
{
    const quint32 guid = Guid(1, "stimRes");
    CorvaneVexaComboControl c(mNet.client.get(), guid, QStringLiteral("Resolution"), nullptr, {});
    c.show();
    QSignalSpy index(&c, &CorvaneVexaComboControl::CurrentIndexChanged);
    ASSERT_EQ(c.Items().size(), 5);
    const int next = (c.CurrentItem() + 2) % 5;
    const QString text = c.ItemText(next);
    EXPECT_FALSE(text.isEmpty());

    c.SetCurrentItem(next);
    ASSERT_TRUE(Acknowledged(&c)) << mNet.host.Out().All().toStdString();
    EXPECT_EQ(c.CurrentItem(), next);
    EXPECT_EQ(c.CurrentItemText(), text);
    ASSERT_EQ(index.count(), 1);
    EXPECT_EQ(index[0][0].toInt(), next);
    EXPECT_EQ(Changes(guid), 1);
}
