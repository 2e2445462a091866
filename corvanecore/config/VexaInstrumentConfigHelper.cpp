/*
 * Turns a saved instrument element into a map from file module id to connected module id, then
 * into child helpers keyed by the connected id. The constructor does all of that work or throws,
 * so an object that exists has its helpers ready. After it, Start sends once and Update is called
 * repeatedly while Status reports progress; Restored then gives the outcome. The later methods
 * just walk mModHelpers, while modules that were passed over show up in mWarnings alone.
 */
#include "VexaInstrumentConfigHelper.h"

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaModuleConfigHelper.h"
#include "VexaNetworkConfigHelper.h"

#include <QDebug>
#include <QDomElement>
#include <QThread>

namespace {

using H = VexaNetworkConfigHelper;

// Port and slot must stay the first two fields, because MatchModules cuts them out of a source's
// key to build the key of a processing module. Port 0, slot 2, type 1 gives "0,2,1".
QString ModuleKey(int port, int slot, int type)
{
    return QStringLiteral("%1,%2,%3").arg(port).arg(slot).arg(type);
}

// These types have a port and slot of their own in the cache. A connected module of a type in
// neither this group nor IsProcessing gets no key, so it cannot be found by place.
bool IsHardware(quint16 type)
{
    return type == 1 || type == 4 || type == 5 || type == 6;
}

bool IsProcessing(quint16 type)
{
    return type == 2 || type == 7;
}

// Being noreturn, it lets the constructor use the cache pointer right after the null check.
[[noreturn]] void Fail(const QString& text, const QString& where)
{
    qDebug().noquote() << text;
    throw CorvaneException(text, where);
}

} // namespace

VexaInstrumentConfigHelper::VexaInstrumentConfigHelper(VexaCache* cache, QDomNode instrument, QString& binData,
                                                       quint8 proc, QMap<quint8, quint8>* moduleMap,
                                                       QObject* parent)
    : QObject(parent), mCache(cache), mProc(proc), mPause([](int msec) { QThread::msleep(ulong(msec)); })
{
    // The order matters: the cache is checked first, then a starting map is chosen, then differing
    // module counts replace that map, even one the caller passed in, and last the helpers are made
    // from the result.
    const QString where = QString::fromLatin1(Q_FUNC_INFO);
    if (!cache)
        Fail(QStringLiteral("ERROR: %1 - cannot initialize - VexaCache * is NULL.").arg(where), where);

    const QList<QDomNode> modules = H::ModuleNodes(instrument);
    if (moduleMap) {
        // Copied, so replacing the map later leaves the caller's map as it was.
        mModuleMap = *moduleMap;
    } else {
        for (quint8 id : H::ModuleList(modules))
            mModuleMap.insert(id, id);
    }
    if (modules.size() != cache->ModuleCount(proc))
        mModuleMap = MatchModules(instrument);

    // Helpers made before a failure are children, freed with this object.
    if (!CreateModuleHelpers(modules, binData, mModuleMap, mWarnings))
        Fail(QStringLiteral("ERROR: %1 - cannot load processor.").arg(where), where);
}

VexaInstrumentConfigHelper::~VexaInstrumentConfigHelper() = default;

// Builds id-to-key maps for both sides and joins them on the key. A file front end with port 1 and
// slot 3 gives its type 2 module the key "0,2,2". On the connected side, a type 1 module at port
// 0, slot 2 has "0,2,1", and a type 2 module fed by it takes "0,2" from there and also becomes
// "0,2,2", so the two meet.
QMap<quint8, quint8> VexaInstrumentConfigHelper::MatchModules(const QDomNode& instrument) const
{
    QMap<quint8, QString> fileKeys;
    for (const QDomNode& fe : H::FrontEndNodes(instrument)) {
        // Stored 1-based; 0, or no number, gives -1, which no module has.
        const int port = int(fe.firstChildElement(QStringLiteral("port")).text().toUInt() & 0xFF) - 1;
        const int slot = int(fe.firstChildElement(QStringLiteral("slot")).text().toUInt() & 0xFF) - 1;
        const QDomElement set = fe.firstChildElement(QStringLiteral("module_set"));
        for (QDomNode m = set.firstChild(); !m.isNull(); m = m.nextSibling())
            fileKeys.insert(H::ModuleID(m, nullptr), ModuleKey(port, slot, H::ModuleType(m, nullptr)));
    }

    // Hardware first, so that a processing module finds its source's key
    // whatever their ids.
    QMap<quint8, QString> connectedKeys;
    const QList<quint8> ids = mCache->ModuleIDs(mProc);
    for (quint8 id : ids) {
        const quint16 type = mCache->ModuleType(mProc, id);
        if (IsHardware(type))
            connectedKeys.insert(id, ModuleKey(mCache->Port(mProc, id), mCache->Slot(mProc, id), type));
    }
    for (quint8 id : ids) {
        const quint16 type = mCache->ModuleType(mProc, id);
        const auto source = connectedKeys.constFind(mCache->SourceModuleOfProcessingModule(mProc, id));
        if (IsProcessing(type) && source != connectedKeys.constEnd())
            connectedKeys.insert(id, source->section(QLatin1Char(','), 0, 1) + QStringLiteral(",%1").arg(type));
    }

    // A module outside every front end has no file key and keeps its own id. For the others the
    // key is looked up backwards, and when several connected modules share a key the lowest id is
    // taken.
    QMap<quint8, quint8> map;
    for (quint8 m : H::ModuleList(H::ModuleNodes(instrument))) {
        const auto key = fileKeys.constFind(m);
        // Target 0 marks a module without a match.
        map.insert(m, key == fileKeys.constEnd() ? m : connectedKeys.key(*key, 0));
    }
    return map;
}

