// The details area of the instruments page on a real window, a started core
// and a real cache server: identification labels and calibration status
// texts as tables, then sessions with the simulated processor (full model):
// page by selection and the rate indicator, the property page's flags and
// rebuilds, the ADC selector with "Set all Front Ends of same type", a front
// end's hardware error, the calibration box (clear, calibrate, loads from a
// .cal file and from a saved .wfg file, packets of the wrong size), channel
// maps through the scripted file dialog, and a processor whose software the
// suite does not support.
#include "../close/CloseTestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

#include "CorvaneMainStyle.h"
#include "CorvaneRateIndicator.h"
#include "Screenshot.h"
#include "SimulatorProcess.h"
#include "VexaComboView.h"
#include "VexaPropertyRecords.h"
#include "Vond32Control.h"

namespace {

constexpr int kClassRole = Qt::UserRole + 1;
constexpr int kIdRole = Qt::UserRole + 2;
constexpr int kFeModuleRole = Qt::UserRole + 7;

class DetailsWindow : public TestWindow
{
public:
    using TestWindow::TestWindow;
    using CorvaneGUI::mRateIndicator;
    using CorvaneGUI::mSetAllBitDepth;
    using CorvaneGUI::mLastMapDir;
    using CorvaneGUI::OnNetBrowserLoadMapFile;
};

class Details : public WindowFixture
{
protected:
    DetailsWindow* Page()
    {
        return MakeWindow<DetailsWindow>();
    }
};

TEST_F(Details, IdentificationSplitsIntoItsSixLabels)
{
    DetailsWindow* w = Page();
    Ui_ModulePage* ui = w->ModuleForm();
    const QString na = QStringLiteral("-not available-");
    const struct
    {
        const char* name;
        const char* feLabel;
        const char* serial;
        const char* want[6];  // port, front end, part, serial, hw, fw
    } rows[] = {
        {"whole", "A-3", "K70107-00042v3.2", {"A", "3", "K70107", "00042", "3", "2"}},
        {"no v", "B-1", "K70107-00042", {"B", "1", "", "", "", ""}},
        {"two v", "B-1", "K70107-00042v3v2", {"B", "1", "", "", "", ""}},
        {"no dash in the label", "A3", "K70107-00042v3.2", {"", "", "K70107", "00042", "3", "2"}},
        {"empty pieces", "A-", "-00042v.2", {"A", "", "", "00042", "", "2"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        w->UpdateHardwareDescription(QLatin1String(r.feLabel), QLatin1String(r.serial));
        QLabel* labels[] = {ui->label_PortValue, ui->label_FrontEndValue, ui->label_KNumValue,
                            ui->label_SNumValue, ui->label_HwRevValue,    ui->label_SwRevValue};
        for (int i = 0; i < 6; ++i) {
            const QString want = *r.want[i] ? QLatin1String(r.want[i]) : na;
            EXPECT_EQ(labels[i]->text(), want) << "label " << i;
        }
    }
}

TEST_F(Details, CalibrationStatusTexts)
{
    const qint64 when = 1700000000;
    const struct
    {
        quint32 status;
        QString text;
    } rows[] = {
        {0, QStringLiteral(" - Never - ")},
        {1, QStringLiteral("  Calibrating...  ")},
        {2, QStringLiteral("  Loading...  ")},
        {3, QStringLiteral("  Invalid  ")},
        {quint32(when), QStringLiteral("[ %1 ]").arg(QDateTime::fromSecsSinceEpoch(when, Qt::UTC).toLocalTime().toString(Qt::TextDate))},
    };
    for (const auto& r : rows)
        EXPECT_EQ(CorvaneGUI::StimCalStatusText(r.status), r.text) << r.status;
    EXPECT_TRUE(CorvaneGUI::StimCalStatusText(quint32(when)).contains(QStringLiteral("2023")));
}

TEST_F(Details, LoadWithoutAFrontEndSelectedShowsTheSelectionError)
{
    DetailsWindow* w = Page();
    w->ModuleForm()->btn_StimCalLoad->click();
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Error Loading Calibration Information"));
    EXPECT_EQ(prompt.Last().text, QStringLiteral("Please select a front end in the network browser."));
    // Clear and Calibrate send nothing and ask nothing.
    EXPECT_FALSE(w->SendStimCalRequest(w->NetworkBrowserSelectedFrontEnd(), 0));
    w->ModuleForm()->btn_StimCalClear->click();
    EXPECT_EQ(prompt.Count(), 1);
}

// ---------------------------------------------------------------------------
// Sessions with the simulated processor

class DetailsSession : public Details
{
protected:
    void TearDown() override
    {
        VexaCache::IgnoreInstSwVer = false;
        Details::TearDown();
    }
    // The window with the model's processor discovered and its discovery
    // event taken: the counter, connected after the window and called on
    // the server's thread, moves after the window's queued copy of the
    // event is posted.
    DetailsWindow* Discover(const char* model = "full")
    {
        DetailsWindow* w = Page();
        std::atomic<int> discovered{0};
        const QMetaObject::Connection counter = QObject::connect(
            server, &VexaServer::NewProcessor, server, [&discovered] { ++discovered; }, Qt::DirectConnection);
        EXPECT_TRUE(sim.Start({"--model", model, "--mode", "localhost"})) << sim.Out().All().toStdString();
        EXPECT_TRUE(TestUtil::WaitUntil(
            [&] { return server->ProcsRunningCount() == 1 && !server->IsDiscoveringProc(); }, 20000));
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return discovered.load() > 0; }, 20000));
        QObject::disconnect(counter);
        QCoreApplication::processEvents();
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return FrontEnds(w) && FrontEnds(w)->childCount() > 0; }, 5000));
        return w;
    }
    static QTreeWidget* Tree(DetailsWindow* w) { return w->InstrumentsForm()->tree_NetworkBrowser; }
    static QTreeWidgetItem* Top(DetailsWindow* w) { return Tree(w)->topLevelItem(0); }
    static QTreeWidgetItem* Proc(DetailsWindow* w) { return Top(w) ? Top(w)->child(0) : nullptr; }
    static QTreeWidgetItem* FrontEnds(DetailsWindow* w) { return Proc(w) ? Proc(w)->child(0) : nullptr; }
    static QTreeWidgetItem* FrontEnd(DetailsWindow* w, int module)
    {
        QTreeWidgetItem* group = FrontEnds(w);
        for (int i = 0; group && i < group->childCount(); ++i)
            if (group->child(i)->data(0, kFeModuleRole).toInt() == module)
                return group->child(i);
        return nullptr;
    }
    static void Select(DetailsWindow* w, QTreeWidgetItem* item)
    {
        Tree(w)->clearSelection();
        Tree(w)->setCurrentItem(nullptr);
        Tree(w)->setCurrentItem(item);
        item->setSelected(true);
    }
    int DetailsPage(DetailsWindow* w) const { return w->InstrumentsForm()->stackedWidget_InstumentDetails->currentIndex(); }

    // Change requests the simulator logged from sequence number from on.
    struct Change
    {
        int seq;
        int mod;
        int id;
        QString result;
    };
    static std::string Describe(const QList<Change>& changes)
    {
        QStringList out;
        for (const Change& c : changes)
            out << QStringLiteral("%1:%2.%3 %4").arg(c.seq).arg(c.mod).arg(c.id).arg(c.result);
        return out.join(QStringLiteral("; ")).toStdString();
    }
    QList<Change> Changes(int from = 0)
    {
        QList<Change> out;
        const QJsonArray entries =
            sim.Run(QStringLiteral("requests %1 100000").arg(from)).value(QStringLiteral("entries")).toArray();
        for (const QJsonValue& v : entries) {
            const QJsonObject e = v.toObject();
            if (e.value("kind").toString() == QStringLiteral("change"))
                out << Change{e.value("seq").toInt(), e.value("mod").toInt(), e.value("id").toInt(),
                             e.value("result").toString()};
        }
        return out;
    }
    // The sequence number the next logged request gets.
    int NextSeq()
    {
        const QJsonArray entries =
            sim.Run(QStringLiteral("requests 0 100000")).value(QStringLiteral("entries")).toArray();
        return entries.isEmpty() ? 0 : entries.last().toObject().value("seq").toInt() + 1;
    }
    QByteArray Stored(int mod, int id)
    {
        return QByteArray::fromHex(
            sim.Run(QStringLiteral("get %1 %2").arg(mod).arg(id)).value(QStringLiteral("hex")).toString().toLatin1());
    }
    static quint32 StatusWord(const QByteArray& pkt)
    {
        return pkt.size() >= 32 ? qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(pkt.constData()) + 28) : 0xFFFFFFFFu;
    }
    quint16 FirstItem(int mod, const char* label)
    {
        const auto descs = server->ModuleScopedPropDescsBySubLabel(1, quint8(mod), QLatin1String(label));
        return descs.size() == 1 ? descs.first()->firstItem : 0;
    }
    quint32 CachedStatus(DetailsWindow* w, int mod)
    {
        const VexaConfigPacket* pkt = w->StimCalStatusPkt(1, quint8(mod), nullptr);
        return pkt ? qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(pkt) + 28) : 0xFFFFFFFFu;
    }

    // A calibration clear of module 3 sent now and seen by the simulator:
    // every request sent before it has been logged too.
    bool Marker(DetailsWindow* w, int from)
    {
        QTreeWidgetItem* fe = FrontEnd(w, 3);
        if (!fe || !w->SendStimCalRequest(fe->data(0, kIdRole).toUInt(), 0))
            return false;
        const quint16 status = FirstItem(3, "Stim Calibration");
        return TestUtil::WaitUntil(
            [&] {
                // Requests arrive in order: once the marker is in, so is
                // everything before it (the wireless panel's own status reads
                // may follow it).
                const QList<Change> all = Changes(from);
                return std::any_of(all.begin(), all.end(),
                                   [&](const Change& c) { return c.mod == 3 && c.id == status; });
            },
            5000);
    }

    TestUtil::SimulatorProcess sim;
};

