// The channel-map editor in the main window, on a started core and a real
// cache server with the simulated processor (small model), every box and
// menu answered by a scripted prompt: opened from the processor's menu,
// names and order applied to the instrument and read back, the saved file
// loaded from the tree and read as an electrode map, a label over the
// instrument's limit refused, the reset on a stream tree's regeneration, the
// colour scheme, and the way out.
#include "../close/CloseTestSupport.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonObject>
#include <QMenu>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeWidget>

#include <atomic>

#include "CorvaneConfigureMapping.h"
#include "ElectrodeMap.h"
#include "Screenshot.h"
#include "SimulatorProcess.h"
#include "VexaHardwareAddress.h"
#include "VexaStreamEnableTree.h"

namespace {

// The window with its stream-enable trees (held outside its children) open.
class MapWindow : public TestWindow
{
public:
    using TestWindow::TestWindow;
    VexaStreamEnableTree* StreamTree(quint8 proc) const { return StreamEnableTrees().value(proc); }
    using TestWindow::PageAddProcessorActions;
};

class MapSession : public WindowFixture
{
protected:
    MapWindow* Discover()
    {
        MapWindow* w = MakeWindow<MapWindow>();
        std::atomic<int> discovered{0};
        const QMetaObject::Connection counter = QObject::connect(
            server, &VexaServer::NewProcessor, server, [&discovered] { ++discovered; }, Qt::DirectConnection);
        EXPECT_TRUE(sim.Start({"--model", "small", "--mode", "localhost"})) << sim.Out().All().toStdString();
        EXPECT_TRUE(TestUtil::WaitUntil(
            [&] { return server->ProcsRunningCount() == 1 && !server->IsDiscoveringProc(); }, 20000));
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return discovered.load() > 0; }, 20000));
        QObject::disconnect(counter);
        QCoreApplication::processEvents();
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return Proc(w) && Proc(w)->childCount() > 1; }, 5000));
        return w;
    }
    static QTreeWidget* Tree(TestWindow* w) { return w->InstrumentsForm()->tree_NetworkBrowser; }
    static QTreeWidgetItem* Proc(TestWindow* w)
    {
        QTreeWidgetItem* top = Tree(w)->topLevelItem(0);
        return top ? top->child(0) : nullptr;
    }
    // The processor's menu, as a right click on its selected row opens it.
    void ChooseFromMenu(TestWindow* w, const QString& entry, const QStringList& files = {})
    {
        Tree(w)->setCurrentItem(Proc(w));
        Proc(w)->setSelected(true);
        prompt.Clear();
        prompt.AnswerMenu(entry);
        if (!files.isEmpty())
            prompt.AnswerFiles(files);
        emit Tree(w)->customContextMenuRequested(QPoint(20, 20));
    }
    static QList<CorvaneConfigureMapping*> OpenEditors(TestWindow* w)
    {
        QList<CorvaneConfigureMapping*> open;
        for (CorvaneConfigureMapping* e : w->findChildren<CorvaneConfigureMapping*>())
            if (e->isVisible())
                open << e;
        return open;
    }
    static QTableWidget* Table(CorvaneConfigureMapping* e) { return e->findChild<QTableWidget*>("tableWidget_Mapping"); }
    static void Trigger(CorvaneConfigureMapping* e, const QString& text)
    {
        for (QAction* a : e->findChildren<QAction*>())
            if (a->text() == text) {
                a->trigger();
                return;
            }
        ADD_FAILURE() << "no action " << text.toStdString();
    }
    static QStringList Names(CorvaneConfigureMapping* e, int rows)
    {
        QStringList out;
        for (int r = 0; r < rows && r < Table(e)->rowCount(); ++r)
            out << Table(e)->item(r, 1)->text();
        return out;
    }
    int Changes()
    {
        int n = 0;
        for (const QJsonValue& v : sim.Run(QStringLiteral("requests 0 100000")).value("entries").toArray())
            n += v.toObject().value("kind").toString() == QStringLiteral("change");
        return n;
    }
    static quint32 Pin(const char* address)
    {
        return VexaHardwareAddress::String2UInt(QLatin1String(address), QStringLiteral("."));
    }

    TestUtil::SimulatorProcess sim;
};

