// The stimulation hardware browser on the simulator's stimulation model:
// opxsim and the server host as child processes, this process an
// application whose browser lists the model's stimulating front ends and
// asks, once each, for the step of the three whose step the user types; and
// follows processor 1's channel map, loaded and cleared through the server.
#include "LiveNetwork.h"
#include "LogCapture.h"
#include "Screenshot.h"
#include "StimBrowserTestSupport.h"

#include "CorvaneException.h"
#include "ElectrodeMap.h"
#include "StimPattern.h"

#include <QRegularExpression>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace StimBrowserTest;

namespace {

// The model's front ends by port, as the tree names them.
const QStringList kFrontEnds = {
    "OPX 1 [VexaID:1]",
    "  Port A",
    "    sorvel2+stim ",
    "    garrit2+stim ",
    "    garrit2+stim ",
    "  Port B",
    "    garrit3+stim ",
    "    sorvel+stim ",
    "  Port C",
    "    ulmo-32+stim ",
    "    ulmo-32+stim ",
    "    tovik2+stim HC ",
    "    EEG+tES stim ",
    "  Port D",
    "    (no front ends)",
};

// The step typed for each front end that asks, by its hardware version.
const QMap<QString, QString> kTyped = {
    {"K70107-0071v3.17", "1.5"}, {"K70107-0072v3.17", "2.5"}, {"K70104-0081v3.17", "3.25"}};

class StimBrowserSession : public TestUtil::LiveNetworkSuite<StimBrowserSession>
{
protected:
    static void SetUpTestSuite()
    {
        RegisterVexaMetatypes();
        qRegisterMetaType<UIntList>("UIntList");
        StartNetwork(QStringLiteral("stim"));
    }
    void SetUp() override
    {
        ASSERT_TRUE(sNet) << sWhy;
        mBank = std::make_unique<StimPatternBank>(sNet->client.get(), mSteps);
    }
    void TearDown() override
    {
        // Leaves processor 1 without a channel map for the next test.
        VexaClient* client = sNet ? sNet->client.get() : nullptr;
        if (client && client->ProcHasMappedChannels(1)) {
            client->ProcClearChannelMap(1);
            EXPECT_TRUE(TestUtil::WaitUntil([client] { return !client->ProcHasMappedChannels(1); }, 10000));
        }
    }

    // Answers one question with the step of the front end it names.
    std::function<int(QDialog*)> Answer()
    {
        return [this](QDialog* d) {
            auto* dialog = qobject_cast<StandardDialog*>(d);
            EXPECT_TRUE(dialog);
            if (!dialog)
                return int(QDialog::Rejected);
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("\\[(.*)\\]$")).match(dialog->InputLabel()->text());
            mAskedFor << m.captured(1);
            if (mAskedFor.size() == 1)
                Watch();
            dialog->InputLine()->clear();
            QTest::keyClicks(dialog->InputLine(), kTyped.value(m.captured(1), QStringLiteral("abc")));
            dialog->OnOkButtonClicked();
            return int(QDialog::Accepted);
        };
    }
    // Counts the view and map signals of the browser under construction.
    void Watch()
    {
        auto* b = mHost.findChild<StimHardwareBrowser*>();
        ASSERT_TRUE(b);
        QObject::connect(b, &StimHardwareBrowser::ViewChanged, [this] { ++mSignals; });
        QObject::connect(b, QOverload<>::of(&StimHardwareBrowser::MapChanged), [this] { ++mSignals; });
        QObject::connect(b, QOverload<const ElectrodeMap*>::of(&StimHardwareBrowser::MapChanged),
                         [this] { ++mSignals; });
    }

    QMap<QString, float> mSteps;
    std::unique_ptr<StimPatternBank> mBank;
    CorvaneScriptedPrompt mPrompt;
    CorvaneScriptedPrompt::Scope mScope{&mPrompt};
    QWidget mHost;
    QStringList mAskedFor;
    int mSignals = 0;
};

} // namespace