TEST_F(DetailsSession, EachDetailsPagesWidgetsAreMadeWhenItFirstShows)
{
    DetailsWindow* w = Discover();
    quint32 guid = 0;
    for (quint8 m : server->ModuleIDs(1))
        for (quint16 id = 0; id < server->PropCount(1, m) && !guid; ++id)
            if (server->PropExists(1, m, id))
                guid = 1u << 24 | quint32(m) << 16 | id;
    ASSERT_NE(guid, 0u);
    QTreeWidgetItem prop;
    prop.setData(0, kClassRole, 3);
    prop.setData(0, kIdRole, guid);
    using S = CorvaneMainStyle;
    const S::Roles roles = S::RolesFor(0);
    const struct
    {
        const char* page;
        const char* part;  // a widget of the page's own form
        std::function<void()> show;
        const char* styled;  // a widget the colour scheme styles (if any), and its sheet
        QString sheet;
    } rows[] = {
        {"stacked_PropertyDetailPage", "widget_InstPropInfo", [&] { w->UpdateNetTreeItemDetailsPanel(&prop); },
         "widget_InstPropInfo", S::InstPropInfo(roles)},
        {"stacked_ModuleDetailsPage", "widget_FeConfigDefault", [&] { Select(w, FrontEnd(w, 1)); }, nullptr, {}},
        // The boxes show closed until their controls come.
        {"stacked_InstrumentDetailsPage", "widget_ProcCfgLeft", [&] { Select(w, Proc(w)); }, "grpBx_InstConfigs",
         S::GroupBox(0, false)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        auto* page = w->findChild<QWidget*>(QLatin1String(row.page));
        ASSERT_NE(page, nullptr);
        const int before = w->findChildren<QWidget*>().size();
        EXPECT_TRUE(page->findChildren<QWidget*>().isEmpty());
        EXPECT_EQ(w->findChild<QWidget*>(QLatin1String(row.part)), nullptr);
        // A colour scheme chosen meanwhile reaches the page with its set-up.
        w->SetColorScheme(0);

        row.show();
        EXPECT_EQ(w->InstrumentsForm()->stackedWidget_InstumentDetails->currentWidget(), page);
        auto* part = w->findChild<QWidget*>(QLatin1String(row.part));
        ASSERT_NE(part, nullptr);
        EXPECT_TRUE(page->isAncestorOf(part));
        EXPECT_FALSE(part->isHidden());
        EXPECT_GT(w->findChildren<QWidget*>().size(), before);
        if (row.styled) {
            EXPECT_EQ(w->findChild<QWidget*>(QLatin1String(row.styled))->styleSheet(), row.sheet);
        }

        // Shown again, nothing is made twice.
        Select(w, Top(w));
        row.show();
        EXPECT_EQ(w->findChildren<QWidget*>(QLatin1String(row.part)).size(), 1);
    }
}

TEST_F(DetailsSession, PageByClassRateIndicatorAndThePropertyPage)
{
    DetailsWindow* w = Discover();
    ASSERT_NE(w->mRateIndicator, nullptr);

    Select(w, Top(w));
    EXPECT_EQ(DetailsPage(w), 0);
    EXPECT_TRUE(w->mRateIndicator->isVisibleTo(w->mRateIndicator->parentWidget()));
    Select(w, FrontEnd(w, 1));
    EXPECT_EQ(DetailsPage(w), 2);
    EXPECT_FALSE(w->mRateIndicator->isVisibleTo(w->mRateIndicator->parentWidget()));
    // Groups keep the page; a stream-enable item shows the indicator.
    Select(w, FrontEnds(w));
    EXPECT_EQ(DetailsPage(w), 2);
    QTreeWidgetItem* inputs = Proc(w)->child(1);
    ASSERT_EQ(inputs->data(0, kClassRole).toInt(), 5);
    Select(w, inputs);
    EXPECT_EQ(DetailsPage(w), 2);
    ASSERT_GT(inputs->childCount(), 0);
    Select(w, inputs->child(0));
    EXPECT_TRUE(w->mRateIndicator->isVisibleTo(w->mRateIndicator->parentWidget()));
    Select(w, Proc(w));
    EXPECT_EQ(DetailsPage(w), 1);
    EXPECT_FALSE(w->mRateIndicator->isVisibleTo(w->mRateIndicator->parentWidget()));

    // A property with bits 0 and 3 set (MUTABLE and HIDDEN): a Bool of flags 9.
    quint32 guid = 0;
    for (quint8 m : server->ModuleIDs(1))
        for (quint16 id = 0; id < server->PropCount(1, m) && !guid; ++id)
            if (server->PropExists(1, m, id) && server->PropFlags(1, m, id) == 9)
                guid = 1u << 24 | quint32(m) << 16 | id;
    ASSERT_NE(guid, 0u);
    QTreeWidgetItem prop;
    prop.setData(0, kClassRole, 3);
    prop.setData(0, kIdRole, guid);
    w->UpdateNetTreeItemDetailsPanel(&prop);
    EXPECT_EQ(DetailsPage(w), 3);
    EXPECT_EQ(w->PropertyForm()->widget_InstPropInfo->property("PropertyGUID").toUInt(), guid);
    EXPECT_EQ(w->PropertyForm()->label_InstrumentsPropertyInfoPropIDValue->text(), QString::number(guid & 0xFFFF));
    QGridLayout* grid = w->PropertyForm()->gridLayout_206;
    const auto text = [&](int row, int col) {
        QLayoutItem* it = grid->itemAtPosition(row, col);
        auto* label = it ? qobject_cast<QLabel*>(it->widget()) : nullptr;
        return label ? label->text() : QString();
    };
    EXPECT_EQ(text(2, 0), QStringLiteral("-----"));
    const char* names[] = {"VEXA_FLAG_HIDDEN", "VEXA_FLAG_INACTIVE", "VEXA_FLAG_MUTABLE",
                           "VEXA_FLAG_NORESTORE", "VEXA_FLAG_QUIET", "VEXA_FLAG_RESET"};
    const char* bits[] = {"1", "0", "1", "0", "0", "0"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(text(3 + i, 0), QStringLiteral("%1:").arg(QLatin1String(names[i])));
        EXPECT_EQ(text(3 + i, 1), QLatin1String(bits[i])) << names[i];
    }
    EXPECT_EQ(text(9, 1), QStringLiteral("-----"));

    // Unchanged: the same label widgets; changed by request: a new grid.
    QPointer<QWidget> flagLabel = grid->itemAtPosition(3, 1)->widget();
    w->UpdatePropPanel(guid);
    EXPECT_EQ(grid->itemAtPosition(3, 1)->widget(), flagLabel.data());
    const quint32 before = server->PropChangeCount(guid);
    QByteArray bytes(server->PropPktSize(guid) - 12, '\0');
    ASSERT_TRUE(server->Prop(guid, reinterpret_cast<unsigned char*>(bytes.data())));
    bytes[4] = bytes[4] ? 0 : 1;
    ASSERT_TRUE(server->RequestPropChange(guid, reinterpret_cast<const quint8*>(bytes.constData()), bytes.size()));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->PropChangeCount(guid) != before; }, 5000));
    w->UpdatePropPanel(guid);
    EXPECT_TRUE(flagLabel.isNull());
    EXPECT_EQ(text(5, 0), QStringLiteral("VEXA_FLAG_MUTABLE:"));
}

