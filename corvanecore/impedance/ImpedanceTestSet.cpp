/*
 * Changes to the records go through one pattern: refuse a file set, take a Hold, edit mTests,
 * release, then emit Modified(). The release comes before the signal because mMutex is not
 * recursive, and a directly connected slot may call straight back into the set. AddTestUnProtected
 * is the bare insertion step inside that pattern and relies on its caller for the rest. Lock()
 * keeps mMutex between calls and names its thread in mLockOwner, which Hold reads to decide
 * whether a call passes, is refused or must try the mutex.
 */
#include "ImpedanceTestSet.h"
#include "ImpedanceTestSetHold.h"

#include "CorvaneException.h"
#include "VexaLogger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>
#include <QThread>

namespace {

const QString kPathCtorPlace =
    QStringLiteral("ImpedanceTestSet::ImpedanceTestSet(VexaCache *, QString, QObject *, QMap<QString, QVariant>)");
const QString kCopyCtorPlace = QStringLiteral("ImpedanceTestSet::ImpedanceTestSet(const ImpedanceTestSet *)");

QString Tr(const char* text)
{
    // A free function has no tr() of its own, so the translation context is spelled out.
    return QCoreApplication::translate("ImpedanceTestSet", text);
}

} // namespace

ImpedanceTestSet::ImpedanceTestSet(VexaCache* cache, QString filePath, QObject* parent, QVariantMap settings)
    : CorvaneObject(cache, parent, settings)
{
    if (filePath.isEmpty())
        return;
    // Both branches end in the throw below; the file check only picks the wording.
    const QString message = QFileInfo::exists(filePath)
                                ? Tr("Impedance results file [%1] is not formatted correctly.").arg(filePath)
                                : Tr("File [%1] does not exist.").arg(filePath);
    Log(VexaLogger::LOG_ERROR, message, kPathCtorPlace);
    throw CorvaneException(message, kPathCtorPlace);
}

ImpedanceTestSet::ImpedanceTestSet(const ImpedanceTestSet* other)
    // Arguments are evaluated in no set order: each checks the pointer.
    : CorvaneObject(NonNull(other)->Cache(), NonNull(other)->parent(), NonNull(other)->Settings()),
      mFreqIdx(other->mFreqIdx.load()),
      mCurrIdx(other->mCurrIdx.load()),
      mCycleCount(other->mCycleCount.load())
{
}

// Runs in the copy constructor's initializer list, before the base class exists, so it is static
// and logs through the static logger call.
const ImpedanceTestSet* ImpedanceTestSet::NonNull(const ImpedanceTestSet* other)
{
    if (!other) {
        const QString message = Tr("ImpedanceTestSet arg was NULL!");
        VexaLogger::Log(0, VexaLogger::LOG_ERROR, message, kCopyCtorPlace, false);
        throw CorvaneException(message, kCopyCtorPlace);
    }
    return other;
}

ImpedanceTestSet::~ImpedanceTestSet()
{
    // A file set refuses the removal, and a set destroyed while another
    // thread holds it would leak: the records go in any case.
    if (!RemoveAllTests()) {
        qDeleteAll(mTests);
        mTests.clear();
    }
}

// ---------------------------------------------------------------------------
// File state

bool ImpedanceTestSet::Load(QString path)
{
    if (!QFileInfo::exists(path))
        return false;
    mFilePath = path;
    // Nothing here sets the flag back, so a file set stays frozen for its lifetime. Records it
    // already had remain and can still be read.
    mFromFile.store(true);
    return true;
}

bool ImpedanceTestSet::Save(QString path)
{
    Hold hold(this, Hold::Try);
    // False covers both a busy set and an existing file; the caller cannot tell which.
    return hold && !QFileInfo::exists(path);
}

bool ImpedanceTestSet::IsFromFile() const
{
    return mFromFile.load();
}

// ---------------------------------------------------------------------------
// Options and defaults

void ImpedanceTestSet::SetFreqOpts(QList<int> freqsHz)
{
    mFreqOpts = freqsHz;
}

void ImpedanceTestSet::SetCurrOpts(QList<int> currentsNa)
{
    mCurrOpts = currentsNa;
}

int ImpedanceTestSet::Frequency(int index) const
{
    // With three options, indices 0 to 2 give a value while -1 and 3 give 0. Setters store an
    // index unchecked, so this test is what keeps a stale or wrong one from reading past the list.
    return index >= 0 && index < mFreqOpts.size() ? mFreqOpts.at(index) : 0;
}

