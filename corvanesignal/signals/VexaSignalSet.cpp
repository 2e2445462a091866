// Construction, the regeneration rule, attributes and the five filters of
// the signal set. The generation pass is in VexaSignalSetGen.cpp, selection,
// requests, queries and trees in VexaSignalSetQueries.cpp.
#include "VexaSignalSet.h"

#include "VexaCache.h"
#include "VexaMasterCatalog.h"

namespace {

// The one rule behind all five filters. With the list {2, 5}, include passes 5 and stops 3,
// exclude does the opposite. An empty list therefore stops everything under include and nothing
// under exclude.
template <typename T> bool Passes(const T& value, VexaSignalSet::FilterMode mode, const QList<T>& list)
{
    if (mode == VexaSignalSet::FilterExclude)
        return !list.contains(value);
    if (mode == VexaSignalSet::FilterInclude)
        return list.contains(value);
    // FilterOff lands here, and so does any number outside the enum.
    return true;
}

} // namespace

VexaSignalSet::VexaSignalSet(VexaCache* cache, SelecState state, QList<quint32> selectedGUIDs, QObject* parent)
    : VexaObject(cache, parent), mSelecState(state)
{
    // The counters are taken before the catalogs are walked: a change that arrives during the pass
    // leaves the catalog ahead of the copy, and the next Update() runs again. Copied afterwards,
    // that change would be missed.
    CopyCatalogCounters();
    ++mModCount;
    InitSignalAttrs();
    // The same hash serves as old and new; it is still empty, so there is no object to reuse. A
    // null list leaves the starting selection to mSelecState.
    GenSignals(mSignals, mSignals, selectedGUIDs.isEmpty() ? nullptr : &selectedGUIDs);
}

VexaSignalSet::~VexaSignalSet()
{
    qDeleteAll(mAttrDescs);
    // Nobody else owns the signals: left alive they would be lost memory,
    // ten thousand objects for each display closed.
    for (VexaSignalMetadata* md : qAsConst(mSignals)) {
        // Cut first, so that nothing a signal emits while it is being deleted calls back into a
        // set that is itself being destroyed.
        QObject::disconnect(md, nullptr, this, nullptr);
        delete md;
    }
}

// ---------------------------------------------------------------------------
// Regeneration

quint32 VexaSignalSet::CatalogChangeCounter() const
{
    const VexaMasterCatalog* master = mCache->MasterCatalogSHMEM();
    // Without a master catalog the counter reads 0, which is never above the stored value, so
    // OutOfDate() stays false and the current signals are kept.
    return master ? VexaShm::LoadAcquire(master->changeCounter) : 0;
}

void VexaSignalSet::CopyCatalogCounters()
{
    const VexaMasterCatalog* master = mCache->MasterCatalogSHMEM();
    if (!master)
        return;
    // The acquire load comes first, so the counters read after it are not older than the change it
    // reports.
    mCatalogChangeCounter = VexaShm::LoadAcquire(master->changeCounter);
    mCatalogStateCounter = VexaShm::Load(master->stateChangeCounter);
    for (int p = 0; p < 255; ++p) {
        mProcChangeCounters[p] = VexaShm::Load(master->procChangeCounters[p]);
        mProcStateCounters[p] = VexaShm::Load(master->procStateCounters[p]);
    }
}

bool VexaSignalSet::OutOfDate() const
{
    return CatalogChangeCounter() > mCatalogChangeCounter;
}

// Rebuilds the list while keeping the objects of signals that are still there, so pointers held by
// displays survive a pass. A signal that is gone is announced first and deleted after.
bool VexaSignalSet::Update(bool force)
{
    const bool changed = OutOfDate();
    if (!changed && !force)
        return true;
    if (changed) {
        CopyCatalogCounters();
        ++mModCount;
    }
    // Copies the pointers, not the objects: until the pass is over, old is the one place that
    // still knows every previous signal.
    QHash<quint32, VexaSignalMetadata*> old = mSignals;
    mSignals.clear();
    GenSignals(mSignals, old, nullptr);
    UIntList dropped;
    // With A, B and C before and A, C and D now, only B is dropped. A and C are in both hashes
    // under the same object and must not be deleted.
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        if (!mSignals.contains(it.key()))
            dropped << it.key();
    if (dropped.isEmpty())
        return true;
    // By now mSignals holds the new list, so a receiver that queries the set no longer finds the
    // dropped GUIDs, while the old pointers are still valid to compare.
    emit SignalsUnavailable(dropped);
    for (quint32 guid : qAsConst(dropped)) {
        VexaSignalMetadata* md = old.value(guid);
        QObject::disconnect(this, nullptr, md, nullptr);
        delete md;
    }
    return true;
}

