#include "CorvaneFrameCode.h"

#include <opencv2/core/mat.hpp>

#include <algorithm>
#include <cstring>

namespace {
const int kBits = 32;
const int kCells = kBits + 8;
const quint8 kSerialSeed = 0xFF;
const quint8 kTickSeed = 0x3C;

struct Geometry
{
    int cellWidth;
    int cellHeight;
    bool ok;
};

Geometry GeometryOf(const cv::Mat& frame)
{
    Geometry g;
    g.cellWidth = frame.cols / kCells;
    g.cellHeight = frame.rows >= 160 ? 16 : frame.rows / 10;
    g.ok = frame.type() == CV_8UC3 && g.cellWidth >= 1 && g.cellHeight >= 1;
    return g;
}

// CRC-8, polynomial x^8 + x^2 + x + 1, over the value's bytes from the most
// significant. A non-zero seed keeps an all-black row from reading as 0.
quint8 Crc8(quint32 value, quint8 seed)
{
    quint8 crc = seed;
    for (int shift = 24; shift >= 0; shift -= 8) {
        crc ^= quint8(value >> shift);
        for (int b = 0; b < 8; ++b)
            crc = quint8((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

bool CellBit(const quint64 word, int cell)
{
    return (word >> (kCells - 1 - cell)) & 1;
}

void StampRow(cv::Mat& frame, const Geometry& g, int y0, quint32 value, quint8 seed)
{
    const quint64 word = (quint64(value) << 8) | Crc8(value, seed);
    for (int y = y0; y < y0 + g.cellHeight; ++y) {
        uchar* row = frame.ptr<uchar>(y);
        for (int c = 0; c < kCells; ++c)
            std::memset(row + c * g.cellWidth * 3, CellBit(word, c) ? 255 : 0, size_t(g.cellWidth) * 3);
    }
}

// Each block is judged by the mean of its inner half, away from the edges
// that compression blurs.
bool ReadRow(const cv::Mat& frame, const Geometry& g, int y0, quint8 seed, quint32* value)
{
    const int insetX = g.cellWidth / 4;
    const int insetY = g.cellHeight / 4;
    quint64 word = 0;
    for (int c = 0; c < kCells; ++c) {
        const int x0 = c * g.cellWidth + insetX;
        const int x1 = std::max(x0 + 1, (c + 1) * g.cellWidth - insetX);
        const int y1 = std::max(y0 + insetY + 1, y0 + g.cellHeight - insetY);
        quint64 sum = 0;
        quint64 count = 0;
        for (int y = y0 + insetY; y < y1; ++y) {
            const uchar* row = frame.ptr<uchar>(y);
            for (int i = x0 * 3; i < x1 * 3; ++i)
                sum += row[i];
            count += quint64(x1 - x0) * 3;
        }
        word = (word << 1) | (sum * 2 > count * 255 ? 1 : 0);
    }
    const quint32 v = quint32(word >> 8);
    if (quint8(word & 0xFF) != Crc8(v, seed))
        return false;
    *value = v;
    return true;
}
} // namespace

void CorvaneFrameCode::Stamp(cv::Mat& frame, quint32 serial, bool withTick, quint32 tick)
{
    const Geometry g = GeometryOf(frame);
    if (!g.ok || frame.rows < 3 * g.cellHeight)
        return;
    StampRow(frame, g, 0, serial, kSerialSeed);
    if (withTick)
        StampRow(frame, g, g.cellHeight, tick, kTickSeed);
    StampRow(frame, g, frame.rows - g.cellHeight, serial, kSerialSeed);
}

CorvaneFrameCode::Reading CorvaneFrameCode::Read(const cv::Mat& frame)
{
    Reading r;
    const Geometry g = GeometryOf(frame);
    if (!g.ok || frame.rows < 3 * g.cellHeight)
        return r;
    r.hasTop = ReadRow(frame, g, 0, kSerialSeed, &r.top);
    r.hasTick = ReadRow(frame, g, g.cellHeight, kTickSeed, &r.tick);
    r.hasBottom = ReadRow(frame, g, frame.rows - g.cellHeight, kSerialSeed, &r.bottom);
    return r;
}
