// A configuration saved from a live session: the simulator with the full
// model and the cache server host run as child processes; this process
// attaches a client to the server's shared memory, as an application does,
// saves the configuration from it, checks the file with xmllint against our
// schema and reads every packet back.
#include "ConfigTestSupport.h"
#include "DiscoveredClient.h"
#include "ServerHostProcess.h"
#include "SimulatorProcess.h"
#include "VexaCatalogFixture.h"
#include "VexaClient.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaNetworkConfigHelper.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using H = VexaNetworkConfigHelper;

namespace {

int Xmllint(const QString& path, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("xmllint"),
            {QStringLiteral("--noout"), QStringLiteral("--schema"),
             TestUtil::SourcePath(QStringLiteral("corvanecore/config/VexaInstrument.xsd")), path});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    *output = QString::fromLocal8Bit(p.readAll());
    return p.exitCode();
}

} // namespace

TEST(ConfigSession, ASaveOfTheDiscoveredFullModelValidatesAndReadsBackAsCached)
{
    InitAppGlobals(5, 0);
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--model", "full", "--mode", "localhost"})) << sim.Out().All().toStdString();
    TestUtil::ServerHostProcess host;
    ASSERT_TRUE(host.Start({"--subnet", "127.0.0.1"})) << host.Out().All().toStdString();
    ASSERT_FALSE(host.Out().WaitLine(QStringLiteral("processor 1"), 20000).isEmpty())
        << host.Out().All().toStdString();

    std::string why;
    std::unique_ptr<VexaClient> client = TestUtil::AttachWhenDiscovered(host.Prefix(), 5, 20000, &why);
    ASSERT_TRUE(client) << why;

    // Counters before the save: a packet that differs from the cache after
    // it must belong to a property the instrument changed meanwhile.
    QMap<quint32, quint32> countsBefore;
    for (quint8 mod : client->ModuleIDs(1)) {
        for (int id = 0; id < client->PropCount(1, mod); ++id)
            countsBefore.insert(1u << 24 | quint32(mod) << 16 | quint32(id),
                                client->PropChangeCount(1, mod, quint16(id)));
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("session.wfg"));
    ASSERT_TRUE(H::SaveNetworkConfig(client.get(), path, QStringLiteral("saved from a live session")));
    QString lint;
    EXPECT_EQ(Xmllint(path, &lint), 0) << lint.left(2000).toStdString();

    QStringList errs;
    std::unique_ptr<QDomDocument> doc(H::DomFromFile(path, &errs));
    ASSERT_TRUE(doc) << errs.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(H::InstList(doc.get()), QList<quint8>{1});
    const QDomNode inst = H::InstNode(doc.get(), 1);
    const QList<QDomNode> modules = H::ModuleNodes(inst);
    EXPECT_EQ(H::ModuleList(modules), client->ModuleIDs(1));
    EXPECT_EQ(H::FrontEndNodes(inst).size(), 8);

    QString binData = H::BinData(path);
    int properties = 0;
    int changedMeanwhile = 0;
    for (const QDomNode& module : modules) {
        const quint8 mod = H::ModuleID(module, nullptr);
        const int count = client->PropCount(1, mod);
        ASSERT_EQ(module.firstChildElement(QStringLiteral("property_set")).childNodes().count(), count);
        for (int id = 0; id < count; ++id) {
            std::unique_ptr<quint8[]> pkt(H::Prop(module, quint16(id), binData, 255));
            ASSERT_TRUE(pkt) << "1." << int(mod) << "." << id;
            const QByteArray saved(reinterpret_cast<const char*>(pkt.get()), pkt[0] * kVexaWordBytes);
            const QByteArray cached = CachedPacket(*client, 1, mod, quint16(id));
            ++properties;
            if (saved == cached)
                continue;
            const quint32 guid = 1u << 24 | quint32(mod) << 16 | quint32(id);
            EXPECT_NE(client->PropChangeCount(1, mod, quint16(id)), countsBefore.value(guid))
                << "1." << int(mod) << "." << id << " differs from the cache, which did not change";
            ++changedMeanwhile;
        }
    }
    EXPECT_GT(properties, 1000);
    EXPECT_LT(changedMeanwhile, properties / 100);

    // Module-scope descriptors stand in the block that configuration files
    // search by label: the front ends' calibration is found there.
    QMap<int, QStringList> scoped;
    for (const QDomNode& module : modules) {
        const quint8 mod = H::ModuleID(module, nullptr);
        std::unique_ptr<quint8[]> desc(H::Prop(module, 0, binData, Vexa::TypeModuleDesc));
        ASSERT_TRUE(desc);
        const auto* md = reinterpret_cast<const VexaModuleDesc*>(desc.get() + kVexaPropertyOffset);
        for (quint16 b = 1; b <= md->blockCount; ++b) {
            std::unique_ptr<quint8[]> block(H::Prop(module, b, binData, Vexa::TypePropertyBlockDesc));
            ASSERT_TRUE(block);
            const auto* bd = reinterpret_cast<const VexaPropertyBlockDesc*>(block.get() + kVexaPropertyOffset);
            if (QString::fromLatin1(bd->label, int(qstrnlen(bd->label, sizeof bd->label))) !=
                QLatin1String("Module Properties Descriptor Block"))
                continue;
            for (quint16 k = 0; k < bd->propCount; ++k) {
                std::unique_ptr<quint8[]> scope(
                    H::Prop(module, quint16(bd->firstProp + k), binData, Vexa::TypeModuleScopePropertyDesc));
                ASSERT_TRUE(scope);
                const auto* sd = reinterpret_cast<const VexaModuleScopePropertyDesc*>(scope.get() + kVexaPropertyOffset);
                scoped[mod] << QString::fromLatin1(sd->label, int(qstrnlen(sd->label, sizeof sd->label)));
            }
        }
    }
    // Every module has module-scope settings: front ends, filters of the processing modules.
    EXPECT_EQ(scoped.keys(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 33, 34}));
    for (auto it = scoped.cbegin(); it != scoped.cend(); ++it)
        EXPECT_EQ(it.value().count(QStringLiteral("Stim Calibration")), it.key() == 3 || it.key() == 7 ? 1 : 0)
            << "module " << it.key();

    // The simulator is a peer of its own: the network it reported describes
    // as the model laid out in this process does.
    VexaCatalogFixture model;
    ASSERT_TRUE(model.LoadModel(QStringLiteral("full")));
    std::unique_ptr<QDomDocument> fromModel(H::DomFromCurrent(&model, nullptr));
    ASSERT_TRUE(fromModel);
    EXPECT_EQ(H::DescFromDOM(doc.get()), H::DescFromDOM(fromModel.get()));
}
