// Arbitrary datagrams into the catalog server's request handling, on a
// catalog that already lists a few savers. The input is a run of records:
// u16 length, one sender byte (odd: 127.0.0.1, even: 127.0.0.2), then the
// datagram. Afterwards every entry must be free, idle or running, every
// listed saver must have been described completely, and the counters may
// only have grown by the entries added.
#include "CorvaneFileSaveServer.h"
#include "FileSaverCatalog.h"
#include "VexaLogger.h"

#include <QHostAddress>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

void Seed(FileSaverCatalog* c)
{
    std::memset(c, 0, sizeof(*c));
    const char* uuids[] = {"{a}", "{b}", "{c}"};
    for (int i = 0; i < 3; ++i) {
        if (!CorvaneFileSaveServer::AddSaverToCatalog(c, quint8(1 + i % 2), quint8(5 + i), quint16(100 * (i + 1)),
                                                      QString::fromLatin1(uuids[i]), QStringLiteral("seed"),
                                                      QStringLiteral("FileSaverMem_seed")))
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Refusals are logged at ERROR: above the threshold, each would be a
    // datagram from a socket made for it, most of an input's time.
    static const bool quiet = [] {
        qInstallMessageHandler(Quiet);
        VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
        return true;
    }();
    (void)quiet;
    static const QHostAddress local(QStringLiteral("127.0.0.1"));
    static const QHostAddress other(QStringLiteral("127.0.0.2"));
    FileSaverCatalog* c = new FileSaverCatalog;
    Seed(c);
    size_t pos = 0;
    while (pos + 3 <= size) {
        const size_t len = size_t(data[pos]) | size_t(data[pos + 1]) << 8;
        const bool fromLocal = data[pos + 2] & 1;
        pos += 3;
        const size_t n = len < size - pos ? len : size - pos;
        CorvaneFileSaveServer::HandleSaverRequest(c, reinterpret_cast<const char*>(data + pos), qint64(n),
                                                  fromLocal ? local : other);
        pos += n;
    }
    int inUse = 0;
    for (const FileSaverCtlgEntry& e : c->entries) {
        if (e.status > 2)
            abort();
        if (e.status != 0) {
            ++inUse;
            if (e.trialId == 0 || e.UUID().isEmpty() || e.Key().isEmpty())
                abort();
        }
    }
    if (c->addedCount != c->changeCount || c->addedCount < 3 || inUse > int(c->addedCount))
        abort();
    delete c;
    return 0;
}
