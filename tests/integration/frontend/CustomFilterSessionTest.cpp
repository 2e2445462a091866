// A user's session with the custom filter editor: the simulator with the
// small model and the server host run as child processes; this process is
// an application whose editor binds the processing module's "Custom" filter
// descriptions through their selectors, writes stages and labels that the
// simulated processor applies, and designs a band-pass whose response the
// simulator then reports. Prompts are scripted.
#include "CorvaneScriptedPrompt.h"
#include "CustomFiltBoxes.h"
#include "CustomFiltControl.h"
#include "LiveNetwork.h"
#include "VexaPropertyRecords.h"
#include "VexaTestPackets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>

namespace {

// Drives the custom filter editor against a live simulator and checks both ends of the path.
// Selectors are resolved to description ids, the editor is opened with OnEdit, text or a design
// fills it, OnLoad takes the text in and OnApply sends it. The result is read twice: from the
// client's cache, which shows the acknowledgement, and from the simulator's own stored packet.
// That order matters, since the stored packet is compared only after the acknowledgement has
// arrived. Questions raised on the way go to a scripted prompt whose count the tests compare.
constexpr quint8 kModule = 2;
// Byte offsets from the start of a whole packet, so the same constants index a packet in the cache
// and one decoded from the simulator's hex.
constexpr int kCountAt = kVexaPropertyOffset + int(offsetof(VexaSosFilterDesc, stageCount));
constexpr int kStagesAt = kVexaPropertyOffset + int(offsetof(VexaSosFilterDesc, stages));
constexpr int kLabelAt = kVexaPropertyOffset + int(offsetof(VexaSosFilterDesc, label));

class CustomFilterSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const SimModelPtr model = VexaCatalogFixture::Model(QStringLiteral("small"));
        ASSERT_TRUE(model);
        // Looked up in the catalogue before any process is started; a skip or a failed assertion
        // in SetUp also keeps the test body from running, so the tests can rely on mPanel being
        // set.
        if (!model->Processor(1)->Module(kModule)->names.contains(QStringLiteral("spkCustom")))
            GTEST_SKIP() << "the model has no filter selectors with custom descriptions";
        std::string why;
        ASSERT_TRUE(mNet.Start(QStringLiteral("small"), &why)) << why;
        mLfpSelector = mNet.Guid(kModule, "lfpFilter");
        mSpkSelector = mNet.Guid(kModule, "spkFilter");
        mLfpCustom = mNet.Guid(kModule, "lfpCustom");
        mSpkCustom = mNet.Guid(kModule, "spkCustom");
        ASSERT_TRUE(mLfpSelector && mSpkSelector && mLfpCustom && mSpkCustom);
        mPanel = std::make_unique<CustomFiltControl>(mNet.client.get(), QList<quint32>(), nullptr,
                                                     QMap<QString, QVariant>());
    }

    // The simulator's stored packet of a property.
    QByteArray Stored(const char* name)
    {
        // For lfpCustom this sends "get 2 lfpCustom". A reply without "hex" gives an empty array,
        // so callers check the size before they index it.
        const QJsonObject o = mNet.sim.Run(QStringLiteral("get %1 %2").arg(kModule).arg(QLatin1String(name)));
        return QByteArray::fromHex(o.value("hex").toString().toLatin1());
    }
    // The cache has the instrument's acknowledgement of n stages.
    bool Acknowledged(quint32 guid, int n)
    {
        // Polls because the answer arrives from another process. Only the one-byte count is
        // compared, so a write is noticed only if it changes the number of stages; a packet not
        // found counts as not yet acknowledged.
        return TestUtil::WaitUntil(
            [&] {
                const VexaConfigPacket* pkt = mNet.client->PropPktSHMEM(guid);
                return pkt && reinterpret_cast<const quint8*>(pkt)[kCountAt] == n;
            },
            5000);
    }
    // Yields null unless both the object name and the widget type match; callers use the result at
    // once.
    template <typename T> T* W(const char* name) { return mPanel->findChild<T*>(QLatin1String(name)); }
    void Design(const QString& highPass, const QString& lowPass)
    {
        // The high-pass corner is the lower edge of the band, so 300 goes into the low cut-off
        // field and 3000 into the high one. The click can raise the warning before it returns, so
        // its answer has to be queued before this call.
        mPanel->OnEdit();
        W<QLineEdit>("lineEdit_buttLowCutOff")->setText(highPass);
        W<QLineEdit>("lineEdit_buttHighCutOff")->setText(lowPass);
        QTest::mouseClick(W<QPushButton>("button_buttApply"), Qt::LeftButton);
    }

    // Members are destroyed in reverse order: the panel goes before the network whose client it
    // points to, and the scope before the prompt it refers to.
    TestUtil::LiveNetwork mNet;
    CorvaneScriptedPrompt mPrompt;
    CorvaneScriptedPrompt::Scope mScope{&mPrompt};
    std::unique_ptr<CustomFiltControl> mPanel;
    quint32 mLfpSelector = 0, mSpkSelector = 0, mLfpCustom = 0, mSpkCustom = 0;
};

