// The instruments page of the main window on a real cache server and a
// started core: the status strip, the statistics resets and the latency
// switch, the network configuration panel reaching the core, the
// saved-configurations section, the tree on the catalog fixture (a
// processor leaving and rejoining), the stream watch on a metrics record
// with its own clock, and sessions with the simulated processor (discovery,
// properties subtree, held discovery, a stopped clock, a front end's
// hardware error, unsupported processor software, lost packets) with
// probes of what the window shows in both colour schemes.
#include "../close/CloseTestSupport.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGLWidget>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QStandardItemModel>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTreeWidget>

#include "CorvaneRateGLPlot.h"
#include "SimulatorProcess.h"
#include "VexaCatalogFixture.h"
#include "VexaConfigManager.h"
#include "VexaNetUtil.h"
#include "VexaNetworkMetrics.h"
#include "VexaPropertyRecords.h"
#include "VexaStreamEnableTree.h"

namespace {

constexpr int kClassRole = Qt::UserRole + 1;
constexpr int kIdRole = Qt::UserRole + 2;

// What the window shows: its widgets as grabbed, with each GL view's frame
// buffer drawn in (a widget grab leaves GL content black). Saved for a look
// when CORVANE_SCREENSHOT_DIR is set.
QImage Shown(QWidget* w, const QString& name = QString())
{
    QCoreApplication::sendPostedEvents();
    QImage image;
    if (auto* gl = qobject_cast<QGLWidget*>(w)) {
        image = gl->grabFrameBuffer();
    } else {
        image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QPainter painter(&image);
        for (QGLWidget* gl : w->findChildren<QGLWidget*>())
            if (gl->isVisible())
                painter.drawImage(gl->mapTo(w, QPoint(0, 0)), gl->grabFrameBuffer());
    }
    const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!name.isEmpty() && !dir.isEmpty()) {
        QDir().mkpath(dir);
        image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
    return image;
}

QRect Area(QWidget* window, QWidget* child)
{
    return QRect(child->mapTo(window, QPoint(0, 0)), child->size());
}

// Pixels in `area` within `tolerance` of `color` on every channel (or, with
// `unlike`, outside it on some channel).
int CountNear(const QImage& image, const QRect& area, const QColor& color, int tolerance, bool unlike = false)
{
    int n = 0;
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            const bool near = qAbs(qRed(p) - color.red()) <= tolerance && qAbs(qGreen(p) - color.green()) <= tolerance &&
                              qAbs(qBlue(p) - color.blue()) <= tolerance;
            n += near != unlike;
        }
    return n;
}

// The best share of the icon's opaque pixels found in place, over the
// positions the icon can take at the start of `row`.
double BestIconMatch(const QImage& image, const QRect& row, const QImage& icon)
{
    double best = 0.0;
    for (int dx = 0; dx < 48; ++dx)
        for (int dy = 0; dy + icon.height() <= row.height(); ++dy) {
            int opaque = 0, same = 0;
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x) {
                    const QRgb want = icon.pixel(x, y);
                    if (qAlpha(want) < 255)
                        continue;
                    ++opaque;
                    const QPoint at(row.left() + dx + x, row.top() + dy + y);
                    if (!image.rect().contains(at))
                        continue;
                    const QRgb got = image.pixel(at);
                    same += qAbs(qRed(got) - qRed(want)) <= 8 && qAbs(qGreen(got) - qGreen(want)) <= 8 &&
                            qAbs(qBlue(got) - qBlue(want)) <= 8;
                }
            if (opaque)
                best = qMax(best, double(same) / opaque);
        }
    return best;
}

class PageWindow : public TestWindow
{
public:
    using TestWindow::TestWindow;
    using CorvaneGUI::mStreamDropsSeen;
    using CorvaneGUI::mWallClockMs;
    using CorvaneGUI::OnNetBrowserViewOptionsModified;
    void StopTimersForTest()
    {
        mFastTimer.stop();
        mSlowTimer.stop();
    }
    void SetMetricsForTest(VexaNetworkMetrics* metrics) { mNetMetrics = metrics; }
};

class InstrumentsPage : public WindowFixture
{
protected:
    PageWindow* Page()
    {
        return MakeWindow<PageWindow>();
    }
    static QTreeWidget* Tree(PageWindow* w) { return w->InstrumentsForm()->tree_NetworkBrowser; }
    static QTreeWidgetItem* ProcItem(PageWindow* w, int row = 0)
    {
        QTreeWidgetItem* top = Tree(w)->topLevelItem(0);
        return top ? top->child(row) : nullptr;
    }
};