int ImpedanceTestSet::Current(int index) const
{
    return index >= 0 && index < mCurrOpts.size() ? mCurrOpts.at(index) : 0;
}

bool ImpedanceTestSet::SetFrequency(int index)
{
    return SetDefaultAndApply(Field::Frequency, index);
}

bool ImpedanceTestSet::SetCurrent(int index)
{
    return SetDefaultAndApply(Field::Current, index);
}

bool ImpedanceTestSet::SetCycleCount(int cycles)
{
    return SetDefaultAndApply(Field::Cycles, cycles);
}

bool ImpedanceTestSet::SetFrequency(QList<unsigned int> pins, int index)
{
    return SetField(pins, Field::Frequency, index);
}

bool ImpedanceTestSet::SetCurrent(QList<unsigned int> pins, int index)
{
    return SetField(pins, Field::Current, index);
}

bool ImpedanceTestSet::SetCycleCount(QList<unsigned int> pins, int cycles)
{
    return SetField(pins, Field::Cycles, cycles);
}

// The first Hold covers only the copying of the keys and ends with its block, because SetField
// takes a Hold of its own and the mutex cannot be taken twice by one thread. A pin removed between
// the two is skipped there.
bool ImpedanceTestSet::SetDefaultAndApply(Field field, int value)
{
    (field == Field::Frequency ? mFreqIdx : field == Field::Current ? mCurrIdx : mCycleCount).store(value);
    QList<unsigned int> pins;
    {
        Hold hold(this, Hold::Try);
        if (!hold)
            return false;
        pins = mTests.keys();
    }
    return SetField(pins, field, value);
}

bool ImpedanceTestSet::SetField(const QList<unsigned int>& pins, Field field, int value)
{
    // Tested before the file check, so an empty list succeeds even on a file set, without a
    // signal.
    if (pins.isEmpty())
        return true;
    if (IsFromFile())
        return false;
    Hold hold(this, Hold::Try);
    if (!hold)
        return false;
    for (unsigned int pin : pins) {
        ImpedanceTest* test = mTests.value(pin);
        if (!test)
            continue;
        // Binding a reference to the chosen member lets one loop serve all three settings.
        qint32& slot = field == Field::Frequency ? test->freqIdx
                       : field == Field::Current ? test->currIdx
                                                 : test->cycles;
        slot = value;
    }
    hold.Release();
    emit Modified();
    return true;
}

// ---------------------------------------------------------------------------
// Tests

ImpedanceTest* ImpedanceTestSet::NewTest(unsigned int pin, int freqIdx, int currIdx, int cycles)
{
    ImpedanceTest* test = new ImpedanceTest;
    test->pin = pin;
    test->freqIdx = freqIdx;
    test->currIdx = currIdx;
    test->cycles = cycles;
    // The caller must hold the set and know the pin is absent: insert() replaces an existing
    // pointer without deleting the record behind it.
    mTests.insert(pin, test);
    return test;
}

bool ImpedanceTestSet::AddTest(unsigned int pin)
{
    return AddTest(pin, mFreqIdx.load(), mCurrIdx.load(), mCycleCount.load());
}

bool ImpedanceTestSet::AddTest(unsigned int pin, int freqIdx, int currIdx, int cycles)
{
    if (IsFromFile())
        return false;
    Hold hold(this, Hold::Try);
    // Looking up and inserting under the same hold keeps two threads from both adding the pin.
    if (!hold || mTests.contains(pin))
        return false;
    NewTest(pin, freqIdx, currIdx, cycles);
    hold.Release();
    emit Modified();
    return true;
}

bool ImpedanceTestSet::AddTestUnProtected(unsigned int pin, int freqIdx, int currIdx, int cycles)
{
    if (mTests.contains(pin))
        return false;
    NewTest(pin, freqIdx, currIdx, cycles);
    return true;
}

int ImpedanceTestSet::AddTests(QList<unsigned int> pins)
{
    return AddTests(pins, mFreqIdx.load(), mCurrIdx.load(), mCycleCount.load());
}

int ImpedanceTestSet::AddTests(QList<unsigned int> pins, int freqIdx, int currIdx, int cycles)
{
    if (IsFromFile())
        return 0;
    Hold hold(this, Hold::Try);
    if (!hold)
        return 0;
    int added = 0;
    // Each success adds 1, and a repeated pin is found present the second time: {5, 5, 7} with 7
    // already there gives 1.
    for (unsigned int pin : pins)
        added += AddTestUnProtected(pin, freqIdx, currIdx, cycles);
    hold.Release();
    if (added)
        emit Modified();
    return added;
}