// Returns false when the map and the module list differ in size, an id is missing from the map, or
// a helper cannot be made; helpers made up to then stay in mModHelpers. A module without a match
// is no failure, just a warning. An empty list with an empty map succeeds.
bool VexaInstrumentConfigHelper::CreateModuleHelpers(QList<QDomNode> modules, QString& binData,
                                                     QMap<quint8, quint8>& moduleMap, QStringList& warnings)
{
    const bool ok = modules.size() == moduleMap.size();
    if (!ok || modules.isEmpty())
        return ok;
    for (const QDomNode& module : qAsConst(modules)) {
        const quint8 id = H::ModuleID(module, nullptr);
        const auto target = moduleMap.constFind(id);
        if (target == moduleMap.constEnd())
            return false;
        // Module 0 is the processor's own: only the file's module 0 goes there.
        if ((*target == 0 && id != 0) || !mCache->ModuleDescSHMEM(mProc, *target)) {
            const QString text = QStringLiteral("Module [%1] of processor [%2] matches no connected module and is not "
                                                "restored")
                                     .arg(id)
                                     .arg(mProc);
            VexaCache::RLog(VexaLogger::LOG_WARNING, text, Q_FUNC_INFO);
            warnings.append(text);
            continue;
        }
        // If the constructor throws, the language frees the half-made helper, so nothing has to be
        // deleted in the handler.
        VexaModuleConfigHelper* helper = nullptr;
        try {
            helper = new VexaModuleConfigHelper(mCache, module, binData, mProc, *target, this);
        } catch (const CorvaneException&) {
            VexaCache::RLog(VexaLogger::LOG_WARNING, QStringLiteral("Could not create helper for module [%1]").arg(id),
                            Q_FUNC_INFO);
            return false;
        }
        // Taken before the insert, so the warnings of a helper that is later replaced are still
        // reported.
        warnings.append(helper->mWarnings);
        // A second file module for the same target replaces the first,
        // which stays a child and is never started.
        mModHelpers.insert(*target, helper);
    }
    return true;
}

// Visits helpers in ascending connected id and waits after each one that sent something, the last
// included; a module with nothing to send costs no wait. The pause blocks the calling thread, and
// mPause must hold a callable.
template <typename Step> int VexaInstrumentConfigHelper::ForEachModule(Step step)
{
    int total = 0;
    for (VexaModuleConfigHelper* helper : qAsConst(mModHelpers)) {
        const int n = step(helper);
        total += n;
        if (n != 0)
            mPause(VexaNetworkConfigHelper::ModulePauseMsec);
    }
    return total;
}

int VexaInstrumentConfigHelper::Start()
{
    return ForEachModule([](VexaModuleConfigHelper* h) { return h->Start(); });
}

int VexaInstrumentConfigHelper::Update()
{
    return ForEachModule([](VexaModuleConfigHelper* h) { return h->Update(); });
}

// Helpers that have not been started do not count as in progress, so this reads finished before
// Start as well as when there are no helpers.
int VexaInstrumentConfigHelper::Status() const
{
    for (const VexaModuleConfigHelper* helper : mModHelpers) {
        if (helper->Status() == VexaModuleConfigHelper::StatusInProgress)
            return VexaModuleConfigHelper::StatusInProgress;
    }
    return VexaModuleConfigHelper::StatusFinished;
}

// Keyed by connected module id, not by the id in the file; modules that got no helper are absent.
QMap<quint8, int> VexaInstrumentConfigHelper::DtailedStatus() const
{
    QMap<quint8, int> status;
    for (auto it = mModHelpers.constBegin(); it != mModHelpers.constEnd(); ++it)
        status.insert(it.key(), it.value()->Status());
    return status;
}

// True also when there are no helpers. Skipped modules do not count against it, so read it
// together with mWarnings.
bool VexaInstrumentConfigHelper::Restored() const
{
    for (const VexaModuleConfigHelper* helper : mModHelpers) {
        if (!helper->Restored())
            return false;
    }
    return true;
}
