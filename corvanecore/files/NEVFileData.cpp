/*
 * Reads a NEV file's headers into memory and turns its data packets into annotation groups in .ano
 * files. read checks the header sizes, collects the extended headers and leaves the stream at the
 * first packet. writeAnoFile carries on from there in mIn and names its output from mName, so it
 * needs read(path) first, and again before another run, as the packets are then used up.
 * WriteAnnotationFile takes each packet's text from EventText, which looks up stimulation labels
 * in mElectrodes. Failures come back as negative codes.
 */
#include "NEVFileData.h"

#include "AnnotationRecord.h"
#include "NevHelper.h"
#include "VexaClock.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace {
constexpr quint32 kBasicBytes = 336;
constexpr quint32 kExtBytes = 32;
// Packets shorter than their time and id, or longer than any instrument
// packet, cannot be a valid file's.
constexpr quint32 kMinPacketBytes = 8;
constexpr quint32 kMaxPacketBytes = 65536;

// Copies through memcpy because fields may lie at unaligned offsets. Nothing is bounds-checked
// here: the caller must know that the buffer holds at + sizeof(T) bytes.
template <typename T> T Get(const char* p, int at)
{
    T v;
    std::memcpy(&v, p + at, sizeof(T));
    return v;
}
} // namespace

NEVFileData::NEVFileData()
{
    // Until a read succeeds the getters return 0, and WriteAnnotationFile refuses a packet size of
    // 0 with -7.
    std::memset(mBasicHeader, 0, sizeof(mBasicHeader));
}

NEVFileData::~NEVFileData() = default;

quint32 NEVFileData::HeaderBytes() const { return Get<quint32>(mBasicHeader, 12); }
quint32 NEVFileData::PacketBytes() const { return Get<quint32>(mBasicHeader, 16); }
quint32 NEVFileData::ExtHeaderCount() const { return Get<quint32>(mBasicHeader, 332); }
quint32 NEVFileData::StartTicks() const { return Get<quint32>(mBasicHeader, 328); }

int NEVFileData::read(std::string path, bool unused)
{
    mName = path;
    if (mIn.is_open())
        mIn.close();
    mIn.clear();
    mIn.open(path, std::ios::in | std::ios::binary);
    return read(mIn, unused);
}

int NEVFileData::read(std::ifstream& in, bool)
{
    if (!in.is_open())
        return -6;
    mExtHeaders.clear();
    mElectrodes.clear();
    mTruncatedTail = false;
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // A failed tellg gives -1, which is caught here too as a file too short for its basic header.
    if (size < std::streamoff(kBasicBytes) ||
        NevHelper::readFromStream(in, mBasicHeader, int(kBasicBytes)) < 0)
        return -7;
    // Every size the header states must agree with itself and the file.
    const quint64 count = ExtHeaderCount();
    const quint64 headerBytes = HeaderBytes();
    const quint32 pkt = PacketBytes();
    // The sum is made in 64 bits, so a huge header count cannot wrap round to a plausible size.
    // Three extended headers, for example, must give 336 + 3 * 32 = 432 bytes.
    if (headerBytes != kBasicBytes + kExtBytes * count || headerBytes > quint64(size) ||
        pkt < kMinPacketBytes || pkt > kMaxPacketBytes)
        return -7;
    for (quint64 i = 0; i < count; ++i) {
        auto h = std::make_unique<NEVExtendedHeader>();
        if (NevHelper::readFromStream(in, h->bytes, int(kExtBytes)) < 0)
            break;
        mExtHeaders.push_back(std::move(h));
        // The list's size after the push is the header's 1-based position, the form that EventText
        // expects in lbl.
        const int r = connectExtHeaderToElectrode(int(mExtHeaders.size()), *mExtHeaders.back());
        if (r < 0)
            return r;
    }
    const quint64 data = quint64(size) - headerBytes;
    // With 432 header bytes and 112-byte packets, a 700-byte file has 268 bytes of data: two whole
    // packets and 44 bytes over, so the tail counts as cut short.
    mTruncatedTail = data % pkt != 0;
    return 0;
}