int ImpedanceTestSet::SetTests(QList<unsigned int> pins)
{
    return SetTests(pins, mFreqIdx.load(), mCurrIdx.load(), mCycleCount.load());
}

int ImpedanceTestSet::SetTests(QList<unsigned int> pins, int freqIdx, int currIdx, int cycles)
{
    if (IsFromFile())
        return 0;
    Hold hold(this, Hold::Try);
    if (!hold)
        return 0;
    // With tests 1, 2, 3 and pins {2, 3, 4}, test 1 is deleted, 4 is added and the result is 1.
    // Tests 2 and 3 keep their settings and results; the index and cycle arguments reach new tests
    // only.
    const QSet<unsigned int> wanted(pins.begin(), pins.end());
    int removed = 0;
    for (auto it = mTests.begin(); it != mTests.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        // erase() invalidates the iterator and returns the next one, so this branch must not also
        // increment.
        it = mTests.erase(it);
        ++removed;
    }
    int added = 0;
    for (unsigned int pin : pins)
        added += AddTestUnProtected(pin, freqIdx, currIdx, cycles);
    hold.Release();
    if (removed || added)
        emit Modified();
    return added;
}

int ImpedanceTestSet::SetEnabledTests(QList<unsigned int> pins)
{
    if (IsFromFile())
        return 0;
    Hold hold(this, Hold::Try);
    if (!hold)
        return 0;
    const QSet<unsigned int> wanted(pins.begin(), pins.end());
    int changed = 0;
    for (ImpedanceTest* test : qAsConst(mTests)) {
        const bool enable = wanted.contains(test->pin);
        // Comparing first makes the count, and so the signal, reflect real changes. With 1 and 2
        // enabled out of 1 to 3, the list {2, 3} turns 1 off and 3 on and returns 2.
        if (test->enabled != enable) {
            test->enabled = enable;
            ++changed;
        }
    }
    hold.Release();
    if (changed)
        emit Modified();
    return changed;
}

bool ImpedanceTestSet::RemoveTest(unsigned int pin)
{
    if (IsFromFile())
        return false;
    Hold hold(this, Hold::Try);
    if (!hold)
        return false;
    // take() gives null for an absent pin; otherwise the record has left the map and must be
    // deleted here.
    ImpedanceTest* test = mTests.take(pin);
    if (!test)
        return false;
    delete test;
    hold.Release();
    emit Modified();
    return true;
}

bool ImpedanceTestSet::RemoveAllTests()
{
    if (IsFromFile())
        return false;
    Hold hold(this, Hold::Try);
    if (!hold)
        return false;
    // qDeleteAll() frees the records but leaves their pointers in the map, so clear() has to
    // follow under the same hold.
    qDeleteAll(mTests);
    mTests.clear();
    hold.Release();
    emit Modified();
    return true;
}

// ---------------------------------------------------------------------------
// Results

bool ImpedanceTestSet::SetResults(unsigned int pin, float magnitude, float phase)
{
    if (IsFromFile())
        return false;
    // Owner mode lets a thread store results in the middle of its own Lock() series. Release()
    // then leaves the mutex locked, so a slot run directly by the signal can use owner-mode calls,
    // while try-mode ones are refused.
    Hold hold(this, Hold::Owner);
    if (!hold)
        return false;
    ImpedanceTest* test = mTests.value(pin);
    if (!test)
        return false;
    test->magnitude = magnitude;
    test->phase = phase;
    test->hasResult = true;
    hold.Release();
    emit Modified();
    return true;
}

bool ImpedanceTestSet::HasResults(bool wait)
{
    if (IsFromFile())
        return false;
    const auto anyResult = [this] {
        for (const ImpedanceTest* test : qAsConst(mTests)) {
            if (test->hasResult)
                return true;
        }
        return false;
    };
    // The owner already holds the mutex: waiting for it would never end.
    if (CallingThreadHasLock())
        return anyResult();
    if (!TryMutex(TryLockMs)) {
        if (!wait)
            return false;
        // There is no time limit here: while another thread keeps the set through Lock(), this
        // loop goes on until its UnLock().
        do
            QThread::yieldCurrentThread();
        while (!TryMutex(TryLockMs));
    }
    const bool any = anyResult();
    mMutex.unlock();
    return any;
}