TEST_F(DetailsSession, TheWirelessTransceiverHasItsOwnPanelAndSelectingLeavesTheLinkAlone)
{
    DetailsWindow* w = Discover();
    Ui_ModulePage* ui = w->ModuleForm();
    QTreeWidgetItem* wireless = FrontEnd(w, 11);
    ASSERT_NE(wireless, nullptr);
    const int from = NextSeq();
    Select(w, wireless);
    auto* panel = w->InstrumentsForm()->stacked_ModuleDetailsPage->findChild<Vond32Control*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(ui->widget_FeConfigDefault->isHidden());
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->CurrentAddress(), wireless->data(0, kIdRole).toUInt());

    // A wired front end hides the panel and shows the default content; back
    // to the transceiver, the same panel. None of it reaches the instrument.
    Select(w, FrontEnd(w, 1));
    EXPECT_FALSE(ui->widget_FeConfigDefault->isHidden());
    EXPECT_TRUE(panel->isHidden());
    Select(w, FrontEnd(w, 11));
    EXPECT_EQ(w->InstrumentsForm()->stacked_ModuleDetailsPage->findChild<Vond32Control*>(), panel);
    EXPECT_FALSE(panel->isHidden());
    // The monitor's implant status reads are the panel's own (refused by the
    // transceiver); the link's on/off is never written by a selection.
    ASSERT_TRUE(Marker(w, from));
    for (const Change& c : Changes(from))
        EXPECT_FALSE(c.mod == 11 && c.result.startsWith(QStringLiteral("applied"))) << Describe(Changes(from));
}

