/*
 * Measures impedance on a worker thread while the owner's thread starts, pauses, stops and queries
 * it. A run goes through fixed phases: pins are checked and grouped by front end, control packets
 * go out and are acknowledged, then the started front ends are triggered one after another and
 * their results collected. Atomic flags carry requests in and state out, and two counters feed
 * both Status() and Progress(). Trouble with one front end is added to the messages and the run
 * goes on with the next, while clearing mRun ends it at the next check.
 */
#include "ImpedanceChecker.h"

#include "CorvaneException.h"
#include "ImpedanceResultIntake.h"
#include "ImpedanceTestSet.h"
#include "QSNetworkInfo.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaHardwareAddress.h"
#include "VexaLogger.h"
#include "VexaThreadRegistry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <QtEndian>

#include <cstring>

namespace {

using Intake = ImpedanceResultIntake;

const QString kCtorPlace = QStringLiteral("ImpedanceChecker::ImpedanceChecker(VexaCache *, QObject *)");
const QString kRunPlace = QStringLiteral("virtual void ImpedanceChecker::run()");

QString Tr(const char* text)
{
    return QCoreApplication::translate("ImpedanceChecker", text);
}

// Serves as a change stamp: callers only compare it for equality with an earlier one, never for
// order.
quint32 TimeWord(const quint8* pkt)
{
    return qFromLittleEndian<quint32>(pkt + offsetof(VexaPacketHeader, time));
}

quint16 Word16(const quint8* pkt, int at)
{
    return qFromLittleEndian<quint16>(pkt + at);
}

// The first byte is the size in words, so the largest value, 255, makes 1020 bytes and fits the
// 1024-byte packet buffers.
int PacketBytes(const quint8* pkt)
{
    return pkt[0] * kVexaWordBytes;
}

// Clears the pin byte, the lowest one: 0x01020304 gives 0x01020300, the key under which
// CheckPins() groups the pin.
quint32 FrontEndOf(quint32 pin)
{
    return pin & ~0xFFu;
}

QString FrontEndText(quint32 fe)
{
    return QStringLiteral("%1.%2.%3").arg(fe >> 24).arg((fe >> 16) & 0xFF).arg((fe >> 8) & 0xFF);
}

// The tests a front end's control property takes: its maximum length in
// records, within what one packet holds.
int TestLimit(const quint8* control)
{
    // A packet that ends before its first record takes no tests; StartFrontEnd() then reports each
    // pin of the front end as not measured.
    if (PacketBytes(control) < Intake::ControlRecordsOffset)
        return 0;
    // The field counts words, 4 to a record: 384 words allow 96 tests, while 512 would allow 128
    // and are cut to 124.
    return qMin(int(ImpedanceChecker::MaxTestsPerFrontEnd),
                Word16(control, Intake::ControlMaxLengthOffset) / Intake::ControlRecordWords);
}

} // namespace

ImpedanceChecker::ImpedanceChecker(VexaCache* cache, QObject* parent) : QThread(parent), mCache(cache)
{
    if (!cache) {
        const QString message = Tr("pVexaCache argument was NULL");
        VexaLogger::Log(gAppID, VexaLogger::LOG_ERROR, message, kCtorPlace, false);
        throw CorvaneException(message, kCtorPlace);
    }
    try {
        mNetInfo = new QSNetworkInfo(cache, nullptr, QMap<QString, QVariant>());
    } catch (const CorvaneException& e) {
        const QString message = Tr("Could not initialize QSNetwork instance");
        VexaLogger::Log(gAppID, VexaLogger::LOG_ERROR, message, kCtorPlace, false);
        // The caller gets the nested messages appended; the log line above holds only the general
        // text.
        throw CorvaneException(message + e.Messages().join(QStringLiteral("<br>")), kCtorPlace);
    }
    // Made only after the network description has succeeded: a constructor that throws never gets
    // its destructor run, and the timer would be left behind.
    mProgressTimer = new QTimer;
    // The checker object belongs to the thread that constructed it, not to the one run() executes
    // on, so Update() is called on the owner's thread and needs its event loop.
    connect(mProgressTimer, &QTimer::timeout, this, &ImpedanceChecker::Update);
}

