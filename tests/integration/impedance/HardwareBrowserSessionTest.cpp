// The hardware browser against the simulator's "impedance" model: the
// simulator and the server host as child processes, this process attached
// as the impedance program is. The model's tree; map files chosen through
// the (scripted) file dialog and checked against the hardware: some pins
// missing, all missing, none at all, a file that cannot be read, a switch
// the user cancels; where the dialog starts, the path label and the settings
// key. Then processor 1's channel labels as the global map, followed on
// every Update, also while a box that the labels raise stays open.
#include "CorvaneScriptedPrompt.h"
#include "HwBrowserTestSupport.h"
#include "ImpedanceChecker.h"
#include "ImpedanceTestSet.h"
#include "LiveNetwork.h"
#include "LogCapture.h"
#include "Screenshot.h"
#include "VexaGlobals.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using namespace HwBrowserTest;

namespace {

const QString P1 = QStringLiteral("OPX 256 [VexaID:1]");
const QString kSomeMissing = QStringLiteral(
    "Either some of the hardware referenced in the map was not found in the current system configuration or it "
    "does not have impedance capabilities.");
const QString kNoneFound = QStringLiteral(
    "Either none of the hardware referenced in the map was found in the current system configuration or none has "
    "impedance capabilities.");
const QString kDetailHead =
    QStringLiteral("The following hardware inputs/outputs were not found or do not have impedance capabilities:\n");

class HwBrowserSession : public TestUtil::LiveNetworkSuite<HwBrowserSession>
{
protected:
    static void SetUpTestSuite()
    {
        InitAppGlobals(5, 0);
        RegisterVexaMetatypes();
        StartNetwork(QStringLiteral("impedance"));
    }
    void SetUp() override
    {
        ASSERT_TRUE(sNet) << sWhy;
        mClient = sNet->client.get();
        ASSERT_TRUE(mDir.isValid());
    }
    void TearDown() override
    {
        // Leaves processor 1 without labels for the next test.
        if (mClient && mClient->ProcHasMappedChannels(1)) {
            mClient->ProcClearChannelMap(1);
            EXPECT_TRUE(TestUtil::WaitUntil([this] { return !mClient->ProcHasMappedChannels(1); }, 5000));
        }
    }

    std::unique_ptr<HardwareBrowser> Browser(QMap<QString, QVariant> settings = {})
    {
        auto b = std::make_unique<HardwareBrowser>(mClient, nullptr, settings, true);
        b->SetCapabilityLabel(QStringLiteral("impedance"));
        return b;
    }

    QString Map(const QString& name, const QStringList& lines)
    {
        const QString path = mDir.filePath(name);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        EXPECT_TRUE(WriteMap(path, lines));
        return path;
    }

    // Processor 1's channel labels from a map file, through the server. The
    // loader waits only briefly for the processor to confirm; on a loaded
    // machine the labels may land after it gave up, so its refusal is
    // followed by a bounded wait for them before it is asked again.
    void ApplyLabels(const QStringList& lines)
    {
        const QString path = Map(QStringLiteral("labels.map"), lines);
        QStringList expected = mClient->ProcParseChannelMap(path).values();
        expected.sort();
        auto landed = [&] {
            QStringList labels = mClient->ProcChannelMap(1).values();
            labels.sort();
            return labels == expected;
        };
        QStringList errors;
        bool loaded = false;
        for (int attempt = 0; attempt < 4 && !loaded; ++attempt) {
            QStringList warnings;
            errors.clear();
            loaded = mClient->ProcLoadChannelMap(1, path, errors, warnings) || TestUtil::WaitUntil(landed, 3000);
        }
        ASSERT_TRUE(loaded) << errors.join('\n').toStdString();
        ASSERT_TRUE(TestUtil::WaitUntil(landed, 5000));
    }

    VexaClient* mClient = nullptr;
    CorvaneScriptedPrompt mPrompt;
    CorvaneScriptedPrompt::Scope mScope{&mPrompt};
    QTemporaryDir mDir;
};


} // namespace

