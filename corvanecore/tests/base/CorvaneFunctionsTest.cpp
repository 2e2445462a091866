// The shared free functions and constants: display formats, version texts,
// protocol string conversion, window placement and meta-type registration.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMetaType>
#include <QScreen>
#include <QWidget>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

#include "CorvaneConstants.h"
#include "CorvaneFunctions.h"
#include "VexaPropertyRecords.h"

namespace {

struct ByteRow
{
    const char* name;
    float bytes;
    const char* text;
};

// A value moves to the next unit when it is above the limit, not when it equals it: 1000 prints as
// bytes and 1500 as 1.50 KB. The limits used here are exact in a float, so rounding does not blur
// the edge cases.
TEST(CorvaneFunctions, ByteCountUsesStrictDecimalThresholds)
{
    const ByteRow rows[] = {
        {"zero", 0.0f, "0.00 (B)"},
        {"exactly 1000 stays bytes", 1000.0f, "1000.00 (B)"},
        {"one and a half KB", 1500.0f, "1.50 (KB)"},
        {"exactly 1e6 stays KB", 1e6f, "1000.00 (KB)"},
        {"2.5 MB", 2.5e6f, "2.50 (MB)"},
        {"exactly 1e9 stays MB", 1e9f, "1000.00 (MB)"},
        {"3 GB", 3e9f, "3.00 (GB)"},
        {"negative falls through to bytes", -5.0f, "-5.00 (B)"},
    };
    for (const ByteRow& row : rows)
        EXPECT_EQ(ByteCountToString(row.bytes), QString::fromLatin1(row.text)) << row.name;
}

TEST(CorvaneFunctions, SecondsAsDaysHoursMinutesSeconds)
{
    EXPECT_EQ(SecondsToString(0), QStringLiteral("00:00:00:00"));
    // 90061 = 86400 + 3600 + 60 + 1, one of each unit, which would expose swapped fields.
    EXPECT_EQ(SecondsToString(90061), QStringLiteral("01:01:01:01"));
    EXPECT_EQ(SecondsToString(59), QStringLiteral("00:00:00:59"));
    // The largest 32-bit value: 49710 days leave 23295 s, which is 6 h, 28 min and 15 s. The day
    // field grows beyond two digits.
    EXPECT_EQ(SecondsToString(4294967295u), QStringLiteral("49710:06:28:15"));
}

TEST(CorvaneFunctions, VersionTexts)
{
    EXPECT_EQ(CorvaneVersion(), QStringLiteral("1.14.10.53"));
    EXPECT_EQ(CorvaneVersionFull(), QStringLiteral("Corvane_1.14.10.53"));
}

TEST(CorvaneFunctions, GenStringTakesTheCurrentLengthOnly)
{
    // A null record gives a null string, whereas a record of length 0 gives an empty string that
    // is not null, so callers can tell them apart.
    EXPECT_TRUE(GenString(nullptr).isNull());

    VexaString value;
    std::memset(&value, 0, sizeof(value));
    value.maxLength = 16;
    // The text is present while the length says 0, so reading up to a zero byte would wrongly
    // return all eight letters.
    value.length = 0;
    std::memcpy(value.value, "abcdefgh", 8);  // no terminating zero needed
    const QString empty = GenString(&value);
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());

    value.length = 5;
    EXPECT_EQ(GenString(&value), QStringLiteral("abcde"));

    // A length field beyond the record (a damaged packet) is cut at the record.
    std::memset(value.value, 'x', sizeof(value.value));
    value.length = 0xFFFF;
    EXPECT_EQ(GenString(&value).size(), int(sizeof(value.value)));
}

