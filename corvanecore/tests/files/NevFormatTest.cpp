// The NEV event file and its time index as the writer's record writes them:
// the basic header and extended headers byte by byte, packets with their
// time keys, the trim at a stop key and writes that fall short.
#include "NEVFileData.h"
#include "NevRecInfo.h"
#include "RecFileTestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace RecFileTest;

namespace {

// The fields run year, month, day of week, day, so the 1 is Monday and the 14 the day of the
// month. The header test compares these 16 bytes raw at offset 28.
const SYSTEMTIME kStart = {2026, 12, 1, 14, 9, 38, 5, 250};

// Zeroes the whole struct and then copies the type's eight characters without a terminator, so T
// must be a plain struct that begins with its eight-byte type. The caller gets a raw pointer from
// new.
template <typename T> T* Record(const char* type, quint16 id)
{
    auto* r = new T;
    std::memset(r, 0, sizeof(T));
    std::memcpy(r, type, 8);
    r->electrodeId = id;
    return r;
}

// 3 spike channels (NEUEVWAV + NEUEVFLT + NEUEVLBL) and 16 digital labels.
void SetUpHeaders(NevRecInfo& rec)
{
    rec.mStreams.append(0x01020200u);
    for (quint16 id = 1; id <= 3; ++id) {
        rec.mWavHdrs.append(Record<CNEUEVWAV>("NEUEVWAV", id));
        rec.mFltHdrs.append(Record<CNEUEVFLT>("NEUEVFLT", id));
        char label[32];
        std::snprintf(label, sizeof(label), "elec%d", id);
        // The key falls as the id rises: id 1 gets 0x01010003 and id 3 gets 0x01010001. Key order
        // is therefore 3, 2, 1, which lets the header test tell sorting by key from insertion
        // order.
        rec.mLblHdrs.insert(0x01010000u + 4u - id, new CNEUEVLBL(id, label));
    }
    for (int i = 0; i < 16; ++i) {
        auto* d = Record<CDIGLABEL>("DIGLABEL", 0);
        d->electrodeId = 15362;
        d->mode = 1;
        qstrncpy(d->label, QString("Digital In %1").arg(i + 1).toLatin1().constData(), 16);
        rec.mDigLabels.append(d);
    }
}

QByteArray Packet(quint32 ts, quint16 id, quint8 unit)
{
    QByteArray p(112, '\0');
    std::memcpy(p.data(), &ts, 4);
    std::memcpy(p.data() + 4, &id, 2);
    p[6] = char(unit);
    return p;
}

QByteArray Key(quint64 k)
{
    return QByteArray(reinterpret_cast<const char*>(&k), 8);
}

} // namespace

TEST(NevFormat, HeaderOf25ExtendedHeadersFieldByField)
{
    QTemporaryDir dir;
    NevRecInfo rec;
    SetUpHeaders(rec);
    rec.ClearFileInfo();
    rec.SetFilePathInfo(dir.filePath("rec"), "(2)");
    QString error;
    // The return value is the header's size: 336 basic bytes plus 25 records of 32 make 1136. The
    // 300-character comment is longer than its 252-byte field, so 251 characters and a zero byte
    // are expected in the file.
    const int n = rec.StartFile(&kStart, 777, "Corvane[1.14.10.53]", QString(300, 'c'), &error);
    EXPECT_EQ(n, 1136);
    const QByteArray b = ReadAll(dir.filePath("rec(2).nev"));
    ASSERT_EQ(b.size(), 1136);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("rec(2).nevtimes")));
    EXPECT_EQ(b.left(8), QByteArray("NEURALEV"));
    EXPECT_EQ(At<quint8>(b, 8), 2);
    EXPECT_EQ(At<quint8>(b, 9), 2);
    EXPECT_EQ(At<quint16>(b, 10), 1);
    EXPECT_EQ(At<quint32>(b, 12), 1136u);
    EXPECT_EQ(At<quint32>(b, 16), 112u);
    EXPECT_EQ(At<quint32>(b, 20), 30000u);
    EXPECT_EQ(At<quint32>(b, 24), 30000u);
    EXPECT_EQ(std::memcmp(b.constData() + 28, &kStart, 16), 0);
    EXPECT_EQ(Text(b, 44, 32), QByteArray("Corvane[1.14.10.53]"));
    EXPECT_EQ(Text(b, 76, 252), QByteArray(251, 'c'));
    EXPECT_EQ(At<quint8>(b, 327), 0);
    EXPECT_EQ(At<quint32>(b, 328), 777u);
    EXPECT_EQ(At<quint32>(b, 332), 25u);
    // Order: NEUEVWAV, NEUEVFLT, DIGLABEL, NEUEVLBL by physical source GUID.
    const char* order[] = {"NEUEVWAV", "NEUEVFLT", "DIGLABEL", "NEUEVLBL"};
    const int counts[] = {3, 3, 16, 3};
    int at = 336;
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < counts[k]; ++i, at += 32)
            EXPECT_EQ(b.mid(at, 8), QByteArray(order[k])) << at;
    }
    // NEUEVLBL records sorted by their source GUID: ids 3, 2, 1.
    EXPECT_EQ(At<quint16>(b, 336 + 32 * 22 + 8), 3);
    // Twenty-two records (3 + 3 + 16) come before the first label record, and its text starts
    // after an eight-byte type and a two-byte id.
    EXPECT_EQ(Text(b, 336 + 32 * 22 + 10, 16), QByteArray("elec3"));
    EXPECT_EQ(At<quint16>(b, 336 + 32 * 24 + 8), 1);
    EXPECT_EQ(At<quint16>(b, 336 + 32 * 6 + 25), 15362);
}