ImpedanceChecker::~ImpedanceChecker()
{
    // Owners stop the run first; one still going would outlive its thread
    // object.
    mRun.store(false);
    // The thread uses mNetInfo in CheckPins(), so it must be gone before the deletes.
    wait();
    delete mNetInfo;
    delete mProgressTimer;
}

// ---------------------------------------------------------------------------
// The owner's side

QStringList ImpedanceChecker::RunTests(ImpedanceTestSet* testSet)
{
    if (!testSet)
        return QStringList{Tr("TestRun arg was NULL")};
    // Raised before the thread starts, because BeginRun() lowers it; raised after start() it could
    // stay up for a run already under way.
    mStartRequested.store(true);
    mTestSet.store(testSet);
    mProgressTimer->start(ProgressPeriodMs);
    // Taken before start(), so that a run short enough to begin and end between two looks at
    // mActive is still noticed by its raised count.
    const qint32 runs = mRunCount.load();
    // A run that has ended but whose thread is still leaving would make
    // start() a no-op and the wait below endless: let it leave first.
    if (isRunning() && !mActive.load())
        wait();
    start(QThread::NormalPriority);  // nothing while a run is active
    while (!mActive.load() && mRunCount.load() == runs)
        QThread::yieldCurrentThread();
    emit StateChanged();
    return QStringList();
}

// The order of the checks decides: no set comes before everything, an active run before a request
// for the next one, and only then do the counts tell 4 from 5.
int ImpedanceChecker::Status() const
{
    if (!mTestSet.load())
        return 0;
    // The run's own flag, not the thread's: once Stop(true) has returned the
    // thread may still be leaving, and the run has ended.
    if (mActive.load())
        return mPaused.load() ? 2 : 3;
    if (mStartRequested.load())
        return 1;
    const qint32 tests = mTestCount.load();
    // With 8 of 10 results in, the ratio is 0.8 and the state is 4; with 10 of 10 it is 5. A run
    // that started no test is caught before the division.
    if (tests == 0 || float(mDoneCount.load()) / float(tests) != 1.0f)
        return 4;
    return 5;
}

float ImpedanceChecker::Progress() const
{
    const qint32 tests = mTestCount.load();
    return tests == 0 ? 0.0f : float(mDoneCount.load()) / float(tests);
}

bool ImpedanceChecker::IsPaused() const
{
    return mPaused.load();
}

// The pointer leads to a member that EndRun() overwrites, so copy the date before starting another
// run.
const QDate* ImpedanceChecker::DateCompleted() const
{
    const int status = Status();
    // The thread wrote the date before it cleared mActive (release).
    return (status == 4 || status == 5) && !mActive.load(std::memory_order_acquire) ? &mDateCompleted : nullptr;
}

const QTime* ImpedanceChecker::TimeCompleted() const
{
    const int status = Status();
    return (status == 4 || status == 5) && !mActive.load(std::memory_order_acquire) ? &mTimeCompleted : nullptr;
}

QStringList ImpedanceChecker::Errors() const
{
    // EndRun() replaces this list on the worker thread. During a run the previous run's messages
    // are returned, since the current ones still gather in mErrors.
    std::lock_guard<std::mutex> lock(mEndedMutex);
    return mEndedErrors;
}

// Takes hold only between front ends, where the thread calls PausePoint(). A front end being
// measured finishes first, and until then IsPaused() stays false.
void ImpedanceChecker::Pause()
{
    mPauseRequested.store(true);
}

void ImpedanceChecker::UnPause(bool wait)
{
    mPauseRequested.store(false);
    if (!wait)
        return;
    YieldWhile(mPaused, mPauseRequested);
    emit StateChanged();
}

// The thread sees the cleared flag at its next check, so with wait false the run may still be
// active on return. The set pointer stays, which is why Status() goes on to 4 or 5 and not to 0.
void ImpedanceChecker::Stop(bool wait)
{
    mRun.store(false);
    mProgressTimer->stop();
    if (!wait)
        return;
    YieldWhile(mActive, mRun);
    emit StateChanged();
}

// Results that arrive within one timer period share a signal: going from 3 reported to 7 done
// emits NewTestResults() once.
void ImpedanceChecker::Update()
{
    const qint32 done = mDoneCount.load();
    if (done <= mReportedCount.load())
        return;
    emit NewTestResults();
    mReportedCount.store(done);
    // The total is final before the first result arrives, as the control phase ends before any
    // trigger, so equal counts mean nothing more will come.
    if (done == mTestCount.load())
        mProgressTimer->stop();
}

