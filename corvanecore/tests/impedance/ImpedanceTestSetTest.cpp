// The impedance test set: its edge cases on one thread, file sets, and the
// lock modes with a second thread holding the set.
#include "CorvaneException.h"
#include "ImpedanceTestSet.h"
#include "VexaCatalogFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// The values ascend from kA to kC, and the tests expect EnabledPins in that order however the pins
// were listed.
constexpr unsigned int kA = 0x01000001;
constexpr unsigned int kB = 0x01000002;
constexpr unsigned int kC = 0x01000105;

// Members are built in declaration order: the set takes the address of the cache, and the spy
// connects to the set, so both must be declared before what uses them. The spy counts from
// construction, which is why tests clear it after their setup.
class TestSet : public ::testing::Test
{
protected:
    VexaCatalogFixture mCache;
    ImpedanceTestSet mSet{&mCache};
    QSignalSpy mModified{&mSet, &ImpedanceTestSet::Modified};
};

// A thread other than the test's that holds the set until released.
class Holder
{
public:
    // The thread takes the lock itself, because a hold belongs to the thread that called Lock. The
    // constructor returns only once the attempt is over, so Held() is final by then, whether or
    // not the lock was obtained.
    explicit Holder(ImpedanceTestSet* set)
        : mThread([this, set] {
              mHeld = set->Lock(0);
              // Set after mHeld: a constructor that sees mReady also sees the outcome of the lock.
              mReady = true;
              while (!mRelease)
                  std::this_thread::yield();
              // UnLock must run on this thread too; another thread's UnLock is refused and would
              // leave the set held.
              if (mHeld)
                  set->UnLock();
          })
    {
        while (!mReady)
            std::this_thread::yield();
    }
    ~Holder()
    {
        // The flag goes up before the join; the thread spins on it and would otherwise never end.
        mRelease = true;
        mThread.join();
    }
    bool Held() const { return mHeld; }

private:
    std::atomic<bool> mHeld{false};
    std::atomic<bool> mReady{false};
    std::atomic<bool> mRelease{false};
    // Declared last so that the three flags are initialised before the thread starts reading and
    // writing them.
    std::thread mThread;
};

// Wall time of the call in whole milliseconds. The fraction is dropped, so a wait of 99.8 ms reads
// 99; the lower bounds below therefore allow one millisecond less than the timeout.
qint64 Elapsed(const std::function<void()>& call)
{
    QElapsedTimer t;
    t.start();
    call();
    return t.elapsed();
}

} // namespace

TEST_F(TestSet, FreshSet)
{
    EXPECT_TRUE(mSet.EnabledPins().isEmpty());
    EXPECT_EQ(mSet.EnabledTestCount(), 0);
    EXPECT_FALSE(mSet.HasResults(false));
    // With no tests, none lacks a result, so an empty set counts as completed.
    EXPECT_TRUE(mSet.IsCompleted());
    EXPECT_EQ(mSet.Frequency(0), 0);
    EXPECT_EQ(mSet.Current(0), 0);
    EXPECT_FALSE(mSet.IsFromFile());
    mSet.SetFreqOpts({1000, 2000});
    mSet.SetCurrOpts({10});
    EXPECT_EQ(mSet.Frequency(1), 2000);
    // An index outside the options, past the end or negative, reads 0 instead of failing.
    EXPECT_EQ(mSet.Frequency(2), 0);
    EXPECT_EQ(mSet.Frequency(-1), 0);
    EXPECT_EQ(mSet.Current(0), 10);
    EXPECT_EQ(mSet.Current(1), 0);
    // Replacing the option lists does not count as a modification.
    EXPECT_EQ(mModified.count(), 0);
}

