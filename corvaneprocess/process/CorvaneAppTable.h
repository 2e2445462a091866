// The core's table of launched applications: 254 slots, one per
// application id (slot 0 is the main program's own id and never given out),
// each empty or holding the CorvaneAppRecord of a launched program, and the
// close action the user chose for each id.
//
// The core thread fills and empties the slots; the main window reads the
// table from its own thread while that happens. Every slot access is made
// under the table's mutex, and what leaves for another thread is a copy
// (CorvaneAppInfo), never a record pointer: a record is deleted on the core
// thread once it is out of the table, so a pointer handed out could dangle.
// Record pointers are for the core thread only. Close actions are plain
// values that both threads write.
#pragma once

#include <QList>
#include <QMultiMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>

class CorvaneAppRecord;

// What the main window shows of one application: a copy made under the
// table's lock.
struct CorvaneAppInfo
{
    quint16 appID = 0;
    QString name;
    QString binPath;
    QString commandLine;
    QStringList args;
    qint64 processID = 0;
    int heartbeatCount = 0;
};

class CorvaneAppTable
{
public:
    static constexpr int Size = 254;
    static constexpr quint16 FirstAppID = 1;
    static constexpr quint16 LastAppID = 253;

    // Close actions (see the core's closing of applications).
    enum CloseAction
    {
        CloseKeepWaiting = 1,
        CloseKeepOpen = 2,
        CloseAnyway = 5,
        CloseWaitingOnUser = 6
    };

    CorvaneAppTable();

    // ---- Core thread ----
    // The record in slot id, or null (also for ids of Size or more).
    CorvaneAppRecord* Record(quint16 id) const;
    bool Holds(quint16 id, const CorvaneAppRecord* record) const;
    // The lowest free slot among FirstAppID to LastAppID; -1 when all are taken.
    int LowestFree() const;
    // Stores record in a free slot; false when the id is out of range or taken.
    bool Put(quint16 id, CorvaneAppRecord* record);
    // Empties slot id when it still holds record; true when it did.
    bool Take(quint16 id, const CorvaneAppRecord* record);
    // Empties every slot (the records are the caller's).
    void Clear();
    // Whether another slot among FirstAppID to LastAppID holds a record of
    // that program path (compared exactly).
    bool HasBinPath(const QString& binPath) const;

    // ---- Any thread ----
    // Ids of the slots that hold a record, ascending.
    QList<quint16> Allocated() const;
    // Name -> copy of the records that have received at least one heartbeat.
    QMultiMap<QString, CorvaneAppInfo> Active() const;
    int ActiveCount() const;
    // A copy of the record in slot id; false when the slot is empty.
    bool Info(quint16 id, CorvaneAppInfo* info) const;

    // Ignored for ids of Size or more.
    void SetCloseAction(quint16 id, int action);
    // 0 for ids of Size or more.
    int CloseAction(quint16 id) const;
    bool HasCloseActionWaitingOnUser() const;

private:
    static CorvaneAppInfo InfoOf(const CorvaneAppRecord* record);

    mutable QMutex mMutex;
    CorvaneAppRecord* mSlots[Size] = {};
    std::atomic<int> mCloseActions[Size];
};
