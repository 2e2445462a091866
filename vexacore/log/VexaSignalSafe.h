// Text output that may run inside a signal handler: no allocation, no lock,
// no stdio, only write(2) on a descriptor. A handler can interrupt a thread
// that holds the heap's or a stream's lock, so the crash handlers compose
// their lines here and write them straight to the file.
//
// Also a small lock-free table of fixed-size slots, the form in which a
// handler can read what the rest of the program keeps under a mutex (the
// thread registry, the shared-memory registry).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace VexaSignalSafe {

// Writes all bytes, retrying after EINTR; gives up on any other error.
// Nothing happens for a negative descriptor.
void WriteAll(int fd, const char* text, size_t n);

// Decimal digits of v into buf (room for 21 bytes); the count written.
int FormatDecimal(long long v, char* buf);

// Milliseconds since the epoch, from clock_gettime.
long long NowMsec();

// One line composed in a fixed buffer; text beyond its size is cut off.
class Line
{
public:
    static constexpr size_t Capacity = 1024;

    Line& Text(const char* text);
    Line& Text(const char* text, size_t n);
    Line& Dec(long long v);
    // "0x" and 16 lower-case hexadecimal digits; nothing for null (the form
    // in which threads are named in logs).
    Line& Pointer(const void* p);
    // "yyyy/MM/dd @ hh:mm:ss" of msec since the epoch, shifted by the
    // local time's offset from UTC in seconds.
    Line& DateTime(long long msec, long offsetSec);

    const char* Data() const { return mBuf; }
    size_t Size() const { return mLen; }
    void Clear() { mLen = 0; mBuf[0] = '\0'; }
    // Writes the line and a newline.
    void WriteTo(int fd) const;

private:
    char mBuf[Capacity + 1] = {};
    size_t mLen = 0;
};

// Copies at most size - 1 bytes of text and a terminating zero.
void CopyText(char* to, size_t size, const char* text);

// A table of N slots, each holding a T under a key (the address of what it
// describes), shared between ordinary threads that add and remove entries
// and signal handlers that read them. A slot's state is Free, Busy (being
// written), Taken (for good, by a handler) or Ready plus the number of
// handlers reading it, so a handler never sees a half-written entry and an
// entry is never cleared while a handler reads it. The key is atomic of its
// own, so that looking for an entry never disturbs the others.
template <typename T, int N> class SlotTable
{
public:
    static constexpr int Size = N;

    // Fills a free slot through fill(T&); false when the table is full.
    template <typename Fill> bool Add(const void* key, Fill fill)
    {
        for (Slot& s : mSlots) {
            int expected = Free;
            if (s.state.compare_exchange_strong(expected, Busy, std::memory_order_acquire)) {
                fill(s.value);
                s.key.store(key, std::memory_order_relaxed);
                s.state.store(Ready, std::memory_order_release);
                return true;
            }
        }
        return false;
    }

    // Frees the ready slots of the key; the number freed. A slot that a
    // handler reads is waited for (the read is a short copy); one that a
    // handler has taken for good is left alone.
    int Remove(const void* key)
    {
        int removed = 0;
        for (Slot& s : mSlots) {
            if (s.key.load(std::memory_order_acquire) != key)
                continue;
            for (int attempt = 0; attempt < 1000000; ++attempt) {
                int expected = Ready;
                if (s.state.compare_exchange_strong(expected, Busy, std::memory_order_acquire)) {
                    if (s.key.load(std::memory_order_relaxed) == key) {
                        s.key.store(nullptr, std::memory_order_relaxed);
                        s.value = T();
                        s.state.store(Free, std::memory_order_release);
                        ++removed;
                    } else {
                        s.state.store(Ready, std::memory_order_release);
                    }
                    break;
                }
                // Free, being written, or taken for good by a handler.
                if (expected < Ready)
                    break;
                // A handler is reading this slot right now.
                Yield();
            }
        }
        return removed;
    }

    // Signal-safe: calls read(const T&) for each ready slot; slots being
    // written or taken are skipped.
    template <typename Read> void ForEach(Read read) const
    {
        for (const Slot& s : mSlots) {
            int state = s.state.load(std::memory_order_acquire);
            while (state >= Ready) {
                if (s.state.compare_exchange_weak(state, state + 1, std::memory_order_acquire)) {
                    read(static_cast<const T&>(s.value));
                    s.state.fetch_sub(1, std::memory_order_release);
                    break;
                }
            }
        }
    }

    // Signal-safe: takes each ready slot for good (no one removes it after)
    // and calls take(T&) on it. Used on the way out of the process.
    template <typename Take> int TakeAll(Take take)
    {
        int taken = 0;
        for (Slot& s : mSlots) {
            for (int attempt = 0; attempt < 100000; ++attempt) {
                int expected = Ready;
                if (s.state.compare_exchange_strong(expected, Taken, std::memory_order_acquire)) {
                    take(s.value);
                    ++taken;
                    break;
                }
                // Free, being written or taken already: nothing to do. Read
                // by another handler: wait for the short copy to end.
                if (expected < Ready)
                    break;
                Yield();
            }
        }
        return taken;
    }

    int Count() const
    {
        int n = 0;
        for (const Slot& s : mSlots)
            n += s.state.load(std::memory_order_acquire) >= Ready ? 1 : 0;
        return n;
    }

private:
    // Ready + n: ready, with n handlers reading it.
    enum : int { Free = 0, Busy = 1, Taken = 2, Ready = 3 };
    static_assert(std::atomic<int>::is_always_lock_free && std::atomic<const void*>::is_always_lock_free,
                  "read from signal handlers");

    struct Slot
    {
        mutable std::atomic<int> state{Free};
        std::atomic<const void*> key{nullptr};
        T value{};
    };

    static void Yield();

    Slot mSlots[N];
};

void YieldThread();

template <typename T, int N> void SlotTable<T, N>::Yield()
{
    YieldThread();
}

} // namespace VexaSignalSafe
