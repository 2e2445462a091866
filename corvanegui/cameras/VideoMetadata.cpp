/*
 * Loads a metadata file into header text and frame objects, follows the changes to those objects,
 * and writes everything back. The frame list owns the objects and the annotation index points to
 * the same ones, so the two are filled and cleared together. A setter on a record leads through
 * its signal to OnFrameChanged, which updates the index.
 */
#include "VideoMetadata.h"

#include "CorvaneFunctions.h"
#include "VexaLogger.h"
#include "VideoFrameMetadata.h"

#include <QFile>

#include <algorithm>
#include <exception>

VideoMetadata::VideoMetadata(QObject* parent) : QObject(parent) {}

VideoMetadata::~VideoMetadata()
{
    Clear();
}

void VideoMetadata::Clear()
{
    mFileName.clear();
    // Every pointer handed out by FrameData or Annotation is invalid from here on.
    qDeleteAll(mFrames);
    mFrames.clear();
    mAnnotations.clear();
    mHeader.clear();
}

bool VideoMetadata::SetFile(QString path)
{
    // Clearing first means that a failed load leaves nothing of the previous file, and FileLoaded
    // is not emitted.
    Clear();
    if (!QFile::exists(path))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    mFileName = path;
    // Read whole and cut into lines (each with its line end, as readLine
    // gives them): readLine sizes every line to the device's buffer first.
    const QByteArray bytes = file.readAll();
    for (int from = 0; from < bytes.size();) {
        // "ab\ncd" is cut into "ab\n" (from 0 to 3) and "cd" (from 3 to 5, no line end found).
        const int nl = bytes.indexOf('\n', from);
        const int end = nl < 0 ? bytes.size() : nl + 1;
        const QString line = QString::fromLatin1(bytes.constData() + from, end - from);
        // Moved on before the branches below, whose continue would otherwise read the same line
        // forever.
        from = end;
        if (line.startsWith(QLatin1Char('#'))) {
            mHeader += line;
            // A last line without its line end would join the first frame
            // line on the next save.
            if (!line.endsWith(QLatin1Char('\n')))
                mHeader += QLatin1Char('\n');
            continue;
        }
        VideoFrameMetadata* frame = VideoFrameMetadata::FromString(line);
        if (!frame) {
            if (VexaLogger::Threshold() >= VexaLogger::LOG_WARNING)
                VexaLogger::LogWarning(QStringLiteral("Could not generate Video Frame Note from line [%1]").arg(line),
                                       QStringLiteral("bool VideoMetadata::SetFile(QString)"));
            continue;
        }
        // Only parsed lines are counted, so a position in this list is not a line number in the
        // file.
        mFrames << frame;
        // Indexed directly, as building a frame emits no signal. If two annotated frames share a
        // number, the index holds the later one.
        if (frame->HasNotes())
            mAnnotations.insert(frame->FrameNo(), frame);
        connect(frame, &VideoFrameMetadata::NoteChanged, this, &VideoMetadata::OnNoteChanged);
        connect(frame, &VideoFrameMetadata::ValChanged, this, &VideoMetadata::OnValChanged);
    }
    emit FileLoaded(path);
    return true;
}

bool VideoMetadata::SaveToFile()
{
    bool saved = false;
    if (!mFileName.isEmpty()) {
        QByteArray bytes = mHeader.toLatin1();
        for (const VideoFrameMetadata* frame : qAsConst(mFrames)) {
            bytes += frame->ToString().toLatin1();
            bytes += '\n';
        }
        saved = SaveWholeFile(mFileName, bytes);
    }
    // Emitted even when nothing was saved, so views still show the state in memory.
    emit NotesChanged();
    return saved;
}

VideoFrameMetadata* VideoMetadata::FrameData(int index) const
{
    return index >= 0 && index < mFrames.size() ? mFrames[index] : nullptr;
}

VideoFrameMetadata* VideoMetadata::Annotation(int frameNo) const
{
    return mAnnotations.value(frameNo, nullptr);
}

QList<int> VideoMetadata::AnnotatedFrameNos() const
{
    // A hash gives its keys in no set order; table rows and AnnotationIndex rely on the ascending
    // one.
    QList<int> numbers = mAnnotations.keys();
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

int VideoMetadata::AnnotationFrameNo(int index) const
{
    const QList<int> numbers = AnnotatedFrameNos();
    return index >= 0 && index < numbers.size() ? numbers[index] : -1;
}

int VideoMetadata::AnnotationIndex(int frameNo) const
{
    return AnnotatedFrameNos().indexOf(frameNo);
}

void VideoMetadata::OnNoteChanged(QString, QString)
{
    OnSenderChanged();
}

void VideoMetadata::OnValChanged(QString, QString, QString)
{
    OnSenderChanged();
}

void VideoMetadata::OnSenderChanged()
{
    try {
        // sender() is set only while a slot runs for a signal; after a plain call it is null and
        // OnFrameChanged returns at once.
        OnFrameChanged(qobject_cast<VideoFrameMetadata*>(sender()));
    } catch (const std::exception&) {
        // A failure to update the index leaves it as it was.
    }
}

void VideoMetadata::OnFrameChanged(VideoFrameMetadata* frame)
{
    if (!frame)
        return;
    const bool annotated = frame->HasNotes();
    const bool indexed = mAnnotations.contains(frame->FrameNo());
    // Only entering or leaving the index is announced here. New text on a frame already indexed
    // emits nothing until SaveToFile does.
    if (annotated && !indexed) {
        mAnnotations.insert(frame->FrameNo(), frame);
        emit NotesChanged();
    } else if (!annotated && indexed) {
        mAnnotations.remove(frame->FrameNo());
        emit NotesChanged();
    }
}
