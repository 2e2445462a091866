// The browser's construction, frame and hardware tree on the purpose-built
// two-processor network (catalog fixture, offscreen).
#include "StimBrowserTestSupport.h"

#include "CorvaneException.h"
#include "LogCapture.h"
#include "StimPattern.h"
#include "VexaLogger.h"

#include <QDir>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>

using namespace StimBrowserTest;

namespace {

// Adds nothing to Fixture but a suite name. Each test starts with a freshly loaded catalog, bank
// and step store. The browser keeps using that catalog and bank, so it must be gone before the
// fixture's members are; a local in the test body sees to that.
class Tree : public Fixture
{
};

// The hardware tree of the fixture, also as copied into the electrode tree.
const QStringList kNetwork = {
    "OPX 1 [VexaID:1]|se",
    "  Port A|e",
    "    garrit2+stim |e",
    "      elec1|se@1000001",
    "      elec2|se@1000002",
    "      elec3|se@1000003",
    "    ulmo-32 |-",
    "  Port B|e",
    "    tovik2+stim HC |e",
    "      elec7|se@1010001",
    "      elec8|se@1010002",
    "      elec9|se@1010003",
    "  Port C|e",
    "    (no front ends)|-",
    "  Port D|e",
    "    (no front ends)|-",
    "OPX 2 [VexaID:2]|se",
};

} // namespace

TEST_F(Tree, ListsEveryStimulationChannelByInstrumentPortAndFrontEnd)
{
    // Make() stores 0.5 for the typed serial first, so construction finds every step and shows no
    // prompt.
    auto b = Make();
    EXPECT_EQ(Outline(HwTree(b.get())), kNetwork);
    EXPECT_EQ(Outline(ElectrodeTree(b.get())), kNetwork);

    // Processor 2 lists no port, yet its channels are in the map, on items
    // that lie in no tree.
    const UIntList all{A1, A2, A3, B1, B2, B3, P2, P2 + 1, P2 + 2};
    // The lists are compared in order, so the addresses stand in ascending order. The pin is the
    // lowest byte, which makes P2 + 1 pin 2 of the same front end: 0x2000001 becomes 0x2000002.
    EXPECT_EQ(b->mHwItems.keys(), all);
    EXPECT_EQ(b->Channels(), all);
    EXPECT_EQ(b->ChannelCount(), 9);
    EXPECT_EQ(b->mElectrodeHwItems.keys(), all);
    EXPECT_TRUE(b->mElectrodeItems.isEmpty());
    QTreeWidgetItem* unplaced = b->mHwItems.value(P2);
    ASSERT_TRUE(unplaced);
    // An item outside any tree reports a null treeWidget(), yet it keeps its parent, so the front
    // end can still be read through it. Its text "elec1" equals that of A1: labels repeat between
    // processors and only the address tells channels apart.
    EXPECT_FALSE(unplaced->treeWidget());
    EXPECT_EQ(unplaced->text(0), "elec1");
    EXPECT_EQ(unplaced->parent()->text(0), "garrit3+stim ");

    // Every item the builder makes carries the marker; channels their address.
    for (QTreeWidgetItem* item : HwTree(b.get())->findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive))
        EXPECT_TRUE(item->data(0, Qt::UserRole + 8).toBool()) << item->text(0).toStdString();
    for (auto it = b->mHwItems.cbegin(); it != b->mHwItems.cend(); ++it)
        EXPECT_EQ(it.value()->data(0, Qt::UserRole + 4).toUInt(), it.key());

    // Construction expands instruments, ports and front ends.
    EXPECT_TRUE(b->mHwItems.value(B3)->parent()->isExpanded());
    // An item in no tree never counts as expanded, so this has to ask a channel of processor 1,
    // not one of processor 2.
    EXPECT_TRUE(b->mElectrodeHwItems.value(B3)->parent()->isExpanded());
}

TEST_F(Tree, TwoBuildsLeaveOnlyTheSecondBuildsChannels)
{
    auto b = Make();
    // Kept for its address alone; after the rebuild it is compared but not dereferenced.
    QTreeWidgetItem* before = b->mHwItems.value(A1);
    // Processor 1's B-1 leaves between the builds.
    ASSERT_TRUE(mCache->RemoveModule(1, 5));
    b->BuildHardwareTree();
    EXPECT_EQ(b->mHwItems.keys(), (UIntList{A1, A2, A3, P2, P2 + 1, P2 + 2}));
    EXPECT_NE(b->mHwItems.value(A1), before);
    EXPECT_EQ(b->mHwItems.value(A1)->treeWidget(), HwTree(b.get()));
    EXPECT_EQ(Outline(HwTree(b.get())).mid(7, 2), (QStringList{"  Port B|e", "    (no front ends)|-"}));
    // The unplaced items of the first build went with the map they served.
    EXPECT_EQ(b->mUnplacedItems.value(HwTree(b.get())).size(), 1);
}

