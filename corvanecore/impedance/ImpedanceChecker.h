// The worker thread that measures electrode impedance. Given a test set, it
// checks the pins of the enabled tests, writes every front end's "Impedance
// Control" property with one record per pin and waits for each
// acknowledgement (all before the first trigger), then, front end by front
// end, writes "Impedance Cycle" to start the measurement and copies
// magnitude and phase from "Impedance Measurements" into the set's tests as
// they arrive. Every instrument exchange is a config request through the
// main program and an answer read from the cache; an answer is recognised
// by a new time word in the cached packet.
//
// Threads. The owner (the impedance program's GUI thread) constructs the
// checker and calls everything but run(): RunTests, Pause/UnPause, Stop,
// Clear, the state queries and the 250 ms progress timer, whose signals are
// therefore emitted on the owner's thread. run() emits nothing. Flags and
// counts cross the threads as atomics; the set being measured is read only
// by the thread during a run and guarded by its own lock, which the thread
// holds from the pin checks through the control phase (so that phase is
// bounded: a front end that does not acknowledge within 5 s is left
// unstarted) and then only while it writes one batch of results.
//
// States (Status): 0 no set; 1 a run asked for, not begun; 2 paused; 3
// measuring; 4 ended with tests left or nothing to measure; 5 ended with
// every started test measured. The owner stops the thread (Stop or Clear)
// before deleting the checker; the destructor stops a run still going.
#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QThread>
#include <QTime>

#include <atomic>
#include <mutex>

struct ImpedanceTest;
class ImpedanceTestSet;
class QSNetworkInfo;
class QTimer;
class VexaCache;

class ImpedanceChecker : public QThread
{
    Q_OBJECT
public:
    static constexpr int ProgressPeriodMs = 250;
    static constexpr int SetLockWaitMs = 500;
    static constexpr int SetLockTries = 4;
    static constexpr int SendSettleMs = 10;      // after sending a control or a trigger
    static constexpr int AckPollMs = 50;         // between reads awaiting an acknowledgement
    static constexpr int ControlAckLimitMs = 5000;
    static constexpr int ReadRetryMs = 20;       // after a failed read of a packet
    static constexpr int MeasurementReadTries = 3;
    static constexpr int UnchangedPollMs = 1;    // between reads of unchanged measurements
    static constexpr int PausePollMs = 1;
    // A control packet's size byte holds 7 + 2 words per test.
    static constexpr int MaxTestsPerFrontEnd = 124;
    static constexpr int TriggerValueOffset = 16;

    // Throws CorvaneException for a null cache or when the network
    // description cannot be made.
    ImpedanceChecker(VexaCache* cache, QObject* parent = nullptr);
    ~ImpedanceChecker() override;

    // Starts a run on the set, or asks for the next one while a run is
    // active. ["TestRun arg was NULL"] for null, otherwise empty.
    QStringList RunTests(ImpedanceTestSet* testSet);
    int Status() const;
    // Results written / tests of started front ends; 0 before any.
    float Progress() const;
    bool IsPaused() const;
    // When the last run ended, in states 4 and 5; null otherwise.
    const QDate* DateCompleted() const;
    const QTime* TimeCompleted() const;
    // The messages of the last run that ended.
    QStringList Errors() const;

public slots:
    void Pause();
    void UnPause(bool wait = true);
    void Stop(bool wait = true);
    void Update();
    void Clear();

signals:
    void StateChanged();
    void NewTestResults();
    // Declared for the owner; a run's end is seen through Status().
    void TestRunCompleted();

protected:
    void run() override;

private:
    // Front-end address -> its tests, ascending both ways.
    using FrontEndGroups = QMap<quint32, QList<ImpedanceTest*>>;
    // A started front end: its address, its number of tests and the time
    // word of the last measurements packet taken.
    struct StartedFrontEnd
    {
        quint32 address;
        int tests;
        quint32 valueStamp;
    };

    // The phases of a run.
    void BeginRun();
    bool TakeSet(ImpedanceTestSet* set);
    FrontEndGroups CheckPins(ImpedanceTestSet* set);
    QList<StartedFrontEnd> StartFrontEnds(const FrontEndGroups& groups);
    bool StartFrontEnd(quint32 fe, QList<ImpedanceTest*> tests, StartedFrontEnd* started);
    bool PausePoint();
    void MeasureFrontEnd(ImpedanceTestSet* set, const StartedFrontEnd& fe);
    void EndRun();

    static void YieldWhile(const std::atomic<bool>& busy, std::atomic<bool>& request);
    // Waits while the run goes on; false once it was stopped.
    bool Sleep(int ms);
    bool Read(quint32 guid, quint8* buffer) const;
    void Report(QString message);

    VexaCache* mCache;
    QSNetworkInfo* mNetInfo = nullptr;
    std::atomic<ImpedanceTestSet*> mTestSet{nullptr};
    QStringList mErrors;  // the thread's, during a run
    mutable std::mutex mEndedMutex;
    QStringList mEndedErrors;  // the last ended run's, under mEndedMutex
    QTimer* mProgressTimer = nullptr;
    QDate mDateCompleted;
    QTime mTimeCompleted;
    std::atomic<bool> mRun{false};
    std::atomic<bool> mPauseRequested{false};
    std::atomic<bool> mActive{false};
    std::atomic<bool> mPaused{false};
    std::atomic<bool> mStartRequested{false};
    std::atomic<qint32> mTestCount{0};
    std::atomic<qint32> mDoneCount{0};
    std::atomic<qint32> mReportedCount{0};
    std::atomic<qint32> mRunCount{0};
};
