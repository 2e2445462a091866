/*
 * Holds one video file being written by the plugin and forwards frames to it; with nothing open,
 * write and flush return false.
 */
#include "CorvaneVideoWriter.h"

#include "CorvaneVideoPlugin.h"

CorvaneVideoWriter::CorvaneVideoWriter() = default;
CorvaneVideoWriter::~CorvaneVideoWriter() = default;

int CorvaneVideoWriter::fourcc(char c1, char c2, char c3, char c4)
{
    // The quint8 casts stop a negative char from spreading into the higher bytes. 'm', 'p', '4',
    // 'v' gives 0x7634706D.
    return int(quint32(quint8(c1)) | quint32(quint8(c2)) << 8 | quint32(quint8(c3)) << 16 |
               quint32(quint8(c4)) << 24);
}

bool CorvaneVideoWriter::open(const QString& path, int fourcc, double fps, cv::Size frameSize, bool isColor)
{
    // Lets go of the previous file before the next open.
    release();
    mOutput.reset(
        CorvaneVideoPlugin::Current()->OpenWriter(path, fourcc, fps, frameSize.width, frameSize.height, isColor));
    return isOpened();
}

bool CorvaneVideoWriter::isOpened() const
{
    return mOutput != nullptr;
}

bool CorvaneVideoWriter::write(const cv::Mat& frame)
{
    return mOutput && mOutput->Write(frame);
}

bool CorvaneVideoWriter::flush()
{
    return mOutput && mOutput->Flush();
}

void CorvaneVideoWriter::release()
{
    mOutput.reset();
}
