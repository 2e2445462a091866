// What an impedance-capable front end measures, as pure functions of the
// model seed and the front end: the checks on the records of its
// "Impedance Control" word array, the time each record takes (its cycles
// at the record's test frequency) and the seeded result of each electrode.
// Seeded magnitudes lie between 50 kOhm and 1 MOhm with phases of -40 to
// -75 degrees; on every front end three electrodes read open (+0.0), one
// too high (0x7F7F0001) and one too low (0x7F7F0002) to measure.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class SimImpedance
{
public:
    static constexpr int kRecordWords = 4;         // channel, frequency code, current code, cycles
    static constexpr int kFrequencyHz[] = {1000};  // by frequency code
    static constexpr int kCurrentNa[] = {3, 10, 30, 100};   // by current code
    static constexpr uint32_t kTooHigh = 0x7F7F0001;
    static constexpr uint32_t kTooLow = 0x7F7F0002;
    static constexpr int kOpenElectrodes = 3;

    struct Record
    {
        uint16_t channel = 0;   // 0-based pin of the front end
        uint16_t frequency = 0;
        uint16_t current = 0;
        uint16_t cycles = 0;
    };

    // The records of a stored control packet (word array), within its
    // stored length and size. False, with the reason, when the length is
    // not whole records or a record names a channel (of `channels`) or a
    // code out of range.
    static bool Records(const uint8_t* pkt, int size, int channels, std::vector<Record>* out, QString* reason);

    // Ticks one record takes: its cycles (at least one) at its frequency;
    // one tick when pacing is fast.
    static uint64_t Ticks(const Record& r, bool fast);

    // The seeded magnitude (ohms, or one of the codes as a bit pattern) and
    // phase (degrees) of one electrode of the front end `frontEndGuid`.
    static void Result(uint64_t seed, uint32_t frontEndGuid, int channel, int channels, float* magnitude,
                       float* phase);
};