TEST_F(InstrumentsPage, WithoutInstrumentsTheStripShowsUnavailableAndTheTreeStaysEmpty)
{
    PageWindow* w = Page();
    Ui_NetworkPage* net = w->NetworkForm();
    Ui_ProcConfigPage* proc = w->ProcConfigForm();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return net->label_NetStatus->text() == QStringLiteral("Unavailable"); }, 3000));
    EXPECT_EQ(net->label_ActiveInstruments->text(), QStringLiteral("0"));
    EXPECT_EQ(net->label_InstOnline->text(), QStringLiteral("Instruments Online"));
    EXPECT_TRUE(net->label_NetStatus->styleSheet().contains(QStringLiteral("color: rgb(255, 50, 50);")))
        << net->label_NetStatus->styleSheet().toStdString();
    // The scheme changes the colour at once.
    w->SetColorScheme(0);
    EXPECT_TRUE(net->label_NetStatus->styleSheet().contains(QStringLiteral("color: rgb(180,30,30);")));
    EXPECT_EQ(Tree(w)->topLevelItemCount(), 0);
    EXPECT_EQ(w->Instruments()->ViewOptions().size(), 256);
    EXPECT_EQ(*w->Instruments()->ViewOptions().value(255), (QList<bool>{true, false, false}));
    EXPECT_FALSE(proc->grpBx_InstConfigs->isHidden());
    EXPECT_TRUE(proc->grpBx_InstGThresh->isHidden());
    EXPECT_FALSE(net->grpBx_NetInfo->isVisibleTo(w));
    EXPECT_FALSE(net->widget_NetOpts->isVisibleTo(w));
    // A press on a network box is consumed; one inside an open panel body too.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(w->eventFilter(net->grpBx_NetTraffic, &press));
    EXPECT_TRUE(w->eventFilter(proc->widget_InstGThresh, &press));
    EXPECT_FALSE(w->eventFilter(w->InstrumentsForm()->tree_NetworkBrowser, &press));
}

