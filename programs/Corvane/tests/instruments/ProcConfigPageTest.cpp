// The processor configuration page of the main window against the
// simulated processor: selecting the processor builds the page; the
// thresholding controls, the digital I/O check boxes and the routing
// requests reach the simulator; models and "-suppress" digits decide what
// is built; the sections open and close with their spacers; the colour
// schemes restyle every embedded panel and come back exactly.
#include "../close/CloseTestSupport.h"

#include <QCheckBox>
#include <QFile>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QJsonArray>
#include <QLineEdit>
#include <QMutex>
#include <QScopeGuard>
#include <QSpacerItem>
#include <QTest>
#include <QTreeWidget>

#include <cstring>
#include <functional>

#include "CorvaneMainStyle.h"
#include "CorvaneProcConfigPage.h"
#include "CorvaneVexaBoolControl.h"
#include "CustomFiltControl.h"
#include "CorvaneVexaComboControl.h"
#include "CorvaneVexaFloatControl.h"
#include "CorvaneVexaTriggerControl.h"
#include "QSFastSettleControl.h"
#include "Screenshot.h"
#include "Typing.h"
#include "LayoutCheck.h"
#include "SimulatorProcess.h"
#include "VexaConfigManager.h"
#include "VexaFilterControl.h"
#include "VexaSignalRoutingItem.h"
#include "VexaSignalRoutingWidget.h"

namespace {

class PageWindow : public TestWindow
{
public:
    using TestWindow::TestWindow;
    CorvaneProcConfigPage* ProcPage() const { return mProcConfigPage; }
    using CorvaneGUI::OnNetBrowserLoadMapFile;
};

float FloatAt(const QByteArray& pkt, int at)
{
    float v = 0.0f;
    if (at + 4 <= pkt.size())
        std::memcpy(&v, pkt.constData() + at, 4);
    return v;
}

struct Suppression
{
    bool analog, digital, fastSettle, filters, loopback, capture;
};

class ProcConfig : public WindowFixture
{
protected:
    void TearDown() override
    {
        Suppress({});
        WindowFixture::TearDown();
        simp.reset();
    }
    static void Suppress(const Suppression& s)
    {
        CorvaneGUI::isQSAnalogOutputUiSuppressed = s.analog;
        CorvaneGUI::isQSDigitalOutputUiSuppressed = s.digital;
        CorvaneGUI::isQSFastSettleUiSuppressed = s.fastSettle;
        CorvaneGUI::isQSFilterUiSuppressed = s.filters;
        CorvaneGUI::isQSDigitalLoopbackUiSuppressed = s.loopback;
        CorvaneGUI::isQSDigitalCaptureOnBitChngSuppressed = s.capture;
    }
    // A window on a discovered simulated processor of the model, its
    // processor selected in the tree (the page built).
    PageWindow* Open(const char* model, QSize size = QSize(1400, 900))
    {
        PageWindow* w = MakeWindow<PageWindow>(size);
        simp = std::make_unique<TestUtil::SimulatorProcess>();
        EXPECT_TRUE(sim().Start({"--model", model, "--mode", "localhost"})) << sim().Out().All().toStdString();
        EXPECT_TRUE(TestUtil::WaitUntil(
            [&] { return server->ProcsRunningCount() == 1 && !server->IsDiscoveringProc(); }, 20000));
        QTreeWidget* tree = w->InstrumentsForm()->tree_NetworkBrowser;
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return tree->topLevelItem(0) && tree->topLevelItem(0)->child(0); }, 5000));
        if (QTreeWidgetItem* top = tree->topLevelItem(0))
            tree->setCurrentItem(top->child(0));
        QCoreApplication::sendPostedEvents();
        return w;
    }
    // Change requests the simulator logged from sequence number `from` on.
    QList<QJsonObject> Changes(int from)
    {
        QList<QJsonObject> out;
        const QJsonArray entries = sim().Run(QStringLiteral("requests %1").arg(from)).value("entries").toArray();
        for (const QJsonValue& e : entries)
            if (e.toObject().value("kind").toString() == QLatin1String("change"))
                out << e.toObject();
        return out;
    }
    // The sequence number the next logged request gets.
    int NextSeq() { return sim().Run(QStringLiteral("requests 0 0")).value("total").toInt() + 1; }
    static int Id(quint32 guid) { return int(guid & 0xFFFF); }
    static bool Is(const QJsonObject& e, quint32 guid)
    {
        return e.value("mod").toInt() == int((guid >> 16) & 0xFF) && e.value("id").toInt() == Id(guid);
    }
    QByteArray Stored(quint32 guid)
    {
        const QJsonObject o = sim().Run(QStringLiteral("get %1 %2").arg((guid >> 16) & 0xFF).arg(Id(guid)));
        return QByteArray::fromHex(o.value("hex").toString().toLatin1());
    }
    static QSize Size(QSpacerItem* s) { return s ? s->sizeHint() : QSize(-1, -1); }
    // The full model changed by edit, written to the test's folder; empty
    // when it cannot be read or written.
    QString WriteModel(const QString& name, const std::function<void(QString&)>& edit)
    {
        QFile in(QStringLiteral(CORVANE_SOURCE_DIR "/simulator/models/full.json"));
        if (!in.open(QIODevice::ReadOnly))
            return QString();
        QString model = QString::fromUtf8(in.readAll());
        edit(model);
        QFile out(tmp.filePath(name));
        if (!out.open(QIODevice::WriteOnly) || out.write(model.toUtf8()) < 0)
            return QString();
        return out.fileName();
    }

    TestUtil::SimulatorProcess& sim() { return *simp; }
    std::unique_ptr<TestUtil::SimulatorProcess> simp;
};

