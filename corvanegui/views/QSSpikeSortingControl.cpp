/*
 * Holds two copies of one cached config packet, the acknowledged and the desired one, and compares
 * the cache's change counter on every Update tick to notice news. Construction fills both copies.
 * After that, Update refreshes only the current one and then calls the subclass's
 * HandlePropertyChange, which decides what becomes of the desired one. Both paths copy through
 * CopyPacket.
 */
#include "QSSpikeSortingControl.h"

#include "CorvaneException.h"
#include "EventSignalView.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPacket.h"

#include <cstring>

const float QSSpikeSortingControl::SortingControlBackground[4] = {0.5f, 0.5f, 0.5f, 0.5f};
const float QSSpikeSortingControl::SortingControlLine[4] = {0.9f, 0.9f, 0.9f, 0.5f};
const float QSSpikeSortingControl::SortingControlText[4] = {0.1f, 0.1f, 0.1f, 0.7f};

QSSpikeSortingControl::QSSpikeSortingControl(VexaCache* cache, quint32 propertyGuid, EventSignalView* view,
                                             QWidget* parent, QMap<QString, QVariant> settings)
    : CorvaneControl(cache, parent, settings), mPropGUID(propertyGuid), mView(view)
{
    if (!view) {
        const QString text = tr("EventSignalView was NULL!");
        const QString where = QStringLiteral("QSSpikeSortingControl::QSSpikeSortingControl(VexaCache *, quint32, "
                                             "EventSignalView *, QWidget *, QMap<QString, QVariant>)");
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, text, where, false);
        throw CorvaneException(text, where);
    }
    // InitializeProperty calls no virtual method, because HandlePropertyChange is still pure while
    // this constructor runs.
    InitializeProperty();
    mLastViewDrawCount = mView->DrawCount();
}

QSSpikeSortingControl::~QSSpikeSortingControl() = default;

const VexaConfigPacket* QSSpikeSortingControl::PropPacket() const
{
    return reinterpret_cast<const VexaConfigPacket*>(mCurrent);
}

const VexaConfigPacket* QSSpikeSortingControl::PropPacketDesired() const
{
    return reinterpret_cast<const VexaConfigPacket*>(mDesired);
}

void QSSpikeSortingControl::CopyPacket(quint8* to, const quint8* from)
{
    // The size byte counts 4-byte words: 10 means 40 bytes copied and 984 cleared. Its largest
    // value, 255, means 1020, so the copy fits and the cleared length cannot wrap below zero.
    const size_t bytes = size_t(from[0]) * kVexaWordBytes;
    std::memmove(to, from, bytes);
    std::memset(to + bytes, 0, PacketBufferBytes - bytes);
}

bool QSSpikeSortingControl::InitializeProperty()
{
    mChangeCountSeen = mCache->PropChangeCount(mPropGUID);
    alignas(4) quint8 read[PacketBufferBytes] = {};
    if (!mCache->PropPkt(mPropGUID, read))
        return false;
    CopyPacket(mCurrent, read);
    CopyPacket(mDesired, read);
    return true;
}

bool QSSpikeSortingControl::Update(bool)
{
    // The counter is read before the packet, so a change that lands during the copy leaves a newer
    // count behind and is taken on the next tick.
    const quint32 c = mCache->PropChangeCount(mPropGUID);
    if (c == mChangeCountSeen)
        return true;
    alignas(4) quint8 read[PacketBufferBytes] = {};
    // Odd or moving while copied: the next tick tries again.
    if (!mCache->PropPkt(mPropGUID, read))
        return true;
    CopyPacket(mCurrent, read);
    HandlePropertyChange();
    // Stored last, so ChangeCountSeen() still gives the previous count while HandlePropertyChange
    // runs.
    mChangeCountSeen = c;
    return true;
}
