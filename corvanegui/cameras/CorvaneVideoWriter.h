// Writes a video file frame by frame, where OpenCV's cv::VideoWriter would:
// a path, a four-character code ("MJPG" for AVI, "mp4v" for MP4), a frame
// rate, a frame size and colour. The writer runs in the CorvaneVideo
// plugin (FFmpeg's libraries), loaded at the first open
// (CorvaneVideoPlugin), so the library links only OpenCV's core. What was
// written before a flush survives a crash of the program. One thread uses
// a writer at a time.
#pragma once

#include <QString>

#include <opencv2/core/mat.hpp>

#include <memory>

class CorvaneVideoOutput;

class CorvaneVideoWriter
{
public:
    CorvaneVideoWriter();
    ~CorvaneVideoWriter();
    CorvaneVideoWriter(const CorvaneVideoWriter&) = delete;
    CorvaneVideoWriter& operator=(const CorvaneVideoWriter&) = delete;

    // The code of four characters, the first in the low byte.
    static int fourcc(char c1, char c2, char c3, char c4);

    // Finishes what was open first.
    bool open(const QString& path, int fourcc, double fps, cv::Size frameSize, bool isColor = true);
    bool isOpened() const;
    // Frames of the size and colour the file was opened with; false when
    // the frame could not be written (nor can any after it).
    bool write(const cv::Mat& frame);
    // Hands the frames written so far to the file; false on a write error.
    bool flush();
    // Finishes the file.
    void release();

private:
    std::unique_ptr<CorvaneVideoOutput> mOutput;
};
