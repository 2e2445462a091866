// The wireless transceiver's link, as pure functions of the time its
// "Implant Search Trigger" was set: the servo state moves from 1
// (initialising the infrared link) through 2 (searching) to 3 (linked)
// within a second; and the words of its "Implant Status" word array at a
// given time, with the implant's fields filled only while linked.
#pragma once

#include <QByteArray>

#include <cstdint>

class SimWireless
{
public:
    static constexpr uint64_t kOff = ~0ULL;            // search trigger at 0
    static constexpr uint64_t kInitialisingTicks = 6000;
    static constexpr uint64_t kSearchingTicks = 18000;   // linked from here on
    static constexpr int kStatusWords = 25;
    static constexpr uint8_t kLinked = 3;

    // Servo state at `now` for a search started at `searchStart` (kOff: none).
    static uint8_t Servo(uint64_t searchStart, uint64_t now);

    // Fills the status words (from packet byte 28, `kStatusWords` of them)
    // of the transceiver whose module descriptor carries `hardwareVersion`
    // ("K70128-SSSSvH.F").
    static void StatusWords(const QByteArray& hardwareVersion, uint8_t servo, uint64_t now, uint8_t* words);
};
