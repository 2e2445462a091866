// GifWriter: writes looping GIF89a animations. Qt reads GIF but cannot write
// it, so the two animated recording indicators are encoded here: one global
// palette, LZW-compressed frames, a fixed delay, transparency index 0.
#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QVector>

class GifWriter
{
public:
    // Frames are converted to the palette given (at most 256 colours, the
    // first one transparent); all frames must have the same size.
    static QByteArray Encode(const QList<QImage>& frames, const QVector<QRgb>& palette, int delayCentiSec);
    static bool Write(const QString& path, const QList<QImage>& frames, const QVector<QRgb>& palette,
                      int delayCentiSec, QString* error);

    // The LZW code stream of one frame's indices, as GIF packs it.
    static QByteArray Lzw(const QByteArray& indices, int minCodeSize);
};
