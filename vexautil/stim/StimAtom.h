// One stimulation command word under construction, field by field.
//
// Word layout (bit 0 least significant):
//   0-6   amplitude magnitude in steps (0..127)
//   7     polarity, 1 for positive current
//   8-12  sub-tick delay of the transition (0..31)
//   13    transition: 1 off->on after the delay, 0 on->off after the delay
//   14    fast settle (exhaust) on
//   15    amplifier: 1 the voltage amplifier, 0 the neural amplifier
//   16-31 length in ticks (1..65535)
#pragma once

#include <cstdint>

class StimAtom
{
public:
    static constexpr unsigned int MaxAmplitude = 127;
    static constexpr unsigned int MaxDelay = 31;
    static constexpr unsigned int MaxLength = 65535;

    StimAtom();
    StimAtom(int amplitude, unsigned int length, bool transition, unsigned int delay,
             bool amplifier, bool fastSettle);

    // Packs the fields into *word; false, writing nothing, for a null pointer.
    // Fields beyond their bit width are limited to the largest value the
    // field holds, so that they never spill into the neighbouring bits.
    bool WriteCmd(uint32_t* word) const;
    void Reset();

    int mAmplitude;        // signed steps
    unsigned int mLength;  // ticks
    bool mTransition;
    unsigned int mDelay;
    bool mAmplifier;
    bool mFastSettle;
};