TEST_F(Tree, WithoutProcessorsTheTreesAndMapsStayEmpty)
{
    // Both processors leave before the browser is made, so its constructor meets an empty network
    // instead of clearing a filled tree.
    ASSERT_TRUE(mCache->RemoveProcessor(1));
    ASSERT_TRUE(mCache->RemoveProcessor(2));
    auto b = Make();
    EXPECT_EQ(HwTree(b.get())->topLevelItemCount(), 0);
    EXPECT_EQ(b->ChannelCount(), 0);
    EXPECT_TRUE(b->Channels().isEmpty());
    EXPECT_EQ(ElectrodeTree(b.get())->topLevelItemCount(), 0);
}

TEST_F(Tree, WithoutTheAppendFlagTheElectrodePageHoldsOneBlankItem)
{
    auto b = Make(false);
    // The outline "|-" is an item with empty text that is neither selectable nor enabled.
    EXPECT_EQ(Outline(ElectrodeTree(b.get())), QStringList{"|-"});
    EXPECT_TRUE(b->mElectrodeHwItems.isEmpty());
    // A bank change refreshes the hardware tree only.
    mBank->New(A1);
    EXPECT_EQ(b->mHwItems.value(A1)->text(0), "elec1  *");
    EXPECT_TRUE(b->mElectrodeHwItems.isEmpty());
}

TEST_F(Tree, PatternMarksFollowTheBank)
{
    // Three patterns before the build: the count form, after the build and
    // after every update.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(mBank->New(A2, Stim::TypeBiPhasic, false));
    // One untouched pattern: the count form from the builder, "*" once the
    // views are updated.
    mSteps.insert(TypedSerial, 0.5f);
    // New() returns the address of the bank's pointer, not the pattern itself. It is dereferenced
    // below to touch the pattern and handed as it is to Delete(), after which it must not be used.
    StimPattern** one = mBank->New(B1, Stim::TypeBiPhasic, false);
    ASSERT_TRUE(one);
    auto b = Make();
    b->BuildHardwareTree();
    EXPECT_EQ(b->mHwItems.value(A2)->text(0), "elec2  (3)");
    EXPECT_EQ(b->mHwItems.value(B1)->text(0), "elec7  (1)");
    // Only B1 changes its mark here: a single untouched pattern turns from "(1)" to "*", while the
    // three on A2 remain "(3)".
    b->UpdateViews();
    EXPECT_EQ(b->mHwItems.value(A2)->text(0), "elec2  (3)");
    EXPECT_EQ(b->mHwItems.value(B1)->text(0), "elec7  *");
    EXPECT_EQ(b->mElectrodeHwItems.value(B1)->text(0), "elec7  *");
    EXPECT_EQ(b->mHwItems.value(A1)->text(0), "elec1");

    // Changed: the count again, in every tree, on the bank's Modified().
    (*one)->Touch();
    // Emitted by the test itself, so the new marks must come through the browser's connection to
    // the bank, without a call to UpdateViews().
    emit mBank->Modified();
    EXPECT_EQ(b->mHwItems.value(B1)->text(0), "elec7  (1)");
    EXPECT_EQ(b->mElectrodeHwItems.value(B1)->text(0), "elec7  (1)");
    // None: the bare label.
    ASSERT_TRUE(mBank->Delete(one));
    // No signal is emitted by hand this time; the deletion alone has to bring the refresh.
    EXPECT_EQ(b->mHwItems.value(B1)->text(0), "elec7");
    EXPECT_EQ(b->mElectrodeHwItems.value(B1)->text(0), "elec7");
}

TEST_F(Tree, UpdateDropsEverythingFromTheFirstParenthesisAndEveryAsterisk)
{
    auto b = Make();
    QTreeWidgetItem* item = b->mHwItems.value(A3);
    struct Row
    {
        const char* text;
        int patterns;
        const char* after;
    } rows[] = {
        {"left (a) right", 0, "left"},
        {"st*a*r", 0, "star"},
        {"st*a*r (2)", 0, "star"},
        {"label (x)", 2, "label  (2)"},
    };
    // The last row, traced: "label (x)" is cut at the parenthesis, loses its trailing blank to
    // become "label", and gains "  (2)" for the two patterns. The first row shows that text behind
    // the closing parenthesis is lost as well.
    for (const Row& r : rows) {
        mBank->Clear(false);
        for (int i = 0; i < r.patterns; ++i)
            ASSERT_TRUE(mBank->New(A3, Stim::TypeBiPhasic, false));
        // A touched pattern is shown by count even when it is alone, so the "*" mark cannot appear
        // in the expected text.
        for (int i = 0; i < r.patterns; ++i)
            (*mBank->Patterns(A3).at(i))->Touch();
        // Set after the bank has been changed and directly before the update, so that the update
        // starts from exactly this text.
        item->setText(0, QString::fromLatin1(r.text));
        b->UpdateViews();
        EXPECT_EQ(item->text(0), QString::fromLatin1(r.after)) << r.text;
    }
}

