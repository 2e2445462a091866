// The browser's electrode side on the purpose-built two-processor network
// (catalog fixture, offscreen): map files written into a temporary folder
// and chosen through the scripted file dialog, processor 1's channel map
// written into the fixture's descriptors, the electrode tree, the boxes, the
// path label, the combined channel label and the event filter.
#include "StimBrowserTestSupport.h"

#include "ElectrodeMap.h"
#include "LogCapture.h"
#include "Screenshot.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>

using namespace StimBrowserTest;

namespace {

// The front end that cannot stimulate and a pin no front end has.
const quint32 U1 = Address(1, 0, 1, 1), U2 = Address(1, 0, 1, 2);
// Written 1.D.1.001 in a map file. Port and front end are counted from 0 in an address, while
// processor and channel keep their numbers: port D is 3 and front end 1 is 0.
const quint32 D1 = Address(1, 3, 0, 1);

const QString SomeMissing = QStringLiteral(
    "Either some of the hardware referenced in the Local map is not present in the current system configuration or "
    "it does not have stim capabilities.");
const QString NoneFound = QStringLiteral(
    "Either none of the hardware referenced in the Local map is present in the current system configuration or none "
    "has stim capabilities.");
// The %1 takes the browser's capability label, which reads "expected" until SetCapabilityLabel
// replaces it. The missing entries follow, one on each line.
const QString DetailHead =
    QStringLiteral("The following hardware inputs/outputs were not found or do not have %1 capabilities:\n");
// Logged for a map in which no entry is usable, whether its entries are all missing or it has
// none.
const QByteArray Refused = "Could not load map. No valid electrodes";

// Records what the browser announces and scripts its dialogs, so that a test can compare the exact
// sequence of signals after each action.
class Maps : public Fixture
{
protected:
    // The connections are made after Make returns, so signals sent during construction are not
    // recorded. The lambdas write into the fixture, so the returned browser must be destroyed
    // before the fixture is.
    std::unique_ptr<Probe> Browser(QMap<QString, QVariant> settings = {})
    {
        auto b = Make(true, true, settings);
        // The signals of the map side, in the order they came.
        QObject::connect(b.get(), &StimHardwareBrowser::ViewChanged, [this] { mEvents << "view"; });
        // MapChanged exists with and without an argument. They are logged differently: "map" or
        // "null" for the pointer form, "map()" for the plain one.
        QObject::connect(b.get(), QOverload<const ElectrodeMap*>::of(&StimHardwareBrowser::MapChanged),
                         [this](const ElectrodeMap* m) {
                             // Kept to compare identity; the pointers are not followed, as a map
                             // may be gone by the time a test looks.
                             mAnnounced << m;
                             mEvents << (m ? "map" : "null");
                         });
        QObject::connect(b.get(), QOverload<>::of(&StimHardwareBrowser::MapChanged), [this] { mEvents << "map()"; });
        return b;
    }

    // Creates the folders of the name as well, so "maps/grid.map" works in an empty temporary
    // folder. Returns the full path for Choose and for comparisons.
    QString Map(const QString& name, const QStringList& lines)
    {
        const QString path = mDir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        EXPECT_TRUE(WriteMap(path, lines));
        return path;
    }

    // Chooses the file through the dialog; a loaded map's switch answered Yes.
    void Choose(Probe* b, const QString& path)
    {
        // The switch question comes up only with a map loaded. The answers are queued in the order
        // of the boxes, so Yes goes before the file. A first choice therefore costs one prompt and
        // a later one two, before any warning box.
        if (b->HardwareIsMapped())
            mPrompt.Answer(QMessageBox::Yes);
        mPrompt.AnswerFiles({path});
        b->OnBrowseForMapFile();
    }

    // Gives a null string without a map, so a comparison with a path fails instead of following a
    // null pointer.
    static QString MapPath(Probe* b) { return b->mElectrodeMap ? b->mElectrodeMap->MapFilePath() : QString(); }
    template <typename W> static W* Find(StimHardwareBrowser* b, const char* name)
    {
        return b->findChild<W*>(QString::fromLatin1(name));
    }
    // 0 is the hardware tree's page, 1 the electrode tree's.
    static int Page(StimHardwareBrowser* b)
    {
        return Find<QStackedWidget>(b, "stackedWidget_ChannelViews")->currentIndex();
    }

