// Fuzz target: the log collector's reading of a configuration datagram.
// Whatever it accepts must be a message it can act on safely: a start
// message names a temporary log file directly inside the log folder, and
// building that message again reads back the same fields.
#include "VexaLogCfgMsg.h"

#include <cstdint>
#include <cstdlib>

namespace {

const QString kLogDir = QStringLiteral("/home/user/Corvane/logFiles");

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VexaLogCfgMsg msg;
    QString why;
    const bool accepted =
        VexaLogCfgMsg::Parse(reinterpret_cast<const char*>(data), qint64(size), kLogDir, &msg, &why);
    Check(accepted == why.isEmpty());
    if (!accepted || msg.command != VexaLogCfgMsg::CMD_START)
        return 0;

    Check(size >= size_t(VexaLogCfgMsg::PathOffset) && size <= size_t(VexaLogCfgMsg::MaxSize));
    Check(msg.length == size);
    Check(msg.path.startsWith(kLogDir + QLatin1Char('/')));
    const QString file = msg.path.mid(kLogDir.size() + 1);
    Check(!file.contains(QLatin1Char('/')) && !file.contains(QLatin1Char('\\')));
    Check(!file.contains(QLatin1String("..")) && file.endsWith(QLatin1String(".log")));
    Check(!msg.name.contains(QChar(0)) && msg.name.size() < VexaLogCfgMsg::NameSize);

    const QByteArray again = VexaLogCfgMsg::StartBytes(msg.clientId, msg.name, msg.path, msg.level);
    VexaLogCfgMsg reread;
    Check(VexaLogCfgMsg::Parse(again.constData(), again.size(), kLogDir, &reread, nullptr));
    Check(reread.clientId == msg.clientId && reread.level == msg.level && reread.name == msg.name
          && reread.path == msg.path);
    return 0;
}
