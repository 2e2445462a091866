// Repairing the continuous files a killed writer left open: the last data
// packet counts the whole frames that follow it, a partial frame or packet
// header is cut, earlier packets and other files stay as they were, and
// journals of processes that still run are left alone (a killed one that
// its parent has not reaped yet runs no more).
#include "LeftOpenRecording.h"
#include "NxxRecInfo.h"
#include "OpenRecordingJournal.h"
#include "RecFileTestUtil.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace RecFileTest;

namespace {

constexpr int kChannels = 3;

// One data packet as the writer leaves it: its stated count, the whole
// frames on disk and any bytes of a frame (or, with headerBytes < 9, only
// that much of its header).
struct PacketSpec
{
    quint32 count;
    quint32 frames;
    int extraBytes = 0;
    int headerBytes = 9;
};

// An NSx (2-byte) or NFx (4-byte) file of kChannels channels; *lastPacket is
// the position of its last packet's header.
QByteArray MakeFile(const char* typeId, const QList<PacketSpec>& packets, qint64* lastPacket)
{
    const int element = QByteArray(typeId) == "NEURALCD" ? 2 : 4;
    QByteArray b(314, '\0');
    std::memcpy(b.data(), typeId, 8);
    b[8] = 2;
    b[9] = 2;
    const quint32 headerBytes = 314 + 66 * kChannels;
    const quint32 channels = kChannels;
    const quint32 period = 1;
    std::memcpy(b.data() + 10, &headerBytes, 4);
    std::memcpy(b.data() + 286, &period, 4);
    std::memcpy(b.data() + 310, &channels, 4);
    for (int c = 0; c < kChannels; ++c)
        b += QByteArray(element == 2 ? "CC" : "FC") + QByteArray(64, char(c));
    quint32 t = 0;
    for (const PacketSpec& p : packets) {
        *lastPacket = b.size();
        QByteArray h(9, '\0');
        h[0] = 1;
        std::memcpy(h.data() + 1, &t, 4);
        std::memcpy(h.data() + 5, &p.count, 4);
        b += h.left(p.headerBytes);
        for (quint32 f = 0; f < p.frames * kChannels * quint32(element); ++f)
            b += char(f % 251 + 1);
        b += QByteArray(p.extraBytes, char(0x55));
        t += p.frames + 100;
    }
    return b;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

struct RepairCase
{
    const char* name;
    const char* typeId;
    QList<PacketSpec> packets;
    bool ok;
    quint32 countAfter;
    qint64 bytesCut;
};

void PrintTo(const RepairCase& c, std::ostream* os)
{
    *os << c.name;
}

class LastPacketRepair : public ::testing::TestWithParam<RepairCase>
{
};

TEST_P(LastPacketRepair, CountsWholeFramesAndCutsTheRest)
{
    const RepairCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("f.ns5");
    qint64 last = 0;
    const QByteArray before = MakeFile(c.typeId, c.packets, &last);
    ASSERT_TRUE(WriteFile(path, before));

    const NxxRecInfo::Repair r = NxxRecInfo::RepairLastPacket(path, last);
    EXPECT_EQ(r.ok, c.ok) << r.error.toStdString();
    const QByteArray after = ReadAll(path);
    if (!c.ok) {
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_EQ(after, before);
        return;
    }
    const int element = QByteArray(c.typeId) == "NEURALCD" ? 2 : 4;
    const PacketSpec& open = c.packets.last();
    const bool headerWhole = open.headerBytes == 9;
    EXPECT_EQ(r.countBefore, headerWhole ? open.count : 0u);
    EXPECT_EQ(r.countAfter, c.countAfter);
    EXPECT_EQ(r.bytesCut, c.bytesCut);
    EXPECT_EQ(r.changed, c.bytesCut > 0 || r.countAfter != r.countBefore);
    EXPECT_EQ(after.size(), before.size() - c.bytesCut);
    // Everything before the count, and every whole frame, is untouched.
    const int kept = int(last) + (headerWhole ? 5 : 0);
    EXPECT_EQ(after.left(kept), before.left(kept));
    if (headerWhole) {
        EXPECT_EQ(At<quint32>(after, int(last) + 5), c.countAfter);
        EXPECT_EQ(after.mid(int(last) + 9), before.mid(int(last) + 9, int(c.countAfter) * kChannels * element));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LastPacketRepair,
    ::testing::Values(
        RepairCase{"StaleCountAndPartialFrame", "NEURALCD", {{2, 5, 3}}, true, 5, 3},
        RepairCase{"NothingCountedYet", "NEURALCD", {{0, 40, 0}}, true, 40, 0},
        RepairCase{"WholeAndCounted", "NEURALCD", {{7, 7, 0}}, true, 7, 0},
        RepairCase{"CountBeyondTheFramesOnDisk", "NEURALCD", {{9, 4, 0}}, true, 4, 0},
        RepairCase{"OnlyTheOpenPacketOfTwo", "NEURALCD", {{6, 6, 0}, {1, 3, 5}}, true, 3, 5},
        RepairCase{"HeaderNotWrittenWhole", "NEURALCD", {{6, 6, 0}, {0, 0, 0, 5}}, true, 0, 5},
        RepairCase{"FloatFrames", "NEUCDFLT", {{1, 2, 11}}, true, 2, 11},
        RepairCase{"NotAContinuousFile", "NEURALEV", {{1, 2, 3}}, false, 0, 0}),
    [](const ::testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

TEST(LastPacketRepairRefusals, PositionsWithoutAPacketHeaderChangeNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("f.ns5");
    qint64 last = 0;
    const QByteArray bytes = MakeFile("NEURALCD", {{0, 10, 3}}, &last);
    ASSERT_TRUE(WriteFile(path, bytes));
    for (qint64 pos : {qint64(0), last - 66, last + 1, qint64(bytes.size()) + 1}) {
        const NxxRecInfo::Repair r = NxxRecInfo::RepairLastPacket(path, pos);
        EXPECT_FALSE(r.ok) << pos;
        EXPECT_FALSE(r.error.isEmpty()) << pos;
        EXPECT_EQ(ReadAll(path), bytes) << pos;
    }
    EXPECT_FALSE(NxxRecInfo::RepairLastPacket(dir.filePath("missing.ns5"), last).ok);
}

TEST(OpenRecordingJournal, RepairsWhatDeadProcessesLeftAndNothingOfLiveOnes)
{
    // The tests run with a home folder of their own.
    QDir(OpenRecordingJournal::DirPath()).removeRecursively();
    QTemporaryDir dir;
    qint64 last = 0;
    const QByteArray stale = MakeFile("NEURALCD", {{2, 5, 3}}, &last);
    const QString deadFile = dir.filePath("dead file %.ns5");
    const QString liveFile = dir.filePath("live.ns5");
    ASSERT_TRUE(WriteFile(deadFile, stale));
    ASSERT_TRUE(WriteFile(liveFile, stale));

    // A journal of this process: a recording of a running program.
    OpenRecordingJournal live;
    live.NewSegment();
    ASSERT_TRUE(live.Write({{liveFile, last}}));
    // One left by a process that has ended, naming a file that is gone too.
    QProcess done;
    done.start(QStringLiteral("/bin/true"), QStringList());
    ASSERT_TRUE(done.waitForFinished(10000));
    const QString deadJournal =
        QStringLiteral("%1/%2-1.journal").arg(OpenRecordingJournal::DirPath()).arg(done.processId());
    ASSERT_TRUE(WriteFile(deadJournal, QByteArray::number(last) + ' ' + QUrl::toPercentEncoding(deadFile, "/") +
                                           "\n7 " + QUrl::toPercentEncoding(dir.filePath("gone.ns5"), "/") +
                                           "\nnot a line\n"));

    const QStringList lines = OpenRecordingJournal::RepairLeftOpen();
    ASSERT_EQ(lines.size(), 1) << lines.join("\n").toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Repaired [%1], left open by a recording that did not close: its last data "
                                       "packet counts 5 frames (was 2), 3 bytes of a partial frame cut")
                            .arg(deadFile));
    EXPECT_FALSE(QFile::exists(deadJournal));
    EXPECT_EQ(QFileInfo(deadFile).size(), stale.size() - 3);
    EXPECT_TRUE(QFile::exists(live.Path()));
    EXPECT_EQ(ReadAll(liveFile), stale);

    // Once the segment closes its journal goes.
    live.Remove();
    EXPECT_FALSE(QFile::exists(live.Path()));
    EXPECT_TRUE(OpenRecordingJournal::RepairLeftOpen().isEmpty());
}

// Killed (here: ended) and not yet reaped by its parent: a zombie, whose
// journal is repaired as a dead process's.
TEST(OpenRecordingJournal, AZombieProcessNoLongerRuns)
{
    QDir(OpenRecordingJournal::DirPath()).removeRecursively();
    QTemporaryDir dir;
    qint64 last = 0;
    const QByteArray stale = MakeFile("NEURALCD", {{2, 5, 3}}, &last);
    const QString file = dir.filePath("zombie.ns5");
    ASSERT_TRUE(WriteFile(file, stale));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    siginfo_t info{};
    // Ended, left unreaped.
    ASSERT_EQ(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    ASSERT_TRUE(QDir().mkpath(OpenRecordingJournal::DirPath()));
    const QString journal = QStringLiteral("%1/%2-1.journal").arg(OpenRecordingJournal::DirPath()).arg(child);
    ASSERT_TRUE(WriteFile(journal, QByteArray::number(last) + ' ' + QUrl::toPercentEncoding(file, "/") + "\n"));
    const QStringList lines = OpenRecordingJournal::RepairLeftOpen();
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(lines.size(), 1) << lines.join("\n").toStdString();
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_EQ(QFileInfo(file).size(), stale.size() - 3);
}

// The EDF+ and NEV files of a recording whose close never came, finished
// at the next start (LeftOpenRecording): each keeps its whole records or
// packets, counted, and loses only a part that is not whole; a file of
// another kind is left as it is.
struct LeftOpenCase
{
    const char* name;
    const char* kind;   // "edf", "nev", or "other" (repaired as EDF+)
    int stated;         // records the EDF+ header states
    int whole;          // whole records or packets on disk
    int extraBytes;     // of a record or packet not whole
    bool ok;
};

void PrintTo(const LeftOpenCase& c, std::ostream* os)
{
    *os << c.name;
}

class LeftOpenFiles : public ::testing::TestWithParam<LeftOpenCase>
{
};

// An EDF+ file of one signal of 30 samples and the annotation signal of 30,
// with n records; the header states `stated`.
QByteArray EdfFile(int stated, int n, int extraBytes)
{
    QByteArray h(256 + 2 * 256, ' ');
    const auto put = [&h](int at, const QByteArray& v) { std::memcpy(h.data() + at, v.constData(), size_t(v.size())); };
    put(0, "0");
    put(184, QByteArray::number(h.size()));
    put(192, "EDF+C");
    put(236, QByteArray::number(stated));
    put(244, "0.001");
    put(252, "2");
    put(256 + 2 * 216, "30");
    put(256 + 2 * 216 + 8, "30");
    QByteArray b = h;
    for (int r = 0; r < n; ++r)
        b += QByteArray(120, char(r + 1));
    return b + QByteArray(extraBytes, 'x');
}

QByteArray NevFile(int packets, int extraBytes)
{
    QByteArray b(336, '\0');
    std::memcpy(b.data(), "NEURALEV", 8);
    const quint32 header = 336, packet = 112;
    std::memcpy(b.data() + 12, &header, 4);
    std::memcpy(b.data() + 16, &packet, 4);
    for (int i = 0; i < packets; ++i) {
        QByteArray p(112, char(i + 1));
        const quint32 t = 30000u * quint32(i + 1);
        std::memcpy(p.data(), &t, 4);
        b += p;
    }
    return b + QByteArray(extraBytes, 'y');
}

TEST_P(LeftOpenFiles, KeepTheirWholeRecordsCounted)
{
    const LeftOpenCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.") + QLatin1String(c.kind));
    const bool edf = QByteArray(c.kind) != "nev";
    const QByteArray before = QByteArray(c.kind) == "edf"   ? EdfFile(c.stated, c.whole, c.extraBytes)
                              : QByteArray(c.kind) == "nev" ? NevFile(c.whole, c.extraBytes)
                                                            : QByteArray("not a recording file") + QByteArray(600, 'z');
    ASSERT_TRUE(WriteFile(path, before));
    QString error;
    qint64 records = 0;
    double seconds = 0;
    const bool ok = edf ? LeftOpenRecording::RepairEdf(path, &records, &seconds, &error)
                        : LeftOpenRecording::RepairNev(path, &error);
    EXPECT_EQ(ok, c.ok) << error.toStdString();
    const QByteArray after = ReadAll(path);
    if (!c.ok) {
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(after, before);
        return;
    }
    EXPECT_EQ(after.size(), before.size() - c.extraBytes);
    if (edf) {
        EXPECT_EQ(records, c.whole);
        EXPECT_DOUBLE_EQ(seconds, c.whole * 0.001);
        EXPECT_EQ(after.mid(236, 8), QByteArray::number(c.whole).leftJustified(8, ' '));
        // Only the count changed before the cut.
        EXPECT_EQ(after.left(236), before.left(236));
        EXPECT_EQ(after.mid(244), before.mid(244, after.size() - 244));
    } else {
        EXPECT_EQ(after, before.left(after.size()));
        EXPECT_DOUBLE_EQ(LeftOpenRecording::LastEventSeconds(path), double(c.whole));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftOpenFiles,
    ::testing::Values(LeftOpenCase{"EdfStaleCountAndPartialRecord", "edf", 2, 5, 7, true},
                      LeftOpenCase{"EdfWholeAndCounted", "edf", 5, 5, 0, true},
                      LeftOpenCase{"EdfCountBeyondItsRecords", "edf", 9, 4, 0, true},
                      LeftOpenCase{"EdfNoRecordYet", "edf", 0, 0, 33, true},
                      LeftOpenCase{"NevPartialPacket", "nev", 0, 3, 50, true},
                      LeftOpenCase{"NevWhole", "nev", 0, 3, 0, true},
                      LeftOpenCase{"NotAnEdfFile", "other", 0, 0, 0, false}),
    [](const ::testing::TestParamInfo<LeftOpenCase>& info) { return std::string(info.param.name); });

TEST(LeftOpenFilesNev, AFileOfAnotherKindIsLeftAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.nev"));
    const QByteArray bytes = QByteArray("NEURALCD") + QByteArray(400, 'q');
    ASSERT_TRUE(WriteFile(path, bytes));
    QString error;
    EXPECT_FALSE(LeftOpenRecording::RepairNev(path, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadAll(path), bytes);
}

} // namespace
