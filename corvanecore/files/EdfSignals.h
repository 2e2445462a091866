// One recorded stream of a recording's EDF+ file group: its recorded
// signals, period, reader (owned by the group's reader list) and the factor
// that turns its float samples into 16-bit EDF+ values.
#pragma once

#include <QtGlobal>

class VexaReader;

struct EdfSignals
{
    qint32 mSigCnt = 0;
    quint32 mStream = 0;
    quint32 mSigMask = 0;
    quint32 mPeriod = 0;
    VexaReader* mReader = nullptr;
    float mScale = 1.0f;
    bool mFloat = false;  // float samples, else int16
};