TEST_F(DetailsSession, SetAllSendsTheAdcChoiceToTheSamePartNumberOnly)
{
    DetailsWindow* w = Discover();
    ASSERT_EQ(server->ModuleKnSn(1, 1).section('-', 0, 0), server->ModuleKnSn(1, 13).section('-', 0, 0));
    Select(w, FrontEnd(w, 1));
    ASSERT_NE(w->mModulePage->AdcView(), nullptr);
    ASSERT_NE(w->mModulePage->AdcSetAll(), nullptr);
    EXPECT_TRUE(w->ModuleForm()->label_FeBitDepthNA->isHidden());
    EXPECT_EQ(w->mModulePage->AdcSetAll()->text(), QStringLiteral("Set all Front Ends of same type"));
    QComboBox* combo = w->mModulePage->AdcView()->ComboBox();
    ASSERT_GE(combo->count(), 3);
    const quint16 adc1 = FirstItem(1, "ADC to Physical Units Selector");
    const quint16 adc13 = FirstItem(13, "ADC to Physical Units Selector");

    // Checked: the shown front end (its own view) and module 13, nothing else.
    if (!w->mModulePage->AdcSetAll()->isChecked())
        w->mModulePage->AdcSetAll()->click();
    EXPECT_TRUE(w->mSetAllBitDepth);
    int from = NextSeq();
    const int next = (combo->currentIndex() + 1) % 2;
    combo->setCurrentIndex(next);
    ASSERT_TRUE(Marker(w, from));
    QList<Change> changes = Changes(from);
    changes.removeLast();
    QSet<int> modules;
    for (const Change& c : changes) {
        modules << c.mod;
        EXPECT_EQ(c.id, c.mod == 13 ? adc13 : adc1);
    }
    EXPECT_EQ(modules, (QSet<int>{1, 13}));
    EXPECT_EQ(changes.size(), 2);

    // Unchecked: only the shown one.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return combo->currentIndex() == next; }, 3000));
    w->mModulePage->AdcSetAll()->click();
    EXPECT_FALSE(w->mSetAllBitDepth);
    from = NextSeq();
    combo->setCurrentIndex(2);
    ASSERT_TRUE(Marker(w, from));
    const QList<Change> after = Changes(from);
    ASSERT_EQ(after.size(), 2) << "the view's request and the marker: " << Describe(after);
    EXPECT_EQ(after.first().mod, 1);
}

