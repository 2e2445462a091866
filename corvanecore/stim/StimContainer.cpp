/*
 * Keeps pattern handles in ordered lists per channel and deletes those it owns once no channel
 * lists them. The Remove calls first take a handle out of mPatterns and then let ReleaseIfOwned
 * search the channels again, so an owned handle shared by two channels survives the first removal.
 * An emptied list is erased at once, which lets Contains and Channels answer from the map's keys
 * alone. Step and exhaust settings go from a front end's serial to its address and on to the
 * patterns of its channels, and new default patterns take their limits from the cache.
 */
#include "StimContainer.h"

#include "RizavPattern.h"
#include "StimPattern.h"
#include "VexaCache.h"
#include "VexaLogger.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The engine's tick and the two further time values of every pattern it
// makes (µs): one 30 kHz tick and a 32nd of one.
constexpr float kTickUsec = 33.333332f;
constexpr float kTimeB = 33.333332f;
constexpr float kTimeC = 1.0417f;
// Charge-balance mode of a new pattern: equal charge, ratio 1.
constexpr int kDefaultBalanceMode = 1;
// The cache's answer for a channel without a stimulation property.
constexpr quint32 kNoStimProperty = 0xFFFFFFFFu;

// Clears the pin byte, so channels of one front end compare equal: 0x03010205 and 0x03010207 both
// become 0x03010200.
constexpr quint32 kFrontEndMask = 0xFFFFFF00u;

// A part matches anywhere inside the serial, so a listed string need not be the whole serial. An
// empty serial matches none of the listed parts.
bool MatchesAny(const QString& serial, const QStringList& parts)
{
    for (const QString& part : parts)
        if (serial.contains(part, Qt::CaseSensitive))
            return true;
    return false;
}

} // namespace

const QStringList StimContainer::HardwareStepParts = {
    QStringLiteral("K70116"), QStringLiteral("K70122"), QStringLiteral("K70119"), QStringLiteral("K70125"),
    QStringLiteral("K70149"), QStringLiteral("K70152"), QStringLiteral("K70146"), QStringLiteral("K70179"),
    QStringLiteral("K70167"), QStringLiteral("K70170"), QStringLiteral("K70143")};
const QStringList StimContainer::ExhaustParts = {QStringLiteral("K70179"), QStringLiteral("K70146")};

// The step-size map is held by reference and must outlive the container.
StimContainer::StimContainer(VexaCache* cache, QMap<QString, float>& stepSizes, QObject* parent,
                             QMap<QString, QVariant> options)
    : CorvaneObject(cache, parent, options), mStepSizes(stepSizes)
{
}

StimContainer::~StimContainer()
{
    DropAll();
}

// ---------------------------------------------------------------------------
// Membership

bool StimContainer::Add(unsigned int channel, StimPattern** handle, bool notify)
{
    // A handle is refused only when this channel already holds it; the same handle may sit on
    // several channels. Adding does not put it into mOwned.
    if (Contains(channel, handle))
        return false;
    AppendNew(channel, handle);
    if (notify)
        emit Modified();
    return true;
}

void StimContainer::AppendNew(unsigned int channel, StimPattern** handle)
{
    // A label already recorded is kept, so adding to a channel that was emptied handle by handle
    // does not ask the cache again.
    if (!mLabels.contains(channel))
        mLabels.insert(channel, mCache->ChannelPhysLabel(channel));
    mPatterns[channel].append(handle);
}

bool StimContainer::AppendHandle(unsigned int channel, StimPattern** handle)
{
    // Indexing creates a missing list, but the append below then fills it, so no empty list is
    // left behind.
    QList<StimPattern**>& list = mPatterns[channel];
    if (list.contains(handle))
        return false;
    list.append(handle);
    return true;
}

bool StimContainer::Remove(unsigned int channel, bool notify)
{
    mLabels.remove(channel);
    // The list leaves the map before the release, since ReleaseIfOwned deletes only what no
    // channel holds any longer.
    const QList<StimPattern**> removed = mPatterns.take(channel);
    ReleaseAll(removed);
    if (removed.isEmpty())
        return false;
    if (notify)
        emit Modified();
    return true;
}

