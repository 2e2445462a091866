// The hardware browser's hardware tree and check states on the simulator's
// "impedance" model in a catalog fixture, with a second processor whose
// analog inputs moved to port B (so its port D has no front ends): clicks
// as a table of cases, then the views with a map: the electrode and its pin
// in the hardware copy announced together, the view in use before and
// after the browser is first shown, hardware pins that no electrode maps
// left alone while the hardware tree is hidden.
#include "CorvaneScriptedPrompt.h"
#include "HwBrowserTestSupport.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"

#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace HwBrowserTest;

namespace {

const QString P1 = QStringLiteral("OPX 256 [VexaID:1]");
const QString P2 = QStringLiteral("OPX 256 [VexaID:2]");
constexpr int kPhysPortByte = 17;
constexpr int kPhysSlotByte = 18;

class HwBrowserFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterVexaMetatypes();
        auto model = VexaCatalogFixture::EditableModel(QStringLiteral("impedance"));
        SimProcessorDef second = *model->Processor(1);
        second.id = 2;
        SimModuleDef* analog = second.Module(33);
        for (int i = 0; i < 16; ++i) {
            QByteArray& desc = analog->props[analog->names.value(QStringLiteral("phys[%1]").arg(i))];
            desc[kPhysPortByte] = 1;
            desc[kPhysSlotByte] = 3;
        }
        model->processors.push_back(second);
        QString error;
        ASSERT_TRUE(mCache.LoadModel(*model, &error)) << error.toStdString();
    }

    VexaCatalogFixture mCache;
    CorvaneScriptedPrompt mPrompt;
    CorvaneScriptedPrompt::Scope mScope{&mPrompt};
};

struct ClickRow
{
    const char* name;
    QList<QStringList> clicks;
    QList<QPair<QStringList, const char*>> states;
    std::function<UIntList()> enabled;
    // Shapes the tree before the clicks.
    std::function<void(QTreeWidget*)> prepare = nullptr;
};

void PrintTo(const ClickRow& row, std::ostream* os)
{
    *os << row.name;
}

UIntList AllCapablePins(quint8 proc)
{
    UIntList pins;
    for (quint32 fe : kCapableFrontEnds)
        pins += FrontEndPins(quint32(proc) << 24 | (fe & 0x00FFFF00u));
    std::sort(pins.begin(), pins.end());
    return pins;
}

class ClickTable : public HwBrowserFixture, public ::testing::WithParamInterface<ClickRow>
{
};

} // namespace