TEST_F(DetailsSession, AFrontEndWithAHardwareErrorShowsADisabledPage)
{
    DetailsWindow* w = Discover();
    Ui_ModulePage* ui = w->ModuleForm();
    const auto flagged = [&](bool on) {
        return TestUtil::WaitUntil(
            [&] {
                const VexaModuleDesc* d = server->ModuleDescSHMEM(1, 3);
                return d && bool(d->header.flags & 0x1000) == on && FrontEnd(w, 3);
            },
            8000);
    };
    // Probes by widget geometry: the identification texts are drawn, and in
    // another colour while the page is disabled.
    const auto textColours = [&](QLabel* label) {
        QCoreApplication::sendPostedEvents();
        const QImage shot = w->grab().toImage();
        const QRect r(label->mapTo(w, QPoint(0, 0)), label->size());
        const QRgb background = shot.pixel(r.topLeft());
        QSet<QRgb> colours;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (shot.pixel(x, y) != background)
                    colours << shot.pixel(x, y);
        return colours;
    };

    ASSERT_TRUE(sim.Run(QStringLiteral("hwerror on 3")).value("ok").toBool());
    ASSERT_TRUE(flagged(true));
    Select(w, FrontEnd(w, 3));
    EXPECT_EQ(DetailsPage(w), 2);
    EXPECT_FALSE(w->InstrumentsForm()->stacked_ModuleDetailsPage->isEnabled());
    EXPECT_EQ(ui->label_KNumValue->text(), server->ModuleKnSn(1, 3).section('-', 0, 0));
    const QSet<QRgb> disabled = textColours(ui->label_KNumValue);
    TestUtil::Screenshot(w, QStringLiteral("front-end-page-hardware-error"));

    ASSERT_TRUE(sim.Run(QStringLiteral("hwerror off 3")).value("ok").toBool());
    ASSERT_TRUE(flagged(false));
    Select(w, FrontEnd(w, 3));
    EXPECT_TRUE(w->InstrumentsForm()->stacked_ModuleDetailsPage->isEnabled());
    const QSet<QRgb> enabled = textColours(ui->label_KNumValue);
    TestUtil::Screenshot(w, QStringLiteral("front-end-page"));
    EXPECT_FALSE(disabled.isEmpty());
    EXPECT_FALSE(enabled.isEmpty());
    EXPECT_NE(disabled, enabled);
    EXPECT_TRUE(ui->label_FeInfo->text().contains(server->ModuleKnSnHwFwStr(1, 3))) << ui->label_FeInfo->text().toStdString();
}