bool StimContainer::Remove(StimPattern** handle, bool notify)
{
    bool removed = false;
    for (auto it = mPatterns.begin(); it != mPatterns.end();) {
        // Add and AppendHandle refuse a duplicate within a channel, so one removal per list is
        // enough.
        removed |= it->removeOne(handle);
        it = it->isEmpty() ? mPatterns.erase(it) : std::next(it);
    }
    if (!removed)
        return false;
    ReleaseIfOwned(handle);
    if (notify)
        emit Modified();
    return true;
}

bool StimContainer::Remove(unsigned int channel, StimPattern** handle, bool notify)
{
    // The key is tested first because operator[] on a missing channel would insert an empty list
    // and make Contains(channel) true.
    if (!mPatterns.contains(channel) || !mPatterns[channel].contains(handle))
        return false;
    TakeFromChannel(channel, handle);
    ReleaseIfOwned(handle);
    if (notify)
        emit Modified();
    return true;
}

void StimContainer::Clear(bool notify)
{
    DropAll();
    if (notify)
        emit Modified();
}

// Only unlinks the handle; deleting an owned one is left to the caller, which must release it
// afterwards.
void StimContainer::TakeFromChannel(unsigned int channel, StimPattern** handle)
{
    auto it = mPatterns.find(channel);
    if (it == mPatterns.end())
        return;
    it->removeOne(handle);
    if (it->isEmpty())
        mPatterns.erase(it);
}

// Every record of the handle goes before the two deletes, and the pattern goes before the cell
// that points to it. An entry left in mReadIndexes could compare equal to a later handle allocated
// at the same address.
void StimContainer::DestroyHandle(StimPattern** handle)
{
    if (!handle)
        return;
    for (auto it = mPatterns.begin(); it != mPatterns.end();) {
        it->removeOne(handle);
        it = it->isEmpty() ? mPatterns.erase(it) : std::next(it);
    }
    mOwned.remove(handle);
    for (auto& read : mReadIndexes)
        read.erase(std::remove_if(read.begin(), read.end(), [handle](const auto& entry) { return entry.first == handle; }),
                   read.end());
    delete *handle;
    delete handle;
}

void StimContainer::ReleaseIfOwned(StimPattern** handle)
{
    // Handles that a caller added are not in mOwned and so are not deleted here, even when no
    // channel is left.
    if (mOwned.contains(handle) && Channel(handle) == 0)
        DestroyHandle(handle);
}

void StimContainer::ReleaseAll(const QList<StimPattern**>& handles)
{
    for (StimPattern** handle : handles)
        ReleaseIfOwned(handle);
}

// Unlike DropAll, this also deletes held handles that the container does not own, so whoever added
// them must not use them afterwards.
void StimContainer::DestroyAll()
{
    // Each handle once, whatever holds it: one pass, not a search per
    // handle (a bank of many patterns is cleared at every load).
    QSet<StimPattern**> doomed = mOwned;
    for (const QList<StimPattern**>& list : qAsConst(mPatterns))
        for (StimPattern** handle : list)
            if (handle)
                doomed.insert(handle);
    mLabels.clear();
    mPatterns.clear();
    mReadIndexes.clear();
    mOwned.clear();
    for (StimPattern** handle : qAsConst(doomed)) {
        delete *handle;
        delete handle;
    }
}

void StimContainer::DropAll()
{
    mLabels.clear();
    mPatterns.clear();
    mReadIndexes.clear();
    // The loop runs over a copy, because DestroyHandle removes each handle from mOwned as it goes.
    const QSet<StimPattern**> owned = mOwned;
    for (StimPattern** handle : owned)
        DestroyHandle(handle);
}

// ---------------------------------------------------------------------------
// Queries

bool StimContainer::Contains(unsigned int channel) const
{
    return mPatterns.contains(channel);
}

