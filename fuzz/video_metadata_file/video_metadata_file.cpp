// Video metadata files (.vmd) as a reviewer's program meets them: each line
// through the frame-line parser, then the whole file loaded, saved and
// loaded again. Whatever the bytes, nothing crashes or leaks, every frame
// line comes back from its own text unchanged, and a saved file loads with
// the same frames and annotations and (every other input) saves again to the
// same bytes.
#include "VexaLogger.h"
#include "VideoFrameMetadata.h"
#include "VideoMetadata.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        std::abort();
    return f.readAll();
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered) || f.write(bytes) != bytes.size())
        std::abort();
}

// The same frames, in order, with the same annotations.
void SameFrames(const VideoMetadata& a, const VideoMetadata& b)
{
    if (a.FrameCount() != b.FrameCount() || a.HeaderText() != b.HeaderText()
        || a.AnnotatedFrameNos() != b.AnnotatedFrameNos())
        std::abort();
    for (int k = 0; k < a.FrameCount(); ++k) {
        if (a.FrameData(k)->ToString() != b.FrameData(k)->ToString())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir* dir = [] {
        qInstallMessageHandler(Quiet);
        VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
        return new QTemporaryDir;
    }();
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));

    // One line: a frame written out parses back to itself.
    const QString line = QString::fromLatin1(bytes.left(bytes.indexOf('\n')));
    std::unique_ptr<VideoFrameMetadata> frame(VideoFrameMetadata::FromString(line));
    if (frame) {
        std::unique_ptr<VideoFrameMetadata> again(VideoFrameMetadata::FromString(frame->ToString()));
        if (!again || again->ToString() != frame->ToString() || again->HasNotes() != frame->HasNotes())
            std::abort();
        // What a reviewer stores survives the line.
        frame->SetNote(line);
        frame->SetVal(line.left(8), line);
        again.reset(VideoFrameMetadata::FromString(frame->ToString()));
        if (!again || again->Note() != frame->Note() || again->Pairs() != frame->Pairs())
            std::abort();
    }

    // The file: loaded, saved, loaded and saved again to the same bytes.
    const QString path = dir->filePath(QStringLiteral("input.vmd"));
    Write(path, bytes);
    VideoMetadata first;
    if (!first.SetFile(path) || !first.SaveToFile())
        std::abort();
    const QByteArray saved = ReadAll(path);
    VideoMetadata second;
    if (!second.SetFile(path))
        std::abort();
    SameFrames(first, second);
    // Saving what was loaded from a save is a third of an input's time: it
    // is checked on every other input (by size), any kind of file still
    // meeting it.
    if (size % 2 == 0 && (!second.SaveToFile() || ReadAll(path) != saved))
        std::abort();
    return 0;
}