TEST_F(DetailsSession, CalibrationClearCalibrateAndLoads)
{
    DetailsWindow* w = Discover();
    Ui_ModulePage* ui = w->ModuleForm();
    const int mod = 3;
    const QString serial = server->ModuleKnSn(1, mod);
    const quint16 statusId = FirstItem(mod, "Stim Calibration");
    ASSERT_NE(statusId, 0);

    // A front end without calibration, then one with it.
    Select(w, FrontEnd(w, 1));
    EXPECT_EQ(ui->label_FeStimCalibrationNA->text(), QStringLiteral("-not available-"));
    Select(w, FrontEnd(w, mod));
    EXPECT_EQ(ui->label_FeStimCalibrationNA->text(), QStringLiteral("-auto-"));
    EXPECT_TRUE(ui->widget_StimCalibrationInfo->isHidden());

    // Clear, then Calibrate: the status request, then the simulator's time.
    int from = NextSeq();
    ui->btn_StimCalClear->click();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !Changes(from).isEmpty() && CachedStatus(w, mod) == 0; }, 5000));
    ASSERT_EQ(Changes(from).size(), 1);
    EXPECT_EQ(Changes(from).first().id, statusId);
    w->UpdateStimCalInfo(1, mod);
    EXPECT_TRUE(ui->widget_StimCalClear->isHidden());
    EXPECT_EQ(ui->label_StimCalTimeLast->text(), QStringLiteral(" - Never - "));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    ui->btn_StimCalRedo->click();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return CachedStatus(w, mod) == 1; }, 5000));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return CachedStatus(w, mod) >= 4; }, 10000));
    EXPECT_GE(qint64(CachedStatus(w, mod)), before);
    w->UpdateStimCalInfo(1, mod);
    EXPECT_FALSE(ui->widget_StimCalClear->isHidden());

    // A load from a .cal file: status 2, then the value items from the
    // highest down, with the file's values.
    const QString calPath = QStringLiteral(CORVANE_SOURCE_DIR "/vexacore/tests/lookups/data/%1.cal").arg(serial);
    ASSERT_TRUE(QFile::exists(calPath)) << calPath.toStdString();
    std::unique_ptr<VexaConfigPacket, void (*)(VexaConfigPacket*)> fileStatus(
        server->StimCalStatusPktFromFile(calPath, serial), [](VexaConfigPacket* p) { delete[] reinterpret_cast<quint8*>(p); });
    QMap<quint16, VexaConfigPacket*> fileValues = server->StimCalValuePktsFromFile(calPath, serial);
    ASSERT_TRUE(fileStatus);
    ASSERT_FALSE(fileValues.isEmpty());
    const QList<quint16> valueIds = fileValues.keys();

    const auto loadChanges = [&](int from) {
        return TestUtil::WaitUntil([&] { return Changes(from).size() >= 1 + valueIds.size(); }, 5000);
    };
    const auto expectOrder = [&](const QList<Change>& changes) {
        ASSERT_EQ(changes.size(), 1 + valueIds.size()) << Describe(changes);
        EXPECT_EQ(changes[0].id, statusId);
        for (int j = 0; j < valueIds.size(); ++j)
            EXPECT_EQ(changes[1 + j].id, valueIds[valueIds.size() - 1 - j]);
    };
    from = NextSeq();
    Click(QStringLiteral("Binary *.cal file"));
    prompt.AnswerFiles({calPath});
    ui->btn_StimCalLoad->click();
    ASSERT_TRUE(loadChanges(from));
    expectOrder(Changes(from));
    EXPECT_EQ(StatusWord(Stored(mod, statusId)), 2u);
    for (quint16 id : valueIds) {
        const QByteArray stored = Stored(mod, id);
        const QByteArray file(reinterpret_cast<const char*>(fileValues.value(id)) + 16, stored.size() - 16);
        EXPECT_EQ(stored.mid(16), file) << "item " << id;
    }
    for (VexaConfigPacket* p : qAsConst(fileValues))
        delete[] reinterpret_cast<quint8*>(p);
    EXPECT_EQ(prompt.Questions().last().kind, CorvaneScriptedPrompt::OpenFile);
    EXPECT_EQ(prompt.Questions().last().title, QStringLiteral("Select Stim Calibration File"));

    // Save through the core's writer, then load that .wfg file.
    const QString wfg = tmp.filePath(QStringLiteral("cal.wfg"));
    QSignalSpy wrote(core, &CorvaneCore::WroteToWFG);
    prompt.AnswerFiles({wfg});
    ui->btn_StimCalSave->click();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return wrote.count() > 0; }, 15000));
    from = NextSeq();
    Click(QStringLiteral("Corvane *.wfg file"));
    prompt.AnswerFiles({wfg});
    const int asked = prompt.Count();
    ui->btn_StimCalLoad->click();
    ASSERT_TRUE(loadChanges(from));
    expectOrder(Changes(from));
    EXPECT_EQ(prompt.Count(), asked + 2) << "no error box";

    // Cancel in the file-type box: nothing.
    Click(QStringLiteral("Cancel"));
    ui->btn_StimCalLoad->click();
    EXPECT_EQ(prompt.Count(), asked + 3);
}

