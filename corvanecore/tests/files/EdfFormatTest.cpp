// EDF+ files of the writer: the fixed header and signal header table field
// by field, annotation signals byte by byte, the writer's limits, and whole
// files opened by EDFlib (an independent reader) in its strict EDF+ mode.
#include "EdfLibFile.h"
#include "EDFPlusEntity.h"
#include "RecFileTestUtil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include <edflib.h>

using namespace RecFileTest;

namespace {

// The entry of mSignalTypeInfo for the kind gives the width. The header holds fixed-width text
// with no end mark, so the explicit length is needed, and the padding spaces stay in the result.
QByteArray Field(const EDFPlusEntity& e, int signal, int kind)
{
    return QByteArray(e.SignalHeaderPtr(signal, kind), EDFPlusEntity::mSignalTypeInfo[kind].width);
}

// Gives the expected form of a header field: the text at the left, spaces up to the width. A text
// longer than the width comes back uncut, so a comparison with a field of that width then fails.
QByteArray Padded(const char* text, int width)
{
    QByteArray t(text);
    return t + QByteArray(width - t.size(), ' ');
}

// An entity of one 30 kS/s and one 1 kS/s signal in 30-tick records, with
// the identification and start time a recording gives it.
std::unique_ptr<EDFPlusEntity> TwoSignals()
{
    // The entity adds the annotation signal itself, at index 2 behind the two data signals. With
    // its default 30 samples a record holds 30 + 1 + 30 = 61 samples of two bytes, the 122 bytes
    // on which the file sizes below rest.
    auto e = std::make_unique<EDFPlusEntity>(2, 30);
    e->SetSignalLabel(0, "A 1 1 raw");
    e->SetSignalLabel(1, "A 1 1 lfp");
    e->SetNumberSamples(0, 30);
    e->SetNumberSamples(1, 1);
    for (int s = 0; s < 2; ++s) {
        e->SetSignalPhysicalDimension(s, "uV");
        // 8191.75 is 32767 / 4, so one digital step stands for about 0.25 uV.
        e->SetPhysicalMinMax(s, -8191.75, 8191.75);
        e->SetDigitalMinMax(s, -32768, 32767);
    }
    const QString equipment = "Corvane Velmar Neuro";
    // Month, day and year come in this order, with the full year here and a two-digit one in
    // SetStartDateTime. The last argument of SetStartDateTime is the milliseconds, which a header
    // time of whole seconds cannot hold; they return in the first record's annotation, "[123450]
    // 250 MS offset".
    e->SetLocalRecordingID(12, 14, 2026, nullptr, nullptr, &equipment);
    e->SetStartDateTime(12, 14, 26, 9, 38, 5, 250);
    e->SetStartTimestamp(123450);
    return e;
}

} // namespace

// Reads the header before Initialize, with no sample counts set for the data signals, to pin what
// the constructor alone writes.
TEST(EdfFormat, ConstructorDefaultsFieldByField)
{
    EDFPlusEntity e(2, 30);
    const QByteArray h(e.FixedHeader(), 256);
    EXPECT_EQ(h.mid(0, 8), Padded("0", 8));
    // Three signals, the annotation signal included, take 256 bytes each behind the 256 fixed
    // bytes: 256 + 3 * 256 = 1024.
    EXPECT_EQ(h.mid(184, 8), Padded("1024", 8));
    EXPECT_EQ(h.mid(192, 44), Padded("EDF+C", 44));
    EXPECT_EQ(h.mid(236, 8), Padded("0", 8));
    // The duration is the record's ticks over 30,000 per second: 30 ticks give 0.001 s, 60 give
    // 0.002 s, and a single tick is cut to the six decimals that fit, 0.000033.
    EXPECT_EQ(h.mid(244, 8), QByteArray("0.001000"));
    EXPECT_EQ(h.mid(252, 4), Padded("3", 4));
    EXPECT_EQ(Field(e, 2, EDFPlusEntity::Label), Padded("EDF Annotations", 16));
    EXPECT_EQ(Field(e, 2, EDFPlusEntity::NumberSamples), Padded("30", 8));
    // A blank count marks a data signal whose samples per record are not set yet. This is what
    // makes Initialize refuse further down, while the annotation signal already has its 30.
    EXPECT_EQ(Field(e, 0, EDFPlusEntity::NumberSamples), QByteArray(8, ' '));
    EXPECT_EQ(Field(e, 1, EDFPlusEntity::PhysicalDimensionMin), Padded("-32768", 8));
    EXPECT_EQ(Field(e, 1, EDFPlusEntity::DigitalDimensionMax), Padded("32767", 8));
    EXPECT_EQ(e.GetSignalHeaderLength(), 768);
    EXPECT_EQ(QByteArray(EDFPlusEntity(1, 60).FixedHeader() + 244, 8), QByteArray("0.002000"));
    EXPECT_EQ(QByteArray(EDFPlusEntity(1, 1).FixedHeader() + 244, 8), QByteArray("0.000033"));
    // Initialize refuses a signal without a sample count, without exiting.
    EXPECT_FALSE(e.Initialize());
    EXPECT_TRUE(e.Failed());
    EXPECT_EQ(e.LastError(), QString("Not all sample sizes have been set before calling Initialize()"));
}

