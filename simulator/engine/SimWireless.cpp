/*
 * Turns the time since the search trigger into a servo state, and that state plus the
 * transceiver's version text into the status words. Neither function keeps state between calls, so
 * the servo value from Servo is handed to StatusWords together with the current time. The words
 * are addressed by word index, and the two small helpers turn that index into a byte offset.
 */
#include "SimWireless.h"

#include "SimWire.h"

#include <QList>

#include <cstring>

using W = SimWire;

namespace {

// Raw readings of a healthy link, in the units of the status record.
constexpr uint8_t kLightLinked = 200, kLightSearching = 60;
constexpr uint8_t kTransTemp = 50;        // 25 C
constexpr uint8_t kInputVoltage = 51, kInputCurrent = 40;
constexpr uint8_t kCoilVoltage = 157, kCoilCurrent = 60;
constexpr uint16_t kImplantPart = 131;    // "K70131"
constexpr uint16_t kImplantSerial = 4242;
constexpr uint8_t kImplantHw = 5, kImplantFw = 2;
constexpr uint8_t kImplantVoltage = 90;   // 3.6 V at hardware 5
constexpr uint8_t kImplantLeds = 3;
constexpr uint8_t kImplantTemp = 148;     // 37 C at hardware 5

void PutWord(uint8_t* words, int w, uint16_t v)
{
    W::Put16(words, 2 * w, v);
}

void PutBytes(uint8_t* words, int w, uint8_t low, uint8_t high)
{
    words[2 * w] = low;
    words[2 * w + 1] = high;
}

} // namespace

uint8_t SimWireless::Servo(uint64_t searchStart, uint64_t now)
{
    // kOff is the largest 64-bit value, so without this test it would count as a start in the
    // future and give state 1.
    if (searchStart == kOff)
        return 0;
    // A start later than now counts as zero elapsed ticks, because the unsigned difference would
    // wrap to a huge number and read as linked.
    const uint64_t d = now > searchStart ? now - searchStart : 0;
    // With the limits of 6000 and 18000 ticks, 5999 gives 1, 6000 gives 2 and 18000 gives 3.
    return d < kInitialisingTicks ? 1 : (d < kSearchingTicks ? 2 : kLinked);
}

void SimWireless::StatusWords(const QByteArray& hardwareVersion, uint8_t servo, uint64_t now, uint8_t* words)
{
    std::memset(words, 0, 2 * kStatusWords);
    // "K70128-0009v1.3": part 128, serial 9, hardware 1, firmware 3.
    const QList<QByteArray> kv = hardwareVersion.split('v');
    // value() returns an empty array for a missing part and toUInt() turns that into 0, so an
    // incomplete version text yields zeros.
    const QList<QByteArray> ks = kv.value(0).split('-');
    const QList<QByteArray> hf = kv.value(1).split('.');
    PutWord(words, 3, uint16_t(ks.value(0).mid(3).toUInt()));
    PutWord(words, 4, uint16_t(ks.value(1).toUInt()));
    PutBytes(words, 5, uint8_t(hf.value(1).toUInt()), uint8_t(hf.value(0).toUInt()));
    const uint8_t light = servo == kLinked ? kLightLinked : (servo == 2 ? kLightSearching : 0);
    PutBytes(words, 6, servo, light);
    PutBytes(words, 7, 0, kTransTemp);
    PutBytes(words, 8, kInputVoltage, kInputCurrent);
    PutBytes(words, 9, servo ? kCoilVoltage : 0, servo ? kCoilCurrent : 0);
    // Words 12 and up keep the zeros from the memset while there is no link.
    if (servo != kLinked)
        return;
    PutWord(words, 12, kImplantPart);
    PutWord(words, 13, kImplantSerial);
    PutBytes(words, 14, kImplantHw, kImplantFw);
    PutBytes(words, 15, kImplantVoltage, 0);
    // The cast keeps the low eight bits, so the count returns to 0 after 256 seconds.
    PutBytes(words, 16, uint8_t(now / W::kTicksPerSecond), 0);   // packets, counting on
    PutBytes(words, 17, kImplantLeds, 0);
    PutBytes(words, 24, kImplantTemp, 0);
}