    // Tests clear this list after their preparation, so that a comparison covers just the action
    // that follows.
    QStringList mEvents;
    QList<const ElectrodeMap*> mAnnounced;
};

} // namespace

TEST_F(Maps, AMapOfStimulationChannelsIsTakenWithoutABoxAndKeepsTheSelection)
{
    // The electrodes are out of order, and e5 appears twice, to show how the tree sorts and that
    // two channels on one electrode both stay.
    const QString path = Map(QStringLiteral("maps/grid.map"),
                             {"1.A.1.001;grid.e10", "1.A.1.002;grid.e2", "1.A.1.003;grid.e1", "1.B.1.001;grid.e5",
                              "1.B.1.002;grid.e5", "2.A.1.001;strip.s1"});
    auto b = Browser();
    // Selected before the map is loaded, to see the selection survive the rebuilding of the
    // electrode tree.
    b->SelectHardware(B2);
    mEvents.clear();

    Choose(b.get(), path);
    EXPECT_EQ(mPrompt.Count(), 1);  // the file dialog alone
    ASSERT_EQ(MapPath(b.get()), path);
    // Names are sorted as text, so e10 comes before e2. The shared e5 yields two items, one for
    // each channel.
    QStringList expected = {"grid|se",        "  e1|se@1000003", "  e10|se@1000001", "  e2|se@1000002",
                            "  e5|se@1010001", "  e5|se@1010002", "strip|se",        "  s1|se@2000001"};
    // Below the electrode groups the tree keeps its full copy of the hardware tree.
    expected += Outline(HwTree(b.get()));
    EXPECT_EQ(Outline(ElectrodeTree(b.get())), expected);
    EXPECT_EQ(b->mElectrodeItems.keys(), (UIntList{A1, A2, A3, B1, B2, P2}));
    // The copied hardware items are indexed apart from the mapped ones: nine entries here against
    // the six channels above.
    EXPECT_EQ(b->mElectrodeHwItems.size(), 9);
    EXPECT_EQ(b->mElectrodeItems.value(A1)->data(0, Qt::SizeHintRole).toSize(), QSize(100, 18));
    EXPECT_FALSE(ElectrodeTree(b.get())->topLevelItem(0)->isExpanded());
    // The new tree starts with nothing selected, yet SelectedChannels still reports B2 further
    // down, so the answer does not come from this tree's selection.
    EXPECT_TRUE(ElectrodeTree(b.get())->selectedItems().isEmpty());

    // Receivers of the map signals can count on the view having been switched already; the pointer
    // form comes before the plain one.
    EXPECT_EQ(mEvents, (QStringList{"view", "map", "map()"}));
    // This list was not cleared above, so it also shows that no map, and no null, was announced
    // before this one.
    EXPECT_EQ(mAnnounced, QList<const ElectrodeMap*>{b->mElectrodeMap.get()});
    EXPECT_EQ(Page(b.get()), 1);
    EXPECT_EQ(Find<QSlider>(b.get(), "slider_ViewMode")->value(), 1);
    EXPECT_FALSE(Find<QWidget>(b.get(), "widget_MapToolBar")->isHidden());
    EXPECT_FALSE(Find<QWidget>(b.get(), "widget_ClearMap")->isHidden());
    EXPECT_TRUE(Find<QWidget>(b.get(), "widget_ArrayViewToggleContainer")->isHidden());
    EXPECT_EQ(b->SelectedChannels(), UIntList{B2});
    // The canonical path has symbolic links resolved, which matters where the temporary folder is
    // reached through a link.
    EXPECT_EQ(b->Settings().value(StimHardwareBrowser::Key_MapDirPath).toString(),
              QFileInfo(path).canonicalPath());

    // Electrode items select their channel like the hardware items do.
    b->mElectrodeItems.value(A1)->setSelected(true);
    EXPECT_EQ(b->SelectedChannels(), UIntList{A1});

    // The clear button: back to the hardware tree, selection kept.
    mEvents.clear();
    // Pressed through the button rather than by calling ClearMap, so the button's connection is
    // covered too.
    Find<QPushButton>(b.get(), "button_ClearMap")->click();
    EXPECT_FALSE(b->HardwareIsMapped());
    EXPECT_EQ(mEvents, (QStringList{"view", "null", "map()"}));
    EXPECT_EQ(Page(b.get()), 0);
    EXPECT_TRUE(Find<QWidget>(b.get(), "widget_MapToolBar")->isHidden());
    EXPECT_TRUE(Find<QWidget>(b.get(), "widget_ClearMap")->isHidden());
    // Without a map, only the copy of the hardware tree is left.
    EXPECT_EQ(Outline(ElectrodeTree(b.get())), Outline(HwTree(b.get())));
    EXPECT_TRUE(b->mElectrodeItems.isEmpty());
    EXPECT_EQ(b->SelectedChannels(), UIntList{A1});
}

