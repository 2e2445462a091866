// The offline converter and its EDF+ entity: EDF+ files read back record by
// record, record periods, NSx/NFx recordings converted with their NEV
// events as annotations, the NEV merge into a live recording's EDF+ files,
// and every error code a broken input can cause. Files come from the
// recording writer itself or are made here byte by byte; results are
// opened by EDFlib (an independent reader) in its strict EDF+ mode.
#include "EdfLibFile.h"
#include "EDFPlusEntity.h"
#include "EdfNevMerge.h"
#include "FileSaver.h"
#include "LeftOpenRecording.h"
#include "NevNxxConvert.h"
#include "Nxx2EDFPlusEntity.h"
#include "NxxFileData.h"
#include "RecFileTestUtil.h"
#include "RecWriterRig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include <edflib.h>

using namespace RecFileTest;
using ConvEntity = Nxx2EDF::EDFPlusEntity;

namespace {

std::string S(const QString& s)
{
    return s.toStdString();
}

// An ASSERT leaves just this helper, so a calling test would go on after a failed open. The file
// is closed when f goes out of scope, so the bytes are on hand for the reader that opens the path
// next.
void WriteFile(const QString& path, const QByteArray& b)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(b);
}

// T is named at the call because it sets how many bytes are written: a plain 0 would go out as an
// int. memcpy also serves the odd offsets, such as the timestamp at byte 1 of a packet header. The
// caller must have sized b beforehand, as nothing here grows it.
template <typename T> void Put(QByteArray& b, int at, T v)
{
    std::memcpy(b.data() + at, &v, sizeof(T));
}

// One NSx/NFx file as the recorder lays it out.
struct Source
{
    // Ticks of the 30,000 Hz clock from one point to the next: 1 is 30 kHz, 30 is 1 kHz.
    quint32 period = 1;
    int channels = 1;
    bool is16 = true;
    std::vector<std::pair<quint32, quint32>> packets;  // timestamp, points
    const char* units = "uV";
    float nfxMax = 8191.0f;
    quint16 origin[8] = {2026, 12, 1, 14, 9, 38, 5, 250};
};

// Gives a point a value that can be worked out again from its place: packet 1, point 2, channel 3
// is 1000 + 6 + 21 - 15000 = -13973. Points step by 3 and channels by 7, so data shifted by one
// slot or one channel shows. The remainder keeps results from -15000 to 14999, inside qint16.
qint16 Value(int packet, quint32 point, int channel)
{
    return qint16(int((quint32(packet) * 1000 + point * 3 + quint32(channel) * 7) % 30000) - 15000);
}

// Builds a basic header of 314 bytes, 66 bytes for each channel, then for each packet a nine-byte
// header followed by its points. floatValue is used for NFx files alone; without it their samples
// are zero.
QByteArray Nxx(const Source& s, float (*floatValue)(int, quint32, int) = nullptr)
{
    QByteArray b(314, '\0');
    std::memcpy(b.data(), s.is16 ? "NEURALCD" : "NEUCDFLT", 8);
    b[8] = 2;
    b[9] = 2;
    Put<quint32>(b, 10, quint32(314 + 66 * s.channels));
    std::memcpy(b.data() + 14, "raw", 3);
    Put<quint32>(b, 286, s.period);
    Put<quint32>(b, 290, 30000);
    std::memcpy(b.data() + 294, s.origin, 16);
    Put<quint32>(b, 310, quint32(s.channels));
    for (int c = 0; c < s.channels; ++c) {
        QByteArray h(66, '\0');
        std::memcpy(h.data(), s.is16 ? "CC" : "FC", 2);
        Put<quint16>(h, 2, quint16(c + 1));
        std::memcpy(h.data() + 4, "raw", 3);
        h[21] = char(c + 1);
        if (s.is16) {
            // Bytes 22 to 29 hold four 16-bit limits in an NSx channel header and two floats in an
            // NFx one, so the two branches fill the same eight bytes.
            Put<qint16>(h, 22, -32768);
            Put<qint16>(h, 24, 32767);
            Put<qint16>(h, 26, -8192);
            Put<qint16>(h, 28, 8191);
        } else {
            Put<float>(h, 22, -s.nfxMax);
            Put<float>(h, 26, s.nfxMax);
        }
        std::memcpy(h.data() + 30, s.units, strlen(s.units));
        b += h;
    }
    for (size_t p = 0; p < s.packets.size(); ++p) {
        QByteArray h(9, '\0');
        h[0] = 1;
        Put<quint32>(h, 1, s.packets[p].first);
        Put<quint32>(h, 5, s.packets[p].second);
        b += h;
        // Points are interleaved: with three channels, channel 1 of point 2 is value 2 * 3 + 1 =
        // 7, at byte 14 of an NSx packet's data or byte 28 of an NFx one's.
        QByteArray data(int(s.packets[p].second) * s.channels * (s.is16 ? 2 : 4), '\0');
        for (quint32 j = 0; j < s.packets[p].second; ++j)
            for (int c = 0; c < s.channels; ++c) {
                if (s.is16)
                    Put<qint16>(data, int(j * quint32(s.channels) + quint32(c)) * 2, Value(int(p), j, c));
                else
                    Put<float>(data, int(j * quint32(s.channels) + quint32(c)) * 4,
                               floatValue ? floatValue(int(p), j, c) : 0.0f);
            }
        b += data;
    }
    return b;
}

// For a spike id, b6 comes back as the class number of the annotation (id 3 with 1 gives SPIKE 3
// CLASS 1); with id 0 the tests use 0x81, which gives SERIAL.
QByteArray NevPacket(quint32 t, quint16 id, quint8 b6)
{
    QByteArray p(112, '\0');
    Put<quint32>(p, 0, t);
    Put<quint16>(p, 4, id);
    p[6] = char(b6);
    return p;
}

// Keeps the packets in the order given, so a test can let the clock step back. The basic header
// states its size as 336 bytes and leaves the extended header count at byte 332 zero; the error
// test patches both to add a record of its own.
QByteArray Nev(const QList<QByteArray>& packets)
{
    QByteArray b(336, '\0');
    std::memcpy(b.data(), "NEURALEV", 8);
    Put<quint32>(b, 12, 336);
    Put<quint32>(b, 16, 112);
    for (const QByteArray& p : packets)
        b += p;
    return b;
}

// Shared by the tests because the callback is a plain function; a test must clear it before it
// converts, or it would compare the statuses of an earlier one.
std::vector<std::string> gStatus;
void Collect(void*, std::string text, qint32 percentage)
{
    EXPECT_EQ(percentage, -1);
    gStatus.push_back(text);
}

// Converts rec.nev and rec.ns5 of the folder into rec.edf, the statuses
// collected.
void ConvertRec(const QTemporaryDir& dir, NevNxxConvert& cv)
{
    gStatus.clear();
    cv.SetStatusCallback(nullptr, Collect);
    ASSERT_EQ(cv.AddNevFile(S(dir.filePath("rec.nev"))), 0);
    ASSERT_EQ(cv.AddNxxFile(S(dir.filePath("rec.ns5"))), 0);
    cv.SetDestinationEDFFile(S(dir.filePath("rec.edf")));
    // Convert gives the number of EDF+ files it wrote, one per segment, and a negative code on
    // failure.
    ASSERT_EQ(cv.Convert(), 1);
}

} // namespace

// ---- The converter's EDF+ entity ----