void ImpedanceChecker::Clear()
{
    // The wait is needed because the thread works on its own copy of the set pointer; clearing
    // mTestSet alone would not end its use of the set.
    Stop(true);
    mTestSet.store(nullptr);
    emit StateChanged();
}

// ---------------------------------------------------------------------------
// The run

void ImpedanceChecker::run()
{
    BeginRun();
    // The run keeps the set it began with: RunTests during the run only
    // asks for the next one.
    ImpedanceTestSet* const set = mTestSet.load();
    if (!set) {
        Report(Tr("TestRun is NULL"));
    } else if (!TakeSet(set)) {
        Report(Tr("Could not acquire lock on Impedance TestRun object"));
    } else {
        // Both phases follow test pointers, so they run under the set's lock. What they pass on
        // holds only an address, a count and a stamp, so no test pointer is kept past UnLock().
        const FrontEndGroups groups = CheckPins(set);
        const QList<StartedFrontEnd> started = StartFrontEnds(groups);
        set->UnLock();
        for (const StartedFrontEnd& fe : started) {
            if (!mRun.load() || !PausePoint())
                break;
            MeasureFrontEnd(set, fe);
        }
    }
    // Reached on every path, so a run that could not get its set still records its end and
    // publishes its messages.
    EndRun();
}

void ImpedanceChecker::BeginRun()
{
    VexaThreadRegistry::RegisterThread(
        this, QStringLiteral("ImpedanceChecker @ %1").arg(QDateTime::currentMSecsSinceEpoch()));
    mRun.store(true);
    mActive.store(true);
    mPauseRequested.store(false);
    mPaused.store(false);
    // Lowered only after mActive is up; the other way round, a Status() call between the two would
    // take the run for an ended one.
    mStartRequested.store(false);
    mTestCount.store(0);
    mDoneCount.store(0);
    mReportedCount.store(0);
    mErrors.clear();
}

bool ImpedanceChecker::TakeSet(ImpedanceTestSet* set)
{
    for (int i = 0; i < SetLockTries; ++i) {
        if (set->Lock(SetLockWaitMs))
            return true;
        QThread::yieldCurrentThread();
    }
    return false;
}

// Every enabled pin that passes its own checks joins the groups; a pin that
// fails adds its message.
ImpedanceChecker::FrontEndGroups ImpedanceChecker::CheckPins(ImpedanceTestSet* set)
{
    FrontEndGroups groups;
    QStringList invalid;
    const QList<unsigned int> pins = set->EnabledPins();
    // Walking backwards and prepending keeps the order of EnabledPins() within a group: pins 1, 2,
    // 3 are visited as 3, 2, 1 and end up as 1, 2, 3. The messages come out in reverse.
    for (auto it = pins.crbegin(); it != pins.crend() && mRun.load(); ++it) {
        const unsigned int pin = *it;
        ImpedanceTest* test = set->Test(pin);
        const QString text = VexaHardwareAddress::ToString(pin, true);
        if (!test)
            invalid << Tr("Test for pin [%1] is invalid").arg(text);
        else if (!mNetInfo->PinExists(pin))
            invalid << Tr("Pin [%1] does not exists").arg(text);
        else if (!mNetInfo->HasImpedance(pin))
            invalid << Tr("Pin [%1] does not support impedance testing").arg(text);
        else
            groups[FrontEndOf(pin)].prepend(test);
    }
    mErrors << invalid;
    return groups;
}

QList<ImpedanceChecker::StartedFrontEnd> ImpedanceChecker::StartFrontEnds(const FrontEndGroups& groups)
{
    QList<StartedFrontEnd> started;
    for (auto it = groups.cbegin(); it != groups.cend() && mRun.load(); ++it) {
        StartedFrontEnd fe;
        if (StartFrontEnd(it.key(), it.value(), &fe)) {
            started << fe;
            mTestCount.fetch_add(fe.tests);
        }
    }
    return started;
}

