// The converter's NEV reader, its annotation groups and .ano files, and the
// NevHelper functions, over NEV files made here byte by byte.
#include "AnnotationRecord.h"
#include "NEVFileData.h"
#include "NevHelper.h"
#include "RecFileTestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

using namespace RecFileTest;

namespace {

// The type must have eight characters, as they are copied without a length check. A label at byte
// 8 overwrites the id, which is how a DIGLABEL is built; it must end within the 32 bytes.
QByteArray Ext(const char* type, quint16 id, const char* label = nullptr, int labelAt = 10)
{
    QByteArray h(32, '\0');
    std::memcpy(h.data(), type, 8);
    std::memcpy(h.data() + 8, &id, 2);
    if (label)
        std::memcpy(h.data() + labelAt, label, strlen(label));
    return h;
}

// Header bytes and extended header count are filled in to agree: one extended header gives 336 +
// 32 = 368 and 1. pktBytes goes into the header only and does not resize the packets, so a test
// can make the two disagree.
QByteArray Nev(const QList<QByteArray>& ext, const QList<QByteArray>& packets, quint32 pktBytes = 112)
{
    QByteArray b(336, '\0');
    std::memcpy(b.data(), "NEURALEV", 8);
    const quint32 hb = 336 + 32 * quint32(ext.size()), n = quint32(ext.size());
    std::memcpy(b.data() + 12, &hb, 4);
    std::memcpy(b.data() + 16, &pktBytes, 4);
    std::memcpy(b.data() + 332, &n, 4);
    for (const QByteArray& e : ext)
        b += e;
    for (const QByteArray& p : packets)
        b += p;
    return b;
}

// Each word is a byte offset and its value, and must lie within the 112 bytes. The size equals the
// default of Nev's pktBytes.
QByteArray Pkt(quint32 t, quint16 id, quint8 b6, QList<QPair<int, quint16>> words = {})
{
    QByteArray p(112, '\0');
    std::memcpy(p.data(), &t, 4);
    std::memcpy(p.data() + 4, &id, 2);
    p[6] = char(b6);
    for (const auto& w : words)
        std::memcpy(p.data() + w.first, &w.second, 2);
    return p;
}

// The file object closes on return, so the bytes are on disk before a reader opens the returned
// path.
QString Write(QTemporaryDir& dir, const QString& name, const QByteArray& b)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(b);
    return path;
}

// The annotation groups of an .ano file: (time, segment, texts).
struct Group
{
    quint32 time;
    quint32 segment;
    QList<QByteArray> tals;
};
// A group is a 12-byte head, with time, size and segment, followed by its texts. The size counts
// the head too, so size - 12 bytes are text and adding the size leads to the next group.
QList<Group> Groups(const QByteArray& ano)
{
    QList<Group> out;
    int at = 0;
    while (at + 12 <= ano.size()) {
        Group g{At<quint32>(ano, at), At<quint32>(ano, at + 8), {}};
        const quint32 size = At<quint32>(ano, at + 4);
        const QByteArray text = ano.mid(at + 12, int(size) - 12);
        // A 0 byte ends each text and may also pad the group, so the empty pieces of the split are
        // dropped.
        for (const QByteArray& t : text.split('\0'))
            if (!t.isEmpty())
                g.tals.append(t);
        out.append(g);
        at += int(size);
    }
    return out;
}

} // namespace

TEST(NevReader, HeadersAndElectrodeTable)
{
    QTemporaryDir dir;
    const QString p = Write(dir, "rec.nev",
                            Nev({Ext("NEUEVWAV", 1), Ext("NEUEVFLT", 1), Ext("NEUEVWAV", 5121),
                                 Ext("NEUEVLBL", 5121, "stimA"), Ext("DIGLABEL", 0, "Digital In 1", 8)},
                                {}));
    NEVFileData rd;
    ASSERT_EQ(rd.read(p.toStdString(), false), 0);
    EXPECT_EQ(rd.ExtHeaders().size(), 5u);
    const auto& el = rd.Electrodes();
    // The table holds places in the list of extended headers counted from 1, and -1 where an
    // electrode has none. The label of 5121 is the fourth header given above, hence 4.
    EXPECT_EQ(el.at(1).wav, 1);
    EXPECT_EQ(el.at(1).flt, 2);
    EXPECT_EQ(el.at(1).lbl, -1);
    EXPECT_EQ(el.at(5121).lbl, 4);
    // A DIGLABEL's key is its first two label bytes.
    EXPECT_EQ(el.at(int('D') | int('i') << 8).dig, 5);
}

