#include "CameraVideoRepair.h"

#include "Camera.h"
#include "CameraRecorder.h"
#include "CorvaneVideoCapture.h"
#include "CorvaneVideoWriter.h"
#include "OpenRecordingJournal.h"
#include "VexaLogger.h"
#include "VideoFrameMetadata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSize>
#include <QVector>

#include <opencv2/core/mat.hpp>

#include <cstring>

namespace {

const char kLeftOpen[] = "static QStringList CameraVideoRepair::RepairLeftOpen(const std::atomic<bool> *)";

constexpr qint64 kBlockBytes = 1 << 20;

// MPEG-4 Visual (mp4v) start codes (after 00 00 01): a group of pictures, a
// picture.
constexpr quint8 kGovCode = 0xB3;
constexpr quint8 kVopCode = 0xB6;

bool Stopped(const std::atomic<bool>* stop)
{
    return stop && stop->load();
}

// What the recorder wrote into a metadata file's header, and its lines.
struct Metadata
{
    int fps = 0;
    QSize size;
    QByteArray fourcc;
    qint64 timePos = -1;  // of the Time field
    bool timeWritten = false;
    QVector<quint32> clocks;   // each line's processor clock
    QVector<double> sysSpans;  // each line's timer reading since the first line, ms

    bool Load(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        qint64 pos = 0;
        double sysSpan = 0;
        while (!f.atEnd()) {
            const QByteArray line = f.readLine();
            const qint64 start = pos;
            pos += line.size();
            if (line.startsWith('#')) {
                ReadHeader(line, start);
                continue;
            }
            const int sep = line.indexOf("||");
            const QList<QByteArray> p = line.left(sep < 0 ? line.size() : sep).simplified().split(' ');
            if (p.size() != 5)
                continue;
            sysSpan += clocks.isEmpty() ? 0.0 : p[3].toDouble();
            clocks << p[1].toUInt();
            sysSpans << sysSpan;
        }
        return true;
    }

    void ReadHeader(const QByteArray& line, qint64 start)
    {
        const int open = line.indexOf('[');
        if (open < 0)
            return;
        const QByteArray name = line.left(open).mid(1).trimmed();
        const QByteArray value = line.mid(open + 1, line.indexOf(']', open) - open - 1);
        if (name == "Frames Per Sec:") {
            fps = value.toInt();
        } else if (name == "Resolution:") {
            const QList<QByteArray> wh = value.split('x');
            if (wh.size() == 2)
                size = QSize(wh[0].toInt(), wh[1].toInt());
        } else if (name == "Encoding:") {
            fourcc = value;
        } else if (name == "Time:") {
            timePos = start + open + 1;
            timeWritten = open + 1 < line.size() && line[open + 1] != ' ';
        }
    }