TEST(EdfFormat, IdentificationDatesAndFieldHelpers)
{
    EDFPlusEntity e(1, 30);
    e.SetNumberSamples(0, 30);
    e.SetPatientSex('m');
    e.SetPatientCode("AB 12");
    // The birthdate goes in as year, month, day, but SetLocalRecordingID and SetStartDateTime take
    // the month first. Swapped arguments can still form a valid date, so the compiler and the
    // range checks would not notice.
    e.SetPatientBirthdate(2021, 3, 5);
    ASSERT_TRUE(e.Initialize());
    // Spaces separate the parts of this field, so the space within the code becomes "_". The name
    // was not set and reads X.
    EXPECT_EQ(QByteArray(e.FixedHeader() + 8, 80), Padded("AB_12 M 05-MAR-2021 X", 80));
    // Month 13 has no name; the whole date falls back to a fixed one instead of indexing past the
    // month names.
    EXPECT_EQ(EDFPlusEntity::Build_ddMMMyyyy(2021, 13, 1), QString("01-JAN-2019"));

    EDFPlusEntity q(1, 30);
    q.SetNumberSamples(0, 30);
    // A letter other than a known sex reads X. The two texts of 40 characters with the other parts
    // and three spaces would need 85 bytes of an 80-byte field, and they are replaced by X, not
    // cut short.
    q.SetPatientSex('Q');
    q.SetPatientCode(QString(40, 'c'));
    q.SetPatientName(QString(40, 'n'));
    ASSERT_TRUE(q.Initialize());
    EXPECT_EQ(QByteArray(q.FixedHeader() + 8, 80), Padded("X X X X", 80));

    EXPECT_TRUE(e.SetStartDateTime(12, 31, 24, 23, 59, 59, 0));
    EXPECT_EQ(QByteArray(e.FixedHeader() + 168, 16), QByteArray("31.12.2423.59.59"));
    // Hour 24 is out of range: the call returns false and also leaves the entity in its failed
    // state, so a caller who ignores the result can still find out.
    EXPECT_FALSE(e.SetStartDateTime(12, 31, 24, 24, 0, 0, 0));
    EXPECT_TRUE(e.Failed());

    EDFPlusEntity r(1, 30);
    const QString admin = "a b";
    r.SetLocalRecordingID(3, 5, 2021, &admin, nullptr, nullptr);
    EXPECT_EQ(QByteArray(r.FixedHeader() + 88, 80), Padded("Startdate 05-MAR-2021 a_b X X", 80));
    // With 90 characters the text cannot fit the 80-byte field, so this part alone becomes X and
    // the start date before it stays whole.
    const QString longText(90, 'e');
    r.SetLocalRecordingID(3, 5, 2021, nullptr, nullptr, &longText);
    EXPECT_EQ(QByteArray(r.FixedHeader() + 88, 80), Padded("Startdate 05-MAR-2021 X X X", 80));

    char field[8];
    // The buffer gets no terminating 0, since the field uses its full width: seven digits and one
    // pad character. That is why the check below passes the length.
    EDFPlusEntity::SetFloatToFixedString(1000000.0, field, 8, false, ' ');
    EXPECT_EQ(QByteArray(field, 8), QByteArray("1000000 "));
    // Nine digits do not fit the eight bytes of the record count. The first eight are written and
    // the error text is kept for LastError.
    r.SetNumberRecords(123456789);
    EXPECT_EQ(QByteArray(r.FixedHeader() + 236, 8), QByteArray("12345678"));
    EXPECT_EQ(r.LastError(), QString("Float string too long in SetIntToFixedString()"));
}