TEST(NevReader, RefusesBadHeaders)
{
    struct Row
    {
        const char* name;
        QByteArray image;
        int result;
    };
    QByteArray countBeyond = Nev({Ext("NEUEVWAV", 1)}, {});
    // The count and the header bytes are changed together so that they agree. Only the length of
    // the file then contradicts them, and the row cannot pass by way of the check for disagreeing
    // sizes.
    const quint32 big = 100000, hb = 336 + 32 * 100000;
    std::memcpy(countBeyond.data() + 332, &big, 4);
    std::memcpy(countBeyond.data() + 12, &hb, 4);
    QByteArray sizesDisagree = Nev({Ext("NEUEVWAV", 1)}, {});
    // One extended header makes 368 bytes, so 400 contradicts the count of 1.
    const quint32 wrong = 400;
    std::memcpy(sizesDisagree.data() + 12, &wrong, 4);
    // -7 covers a header that is cut or contradicts itself, and -17 an extended header of unknown
    // type. The valid row guards against a reader that refuses everything.
    const Row rows[] = {
        {"valid", Nev({Ext("NEUEVWAV", 1)}, {Pkt(1, 1, 0)}), 0},
        {"basic header cut", Nev({}, {}).left(300), -7},
        {"packet size 0", Nev({}, {}, 0), -7},
        {"packet size beyond sense", Nev({}, {}, 0x7FFFFFFF), -7},
        {"extended headers beyond the file", countBeyond, -7},
        {"header bytes disagree with the count", sizesDisagree, -7},
        {"unknown extended header", Nev({Ext("NEUEVXXX", 1)}, {}), -17},
    };
    for (const Row& r : rows) {
        QTemporaryDir dir;
        NEVFileData rd;
        EXPECT_EQ(rd.read(Write(dir, "x.nev", r.image).toStdString(), false), r.result) << r.name;
    }
    NEVFileData rd;
    // The stream was never opened, which has its own code, apart from those for bad contents.
    std::ifstream closed;
    EXPECT_EQ(rd.read(closed, false), -6);
}

TEST(NevReader, EventsBecomeAnnotationGroups)
{
    // Onsets count from the file start (NEV timestamps are relative to it).
    QTemporaryDir dir;
    // With the window of 60 ticks used below, a group takes events up to 60 ticks after its first
    // one, not after its latest. 110 joins 100, 161 opens a group that 170 joins, and 300 opens
    // the third. The packets at 0xFFFFFFFF and 400 must not open any.
    const QList<QByteArray> pkts = {
        Pkt(100, 3, 1),                                          // spike, unit 1
        Pkt(110, 4, 2),                                          // 10 ticks later: same group
        Pkt(161, 0, 0x82, {{8, 0x1F}, {10, 5}}),                 // 61 after the first: new group
        Pkt(170, 0, 0x81),                                       // serial
        Pkt(0xFFFFFFFFu, 1, 0),                                  // skipped
        Pkt(300, 5121, 0),                                       // stimulation with its label
        Pkt(400, 9999, 0),                                       // no annotation
    };
    // 50 bytes are less than a packet of 112. The reader still returns 0 and keeps the whole
    // packets, and only TruncatedTail tells of the rest.
    const QString p = Write(dir, "rec.nev",
                            Nev({Ext("NEUEVWAV", 5121), Ext("NEUEVLBL", 5121, "stimA")}, pkts) +
                                QByteArray(50, '\1'));  // a cut tail
    NEVFileData rd;
    ASSERT_EQ(rd.read(p.toStdString(), false), 0);
    EXPECT_TRUE(rd.TruncatedTail());
    // One segment that starts at tick 0, so the onsets are the packet times over 30,000.
    std::vector<quint32> starts = {0};
    const int largest = rd.writeAnoFile(60, starts);
    EXPECT_GT(largest, 0);
    const QList<Group> g = Groups(ReadAll(dir.filePath("rec.ano")));
    ASSERT_EQ(g.size(), 3);
    EXPECT_EQ(g[0].time, 100u);
    ASSERT_EQ(g[0].tals.size(), 2);
    // 100 / 30000 = 0.003333 s. The byte 0x14 stands after the onset and again after the text, and
    // the 0 behind it was removed by the split.
    EXPECT_EQ(g[0].tals[0], QByteArray("+0.003333\x14SPIKE 3 CLASS 1\x14"));
    EXPECT_EQ(g[0].tals[1], QByteArray("+0.003667\x14SPIKE 4 CLASS 2\x14"));
    EXPECT_EQ(g[1].time, 161u);
    // The word at byte 8, 0x1F, is printed in hexadecimal after PARALLEL, and the word at byte 10
    // in decimal after SMA1.
    EXPECT_EQ(g[1].tals[0], QByteArray("+0.005367\x14SMA1 5 PARALLEL 1f\x14"));
    EXPECT_EQ(g[1].tals[1], QByteArray("+0.005667\x14SERIAL\x14"));
    EXPECT_EQ(g[2].tals[0], QByteArray("+0.010000\x14STIM 5121 stimA\x14"));
    EXPECT_EQ(g[2].tals.size(), 1);
}

