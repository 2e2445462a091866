// Packets of the full model's digital-input stream (processor 1, module 34,
// stream 1), as the processor sends them, for the trigger tests.
#pragma once

#include <QByteArray>

#include <cstring>

// A digital-input packet: change flags, parallel value and the SMA levels.
inline QByteArray InputPkt(quint8 flags, quint16 parallel, quint16 sma1 = 0, quint16 sma2 = 0, quint32 time = 0,
                           quint8 words = 7)
{
    QByteArray p(28, '\0');
    p[0] = char(words);
    p[1] = 1;
    p[2] = 34;
    p[3] = 1;
    std::memcpy(p.data() + 4, &time, 4);
    p[12] = char(flags);
    p[14] = char(parallel & 0xFF);
    p[15] = char(parallel >> 8);
    p[16] = char(sma1 & 0xFF);
    p[18] = char(sma2 & 0xFF);
    p[20] = 1;  // SMA 3 high
    return p;
}