bool StimContainer::Contains(StimItem item) const
{
    return Contains(item.channel, item.pattern);
}

bool StimContainer::Contains(unsigned int channel, StimPattern** handle) const
{
    // For an unknown channel value() yields an empty list without inserting one, so the const
    // queries leave the map unchanged.
    return mPatterns.value(channel).contains(handle);
}

unsigned int StimContainer::Channel(StimPattern** handle) const
{
    if (!handle)
        return 0;
    // Channels are scanned in ascending order, so a handle held by several of them answers with
    // the lowest.
    for (auto it = mPatterns.cbegin(); it != mPatterns.cend(); ++it)
        if (it->contains(handle))
            return it.key();
    return 0;
}

QList<unsigned int> StimContainer::Channels() const
{
    return mPatterns.keys();
}

// A handle held by two channels appears twice here, and PatternCount() counts it twice as well.
QList<StimPattern**> StimContainer::Patterns() const
{
    QList<StimPattern**> all;
    for (const QList<StimPattern**>& list : mPatterns)
        all += list;
    return all;
}

QList<StimPattern**> StimContainer::Patterns(unsigned int channel) const
{
    return mPatterns.value(channel);
}

int StimContainer::PatternCount() const
{
    int n = 0;
    for (const QList<StimPattern**>& list : mPatterns)
        n += list.size();
    return n;
}

int StimContainer::PatternCount(unsigned int channel) const
{
    return mPatterns.value(channel).size();
}

int StimContainer::PatternIdx(unsigned int channel, StimPattern** handle) const
{
    // The result is -1 when the channel does not hold the handle.
    return mPatterns.value(channel).indexOf(handle);
}

QList<StimItem> StimContainer::Items() const
{
    QList<StimItem> items;
    for (auto it = mPatterns.cbegin(); it != mPatterns.cend(); ++it)
        for (StimPattern** handle : *it)
            items.append(StimItem(it.key(), handle));
    return items;
}

QList<StimItem> StimContainer::Items(unsigned int channel) const
{
    QList<StimItem> items;
    for (StimPattern** handle : mPatterns.value(channel))
        items.append(StimItem(channel, handle));
    return items;
}

// ---------------------------------------------------------------------------
// Change tracking

unsigned int StimContainer::ChangeCount()
{
    // Only the sum is compared. With counters 3 and 5 it is 8; dropping the second pattern makes
    // it 3 and emits Modified(), just as an edit would. A handle on two channels adds its counter
    // twice.
    unsigned int sum = 0;
    for (const QList<StimPattern**>& list : qAsConst(mPatterns))
        for (StimPattern** handle : list)
            if (handle && *handle)
                sum += (*handle)->ChangeCount();
    if (sum != mLastChangeSum) {
        // The sum is stored before the signal, so a slot that calls ChangeCount again with the
        // same sum does not emit a second time.
        mLastChangeSum = sum;
        emit Modified();
    }
    return sum;
}

// ---------------------------------------------------------------------------
// Front ends

float StimContainer::StepSize(QString serial) const
{
    // A front end on the hardware list never falls back to the shared map, even when the map has a
    // value for its serial.
    if (MatchesAny(serial, HardwareStepParts))
        return mCache->FrontEndStimStep(serial);
    return mStepSizes.value(serial, 0.0f);
}

float StimContainer::StepSize(unsigned int channel) const
{
    return StepSize(mCache->FrontEndAddrToSerial(channel & kFrontEndMask));
}