TEST(CorvaneFunctions, CommonConstants)
{
    EXPECT_EQ(Vexa::LocalhostIP4, 0x7F000001u);
    EXPECT_EQ(Vexa::AnyHostIP4, 0u);
    EXPECT_EQ(Vexa::IntraNetIP4, 0x7F000001u);
    EXPECT_EQ(Vexa::IntraNetAddr, QHostAddress(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(Stim::Continuous, 0x7fffffff);
    EXPECT_EQ(Corvane::CurYear, QStringLiteral("2026"));
    EXPECT_TRUE(Corvane::Copyright.contains(QStringLiteral("2026")));
    EXPECT_FALSE(Corvane::Waranty.isEmpty());
    // The micro sign is built from its code point, U+00B5, so the check does not depend on the
    // source file's encoding and fails for the similar Greek letter.
    EXPECT_EQ(Corvane::uA, QString(QChar(0x00B5)) + QLatin1Char('A'));
    EXPECT_EQ(Corvane::uS, QString(QChar(0x00B5)) + QLatin1Char('s'));
    const QList<int> ranges = {1,   2,   5,   7,   10,  20,  30,   40,   50,   70,   100,
                               150, 200, 300, 400, 500, 750, 1000, 2000, 5000, 10000};
    EXPECT_EQ(Corvane::VoltRanges, ranges);
}

// The rows fit a 100-pixel wide corner: placed 99 px left of the area it covers up to the area's
// first column, placed 100 px left it ends one column short. They take the primary screen's left
// and bottom edges as the edges of the desktop.
TEST(CorvaneFunctions, EnsureVisibleKeepsPointsWhoseCornerTouchesAScreen)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    const QPoint fallback(25, 25);
    QWidget widget;

    struct Row
    {
        const char* name;
        QPoint pos;
        bool kept;
    };
    const Row rows[] = {
        {"inside", area.topLeft() + QPoint(10, 10), true},
        {"50 px left of the area", QPoint(area.left() - 50, area.top() + 10), true},
        {"99 px left still touches", QPoint(area.left() - 99, area.top() + 10), true},
        {"100 px left misses", QPoint(area.left() - 100, area.top() + 10), false},
        {"far below", QPoint(area.left(), area.bottom() + 500), false},
    };
    for (const Row& row : rows) {
        // Starting each row from a third position keeps a call that moves nothing from passing on
        // the result of the row before.
        widget.move(QPoint(7, 7));
        EnsureVisible(row.pos, fallback, &widget);
        EXPECT_EQ(widget.pos(), row.kept ? row.pos : fallback) << row.name;
    }
    EnsureVisible(QPoint(1, 1), fallback, nullptr);  // no widget: nothing to move
}

TEST(CorvaneFunctions, MetatypesRegisterOnce)
{
    RegisterCorvaneMetatypes();
    // The lookup is by name, so the registered spelling is part of what is tested. The second
    // registration below must keep the same id.
    const int id = QMetaType::type("StimItemList");
    EXPECT_NE(id, int(QMetaType::UnknownType));
    EXPECT_TRUE(QMetaType::isRegistered(id));
    EXPECT_NE(QMetaType::type("UIntList"), int(QMetaType::UnknownType));
    EXPECT_NE(QMetaType::type("SigMDataList"), int(QMetaType::UnknownType));
    RegisterCorvaneMetatypes();
    EXPECT_EQ(QMetaType::type("StimItemList"), id);
}

// A write cut short keeps the old file and leaves nothing beside it; the
// file-size limit cuts it in the flush, after write() took the bytes into
// the buffer, which QSaveFile's commit alone would take for success.
TEST(CorvaneFunctions, SaveWholeFileKeepsTheOldFileWhenTheWriteFails)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.txt"));
    const auto readAll = [](const QString& p) {
        QFile f(p);
        // The marker separates a file that cannot be opened from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    ASSERT_TRUE(SaveWholeFile(path, "old text\n"));
    ASSERT_EQ(readAll(path), QByteArray("old text\n"));

    const QByteArray longer(100, 'x');
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    // Just the soft limit is lowered, because a process may raise that again up to its hard limit
    // without privileges. 50 bytes lie between the 9 of the old text and the 100 of the new one.
    small.rlim_cur = 50;
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that SaveWholeFile can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool overwritten = SaveWholeFile(path, longer, &error);
    const bool created = SaveWholeFile(dir.filePath(QStringLiteral("new.txt")), longer);
    // The limit holds for the whole process, so it is lifted before the checks, whose own output
    // could otherwise be cut.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(overwritten);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(created);
    EXPECT_EQ(readAll(path), QByteArray("old text\n"));
    // Hidden files are listed too, so a leftover temporary file would be found, as would a partial
    // new.txt.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"kept.txt"});

    EXPECT_FALSE(SaveWholeFile(dir.filePath(QStringLiteral("no/such/folder.txt")), longer, &error));
    // The same 100 bytes now go through, which ties the earlier failures to the limit and not to
    // the content.
    ASSERT_TRUE(SaveWholeFile(path, longer));
    EXPECT_EQ(readAll(path), longer);
}

} // namespace
