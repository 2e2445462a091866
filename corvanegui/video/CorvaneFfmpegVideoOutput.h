// A video file written with FFmpeg's own libraries (libavformat,
// libavcodec, libswscale), behind the cameras' writer in the CorvaneVideo
// plugin: the container follows the file's extension (".mp4", ".avi"), the
// codec the four-character code ("mp4v" MPEG-4 Visual, "MJPG" Motion JPEG).
//
// What a crash leaves is readable up to the last Flush: an MP4 is
// fragmented (an empty index first, then one fragment of frames per
// Flush, each ending in the file), so any reader opens it as it stands; an
// AVI's frames are chunks written as they come, Flush handing what the
// writer holds to the file. Each flush begins the next frame with a key
// frame, so every fragment decodes on its own. Finishing writes the rest
// and the file's index.
//
// One thread uses an output at a time.
#pragma once

#include "CorvaneVideoBackend.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

class CorvaneFfmpegVideoOutput : public CorvaneVideoOutput
{
public:
    // Null when the file cannot be made, or the code is not one written
    // here; another extension gets the container FFmpeg names for it.
    // Frames are 8-bit BGR of width x height.
    static CorvaneFfmpegVideoOutput* Open(const char* path, int fourcc, double fps, int width, int height);
    ~CorvaneFfmpegVideoOutput() override;

    bool Write(const cv::Mat& frame) override;
    bool Flush() override;

private:
    CorvaneFfmpegVideoOutput() = default;
    // Hands the encoder's packets to the muxer; false on a write error.
    bool Drain();
    bool Failed(int result);

    AVFormatContext* mFormat = nullptr;
    AVCodecContext* mCodec = nullptr;
    AVStream* mStream = nullptr;
    SwsContext* mScale = nullptr;
    AVFrame* mFrame = nullptr;
    AVPacket* mPacket = nullptr;
    int mWidth = 0;
    int mHeight = 0;
    long long mNextPts = 0;
    bool mFragmented = false;
    bool mHeaderWritten = false;
    // Frames handed to the muxer since the last flush.
    bool mPending = false;
    bool mKeyNext = true;
    bool mFailed = false;
};