TEST(NevReader, SegmentsGetTheirOwnAnnotationFiles)
{
    QTemporaryDir dir;
    const QString p = Write(dir, "rec.nev", Nev({}, {Pkt(10, 1, 0), Pkt(30005, 2, 0)}));
    NEVFileData rd;
    ASSERT_EQ(rd.read(p.toStdString(), false), 0);
    // The second segment starts at tick 30000, so the packet at 30005 belongs to it. Its onset
    // counts from that start: 5 / 30000 = 0.000167 s.
    std::vector<quint32> starts = {0, 30000};
    ASSERT_GE(rd.writeAnoFile(60, starts), 0);
    const QList<Group> g0 = Groups(ReadAll(dir.filePath("rec.ano")));
    const QList<Group> g1 = Groups(ReadAll(dir.filePath("rec_1.ano")));
    ASSERT_EQ(g0.size(), 1);
    ASSERT_EQ(g1.size(), 1);
    EXPECT_EQ(g1[0].segment, 1u);
    EXPECT_EQ(g1[0].tals[0], QByteArray("+0.000167\x14SPIKE 2 CLASS 0\x14"));

    // No packets: an empty .ano file and 0.
    const QString e = Write(dir, "empty.nev", Nev({}, {}));
    NEVFileData empty;
    ASSERT_EQ(empty.read(e.toStdString(), false), 0);
    EXPECT_EQ(empty.writeAnoFile(60, starts), 0);
    EXPECT_EQ(QFileInfo(dir.filePath("empty.ano")).size(), 0);
}

TEST(NevHelperTest, TextsStreamsFieldsAndNames)
{
    EXPECT_EQ(NevHelper::getTextErrorMessage(-21, ""), "NEV File Already Exists!");
    // A code without a text of its own is shown as a number, and the file line is added only when
    // a name is given. Code 0 gives an empty text whatever the name.
    EXPECT_EQ(NevHelper::getTextErrorMessage(-40, "x"), "Error Code -40\nFile: x");
    EXPECT_EQ(NevHelper::getTextErrorMessage(-10, ""), "Error Code -10");
    EXPECT_EQ(NevHelper::getTextErrorMessage(0, "x"), "");
    std::string a = "data.old/rec", b = "data/rec.nev", ext = ".ano";
    EXPECT_EQ(NevHelper::CreateNewFilename(a, ext), "data.ano");
    EXPECT_EQ(NevHelper::CreateNewFilename(b, ext), "data/rec.ano");
    // Only the first four characters belong to the field: the blanks are skipped and "xyz" is
    // outside the width.
    char f[] = "  42xyz";
    EXPECT_EQ(NevHelper::GetIntFromFixedString(f, 4), 42);
    char d[] = "0.5     ";
    EXPECT_DOUBLE_EQ(NevHelper::GetDoubleFromFixedString(d, 8), 0.5);
    // The conversion to a string stops at the 0 byte, while findFirstPos looks through the given
    // length and finds the 'c' behind it.
    char s[] = {'a', 'b', '\0', 'c'};
    EXPECT_EQ(NevHelper::convertFixedStringToString(s, 4), "ab");
    EXPECT_EQ(NevHelper::findFirstPos(s, 'c', 4), 3);
    EXPECT_EQ(NevHelper::findFirstPos(s, 'c', 0), -1);
    // A file that cannot be read gives the largest quint64, so that 0 remains the size of an empty
    // file.
    EXPECT_EQ(NevHelper::GetFileSize("/nonexistent"), ~quint64(0));
    std::ifstream closed;
    char buf[4];
    EXPECT_EQ(NevHelper::readFromStream(closed, buf, 4), -18);
    QTemporaryDir dir;
    const QString p = Write(dir, "two", "ab");
    std::ifstream in(p.toStdString(), std::ios::binary);
    // Asking for no bytes is refused with the same code as a closed stream. Two bytes where four
    // are asked for is a short read and gives -19.
    EXPECT_EQ(NevHelper::readFromStream(in, buf, 0), -18);
    EXPECT_EQ(NevHelper::readFromStream(in, buf, 4), -19);
    // The third number is the day of the week, the fourth the day. 59.500 s plus 1.25 s is 60.750
    // s, and the carry runs through minute, hour, day and month into the new year.
    NevHelper::WinSystemTime from{2024, 12, 2, 31, 23, 59, 59, 500}, to{};
    NevHelper::BuildOffsetSystemTime(from, to, 1.25);
    EXPECT_EQ(to.wYear, 2025);
    EXPECT_EQ(to.wMonth, 1);
    EXPECT_EQ(to.wDay, 1);
    EXPECT_EQ(to.wSecond, 0);
    EXPECT_EQ(to.wMilliseconds, 750);
}