    // The span of the first frames kept, in ms: the last one's processor
    // clock since the start, or, without a clock, the timer's.
    quint32 SpanMs(int frames) const
    {
        const int last = qMin(frames, clocks.size()) - 1;
        if (last < 0)
            return 0;
        const qint32 clock = qint32(clocks[last]);
        if (clock > 0)
            return quint32(clock) / CameraRecorder::TicksPerMs;
        return sysSpans[last] > 0 ? quint32(sysSpans[last]) : 0;
    }
};

// Big-endian and little-endian words of a file, read where they lie.
bool ReadAt(QFile& f, qint64 pos, char* out, qint64 n)
{
    return f.seek(pos) && f.read(out, n) == n;
}

quint32 Be32(const char* b)
{
    return quint32(quint8(b[0])) << 24 | quint32(quint8(b[1])) << 16 | quint32(quint8(b[2])) << 8 | quint8(b[3]);
}

quint32 Le32(const char* b)
{
    return quint32(quint8(b[3])) << 24 | quint32(quint8(b[2])) << 16 | quint32(quint8(b[1])) << 8 | quint8(b[0]);
}

// The header of an MP4's top-level box: its size (0: to the file's end,
// where the writer never wrote it), the header's own length (8, or 16 with
// a 64-bit size) and its type; false when it cannot be read.
struct BoxHeader
{
    qint64 size = 0;
    qint64 header = 8;
    QByteArray type;
};

bool ReadBoxHeader(QFile& f, qint64 pos, BoxHeader* box)
{
    char h[16];
    if (!ReadAt(f, pos, h, 8))
        return false;
    box->size = Be32(h);
    box->header = 8;
    if (box->size == 1) {
        if (!ReadAt(f, pos + 8, h + 8, 8))
            return false;
        box->size = qint64(Be32(h + 8)) << 32 | Be32(h + 12);
        box->header = 16;
    }
    box->type = QByteArray(h + 4, 4);
    return true;
}

// An MP4's top-level boxes: whether it has its index, and where the media
// data lies (to the file's end when its size was never written).
struct Mp4Layout
{
    bool indexed = false;
    qint64 dataStart = -1;
    qint64 dataEnd = -1;
};

Mp4Layout ReadMp4Layout(QFile& f)
{
    Mp4Layout m;
    const qint64 size = f.size();
    qint64 pos = 0;
    BoxHeader box;
    while (pos + 8 <= size && ReadBoxHeader(f, pos, &box)) {
        const qint64 boxSize = box.size;
        const qint64 header = box.header;
        const QByteArray& type = box.type;
        const qint64 end = boxSize == 0 || pos + boxSize > size ? size : pos + boxSize;
        if (type == "moov")
            m.indexed = true;
        if (type == "mdat" && m.dataStart < 0) {
            m.dataStart = pos + header;
            m.dataEnd = end;
        }
        if (boxSize != 0 && boxSize < header)
            break;
        pos = end;
    }
    return m;
}

bool CopyRange(QFile& from, qint64 start, qint64 end, QFile& to, const std::atomic<bool>* stop);

// A fragmented MP4 (the recorder's): its index first, naming no frame
// (moov with mvex), then one fragment per flush, a moof that lists its
// frames' sizes and the mdat that holds them. A crash leaves whole
// fragments and perhaps a last one cut within its frames.
struct Mp4Fragments
{
    bool fragmented = false;
    bool finished = false;  // the writer's closing index (mfra) is there
    int frames = 0;         // in whole fragments
    qint64 wholeEnd = 0;    // where the last whole fragment (or the index) ends
    // The fragment cut short: its moof and what of its frames is whole.
    qint64 cutMoof = -1;
    QByteArray cutMoofBytes;
    qint64 cutData = -1;  // first byte of its frames
    QVector<quint32> cutSizes;
    int cutWhole = 0;  // frames of it wholly in the file
};

struct BoxAt
{
    qint64 pos = -1;  // of its header within the bytes
    qint64 size = 0;
};

// A child box of that type among the boxes at from..to of the bytes.
BoxAt FindBox(const QByteArray& b, qint64 from, qint64 to, const char* type)
{
    for (qint64 pos = from; pos + 8 <= to;) {
        const qint64 size = Be32(b.constData() + pos);
        if (size < 8 || pos + size > to)
            return {};
        if (std::memcmp(b.constData() + pos + 4, type, 4) == 0)
            return {pos, size};
        pos += size;
    }
    return {};
}

// The frame sizes that a moof's track run lists; empty when it lists none
// this repair can read.
QVector<quint32> RunSizes(const QByteArray& moof)
{
    QVector<quint32> sizes;
    const BoxAt traf = FindBox(moof, 8, moof.size(), "traf");
    if (traf.pos < 0)
        return sizes;
    const BoxAt tfhd = FindBox(moof, traf.pos + 8, traf.pos + traf.size, "tfhd");
    const BoxAt trun = FindBox(moof, traf.pos + 8, traf.pos + traf.size, "trun");
    if (tfhd.pos < 0 || trun.pos < 0 || trun.size < 16)
        return sizes;
    const char* r = moof.constData() + trun.pos;
    const quint32 flags = Be32(r + 8) & 0xFFFFFF;
    const quint32 count = Be32(r + 12);
    qint64 at = 16 + ((flags & 0x1) ? 4 : 0) + ((flags & 0x4) ? 4 : 0);
    const int entry = 4 * (((flags >> 8) & 1) + ((flags >> 9) & 1) + ((flags >> 10) & 1) + ((flags >> 11) & 1));
    quint32 fixedSize = 0;
    if (!(flags & 0x200)) {
        // The track's default size, when its header gives one.
        const char* h = moof.constData() + tfhd.pos;
        const quint32 hf = Be32(h + 8) & 0xFFFFFF;
        qint64 hat = 16 + ((hf & 0x1) ? 8 : 0) + ((hf & 0x2) ? 4 : 0) + ((hf & 0x8) ? 4 : 0);
        if (!(hf & 0x10) || hat + 4 > tfhd.size)
            return sizes;
        fixedSize = Be32(h + hat);
    }
    if (at + qint64(count) * entry > trun.size)
        return sizes;
    const int sizeAt = ((flags & 0x100) ? 4 : 0);
    for (quint32 k = 0; k < count; ++k, at += entry)
        sizes << ((flags & 0x200) ? Be32(r + at + sizeAt) : fixedSize);
    return sizes;
}

Mp4Fragments ReadMp4Fragments(QFile& f)
{
    Mp4Fragments m;
    const qint64 size = f.size();
    qint64 pos = 0;
    qint64 moof = -1;
    QByteArray moofBytes;
    BoxHeader box;
    while (pos + 8 <= size && ReadBoxHeader(f, pos, &box)) {
        const qint64 boxSize = box.size;
        const qint64 header = box.header;
        if (boxSize != 0 && boxSize < header)
            break;
        const QByteArray& type = box.type;
        const bool whole = boxSize != 0 && pos + boxSize <= size;
        if (type == "moov" && whole) {
            f.seek(pos);
            const QByteArray moov = f.read(boxSize);
            m.fragmented = FindBox(moov, 8, moov.size(), "mvex").pos >= 0;
            m.wholeEnd = pos + boxSize;
        } else if (type == "moof") {
            moof = -1;
            if (!whole)
                break;
            f.seek(pos);
            moofBytes = f.read(boxSize);
            moof = pos;
        } else if (type == "mdat" && moof >= 0) {
            const QVector<quint32> sizes = RunSizes(moofBytes);
            if (whole) {
                m.frames += sizes.size();
                m.wholeEnd = pos + boxSize;
                moof = -1;
            } else {
                m.cutMoof = moof;
                m.cutMoofBytes = moofBytes;
                m.cutData = pos + header;
                m.cutSizes = sizes;
                qint64 end = m.cutData;
                for (quint32 s : sizes) {
                    if (end + s > size)
                        break;
                    end += s;
                    ++m.cutWhole;
                }
                break;
            }
        } else if (type == "mfra" && whole) {
            m.finished = true;
        }
        if (!whole)
            break;
        pos += boxSize;
    }
    return m;
}

// The cut fragment's moof listing only its first frames: the track run
// loses the entries of the others, and the boxes around it and the run's
// data offset (counted from the moof) shrink by as much.
QByteArray ShortenedMoof(const QByteArray& moof, int keep)
{
    QByteArray out = moof;
    const BoxAt traf = FindBox(out, 8, out.size(), "traf");
    const BoxAt trun = traf.pos < 0 ? BoxAt() : FindBox(out, traf.pos + 8, traf.pos + traf.size, "trun");
    if (trun.pos < 0)
        return QByteArray();
    char* r = out.data() + trun.pos;
    const quint32 flags = Be32(r + 8) & 0xFFFFFF;
    const quint32 count = Be32(r + 12);
    const int entry = 4 * (((flags >> 8) & 1) + ((flags >> 9) & 1) + ((flags >> 10) & 1) + ((flags >> 11) & 1));
    const qint64 first = 16 + ((flags & 0x1) ? 4 : 0) + ((flags & 0x4) ? 4 : 0);
    const qint64 cut = qint64(count - quint32(keep)) * entry;
    const auto put = [&](qint64 at, quint32 v) {
        char* p = out.data() + at;
        p[0] = char(v >> 24);
        p[1] = char(v >> 16);
        p[2] = char(v >> 8);
        p[3] = char(v);
    };
    put(trun.pos + 12, quint32(keep));
    if (flags & 0x1)
        put(trun.pos + 16, quint32(qint32(Be32(r + 16)) - qint32(cut)));
    put(trun.pos, quint32(trun.size - cut));
    put(traf.pos, quint32(traf.size - cut));
    put(0, quint32(out.size() - cut));
    out.remove(int(trun.pos + first + qint64(keep) * entry), int(cut));
    return out;
}

// A copy of the video with its whole fragments and what of the cut one
// is whole; the frames it holds, or -1.
int WriteWholeFragments(QFile& video, const Mp4Fragments& m, const QString& to, const std::atomic<bool>* stop)
{
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    const qint64 prefix = m.cutWhole > 0 ? m.cutMoof : m.wholeEnd;
    bool ok = CopyRange(video, 0, prefix, out, stop);
    int frames = m.frames;
    if (ok && m.cutWhole > 0) {
        const QByteArray moof = ShortenedMoof(m.cutMoofBytes, m.cutWhole);
        qint64 bytes = 0;
        for (int k = 0; k < m.cutWhole; ++k)
            bytes += m.cutSizes[k];
        char head[8] = {0, 0, 0, 0, 'm', 'd', 'a', 't'};
        const quint32 mdatSize = quint32(bytes + 8);
        head[0] = char(mdatSize >> 24);
        head[1] = char(mdatSize >> 16);
        head[2] = char(mdatSize >> 8);
        head[3] = char(mdatSize);
        ok = !moof.isEmpty() && out.write(moof) == moof.size() && out.write(head, 8) == 8
             && CopyRange(video, m.cutData, m.cutData + bytes, out, stop);
        frames += m.cutWhole;
    }
    out.close();
    return ok ? frames : -1;
}

// Where the last frame that begins in an MPEG-4 Visual stream begins: the
// picture's start code, or the group header right before it.
qint64 LastFrameStart(QFile& f, qint64 from, qint64 to)
{
    qint64 lastVop = -1, prevVop = -1, lastGov = -1;
    QByteArray carry;
    for (qint64 pos = from; pos < to;) {
        if (!f.seek(pos))
            return -1;
        const QByteArray block = carry + f.read(qMin(kBlockBytes, to - pos));
        if (block.size() <= carry.size())
            break;
        const qint64 base = pos - carry.size();
        for (int i = 0; i + 3 < block.size(); ++i) {
            if (block[i] != 0 || block[i + 1] != 0 || block[i + 2] != 1)
                continue;
            const quint8 code = quint8(block[i + 3]);
            if (code == kVopCode) {
                prevVop = lastVop;
                lastVop = base + i;
            } else if (code == kGovCode) {
                lastGov = base + i;
            }
        }
        pos += block.size() - carry.size();
        carry = block.right(3);
    }
    if (lastVop < 0)
        return -1;
    return lastGov > prevVop && lastGov < lastVop ? lastGov : lastVop;
}

// An AVI's frame chunks ("##dc", "##db") that end inside the file, walking
// its lists; whether it has its index.
struct AviLayout
{
    bool indexed = false;
    int frames = 0;
};

AviLayout ReadAviLayout(QFile& f)
{
    AviLayout a;
    const qint64 size = f.size();
    char h[12];
    qint64 pos = 0;
    while (pos + 8 <= size && ReadAt(f, pos, h, 8)) {
        const QByteArray id(h, 4);
        const qint64 chunk = Le32(h + 4);
        if (id == "RIFF" || id == "LIST") {
            pos += 12;  // into the list: its own chunks follow
            continue;
        }
        if (id == "idx1")
            a.indexed = true;
        const qint64 end = pos + 8 + chunk + (chunk & 1);
        if (pos + 8 + chunk > size)
            break;
        if (id.endsWith("dc") || id.endsWith("db"))
            ++a.frames;
        pos = end;
    }
    return a;
}

// The stream headers (visual object sequence, object, layer) that the
// writer's MPEG-4 encoder puts before its first picture at this size and
// rate: a one-frame AVI carries them in its first frame, where an MP4
// keeps them in the index it never wrote.
QByteArray Mpeg4Headers(const QString& scratch, int fourcc, int fps, const QSize& size)
{
    {
        CorvaneVideoWriter w;
        if (!w.open(scratch, fourcc, fps, cv::Size(size.width(), size.height()), true))
            return QByteArray();
        w.write(cv::Mat(size.height(), size.width(), CV_8UC3, cv::Scalar::all(0)));
    }
    QFile f(scratch);
    QByteArray bytes;
    if (f.open(QIODevice::ReadOnly))
        bytes = f.readAll();
    f.close();
    QFile::remove(scratch);
    const int movi = bytes.indexOf("movi");
    const int chunk = movi < 0 ? -1 : movi + 4;
    if (chunk < 0 || chunk + 8 > bytes.size())
        return QByteArray();
    const QByteArray data = bytes.mid(chunk + 8, int(Le32(bytes.constData() + chunk + 4)));
    for (int i = 0; i + 3 < data.size(); ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1
            && (quint8(data[i + 3]) == kGovCode || quint8(data[i + 3]) == kVopCode))
            return data.left(i);
    return QByteArray();
}

bool CopyRange(QFile& from, qint64 start, qint64 end, QFile& to, const std::atomic<bool>* stop)
{
    for (qint64 pos = start; pos < end; pos += kBlockBytes) {
        if (Stopped(stop) || !from.seek(pos))
            return false;
        const QByteArray block = from.read(qMin(kBlockBytes, end - pos));
        if (block.isEmpty() || to.write(block) != block.size())
            return false;
    }
    return true;
}

// Writes the Time field, when the recorder did not, for the frames kept.
bool FinishTime(const QString& metaPath, const Metadata& meta, int frames, QString* error)
{
    if (meta.timeWritten)
        return true;
    QFile f(metaPath);
    const QByteArray text = (VideoFrameMetadata::DurationText(meta.SpanMs(frames)) + QLatin1Char(']')).toUtf8();
    if (meta.timePos >= 0 && f.open(QIODevice::ReadWrite) && f.seek(meta.timePos) && f.write(text) == text.size())
        return true;
    *error = QStringLiteral("its metadata file's Time cannot be written");
    return false;
}

// Ends a metadata file's frame lines at the frames its video holds: the
// lines of frames it lost become comments under a line that counts them,
// so every frame line names a frame of the video and nothing is dropped.
bool EndLinesAt(const QString& metaPath, int frames, int* lost, QString* error)
{
    *lost = 0;
    QFile in(metaPath);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("its metadata file cannot be read");
        return false;
    }
    QByteArray kept, gone;
    int lines = 0;
    while (!in.atEnd()) {
        const QByteArray line = in.readLine();
        const bool frameLine = !line.startsWith('#') && !line.trimmed().isEmpty();
        if (frameLine && ++lines > frames) {
            gone += '#' + line;
            ++*lost;
        } else {
            kept += line;
        }
    }
    in.close();
    if (*lost == 0)
        return true;
    QSaveFile out(metaPath);
    const QByteArray count = QStringLiteral("#     Lost Frames: [%1] not in the video, the recording did not close; "
                                            "their lines follow as comments\n")
                                 .arg(*lost)
                                 .toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(kept) != kept.size() || out.write(count) != count.size()
        || out.write(gone) != gone.size() || !out.commit()) {
        *error = QStringLiteral("its metadata file cannot be ended at the frames the video holds");
        return false;
    }
    return true;
}