TEST_F(HwBrowserSession, TheModelsTree)
{
    auto b = Browser();
    QTreeWidget* tree = HwTree(*b);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), P1);
    EXPECT_EQ(ChildTexts(At(tree, {P1})), (QStringList{"Port A", "Port B", "Port C", "Port D"}));
    const struct
    {
        const char* port;
        QStringList frontEnds;
        QStringList states;
    } ports[] = {
        {"Port A", {"garrit2", "tovik", "tovik2"}, {"unchecked", "unchecked", "unchecked"}},
        {"Port B", {"tovik2+stim", "tovik2 HV", "tovik"}, {"unchecked", "unchecked", "greyed"}},
        {"Port C", {"vond-32", "digital IO"}, {"unchecked", "greyed"}},
        {"Port D", {"analog IO"}, {"greyed"}},
    };
    for (const auto& port : ports) {
        SCOPED_TRACE(port.port);
        const QTreeWidgetItem* item = At(tree, {P1, port.port});
        EXPECT_EQ(ChildTexts(item), port.frontEnds);
        for (int i = 0; i < port.frontEnds.size(); ++i)
            EXPECT_EQ(State(item->child(i)), port.states.at(i)) << port.frontEnds.at(i).toStdString();
    }
    EXPECT_EQ(State(At(tree, {P1, "Port D"})), "none");
    QStringList pins;
    for (int n = 1; n <= 32; ++n)
        pins << QStringLiteral("pin %1").arg(n);
    EXPECT_EQ(ChildTexts(At(tree, {P1, "Port C", "vond-32"})), pins);
    UIntList all;
    for (quint32 fe : kCapableFrontEnds)
        all += FrontEndPins(fe);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(b->Pins(), all);

    Click(At(tree, {P1, "Port A", "tovik"}));
    Click(At(tree, {P1, "Port B", "tovik2 HV", "pin 3"}));
    b->resize(260, 640);
    b->show();
    At(tree, {P1, "Port A", "tovik"})->setExpanded(true);
    TestUtil::Screenshot(b.get(), QStringLiteral("hardware_browser_tree"));
}

// The pins the browser offers are the ones the instrument measures: two of
// each front end that can, through the impedance checker.
TEST_F(HwBrowserSession, OfferedFrontEndsMeasure)
{
    auto b = Browser();
    UIntList pins;
    for (quint32 fe : kCapableFrontEnds)
        pins << (fe | 1) << (fe | 32);
    for (quint32 pin : pins)
        ASSERT_TRUE(b->Pins().contains(pin));
    sNet->sim.Run(QStringLiteral("impedance fast on"));
    ImpedanceTestSet set(mClient);
    set.SetFreqOpts({1000});
    set.SetCurrOpts({3, 10, 30, 100});
    ASSERT_EQ(set.AddTests(pins, 0, 3, 10), pins.size());
    ImpedanceChecker checker(mClient);
    ASSERT_TRUE(checker.RunTests(&set).isEmpty());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return checker.Status() >= 4; }, 60000));
    EXPECT_EQ(checker.Status(), 5) << checker.Errors().join('|').toStdString();
    ASSERT_TRUE(set.Lock(500));
    for (quint32 pin : pins)
        EXPECT_TRUE(set.Test(pin) && set.Test(pin)->hasResult) << std::hex << pin;
    set.UnLock();
    checker.Stop(true);
}

