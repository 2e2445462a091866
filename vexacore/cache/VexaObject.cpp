/*
 * Checks and keeps the cache pointer for derived classes and logs under that cache's application
 * id.
 */
#include "VexaObject.h"

#include "VexaCache.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"

namespace {

// Runs in the initialiser list, so a null cache throws before mCache is set. The error is logged
// under gAppID, as there is no cache to ask.
VexaCache* CheckedCache(VexaCache* cache)
{
    if (!cache) {
        const QString message = QStringLiteral("VexaCache arg was NULL");
        const QString place = QStringLiteral("VexaObject::VexaObject(VexaCache *, QObject *)");
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, message, place, false);
        throw VexaException(message, place);
    }
    return cache;
}

} // namespace

VexaObject::VexaObject(VexaCache* cache, QObject* parent) : QObject(parent), mCache(CheckedCache(cache)) {}

VexaObject::~VexaObject() = default;

void VexaObject::Log(int level, QString message, QString place) const
{
    VexaLogger::Log(mCache->AppID(), level, message, place, false);
}
