#include "NevNxxConvert.h"

#include "AnnotationRecord.h"
#include "NEVFileData.h"
#include "NevHelper.h"
#include "Nxx2EDFPlusEntity.h"
#include "VexaClock.h"
#include "NxxFileData.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <numeric>

#include <sys/statvfs.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using Nxx2EDF::EDFPlusEntity;

namespace {
constexpr int kTicksPerSecond = int(VexaClock::TicksPerSecond);
constexpr int kOffTimeOrigin = 294;
constexpr int kOffResolution = 290;
constexpr const char* kEquipment = "Corvane NevNxx2EDF+ Converter";

// The time origin of an NSx/NFx header (UTC) as seconds since the epoch
// and milliseconds; false when a field is out of range.
bool OriginSeconds(const char* basicHeader, std::time_t& seconds, int& msec)
{
    quint16 f[8];
    std::memcpy(f, basicHeader + kOffTimeOrigin, sizeof(f));
    const quint16 year = f[0], month = f[1], day = f[3], hour = f[4], minute = f[5], second = f[6];
    if (year < 1985 || year > 2084 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 59 || f[7] > 999)
        return false;
    std::tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    seconds = timegm(&tm);
    msec = f[7];
    return true;
}

// UTC seconds plus an offset, as local calendar time.
NevHelper::WinSystemTime LocalTime(std::time_t utc, double offsetSeconds)
{
    const double whole = std::floor(offsetSeconds);
    const std::time_t t = utc + std::time_t(whole);
    std::tm lt = {};
    localtime_r(&t, &lt);
    NevHelper::WinSystemTime w{};
    w.wYear = quint16(lt.tm_year + 1900);
    w.wMonth = quint16(lt.tm_mon + 1);
    w.wDayOfWeek = quint16(lt.tm_wday);
    w.wDay = quint16(lt.tm_mday);
    w.wHour = quint16(lt.tm_hour);
    w.wMinute = quint16(lt.tm_min);
    w.wSecond = quint16(qMin(lt.tm_sec, 59));
    w.wMilliseconds = quint16(qBound(0.0, (offsetSeconds - whole) * 1000.0, 999.0));
    return w;
}

// The onset in seconds that starts an annotation text (the number before
// its first 0x14); false when there is none.
bool GroupOnset(const char* text, quint32 length, double& onset)
{
    char tmp[40] = {};
    quint32 i = 0;
    for (; i < length && i < sizeof(tmp) - 1 && text[i] != 0x14; ++i)
        tmp[i] = text[i];
    if (i == 0 || i >= length || text[i] != 0x14)
        return false;
    // As the converter writes it (a sign, digits, a point, digits),
    // std::from_chars reads the same correctly rounded double as strtod in
    // a fraction of its time; anything else goes through strtod.
    const quint32 digitsAt = (tmp[0] == '+' || tmp[0] == '-') ? 1 : 0;
    quint32 point = digitsAt;
    while (point < i && tmp[point] >= '0' && tmp[point] <= '9')
        ++point;
    quint32 last = point + 1;
    while (last < i && tmp[last] >= '0' && tmp[last] <= '9')
        ++last;
    if (point > digitsAt && point < i && tmp[point] == '.' && last == i && last > point + 1) {
        const char* from = tmp + (tmp[0] == '+' ? 1 : 0);
        const std::from_chars_result r = std::from_chars(from, tmp + i, onset);
        if (r.ec == std::errc() && r.ptr == tmp + i)
            return std::isfinite(onset);
    }
    char* end = nullptr;
    onset = std::strtod(tmp, &end);
    return end == tmp + i && std::isfinite(onset);
}

// <stem>.<ext> for the first file of a recording, <stem>_<i>.<ext> after.
std::string NumberedName(const std::string& stem, int i, const char* ext)
{
    return i == 0 ? stem + ext : stem + "_" + std::to_string(i) + ext;
}

// Whether a record's annotation signal holds an event's annotation (the
// file was merged before): the text of each of its time-stamped lists
// follows a 0x14 and ends at the next 0x14 or 0.
bool HoldsEventAnnotation(const char* area, qint64 bytes)
{
    for (qint64 i = 0; i + 1 < bytes; ++i) {
        if (area[i] != 0x14)
            continue;
        const char* text = area + i + 1;
        qint64 n = 0;
        while (i + 1 + n < bytes && text[n] != 0x14 && text[n] != 0)
            ++n;
        if (n > 0 && NEVFileData::IsEventText(text, size_t(n)))
            return true;
    }
    return false;
}

// An annotation group's size holds its header and at most a whole text.
bool AnnotationSizeIsSane(const AnnotationHeader& h)
{
    return h.size >= AnnotationRecord::HeaderBytes && h.size - AnnotationRecord::HeaderBytes <= AnnotationRecord::TextBytes;
}

// Where a group's text goes in an annotation area: two bytes after its
// last non-zero byte (past the 0 that ends the last list there); -1 when
// the area is empty or the text does not fit.
int TextPosition(const char* area, int areaBytes, quint32 textBytes)
{
    int last = areaBytes - 1;
    while (last >= 0 && area[last] == 0)
        --last;
    if (last < 0)
        return -1;
    const qint64 at = qint64(last) + 2;
    return at + qint64(textBytes) <= areaBytes ? int(at) : -1;
}

std::string OnsetText(double seconds)
{
    char tmp[48];
    std::snprintf(tmp, sizeof(tmp), "%+.6f s", seconds);
    return tmp;
}

std::string NoOnsetWarning(const std::string& edfName)
{
    return "Annotation group without an onset dropped in " + edfName;
}

std::string AfterLastRecordWarning(double onset, const std::string& edfName)
{
    return "Annotation group at " + OnsetText(onset) + " after the last record of " + edfName + " dropped";
}

std::string NoRoomWarning(double onset, const std::string& edfName)
{
    return "Annotation group at " + OnsetText(onset) + " does not fit its record of " + edfName + " and is dropped";
}

// One annotation group of an .ano file.
struct Group
{
    AnnotationHeader header{};
    std::vector<char> text;
    quint32 length = 0;
    double onset = 0.0;
};

enum class GroupRead { End, Bad, NoOnset, Ok };

// The next group: End when no whole header is left, Bad for a size out of
// reason or a text cut short.
GroupRead ReadGroup(std::ifstream& ano, Group& g)
{
    if (!NevNxxConvert::ReadNextAnnotationHeader(ano, g.header))
        return GroupRead::End;
    if (!AnnotationSizeIsSane(g.header))
        return GroupRead::Bad;
    g.length = g.header.size - AnnotationRecord::HeaderBytes;
    g.text.resize(size_t(g.length));
    if (!NevNxxConvert::ReadNextAnnotation(ano, g.text.data(), g.length))
        return GroupRead::Bad;
    return GroupOnset(g.text.data(), g.length, g.onset) ? GroupRead::Ok : GroupRead::NoOnset;
}

// The record a group goes into: the one whose span holds its onset (the
// first for earlier onsets), never one that already took a group.
qint64 TargetRecord(double onset, qint64 nextFree, qint64 recordTicks)
{
    const qint64 ticks = std::llround(onset * kTicksPerSecond);
    return qMax(nextFree, ticks < 0 ? 0 : ticks / recordTicks);
}

// A source reads this much ahead: more than its stream's own buffer, so
// that the points go straight into the block.
constexpr size_t kReadBlockBytes = 256 << 10;

#ifdef __SSE2__
// Eight points of eight channels (rows of `stride` bytes) into eight
// channel rows from sample `at` on.
inline void Transpose8x8(const char* src, size_t stride, qint16* const* rows, quint32 at)
{
    const auto load = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(i) * stride)); };
    const __m128i a0 = _mm_unpacklo_epi16(load(0), load(1)), a1 = _mm_unpackhi_epi16(load(0), load(1));
    const __m128i a2 = _mm_unpacklo_epi16(load(2), load(3)), a3 = _mm_unpackhi_epi16(load(2), load(3));
    const __m128i a4 = _mm_unpacklo_epi16(load(4), load(5)), a5 = _mm_unpackhi_epi16(load(4), load(5));
    const __m128i a6 = _mm_unpacklo_epi16(load(6), load(7)), a7 = _mm_unpackhi_epi16(load(6), load(7));
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    const auto store = [&](int i, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[i] + at), v); };
    store(0, _mm_unpacklo_epi64(b0, b4));
    store(1, _mm_unpackhi_epi64(b0, b4));
    store(2, _mm_unpacklo_epi64(b1, b5));
    store(3, _mm_unpackhi_epi64(b1, b5));
    store(4, _mm_unpacklo_epi64(b2, b6));
    store(5, _mm_unpackhi_epi64(b2, b6));
    store(6, _mm_unpacklo_epi64(b3, b7));
    store(7, _mm_unpackhi_epi64(b3, b7));
}
#endif

