// Test support of the recording panel: a cache with chosen operator and
// application ids, a saver block on the heap, a panel bound to a table of
// the test's choosing, and the request-forward port moved to a socket of the
// test's own, which records every request.
#pragma once

#include "FileSaveUI.h"
#include "FileSaver.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaGlobals.h"

#include <QByteArray>
#include <QList>
#include <QUdpSocket>

#include <vector>

// A master catalog with the operator id, and this application id.
class IdCache : public VexaCatalogFixture
{
public:
    IdCache(quint8 operatorId, quint8 appId) : VexaCatalogFixture(Opts(operatorId)) { mAppID = appId; }

private:
    static Options Opts(quint8 operatorId)
    {
        Options o;
        o.operatorId = operatorId;
        return o;
    }
};

// A saver's default block, its packets addressed to the owner's ids.
struct HeapBlock
{
    HeapBlock(quint16 trialId, VexaCache* owner)
        : bytes(size_t(FileSaver::PropBlockSize())), props(FileSaver::WriteProps(trialId, bytes.data(), owner)),
          trialId(trialId)
    {
    }
    VexaRecordingTrialDescriptor* Desc() const { return FileSaver::TrialDesc(trialId, props); }
    // A change as the owner makes it, under the block's counter.
    template <typename F>
    void Change(F write)
    {
        quint32* counter = FileSaver::CounterOf(Desc());
        __atomic_fetch_add(counter, 1u, __ATOMIC_RELEASE);
        write();
        __atomic_fetch_add(counter, 1u, __ATOMIC_RELEASE);
    }
    std::vector<quint8> bytes;
    FileSaver::PropTable props;
    quint16 trialId;
};

// The panel, bound by the test rather than through the saver catalog.
class BoundPanel : public FileSaveUI
{
public:
    explicit BoundPanel(VexaCache* cache) : FileSaveUI(cache) {}
    // The table only: no signal selection, no trigger panel, form unconnected.
    void Bind(quint16 trialId, const PropTable& props)
    {
        mTrialID = trialId;
        mPropPkts = props;
    }
    // As SetFileSaver takes a saver (selection and publish flags read).
    void Adopt(quint16 trialId, const PropTable& props) { AdoptSaver(QString(), 0, trialId, props); }
    using FileSaveUI::mHwErrors;
    using FileSaveUI::mPropPkts;
    using FileSaveUI::mPubStateProps;
    using FileSaveUI::mTrialID;
    using FileSaveUI::mLastSyncAlarmMs;
    using FileSaveUI::mMsgDialog;
    using FileSaveUI::mDigTrigUI;
    using FileSaveUI::mIsInit;
    using FileSaveUI::mShowSyncForm;
    template <typename T>
    T* Find(const char* name) const
    {
        return findChild<T*>(QString::fromLatin1(name));
    }
};

// Every datagram sent to the request-forward port while alive.
class RequestCapture
{
public:
    RequestCapture() : mOldPort(Vexa::ReqFwdPort)
    {
        mSocket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        Vexa::ReqFwdPort = mSocket.localPort();
    }
    ~RequestCapture() { Vexa::ReqFwdPort = mOldPort; }

    // The next request, or an empty array after ms.
    QByteArray Next(int ms = 2000)
    {
        TestUtil::WaitUntil([&] { return Drain(); }, ms);
        return mGot.isEmpty() ? QByteArray() : mGot.takeFirst();
    }
    // No request arrives within ms.
    bool Quiet(int ms = 150)
    {
        TestUtil::WaitUntil([] { return false; }, ms);
        Drain();
        return mGot.isEmpty();
    }

private:
    bool Drain()
    {
        while (mSocket.hasPendingDatagrams()) {
            QByteArray d(int(qMax<qint64>(mSocket.pendingDatagramSize(), 0)), '\0');
            mSocket.readDatagram(d.data(), d.size());
            mGot << d;
        }
        return !mGot.isEmpty();
    }

    quint16 mOldPort;
    QUdpSocket mSocket;
    QList<QByteArray> mGot;
};
