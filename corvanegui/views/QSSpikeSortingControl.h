// Base of the spike-sorting overlays of a spike view: the channel's sorting
// property kept in two copies, the current one (as the instrument last
// acknowledged it, taken from the cache when the property's change counter
// moves) and the desired one (what the overlay edits and sends), and the
// questions the spike view asks of an overlay: a spike's unit, a unit's
// colour and visibility, and the instrument's sorting switch.
//
// Edits never touch the current copy; it changes only when an
// acknowledgement has reached the cache. A property that cannot be read at
// construction leaves both copies empty (no units) until it can.
//
// Owned by its spike view, which deletes it; GUI thread only.
#pragma once

#include "CorvaneControl.h"
#include "VexaPacket.h"

struct VexaSegment;
class EventSignalView;

class QSSpikeSortingControl : public CorvaneControl
{
    Q_OBJECT
public:
    // Holds any config packet (at most 1020 bytes).
    static constexpr int PacketBufferBytes = 1024;
    // RGBA colours of the sorting overlays' buttons.
    static const float SortingControlBackground[4];
    static const float SortingControlLine[4];
    static const float SortingControlText[4];

    // Throws CorvaneException (logged) for a null view.
    QSSpikeSortingControl(VexaCache* cache, quint32 propertyGuid, EventSignalView* view, QWidget* parent,
                          QMap<QString, QVariant> settings);
    ~QSSpikeSortingControl() override;

    // Takes the counter, then the packet into both copies; false when the
    // packet could not be read (the copies stay as they were).
    bool InitializeProperty();

    quint32 PropGUID() const { return mPropGUID; }
    quint32 ChangeCountSeen() const { return mChangeCountSeen; }
    EventSignalView* View() const { return mView; }
    const VexaConfigPacket* PropPacket() const;
    const VexaConfigPacket* PropPacketDesired() const;
    // The current copy from its property header on.
    const quint8* PropBase() const { return mCurrent + kVexaPropertyOffset; }

    // ---- What the spike view asks ----
    // The spike's unit; may write it into the spike's unit byte.
    virtual unsigned char UnitID(VexaSegment* spike, bool force) = 0;
    // RGBA; never null.
    virtual const float* UnitColor(unsigned char unit) = 0;
    virtual bool UnitIsVisible(unsigned char unit) = 0;
    // Switches the instrument's sorting through the desired copy.
    virtual void SetSortingEnabled(bool on) = 0;
    virtual bool SortingEnabled() = 0;

    using CorvaneWidget::Update;

public slots:
    // Takes the property when its change counter moved and the copy is
    // whole; then lets the subclass decide about the desired copy. True.
    bool Update(bool force) override;
    virtual void HandlePropertyChange() = 0;

protected:
    // Copies a whole packet (its size byte x 4 bytes) over a copy and
    // clears the rest, so that nothing of a longer packet stays behind.
    static void CopyPacket(quint8* to, const quint8* from);

    quint32 mPropGUID;
    quint32 mChangeCountSeen = 0;
    EventSignalView* mView;
    alignas(4) quint8 mCurrent[PacketBufferBytes] = {};
    alignas(4) quint8 mDesired[PacketBufferBytes] = {};
    quint64 mLastViewDrawCount = 0;
};