// The map is checked against the hardware tree: some entries missing, all
// of them, none at all.
TEST_F(Maps, EntriesMissingFromTheHardwareTreeAreListedAndAMapWithoutAnyIsRefused)
{
    // Ten entries, nine of them usable. The tenth, 1.A.2.001, is U1 on the front end that cannot
    // stimulate.
    const QString some = Map(QStringLiteral("some.map"),
                             {"1.A.1.001;Array1.e1", "1.A.1.002;Array1.e2", "1.A.1.003;Array1.e3", "1.B.1.001;e4",
                              "1.B.1.002;e6", "1.B.1.003;e7", "2.A.1.001;e8", "2.A.1.002;e9", "2.A.1.003;e10",
                              "1.A.2.001;dead.e5"});
    // D1, where there is no front end, and U2, which exists but cannot stimulate: the two ways of
    // being missing.
    const QString none = Map(QStringLiteral("none.map"), {"1.D.1.001;x.d1", "1.A.2.002;x.u2"});
    const QString empty = Map(QStringLiteral("empty.map"), {"# no entries"});
    auto b = Browser();

    Choose(b.get(), some);
    // The file dialog and then the warning.
    ASSERT_EQ(mPrompt.Count(), 2);
    CorvaneScriptedPrompt::Question box = mPrompt.Last();
    EXPECT_EQ(box.kind, CorvaneScriptedPrompt::Dialog);
    EXPECT_EQ(box.title, QStringLiteral("Electrode Map Warning"));
    EXPECT_EQ(box.text, SomeMissing);
    EXPECT_EQ(box.detailed, DetailHead.arg("expected") + QStringLiteral("1.A.2.01 (dead.e5)\n"));
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_EQ(MapPath(b.get()), some);
    const QStringList tree = Outline(ElectrodeTree(b.get()));
    // The unusable electrode is still shown, marked as unavailable, and its group carries no flags
    // because it holds nothing else.
    EXPECT_EQ(tree.mid(tree.indexOf("dead|-"), 2), (QStringList{"dead|-", "  e5 (stim unavailable)|-@1000101"}));
    EXPECT_FALSE(b->mElectrodeItems.contains(U1));
    // The ten entries less U1, which has an item in the tree but is not indexed as a channel.
    EXPECT_EQ(b->mElectrodeItems.size(), 9);

    // Every entry missing: the "none" box, then refused; nothing changes.
    b->SetCapabilityLabel(QStringLiteral("stim"));
    // Taken after the label was changed, so any later difference would come from the refused load.
    const QStringList before = Outline(ElectrodeTree(b.get()));
    mEvents.clear();
    LogCapture log;
    Choose(b.get(), none);
    // The earlier two, then the switch question, the file dialog and the "none" box.
    ASSERT_EQ(mPrompt.Count(), 5);
    EXPECT_EQ(mPrompt.Last().text, NoneFound);
    // Listed by address, not in file order: the file names 1.D.1.001 first. Channels are printed
    // with two digits where the file has three.
    EXPECT_EQ(mPrompt.Last().detailed, DetailHead.arg("stim") + QStringLiteral("1.A.2.02 (x.u2)\n1.D.1.01 (x.d1)\n"));
    EXPECT_TRUE(log.Has(Refused));
    EXPECT_EQ(MapPath(b.get()), some);
    EXPECT_EQ(Outline(ElectrodeTree(b.get())), before);
    EXPECT_EQ(Page(b.get()), 1);
    EXPECT_TRUE(mEvents.isEmpty());

    // No entry at all: refused without a box.
    LogCapture again;
    Choose(b.get(), empty);
    // Two more, the question and the file dialog. The last one being the dialog shows that no box
    // followed it.
    EXPECT_EQ(mPrompt.Count(), 7);
    EXPECT_EQ(mPrompt.Last().kind, CorvaneScriptedPrompt::OpenFile);
    // The first capture already holds this text, so a fresh one is needed to prove a second
    // refusal.
    EXPECT_TRUE(again.Has(Refused));
    EXPECT_EQ(MapPath(b.get()), some);
    EXPECT_TRUE(mEvents.isEmpty());
}

