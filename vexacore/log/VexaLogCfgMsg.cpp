/*
 * Lays out the log configuration datagrams and checks the ones that arrive. The two builders just
 * place bytes and refuse nothing, while Parse tests sizes and the length field before it reads
 * what they cover, and works on a local message until the whole datagram is accepted. For a start
 * message it also asks IsTempLogPath whether the path stays inside the collector's log directory.
 */
#include "VexaLogCfgMsg.h"

#include <QDir>
#include <QRegularExpression>
#include <QtEndian>

#include <cstring>

QByteArray VexaLogCfgMsg::StartBytes(quint8 clientId, const QString& name, const QString& path, quint8 level)
{
    const QByteArray path8 = path.toLatin1();
    // The name field is 128 bytes with a terminator; a longer name is cut
    // rather than refused, so that the program still gets its log file.
    const QByteArray name8 = name.toLatin1().left(NameSize - 1);
    // A path of 40 characters gives 136 + 40 = 176, which must equal the datagram size on arrival.
    const quint32 length = quint32(PathOffset + path8.size());

    // The zero fill supplies the name's terminator and the padding of its field, so copying at
    // most 127 name bytes is enough.
    QByteArray msg(int(length), '\0');
    uchar* p = reinterpret_cast<uchar*>(msg.data());
    p[0] = clientId;
    p[1] = CMD_START;
    qToLittleEndian<quint32>(length, p + 2);
    qToLittleEndian<quint16>(level, p + 6);
    std::memcpy(p + NameOffset, name8.constData(), size_t(name8.size()));
    std::memcpy(p + PathOffset, path8.constData(), size_t(path8.size()));
    return msg;
}

QByteArray VexaLogCfgMsg::CloseBytes(quint8 clientId)
{
    QByteArray msg(2, '\0');
    msg[0] = char(clientId);
    msg[1] = char(CMD_CLOSE);
    return msg;
}

bool VexaLogCfgMsg::Parse(const char* data, qint64 size, const QString& logDir, VexaLogCfgMsg* msg,
                          QString* error)
{
    auto refuse = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!data || size < 2)
        return refuse(QStringLiteral("message of %1 bytes is shorter than 2 bytes").arg(size));

    const uchar* p = reinterpret_cast<const uchar*>(data);
    VexaLogCfgMsg m;
    m.clientId = p[0];
    m.command = p[1];
    switch (m.command) {
    case CMD_START: {
        if (size < PathOffset)
            return refuse(QStringLiteral("start message of %1 bytes is shorter than its fixed part of %2 bytes")
                              .arg(size).arg(PathOffset));
        m.length = qFromLittleEndian<quint32>(p + 2);
        // The second test caps the path at 1024 - 136 = 888 bytes.
        if (m.length != quint64(size) || m.length > quint32(MaxSize))
            return refuse(QStringLiteral("start message length field %1 does not match its size %2 (max %3)")
                              .arg(m.length).arg(size).arg(MaxSize));
        m.level = quint8(qFromLittleEndian<quint16>(p + 6) & 0xFF);
        const void* end = std::memchr(p + NameOffset, 0, NameSize);
        if (!end)
            return refuse(QStringLiteral("start message name has no terminator"));
        m.name = QString::fromLatin1(data + NameOffset,
                                     int(static_cast<const char*>(end) - (data + NameOffset)));
        const int pathSize = int(m.length) - PathOffset;
        // A zero byte would end the path early for C file calls, so the file opened would not be
        // the one checked below. An empty path passes here and is refused by IsTempLogPath.
        if (std::memchr(p + PathOffset, 0, size_t(pathSize)))
            return refuse(QStringLiteral("start message path holds a zero byte"));
        m.path = QDir::toNativeSeparators(QString::fromLatin1(data + PathOffset, pathSize));
        if (!IsTempLogPath(m.path, logDir))
            return refuse(QStringLiteral("start message path [%1] is not a log file of [%2]").arg(m.path, logDir));
        break;
    }
    case CMD_CLOSE:
        break;
    case CMD_LEVEL:
        if (size < 3)
            return refuse(QStringLiteral("level message of %1 bytes is shorter than 3 bytes").arg(size));
        m.level = p[2];
        break;
    default:
        return refuse(QStringLiteral("unknown command %1").arg(m.command));
    }
    // A null msg makes the call a pure check; on refusal the caller's message is left untouched.
    if (msg)
        *msg = m;
    return true;
}

bool VexaLogCfgMsg::IsTempLogPath(const QString& path, const QString& logDir)
{
    const QString native = QDir::toNativeSeparators(path);
    const QString dir = QDir::toNativeSeparators(logDir);
    const int cut = native.lastIndexOf(QDir::separator());
    // The directories are compared as text, so logDir must come without a trailing separator.
    if (dir.isEmpty() || cut < 0 || native.left(cut) != dir)
        return false;
    const QString file = native.mid(cut + 1);
    // Both separators are refused whatever the platform's own is.
    static const QRegularExpression kName(QStringLiteral("\\A[^/\\\\]+___[0-9]+\\.log\\z"));
    // The pattern alone would accept "a..b___1.log"; the second test refuses it.
    return kName.match(file).hasMatch() && !file.contains(QLatin1String(".."));
}
