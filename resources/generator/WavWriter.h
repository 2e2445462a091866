// WavWriter: writes the alert tones as 16-bit mono RIFF/WAVE PCM files.
// Qt plays WAV files but has no writer for them, and the header is small.
#pragma once

#include <QByteArray>
#include <QString>

class WavWriter
{
public:
    static constexpr int SampleRate = 44100;

    // A sine tone of the given frequency and length with 5 ms fades at both
    // ends (no click); frequency 0 gives silence.
    static QByteArray Tone(double frequencyHz, int milliseconds, double amplitude = 0.5);
    static bool Write(const QString& path, double frequencyHz, int milliseconds, QString* error);
};
