/*
 * Creates the shared saver catalog and keeps it current, both for savers of this process and for
 * requests that arrive on a local UDP socket. The constructor needs the segment and then the
 * socket, and throws if either fails. Update drains the socket, and HandleSaverRequest turns a
 * datagram into a new entry or into a status change of an existing one. New entries from both
 * routes end in the static AddSaverToCatalog, which fixes the order in which lock-free readers see
 * the fields.
 */
#include "CorvaneFileSaveServer.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>

#include <cstring>

#include "CorvaneConstants.h"
#include "CorvaneException.h"
#include "FileSaverCatalog.h"
#include "VexaWriter.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaNetUtil.h"

namespace {

const char* const kRequestsLoc = "void CorvaneFileSaveServer::CheckForSaverRequests()";

void Log(int level, const QString& message, const QString& location)
{
    VexaLogger::Log(int(gAppID), level, message, location, false);
}

// The release order lets a reader that loads the new count with acquire also see the entry written
// before it.
void Raise(quint32* counter)
{
    __atomic_fetch_add(counter, 1u, __ATOMIC_RELEASE);
}

} // namespace

CorvaneFileSaveServer::CorvaneFileSaveServer(VexaCache* cache, QSettings* settings, QObject* parent)
    : CorvaneFileSaveCache(cache, settings, parent)
{
    const QString location = QStringLiteral("CorvaneFileSaveServer::CorvaneFileSaveServer(VexaCache *, QSettings *, QObject *)");
    if (!InitCtlg(SaverPrefix(mCache))) {
        ClearShmem();
        const QString message = QStringLiteral("Could not initialize file saver catalog");
        Log(VexaLogger::LOG_ERROR, message, location);
        throw CorvaneException(message, location);
    }
    QString errorText;
    mSocket = BindUdpSocket(Vexa::IntraNetAddr, CtlgPort, this, true, &errorText);
    // The text is printed whether or not a socket came back; only a null socket is fatal.
    if (!errorText.isEmpty())
        qDebug().noquote() << QStringLiteral("CorvaneFileSaveServer %1").arg(errorText);
    // The catalog exists by now, so it is released before the throw: ~CorvaneFileSaveServer does
    // not run for an object whose constructor failed.
    if (!mSocket) {
        ClearShmem();
        const QString message = QStringLiteral("Could not create File Save server socket on addr[%1] port[%2]")
                                    .arg(Vexa::IntraNetAddr.toString())
                                    .arg(CtlgPort);
        Log(VexaLogger::LOG_ERROR, message, location);
        throw CorvaneException(message, location);
    }
}

CorvaneFileSaveServer::~CorvaneFileSaveServer()
{
    if (mSocket) {
        mSocket->close();
        QElapsedTimer timer;
        timer.start();
        // Closing may not finish at once, so the wait for the unconnected state is limited to
        // about three seconds; after that the failure is logged and the socket is deleted all the
        // same.
        while (mSocket->state() != QAbstractSocket::UnconnectedState && timer.elapsed() <= 2999)
            QThread::yieldCurrentThread();
        if (mSocket->state() != QAbstractSocket::UnconnectedState)
            Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not close client request socket"),
                QStringLiteral("virtual CorvaneFileSaveServer::~CorvaneFileSaveServer()"));
        // Deleting a QObject also takes it off its parent's child list, so it is not deleted a
        // second time with the parent.
        delete mSocket;
        mSocket = nullptr;
    }
}

bool CorvaneFileSaveServer::InitCtlg(QString prefix)
{
    QSharedMemory::SharedMemoryError error = QSharedMemory::NoError;
    mCtlgShmem = VexaCache::CreateShmem(CtlgShmemKey(prefix), sizeof(FileSaverCatalog), QSharedMemory::ReadWrite,
                                        &error);
    if (mCtlgShmem) {
        mCtlg = static_cast<FileSaverCatalog*>(mCtlgShmem->data());
    } else {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not create Shmem for FileSaverCatalog - err[%1]").arg(int(error)),
            QStringLiteral("bool CorvaneFileSaveServer::InitCtlg(QString)"));
    }
    return mCtlgShmem != nullptr;
}