TEST_F(ProcConfig, ThresholdingDigitalIoAndRoutingReachTheInstrument)
{
    PageWindow* w = Open("full");
    Ui_InstrumentsPage* ui = w->InstrumentsForm();
    Ui_ProcConfigPage* proc = w->ProcConfigForm();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !proc->grpBx_InstGThresh->isHidden(); }, 5000));
    EXPECT_EQ(ui->stackedWidget_InstumentDetails->currentWidget(), ui->stacked_InstrumentDetailsPage);
    CorvaneVexaComboControl* method = w->ProcPage()->ThresholdMethod();
    CorvaneVexaFloatControl* level = w->ProcPage()->ThresholdLevel();
    CorvaneVexaFloatControl* mult = w->ProcPage()->ThresholdMultiplier();
    ASSERT_TRUE(method && level && mult && w->ProcPage()->ThresholdTrigger() && w->ProcPage()->ThresholdApply());
    EXPECT_EQ(w->ProcPage()->ThresholdTrigger()->Button()->text(), QStringLiteral("Re-Apply"));
    EXPECT_EQ(method->parentWidget(), proc->widget_InstrumentsGlobalAutoThresholdMethodContainer);
    EXPECT_EQ(level->parentWidget(), proc->widget_InstGThreshBox);

    // The method decides which value shows, once the instrument has it.
    const struct
    {
        const char* method;
        bool levelShown;
    } methods[] = {{"Absolute Level (uV)", true}, {"RMS Multiplier", false}, {"Absolute Level (uV)", true}};
    for (const auto& m : methods) {
        SCOPED_TRACE(m.method);
        method->SetCurrentItem(QLatin1String(m.method));
        EXPECT_TRUE(TestUtil::WaitUntil(
            [&] { return level->isHidden() != m.levelShown && mult->isHidden() == m.levelShown; }, 5000));
    }

    // A level edit: the level, then the trigger; the control shows the value.
    int seq = NextSeq();
    level->ValueControl()->setText(QStringLiteral("-61.50"));
    level->OnEditingFinished();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Changes(seq).size() >= 2; }, 5000));
    QList<QJsonObject> changes = Changes(seq);
    EXPECT_TRUE(Is(changes[0], level->PropGUID())) << changes[0].value("id").toInt();
    EXPECT_TRUE(Is(changes[1], w->ProcPage()->ThresholdTrigger()->PropGUID())) << changes[1].value("id").toInt();
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return level->Value() == -61.5f; }, 5000));
    EXPECT_EQ(level->ValueText(), QStringLiteral("-61.50"));

    // Threshold edits are blocked while the window stops its pending actions.
    w->StopPendingActions();
    EXPECT_FALSE(level->EditsEnabled());
    EXPECT_FALSE(mult->EditsEnabled());
    w->StartPendingActions();
    EXPECT_TRUE(level->EditsEnabled());
    EXPECT_TRUE(mult->EditsEnabled());

    // Loopback: one request; the tool tip turns only with the acknowledgement.
    CorvaneVexaBoolControl* loop = w->ProcPage()->DigitalLoopback();
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(w->ProcPage()->DigitalCapture(), nullptr);
    EXPECT_FALSE(proc->grpBx_InstDigMirror->isHidden());
    EXPECT_TRUE(loop->CheckBox()->toolTip().startsWith(QStringLiteral("Check to turn on"))) << loop->CheckBox()->toolTip().toStdString();
    const int loopId = Id(loop->PropGUID());
    ASSERT_TRUE(sim().Run(QStringLiteral("change drop 34 %1").arg(loopId)).value("ok").toBool());
    seq = NextSeq();
    loop->CheckBox()->click();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Changes(seq).size() == 1; }, 5000));
    QCoreApplication::processEvents();
    w->UpdateProcPanel(1);
    EXPECT_TRUE(loop->CheckBox()->toolTip().startsWith(QStringLiteral("Check to turn on")));
    ASSERT_TRUE(sim().Run(QStringLiteral("change clear")).value("ok").toBool());
    loop->Update(true);
    ASSERT_FALSE(loop->CheckBox()->isChecked());
    seq = NextSeq();
    loop->CheckBox()->click();
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] { return loop->CheckBox()->toolTip().startsWith(QStringLiteral("Uncheck to turn off digital output loopback")); }, 5000));
    changes = Changes(seq);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_TRUE(Is(changes[0], loop->PropGUID()));

    // Routing, called directly: 1.5.2.7 lands at value offsets 1-3 and 6.
    VexaSignalRoutingWidget* analog = w->ProcPage()->AnalogRouting();
    ASSERT_NE(analog, nullptr);
    ASSERT_GE(analog->Items().size(), 2);
    EXPECT_FALSE(proc->grpBx_InstAnlgRouting->isHidden());
    const quint32 out1 = analog->Items()[0]->OutputGUID();
    const quint32 out2 = analog->Items()[1]->OutputGUID();
    seq = NextSeq();
    // Another type first: nothing is sent for it.
    w->OnQsOutputRoutingChangeRequest(level->PropGUID(), 0x01050207u);
    w->OnQsOutputRoutingChangeRequest(out1, 0x01050207u);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Stored(out1).mid(17, 3) == QByteArray("\x01\x05\x02", 3); }, 5000));
    EXPECT_EQ(Stored(out1).mid(22, 2), QByteArray("\x07\x00", 2));
    changes = Changes(seq);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_TRUE(Is(changes[0], out1));
    // A row's choice arrives the same way.
    emit analog->RoutingChangeRequest(out2, 0x01020103u);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return Stored(out2).mid(17, 3) == QByteArray("\x01\x02\x01", 3); }, 5000));
    EXPECT_EQ(Stored(out2).mid(22, 2), QByteArray("\x03\x00", 2));
    // The row follows the acknowledgement.
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] {
            analog->Update();
            return analog->Items()[0]->OutputSignal() == 0x01050207u;
        },
        5000));
}

