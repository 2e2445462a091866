// Lines composed without allocation for crash reports must read exactly as
// the ordinary (Qt) formatting would, and the lock-free table must never hand
// a reader a half-written entry.
#include "VexaGlobals.h"
#include "VexaSignalSafe.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using VexaSignalSafe::Line;

namespace {

std::string Text(const Line& line)
{
    return std::string(line.Data(), line.Size());
}

} // namespace

TEST(VexaSignalSafe, NumbersAndThreadTexts)
{
    const struct
    {
        long long value;
        const char* text;
    } numbers[] = {{0, "0"}, {7, "7"}, {-42, "-42"}, {1797263224581LL, "1797263224581"},
                   {LLONG_MAX, "9223372036854775807"}, {LLONG_MIN, "-9223372036854775808"}};
    for (const auto& n : numbers) {
        Line line;
        EXPECT_EQ(Text(line.Dec(n.value)), n.text);
    }

    QThread thread;
    for (const void* p : {static_cast<const void*>(&thread), reinterpret_cast<const void*>(uintptr_t(0x1)),
                          reinterpret_cast<const void*>(~uintptr_t(0))}) {
        Line line;
        EXPECT_EQ(Text(line.Pointer(p)), ThreadToStr(static_cast<QThread*>(const_cast<void*>(p))).toStdString());
    }
    Line none;
    EXPECT_EQ(Text(none.Text("[").Pointer(nullptr).Text("]")), "[]");
}

// The handler's calendar against Qt's, across leap days, year ends, the
// epoch and offsets on both sides of UTC.
TEST(VexaSignalSafe, DateTimeAgreesWithQt)
{
    const char* instants[] = {"1970-01-01T00:00:00.000", "1999-12-31T23:59:59.999", "2000-02-29T12:34:56.789",
                              "2024-02-29T23:30:00.000", "2026-12-14T15:47:04.581", "2100-03-01T00:00:00.000",
                              "1969-12-31T23:59:59.500"};
    const long offsets[] = {0, 3600, -5 * 3600, 5 * 3600 + 1800, -(9 * 3600 + 1800), 14 * 3600};
    for (const char* instant : instants) {
        QDateTime utc = QDateTime::fromString(QString::fromLatin1(instant), Qt::ISODateWithMs);
        utc.setTimeSpec(Qt::UTC);
        ASSERT_TRUE(utc.isValid()) << instant;
        for (long offset : offsets) {
            Line line;
            line.DateTime(utc.toMSecsSinceEpoch(), offset);
            const QString expected =
                utc.toOffsetFromUtc(int(offset)).toString(QStringLiteral("yyyy/MM/dd @ hh:mm:ss"));
            EXPECT_EQ(Text(line), expected.toStdString()) << instant << " offset " << offset;
        }
    }
}

TEST(VexaSignalSafe, LongLinesAreCutAndWrittenWhole)
{
    Line line;
    const std::string big(Line::Capacity + 100, 'x');
    line.Text(big.c_str()).Text("tail");
    EXPECT_EQ(line.Size(), Line::Capacity);

    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("out.log")));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    Line first;
    first.Text("first").WriteTo(fd);
    line.WriteTo(fd);
    ::close(fd);
    Line().WriteTo(-1);  // nowhere, no error
    QFile file(QString::fromLocal8Bit(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), "first\n" + std::string(Line::Capacity, 'x') + "\n");
}

namespace {

struct Pair
{
    int key = 0;
    int copy = 0;  // always equal to key in a whole entry
};

const void* Key(int n)
{
    return reinterpret_cast<const void*>(uintptr_t(n));
}

} // namespace

// Readers (as a handler would) run while a writer adds and removes entries:
// every entry a reader sees is whole, and removal waits for readers.
TEST(VexaSignalSafe, SlotTableReadersNeverSeeHalfEntries)
{
    static VexaSignalSafe::SlotTable<Pair, 16> table;
    std::atomic<bool> stop{false}, reading{false};
    std::atomic<int> torn{0}, seen{0};
    std::unique_ptr<QThread> reader(QThread::create([&] {
        reading = true;
        while (!stop.load()) {
            table.ForEach([&](const Pair& p) {
                if (p.key != p.copy)
                    ++torn;
                ++seen;
            });
        }
    }));
    reader->start();
    // Stops the reader on every way out of the test, failed assertions too.
    struct Stopper
    {
        std::atomic<bool>& stop;
        QThread& thread;
        ~Stopper()
        {
            stop = true;
            thread.wait(10000);
        }
    } stopper{stop, *reader};
    for (int i = 0; i < 5000 && !reading.load(); ++i)
        QThread::msleep(1);
    ASSERT_TRUE(reading.load());
    // Until the reader has read a good many entries, within bounds.
    std::vector<int> live;
    for (int round = 1; round <= 2000000 && (round <= 20000 || seen.load() < 10000); ++round) {
        ASSERT_TRUE(table.Add(Key(round), [round](Pair& p) {
            p.key = round;
            p.copy = round;
        }));
        if (round % 3 != 0) {
            ASSERT_EQ(table.Remove(Key(round)), 1);
        } else {
            live.push_back(round);
        }
        if (live.size() > 12) {
            for (int key : live)
                ASSERT_EQ(table.Remove(Key(key)), 1);
            live.clear();
        }
    }
    stop = true;
    ASSERT_TRUE(reader->wait(10000));
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(seen.load(), 0);

    // Taken entries are the handler's for good: removal leaves them.
    for (int key : live)
        table.Remove(Key(key));
    ASSERT_EQ(table.Count(), 0);
    table.Add(Key(1), [](Pair& p) { p.key = p.copy = 1; });
    EXPECT_EQ(table.TakeAll([](Pair&) {}), 1);
    EXPECT_EQ(table.Remove(Key(1)), 0);
    EXPECT_EQ(table.Count(), 0);
    EXPECT_EQ(table.TakeAll([](Pair&) {}), 0);
}