// Points 0..n-1 of interleaved 16-bit samples into each channel's row from
// sample `at` on. Tiles of eight by eight; the last tile of a row or of the
// channels overlaps the one before (same values) instead of a scalar tail.
void Deinterleave16(const char* src, int channels, quint32 n, qint16* const* rows, quint32 at)
{
    const size_t stride = size_t(channels) * 2;
#ifdef __SSE2__
    if (channels >= 8 && n >= 8) {
        for (int g = 0; g < channels; g += 8) {
            const int c = qMin(g, channels - 8);
            for (quint32 t = 0; t < n; t += 8) {
                const quint32 j = qMin(t, n - 8);
                Transpose8x8(src + size_t(j) * stride + size_t(c) * 2, stride, rows + c, at + j);
            }
        }
        return;
    }
#endif
    for (int c = 0; c < channels; ++c) {
        qint16* row = rows[c] + at;
        const char* p = src + size_t(c) * 2;
        for (quint32 j = 0; j < n; ++j, p += stride)
            std::memcpy(row + j, p, 2);
    }
}

// NFx points: each value times its channel's scale, rounded and clipped to
// the 16-bit range (a value past the declared range is clipped, not wrapped
// into the opposite sign); no value gives 0.
void ScaleFloats(const char* src, int channels, quint32 n, qint16* const* rows, quint32 at, const float* scale)
{
    for (quint32 j = 0; j < n; ++j) {
        for (int c = 0; c < channels; ++c, src += 4) {
            float x = 0.0f;
            std::memcpy(&x, src, 4);
            const double s = scale ? double(scale[c]) : 1.0;
            rows[c][at + j] = std::isfinite(x) ? qint16(qBound(-32767.0, std::round(double(x) * s), 32767.0)) : 0;
        }
    }
}
} // namespace