int NEVFileData::connectExtHeaderToElectrode(int position, NEVExtendedHeader& header)
{
    const int key = Get<quint16>(header.bytes, 8);
    // Creates the entry at the first header with this key; later ones fill in its other positions,
    // and a second of the same kind replaces the first.
    NEVelectrodeInfo& e = mElectrodes[key];
    if (std::memcmp(header.bytes, "NEUEVWAV", 8) == 0)
        e.wav = position;
    else if (std::memcmp(header.bytes, "NEUEVFLT", 8) == 0)
        e.flt = position;
    else if (std::memcmp(header.bytes, "NEUEVLBL", 8) == 0)
        e.lbl = position;
    else if (std::memcmp(header.bytes, "DIGLABEL", 8) == 0)
        e.dig = position;
    else
        return -17;
    return 0;
}

int NEVFileData::writeAnoFile(int recordTicks, std::vector<quint32>& segmentStarts)
{
    std::string ext = ".ano";
    const std::string name = NevHelper::CreateNewFilename(mName, ext);
    if (mAno.is_open())
        mAno.close();
    mAno.clear();
    mAno.open(name, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!mAno.is_open())
        return -6;
    mRecordTicks = recordTicks;
    quint32 largest = 0;
    const int r = WriteAnnotationFile(quint32(recordTicks), mIn, mAno, largest, segmentStarts);
    mAno.close();
    // An error code passes through; otherwise the caller gets the largest text size of the run.
    return r < 0 ? r : int(largest);
}

void NEVFileData::EventText(const char* p, quint32 bytes, std::string& t) const
{
    // A file's packet size may be as small as the time and id: every field
    // beyond them is read only when the packet holds it.
    const auto holds = [bytes](quint32 at, quint32 n) { return at + n <= bytes; };
    const quint16 id = Get<quint16>(p, 4);
    char tmp[128];
    t.clear();
    if (id == 0) {
        // Byte 6 is a set of reason bits, so one packet can give several parts: 0x42 with a value
        // of 5 at byte 10 becomes "SMA1 5 PERIOD EVENT ".
        const quint8 r = quint8(p[6]);
        const struct
        {
            quint8 bit;
            const char* name;
            int at;
        } smas[4] = {{0x02, "SMA1", 10}, {0x04, "SMA2", 12}, {0x08, "SMA3", 14}, {0x10, "SMA4", 16}};
        for (const auto& s : smas) {
            if ((r & s.bit) && holds(quint32(s.at), 2)) {
                std::snprintf(tmp, sizeof(tmp), "%s %d ", s.name, int(Get<qint16>(p, s.at)));
                t += tmp;
            }
        }
        if (r & 0x40)
            t += "PERIOD EVENT ";
        if ((r & 0x80) && !(r & 0x01) && holds(8, 2)) {
            std::snprintf(tmp, sizeof(tmp), "PARALLEL %x", unsigned(Get<quint16>(p, 8)));
            t += tmp;
        } else if ((r & 0x80) && (r & 0x01)) {
            t += "SERIAL";
        }
        return;
    }
    if (id >= 1 && id <= 512) {
        // "SPIKE %d CLASS %d", the text of nearly every event, without
        // printf.
        char* q = tmp;
        std::memcpy(q, "SPIKE ", 6);
        q = std::to_chars(q + 6, tmp + sizeof(tmp), int(id)).ptr;
        std::memcpy(q, " CLASS ", 7);
        q = std::to_chars(q + 7, tmp + sizeof(tmp), int(quint8(p[6]))).ptr;
        // to_chars writes no terminator, so the length comes from q.
        t.assign(tmp, size_t(q - tmp));
        return;
    }
    if (id >= 5121 && id <= 5632) {
        std::string label;
        const auto e = mElectrodes.find(id);
        // lbl is 1-based and -1 when absent; without a label the text is just "STIM 5121 " for id
        // 5121. Taking 16 bytes and then c_str ends the label at its first zero, or at 16
        // characters when it has none.
        if (e != mElectrodes.end() && e->second.lbl > 0 &&
            size_t(e->second.lbl) <= mExtHeaders.size())
            label = std::string(mExtHeaders[size_t(e->second.lbl - 1)]->bytes + 10, 16).c_str();
        std::snprintf(tmp, sizeof(tmp), "STIM %d %s", int(id), label.c_str());
        t = tmp;
    }
}

bool NEVFileData::IsEventText(const char* text, size_t length)
{
    // These must match the beginnings of the texts EventText makes: a new kind of text there needs
    // its prefix here.
    static const char* const starts[] = {"SPIKE ", "STIM ", "SMA1 ", "SMA2 ", "SMA3 ", "SMA4 ",
                                         "PERIOD EVENT", "PARALLEL ", "SERIAL"};
    for (const char* s : starts) {
        const size_t n = std::strlen(s);
        if (length >= n && std::memcmp(text, s, n) == 0)
            return true;
    }
    return false;
}