// Where a broken video's whole frames can be read: a file the capture
// reads (the video itself, or a stream written beside it) and how many of
// its frames (all: -1). A video that was finished is whole as it is.
struct WholeFrames
{
    bool finished = false;
    QString path;
    QString scratch;  // to remove afterwards
    int limit = -1;
    QString error;
};

// An MP4: its media data up to the last frame that begins in it, behind
// the encoder's stream headers, as an MPEG-4 stream of its own.
WholeFrames Mp4Frames(QFile& video, const QString& stem, const Metadata& meta, int fourcc, int fps,
                      const std::atomic<bool>* stop)
{
    WholeFrames w;
    const Mp4Layout layout = ReadMp4Layout(video);
    if (layout.indexed) {
        w.finished = true;
        return w;
    }
    const qint64 end = layout.dataStart < 0 ? -1 : LastFrameStart(video, layout.dataStart, layout.dataEnd);
    if (end < 0) {
        w.error = QStringLiteral("it holds no whole frame");
        return w;
    }
    if (!meta.size.isValid() || meta.size.isEmpty()) {
        w.error = QStringLiteral("its metadata file gives no frame size");
        return w;
    }
    const QByteArray headers = Mpeg4Headers(stem + QStringLiteral(".repairing-headers.avi"), fourcc, fps, meta.size);
    if (headers.isEmpty()) {
        w.error = QStringLiteral("no stream headers could be made for it");
        return w;
    }
    w.scratch = stem + QStringLiteral(".repairing.m4v");
    QFile raw(w.scratch);
    const bool copied = raw.open(QIODevice::WriteOnly | QIODevice::Truncate) && raw.write(headers) == headers.size()
                        && CopyRange(video, layout.dataStart, end, raw, stop);
    raw.close();
    if (!copied)
        w.error = Stopped(stop) ? QStringLiteral("stopped") : QStringLiteral("its frames cannot be copied");
    else
        w.path = w.scratch;
    return w;
}