// Places a segment's annotation groups while its records are written: a
// group goes in when its record comes, with the same rules as the merge.
// It stops at the first group that it cannot decide alone (one for a record
// already written, a header or text that does not read); the merge goes on
// from there, and also gives the warnings held here.
class NevNxxConvert::GroupPlacer
{
public:
    GroupPlacer(const std::string& anoName, const std::string& edfName, qint64 recordTicks)
        : mAno(anoName, std::ios::in | std::ios::binary), mEdfName(edfName), mRecordTicks(recordTicks),
          mActive(mAno.is_open())
    {
    }

    void AtRecord(qint64 record, char* area, int areaBytes)
    {
        while (mActive) {
            if (!mPending) {
                const GroupRead k = ReadGroup(mAno, mGroup);
                if (k == GroupRead::End || k == GroupRead::Bad) {
                    mActive = false;
                    return;
                }
                if (k == GroupRead::NoOnset) {
                    mDone.consumed += mGroup.header.size;
                    mDone.warnings.push_back(NoOnsetWarning(mEdfName));
                    continue;
                }
                mTarget = TargetRecord(mGroup.onset, mDone.nextFree, mRecordTicks);
                mPending = true;
            }
            if (mTarget > record)
                return;
            if (mTarget < record) {
                mActive = false;
                return;
            }
            const int place = TextPosition(area, areaBytes, mGroup.length);
            if (place < 0) {
                mDone.warnings.push_back(NoRoomWarning(mGroup.onset, mEdfName));
            } else {
                std::memcpy(area + place, mGroup.text.data(), mGroup.length);
                mDone.nextFree = record + 1;
            }
            mDone.consumed += mGroup.header.size;
            mPending = false;
        }
    }

    AnnotationPlacement Result() { return std::move(mDone); }

private:
    std::ifstream mAno;
    std::string mEdfName;
    qint64 mRecordTicks;
    bool mActive;
    bool mPending = false;
    Group mGroup;
    qint64 mTarget = 0;
    AnnotationPlacement mDone;
};

NevNxxConvert::NevNxxConvert() = default;

NevNxxConvert::~NevNxxConvert()
{
    for (NxxFileData* f : mNxxFiles)
        delete f;
    for (EDFPlusEntity* e : mMergeFiles)
        delete e;
    delete mNevFile;
    delete mEdfWriter;
}

// ---- Set-up ----

int NevNxxConvert::AddNxxFile(const std::string& path)
{
    auto reader = std::make_unique<NxxFileData>();
    const int r = reader->read(path, true);
    if (r < 0) {
        mFailed = true;
        return r;
    }
    mNxxFiles.push_back(reader.release());
    return 0;
}

int NevNxxConvert::AddNxxFiles(const std::vector<std::string>& paths)
{
    for (const std::string& p : paths) {
        const int r = AddNxxFile(p);
        if (r < 0)
            return r;
    }
    return 1;
}

int NevNxxConvert::AddNevFile(const std::string& path)
{
    if (mNevFile) {
        mFailed = true;
        return -21;
    }
    mNevFileName = path;
    mNevFile = new NEVFileData();
    mNevResult = mNevFile->read(path, false);
    return mNevResult;
}

void NevNxxConvert::SetDestinationEDFFile(const std::string& path)
{
    mDestinationEdfFile = path;
}

void NevNxxConvert::SetStatusCallback(void* context, StatusCallback callback)
{
    mStatusContext = context;
    mStatusCallback = callback;
}

bool NevNxxConvert::SendStatusUpdate(const std::string& text, qint32 percentage)
{
    if (!mStatusCallback)
        return false;
    mStatusCallback(mStatusContext, text, percentage);
    return true;
}

void NevNxxConvert::Warn(const std::string& text)
{
    mWarnings.push_back(text);
    SendStatusUpdate("Warning: " + text, -1);
}

std::string NevNxxConvert::getTextErrorMessage(int code, const std::string& fileName)
{
    std::string text;
    if (code == EDF_RECORD_TOO_LARGE)
        text = "EDF+ Record Exceeds 65535 Samples!";
    else if (code == EDF_TOO_MANY_RECORDS)
        text = "EDF+ File Exceeds 99999999 Records!";
    else if (code == EDF_ALREADY_MERGED)
        text = "EDF+ Files Already Hold the NEV Events: Not Merged Again!";
    else if (code == EDF_NO_ROOM)
        text = "Not Enough Disk Space for the Merged EDF+ Files!";
    else
        return NevHelper::getTextErrorMessage(code, fileName);
    if (!fileName.empty())
        text += "\nFile: " + fileName;
    return text;
}

// ---- Conversion ----

int NevNxxConvert::PerformSanityCheck()
{
    if (mNxxFiles.empty())
        return -9;
    // Processor ticks are 30,000 per second throughout the conversion.
    for (const NxxFileData* f : mNxxFiles) {
        quint32 resolution = 0;
        std::memcpy(&resolution, f->BasicHeader() + kOffResolution, 4);
        if (resolution != quint32(kTicksPerSecond))
            return -23;
    }
    const NxxFileData* first = mNxxFiles.front();
    for (size_t i = 1; i < mNxxFiles.size(); ++i) {
        const NxxFileData* f = mNxxFiles[i];
        if (std::memcmp(f->BasicHeader() + kOffTimeOrigin, mNxxFiles[i - 1]->BasicHeader() + kOffTimeOrigin,
                        16) != 0)
            return -11;
        if (f->GetNumDataPackets() != first->GetNumDataPackets())
            return -12;
        for (quint32 p = 0; p < first->GetNumDataPackets(); ++p)
            if (f->GetTimeStamp(p) != first->GetTimeStamp(p))
                return -13;
    }
    return 0;
}