TEST(Nxx2EdfEntity, WritesAndReadsBackRecordByRecord)
{
    QTemporaryDir dir;
    const std::string path = S(dir.filePath("conv.edf"));
    {
        // Two ordinary signals; the entity adds the annotation signal itself, which is why the
        // headers take 256 * (1 + 3) = 1024 bytes.
        ConvEntity w(2, 30);
        w.SetNumberSamples(0, 30);
        w.SetNumberSamples(1, 1);
        ASSERT_TRUE(w.SetStartDateTime(12, 14, 2026, 9, 38, 5, 0));
        w.SetLocalRecordingID(12, 14, 2026, nullptr, nullptr, nullptr);
        ASSERT_TRUE(w.Initialize());
        ASSERT_EQ(w.WriteHeaders(path), 1024);
        EXPECT_EQ(w.GetHeadersSize(), 1024);
        for (int r = 0; r < 10; ++r) {
            w.InitRecordData();
            w.SetAnotationStartOnset(r * 0.001);
            for (int i = 0; i < 30; ++i)
                w.SetSample(0, i, qint16(r * 30 + i));
            w.SetSample(1, 0, qint16(-r));
            // Two bytes for each of 30 + 1 ordinary and 30 annotation samples.
            ASSERT_EQ(w.WriteRecordData(), 122);
        }
        // Comes after the last record and before Close, since the header's record count is known
        // at this point and the file must still be open to take it.
        ASSERT_TRUE(w.SetNumberRecordsWritten());
        w.Close();
    }
    EdfLibFile edf(dir.filePath("conv.edf"));
    ASSERT_GE(edf.handle, 0) << "EDFlib error " << edf.hdr.filetype;
    EXPECT_EQ(edf.hdr.filetype, EDFLIB_FILETYPE_EDFPLUS);

    ConvEntity rd(path);
    ASSERT_EQ(rd.ReadNextDataRecord(), -4);
    // Returns the bytes of the signal headers, 256 * 3, without the fixed 256; a second call gives
    // -29 and leaves the values checked below in place.
    ASSERT_EQ(rd.ReadHeaderData(), 768);
    EXPECT_EQ(rd.ReadHeaderData(), -29);
    EXPECT_EQ(rd.RecordTicks(), 30);
    EXPECT_EQ(rd.AnnotationIndex(), 2);
    EXPECT_EQ(rd.GetHeadersSize(), 1024);
    EXPECT_EQ(rd.RecordsInFile(), 10u);
    EXPECT_EQ(rd.MaxSamplesPerRecord(), 30u);
    EXPECT_EQ(rd.AnnotationSamples(), 30);
    for (int r = 0; r < 10; ++r) {
        ASSERT_EQ(rd.ReadNextDataRecord(), 122);
        qint16 first = 0;
        std::memcpy(&first, rd.RecordData() + 2, 2);
        EXPECT_EQ(first, r * 30 + 1);
    }
    EXPECT_FLOAT_EQ(rd.ReadProgress(), 100.0f);
    EXPECT_EQ(rd.FirstTimestamp(), 0u);  // a converted file has no bracketed time
    // -30 marks the end of the records, apart from -28 for a record that is cut short; the count
    // of records read doesn't move.
    EXPECT_EQ(rd.ReadNextDataRecord(), -30);
    EXPECT_EQ(rd.RecordsRead(), 10u);
}