// An AVI: itself, as many frames as it holds whole chunks.
WholeFrames AviFrames(QFile& video)
{
    WholeFrames w;
    const AviLayout layout = ReadAviLayout(video);
    w.finished = layout.indexed;
    w.path = video.fileName();
    w.limit = layout.frames;
    return w;
}

// Decodes the frames and writes them into a new file; the frames written.
int Rewrite(const WholeFrames& from, const QString& to, int fourcc, int fps, const std::atomic<bool>* stop)
{
    int frames = 0;
    CorvaneVideoCapture in;
    CorvaneVideoWriter out;
    cv::Mat frame;
    if (!in.open(from.path))
        return 0;
    while ((from.limit < 0 || frames < from.limit) && !Stopped(stop) && in.read(frame) && !frame.empty()) {
        if (!out.isOpened() && !out.open(to, fourcc, fps, frame.size(), true))
            break;
        out.write(frame);
        ++frames;
    }
    return frames;
}

} // namespace

QString CameraVideoRepair::JournalDirPath()
{
    return QDir::homePath() + QStringLiteral("/Corvane/openVideos");
}

namespace {

// The video's frames are settled: its metadata file ends at them and gets
// its Time.
void FinishMetadata(const QString& metaPath, const Metadata& meta, CameraVideoRepair::Result* r)
{
    r->ok = EndLinesAt(metaPath, r->frames, &r->lost, &r->error) && FinishTime(metaPath, meta, r->frames, &r->error);
}

// A fragmented MP4 holds its whole fragments as it is; a fragment cut
// within its frames is shortened to those that are whole, in a copy that
// replaces the video once it is written.
CameraVideoRepair::Result RepairFragmented(QFile& video, const Mp4Fragments& frags, const QString& stem,
                                           const Metadata& meta, const std::atomic<bool>* stop)
{
    CameraVideoRepair::Result r;
    r.lines = meta.clocks.size();
    const QString videoPath = video.fileName();
    const QString metaPath = stem + QStringLiteral(".vmd");
    if (frags.finished) {
        video.close();
        r.ok = FinishTime(metaPath, meta, r.lines, &r.error);
        return r;
    }
    r.frames = frags.frames + frags.cutWhole;
    if (video.size() > frags.wholeEnd) {
        const QString repaired = stem + QStringLiteral(".repairing.mp4");
        const int frames = WriteWholeFragments(video, frags, repaired, stop);
        video.close();
        if (frames < 0 || Stopped(stop)) {
            QFile::remove(repaired);
            r.frames = 0;
            r.error = Stopped(stop) ? QStringLiteral("stopped") : QStringLiteral("its frames cannot be copied");
            return r;
        }
        if (!QFile::remove(videoPath) || !QFile::rename(repaired, videoPath)) {
            r.error = QStringLiteral("the repaired video [%1] cannot replace it").arg(repaired);
            return r;
        }
        r.changed = true;
    }
    video.close();
    FinishMetadata(metaPath, meta, &r);
    return r;
}

} // namespace

