// Every page and panel of the main window as a user walks them on the
// simulated processor (full model), at the window's default size and at
// 1600 x 900: each item of the instruments tree shown in turn with every
// section of its page open, the applications page with each program
// picked, the recording page idle and while it records. Everywhere every
// text is whole (each label's text fits its rectangle, each header its
// section, each combo box's longest item its open list), nothing is drawn
// over anything else, and the window keeps the size it was given; and the
// log has no warning of what is not wrong, nor any line many times over.
#include "../recording/RecordingTestSupport.h"

#include <QGroupBox>
#include <QListWidget>
#include <QMouseEvent>
#include <QSet>
#include <QStackedWidget>
#include <QTreeWidget>

#include <functional>

#include "LayoutCheck.h"
#include "Screenshot.h"

namespace {

// The core with the build's own applications folder, where the suite's
// programs are laid out beside each other.
class BuildAppsCore : public CorvaneCore
{
public:
    BuildAppsCore(VexaServer* server, QSettings* settings) : CorvaneCore(server, settings)
    {
        mAppsDirPath = QCoreApplication::applicationDirPath() + QStringLiteral("/../apps/");
    }
};

// The window with its slow refresh open to the test: the pages refresh on
// it, and some build their sections over several refreshes.
class WalkWindow : public RecordingWindow
{
public:
    using RecordingWindow::RecordingWindow;
    using CorvaneGUI::OnSlowUpdate;
};

struct SizeCase
{
    const char* name;
    QSize size;  // invalid: the window's own default
};

class EveryText : public RecordingSessionFixture, public ::testing::WithParamInterface<SizeCase>
{
protected:
    CorvaneCore* NewCore() override { return new BuildAppsCore(server, settings.get()); }

    // Everything the window shows now that is cut or covered, and a size
    // other than the one it was given; where names the step. Polled while
    // the window settles (its slow tick builds sections over several
    // refreshes), then the open lists once.
    void Check(WalkWindow* w, const QString& where)
    {
        QStringList faults;
        const auto now = [&] {
            faults = TestUtil::LayoutFaults(w);
            if (w->size() != kept)
                faults << QStringLiteral("the window is %1 x %2, was %3 x %4")
                              .arg(w->width())
                              .arg(w->height())
                              .arg(kept.width())
                              .arg(kept.height());
            return faults.isEmpty();
        };
        Refreshed(w);
        if (!TestUtil::WaitUntil(now, 2000))
            now();
        faults << TestUtil::PopupFaults(w);
        // The log's socket read as the walk goes, so that none is lost.
        log->Entries(0);
        for (const QString& f : qAsConst(faults))
            all << where + QStringLiteral(": ") + f;
        TestUtil::Screenshot(w, QStringLiteral("every_text_%1_%2").arg(QLatin1String(GetParam().name), where));
    }
    // Two of the window's refreshes, run here rather than waited for on its
    // half-second tick (which goes on as well): the walk tests what the
    // pages show, not the timer, and waiting on it was most of its time.
    // The events each refresh posts (layouts, updates) run before the next.
    static void Refreshed(WalkWindow* w)
    {
        for (int i = 0; i < 2; ++i) {
            w->OnSlowUpdate();
            QCoreApplication::processEvents();
        }
    }
    // Every closed section of the shown page opened, as a press on its
    // title opens it.
    void OpenSections(RecordingWindow* w)
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        for (QGroupBox* box : w->findChildren<QGroupBox*>())
            if (box->isVisible() && box->title().contains(QLatin1String("+")))
                w->eventFilter(box, &press);
    }

    QSize kept;
    QStringList all;
};