TEST(Nxx2EdfEntity, LiveFileTimestampAndBracketRules)
{
    QTemporaryDir dir;
    ::EDFPlusEntity live(1, 30);
    live.SetNumberSamples(0, 30);
    live.SetStartDateTime(12, 14, 26, 9, 38, 5, 0);
    // This start clock value goes into the first record's annotation in brackets, from where the
    // reader recovers it as FirstTimestamp.
    live.SetStartTimestamp(123);
    ASSERT_TRUE(live.Initialize());
    QFile f(dir.filePath("live.edf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The global class writes through a QFile that the caller opens and closes, while the
    // converter's class takes a path. One ordinary signal and the annotation signal give 256 * 3
    // bytes.
    ASSERT_EQ(live.WriteHeaders(&f), 768);
    live.SetAnotationStartOnset(0.0);
    ASSERT_GT(live.WriteRecordData(&f), 0);
    ASSERT_TRUE(live.SetNumberRecordsWritten(&f));
    f.close();
    ConvEntity rd(S(f.fileName()));
    ASSERT_GT(rd.ReadHeaderData(), 0);
    ASSERT_GT(rd.ReadNextDataRecord(), 0);
    EXPECT_EQ(rd.FirstTimestamp(), 123u);

    const struct
    {
        const char* name;
        QByteArray text;
        bool found;
        quint32 value;
    } rows[] = {
        {"bracketed", "+0\x14[4294967290] 0 MS", true, 4294967290u},
        {"close before open", "]x[5]", false, 0},
        {"empty brackets", "[]", false, 0},
        {"no close", "[12", false, 0},
        {"none", "+0.000000", false, 0},
    };
    for (const auto& r : rows) {
        // Starts as the opposite of the expected answer, so a call that never sets the flag fails
        // the row.
        bool found = !r.found;
        EXPECT_EQ(ConvEntity::GetTimestampFromAnnotation(r.text.constData(), r.text.size(), found), r.value)
            << r.name;
        EXPECT_EQ(found, r.found) << r.name;
    }
}

TEST(Nxx2EdfEntity, RefusesHeadersThatDisagreeWithThemselvesOrTheFile)
{
    QTemporaryDir dir;
    // A valid 2-signal file of 10 records of 31 samples.
    ConvEntity w(1, 30);
    // One ordinary sample and 30 annotation samples make records of 62 bytes, the size the
    // truncation at the end of this test counts on.
    w.SetNumberSamples(0, 1);
    w.SetStartDateTime(1, 1, 2026, 0, 0, 0, 0);
    ASSERT_TRUE(w.Initialize());
    const std::string goodPath = S(dir.filePath("good.edf"));
    ASSERT_EQ(w.WriteHeaders(goodPath), 768);
    for (int r = 0; r < 10; ++r) {
        w.SetAnotationStartOnset(r * 0.001);
        ASSERT_GT(w.WriteRecordData(), 0);
    }
    ASSERT_TRUE(w.SetNumberRecordsWritten());
    w.Close();
    const QByteArray good = ReadAll(dir.filePath("good.edf"));
    // EDF stores each header field for all signals together, so the first sample count comes after
    // both signals' labels, transducers, five eight-byte fields and prefilters: 256 + 2 * 216 =
    // 688.
    const int samplesField = 256 + 2 * (16 + 80 + 8 * 5 + 80);

    // Takes the bytes by value, so good stays as it is, and pads with spaces so that later fields
    // keep their places. The text must not be longer than the width.
    const auto field = [](QByteArray b, int at, const char* text, int width) {
        QByteArray t(text);
        t += QByteArray(width - t.size(), ' ');
        b.replace(at, width, t);
        return b;
    };
    // The offsets are the EDF fixed header's: 184 header size, 236 record count, 244 record
    // duration, 252 signal count. The row with 9999 signals also sets the matching header size,
    // 256 * 10000, so that it is refused for its table and not for a disagreeing size. In the last
    // row 65535 + 30 samples pass the limit.
    const struct
    {
        const char* name;
        QByteArray bytes;
    } rows[] = {
        {"empty file", QByteArray()},
        {"fixed header cut", good.left(200)},
        {"signal table cut", good.left(600)},
        {"no signals", field(good, 252, "0", 4)},
        {"signal count not a number", field(good, 252, "2x", 4)},
        {"signals beyond the table", field(field(good, 252, "9999", 4), 184, "2560000", 8)},
        {"header size disagrees", field(good, 184, "512", 8)},
        {"negative record count", field(good, 236, "-1", 8)},
        {"more records than the file holds", field(good, 236, "11", 8)},
        {"duration zero", field(good, 244, "0", 8)},
        {"duration negative", field(good, 244, "-0.001", 8)},
        {"duration not a number", field(good, 244, "abc", 8)},
        {"zero samples", field(good, samplesField, "0", 8)},
        {"samples over the record limit", field(good, samplesField, "65535", 8)},
    };
    for (const auto& r : rows) {
        const QString path = dir.filePath("bad.edf");
        WriteFile(path, r.bytes);
        ConvEntity rd(S(path));
        // A refused header leaves the entity as if nothing had been read, so the next record read
        // gives the same -4 as one made too early.
        EXPECT_EQ(rd.ReadHeaderData(), -26) << r.name;
        EXPECT_EQ(rd.ReadNextDataRecord(), -4) << r.name;
    }
    ConvEntity missing(S(dir.filePath("missing.edf")));
    EXPECT_EQ(missing.ReadHeaderData(), -26);

    // A file cut short after its header was read: the record read fails.
    const std::string longPath = S(dir.filePath("shrinks.edf"));
    ASSERT_EQ(w.ResetAfterUnpause(longPath, 1, 1, 2026, 0, 0, 1, 0), 768);
    for (int r = 0; r < 1000; ++r) {
        w.SetAnotationStartOnset(r * 0.001);
        ASSERT_GT(w.WriteRecordData(), 0);
    }
    ASSERT_TRUE(w.SetNumberRecordsWritten());
    w.Close();
    ConvEntity rd(longPath);
    ASSERT_EQ(rd.ReadHeaderData(), 512);
    // The cut leaves 500 whole records and 10 bytes. It comes after the header read, because a
    // header that names more records than the file holds is refused at once.
    ASSERT_EQ(::truncate(longPath.c_str(), 768 + 62 * 500 + 10), 0);
    int read = 0;
    int r = 0;
    while (read < 1000 && (r = rd.ReadNextDataRecord()) == 62)
        ++read;
    EXPECT_EQ(read, 500);
    EXPECT_EQ(r, -28);
}

// ---- Record period and signal headers ----

TEST(NevNxxConvert, RecordPeriodIsTheLeastCommonMultipleOfThirtyTicksAndEveryPeriod)
{
    // The base of 30 ticks keeps records at 1 ms or longer. Periods 4 and 30 give 60 ticks, hence
    // 60 / 4 = 15 and 60 / 30 = 2 samples; periods 3, 2 and 15 already divide 30 and leave it
    // alone.
    const struct
    {
        const char* name;
        std::vector<quint32> periods;
        int record;
        std::vector<qint32> samples;
    } rows[] = {
        {"30 kHz alone", {1}, 30, {30}},
        {"7.5 kHz with 30 kHz", {4, 1}, 60, {15, 60}},
        {"7.5 kHz with 1 kHz", {4, 30}, 60, {15, 2}},
        {"30 kHz with 1 kHz", {1, 30}, 30, {30, 1}},
        {"500 Hz with 2 kHz", {60, 15}, 60, {1, 4}},
        {"10 kHz with 15 kHz and 2 kHz", {3, 2, 15}, 30, {10, 15, 2}},
    };
    for (const auto& r : rows) {
        QTemporaryDir dir;
        NevNxxConvert cv;
        for (size_t i = 0; i < r.periods.size(); ++i) {
            Source s;
            s.period = r.periods[i];
            s.channels = 2;
            // Every source covers 120 ticks whatever its rate, so the segments agree in length and
            // fill four records of 30 ticks or two of 60 without padding.
            s.packets = {{0, 120 / r.periods[i]}};
            const QString path = dir.filePath(QString("s%1.ns5").arg(i));
            WriteFile(path, Nxx(s));
            ASSERT_EQ(cv.AddNxxFile(S(path)), 0) << r.name;
        }
        cv.SetDestinationEDFFile(S(dir.filePath("out.edf")));
        ASSERT_EQ(cv.Convert(), 1) << r.name;
        EXPECT_EQ(cv.RecordPeriod(), r.record) << r.name;
        EXPECT_EQ(cv.SamplesPerRecord(), r.samples) << r.name;
        EdfLibFile edf(dir.filePath("out.edf"));
        ASSERT_GE(edf.handle, 0) << r.name << " EDFlib " << edf.hdr.filetype;
        EXPECT_EQ(edf.hdr.datarecords_in_file, 120 / r.record) << r.name;
        // EDFlib counts time in units of 100 ns: 30 ticks are 30 * 10000000 / 30000 = 10000 units,
        // or 1 ms.
        EXPECT_EQ(edf.hdr.datarecord_duration, r.record * 10000000LL / 30000) << r.name;
    }
}

TEST(NevNxxConvert, NfxUnitsStepUpUntilTheRangeFits)
{
    QTemporaryDir dir;
    Source s;
    s.is16 = false;
    s.channels = 2;
    s.nfxMax = 50000.0f;
    s.packets = {{0, 60}};
    const QString path = dir.filePath("f.nf3");
    WriteFile(path, Nxx(s, [](int, quint32 j, int c) {
                  const float v[3] = {50000.0f, -25000.0f, 1e9f};  // the last clipped, not wrapped
                  return c == 0 ? v[j % 3] : std::nanf("");
              }));
    NevNxxConvert cv;
    ASSERT_EQ(cv.AddNxxFile(S(path)), 0);
    cv.SetDestinationEDFFile(S(dir.filePath("f.edf")));
    ASSERT_EQ(cv.Convert(), 1);
    // The scale maps 50000 to 32767. The second point, -25000, becomes -16383.5 and is stored as
    // -16384; 1e9 stops at 32767.
    EXPECT_FLOAT_EQ(cv.SampleScale()[0], 32767.0f / 50000.0f);
    EdfLibFile edf(dir.filePath("f.edf"));
    ASSERT_GE(edf.handle, 0) << edf.hdr.filetype;
    EXPECT_EQ(QByteArray(edf.hdr.signalparam[0].physdimension).trimmed(), QByteArray("mV"));
    EXPECT_DOUBLE_EQ(edf.hdr.signalparam[0].phys_max, 50.0);
    EXPECT_DOUBLE_EQ(edf.hdr.signalparam[0].phys_min, -50.0);
    EXPECT_EQ(edf.hdr.signalparam[0].dig_min, -32767);
    EXPECT_EQ(edf.hdr.signalparam[0].dig_max, 32767);
    const std::vector<int> v = edf.Digital(0, 3);
    EXPECT_EQ(v, std::vector<int>({32767, -16384, 32767}));
    EXPECT_EQ(edf.Digital(1, 1), std::vector<int>({0}));  // no value

    // V at 40000 is refused because no larger unit follows, and 4e10 uV ends at the same 40000 V
    // after two steps, so both give -31. kV is a unit the converter doesn't accept and gives -32.
    const struct
    {
        const char* units;
        float max;
        int code;
    } refused[] = {{"V", 40000.0f, -31}, {"kV", 40000.0f, -32}, {"uV", 4e10f, -31}};
    for (const auto& r : refused) {
        Source b = s;
        b.units = r.units;
        b.nfxMax = r.max;
        WriteFile(path, Nxx(b));
        NevNxxConvert c;
        ASSERT_EQ(c.AddNxxFile(S(path)), 0);
        c.SetDestinationEDFFile(S(dir.filePath("r.edf")));
        EXPECT_EQ(c.Convert(), r.code) << r.units;
        EXPECT_EQ(NevNxxConvert::getTextErrorMessage(r.code, ""), "Error Code " + std::to_string(r.code));
    }
}

// Sources of many widths and rates: every point of every channel reaches
// its own signal and slot, and the last record of a segment is padded with
// zeros. The widths and record lengths take the wide copy's whole tiles,
// its overlapping last tiles and its narrow cases.
struct LayoutCase
{
    const char* name;
    std::vector<Source> sources;
};

class ConvertLayout : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(ConvertLayout, EveryPointReachesItsSignalAndSlot)
{
    const LayoutCase& lc = GetParam();
    QTemporaryDir dir;
    NevNxxConvert cv;
    for (size_t i = 0; i < lc.sources.size(); ++i) {
        const QString path = dir.filePath(QString("s%1.ns5").arg(i));
        WriteFile(path, Nxx(lc.sources[i]));
        ASSERT_EQ(cv.AddNxxFile(S(path)), 0);
    }
    cv.SetDestinationEDFFile(S(dir.filePath("out.edf")));
    ASSERT_EQ(cv.Convert(), 1);
    EdfLibFile edf(dir.filePath("out.edf"));
    ASSERT_GE(edf.handle, 0) << "EDFlib " << edf.hdr.filetype;
    const long long records = edf.hdr.datarecords_in_file;
    // Runs on across the sources: the EDF+ file lists the channels of source 0 first, then those
    // of source 1, in the order the files were added.
    int signal = 0;
    for (size_t i = 0; i < lc.sources.size(); ++i) {
        const Source& s = lc.sources[i];
        const int k = cv.SamplesPerRecord()[i];
        const int points = int(s.packets[0].second);
        // Rounds up, and the count has to be the same for each source: 97 points at 30 per record
        // need 4 records, whose last 23 slots must read zero.
        EXPECT_EQ(records, (points + k - 1) / k) << "source " << i;
        for (int c = 0; c < s.channels; ++c, ++signal) {
            const std::vector<int> v = edf.Digital(signal, int(records) * k);
            ASSERT_EQ(v.size(), size_t(records * k));
            for (int j = 0; j < int(v.size()); ++j)
                ASSERT_EQ(v[size_t(j)], j < points ? Value(0, quint32(j), c) : 0)
                    << "source " << i << " channel " << c << " slot " << j;
        }
    }
}

Source Wide(int channels, quint32 period, quint32 points)
{
    Source s;
    s.channels = channels;
    s.period = period;
    s.packets = {{0, points}};
    return s;
}

// Period 2 gives 15 samples in 30 ticks, so 61 points take 5 records with 14 zeros. Period 4
// doubles the record to 60 ticks, so 33 points take 3 records. Where two sources share a file they
// must need the same number: 40 points at 10 and 120 at 30 both take 4.
INSTANTIATE_TEST_SUITE_P(
    Widths, ConvertLayout,
    ::testing::Values(LayoutCase{"EightChannelsLastRecordPadded", {Wide(8, 1, 97)}},
                      LayoutCase{"ThirteenChannelsFifteenSamples", {Wide(13, 2, 61)}},
                      LayoutCase{"SixteenChannels", {Wide(16, 1, 300)}},
                      LayoutCase{"SevenChannelsNarrow", {Wide(7, 4, 33)}},
                      LayoutCase{"SixtyFourChannels", {Wide(64, 1, 45)}},
                      LayoutCase{"TenSamplesBesideThirty", {Wide(21, 3, 40), Wide(130, 1, 120)}},
                      LayoutCase{"OneSampleBesideThirty", {Wide(9, 1, 95), Wide(11, 30, 4)}}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

// ---- Conversion with annotations ----

TEST(NevNxxConvert, EveryGroupGoesIntoTheRecordHoldingItsFirstEvent)
{
    QTemporaryDir dir;
    Source s;
    s.channels = 2;
    s.packets = {{0, 90}};  // three records of 30 ticks
    WriteFile(dir.filePath("rec.ns5"), Nxx(s));
    // 5 and 15 form one group (record 0), 45 record 1, 89 the last record;
    // 130 lies after the last record.
    WriteFile(dir.filePath("rec.nev"), Nev({NevPacket(5, 3, 1), NevPacket(15, 4, 2), NevPacket(45, 3, 0),
                                            NevPacket(89, 0, 0x81), NevPacket(130, 3, 1)}));
    NevNxxConvert cv;
    ASSERT_NO_FATAL_FAILURE(ConvertRec(dir, cv));
    ASSERT_EQ(cv.Warnings().size(), 1u);
    EXPECT_NE(cv.Warnings()[0].find("after the last record"), std::string::npos);
    const std::vector<std::string> status = {"Verifiying Files", "Writing " + S(dir.filePath("rec.edf")),
                                             "Warning: " + cv.Warnings()[0], "Conversion Complete"};
    EXPECT_EQ(gStatus, status);

    EdfLibFile edf(dir.filePath("rec.edf"));
    ASSERT_GE(edf.handle, 0) << "EDFlib " << edf.hdr.filetype;
    EXPECT_EQ(edf.hdr.filetype, EDFLIB_FILETYPE_EDFPLUS);
    const auto events = edf.Events();
    // EDFlib gives onsets in units of 100 ns, so a tick is 1000 / 3 of them. The file's onset text
    // has six decimals, that is steps of 1 us or 10 units, hence the tolerance in the comparison.
    const std::vector<std::pair<long long, std::string>> expected = {{5 * 1000 / 3, "SPIKE 3 CLASS 1"},
                                                                      {15 * 1000 / 3, "SPIKE 4 CLASS 2"},
                                                                      {45 * 1000 / 3, "SPIKE 3 CLASS 0"},
                                                                      {89 * 1000 / 3, "SERIAL"}};
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_NEAR(double(events[i].first), double(expected[i].first), 10.0) << i;
        EXPECT_EQ(events[i].second, expected[i].second);
    }
    // Each record's annotation signal holds its own group.
    const QByteArray b = ReadAll(dir.filePath("rec.edf"));
    // Four header blocks: the fixed one, two ordinary signals and the annotation signal. A record
    // holds 2 * 30 ordinary samples, then the annotation samples, so its text starts 120 bytes in.
    const int headerBytes = 256 * 4, recordBytes = 2 * (60 + cv.EdfWriter()->AnnotationSamples());
    const int area = 2 * 60;
    EXPECT_TRUE(b.mid(headerBytes + area, recordBytes - area).contains("SPIKE 4"));
    EXPECT_TRUE(b.mid(headerBytes + recordBytes + area, recordBytes - area).contains("CLASS 0"));
    EXPECT_TRUE(b.mid(headerBytes + 2 * recordBytes + area, recordBytes - area).contains("SERIAL"));
}

TEST(NevNxxConvert, GroupsAfterOneBeyondTheLastRecordStillFindTheirRecords)
{
    // The clock steps back after an event beyond the last record: the
    // groups that follow belong to records written before it.
    QTemporaryDir dir;
    Source s;
    s.channels = 2;
    s.packets = {{0, 90}};
    WriteFile(dir.filePath("rec.ns5"), Nxx(s));
    // Time 130 sits between 5 and 45, so the converter meets an event without a record before it
    // has placed the later groups in records 1 and 2.
    WriteFile(dir.filePath("rec.nev"), Nev({NevPacket(5, 3, 1), NevPacket(130, 3, 2), NevPacket(45, 3, 3),
                                            NevPacket(50, 4, 1), NevPacket(89, 0, 0x81)}));
    NevNxxConvert cv;
    ASSERT_NO_FATAL_FAILURE(ConvertRec(dir, cv));
    ASSERT_EQ(cv.Warnings().size(), 1u);
    // 130 / 30000 s, the onset of the dropped event, to six decimals.
    EXPECT_EQ(cv.Warnings()[0], "Annotation group at +0.004333 s after the last record of " + S(dir.filePath("rec.edf")) +
                                    " dropped");
    const std::vector<std::string> status = {"Verifiying Files", "Writing " + S(dir.filePath("rec.edf")),
                                             "Warning: " + cv.Warnings()[0], "Conversion Complete"};
    EXPECT_EQ(gStatus, status);

    // Each group right after its record's time-keeping list.
    const QByteArray b = ReadAll(dir.filePath("rec.edf"));
    const int headerBytes = 256 * 4, areaBytes = 2 * cv.EdfWriter()->AnnotationSamples();
    const int recordBytes = 2 * 60 + areaBytes;
    const auto area = [&](int r) { return b.mid(headerBytes + r * recordBytes + 2 * 60, areaBytes); };
    // The lengths are passed because the text contains zero bytes. The literal is split after
    // \x14, since a hex escape would otherwise take the 0 of "0 MS offset" as another digit. The
    // two closing zeros show that nothing follows the last list.
    EXPECT_TRUE(area(0).startsWith(QByteArray("+0.000000\x14\x14\0+0.000000\x14" "0 MS offset\x14\0"
                                              "+0.000167\x14SPIKE 3 CLASS 1\x14\0\0", 63)));
    EXPECT_TRUE(area(1).startsWith(QByteArray("+0.001000\x14\x14\0+0.001500\x14SPIKE 3 CLASS 3\x14\0"
                                              "+0.001667\x14SPIKE 4 CLASS 1\x14\0\0", 67)));
    EXPECT_TRUE(area(2).startsWith(QByteArray("+0.002000\x14\x14\0+0.002967\x14SERIAL\x14\0\0", 31)));
    EdfLibFile edf(dir.filePath("rec.edf"));
    ASSERT_GE(edf.handle, 0) << "EDFlib " << edf.hdr.filetype;
    // The expected texts leave out the "0 MS offset" entry that the bytes of record 0 hold.
    std::vector<std::string> texts;
    for (const auto& e : edf.Events())
        texts.push_back(e.second);
    EXPECT_EQ(texts, std::vector<std::string>({"SPIKE 3 CLASS 1", "SPIKE 3 CLASS 3", "SPIKE 4 CLASS 1", "SERIAL"}));
}

TEST(NevNxxConvert, OnsetsCountFromTheFirstSegmentsOwnStart)
{
    QTemporaryDir dir;
    Source s;
    // The packet starts at tick 300, so events at 305 and 345 must come out at 5 and 45 ticks from
    // the file's start.
    s.packets = {{300, 60}};
    WriteFile(dir.filePath("late.ns5"), Nxx(s));
    WriteFile(dir.filePath("late.nev"), Nev({NevPacket(305, 3, 1), NevPacket(345, 3, 2)}));
    NevNxxConvert cv;
    ASSERT_EQ(cv.AddNevFile(S(dir.filePath("late.nev"))), 0);
    ASSERT_EQ(cv.AddNxxFile(S(dir.filePath("late.ns5"))), 0);
    cv.SetDestinationEDFFile(S(dir.filePath("late.edf")));
    ASSERT_EQ(cv.Convert(), 1);
    EdfLibFile edf(dir.filePath("late.edf"));
    ASSERT_GE(edf.handle, 0) << edf.hdr.filetype;
    const auto ev = edf.Events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_NEAR(double(ev[0].first), 5 * 1000 / 3.0, 10.0);
    EXPECT_NEAR(double(ev[1].first), 45 * 1000 / 3.0, 10.0);
}

TEST(NevNxxConvert, SegmentsBecomeNumberedFilesWithTheirOwnStartTimes)
{
    QTemporaryDir dir;
    Source ns5, ns2;
    ns5.channels = 3;
    ns5.packets = {{0, 300}, {600, 150}, {30600, 90}};
    ns2.period = 30;
    // At period 30 the same spans take a thirtieth of the points: 10, 5 and 3 against 300, 150 and
    // 90. The packet timestamps must match too, since sources that disagree in count or time are
    // refused.
    ns2.packets = {{0, 10}, {600, 5}, {30600, 3}};
    WriteFile(dir.filePath("rec.ns5"), Nxx(ns5));
    WriteFile(dir.filePath("rec.ns2"), Nxx(ns2));
    // Segment 0 has no event, so its annotation file is empty.
    WriteFile(dir.filePath("rec.nev"), Nev({NevPacket(610, 7, 1), NevPacket(30601, 8, 1)}));
    NevNxxConvert cv;
    ASSERT_EQ(cv.AddNevFile(S(dir.filePath("rec.nev"))), 0);
    // Adding a list succeeds with 1, where adding a single file succeeds with 0.
    ASSERT_EQ(cv.AddNxxFiles({S(dir.filePath("rec.ns5")), S(dir.filePath("rec.ns2"))}), 1);
    cv.SetDestinationEDFFile(S(dir.filePath("out.edf")));
    // The first segment keeps the plain name; later ones get _1, _2 before the extension.
    EXPECT_EQ(cv.CreateNextEdfFilename(2), S(dir.filePath("out_2.edf")));
    ASSERT_EQ(cv.Convert(), 3);
    EXPECT_EQ(cv.SegmentTimes(), std::vector<quint32>({0, 600, 30600}));
    const char* names[3] = {"out.edf", "out_1.edf", "out_2.edf"};
    // The origin is 5.250 s past the minute. Segment 1 starts 600 ticks or 0.02 s later, still in
    // second 5; segment 2 starts 30600 ticks or 1.02 s later, in second 6.
    const int seconds[3] = {5, 5, 6};
    const int events[3] = {0, 1, 1};
    for (int f = 0; f < 3; ++f) {
        EdfLibFile edf(dir.filePath(names[f]));
        ASSERT_GE(edf.handle, 0) << names[f] << " EDFlib " << edf.hdr.filetype;
        EXPECT_EQ(edf.hdr.datarecords_in_file, ns5.packets[size_t(f)].second / 30);
        EXPECT_EQ(edf.hdr.starttime_second, seconds[f]) << names[f];
        for (int c = 0; c < 3; ++c) {
            const int n = int(ns5.packets[size_t(f)].second);
            const std::vector<int> v = edf.Digital(c, n);
            ASSERT_EQ(int(v.size()), n);
            for (int j = 0; j < n; ++j)
                ASSERT_EQ(v[size_t(j)], Value(f, quint32(j), c)) << names[f] << " " << c << " " << j;
        }
        // Signal 3 is the single ns2 channel, after the three of ns5. Checking its last point
        // shows that the slower source advanced through the whole segment.
        const std::vector<int> lfp = edf.Digital(3, int(ns2.packets[size_t(f)].second));
        EXPECT_EQ(lfp.back(), Value(f, ns2.packets[size_t(f)].second - 1, 0));
        const auto ev = edf.Events();
        ASSERT_EQ(int(ev.size()), events[f]) << names[f];
        if (f > 0) {
            EXPECT_NEAR(double(ev[0].first), f == 1 ? 10 * 1000 / 3.0 : 1000 / 3.0, 10.0);
        }
    }
}

TEST(NevNxxConvert, ErrorCodesOfBrokenInputs)
{
    QTemporaryDir dir;
    Source good;
    good.packets = {{0, 60}, {90, 30}};
    WriteFile(dir.filePath("good.ns5"), Nxx(good));
    const auto variant = [&](const char* name, const Source& s) {
        WriteFile(dir.filePath(name), Nxx(s));
        return S(dir.filePath(name));
    };
    // These variants pair with good.ns5 in the table: one packet fewer, the second packet one tick
    // later, and an origin one second later.
    Source fewer = good;
    fewer.packets.pop_back();
    Source shifted = good;
    shifted.packets[1].first = 91;
    Source later = good;
    later.origin[6] = 6;
    Source tooWide = good;
    tooWide.channels = 2200;  // 66,000 samples per 30-tick record
    tooWide.packets = {{0, 1}};

    const std::string dest = S(dir.filePath("out.edf"));
    const std::string goodPath = S(dir.filePath("good.ns5"));
    // Byte 314 is the start of the first channel's header, so this spoils its type alone.
    QByteArray mixed = Nxx(good);
    mixed.replace(314, 2, "XC");
    WriteFile(dir.filePath("mixed.ns5"), mixed);
    QByteArray resolution = Nxx(good);
    Put<quint32>(resolution, 290, 1000);
    Put<quint32>(resolution, 286, 1);
    WriteFile(dir.filePath("res.ns5"), resolution);
    QByteArray origin = Nxx(good);
    Put<quint16>(origin, 296, 13);
    WriteFile(dir.filePath("origin.ns5"), origin);
    WriteFile(dir.filePath("bad.nev"), QByteArray(100, 'x'));
    QByteArray badExt = Nev({});
    // The header claims one extended record and is 32 bytes longer to match, so the sizes agree
    // and the unknown type is what gets refused.
    Put<quint32>(badExt, 12, 336 + 32);
    Put<quint32>(badExt, 332, 1);
    badExt += QByteArray("NOTATYPE").leftJustified(32, '\0');
    WriteFile(dir.filePath("ext.nev"), badExt);

    const struct
    {
        const char* name;
        std::vector<std::string> sources;
        std::string nev;
        int code;
    } rows[] = {
        {"no source", {}, "", -9},
        {"time origins differ", {goodPath, variant("later.ns5", later)}, "", -11},
        {"packet counts differ", {goodPath, variant("fewer.ns5", fewer)}, "", -12},
        {"packet timestamps differ", {goodPath, variant("shifted.ns5", shifted)}, "", -13},
        {"missing source", {S(dir.filePath("none.ns5"))}, "", -22},
        {"other than 30,000 ticks per second", {S(dir.filePath("res.ns5"))}, "", -23},
        {"start time out of range", {S(dir.filePath("origin.ns5"))}, "", -23},
        {"unknown channel type", {S(dir.filePath("mixed.ns5"))}, "", -22},
        {"record over 65,535 samples", {variant("wide.ns5", tooWide)}, "", NevNxxConvert::EDF_RECORD_TOO_LARGE},
        {"NEV header unreadable", {goodPath}, S(dir.filePath("bad.nev")), -7},
        {"NEV extended header of no type", {goodPath}, S(dir.filePath("ext.nev")), -17},
        {"NEV file missing", {goodPath}, S(dir.filePath("none.nev")), -6},
    };
    for (const auto& r : rows) {
        QFile::remove(dir.filePath("out.edf"));
        NevNxxConvert cv;
        if (!r.nev.empty())
            cv.AddNevFile(r.nev);
        // The codes from adding are not looked at here, because a failed add is remembered and
        // Convert answers with its own code: a source that can't be read is -25 when added and -22
        // from Convert.
        for (const std::string& p : r.sources)
            cv.AddNxxFile(p);
        cv.SetDestinationEDFFile(dest);
        EXPECT_EQ(cv.Convert(), r.code) << r.name;
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("out.edf"))) << r.name;
    }

    // The readers' own codes come back from AddNxxFile.
    NevNxxConvert cv;
    EXPECT_EQ(cv.AddNxxFile(S(dir.filePath("none.ns5"))), -25);
    EXPECT_EQ(cv.AddNxxFile(S(dir.filePath("mixed.ns5"))), -23);
    // A good first file doesn't hide a failing second: the list gives the failing file's code.
    EXPECT_EQ(cv.AddNxxFiles({goodPath, S(dir.filePath("none.ns5"))}), -25);
    EXPECT_TRUE(cv.Failed());
    NevNxxConvert twice;
    EXPECT_EQ(twice.AddNevFile(S(dir.filePath("none.nev"))), -6);
    // A converter takes one NEV file, and a failed one counts: the second call gives -21. The
    // failure also sticks, so Convert gives -22 although the source added after it is good.
    EXPECT_EQ(twice.AddNevFile(S(dir.filePath("none.nev"))), -21);
    ASSERT_EQ(twice.AddNxxFile(goodPath), 0);
    EXPECT_EQ(twice.Convert(), -22);

    // A segment needing more records than the count field holds (a sparse
    // file: the packet claims 3,000,000,030 points).
    {
        Source huge = good;
        // An empty packet puts its count field in the last four bytes of the file, where the next
        // lines overwrite it.
        huge.packets = {{0, 0}};
        QByteArray b = Nxx(huge);
        Put<quint32>(b, b.size() - 4, 3000000030u);
        const QString path = dir.filePath("huge.ns5");
        WriteFile(path, b);
        // Two bytes for each of 3,000,000,030 points, added as a hole. At 30 per record that is
        // 100,000,001 records, just over the 99,999,999 an eight-character field can hold.
        ASSERT_EQ(::truncate(path.toLocal8Bit().constData(), b.size() + 6000000060LL), 0);
        NevNxxConvert c;
        ASSERT_EQ(c.AddNxxFile(S(path)), 0);
        c.SetDestinationEDFFile(dest);
        EXPECT_EQ(c.Convert(), NevNxxConvert::EDF_TOO_MANY_RECORDS);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("out.edf")));
    }

    // A full disk: the header or a record write comes back as its code.
    for (const qint64 limit : {qint64(100), qint64(768 + 100)}) {
        NevNxxConvert c;
        ASSERT_EQ(c.AddNxxFile(goodPath), 0);
        c.SetDestinationEDFFile(dest);
        FileSizeLimit l(limit);
        // 100 bytes end inside the fixed header (-2); 868 let the 768 header bytes through and end
        // inside the first record (-3).
        EXPECT_EQ(c.Convert(), limit < 256 ? -2 : -3);
    }
    // Records go to disk about a megabyte at a time: a disk that fills
    // after the first such write fails the conversion all the same.
    {
        const QString path = dir.filePath("long.ns5");
        Source wide = good;
        wide.channels = 64;
        // 64 * 20000 * 2 bytes is about 2.5 million, past the limit of 1.5 MiB, which in turn lies
        // past the first write. The source file is written before the limit applies, as it is
        // larger too.
        wide.packets = {{0, 20000}};
        WriteFile(path, Nxx(wide));
        NevNxxConvert c;
        ASSERT_EQ(c.AddNxxFile(S(path)), 0);
        c.SetDestinationEDFFile(dest);
        FileSizeLimit l(1536 * 1024);
        EXPECT_EQ(c.Convert(), -3);
    }

    // The texts: every code of the table, the two limits named, -10 and
    // codes past the table as "Error Code", a file name on its own line.
    EXPECT_EQ(NevNxxConvert::getTextErrorMessage(-13, ""), "Nxx Timestamps Out of Sync!");
    EXPECT_EQ(NevNxxConvert::getTextErrorMessage(-13, "a.ns5"), "Nxx Timestamps Out of Sync!\nFile: a.ns5");
    EXPECT_EQ(NevNxxConvert::getTextErrorMessage(0, "a.ns5"), "");
    EXPECT_EQ(NevNxxConvert::getTextErrorMessage(-10, ""), "Error Code -10");
    EXPECT_EQ(NevNxxConvert::getTextErrorMessage(-40, "x"), "Error Code -40\nFile: x");
    EXPECT_EQ(NevNxxConvert::getTextErrorMessage(NevNxxConvert::EDF_RECORD_TOO_LARGE, ""),
              "EDF+ Record Exceeds 65535 Samples!");
    EXPECT_EQ(NevNxxConvert::getTextErrorMessage(NevNxxConvert::EDF_TOO_MANY_RECORDS, "b"),
              "EDF+ File Exceeds 99999999 Records!\nFile: b");
    for (int code = -30; code <= -1; ++code)
        if (code != -10) {
            EXPECT_EQ(NevNxxConvert::getTextErrorMessage(code, "").find("Error Code"), std::string::npos) << code;
        }
}