// Writes the front end's control and waits for its acknowledgement.
bool ImpedanceChecker::StartFrontEnd(quint32 fe, QList<ImpedanceTest*> tests, StartedFrontEnd* started)
{
    const QString feText = FrontEndText(fe);
    quint8 buffer[Intake::PacketBufferBytes] = {};
    const quint32 controlGuid = mCache->ImpedanceCtrlPropGUID(fe);
    if (!Read(controlGuid, buffer)) {
        Report(Tr("Failed to read pkt to start impedance test on FE %1").arg(feText));
        return false;
    }
    const int limit = TestLimit(buffer);
    // Tests past the limit get a message each and are then cut off; they enter neither the packet
    // nor mTestCount.
    for (int i = limit; i < tests.size(); ++i) {
        Report(Tr("Pin [%1] not measured: front end %2 takes at most %3 tests")
                   .arg(VexaHardwareAddress::ToString(tests.at(i)->pin, true), feText)
                   .arg(limit));
    }
    tests = tests.mid(0, limit);
    if (tests.isEmpty())
        return false;

    const int n = tests.size();
    // Must be read before the header is cleared and the buffer reused, since the acknowledgement
    // is recognised by comparison with it.
    const quint32 controlStamp = TimeWord(buffer);
    // Size in words: for 3 tests 7 + 2 × 3 = 13, or 52 bytes, which matches the 28 + 8 × 3 bytes
    // sent below.
    buffer[0] = quint8(7 + 2 * n);
    std::memset(buffer + 1, 0, kVexaHeaderBytes - 1);
    qToLittleEndian<quint16>(quint16(Intake::ControlRecordWords * n), buffer + Intake::ControlLengthOffset);
    for (int i = 0; i < n; ++i) {
        const ImpedanceTest* test = tests.at(i);
        quint8* record = buffer + Intake::ControlRecordsOffset + Intake::ControlRecordBytes * i;
        // Channels count from 0 and pin bytes from 1, so pin byte 33 is sent as channel 32;
        // ImpedanceResultIntake::RecordPin() reverses this.
        qToLittleEndian<quint16>(quint16((test->pin & 0xFF) - 1), record);
        qToLittleEndian<quint16>(quint16(test->freqIdx), record + 2);
        qToLittleEndian<quint16>(quint16(test->currIdx), record + 4);
        qToLittleEndian<quint16>(quint16(test->cycles), record + 6);
    }
    const int bytes = Intake::ControlRecordsOffset + Intake::ControlRecordBytes * n;
    if (!VexaCache::SendConfigReqs(buffer, bytes, Vexa::AddressModeAsIs)) {
        Report(Tr("Failed to send pkt to start impedance test on FE %1").arg(feText));
        return false;
    }

    // The set is held through this wait, so it is bounded: the GUI's save
    // waits for the set.
    QElapsedTimer waited;
    waited.start();
    if (!Sleep(SendSettleMs))
        return false;
    while (mRun.load()) {
        if (Read(controlGuid, buffer) && TimeWord(buffer) != controlStamp) {
            // This stamp is read before the trigger, so MeasureFrontEnd() can skip measurements
            // left from earlier and wait for a changed packet.
            const quint32 valuesGuid = mCache->ImpedanceValsPropGUID(fe);
            for (int attempt = 0; attempt < MeasurementReadTries; ++attempt) {
                if (Read(valuesGuid, buffer)) {
                    *started = StartedFrontEnd{fe, n, TimeWord(buffer)};
                    return true;
                }
                if (!Sleep(ReadRetryMs))
                    return false;
            }
            Report(Tr("Failed to read measurements pkt for front end %1").arg(feText));
            return false;
        }
        if (waited.elapsed() >= ControlAckLimitMs) {
            Report(Tr("Front end %1 did not acknowledge its impedance control within %2 s")
                       .arg(feText)
                       .arg(ControlAckLimitMs / 1000));
            // Its tests count as left: the run must not read as complete.
            mTestCount.fetch_add(n);
            return false;
        }
        Sleep(AckPollMs);
    }
    return false;
}

// Holds the thread while a pause is asked for; false when the run was
// stopped meanwhile.
bool ImpedanceChecker::PausePoint()
{
    if (mPauseRequested.load()) {
        mPaused.store(true);
        // Testing mRun as well lets Stop() and the destructor end a paused run.
        while (mPauseRequested.load() && mRun.load())
            QThread::msleep(PausePollMs);
        mPaused.store(false);
    }
    return mRun.load();
}