TEST_P(EveryText, EveryPageAndPanelShowsItsTextsWholeAndTheWindowKeepsItsSize)
{
    if (GetParam().size.isValid())
        settings->setValue(QStringLiteral("MainWindow/UserSelectedSizes"),
                           QVariantList{GetParam().size, GetParam().size, GetParam().size});
    WalkWindow* w = MakeWindow<WalkWindow>();
    kept = w->size();
    if (GetParam().size.isValid()) {
        EXPECT_EQ(kept, GetParam().size);
    }

    // The instruments page: every item of the tree, depth first.
    QTreeWidget* tree = w->InstrumentsForm()->tree_NetworkBrowser;
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return tree->topLevelItem(0) && tree->topLevelItem(0)->child(0); }, 10000));
    QList<QTreeWidgetItem*> items;
    // The items that show a page of their own, and the first of the
    // others (the signals keep the page shown).
    const QSet<int> pages{0, 1, 2, 3, 7, 8};
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        const QTreeWidgetItem* parent = item->parent();
        if (pages.contains(item->data(0, Qt::UserRole + 1).toInt()) || !parent || parent->child(0) == item)
            items << item;
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i));
    for (QTreeWidgetItem* item : qAsConst(items)) {
        tree->setCurrentItem(item);
        Refreshed(w);
        OpenSections(w);
        Check(w, QStringLiteral("tree_%1").arg(item->text(0).simplified().replace(QLatin1Char(' '), QLatin1Char('_'))));
    }

    // The applications page: each program picked in turn.
    QListWidget* menu = w->Form()->listView_MainMenu;
    menu->setCurrentRow(CorvaneGUI::PageApplications);
    emit menu->itemClicked(menu->item(CorvaneGUI::PageApplications));
    QListWidget* apps = w->ApplicationsForm()->listWidget_Apps;
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return apps->isVisible() && apps->count() > 0; }, 10000));
    Check(w, QStringLiteral("applications"));
    for (int i = 0; i < apps->count(); ++i) {
        if (!(apps->item(i)->flags() & Qt::ItemIsSelectable))
            continue;
        apps->setCurrentRow(i);
        Check(w, QStringLiteral("app_%1").arg(apps->item(i)->text().simplified().replace(QLatin1Char(' '), QLatin1Char('_'))));
    }

    // What the instruments and applications pages logged.
    const QList<QByteArray> walked = log->Entries();

    // The recording page, idle and while it records.
    OpenPage(w);
    Check(w, QStringLiteral("recording"));
    ASSERT_TRUE(Press(w, "btn_Start"));
    ASSERT_TRUE(WaitStatus(Corvane::RecRecording));
    ASSERT_TRUE(WaitElapsed(1500));
    Check(w, QStringLiteral("recording_running"));
    ASSERT_TRUE(Press(w, "btn_Stop"));
    ASSERT_TRUE(WaitStatus(Corvane::RecStopped));
    Check(w, QStringLiteral("recording_stopped"));

    EXPECT_TRUE(all.isEmpty()) << all.join('\n').toStdString();

    // Nothing of what the instruments and applications pages showed is
    // wrong: they logged no warning and no error, but for a stall of this
    // sanitized test's own thread; and in the whole walk no such line came
    // more than three times (a check a page runs twice a second repeated its
    // line for as long as the page showed).
    const auto warnings = [](const QList<QByteArray>& entries) {
        QMap<QByteArray, int> warned;
        for (const QByteArray& e : entries) {
            if (!e.contains(" WARNING:[") && !e.contains("   ERROR:["))
                continue;
            const int at = e.indexOf("---> ");
            warned[at < 0 ? e : e.mid(at + 5).trimmed()] += 1;
        }
        return warned;
    };
    // Each stall note is a stall of its own (two of the same length on a
    // loaded machine are no repeated line).
    const auto stall = [](const QByteArray& line) { return line.startsWith("VexaServer::Update() - ["); };
    const QMap<QByteArray, int> onPages = warnings(walked);
    for (auto it = onPages.cbegin(); it != onPages.cend(); ++it)
        EXPECT_TRUE(stall(it.key())) << it.value() << " x " << it.key().constData();
    const QMap<QByteArray, int> whole = warnings(log->Entries());
    for (auto it = whole.cbegin(); it != whole.cend(); ++it)
        EXPECT_TRUE(stall(it.key()) || it.value() <= 3) << it.value() << " x " << it.key().constData();
}

INSTANTIATE_TEST_SUITE_P(Sizes, EveryText,
                         ::testing::Values(SizeCase{"Default", QSize()}, SizeCase{"Wide", QSize(1600, 900)}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

} // namespace
