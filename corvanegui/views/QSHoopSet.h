// The hoops of one sorted unit of a spike channel, and where the overlay
// last drew the unit's three buttons. A spike belongs to the unit when it
// passes every hoop in use; a unit with no hoop in use claims nothing.
// Unit 0 is the unclassified set: one hoop without records, which never
// passes, so the set never claims a spike.
//
// Owns its hoops; the records belong to the overlay's packet copies, which
// outlive the set. GUI thread only.
#pragma once

#include "TRect.h"

#include <QList>
#include <QtGlobal>

class QSHoop;
struct VexaHoop;
struct VexaSegment;

class QSHoopSet
{
public:
    // A unit other than 0 needs both record arrays (`count` records each):
    // CorvaneException otherwise.
    QSHoopSet(quint16 unitId, quint16 count, VexaHoop* current, VexaHoop* desired);
    virtual ~QSHoopSet();

    bool InitializeHoops();

    unsigned char UnitID() const { return quint8(mUnitId); }
    quint16 MaxCount() const { return mCount; }
    // Null outside 0 .. hoops - 1.
    QSHoop* At(int i) const;
    const QList<QSHoop*>& Hoops() const { return mHoops; }

    // Hoops whose current record is enabled.
    int EnabledCount() const;
    int InactiveCount() const;
    int UnderConstructionCount() const;
    int NonDisabledCount() const;
    // The n-th (from 0) of the hoops whose current record is enabled.
    QSHoop* EnabledAt(int n) const;
    // The first hoop whose current record is off.
    QSHoop* FirstUnusedHoop() const;

    // A hoop of this set: desired record zero, not in use; true. False for
    // any other hoop, which stays as it is.
    bool ClearHoop(QSHoop* hoop);
    void ClearAllHoops();

    bool HandlePropertyChange();
    // Some hoop waits to be sent or acknowledged; false for unit 0.
    bool Update() const;
    // Whether the unit claims the spike.
    bool BoundsEvent(const VexaSegment* spike) const;

    bool Visible() const { return mVisible; }
    void SetVisible(bool visible) { mVisible = visible; }

    // Button regions in view pixels (y upward), as last drawn.
    void SetAddHoopButtonRegion(const TRect& r) { mAddRegion = r; }
    void SetClearButtonRegion(const TRect& r) { mClearRegion = r; }
    void SetHideButtonRegion(const TRect& r) { mHideRegion = r; }
    const TRect& AddHoopButtonRegion() const { return mAddRegion; }
    const TRect& ClearButtonRegion() const { return mClearRegion; }
    const TRect& HideButtonRegion() const { return mHideRegion; }

private:
    quint16 mUnitId;
    quint16 mCount;
    VexaHoop* mCurrent;
    VexaHoop* mDesired;
    QList<QSHoop*> mHoops;
    bool mVisible = true;
    TRect mAddRegion;
    TRect mClearRegion;
    TRect mHideRegion;
};
