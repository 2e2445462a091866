/*
 * Encodes 8-bit BGR frames with FFmpeg as Motion JPEG or MPEG-4 and writes them to a file. Open
 * sets up encoder, container, header and pixel converter and returns an object only if all of it
 * worked. Write converts and encodes a frame, Drain moves finished packets to the file, and Flush
 * pushes out what was written and starts the next stretch with a key frame. The first encoder or
 * file error sets mFailed for good, after which Write and Flush refuse. The destructor completes
 * the file.
 */
#include "CorvaneFfmpegVideoOutput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <opencv2/core/mat.hpp>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// The first character goes into the lowest byte, the usual FourCC order: "MJPG" gives 0x47504A4D.
int Fourcc(const char code[4])
{
    return int(uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16
               | uint32_t(uint8_t(code[3])) << 24);
}

// Only the path is lowered, so the suffix must be given in lower case. "CLIP.MP4" matches ".mp4".
bool EndsWith(const char* path, const char* suffix)
{
    const size_t n = std::strlen(path), m = std::strlen(suffix);
    if (n < m)
        return false;
    for (size_t i = 0; i < m; ++i)
        if (std::tolower(static_cast<unsigned char>(path[n - m + i])) != suffix[i])
            return false;
    return true;
}

// The fixed quantiser of each codec: Motion JPEG at its finest usual step
// (the AVI is the "highest quality" choice), MPEG-4 a little coarser. Both
// keep the frames' fine detail, block codes included.
constexpr int kMjpegQuant = 2;
constexpr int kMpeg4Quant = 3;

} // namespace

CorvaneFfmpegVideoOutput* CorvaneFfmpegVideoOutput::Open(const char* path, int fourcc, double fps, int width,
                                                         int height)
{
    const bool mp4 = EndsWith(path, ".mp4");
    const bool avi = EndsWith(path, ".avi");
    // The rate is rounded to whole frames per second: 29.97 is written as 30, and 0.4 becomes 0
    // and is refused. Odd sizes are refused because 4:2:0 chroma has half the width and height.
    const int rate = int(std::lround(fps));
    if (rate <= 0 || width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0)
        return nullptr;
    AVCodecID codecId;
    AVPixelFormat pixels;
    int quant;
    if (fourcc == Fourcc("MJPG")) {
        codecId = AV_CODEC_ID_MJPEG;
        pixels = AV_PIX_FMT_YUVJ420P;
        quant = kMjpegQuant;
    } else if (fourcc == Fourcc("mp4v") || fourcc == Fourcc("FMP4") || fourcc == Fourcc("XVID")) {
        codecId = AV_CODEC_ID_MPEG4;
        pixels = AV_PIX_FMT_YUV420P;
        quant = kMpeg4Quant;
    } else {
        return nullptr;
    }
    const AVCodec* codec = avcodec_find_encoder(codecId);
    if (!codec)
        return nullptr;

    // Every early return from here on runs the destructor on a half-built object, which is why
    // that checks what exists before using it.
    std::unique_ptr<CorvaneFfmpegVideoOutput> out(new CorvaneFfmpegVideoOutput);
    out->mWidth = width;
    out->mHeight = height;
    out->mFragmented = mp4;
    // Another extension gets the container FFmpeg gives it, unfragmented.
    if (avformat_alloc_output_context2(&out->mFormat, nullptr, nullptr, path) < 0 || !out->mFormat)
        return nullptr;
    out->mStream = avformat_new_stream(out->mFormat, nullptr);
    out->mCodec = avcodec_alloc_context3(codec);
    if (!out->mStream || !out->mCodec)
        return nullptr;
    AVCodecContext* c = out->mCodec;
    c->width = width;
    c->height = height;
    c->pix_fmt = pixels;
    // One tick per frame, so the timestamps are plain frame numbers.
    c->time_base = AVRational{1, rate};
    c->framerate = AVRational{rate, 1};
    // Key frames come where the fragments begin (Flush), at least one a
    // second meanwhile; no frame refers to a later one.
    c->gop_size = rate;
    c->max_b_frames = 0;
    c->flags |= AV_CODEC_FLAG_QSCALE;
    // FFmpeg counts quality in lambda units of 118 per quantiser step, so quantiser 2 gives 236
    // and 3 gives 354.
    c->global_quality = FF_QP2LAMBDA * quant;
    // Some containers keep the codec headers once in the file header and not in the stream. The
    // encoder has to know before it is opened.
    if (out->mFormat->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c, codec, nullptr) < 0)
        return nullptr;
    if (avcodec_parameters_from_context(out->mStream->codecpar, c) < 0)
        return nullptr;
    // The AVI names its code as given (MJPG); the MP4's muxer names its own.
    out->mStream->codecpar->codec_tag = avi ? unsigned(fourcc) : 0;
    // Only a wish: writing the header may choose another time base, so Drain converts every
    // timestamp.
    out->mStream->time_base = c->time_base;
    out->mStream->avg_frame_rate = c->framerate;
    out->mStream->r_frame_rate = c->framerate;

    if (avio_open(&out->mFormat->pb, path, AVIO_FLAG_WRITE) < 0)
        return nullptr;
    AVDictionary* options = nullptr;
    // The index is written empty at the start, and a fragment is cut only when Flush asks for one.
    if (mp4)
        av_dict_set(&options, "movflags", "empty_moov+frag_custom+default_base_moof", 0);
    const int header = avformat_write_header(out->mFormat, &options);
    av_dict_free(&options);
    if (header < 0)
        return nullptr;
    // Tells the destructor that a trailer is due; FFmpeg allows one only after a successful
    // header.
    out->mHeaderWritten = true;
    avio_flush(out->mFormat->pb);

    out->mFrame = av_frame_alloc();
    out->mPacket = av_packet_alloc();
    // Source and target sizes are equal, so only the pixel format is converted.
    out->mScale = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, pixels, SWS_BICUBIC, nullptr,
                                 nullptr, nullptr);
    if (!out->mFrame || !out->mPacket || !out->mScale)
        return nullptr;
    out->mFrame->format = pixels;
    out->mFrame->width = width;
    out->mFrame->height = height;
    if (av_frame_get_buffer(out->mFrame, 0) < 0)
        return nullptr;
    return out.release();
}

