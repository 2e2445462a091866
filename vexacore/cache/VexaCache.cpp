/*
 * Creates, attaches and detaches shared memory segments, and keeps a process-wide registry of
 * their handles so that a signal can let go of them all at once. CreateShmem and Attach hand each
 * new handle to RegisterShmem, which pairs it with a proxy that hears of its destruction and
 * enters it in the signal table. DetachShmem undoes this for one handle,
 * DetachAllRegisteredSharedMemory for the whole registry. One mutex guards the map. Callers own
 * the handles they get, and detaching does not delete them.
 */
#include "VexaCache.h"

#include "VexaCacheProxy.h"
#include "VexaLogger.h"
#include "VexaShmemSignalTable.h"

#include <QElapsedTimer>
#include <QThread>

#include <fstream>
#include <limits>
#include <memory>
#include <vector>

// Keyed by handle, not by segment key: two attachments to the same segment are two entries.
QMap<QSharedMemory*, VexaCacheProxy*> VexaCache::ShmemRegistry;
std::mutex VexaCache::ShmemRegistryMUTEX;

namespace {

// Drops the text when log is null. std::endl flushes each line, so what was written stays in the
// file if the process dies next.
void WriteLine(std::ofstream* log, const QString& text)
{
    if (log)
        *log << text.toStdString() << std::endl;
}

} // namespace

QString VexaCache::MasterShmemKEY(QString prefix)
{
    return prefix + QStringLiteral("CorvaneShMemMasterCatalog");
}

// The id is written as a number, not a character: prefix "A_" and procId 3 give
// "A_CorvaneShMemProcCatalog_3".
QString VexaCache::ProcShmemKEY(unsigned char procId, QString prefix)
{
    return QStringLiteral("%1%2%3").arg(prefix, QStringLiteral("CorvaneShMemProcCatalog_")).arg(procId);
}

// The underscore between the ids keeps pairs apart: 1 and 23 end in "1_23", 12 and 3 in "12_3".
QString VexaCache::ModShmemKEY(unsigned char procId, unsigned char modId, QString prefix)
{
    return QStringLiteral("%1%2%3_%4")
        .arg(prefix, QStringLiteral("CorvaneShMemModCatalog_"))
        .arg(procId)
        .arg(modId);
}

// Returns null on failure. error and errorText may be null, and success leaves them untouched.
QSharedMemory* VexaCache::CreateShmem(QString key, unsigned long size,
                                      QSharedMemory::AccessMode mode,
                                      QSharedMemory::SharedMemoryError* error, QString* errorText)
{
    auto segment = std::make_unique<QSharedMemory>(key);
    // An attach that succeeds proves the key is taken; the call then refuses rather than share a
    // segment of unknown size and content.
    if (segment->attach(mode)) {
        if (error)
            *error = QSharedMemory::AlreadyExists;
        if (errorText)
            *errorText = QStringLiteral("Shared Memory Segment Already Exists");
        VexaLogger::LogError(QStringLiteral("Cannot create shmem - it already exists. shmemKey[%1]").arg(key),
                             Q_FUNC_INFO);
        segment->detach();
        return nullptr;
    }
    // QSharedMemory takes an int: a larger size would make a cut segment that
    // the clearing below overruns.
    const bool sizeOk = size <= static_cast<unsigned long>(std::numeric_limits<int>::max());
    // The size test comes first, so the cast to int is reached only when the value fits:
    // 3000000000 is refused without calling create().
    if (!sizeOk || !segment->create(int(size), mode)) {
        const QString reason =
            sizeOk ? segment->errorString()
                   : QStringLiteral("Size [%1] bytes is larger than a segment can be [%2 bytes]")
                         .arg(size)
                         .arg(std::numeric_limits<int>::max());
        VexaLogger::LogError(QStringLiteral("Unable to create shared memory segment [%1]. Reason[%2]").arg(key, reason),
                             Q_FUNC_INFO);
        // For an oversized request create() never ran, and segment->error() would still tell of
        // the failed attach above.
        if (error)
            *error = sizeOk ? segment->error() : QSharedMemory::InvalidSize;
        if (errorText)
            *errorText = reason;
        return nullptr;
    }
    if (!segment->isAttached()) {
        VexaLogger::LogError(QStringLiteral("Created but could not attach to shmem segment [%1]").arg(key),
                             Q_FUNC_INFO);
        return nullptr;
    }
    // A created segment is a new one (an existing key fails above), and the
    // system hands new segments out zero-filled. Zeroing it again touched
    // every page of catalogs that are mostly never written, and was most of
    // the start-up time of a cache.
    RegisterShmem(segment.get());
    return segment.release();
}