TEST_F(CustomFilterSession, SelectorsLeadToTheCustomDescriptionsAndTheirRate)
{
    ASSERT_TRUE(mPanel->SetFiltPropsFromCombos({mLfpSelector, mSpkSelector}));
    EXPECT_EQ(mPanel->FiltProps(), (QList<quint32>{mLfpCustom, mSpkCustom}));
    // The LFP description comes first in the list, yet its 1000 Hz is not the rate reported for
    // the pair.
    EXPECT_EQ(mPanel->SamplingRate(), 30000);
    // Both custom descriptions start off and alike.
    EXPECT_EQ(mPanel->Table()->item(0, 0)->text(), "Filter Disabled");
    EXPECT_EQ(mPanel->Label(), "Custom");
    EXPECT_EQ(mPanel->StageLimit(), 53);
    // A second call replaces the earlier binding instead of adding to it, so the rate drops to
    // that of the LFP description alone.
    ASSERT_TRUE(mPanel->SetFiltPropsFromCombos({mLfpSelector}));
    EXPECT_EQ(mPanel->SamplingRate(), 1000);
}

TEST_F(CustomFilterSession, ApplyWritesTheStagesAndTheLabelOfEveryDescription)
{
    ASSERT_TRUE(mPanel->SetFiltPropsFromCombos({mLfpSelector, mSpkSelector}));
    // Must exist before OnApply, as a spy records only signals emitted after it is connected.
    QSignalSpy written(mPanel.get(), &CustomFiltControl::CustomFilterWritten);
    mPanel->OnEdit();
    mPanel->CoeffEditor()->setPlainText(QStringLiteral("0.5 1 -0.25 0.125\n1 -2 0.75 -0.0625"));
    mPanel->OnLoad();
    ASSERT_EQ(mPrompt.Count(), 0);
    // 5 + 195 = 200 characters, more than the 128 bytes of the label compared below. The signal
    // still carries all 200.
    const QString label = QStringLiteral("band ") + QString(195, QLatin1Char('y'));
    W<QLineEdit>("lineEdit_Label")->setText(label);
    mPanel->OnApply();
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(written[0][0].toUInt(), mLfpCustom);
    EXPECT_EQ(written[1][0].toUInt(), mSpkCustom);
    EXPECT_EQ(written[1][2].toString(), label);

    ASSERT_TRUE(Acknowledged(mLfpCustom, 2));
    ASSERT_TRUE(Acknowledged(mSpkCustom, 2));
    for (const char* name : {"lfpCustom", "spkCustom"}) {
        const QByteArray pkt = Stored(name);
        // Two stages of four 4-byte floats take 32 bytes; this guards the indexing below against a
        // short or empty reply.
        ASSERT_GT(pkt.size(), kStagesAt + 32) << name;
        EXPECT_EQ(quint8(pkt[kCountAt]), 2);
        const QList<float> expected{0.5f, 1, -0.25f, 0.125f, 1, -2, 0.75f, -0.0625f};
        // Exact comparison works because each coefficient is a sum of powers of two, such as
        // 0.0625 = 1/16, and so survives the trip through text and float unchanged.
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(VexaTestPackets::GetFloat(pkt, kStagesAt + 4 * i), expected[i]) << name << " " << i;
        // The stored label is cut to 127 characters, which leaves the last byte for the
        // terminating zero.
        EXPECT_EQ(pkt.mid(kLabelAt, 128), label.left(127).toLatin1() + QByteArray(1, '\0'));
        // Stages and label travel in one request for each description.
        EXPECT_EQ(mNet.ChangeRequests(mNet.Guid(kModule, name)), 1);
    }
}