TEST_F(InstrumentsPage, ResetsShowZeroAtOnceAndTheClearedCountersAtTheNextRefresh)
{
    PageWindow* w = Page();
    Ui_NetworkPage* net = w->NetworkForm();
    VexaNetworkMetrics* m = server->Metrics();
    ASSERT_NE(m, nullptr);
    const struct
    {
        const char* name;
        QPushButton* button;
        QLabel* count;
        QLabel* rate;
        VexaResetReq* req;
    } rows[] = {
        {"data in", net->btn_ResetDataIn, net->label_NetRcvdDataPkts, net->label_NetRcvdDataRate, &m->mResetDataIn},
        {"config in", net->btn_ResetCfgIn, net->label_NetRcvdCfgPkts, net->label_NetRcvdCfgRate, &m->mResetCfgIn},
        {"config out", net->btn_ResetCfgOut, net->label_NetSentCfgPkts, net->label_NetSentCfgRate, &m->mResetCfgOut},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        r.count->setText(QStringLiteral("1,234"));
        r.rate->setText(QStringLiteral("9.99"));
        const quint32 before = r.req->mRequested.load();
        r.button->click();
        EXPECT_EQ(r.count->text(), QStringLiteral("0"));
        EXPECT_EQ(r.rate->text(), QStringLiteral("0.00"));
        EXPECT_EQ(r.req->mRequested.load(), before + 1);
    }
    const quint32 udp[] = {m->mResetUdpIn.mRequested, m->mResetUdpOut.mRequested, m->mResetUdpDrops.mRequested};
    net->pushButton_InstrumentNetworkResetDroppedUdpPacketCount->click();
    EXPECT_EQ(m->mResetUdpIn.mRequested.load(), udp[0] + 1);
    EXPECT_EQ(m->mResetUdpOut.mRequested.load(), udp[1] + 1);
    EXPECT_EQ(m->mResetUdpDrops.mRequested.load(), udp[2] + 1);

    // The network thread honours the requests; the refresh shows its counters
    // (planted once the pending requests are honoured, so none clears them).
    ASSERT_TRUE(TestUtil::WaitUntil([&] {
        return m->mResetUdpDrops.mHandled.load() == m->mResetUdpDrops.mRequested.load()
            && m->mResetDataIn.mHandled.load() == m->mResetDataIn.mRequested.load();
    }, 5000));
    m->mUdpDrops.store(1234567);
    m->mLatencyMs.store(2.25f);
    w->UpdateNetStatsPanel();
    EXPECT_EQ(net->label_NetUdpDrpCnt->text(), QStringLiteral("%L1").arg(1234567));
    EXPECT_EQ(net->label_LatencyVal->text(), QStringLiteral("2.3 ms"));
    m->mDataPktsIn.store(77);
    net->btn_ResetDataIn->click();
    m->HandleResetReqs();
    w->UpdateNetStatsPanel();
    EXPECT_EQ(net->label_NetRcvdDataPkts->text(), QStringLiteral("0"));

    // The latency switch flips the server's flag.
    EXPECT_FALSE(server->mLatencyTest.load());
    net->button_LatencyTestToggle->click();
    EXPECT_EQ(net->button_LatencyTestToggle->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(server->mLatencyTest.load());
    net->button_LatencyTestToggle->click();
    EXPECT_EQ(net->button_LatencyTestToggle->text(), QStringLiteral("Start"));
    EXPECT_FALSE(server->mLatencyTest.load());
}

TEST_F(InstrumentsPage, NetworkPanelShowsAddressesAndAppliesTheChoiceToTheCore)
{
    PageWindow* w = Page();
    Ui_NetworkPage* net = w->NetworkForm();
    ASSERT_EQ(net->cbx_NetIP4->count(), 3);
    EXPECT_EQ(net->cbx_NetIP4->itemText(2), QStringLiteral("Localhost"));
    ASSERT_EQ(net->cbx_NetMode->count(), 3);
    EXPECT_EQ(net->cbx_NetMode->itemText(0), QStringLiteral("UDP"));
    EXPECT_EQ(net->cbx_NetMode->itemText(1), QStringLiteral("TCP"));
    EXPECT_EQ(net->cbx_NetMode->itemText(2), QStringLiteral("-"));
    auto* modes = qobject_cast<QStandardItemModel*>(net->cbx_NetMode->model());
    ASSERT_NE(modes, nullptr);
    EXPECT_FALSE(modes->item(2)->flags() & (Qt::ItemIsEnabled | Qt::ItemIsSelectable));
    EXPECT_FALSE(net->widget_InstAdapterAddr->isEnabled());

    const struct
    {
        const char* name;
        quint32 ip4;
        int index;
        const char* octets[4];
    } rows[] = {
        {"wired", 0xC0A82A11u, 0, {"192", "168", "42", "17"}},
        {"wireless", 0xC0A82B05u, 1, {"192", "168", "43", "5"}},
        {"other", 0x0A010203u, 2, {"10", "1", "2", "3"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        w->UpdateIP4Addr(r.ip4);
        EXPECT_EQ(net->cbx_NetIP4->currentIndex(), r.index);
        EXPECT_EQ(net->edit_NetIP4_A->text(), QLatin1String(r.octets[0]));
        EXPECT_EQ(net->edit_NetIP4_B->text(), QLatin1String(r.octets[1]));
        EXPECT_EQ(net->edit_NetIP4_C->text(), QLatin1String(r.octets[2]));
        EXPECT_EQ(net->edit_NetIP4_D->text(), QLatin1String(r.octets[3]));
    }
    // The test's network has no wired or wireless instrument interface.
    auto* nets = qobject_cast<QStandardItemModel*>(net->cbx_NetIP4->model());
    ASSERT_EQ(FindIP4Interface(VexaWiredSubnet(), 0xFFFFFF00u), 0u);
    EXPECT_FALSE(nets->item(0)->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(nets->item(1)->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(nets->item(2)->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(nets->item(0)->foreground().color(), net->cbx_NetIP4->palette().color(QPalette::Disabled, QPalette::Text));

    // Apply "Localhost" with "UDP": the window asks the core for (127.0.0.1, 0)
    // and gives the focus back, so that the next refresh shows the core's choice.
    QSignalSpy applied(w, &CorvaneGUI::SetNetCfg);
    net->cbx_NetIP4->setCurrentIndex(2);
    net->cbx_NetMode->setCurrentIndex(0);
    net->btn_NetCfgApply->setFocus();
    net->btn_NetCfgApply->click();
    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(applied.first().at(0).toUInt(), 0x7F000001u);
    EXPECT_EQ(applied.first().at(1).toInt(), 0);
    EXPECT_FALSE(net->btn_NetCfgApply->hasFocus());
    // The core switches and the fields follow it.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return core->NetAddress() == 0x7F000001u; }, 20000)) << core->NetAddress();
    EXPECT_EQ(core->NetMode(), int(CorvaneCore::NetModeUdp));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return net->edit_NetIP4_A->text() == QStringLiteral("127"); }, 5000))
        << net->edit_NetIP4_A->text().toStdString();
    EXPECT_EQ(net->cbx_NetIP4->currentIndex(), 2);
    // "Custom" (no such entry) sends nothing.
    net->cbx_NetIP4->setCurrentIndex(-1);
    net->btn_NetCfgApply->click();
    EXPECT_EQ(applied.count(), 1);
}

TEST_F(InstrumentsPage, SavedConfigurationsSectionClosesAndOpens)
{
    PageWindow* w = Page();
    Ui_NetworkPage* net = w->NetworkForm();
    Ui_ProcConfigPage* proc = w->ProcConfigForm();
    ASSERT_NE(w->ConfigManager(), nullptr);
    EXPECT_EQ(w->ConfigManager()->parentWidget(), proc->grpBx_InstConfigs);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // A press on the box toggles it, as the user does.
        QTest::mousePress(proc->grpBx_InstConfigs, Qt::LeftButton, Qt::NoModifier, QPoint(20, 8));
        EXPECT_EQ(proc->grpBx_InstConfigs->title(), QStringLiteral("Saved Configurations  [+]"));
        EXPECT_TRUE(w->ConfigManager()->isHidden());
        EXPECT_EQ(proc->verticalSpacer_212->sizeHint().height(), 10);
        EXPECT_EQ(proc->verticalSpacer_216->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        w->InstNetSavedConfigsViewSetVisible(true);
        EXPECT_EQ(proc->grpBx_InstConfigs->title(), QStringLiteral("Saved Configurations  [-]"));
        EXPECT_FALSE(w->ConfigManager()->isHidden());
        EXPECT_EQ(proc->verticalSpacer_212->sizeHint().height(), 16);
        EXPECT_EQ(proc->verticalSpacer_212->sizeHint().width(), 10);
        EXPECT_EQ(proc->verticalSpacer_216->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }
    // The network settings box opens to at least 700 pixels of details pane.
    w->InstNetSetAdvancedSettingsVisible(true);
    EXPECT_FALSE(net->widget_NetInfo->isHidden());
    EXPECT_EQ(net->grpBx_NetInfo->title(), QStringLiteral("Network Settings [-]"));
    w->InstNetSetAdvancedSettingsVisible(false);
    EXPECT_TRUE(net->widget_NetInfo->isHidden());
    EXPECT_EQ(net->grpBx_NetInfo->title(), QStringLiteral("Network Settings [+]"));
}

// The tree built from a catalog fixture: processor 1 of the small model and
// a second processor (the same model as processor 2), which leaves and rejoins.
TEST_F(InstrumentsPage, AProcessorThatLeavesLosesItsItemsAndRejoinsWithFreshOnes)
{
    PageWindow* w = Page();
    VexaCatalogFixture cache;
    QString error;
    ASSERT_TRUE(cache.LoadModel(QStringLiteral("small"), &error)) << error.toStdString();
    auto second = VexaCatalogFixture::EditableModel(QStringLiteral("small"));
    for (auto& proc : second->processors)
        proc.id = 2;
    ASSERT_TRUE(cache.LoadModel(*second, &error)) << error.toStdString();
    ASSERT_EQ(cache.ProcIDs(), (QList<quint8>{1, 2}));

    w->NetBrowserGenView(&cache);
    w->UpdateStreamEnableUIs();
    QTreeWidget* tree = Tree(w);
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* top = tree->topLevelItem(0);
    EXPECT_EQ(top->text(0), QStringLiteral("Instrument Network"));
    ASSERT_EQ(top->childCount(), 2);
    for (int row = 0; row < 2; ++row) {
        QTreeWidgetItem* p = top->child(row);
        EXPECT_EQ(p->data(0, kClassRole).toInt(), 1);
        EXPECT_EQ(p->data(0, kIdRole).toInt(), row + 1);
        ASSERT_EQ(p->childCount(), 2);
        EXPECT_EQ(p->child(0)->data(0, kClassRole).toInt(), 8);
        EXPECT_EQ(p->child(0)->text(0), QStringLiteral(" Front End Settings"));
        EXPECT_EQ(p->child(1)->data(0, kClassRole).toInt(), 5);
        EXPECT_EQ(p->child(1)->text(0), QStringLiteral("Input Signals"));
        EXPECT_GT(p->child(1)->childCount(), 0) << "the stream-enable tree fills the group";
    }
    EXPECT_TRUE(top->child(0)->text(0).endsWith(QStringLiteral("(1)"))) << top->child(0)->text(0).toStdString();
    EXPECT_EQ(w->Instruments()->ProcItems().value(2), top->child(1));
    ASSERT_TRUE(w->Instruments()->StreamEnableTrees().contains(2));

    // A second generation adds nothing.
    w->NetBrowserGenView(&cache);
    EXPECT_EQ(top->childCount(), 2);

    ASSERT_TRUE(cache.RemoveProcessor(2));
    w->NetBrowserGenView(&cache);
    ASSERT_EQ(top->childCount(), 1);
    EXPECT_FALSE(w->Instruments()->ProcItems().contains(2));
    EXPECT_FALSE(w->Instruments()->StreamEnableTrees().contains(2));

    ASSERT_TRUE(cache.LoadModel(*second, &error)) << error.toStdString();
    w->NetBrowserGenView(&cache);
    ASSERT_EQ(top->childCount(), 2);
    QTreeWidgetItem* again = top->child(1);
    EXPECT_EQ(w->Instruments()->ProcItems().value(2), again);
    EXPECT_EQ(again->childCount(), 2);
    ASSERT_TRUE(w->Instruments()->StreamEnableTrees().contains(2));
    // Refreshing the rejoined processor's items touches only live ones (ASan).
    w->UpdateStreamEnableUIs();
    w->NetBrowserUpdateStyle();
}

TEST_F(InstrumentsPage, ProcessorImagesByPartNumberSchemeAndNuvarVariant)
{
    const struct
    {
        const char* serial;
        bool nuvar;
        unsigned scheme;
        const char* image;
    } rows[] = {
        {"K70101-0001", false, 0, ":/corvane_global/gfx-common-instrument-opx-gray.png"},
        {"K70113-K70101", false, 1, ":/corvane_global/gfx-common-instrument-opx.png"},
        {"K70110-00042", false, 1, ":/corvane_global/gfx-common-instrument-nuvar.png"},
        {"K70164", true, 1, ":/corvane_global/gfx-common-instrument-fennixhdstim-nuvar.png"},
        {"K70155", true, 0, ":/corvane_global/gfx-common-instrument-pellix2-nuvar-gray.png"},
        {"nothing known", false, 0, ":/corvane_global/gfx-common-instrument-qlspan-gray.png"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.serial);
        EXPECT_EQ(CorvaneInstrumentsPage::ProcImageName(QLatin1String(r.serial), r.nuvar, r.scheme), QLatin1String(r.image));
        EXPECT_FALSE(QIcon(QLatin1String(r.image)).isNull());
    }
}

// ---------------------------------------------------------------------------
// Sessions with the simulated processor on the loopback network.

class Session : public InstrumentsPage
{
protected:
    void StartSim(const QStringList& args)
    {
        ASSERT_TRUE(sim.Start(args)) << sim.Out().All().toStdString();
    }
    bool Discovered(int ms = 20000)
    {
        return TestUtil::WaitUntil([&] { return server->ProcsRunningCount() == 1 && !server->IsDiscoveringProc(); }, ms);
    }
    TestUtil::SimulatorProcess sim;
};

TEST_F(Session, DiscoveryFillsTreeStripAndStatisticsAndPropertiesFollowTheViewOption)
{
    PageWindow* w = Page();
    Ui_NetworkPage* net = w->NetworkForm();
    StartSim({"--model", "full", "--mode", "localhost"});
    ASSERT_TRUE(Discovered());
    // Within 5 s of discovery.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return ProcItem(w) != nullptr; }, 5000));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return net->label_NetStatus->text() == QStringLiteral("Active"); }, 5000));
    EXPECT_EQ(net->label_ActiveInstruments->text(), QStringLiteral("1"));
    EXPECT_EQ(net->label_InstOnline->text(), QStringLiteral("Instrument Online"));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return net->label_NetRcvdCfgPkts->text() != QStringLiteral("0"); }, 5000));

    QTreeWidgetItem* proc = ProcItem(w);
    EXPECT_EQ(proc->text(0), QStringLiteral("OPX 128(1)"));
    EXPECT_EQ(proc->toolTip(0), QStringLiteral("OPX 128 [VexaID:1]"));
    QTreeWidgetItem* fes = proc->child(0);
    ASSERT_NE(fes, nullptr);
    ASSERT_GT(fes->childCount(), 0);
    EXPECT_EQ(fes->child(0)->data(0, kClassRole).toInt(), 7);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return proc->child(1)->childCount() > 0; }, 5000));

    // "Show Properties" from the processor's menu adds one row per module.
    Tree(w)->setCurrentItem(proc);
    QAction show(QStringLiteral("Show Properties"), nullptr);
    show.setProperty("ProcessorID", 1);
    show.setProperty("ViewOption", 2);
    QObject::connect(&show, &QAction::triggered, w, &PageWindow::OnNetBrowserViewOptionsModified);
    show.trigger();
    ASSERT_EQ(proc->childCount(), 3);
    QTreeWidgetItem* props = proc->child(2);
    EXPECT_EQ(props->text(0), QStringLiteral(" Properties"));
    const QList<quint8> modules = server->ModuleIDs(1);
    ASSERT_EQ(props->childCount(), modules.size());
    for (int i = 0; i < modules.size(); ++i) {
        EXPECT_TRUE(props->child(i)->text(0).startsWith(QStringLiteral("module %1 - (").arg(modules[i])))
            << props->child(i)->text(0).toStdString();
        EXPECT_EQ(props->child(i)->data(0, kClassRole).toInt(), 2);
    }
    EXPECT_TRUE(props->child(0)->text(0).endsWith(QStringLiteral(" properties)")));
    EXPECT_EQ(props->child(0)->child(0)->text(0).left(8), QStringLiteral("(000) - "));
    show.trigger();  // now "Hide Properties"
    EXPECT_EQ(proc->childCount(), 2);


    // As the user sees it in both schemes: the status colour in its label,
    // the processor's image in its row, the chart drawing the live rate; the
    // network's own item brings its details page (and the chart) back.
    Tree(w)->setCurrentItem(Tree(w)->topLevelItem(0));
    Tree(w)->clearSelection();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return net->label_NetRcvdDataRate->text().toDouble() > 1.0; }, 5000));
    const struct {
        unsigned scheme;
        const char* name;
        QColor status;
    } schemes[] = {{1, "instruments-page-light", QColor(0, 170, 0)}, {0, "instruments-page-dark", QColor(50, 255, 50)}};
    for (const auto& c : schemes) {
        SCOPED_TRACE(c.name);
        w->SetColorScheme(c.scheme);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return net->label_NetStatus->text() == QStringLiteral("Active"); }, 3000));
        QImage rate;
        ASSERT_TRUE(TestUtil::WaitUntil(
            [&] {
                rate = Shown(w->findChild<CorvaneRateGLPlot*>());
                return CountNear(rate, QRect(0, rate.height() * 3 / 4, rate.width(), rate.height() / 4), Qt::black, 40, true) > 0;
            },
            5000))
            << "the rate chart stays black";
        const QImage shot = Shown(w, QString::fromLatin1(c.name));
        EXPECT_GT(CountNear(shot, Area(w, net->label_NetStatus), c.status, 40), 5);
        const QRect row = Tree(w)->visualItemRect(ProcItem(w)).translated(Tree(w)->viewport()->mapTo(w, QPoint(0, 0)));
        EXPECT_GT(BestIconMatch(shot, row, ProcItem(w)->icon(0).pixmap(Tree(w)->iconSize()).toImage()), 0.9);
    }
}