// The global threshold's multiplier, typed into as a user types: after
// every entry the field shows the instrument's value (the simulator's, read
// with its "get"), a word under the field says why an entry was not taken,
// and the auto-threshold trigger follows only a value the instrument took.
TEST_F(ProcConfig, TheThresholdFieldShowsWhatTheInstrumentHolds)
{
    PageWindow* w = Open("full");
    Ui_ProcConfigPage* proc = w->ProcConfigForm();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !proc->grpBx_InstGThresh->isHidden(); }, 5000));
    CorvaneVexaFloatControl* mult = w->ProcPage()->ThresholdMultiplier();
    ASSERT_TRUE(mult && w->ProcPage()->ThresholdTrigger() && w->ProcPage()->ThresholdMethod());
    const quint32 trigger = w->ProcPage()->ThresholdTrigger()->PropGUID();
    w->ProcPage()->ThresholdMethod()->SetCurrentItem(QStringLiteral("RMS Multiplier"));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return mult->isVisible(); }, 5000));
    QLineEdit* field = mult->ValueControl();
    const auto held = [&] { return FloatAt(Stored(mult->PropGUID()), 16); };
    ASSERT_EQ(held(), -4.5f);

    const struct
    {
        const char* name;
        QString typed;
        bool taken;
        bool refusedByInstrument;
    } rows[] = {
        {"letters", QStringLiteral("abc"), false, false},
        {"decimal comma", QStringLiteral("7,5"), false, false},
        {"empty", QString(), false, false},
        {"exponent above the maximum", QStringLiteral("1e3"), false, false},
        {"below the minimum", QString(QChar(0x2212)) + QStringLiteral("50"), false, false},
        {"the minimum", QStringLiteral("-20"), true, false},
        {"the maximum", QStringLiteral("20"), true, false},
        {"one below", QStringLiteral("-21"), false, false},
        {"one above", QStringLiteral("21"), false, false},
        {"within", QStringLiteral("-7.25"), true, false},
        {"refused by the instrument", QStringLiteral("3"), true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int seq = NextSeq();
        const float before = held();
        if (row.refusedByInstrument) {
            ASSERT_TRUE(sim().Run(QStringLiteral("change refuse 0 %1").arg(Id(mult->PropGUID()))).value("ok").toBool());
        }
        TestUtil::TypeOver(field, row.typed);
        QTest::keyClick(field, Qt::Key_Return);
        const float expected = row.taken && !row.refusedByInstrument ? row.typed.toFloat() : before;
        const QString shown = QString::number(double(expected), 'f', 2);
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return held() == expected && field->text() == shown; }, 5000))
            << held() << " " << field->text().toStdString();
        // What reached the instrument: the value when taken, the trigger
        // only after a value it took.
        const auto count = [&](quint32 guid) {
            int n = 0;
            for (const QJsonObject& e : Changes(seq))
                n += Is(e, guid) ? 1 : 0;
            return n;
        };
        const int values = row.taken ? 1 : 0;
        const int triggers = row.taken && !row.refusedByInstrument ? 1 : 0;
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return count(mult->PropGUID()) == values && count(trigger) == triggers; },
                                        5000));
        TestUtil::WaitUntil([] { return false; }, 300);
        EXPECT_EQ(count(mult->PropGUID()), values);
        EXPECT_EQ(count(trigger), triggers);
        // A word under the field where the entry was not taken.
        QLabel* note = field->findChild<QLabel*>(QStringLiteral("label_FieldNote"));
        const bool told = note && note->isVisible() && !note->text().isEmpty();
        EXPECT_EQ(told, !row.taken || row.refusedByInstrument) << (note ? note->text().toStdString() : "");
        if (row.refusedByInstrument) {
            ASSERT_TRUE(sim().Run(QStringLiteral("change clear")).value("ok").toBool());
        }
    }
    TestUtil::Screenshot(w, QStringLiteral("proc_config_threshold_refused"));
}