TEST_F(StimBrowserSession, ListsEveryStimulatingUnitAndAsksForEachTypedStepOnce)
{
    for (int i = 0; i < 6; ++i)
        mPrompt.AnswerWith(Answer());
    auto* b = new Probe(sNet->client.get(), mBank.get(), &mHost, QMap<QString, QVariant>(), true);

    // Asked during construction, in the tree's module order, once each:
    // the electrode tree's copy found the steps stored.
    EXPECT_EQ(mAskedFor, (QStringList{"K70104-0081v3.17", "K70107-0072v3.17", "K70107-0071v3.17"}));
    EXPECT_EQ(mPrompt.Count(), 3);
    for (auto it = kTyped.cbegin(); it != kTyped.cend(); ++it) {
        EXPECT_EQ(mSteps.value(it.key()), it.value().toFloat()) << it.key().toStdString();
        EXPECT_EQ(mBank->StepSize(it.key()), it.value().toFloat()) << it.key().toStdString();
    }
    EXPECT_EQ(mSteps.size(), 3);

    // Every stimulating unit, each with its 32 channels.
    QStringList frontEnds;
    QTreeWidget* tree = b->findChild<QTreeWidget*>(QStringLiteral("treeWidget_HardwareTree"));
    for (const QString& line : Outline(tree)) {
        const QString text = line.section(QLatin1Char('|'), 0, 0);
        if (text.startsWith(QLatin1String("      ")))
            continue;
        frontEnds << text;
    }
    EXPECT_EQ(frontEnds, kFrontEnds);
    EXPECT_EQ(b->ChannelCount(), 9 * 32);
    EXPECT_EQ(b->mElectrodeHwItems.size(), 9 * 32);
    for (quint32 fe : sNet->client->FrontEnds(1))
        for (quint32 pin = 1; pin <= 32; ++pin)
            EXPECT_TRUE(b->mHwItems.contains(fe | pin)) << std::hex << (fe | pin);
    EXPECT_EQ(b->ChannelLabel(Address(1, 2, 2, 5)), "elec229");

    // Right after construction: the hardware page, no controls, no signals.
    EXPECT_EQ(b->findChild<QStackedWidget*>(QStringLiteral("stackedWidget_ChannelViews"))->currentIndex(), 0);
    EXPECT_TRUE(b->findChild<QWidget*>(QStringLiteral("widget_Controls"))->isHidden());
    EXPECT_EQ(mSignals, 0);

    // A look at it as the stimulation program shows it: marks and a selection.
    mBank->New(Address(1, 0, 1, 1));
    for (int i = 0; i < 3; ++i)
        (*mBank->New(Address(1, 2, 2, 3)))->Touch();
    b->UpdateViews();
    mHost.resize(260, 620);
    b->resize(260, 620);
    mHost.show();
    b->SelectHardware(UIntList{Address(1, 2, 2, 3), Address(1, 2, 2, 4)});
    EXPECT_EQ(b->mHwItems.value(Address(1, 0, 1, 1))->text(0), "elec1  *");
    EXPECT_EQ(b->mHwItems.value(Address(1, 2, 2, 3))->text(0), "elec227  (3)");
    TestUtil::Screenshot(&mHost, QStringLiteral("stim-hardware-browser"));
    tree->scrollToTop();
    TestUtil::Screenshot(&mHost, QStringLiteral("stim-hardware-browser-top"));
}

TEST_F(StimBrowserSession, ARefusedBankThrowsAfterLoggingIt)
{
    LogCapture log;
    try {
        StimHardwareBrowser b(sNet->client.get(), nullptr, nullptr, QMap<QString, QVariant>(), true);
        FAIL() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{"StimPatternBank * arg was NULL"});
    }
    EXPECT_TRUE(log.Has("StimPatternBank * arg was NULL"));
    EXPECT_EQ(mPrompt.Count(), 0);
}