TEST_F(Session, DiscoveryHeldShowsSearching)
{
    PageWindow* w = Page();
    Ui_NetworkPage* net = w->NetworkForm();
    // The processor's heartbeat flows, but every answer to the server's
    // queries is lost: set up before its clock runs, so that nothing answers
    // first. (The drop share needs a stream; one other than the heartbeat.)
    StartSim({"--model", "small", "--mode", "localhost", "--start-paused"});
    ASSERT_TRUE(sim.Run(QStringLiteral("fault config on")).value("ok").toBool());
    ASSERT_TRUE(sim.Run(QStringLiteral("fault drop 1 1.2.2")).value("ok").toBool());
    ASSERT_TRUE(sim.Run(QStringLiteral("clock resume")).value("ok").toBool());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->IsDiscoveringProc(); }, 10000));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return net->label_NetStatus->text() == QStringLiteral("Searching"); }, 3000));
    EXPECT_EQ(net->label_ActiveInstruments->text(), QStringLiteral("0"));
    EXPECT_EQ(net->label_InstOnline->text(), QStringLiteral("Instruments Online"));
}

TEST_F(Session, AStoppedClockShowsUnavailableAndOneNetworkError)
{
    PageWindow* w = Page();
    Ui_NetworkPage* net = w->NetworkForm();
    StartSim({"--model", "small", "--mode", "localhost"});
    ASSERT_TRUE(Discovered());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return net->label_NetStatus->text() == QStringLiteral("Active"); }, 5000));
    w->MsgDlg()->hide();
    ASSERT_TRUE(sim.Run(QStringLiteral("clock pause")).value("ok").toBool());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return net->label_NetStatus->text() == QStringLiteral("Unavailable"); }, 15000));
    // The stream watch may report the silent streams first (past its grace);
    // the state change that follows brings the network error.
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] { return w->MsgDlg()->isVisible() && w->MsgDlg()->windowTitle() == CorvaneGUI::Err_NetwrokError; }, 5000))
        << w->MsgDlg()->windowTitle().toStdString();
    EXPECT_TRUE(w->MsgDlg()->GetText().startsWith(QStringLiteral("<font size=3>Error: connection error</font>")))
        << w->MsgDlg()->GetText().toStdString();
    EXPECT_EQ(net->label_ActiveInstruments->text(), QStringLiteral("0"));
}