bool CorvaneFileSaveServer::RegisterFileSaver(FileSaver* saver)
{
    const QString location = QStringLiteral("virtual bool CorvaneFileSaveServer::RegisterFileSaver(FileSaver *)");
    if (!saver || !mCtlg)
        return false;
    if (mCtlg->HasSaver(saver->UUID())) {
        Log(VexaLogger::LOG_WARNING, QStringLiteral("FileSaver already exists [%1]").arg(saver->UUID()), location);
        return false;
    }
    // Catalog first, local list second: a saver that gets no entry is not stored here either.
    if (!AddSaverToCatalog(saver)) {
        Log(VexaLogger::LOG_WARNING, QStringLiteral("Could not add FileSaver to catalog"), location);
        return false;
    }
    StoreSaverLocally(saver);
    return true;
}

// Works on this server's own catalog; the static overload takes the catalog as an argument, which
// lets HandleSaverRequest run without a server object.
bool CorvaneFileSaveServer::AddSaverToCatalog(quint8 status, quint8 ownerAppId, quint16 trialId, QString uuid,
                                              QString label, QString key)
{
    return AddSaverToCatalog(mCtlg, status, ownerAppId, trialId, uuid, label, key);
}

bool CorvaneFileSaveServer::AddSaverToCatalog(FileSaverCtlgEntry* entry)
{
    if (!entry)
        return false;
    return AddSaverToCatalog(entry->status, entry->ownerAppId, entry->trialId, entry->UUID(), entry->Label(),
                             entry->Key());
}

bool CorvaneFileSaveServer::AddSaverToCatalog(FileSaver* saver)
{
    if (!saver)
        return false;
    // The first status follows the saver's thread, running or idle, and the key is the name of the
    // saver's memory block.
    return AddSaverToCatalog(saver->isRunning() ? Corvane::CtlgEntryRunning : Corvane::CtlgEntryIdle, quint8(gAppID),
                             saver->TrialID(), saver->UUID(), saver->Label(), saver->MemBlockName());
}

bool CorvaneFileSaveServer::AddSaverToCatalog(FileSaverCatalog* ctlg, quint8 status, quint8 ownerAppId,
                                              quint16 trialId, QString uuid, QString label, QString key)
{
    // Null stands for a missing catalog as well as for a failed reservation. In both cases no
    // field is filled in here and neither counter moves.
    FileSaverCtlgEntry* entry = ctlg ? ctlg->ReserveEntry(uuid) : nullptr;
    if (!entry) {
        Log(VexaLogger::LOG_WARNING, QStringLiteral("Timed out registering FileSaver [%1]").arg(uuid),
            QStringLiteral("bool CorvaneFileSaveServer::AddSaverToCatalog(quint8, quint8, quint16, QString, QString, "
                           "QString)"));
        return false;
    }
    // Readers follow without a lock and take an entry as listed once its
    // status says so: every field first, the status after them, the
    // counters last.
    entry->ownerAppId = ownerAppId;
    entry->trialId = trialId;
    entry->SetUUID(uuid);
    FileSaverCtlgEntry::SetText(entry->label, FileSaverCtlgEntry::LabelBytes, label);
    FileSaverCtlgEntry::SetText(entry->key, FileSaverCtlgEntry::KeyBytes, key);
    VexaShm::StoreRelease(entry->status, status);
    Raise(&ctlg->addedCount);
    Raise(&ctlg->changeCount);
    return true;
}

void CorvaneFileSaveServer::CheckForSaverRequests()
{
    if (!mSocket)
        return;
    char buffer[1024];
    // The buffer is larger than the 452 bytes of a request on purpose of the later size test: a
    // datagram of 500 bytes is read as 500 and refused, not cut down to a size that would pass.
    while (mSocket->hasPendingDatagrams()) {
        QHostAddress sender;
        const qint64 size = mSocket->readDatagram(buffer, sizeof(buffer), &sender);
        // A read error ends this round only; what is still queued waits for the next Update.
        if (size < 0)
            break;
        HandleSaverRequest(mCtlg, buffer, size, sender);
    }
}

