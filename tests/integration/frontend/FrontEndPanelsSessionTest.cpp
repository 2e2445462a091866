// A user's session with the fast-settle panel, the wireless front-end page
// and the stimulation step panel: the simulator with the full model and the
// server host run as child processes; this process is an application whose
// panels send requests and follow the simulated processor's answers.
#include "CorvaneVexaComboControl.h"
#include "CustomFastSettleControl.h"
#include "LiveNetwork.h"
#include "QSFastSettleControl.h"
#include "StimPatternBank.h"
#include "StimStepUI.h"
#include "VexaComboView.h"
#include "Vond32Control.h"
#include "Vond32Monitor.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs three front-end panels against a simulated instrument and checks that each follows
// acknowledged values. A test acts on a widget, waits with Becomes until the client's cache holds
// the new value, calls the panel's Update and then looks at the widgets. Where an answer shows
// only in the panel, Update is called inside the wait itself. The panels are locals of the tests,
// so they are gone before the fixture's network, whose client they use, is torn down.
class PanelSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt can carry a UIntList through queued signals only once the type is registered, so this
        // comes before any panel exists.
        qRegisterMetaType<UIntList>("UIntList");
        const SimModelPtr model = VexaCatalogFixture::Model(QStringLiteral("full"));
        ASSERT_TRUE(model);
        if (!model->Processor(1)->Module(1)->names.contains(QStringLiteral("fsStim")))
            GTEST_SKIP() << "the model has no fast settle";
        std::string why;
        ASSERT_TRUE(mNet.Start(QStringLiteral("full"), &why)) << why;
    }
    // Copies the value from 4 bytes into the property, whatever its alignment. T must have the
    // width of the stored value. A property that is not found reads as zero, so a zero alone does
    // not prove that it exists.
    template <typename T>
    T Value(quint32 guid) const
    {
        const auto* part = reinterpret_cast<const quint8*>(mNet.client->PropSHMEM(guid));
        T v{};
        if (part)
            std::memcpy(&v, part + 4, sizeof v);
        return v;
    }
    // Callers name T explicitly: a plain 2 would deduce int and read four bytes where stimRes is
    // read as two.
    template <typename T>
    bool Becomes(quint32 guid, T value, int ms = 5000)
    {
        return TestUtil::WaitUntil([&] { return Value<T>(guid) == value; }, ms);
    }

    TestUtil::LiveNetwork mNet;
};

} // namespace

TEST_F(PanelSession, FastSettleCustomLocationIsConfirmedThroughTheInstrument)
{
    QSFastSettleControl panel(mNet.client.get(), 1, nullptr, QMap<QString, QVariant>());
    QTreeWidgetItem* all = panel.Tree()->topLevelItem(0);
    ASSERT_EQ(all->childCount(), 3);
    EXPECT_EQ(all->child(0)->text(0), "A-1 garrit2+stim");
    EXPECT_EQ(all->child(1)->text(0), "A-2 tovik2+stim");
    EXPECT_EQ(all->child(2)->text(0), "A-4 garrit2+stim");

    // Every module's location to its custom choice.
    for (int row : {0, 1, 2})
        static_cast<CorvaneVexaComboControl*>(panel.StimCtrls().at(row))->SetCurrentItem("Custom Selection");
    QTreeWidget* custom = panel.TreeCustom();
    // The custom tree gets its rows from Update, and only after the answers are in, so each poll
    // has to refresh the panel first.
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            panel.Update(false);
            return custom->topLevelItemCount() == 3;
        },
        5000));
    EXPECT_EQ(panel.GlobalStimCombo()->currentText(), "Custom Selection");

    // Only module 1's selection changes: A-2 (port 0 slot 1, bit 1).
    CustomFastSettleControl* editor = panel.CustomEditor();
    editor->OnEdit();
    // Child 1 is A-2, the second slot; bit 1 alone gives the mask 0x2 awaited below.
    custom->topLevelItem(0)->child(1)->setCheckState(0, Qt::Checked);
    editor->OnConfirm();
    const quint32 mask1 = mNet.Guid(1, "fsStimCustom"), mask3 = mNet.Guid(3, "fsStimCustom");
    ASSERT_TRUE(Becomes<quint32>(mask1, 0x2u));
    // The check mark has to come back from the instrument through Update; the mask in the cache
    // alone does not show that the tree follows it.
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            panel.Update(false);
            return custom->topLevelItem(0)->child(1)->checkState(0) == Qt::Checked;
        },
        5000));
    EXPECT_EQ(mNet.ChangeRequests(mask1), 1);
    // Confirming sends nothing for a module whose selection did not change.
    EXPECT_EQ(mNet.ChangeRequests(mask3), 0);
    EXPECT_EQ(custom->topLevelItem(0)->checkState(0), Qt::PartiallyChecked);
}