TEST_F(Session, AFrontEndsHardwareErrorRegeneratesTheTreeWithTheBrokenIcon)
{
    PageWindow* w = Page();
    StartSim({"--model", "full", "--mode", "localhost"});
    ASSERT_TRUE(Discovered());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return ProcItem(w) && ProcItem(w)->child(0)->childCount() > 0; }, 5000));
    QTreeWidgetItem* fe = ProcItem(w)->child(0)->child(0);
    const int module = fe->data(0, Qt::UserRole + 7).toInt();
    const QImage plain = QIcon(QStringLiteral(":/corvane_global/gfx-common-instrument-frntend-gen-blue.png")).pixmap(16).toImage();
    const QImage broken = QIcon(QStringLiteral(":/corvane_global/gfx-common-instrument-frntend-gen-blue-brkn.png")).pixmap(16).toImage();
    const auto shows = [&](const QImage& want) {
        return TestUtil::WaitUntil(
            [&] {
                QTreeWidgetItem* p = ProcItem(w);
                QTreeWidgetItem* item = p && p->child(0) ? p->child(0)->child(0) : nullptr;
                return item && item->icon(0).pixmap(16).toImage() == want;
            },
            8000);
    };
    EXPECT_TRUE(shows(plain));
    ASSERT_TRUE(sim.Run(QStringLiteral("hwerror on %1").arg(module)).value("ok").toBool());
    EXPECT_TRUE(shows(broken));
    ASSERT_TRUE(sim.Run(QStringLiteral("hwerror off %1").arg(module)).value("ok").toBool());
    EXPECT_TRUE(shows(plain));
}