int NevNxxConvert::ComputePeriodChannelCounts()
{
    // The record spans whole samples of every source and whole
    // milliseconds: the least common multiple of 30 ticks and every
    // period, the rule of the live recording's EDF+ files.
    qint64 record = 30;
    mMinPeriod = 100;
    mChannelCount = 0;
    for (const NxxFileData* f : mNxxFiles) {
        const qint64 period = f->Period();
        mChannelCount += int(f->ChannelCount());
        mMinPeriod = qMin<qint32>(mMinPeriod, qint32(qMin<qint64>(period, 100)));
        record = std::lcm(record, period);
        if (record > EDFPlusEntity::MaxRecordTicks)
            return EDF_RECORD_TOO_LARGE;
    }
    mRecordPeriod = qint32(record);
    return mChannelCount;
}

int NevNxxConvert::BuildSignalHeaders()
{
    mSamplesPerRecord.clear();
    mSampleScale.clear();
    int signal = 0;
    const std::string equipment = kEquipment;
    for (NxxFileData* f : mNxxFiles) {
        std::time_t origin = 0;
        int msec = 0;
        if (!OriginSeconds(f->BasicHeader(), origin, msec))
            return -23;
        NevHelper::WinSystemTime start = LocalTime(origin, 0.0);
        start.wMilliseconds = 0;
        if (!mEdfWriter->SetStartDateTime(start))
            return -23;
        mEdfWriter->SetLocalRecordingID(start.wMonth, start.wDay, start.wYear, nullptr, nullptr, &equipment);
        const qint32 samples = mRecordPeriod / qint32(f->Period());
        mSamplesPerRecord.push_back(samples);
        for (quint32 c = 0; c < f->ChannelCount(); ++c, ++signal) {
            mEdfWriter->SetSignalLabel(signal, f->GetFullElectrodeName(c));
            std::string unit = f->GetUnits(c);
            mEdfWriter->SetNumberSamples(signal, quint16(samples));
            if (f->Is16Bit()) {
                short min = 0, max = 0;
                f->GetPhysicalMinMax(c, min, max);
                mEdfWriter->SetPhysicalMinMax(signal, min, max);
                f->GetDigitalMinMax(c, min, max);
                mEdfWriter->SetDigitalMinMax(signal, min, max);
                mEdfWriter->SetSignalPhysicalDimension(signal, unit);
                mSampleScale.push_back(1.0f);
                continue;
            }
            // Only the maximum counts; a channel without a usable one keeps
            // the default range.
            float hi = 3000.0f;
            float ownLo = 0, ownHi = 0;
            if (f->GetNFxMinMax(c, ownLo, ownHi) && std::isfinite(ownHi) && ownHi > 0.0f)
                hi = ownHi;
            double m = hi;
            double steps = 1.0;
            while (m > 32767.0) {
                if (!unit.empty() && unit[0] == 'm')
                    unit = "V";
                else if (!unit.empty() && unit[0] == 'u')
                    unit = "mV";
                else if (!unit.empty() && unit[0] == 'V')
                    return -31;
                else
                    return -32;
                m /= 1000.0;
                steps *= 1000.0;
            }
            const qint16 phys = qint16(std::trunc(m));
            mEdfWriter->SetSignalPhysicalDimension(signal, unit);
            mEdfWriter->SetPhysicalMinMax(signal, qint16(-phys), phys);
            mEdfWriter->SetDigitalMinMax(signal, EDFPlusEntity::EDF_FLOATING_POINT_ANALOG_DIGITAL_MIN,
                                         EDFPlusEntity::EDF_FLOATING_POINT_ANALOG_DIGITAL_MAX);
            mSampleScale.push_back(float(32767.0 / (m * steps)));
        }
    }
    return 0;
}

int NevNxxConvert::SkipDataPacketHeaders(quint32 segment)
{
    mPointsRead.clear();
    mBlocks.resize(mNxxFiles.size());
    for (SourceBlock& b : mBlocks) {
        b.at = b.end = 0;
        b.rows.clear();
    }
    for (NxxFileData* f : mNxxFiles) {
        NxxDataPacketHeader h{};
        if (!f->SetStreamPosition(segment) || f->ReadNextpacketHeader(h) < 0)
            return -7;
        mPointsRead.push_back(0);
    }
    return 0;
}