CameraVideoRepair::Result CameraVideoRepair::Repair(const QString& videoPath, const std::atomic<bool>* stop)
{
    Result r;
    const QFileInfo info(videoPath);
    const QString stem = info.path() + QLatin1Char('/') + info.completeBaseName();
    const QString metaPath = stem + QStringLiteral(".vmd");
    Metadata meta;
    meta.Load(metaPath);
    r.lines = meta.clocks.size();

    const bool mp4 = info.suffix().compare(QLatin1String("mp4"), Qt::CaseInsensitive) == 0;
    const int fourcc = meta.fourcc.size() == 4
                           ? CorvaneVideoWriter::fourcc(meta.fourcc[0], meta.fourcc[1], meta.fourcc[2], meta.fourcc[3])
                       : mp4 ? CorvaneVideoWriter::fourcc('m', 'p', '4', 'v')
                             : CorvaneVideoWriter::fourcc('M', 'J', 'P', 'G');
    const int fps = meta.fps > 0 ? meta.fps : Camera::DefaultFps;
    QFile video(videoPath);
    if (!video.open(QIODevice::ReadOnly)) {
        r.error = QStringLiteral("the video cannot be read");
        return r;
    }
    if (mp4) {
        const Mp4Fragments frags = ReadMp4Fragments(video);
        if (frags.fragmented)
            return RepairFragmented(video, frags, stem, meta, stop);
    }
    // A video of an older writer: an MP4 without its index, or an AVI.
    const WholeFrames whole = mp4 ? Mp4Frames(video, stem, meta, fourcc, fps, stop) : AviFrames(video);
    video.close();
    if (whole.finished) {
        r.ok = FinishTime(metaPath, meta, r.lines, &r.error);
        return r;
    }
    // Written into a file that replaces the broken one only once finished.
    const QString repaired = stem + QStringLiteral(".repairing.") + info.suffix();
    QFile::remove(repaired);
    r.error = whole.error;
    if (r.error.isEmpty())
        r.frames = Rewrite(whole, repaired, fourcc, fps, stop);
    if (!whole.scratch.isEmpty())
        QFile::remove(whole.scratch);
    if (r.error.isEmpty() && (Stopped(stop) || r.frames == 0))
        r.error = Stopped(stop) ? QStringLiteral("stopped") : QStringLiteral("no frame of it could be decoded");
    if (!r.error.isEmpty()) {
        QFile::remove(repaired);
        r.frames = 0;
        return r;
    }
    if (!QFile::remove(videoPath) || !QFile::rename(repaired, videoPath)) {
        r.error = QStringLiteral("the repaired video [%1] cannot replace it").arg(repaired);
        return r;
    }
    r.changed = true;
    FinishMetadata(metaPath, meta, &r);
    return r;
}

