// Arbitrary bytes as a stimulation calibration file for front end
// K70122-0102 of the full demo network (module 3, calibrated), read by both
// readers. Whatever the file holds, reads stay within the file and the
// packets, and a result is either whole (one status, five values carrying
// the file's time) or nothing.
#include "../ModelHeapCache.h"
#include "VexaLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

quint32 TimeOf(const VexaConfigPacket* pkt)
{
    quint32 t = 0;
    std::memcpy(&t, reinterpret_cast<const char*>(pkt) + 28, 4);
    return t;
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
        QDir::temp().filePath(QStringLiteral("vexa_stim_cal_fuzz_%1.cal").arg(QCoreApplication::applicationPid()));
    const QString fe = QStringLiteral("K70122-0102");

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();

    VexaConfigPacket* status = cache->StimCalStatusPktFromFile(path, fe);
    const QMap<quint16, VexaConfigPacket*> values = cache->StimCalValuePktsFromFile(path, fe);
    if (status && size < 20)
        std::abort();
    if (!values.isEmpty() && (values.size() != 5 || size < 1300 || !status))
        std::abort();
    for (VexaConfigPacket* pkt : values) {
        if (TimeOf(pkt) != TimeOf(status))
            std::abort();
        delete[] reinterpret_cast<quint8*>(pkt);
    }
    delete[] reinterpret_cast<quint8*>(status);
    QFile::remove(path);
    return 0;
}
