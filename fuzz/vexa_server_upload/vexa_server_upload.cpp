// Arbitrary packets into the cache server's intake, against catalogs built
// from the small simulator model, then a discovery pass over what intake
// filed for modules without a catalog (so that fuzzed descriptors also reach
// catalog creation). Every packet is the instrument's word: intake and
// catalog creation must stay inside the packets and the catalogs.
//
// Input: records of [mode][port selector][packet], the packet as long as
// its size byte says (zero-padded when the input ends first) in a buffer of
// exactly that length, at least the 8 bytes a channel hands on.
#include "SimModelLoader.h"
#include "VexaEntityManager.h"
#include "VexaLogger.h"
#include "VexaModuleQuery.h"
#include "VexaServer.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// Never destroyed: its destructor joins the log folder's files through Qt,
// and Qt's own globals made after this target's exit handler was registered
// are gone by the time that handler runs.
VexaLogger* gLogger = nullptr;
std::unique_ptr<VexaServer> gServer;
int gInputs = 0;

// A fresh server every so many inputs, so that states a run drove it into
// (a processor held after a configuration change) do not hide the rest.
VexaServer* Server()
{
    if (gServer && ++gInputs % 256 != 0)
        return gServer.get();
    gServer.reset();
    gServer = std::make_unique<VexaServer>(gLogger);
    gServer->SetVexaID(150);
    gServer->SetStreamBuffTime(10);  // small rings
    QStringList errors;
    SimModelPtr model = SimModelLoader::Load(QStringLiteral("small"), &errors);
    for (const SimProcessorDef& proc : model->processors) {
        for (const SimModuleDef& mod : proc.modules) {
            VexaModuleQuery q(gServer.get(), quint8(proc.id), quint8(mod.id));
            for (size_t id = 0; id < mod.props.size(); ++id) {
                QByteArray pkt = mod.props[id];
                auto* c = reinterpret_cast<VexaConfigPacket*>(pkt.data());
                c->header.processor = quint8(proc.id);
                c->header.module = quint8(mod.id);
                c->target.processor = quint8(proc.id);
                c->target.module = quint8(mod.id);
                c->target.propId = quint16(id);
                q.InsertProp(quint16(id), c);
            }
            gServer->UploadModule(&q);
        }
    }
    return gServer.get();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler(Quiet);
    static QCoreApplication app(*argc, *argv);
    VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
    gLogger = new VexaLogger(QStringLiteral("fuzz"), nullptr, 5000);
    // Before the application object goes: the server's segments and timer.
    std::atexit([] { gServer.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int kModes[] = {0, 1, 3, 4};
    static const quint16 kPorts[] = {2046, 2047, 2056, 2057, 0};
    VexaServer* server = Server();
    size_t at = 0;
    while (at + 3 <= size) {
        const int mode = kModes[data[at] % 4];
        const quint16 port = kPorts[data[at + 1] % 5];
        at += 2;
        const size_t declared = size_t(data[at]) * 4;
        const size_t take = std::min(declared, size - at);
        std::vector<uint8_t> pkt(std::max<size_t>(declared, 8), 0);
        std::memcpy(pkt.data(), data + at, take);
        at += std::max<size_t>(take, 1);
        server->Upload(reinterpret_cast<VexaPacket*>(pkt.data()), mode, port);
    }
    // What intake filed for discovery: queries opened, then completed ones
    // made into catalogs.
    VexaEntityManager* discovery = server->EntityManager();
    discovery->QueryUnknownEntities();
    discovery->UpdateModQueries();
    discovery->UpdateModQueries();
    return 0;
}