TEST_F(Maps, CancellingChangesNothingAndAnUnreadableFileKeepsTheMap)
{
    // The test does not create this folder; the parent folder expected below follows from the
    // path's text alone.
    const QString remembered = mDir.filePath(QStringLiteral("a/b/maps"));
    auto b = Browser({{StimHardwareBrowser::Key_MapDirPath, remembered}});

    // No map: no question, and the dialog opens one level above the folder.
    Find<QPushButton>(b.get(), "pushButton_FindMap")->click();
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().kind, CorvaneScriptedPrompt::OpenFile);
    EXPECT_EQ(mPrompt.Last().title, QStringLiteral("Select an electrode map file"));
    EXPECT_EQ(mPrompt.Last().filter, QStringLiteral("Map Files (*.map)"));
    EXPECT_EQ(mPrompt.Last().dir, mDir.filePath(QStringLiteral("a/b")));
    EXPECT_FALSE(b->HardwareIsMapped());

    const QString path = Map(QStringLiteral("maps/grid.map"), {"1.A.1.001;grid.e1"});
    Choose(b.get(), path);
    ASSERT_EQ(MapPath(b.get()), path);
    // Starts the counts below from zero again.
    mPrompt.Clear();
    mEvents.clear();

    // Cancel at the question asks nothing more.
    mPrompt.Answer(QMessageBox::Cancel);
    b->OnBrowseForMapFile();
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().title, QStringLiteral("Switch Maps?"));
    EXPECT_EQ(mPrompt.Last().text, QStringLiteral("A map file is already loaded.<br>Switch to a new map?"));
    EXPECT_EQ(mPrompt.Last().icon, QMessageBox::Warning);
    EXPECT_EQ(mPrompt.Last().buttons, QMessageBox::Yes | QMessageBox::Cancel);

    // Yes, then a cancelled dialog, which opened in the map's folder.
    mPrompt.Answer(QMessageBox::Yes);
    b->OnBrowseForMapFile();
    // One from before, then the question and the file dialog. No file was queued for the dialog,
    // which makes it a cancelled one.
    ASSERT_EQ(mPrompt.Count(), 3);
    EXPECT_EQ(mPrompt.Last().dir, QFileInfo(path).absolutePath());

    const QString unreadable = mDir.filePath(QStringLiteral("maps/missing.map"));
    Choose(b.get(), unreadable);
    // Three more: the question, the file dialog and the error box.
    ASSERT_EQ(mPrompt.Count(), 6);
    EXPECT_EQ(mPrompt.Last().title, QStringLiteral("Error Loading Map"));
    EXPECT_EQ(mPrompt.Last().icon, QMessageBox::Information);
    EXPECT_EQ(mPrompt.Last().text,
              QStringLiteral("File: [%1]<>Error: [Map file [%1] is ethier invalid or does not exist.]").arg(unreadable));
    // The question was answered with Yes, but the loaded map is given up only once the new one has
    // been read.
    EXPECT_EQ(MapPath(b.get()), path);
    EXPECT_TRUE(mEvents.isEmpty());

    // A remembered folder left empty leaves the folder to the dialog.
    auto plain = Browser({{StimHardwareBrowser::Key_MapDirPath, QString()}});
    plain->OnBrowseForMapFile();
    EXPECT_EQ(mPrompt.Last().dir, QString());
}

