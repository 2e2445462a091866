// The electrode impedance tests of one measurement: one record per pin, the
// frequency and current options their indices point into, and the defaults
// given to new tests.
//
// Threads. The impedance program's GUI thread (program, viewer, result
// table) and the impedance checker thread share a set. Every operation that
// touches the tests takes the set's mutex with a 20 ms try and refuses when
// it is not had (file set, busy, absent pin: the refusal result, nothing
// changed, nothing logged; callers retry). A thread can hold the set across
// a series of calls with Lock() / UnLock(); while it does, the owner-mode
// operations (Test, ContainsTest, EnabledPins, EnabledTestCount, SetResults)
// run for it without the mutex, and every other thread is refused after its
// 20 ms try. The try-mode operations do not honour the owner: called by the
// owner they refuse after 20 ms too (HasResults reads at once instead). The
// option lists, Load, IsFromFile and AddTestUnProtected take no lock. No
// operation waits longer than its try, except Lock(ms) and HasResults(true).
//
// Records returned by Test() stay valid until their test is removed; their
// fields may be touched only while the set is held. Modified() is emitted on
// the thread that made the change, after the mutex was released (for an
// owner's SetResults, while it still holds the set).
//
// A set whose file path is set counts as read from a file and is frozen:
// every change to tests, their settings or results is refused. Results
// files are never parsed; the impedance program saves the result table.
#pragma once

#include "CorvaneObject.h"
#include "ImpedanceTest.h"

#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <mutex>

class ElectrodeMap;
class QThread;

// A type number for "no type given"; the set does not read it.
constexpr int CORVANE_TYPE_UNSPECIFIED = -1;

class ImpedanceTestSet : public CorvaneObject
{
    Q_OBJECT
public:
    static constexpr int TryLockMs = 20;
    static constexpr int DefaultCycleCount = 10;

    // An empty set. A non-empty path throws CorvaneException: results files
    // are not read.
    ImpedanceTestSet(VexaCache* cache, QString filePath = QString(), QObject* parent = nullptr,
                     QVariantMap settings = QVariantMap());
    // A new empty set with the other's cache, parent, settings and defaults
    // (no options, tests or path). Throws CorvaneException for null.
    explicit ImpedanceTestSet(const ImpedanceTestSet* other);
    ~ImpedanceTestSet() override;

    // ---- File state ----
    // Records an existing file's path: the set is then a file set. Reads
    // nothing. False when no file exists there.
    bool Load(QString path);
    // Writes nothing: true when no file exists at the path.
    bool Save(QString path);
    bool IsFromFile() const;

    // ---- Options and defaults ----
    void SetFreqOpts(QList<int> freqsHz);
    void SetCurrOpts(QList<int> currentsNa);
    // The option at the index; 0 out of range.
    int Frequency(int index) const;
    int Current(int index) const;
    // Store the default for new tests (also when the rest is refused), then
    // apply it to every test.
    bool SetFrequency(int index);
    bool SetCurrent(int index);
    bool SetCycleCount(int cycles);
    // The listed pins' tests; an empty list is true at once. A listed pin
    // without a test is left alone.
    bool SetFrequency(QList<unsigned int> pins, int index);
    bool SetCurrent(QList<unsigned int> pins, int index);
    bool SetCycleCount(QList<unsigned int> pins, int cycles);

    // ---- Tests ----
    bool AddTest(unsigned int pin);
    bool AddTest(unsigned int pin, int freqIdx, int currIdx, int cycles);
    // For a caller that already holds the set: no lock, file check or signal.
    bool AddTestUnProtected(unsigned int pin, int freqIdx, int currIdx, int cycles);
    // Number added; existing tests stay as they are.
    int AddTests(QList<unsigned int> pins);
    int AddTests(QList<unsigned int> pins, int freqIdx, int currIdx, int cycles);
    // Exactly the listed pins afterwards; the number added.
    int SetTests(QList<unsigned int> pins);
    int SetTests(QList<unsigned int> pins, int freqIdx, int currIdx, int cycles);
    // Exactly the listed tests enabled; the number whose state changed.
    int SetEnabledTests(QList<unsigned int> pins);
    bool RemoveTest(unsigned int pin);
    bool RemoveAllTests();

    // ---- Results ----
    bool SetResults(unsigned int pin, float magnitude, float phase);
    // Whether any test has a result. With wait, keeps trying until the set
    // is had; the owner of the set reads without waiting.
    bool HasResults(bool wait);
    bool ClearResults();
    // Every test has a result (true for no tests); false when busy.
    bool IsCompleted() const;

    // ---- Owner-mode queries ----
    QList<unsigned int> EnabledPins() const;  // ascending; empty when refused
    // The enabled tests' pins and those of tests that hold a result (a run's
    // results stay in sight when the selection changes after it).
    QList<unsigned int> EnabledOrMeasuredPins() const;
    int EnabledTestCount() const;             // -1 when refused
    bool ContainsTest(unsigned int pin) const;
    ImpedanceTest* Test(unsigned int pin) const;

    // ---- Holding the set across calls ----
    // Waits up to ms for another owner to leave, then tries the mutex for
    // 20 ms. Does not nest: the owner's own Lock() is false.
    bool Lock(int ms);
    bool UnLock();
    bool CallingThreadHasLock() const;

    // The result table of the listed pins (see ImpedanceTestSetTable.cpp);
    // empty when the set is not had within 20 ms.
    QString ToString(QList<unsigned int> pins, const ElectrodeMap* map, QString separator,
                     QString lineEnd, QString headerRule) const;

signals:
    void Modified();

private:
    class Hold;
    enum class Field { Frequency, Current, Cycles };

    static const ImpedanceTestSet* NonNull(const ImpedanceTestSet* other);
    QList<unsigned int> PinsWhere(bool (*keep)(const ImpedanceTest&)) const;
    bool SetDefaultAndApply(Field field, int value);
    bool SetField(const QList<unsigned int>& pins, Field field, int value);
    ImpedanceTest* NewTest(unsigned int pin, int freqIdx, int currIdx, int cycles);

    // Tries the mutex for ms: try_lock between yields. A standard timed
    // mutex waits on a clock the thread sanitizer does not see, so it would
    // take every result written under this mutex for a race.
    bool TryMutex(int ms) const;

    mutable std::mutex mMutex;
    std::atomic<QThread*> mLockOwner{nullptr};
    QList<int> mFreqOpts;
    QList<int> mCurrOpts;
    std::atomic<int> mFreqIdx{0};
    std::atomic<int> mCurrIdx{0};
    std::atomic<int> mCycleCount{DefaultCycleCount};
    QMap<unsigned int, ImpedanceTest*> mTests;
    QString mFilePath;
    std::atomic<bool> mFromFile{false};
};