TEST_F(TestSet, AddingKeepsExistingTestsAndTakesTheDefaults)
{
    ASSERT_TRUE(mSet.AddTest(kA, 1, 2, 3));
    ASSERT_TRUE(mSet.SetResults(kA, 5000.0f, -30.0f));
    mModified.clear();
    // Refused with and without explicit settings; the checks below show that neither the indexes,
    // the cycles nor the stored result of the first call were touched.
    EXPECT_FALSE(mSet.AddTest(kA, 4, 4, 4));
    EXPECT_FALSE(mSet.AddTest(kA));
    const ImpedanceTest* a = mSet.Test(kA);
    EXPECT_EQ(a->freqIdx, 1);
    EXPECT_EQ(a->currIdx, 2);
    EXPECT_EQ(a->cycles, 3);
    EXPECT_TRUE(a->hasResult);
    EXPECT_EQ(a->magnitude, 5000.0f);
    EXPECT_EQ(mModified.count(), 0);

    // A default set on a set without other tests is kept for later ones.
    ImpedanceTestSet empty(&mCache);
    QSignalSpy emptyModified(&empty, &ImpedanceTestSet::Modified);
    // The setters succeed without any test to change. Only the default moves, so no signal is
    // sent, and the test added afterwards starts with 2, 3 and 7.
    EXPECT_TRUE(empty.SetFrequency(2));
    EXPECT_TRUE(empty.SetCurrent(3));
    EXPECT_TRUE(empty.SetCycleCount(7));
    EXPECT_EQ(emptyModified.count(), 0);
    ASSERT_TRUE(empty.AddTest(kB));
    EXPECT_EQ(empty.Test(kB)->freqIdx, 2);
    EXPECT_EQ(empty.Test(kB)->currIdx, 3);
    EXPECT_EQ(empty.Test(kB)->cycles, 7);
    EXPECT_TRUE(empty.Test(kB)->enabled);
    EXPECT_FALSE(empty.Test(kB)->hasResult);

    // A pin listed twice is added once; existing tests stay.
    EXPECT_EQ(mSet.AddTests({kB, kA, kB, kC}), 2);
    EXPECT_EQ(mSet.EnabledPins(), (QList<unsigned int>{kA, kB, kC}));
    // The explicit 1, 2, 3 given for kA applied to that test alone and did not become the defaults
    // of the set.
    EXPECT_EQ(mSet.Test(kC)->cycles, ImpedanceTestSet::DefaultCycleCount);
    EXPECT_EQ(mSet.AddTests({kA, kB}), 0);
    // One signal for the whole batch of two, and none for the call that added nothing.
    EXPECT_EQ(mModified.count(), 1);
}

TEST_F(TestSet, SettersApplyToEveryTestOrToTheListedOnes)
{
    ASSERT_EQ(mSet.AddTests({kA, kB}), 2);
    mModified.clear();
    EXPECT_TRUE(mSet.SetCycleCount(30));
    EXPECT_EQ(mSet.Test(kA)->cycles, 30);
    EXPECT_EQ(mSet.Test(kB)->cycles, 30);
    EXPECT_EQ(mModified.count(), 1);

    // A listed pin without a test is left alone; an empty list does nothing.
    EXPECT_TRUE(mSet.SetFrequency({kB, kC}, 4));
    EXPECT_EQ(mSet.Test(kA)->freqIdx, 0);
    EXPECT_EQ(mSet.Test(kB)->freqIdx, 4);
    EXPECT_FALSE(mSet.ContainsTest(kC));
    // An empty list is a success without effect: the count stays at 2, one for the cycle count and
    // one for the frequency of kB.
    EXPECT_TRUE(mSet.SetCurrent(QList<unsigned int>(), 9));
    EXPECT_EQ(mModified.count(), 2);
}

TEST_F(TestSet, SetTestsAndSetEnabledTests)
{
    ASSERT_EQ(mSet.AddTests({kA, kB, kC}), 3);
    ASSERT_TRUE(mSet.SetResults(kB, 1.0f, 2.0f));
    mModified.clear();

    // Every listed pin has a test: the others go, nothing is added.
    EXPECT_EQ(mSet.SetTests({kB, kC}), 0);
    EXPECT_EQ(mModified.count(), 1);
    EXPECT_FALSE(mSet.ContainsTest(kA));
    EXPECT_TRUE(mSet.Test(kB)->hasResult);
    // The same pins in another order are no change, hence no second signal.
    EXPECT_EQ(mSet.SetTests({kC, kB}), 0);
    EXPECT_EQ(mModified.count(), 1);
    // kA is new again and counted once despite being listed twice, kB stays, and kC goes because
    // it is not listed.
    EXPECT_EQ(mSet.SetTests({kA, kB, kA}, 1, 1, 1), 1);
    EXPECT_EQ(mSet.EnabledPins(), (QList<unsigned int>{kA, kB}));
    EXPECT_EQ(mModified.count(), 2);

    // Enabling: unknown pins ignored; an empty list disables every test.
    EXPECT_EQ(mSet.SetEnabledTests({kB, kC}), 1);
    EXPECT_EQ(mSet.EnabledPins(), QList<unsigned int>{kB});
    EXPECT_EQ(mSet.SetEnabledTests({}), 1);
    EXPECT_EQ(mSet.EnabledTestCount(), 0);
    EXPECT_EQ(mModified.count(), 4);
    EXPECT_EQ(mSet.SetEnabledTests({}), 0);
    EXPECT_EQ(mSet.SetEnabledTests({kA, kB}), 2);
    EXPECT_EQ(mSet.SetEnabledTests({kA, kB}), 0);
    // Three of the five enabling calls changed something and signalled once each, on top of the 2
    // from before.
    EXPECT_EQ(mModified.count(), 5);
}

