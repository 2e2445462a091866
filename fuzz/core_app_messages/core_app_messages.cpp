// Arbitrary application messages into the core process object, as any local
// process can send them to the acknowledgement-forward port: heartbeats,
// focus requests, closing notices, launch texts, viewer requests, log
// messages and types nobody knows, each in a buffer exactly as long as its
// size byte says, so that a read past the packet is caught. The texts are
// also taken apart directly. No application holds a slot and no program is
// described, so nothing is ever launched.
//
// Input: records of [application id][packet], the packet as long as its
// size byte says (zero-padded when the input ends first); header and target
// are stamped with the operator and the application id, as a real message
// has them.
#include "CorvaneAppMessages.h"
#include "CorvaneCore.h"
#include "VexaLogger.h"
#include "VexaPacket.h"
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
std::unique_ptr<CorvaneCore> gCore;
volatile size_t gSink;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler(Quiet);
    static QCoreApplication app(*argc, *argv);
    VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
    gLogger = new VexaLogger(QStringLiteral("fuzz"), nullptr, 5000);
    gServer = std::make_unique<VexaServer>(gLogger);
    gServer->SetVexaID(150);
    gCore = std::make_unique<CorvaneCore>(gServer.get(), nullptr);
    VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
    // Before the application object goes: the core, then the server.
    std::atexit([] {
        gCore.reset();
        gServer.reset();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    size_t n = 0;
    while (at + 2 <= size) {
        const quint8 appId = data[at++];
        const size_t bytes = size_t(data[at]) * 4;
        std::vector<quint8> pkt(bytes ? bytes : 1, 0);
        std::memcpy(pkt.data(), data + at, qMin(bytes ? bytes : 1, size - at));
        at += bytes ? bytes : 1;
        if (bytes >= 12) {
            pkt[1] = 150;
            pkt[2] = appId;
            pkt[8] = 150;
            pkt[9] = appId;
        }
        n += gCore->HandleConfigAck(reinterpret_cast<VexaConfigPacket*>(pkt.data())) ? 1 : 0;
        if (bytes > 12) {
            const int payload = int(bytes) - 12;
            n += size_t(CorvaneCore::LaunchTextParts(reinterpret_cast<const CorvaneEvent*>(pkt.data() + 12), payload)
                            .size());
            QString method;
            int level = 0;
            n += size_t(CorvaneCore::LogMessageText(reinterpret_cast<const CorvaneLogMessage*>(pkt.data() + 12),
                                                    payload, &method, &level)
                            .size() +
                        method.size() + level);
        }
    }
    gSink = n;
    return 0;
}
