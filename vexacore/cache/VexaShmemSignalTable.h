// The segments of the shared-memory registry in a form that a signal handler
// can release: for each registered segment its System V id, the address it
// is mapped at and the key file, worked out when the segment is registered.
// A crash handler cannot take the registry's mutex nor call QSharedMemory
// (both may be held or half-changed by the interrupted thread), but it can
// detach and remove a segment with plain system calls.
//
// The registry (VexaCache::RegisterShmem, DetachShmem, the segment watcher)
// keeps this table in step; nothing else needs to call Add or Remove.
#pragma once

class QSharedMemory;

class VexaShmemSignalTable
{
public:
    static constexpr int Capacity = 1024;

    // Records an attached segment; false when it is not attached, is not a
    // System V segment or the table is full (it is then released only by
    // the ordinary paths).
    static bool Add(const QSharedMemory* segment);
    static void Remove(const QSharedMemory* segment);
    static int Count();

    // Signal-safe. Detaches every recorded segment and removes each that no
    // process is attached to any more, with its key file, as QSharedMemory
    // does on detach. Writes the lines of the crash log to fd (none when fd
    // is negative): "Releasing Shared Memory Blocks", a rule and one
    // "  Block [key]" per segment, or "No Shared Memory Segments to Release".
    // Each segment is released once, by whichever thread gets to it first.
    // Returns the number of segments released.
    static int ReleaseAll(int fd);
};