int NEVFileData::WriteAnnotationFile(quint32 recordTicks, std::ifstream& nev, std::ofstream& ano,
                                     quint32& largestText, std::vector<quint32>& segmentStarts)
{
    const quint32 pktBytes = PacketBytes();
    if (pktBytes < kMinPacketBytes || pktBytes > kMaxPacketBytes)
        return -7;
    std::vector<char> pkt(pktBytes);
    std::string text;
    AnnotationRecord group;
    const size_t segments = segmentStarts.size();
    quint32 s = 0;
    quint32 nextStart = segments >= 2 ? segmentStarts[1] : 0xFFFFFFFFu;
    // e is the running time of the latest event and g the onset of the open group, both in ticks
    // and in 64 bits so that they can grow past a wrap of the 32-bit packet time.
    qint64 e = 0, g = 0;
    // Onsets of the first segment count from its own start, as those of
    // the later ones do: its EDF+ file begins there.
    quint32 last = segments ? segmentStarts[0] : 0;
    bool first = true;
    largestText = 0;
    bool anyGroup = false;
    for (;;) {
        nev.read(pkt.data(), std::streamsize(pktBytes));
        if (nev.gcount() != std::streamsize(pktBytes)) {
            if (nev.gcount() > 0)
                mTruncatedTail = true;
            break;
        }
        const quint32 t = Get<quint32>(pkt.data(), 0);
        // Skipped before last is touched, so the next packet's step is still measured from a real
        // time.
        if (t == 0xFFFFFFFFu)
            continue;
        bool changed = false;
        quint32 offset = 0;
        if (segments >= 2 && t >= nextStart && s + 1 < segments) {
            // Starts must ascend. One packet may pass several: with starts 0, 1000 and 2000, a
            // packet at 2500 moves s from 0 to 2 with offset 500, and segment 1 gets no file.
            while (s + 1 < segments && segmentStarts[s + 1] <= t)
                ++s;
            nextStart = s + 1 < segments ? segmentStarts[s + 1] : 0xFFFFFFFFu;
            offset = t - segmentStarts[s];
            changed = true;
        }
        qint64 d;
        // A step back of an hour or more is taken as a wrap of the counter: from 0xFFFFFFF0 to
        // 0x10 is 32 ticks forward. A smaller one is a packet out of order and moves the time
        // back.
        if (t >= last)
            d = qint64(t) - qint64(last);
        else if (last - t >= VexaClock::TicksPerHour)
            d = qint64(quint32(t - last));
        else
            d = -qint64(last - t);
        qint64 E = e + d;
        // The span counts from the group's onset, not from its latest event: with recordTicks
        // 30000 and an onset of 1000, an event at 31000 joins and one at 31001 opens a new group.
        // An event before the onset gives a huge unsigned difference and also opens one.
        if (!first && quint64(E - g) <= quint64(recordTicks) && !changed) {
            // joins the current group
        } else {
            // Must come before the file is switched below, since this group belongs to the segment
            // that is ending.
            if (!first && group.HasText()) {
                group.WriteAnnotationRecord(ano);
                anyGroup = true;
            }
            if (changed) {
                ano.close();
                std::string ext = "_" + std::to_string(s) + ".ano";
                const std::string name = NevHelper::CreateNewFilename(mName, ext);
                ano.clear();
                ano.open(name, std::ios::out | std::ios::binary | std::ios::trunc);
                if (!ano.is_open())
                    return -8;
                // Rebases the time on the new segment's start, so its onsets begin near zero
                // again.
                E = offset;
            }
            g = E;
            group.ResetRecord(t, s);
            first = false;
        }
        e = E;
        last = t;
        EventText(pkt.data(), pktBytes, text);
        if (!text.empty())
            group.AppendToAnnotation(double(E) / double(VexaClock::TicksPerSecond), text.c_str(), nullptr);
    }
    // The last group has no later event to push it out, so it is written here.
    if (!first && group.HasText()) {
        group.WriteAnnotationRecord(ano);
        anyGroup = true;
    }
    // The test before subtracting keeps the unsigned size from wrapping: 40 gives 28, while 12 or
    // less gives 0.
    largestText = anyGroup || group.mLargestSize ? (group.mLargestSize > 12 ? group.mLargestSize - 12 : 0) : 0;
    return 0;
}
