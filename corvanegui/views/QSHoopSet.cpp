/*
 * Owns the hoops of one unit and answers for them together. Each hoop points into two record
 * arrays that belong to the caller and must outlive the set. Unit 0 is the exception: it has a
 * single hoop without records. Edits change the desired side, and Update() tells whether any hoop
 * still differs from the current side.
 */
#include "QSHoopSet.h"

#include "CorvaneException.h"
#include "QSHoop.h"
#include "VexaPropertyRecords.h"

QSHoopSet::QSHoopSet(quint16 unitId, quint16 count, VexaHoop* current, VexaHoop* desired)
    : mUnitId(unitId), mCount(count), mCurrent(current), mDesired(desired)
{
    if (unitId != 0 && (!current || !desired))
        throw CorvaneException(
            QStringLiteral("[%1] - the hoop descriptors arg is NULL")
                .arg(QStringLiteral("QSHoopSet::QSHoopSet(quint16, quint16, VexaHoop *, VexaHoop *)")),
            QString());
    InitializeHoops();
}

QSHoopSet::~QSHoopSet()
{
    qDeleteAll(mHoops);
}

bool QSHoopSet::InitializeHoops()
{
    // Rebuilding deletes the old hoops, so pointers obtained earlier from At() or EnabledAt()
    // become invalid.
    qDeleteAll(mHoops);
    mHoops.clear();
    if (mUnitId == 0) {
        auto* hoop = new QSHoop(this, nullptr, nullptr);
        // Set by hand because a hoop without a current record starts as Disabled.
        hoop->SetUiState(QSHoop::Active);
        mHoops.append(hoop);
        return true;
    }
    // Hoop i uses entry i of both arrays, so each must hold at least mCount entries.
    for (int i = 0; i < mCount; ++i)
        mHoops.append(new QSHoop(this, mCurrent + i, mDesired + i));
    return true;
}

QSHoop* QSHoopSet::At(int i) const
{
    return i >= 0 && i < mHoops.size() ? mHoops.at(i) : nullptr;
}

int QSHoopSet::EnabledCount() const
{
    int n = 0;
    for (const QSHoop* h : mHoops)
        n += h->Enabled() != 0;
    return n;
}

int QSHoopSet::InactiveCount() const
{
    int n = 0;
    for (const QSHoop* h : mHoops)
        n += h->UiState() == QSHoop::Inactive;
    return n;
}

int QSHoopSet::UnderConstructionCount() const
{
    int n = 0;
    for (const QSHoop* h : mHoops)
        n += h->UiState() == QSHoop::UnderConstruction;
    return n;
}

int QSHoopSet::NonDisabledCount() const
{
    int n = 0;
    for (const QSHoop* h : mHoops)
        n += h->UiState() != QSHoop::Disabled;
    return n;
}

QSHoop* QSHoopSet::EnabledAt(int n) const
{
    int k = 0;
    // n counts enabled hoops from 0. With the enabled words 1, 0, 1, asking for n = 1 returns the
    // third hoop. A negative n finds none.
    for (QSHoop* h : mHoops)
        if (h->Enabled() != 0 && k++ == n)
            return h;
    return nullptr;
}

QSHoop* QSHoopSet::FirstUnusedHoop() const
{
    for (QSHoop* h : mHoops)
        if (h->Enabled() == 0)
            return h;
    return nullptr;
}

bool QSHoopSet::ClearHoop(QSHoop* hoop)
{
    if (!hoop || !mHoops.contains(hoop))
        return false;
    // Only the desired record is zeroed, so Update() stays true while the current one still
    // differs.
    hoop->SetDesiredParameters(false, 0, 0, 0);
    hoop->SetUiState(QSHoop::Disabled);
    return true;
}

void QSHoopSet::ClearAllHoops()
{
    for (QSHoop* h : qAsConst(mHoops))
        ClearHoop(h);
}

bool QSHoopSet::HandlePropertyChange()
{
    for (QSHoop* h : qAsConst(mHoops))
        h->HandlePropertyChange();
    return true;
}

bool QSHoopSet::Update() const
{
    if (mUnitId == 0)
        return false;
    for (const QSHoop* h : mHoops)
        if (h->Update())
            return true;
    return false;
}

bool QSHoopSet::BoundsEvent(const VexaSegment* spike) const
{
    // A null spike is refused here, because a single hoop would let it pass.
    if (!spike)
        return false;
    // Only a unit with a hoop that constrains takes part: one cleared in
    // the edit but still on at the instrument tests nothing, and must not
    // make its unit claim every spike until the instrument follows.
    bool takesPart = false;
    for (const QSHoop* h : mHoops)
        takesPart = takesPart || h->UiState() == QSHoop::UnderConstruction ||
                    (h->UiState() == QSHoop::Active && h->EnabledDesired() != 0);
    if (!takesPart)
        return false;
    // Every hoop in use must pass; one failure rejects the spike. An active hoop switched off in
    // the desired record passes by itself and leaves the decision to the others. Unit 0 gets this
    // far, but its hoop has no records and fails, so it claims no spike.
    for (const QSHoop* h : mHoops) {
        const QSHoop::HoopUiState s = h->UiState();
        if ((s == QSHoop::UnderConstruction || s == QSHoop::Active) && !h->BoundsEvent(spike))
            return false;
    }
    return true;
}