bool NevNxxConvert::GetNextRecordBlock(quint32 segment)
{
    mBlocks.resize(mNxxFiles.size());
    bool readAny = false;
    int base = 0;
    for (size_t fi = 0; fi < mNxxFiles.size(); ++fi) {
        NxxFileData* f = mNxxFiles[fi];
        SourceBlock& b = mBlocks[fi];
        const int channels = int(f->ChannelCount());
        const quint32 points = f->GetNumDataPoints(segment);
        const quint32 done = quint32(mPointsRead[fi]);
        const quint32 k = fi < mSamplesPerRecord.size() ? quint32(mSamplesPerRecord[fi]) : 0;
        const quint32 want = points > done ? qMin(k, points - done) : 0;
        if (b.rows.size() != size_t(channels))
            MapRows(fi, base, channels, int(k));
        // Only whole points count; the block holds whole points only.
        const size_t frame = size_t(channels) * (f->Is16Bit() ? 2 : 4);
        const float* scale = mSampleScale.size() >= size_t(base + channels) ? mSampleScale.data() + base : nullptr;
        quint32 got = 0;
        while (got < want) {
            if (b.at == b.end && !ReadBlock(fi, quint64(points) - done - got))
                break;
            const quint32 take = quint32(qMin<size_t>(want - got, (b.end - b.at) / frame));
            if (f->Is16Bit())
                Deinterleave16(b.bytes.data() + b.at, channels, take, b.rows.data(), got);
            else
                ScaleFloats(b.bytes.data() + b.at, channels, take, b.rows.data(), got, scale);
            b.at += size_t(take) * frame;
            got += take;
        }
        // Slots that no point filled are 0, as in a cleared record.
        if (got < k)
            for (qint16* row : b.rows)
                std::fill(row + got, row + k, qint16(0));
        mPointsRead[fi] += qint32(got);
        readAny = readAny || got > 0;
        base += channels;
    }
    if (qint16* area = mEdfWriter->GetSignalAddress(mEdfWriter->AnnotationIndex()))
        std::memset(area, 0, size_t(mEdfWriter->AnnotationSamples()) * 2);
    return !readAny;
}

void NevNxxConvert::MapRows(size_t source, int firstSignal, int channels, int samples)
{
    SourceBlock& b = mBlocks[source];
    b.rows.assign(size_t(channels), nullptr);
    for (int c = 0; c < channels; ++c) {
        qint16* row = mEdfWriter->GetSignalAddress(firstSignal + c);
        if (!row || mEdfWriter->GetSampleSize(firstSignal + c) < samples) {
            // A channel without a signal of its size goes nowhere.
            b.discard.assign(size_t(qMax(samples, 1)), 0);
            row = nullptr;
        }
        b.rows[size_t(c)] = row;
    }
    for (qint16*& row : b.rows)
        if (!row)
            row = b.discard.data();
}

bool NevNxxConvert::ReadBlock(size_t source, quint64 left)
{
    NxxFileData* f = mNxxFiles[source];
    SourceBlock& b = mBlocks[source];
    const size_t frame = size_t(f->ChannelCount()) * (f->Is16Bit() ? 2 : 4);
    b.at = b.end = 0;
    if (frame == 0)
        return false;
    const quint64 points = qMin<quint64>(left, qMax<quint64>(1, kReadBlockBytes / frame));
    const size_t ask = size_t(points) * frame;
    if (ask == 0)
        return false;
    if (b.bytes.size() < ask)
        b.bytes.resize(ask);
    f->mIn.read(b.bytes.data(), std::streamsize(ask));
    b.end = size_t(f->mIn.gcount()) / frame * frame;
    return b.end > 0;
}

std::string NevNxxConvert::CreateNextEdfFilename(int segment) const
{
    const size_t dot = mDestinationEdfFile.rfind('.');
    const std::string stem = dot == std::string::npos ? mDestinationEdfFile : mDestinationEdfFile.substr(0, dot);
    return stem + "_" + std::to_string(segment) + ".edf";
}

std::string NevNxxConvert::SegmentEdfName(quint32 segment) const
{
    return segment == 0 ? mDestinationEdfFile : CreateNextEdfFilename(int(segment));
}

std::string NevNxxConvert::AnnotationFileName(const std::string& path, int segment) const
{
    std::string ext = segment == 0 ? std::string(".ano") : "_" + std::to_string(segment) + ".ano";
    std::string p = path;
    return NevHelper::CreateNewFilename(p, ext);
}

int NevNxxConvert::Convert()
{
    if (mFailed)
        return -22;
    SendStatusUpdate("Verifiying Files", -1);
    int r = PerformSanityCheck();
    if (r < 0)
        return r;
    r = ComputePeriodChannelCounts();
    if (r < 0)
        return r;

    // The record count of every segment must fit its field: the longest
    // source of a segment sets its number of records.
    const NxxFileData* first = mNxxFiles.front();
    const quint32 segments = first->GetNumDataPackets();
    for (quint32 s = 0; s < segments; ++s) {
        for (const NxxFileData* f : mNxxFiles) {
            const quint64 k = quint64(mRecordPeriod) / f->Period();
            const quint64 records = (quint64(f->GetNumDataPoints(s)) + k - 1) / k;
            if (records > quint64(EDFPlusEntity::MaxRecords))
                return EDF_TOO_MANY_RECORDS;
        }
    }

    mAnnotationBytes = 0;
    if (mNevFile) {
        // A NEV file that did not read cannot give annotations.
        if (mNevResult < 0)
            return mNevResult;
        first->GetDataPacketTimestamps(mSegmentTimes);
        r = mNevFile->writeAnoFile(mRecordPeriod, mSegmentTimes);
        if (r < 0)
            return r;
        mAnnotationBytes = r;
    }

    qint64 total = 30 + (qint64(mAnnotationBytes) + 1) / 2;
    for (const NxxFileData* f : mNxxFiles)
        total += qint64(f->ChannelCount()) * (mRecordPeriod / qint64(f->Period()));
    if (total > EDFPlusEntity::MaxRecordSamples)
        return EDF_RECORD_TOO_LARGE;

    delete mEdfWriter;
    mEdfWriter = new EDFPlusEntity(mChannelCount, mRecordPeriod);
    mEdfWriter->IncreaseAnnotationBytes(mAnnotationBytes);
    r = BuildSignalHeaders();
    if (r < 0)
        return r;
    if (!mEdfWriter->Initialize())
        return EDF_RECORD_TOO_LARGE;
    SendStatusUpdate("Writing " + mDestinationEdfFile, -1);
    r = mEdfWriter->WriteHeaders(mDestinationEdfFile);
    if (r < 0)
        return r;

    r = WriteSegments(first, segments);
    if (r < 0)
        return r;
    mEdfWriter->Close();
    r = MergeAnnoWithEDF();
    if (r < 0)
        return r;
    SendStatusUpdate("Conversion Complete", -1);
    return int(segments);
}