TEST_F(DetailsSession, LoadedPacketsOfAnotherSizeAreNeverSent)
{
    DetailsWindow* w = Discover();
    const int mod = 3;
    const QString serial = server->ModuleKnSn(1, mod);
    const quint16 statusId = FirstItem(mod, "Stim Calibration");
    QMap<quint16, VexaConfigPacket*> values = w->StimCalPropPkts(1, mod);
    ASSERT_TRUE(values.contains(statusId));
    VexaConfigPacket* status = values.take(statusId);
    ASSERT_GE(values.size(), 2);
    auto* statusBytes = reinterpret_cast<quint8*>(status);

    // A status packet of another size: nothing is sent at all.
    int from = NextSeq();
    statusBytes[0] -= 1;
    QString error;
    w->LoadStimCalPkts(serial, status, values, error);
    EXPECT_EQ(error, QStringLiteral("No calibration info for FE[%1] prop[%2]").arg(serial).arg(statusId));
    // A request sent after it is the first the simulator sees.
    ASSERT_TRUE(Marker(w, from));
    ASSERT_EQ(Changes(from).size(), 1) << "only the marker";

    // A value packet of another size: counted missing, the others sent.
    statusBytes[0] += 1;
    const quint16 shortId = values.lastKey();
    reinterpret_cast<quint8*>(values.value(shortId))[0] -= 1;
    from = NextSeq();
    error.clear();
    w->LoadStimCalPkts(serial, status, values, error);
    EXPECT_EQ(error, QStringLiteral("No calibration info for FE[%1] prop[%2]").arg(serial).arg(shortId));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Changes(from).size() >= values.size(); }, 5000));
    QList<int> ids;
    for (const Change& c : Changes(from))
        ids << c.id;
    EXPECT_FALSE(ids.contains(shortId));
    EXPECT_EQ(ids.size(), values.size()) << Describe(Changes(from));
    EXPECT_EQ(ids.first(), statusId);

    delete[] statusBytes;
    for (VexaConfigPacket* p : qAsConst(values))
        delete[] reinterpret_cast<quint8*>(p);
}

