// Creating and attaching segments, and the registry that detaches them at
// exit and from the crash handler. Real shared memory, in one process.
#include "VexaCache.h"
#include "VexaCacheProxy.h"
#include "VexaEntityCtlgsSHMEM.h"
#include "VexaEntityQSharedMems.h"
#include "VexaShmemSignalTable.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {

// Exercises the life of a segment within one process: creating, attaching, detaching, and the
// release made on a crash. Every segment made through VexaCache enters both the locked registry
// and the signal handler's table, and the fixture demands that both are empty before and after
// each test. The tests use fresh UUID keys, so they do not meet segments of other runs. The crash
// path is called as a plain function, without raising a signal, and its log is read back from a
// temporary file. The last test stands apart from the fixture and lowers a kernel limit inside a
// private IPC namespace.
QString NewKey()
{
    return QUuid::createUuid().toString() + QStringLiteral("CorvaneShMemMasterCatalog");
}

// Compares the pointer without following it. It takes the registry mutex, so a caller that already
// holds the mutex would deadlock.
bool Registered(QSharedMemory* s)
{
    const std::lock_guard<std::mutex> lock(VexaCache::ShmemRegistryMUTEX);
    return VexaCache::ShmemRegistry.contains(s);
}

// Reads back what the crash path wrote to its log stream.
class CrashLog
{
public:
    CrashLog() : mPath(mDir.filePath(QStringLiteral("crash.log")).toStdString()), mOut(mPath) {}
    std::ofstream* Stream() { return &mOut; }
    std::string Text()
    {
        // The text is read through a second stream, which sees only what has reached the file.
        mOut.flush();
        std::ifstream in(mPath);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    // The order of these members matters: the path is built from the directory and the stream
    // opens the path. On destruction the stream closes before the directory is removed.
    QTemporaryDir mDir;
    std::string mPath;
    std::ofstream mOut;
};

class VexaShmemRegistry : public ::testing::Test
{
protected:
    // The signal handler's copy follows the registry in every case.
    void SetUp() override
    {
        // A fatal failure here skips the test body, so entries left by an earlier test are not
        // mistaken for this one's.
        ASSERT_TRUE(VexaCache::ShmemRegistry.isEmpty());
        ASSERT_EQ(VexaShmemSignalTable::Count(), 0);
    }
    // Runs after the body's locals are gone, so segments held by a unique_ptr there have already
    // been deleted.
    void TearDown() override
    {
        EXPECT_TRUE(VexaCache::ShmemRegistry.isEmpty());
        EXPECT_EQ(VexaShmemSignalTable::Count(), 0);
    }
};

TEST_F(VexaShmemRegistry, CreateZeroesAndRegisters)
{
    const QString key = NewKey();
    std::unique_ptr<QSharedMemory> s(VexaCache::CreateShmem(key, 5000, QSharedMemory::ReadWrite));
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->isAttached());
    // The system may give more than was asked for, so only the first 5000 bytes are examined.
    EXPECT_GE(s->size(), 5000);
    const auto* bytes = static_cast<const unsigned char*>(s->constData());
    EXPECT_TRUE(std::all_of(bytes, bytes + 5000, [](unsigned char b) { return b == 0; }));
    EXPECT_TRUE(Registered(s.get()));
    // Dirties the segment so that getting the old one back under the same key would show as bytes
    // of 0xAB.
    std::memset(s->data(), 0xAB, 5000);
    VexaCache::DetachShmem(s.get());
    // Detaching takes the handle out of the registry but does not delete it; the unique_ptr still
    // owns the object.
    EXPECT_FALSE(Registered(s.get()));
    EXPECT_FALSE(s->isAttached());

    // The same key again, after the last holder let go: a new segment, not
    // the written one.
    std::unique_ptr<QSharedMemory> again(VexaCache::CreateShmem(key, 5000, QSharedMemory::ReadWrite));
    ASSERT_TRUE(again);
    bytes = static_cast<const unsigned char*>(again->constData());
    EXPECT_TRUE(std::all_of(bytes, bytes + 5000, [](unsigned char b) { return b == 0; }));
    VexaCache::DetachShmem(again.get());
}