QSharedMemory* VexaCache::AttachToShmem(QString key, QSharedMemory::AccessMode mode,
                                        QSharedMemory::SharedMemoryError* error, QString* errorText)
{
    return Attach(key, mode, error, errorText, false);
}

QSharedMemory* VexaCache::AttachToShmemIfAny(QString key, QSharedMemory::AccessMode mode,
                                             QSharedMemory::SharedMemoryError* error, QString* errorText)
{
    return Attach(key, mode, error, errorText, true);
}

// Shared body of both attach calls. mayBeAbsent silences only the warning for a missing segment:
// the caller still gets null and the error, and other failures are still logged.
QSharedMemory* VexaCache::Attach(const QString& key, QSharedMemory::AccessMode mode,
                                 QSharedMemory::SharedMemoryError* error, QString* errorText, bool mayBeAbsent)
{
    auto segment = std::make_unique<QSharedMemory>(key);
    if (!segment->attach(mode)) {
        if (error)
            *error = segment->error();
        if (errorText)
            *errorText = segment->errorString();
        if (!(mayBeAbsent && segment->error() == QSharedMemory::NotFound))
            VexaLogger::LogWarning(QStringLiteral("Can't attach to shmem with key[%1] in mode[%2].").arg(key).arg(int(mode)),
                                   QStringLiteral("static QSharedMemory *VexaCache::AttachToShmem(QString, "
                                                  "QSharedMemory::AccessMode, QSharedMemory::SharedMemoryError *, "
                                                  "QString *)"));
        return nullptr;
    }
    RegisterShmem(segment.get());
    return segment.release();
}

void VexaCache::RegisterShmem(QSharedMemory* segment)
{
    if (!segment)
        return;
    const std::lock_guard<std::mutex> lock(ShmemRegistryMUTEX);
    auto* proxy = new VexaCacheProxy;
    VexaCacheProxy* old = ShmemRegistry.value(segment);
    ShmemRegistry.insert(segment, proxy);
    delete old;  // registering twice keeps one watcher
    // A crash handler releases the segment through this copy.
    VexaShmemSignalTable::Add(segment);
    // Direct: the entry must be gone before the segment's memory is reused.
    QObject::connect(segment, &QObject::destroyed, proxy, &VexaCacheProxy::OnShmemDestroyed,
                     Qt::DirectConnection);
}

// Accepts a handle that was never registered: take() then yields null, whose deletion does
// nothing, and the segment is still detached. Deleting the proxy also ends its connection to the
// segment.
void VexaCache::DetachShmem(QSharedMemory* segment)
{
    if (!segment)
        return;
    {
        const std::lock_guard<std::mutex> lock(ShmemRegistryMUTEX);
        delete ShmemRegistry.take(segment);
        VexaShmemSignalTable::Remove(segment);
    }
    if (segment->isAttached())
        segment->detach();
}

// On true the caller holds the mutex and must unlock it. At least one attempt is made, even with
// ms at 0. The wait is bounded because the signal path comes through here, where a plain lock()
// could hang on a holder that never runs again.
bool VexaCache::TryLockRegistry(int ms)
{
    QElapsedTimer tried;
    tried.start();
    while (!ShmemRegistryMUTEX.try_lock()) {
        if (tried.elapsed() >= ms)
            return false;
        QThread::yieldCurrentThread();
    }
    return true;
}