TEST_F(MapSession, RenameMoveApplySaveAndLoadBack)
{
    MapWindow* w = Discover();
    const quint32 ch0 = server->PhysChanPropGUIDs(1, 1).value(0);
    const quint32 ch1 = server->PhysChanPropGUIDs(1, 1).value(1);

    // The menu offers the editor below the channel-map entry.
    ChooseFromMenu(w, QStringLiteral("Map Editor"));
    ASSERT_EQ(prompt.Last().kind, CorvaneScriptedPrompt::PopupMenu);
    EXPECT_EQ(prompt.Last().entries.mid(0, 3), QStringList({"Load Channel Map", "Map Editor", "Restart Processor and Corvane"}));
    // Actions, not settings: no entry carries a check box.
    QMenu actions;
    w->PageAddProcessorActions(&actions, 1);
    ASSERT_FALSE(actions.actions().isEmpty());
    for (QAction* a : actions.actions())
        EXPECT_FALSE(a->isCheckable()) << a->text().toStdString();
    ASSERT_EQ(OpenEditors(w).size(), 1);
    CorvaneConfigureMapping* e = OpenEditors(w).first();
    EXPECT_EQ(e->windowTitle(), QStringLiteral("Configure Signal Mapping"));
    ASSERT_GE(Table(e)->rowCount(), 32);
    EXPECT_EQ(Table(e)->item(0, 0)->text(), server->PhysChanLabel(ch0));

    // A second "Map Editor" while it is open makes none.
    ChooseFromMenu(w, QStringLiteral("Map Editor"));
    EXPECT_EQ(w->findChildren<CorvaneConfigureMapping*>().size(), 1);

    // Rename two channels, move the second above the first, apply.
    Table(e)->item(0, 1)->setText(QStringLiteral("Grp.E1"));
    Table(e)->item(1, 1)->setText(QStringLiteral("E2"));
    Table(e)->selectRow(1);
    Trigger(e, QStringLiteral("Move selected items up one row"));
    EXPECT_EQ(Names(e, 2), QStringList({"E2", "Grp.E1"}));
    TestUtil::Screenshot(e, QStringLiteral("map-editor-dark"));
    prompt.Clear();
    prompt.Answer(QMessageBox::No);  // not saved first
    Trigger(e, QStringLiteral("Apply Map File"));
    EXPECT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Save Map Settings"));
    const QHash<quint32, QString> applied{{ch1, QStringLiteral("E2 [] [0]")}, {ch0, QStringLiteral("Grp.E1 [] [1]")}};
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return server->ProcHasChannelMap(1, applied, nullptr); }, 5000));
    EXPECT_EQ(server->ProcChannelMap(1).size(), 2);

    // Closing asks while the edits are unsaved (the tree's regeneration
    // after the apply may have reset the editor first); reopened, the rows
    // keep the applied order.
    prompt.Answer(QMessageBox::Yes);
    e->close();
    EXPECT_FALSE(e->isVisible());
    EXPECT_TRUE(OpenEditors(w).isEmpty());
    ChooseFromMenu(w, QStringLiteral("Map Editor"));
    ASSERT_EQ(OpenEditors(w).size(), 1);
    e = OpenEditors(w).first();
    EXPECT_EQ(Names(e, 3), QStringList({"E2", "Grp.E1", ""}));

    // Saved into the map folder.
    const QString path = CorvaneConfigureMapping::mBaseDir + QStringLiteral("/session.map");
    prompt.Clear();
    prompt.AnswerFiles({path});
    Trigger(e, QStringLiteral("Save Map File"));
    ASSERT_EQ(prompt.Count(), 2);
    EXPECT_TRUE(prompt.Last().text.endsWith(QStringLiteral("was Successfully saved."))) << prompt.Last().text.toStdString();

    // The electrode map reads the front-end rows' names and pins.
    ElectrodeMap map(server, path);
    EXPECT_EQ(map.ElecLabel(Pin("1.A.1.002")), QStringLiteral("E2"));
    EXPECT_EQ(map.ElecLabel(Pin("1.A.1.001")), QStringLiteral("E1"));
    EXPECT_EQ(map.ArrayLabel(Pin("1.A.1.001")), QStringLiteral("Grp"));

    // Cleared and loaded from the tree: the same names in the same order.
    e->close();
    EXPECT_TRUE(OpenEditors(w).isEmpty());
    ChooseFromMenu(w, QStringLiteral("Clear Channel Map"));
    EXPECT_FALSE(server->ProcHasMappedChannels(1));
    ChooseFromMenu(w, QStringLiteral("Load Channel Map"), {path});
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return server->ProcChannelMap(1).size() == 2; }, 5000));
    EXPECT_TRUE(server->ProcChannelMap(1).value(Pin("1.A.1.002")).startsWith(QStringLiteral("E2 ")));
    ChooseFromMenu(w, QStringLiteral("Map Editor"));
    ASSERT_EQ(OpenEditors(w).size(), 1);
    e = OpenEditors(w).first();
    EXPECT_EQ(Names(e, 3), QStringList({"E2", "Grp.E1", ""}));

    // A name that makes a label over 127 characters: nothing is sent.
    const int before = Changes();
    Table(e)->item(0, 1)->setText(QString(125, QLatin1Char('L')));
    prompt.Clear();
    prompt.Answer(QMessageBox::No);
    Trigger(e, QStringLiteral("Apply Map File"));
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Map Label too long"));
    EXPECT_EQ(Changes(), before);
    EXPECT_TRUE(server->ProcChannelMap(1).value(Pin("1.A.1.002")).startsWith(QStringLiteral("E2 ")));

    // A stream-enable tree's regeneration resets the open editor.
    VexaStreamEnableTree* streams = w->StreamTree(1);
    ASSERT_NE(streams, nullptr);
    emit streams->NetworkTreeRegenRequired();
    EXPECT_EQ(Names(e, 2), QStringList({"E2", "Grp.E1"}));

    // "Exit Map Settings" answered No keeps it open and emits nothing.
    Table(e)->item(0, 1)->setText(QStringLiteral("E3"));
    QSignalSpy closing(e, &CorvaneConfigureMapping::ConfigureMappingClosing);
    prompt.Answer(QMessageBox::No);
    e->close();
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(closing.count(), 0);
    prompt.Answer(QMessageBox::Yes);
    e->reject();
    EXPECT_EQ(closing.count(), 1);
    EXPECT_TRUE(OpenEditors(w).isEmpty());
}

TEST_F(MapSession, OpenedUnderDarkOnLightTheTableKeepsItsStyle)
{
    MapWindow* w = Discover();
    w->SetColorScheme(1);
    ChooseFromMenu(w, QStringLiteral("Map Editor"));
    ASSERT_EQ(OpenEditors(w).size(), 1);
    CorvaneConfigureMapping* e = OpenEditors(w).first();
    const QString sheet = Table(e)->styleSheet();
    EXPECT_TRUE(sheet.contains(QStringLiteral("color: rgb(40,40,40);"))) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(QStringLiteral("gridline-color: rgb(140,140,140);"))) << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(QStringLiteral("background-color: rgb(170,170,170);")));
    TestUtil::Screenshot(e, QStringLiteral("map-editor-light"));
    w->SetColorScheme(0);
    EXPECT_EQ(Table(e)->styleSheet(), sheet);
}

}  // namespace
