// The battery gauges of an application program against the simulator: the
// test writes a model whose processor (K70113) carries "Internal Battery",
// "External Battery" and "External Battery Detected", starts it with the
// server host, and sets the charges by change requests as another program
// would; two indicators on this process's VexaClient follow them, and a
// drop below 20 % asks the (scripted) user once per low episode.
#include "BatteryIndicator.h"
#include "BatteryWidget.h"
#include "CorvaneScriptedPrompt.h"
#include "LiveNetwork.h"
#include "VexaPropertyRecords.h"

#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// The full model with a battery on processor 1, written into dir.
QString BatteryModel(const QTemporaryDir& dir)
{
    QFile in(TestUtil::SourcePath(QStringLiteral("simulator/models/full.json")));
    if (!in.open(QIODevice::ReadOnly))
        return QString();
    QJsonObject model = QJsonDocument::fromJson(in.readAll()).object();
    QJsonObject templates = model.value("templates").toObject();
    QJsonObject proc = templates.value("processor").toObject();
    QJsonArray singletons = proc.value("singletons").toArray();
    singletons.append(QJsonObject{{"type", "Int"}, {"name", "intBattery"}, {"value", 80}, {"min", 0}, {"max", 100}});
    singletons.append(QJsonObject{{"type", "Int"}, {"name", "extBattery"}, {"value", 70}, {"min", 0}, {"max", 100}});
    singletons.append(QJsonObject{{"type", "Bool"}, {"name", "extBatteryDetected"}, {"value", 1}});
    proc.insert("singletons", singletons);
    QJsonArray blocks = proc.value("blocks").toArray();
    for (int b = 0; b < blocks.size(); ++b) {
        QJsonObject block = blocks.at(b).toObject();
        if (block.value("name").toString() != "scope")
            continue;
        QJsonArray items = block.value("items").toArray();
        auto desc = [](const char* label, const char* type, const char* item) {
            return QJsonObject{{"type", "ModuleScopePropertyDesc"}, {"label", label},      {"itemType", type},
                               {"itemCount", 1},                    {"firstItem", item}, {"description", label}};
        };
        // "External Battery" before "External Battery Detected", which its
        // sub-label look-up also matches.
        items.append(desc("Internal Battery", "Int", "@intBattery"));
        items.append(desc("External Battery", "Int", "@extBattery"));
        items.append(desc("External Battery Detected", "Bool", "@extBatteryDetected"));
        block.insert("items", items);
        blocks.replace(b, block);
    }
    proc.insert("blocks", blocks);
    templates.insert("processor", proc);
    model.insert("templates", templates);
    QJsonArray processors = model.value("processors").toArray();
    QJsonObject p1 = processors.at(0).toObject();
    QJsonObject vars = p1.value("vars").toObject();
    vars.insert("procPart", "K70113");
    p1.insert("vars", vars);
    processors.replace(0, p1);
    model.insert("processors", processors);
    QFile out(dir.filePath(QStringLiteral("battery.json")));
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(model).toJson()) < 0)
        return QString();
    return out.fileName();
}

class BatterySession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString model = BatteryModel(mDir);
        ASSERT_FALSE(model.isEmpty());
        std::string why;
        ASSERT_TRUE(mNet.Start(model, &why)) << why;
        mHost.resize(200, 40);
        mLayout = new QHBoxLayout(&mHost);
        mInternal = std::make_unique<BatteryIndicator>(mNet.client.get(), mLayout, 50, false, 1.0f);
        mExternal = std::make_unique<BatteryIndicator>(mNet.client.get(), mLayout, 50, true, 1.0f);
        mHost.show();
    }
    // Another program asks the processor for a charge.
    void Charge(const char* name, qint32 percent)
    {
        const quint32 guid = mNet.Guid(0, name);
        ASSERT_NE(guid, 0u) << name;
        alignas(4) quint8 pkt[kVexaMaxPacketBytes];
        ASSERT_TRUE(mNet.client->PropPkt(guid, pkt));
        std::memcpy(pkt + kVexaValueOffset, &percent, sizeof percent);
        ASSERT_TRUE(VexaCache::SendConfigReq(reinterpret_cast<VexaConfigPacket*>(pkt), Vexa::AddressModeClear));
    }
    static bool Shows(const BatteryIndicator& b, int percent)
    {
        return TestUtil::WaitUntil([&] { return b.Percent() == percent && b.Gauge() && b.Gauge()->isVisible(); }, 5000);
    }

    QTemporaryDir mDir;
    TestUtil::LiveNetwork mNet;
    CorvaneScriptedPrompt mPrompt;
    CorvaneScriptedPrompt::Scope mScope{&mPrompt};
    QWidget mHost;
    QHBoxLayout* mLayout = nullptr;
    std::unique_ptr<BatteryIndicator> mInternal, mExternal;
};

} // namespace

TEST_F(BatterySession, GaugesFollowTheChargesAndWarnOncePerLowEpisode)
{
    ASSERT_TRUE(mInternal->HasBattery());
    EXPECT_TRUE(Shows(*mInternal, 80));
    EXPECT_TRUE(Shows(*mExternal, 70));
    EXPECT_EQ(mPrompt.Count(), 0);

    Charge("intBattery", 19);
    ASSERT_TRUE(Shows(*mInternal, 19));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return mPrompt.Count() == 1; }, 5000));
    EXPECT_EQ(mPrompt.Last().title, "Battery Low");
    EXPECT_EQ(mPrompt.Last().text, "Internal battery is less than 20%");
    // Later polls at 19 ask nothing more.
    TestUtil::WaitUntil([] { return false; }, 300);
    EXPECT_EQ(mPrompt.Count(), 1);

    // Above 20 re-arms; the next drop asks again.
    Charge("intBattery", 21);
    ASSERT_TRUE(Shows(*mInternal, 21));
    EXPECT_FALSE(mInternal->Warned());
    Charge("intBattery", 19);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return mPrompt.Count() == 2; }, 5000));

    // The external gauge hides with its charge at 0 though detected.
    Charge("extBattery", 0);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return !mExternal->Gauge()->isVisible(); }, 5000));
    EXPECT_EQ(mPrompt.Count(), 2);
}