// At the window's default size the instruments tree and the "Saved
// Configurations" box show every text whole and nothing drawn over
// anything else: as the page is first shown, and after a channel map was
// loaded (the tree's processor item grows). The window may widen a little
// for the tree; its screen has room.
class DefaultSize : public ProcConfig, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(DefaultSize, TheTreeAndTheSavedConfigurationsShowEveryTextWhole)
{
    PageWindow* w = Open(GetParam(), QSize());
    Ui_ProcConfigPage* proc = w->ProcConfigForm();
    QTreeWidget* tree = w->InstrumentsForm()->tree_NetworkBrowser;
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !proc->grpBx_InstConfigs->isHidden() && w->ConfigManager(); }, 10000));
    const auto faults = [&] {
        return TestUtil::LayoutFaults(tree) + TestUtil::LayoutFaults(proc->grpBx_InstConfigs);
    };
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return faults().isEmpty(); }, 5000)) << faults().join('\n').toStdString();
    EXPECT_LE(w->width(), 1200);
    TestUtil::Screenshot(w, QStringLiteral("proc_config_default_%1").arg(QLatin1String(GetParam())));

    const QString map = tmp.filePath(QStringLiteral("page.map"));
    QFile file(map);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("A.1.1;E1\nA.1.2;E2\n");
    file.close();
    QAction entry;
    entry.setProperty("ProcessorID", 1);
    QObject::connect(&entry, &QAction::triggered, w, &PageWindow::OnNetBrowserLoadMapFile);
    prompt.AnswerFiles({map});
    entry.trigger();
    ASSERT_TRUE(server->ProcHasMappedChannels(1));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return faults().isEmpty(); }, 5000)) << faults().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Models, DefaultSize, ::testing::Values("impedance", "full"));

struct BuildCase
{
    const char* name;
    const char* model;
    Suppression suppress;
    bool loopback, capture, digBoxShown, spacer214Zero;
};

class ModelBuild : public ProcConfig, public ::testing::WithParamInterface<BuildCase>
{
};

