/*
 * Resolves an attached segment to plain values while Qt and the heap may still be used, and keeps
 * them in one static table keyed by the segment's pointer. ReleaseAll works from those copies
 * alone and never goes back to the QSharedMemory object.
 */
#include "VexaShmemSignalTable.h"

#include "VexaSignalSafe.h"

#include <QFile>
#include <QSharedMemory>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {

struct Entry
{
    int shmId = -1;
    const void* address = nullptr;
    char keyFile[512] = {};
    char key[256] = {};
};

VexaSignalSafe::SlotTable<Entry, VexaShmemSignalTable::Capacity> gTable;

void Line(int fd, const char* text)
{
    VexaSignalSafe::Line line;
    line.Text(text).WriteTo(fd);
}

} // namespace

bool VexaShmemSignalTable::Add(const QSharedMemory* segment)
{
    if (!segment || !segment->isAttached())
        return false;
    // Done before the lookups, so adding a segment again replaces its entry and a failure below
    // leaves no stale one.
    Remove(segment);
    // Qt's System V backend names the segment by a file in the temporary
    // folder and derives the IPC key from it with ftok(file, 'Q').
    const QByteArray file = QFile::encodeName(segment->nativeKey());
    const key_t key = ::ftok(file.constData(), 'Q');
    if (key == -1)
        return false;
    // Size 0 without IPC_CREAT only finds an existing segment; it never creates one.
    const int id = ::shmget(key, 0, 0);
    if (id == -1)
        return false;
    // A cut path would make unlink miss the file or hit another: 511 bytes fit with the
    // terminator, 512 are refused.
    if (size_t(file.size()) >= sizeof Entry::keyFile)
        return false;
    const QByteArray name = segment->key().toUtf8();
    return gTable.Add(segment, [&](Entry& e) {
        e.shmId = id;
        e.address = segment->constData();
        VexaSignalSafe::CopyText(e.keyFile, sizeof e.keyFile, file.constData());
        VexaSignalSafe::CopyText(e.key, sizeof e.key, name.constData());
    });
}

void VexaShmemSignalTable::Remove(const QSharedMemory* segment)
{
    gTable.Remove(segment);
}

int VexaShmemSignalTable::Count()
{
    return gTable.Count();
}

int VexaShmemSignalTable::ReleaseAll(int fd)
{
    bool first = true;
    const int released = gTable.TakeAll([&](Entry& e) {
        if (first) {
            Line(fd, "Releasing Shared Memory Blocks");
            Line(fd, "---------------------------------");
            first = false;
        }
        VexaSignalSafe::Line line;
        line.Text("  Block [").Text(e.key).Text("]").WriteTo(fd);
        ::shmdt(e.address);
        struct shmid_ds ds;
        // Counted after our own detach: with one other process attached shm_nattch is 1, and
        // segment and key file stay.
        if (::shmctl(e.shmId, IPC_STAT, &ds) == 0 && ds.shm_nattch == 0) {
            ::shmctl(e.shmId, IPC_RMID, nullptr);
            ::unlink(e.keyFile);
        }
    });
    if (released == 0)
        Line(fd, "No Shared Memory Segments to Release");
    return released;
}