// When the registry stays busy, nothing is detached and the mutex is not held on return, whatever
// keepLocked says.
void VexaCache::DetachAllRegisteredSharedMemory(bool keepLocked, std::ofstream* log)
{
    if (!TryLockRegistry(RegistryLockWaitMsec)) {
        WriteLine(log, QStringLiteral("Shared memory registry busy: segments left attached"));
        return;
    }
    if (ShmemRegistry.isEmpty()) {
        WriteLine(log, QStringLiteral("No Shared Memory Segments to Release"));
    } else {
        WriteLine(log, QStringLiteral("Releasing Shared Memory Blocks"));
        WriteLine(log, QString(33, QLatin1Char('-')));
        for (auto it = ShmemRegistry.begin(); it != ShmemRegistry.end();) {
            QSharedMemory* segment = it.key();
            WriteLine(log, QStringLiteral("  Block [%1]").arg(segment->key()));
            VexaShmemSignalTable::Remove(segment);
            if (segment->isAttached())
                segment->detach();
            // The proxy stays connected and discards itself when the
            // segment object is destroyed.
            it = ShmemRegistry.erase(it);
        }
    }
    // With keepLocked the mutex stays held after the return, so a later RegisterShmem or
    // DetachShmem blocks instead of changing the registry.
    if (!keepLocked)
        ShmemRegistryMUTEX.unlock();
}

// Measures, for each segment size, how many bytes can be held at once, by creating segments until
// one fails. If the thirteenth of 1000000 bytes fails, n is 12 and the result is 12000000. These
// handles bypass the registry.
QMap<int, float> VexaCache::TestShmem()
{
    static const int kSizes[] = {10000, 100000, 1000000, 10000000, 100000000};
    // Far above any system's segment count; keeps the loop bounded.
    const int kMaxSegments = 1 << 17;
    QMap<int, float> result;
    for (int size : kSizes) {
        std::vector<std::unique_ptr<QSharedMemory>> handles;
        // Negative means no limit met yet. A failure at the very first segment stores 0, which
        // also ends the loop.
        float bytes = -1.0f;
        for (int n = 0; n < kMaxSegments && bytes < 0.0f; ++n) {
            const QString key = QStringLiteral("SHMEM_TEST") + QString::number(n);
            handles.push_back(std::make_unique<QSharedMemory>(key));
            QSharedMemory* made = handles.back().get();
            if (!made->create(size, QSharedMemory::ReadWrite) ||
                made->error() != QSharedMemory::NoError) {
                bytes = float(size) * float(n);
                break;
            }
            // Two more attachments per segment bring limits on attaching into the measure. The
            // break leaves only this inner loop; the outer one stops because bytes is no longer
            // negative.
            for (int k = 0; k < 2; ++k) {
                handles.push_back(std::make_unique<QSharedMemory>(key));
                if (!handles.back()->attach(QSharedMemory::ReadOnly) ||
                    handles.back()->error() != QSharedMemory::NoError) {
                    bytes = float(size) * float(n);
                    break;
                }
            }
        }
        if (bytes < 0.0f)
            bytes = float(size) * float(kMaxSegments);
        // Each size reuses the same keys from SHMEM_TEST0 on, so segments left over from this
        // round would make the next create() fail at once.
        for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
            if ((*it)->isAttached())
                (*it)->detach();
        }
        handles.clear();
        result.insert(size, bytes);
    }
    return result;
}

// Keeps the registry locked after the release, so other threads cannot register new segments while
// the process goes down.
void VexaCore_HandleSigFromOS(int, std::ofstream* crashLog)
{
    VexaCache::DetachAllRegisteredSharedMemory(true, crashLog);
}