TEST_P(ModelBuild, DecidesTheDigitalIoControls)
{
    const BuildCase& r = GetParam();
    Suppress(r.suppress);
    PageWindow* w = Open(r.model);
    Ui_ProcConfigPage* proc = w->ProcConfigForm();
    const bool full = r.model == QLatin1String("full");
    // Built at the selection; the thresholding of the full model as well.
    EXPECT_TRUE(TestUtil::WaitUntil([&] {
        w->UpdateProcPanel(1);
        return !full || w->ProcPage()->ThresholdMethod();
    }, 5000));
    EXPECT_EQ(w->ProcPage()->DigitalLoopback() != nullptr, r.loopback);
    EXPECT_EQ(w->ProcPage()->DigitalCapture() != nullptr, r.capture);
    EXPECT_EQ(!proc->grpBx_InstDigMirror->isHidden(), r.digBoxShown);
    if (r.spacer214Zero) {
        EXPECT_EQ(Size(proc->verticalSpacer_214), QSize(10, 0));
        EXPECT_EQ(proc->verticalSpacer_214->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }
    // No thresholding descriptors on the small model: its box stays hidden.
    EXPECT_EQ(proc->grpBx_InstGThresh->isHidden(), !full);
}

INSTANTIATE_TEST_SUITE_P(
    Models, ModelBuild,
    ::testing::Values(BuildCase{"SmallModelWithoutModule34", "small", {}, false, false, false, true},
                      BuildCase{"Digit4BuildsNeither", "full", {false, false, false, false, true, false}, false, false,
                                false, false},
                      BuildCase{"Digit5BuildsLoopbackOnly", "full", {false, false, false, false, false, true}, true,
                                false, true, false}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

// The processor picked from the keyboard: the page builds with the tree
// and the page's controls held, and the keys stay with the tree afterwards
// (the held tree gave its focus away to the next control).
TEST_F(ProcConfig, TheTreeKeepsTheKeysWhileThePageBuildsTheFirstTime)
{
    PageWindow* w = MakeWindow<PageWindow>(QSize(1400, 900));
    simp = std::make_unique<TestUtil::SimulatorProcess>();
    ASSERT_TRUE(sim().Start({"--model", "small", "--mode", "localhost"})) << sim().Out().All().toStdString();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return server->ProcsRunningCount() == 1 && !server->IsDiscoveringProc(); }, 20000));
    QTreeWidget* tree = w->InstrumentsForm()->tree_NetworkBrowser;
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return tree->topLevelItem(0) && tree->topLevelItem(0)->child(0); }, 5000));
    tree->setCurrentItem(tree->topLevelItem(0));
    tree->setFocus();
    ASSERT_EQ(w->focusWidget(), tree);

    QTest::keyClick(tree, Qt::Key_Down);
    ASSERT_EQ(tree->currentItem(), tree->topLevelItem(0)->child(0));
    EXPECT_EQ(w->InstrumentsForm()->stackedWidget_InstumentDetails->currentWidget(),
              w->InstrumentsForm()->stacked_InstrumentDetailsPage);
    EXPECT_TRUE(tree->isEnabled());
    EXPECT_EQ(w->focusWidget(), tree);
}

TEST_F(ProcConfig, AThresholdControlThatCannotBindIsReportedAndBuildsNothing)
{
    // The full model with the level descriptor naming the Bool trigger: the
    // float control refuses it.
    const QString path = WriteModel(QStringLiteral("bad-level.json"), [](QString& model) {
        const int level = model.indexOf(QStringLiteral("\"label\": \"Auto Threshold Level (uV)\""));
        model.replace(model.indexOf(QStringLiteral("\"itemType\": \"Float\""), level), 19,
                      QStringLiteral("\"itemType\": \"Bool\" "));
        model.replace(model.indexOf(QStringLiteral("\"@atLevel\""), level), 10, QStringLiteral("\"@atTrigger\""));
    });
    ASSERT_FALSE(path.isEmpty());
    PageWindow* w = Open(path.toUtf8().constData());
    Ui_ProcConfigPage* proc = w->ProcConfigForm();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->ProcPage()->DigitalLoopback() != nullptr; }, 5000));
    EXPECT_TRUE(log->Has("Invalid property type expected[5] got[3]."));
    EXPECT_TRUE(log->Has("void CorvaneGUI::InitializeQsGlobalAutoThresholdUI(quint8)"));
    EXPECT_EQ(w->ProcPage()->ThresholdLevel(), nullptr);
    EXPECT_EQ(w->ProcPage()->ThresholdMultiplier(), nullptr);
    EXPECT_TRUE(proc->grpBx_InstGThresh->isHidden());
    // Retried at the next refresh, with the same outcome; the rest of the
    // page lives on.
    w->UpdateProcPanel(1);
    EXPECT_TRUE(proc->grpBx_InstGThresh->isHidden());
    EXPECT_FALSE(proc->grpBx_InstAnlgRouting->isHidden());
    w->StopPendingActions();
    w->StartPendingActions();
}

