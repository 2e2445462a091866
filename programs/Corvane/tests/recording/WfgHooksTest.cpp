// The main window's sections of instrument configuration files: the
// Tracking connections of the routing tables (real tables over the full
// simulated model on a catalog fixture) appended after the core's section,
// the file still valid for xmllint; reading every section back with the
// four-answer prompts, their remembered answers kept across a restart, and
// the restore of the recording settings handed to the core.
#include "RecordingTestSupport.h"

#include <QFile>
#include <QSignalSpy>

#include "RoutingTestSupport.h"
#include "VexaNetworkConfigHelper.h"
#include "Xmllint.h"

namespace {

using H = VexaNetworkConfigHelper;

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class WfgHooks : public RecordingFixture
{
protected:
    void SetUp() override
    {
        RecordingFixture::SetUp();
        model = RoutingTest::ModelWithOutputs();
        ASSERT_TRUE(model);
        instruments = std::make_unique<VexaCatalogFixture>();
        QString error;
        ASSERT_TRUE(instruments->LoadModel(*model, &error)) << error.toStdString();
    }
    void TearDown() override
    {
        // The tables are the test's, not the window's.
        if (auto* w = static_cast<RecordingWindow*>(window)) {
            w->mProcConfigPage->UseRoutingTables(nullptr, nullptr);
        }
        RecordingFixture::TearDown();
        analog.reset();
        digital.reset();
        instruments.reset();
    }

    quint32 Output(quint8 module, int n) const
    {
        const quint16 id = model->Processor(1)->Module(module)->names.value(QStringLiteral("outputs[%1]").arg(n));
        EXPECT_NE(id, 0);
        return RoutingTest::PropGuid(1, module, id);
    }
    // The instrument routes an output to a signal by itself.
    void Route(quint32 output, quint32 signal)
    {
        QByteArray pkt(kVexaMaxPacketBytes, '\0');
        ASSERT_TRUE(instruments->PropPkt(output, reinterpret_cast<unsigned char*>(pkt.data())));
        pkt.resize(VexaPacketBytes(reinterpret_cast<const VexaPacketHeader*>(pkt.constData())));
        TestUtil::PutRouting(reinterpret_cast<quint8*>(pkt.data()), signal);
        reinterpret_cast<VexaPacketHeader*>(pkt.data())->time = ++clock;
        ASSERT_TRUE(instruments->RewriteProperty(pkt));
    }
    // The analog and digital tables as the configuration page builds them.
    void MakeTables(RecordingWindow* w)
    {
        analog = std::make_unique<VexaSignalRoutingWidget>(instruments.get(), nullptr, 1, 4,
                                                           QStringList{"Audio Out", "Analog"});
        digital = std::make_unique<VexaSignalRoutingWidget>(instruments.get(), nullptr, 1, 5, QStringList());
        w->mProcConfigPage->UseRoutingTables(analog.get(), digital.get());
    }
    // A configuration file as the core writes it: the document and its
    // recording section.
    QString SavedConfig()
    {
        const QString path = tmp.filePath(QStringLiteral("saved.wfg"));
        EXPECT_TRUE(H::SaveNetworkConfig(instruments.get(), path, QStringLiteral("test")));
        EXPECT_TRUE(H::AppendSection(path, QStringLiteral("FileSaveProps"), QStringLiteral("props")));
        return path;
    }

    SimModelPtr model;
    std::unique_ptr<VexaCatalogFixture> instruments;
    std::unique_ptr<VexaSignalRoutingWidget> analog;
    std::unique_ptr<VexaSignalRoutingWidget> digital;
    quint32 clock = 1000;
};

TEST_F(WfgHooks, TrackedAnalogOutputsAreAppendedAfterTheCoresSectionAndRestored)
{
    RecordingWindow* w = Page();
    MakeTables(w);
    const quint32 g = Output(33, 2), h = Output(33, 3);
    Route(g, RoutingTest::SigGuid(1, 2, 1, 0));
    Route(h, RoutingTest::SigGuid(1, 2, 1, 1));
    analog->Update();
    ASSERT_EQ(analog->SetTrackingConnections({g, h}), 2);

    const QString path = SavedConfig();
    w->WriteSettingsToWFG(path);
    const QList<QByteArray> lines = ReadFile(path).split('\n');
    ASSERT_GE(lines.size(), 4);
    // No digital section: nothing of it is tracked.
    EXPECT_TRUE(lines.at(lines.size() - 4).startsWith("<!-- FileSaveProps["));
    EXPECT_EQ(lines.at(lines.size() - 3), QByteArray());
    EXPECT_EQ(lines.at(lines.size() - 2), QStringLiteral("<!-- AnlgRouting[ %1  %2 ] -->").arg(g).arg(h).toLatin1());
    EXPECT_EQ(lines.last(), QByteArray());
    QString output;
    EXPECT_EQ(TestUtil::XmllintConfig(path, &output), 0) << output.toStdString();

    // Loading it back restores the connections ("Yes"); the recording
    // settings are declined.
    ASSERT_EQ(analog->SetTrackingConnections({}), 0);
    QSignalSpy loads(w, &CorvaneGUI::LoadFileSaveFromWFG);
    Click(QStringLiteral("Yes"));
    Click(QStringLiteral("No"));
    w->LoadSettingsFromWFG(path);
    ASSERT_EQ(prompt.Count(), 2);
    EXPECT_EQ(prompt.Questions()[0].text, QStringLiteral("Restore 'Tracking' settings for Analog Output Routing?"));
    EXPECT_EQ(prompt.Questions()[1].text, QStringLiteral("Restore File Save settings associated with this configuration?"));
    EXPECT_EQ(analog->TrackingConnections(), (QList<quint32>{g, h}));
    EXPECT_EQ(loads.count(), 0);

    // A file without tracked outputs gets no routing section.
    ASSERT_EQ(analog->SetTrackingConnections({}), 0);
    const QString plain = SavedConfig();
    const QByteArray before = ReadFile(plain);
    w->WriteSettingsToWFG(plain);
    EXPECT_EQ(ReadFile(plain), before);
}

TEST_F(WfgHooks, DigitalOnlyPromptAndAnUnknownOutputIsReported)
{
    RecordingWindow* w = Page();
    MakeTables(w);
    const QString path = tmp.filePath(QStringLiteral("digital.wfg"));
    WriteFile(path, "<?xml version=\"1.0\"?>\n<x/>\n<!-- DigRouting[ 5  junk 0 ] -->\n");
    Click(QStringLiteral("Yes"));
    EXPECT_FALSE(w->HandleOutputRoutingInfoFromWFG(QString(), QStringLiteral(" 5  junk 0 ")));
    EXPECT_EQ(prompt.Last().text, QStringLiteral("Restore 'Tracking' settings for Digital Output Routing?"));
    EXPECT_TRUE(log->Has("Could not restore tracking settings for digital output routing."));
    // Read from the file: the same prompt; only the routing line counts.
    prompt.Clear();
    w->LoadSettingsFromWFG(path);
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().text, QStringLiteral("Restore 'Tracking' settings for Digital Output Routing?"));
}

