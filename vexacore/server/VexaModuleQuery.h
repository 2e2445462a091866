// The properties of one module that discovery is collecting: a copy of every
// property packet that arrived for the module, the count the module
// descriptor promises, and the queries that ask the instrument again for
// what is still missing. When the module is complete the cache server builds
// its catalog from the packets held here (VexaServer::UploadModule).
//
// Owned and driven by VexaEntityManager on the thread that runs the server's
// Update; nothing here is shared with another thread.
#pragma once

#include "VexaPropertyRecords.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

class VexaCache;

class VexaModuleQuery : public QObject
{
    Q_OBJECT
public:
    enum QueryState : quint32
    {
        Collecting = 2,
        Complete = 4,
        StoreFailed = 6  // the server could not store the module
    };

    // Throws VexaException for a null cache.
    VexaModuleQuery(VexaCache* cache, quint8 proc, quint8 mod);
    ~VexaModuleQuery() override;

    quint8 Proc() const { return mProc; }
    quint8 Module() const { return mMod; }
    quint32 State() const { return mState; }
    void SetState(quint32 state) { mState = state; }
    // Milliseconds since the epoch of the last query sent; 0: never.
    qint64 SentTime() const { return mSentTime; }
    void SetSentTime(qint64 msecSinceEpoch) { mSentTime = msecSinceEpoch; }
    // 0 when never sent, else milliseconds since the last query.
    qint64 Elapsed() const;
    // Times the missing properties were asked for again.
    int Rounds() const { return mRounds; }

    // A status text; completes the query when every expected id is held.
    QString UpdateQueryStatus();
    // The module descriptor's "Total Property Count"; 0 without a usable
    // descriptor (property 0 missing, too short, or of another type).
    quint16 ExpectedPropCount() const;
    // Asks for the descriptor when there is none yet, for all properties
    // when more than a third are missing, else for each missing one.
    void QueryMissingProps();

    bool HasProp(quint16 id) const { return mProps.contains(id); }
    int HeldCount() const { return mProps.size(); }
    // Holds a copy of the packet under id (a packet held under id before is
    // replaced). A packet shorter than a property packet (16 bytes) is
    // refused: false.
    bool InsertProp(quint16 id, const VexaConfigPacket* pkt);
    bool InsertProp(quint16 id, VexaConfigPacket* pkt)
    {
        return InsertProp(id, static_cast<const VexaConfigPacket*>(pkt));
    }
    // The held packet (as long as its size byte says), or null.
    const VexaConfigPacket* PropPkt(quint16 id) const;
    // Its property header (packet byte 12), or null.
    const VexaPropertyHeader* Prop(quint16 id) const;

    // Output streams: the property count of the module's block of output
    // stream descriptors (the first block descriptor of item type 18 among
    // properties 1 to "Block Count", as every reader of the catalog finds
    // it), as an 8-bit value; 0 without such a block.
    quint8 OutputSreamCount() const;
    const VexaPropertyBlockDesc* OutputStreamPropBlockDesc() const;
    quint16 PropIDFirstOutputStreamDesc() const;

private:
    void Send(quint16 id);

    VexaCache* mCache;
    quint8 mProc;
    quint8 mMod;
    qint64 mSentTime = 0;
    quint32 mState = Collecting;
    int mRounds = 0;
    QHash<quint16, QByteArray> mProps;
};