QStringList CameraVideoRepair::RepairLeftOpen(const std::atomic<bool>* stop, QList<Repaired>* repaired)
{
    QStringList lines;
    for (const QString& journal : OpenRecordingJournal::LeftBehind(JournalDirPath())) {
        for (const OpenRecordingJournal::Entry& e : OpenRecordingJournal::ReadEntries(journal)) {
            if (!QFile::exists(e.path))
                continue;
            Result r = Repair(e.path, stop);
            // Stopped: the journal stays for the next start.
            if (Stopped(stop))
                return lines;
            Metadata meta;
            const QFileInfo info(e.path);
            if (meta.Load(info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".vmd")))
                r.seconds = meta.SpanMs(r.Held()) / 1000.0;
            if (repaired)
                repaired->append({e.path, r});
            if (r.changed || r.ok) {
                QString what = r.changed || r.lost > 0
                                   ? QStringLiteral("%1 whole frames kept, %2 frames lost of the %3 lines of its "
                                                    "metadata file")
                                         .arg(r.frames)
                                         .arg(r.lost)
                                         .arg(r.lines)
                                   : QStringLiteral("the video was whole");
                if (!r.ok)
                    what += QStringLiteral("; ") + r.error;
                lines << QStringLiteral("Repaired video [%1], left open by a recording that did not close: %2")
                             .arg(e.path, what);
                VexaLogger::LogWarning(lines.last(), QLatin1String(kLeftOpen));
            } else {
                lines << QStringLiteral("Could not repair video [%1], left open by a recording that did not close: %2")
                             .arg(e.path, r.error);
                VexaLogger::LogError(lines.last(), QLatin1String(kLeftOpen));
            }
        }
        QFile::remove(journal);
    }
    return lines;
}