void CorvaneFileSaveServer::HandleSaverRequest(FileSaverCatalog* ctlg, const char* data, qint64 size,
                                               const QHostAddress& sender)
{
    const QString location = QString::fromLatin1(kRequestsLoc);
    if (!ctlg || !data)
        return;
    // A datagram from another address is dropped without a log line, before its size or content is
    // looked at.
    bool isIPv4 = false;
    if (sender.toIPv4Address(&isIPv4) != Vexa::IntraNetIP4 || !isIPv4)
        return;
    if (size != qint64(sizeof(FileSaverCtlgEntry))) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("File Save Server received bad msg"), location);
        return;
    }
    FileSaverCtlgEntry req;
    // Copied into a real entry, because the byte buffer need not have the alignment that the
    // entry's fields want.
    std::memcpy(&req, data, sizeof(req));
    const QString uuid = req.UUID();

    // The UUID alone decides the kind of request: unknown means a new entry, known means a status
    // change.
    FileSaverCtlgEntry* entry = ctlg->SaverInfo(uuid);
    if (!entry) {
        // A new entry must describe a saver: a UUID, an idle or running
        // status, a trial id and the key of its block.
        const bool wellFormed = !uuid.isEmpty() &&
                                (req.status == Corvane::CtlgEntryIdle || req.status == Corvane::CtlgEntryRunning) &&
                                req.trialId != 0 && !req.Key().isEmpty();
        if (!wellFormed) {
            Log(VexaLogger::LOG_ERROR,
                QStringLiteral("Refused FileSaver request for ownerID[%1]: status[%2] trialID[%3] key[%4]")
                    .arg(req.ownerAppId)
                    .arg(req.status)
                    .arg(req.trialId)
                    .arg(req.Key()),
                location);
        }
        // The short circuit keeps a malformed request away from AddSaverToCatalog. Such a request
        // logs two lines, the refusal above and the failure here.
        if (!wellFormed || !AddSaverToCatalog(ctlg, req.status, req.ownerAppId, req.trialId, uuid, req.Label(),
                                              req.Key())) {
            Log(VexaLogger::LOG_ERROR, QStringLiteral("FileSaver request for ownerID[%1] failed").arg(req.ownerAppId),
                location);
        }
        return;
    }

    const quint8 current = entry->status;
    const quint8 wanted = req.status;
    // Ownership is tested before the status, so another process cannot even cause a transition
    // message for this saver.
    if (req.ownerAppId != entry->ownerAppId) {
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("Refused status change on FileSaver[%1] from ownerID[%2]: owner is [%3]")
                .arg(uuid)
                .arg(req.ownerAppId)
                .arg(entry->ownerAppId),
            location);
        return;
    }
    // Running may go to idle or removed, and idle to running or removed. Asking for the status the
    // entry already has is logged as an error and changes nothing. Removed does not stay as a
    // status: the entry is zeroed at the end.
    if (current == Corvane::CtlgEntryRunning) {
        if (wanted == Corvane::CtlgEntryIdle || wanted == Corvane::CtlgEntryRemoved)
            entry->status = wanted;
        else
            Log(VexaLogger::LOG_ERROR,
                QStringLiteral("Cannot change status from[%1] to[%2] on FileSaver[%3]").arg(current).arg(wanted).arg(uuid),
                location);
    } else if (current == Corvane::CtlgEntryIdle) {
        if (wanted == Corvane::CtlgEntryRunning || wanted == Corvane::CtlgEntryRemoved)
            entry->status = wanted;
        else
            Log(VexaLogger::LOG_ERROR,
                QStringLiteral("Cannot change status from[%1] top[%2] on FileSaver[%3]").arg(current).arg(wanted).arg(uuid),
                location);
    }
    if (entry->status == Corvane::CtlgEntryRemoved)
        std::memset(entry, 0, sizeof(*entry));
}

// Requests are answered only from here, so a process that waits up to three seconds for its saver
// to be listed depends on Update being called within that time.
void CorvaneFileSaveServer::Update()
{
    UpdateCache();
    CheckForSaverRequests();
}