// The user's session with map files: refusals leave the map in use alone.
TEST_F(HwBrowserSession, MapFiles)
{
    const QString maps = QDir(mDir.path()).filePath(QStringLiteral("maps"));
    const QString some = Map(QStringLiteral("maps/some.map"),
                             {"1.A.1.001;cap.e1", "1.A.1.002;cap.e2", "1.B.3.001;cap.e3", "1.A.2.004;cap.e4"});
    const QString none = Map(QStringLiteral("other/none.map"), {"1.B.3.001;x.e1", "1.D.1.002;x.e2"});
    const QString empty = Map(QStringLiteral("other/empty.map"), {"# nothing"});
    const QString missing = mDir.filePath(QStringLiteral("other/missing.map"));
    auto b = Browser({{HardwareBrowser::Key_MapDirPath, maps}});
    QList<const ElectrodeMap*> announced;
    QObject::connect(b.get(), &HardwareBrowser::MapChanged, [&](const ElectrodeMap* m) { announced << m; });

    // Without a map the dialog starts in the folder of the settings; a
    // cancelled dialog changes nothing.
    b->OnBrowseForMapFile();
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().kind, CorvaneScriptedPrompt::OpenFile);
    EXPECT_EQ(mPrompt.Last().title, QStringLiteral("Select an electrode map file"));
    EXPECT_EQ(mPrompt.Last().dir, maps);
    EXPECT_EQ(mPrompt.Last().filter, QStringLiteral("Map Files (*.map)"));
    EXPECT_EQ(b->ElecMap(), nullptr);

    // Some pins missing: the box lists them, and the map is taken.
    mPrompt.AnswerFiles({some});
    b->OnBrowseForMapFile();
    ASSERT_EQ(mPrompt.Count(), 3);
    const CorvaneScriptedPrompt::Question box = mPrompt.Last();
    EXPECT_EQ(box.kind, CorvaneScriptedPrompt::Dialog);
    EXPECT_EQ(box.title, QStringLiteral("Map File Error"));
    EXPECT_EQ(box.text, kSomeMissing);
    EXPECT_EQ(box.detailed, kDetailHead + QStringLiteral("1.B.3.01 (cap.e3)\n"));
    ASSERT_TRUE(b->ElecMap());
    EXPECT_EQ(b->ElecMap()->MapFilePath(), some);
    EXPECT_EQ(announced, QList<const ElectrodeMap*>{b->ElecMap()});
    EXPECT_EQ(b->CurrentView(), 1);
    EXPECT_EQ(ArrayLines(ElecTree(*b)), (QStringList{"cap [unchecked]", "  e1 [unchecked] 1000001",
                                                     "  e2 [unchecked] 1000002",
                                                     "  e3 (impedance unavailable) [greyed] 1010201",
                                                     "  e4 [unchecked] 1000104"}));
    EXPECT_EQ(b->Settings(), (QMap<QString, QVariant>{{"KEY_SettingsFileDirPath", QFileInfo(maps).canonicalFilePath()}}));
    Click(At(ElecTree(*b), {"cap", "e2"}));
    At(ElecTree(*b), {"cap"})->setExpanded(true);
    At(ElecTree(*b), {P1, "Port A"})->setExpanded(true);
    b->resize(260, 400);
    b->show();
    TestUtil::Screenshot(b.get(), QStringLiteral("hardware_browser_electrodes"));
    b->hide();

    // A switch the user cancels asks nothing more.
    mPrompt.Answer(QMessageBox::Cancel);
    b->OnBrowseForMapFile();
    ASSERT_EQ(mPrompt.Count(), 4);
    EXPECT_EQ(mPrompt.Last().title, QStringLiteral("Switch Maps?"));
    EXPECT_EQ(mPrompt.Last().text, QStringLiteral("A map file is already loaded.<br>Switch to a new map?"));
    EXPECT_EQ(mPrompt.Last().icon, QMessageBox::Warning);
    EXPECT_EQ(mPrompt.Last().buttons, QMessageBox::Yes | QMessageBox::Cancel);

    // Every pin missing: the box, then the map is refused. The dialog starts
    // in the folder of the map in use.
    mPrompt.Answer(QMessageBox::Yes);
    mPrompt.AnswerFiles({none});
    b->OnBrowseForMapFile();
    ASSERT_EQ(mPrompt.Count(), 7);
    EXPECT_EQ(mPrompt.Questions().at(5).dir, QFileInfo(some).absolutePath());
    EXPECT_EQ(mPrompt.Last().text, kNoneFound);
    EXPECT_EQ(mPrompt.Last().detailed, kDetailHead + QStringLiteral("1.B.3.01 (x.e1)\n1.D.1.02 (x.e2)\n"));

    // No entry at all: refused with a warning in the log only.
    LogCapture log;
    mPrompt.Answer(QMessageBox::Yes);
    mPrompt.AnswerFiles({empty});
    b->OnBrowseForMapFile();
    EXPECT_EQ(mPrompt.Count(), 9);
    EXPECT_TRUE(log.Has("Could not load map. No valid electrodes"));

    // A file that cannot be read.
    mPrompt.Answer(QMessageBox::Yes);
    mPrompt.AnswerFiles({missing});
    b->OnBrowseForMapFile();
    ASSERT_EQ(mPrompt.Count(), 12);
    EXPECT_EQ(mPrompt.Last().title, QStringLiteral("Error Loading Map"));
    EXPECT_TRUE(mPrompt.Last().text.startsWith(QStringLiteral("File: [%1]<>Error: [").arg(missing)))
        << mPrompt.Last().text.toStdString();

    ASSERT_TRUE(b->ElecMap());
    EXPECT_EQ(b->ElecMap()->MapFilePath(), some);
    EXPECT_EQ(announced.size(), 1);
    EXPECT_EQ(b->EnabledPins(), UIntList{A(0, 0, 2)});

    // A browser whose settings name no folder starts in the home folder.
    auto plain = Browser();
    plain->OnBrowseForMapFile();
    EXPECT_EQ(mPrompt.Last().dir, QDir::homePath());
    EXPECT_EQ(plain->Settings().value(HardwareBrowser::Key_MapDirPath).toString(), QDir::homePath());
}