TEST_F(Session, UnsupportedProcessorSoftwareStopsTheTimersAndClosesTheWindow)
{
    PageWindow* w = Page();
    bool timersStoppedAtBox = false;
    QString title, text;
    prompt.AnswerWith([&](QDialog* d) {
        timersStoppedAtBox = w->TimersStopped();
        title = d->windowTitle();
        if (auto* sd = qobject_cast<StandardDialog*>(d))
            text = sd->GetText();
        return int(QDialog::Accepted);
    });
    // The processor reports another software version from the start.
    StartSim({"--model", "small", "--mode", "localhost", "--software-version", "1.13.2"});
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return prompt.Count() > 0; }, 20000));
    EXPECT_EQ(title, QStringLiteral("Invalid Quellspan Software"));
    EXPECT_TRUE(text.contains(QStringLiteral("Current  Quellspan Processor Software: [1.13.2]"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("Required Quellspan Processor Software: [1.14.x]"))) << text.toStdString();
    EXPECT_TRUE(timersStoppedAtBox);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !w->isVisible(); }, 5000));
    EXPECT_TRUE(w->ForceCloseSet());
    EXPECT_FALSE(w->Form()->listView_MainMenu->item(1)->flags() & Qt::ItemIsEnabled);
}

TEST_F(Session, ThreeDroppedPacketsAfterTheGraceAreReportedOnce)
{
    PageWindow* w = Page();
    StartSim({"--model", "small", "--mode", "localhost"});
    ASSERT_TRUE(Discovered());
    // A watched stream that is flowing into a ring: published, not a spike
    // stream, not flagged.
    quint32 guid = 0;
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            for (const QJsonValue& v : sim.Run(QStringLiteral("stats")).value("streams").toArray()) {
                const QJsonObject s = v.toObject();
                const quint32 g = quint32(s.value("guid").toDouble());
                const VexaConfigPacket* d = server->StreamDescPktSHMEM(g);
                if (s.value("sent").toDouble() > 0 && ((g >> 16) & 0xFF) != 0 && d && server->StreamIsPublished(d) &&
                    !(d->property.flags & 4) && d->value[0] != 2 && d->value[0] != 6) {
                    guid = g;
                    return true;
                }
            }
            return false;
        },
        10000));
    const VexaConfigPacket* desc = server->StreamDescPktSHMEM(guid);
    // The stream as the report names it: processor, front end and label.
    const QString label = QStringLiteral("Processor 1 %1 %2")
                              .arg(server->FrontEndLabel(1, quint8(guid >> 16), false),
                                   QString::fromLatin1(reinterpret_cast<const char*>(desc->value + 16)));

    // Past the window's grace and past the processor's first second (a gap
    // there reads as its clock starting again), the drops go in.
    VexaNetworkMetrics* m = server->Metrics();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return QDateTime::currentMSecsSinceEpoch() - m->mStartUTC.load() > 5500; }, 10000));
    // The packets dropped are the next ones made, and on a busy machine those
    // trail the clock by seconds: wait for the stream's own time.
    auto streamTime = [&] {
        for (const QJsonValue& v : sim.Run(QStringLiteral("stats")).value("streams").toArray())
            if (quint32(v.toObject().value("guid").toDouble()) == guid)
                return v.toObject().value("lastTime").toDouble();
        return 0.0;
    };
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return streamTime() > 45000; }, 20000));
    w->MsgDlg()->hide();
    const QString stream = QStringLiteral("%1.%2.%3").arg(guid >> 24).arg((guid >> 16) & 0xFF).arg((guid >> 8) & 0xFF);
    ASSERT_TRUE(sim.Run(QStringLiteral("fault dropnext 3 %1").arg(stream)).value("ok").toBool());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return sim.Run(QStringLiteral("drops")).value("total").toDouble() >= 3; }, 20000));

    const QString want = QStringLiteral("Stream: %1 - packets dropped: 3<br>").arg(label);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->MsgDlg()->isVisible() && w->MsgDlg()->GetText().contains(want); }, 5000))
        << w->MsgDlg()->GetText().toStdString() << " stream " << stream.toStdString() << " server drops "
        << m->DropsByStreamCopy().value(guid);
    EXPECT_EQ(w->MsgDlg()->windowTitle(), CorvaneGUI::Err_StreamError);
    // Once: the next refreshes (every 500 ms) do not show it again.
    w->MsgDlg()->hide();
    w->MsgDlg()->SetText(QString());
    EXPECT_FALSE(TestUtil::WaitUntil([&] { return w->MsgDlg()->GetText().contains(QStringLiteral("packets dropped")); }, 2500))
        << w->MsgDlg()->GetText().toStdString();
}