TEST_F(TestSet, ResultsAndRemoval)
{
    // Both calls succeed on an empty set and signal even though there was nothing to remove or
    // clear.
    EXPECT_TRUE(mSet.RemoveAllTests());
    EXPECT_TRUE(mSet.ClearResults());
    EXPECT_EQ(mModified.count(), 2);
    mModified.clear();

    ASSERT_TRUE(mSet.AddTest(kA));
    ASSERT_TRUE(mSet.AddTest(kB));
    EXPECT_FALSE(mSet.SetResults(kC, 1.0f, 1.0f));
    // The two signals are those of the added tests; the result refused for an unknown pin sent
    // none.
    EXPECT_EQ(mModified.count(), 2);
    EXPECT_FALSE(mSet.HasResults(false));
    ASSERT_TRUE(mSet.SetResults(kA, 52345.0f, -42.6f));
    EXPECT_TRUE(mSet.HasResults(false));
    EXPECT_TRUE(mSet.HasResults(true));
    EXPECT_TRUE(mSet.Test(kA)->hasResult);
    EXPECT_FALSE(mSet.IsCompleted());
    // Disabled tests count too.
    ASSERT_EQ(mSet.SetEnabledTests({kA}), 1);
    EXPECT_FALSE(mSet.IsCompleted());
    ASSERT_TRUE(mSet.SetResults(kB, 1.0f, 0.0f));
    EXPECT_TRUE(mSet.IsCompleted());

    EXPECT_TRUE(mSet.ClearResults());
    EXPECT_FALSE(mSet.Test(kA)->hasResult);
    // Clearing resets the values along with the flag, so an old magnitude cannot be read from a
    // test without a result.
    EXPECT_EQ(mSet.Test(kA)->magnitude, 0.0f);
    EXPECT_EQ(mSet.Test(kA)->phase, 0.0f);
    EXPECT_FALSE(mSet.HasResults(false));

    EXPECT_TRUE(mSet.RemoveTest(kA));
    EXPECT_FALSE(mSet.RemoveTest(kA));
    EXPECT_EQ(mSet.Test(kA), nullptr);
    EXPECT_TRUE(mSet.RemoveAllTests());
    EXPECT_EQ(mSet.EnabledTestCount(), 0);
}

TEST_F(TestSet, FileSetRefusesChangesButKeepsNewDefaults)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    ASSERT_EQ(mSet.AddTests({kA, kB}), 2);
    EXPECT_FALSE(mSet.Load(file.fileName() + QStringLiteral(".missing")));
    EXPECT_FALSE(mSet.IsFromFile());
    // Loading succeeds on an existing empty file and marks the set as a file set. The tests added
    // earlier stay in place, as the pin list further down shows.
    ASSERT_TRUE(mSet.Load(file.fileName()));
    EXPECT_TRUE(mSet.IsFromFile());
    mModified.clear();

    // The call reports failure and leaves the tests alone, but 30 is still stored as the default.
    // A copy makes that visible: it is not a file set, so it accepts kC and gives it 30 cycles.
    EXPECT_FALSE(mSet.SetCycleCount(30));
    EXPECT_EQ(mSet.Test(kA)->cycles, ImpedanceTestSet::DefaultCycleCount);
    ImpedanceTestSet copy(&mSet);
    EXPECT_FALSE(copy.IsFromFile());
    ASSERT_TRUE(copy.AddTest(kC));
    EXPECT_EQ(copy.Test(kC)->cycles, 30);

    EXPECT_FALSE(mSet.AddTest(kC));
    // The calls that return a count answer a refusal with 0, the same value as for nothing to do.
    EXPECT_EQ(mSet.AddTests({kC}), 0);
    EXPECT_EQ(mSet.SetTests({kC}), 0);
    EXPECT_EQ(mSet.SetEnabledTests({}), 0);
    EXPECT_FALSE(mSet.SetFrequency({kA}, 1));
    // An empty list succeeds even here, since no test would be changed.
    EXPECT_TRUE(mSet.SetFrequency(QList<unsigned int>(), 1));
    EXPECT_FALSE(mSet.RemoveTest(kA));
    EXPECT_FALSE(mSet.RemoveAllTests());
    EXPECT_FALSE(mSet.SetResults(kA, 1.0f, 1.0f));
    EXPECT_FALSE(mSet.ClearResults());
    EXPECT_FALSE(mSet.HasResults(true));
    EXPECT_EQ(mSet.EnabledPins(), (QList<unsigned int>{kA, kB}));
    EXPECT_EQ(mModified.count(), 0);

    // Nothing is written or read: Save only says whether the path is free.
    EXPECT_FALSE(mSet.Save(file.fileName()));
    EXPECT_TRUE(mSet.Save(file.fileName() + QStringLiteral(".new")));
    EXPECT_FALSE(QFileInfo::exists(file.fileName() + QStringLiteral(".new")));
}

