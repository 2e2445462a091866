// One electrode impedance test: the pin it measures, its settings as indices
// into its set's option lists, and the measured result. Records belong to an
// ImpedanceTestSet, which allocates and deletes them; their fields may be
// read or written only while the set is held (ImpedanceTestSet::Lock).
#pragma once

#include <QtGlobal>

struct ImpedanceTest
{
    quint32 pin = 0;       // hardware address; the key the set keeps it under
    qint32 freqIdx = 0;    // index into the set's frequencies
    qint32 currIdx = 0;    // index into the set's currents
    qint32 cycles = 0;     // measurement cycles
    bool enabled = true;   // takes part in the next run
    bool hasResult = false;
    float phase = 0.0f;      // as the front end reports it
    float magnitude = 0.0f;  // ohms
};