// The records of every segment, each segment in its own file.
int NevNxxConvert::WriteSegments(const NxxFileData* first, quint32 segments)
{
    std::time_t origin = 0;
    int originMsec = 0;
    OriginSeconds(first->BasicHeader(), origin, originMsec);
    mPlaced.assign(segments, AnnotationPlacement());
    char* area = reinterpret_cast<char*>(mEdfWriter->GetSignalAddress(mEdfWriter->AnnotationIndex()));
    const int areaBytes = mEdfWriter->AnnotationSamples() * 2;
    for (quint32 s = 0; s < segments; ++s) {
        int r = SkipDataPacketHeaders(s);
        if (r < 0)
            return r;
        // The annotation groups are known before the records: each goes in
        // as its record is written, rather than in a second pass that reads
        // every record back.
        std::unique_ptr<GroupPlacer> placer;
        const std::string anoName = mNevFile ? AnnotationFileName(mNevFileName, int(s)) : std::string();
        if (mNevFile && area && NevHelper::GetFileSize(anoName) != ~quint64(0))
            placer = std::make_unique<GroupPlacer>(anoName, SegmentEdfName(s), mRecordPeriod);
        // Onsets from the record index in double: summing a rounded
        // duration drifts, and equal onsets make readers refuse the file.
        qint64 record = 0;
        while (!GetNextRecordBlock(s)) {
            mEdfWriter->SetAnotationStartOnset(double(record) * mRecordPeriod / kTicksPerSecond);
            if (placer)
                placer->AtRecord(record, area, areaBytes);
            r = mEdfWriter->WriteRecordData();
            if (r < 0)
                return r;
            ++record;
        }
        if (placer)
            mPlaced[s] = placer->Result();
        if (!mEdfWriter->SetNumberRecordsWritten())
            return -3;
        mEdfWriter->Close();
        if (s + 1 < segments) {
            const double offset = originMsec / 1000.0 + double(quint32(first->GetTimeStamp(s + 1))) / kTicksPerSecond;
            const NevHelper::WinSystemTime t = LocalTime(origin, offset);
            const std::string name = CreateNextEdfFilename(int(s + 1));
            SendStatusUpdate("Writing " + name, -1);
            r = mEdfWriter->ResetAfterUnpause(name, t.wMonth, t.wDay, t.wYear, t.wHour, t.wMinute, t.wSecond,
                                              t.wMilliseconds);
            if (r < 0)
                return r;
        }
    }
    return 0;
}

bool NevNxxConvert::ReadNextAnnotationHeader(std::ifstream& in, AnnotationHeader& header)
{
    return NevHelper::readFromStream(in, reinterpret_cast<char*>(&header), int(sizeof(header))) ==
           int(sizeof(header));
}

bool NevNxxConvert::ReadNextAnnotation(std::ifstream& in, char* buffer, quint32 length)
{
    if (length == 0)
        return true;
    return NevHelper::readFromStream(in, buffer, int(length)) == int(length);
}

int NevNxxConvert::MergeAnnoWithEDF()
{
    if (!mNevFile || !mEdfWriter || mNxxFiles.empty() || mNxxFiles.front()->GetNumDataPackets() == 0)
        return 0;
    const quint32 segments = mNxxFiles.front()->GetNumDataPackets();
    for (quint32 s = 0; s < segments; ++s) {
        // What the writing of the records placed is taken once.
        AnnotationPlacement placed;
        if (s < mPlaced.size())
            std::swap(placed, mPlaced[s]);
        const std::string edfName = SegmentEdfName(s);
        const std::string anoName = AnnotationFileName(mNevFileName, int(s));
        std::fstream edf(edfName, std::ios::in | std::ios::out | std::ios::binary);
        if (!edf.is_open())
            return -5;
        // A segment without events has no annotation file.
        if (NevHelper::GetFileSize(anoName) == ~quint64(0))
            continue;
        std::ifstream ano(anoName, std::ios::in | std::ios::binary);
        if (!ano.is_open())
            return -8;
        char fixed[EDFPlusEntity::FixedHeaderBytes];
        int r = NevHelper::readFromFstream(edf, fixed, EDFPlusEntity::FixedHeaderBytes);
        if (r < 0)
            return r;
        const qint64 headerBytes = NevHelper::GetIntFromFixedString(fixed + 184, 8);
        const qint64 records = NevHelper::GetIntFromFixedString(fixed + 236, 8);
        if (headerBytes != mEdfWriter->GetHeadersSize())
            return -1;
        for (const std::string& w : placed.warnings)
            Warn(w);
        r = PlaceSegmentAnnotations(edf, ano, NevHelper::GetFileSize(anoName), headerBytes, records, edfName, placed);
        if (r < 0)
            return r;
        edf.close();
        if (edf.fail())
            return -20;
    }
    return 0;
}