void VexaSignalSet::SetDigOutIsSeparated(bool separated)
{
    if (separated == mDigOutIsSeparated)
        return;
    mDigOutIsSeparated = separated;
    // Forced, because the flag moves no catalog counter and a plain Update() would return early.
    Update(true);
}

// ---------------------------------------------------------------------------
// Attributes

void VexaSignalSet::InitSignalAttrs()
{
    // The rows are heap objects owned by the set, so a repeated call frees the earlier ones;
    // pointers handed out by SignalAttributes() end with them.
    qDeleteAll(mAttrDescs);
    mAttrDescs.clear();
    const QList<VexaSignalAttributeDescriptor> table = VexaSignalAttributeTable();
    for (const VexaSignalAttributeDescriptor& row : table)
        mAttrDescs.append(new VexaSignalAttributeDescriptor(row));
    mAttrIndex.clear();
    for (int i = 0; i < mAttrDescs.size(); ++i)
        mAttrIndex.insert(mAttrDescs[i]->name, i);
}

int VexaSignalSet::VisibleAttributeCount() const
{
    int n = 0;
    for (const VexaSignalAttributeDescriptor* row : mAttrDescs)
        n += row->visible ? 1 : 0;
    return n;
}

QVariant VexaSignalSet::SignalAttribute(quint32 signalGUID, QString name) const
{
    const VexaSignalMetadata* md = mSignals.value(signalGUID);
    // Reads the signal's own hash and not mAttrIndex, so an attribute without a row, such as
    // "Channel Map Name", is found as well.
    return md ? md->mAttributes.value(name) : QVariant();
}

// ---------------------------------------------------------------------------
// Filters

bool VexaSignalSet::IncludeProcWithID(quint8 id, FilterMode mode, QList<quint8>& list)
{
    return Passes(id, mode, list);
}

bool VexaSignalSet::IncludeModOfType(quint16 type, FilterMode mode, QList<quint16>& list)
{
    return Passes(type, mode, list);
}

bool VexaSignalSet::IncludeModWithID(quint8 id, FilterMode mode, QList<quint8>& list)
{
    return Passes(id, mode, list);
}

bool VexaSignalSet::IncludeModWithLabel(QString label, FilterMode mode, QStringList& list)
{
    // Labels must match as whole texts, case included: a filter on "spike" does not match "Spike".
    return Passes(label, mode, static_cast<const QList<QString>&>(list));
}

bool VexaSignalSet::IncludeStrmWithLabel(QString label, FilterMode mode, QStringList& list)
{
    return Passes(label, mode, static_cast<const QList<QString>&>(list));
}

// The edits of the five filters share one shape: refuse a no-op, change,
// regenerate at once, then tell the views (the mode setters of the two
// label filters do not).
bool VexaSignalSet::EditFilterMode(FilterMode& field, FilterMode mode, bool notify)
{
    if (field == mode)
        return false;
    // Set before the regeneration, which has to run with the new mode.
    field = mode;
    Regenerate(notify);
    return true;
}

template <typename List, typename T> bool VexaSignalSet::AddToFilter(List& list, const T& value)
{
    // Keeps each list free of duplicates; false tells the caller that nothing was regenerated.
    if (list.contains(value))
        return false;
    list.append(value);
    Regenerate(true);
    return true;
}

// Leaves the mode alone: a filter in include mode lets nothing through once its list is empty.
template <typename List> void VexaSignalSet::ClearFilter(List& list)
{
    if (list.isEmpty())
        return;
    list.clear();
    Regenerate(true);
}

