#include "CorvaneVexaPropertyControl.h"

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaProp.h"

#include <QThread>
#include <QTimer>

#include <cstring>

CorvaneVexaPropertyControl::CorvaneVexaPropertyControl(VexaCache* cache, quint32 propGUID, QWidget* parent,
                                                       QMap<QString, QVariant> settings)
    : CorvaneControl(cache, parent, settings), mTimer(new QTimer), mPropGUID(propGUID)
{
    std::memset(mPkt, 0, sizeof(mPkt));
    QStringList errors;
    if (!mCache->PropExists(propGUID))
        errors << tr("Property GUID argument is invalid");
    // Tried in every case, so a bad GUID costs the full retries too.
    if (!Update(true))
        errors << tr("Property[%1] could not be loaded from shared memory")
                      .arg(VexaProp::GuidToStr(propGUID, QStringLiteral(".")));
    if (!errors.isEmpty()) {
        delete mTimer;
        mTimer = nullptr;
        const QString text = errors.join(QStringLiteral("<br>"));
        const QString where = QStringLiteral("CorvaneVexaPropertyControl::CorvaneVexaPropertyControl(VexaCache *, "
                                             "quint32, QWidget *, QMap<QString, QVariant>)");
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, text, where, false);
        throw CorvaneException(text, where);
    }
    mReady = true;
}

CorvaneVexaPropertyControl::~CorvaneVexaPropertyControl()
{
    delete mTimer;
    delete mAnswerTimer;
}

bool CorvaneVexaPropertyControl::CopyPropPkt(quint32 guid, quint8* buf, bool giveUpWhenAbsent) const
{
    for (int tries = 1;; ++tries) {
        if (giveUpWhenAbsent && !mCache->PropExists(guid))
            return false;
        const quint32 before = mCache->PropChangeCount(guid);
        if (mCache->PropPkt(guid, buf))
            return true;
        // A refusal with the counter even and still where it was is no
        // rewrite in progress: the property has no packet to copy.
        const quint32 after = mCache->PropChangeCount(guid);
        if (giveUpWhenAbsent && !(before & 1u) && !(after & 1u) && before == after)
            return false;
        QThread::usleep(CopyRetryMsec * 1000);
        if (tries >= CopyTries)
            return false;
    }
}

bool CorvaneVexaPropertyControl::Update(bool force)
{
    if (mAwaiting)
        CheckAnswer();
    const quint32 count = mCache->PropChangeCount(mPropGUID);
    if (!force && count == mLastChangeCount)
        return false;
    // Construction keeps every try; later, a property that is gone must not
    // hold the GUI thread for the whole retry time on every tick.
    alignas(4) quint8 buf[PacketBufferBytes];
    if (!CopyPropPkt(mPropGUID, buf, mReady))
        return false;
    std::memcpy(mPkt, buf, size_t(buf[0]) * kVexaWordBytes);
    mLastChangeCount = count;
    if (mReady)
        HandlePropertyChanged();
    emit PropertyChanged(mPropGUID, this);
    return true;
}

bool CorvaneVexaPropertyControl::SendRequest() const
{
    return VexaCache::SendConfigReq(Packet(), Vexa::AddressModeClear);
}

bool CorvaneVexaPropertyControl::SendUserRequest()
{
    // What the instrument holds now: an answer with it again is a refusal.
    alignas(4) quint8 held[PacketBufferBytes];
    mAwaitFromCount = mCache->PropChangeCount(mPropGUID);
    mAwaiting = CopyPropPkt(mPropGUID, held, true);
    if (mAwaiting) {
        mHeldValue = QByteArray(reinterpret_cast<const char*>(held + kVexaValueOffset),
                                qMax(0, held[0] * kVexaWordBytes - kVexaValueOffset));
        mAwaitClock.start();
        if (!mAnswerTimer) {
            mAnswerTimer = new QTimer;
            mAnswerTimer->setInterval(AnswerPollMsec);
            connect(mAnswerTimer, &QTimer::timeout, this, &CorvaneVexaPropertyControl::CheckAnswer);
        }
        mAnswerTimer->start();
    }
    return SendRequest();
}

void CorvaneVexaPropertyControl::CheckAnswer()
{
    if (!mAwaiting)
        return;
    const quint32 count = mCache->PropChangeCount(mPropGUID);
    if (count == mAwaitFromCount || (count & 1u)) {
        if (mAwaitClock.elapsed() < AnswerWaitMsec)
            return;
        mAwaiting = false;
        mAnswerTimer->stop();
        // Given up: the copy holds what was asked, the instrument what it
        // holds, and what is shown must be what is in use.
        Update(true);
        RequestUnanswered();
        emit RequestEnded(this, false, false);
        return;
    }
    alignas(4) quint8 answer[PacketBufferBytes];
    if (!CopyPropPkt(mPropGUID, answer, true))
        return;
    mAwaiting = false;
    mAnswerTimer->stop();
    const QByteArray value(reinterpret_cast<const char*>(answer + kVexaValueOffset),
                           qMax(0, answer[0] * kVexaWordBytes - kVexaValueOffset));
    const bool taken = value != mHeldValue;
    RequestAnswered(taken);
    emit RequestEnded(this, true, taken);
}
