// What one front end's "Impedance Measurements" give its tests: result i of
// a measurements packet (magnitude and phase, f32 each) belongs to the pin
// that record i of the front end's control names (channel index + 1 in the
// pin byte). The instrument reports results cumulatively over several
// updates; the intake takes each once, in order, and never more than the
// front end was sent or than the control copy names. Both packets are read
// within their real length (size byte × 4): a length field that claims
// more is cut to what the packet holds.
//
// Used by the impedance checker's thread for the front end it measures; the
// caller holds the test set while it calls Take().
#pragma once

#include <QtGlobal>

#include <atomic>

class ImpedanceTestSet;

class ImpedanceResultIntake
{
public:
    static constexpr int PacketBufferBytes = 1024;
    // Control value: current length in words at 18, records of 4 words
    // (channel index, frequency code, current code, cycles) from 28.
    static constexpr int ControlMaxLengthOffset = 16;
    static constexpr int ControlLengthOffset = 18;
    static constexpr int ControlRecordsOffset = 28;
    static constexpr int ControlRecordBytes = 8;
    static constexpr int ControlRecordWords = 4;
    // Measurements: current length in floats at 18, results from 32.
    static constexpr int ValuesLengthOffset = 18;
    static constexpr int ValuesOffset = 32;
    static constexpr int ValueRecordBytes = 8;

    // fe: the front-end address (pin byte 0); tests: how many were sent;
    // control: the control packet as the cache holds it after the trigger
    // (copied, within its length).
    ImpedanceResultIntake(quint32 fe, int tests, const quint8* control);

    // Results awaited: the tests sent, as far as the control copy names them.
    int Expected() const { return mExpected; }
    int Taken() const { return mTaken; }
    bool Complete() const { return mTaken >= mExpected; }
    // Whether the packet holds a result not taken yet.
    bool HasNew(const quint8* values) const;
    // With the set held: stores the new results of the packet in the tests
    // of their pins (a pin without a test is counted, not stored), stopping
    // early once keepGoing turns false. The number taken.
    int Take(ImpedanceTestSet* set, const quint8* values, const std::atomic<bool>& keepGoing);

    // The records a control packet names, and the results a measurements
    // packet holds, both within the packet.
    static int ControlRecords(const quint8* control);
    static int ValueRecords(const quint8* values);
    // The pin of control record i of front end fe.
    static quint32 RecordPin(quint32 fe, const quint8* control, int i);

private:
    int Available(const quint8* values) const;

    quint32 mFe;
    int mExpected;
    int mTaken = 0;
    quint8 mControl[PacketBufferBytes];
};
