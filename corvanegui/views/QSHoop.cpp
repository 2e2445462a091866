/*
 * Reads and edits one hoop through two record pointers and tests spikes against it. Edits go to
 * the desired record only, so Update() reports a difference until the current record matches.
 * HandlePropertyChange() then brings the display state into line with both records.
 */
#include "QSHoop.h"

#include "VexaPropertyRecords.h"
#include "VexaSegment.h"

QSHoop::QSHoop(QSHoopSet* set, VexaHoop* current, VexaHoop* desired)
    : mSet(set), mCurrent(current), mDesired(desired), mUiState(current && current->on != 0 ? Active : Disabled)
{
}

QSHoop::~QSHoop() = default;

quint16 QSHoop::Enabled() const
{
    // The values used without a record describe an enabled hoop with an empty window: minimum 1
    // lies above maximum -1.
    return mCurrent ? mCurrent->on : 1;
}

quint16 QSHoop::Offset() const
{
    return mCurrent ? mCurrent->sample : 0;
}

short QSHoop::Min() const
{
    return mCurrent ? mCurrent->min : 1;
}

short QSHoop::Max() const
{
    return mCurrent ? mCurrent->max : -1;
}

quint16 QSHoop::EnabledDesired() const
{
    return mDesired ? mDesired->on : 1;
}

quint16 QSHoop::OffsetDesired() const
{
    return mDesired ? mDesired->sample : 0;
}

short QSHoop::MinDesired() const
{
    return mDesired ? mDesired->min : 1;
}

short QSHoop::MaxDesired() const
{
    return mDesired ? mDesired->max : -1;
}

void QSHoop::Enable()
{
    if (mDesired)
        mDesired->on = 1;
}

void QSHoop::SetDesiredParameters(bool on, quint16 offset, short min, short max)
{
    if (!mDesired)
        return;
    mDesired->on = on ? 1 : 0;
    mDesired->sample = offset;
    mDesired->min = min;
    mDesired->max = max;
}

void QSHoop::SetDesiredParameters(quint16 offset, short min, short max)
{
    if (mDesired)
        SetDesiredParameters(mDesired->on != 0, offset, min, max);
}

void QSHoop::HandlePropertyChange()
{
    if (!HasRecords())
        return;
    const bool current = mCurrent->on != 0;
    const bool desired = mDesired->on != 0;
    // When the two records disagree the state stays as it is, so a hoop under construction keeps
    // waiting.
    if (current && desired)
        mUiState = Active;
    else if (!current && !desired && mUiState == Active)
        // Taken off elsewhere (another view of the channel, another
        // program): nothing is left to show or test.
        mUiState = Disabled;
}

bool QSHoop::Update() const
{
    if (!HasRecords())
        return false;
    return mCurrent->on != mDesired->on || mCurrent->sample != mDesired->sample || mCurrent->min != mDesired->min ||
           mCurrent->max != mDesired->max;
}

bool QSHoop::BoundsEvent(const VexaSegment* spike) const
{
    // The order of these checks matters: a hoop without records fails even for a null spike, which
    // otherwise passes.
    if (!HasRecords())
        return false;
    if (!spike)
        return true;
    if (mDesired->on == 0 && mUiState != UnderConstruction)
        return true;
    // A hoop past the spike's samples tests nothing there: it fails.
    const int offset = mDesired->sample;
    if (offset >= spike->SampleCount())
        return false;
    const short s = spike->samples[offset];
    // With a window of -50 to 80, a sample of 80 passes and 81 fails.
    return mDesired->min <= s && s <= mDesired->max;
}
