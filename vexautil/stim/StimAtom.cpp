/*
 * Packs one stimulation command into a 32-bit word; the fields are stored unchecked and limited
 * only when packed.
 */
#include "StimAtom.h"

#include <algorithm>

StimAtom::StimAtom()
{
    Reset();
}

StimAtom::StimAtom(int amplitude, unsigned int length, bool transition, unsigned int delay,
                   bool amplifier, bool fastSettle)
    : mAmplitude(amplitude), mLength(length), mTransition(transition), mDelay(delay),
      mAmplifier(amplifier), mFastSettle(fastSettle)
{
}

void StimAtom::Reset()
{
    // These defaults pack to 0x0001C000: one tick, no current, amplifier and fast settle on.
    mAmplitude = 0;
    mLength = 1;
    mTransition = false;
    mDelay = 0;
    mAmplifier = true;
    mFastSettle = true;
}

bool StimAtom::WriteCmd(uint32_t* word) const
{
    if (!word)
        return false;
    // Magnitude through a wider type: -INT_MIN does not fit an int.
    const long long mag = std::min<long long>(mAmplitude < 0 ? -static_cast<long long>(mAmplitude)
                                                             : mAmplitude,
                                              MaxAmplitude);
    // Limited before the shift: 65536 ticks would otherwise shift out entirely and leave length 0.
    uint32_t w = static_cast<uint32_t>(std::min(mLength, MaxLength)) << 16;
    if (mAmplifier)
        w |= 1u << 15;
    if (mFastSettle)
        w |= 1u << 14;
    if (mTransition)
        w |= 1u << 13;
    w |= std::min(mDelay, MaxDelay) << 8;
    // Zero leaves the polarity bit clear, like negative current: +5 steps give 0x85, -5 give 0x05.
    if (mAmplitude > 0)
        w |= 1u << 7;
    w |= static_cast<uint32_t>(mag);
    *word = w;
    return true;
}