void ImpedanceChecker::MeasureFrontEnd(ImpedanceTestSet* set, const StartedFrontEnd& fe)
{
    const QString feText = FrontEndText(fe.address);
    quint8 buffer[Intake::PacketBufferBytes] = {};
    const quint32 triggerGuid = mCache->ImpedanceTrigPropGUID(fe.address);
    if (!Read(triggerGuid, buffer)) {
        Report(Tr("Failed to read pkt to startIimpedance test on FE %1").arg(feText));
        return;
    }
    const quint32 triggerStamp = TimeWord(buffer);
    std::memset(buffer + 1, 0, kVexaHeaderBytes - 1);
    buffer[TriggerValueOffset] = 1;
    if (!VexaCache::SendConfigReqs(buffer, PacketBytes(buffer), Vexa::AddressModeAsIs)) {
        Report(Tr("Failed to send pkt to start Impedance test on FE %1").arg(feText));
        return;
    }
    if (!Sleep(SendSettleMs))
        return;
    // A failed read and an unchanged stamp are treated alike: poll again. A stop ends the wait
    // through Sleep().
    while (!(Read(triggerGuid, buffer) && TimeWord(buffer) != triggerStamp)) {
        if (!Sleep(AckPollMs))
            return;
    }

    // The control as the instrument holds it now names the results' pins.
    quint8 control[Intake::PacketBufferBytes] = {};
    const quint32 controlGuid = mCache->ImpedanceCtrlPropGUID(fe.address);
    while (!Read(controlGuid, control)) {
        if (!Sleep(ReadRetryMs))
            return;
    }

    ImpedanceResultIntake intake(fe.address, fe.tests, control);
    const quint32 valuesGuid = mCache->ImpedanceValsPropGUID(fe.address);
    quint32 valueStamp = fe.valueStamp;
    while (mRun.load() && !intake.Complete()) {
        if (!Read(valuesGuid, buffer)) {
            Sleep(ReadRetryMs);
            continue;
        }
        if (TimeWord(buffer) == valueStamp) {
            QThread::msleep(UnchangedPollMs);
            continue;
        }
        // An updated packet without further results is remembered by its stamp, so it is not
        // examined again and the set is not locked for it.
        if (!intake.HasNew(buffer)) {
            valueStamp = TimeWord(buffer);
            continue;
        }
        // On failure valueStamp stays as it was, so the next pass reads the packet again and
        // retries instead of skipping its results.
        if (!TakeSet(set)) {
            VexaLogger::LogWarning(Tr("Could not lock Impedance TestSet to write new values"), kRunPlace);
            continue;
        }
        mDoneCount.fetch_add(intake.Take(set, buffer, mRun));
        set->UnLock();
        valueStamp = TimeWord(buffer);
    }
}

void ImpedanceChecker::EndRun()
{
    mDateCompleted = QDate::currentDate();
    mTimeCompleted = QTime::currentTime();
    {
        std::lock_guard<std::mutex> lock(mEndedMutex);
        mEndedErrors = mErrors;
    }
    // From here on Stop(true) can return on the owner's thread, so the set must no longer be
    // touched.
    mActive.store(false, std::memory_order_release);
    mRunCount.fetch_add(1);
    VexaThreadRegistry::RemoveThread(this);
}

// ---------------------------------------------------------------------------
// Helpers

// The owner's wait for the thread: yields while it is busy, withdrawing the
// request again before each yield, so that one set anew meanwhile (a run
// just beginning sets mRun) does not stand.
void ImpedanceChecker::YieldWhile(const std::atomic<bool>& busy, std::atomic<bool>& request)
{
    while (busy.load()) {
        request.store(false);
        QThread::yieldCurrentThread();
    }
}

// A stopped run does not sleep at all, and one stopped meanwhile is noticed on waking; the sleep
// itself is not cut short.
bool ImpedanceChecker::Sleep(int ms)
{
    if (!mRun.load())
        return false;
    QThread::msleep(ms);
    return mRun.load();
}

// A GUID of 0 counts as a failed read without asking the cache.
bool ImpedanceChecker::Read(quint32 guid, quint8* buffer) const
{
    return guid && mCache->PropPkt(guid, buffer);
}

// For the worker thread only, as mErrors has no lock of its own.
void ImpedanceChecker::Report(QString message)
{
    mErrors << message;
}