// ---- A recording of the writer, converted and merged ----

namespace {
// A format-2 recording (EDF+ and NEV/NSx) with one pause, as in the
// writer's own test: two segments, spikes and digital events in both.
struct Recording
{
    Rig rig;
    // Absolute clock ticks; the tests subtract start to get the times that the NEV and NSx files
    // hold.
    quint32 start = 0, pause = 0, resume = 0, stop = 0;
    bool Record()
    {
        if (!rig.Open({rig.raw | 0, rig.raw | 1, rig.raw | 5, rig.lfp | 0, rig.spike, rig.legacy}))
            return false;
        const quint32 t0 = 30000;
        start = rig.StartAt(t0);
        if (start == 0)
            return false;
        bool ok = false;
        for (quint32 t = t0 + 1200; t <= t0 + 7800; t += 600) {
            rig.SendUntil(t);
            rig.Drain();
        }
        // Data up to t0 + 7800 has already been sent, so the pause lies 600 ticks behind what the
        // writer has received. The resume (8400 with data to 9000) and the stop (12000 with data
        // to 13200) come behind the data in the same way.
        pause = t0 + 7200;
        rig.w->HandlePauseRequest(&pause, &ok);
        rig.SendUntil(t0 + 9000);
        rig.Drain(true);
        resume = t0 + 8400;
        if (rig.w->HandleUnpauseRequest(&resume, &ok) <= 0 || !ok)
            return false;
        for (quint32 t = t0 + 9600; t <= t0 + 13200; t += 600) {
            rig.SendUntil(t);
            rig.Drain();
        }
        stop = t0 + 12000;
        return rig.Close(&stop) && rig.errors.isEmpty();
    }
    // NEV times (from the recording's start) of the packets that give
    // annotation texts.
    std::vector<quint32> EventTimes()
    {
        const QByteArray nb = ReadAll(rig.Path(".nev"));
        const int hb = At<int>(nb, 12);
        std::vector<quint32> out;
        // Starts after the headers, whose size is stored at byte 12, and steps by whole packets;
        // the bound keeps the reads inside the buffer.
        for (int at = hb; at + 112 <= nb.size(); at += 112) {
            const quint16 id = At<quint16>(nb, at + 4);
            if (id == 0 || (id >= 1 && id <= 512))
                out.push_back(At<quint32>(nb, at));
        }
        return out;
    }
};
} // namespace