TEST_F(DetailsSession, ChannelMapLoadClearRetryAndTheEditorsApply)
{
    DetailsWindow* w = Discover();
    const QString mapDir = QDir::homePath() + QStringLiteral("/Corvane/mapFiles");
    const QString good = tmp.filePath(QStringLiteral("good.map"));
    // A folder by a map's name: the cache cannot read it.
    const QString bad = tmp.filePath(QStringLiteral("folder.map"));
    ASSERT_TRUE(QDir().mkpath(bad));
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("A.1.1;E1\nA.1.2;E2\n");
    }
    QAction entry;
    entry.setProperty("ProcessorID", 1);
    QObject::connect(&entry, &QAction::triggered, w, &DetailsWindow::OnNetBrowserLoadMapFile);

    // The recording page's signal tree, made by a visit to the page,
    // follows every map change too.
    w->ChangeTopLevelPage(CorvaneGUI::PageRecording);
    QTreeWidget* recTree = w->RecordingForm()->treeWidget_FileSaveSigSelections;
    const auto recTreeShows = [recTree](const QString& label) {
        return !recTree->findItems(label, Qt::MatchContains | Qt::MatchRecursive).isEmpty();
    };

    // Load through the scripted dialog: the label and the cache follow.
    prompt.AnswerFiles({good});
    entry.trigger();
    EXPECT_TRUE(server->ProcHasMappedChannels(1));
    EXPECT_TRUE(recTreeShows(QStringLiteral("E1")));
    EXPECT_EQ(prompt.Count(), 1) << "a successful load asks nothing more";
    EXPECT_TRUE(server->ProcChannelMap(1).value(0x01000001u).startsWith(QStringLiteral("E1")));
    EXPECT_TRUE(Proc(w)->text(0).endsWith(QStringLiteral(" - [channels mapped]"))) << Proc(w)->text(0).toStdString();
    EXPECT_EQ(w->mLastMapDir, mapDir);

    // Clear: no question.
    entry.trigger();
    EXPECT_FALSE(server->ProcHasMappedChannels(1));
    EXPECT_EQ(prompt.Count(), 1);
    EXPECT_FALSE(Proc(w)->text(0).contains(QStringLiteral("[channels mapped]")));
    EXPECT_FALSE(recTreeShows(QStringLiteral("E1")));

    // A bad map: the box with its errors; "Try Again" reopens the dialog in
    // the map folder, where the user cancels.
    prompt.Clear();
    w->mLastMapDir = tmp.path();
    prompt.AnswerFiles({bad});
    Click(QStringLiteral("Try Again"));
    EXPECT_FALSE(w->NetworkPromptUserLoadMap(1));
    const auto q = prompt.Questions();
    ASSERT_EQ(q.size(), 3);
    EXPECT_EQ(q[0].dir, tmp.path());
    EXPECT_EQ(q[1].title, QStringLiteral("Channel Map Status"));
    EXPECT_EQ(q[1].text, QStringLiteral("Map File FAILED to load."));
    EXPECT_TRUE(q[1].detailed.startsWith(QStringLiteral("ERRORS:\n"))) << q[1].detailed.toStdString();
    EXPECT_TRUE(q[1].detailed.contains(bad)) << q[1].detailed.toStdString();
    EXPECT_EQ(q[2].kind, CorvaneScriptedPrompt::OpenFile);
    EXPECT_EQ(q[2].title, QStringLiteral("Select a Map File"));
    EXPECT_EQ(q[2].dir, mapDir);

    // The editor's apply: processor 1 cleared first (even without a map),
    // the map applied, the tree regenerated.
    QHash<quint32, QString> map;
    const QList<quint32> chans = server->PhysChanPropGUIDs(1, 1);
    ASSERT_GE(chans.size(), 2);
    map.insert(chans[0], QStringLiteral("Left"));
    map.insert(chans[1], QStringLiteral("Right"));
    // The cache verifies the labels for 120 ms; on a loaded machine the
    // processor's acknowledgements may come after that, and the window's
    // next refresh shows them.
    const bool applied = w->OnApplyMapData(map);
    EXPECT_TRUE(applied || TestUtil::WaitUntil([&] { return server->ProcHasChannelMap(1, map, nullptr); }, 5000));
    EXPECT_TRUE(server->ProcHasMappedChannels(1));
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] { return Proc(w)->text(0).endsWith(QStringLiteral(" - [channels mapped]")); }, applied ? 0 : 5000));
    QHash<quint32, QString> other{{chans[1], QStringLiteral("Only")}};
    EXPECT_TRUE(w->OnApplyMapData(other) ||
                TestUtil::WaitUntil([&] { return server->ProcHasChannelMap(1, other, nullptr); }, 5000));
    const QHash<quint32, QString> now = server->ProcChannelMap(1);
    EXPECT_EQ(now.size(), 1) << "the earlier map was cleared first";
}

TEST_F(DetailsSession, AProcessorOfAnotherSoftwareVersionClosesTheWindow)
{
    // The check stays off until the window has taken the discovery. The
    // version change is a property announcement, no discovery event: the
    // window meets it when the processor is next selected.
    VexaCache::IgnoreInstSwVer = true;
    DetailsWindow* w = Discover("small");
    ASSERT_TRUE(sim.Run(QStringLiteral("version 1.13.2")).value("ok").toBool());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->ProcSwVer(1u << 24).startsWith(QStringLiteral("1.13")); }, 8000));
    VexaCache::IgnoreInstSwVer = false;
    QString title, text;
    prompt.AnswerWith([&](QDialog* d) {
        title = d->windowTitle();
        if (auto* sd = qobject_cast<StandardDialog*>(d))
            text = sd->GetText();
        return int(QDialog::Accepted);
    });
    Select(w, Proc(w));
    EXPECT_EQ(title, QStringLiteral("Invalid Quellspan Software"));
    EXPECT_TRUE(text.contains(QStringLiteral("[VexaID:1]"))) << text.toStdString();
    EXPECT_TRUE(w->TimersStopped());
    EXPECT_TRUE(w->ForceCloseSet());
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !w->isVisible(); }, 5000));
}

}  // namespace
