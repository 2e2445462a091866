#include "CorvaneAppMessages.h"

#include <cstring>

const char CorvaneAppMessages::RestartText[] = "RS";

namespace {

void Put16(quint8* at, quint16 v)
{
    std::memcpy(at, &v, 2);
}

void Put32(quint8* at, quint32 v)
{
    std::memcpy(at, &v, 4);
}

} // namespace

void CorvaneAppMessages::FillHead(quint8* buf, int bytes, quint8 operatorId, quint8 appId, quint32 time,
                                  quint16 propId)
{
    buf[0] = quint8(bytes / 4);
    buf[1] = operatorId;
    buf[2] = appId;
    buf[3] = 0;
    Put32(buf + 4, time);
    buf[8] = operatorId;
    buf[9] = appId;
    Put16(buf + 10, propId);
}

int CorvaneAppMessages::Heartbeat(quint8* buf, quint8 operatorId, quint8 appId, quint32 elapsedMsec)
{
    FillHead(buf, HeartbeatBytes, operatorId, appId, elapsedMsec, 0);
    return HeartbeatBytes;
}

int CorvaneAppMessages::SignalMessage(quint8* buf, quint32 type, quint8 operatorId, quint8 appId,
                                      quint32 time, quint32 signalGUID, quint32 sourcePropGUID)
{
    std::memset(buf, 0, SignalMessageBytes);
    FillHead(buf, SignalMessageBytes, operatorId, appId, time, MessagePropId);
    Put32(buf + 12, type);
    buf[16] = quint8(signalGUID >> 24);
    buf[17] = quint8(signalGUID >> 16);
    buf[18] = quint8(signalGUID >> 8);
    buf[19] = quint8(signalGUID);
    buf[20] = quint8(sourcePropGUID >> 24);
    buf[21] = quint8(sourcePropGUID >> 16);
    Put16(buf + 22, quint16(sourcePropGUID & 0xFFFF));
    return SignalMessageBytes;
}

int CorvaneAppMessages::ClosingMsg(quint8* buf, quint8 operatorId, quint8 appId, quint32 time, qint32 status,
                                const QString& text)
{
    std::memset(buf, 0, ClosingBytes);
    FillHead(buf, ClosingBytes, operatorId, appId, time, MessagePropId);
    Put32(buf + 12, ClosingNotice);
    Put32(buf + 16, quint32(status));
    const QByteArray ascii = text.toLatin1();
    std::strncpy(reinterpret_cast<char*>(buf + 20), ascii.constData(), 4);
    return ClosingBytes;
}

int CorvaneAppMessages::Text(quint8* buf, quint8 operatorId, quint8 appId, const QString& text)
{
    std::memset(buf, 0, TextMessageBytes);
    FillHead(buf, TextMessageBytes, operatorId, appId, 0, MessagePropId);
    Put32(buf + 12, TextMessage);
    const QByteArray ascii = text.toLatin1();
    const int n = qMin(ascii.size(), MaxTextChars);
    Put32(buf + 16, quint32(n));
    // The record holds 512 bytes and ends in a NUL, so 511 characters at most.
    const int kept = qMin(n, MaxTextChars - 1);
    std::memcpy(buf + 20, ascii.constData(), size_t(kept));
    buf[20 + kept] = 0;
    return TextMessageBytes;
}
