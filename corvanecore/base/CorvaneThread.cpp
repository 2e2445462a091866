/*
 * Ties a thread to a cache it reads but does not own. The constructor refuses a null cache,
 * logging the error before it throws the same text and location, so Cache is non-null in a
 * constructed thread. Settings reports an empty map.
 */
#include "CorvaneThread.h"

#include <QCoreApplication>

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaLogger.h"

CorvaneThread::CorvaneThread(const VexaCache* cache, QObject* parent, QMap<QString, QVariant>)
    : QThread(parent), mCache(cache)
{
    if (!cache) {
        const QString message = QCoreApplication::translate("CorvaneThread", "VexaCache arg was NULL!");
        const QString location =
            QStringLiteral("CorvaneThread::CorvaneThread(const VexaCache *, QObject *, QMap<QString, QVariant>)");
        VexaCache::RLog(VexaLogger::LOG_ERROR, message, location);
        throw CorvaneException(message, location);
    }
}

CorvaneThread::~CorvaneThread() = default;

QVariantMap CorvaneThread::Settings() const
{
    return QVariantMap();
}

void CorvaneThread::Connect() {}