TEST_F(VexaShmemRegistry, CreatingAnExistingKeyFailsAndLeavesItAlone)
{
    const QString key = NewKey();
    std::unique_ptr<QSharedMemory> first(VexaCache::CreateShmem(key, 64, QSharedMemory::ReadWrite));
    ASSERT_TRUE(first);
    // A marker that would be lost if the second, failing call cleared the existing segment.
    static_cast<char*>(first->data())[10] = 'x';
    QSharedMemory::SharedMemoryError error = QSharedMemory::NoError;
    // Starts out filled to show that a failure replaces the caller's text.
    QString text = QStringLiteral("earlier text");
    EXPECT_EQ(VexaCache::CreateShmem(key, 64, QSharedMemory::ReadWrite, &error, &text), nullptr);
    EXPECT_EQ(error, QSharedMemory::AlreadyExists);
    EXPECT_EQ(text, QStringLiteral("Shared Memory Segment Already Exists"));
    EXPECT_EQ(static_cast<char*>(first->data())[10], 'x');
    VexaCache::DetachShmem(first.get());
}

// QSharedMemory takes an int: sizes of 2 GiB and more are refused before
// anything is made, rather than cut to a small segment and overrun.
TEST_F(VexaShmemRegistry, SegmentsOfTwoGiBOrMoreAreRefused)
{
    // The first is one more than the largest int. Cut to 32 bits, the second would become -1 and
    // the third 4096, a size that would otherwise be accepted.
    const unsigned long sizes[] = {0x80000000ul, 0xFFFFFFFFul, 0x100001000ul};
    for (unsigned long size : sizes) {
        const QString key = NewKey();
        QSharedMemory::SharedMemoryError error = QSharedMemory::NoError;
        QString text;
        EXPECT_EQ(VexaCache::CreateShmem(key, size, QSharedMemory::ReadWrite, &error, &text), nullptr) << size;
        EXPECT_EQ(error, QSharedMemory::InvalidSize) << size;
        EXPECT_EQ(text, QStringLiteral("Size [%1] bytes is larger than a segment can be [2147483647 bytes]").arg(size));
        // Attaching by the same key shows that the refused call left no segment behind.
        QSharedMemory probe(key);
        EXPECT_FALSE(probe.attach(QSharedMemory::ReadOnly)) << size;
    }
}

TEST_F(VexaShmemRegistry, AttachToAMissingSegment)
{
    QSharedMemory::SharedMemoryError error = QSharedMemory::NoError;
    QString text;
    EXPECT_EQ(VexaCache::AttachToShmem(NewKey(), QSharedMemory::ReadOnly, &error, &text), nullptr);
    EXPECT_EQ(error, QSharedMemory::NotFound);
    EXPECT_FALSE(text.isEmpty());
}

TEST_F(VexaShmemRegistry, AttachReadOnlySeesTheBytes)
{
    const QString key = NewKey();
    std::unique_ptr<QSharedMemory> made(VexaCache::CreateShmem(key, 128, QSharedMemory::ReadWrite));
    ASSERT_TRUE(made);
    std::memcpy(made->data(), "vexa", 4);
    // Two handles of one process on the same segment: each has its own registry entry and must be
    // detached by itself.
    std::unique_ptr<QSharedMemory> seen(VexaCache::AttachToShmem(key, QSharedMemory::ReadOnly));
    ASSERT_TRUE(seen);
    EXPECT_EQ(std::memcmp(seen->constData(), "vexa", 4), 0);
    EXPECT_TRUE(Registered(seen.get()));
    VexaCache::DetachShmem(seen.get());
    VexaCache::DetachShmem(made.get());
}

// A segment deleted without going through the registry leaves no entry
// behind for the crash path to touch.
TEST_F(VexaShmemRegistry, DeletedSegmentLeavesTheRegistry)
{
    QSharedMemory* s = VexaCache::CreateShmem(NewKey(), 64, QSharedMemory::ReadWrite);
    ASSERT_TRUE(s);
    ASSERT_TRUE(Registered(s));
    // Deliberately skips DetachShmem: destroying the object must be enough to remove the entry.
    delete s;
    EXPECT_TRUE(VexaCache::ShmemRegistry.isEmpty());
}