TEST_F(CustomFilterSession, ADesignAppliedGivesTheGainsTheWarningShowed)
{
    ASSERT_TRUE(mPanel->SetFiltPropsFromCombos({mSpkSelector}));
    // Queued ahead of Design, because the warning is answered while the button click is still
    // being handled.
    mPrompt.AnswerWith(FiltTest::Click(QStringLiteral("Write Coefficients")));
    Design(QStringLiteral("300"), QStringLiteral("3000"));
    ASSERT_EQ(mPrompt.Count(), 1);
    const QList<QPair<double, double>> shown = FiltTest::Gains(mPrompt.Last().informative);
    ASSERT_EQ(shown.size(), 3);
    QStringList errors;
    // The coefficients are read back from the editor's text, so the expected response rests on the
    // digits that OnLoad will take. Twelve values are three stages of four, the count awaited
    // below.
    const QList<float> coeffs = CustomFiltControl::ParseInput(mPanel->CoeffEditor()->toPlainText(), errors);
    ASSERT_EQ(coeffs.size(), 12);
    mPanel->OnLoad();
    mPanel->OnApply();
    ASSERT_TRUE(Acknowledged(mSpkCustom, 3));

    // The two edges and their geometric mean, about 948.7 Hz. Seventeen significant digits let the
    // simulator recover exactly the same doubles that StagesMagnitude is given.
    const QVector<double> freqs{300, std::sqrt(300.0 * 3000), 3000};
    const QJsonObject reply = mNet.sim.Run(QStringLiteral("filter %1 spkCustom 30000 %2 %3 %4")
                                               .arg(kModule)
                                               .arg(freqs[0], 0, 'g', 17)
                                               .arg(freqs[1], 0, 'g', 17)
                                               .arg(freqs[2], 0, 'g', 17));
    const QJsonArray measured = reply.value("magnitudes").toArray();
    ASSERT_EQ(measured.size(), 3) << QJsonDocument(reply).toJson().toStdString();
    const QVector<double> applied = CustomFiltControl::StagesMagnitude(CustomFiltControl::InstrumentStages(coeffs),
                                                                       freqs, 30000);
    for (int i = 0; i < 3; ++i) {
        // As shown (four digits), and as computed for the warning.
        EXPECT_NEAR(measured[i].toDouble() / shown[i].second, 1.0, 1e-3) << i;
        EXPECT_NEAR(measured[i].toDouble(), applied[i], 1e-9 * applied[i]) << i;
    }
    // Not what was designed: the middle stage runs with b2 = b0.
    EXPECT_GT(measured[0].toDouble(), 10.0);
}

TEST_F(CustomFilterSession, DecliningTheWarningLeavesTheTextAndTheInstrument)
{
    // No answer is queued, and the unanswered warning leaves the coefficients unwritten. The steps
    // of Design are spelled out because the text has to be set between OnEdit and the click.
    ASSERT_TRUE(mPanel->SetFiltPropsFromCombos({mSpkSelector}));
    mPanel->OnEdit();
    mPanel->CoeffEditor()->setPlainText(QStringLiteral("my own"));
    W<QLineEdit>("lineEdit_buttLowCutOff")->setText(QStringLiteral("300"));
    W<QLineEdit>("lineEdit_buttHighCutOff")->setText(QStringLiteral("3000"));
    QTest::mouseClick(W<QPushButton>("button_buttApply"), Qt::LeftButton);
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPanel->CoeffEditor()->toPlainText(), "my own");
    EXPECT_EQ(mNet.ChangeRequests(mSpkCustom), 0);
}

} // namespace