TEST(NevNxxConvert, RecordedNsxAndNevBecomeEdfPlusWithOneAnnotationPerEvent)
{
    Recording rec;
    ASSERT_TRUE(rec.Record()) << rec.rig.Errors();
    NevNxxConvert cv;
    ASSERT_EQ(cv.AddNevFile(S(rec.rig.Path(".nev"))), 0);
    ASSERT_EQ(cv.AddNxxFile(S(rec.rig.Path(".ns5"))), 0);
    ASSERT_EQ(cv.AddNxxFile(S(rec.rig.Path(".ns2"))), 0);
    cv.SetDestinationEDFFile(S(rec.rig.Path("_conv.edf")));
    ASSERT_EQ(cv.Convert(), 2);
    EXPECT_TRUE(cv.Warnings().empty());

    NxxFileData ns5;
    ASSERT_EQ(ns5.read(S(rec.rig.Path(".ns5")), false), 0);
    const std::vector<quint32> events = rec.EventTimes();
    const quint32 segStart[2] = {0, rec.resume - rec.start};
    size_t total = 0;
    for (int f = 0; f < 2; ++f) {
        const QString path = rec.rig.Path(f == 0 ? "_conv.edf" : "_conv_1.edf");
        EdfLibFile edf(path);
        ASSERT_GE(edf.handle, 0) << S(path) << " EDFlib " << edf.hdr.filetype;
        EXPECT_EQ(edf.hdr.filetype, EDFLIB_FILETYPE_EDFPLUS);
        // Three raw channels and one lfp; EDFlib leaves annotation signals out of this count.
        ASSERT_EQ(edf.hdr.edfsignals, 4);
        const auto& points = ns5.Packets()[size_t(f)].mPoints;
        const int n = int(points.size());
        EXPECT_EQ(edf.hdr.datarecords_in_file, n / 30);
        for (int c = 0; c < 3; ++c) {
            const std::vector<int> v = edf.Digital(c, n);
            ASSERT_EQ(int(v.size()), n);
            for (int j = 0; j < n; ++j) {
                short s = 0;
                points[size_t(j)].GetInt16Value(quint32(c), s);
                ASSERT_EQ(v[size_t(j)], s) << S(path) << " channel " << c << " point " << j;
            }
        }
        // One annotation per event of the segment, at its onset from the
        // file's start, the last record's events included.
        std::vector<long long> expected;
        // The resume time splits the events: each belongs to exactly one file, so the totals
        // compared after the loop show none lost and none written twice.
        for (quint32 t : events)
            if ((f == 0 && t < segStart[1]) || (f == 1 && t >= segStart[1]))
                expected.push_back((long long)(t - segStart[f]) * 1000 / 3);
        const auto got = edf.Events();
        ASSERT_EQ(got.size(), expected.size()) << S(path);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(double(got[i].first), double(expected[i]), 10.0) << S(path) << " event " << i;
        total += got.size();
    }
    EXPECT_EQ(total, events.size());
}