TEST_F(Tree, ARefusedBankFailsConstructionAfterLoggingIt)
{
    // Lowered before the capture starts so that debug entries are recorded too, and put back to
    // LOG_INFO before the checks.
    VexaLogger::SetThreshold(VexaLogger::LOG_DEBUG);
    LogCapture log;
    try {
        Probe b(mCache.get(), nullptr, nullptr, QMap<QString, QVariant>(), true);
        FAIL() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{"StimPatternBank * arg was NULL"});
        // The location spells out the constructor's whole signature, so a change to its parameters
        // has to be repeated here.
        EXPECT_EQ(e.Location(), "StimHardwareBrowser::StimHardwareBrowser(VexaCache *, StimPatternBank *, QWidget "
                                "*, QMap<QString, QVariant>, bool)");
    }
    const QList<QByteArray> entries = log.Entries();
    VexaLogger::SetThreshold(VexaLogger::LOG_INFO);
    // With -1 for "not found", a missing creation entry fails the first check below, and a missing
    // error entry cannot be greater than a found one.
    int created = -1, error = -1;
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].contains("network info object created"))
            created = i;
        if (entries[i].contains("StimPatternBank * arg was NULL") && entries[i].contains("ERROR"))
            error = i;
    }
    EXPECT_GE(created, 0);
    EXPECT_GT(error, created);

    // The base refuses a null cache first.
    EXPECT_THROW(Probe(nullptr, mBank.get(), nullptr, QMap<QString, QVariant>(), true), CorvaneException);
}

TEST_F(Tree, StartsOnTheHardwarePageWithTheControlsHiddenAndWithoutSignals)
{
    QWidget host;
    mSteps.insert(TypedSerial, 0.5f);
    // Spies on a browser still being built: its parent sees it first.
    auto* b = new Probe(mCache.get(), mBank.get(), &host, QMap<QString, QVariant>(), true);
    host.show();
    auto* stack = b->findChild<QStackedWidget*>(QStringLiteral("stackedWidget_ChannelViews"));
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_EQ(b->findChild<QSlider*>(QStringLiteral("slider_ViewMode"))->value(), 0);
    // isHidden() reads the widget's own state, whereas isVisible() also needs every ancestor
    // shown. That is why the host is shown before the tree's visibility is checked.
    for (const char* hidden : {"widget_Controls", "widget_MapToolBar", "widget_ClearMap"})
        EXPECT_TRUE(b->findChild<QWidget*>(QString::fromLatin1(hidden))->isHidden()) << hidden;
    EXPECT_FALSE(b->HardwareIsMapped());
    EXPECT_TRUE(HwTree(b)->isVisible());

    // Settings: the home folder by default, the stored folder otherwise.
    EXPECT_EQ(b->Settings(), (QMap<QString, QVariant>{{"KEY_SettingsFileDirPath", QDir::homePath()}}));
    // The unknown key "other" is dropped: Settings() gives back the folder alone.
    b->LoadSettings({{"KEY_SettingsFileDirPath", "/a/b/maps"}, {"other", 1}});
    EXPECT_EQ(b->Settings(), (QMap<QString, QVariant>{{"KEY_SettingsFileDirPath", "/a/b/maps"}}));
    auto stored = Make(true, true, {{"KEY_SettingsFileDirPath", "/x"}});
    EXPECT_EQ(stored->Settings().value(StimHardwareBrowser::Key_MapDirPath).toString(), "/x");

    QSignalSpy views(b, &StimHardwareBrowser::ViewChanged);
    QSignalSpy maps(b, QOverload<>::of(&StimHardwareBrowser::MapChanged));
    EXPECT_TRUE(b->Update(false));
    EXPECT_TRUE(b->Update(true));
    EXPECT_EQ(views.count(), 0);
    EXPECT_EQ(maps.count(), 0);

    // The view switch: any value but 0 shows the electrode page.
    struct Row
    {
        int view;
        int page;
        bool toolBar;
    } rows[] = {{5, 1, true}, {0, 0, false}, {1, 1, true}};
    // The browser starts on page 0, so each row really changes the page (0 to 1, to 0, to 1),
    // giving the three ViewChanged signals counted below.
    for (const Row& r : rows) {
        b->SwitchView(r.view);
        EXPECT_EQ(stack->currentIndex(), r.page) << r.view;
        EXPECT_EQ(!b->findChild<QWidget*>(QStringLiteral("widget_MapToolBar"))->isHidden(), r.toolBar) << r.view;
        EXPECT_TRUE(b->findChild<QWidget*>(QStringLiteral("widget_ArrayViewToggleContainer"))->isHidden());
    }
    EXPECT_EQ(views.count(), 3);
    EXPECT_EQ(maps.count(), 0);
}