TEST_F(Maps, FollowsProcessorOnesChannelMap)
{
    auto b = Browser();
    // Without channel labels on processor 1 an update neither builds a map nor announces anything.
    EXPECT_TRUE(b->Update(false));
    EXPECT_FALSE(b->HardwareIsMapped());
    EXPECT_TRUE(mEvents.isEmpty());

    // Gaining a channel map: the global map, absent pins and all, no box.
    ASSERT_TRUE(SetChannelLabel(*mCache, A1, "g.e1"));
    ASSERT_TRUE(SetChannelLabel(*mCache, B2, "g.e2"));
    // U1 is labelled although its front end cannot stimulate, to bring an absent pin into the
    // global map.
    ASSERT_TRUE(SetChannelLabel(*mCache, U1, "g.e9"));
    EXPECT_TRUE(b->Update(false));
    // The global map has no file, so this label takes the place of its path.
    ASSERT_EQ(MapPath(b.get()), ElectrodeMap::GlobalMapLabel);
    // A map file with the same absent pin would have raised the warning box.
    EXPECT_EQ(mPrompt.Count(), 0);
    EXPECT_EQ(Outline(ElectrodeTree(b.get())).mid(0, 4),
              (QStringList{"g|se", "  e1|se@1000001", "  e2|se@1010002", "  e9 (stim unavailable)|-@1000101"}));
    // The remembered folder belongs to map files and stays empty here.
    EXPECT_EQ(b->Settings().value(StimHardwareBrowser::Key_MapDirPath).toString(), QString());
    // Two rounds: the old state is cleared first, which announces null, and then the new map is
    // announced. Loading a file gives the second round alone, so receivers must cope with a null
    // before a map.
    EXPECT_EQ(mEvents, (QStringList{"view", "null", "map()", "view", "map", "map()"}));

    // A map file replaces it until the processor's state changes.
    const QString path = Map(QStringLiteral("grid.map"), {"1.A.1.002;grid.e2"});
    Choose(b.get(), path);
    // Index 1 is the file dialog, after the switch question at 0. Its folder is worked out from
    // the label as if that were a file path.
    EXPECT_EQ(mPrompt.Questions().at(1).dir, QFileInfo(ElectrodeMap::GlobalMapLabel).absolutePath());
    ASSERT_EQ(MapPath(b.get()), path);
    b->Update(true);
    // The labels are still there, but their mere presence does not bring the global map back over
    // the file.
    EXPECT_EQ(MapPath(b.get()), path);

    // Losing the channel map clears any map.
    for (quint32 pin : {A1, B2, U1})
        ASSERT_TRUE(SetChannelLabel(*mCache, pin, QByteArray()));
    mEvents.clear();
    b->Update(false);
    // The map that goes is the one from the file, although it never came from the processor.
    EXPECT_FALSE(b->HardwareIsMapped());
    // With the flag down, the next channel map to appear is loaded again.
    EXPECT_FALSE(b->mGlobalMapLoaded);
    EXPECT_EQ(Page(b.get()), 0);
    EXPECT_EQ(mEvents, (QStringList{"view", "null", "map()"}));

    // Cleared while mapped: back at the next update.
    ASSERT_TRUE(SetChannelLabel(*mCache, B1, "e1"));
    b->Update(false);
    ASSERT_EQ(MapPath(b.get()), ElectrodeMap::GlobalMapLabel);
    // The label on B1 stays, so clearing lasts only until the next update finds it.
    b->ClearMap();
    EXPECT_FALSE(b->HardwareIsMapped());
    b->Update(false);
    EXPECT_EQ(MapPath(b.get()), ElectrodeMap::GlobalMapLabel);
    // B1 alone, since the labels of A1, B2 and U1 were emptied above.
    EXPECT_EQ(b->mElectrodeItems.keys(), UIntList{B1});
}

TEST_F(Maps, AGlobalMapThatCannotBeBuiltIsReportedOnceUntilTheFlagIsReset)
{
    auto b = Browser();
    // Makes the probe's attempt to build the global map fail; globalMapAttempts counts the tries.
    b->failGlobalMap = true;
    ASSERT_TRUE(SetChannelLabel(*mCache, A1, "g.e1"));
    // Stays at -1 if the box never opens, which the check for 1 below would catch.
    int inside = -1;
    // The host's periodic update runs while the box is open.
    mPrompt.AnswerWith([&](QDialog* box) {
        EXPECT_EQ(box->parentWidget(), b.get());
        // Called from inside the open box. If these tried again, each failure would open another
        // box on top of the first.
        b->Update(false);
        b->Update(false);
        inside = b->globalMapAttempts;
        return int(QMessageBox::Ok);
    });
    b->Update(false);
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().title, QStringLiteral("Map Error"));
    EXPECT_EQ(mPrompt.Last().text, QStringLiteral("Error Loading Global Map"));
    EXPECT_EQ(mPrompt.Last().icon, QMessageBox::Information);
    EXPECT_EQ(mPrompt.Last().buttons, QMessageBox::Ok);
    // Neither nested update made an attempt, so the failure has to be noted before the box opens
    // and not after it closes.
    EXPECT_EQ(inside, 1);
    // With the box closed the failure is still remembered: no new attempt and no second box.
    b->Update(false);
    EXPECT_EQ(b->globalMapAttempts, 1);
    EXPECT_EQ(mPrompt.Count(), 1);
    EXPECT_FALSE(b->HardwareIsMapped());

    // Clearing resets the flag: the next update tries again.
    b->failGlobalMap = false;
    // No map is loaded at this point; the call matters for resetting the flag.
    b->ClearMap();
    b->Update(false);
    EXPECT_EQ(b->globalMapAttempts, 2);
    EXPECT_EQ(MapPath(b.get()), ElectrodeMap::GlobalMapLabel);
}