TEST(NevNxxConvert, MergedCopiesOfARecordingsEdfFilesCarryItsEvents)
{
    Recording rec;
    ASSERT_TRUE(rec.Record()) << rec.rig.Errors();
    const QByteArray original[2] = {ReadAll(rec.rig.Path(".edf")), ReadAll(rec.rig.Path("_1.edf"))};
    NevNxxConvert cv;
    gStatus.clear();
    cv.SetStatusCallback(nullptr, Collect);
    const std::string base = S(rec.rig.Path(""));
    const int written = cv.PerformPostProcessNevMerge(base, 2);
    ASSERT_GT(written, 0);
    EXPECT_EQ(cv.SegmentTimes(), std::vector<quint32>({0, rec.resume - rec.start}));
    EXPECT_EQ(gStatus.front(), "Reading NEV Header Data");
    EXPECT_EQ(gStatus.back(), "Conversion Complete");

    const std::vector<quint32> events = rec.EventTimes();
    int records = 0;
    size_t total = 0;
    for (int f = 0; f < 2; ++f) {
        EXPECT_EQ(ReadAll(rec.rig.Path(f == 0 ? ".edf" : "_1.edf")), original[f]) << "original changed";
        const QString path = rec.rig.Path(f == 0 ? "Merged.edf" : "Merged_1.edf");
        const QByteArray merged = ReadAll(path);
        EdfLibFile edf(path);
        ASSERT_GE(edf.handle, 0) << S(path) << " EDFlib " << edf.hdr.filetype;
        EXPECT_EQ(edf.hdr.filetype, EDFLIB_FILETYPE_EDFPLUS);
        const int n = int(edf.hdr.datarecords_in_file);
        records += n;
        // Only the annotation signal's sample count differs in the headers,
        // and every ordinary sample is as recorded.
        const int count = int(edf.hdr.edfsignals) + 1;
        const int hb = 256 * (count + 1);
        // Sample counts follow the other fields of all signals, and the annotation signal is the
        // last, so its count is count - 1 places of eight bytes further on. For two signals in all
        // that is 256 + 432 + 8 = 696.
        const int samplesAt = 256 + count * (16 + 80 + 8 * 5 + 80) + 8 * (count - 1);
        QByteArray a = original[f].left(hb), b = merged.left(hb);
        a.replace(samplesAt, 8, QByteArray(8, ' '));
        b.replace(samplesAt, 8, QByteArray(8, ' '));
        EXPECT_EQ(a, b);
        const int oldRecord = (original[f].size() - hb) / n, newRecord = (merged.size() - hb) / n;
        EXPECT_EQ(merged.size(), hb + n * newRecord);
        EXPECT_GT(newRecord, oldRecord);
        // Bytes of a recorded record before its annotation signal. They must be found at the start
        // of each merged record too, whose annotation part is longer.
        const int ordinary = oldRecord - 2 * original[f].mid(samplesAt, 8).trimmed().toInt();
        for (int r = 0; r < n; ++r)
            ASSERT_EQ(merged.mid(hb + r * newRecord, ordinary), original[f].mid(hb + r * oldRecord, ordinary)) << r;
        // The events of the file's span, at their onsets from its start.
        const quint32 from = cv.SegmentTimes()[size_t(f)], to = from + quint32(n) * quint32(cv.RecordPeriod());
        std::vector<long long> expected;
        for (quint32 t : events)
            if (t >= from && t < to)
                expected.push_back((long long)(t - from) * 1000 / 3);
        const auto got = edf.Events();
        ASSERT_EQ(got.size(), expected.size()) << S(path);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(double(got[i].first), double(expected[i]), 10.0) << S(path) << " event " << i;
        total += got.size();
    }
    EXPECT_EQ(written, records);
    // Guards the comparisons above against passing on two empty lists.
    EXPECT_GT(total, 10u);
}