// Each group of a segment's annotation file goes into the record whose span
// holds its first event (the first record for earlier events), one group
// per record.
int NevNxxConvert::PlaceSegmentAnnotations(std::fstream& edf, std::ifstream& ano, quint64 anoBytes,
                                           qint64 headerBytes, qint64 records, const std::string& edfName,
                                           const AnnotationPlacement& from)
{
    const qint64 recordBytes = mEdfWriter->GetDataBlockSize();
    const int areaBytes = mEdfWriter->AnnotationSamples() * 2;
    const qint64 areaOffset = recordBytes - areaBytes;
    std::vector<char> area(static_cast<size_t>(areaBytes), 0);
    Group g;
    qint64 nextFree = from.nextFree;
    quint64 consumed = from.consumed;
    if (consumed > 0)
        ano.seekg(std::streamoff(consumed));
    for (;;) {
        const GroupRead k = ReadGroup(ano, g);
        if (k == GroupRead::End)
            return consumed != anoBytes ? -19 : 0;  // -19: a header cut short
        if (k == GroupRead::Bad)
            return -10;
        consumed += quint64(g.header.size);
        if (k == GroupRead::NoOnset) {
            Warn(NoOnsetWarning(edfName));
            continue;
        }
        const qint64 target = TargetRecord(g.onset, nextFree, mRecordPeriod);
        if (target >= records) {
            Warn(AfterLastRecordWarning(g.onset, edfName));
            continue;
        }
        const std::streamoff pos = std::streamoff(headerBytes + target * recordBytes + areaOffset);
        edf.seekg(pos);
        int r = NevHelper::readFromFstream(edf, area.data(), areaBytes);
        if (r < 0)
            return r;
        const int place = TextPosition(area.data(), areaBytes, g.length);
        if (place < 0) {
            Warn(NoRoomWarning(g.onset, edfName));
            continue;
        }
        std::memcpy(area.data() + place, g.text.data(), g.length);
        edf.seekp(pos);
        r = NevHelper::writeToFstream(edf, area.data(), areaBytes);
        if (r < 0)
            return r;
        nextFree = target + 1;
    }
}

// ---- NEV merge into a recording's own EDF+ files ----

int NevNxxConvert::PerformPostProcessNevMerge(const std::string& base, int count)
{
    mSegmentTimes.clear();
    SendStatusUpdate("Reading NEV Header Data", -1);
    int r = AddNevFile(base + ".nev");
    if (r < 0)
        return r;
    SendStatusUpdate("Reading EDF+ Header Data", -1);
    r = ReadMergeSegments(base, count);
    if (r < 0)
        return r;

    SendStatusUpdate("Creating Annotation Data", -1);
    r = mNevFile->writeAnoFile(mRecordPeriod, mSegmentTimes);
    if (r < 0)
        return r;
    mAnnotationBytes = r;
    if (mAnnotationBytes == 0)
        return 0;

    r = CheckMergeRoom(base, count);
    if (r < 0)
        return r;
    qint64 written = 0;
    for (int i = 0; i < count; ++i) {
        r = MergeSegment(base, i, &written);
        if (r == EDF_ALREADY_MERGED) {
            // Refused: nothing of this merge stays.
            for (int j = 0; j < count; ++j) {
                std::remove(NumberedName(base + "Merged", j, ".edf").c_str());
                std::remove(NumberedName(base, j, ".ano").c_str());
            }
        }
        if (r < 0)
            return r;
    }
    SendStatusUpdate("Conversion Complete", -1);
    return int(qMin<qint64>(written, 0x7FFFFFFF));
}

namespace {

// The bytes a merge adds to each record of a file whose annotation signal
// has annotationSamples samples: the largest group text, in whole samples.
qint64 AddedRecordBytes(int annotationBytes, int annotationSamples)
{
    const qint64 a = annotationSamples;
    return 2 * ((qint64(annotationBytes) + 2 * a + 1) / 2) - 2 * a;
}

// Bytes an unprivileged writer may still put beside path; ~0 when the
// volume cannot be measured.
quint64 RoomBeside(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct statvfs st;
    if (statvfs(dir.c_str(), &st) != 0)
        return ~quint64(0);
    return quint64(st.f_bavail) * quint64(st.f_frsize);
}

// Room a merge leaves over for the file system's own records.
constexpr quint64 kMergeSpareBytes = 1 << 20;

// Removes a merged copy that was not finished, when it goes out of scope.
struct UnfinishedCopy
{
    std::string path;
    bool finished = false;
    ~UnfinishedCopy()
    {
        if (!finished)
            std::remove(path.c_str());
    }
};

} // namespace

int NevNxxConvert::CheckMergeRoom(const std::string& base, int count) const
{
    quint64 needed = kMergeSpareBytes;
    for (int i = 0; i < count && size_t(i) < mMergeFiles.size(); ++i) {
        const EDFPlusEntity* e = mMergeFiles[size_t(i)];
        const quint64 size = NevHelper::GetFileSize(NumberedName(base, i, ".edf"));
        const qint64 record = e->GetDataBlockSize();
        if (size == ~quint64(0) || record <= 0 || size < quint64(e->GetHeadersSize()))
            continue;
        const quint64 records = (size - quint64(e->GetHeadersSize())) / quint64(record);
        needed += quint64(e->GetHeadersSize()) +
                  records * quint64(record + AddedRecordBytes(mAnnotationBytes, e->AnnotationSamples()));
    }
    return RoomBeside(base) < needed ? EDF_NO_ROOM : 0;
}