// The holder owns the QSharedMemory objects and releases them when destroyed. The catalog object
// is given a bare address inside one of them, which must not be used after the reset below.
TEST_F(VexaShmemRegistry, HoldersDetachAndDeleteTheirSegments)
{
    auto mems = std::make_unique<VexaEntityQSharedMems>();
    VexaEntityCtlgsSHMEM ctlgs;
    for (int i = 0; i < VexaEntityQSharedMems::Size; ++i) {
        EXPECT_EQ((*mems)[i], nullptr);
        EXPECT_EQ(ctlgs.Get(i), nullptr);
    }
    // The accessors return references, so assigning to them hands the segment over to the holder.
    mems->Proc() = VexaCache::CreateShmem(NewKey(), 2312, QSharedMemory::ReadWrite);
    mems->Module(3) = VexaCache::CreateShmem(NewKey(), 64, QSharedMemory::ReadWrite);
    ASSERT_TRUE(mems->Proc() && mems->Module(3));
    ctlgs.Set(0, static_cast<unsigned char*>(mems->Proc()->data()));
    // Set with index 0 and Proc() must refer to the same slot.
    EXPECT_EQ(reinterpret_cast<void*>(ctlgs.Proc()), mems->Proc()->data());
    EXPECT_EQ(VexaCache::ShmemRegistry.size(), 2);
    mems.reset();
    EXPECT_TRUE(VexaCache::ShmemRegistry.isEmpty());
}

TEST_F(VexaShmemRegistry, CrashPathWithNothingRegistered)
{
    CrashLog log;
    VexaCache::DetachAllRegisteredSharedMemory(false, log.Stream());
    EXPECT_EQ(log.Text(), "No Shared Memory Segments to Release\n");
    // A null log is accepted: the call then reports nothing.
    VexaCache::DetachAllRegisteredSharedMemory(false, nullptr);
}

TEST_F(VexaShmemRegistry, CrashPathDetachesEverySegmentAndStaysLocked)
{
    std::unique_ptr<QSharedMemory> a(VexaCache::CreateShmem(NewKey(), 64, QSharedMemory::ReadWrite));
    std::unique_ptr<QSharedMemory> b(VexaCache::CreateShmem(NewKey(), 64, QSharedMemory::ReadWrite));
    ASSERT_TRUE(a && b);
    CrashLog log;
    // Called directly with the signal number; no signal is raised. It returns with the registry
    // mutex held by this thread.
    VexaCore_HandleSigFromOS(11, log.Stream());

    // The registry stays locked: no other thread gets in.
    std::atomic<bool> gotIn{true};
    // The attempt needs another thread, because trying a std::mutex that the calling thread
    // already holds is undefined.
    std::unique_ptr<QThread> other(QThread::create([&] {
        gotIn = VexaCache::TryLockRegistry(50);
        if (gotIn)
            VexaCache::ShmemRegistryMUTEX.unlock();
    }));
    other->start();
    ASSERT_TRUE(other->wait(5000));
    EXPECT_FALSE(gotIn);
    EXPECT_TRUE(VexaCache::ShmemRegistry.isEmpty());
    // Must happen on this thread, which holds the lock. Left locked, the next use of the registry
    // would wait forever.
    VexaCache::ShmemRegistryMUTEX.unlock();

    EXPECT_FALSE(a->isAttached());
    EXPECT_FALSE(b->isAttached());
    // The log lists the blocks in ascending order of the handles' addresses, which need not be the
    // order of creation.
    const QString first = qMin(a.get(), b.get())->key(), second = qMax(a.get(), b.get())->key();
    const std::string expected = "Releasing Shared Memory Blocks\n" + std::string(33, '-') +
                                 "\n  Block [" + first.toStdString() + "]\n  Block [" +
                                 second.toStdString() + "]\n";
    EXPECT_EQ(log.Text(), expected);
}