TEST_F(WfgHooks, RecordingPromptAnswersAreRememberedAcrossARestart)
{
    const QString path = tmp.filePath(QStringLiteral("selection.wfg"));
    // Only a "FileSaveSelection" section still brings the prompt.
    WriteFile(path, "<?xml version=\"1.0\"?>\n<x/>\n<!-- FileSaveSelection[ 1 ] -->\n");
    const struct
    {
        const char* answer;
        bool restored;
        bool restore;  // the flags after
        bool prompt;
    } rows[] = {
        {"Yes", true, true, true},
        {"No", false, true, true},
        {"Always", true, true, false},
        {"Never", false, false, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.answer);
        RecordingWindow* w = Page();
        w->mRecordingRestore = true;
        w->mRecordingRestorePrompt = true;
        QSignalSpy loads(w, &CorvaneGUI::LoadFileSaveFromWFG);
        Click(QLatin1String(r.answer));
        w->LoadSettingsFromWFG(path);
        ASSERT_EQ(prompt.Count(), 1);
        EXPECT_EQ(loads.count(), r.restored ? 1 : 0);
        if (r.restored) {
            EXPECT_EQ(loads.at(0).at(0).toString(), path);
        }
        EXPECT_EQ(w->mRecordingRestore, r.restore);
        EXPECT_EQ(w->mRecordingRestorePrompt, r.prompt);
        // The next load asks only while the prompt flag is set.
        prompt.Clear();
        loads.clear();
        if (r.prompt)
            Click(QLatin1String(r.answer));
        w->LoadSettingsFromWFG(path);
        EXPECT_EQ(prompt.Count(), r.prompt ? 1 : 0);
        EXPECT_EQ(loads.count(), r.restored ? 1 : 0);
    }

    // "Never" holds after a restart: the window saved it at its close.
    window->close();
    RecordingWindow* again = Page();
    QSignalSpy loads(again, &CorvaneGUI::LoadFileSaveFromWFG);
    again->LoadSettingsFromWFG(path);
    EXPECT_EQ(prompt.Count(), 0);
    EXPECT_EQ(loads.count(), 0);

    // A file without any section asks nothing.
    const QString none = tmp.filePath(QStringLiteral("none.wfg"));
    WriteFile(none, "<?xml version=\"1.0\"?>\n<x/>\n");
    again->mRecordingRestorePrompt = true;
    again->LoadSettingsFromWFG(none);
    again->LoadSettingsFromWFG(tmp.filePath(QStringLiteral("missing.wfg")));
    EXPECT_EQ(prompt.Count(), 0);
}

} // namespace