TEST(TestSetConstruction, RefusesFilesAndNull)
{
    VexaCatalogFixture cache;
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("none.txt"));
    try {
        ImpedanceTestSet set(&cache, missing);
        // FAIL returns from the test, so the later cases run only if this constructor throws.
        FAIL() << "a missing file was taken";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("File [%1] does not exist.").arg(missing)});
    }
    QTemporaryFile file;
    // Opening creates the file on disk and gives it a name; this case needs a path that exists,
    // unlike the one above.
    ASSERT_TRUE(file.open());
    try {
        ImpedanceTestSet set(&cache, file.fileName());
        FAIL() << "a results file was read";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("Impedance results file [%1] is not formatted correctly.")
                                                .arg(file.fileName())});
    }
    try {
        // The cast picks the copying constructor; a bare nullptr would also fit the one that takes
        // a cache.
        ImpedanceTestSet set(static_cast<const ImpedanceTestSet*>(nullptr));
        FAIL() << "null was copied";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("ImpedanceTestSet arg was NULL!")});
        EXPECT_EQ(e.Location(), QStringLiteral("ImpedanceTestSet::ImpedanceTestSet(const ImpedanceTestSet *)"));
    }
}

TEST(TestSetConstruction, CopyTakesDefaultsAndSettingsOnly)
{
    VexaCatalogFixture cache;
    QObject parent;
    // The parent and the settings map are given here so that the copy can be checked for both.
    ImpedanceTestSet set(&cache, QString(), &parent, QVariantMap{{QStringLiteral("k"), 1}});
    set.SetFreqOpts({1000});
    ASSERT_TRUE(set.SetFrequency(1));
    ASSERT_TRUE(set.SetCurrent(2));
    ASSERT_TRUE(set.AddTest(kA));
    ImpedanceTestSet copy(&set);
    EXPECT_EQ(copy.parent(), &parent);
    EXPECT_EQ(copy.Settings(), set.Settings());
    // The option lists are not copied: index 0 reads 1000 in the source but 0 in the copy. The
    // default indexes 1 and 2 are, as kB shows below.
    EXPECT_EQ(copy.Frequency(0), 0);
    EXPECT_FALSE(copy.ContainsTest(kA));
    ASSERT_TRUE(copy.AddTest(kB));
    EXPECT_EQ(copy.Test(kB)->freqIdx, 1);
    EXPECT_EQ(copy.Test(kB)->currIdx, 2);
    // A QObject deletes its remaining children when destroyed, and both sets live on the stack.
    // Once detached, neither depends on the order of destruction.
    copy.setParent(nullptr);
    set.setParent(nullptr);
}

// ---------------------------------------------------------------------------
// Two threads

TEST_F(TestSet, LockIsHeldByOneThreadAndDoesNotNest)
{
    ASSERT_TRUE(mSet.AddTest(kA));
    ASSERT_TRUE(mSet.Lock(100));
    EXPECT_TRUE(mSet.CallingThreadHasLock());
    bool again = true;
    // A second Lock by the owner waits out its full timeout and fails instead of nesting, so code
    // holding the set must not lock it again.
    const qint64 nested = Elapsed([&] { again = mSet.Lock(100); });
    EXPECT_FALSE(again);
    EXPECT_GE(nested, 99);

    // Another thread: Lock(0) is refused without waiting, UnLock changes nothing.
    bool otherLock = true;
    bool otherUnlock = true;
    bool otherHasLock = true;
    qint64 otherLockMs = 0;
    std::thread other([&] {
        otherLockMs = Elapsed([&] { otherLock = mSet.Lock(0); });
        otherUnlock = mSet.UnLock();
        otherHasLock = mSet.CallingThreadHasLock();
    });
    other.join();
    EXPECT_FALSE(otherLock);
    // Compared with the measured nested wait of about 100 ms rather than a fixed limit, which
    // tolerates a slow machine.
    EXPECT_LT(otherLockMs, nested);
    EXPECT_FALSE(otherUnlock);
    EXPECT_FALSE(otherHasLock);
    // The other thread's UnLock must not have taken the hold away from its owner.
    EXPECT_TRUE(mSet.CallingThreadHasLock());

    // The owner's own queries run without the mutex; the try-mode ones do
    // not honour it, and HasResults(true) reads at once.
    EXPECT_EQ(mSet.EnabledTestCount(), 1);
    EXPECT_NE(mSet.Test(kA), nullptr);
    ASSERT_TRUE(mSet.SetResults(kA, 2000.0f, -10.0f));
    EXPECT_TRUE(mSet.HasResults(true));
    QString table = QStringLiteral("x");
    // ToString tries the mutex even for the owner and gives up with an empty text after TryLockMs.
    // Starting from "x" proves that the result was assigned.
    const qint64 tableMs = Elapsed([&] { table = mSet.ToString({kA}, nullptr, " ", "\n", "#"); });
    EXPECT_TRUE(table.isEmpty());
    EXPECT_GE(tableMs, ImpedanceTestSet::TryLockMs - 1);
    // Adding is refused to the owner as well, whereas SetResults above succeeded under the same
    // hold.
    EXPECT_FALSE(mSet.AddTest(kB));

    EXPECT_TRUE(mSet.UnLock());
    // The first call gave up the hold, so the second has nothing to release.
    EXPECT_FALSE(mSet.UnLock());
    EXPECT_FALSE(mSet.CallingThreadHasLock());
    EXPECT_FALSE(mSet.ToString({kA}, nullptr, " ", "\n", "#").isEmpty());
}

