// One hoop of a sorted unit: a window at one sample of the spike waveform
// that a spike passes when its sample there lies between the hoop's minimum
// and maximum (in bits, ends included). The hoop is two views of one
// record of the channel's hoop-set descriptor: the current record (what
// the instrument acknowledged) and the desired record (what the user is
// editing and the overlay sends), plus the state the overlay shows it in.
//
// The records live in the overlay's two packet copies; the hoop neither
// owns nor outlives them. The unclassified set's hoop has no records and
// never passes a spike. GUI thread only.
#pragma once

#include <QtGlobal>

class QSHoopSet;
struct VexaHoop;
struct VexaSegment;

class QSHoop
{
public:
    enum HoopUiState {
        Disabled = 0,          // not in use
        Inactive = 1,          // taken for a new hoop, not placed yet
        UnderConstruction = 2, // placed, waiting for the instrument
        Active = 3
    };

    // Active when the current record is enabled, else disabled.
    QSHoop(QSHoopSet* set, VexaHoop* current, VexaHoop* desired);
    virtual ~QSHoop();

    QSHoopSet* HoopSet() const { return mSet; }
    HoopUiState UiState() const { return mUiState; }
    void SetUiState(HoopUiState state) { mUiState = state; }
    bool HasRecords() const { return mCurrent && mDesired; }

    // Fields of the current record; without one 1, 0, 1, -1.
    quint16 Enabled() const;
    quint16 Offset() const;
    short Min() const;
    short Max() const;
    // Fields of the desired record; without one the same.
    quint16 EnabledDesired() const;
    quint16 OffsetDesired() const;
    short MinDesired() const;
    short MaxDesired() const;

    // Desired enabled word = 1.
    void Enable();
    void SetDesiredParameters(bool on, quint16 offset, short min, short max);
    // Keeps the desired enabled word on (as 1) or off.
    void SetDesiredParameters(quint16 offset, short min, short max);
    // After an acknowledgement: active when both records are enabled; an
    // active hoop that both records have off is no longer in use.
    void HandlePropertyChange();
    // The desired record differs from the current one: it waits to be sent
    // or acknowledged.
    bool Update() const;
    // Whether the spike passes (the desired record decides).
    bool BoundsEvent(const VexaSegment* spike) const;

private:
    QSHoopSet* mSet;
    VexaHoop* mCurrent;
    VexaHoop* mDesired;
    HoopUiState mUiState;
};