// Processor 1's channel map, loaded through the server, becomes the
// browser's map at the next update; cleared, it takes any map with it.
TEST_F(StimBrowserSession, FollowsProcessorOnesChannelMap)
{
    for (auto it = kTyped.cbegin(); it != kTyped.cend(); ++it)
        mSteps.insert(it.key(), it.value().toFloat());
    VexaClient* client = sNet->client.get();
    auto* b = new Probe(client, mBank.get(), &mHost, QMap<QString, QVariant>(), true);
    EXPECT_EQ(mPrompt.Count(), 0);
    b->Update(false);
    EXPECT_FALSE(b->HardwareIsMapped());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString labels = dir.filePath(QStringLiteral("labels.map"));
    ASSERT_TRUE(WriteMap(labels, {"1.A.2.001;arm.e10", "1.A.2.002;arm.e2", "1.A.2.003;arm.e1", "1.C.3.005;leg.e1"}));
    // The loader waits only briefly for the processor's acknowledgements;
    // on a loaded machine they may come after it gave up.
    bool loaded = false;
    for (int attempt = 0; attempt < 4 && !loaded; ++attempt)
        loaded = client->ProcLoadChannelMap(1, labels) ||
                 TestUtil::WaitUntil([&] { return client->ProcHasChannelMap(1, labels); }, 3000);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            b->Update(false);
            return b->HardwareIsMapped() && b->mElectrodeItems.size() == 4;
        },
        10000));
    EXPECT_EQ(b->mElectrodeMap->MapFilePath(), ElectrodeMap::GlobalMapLabel);
    EXPECT_EQ(mPrompt.Count(), 0);
    QTreeWidget* electrodes = b->findChild<QTreeWidget*>(QStringLiteral("treeWidget_ElectrodeTree"));
    EXPECT_EQ(Outline(electrodes).mid(0, 6),
              (QStringList{"arm|se", "  e1|se@1000103", "  e10|se@1000101", "  e2|se@1000102", "leg|se",
                           "  e1|se@1020205"}));
    EXPECT_EQ(b->findChild<QStackedWidget*>(QStringLiteral("stackedWidget_ChannelViews"))->currentIndex(), 1);

    // As the stimulation program shows it: a selection and the combined labels.
    mHost.resize(260, 620);
    b->resize(260, 620);
    mHost.show();
    b->SelectHardware(UIntList{Address(1, 0, 1, 1), Address(1, 2, 2, 5)});
    for (int i = 0; i < electrodes->topLevelItemCount() && i < 3; ++i)
        electrodes->topLevelItem(i)->setExpanded(true);
    const quint32 guid = client->ChannelPhysPropGUID(Address(1, 0, 1, 1));
    EXPECT_EQ(b->ChannelLabel(Address(1, 0, 1, 1)), QStringLiteral("e10 / ") + client->PhysChanLabel(guid));
    TestUtil::Screenshot(&mHost, QStringLiteral("stim-hardware-browser-map"));

    // A map file replaces it; losing the channel map clears the file's map.
    const QString file = dir.filePath(QStringLiteral("file.map"));
    ASSERT_TRUE(WriteMap(file, {"1.B.1.001;f.e1"}));
    mPrompt.Answer(QMessageBox::Yes);
    mPrompt.AnswerFiles({file});
    b->OnBrowseForMapFile();
    ASSERT_TRUE(b->HardwareIsMapped());
    EXPECT_EQ(b->mElectrodeMap->MapFilePath(), file);
    client->ProcClearChannelMap(1);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !client->ProcHasMappedChannels(1); }, 10000));
    b->Update(false);
    EXPECT_FALSE(b->HardwareIsMapped());
    EXPECT_EQ(b->findChild<QStackedWidget*>(QStringLiteral("stackedWidget_ChannelViews"))->currentIndex(), 0);
    EXPECT_EQ(b->ChannelLabel(Address(1, 0, 1, 1)), client->PhysChanLabel(guid));
    UIntList selected = b->SelectedChannels();
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (UIntList{Address(1, 0, 1, 1), Address(1, 2, 2, 5)}));
}