TEST_F(ProcConfig, AModelWithoutThresholdingWarnsOnceNotAtEveryRefresh)
{
    // Every logged entry shows once on the console (the debug output), which
    // keeps them all; the capture's socket may drop some of the DEBUG flood.
    // Threads of the core log too.
    static QMutex mutex;
    static QStringList entries;
    entries.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            QMutexLocker lock(&mutex);
            entries << text;
        });
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
    const auto count = [](const QString& text) {
        QMutexLocker lock(&mutex);
        return entries.filter(text).size();
    };
    const QString warning = QStringLiteral("---> mServer->ModuleScopedPropDescBySubLabel()-1 Failed");
    const QString named = QStringLiteral("@ void CorvaneGUI::InitializeQsGlobalAutoThresholdUI(quint8) ") + warning;

    // The impedance model has no global thresholding on module 0: the build
    // is retried at every refresh, and says so once, with its method's name.
    PageWindow* w = Open("impedance");
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return count(warning) > 0; }, 10000));
    // Ten minutes of the page's refreshes, twice a second.
    for (int i = 0; i < 1200; ++i)
        w->UpdateProcPanel(1);
    TestUtil::WaitUntil([] { return false; }, 500);
    EXPECT_EQ(count(warning), 1);
    EXPECT_EQ(count(named), 1);
    EXPECT_TRUE(w->ProcConfigForm()->grpBx_InstGThresh->isHidden());
}

TEST_F(ProcConfig, ARoutingTableWithoutRowsGivesUpItsSectionForGood)
{
    // Module 33 is there, but none of its outputs is an audio or analog one.
    const QString path = WriteModel(QStringLiteral("no-analog-rows.json"), [](QString& model) {
        model.replace(QStringLiteral("\"label\": \"Audio Out "), QStringLiteral("\"label\": \"Line Jack "));
        model.replace(QStringLiteral("\"label\": \"Analog Out "), QStringLiteral("\"label\": \"Line Port "));
    });
    ASSERT_FALSE(path.isEmpty());
    PageWindow* w = Open(path.toUtf8().constData());
    Ui_ProcConfigPage* proc = w->ProcConfigForm();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->ProcPage()->DigitalRouting() != nullptr; }, 5000));
    ASSERT_NE(w->ProcPage()->AnalogRouting(), nullptr);
    EXPECT_TRUE(w->ProcPage()->AnalogRouting()->Items().isEmpty());
    EXPECT_TRUE(proc->grpBx_InstAnlgRouting->isHidden());
    EXPECT_EQ(proc->verticalSpacer_218, nullptr);
    EXPECT_EQ(proc->widget_ProcCfgRight->layout()->count(), 7);
    // The digital section keeps its spacer; later refreshes change nothing.
    EXPECT_FALSE(proc->grpBx_InstDigRouting->isHidden());
    EXPECT_NE(proc->verticalSpacer_220, nullptr);
    for (int i = 0; i < 3; ++i)
        w->UpdateProcPanel(1);
    EXPECT_TRUE(proc->grpBx_InstAnlgRouting->isHidden());
    EXPECT_TRUE(w->ProcPage()->AnalogRouting()->isHidden());
}