bool ImpedanceTestSet::ClearResults()
{
    if (IsFromFile())
        return false;
    Hold hold(this, Hold::Try);
    if (!hold)
        return false;
    for (ImpedanceTest* test : qAsConst(mTests)) {
        test->hasResult = false;
        test->phase = 0.0f;
        test->magnitude = 0.0f;
    }
    hold.Release();
    emit Modified();
    return true;
}

bool ImpedanceTestSet::IsCompleted() const
{
    // Busy reads as not complete: "could not look" must not pass for done.
    Hold hold(this, Hold::Try);
    if (!hold)
        return false;
    // Disabled tests count as well: one without a result keeps the answer false.
    for (const ImpedanceTest* test : qAsConst(mTests)) {
        if (!test->hasResult)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Owner-mode queries

QList<unsigned int> ImpedanceTestSet::PinsWhere(bool (*keep)(const ImpedanceTest&)) const
{
    Hold hold(this, Hold::Owner);
    QList<unsigned int> pins;
    if (!hold)
        return pins;
    // QMap iterates in key order, which makes the pins ascending. The predicate runs while the set
    // is held and must not call back into it.
    for (const ImpedanceTest* test : qAsConst(mTests)) {
        if (keep(*test))
            pins << test->pin;
    }
    return pins;
}

QList<unsigned int> ImpedanceTestSet::EnabledPins() const
{
    return PinsWhere([](const ImpedanceTest& t) { return t.enabled; });
}

QList<unsigned int> ImpedanceTestSet::EnabledOrMeasuredPins() const
{
    return PinsWhere([](const ImpedanceTest& t) { return t.enabled || t.hasResult; });
}

int ImpedanceTestSet::EnabledTestCount() const
{
    Hold hold(this, Hold::Owner);
    if (!hold)
        return -1;
    int n = 0;
    for (const ImpedanceTest* test : qAsConst(mTests))
        n += test->enabled;
    return n;
}

bool ImpedanceTestSet::ContainsTest(unsigned int pin) const
{
    Hold hold(this, Hold::Owner);
    return hold && mTests.contains(pin);
}

ImpedanceTest* ImpedanceTestSet::Test(unsigned int pin) const
{
    Hold hold(this, Hold::Owner);
    // For a caller without Lock() the mutex is free again on return, so reading the record's
    // fields needs a surrounding Lock() and UnLock(). Null means either absent or refused.
    return hold ? mTests.value(pin) : nullptr;
}

// ---------------------------------------------------------------------------
// Holding the set across calls

bool ImpedanceTestSet::TryMutex(int ms) const
{
    QElapsedTimer tried;
    tried.start();
    // At least one attempt is made, even for 0 ms. The calling thread must not hold the mutex
    // already, which is why Hold and Lock() look at the owner first.
    while (!mMutex.try_lock()) {
        if (tried.elapsed() >= ms)
            return false;
        QThread::yieldCurrentThread();
    }
    return true;
}

// The two waits add up: Lock(100) can take about 120 ms, 100 for an owner to leave and 20 for the
// mutex.
bool ImpedanceTestSet::Lock(int ms)
{
    QThread* const me = QThread::currentThread();
    QElapsedTimer waited;
    waited.start();
    if (mLockOwner.load(std::memory_order_acquire) && ms != 0) {
        while (waited.elapsed() < ms) {
            QThread::yieldCurrentThread();
            if (!mLockOwner.load(std::memory_order_acquire))
                break;
        }
    }
    // A set still owned is refused without spending the mutex try. This also stops the owner
    // itself from trying a mutex it already holds.
    if (mLockOwner.load(std::memory_order_acquire))
        return false;
    if (!TryMutex(TryLockMs))
        return false;
    // Stored only once the mutex is had, so no two threads can claim the set together.
    mLockOwner.store(me, std::memory_order_release);
    return true;
}

bool ImpedanceTestSet::UnLock()
{
    // A std::mutex may be unlocked only by the thread that locked it.
    if (!CallingThreadHasLock())
        return false;
    // The owner goes before the mutex: cleared after it, a thread that had
    // just taken the set would lose its claim and the set stay locked.
    mLockOwner.store(nullptr, std::memory_order_release);
    mMutex.unlock();
    return true;
}

bool ImpedanceTestSet::CallingThreadHasLock() const
{
    // Only the calling thread ever stores or clears its own pointer, so the answer cannot change
    // behind its back.
    QThread* const owner = mLockOwner.load(std::memory_order_acquire);
    return owner && owner == QThread::currentThread();
}
