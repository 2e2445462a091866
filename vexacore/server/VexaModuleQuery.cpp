/*
 * Keeps copies of one module's property packets by id and decides from them when the set is
 * complete. Everything hangs on property 0, the module descriptor: until a usable one is held the
 * expected count is 0, the query cannot complete, and QueryMissingProps asks for that property
 * alone. After that, InsertProp fills the gaps, UpdateQueryStatus looks for the lowest missing id,
 * and QueryMissingProps asks again for what is absent. The output stream getters read the same
 * held packets.
 */
#include "VexaModuleQuery.h"

#include "VexaCache.h"
#include "VexaEntityManager.h"
#include "VexaException.h"
#include "VexaLogger.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace {

// The descriptor's "Total Property Count" is the u16 at packet byte 26.
constexpr int kTotalCountEnd = 28;

} // namespace

VexaModuleQuery::VexaModuleQuery(VexaCache* cache, quint8 proc, quint8 mod)
    : QObject(nullptr), mCache(cache), mProc(proc), mMod(mod)
{
    if (!cache) {
        const QString msg = QStringLiteral("VexaCache was NULL");
        const QString place = QStringLiteral("VexaModuleQuery::VexaModuleQuery(VexaCache *, quint8, quint8)");
        VexaCache::RLog(VexaLogger::LOG_ERROR, msg, place);
        throw VexaException(msg, place);
    }
}

VexaModuleQuery::~VexaModuleQuery() = default;

qint64 VexaModuleQuery::Elapsed() const
{
    return mSentTime ? QDateTime::currentMSecsSinceEpoch() - mSentTime : 0;
}

quint16 VexaModuleQuery::ExpectedPropCount() const
{
    const VexaConfigPacket* md = PropPkt(0);
    // The length is tested before the count is read: a held copy is only as long as its size byte
    // says, and the u16 ends at byte 28.
    if (!md || VexaPacketBytes(&md->header) < kTotalCountEnd || md->property.type != Vexa::TypeModuleDesc)
        return 0;
    return reinterpret_cast<const VexaModuleDesc*>(&md->property)->totalPropCount;
}

QString VexaModuleQuery::UpdateQueryStatus()
{
    if (mState == StoreFailed)
        return QStringLiteral("Query encountered Shared Memory Error");
    if (mState == Complete)
        return QStringLiteral("Query Already Completed");
    const int expected = ExpectedPropCount();
    const int held = mProps.size();
    if (expected != 0 && held >= expected) {
        QList<quint16> ids = mProps.keys();
        std::sort(ids.begin(), ids.end());
        int missing = -1;
        for (int i = 0; i < expected; ++i) {
            // The keys are unique and sorted, so the first index that differs from its id is the
            // lowest missing one. With 4 expected and 0, 1, 3 and 7 held, index 2 finds 3, so
            // property 2 is missing. The count alone cannot tell, since ids beyond the expected
            // range add to it too.
            if (ids.at(i) != i) {
                missing = i;
                break;
            }
        }
        if (missing < 0) {
            mState = Complete;
            return QStringLiteral("Query Complete");
        }
        VexaCache::RLog(VexaLogger::LOG_WARNING,
                        QStringLiteral("The query for entity[%1][%2] is missing prop[%3] of [%4]expected")
                            .arg(mProc)
                            .arg(mMod)
                            .arg(missing)
                            .arg(expected),
                        QStringLiteral("QString VexaModuleQuery::UpdateQueryStatus()"));
        return QString();
    }
    return QStringLiteral("Expecting %1 properties: Received %2.").arg(expected).arg(held);
}

void VexaModuleQuery::Send(quint16 id)
{
    quint8 buf[kVexaQueryBytes];
    VexaCache::SendConfigReq(
        reinterpret_cast<const VexaConfigPacket*>(VexaEntityManager::QueryPkt(mProc, mMod, id, buf)),
        Vexa::AddressModeOperator);
}

void VexaModuleQuery::QueryMissingProps()
{
    ++mRounds;
    const int expected = ExpectedPropCount();
    if (expected == 0) {
        Send(0);
        return;
    }
    QList<quint16> missing;
    for (int id = 0; id < expected; ++id) {
        if (!mProps.contains(quint16(id)))
            missing.append(quint16(id));
    }
    // The division is whole: of 10 expected, 4 missing ask for everything, while 3 are asked for
    // one by one.
    if (missing.size() > expected / 3) {
        Send(kVexaAllPropertiesId);
        return;
    }
    for (quint16 id : qAsConst(missing))
        Send(id);
}

bool VexaModuleQuery::InsertProp(quint16 id, const VexaConfigPacket* pkt)
{
    if (!pkt)
        return false;
    const int bytes = VexaPacketBytes(&pkt->header);
    if (bytes < kVexaMinPropertyBytes)
        return false;
    // Reads as many bytes as the size byte says, so the caller must pass a packet that is really
    // that long. Replacing an id frees its old copy, and pointers got from PropPkt or Prop for
    // that id end with it.
    mProps.insert(id, QByteArray(reinterpret_cast<const char*>(pkt), bytes));
    return true;
}

const VexaConfigPacket* VexaModuleQuery::PropPkt(quint16 id) const
{
    auto it = mProps.constFind(id);
    if (it == mProps.constEnd())
        return nullptr;
    return reinterpret_cast<const VexaConfigPacket*>(it->constData());
}

const VexaPropertyHeader* VexaModuleQuery::Prop(quint16 id) const
{
    const VexaConfigPacket* pkt = PropPkt(id);
    return pkt ? &pkt->property : nullptr;
}

const VexaPropertyBlockDesc* VexaModuleQuery::OutputStreamPropBlockDesc() const
{
    const VexaConfigPacket* md = PropPkt(0);
    if (!md || VexaPacketBytes(&md->header) < kTotalCountEnd || md->property.type != Vexa::TypeModuleDesc)
        return nullptr;
    const unsigned int blocks = reinterpret_cast<const VexaModuleDesc*>(&md->property)->blockCount;
    // A block descriptor that is not held, or is too short, is skipped rather than ending the
    // search, so before the query is complete the answer can be null or a later block than the
    // first.
    for (unsigned int id = 1; id <= blocks && id < 0xFFFFu; ++id) {
        const VexaConfigPacket* pkt = PropPkt(quint16(id));
        if (!pkt || VexaPacketBytes(&pkt->header) < Vexa::MinPacketBytes(Vexa::TypePropertyBlockDesc) ||
            pkt->property.type != Vexa::TypePropertyBlockDesc)
            continue;
        const auto* block = reinterpret_cast<const VexaPropertyBlockDesc*>(&pkt->property);
        if (block->propType == Vexa::TypeOutputStreamDesc)
            return block;
    }
    return nullptr;
}

quint8 VexaModuleQuery::OutputSreamCount() const
{
    const VexaPropertyBlockDesc* block = OutputStreamPropBlockDesc();
    return block ? quint8(block->propCount) : 0;
}

quint16 VexaModuleQuery::PropIDFirstOutputStreamDesc() const
{
    const VexaPropertyBlockDesc* block = OutputStreamPropBlockDesc();
    // 0 cannot be mistaken for a stream descriptor, because property 0 is the module descriptor.
    return block ? block->firstProp : 0;
}