// ---- The merge of a closed recording, journaled ----

namespace {

// The recording's journal of this process in the default folder.
QStringList OwnJournals()
{
    // The journal's name begins with the process id, so journals of other processes in the same
    // folder aren't counted.
    return QDir(OpenRecordingJournal::DirPath())
        .entryList({QStringLiteral("%1-*.recording").arg(QCoreApplication::applicationPid())}, QDir::Files);
}

// Spike and digital annotations of the recording's EDF+ files.
int EventAnnotations(Recording& rec)
{
    int n = 0;
    for (const char* f : {".edf", "_1.edf"}) {
        EdfLibFile edf(rec.rig.Path(f));
        // Uses EXPECT for the open, since ASSERT can't be used in a function that returns a value.
        EXPECT_GE(edf.handle, 0) << f << " EDFlib " << edf.hdr.filetype;
        n += int(edf.Events().size());
    }
    return n;
}

struct CutShortCase
{
    const char* name;
    bool copiesWhole;  // killed while renaming, else while writing the second copy
};

// GoogleTest calls this to show the parameter; without it, the struct would be printed as raw
// bytes.
void PrintTo(const CutShortCase& c, std::ostream* os)
{
    *os << c.name;
}

class MergeCutShort : public ::testing::TestWithParam<CutShortCase>
{
};

} // namespace

