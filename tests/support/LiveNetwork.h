// A live instrument network for end-to-end tests: the simulator on a model
// and the cache server host as child processes, and this process attached
// to the server's shared memory as an application is. Header only: a test
// that includes it links VexaCore and the catalog fixture (for the model's
// property names).
#pragma once

#include "DiscoveredClient.h"
#include "ServerHostProcess.h"
#include "SimulatorProcess.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaClient.h"
#include "VexaException.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <memory>
#include <string>

namespace TestUtil {

class LiveNetwork
{
public:
    // Starts the simulator on the model (a built-in name or a file) in
    // localhost mode and the server host, and attaches once processor 1 is
    // discovered; false with the reason in *why. hostArgs go to the server
    // host beside the subnet ("--record" hosts the file saver).
    bool Start(const QString& model, std::string* why, const QStringList& hostArgs = {})
    {
        mModel = VexaCatalogFixture::Model(model);
        if (!mModel) {
            *why = "model not loaded";
            return false;
        }
        // The full model streams more than a ThreadSanitizer build keeps up
        // with at real time.
        const QStringList rate = model == QLatin1String("full") ? SessionClockArgs() : QStringList();
        if (!sim.Start(QStringList{"--model", model, "--mode", "localhost"} + rate)) {
            *why = sim.Out().All().toStdString();
            return false;
        }
        // Discovery of the full model takes a sanitizer build on a loaded
        // machine well past the few seconds it takes otherwise.
        if (!host.Start(QStringList{"--subnet", "127.0.0.1"} + hostArgs)
            || host.Out().WaitLine(QStringLiteral("processor 1"), 60000).isEmpty()) {
            *why = host.Out().All().toStdString();
            return false;
        }
        client = AttachWhenDiscovered(host.Prefix(), 5, 60000, why);
        if (client)
            return true;
        // The modules the server took, its query errors and its state.
        const QMap<QString, QString> status = host.Status();
        *why = "processors not discovered: server discovered=" + status.value("discovered").toStdString()
            + " modules=" + status.value("modules").toStdString() + "\n" + host.Out().All().toStdString();
        return false;
    }

    // Loads a channel map onto processor 1 as a user does; errors and
    // warnings are the last try's. The loader waits about 130 ms for the
    // acknowledgements and clears a map not confirmed by then, which a
    // loaded machine can miss: it is tried again for up to a minute.
    bool LoadChannelMap(const QString& path, QStringList* errors, QStringList* warnings = nullptr)
    {
        QElapsedTimer tried;
        tried.start();
        bool loaded = false;
        for (int attempt = 0; attempt < 200 && !loaded && tried.elapsed() < 60000; ++attempt) {
            QStringList w;
            errors->clear();
            loaded = client->ProcLoadChannelMap(1, path, *errors, w);
            if (warnings)
                *warnings = w;
        }
        return loaded;
    }

    // The GUID of a property of processor 1 by its name in the model.
    quint32 Guid(quint8 module, const char* name) const
    {
        const quint16 id = mModel->Processor(1)->Module(module)->names.value(QString::fromLatin1(name));
        return id ? 1u << 24 | quint32(module) << 16 | id : 0;
    }

    // Change requests the simulated processor received for a property.
    int ChangeRequests(quint32 guid)
    {
        const QJsonArray log = sim.Run(QStringLiteral("requests 0 100000")).value(QStringLiteral("entries")).toArray();
        int n = 0;
        for (const QJsonValue& e : log) {
            const QJsonObject o = e.toObject();
            n += o.value("kind").toString() == "change" && o.value("mod").toInt() == int((guid >> 16) & 0xFF)
                    && o.value("id").toInt() == int(guid & 0xFFFF);
        }
        return n;
    }

    SimulatorProcess sim;
    ServerHostProcess host;
    std::unique_ptr<VexaClient> client;

private:
    SimModelPtr mModel;
};

// A fixture whose tests share one network (the fixture passes itself as
// Suite, so that each suite has its own): its SetUpTestSuite calls
// StartNetwork, its SetUp asserts sNet with sWhy; the network stops after
// the suite's last test.
template <class Suite>
class LiveNetworkSuite : public ::testing::Test
{
protected:
    static void StartNetwork(const QString& model, const QStringList& hostArgs = {})
    {
        sNet = std::make_unique<LiveNetwork>();
        std::string why;
        if (sNet->Start(model, &why, hostArgs)) {
            sWhy.clear();
        } else {
            sWhy = why.empty() ? "the network did not start" : why;
            sNet.reset();
        }
    }
    static void TearDownTestSuite() { sNet.reset(); }

    static inline std::unique_ptr<LiveNetwork> sNet;
    static inline std::string sWhy;
};

} // namespace TestUtil
