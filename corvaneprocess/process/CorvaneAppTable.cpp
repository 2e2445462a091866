/*
 * Keeps the record pointers in a fixed array under one mutex, and the close actions beside it as
 * atomics that need no lock. Each method takes the lock for itself, so two calls in a row are not
 * one step: Put and Take check the slot again before they change it. The table never deletes a
 * record; emptying a slot leaves it to the caller.
 */
#include "CorvaneAppTable.h"

#include "CorvaneAppRecord.h"

CorvaneAppTable::CorvaneAppTable()
{
    // The array has no initializer in the class, so each action gets its 0 (no choice made) here.
    for (auto& a : mCloseActions)
        a.store(0, std::memory_order_relaxed);
}

CorvaneAppRecord* CorvaneAppTable::Record(quint16 id) const
{
    if (id >= Size)
        return nullptr;
    QMutexLocker lock(&mMutex);
    return mSlots[id];
}

bool CorvaneAppTable::Holds(quint16 id, const CorvaneAppRecord* record) const
{
    // Compares addresses without reading the record, so a pointer kept from earlier may be passed.
    return record && Record(id) == record;
}

int CorvaneAppTable::LowestFree() const
{
    QMutexLocker lock(&mMutex);
    for (int id = FirstAppID; id <= LastAppID; ++id)
        if (!mSlots[id])
            return id;
    return -1;
}

bool CorvaneAppTable::Put(quint16 id, CorvaneAppRecord* record)
{
    // A null record would leave the slot free and yet be reported as stored.
    if (id < FirstAppID || id > LastAppID || !record)
        return false;
    QMutexLocker lock(&mMutex);
    if (mSlots[id])
        return false;
    mSlots[id] = record;
    return true;
}

bool CorvaneAppTable::Take(quint16 id, const CorvaneAppRecord* record)
{
    if (id >= Size || !record)
        return false;
    QMutexLocker lock(&mMutex);
    // A slot filled anew since the caller looked holds another pointer and is left alone.
    if (mSlots[id] != record)
        return false;
    mSlots[id] = nullptr;
    return true;
}

void CorvaneAppTable::Clear()
{
    QMutexLocker lock(&mMutex);
    for (auto& s : mSlots)
        s = nullptr;
}

bool CorvaneAppTable::HasBinPath(const QString& binPath) const
{
    QMutexLocker lock(&mMutex);
    for (int id = FirstAppID; id <= LastAppID; ++id)
        if (mSlots[id] && mSlots[id]->BinPath() == binPath)
            return true;
    return false;
}

QList<quint16> CorvaneAppTable::Allocated() const
{
    QList<quint16> ids;
    QMutexLocker lock(&mMutex);
    for (int id = 0; id < Size; ++id)
        if (mSlots[id])
            ids << quint16(id);
    return ids;
}

// The caller holds mMutex and passes a record that is not null.
CorvaneAppInfo CorvaneAppTable::InfoOf(const CorvaneAppRecord* record)
{
    CorvaneAppInfo info;
    info.appID = record->AppID();
    info.name = record->Name();
    info.binPath = record->BinPath();
    info.commandLine = record->CommandLine();
    info.args = record->Args();
    info.processID = record->ProcessID();
    info.heartbeatCount = record->HeartbeatCount();
    return info;
}

QMultiMap<QString, CorvaneAppInfo> CorvaneAppTable::Active() const
{
    QMultiMap<QString, CorvaneAppInfo> apps;
    QMutexLocker lock(&mMutex);
    for (const CorvaneAppRecord* r : mSlots)
        if (r && r->HeartbeatCount() > 0)
            apps.insert(r->Name(), InfoOf(r));
    return apps;
}

int CorvaneAppTable::ActiveCount() const
{
    int n = 0;
    QMutexLocker lock(&mMutex);
    for (const CorvaneAppRecord* r : mSlots)
        if (r && r->HeartbeatCount() > 0)
            ++n;
    return n;
}

bool CorvaneAppTable::Info(quint16 id, CorvaneAppInfo* info) const
{
    if (id >= Size)
        return false;
    QMutexLocker lock(&mMutex);
    if (!mSlots[id])
        return false;
    // With a null info the call just tells whether the slot is taken.
    if (info)
        *info = InfoOf(mSlots[id]);
    return true;
}

void CorvaneAppTable::SetCloseAction(quint16 id, int action)
{
    if (id < Size)
        mCloseActions[id].store(action, std::memory_order_release);
}

int CorvaneAppTable::CloseAction(quint16 id) const
{
    return id < Size ? mCloseActions[id].load(std::memory_order_acquire) : 0;
}

bool CorvaneAppTable::HasCloseActionWaitingOnUser() const
{
    for (const auto& a : mCloseActions)
        if (a.load(std::memory_order_acquire) == CloseWaitingOnUser)
            return true;
    return false;
}