// The crash path must not hang on a registry that another thread holds (or
// that the crashing thread itself held).
TEST_F(VexaShmemRegistry, CrashPathNeverBlocks)
{
    std::unique_ptr<QSharedMemory> a(VexaCache::CreateShmem(NewKey(), 64, QSharedMemory::ReadWrite));
    ASSERT_TRUE(a);
    std::atomic<bool> holding{false}, release{false};
    std::unique_ptr<QThread> holder(QThread::create([&] {
        VexaCache::ShmemRegistryMUTEX.lock();
        holding = true;
        QElapsedTimer t;
        t.start();
        // The limit of 10 seconds lets the holder finish even if the test leaves without setting
        // release.
        while (!release && t.elapsed() < 10000)
            QThread::msleep(1);
        VexaCache::ShmemRegistryMUTEX.unlock();
    }));
    holder->start();
    QElapsedTimer wait;
    wait.start();
    // The crash path may run only once the other thread really has the lock; otherwise it would
    // find the registry free.
    while (!holding && wait.elapsed() < 5000)
        QThread::msleep(1);
    ASSERT_TRUE(holding);

    CrashLog log;
    QElapsedTimer t;
    t.start();
    VexaCore_HandleSigFromOS(6, log.Stream());
    EXPECT_LT(t.elapsed(), 2000);
    // With the registry busy the path gives up and says so, instead of touching entries that
    // another thread may be changing.
    EXPECT_EQ(log.Text(), "Shared memory registry busy: segments left attached\n");
    release = true;
    // The holder unlocks before it ends, so the detach below can take the mutex.
    ASSERT_TRUE(holder->wait(5000));
    VexaCache::DetachShmem(a.get());
}

TEST_F(VexaShmemRegistry, ProxyDiscardsItselfWhenItsSegmentGoes)
{
    QSharedMemory* s = VexaCache::CreateShmem(NewKey(), 64, QSharedMemory::ReadWrite);
    ASSERT_TRUE(s);
    // After the crash path the entry is gone but the watcher still listens;
    // deleting the segment then frees it (LeakSanitizer checks).
    VexaCache::DetachAllRegisteredSharedMemory(false, nullptr);
    EXPECT_TRUE(VexaCache::ShmemRegistry.isEmpty());
    delete s;
}

namespace {

// Finds the system's id for a segment by rebuilding the System V key from its key file, as
// QSharedMemory does. Size 0 and no flags mean look up only: a missing segment gives -1 and
// nothing is created.
int SegmentId(const QSharedMemory& s)
{
    return shmget(ftok(QFile::encodeName(s.nativeKey()).constData(), 'Q'), 0, 0);
}

// IPC_STAT fails for an id that has been removed, which serves as the test for existence.
bool SegmentExists(int id)
{
    struct shmid_ds ds;
    return shmctl(id, IPC_STAT, &ds) == 0;
}

} // namespace