// While the electrode page shows, the map's electrode label goes in front of
// the physical label.
TEST_F(Maps, ChannelLabelCombinesTheElectrodeLabelWhileTheElectrodePageShows)
{
    const QString path = Map(QStringLiteral("labels.map"), {"1.A.1.001;grid.7", "1.A.1.002;grid.", "1.D.1.001;grid.8"});
    auto b = Browser();
    Choose(b.get(), path);
    ASSERT_EQ(MapPath(b.get()), path);
    // The expected label of each channel in three states: browser not shown, electrode page
    // showing, hardware page showing.
    const struct
    {
        quint32 channel;
        const char* hidden;
        const char* electrodePage;
        const char* hardwarePage;
    } rows[] = {
        {A1, "elec1", "7 / elec1", "elec1"},
        {A2, "elec2", "elec2", "elec2"},  // empty electrode label
        {A3, "elec3", "elec3", "elec3"},  // not in the map: "-"
        {D1, "", "8 / ", ""},             // no physical-channel descriptor
    };
    // The map has already put the electrode page in front, but the browser itself is not shown
    // yet, so the physical label stands alone. Being the current page is not enough.
    for (const auto& r : rows)
        EXPECT_EQ(b->ChannelLabel(r.channel), r.hidden) << std::hex << r.channel;
    b->show();
    // For A1 the map's "grid.7" contributes just "7", giving "7 / elec1". D1 keeps the separator
    // although its physical label is empty.
    for (const auto& r : rows)
        EXPECT_EQ(b->ChannelLabel(r.channel), r.electrodePage) << std::hex << r.channel;
    b->SwitchView(0);
    for (const auto& r : rows)
        EXPECT_EQ(b->ChannelLabel(r.channel), r.hardwarePage) << std::hex << r.channel;
}