// The map path label, with the control bar shown and laid out: the path
// itself where it fits, else its right end behind an ellipsis in brackets;
// the tool tip holds the whole path.
TEST_F(HwBrowserSession, MapPathLabel)
{
    const QString shortPath = Map(QStringLiteral("s.map"), {"1.A.1.001;a.e1"});
    const QString longPath =
        Map(QStringLiteral("a/rather/deep/folder/of/electrode/maps/for/the/left/hemisphere/grid.map"),
            {"1.A.1.001;a.e1"});
    auto b = Browser();
    QLabel* label = b->findChild<QLabel*>(QStringLiteral("label_MapFileName"));
    QLabel* indicator = b->findChild<QLabel*>(QStringLiteral("label_MapIndicator"));
    QLabel* arrow = b->findChild<QLabel*>(QStringLiteral("label_SelectMapArrow"));
    const QFontMetrics metrics(label->font());
    // Room is what the row leaves beside the caption and the two buttons.
    auto room = [&] {
        return b->findChild<QWidget*>(QStringLiteral("widget_MapLabelContainer"))->width() - indicator->width() -
               b->findChild<QWidget*>(QStringLiteral("pushButton_FindMap"))->width() -
               b->findChild<QWidget*>(QStringLiteral("button_ClearMap"))->width() - 24;
    };
    b->findChild<QWidget*>(QStringLiteral("widget_Controls"))->show();
    b->resize(metrics.horizontalAdvance(shortPath) + 200, 400);
    b->show();
    QCoreApplication::processEvents();

    mPrompt.AnswerFiles({shortPath});
    b->OnBrowseForMapFile();
    QCoreApplication::processEvents();
    ASSERT_GE(room(), metrics.horizontalAdvance(shortPath));
    EXPECT_EQ(label->text(), shortPath);
    EXPECT_EQ(label->toolTip(), QStringLiteral("Current Map File: %1").arg(shortPath));
    EXPECT_EQ(label->maximumWidth(), metrics.horizontalAdvance(shortPath));
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_FALSE(arrow->isVisible());

    mPrompt.Answer(QMessageBox::Yes);
    mPrompt.AnswerFiles({longPath});
    b->OnBrowseForMapFile();
    const QString text = label->text();
    EXPECT_TRUE(text.startsWith(QStringLiteral("[") + QChar(0x2026))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("grid.map]"))) << text.toStdString();
    EXPECT_TRUE(longPath.endsWith(text.mid(2, text.size() - 3))) << text.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(text), room());
    EXPECT_EQ(label->toolTip(), QStringLiteral("Current Map File: %1").arg(longPath));

    b->ClearMap();
    // The slider stays at the electrode view, so the label follows.
    EXPECT_EQ(label->text(), QStringLiteral("select map file"));
    EXPECT_EQ(label->toolTip(), QStringLiteral("Click buttons to browse for a new map file."));
    EXPECT_TRUE(indicator->isHidden());
    EXPECT_FALSE(arrow->isHidden());
}