void CameraVideoRepair::AddToReports(const QList<Repaired>& videos, QList<LeftOpenRecording::Report>* reports)
{
    static const QRegularExpression camera(QStringLiteral("_cam\\d+$"));
    for (const Repaired& v : videos) {
        const QFileInfo info(v.path);
        const QString stem = QDir::cleanPath(info.path() + QLatin1Char('/') + info.completeBaseName());
        const QString base = QString(stem).remove(camera);
        LeftOpenRecording::Report* into = nullptr;
        for (LeftOpenRecording::Report& r : *reports)
            if (QDir::cleanPath(r.base) == base)
                into = &r;
        if (!into) {
            reports->append(LeftOpenRecording::Report());
            into = &reports->last();
            into->base = base;
        }
        const Result& r = v.result;
        QString video;
        if (r.ok || r.changed) {
            video = QStringLiteral("%1 frames (%2 s)").arg(r.Held()).arg(r.seconds, 0, 'f', 1);
            if (r.lost > 0)
                video += QStringLiteral(", %1 lost").arg(r.lost);
        }
        if (!r.ok)
            video += (video.isEmpty() ? QStringLiteral("not repaired: ") : QStringLiteral("; ")) + r.error;
        into->files << info.fileName() << QFileInfo(stem + QStringLiteral(".vmd")).fileName();
        into->held << video << QStringLiteral("%1 frame lines").arg(r.Held());
        into->seconds = qMax(into->seconds, r.seconds);
    }
}
