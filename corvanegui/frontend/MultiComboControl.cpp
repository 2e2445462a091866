/*
 * Mirrors one setting between a group of combo boxes and a group of cached properties. Update()
 * carries the properties' item to the combo boxes, while a user's choice goes out as config
 * requests. mUpdating separates the two directions, because setting an index from code emits the
 * same signal as a choice does.
 */
#include "MultiComboControl.h"

#include "FilterPackets.h"
#include "VexaCache.h"
#include "VexaPropertyRecords.h"

#include <QComboBox>

MultiComboControl::MultiComboControl(VexaCache* cache, QList<quint32> props, QStringList items,
                                     QList<QComboBox*> combos, QObject* parent)
    : QObject(parent), mCache(cache), mProps(props), mItems(items), mCombos(combos)
{
    Connect();
}

MultiComboControl::MultiComboControl(const MultiComboControl& other)
    : QObject(nullptr), mCache(other.mCache), mProps(other.mProps), mItems(other.mItems), mCombos(other.mCombos)
{
    Connect();
}

// The old combo boxes must be disconnected while mCombos still lists them, or their signals would
// keep reaching this control. The QObject parent stays as it was.
MultiComboControl& MultiComboControl::operator=(const MultiComboControl& other)
{
    if (this == &other)
        return *this;
    Disconnect();
    mCache = other.mCache;
    mProps = other.mProps;
    mItems = other.mItems;
    mCombos = other.mCombos;
    mUpdating = false;
    Connect();
    return *this;
}

MultiComboControl::~MultiComboControl() = default;

void MultiComboControl::Connect()
{
    for (QComboBox* combo : qAsConst(mCombos)) {
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &MultiComboControl::OnCurIdxChanged);
        connect(combo, &QObject::destroyed, this, &MultiComboControl::OnComboDestroyed);
    }
}

void MultiComboControl::Disconnect()
{
    for (QComboBox* combo : qAsConst(mCombos))
        disconnect(combo, nullptr, this, nullptr);
}

int MultiComboControl::CurrentItem(quint32 guid) const
{
    const VexaConfigPacket* pkt = FilterPackets::InPlace(mCache, guid, Vexa::TypeComboBox);
    return pkt ? reinterpret_cast<const VexaComboBox*>(&pkt->property)->currentItem : -1;
}

void MultiComboControl::Update()
{
    mUpdating = true;
    const int last = mItems.size() - 1;
    // With no property, or a first one of 0, the index stays one past the last item and the
    // comparison below is skipped.
    int index = mItems.size();
    if (!mProps.isEmpty() && mProps.first() != 0) {
        // A property the cache does not hold disagrees with every other.
        index = CurrentItem(mProps.first());
        if (index < 0)
            index = last;
    }
    // With 4 items, last is 3: properties at 1 and 2 start with index 1, the second differs, index
    // becomes 3 and the loop ends.
    for (int i = 1; i < mProps.size() && index < last; ++i) {
        if (CurrentItem(mProps[i]) != index)
            index = last;
    }
    for (QComboBox* combo : qAsConst(mCombos)) {
        if (!combo->hasFocus())
            combo->setCurrentIndex(index);
    }
    mUpdating = false;
}

void MultiComboControl::OnCurIdxChanged(int curr)
{
    // A cleared combo reports -1: no choice of the user's.
    if (mUpdating || curr < 0)
        return;
    if (curr >= mItems.size() - 1) {
        // The placeholder is no item: show the properties' item again.
        if (auto* combo = qobject_cast<QComboBox*>(sender()))
            combo->clearFocus();
        Update();
        return;
    }
    alignas(4) quint8 buffer[kVexaMaxPacketBytes];
    for (const quint32 guid : qAsConst(mProps)) {
        // A property without a settled packet is skipped; the others still get their request.
        if (!mCache || !mCache->SettledPropPkt(guid, buffer))
            continue;
        auto* pkt = reinterpret_cast<VexaConfigPacket*>(buffer);
        if (pkt->property.type != Vexa::TypeComboBox ||
            VexaPacketBytes(&pkt->header) < Vexa::MinPacketBytes(Vexa::TypeComboBox))
            continue;
        reinterpret_cast<VexaComboBox*>(&pkt->property)->currentItem = quint16(curr);
        VexaCache::SendConfigReq(pkt, Vexa::AddressModeClear);
    }
}

void MultiComboControl::OnComboDestroyed()
{
    // The sender is being destroyed: compare addresses only.
    QObject* gone = sender();
    // Walking backwards keeps the indexes still to be visited valid after a removal.
    for (int i = mCombos.size() - 1; i >= 0; --i) {
        if (static_cast<QObject*>(mCombos[i]) == gone)
            mCombos.removeAt(i);
    }
}