// The release a signal handler makes: every registered handle detached, a
// segment removed (with its key file) once no one is attached any more, a
// segment still attached elsewhere left in place; each only once.
TEST_F(VexaShmemRegistry, SignalSafeReleaseRemovesWhatNoOneHolds)
{
    std::unique_ptr<QSharedMemory> made(VexaCache::CreateShmem(NewKey(), 64, QSharedMemory::ReadWrite));
    ASSERT_TRUE(made);
    std::unique_ptr<QSharedMemory> seen(VexaCache::AttachToShmem(made->key(), QSharedMemory::ReadOnly));
    std::unique_ptr<QSharedMemory> kept(VexaCache::CreateShmem(NewKey(), 64, QSharedMemory::ReadWrite));
    ASSERT_TRUE(seen && kept);
    // Another holder outside the registry, as another process would be.
    QSharedMemory outside(kept->key());
    ASSERT_TRUE(outside.attach(QSharedMemory::ReadOnly));
    // Three handles on two segments. The outside handle was attached without VexaCache, so it is
    // not counted.
    EXPECT_EQ(VexaShmemSignalTable::Count(), 3);
    // Taken before the release, because removing the key file makes the lookup through ftok
    // impossible afterwards.
    const int madeId = SegmentId(*made), keptId = SegmentId(*kept);
    ASSERT_TRUE(SegmentExists(madeId) && SegmentExists(keptId));

    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("crash.log")));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(VexaShmemSignalTable::ReleaseAll(fd), 3);
    // A second call finds nothing left to release, returns 0 and adds one line to the log.
    EXPECT_EQ(VexaShmemSignalTable::ReleaseAll(fd), 0);
    ::close(fd);

    // Both handles on this segment were in the table, so the release dropped its last attachment.
    EXPECT_FALSE(SegmentExists(madeId));
    EXPECT_FALSE(QFile::exists(made->nativeKey()));
    ASSERT_TRUE(SegmentExists(keptId));
    struct shmid_ds ds;
    ASSERT_EQ(shmctl(keptId, IPC_STAT, &ds), 0);
    // The remaining attachment is the outside handle; that of kept is gone.
    EXPECT_EQ(ds.shm_nattch, 1u);

    QFile log(QString::fromLocal8Bit(path));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    // Two heading lines, three blocks, the line of the second call and the empty piece after the
    // last line break make 7.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines.takeFirst(), QStringLiteral("Releasing Shared Memory Blocks"));
    EXPECT_EQ(lines.takeFirst(), QString(33, QLatin1Char('-')));
    EXPECT_EQ(lines.takeLast(), QString());
    EXPECT_EQ(lines.takeLast(), QStringLiteral("No Shared Memory Segments to Release"));
    // Sorted on both sides, since the order in which the table is released is not part of the
    // check.
    lines.sort();
    // One line per handle, not per segment, so this key appears twice.
    QStringList blocks{QStringLiteral("  Block [%1]").arg(made->key()), QStringLiteral("  Block [%1]").arg(made->key()),
                       QStringLiteral("  Block [%1]").arg(kept->key())};
    blocks.sort();
    EXPECT_EQ(lines, blocks);

    // The handles think themselves attached; detaching them is harmless.
    VexaCache::DetachShmem(seen.get());
    VexaCache::DetachShmem(made.get());
    VexaCache::DetachShmem(kept.get());
}

// Only where this test has an IPC namespace of its own (not its parent's):
// there the segment count limit can be lowered so the diagnostic runs out
// quickly without touching the machine's.
TEST(VexaShmemDiagnostic, TestShmemFindsTheSegmentLimit)
{
    // Returns a link's target, or an empty string if it cannot be read. readlink adds no
    // terminator, so the returned length sets the end of the string.
    const auto link = [](const char* path) {
        char buf[128] = {};
        const ssize_t n = readlink(path, buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    };
    const std::string parent = "/proc/" + std::to_string(getppid()) + "/ns/ipc";
    const std::string self = link("/proc/self/ns/ipc"), outside = link(parent.c_str());
    // An unreadable link counts as a shared namespace: in doubt the limit is left alone.
    if (self.empty() || outside.empty() || self == outside)
        GTEST_SKIP() << "no private IPC namespace";
    // Opening for both reading and writing also finds out whether the limit may be changed.
    QFile limit(QStringLiteral("/proc/sys/kernel/shmmni"));
    if (!limit.open(QIODevice::ReadWrite))
        GTEST_SKIP() << "segment limit not writable here";
    const QByteArray old = limit.readAll();
    // Reading has moved the position to the end.
    limit.seek(0);
    ASSERT_GT(limit.write("4\n"), 0);
    // QFile buffers what is written; closing passes it to the kernel before the diagnostic starts.
    limit.close();

    const QMap<int, float> result = VexaCache::TestShmem();

    // The old limit goes back before the results are checked, so a failed assertion below cannot
    // leave it at 4.
    ASSERT_TRUE(limit.open(QIODevice::WriteOnly));
    limit.write(old);
    limit.close();
    ASSERT_EQ(result.size(), 5);
    // With a limit of 4, each size must reach four segments: 10000 gives 40000. That works only if
    // the segments of one size are released before the next is tried. All these products are exact
    // in a float, so equality is a fair comparison.
    for (int size : {10000, 100000, 1000000, 10000000, 100000000})
        EXPECT_EQ(result.value(size), float(size) * 4) << size;
}

} // namespace
