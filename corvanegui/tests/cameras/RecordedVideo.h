// A camera recording read back for the recorder tests: the metadata file's
// header and frame lines (split by the test itself, not by the parser
// under test), what ffprobe says of the video and the serial that ffmpeg
// decodes in each frame.
#pragma once

#include "VideoTestSupport.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <opencv2/core/mat.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace RecordedVideo {

struct Line
{
    qint64 frameNo = -1;
    quint32 clock = 0;
    double procDt = 0, sysDt = 0, compressionDt = 0;
    QString text;
};

struct Metadata
{
    QStringList header;  // with no line ends
    std::vector<Line> lines;
    bool Load(const QString& path)
    {
        header.clear();
        lines.clear();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& raw : f.readAll().split('\n')) {
            const QString text = QString::fromUtf8(raw);
            if (text.startsWith(QLatin1Char('#'))) {
                header << text;
            } else if (!text.isEmpty()) {
                const QStringList p = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                Line l;
                l.text = text;
                if (p.size() == 5) {
                    l.frameNo = p[0].toLongLong();
                    l.clock = p[1].toUInt();
                    l.procDt = p[2].toDouble();
                    l.sysDt = p[3].toDouble();
                    l.compressionDt = p[4].toDouble();
                }
                lines.push_back(l);
            }
        }
        return true;
    }
    // The Time field's text between "[" and "]", or the 43 spaces.
    QString Time() const
    {
        return header.size() > 9 ? header[9].mid(QStringLiteral("#            Time: [").size()) : QString();
    }
};

// The frame lines written so far (a file the recorder still writes).
inline int FrameLines(const QString& path)
{
    Metadata m;
    return m.Load(path) ? int(m.lines.size()) : -1;
}

inline QMap<QByteArray, QByteArray> Probe(const QString& path, QByteArray* error)
{
    bool ok = false;
    const QByteArray out = RunTool(QStringLiteral("ffprobe"),
                                   {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                    "stream=codec_name,codec_tag_string,width,height,r_frame_rate,nb_read_frames:"
                                    "format=duration",
                                    "-of", "default=noprint_wrappers=1", path},
                                   &ok);
    QMap<QByteArray, QByteArray> fields;
    if (!ok) {
        *error = out;
        return fields;
    }
    for (const QByteArray& line : out.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            fields.insert(line.left(eq), line.mid(eq + 1).trimmed());
    }
    return fields;
}

// ffmpeg decodes the whole file and says nothing: its messages otherwise.
inline QByteArray DecoderMessages(const QString& path)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "null", "-"});
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        return "ffmpeg did not run to its end";
    }
    const QByteArray out = p.readAll();
    return p.exitCode() == 0 || !out.isEmpty() ? out : QByteArray("ffmpeg failed");
}

// The codes of every decoded frame; empty with the error when ffmpeg fails
// or says anything.
inline std::vector<CorvaneFrameCode::Reading> DecodedCodes(const QString& path, int width, int height,
                                                           QByteArray* error)
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("frames.bgr"));
    bool ok = false;
    const QByteArray out =
        RunTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "bgr24", raw}, &ok);
    std::vector<CorvaneFrameCode::Reading> codes;
    if (!ok || !out.isEmpty()) {
        *error = out.isEmpty() ? QByteArray("ffmpeg failed") : out;
        return codes;
    }
    QFile f(raw);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = "no decoded frames";
        return codes;
    }
    const qint64 frameBytes = qint64(width) * height * 3;
    QByteArray frame;
    while ((frame = f.read(frameBytes)).size() == frameBytes)
        codes.push_back(CorvaneFrameCode::Read(cv::Mat(height, width, CV_8UC3, frame.data())));
    return codes;
}

// The serial of every decoded frame (-1 for a frame whose two codes
// differ); empty with the error when ffmpeg fails or says anything.
inline std::vector<int64_t> DecodedSerials(const QString& path, int width, int height, QByteArray* error)
{
    std::vector<int64_t> serials;
    for (const CorvaneFrameCode::Reading& r : DecodedCodes(path, width, height, error))
        serials.push_back(r.Whole() ? int64_t(r.top) : -1);
    return serials;
}

// ffprobe finds the codec, 640 x 480 at 30/1 and that many frames, and
// ffmpeg decodes the file without a word.
inline void ExpectVideo(const QString& path, const char* codec, const char* fourcc, size_t frames)
{
    QByteArray error;
    const QMap<QByteArray, QByteArray> probe = Probe(path, &error);
    ASSERT_FALSE(probe.isEmpty()) << error.constData();
    EXPECT_EQ(probe.value("codec_name"), QByteArray(codec));
    EXPECT_EQ(probe.value("codec_tag_string"), QByteArray(fourcc));
    EXPECT_EQ(probe.value("width"), "640");
    EXPECT_EQ(probe.value("height"), "480");
    EXPECT_EQ(probe.value("r_frame_rate"), "30/1");
    EXPECT_EQ(probe.value("nb_read_frames"), QByteArray::number(qint64(frames)));
    EXPECT_EQ(DecoderMessages(path), QByteArray());
}

} // namespace RecordedVideo