CorvaneFfmpegVideoOutput::~CorvaneFfmpegVideoOutput()
{
    if (mHeaderWritten) {
        // A null frame tells the encoder that no more input comes, and Drain then collects the
        // packets it still holds.
        if (!mFailed && avcodec_send_frame(mCodec, nullptr) >= 0)
            Drain();
        av_write_trailer(mFormat);
    }
    // Closed after the trailer, which still writes through it, and before the context that holds
    // the pointer is freed.
    if (mFormat && mFormat->pb)
        avio_closep(&mFormat->pb);
    avformat_free_context(mFormat);
    avcodec_free_context(&mCodec);
    sws_freeContext(mScale);
    av_frame_free(&mFrame);
    av_packet_free(&mPacket);
}

// Returns the lasting state and not just this result, so a success after an earlier failure still
// reads as failed.
bool CorvaneFfmpegVideoOutput::Failed(int result)
{
    if (result < 0)
        mFailed = true;
    return mFailed;
}

bool CorvaneFfmpegVideoOutput::Write(const cv::Mat& frame)
{
    if (mFailed)
        return false;
    // A frame of the wrong size or type is turned down without setting mFailed, so later frames
    // can still be written.
    if (frame.cols != mWidth || frame.rows != mHeight || frame.type() != CV_8UC3)
        return false;
    // The encoder may still hold the buffer of the previous frame; FFmpeg then provides a fresh
    // one.
    if (Failed(av_frame_make_writable(mFrame)))
        return false;
    const uint8_t* src[1] = {frame.data};
    // The row step is taken from the matrix, so frames with padded rows convert correctly.
    const int srcStride[1] = {int(frame.step[0])};
    sws_scale(mScale, src, srcStride, 0, mHeight, mFrame->data, mFrame->linesize);
    mFrame->pts = mNextPts++;
    mFrame->pict_type = mKeyNext ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    mFrame->quality = mCodec->global_quality;
    mKeyNext = false;
    if (Failed(avcodec_send_frame(mCodec, mFrame)))
        return false;
    return Drain();
}

bool CorvaneFfmpegVideoOutput::Drain()
{
    for (;;) {
        const int got = avcodec_receive_packet(mCodec, mPacket);
        // Both codes are negative but mean a normal end (more input wanted, or fully drained), so
        // they are tested before Failed.
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return !mFailed;
        if (Failed(got))
            return false;
        // If the stream runs at 1/15360 s, frame 30 at 30 frames per second becomes 15360, still
        // one second.
        av_packet_rescale_ts(mPacket, mCodec->time_base, mStream->time_base);
        mPacket->stream_index = mStream->index;
        // One stream: written as it comes, no interleaving queue.
        const int written = av_write_frame(mFormat, mPacket);
        av_packet_unref(mPacket);
        // Output is buffered, so a full disk may show only in the I/O context's error field.
        if (Failed(written) || Failed(mFormat->pb->error))
            return false;
        mPending = true;
    }
}

bool CorvaneFfmpegVideoOutput::Flush()
{
    if (mFailed)
        return false;
    // Without new packets there is nothing to push out, and no empty fragment is made.
    if (!mPending)
        return true;
    // A fragment of the frames written since the last one.
    if (mFragmented && Failed(av_write_frame(mFormat, nullptr)))
        return false;
    avio_flush(mFormat->pb);
    mPending = false;
    // The next fragment then begins with a key frame and can be decoded without the one before it.
    mKeyNext = true;
    return !Failed(mFormat->pb->error);
}
