// Arbitrary bytes as a channel-map file, parsed against the full demo
// network and checked against its labels. Whatever the file holds, the
// parse must stay bounded, never crash, and give only resolved channels.
#include "../ModelHeapCache.h"
#include "VexaLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ModelHeapCache* cache = [] {
        qInstallMessageHandler(Quiet);
        VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
        return new ModelHeapCache(QStringLiteral("full"));
    }();
    static const QString path =
        QDir::temp().filePath(QStringLiteral("vexa_channel_map_fuzz_%1.map").arg(QCoreApplication::applicationPid()));

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();

    bool ok = false;
    QStringList errors;
    QStringList warnings;
    const QHash<quint32, QString> map = cache->ProcParseChannelMap(path, &ok, &errors, &warnings);
    if (!ok || !errors.isEmpty())
        std::abort();  // a readable file is never a parse error
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (cache->PropType(it.key()) != Vexa::TypePhysicalChannelDesc)
            std::abort();  // only physical channels are ever mapped
    }
    QStringList mismatches;
    cache->ProcHasChannelMap(1, map, &mismatches);
    QFile::remove(path);
    return 0;
}