// ---------------------------------------------------------------------------
// The stream watch: passes over the simulated processor's streams with a
// metrics record of the test's own (drop and rate tables set by hand) and the
// window's clock injected.

class StreamWatch : public Session
{
protected:
    void SetUp() override
    {
        Session::SetUp();
        w = Page();
        StartSim({"--model", "small", "--mode", "localhost"});
        ASSERT_TRUE(Discovered());
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->Instruments()->StreamEnableTrees().contains(1); }, 5000));
        w->StopTimersForTest();
        metrics.mStartUTC.store(1000000);
        w->SetMetricsForTest(&metrics);
        w->mWallClockMs = [this] { return now; };
        for (quint32 guid : server->StreamGUIDs(1, 255)) {
            const VexaConfigPacket* d = server->StreamDescPktSHMEM(guid);
            if (!d || ((guid >> 16) & 0xFF) == 0)
                continue;
            const quint8 type = d->value[0];
            if (type == 2 || type == 6)
                spike = spike ? spike : guid;
            else if (!(d->property.flags & 4) && server->StreamIsPublished(d))
                published << guid;
            else if (!(d->property.flags & 4))
                unpublished = unpublished ? unpublished : guid;
        }
        ASSERT_FALSE(published.isEmpty());
    }
    void TearDown() override
    {
        if (w)
            w->SetMetricsForTest(server->Metrics());
        Session::TearDown();
    }
    // The stream as the reports name it: processor, front end and label.
    QString Label(quint32 guid)
    {
        const VexaConfigPacket* d = server->StreamDescPktSHMEM(guid);
        return QStringLiteral("Processor 1 %1 %2")
            .arg(server->FrontEndLabel(1, quint8(guid >> 16), false),
                 QString::fromLatin1(reinterpret_cast<const char*>(d->value + 16)));
    }
    // One pass at time t (ms after the network start); the dialog's text or
    // empty when nothing was shown.
    QString Pass(qint64 t)
    {
        now = metrics.mStartUTC.load() + t;
        w->MsgDlg()->hide();
        w->MsgDlg()->SetText(QString());
        metrics.UpdateRates();
        w->UpdateStreamStatus();
        return w->MsgDlg()->isVisible() ? w->MsgDlg()->GetText() : QString();
    }
    // Gives every published stream but the silent ones a rate.
    void Feed(const QList<quint32>& silent = {})
    {
        for (quint32 g : published)
            if (!silent.contains(g))
                metrics.CountVexaStreamIn(g, 100000);
        QThread::msleep(2);  // the rate interval must not be empty
    }

    PageWindow* w = nullptr;
    VexaNetworkMetrics metrics;
    qint64 now = 0;
    QList<quint32> published;
    quint32 unpublished = 0;
    quint32 spike = 0;
};

