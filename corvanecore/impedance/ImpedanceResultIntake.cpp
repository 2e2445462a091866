/*
 * Hands a front end's growing list of results to its tests, each once. The constructor copies the
 * control packet and fixes how many results to expect; after that only mTaken changes. Available()
 * tells how far a packet reaches, HasNew() compares that with mTaken, and Take() advances it.
 */
#include "ImpedanceResultIntake.h"

#include "ImpedanceTestSet.h"
#include "VexaPacket.h"

#include <QtEndian>

#include <cstring>

namespace {

int PacketBytes(const quint8* pkt)
{
    return pkt[0] * kVexaWordBytes;
}

} // namespace

ImpedanceResultIntake::ImpedanceResultIntake(quint32 fe, int tests, const quint8* control) : mFe(fe & ~0xFFu)
{
    std::memset(mControl, 0, sizeof mControl);
    // The size byte limits the copy to 255 × 4 = 1020 bytes, within the 1024 of mControl.
    std::memcpy(mControl, control, size_t(PacketBytes(control)));
    mExpected = qMax(0, qMin(tests, ControlRecords(mControl)));
}

int ImpedanceResultIntake::ControlRecords(const quint8* control)
{
    const int bytes = PacketBytes(control);
    if (bytes < ControlRecordsOffset)
        return 0;
    // The smaller of claim and room wins: a length of 16 words claims 4 records, but a 44-byte
    // packet has room for (44 - 28) / 8 = 2.
    return qMin(qFromLittleEndian<quint16>(control + ControlLengthOffset) / ControlRecordWords,
                (bytes - ControlRecordsOffset) / ControlRecordBytes);
}

int ImpedanceResultIntake::ValueRecords(const quint8* values)
{
    const int bytes = PacketBytes(values);
    if (bytes < ValuesOffset)
        return 0;
    return qMin(qFromLittleEndian<quint16>(values + ValuesLengthOffset) / 2,
                (bytes - ValuesOffset) / ValueRecordBytes);
}

quint32 ImpedanceResultIntake::RecordPin(quint32 fe, const quint8* control, int i)
{
    const quint16 channel = qFromLittleEndian<quint16>(control + ControlRecordsOffset + ControlRecordBytes * i);
    return (fe & ~0xFFu) | ((channel + 1u) & 0xFFu);
}

int ImpedanceResultIntake::Available(const quint8* values) const
{
    return qMin(ValueRecords(values), mExpected);
}

bool ImpedanceResultIntake::HasNew(const quint8* values) const
{
    return Available(values) > mTaken;
}

int ImpedanceResultIntake::Take(ImpedanceTestSet* set, const quint8* values, const std::atomic<bool>& keepGoing)
{
    const int upTo = Available(values);
    const int from = mTaken;
    // mTaken is itself the loop counter, so an early stop keeps the place. With 3 taken and 5
    // available, records 3 and 4 are handled and 2 is returned.
    for (; mTaken < upTo && keepGoing.load(); ++mTaken) {
        ImpedanceTest* test = set->Test(RecordPin(mFe, mControl, mTaken));
        if (!test)
            continue;
        const quint8* result = values + ValuesOffset + ValueRecordBytes * mTaken;
        test->magnitude = qFromLittleEndian<float>(result);
        test->phase = qFromLittleEndian<float>(result + 4);
        test->hasResult = true;
    }
    return mTaken - from;
}
