// Every process's view of the instrument network in named shared memory.
//
// This part holds the segment keys, the creation and attachment of
// segments, and the process-wide registry of every segment this process
// created or attached, which detaches them all at exit or from the crash
// handler. No lock is shared between processes; the registry's mutex only
// guards this process's map.
#pragma once

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSharedMemory>
#include <QString>

#include <iosfwd>

class VexaCacheProxy;

class VexaCache : public QObject
{
    Q_OBJECT
public:
    // Keys: prefix + a fixed text (+ decimal ids).
    static QString MasterShmemKEY(QString prefix);
    static QString ProcShmemKEY(unsigned char procId, QString prefix);
    static QString ModShmemKEY(unsigned char procId, unsigned char modId, QString prefix);

    // A new segment, attached, zeroed (read-write) and registered; null when
    // it exists already or cannot be made, with the error code and text.
    static QSharedMemory* CreateShmem(QString key, unsigned long size,
                                      QSharedMemory::AccessMode mode,
                                      QSharedMemory::SharedMemoryError* error = nullptr,
                                      QString* errorText = nullptr);
    // A handle attached to an existing segment and registered, or null.
    static QSharedMemory* AttachToShmem(QString key, QSharedMemory::AccessMode mode,
                                        QSharedMemory::SharedMemoryError* error = nullptr,
                                        QString* errorText = nullptr);
    static void RegisterShmem(QSharedMemory* segment);
    // Unregisters and detaches; the caller deletes the handle.
    static void DetachShmem(QSharedMemory* segment);
    // Detaches every registered segment, with notes to the log stream when
    // given. Never blocks: when the registry cannot be locked within
    // RegistryLockWaitMsec (a thread died holding it, or it was left locked)
    // nothing is detached and the note says so. With keepLocked the registry
    // stays locked on return, so no other thread registers anything after.
    static void DetachAllRegisteredSharedMemory(bool keepLocked, std::ofstream* log);
    // Diagnostic of the system's segment limits: size -> bytes that could
    // be had in segments of that size.
    static QMap<int, float> TestShmem();

    static QMap<QSharedMemory*, VexaCacheProxy*> ShmemRegistry;
    static QMutex ShmemRegistryMUTEX;
    static constexpr int RegistryLockWaitMsec = 250;
};

// The library's share of crash handling: detaches every registered segment
// and leaves the registry locked. The signal number is not used.
void VexaCore_HandleSigFromOS(int signal, std::ofstream* crashLog);