// Each limit must fit eight characters. Decimals are given up first, and a number still too wide
// becomes the largest that fits.
TEST(EdfFormat, PhysicalLimitsKeepDecimalsAndNeverWrap)
{
    struct Row
    {
        const char* name;
        double value;
        QByteArray text;
    };
    // 6553400.5 would need nine characters with its decimal, so it is rounded to 6553401. 1.0e9
    // needs ten digits and becomes eight nines; for the negative value the sign takes one place,
    // which leaves seven nines.
    const Row rows[] = {
        {"whole", 32767.0, "32767"},
        {"decimals", 8191.75, "8191.75"},
        {"many decimals", 0.000123456, "0.000123"},
        {"negative", -40.96, "-40.96"},
        {"beyond 16 bits", 6553400.5, "6553401"},
        {"too wide", 1.0e9, "99999999"},
        {"too wide negative", -1.0e9, "-9999999"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new entity for each row keeps the error state and the field text of one row out of the
        // next.
        EDFPlusEntity e(1, 30);
        e.SetPhysicalMinMax(0, r.value, r.value);
        EXPECT_EQ(Field(e, 0, EDFPlusEntity::PhysicalDimensionMax).trimmed(), r.text);
    }
}

TEST(EdfFormat, FloatSamplesClampAndMissingValues)
{
    struct Row
    {
        const char* name;
        float value;
        float scale;
        qint16 digital;
    };
    // Halves go away from zero: -2.5 gives -3, and 0.5 * 32767 = 16383.5 gives 16384. FLT_MAX
    // marks a missing sample and must not be clamped to 32767 like an ordinary large value; it
    // shares -32768 with NaN, infinity and values below the range.
    const Row rows[] = {
        {"in range", 100.4f, 1.0f, 100},
        {"half away from zero", -2.5f, 1.0f, -3},
        {"scaled", 0.5f, 32767.0f, 16384},
        {"above the range", 40000.0f, 1.0f, 32767},
        {"below the range", -1.0e9f, 1.0f, -32768},
        {"missing sample", FLT_MAX, 1.0f, -32768},
        {"not a number", std::nanf(""), 1.0f, -32768},
        {"infinite", INFINITY, 1.0f, -32768},
    };
    for (const Row& r : rows)
        EXPECT_EQ(EDFPlusEntity::FloatToDigital(r.value, r.scale), r.digital) << r.name;
    // The log-transformed representation.
    EXPECT_EQ(EDFPlusEntity::SignalFloatToInteger(0.1f, 0.5f, 1.0f), 0);
    // The code goes back to a float with the same first and last arguments. It is an integer, so
    // the value returns only nearly, hence the tolerance of 0.1.
    const int code = EDFPlusEntity::SignalFloatToInteger(0.001f, 100.0f, 1.0f);
    EXPECT_NEAR(EDFPlusEntity::SignalIntegerToFloat(0.001f, code, 1.0f), 100.0f, 0.1f);
    // The sign of the sample is carried by the sign of the code, as a logarithm alone could not
    // hold it.
    EXPECT_LT(EDFPlusEntity::SignalFloatToInteger(0.001f, -100.0f, 1.0f), 0);
}

TEST(EdfFormat, AnnotationSignalByteByByte)
{
    auto e = TwoSignals();
    ASSERT_TRUE(e->Initialize());
    EXPECT_TRUE(e->SetAnotationStartOnset(0.0));
    // The annotation signal has 30 samples of two bytes, so its text area is 60 bytes.
    const QByteArray a(reinterpret_cast<const char*>(e->GetSignalAddress(2)), 60);
    // The lengths are given because a plain literal would end at its first 0 byte. The
    // time-keeping TAL takes 12 bytes and the start offset 34, together 46, which leaves 14 of the
    // 60.
    const QByteArray expect = QByteArray("+0.000000\x14\x14\0", 12) +
                              QByteArray("+0.000000\x14[123450] 250 MS offset\x14\0", 34);
    EXPECT_EQ(a.left(expect.size()), expect);
    EXPECT_EQ(a.mid(expect.size()), QByteArray(60 - expect.size(), '\0'));
    // 14 bytes remain: a TAL of 13 bytes and its 0 byte would end one byte past them.
    EXPECT_FALSE(e->AppendToAnnotation(0.0f, "xxx"));  // +0.000000 0x14 xxx 0x14 0 = 15 bytes
    EXPECT_EQ(e->LastError(), QString("Annotation record too small in in AppendToAnnotation(), Ignoring"));
    // With "xx" the TAL is 14 bytes long, its 0 byte included, and ends on the last byte of the
    // area. That it fits also shows that the refused text before it used up no room.
    EXPECT_TRUE(e->AppendToAnnotation(0.0f, "xx"));
    // Later records carry the time-keeping TAL only.
    QTemporaryDir dir;
    QFile f(dir.filePath("a.edf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(e->WriteHeaders(&f), 1024);
    // A record must be written before the next onset is set: the entity tells the first record
    // from later ones by this. The true above and the false below report whether the start offset
    // went in, and false is no failure here.
    ASSERT_EQ(e->WriteRecordData(&f), 2 * (30 + 1 + 30));
    EXPECT_FALSE(e->SetAnotationStartOnset(0.001));
    const QByteArray b(reinterpret_cast<const char*>(e->GetSignalAddress(2)), 60);
    // Only 11 bytes are spelled out, because the 0 that ends the TAL is the first of the 49. The
    // zeros also prove that the longer text of the first record was cleared away.
    EXPECT_EQ(b, QByteArray("+0.001000\x14\x14", 11) + QByteArray(49, '\0'));
    EXPECT_FALSE(e->SetSample(1, 1, 5));  // index equal to the samples per record
    EXPECT_TRUE(e->SetSample(1, 0, 5));
    // Signals count from 0 and the annotation signal is number 2, so 3 is the first index outside
    // the entity.
    EXPECT_FALSE(e->SetSample(3, 0, 5));
}

TEST(EdfFormat, RecordBeyond65535SamplesIsRefused)
{
    EDFPlusEntity e(3, 30);
    e.SetNumberSamples(0, 30000);
    e.SetNumberSamples(1, 30000);
    e.SetNumberSamples(2, 5506);  // with 30 annotation samples: 65,536
    EXPECT_FALSE(e.Initialize());
    EXPECT_TRUE(e.Failed());
    EDFPlusEntity ok(3, 30);
    ok.SetNumberSamples(0, 30000);
    ok.SetNumberSamples(1, 30000);
    ok.SetNumberSamples(2, 5505);
    EXPECT_TRUE(ok.Initialize());
    // The sum includes the annotation signal: 30000 + 30000 + 5505 + 30 = 65535, the largest
    // record that is accepted.
    EXPECT_EQ(ok.RecordSamples(), 65535);
}

namespace {
// Writes records of a ramp: signal 0 sample i of record r = r * 30 + i,
// signal 1 = -r; patches the count.
void WriteRamp(EDFPlusEntity& e, QFile& f, int records, int firstRecord = 0)
{
    for (int r = firstRecord; r < firstRecord + records; ++r) {
        // The onset counts from the first record written here, not from record 0, because a file's
        // time starts at zero even when its ramp goes on from an earlier one.
        e.SetAnotationStartOnset((r - firstRecord) * 0.001);
        for (int i = 0; i < 30; ++i)
            e.SetSample(0, i, qint16(r * 30 + i));
        e.SetSample(1, 0, qint16(-r));
        // An ASSERT in a helper leaves only the helper; the calling test goes on and then fails on
        // the file's size or contents.
        ASSERT_GT(e.WriteRecordData(&f), 0);
    }
    // The header was written with a count of 0 before the number of records was known, so the file
    // must still be open here.
    ASSERT_TRUE(e.SetNumberRecordsWritten(&f));
}

} // namespace

TEST(EdfFormat, EdflibOpensTheFileInStrictEdfPlusMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rec.edf");
    auto e = TwoSignals();
    ASSERT_TRUE(e->Initialize());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    ASSERT_EQ(e->WriteHeaders(&f), 1024);
    WriteRamp(*e, f, 100);
    f.close();
    EXPECT_EQ(QFileInfo(path).size(), 1024 + 100 * 122);

    EdfLibFile rd(path);
    // EDFlib checks the header strictly while opening, so a valid handle is itself a large part of
    // the test. On a refusal it puts its error code in filetype, which the message prints.
    ASSERT_GE(rd.handle, 0) << "EDFlib error " << rd.hdr.filetype;
    EXPECT_EQ(rd.hdr.filetype, EDFLIB_FILETYPE_EDFPLUS);
    EXPECT_EQ(rd.hdr.edfsignals, 2);
    EXPECT_EQ(rd.hdr.datarecords_in_file, 100);
    EXPECT_EQ(rd.hdr.datarecord_duration, 10000);  // 1 ms in 100 ns units
    EXPECT_EQ(rd.hdr.signalparam[0].smp_in_datarecord, 30);  // 30 kHz exactly
    EXPECT_EQ(rd.hdr.signalparam[1].smp_in_datarecord, 1);
    EXPECT_DOUBLE_EQ(rd.hdr.signalparam[0].phys_max, 8191.75);
    EXPECT_STREQ(rd.hdr.equipment, "Corvane Velmar Neuro");  // EDFlib shows "_" as " "
    EXPECT_EQ(rd.hdr.startdate_year, 2026);
    EXPECT_EQ(rd.hdr.starttime_hour, 9);
    // 100 records of 30 samples give 3000 values. Sample i of record r is r * 30 + i, so the value
    // equals its position in the file, and a lost or swapped record shows at once.
    const std::vector<int> raw = rd.Digital(0, 3000);
    ASSERT_EQ(raw.size(), 3000u);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(raw[size_t(i)], i);
    const std::vector<int> lfp = rd.Digital(1, 100);
    ASSERT_EQ(lfp.size(), 100u);
    EXPECT_EQ(lfp[99], -99);
    // EDFlib does not list the time-keeping TALs as annotations, so entry 0 is the start offset of
    // the first record.
    ASSERT_GE(rd.hdr.annotations_in_file, 1);
    edf_annotation_struct an{};
    ASSERT_EQ(edf_get_annotation(rd.handle, 0, &an), 0);
    EXPECT_STREQ(an.annotation, "[123450] 250 MS offset");
}

TEST(EdfFormat, NextFileAfterAnUnpauseAndAFullDisk)
{
    QTemporaryDir dir;
    auto e = TwoSignals();
    ASSERT_TRUE(e->Initialize());
    QFile first(dir.filePath("rec.edf"));
    ASSERT_TRUE(first.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    ASSERT_EQ(e->WriteHeaders(&first), 1024);
    WriteRamp(*e, first, 10);
    first.close();

    QFile second(dir.filePath("rec_1.edf"));
    ASSERT_TRUE(second.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    // The new timestamp has to be set before ResetAfterUnpause, so that the second file's first
    // record carries [999] and not the tick of the first file.
    e->SetStartTimestamp(999);
    ASSERT_EQ(e->ResetAfterUnpause(&second, 12, 14, 26, 9, 40, 0, 500), 1024);
    EXPECT_EQ(e->RecordsWritten(), 0);
    {
        // Leaves room for the headers, five records and 60 bytes of a sixth. That write fails
        // midway, and the size of 1024 + 610 bytes below shows that the broken piece does not stay
        // in the file. The inner block ends the limit before the count is patched.
        FileSizeLimit limit(1024 + 122 * 5 + 60);
        for (int r = 0; r < 8; ++r) {
            e->SetAnotationStartOnset(r * 0.001);
            if (e->WriteRecordData(&second) < 0)
                break;
        }
    }
    EXPECT_TRUE(e->Failed());
    EXPECT_EQ(e->RecordsWritten(), 5);
    EXPECT_EQ(QFileInfo(second.fileName()).size(), 1024 + 122 * 5);
    // Patching the count must work although the entity has failed: without it the header would not
    // say that five good records are there, and EDFlib could not read them.
    ASSERT_TRUE(e->SetNumberRecordsWritten(&second));
    second.close();
    for (const char* name : {"rec.edf", "rec_1.edf"}) {
        EdfLibFile rd(dir.filePath(name));
        ASSERT_GE(rd.handle, 0) << name;
        EXPECT_EQ(rd.hdr.filetype, EDFLIB_FILETYPE_EDFPLUS);
    }
    EdfLibFile rd(dir.filePath("rec_1.edf"));
    EXPECT_EQ(rd.hdr.datarecords_in_file, 5);
    EXPECT_EQ(rd.hdr.starttime_minute, 40);
    edf_annotation_struct an{};
    ASSERT_EQ(edf_get_annotation(rd.handle, 0, &an), 0);
    EXPECT_STREQ(an.annotation, "[999] 500 MS offset");
}