// The close of a recording in both formats leaves its journal in the merge
// phase, for the merge. A program killed during the merge leaves what it
// did (a copy cut short, or copies whole and one in place): the next start
// finishes the merge, every event in the EDF+ files once, no copy or
// annotation file left, and says so in the recording's report.
TEST_P(MergeCutShort, TheNextStartFinishesTheMergeAndSaysSo)
{
    // Journals from earlier tests would be repaired as well and add their own reports, and the
    // test expects exactly one.
    QDir(OpenRecordingJournal::DirPath()).removeRecursively();
    Recording rec;
    ASSERT_TRUE(rec.Record()) << rec.rig.Errors();
    ASSERT_EQ(rec.rig.merges.size(), 1);
    const QStringList journals = OwnJournals();
    ASSERT_EQ(journals.size(), 1);
    const QString journal = OpenRecordingJournal::DirPath() + QLatin1Char('/') + journals[0];
    EXPECT_TRUE(ReadAll(journal).contains("merge 2\n")) << ReadAll(journal).constData();

    // What the killed merge left.
    const QString base = rec.rig.Path("");
    {
        // A full merge makes both whole copies; the branches below then turn that into one of the
        // two interrupted states.
        NevNxxConvert cv;
        ASSERT_GT(cv.PerformPostProcessNevMerge(S(base), 2), 0);
    }
    if (GetParam().copiesWhole) {
        QFile f(journal);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // This line tells the next start that the copies are whole; the first of them then
        // replaces its original, as a merge stopped between two renames leaves it.
        f.write("merged\n");
        f.close();
        ASSERT_EQ(std::rename(S(rec.rig.Path("Merged.edf")).c_str(), S(rec.rig.Path(".edf")).c_str()), 0);
    } else {
        QFile cut(rec.rig.Path("Merged_1.edf"));
        // Half the second copy is gone and the journal still stands at merge 2, so the copies
        // can't be taken as whole.
        ASSERT_TRUE(cut.resize(cut.size() / 2));
    }
    // Left by a process that no longer runs.
    QProcess done;
    done.start(QStringLiteral("/bin/true"), QStringList());
    ASSERT_TRUE(done.waitForFinished(10000));
    const QString left = QStringLiteral("%1/%2-1.recording").arg(OpenRecordingJournal::DirPath()).arg(done.processId());
    ASSERT_TRUE(QFile::rename(journal, left));

    const QList<LeftOpenRecording::Report> reports = LeftOpenRecording::RepairLeftOpen();
    ASSERT_EQ(reports.size(), 1);
    const LeftOpenRecording::Report& r = reports[0];
    EXPECT_EQ(r.base, base);
    EXPECT_TRUE(r.mergeCutShort);
    EXPECT_TRUE(r.merged) << r.notMerged.toStdString();
    EXPECT_TRUE(r.problems.isEmpty()) << r.problems.join("; ").toStdString();
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_EQ(QDir(rec.rig.Folder()).entryList({"*Merged*", "*.ano"}), QStringList());
    // An event count equal to the NEV file's rules out a second merge into the file that was
    // already in place.
    EXPECT_EQ(EventAnnotations(rec), int(rec.EventTimes().size()));
    const QString text = LeftOpenRecording::Text(r);
    EXPECT_TRUE(text.startsWith(QStringLiteral("A recording's merge was interrupted"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[%1]: ").arg(base))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("its EDF+ files hold the NEV events"))) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Phases, MergeCutShort,
                         ::testing::Values(CutShortCase{"WhileACopyWasWritten", false},
                                           CutShortCase{"WhileTheCopiesTookTheirPlaces", true}),
                         [](const ::testing::TestParamInfo<CutShortCase>& info) { return std::string(info.param.name); });

// A merge whose copy the disk stops taking leaves no copy: the recording's
// files are as they were, its journal is done, and the user can be told
// what the EDF+ files lack.
TEST(NevNxxConvert, AMergeTheDiskStopsTakingLeavesNoCopy)
{
    QDir(OpenRecordingJournal::DirPath()).removeRecursively();
    Recording rec;
    ASSERT_TRUE(rec.Record()) << rec.rig.Errors();
    ASSERT_EQ(OwnJournals().size(), 1);
    const QString base = rec.rig.Path("");
    const QByteArray original[2] = {ReadAll(rec.rig.Path(".edf")), ReadAll(rec.rig.Path("_1.edf"))};
    EdfNevMerge::Result r;
    {
        // The copies are larger than their originals.
        FileSizeLimit limit(qMax(original[0].size(), original[1].size()));
        r = LeftOpenRecording::MergeClosed(base, 2);
    }
    EXPECT_EQ(r.code, -3);
    EXPECT_TRUE(EdfNevMerge::WantedRoom(r.code));
    EXPECT_EQ(QDir(rec.rig.Folder()).entryList({"*Merged*", "*.ano"}), QStringList());
    EXPECT_EQ(ReadAll(rec.rig.Path(".edf")), original[0]);
    EXPECT_EQ(ReadAll(rec.rig.Path("_1.edf")), original[1]);
    // The journal is removed although the merge failed, which leaves RepairLeftOpen nothing to
    // take up; the message below points to the menu command instead.
    EXPECT_TRUE(OwnJournals().isEmpty());
    int spikes = 0, digital = 0;
    const QByteArray nev = ReadAll(rec.rig.Path(".nev"));
    for (int at = At<int>(nev, 12); at + 112 <= nev.size(); at += 112) {
        const quint16 id = At<quint16>(nev, at + 4);
        spikes += id >= 1 && id <= 512 ? 1 : 0;
        digital += id == 0 ? 1 : 0;
    }
    ASSERT_GT(spikes, 0);
    EXPECT_EQ(EdfNevMerge::NotMergedText(base, QStringLiteral("Unable to Write EDF+ Record!"), true),
              QStringLiteral("Its EDF+ files hold none of the %1 spikes and %2 digital events of datafile0003.nev yet "
                             "(no merge was made: Unable to Write EDF+ Record!); Tools > Merge NEV Events into "
                             "EDF+... can add them once there is room.")
                  .arg(spikes)
                  .arg(digital));
}

// The merge measures the room its copies need before it writes any: on a
// small volume without that room it writes nothing and says why; with the
// room it merges. Run on a tmpfs of its own by the test below.
TEST(MergeOnASmallVolume, OnTheVolume)
{
    // Set by MergeRoom for its child process; in an ordinary run it is empty and the test is
    // skipped.
    const QString volume = qEnvironmentVariable("CORVANE_MERGE_VOLUME");
    if (volume.isEmpty())
        GTEST_SKIP() << "run by MergeRoom in a volume of its own";
    Recording rec;
    ASSERT_TRUE(rec.Record()) << rec.rig.Errors();
    const QString base = volume + QStringLiteral("/rec");
    qint64 edfBytes = 0;
    for (const char* f : {".edf", "_1.edf", ".nev"}) {
        ASSERT_TRUE(QFile::copy(rec.rig.Path(f), base + QLatin1String(f)));
        edfBytes += QString(f) == QLatin1String(".nev") ? 0 : QFileInfo(base + QLatin1String(f)).size();
    }
    // Room left for half of the copies.
    QFile filler(volume + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    while (qint64(FileSaver::DiskSpace(volume)) - block.size() > edfBytes / 2 + (1 << 20) / 2)
        ASSERT_EQ(filler.write(block), block.size());
    ASSERT_TRUE(filler.flush());
    // Taken after the flush, so the filler is fully counted and an equal value after the merge
    // shows that it wrote nothing.
    const quint64 before = FileSaver::DiskSpace(volume);
    EdfNevMerge::Result r = LeftOpenRecording::MergeClosed(base, 2);
    EXPECT_EQ(r.code, NevNxxConvert::EDF_NO_ROOM);
    EXPECT_EQ(r.Text(), QStringLiteral("Not Enough Disk Space for the Merged EDF+ Files!"));
    EXPECT_EQ(QDir(volume).entryList({"*Merged*", "*.ano"}), QStringList());
    EXPECT_EQ(FileSaver::DiskSpace(volume), before);
    EXPECT_EQ(ReadAll(base + ".edf"), ReadAll(rec.rig.Path(".edf")));
    // With the room, it merges.
    filler.close();
    // Gives the room back. The second merge uses the same files, so it also shows that the refused
    // one left them fit to merge.
    ASSERT_TRUE(filler.remove());
    r = LeftOpenRecording::MergeClosed(base, 2);
    EXPECT_GT(r.code, 0) << r.Text().toStdString();
    EXPECT_EQ(QDir(volume).entryList({"*Merged*", "*.ano"}), QStringList());
    EdfLibFile edf(base + ".edf");
    ASSERT_GE(edf.handle, 0) << "EDFlib " << edf.hdr.filetype;
    EXPECT_FALSE(edf.Events().empty());
}

TEST(MergeRoom, AMergeWithoutRoomOnItsVolumeWritesNothing)
{
    QTemporaryDir dir;
    const QString volume = dir.filePath(QStringLiteral("vol"));
    ASSERT_TRUE(QDir().mkpath(volume));
    QProcess probe;
    // Tries the mount in a private namespace that ends with the process. A system that doesn't
    // allow it skips the test.
    probe.start(QStringLiteral("unshare"), {"--mount", "--propagation", "private", "mount", "-t", "tmpfs", "-o",
                                            "size=1m", "tmpfs", volume});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "no mount namespace for a small volume here";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CORVANE_MERGE_VOLUME"), volume);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same program again inside a new namespace, limited to the one test. The shell
    // mounts first and then execs, so the child sees the tmpfs; $0 is sh, $1 the volume and $2 the
    // program.
    child.start(QStringLiteral("unshare"),
                {"--mount", "--propagation", "private", "sh", "-c",
                 "mount -t tmpfs -o size=16m tmpfs \"$1\" && exec \"$2\" --gtest_filter=MergeOnASmallVolume.OnTheVolume",
                 "sh", volume, QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.constData();
    // The exit code alone isn't enough: a run whose only test is skipped also exits with 0.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();
}

TEST(NevNxxConvert, MergeEdgeCases)
{
    QTemporaryDir dir;
    // Two live files whose start times straddle a clock wrap.
    const auto liveFile = [&](const QString& name, quint32 start, int records) {
        ::EDFPlusEntity e(1, 30);
        e.SetNumberSamples(0, 30);
        e.SetStartDateTime(12, 14, 26, 9, 38, 5, 0);
        e.SetLocalRecordingID(12, 14, 2026, nullptr, nullptr, nullptr);
        e.SetStartTimestamp(start);
        ASSERT_TRUE(e.Initialize());
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_GT(e.WriteHeaders(&f), 0);
        for (int r = 0; r < records; ++r) {
            e.SetAnotationStartOnset(r * 0.001);
            ASSERT_GT(e.WriteRecordData(&f), 0);
        }
        ASSERT_TRUE(e.SetNumberRecordsWritten(&f));
    };
    // Six ticks remain before the clock wraps, so a start of 194 in the next file is 6 + 194 = 200
    // ticks later, and 394 in the third is 400.
    liveFile("rec.edf", 4294967290u, 3);
    liveFile("rec_1.edf", 194, 2);  // 200 ticks later, past the wrap
    liveFile("rec_2.edf", 394, 2);
    const std::string base = S(dir.filePath("rec"));

    // Without events: 0, no merged copy, an empty annotation file.
    WriteFile(dir.filePath("rec.nev"), Nev({}));
    {
        NevNxxConvert cv;
        EXPECT_EQ(cv.PerformPostProcessNevMerge(base, 2), 0);
        EXPECT_EQ(cv.SegmentTimes(), std::vector<quint32>({0, 200}));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("recMerged.edf")));
        EXPECT_EQ(QFileInfo(dir.filePath("rec.ano")).size(), 0);
        // A converter serves one merge; a second call on it gives -21, which is why the cases
        // below each make a new one.
        EXPECT_EQ(cv.PerformPostProcessNevMerge(base, 2), -21);
    }
    {
        NevNxxConvert cv;
        EXPECT_EQ(cv.PerformPostProcessNevMerge(base, 0), 0);
    }
    // Events in files 0 and 2 only (file 1 has no annotation file); one
    // event lies after file 2's last record.
    WriteFile(dir.filePath("rec.nev"),
              Nev({NevPacket(40, 3, 1), NevPacket(406, 3, 2), NevPacket(500, 3, 3)}));
    {
        NevNxxConvert cv;
        // All three files are copied, 3 + 2 + 2 records, file 1 included though it has no event.
        // Tick 40 falls in file 0 and 406 six ticks into file 2, which starts at 400; 500 is past
        // that file's end at 460 and gives the one warning.
        ASSERT_EQ(cv.PerformPostProcessNevMerge(base, 3), 7);
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("rec_1.ano")));
        ASSERT_EQ(cv.Warnings().size(), 1u);
        const struct
        {
            const char* name;
            std::vector<std::string> texts;
        } files[] = {{"recMerged.edf", {"SPIKE 3 CLASS 1"}}, {"recMerged_1.edf", {}}, {"recMerged_2.edf", {"SPIKE 3 CLASS 2"}}};
        for (const auto& f : files) {
            EdfLibFile edf(dir.filePath(f.name));
            ASSERT_GE(edf.handle, 0) << f.name << " EDFlib " << edf.hdr.filetype;
            std::vector<std::string> texts;
            for (const auto& e : edf.Events())
                texts.push_back(e.second);
            EXPECT_EQ(texts, f.texts) << f.name;
        }
    }
    // A merged copy that cannot be created.
    ASSERT_TRUE(QFile::remove(dir.filePath("recMerged.edf")));
    // A folder under the copy's name blocks the file. The copy from the merge above had to go
    // first, or mkdir would fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir("recMerged.edf"));
    {
        NevNxxConvert cv;
        EXPECT_EQ(cv.PerformPostProcessNevMerge(base, 1), -5);
    }
    // A recorded file that does not read.
    WriteFile(dir.filePath("rec_1.edf"), QByteArray("0       "));
    {
        NevNxxConvert cv;
        // The folder still blocks the first copy, yet the code is -26 and not -5: both recorded
        // files are read before a copy is created.
        EXPECT_EQ(cv.PerformPostProcessNevMerge(base, 2), -26);
    }
}
