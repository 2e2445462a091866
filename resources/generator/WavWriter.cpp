/*
 * Builds a complete WAV file in memory, then saves it with one write. The tone builder knows the
 * sample count up front, so it can put the final sizes in the 44-byte header before appending
 * samples. Two small helpers store numbers low byte first, whatever the host's byte order.
 */
#include "WavWriter.h"

#include <QFile>
#include <QtEndian>

#include <cmath>

namespace {

void Put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void Put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

} // namespace

QByteArray WavWriter::Tone(double frequencyHz, int milliseconds, double amplitude)
{
    const int samples = SampleRate * milliseconds / 1000;
    const int fade = SampleRate * 5 / 1000;
    // Two bytes per mono sample: 250 ms gives 11025 samples and 22050 bytes.
    const quint32 dataBytes = quint32(samples) * 2;

    QByteArray out;
    out.reserve(int(44 + dataBytes));
    out.append("RIFF", 4);
    // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36.
    Put32(out, 36 + dataBytes);
    out.append("WAVE", 4);
    out.append("fmt ", 4);
    Put32(out, 16);         // PCM format chunk size
    Put16(out, 1);          // PCM
    Put16(out, 1);          // mono
    Put32(out, SampleRate);
    Put32(out, SampleRate * 2);
    Put16(out, 2);          // block align
    Put16(out, 16);         // bits per sample
    out.append("data", 4);
    Put32(out, dataBytes);

    for (int i = 0; i < samples; ++i) {
        double gain = amplitude;
        if (i < fade)
            gain *= double(i) / fade;
        else if (samples - 1 - i < fade)
            gain *= double(samples - 1 - i) / fade;
        const double v = frequencyHz > 0 ? gain * std::sin(2.0 * M_PI * frequencyHz * i / SampleRate) : 0.0;
        // An amplitude above 1 could exceed the 16-bit range here.
        Put16(out, quint16(qint16(std::lround(v * 32767.0))));
    }
    return out;
}

bool WavWriter::Write(const QString& path, double frequencyHz, int milliseconds, QString* error)
{
    QFile file(path);
    const QByteArray data = Tone(frequencyHz, milliseconds);
    // A short write counts as a failure too.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        *error = QStringLiteral("Could not write [%1]: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}
