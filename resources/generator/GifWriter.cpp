/*
 * Builds a looping GIF in memory and then writes it to disk in one go. Encode() emits the header,
 * the shared palette and the loop block, then for each frame a control block, an image descriptor
 * and the index data compressed by Lzw(). Lzw() hands its codes to BitPacker, which turns them
 * into bytes. An empty array is the sign of failure all the way up to Write().
 */
#include "GifWriter.h"

#include <QFile>
#include <QHash>

namespace {

void Put16(QByteArray& out, int v)
{
    out.append(char(v & 0xff));
    out.append(char((v >> 8) & 0xff));
}

// Packs variable-width codes least significant bit first.
class BitPacker
{
public:
    // Fewer than 8 bits remain after each call and codes are at most 12 bits wide, so the 32-bit
    // accumulator cannot overflow. Codes 4 and 5 at width 3 give 4 | 5 << 3 = 0x2c, held back
    // until Finish() flushes it.
    void Put(int code, int width)
    {
        mAcc |= quint32(code) << mBits;
        mBits += width;
        while (mBits >= 8) {
            mOut.append(char(mAcc & 0xff));
            mAcc >>= 8;
            mBits -= 8;
        }
    }
    QByteArray Finish()
    {
        if (mBits > 0)
            mOut.append(char(mAcc & 0xff));
        mAcc = 0;
        mBits = 0;
        return mOut;
    }

private:
    QByteArray mOut;
    quint32 mAcc = 0;
    int mBits = 0;
};

} // namespace

// With minCodeSize 2, clear is 4, end is 5 and the first free code is 6. Indices 1 1 1 1 give the
// codes 4, 1, 6, 1, 5: the pair "1 1" becomes code 6 when first seen and is then used for the next
// two indices.
QByteArray GifWriter::Lzw(const QByteArray& indices, int minCodeSize)
{
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    BitPacker bits;
    QHash<quint32, int> table;   // (prefix code << 8 | byte) -> code
    int width = minCodeSize + 1;
    int next = end + 1;
    bits.Put(clear, width);
    if (indices.isEmpty()) {
        bits.Put(end, width);
        return bits.Finish();
    }
    int prefix = quint8(indices[0]);
    for (int i = 1; i < indices.size(); ++i) {
        const quint8 c = quint8(indices[i]);
        const quint32 key = quint32(prefix) << 8 | c;
        const auto it = table.constFind(key);
        if (it != table.constEnd()) {
            prefix = *it;
            continue;
        }
        bits.Put(prefix, width);
        if (next < 4096) {
            table.insert(key, next++);
            // The decoder widens one code later than the encoder adds it.
            if (next > (1 << width) && width < 12)
                ++width;
        } else {
            // Codes cannot exceed 12 bits, so a full table is dropped. The clear code must go out
            // at the old width before the width is reset, because the decoder still reads at that
            // width.
            bits.Put(clear, width);
            table.clear();
            width = minCodeSize + 1;
            next = end + 1;
        }
        prefix = c;
    }
    bits.Put(prefix, width);
    bits.Put(end, width);
    return bits.Finish();
}

QByteArray GifWriter::Encode(const QList<QImage>& frames, const QVector<QRgb>& palette, int delayCentiSec)
{
    if (frames.isEmpty() || palette.isEmpty() || palette.size() > 256)
        return QByteArray();
    const int w = frames.first().width();
    const int h = frames.first().height();
    int depth = 1;   // palette size 2^depth
    // Five colours give depth 3: eight table entries, the last three padded with black, and a flag
    // byte of 0xa2.
    while ((1 << depth) < palette.size())
        ++depth;
    const int minCode = qMax(2, depth);

    QByteArray out("GIF89a");
    Put16(out, w);
    Put16(out, h);
    out.append(char(0x80 | ((depth - 1) << 4) | (depth - 1)));   // global table, its size
    out.append(char(0));   // background index
    out.append(char(0));   // no aspect ratio
    for (int i = 0; i < (1 << depth); ++i) {
        const QRgb c = i < palette.size() ? palette[i] : 0;
        out.append(char(qRed(c)));
        out.append(char(qGreen(c)));
        out.append(char(qBlue(c)));
    }
    // Loop for ever.
    out.append("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
    Put16(out, 0);
    out.append(char(0));

    for (const QImage& frame : frames) {
        if (frame.size() != QSize(w, h))
            return QByteArray();
        const QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
        const QImage indexed = argb.convertToFormat(QImage::Format_Indexed8, palette, Qt::ThresholdDither);
        QByteArray pixels;
        pixels.reserve(w * h);
        for (int y = 0; y < h; ++y) {
            const QRgb* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            const uchar* idx = indexed.constScanLine(y);
            for (int x = 0; x < w; ++x)
                pixels.append(char(qAlpha(src[x]) < 128 ? 0 : idx[x]));
        }
        // Graphic control: restore to background, transparent index 0.
        out.append("\x21\xf9\x04", 3);
        // 0x09 is disposal method 2 shifted left by two, plus the transparency bit.
        out.append(char(0x09));
        Put16(out, delayCentiSec);
        out.append(char(0));
        out.append(char(0));
        out.append(char(0x2c));
        Put16(out, 0);
        Put16(out, 0);
        Put16(out, w);
        Put16(out, h);
        out.append(char(0));
        out.append(char(minCode));
        const QByteArray data = Lzw(pixels, minCode);
        // Image data travels in blocks of at most 255 bytes, each after its length: 600 bytes go
        // out as 255, 255 and 90, and a zero length ends the frame.
        for (int at = 0; at < data.size(); at += 255) {
            const int n = qMin(255, data.size() - at);
            out.append(char(n));
            out.append(data.constData() + at, n);
        }
        out.append(char(0));
    }
    out.append(char(0x3b));
    return out;
}

bool GifWriter::Write(const QString& path, const QList<QImage>& frames, const QVector<QRgb>& palette,
                      int delayCentiSec, QString* error)
{
    // Encoding comes before opening, so frames that cannot be encoded leave an existing file
    // untouched. The error pointer must be valid, as it is written without a check.
    const QByteArray data = Encode(frames, palette, delayCentiSec);
    QFile file(path);
    if (data.isEmpty()) {
        *error = QStringLiteral("Could not encode [%1]").arg(path);
        return false;
    }
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        *error = QStringLiteral("Could not write [%1]: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
