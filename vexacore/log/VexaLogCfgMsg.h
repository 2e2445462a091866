// The log configuration datagram that programs send to the log collector's
// configuration port (start, close, level change): its byte layout, how a
// program builds it, and how the collector reads and checks one it received.
//
// Layout (little-endian): 0 client id (u8), 1 command (u8); a start message
// goes on with 2 total length (u32) = 136 + path length, 6 level (u16),
// 8 program name (128 bytes, zero-terminated), 136 log file path (no
// terminator). A close message is {id, 1}; a level change {id, 2, level}.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct VexaLogCfgMsg
{
    enum Command : quint8 { CMD_START = 0, CMD_CLOSE = 1, CMD_LEVEL = 2 };

    static const int NameOffset = 8;
    static const int NameSize = 128;
    static const int PathOffset = 136; // the fixed part of a start message
    static const int MaxSize = 1024;

    quint8 clientId = 0;
    quint8 command = 0;
    quint32 length = 0; // start: the length field
    quint8 level = 0;   // start: low byte of the level field; level change: byte 2
    QString name;       // start: the program name
    QString path;       // start: the log file path, in native separators

    // A start message; a name longer than 127 characters is cut so that its
    // terminator still fits the name field. The result may exceed MaxSize:
    // the sender decides what to do then.
    static QByteArray StartBytes(quint8 clientId, const QString& name, const QString& path, quint8 level);
    static QByteArray CloseBytes(quint8 clientId);

    // Reads a received datagram. A start message is accepted only when it is
    // complete (length field equal to the datagram size, at least the fixed
    // part, at most MaxSize), its name ends within the name field, and its path
    // names a temporary log file directly inside logDir. On refusal returns
    // false and says why in error.
    static bool Parse(const char* data, qint64 size, const QString& logDir, VexaLogCfgMsg* msg,
                      QString* error);

    // True when path, in native separators, is logDir, a separator and a plain
    // file name "<name>___<digits>.log" (no further separator, no "..").
    static bool IsTempLogPath(const QString& path, const QString& logDir);
};