TEST_F(TestSet, AnotherThreadsHoldRefusesEveryCallAfterItsTry)
{
    ASSERT_TRUE(mSet.AddTests({kA, kB}));
    Holder holder(&mSet);
    // Without a real hold the calls below would simply succeed, so the test stops here.
    ASSERT_TRUE(holder.Held());

    struct Refusal
    {
        const char* name;
        // Returns true when the call gave its refusal value, which differs by method: -1, an empty
        // list or text, null or false.
        std::function<bool()> refused;
    };
    // kA has a test, so most of these calls would answer otherwise on a free set. HasResults and
    // IsCompleted would be false anyway, as no result is stored; for them the elapsed time shows
    // that they waited. Lock uses its own timeout, which must not fall below the shared bound
    // checked in the loop.
    const QList<Refusal> calls = {
        {"EnabledTestCount", [&] { return mSet.EnabledTestCount() == -1; }},
        {"EnabledPins", [&] { return mSet.EnabledPins().isEmpty(); }},
        {"Test", [&] { return mSet.Test(kA) == nullptr; }},
        {"ContainsTest", [&] { return !mSet.ContainsTest(kA); }},
        {"HasResults", [&] { return !mSet.HasResults(false); }},
        {"IsCompleted", [&] { return !mSet.IsCompleted(); }},
        {"AddTest", [&] { return !mSet.AddTest(kC); }},
        {"SetCycleCount", [&] { return !mSet.SetCycleCount(3); }},
        {"ToString", [&] { return mSet.ToString({kA}, nullptr, " ", "\n", "#").isEmpty(); }},
        {"Lock", [&] { return !mSet.Lock(30); }},
    };
    for (const Refusal& call : calls) {
        bool refused = false;
        const qint64 ms = Elapsed([&] { refused = call.refused(); });
        EXPECT_TRUE(refused) << call.name;
        EXPECT_GE(ms, ImpedanceTestSet::TryLockMs - 1) << call.name;
    }
    // The failed Lock(30) must not leave this thread registered as the owner.
    EXPECT_FALSE(mSet.CallingThreadHasLock());
}

// With true, HasResults waits for the mutex as long as it takes; with false it gives up after its
// try, as the test above shows.
TEST_F(TestSet, HasResultsWaitsUntilTheHolderLeaves)
{
    ASSERT_TRUE(mSet.AddTest(kA));
    // Stored before the other thread takes the set, so that a true answer can only come from a
    // completed read.
    ASSERT_TRUE(mSet.SetResults(kA, 1.0f, 1.0f));
    std::atomic<bool> release{false};
    std::atomic<bool> held{false};
    std::thread holder([&] {
        held = mSet.Lock(0);
        while (!release)
            std::this_thread::yield();
        // The hold lasts another 100 ms after the release flag, so that HasResults begins its wait
        // while the set is still locked.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        mSet.UnLock();
    });
    while (!held)
        std::this_thread::yield();
    release = true;
    bool has = false;
    const qint64 ms = Elapsed([&] { has = mSet.HasResults(true); });
    holder.join();
    EXPECT_TRUE(has);
    // Half of the 100 ms, as this thread may start its clock late: a start 30 ms after the release
    // still leaves about 70 ms of waiting.
    EXPECT_GE(ms, 50);
}