TEST(NevFormat, LabelRecordOfSixteenCharactersHasNoTerminator)
{
    char sixteen[] = "ABCDEFGHIJKLMNOP";
    const CNEUEVLBL full(7, sixteen);
    // Compared by length, since a full label leaves no room for a zero byte and reading it as a C
    // string would run past the array.
    EXPECT_EQ(QByteArray(full.label, 16), QByteArray(sixteen));
    char shorter[] = "abc";
    const CNEUEVLBL part(7, shorter);
    EXPECT_EQ(QByteArray(part.label, 4), QByteArray("abc\0", 4));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(part.reserved), 6), QByteArray(6, '\0'));
    const CNEUEVLBL none(9, nullptr);
    EXPECT_EQ(QByteArray(none.label, 16), QByteArray(16, '\0'));
}

namespace {
struct NevFiles
{
    // Declared before rec, so it is destroyed after it: the folder goes away once the record
    // object is gone.
    QTemporaryDir dir;
    NevRecInfo rec;
    NevFiles(int packets)
    {
        SetUpHeaders(rec);
        rec.ClearFileInfo();
        rec.SetFilePathInfo(dir.filePath("rec"), "");
        QString error;
        rec.StartFile(&kStart, 0, "app", "", &error);
        QByteArray pkts, keys;
        for (int i = 0; i < packets; ++i) {
            pkts += Packet(quint32(i * 100), 1, 1);
            keys += Key((1ull << 32) | quint64(i * 100));
        }
        rec.WritePackets(pkts, keys, &error);
    }
    qint64 NevSize() { return QFileInfo(dir.filePath("rec.nev")).size(); }
    qint64 TimesSize() { return QFileInfo(dir.filePath("rec.nevtimes")).size(); }
};
} // namespace

TEST(NevFormat, TrimCutsThePacketsAtOrAfterTheStopKey)
{
    struct Row
    {
        const char* name;
        quint64 stopKey;
        int cut;
    };
    // With keys 0, 100 ... 900 in wrap 1, stop keys 500 and 450 both drop the packets 500 to 900.
    // The last row's key 5 has a zero upper half and so lies below even the packet at time 0.
    const Row rows[] = {
        {"last five", (1ull << 32) | 500, 5},
        {"between packets", (1ull << 32) | 450, 5},
        {"none", (1ull << 32) | 2000, 0},
        {"every packet", (1ull << 32) | 0, 10},
        {"every packet, stop key of an earlier wrap", 5, 10},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        NevFiles f(10);
        ASSERT_EQ(f.rec.mPktsWritten, 10u);
        bool ok = false;
        // Trim reports the change in the .nev file's size as a negative number, -560 for five
        // packets.
        EXPECT_EQ(f.rec.Trim(r.stopKey, &ok), -112 * r.cut);
        EXPECT_TRUE(ok);
        EXPECT_EQ(f.rec.mPktsWritten, quint64(10 - r.cut));
        EXPECT_EQ(f.NevSize(), 1136 + 112 * (10 - r.cut));
        EXPECT_EQ(f.TimesSize(), 8 * (10 - r.cut));
        // Packets written after a trim follow the kept ones.
        QString error;
        EXPECT_TRUE(f.rec.WritePackets(Packet(5000, 2, 0), Key(5000), &error));
        EXPECT_EQ(f.NevSize(), 1136 + 112 * (11 - r.cut));
    }
    NevRecInfo closed;
    bool ok = true;
    // A record without an open file also gives 0, as a trim that cuts nothing does; the flag tells
    // the two apart.
    EXPECT_EQ(closed.Trim(0, &ok), 0);
    EXPECT_FALSE(ok);
}

TEST(NevFormat, FullDiskKeepsTheFileAndIndexInStep)
{
    NevFiles f(2);
    QString error;
    QByteArray pkts, keys;
    for (int i = 0; i < 4; ++i) {
        pkts += Packet(quint32(1000 + i), 1, 0);
        keys += Key(1000 + i);
    }
    {
        // The file already holds 1136 + 224 bytes, so 274 more fit: two of the four new packets
        // and 50 bytes of a third. The partial write has to be taken back for the sizes below to
        // hold.
        FileSizeLimit limit(1136 + 112 * 4 + 50);  // 4.4 packets fit in the .nev file
        EXPECT_FALSE(f.rec.WritePackets(pkts, keys, &error));
    }
    EXPECT_EQ(error, QString("Could not write file: [rec.nev]"));
    // The index had not been written for the new packets: both keep 2.
    EXPECT_EQ(f.rec.mPktsWritten, 2u);
    EXPECT_EQ(f.NevSize(), 1136 + 112 * 2);
    EXPECT_EQ(f.TimesSize(), 16);
    // The file reads back as a whole NEV file.
    f.rec.ClearFileInfo();
    NEVFileData rd;
    ASSERT_EQ(rd.read(f.dir.filePath("rec.nev").toStdString(), false), 0);
    EXPECT_FALSE(rd.TruncatedTail());
}

TEST(NevFormat, NoStreamsNoFiles)
{
    QTemporaryDir dir;
    NevRecInfo rec;
    rec.ClearFileInfo();
    rec.SetFilePathInfo(dir.filePath("rec"), "");
    QString error;
    EXPECT_EQ(rec.StartFile(&kStart, 0, "app", "", &error), 0);
    EXPECT_FALSE(rec.FilesExists());
    EXPECT_EQ(rec.mFreeBufs.size(), NevRecInfo::PoolSlots - 1);
}