void VexaSignalSet::Regenerate(bool notify)
{
    // Modified() follows the finished pass, so receivers read the new list; SignalsUnavailable, if
    // there is one, reaches them earlier.
    Update(true);
    if (notify)
        emit Modified();
}

// The order of edits matters to callers. Switching to include with an empty list first empties the
// set and deletes its metadata, and the signals come back as new objects when a processor is
// added. Filling the list while the mode is off, then switching, keeps the objects of the signals
// that pass.
bool VexaSignalSet::SetProcFilterMode(FilterMode mode) { return EditFilterMode(mProcFilterMode, mode, true); }
bool VexaSignalSet::AddProcFilter(quint8 processor) { return AddToFilter(mProcFilter, processor); }
void VexaSignalSet::ClearProcFilters() { ClearFilter(mProcFilter); }
bool VexaSignalSet::SetModTypeFilterMode(FilterMode mode) { return EditFilterMode(mModTypeFilterMode, mode, true); }
bool VexaSignalSet::AddModTypeFilter(quint16 moduleType) { return AddToFilter(mModTypeFilter, moduleType); }
void VexaSignalSet::ClearModTypeFilters() { ClearFilter(mModTypeFilter); }
bool VexaSignalSet::SetModIDFilterMode(FilterMode mode) { return EditFilterMode(mModIDFilterMode, mode, true); }
bool VexaSignalSet::AddModIDFilter(quint8 moduleID) { return AddToFilter(mModIDFilter, moduleID); }
void VexaSignalSet::ClearModIDFilters() { ClearFilter(mModIDFilter); }
bool VexaSignalSet::SetModuleLabelFilterMode(FilterMode mode)
{
    return EditFilterMode(mModuleLabelFilterMode, mode, false);
}
bool VexaSignalSet::AddModuleLabelFilter(QString label) { return AddToFilter(mModuleLabelFilter, label); }
void VexaSignalSet::ClearModuleLabelFilters() { ClearFilter(mModuleLabelFilter); }
bool VexaSignalSet::SetStreamLabelFilterMode(FilterMode mode)
{
    return EditFilterMode(mStreamLabelFilterMode, mode, false);
}
bool VexaSignalSet::AddStreamLabelFilter(QString label) { return AddToFilter(mStreamLabelFilter, label); }
void VexaSignalSet::ClearStreamLabelFilters() { ClearFilter(mStreamLabelFilter); }

// Numeric lists lose every occurrence, label lists the first equal text.
bool VexaSignalSet::RemProcFilter(quint8 processor)
{
    // Zero removals means the value was not listed, so the pass is skipped.
    if (mProcFilter.removeAll(processor) == 0)
        return false;
    Regenerate(true);
    return true;
}

bool VexaSignalSet::RemModTypeFilter(quint16 moduleType)
{
    if (mModTypeFilter.removeAll(moduleType) == 0)
        return false;
    Regenerate(true);
    return true;
}

bool VexaSignalSet::RemModIDFilter(quint8 moduleID)
{
    if (mModIDFilter.removeAll(moduleID) == 0)
        return false;
    Regenerate(true);
    return true;
}

bool VexaSignalSet::RemModuleLabelFilter(QString label)
{
    if (!mModuleLabelFilter.removeOne(label))
        return false;
    Regenerate(true);
    return true;
}

bool VexaSignalSet::RemStreamLabelFilter(QString label)
{
    if (!mStreamLabelFilter.removeOne(label))
        return false;
    Regenerate(true);
    return true;
}

void VexaSignalSet::ClearFilters()
{
    if (mProcFilter.isEmpty() && mModTypeFilter.isEmpty() && mModIDFilter.isEmpty() && mStreamLabelFilter.isEmpty())
        return;
    mProcFilter.clear();
    mModTypeFilter.clear();
    mModIDFilter.clear();
    mStreamLabelFilter.clear();
    // One pass for all four lists, where four separate clears would each regenerate and notify.
    Regenerate(true);
}