TEST_F(StreamWatch, PassesReportLossesBeforeSilenceAndSkipWhatIsNotWatched)
{
    const quint32 a = published.first();
    const QString la = Label(a);

    // Grace: a loss in the first 5000 ms is absorbed into the seen count.
    metrics.CountVexaDrop(a, 5);
    Feed();
    EXPECT_EQ(Pass(1000), QString());
    EXPECT_EQ(w->mStreamDropsSeen.value(a), 5u);

    // After the grace: 3 new drops, reported once with the difference.
    metrics.CountVexaDrop(a, 3);
    Feed();
    const QString loss = Pass(6000);
    EXPECT_TRUE(loss.startsWith(QStringLiteral("<font size=3>Error: packet loss<br></font><font size=2>Stream: %1 - packets dropped: 3<br>Time: [")
                                    .arg(la)))
        << loss.toStdString();
    EXPECT_EQ(w->MsgDlg()->windowTitle(), CorvaneGUI::Err_StreamError);
    Feed();
    EXPECT_EQ(Pass(6500), QString());

    // A published stream without data: silent once that lasts longer than
    // its ring holds (2 s), not after a moment's stall; with new drops too:
    // only the loss.
    Feed({a});
    EXPECT_EQ(Pass(7000), QString());
    Feed({a});
    EXPECT_TRUE(Pass(9000).startsWith(QStringLiteral("<font size=3>Error: no data from streams:<br>%1").arg(la)));
    metrics.CountVexaDrop(a, 1);
    Feed({a});
    const QString both = Pass(9500);
    EXPECT_TRUE(both.contains(QStringLiteral("packet loss"))) << both.toStdString();
    EXPECT_FALSE(both.contains(QStringLiteral("no data")));

    // A stream the user just switched is exempt for one pass.
    VexaStreamEnableTree* st = w->Instruments()->StreamEnableTrees().value(1);
    ASSERT_NE(st, nullptr);
    QTreeWidgetItem* leaf = nullptr;
    for (QTreeWidgetItem* item : st->HwLeafItems())
        if (item && item->flags() & Qt::ItemIsEnabled) {
            leaf = item;
            break;
        }
    if (leaf) {
        st->OnItmClicked(leaf, 0);
        const QList<quint32> touched = st->GetDebounceStreams();
        ASSERT_FALSE(touched.isEmpty());
        metrics.CountVexaDrop(touched.first(), 2);
        Feed();
        EXPECT_FALSE(Pass(10000).contains(QStringLiteral("packets dropped: 2")));
        EXPECT_TRUE(st->GetDebounceStreams().isEmpty());
        // The click may have published a stream once the processor answers:
        // from here on it gets data like the others.
        for (quint32 g : touched)
            if (!published.contains(g))
                published << g;
    }

    // Spike streams and unpublished ones are never reported.
    if (spike) {
        metrics.CountVexaDrop(spike, 4);
        Feed();
        EXPECT_EQ(Pass(11000), QString());
    }
    if (unpublished) {
        Feed();
        EXPECT_EQ(Pass(11500), QString());
    }
}

}  // namespace