TEST_F(Tree, TheSliderSwitchesTheView)
{
    auto b = Make();
    QSignalSpy views(b.get(), &StimHardwareBrowser::ViewChanged);
    auto* slider = b->findChild<QSlider*>(QStringLiteral("slider_ViewMode"));
    auto* stack = b->findChild<QStackedWidget*>(QStringLiteral("stackedWidget_ChannelViews"));
    // A slider reports only a change of value. It starts at 0, so 1 has to come first.
    slider->setValue(1);
    EXPECT_EQ(stack->currentIndex(), 1);
    slider->setValue(0);
    EXPECT_EQ(stack->currentIndex(), 0);
    EXPECT_EQ(views.count(), 2);
}

TEST_F(Tree, ChannelLabelIsThePhysicalLabel)
{
    auto b = Make();
    // B-1 starts at channel base 6, so its pin 2 is "elec8". Port D, asked last, has no front end
    // and yields an empty label.
    EXPECT_EQ(b->ChannelLabel(B2), "elec8");
    EXPECT_EQ(b->ChannelLabel(P2), "elec1");
    EXPECT_EQ(b->ChannelLabel(Address(1, 3, 0, 1)), "");
}

TEST_F(Tree, ABuildAskedForDuringTheSameTreesPromptRunsAfterIt)
{
    QWidget host;
    int nestedBuilds = 0;
    QList<Asked> asked;
    // The prompt of the hardware tree's build starts another build of it.
    mPrompt.AnswerWith(Type(QStringLiteral("2.5"), &asked, [&] {
        // The prompt appears while the constructor still runs, before the outer b is assigned, so
        // the browser is looked up through its parent. It is sought by its base type because the
        // Probe part is not yet constructed.
        auto* b = host.findChild<StimHardwareBrowser*>();
        ASSERT_TRUE(b);
        const QStringList during = Outline(HwTree(b));
        b->BuildHardwareTree();
        ++nestedBuilds;
        // Nothing of the build under way was touched.
        EXPECT_EQ(Outline(HwTree(b)), during);
    }));
    auto* b = new Probe(mCache.get(), mBank.get(), &host, QMap<QString, QVariant>(), true);
    EXPECT_EQ(nestedBuilds, 1);
    // One question serves all the builds: the answer is stored as 2.5 under the unit's serial,
    // where the later builds find it.
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(mSteps.value(TypedSerial), 2.5f);
    EXPECT_EQ(Outline(HwTree(b)), kNetwork);
    EXPECT_EQ(b->mHwItems.keys(), (UIntList{A1, A2, A3, B1, B2, B3, P2, P2 + 1, P2 + 2}));
    // The top byte of an address is the processor. Items of processor 1 lie in the tree, those of
    // processor 2 in none.
    for (quint32 channel : b->mHwItems.keys())
        EXPECT_EQ(b->mHwItems.value(channel)->treeWidget(), channel >> 24 == 1 ? HwTree(b) : nullptr) << channel;
    // The deferred build was a whole second one: the tree's connection exists once.
    QSignalSpy selected(b, QOverload<UIntList>::of(&StimHardwareBrowser::HardwareSelected));
    b->mHwItems.value(A1)->setSelected(true);
    EXPECT_EQ(selected.count(), 1);
}

TEST_F(Tree, OneSelectionChangeReachesTheSlotOnceFromEitherTree)
{
    auto b = Make();
    QSignalSpy selected(b.get(), QOverload<UIntList>::of(&StimHardwareBrowser::HardwareSelected));
    // The browser is already connected after construction. Connecting again must not double the
    // connections, or one selection would be counted twice.
    b->Connect();
    b->SetViewsConnected(true);
    b->mElectrodeHwItems.value(A2)->setSelected(true);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.last().at(0).value<UIntList>(), UIntList{A2});
    // Clearing signals only if something was selected, so this also shows that the selection made
    // in the electrode tree had reached the hardware tree.
    HwTree(b.get())->clearSelection();
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected.last().at(0).value<UIntList>(), UIntList{});
    b->mHwItems.value(B1)->setSelected(true);
    ASSERT_EQ(selected.count(), 3);
    EXPECT_EQ(selected.last().at(0).value<UIntList>(), UIntList{B1});

    b->SetViewsConnected(false);
    b->mHwItems.value(B2)->setSelected(true);
    EXPECT_EQ(selected.count(), 3);
}