TEST_F(ProcConfig, RightColumnWithoutContentGivesItsHeightToTheBottomSpacer)
{
    // Small model: no output modules; fast settle and filters suppressed.
    Suppress({false, false, true, true, false, false});
    PageWindow* w = Open("small");
    Ui_ProcConfigPage* proc = w->ProcConfigForm();
    EXPECT_TRUE(w->ProcPage()->DigitalRoutingTried());
    EXPECT_EQ(w->ProcPage()->AnalogRouting(), nullptr);
    EXPECT_EQ(w->ProcPage()->FastSettle(), nullptr);
    for (QGroupBox* box : {proc->grpBx_InstAnlgRouting, proc->grpBx_InstDigRouting, proc->grpBx_InstFastSettle, proc->grpBx_InstFilts})
        EXPECT_TRUE(box->isHidden()) << box->objectName().toStdString();
    EXPECT_EQ(Size(proc->verticalSpacer_218), QSize(10, 0));
    w->UpdateInstCfgPanelRight();
    EXPECT_EQ(Size(proc->verticalSpacer_224).height(), proc->widget_ProcCfgRight->height());
    EXPECT_EQ(proc->verticalSpacer_224->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    // The next refreshes keep the empty sections hidden.
    w->UpdateProcPanel(1);
    w->UpdateProcPanel(1);
    EXPECT_TRUE(proc->grpBx_InstAnlgRouting->isHidden());
    EXPECT_TRUE(proc->grpBx_InstDigRouting->isHidden());
}

TEST_F(ProcConfig, HeaderPressesOpenAndCloseEverySection)
{
    PageWindow* w = Open("full");
    Ui_ProcConfigPage* proc = w->ProcConfigForm();
    CorvaneProcConfigPage* page = w->ProcPage();
    ASSERT_TRUE(
        TestUtil::WaitUntil([&] { return page->FastSettle() && page->DigitalRouting() && page->ThresholdMethod(); }, 5000));
    // With the fast-settle panel built the bottom spacer takes nothing.
    EXPECT_EQ(Size(proc->verticalSpacer_224), QSize(10, 0));
    // A routing section with rows keeps its spacer; the digital one too.
    EXPECT_NE(proc->verticalSpacer_218, nullptr);
    EXPECT_FALSE(w->ProcPage()->DigitalRouting()->Items().isEmpty());

    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    const struct
    {
        const char* name;
        QGroupBox* box;
        QWidget* content;
        QString closedMark;
        bool bodySwallowed;
        QSpacerItem* spacer;
        QSize closed, opened;
    } presses[] = {
        {"thresholding", proc->grpBx_InstGThresh, proc->widget_InstGThresh, "[+]", true, proc->verticalSpacer_213, {10, 18}, {10, 0}},
        {"digital I/O", proc->grpBx_InstDigMirror, proc->widget_InstDigMirror, "[+]", true, nullptr, {}, {}},
        {"data streams", proc->grpBx_InstStreams, proc->widget_InstrumentsOutputStreamActivationPanel, "+", false, nullptr, {}, {}},
        {"analog outputs", proc->grpBx_InstAnlgRouting, w->ProcPage()->AnalogRouting(), "+", true, proc->verticalSpacer_218, {10, 1}, {10, 16}},
        {"digital outputs", proc->grpBx_InstDigRouting, w->ProcPage()->DigitalRouting(), "+", true, proc->verticalSpacer_220, {10, 1}, {10, 16}},
        {"fast settle", proc->grpBx_InstFastSettle, w->ProcPage()->FastSettle(), "+", true, proc->verticalSpacer_222, {10, 1}, {10, 16}},
        {"filters", proc->grpBx_InstFilts, w->ProcPage()->Filters(), "+", true, nullptr, {}, {}},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.name);
        ASSERT_NE(p.content, nullptr);
        ASSERT_FALSE(p.content->isHidden());
        // A press inside the open panel is swallowed; on the header it closes.
        EXPECT_EQ(w->eventFilter(p.content, &press), p.bodySwallowed);
        EXPECT_FALSE(p.content->isHidden());
        EXPECT_FALSE(w->eventFilter(p.box, &press));
        EXPECT_TRUE(p.content->isHidden());
        EXPECT_TRUE(p.box->title().contains(p.closedMark)) << p.box->title().toStdString();
        EXPECT_EQ(p.box->styleSheet(), w->GroupBoxStyle(false));
        if (p.spacer) {
            EXPECT_EQ(Size(p.spacer), p.closed);
        }
        w->eventFilter(p.box, &press);
        EXPECT_FALSE(p.content->isHidden());
        EXPECT_FALSE(p.box->title().contains(p.closedMark));
        EXPECT_EQ(p.box->styleSheet(), w->GroupBoxStyle(true));
        if (p.spacer) {
            EXPECT_EQ(Size(p.spacer), p.opened);
        }
    }
    // Reopening thresholding shows only the value its method calls for.
    EXPECT_NE(w->ProcPage()->ThresholdLevel()->isHidden(), w->ProcPage()->ThresholdMultiplier()->isHidden());

    // With the data streams closed, closing and reopening thresholding
    // leaves the bottom spacer where it was.
    const auto settle = [&] {
        proc->widget_ProcCfgLeft->layout()->activate();
        QCoreApplication::sendPostedEvents();
    };
    w->eventFilter(proc->grpBx_InstStreams, &press);
    ASSERT_TRUE(proc->widget_InstrumentsOutputStreamActivationPanel->isHidden());
    settle();
    const int before = proc->verticalSpacer_216->geometry().height();
    w->eventFilter(proc->grpBx_InstGThresh, &press);
    settle();
    w->eventFilter(proc->grpBx_InstGThresh, &press);
    settle();
    EXPECT_EQ(proc->verticalSpacer_216->geometry().height(), before);
    EXPECT_EQ(proc->verticalSpacer_216->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
}

TEST_F(ProcConfig, StyleFunctionsWithoutTheirPanelsChangeNothing)
{
    auto* w = new PageWindow(core, settings.get());
    window = w;
    // Pending actions before the page exists: nothing to do.
    w->StopPendingActions();
    w->StartPendingActions();
    QMap<QWidget*, QString> before;
    for (QWidget* c : w->findChildren<QWidget*>())
        before.insert(c, c->styleSheet());
    w->UpdateAnalogRoutingUiStyle();
    w->UpdateDigitalRoutingUiStyle();
    w->UpdateFastSettleUiStyle();
    w->UpdateFilterUiStyle();
    for (QWidget* c : w->findChildren<QWidget*>())
        EXPECT_EQ(c->styleSheet(), before.value(c)) << c->objectName().toStdString();
}

TEST_F(ProcConfig, SchemesRestyleEveryPanelAndComeBackExactly)
{
    PageWindow* w = Open("full");
    Ui_ProcConfigPage* proc = w->ProcConfigForm();
    CorvaneProcConfigPage* page = w->ProcPage();
    ASSERT_TRUE(
        TestUtil::WaitUntil([&] { return page->FastSettle() && page->DigitalRouting() && page->ThresholdMethod(); }, 5000));
    ASSERT_NE(w->ProcPage()->Filters(), nullptr);
    // Every sheet of the window's widgets, the embedded panels' included.
    const auto sheets = [&] {
        QMap<QObject*, QString> all;
        for (QWidget* c : w->findChildren<QWidget*>())
            all.insert(c, c->styleSheet());
        return all;
    };
    w->SetColorScheme(1);
    const QMap<QObject*, QString> light = sheets();
    w->SetColorScheme(0);
    const QMap<QObject*, QString> dark = sheets();
    EXPECT_NE(w->ProcPage()->Filters()->MainTable()->styleSheet(), light.value(w->ProcPage()->Filters()->MainTable()));
    EXPECT_NE(w->ProcPage()->FastSettle()->Tree()->styleSheet(), light.value(w->ProcPage()->FastSettle()->Tree()));
    EXPECT_TRUE(w->ProcPage()->FastSettle()->Tree()->styleSheet().contains(QStringLiteral("gfx-tree-branch-open-white.png")));
    EXPECT_TRUE(w->ProcPage()->Filters()->CustomFiltCtrl()->styleSheet().contains(QStringLiteral("color: rgb(40,40,40)")));
    w->SetColorScheme(1);
    EXPECT_EQ(sheets(), light);
    EXPECT_FALSE(w->ProcPage()->FastSettle()->Tree()->styleSheet().contains(QStringLiteral("branch")));
    EXPECT_TRUE(w->ProcPage()->Filters()->CustomFiltCtrl()->styleSheet().contains(QStringLiteral("color: rgb(40,40,40)")));

    // Screenshots: thresholding open, digital I/O closed; probes by geometry.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    w->eventFilter(proc->grpBx_InstDigMirror, &press);
    const struct
    {
        unsigned scheme;
        const char* shot;
        QColor tab;
    } schemes[] = {{1, "config-page-light", QColor(160, 160, 160)}, {0, "config-page-dark", QColor(120, 120, 120)}};
    for (const auto& s : schemes) {
        SCOPED_TRACE(s.shot);
        w->SetColorScheme(s.scheme);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const QImage img = w->grab().toImage();
        TestUtil::Screenshot(w, QLatin1String(s.shot));
        // Title tabs of an open and a closed box: the tab's fill a few pixels
        // inside its top-left corner (the tab starts at the box's margin).
        for (QGroupBox* box : {proc->grpBx_InstGThresh, proc->grpBx_InstDigMirror}) {
            const QPoint tab = box->mapTo(w, QPoint(7 + 6, 5));
            const QColor got = img.pixelColor(tab * img.devicePixelRatio());
            EXPECT_LE(qAbs(got.red() - s.tab.red()) + qAbs(got.green() - s.tab.green()), 20)
                << box->objectName().toStdString() << " " << got.name().toStdString();
        }
        // The open box's body is filled, the closed one's is not.
        const QPoint openBody = proc->grpBx_InstGThresh->mapTo(w, QPoint(proc->grpBx_InstGThresh->width() - 12,
                                                                      proc->grpBx_InstGThresh->height() - 6));
        const QPoint closedBody = proc->grpBx_InstDigMirror->mapTo(w, QPoint(proc->grpBx_InstDigMirror->width() - 12,
                                                                          proc->grpBx_InstDigMirror->height() / 2 + 6));
        EXPECT_NE(img.pixelColor(openBody), img.pixelColor(closedBody));
        // The thresholding controls sit inside their box.
        const QRect boxRect(proc->grpBx_InstGThresh->mapTo(w, QPoint(0, 0)), proc->grpBx_InstGThresh->size());
        for (QWidget* c : {static_cast<QWidget*>(w->ProcPage()->ThresholdMethod()), static_cast<QWidget*>(w->ProcPage()->ThresholdApply()),
                           static_cast<QWidget*>(w->ProcPage()->ThresholdTrigger())})
            EXPECT_TRUE(boxRect.contains(QRect(c->mapTo(w, QPoint(0, 0)), c->size())))
                << c->metaObject()->className();
    }
}

}  // namespace
