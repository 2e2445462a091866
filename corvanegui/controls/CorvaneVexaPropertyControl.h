// Base of every control bound to one instrument property (GUID processor <<
// 24 | module << 16 | property id). It keeps a private copy of the
// property's config packet and the change count at which it was taken;
// Update() re-copies the packet when the cache's change counter has moved,
// and the concrete control redraws from the copy. A user edit writes the
// requested value into the copy and sends the copy as a config request; the
// display follows the cache again when the instrument's acknowledgement
// moves the counter. A user's request never acknowledged leaves the old
// value in the cache; once the wait for it is over, the copy is taken from
// the cache again, so the control shows what the instrument holds.
#pragma once

#include "CorvaneControl.h"
#include "VexaPacket.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QtGlobal>

class QTimer;

class CorvaneVexaPropertyControl : public CorvaneControl
{
    Q_OBJECT
public:
    static constexpr int PacketBufferBytes = 1024;
    // Copies refused while the counter is odd or moves are retried this
    // often, this far apart.
    static constexpr int CopyTries = 10;
    static constexpr int CopyRetryMsec = 20;
    // Bit of the property header's flags word set while the instrument does
    // not use the property.
    static constexpr quint16 InactiveFlag = 0x0004;
    // How long a user's request waits for the instrument's answer, and how
    // often the cache is looked at meanwhile.
    static constexpr int AnswerWaitMsec = 3000;
    static constexpr int AnswerPollMsec = 10;

    // Throws CorvaneException when the property does not exist or cannot be
    // copied out of shared memory.
    CorvaneVexaPropertyControl(VexaCache* cache, quint32 propGUID, QWidget* parent,
                               QMap<QString, QVariant> settings);
    ~CorvaneVexaPropertyControl() override;

    quint32 PropGUID() const { return mPropGUID; }
    quint32 LastChangeCount() const { return mLastChangeCount; }
    // A user's request has been sent and the instrument has not answered.
    bool AwaitingAnswer() const { return mAwaiting; }
    bool IsReady() const { return mReady; }
    // The packet copy (the property header at byte 12, the value from 16).
    const VexaConfigPacket* Packet() const { return reinterpret_cast<const VexaConfigPacket*>(mPkt); }
    // The property part of the copy: the property header, then the value.
    const quint8* Property() const { return mPkt + kVexaPropertyOffset; }
    int PacketBytes() const { return mPkt[0] * kVexaWordBytes; }
    quint16 PropertyFlags() const { return Packet()->property.flags; }
    bool IsInactive() const { return (PropertyFlags() & InactiveFlag) != 0; }

    using CorvaneWidget::Update;

signals:
    void PropertyChanged(quint32 propGUID, CorvaneVexaPropertyControl* pCtrl);
    // A user's request has its answer (taken, or refused with the value held
    // before), or none came in time (answered false): the copy then holds
    // the cache's packet again and is shown.
    void RequestEnded(CorvaneVexaPropertyControl* pCtrl, bool answered, bool taken);

public slots:
    // Copies the packet when the change counter moved, or always when
    // forced; true when a new copy was taken (and shown, once ready).
    bool Update(bool force) override;
    virtual void HandlePropertyChanged() = 0;

protected:
    // Copies a property's whole packet into buf (PacketBufferBytes) under
    // the change-counter rule, retrying while the counter is odd or moves.
    // With giveUpWhenAbsent, a property that does not exist (or has no
    // packet) fails at once instead of costing every retry.
    bool CopyPropPkt(quint32 guid, quint8* buf, bool giveUpWhenAbsent) const;
    // Sends the packet copy as a config request with its header cleared.
    bool SendRequest() const;
    // Sends the copy as a request the user made and watches for the
    // instrument's answer: the next move of the change counter calls
    // RequestAnswered, with taken false when the instrument answered with
    // the value it held before (a refusal); none within AnswerWaitMsec
    // takes the copy from the cache again (forced Update) and calls
    // RequestUnanswered; both emit RequestEnded. The answer is looked for
    // on a timer of its own and at each Update, without taking the copy:
    // the owner's next Update still redraws.
    bool SendUserRequest();
    virtual void RequestAnswered(bool taken) { Q_UNUSED(taken); }
    virtual void RequestUnanswered() {}
    // The value bytes of the copy.
    quint8* ValueBytes() { return mPkt + kVexaValueOffset; }
    const quint8* ValueBytes() const { return mPkt + kVexaValueOffset; }

    QTimer* mTimer;
    quint32 mPropGUID;
    alignas(4) quint8 mPkt[PacketBufferBytes];
    quint32 mLastChangeCount = 0;
    bool mReady = false;

private:
    // The answer to the request in flight, when it has come.
    void CheckAnswer();

    bool mAwaiting = false;
    quint32 mAwaitFromCount = 0;
    QByteArray mHeldValue;  // the cache's value bytes when the request left
    QElapsedTimer mAwaitClock;
    QTimer* mAnswerTimer = nullptr;
};