// The first time of every recorded EDF+ file, relative to the first file's.
int NevNxxConvert::ReadMergeSegments(const std::string& base, int count)
{
    quint32 t0 = 0;
    for (int i = 0; i < count; ++i) {
        auto* e = new EDFPlusEntity(NumberedName(base, i, ".edf"));
        mMergeFiles.push_back(e);
        int r = e->ReadHeaderData();
        if (r < 0)
            return r;
        r = e->ReadNextDataRecord();
        if (r < 0)
            return r;
        if (i == 0)
            t0 = e->FirstTimestamp();
        // Forward difference: the clock may have wrapped between files.
        mSegmentTimes.push_back(e->FirstTimestamp() - t0);
        mRecordPeriod = e->RecordTicks();
        e->Close();
    }
    return 0;
}

// The merged copy of recorded file i: its records with the annotation
// signal enlarged to take the event groups of its span.
int NevNxxConvert::MergeSegment(const std::string& base, int i, qint64* written)
{
    const std::string edfName = NumberedName(base, i, ".edf");
    const std::string anoName = NumberedName(base, i, ".ano");
    const std::string mergedName = NumberedName(base + "Merged", i, ".edf");
    EDFPlusEntity e(edfName);
    SendStatusUpdate("Building " + mergedName, -1);
    int r = e.ReadHeaderData();
    if (r < 0)
        return r;
    // The merged layout: the annotation signal enlarged by the largest
    // group text, in whole samples; every file by its own layout.
    const int a = e.AnnotationSamples();
    const qint64 recordSamples = qint64(mMergeFiles[size_t(i)]->RecordSamples());
    const qint64 added = AddedRecordBytes(mAnnotationBytes, a);
    if (recordSamples + added / 2 > EDFPlusEntity::MaxRecordSamples)
        return EDF_RECORD_TOO_LARGE;
    e.SetAnnotationBytes(mAnnotationBytes + 2 * a);

    std::ofstream out(mergedName, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return -5;
    // A copy cut short (a full disk, a failed read) would claim every
    // record in its header: it goes.
    UnfinishedCopy copy{mergedName};
    std::ifstream ano;
    bool pending = false;
    AnnotationHeader h{};
    // A later file without events has no annotation file.
    if (i == 0 || NevHelper::GetFileSize(anoName) != ~quint64(0)) {
        ano.open(anoName, std::ios::in | std::ios::binary);
        if (!ano.is_open())
            return -8;
        pending = ReadNextAnnotationHeader(ano, h);
    }
    if (NevHelper::writeToStream(out, const_cast<char*>(e.FixedHeader()), EDFPlusEntity::FixedHeaderBytes) < 0 ||
        NevHelper::writeToStream(out, const_cast<char*>(e.SignalHeaders()), e.GetSignalHeaderLength()) < 0)
        return -2;
    e.SetAnnotationBytes(2 * a);

    const qint64 readBytes = 2 * recordSamples;
    std::vector<char> buffer(size_t(readBytes + added));
    const int areaBytes = int(2 * a + added);
    quint64 recordTime = mSegmentTimes[size_t(i)];
    while (e.ReadNextDataRecord() > 0) {
        if (HoldsEventAnnotation(e.RecordData() + readBytes - 2 * a, 2 * a))
            return EDF_ALREADY_MERGED;
        std::fill(buffer.begin(), buffer.end(), 0);
        std::memcpy(buffer.data(), e.RecordData(), size_t(readBytes));
        // A group goes into the record whose span holds its time (the first
        // record for earlier groups); one group per record.
        if (pending && quint64(h.time) < recordTime + quint64(mRecordPeriod))
            pending = PlaceAnnotation(ano, h, buffer.data() + buffer.size() - size_t(areaBytes), areaBytes, mergedName);
        if (NevHelper::writeToStream(out, buffer.data(), int(buffer.size())) < 0)
            return -3;
        recordTime += quint64(mRecordPeriod);
        ++*written;
    }
    while (pending) {
        Warn("Annotation group at tick " + std::to_string(h.time) + " after the last record of " + edfName +
             " dropped");
        const bool sane = AnnotationSizeIsSane(h);
        ano.seekg(sane ? std::streamoff(h.size - AnnotationRecord::HeaderBytes) : 0, std::ios::cur);
        pending = sane && ReadNextAnnotationHeader(ano, h);
    }
    out.close();
    if (out.fail())
        return -3;
    copy.finished = true;
    e.Close();
    return 0;
}

// The text of the group h heads into a record's annotation area; whether
// another group follows (h then its header).
bool NevNxxConvert::PlaceAnnotation(std::ifstream& ano, AnnotationHeader& h, char* area, int areaBytes,
                                    const std::string& mergedName)
{
    const bool sane = AnnotationSizeIsSane(h);
    const quint32 length = sane ? h.size - AnnotationRecord::HeaderBytes : 0;
    std::vector<char> text(static_cast<size_t>(length));
    if (!sane || !ReadNextAnnotation(ano, text.data(), length))
        return false;
    const int place = TextPosition(area, areaBytes, length);
    if (place >= 0)
        std::memcpy(area + place, text.data(), length);
    else
        Warn("Annotation group at tick " + std::to_string(h.time) + " does not fit its record of " + mergedName +
             " and is dropped");
    return ReadNextAnnotationHeader(ano, h);
}
