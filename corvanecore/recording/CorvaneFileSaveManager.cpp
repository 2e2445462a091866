/*
 * Attaches this process to the shared saver catalog and registers the process's savers in it. The
 * constructor needs the catalog first and throws without it. Registration does not write the
 * catalog, since the segment is attached read-only: it sends a request, then polls the same
 * catalog until the new UUID shows up, and only then keeps the saver locally.
 */
#include "CorvaneFileSaveManager.h"

#include <QElapsedTimer>
#include <QThread>

#include "CorvaneException.h"
#include "FileSaverCatalog.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"

CorvaneFileSaveManager::CorvaneFileSaveManager(VexaCache* cache, QSettings* settings, QObject* parent)
    : CorvaneFileSaveCache(cache, settings, parent)
{
    if (!InitCtlg(SaverPrefix(mCache))) {
        // The destructor of this class does not run when its constructor throws, so the segment is
        // let go here.
        ClearShmem();
        const QString message = QStringLiteral("Could not initialize members");
        const QString location =
            QStringLiteral("CorvaneFileSaveManager::CorvaneFileSaveManager(VexaCache *, QSettings *, QObject *)");
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, message, location, false);
        throw CorvaneException(message, location);
    }
}

CorvaneFileSaveManager::~CorvaneFileSaveManager() = default;

bool CorvaneFileSaveManager::InitCtlg(QString prefix)
{
    mCtlgShmem = VexaCache::AttachToShmem(CtlgShmemKey(prefix), QSharedMemory::ReadOnly);
    if (mCtlgShmem && mCtlgShmem->size() < int(sizeof(FileSaverCatalog))) {
        // Not a catalog: reading 32 entries would run past its end.
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR,
                        QStringLiteral("FileSaverCatalog segment too small: [%1] bytes").arg(mCtlgShmem->size()),
                        QString::fromLatin1(Q_FUNC_INFO), false);
        ClearShmem();
    }
    if (mCtlgShmem)
        mCtlg = static_cast<FileSaverCatalog*>(mCtlgShmem->data());
    return mCtlgShmem != nullptr;
}

bool CorvaneFileSaveManager::RegisterFileSaver(FileSaver* saver)
{
    const QString location = QStringLiteral("virtual bool CorvaneFileSaveManager::RegisterFileSaver(FileSaver *)");
    if (!saver || !mCtlg)
        return false;
    const QString uuid = saver->UUID();
    if (mCtlg->HasSaver(uuid)) {
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING, QStringLiteral("FileSaver already exists [%1]").arg(uuid),
                        location, false);
        return false;
    }
    // Sent once, with no resend: a request that is lost or refused shows up here only as the
    // timeout.
    SendNewCtlgEntryReq(saver);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() <= 2999) {
        QThread::yieldCurrentThread();
        if (mCtlg->HasSaver(uuid))
            break;
    }
    // Looks once more, because the UUID may have appeared after the loop's last check, just as the
    // time ran out.
    if (mCtlg->HasSaver(uuid)) {
        StoreSaverLocally(saver);
        return true;
    }
    VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING, QStringLiteral("Timed out registering FileSaver [%1]").arg(uuid),
                    location, false);
    return false;
}

void CorvaneFileSaveManager::Update()
{
    UpdateCache();
}