TEST_F(PanelSession, WirelessPageTurnsTheLinkOn)
{
    const QString serial = mNet.client->ModuleKnSnHwFwStr(1, 11);
    Vond32Control page(mNet.client.get(), nullptr, serial, QMap<QString, QVariant>());
    // The address is 0x01010300: processor 1, port B (index 1), slot 4 (index 3), with a channel
    // number of 0.
    ASSERT_TRUE(page.SetFeAddr(1u << 24 | 1u << 16 | 3u << 8));
    page.Update(false);
    QPushButton* button = page.OnOffButton();
    EXPECT_EQ(button->text(), "Turn On");
    // The placeholder while the link is off. Seeing it here gives weight to the later check that
    // these labels no longer show it.
    EXPECT_EQ(page.Label("label_ImpKNum")->text(), " - ");
    button->click();
    EXPECT_FALSE(button->isEnabled());
    // The button stays locked while the link is being set up, and refreshing the monitors must not
    // release it; it is usable again once Update reports the connection.
    page.UpdateMonitors();
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            page.Update(false);
            return page.Label("label_LinkPowerStatus")->text() == "Connected";
        },
        10000));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->text(), "Turn Off");
    EXPECT_EQ(page.Label("label_TransKN")->text(), "K70128");
    for (const char* name : {"label_ImpKNum", "label_ImpSN", "label_ImpHWFW", "label_ImpVoltage", "label_ImpTemp"})
        EXPECT_NE(page.Label(name)->text(), " - ") << name;
    EXPECT_EQ(page.Label("label_ImpADCDepth")->text(), "18 bits");
}

TEST_F(PanelSession, StimStepReachesTheBankOnlyAfterTheAcknowledgement)
{
    // Declared before the bank that is built on it, so it outlives the bank. The test reads it to
    // see which step the bank works with for each serial string.
    QMap<QString, float> steps;
    StimPatternBank bank(mNet.client.get(), steps);
    StimStepUI panel(mNet.client.get(), &bank, nullptr, QMap<QString, QVariant>());
    const quint32 a1 = 1u << 24 | 1, a2 = 1u << 24 | 1u << 8 | 1;
    panel.HardwareChanged({a1, a2});
    ASSERT_TRUE(panel.StepView());
    QComboBox* combo = panel.StepView()->ComboBox();
    const quint32 res1 = mNet.Guid(1, "stimRes");
    const QString serial1 = mNet.client->ModuleKnSnHwFwStr(1, 1);

    // One choice in the panel sets item 2 on both modules, 1 and 3. Here setCurrentIndex alone is
    // enough to send the requests.
    combo->setCurrentIndex(combo->findText("5"));
    ASSERT_TRUE(Becomes<quint16>(res1, 2));
    ASSERT_TRUE(Becomes<quint16>(mNet.Guid(3, "stimRes"), 2));
    // The cache already has the new item, but the bank learns of it only in the panel's Update.
    EXPECT_FALSE(steps.contains(serial1));
    panel.Update(false);
    EXPECT_EQ(steps.value(serial1), 5.0f);

    // The answers are lost: the bank keeps its step.
    mNet.sim.Run(QStringLiteral("fault config on"));
    mNet.sim.Run(QStringLiteral("fault drop 1"));
    combo->setCurrentIndex(combo->findText("10"));
    // The count shows that the request for 10 arrived, so the unchanged step below is due to the
    // missing answer and not to a request that was never sent.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return mNet.ChangeRequests(res1) == 2; }, 5000));
    panel.Update(false);
    EXPECT_EQ(steps.value(serial1), 5.0f);
    mNet.sim.Run(QStringLiteral("fault clear"));

    // Global stimulation on locks the combo; "Enable" switches it off.
    const quint32 enable = panel.StimEnableGuid();
    // The whole current packet is copied and one byte of its value changed, which switches
    // stimulation on without going through the panel.
    alignas(4) quint8 pkt[kVexaMaxPacketBytes];
    ASSERT_TRUE(mNet.client->PropPkt(enable, pkt));
    pkt[kVexaValueOffset] = 1;
    ASSERT_TRUE(VexaCache::SendConfigReq(reinterpret_cast<VexaConfigPacket*>(pkt), Vexa::AddressModeClear));
    ASSERT_TRUE(Becomes<quint8>(enable, 1));
    panel.Update(false);
    QWidget* holder = panel.findChild<QWidget*>("widget_StimStepComboBox");
    QPushButton* enableButton = panel.findChild<QPushButton*>("btn_EnableStimStepCombo");
    EXPECT_FALSE(holder->isEnabled());
    // The panel is never shown, so isVisible would be false for all its children; isHidden tells
    // whether a widget was hidden explicitly.
    EXPECT_FALSE(enableButton->isHidden());
    enableButton->click();
    // The click only sends a request. The combo is unlocked by the Update that follows the
    // acknowledged 0.
    ASSERT_TRUE(Becomes<quint8>(enable, 0));
    panel.Update(false);
    EXPECT_TRUE(holder->isEnabled());
    EXPECT_TRUE(enableButton->isHidden());

    // Exhaust: K70146 channels only give the combo; with a K70179 channel
    // "---" and the K70146 channel first in the tool tip.
    const quint32 b1 = 1u << 24 | 1u << 16 | 1, b2 = 1u << 24 | 1u << 16 | 1u << 8 | 1;
    panel.HardwareChanged({b2});
    ASSERT_TRUE(panel.ExhaustView());
    EXPECT_FALSE(panel.ExhaustView()->isHidden());
    panel.HardwareChanged({b1, b2});
    EXPECT_TRUE(panel.ExhaustView()->isHidden());
    EXPECT_EQ(panel.findChild<QLabel*>("label_StimExhaustNA")->text(), "---");
    EXPECT_TRUE(panel.findChild<QLabel*>("label_ExhaustWarning")->toolTip().contains("elec-1.B.2.01,elec-1.B.1.01,"));
}
