/*
 * Checks the start times and ids that InitAppGlobals sets, the fixed ports and addresses, the
 * time-of-day arithmetic, and the waits on a flag, a counter or a thread. The globals belong to
 * the whole process, so the first test ends by going back to the main program's state. The wait
 * tests check both the result and the elapsed time, since a wait that gives the right answer too
 * late would still hold up its caller.
 */
#include "VexaGlobals.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>

TEST(VexaGlobals, InitForMainProgramAndApplication)
{
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    InitAppGlobals(0, 0);
    EXPECT_EQ(gAppID, 0);
    EXPECT_EQ(gAppStartUTC, 0);
    EXPECT_GE(gCorvaneStartUTC, before);
    EXPECT_EQ(gStartUTC, gCorvaneStartUTC);
    EXPECT_EQ(gMainThread, QThread::currentThread());
    EXPECT_EQ(gRestartBinPath, nullptr);

    // With an id other than 0 the main program's start is taken as given, 1234 here, while the
    // application's own start is the current time and gStartUTC follows it.
    InitAppGlobals(5, 1234);
    EXPECT_EQ(gAppID, 5);
    EXPECT_EQ(gCorvaneStartUTC, 1234);
    EXPECT_GE(gAppStartUTC, before);
    EXPECT_EQ(gStartUTC, gAppStartUTC);

    // An application without the main program's start time takes now.
    InitAppGlobals(5, 0);
    EXPECT_GE(gCorvaneStartUTC, before);
    InitAppGlobals(0, 0);
}

TEST(VexaGlobals, PortsAndAddresses)
{
    EXPECT_EQ(Vexa::NetDACARPort, 2046);
    EXPECT_EQ(Vexa::NetCRRPort, 2047);
    EXPECT_EQ(Vexa::AckFwdPort, 2056);
    EXPECT_EQ(Vexa::ReqFwdPort, 2057);
    EXPECT_EQ(Vexa::LocalhostIP4, 0x7F000001u);
    EXPECT_EQ(Vexa::AnyHostIP4, 0u);
    EXPECT_EQ(Vexa::IntraNetAddr.toString(), "127.0.0.1");
}

TEST(VexaGlobals, ThreadToStr)
{
    EXPECT_EQ(ThreadToStr(nullptr), QString());
    const QString s = ThreadToStr(QThread::currentThread());
    // The 18 characters are "0x" and 16 hexadecimal digits, so the address is padded with zeros.
    EXPECT_EQ(s.size(), 18);
    EXPECT_TRUE(s.startsWith("0x"));
    EXPECT_EQ(s, s.toLower());
}

TEST(VexaGlobals, TimeOfDayArithmetic)
{
    struct Case { const char* name; int now, then, expected; };
    // Across midnight the day's 86400000 ms are added back: 100 - 86399900 + 86400000 = 200. An
    // argument outside the day gives 0, not a negative or wrapped difference.
    const Case cases[] = {
        {"across midnight", 100, 86399900, 200},
        {"now out of range", 86400001, 0, 0},
        {"then negative", 5, -1, 0},
        {"equal", 500, 500, 0},
        {"plain", 1500, 500, 1000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DtMsec24(c.now, c.then), c.expected) << c.name;
    EXPECT_EQ(RtMsec24(0), 86400000);
    EXPECT_EQ(RtMsec24(86400000), 0);
    EXPECT_EQ(RtMsec24(-1), 0);
    EXPECT_EQ(RtMsec24(86400001), 0);
}

TEST(VexaGlobals, WaitsReturnWithinTimeouts)
{
    bool flag = false;
    quint32 counter = 0;
    struct Case { const char* name; std::function<bool()> wait; bool expected; };
    const Case cases[] = {
        {"EQ flag unmet", [&] { return WaitEQ(&flag, true, 30); }, false},
        {"EQ flag met", [&] { return WaitEQ(&flag, false, 30); }, true},
        {"NE flag unmet", [&] { return WaitNE(&flag, false, 30); }, false},
        {"EQ counter unmet", [&] { return WaitEQ(&counter, 7u, 30); }, false},
        {"NE counter met", [&] { return WaitNE(&counter, 7u, 30); }, true},
        {"EQ null flag", [&] { return WaitEQ(static_cast<bool*>(nullptr), false, 30); }, false},
        {"NE null counter", [&] { return WaitNE(static_cast<quint32*>(nullptr), 0u, 30); }, false},
        {"TH null thread", [&] { return WaitTH(nullptr, false, 30); }, false},
        {"TH already stopped", [&] { QThread t; return WaitTH(&t, false, 30); }, true},
        {"EQ zero timeout", [&] { return WaitEQ(&flag, true, 0); }, false},
    };
    // The limit is far above the 30 ms timeouts, so a busy machine passes and a wait that hangs
    // does not.
    for (const Case& c : cases) {
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(c.wait(), c.expected) << c.name;
        EXPECT_LT(t.elapsed(), 2000) << c.name;
    }
}

TEST(VexaGlobals, WaitSeesValueWrittenByAnotherThread)
{
    quint32 counter = 0;
    std::unique_ptr<QThread> writer(QThread::create([&] {
        // The pause makes it likely that the wait begins while the counter is still 0.
        QThread::msleep(20);
        *static_cast<volatile quint32*>(&counter) = 9;
    }));
    writer->start();
    EXPECT_EQ(WaitNZ(&counter, nullptr, 5000), 9u);
    // The thread writes to a local variable, so it must have ended before this scope does.
    EXPECT_TRUE(WaitTH(writer.get(), false, 5000));
}

TEST(VexaGlobals, WaitNZStopsWhenThreadNotRunning)
{
    quint32 counter = 0;
    QThread idle;
    QElapsedTimer t;
    t.start();
    // The thread was never started, so the wait gives up early and returns the counter's 0.
    EXPECT_EQ(WaitNZ(&counter, &idle, 5000), 0u);
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(WaitNZ(nullptr, nullptr, 10), 0u);
}

TEST(VexaGlobals, WaitTHFromWithinTheThreadDoesNotWait)
{
    bool result = false;
    qint64 elapsed = -1;
    std::unique_ptr<QThread> t(QThread::create([&] {
        QElapsedTimer timer;
        timer.start();
        result = WaitTH(QThread::currentThread(), false, 3000);
        elapsed = timer.elapsed();
    }));
    t->start();
    // The thread's results are read only after it has ended.
    ASSERT_TRUE(t->wait(5000));
    EXPECT_FALSE(result);
    EXPECT_LT(elapsed, 1000);
}