// The map tool bar shown and laid out: the path where it fits, else its tail
// in brackets; the label refits when the tool bar is resized with a map.
TEST_F(Maps, ThePathLabelFitsThePathAndTheViewLabelsSwitchTheView)
{
    const QString shortPath = Map(QStringLiteral("s.map"), {"1.A.1.001;a.e1"});
    const QString longPath = Map(
        QStringLiteral("a/rather/deep/folder/of/electrode/maps/for/the/left/hemisphere/grid.map"), {"1.A.1.001;a.e1"});
    auto b = Browser();
    auto* label = Find<QLabel>(b.get(), "label_MapFileName");
    auto* indicator = Find<QLabel>(b.get(), "label_MapIndicator");
    auto* arrow = Find<QLabel>(b.get(), "label_SelectMapArrow");
    // The style sheet sets the label's font.
    label->ensurePolished();
    // Read after the style sheet's font is in place; with the default font the widths would not
    // match what the label measures.
    const QFontMetrics metrics(label->font());
    // The width left for the path. It is a lambda because each resize changes the container, so
    // the value must be taken anew.
    auto room = [&] {
        return Find<QWidget>(b.get(), "widget_MapLabelContainer")->width() - indicator->width() -
               Find<QWidget>(b.get(), "pushButton_FindMap")->width() -
               Find<QWidget>(b.get(), "button_ClearMap")->width() - 24;
    };
    Find<QWidget>(b.get(), "widget_Controls")->show();
    // The width is derived from the path, since the length of the temporary folder's name and the
    // font vary between machines.
    b->resize(metrics.horizontalAdvance(shortPath) + 200, 400);
    b->show();
    // Delivers the pending layout requests now, so that the widths read below are current.
    QCoreApplication::sendPostedEvents();

    // No map: the prompt to pick one.
    QTest::mouseClick(Find<QLabel>(b.get(), "label_ElectrodeView"), Qt::LeftButton);
    // A QLabel has no click signal, so the slider's move shows that the mouse event on the label
    // reached the browser.
    EXPECT_EQ(Find<QSlider>(b.get(), "slider_ViewMode")->value(), 1);
    EXPECT_EQ(Page(b.get()), 1);
    EXPECT_EQ(label->text(), QStringLiteral("select map file"));
    EXPECT_EQ(label->toolTip(), QStringLiteral("Click buttons to browse for a new map file."));
    EXPECT_TRUE(indicator->isHidden());
    EXPECT_FALSE(arrow->isHidden());
    // Without a map a resize leaves the label alone.
    label->setText(QStringLiteral("x"));
    b->resize(b->width() + 40, 400);
    QCoreApplication::sendPostedEvents();
    // A refit would have replaced the marker text.
    EXPECT_EQ(label->text(), QStringLiteral("x"));

    Choose(b.get(), shortPath);
    QCoreApplication::sendPostedEvents();
    // A precondition: without this room the label would be shortened and the checks below would
    // say nothing about the whole path.
    ASSERT_GE(room(), metrics.horizontalAdvance(shortPath));
    EXPECT_EQ(label->text(), shortPath);
    // Maximum and minimum both equal the text's width, which fixes the label at exactly that size.
    EXPECT_EQ(label->maximumWidth(), metrics.horizontalAdvance(shortPath));
    EXPECT_EQ(label->minimumWidth(), metrics.horizontalAdvance(shortPath));
    EXPECT_EQ(label->toolTip(), QStringLiteral("Current Map File: %1").arg(shortPath));
    EXPECT_FALSE(indicator->isHidden());
    EXPECT_TRUE(arrow->isHidden());

    Choose(b.get(), longPath);
    QCoreApplication::sendPostedEvents();
    const QString text = label->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[") + QChar(0x2026))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("grid.map]"))) << text.toStdString();
    // Cuts off the bracket and the ellipsis in front and the bracket at the end: for a text of 11
    // characters, "[…grid.map]", mid(2, 8) leaves "grid.map". What remains must be an unbroken
    // tail of the path.
    EXPECT_TRUE(longPath.endsWith(text.mid(2, text.size() - 3))) << text.toStdString();
    // The brackets and the ellipsis count towards the width as well.
    EXPECT_LE(metrics.horizontalAdvance(text), room());
    EXPECT_EQ(label->toolTip(), QStringLiteral("Current Map File: %1").arg(longPath));

    // Room for the whole path: the resize refits it.
    b->resize(metrics.horizontalAdvance(longPath) + 400, 400);
    QCoreApplication::sendPostedEvents();
    // The whole path returns, so refitting starts from the map's path and not from the shortened
    // text.
    EXPECT_EQ(label->text(), longPath);
    ElectrodeTree(b.get())->expandToDepth(0);
    TestUtil::Screenshot(b.get(), QStringLiteral("stim-browser-path-label"));

    QTest::mouseClick(Find<QLabel>(b.get(), "label_HardwareView"), Qt::LeftButton);
    EXPECT_EQ(Find<QSlider>(b.get(), "slider_ViewMode")->value(), 0);
    EXPECT_EQ(Page(b.get()), 0);
}

TEST_F(Maps, ShowingTheHardwareTreeOpensTheWayToQueuedItemsOnce)
{
    auto b = Browser();
    b->resize(236, 366);
    b->show();
    QTreeWidget* tree = HwTree(b.get());
    tree->collapseAll();
    // With the electrode page in front, a selection is queued for the hardware tree instead of
    // opening it at once.
    b->SwitchView(1);
    b->SelectHardware(UIntList{B2});
    ASSERT_EQ(b->mItemsToExpand, QList<QTreeWidgetItem*>{b->mHwItems.value(B2)});
    QTreeWidgetItem* frontEnd = b->mHwItems.value(B2)->parent();
    EXPECT_FALSE(frontEnd->isExpanded());

    b->SwitchView(0);
    // Each ancestor has to open, from the front end up to the top item; one closed level would
    // keep the channel out of sight.
    EXPECT_TRUE(frontEnd->isExpanded());
    EXPECT_TRUE(frontEnd->parent()->isExpanded());
    EXPECT_TRUE(frontEnd->parent()->parent()->isExpanded());
    EXPECT_TRUE(b->mItemsToExpand.isEmpty());

    tree->collapseAll();
    b->SwitchView(1);
    b->SwitchView(0);
    // The queue was used up by the first showing, so a tree the user has collapsed stays
    // collapsed.
    EXPECT_FALSE(frontEnd->isExpanded());
}