TEST_P(ClickTable, StatesAndAnnouncedPins)
{
    const ClickRow& row = GetParam();
    HardwareBrowser b(&mCache, nullptr, {}, true);
    QTreeWidget* tree = HwTree(b);
    if (row.prepare)
        row.prepare(tree);
    QSignalSpy spy(&b, &HardwareBrowser::HardwareChecked);
    for (const QStringList& path : row.clicks)
        Click(At(tree, path));
    for (const auto& state : row.states)
        EXPECT_EQ(State(At(tree, state.first)), QString::fromLatin1(state.second)) << state.first.join('/').toStdString();
    const UIntList expected = row.enabled();
    EXPECT_EQ(b.EnabledPins(), expected);
    // Each click is announced once, with the hardware tree's checked pins.
    EXPECT_EQ(spy.size(), row.clicks.size());
    EXPECT_EQ(LastChecked(spy), expected);
    EXPECT_EQ(b.CurrentView(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, ClickTable,
    ::testing::Values(
        ClickRow{"processor_checks_every_capable_pin",
                 {{P1}},
                 {{{P1}, "checked"},
                  {{P1, "Port A"}, "checked"},
                  {{P1, "Port B", "tovik2 HV", "pin 32"}, "checked"},
                  {{P1, "Port B", "tovik"}, "greyed"},
                  {{P1, "Port C", "vond-32"}, "checked"},
                  {{P1, "Port C", "digital IO"}, "greyed"},
                  {{P1, "Port D"}, "none"},
                  {{P1, "Port D", "analog IO"}, "greyed"},
                  {{P2}, "unchecked"}},
                 [] { return AllCapablePins(1); }},
        ClickRow{"one_pin_unchecked_leaves_its_parents_partial",
                 {{P1, "Port A", "garrit2"}, {P1, "Port A", "garrit2", "pin 5"}},
                 {{{P1, "Port A", "garrit2", "pin 5"}, "unchecked"},
                  {{P1, "Port A", "garrit2", "pin 6"}, "checked"},
                  {{P1, "Port A", "garrit2"}, "partial"},
                  {{P1, "Port A"}, "partial"},
                  {{P1}, "partial"}},
                 [] { return Without(FrontEndPins(A(0, 0)), {A(0, 0, 5)}); }},
        ClickRow{"click_on_a_partial_port_checks_all_its_pins",
                 {{P1, "Port A", "tovik", "pin 1"}, {P1, "Port A"}},
                 {{{P1, "Port A"}, "checked"}, {{P1, "Port A", "tovik2"}, "checked"}, {{P1}, "partial"}},
                 [] { return FrontEndPins(A(0, 0)) + FrontEndPins(A(0, 1)) + FrontEndPins(A(0, 2)); }},
        ClickRow{"front_ends_one_by_one_check_their_port",
                 {{P1, "Port B", "tovik2+stim"}, {P1, "Port B", "tovik2 HV"}},
                 {{{P1, "Port B"}, "checked"}, {{P1, "Port B", "tovik"}, "greyed"}, {{P1}, "partial"}},
                 [] { return FrontEndPins(A(1, 0)) + FrontEndPins(A(1, 1)); }},
        ClickRow{"last_pin_unchecked_clears_its_parents",
                 {{P1, "Port C", "vond-32", "pin 3"}, {P1, "Port C", "vond-32", "pin 3"}},
                 {{{P1, "Port C", "vond-32"}, "unchecked"}, {{P1, "Port C"}, "unchecked"}, {{P1}, "unchecked"}},
                 [] { return UIntList(); }},
        ClickRow{"second_processor_on_its_own",
                 {{P2, "Port B", "tovik2 HV"}},
                 {{{P2}, "partial"},
                  {{P2, "Port B"}, "partial"},
                  {{P2, "Port B", "analog IO"}, "greyed"},
                  {{P2, "Port D"}, "none"},
                  {{P2, "Port D", "(no front ends)"}, "greyed"},
                  {{P1}, "unchecked"}},
                 [] { return FrontEndPins(A(1, 1, 0, 2)); }},
        // The network information lists a front end only through one of its
        // channels, so a capable front end without pins is placed by hand:
        // it counts for its parents and adds no pin.
        ClickRow{"capable_front_end_without_pins_adds_no_pin",
                 {{P1, "Port C", "pinless"}},
                 {{{P1, "Port C", "pinless"}, "checked"},
                  {{P1, "Port C", "vond-32"}, "unchecked"},
                  {{P1, "Port C"}, "partial"},
                  {{P1}, "partial"}},
                 [] { return UIntList(); },
                 [](QTreeWidget* tree) {
                     auto* item = new QTreeWidgetItem(QStringList(QStringLiteral("pinless")));
                     item->setData(0, HardwareBrowser::HwItemRole, true);
                     item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
                     item->setCheckState(0, Qt::Unchecked);
                     At(tree, {P1, "Port C"})->addChild(item);
                 }}),
    [](const ::testing::TestParamInfo<ClickRow>& info) { return std::string(info.param.name); });

TEST_F(HwBrowserFixture, TreeShapeAndPins)
{
    HardwareBrowser b(&mCache, nullptr, {}, true);
    QTreeWidget* tree = HwTree(b);
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(ChildTexts(At(tree, {P2, "Port D"})), QStringList{"(no front ends)"});
    EXPECT_EQ(ChildTexts(At(tree, {P2, "Port B"})), (QStringList{"tovik2+stim", "tovik2 HV", "tovik", "analog IO"}));
    EXPECT_EQ(ChildTexts(At(tree, {P1, "Port B", "tovik"})), QStringList());
    // Processors and ports open, front ends closed; every item marked as
    // part of a hardware tree, pins with their address.
    EXPECT_TRUE(At(tree, {P1})->isExpanded());
    EXPECT_TRUE(At(tree, {P1, "Port A"})->isExpanded());
    EXPECT_FALSE(At(tree, {P1, "Port A", "garrit2"})->isExpanded());
    EXPECT_TRUE(At(tree, {P2, "Port D", "(no front ends)"})->data(0, HardwareBrowser::HwItemRole).toBool());
    EXPECT_EQ(At(tree, {P1, "Port C", "vond-32", "pin 7"})->data(0, HardwareBrowser::PinRole).toUInt(), A(2, 1, 7));
    UIntList pins = AllCapablePins(1) + AllCapablePins(2);
    EXPECT_EQ(b.Pins(), pins);
    EXPECT_EQ(b.HwItems().size(), pins.size());
    // Without a map the electrode tree holds the hardware copy only, or one
    // blank row.
    EXPECT_EQ(ElecTree(b)->topLevelItemCount(), 2);
    EXPECT_EQ(b.ElecHwItems().keys(), pins);
    HardwareBrowser plain(&mCache, nullptr, {}, false);
    ASSERT_EQ(ElecTree(plain)->topLevelItemCount(), 1);
    EXPECT_EQ(ElecTree(plain)->topLevelItem(0)->text(0), QString());
    EXPECT_EQ(ElecTree(plain)->topLevelItem(0)->flags(), Qt::NoItemFlags);
}

// With a map and the hardware copy: checks travel between the three views;
// while the hardware tree is hidden its unmapped pins keep their marks.
TEST_F(HwBrowserFixture, ViewsWithAMap)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("four.map"));
    ASSERT_TRUE(WriteMap(path, {"1.A.1.001;arr.e1", "1.A.1.002;arr.e2", "1.A.1.003;arr.e3", "1.A.1.004;arr.e4"}));
    HardwareBrowser b(&mCache, nullptr, {}, true);
    b.resize(300, 500);
    QSignalSpy spy(&b, &HardwareBrowser::HardwareChecked);
    QTreeWidget* hw = HwTree(b);
    QTreeWidget* elecs = ElecTree(b);
    const quint32 unmapped = A(0, 2, 1);
    Click(At(hw, {P1, "Port A", "tovik2", "pin 1"}));
    EXPECT_EQ(b.CurrentView(), 0);

    b.LoadMap(new ElectrodeMap(&mCache, path));
    ASSERT_TRUE(b.ElecMap());
    EXPECT_EQ(mPrompt.Count(), 0);
    // Not shown yet: the hardware tree is not visible, so the electrode view
    // is in use at once; the accepted map announces no checked pin.
    EXPECT_EQ(b.CurrentView(), 1);
    EXPECT_EQ(LastChecked(spy), UIntList());
    EXPECT_EQ(b.EnabledPins(), UIntList());
    EXPECT_EQ(b.CurrentItems().keys(), FrontEndPins(A(0, 0), 1, 4));
    EXPECT_EQ(State(At(hw, {P1, "Port A", "tovik2", "pin 1"})), "checked");

    b.show();
    EXPECT_EQ(b.CurrentView(), 1);
    Click(At(elecs, {"arr", "e2"}));
    // The electrode and the same pin of the hardware copy.
    EXPECT_EQ(LastChecked(spy), (UIntList{A(0, 0, 2), A(0, 0, 2)}));
    EXPECT_EQ(b.EnabledPins(), UIntList{A(0, 0, 2)});
    EXPECT_EQ(State(At(elecs, {"arr"})), "partial");
    EXPECT_EQ(State(At(elecs, {P1, "Port A", "garrit2", "pin 2"})), "checked");
    EXPECT_EQ(State(At(elecs, {P1, "Port A", "garrit2"})), "partial");
    EXPECT_EQ(State(At(hw, {P1, "Port A", "garrit2", "pin 2"})), "checked");
    EXPECT_EQ(State(At(hw, {P1, "Port A", "tovik2", "pin 1"})), "checked");

    // A pin of the hardware copy sets every electrode from the copy's marks.
    Click(At(elecs, {P1, "Port A", "garrit2", "pin 3"}));
    EXPECT_EQ(LastChecked(spy), (UIntList{A(0, 0, 2), A(0, 0, 3)}));
    EXPECT_EQ(b.EnabledPins(), (UIntList{A(0, 0, 2), A(0, 0, 3)}));
    EXPECT_EQ(State(At(elecs, {"arr", "e3"})), "checked");
    // A click on the array checks all its electrodes and their pins.
    Click(At(elecs, {"arr"}));
    EXPECT_EQ(b.EnabledPins(), FrontEndPins(A(0, 0), 1, 4));
    EXPECT_EQ(LastChecked(spy), FrontEndPins(A(0, 0), 1, 4) + FrontEndPins(A(0, 0), 1, 4));
    EXPECT_EQ(State(At(hw, {P1, "Port A", "garrit2", "pin 4"})), "checked");
    EXPECT_EQ(State(At(hw, {P1, "Port A", "tovik2", "pin 1"})), "checked");
    EXPECT_EQ(b.UnmappedHardware().size(), b.Pins().size() - 4);

    // Back to the hardware tree: its marks, the unmapped one included.
    b.ClearMap();
    EXPECT_EQ(b.CurrentView(), 0);
    const UIntList back = FrontEndPins(A(0, 0), 1, 4) + UIntList{unmapped};
    EXPECT_EQ(LastChecked(spy), back);
    EXPECT_EQ(b.EnabledPins(), back);
    EXPECT_EQ(b.findChild<QStackedWidget*>(QStringLiteral("stackedWidget_ChannelViews"))->currentIndex(), 0);
    // Clearing does not move the slider.
    EXPECT_EQ(b.findChild<QSlider*>(QStringLiteral("slider_ViewMode"))->value(), 1);
}
