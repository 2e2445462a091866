// A user's session with the property controls: the simulator with the small
// model and the server host run as child processes; this process is an
// application with a client on the server's shared memory, whose controls
// send requests that the simulated processor applies and acknowledges.
#include "CorvaneVexaBoolControl.h"
#include "CorvaneVexaComboControl.h"
#include "ServerHostProcess.h"
#include "SimulatorProcess.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaClient.h"
#include "VexaException.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonObject>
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
        mModel = VexaCatalogFixture::Model(QStringLiteral("small"));
        ASSERT_TRUE(mModel);
        ASSERT_TRUE(mSim.Start({"--model", "small", "--mode", "localhost"})) << mSim.Out().All().toStdString();
        ASSERT_TRUE(mHost.Start({"--subnet", "127.0.0.1"})) << mHost.Out().All().toStdString();
        ASSERT_FALSE(mHost.Out().WaitLine(QStringLiteral("processor 1"), 20000).isEmpty())
            << mHost.Out().All().toStdString();
        try {
            mClient = std::make_unique<VexaClient>(mHost.Prefix(), 5);
        } catch (const VexaException& e) {
            FAIL() << e.Messages().join(QLatin1Char('|')).toStdString();
        }
    }
    quint32 Guid(quint8 m, const char* name) const
    {
        const quint16 id = mModel->Processor(1)->Module(m)->names.value(QString::fromLatin1(name));
        EXPECT_NE(id, 0) << name;
        return 1u << 24 | quint32(m) << 16 | id;
    }
    // The owner's periodic update, until the control has taken a new copy.
    static bool Acknowledged(CorvaneVexaPropertyControl* c)
    {
        return TestUtil::WaitUntil([c] { return c->Update(); }, 3000);
    }
    // Change requests the simulated processor received for a property.
    int Changes(quint32 guid)
    {
        const QJsonArray log = mSim.Run(QStringLiteral("requests 0 100000")).value(QStringLiteral("entries")).toArray();
        int n = 0;
        for (const QJsonValue& e : log) {
            const QJsonObject o = e.toObject();
            n += o.value("kind").toString() == "change" && o.value("mod").toInt() == int((guid >> 16) & 0xFF) &&
                         o.value("id").toInt() == int(guid & 0xFFFF)
                     ? 1
                     : 0;
        }
        return n;
    }

    SimModelPtr mModel;
    TestUtil::SimulatorProcess mSim;
    TestUtil::ServerHostProcess mHost;
    std::unique_ptr<VexaClient> mClient;
};

} // namespace

TEST_F(WidgetSession, BoolControlSwitchesTheInstrumentsProperty)
{
    const quint32 guid = Guid(0, "stimEnable");
    CorvaneVexaBoolControl c(mClient.get(), guid, CorvaneVexaBoolControl::CheckBoxView, QStringLiteral("Stim on"),
                             QStringLiteral("Stim off"), QString(), QString(), nullptr, nullptr, nullptr, {});
    c.show();
    QSignalSpy changed(&c, &CorvaneVexaPropertyControl::PropertyChanged);
    ASSERT_FALSE(c.Value());

    QTest::mouseClick(c.CheckBox(), Qt::LeftButton);
    EXPECT_TRUE(c.CheckBox()->isChecked());
    EXPECT_EQ(c.CheckBox()->text(), QStringLiteral("Stim off"));
    ASSERT_TRUE(Acknowledged(&c)) << mHost.Out().All().toStdString();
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
    CorvaneVexaComboControl c(mClient.get(), guid, QStringLiteral("Resolution"), nullptr, {});
    c.show();
    QSignalSpy index(&c, &CorvaneVexaComboControl::CurrentIndexChanged);
    ASSERT_EQ(c.Items().size(), 5);
    const int next = (c.CurrentItem() + 2) % 5;
    const QString text = c.ItemText(next);
    EXPECT_FALSE(text.isEmpty());

    c.SetCurrentItem(next);
    ASSERT_TRUE(Acknowledged(&c)) << mHost.Out().All().toStdString();
    EXPECT_EQ(c.CurrentItem(), next);
    EXPECT_EQ(c.CurrentItemText(), text);
    ASSERT_EQ(index.count(), 1);
    EXPECT_EQ(index[0][0].toInt(), next);
    EXPECT_EQ(Changes(guid), 1);
}