// Processor 1's labels become the map at the next Update and go with them;
// the clear button gives way to them at the next Update.
TEST_F(HwBrowserSession, GlobalMapFollowsTheLabels)
{
    auto b = Browser();
    QList<const ElectrodeMap*> announced;
    QObject::connect(b.get(), &HardwareBrowser::MapChanged, [&](const ElectrodeMap* m) { announced << m; });
    EXPECT_TRUE(b->Update(true));
    EXPECT_EQ(b->ElecMap(), nullptr);
    EXPECT_TRUE(announced.isEmpty());

    ApplyLabels({"1.A.1.003;g.e3", "1.A.1.001;g.e1", "1.C.2.002;g.e2"});
    EXPECT_EQ(b->ElecMap(), nullptr);
    b->Update();
    ASSERT_TRUE(b->ElecMap());
    EXPECT_EQ(b->ElecMap()->MapFilePath(), ElectrodeMap::GlobalMapLabel);
    EXPECT_EQ(mPrompt.Count(), 0);
    EXPECT_EQ(ArrayLines(ElecTree(*b)), (QStringList{"g [unchecked]", "  e1 [unchecked] 1000001",
                                                     "  e2 [unchecked] 1020102", "  e3 [unchecked] 1000003"}));
    // The global map counts as a map in use: switching asks first, and the
    // dialog starts in the working folder.
    mPrompt.Answer(QMessageBox::Yes);
    b->OnBrowseForMapFile();
    EXPECT_EQ(mPrompt.Last().dir, QFileInfo(ElectrodeMap::GlobalMapLabel).absolutePath());
    EXPECT_EQ(b->Settings().value(HardwareBrowser::Key_MapDirPath).toString(), QString());

    b->findChild<QPushButton*>(QStringLiteral("button_ClearMap"))->click();
    EXPECT_EQ(b->ElecMap(), nullptr);
    b->Update();
    ASSERT_TRUE(b->ElecMap());
    EXPECT_EQ(b->ElecMap()->MapFilePath(), ElectrodeMap::GlobalMapLabel);

    mClient->ProcClearChannelMap(1);
    ASSERT_TRUE(TestUtil::WaitUntil([this] { return !mClient->ProcHasMappedChannels(1); }, 5000));
    b->Update();
    EXPECT_EQ(b->ElecMap(), nullptr);
    // Two announcements of a map; four of none, one for each clearing.
    ASSERT_EQ(announced.size(), 6);
    EXPECT_EQ(announced.count(nullptr), 4);
    EXPECT_EQ(announced.last(), nullptr);
}

// A label on the front end that cannot measure raises the box; the owner's
// 50 ms timer keeps calling Update while it is open, and no second box opens.
TEST_F(HwBrowserSession, OneBoxWhileTheTimerRuns)
{
    auto b = Browser();
    ApplyLabels({"1.A.1.001;g.e1", "1.B.3.001;g.e9"});
    int ticks = 0;
    mPrompt.AnswerWith([&](QDialog*) {
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            b->Update();
            ++ticks;
        });
        timer.start(50);
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return int(QMessageBox::Ok);
    });
    b->Update();
    EXPECT_GE(ticks, 5);
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().title, QStringLiteral("Map File Error"));
    EXPECT_EQ(mPrompt.Last().detailed, kDetailHead + QStringLiteral("1.B.3.01 (g.e9)\n"));
    ASSERT_TRUE(b->ElecMap());
    EXPECT_EQ(b->ElecMap()->MapFilePath(), ElectrodeMap::GlobalMapLabel);
}