TEST(NevHelperTest, AnnotationGroupLimit)
{
    AnnotationRecord r;
    r.ResetRecord(5, 0);
    // A TAL without a duration needs 12 bytes besides its text, so 28 of the 40 are left. The
    // second text has 21 characters and would need 33.
    std::string big(AnnotationRecord::TextBytes - 40, 'x');
    EXPECT_TRUE(r.AppendToAnnotation(0.0, big.c_str(), nullptr));
    EXPECT_FALSE(r.AppendToAnnotation(0.0, "does not fit any more", nullptr));
    float dur = 1.5f;
    r.ResetRecord(6, 1);
    EXPECT_TRUE(r.AppendToAnnotation(2.0, "a", &dur));
    // The literal is split because a hex escape takes in the hex digits that follow it: "\x15"
    // would swallow the 1, and "\x14" the letter a.
    EXPECT_EQ(QByteArray(r.mText.data()), QByteArray("+2.000000\x15" "1.500000\x14" "a\x14"));
    // 12 bytes of group head, and 22 of text with the closing 0 counted.
    EXPECT_EQ(r.mSize, 12u + 22u);
}

TEST(NevHelperTest, OnsetsReadAsPrintfWritesThem)
{
    // Whole ticks take an integer path, anything else std::to_chars or
    // printf: every one must give printf's own text.
    std::vector<double> values;
    for (qint64 t = -70000; t <= 70000; ++t)
        values.push_back(double(t) / 30000.0);
    for (qint64 r = 0; r < 20000; ++r)
        for (const int period : {30, 60, 3000})
            values.push_back(double(r) * period / 30000);
    // The range begins 1000 ticks below 3 * 10^12 and runs past it, so the number of whole digits
    // grows from eight to nine inside the loop.
    for (qint64 t = 2999999999000LL; t < 2999999999000LL + 3000; ++t)  // just under 10^8 s
        values.push_back(double(t) / 30000.0);
    // 1/128 = 0.0078125 lies exactly between two results of six decimals, where printf rounds to
    // the even digit. A formatter that adds a half and cuts would differ there.
    for (int k = 0; k <= 1024; ++k) {
        values.push_back(k / 1024.0);  // exact binary fractions, ties at the sixth decimal
        values.push_back(-k / 128.0);
        values.push_back(k * 0.0000005);
        values.push_back(std::nextafter(k / 30000.0, 1.0));  // a hair off a tick
    }
    // The sign needs care near zero: -0.0 and -1e-7 both print as "-0.000000", though one is zero
    // and the other only rounds to it.
    for (const double v : {0.0, -0.0, 1e-7, -1e-7, 5e-7, -5e-7, 1.0 / 3, 1e8, -1e8, 123456789.5, 1e20, -1e20,
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()})
        values.push_back(v);
    int mismatches = 0;
    for (const double v : values) {
        char ours[48], theirs[48];
        const int n = NevHelper::FormatOnset(v, ours, sizeof(ours));
        std::snprintf(theirs, sizeof(theirs), "%+1.6f", v);
        if (std::strcmp(ours, theirs) != 0 || n != int(std::strlen(theirs))) {
            ADD_FAILURE() << "onset " << v << ": " << ours << " against " << theirs;
            // Stops after five reports, since one wrong rule could otherwise fill the log with
            // many thousands of lines.
            if (++mismatches == 5)
                break;
        }
    }
    // A value too long for the buffer is cut as snprintf cuts it.
    char small[8];
    // The result is the number of characters stored, here 7 and a closing 0 in 8 bytes. snprintf
    // itself would return the full length of 13.
    EXPECT_EQ(NevHelper::FormatOnset(12345.25, small, sizeof(small)), 7);
    EXPECT_STREQ(small, "+12345.");
}
