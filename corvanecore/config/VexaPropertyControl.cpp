#include "VexaPropertyControl.h"

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaProp.h"

#include <QThread>
#include <QTimer>

#include <cstring>

namespace {

constexpr quint16 kFlagMutable = 0x0001;

QString GuidText(quint32 guid)
{
    return VexaProp::GuidToStr(guid, QStringLiteral("."));
}

} // namespace

VexaPropertyControl::VexaPropertyControl(quint32 guid, VexaCache* cache, QObject* parent,
                                         QMap<QString, QVariant> settings)
    : CorvaneObject(cache, parent, settings), mTimer(new QTimer)
{
    std::memset(mBuf, 0, sizeof mBuf);
    const QString error = SetProp(guid);
    if (!error.isEmpty()) {
        const QString where = QStringLiteral(
            "VexaPropertyControl::VexaPropertyControl(quint32, VexaCache *, QObject *, QMap<QString, QVariant>)");
        VexaCache::RLog(VexaLogger::LOG_ERROR, error, where);
        throw CorvaneException(error, where);
    }
    connect(mTimer.get(), &QTimer::timeout, this, QOverload<>::of(&VexaPropertyControl::Update));
    mArmed = true;
}

VexaPropertyControl::~VexaPropertyControl() = default;

QString VexaPropertyControl::SetProp(quint32 guid)
{
    if (!mCache->PropExists(guid))
        return QStringLiteral("Prop[%1] is invalid!").arg(GuidText(guid));
    mGuid = guid;
    mLastChangeCount = 0;
    if (!Update(true))
        return QStringLiteral("Prop[%1] could not be loaded from shmem").arg(GuidText(guid));
    return QString();
}

bool VexaPropertyControl::IsMutable() const
{
    return U16At(kVexaPropertyOffset + 2) & kFlagMutable;
}

void VexaPropertyControl::SetUpdateEnabled(bool enable, int periodMs)
{
    if (enable && !mTimer->isActive())
        mTimer->start(periodMs);
    else if (!enable && mTimer->isActive())
        mTimer->stop();
}

bool VexaPropertyControl::IsUpdateEnabled() const
{
    return mTimer->isActive();
}

int VexaPropertyControl::UpdatePeriod() const
{
    return mTimer->interval();
}

bool VexaPropertyControl::Update()
{
    return Update(false);
}

bool VexaPropertyControl::Update(bool force)
{
    // Read before the copy: a change landing in between leaves a count that
    // no longer matches, and the next refresh copies again.
    const quint32 count = mCache->PropChangeCount(mGuid);
    if (!force && count == mLastChangeCount)
        return false;

    alignas(4) quint8 copy[PacketBufferBytes];
    for (int tries = 1;; ++tries) {
        // A property that has gone will not come back within the retries.
        if (!mCache->PropExists(mGuid))
            return false;
        if (mCache->PropPkt(mGuid, copy))
            break;
        QThread::msleep(CopyRetryMsec);
        if (tries == CopyTries) {
            VexaCache::RLog(VexaLogger::LOG_WARNING, QStringLiteral("Error reading prop[%1]").arg(GuidText(mGuid)),
                            QStringLiteral("virtual bool VexaPropertyControl::Update(bool)"));
            return false;
        }
    }
    std::memcpy(mBuf, copy, size_t(copy[0]) * kVexaWordBytes);
    mLastChangeCount = count;
    if (mArmed)
        HandlePropertyChanged();
    emit PropertyChanged();
    return true;
}

quint16 VexaPropertyControl::U16At(int packetOffset) const
{
    if (packetOffset < 0 || packetOffset + 2 > PacketBytes())
        return 0;
    quint16 value;
    std::memcpy(&value, mBuf + packetOffset, sizeof value);
    return value;
}