void StimContainer::SetStepSize(QString serial, float step, bool notify)
{
    // An infinite step would clamp every amplitude to the largest current,
    // a NaN one erase them: only a finite step above 0 reaches the patterns.
    if (!(step > 0.0f) || !std::isfinite(step)) {
        VexaLogger::LogWarning(QStringLiteral("Stim step [%1] refused for front end [%2]: not a finite step above 0")
                                   .arg(double(step))
                                   .arg(serial),
                               QStringLiteral("void StimContainer::SetStepSize(QString, float, bool)"));
        return;
    }
    // An address of 0 is treated as no such front end, so the shared map gets no entry for that
    // serial.
    const quint32 frontEnd = mCache->FrontEndAddrFromSerial(serial, 0);
    if (frontEnd == 0 || mStepSizes.value(serial, 0.0f) == step)
        return;
    mStepSizes.insert(serial, step);
    for (auto it = mPatterns.cbegin(); it != mPatterns.cend(); ++it) {
        if ((it.key() & kFrontEndMask) != frontEnd)
            continue;
        for (StimPattern** handle : *it)
            if (handle && *handle)
                (*handle)->SetAmpStepSize(step, true);
    }
    if (notify)
        emit StimStepChanged();
}

float StimContainer::ExhaustResistance(QString serial) const
{
    return MatchesAny(serial, ExhaustParts) ? mCache->FrontEndExhaust(serial) : 0.0f;
}

float StimContainer::ExhaustResistance(unsigned int channel) const
{
    return ExhaustResistance(mCache->FrontEndAddrToSerial(channel & kFrontEndMask));
}

// The value is handed to the patterns held now and not stored in the container, so a pattern added
// later does not get it from this call. The negated test also turns NaN away. With notify, the
// signal goes out even when no pattern sits on the front end.
void StimContainer::SetExhaustValue(QString serial, float ohms, bool notify)
{
    if (!(ohms > 0.0f))
        return;
    const quint32 frontEnd = mCache->FrontEndAddrFromSerial(serial, 0);
    if (frontEnd == 0)
        return;
    for (auto it = mPatterns.cbegin(); it != mPatterns.cend(); ++it) {
        if ((it.key() & kFrontEndMask) != frontEnd)
            continue;
        for (StimPattern** handle : *it)
            if (handle && *handle)
                (*handle)->SetExhaustResistance(ohms);
    }
    if (notify)
        emit StimExhaustResistanceChanged();
}

// ---------------------------------------------------------------------------
// Patterns the engine makes

int StimContainer::CommandCapacity(const VexaCache* cache, unsigned int channel)
{
    const quint32 words = cache->ChannelStimCmd32Max(channel);
    // This test must come before the clamp, which would turn the no-property answer into a
    // capacity of 2147483647.
    if (words == kNoStimProperty)
        return 0;
    // The clamp keeps a large count from becoming a negative int: 0x80000000 words come back as
    // 2147483647.
    return int(std::min<quint32>(words, quint32(INT_MAX)));
}

RizavPattern* StimContainer::NewDefaultPattern(const VexaCache* cache, unsigned int channel, float step)
{
    ChannelFacts facts(cache, channel);
    return DefaultPatternFor(facts, step);
}

// The caller must take ownership of the pattern returned. The step test comes first, so an
// unusable step costs no cache read, and its negated form rejects NaN as well as 0 and below.
RizavPattern* StimContainer::DefaultPatternFor(ChannelFacts& facts, float step)
{
    if (!(step > 0.0f))
        return nullptr;
    const int capacity = facts.Capacity();
    if (capacity < 1)
        return nullptr;
    return new RizavPattern(capacity, kTickUsec, kTimeB, kTimeC, step, kDefaultBalanceMode, facts.AmpMax());
}

// The serial is read once and then served from the optional, so a later change in the cache is not
// seen through this object. The reference returned is valid only as long as the object lives.
const QString& StimContainer::ChannelFacts::Serial()
{
    if (!mSerial)
        mSerial = mCache->FrontEndAddrToSerial(mChannel & kFrontEndMask);
    return *mSerial;
}

int StimContainer::ChannelFacts::Capacity()
{
    // The optional tells "not read yet" from a capacity of 0, so a channel without capacity is not
    // looked up again for each line.
    if (!mCapacity)
        mCapacity = CommandCapacity(mCache, mChannel);
    return *mCapacity;
}

float StimContainer::ChannelFacts::AmpMax()
{
    if (!mAmpMax)
        mAmpMax = mCache->ChannelStimAmpMax(mChannel);
    return *mAmpMax;
}
