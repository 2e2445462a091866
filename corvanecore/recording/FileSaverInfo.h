// What a file-save cache keeps for each of its own (local) savers.
#pragma once

#include <QtGlobal>

#include "FileSaverRecords.h"

class FileSaver;
class QUdpSocket;

struct FileSaverInfo
{
    explicit FileSaverInfo(FileSaver* s);

    FileSaver* saver;  // owned by the cache
    // Overrun, data-gap and data-source-error counts last reported, and the
    // saver's clear counts of them then: a count the saver cleared since is
    // reported again from 0.
    quint32 monWords[3] = {0, 0, 0};
    quint32 monClears[3] = {0, 0, 0};
    QUdpSocket* syncSocket;  // recording-sync socket; owned
    CorvaneRecSyncHeartbeat sentHtbt;
    CorvaneRecSyncHeartbeat rcvdHtbt;
};
