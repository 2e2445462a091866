// The sending side of the player: command words of patterns and raw words
// as word-array requests batched into datagrams, the trigger, timed pattern
// play, and the continuation of trains longer than one block.
#include "StimPlayer.h"

#include "StimPattern.h"
#include "StimTypes.h"
#include "VexaCache.h"
#include "VexaHardwareAddress.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// Words of one pattern, word 0 included, as the player copies them.
constexpr int kWordBuffer = 256;
constexpr int kFirstLongTrain = ContinuedItemPlay::BlockCycles + 1;

constexpr quint8 kWordArrayType = 24;
constexpr quint16 kWordArrayFlags = 0x0101;

QString Address(unsigned int channel)
{
    return VexaHardwareAddress::ToString(channel, true);
}

// Marks a pattern-mode call for its length.
class PatternCall
{
public:
    PatternCall(std::atomic<bool>& flag, bool on) : mFlag(flag), mWas(flag.load())
    {
        if (on)
            mFlag.store(true);
    }
    ~PatternCall() { mFlag.store(mWas); }
    PatternCall(const PatternCall&) = delete;
    PatternCall& operator=(const PatternCall&) = delete;

private:
    std::atomic<bool>& mFlag;
    bool mWas;
};

// Words as they travel: 32-bit little-endian.
QByteArray WordBytes(const uint32_t* words, int n)
{
    QByteArray bytes(n * 4, '\0');
    for (int k = 0; k < n; ++k)
        qToLittleEndian<quint32>(words[k], bytes.data() + 4 * k);
    return bytes;
}

} // namespace

// ---------------------------------------------------------------------------
// Command words

float StimPlayer::MaxDuration(QList<StimItem> items) const
{
    float longest = 0.0f;
    for (const StimItem& item : items)
        if (item.pattern && *item.pattern)
            longest = std::max(longest, (*item.pattern)->TrainLength());
    return longest;
}

int StimPlayer::MaxCycles(QList<StimItem> items) const
{
    int most = 0;
    for (const StimItem& item : items)
        if (item.pattern && *item.pattern)
            most = std::max(most, (*item.pattern)->CycleCount());
    return most;
}

float StimPlayer::MaxDuration(QMap<unsigned int, QByteArray> words) const
{
    float longest = 0.0f;
    for (auto it = words.cbegin(); it != words.cend(); ++it) {
        const quint32 guid = mCache->ChannelStimPropGUID(it.key());
        const QByteArray& b = it.value();
        if (!guid || !mCache->PropExists(guid) || b.isEmpty() || b.size() % 4)
            continue;
        const auto* w = reinterpret_cast<const uchar*>(b.constData());
        const quint32 word0 = qFromLittleEndian<quint32>(w);
        quint32 phases = 0;
        for (int k = 1; k < b.size() / 4; ++k)
            phases += qFromLittleEndian<quint32>(w + 4 * k) >> 16;
        const quint32 cycleLength = std::max((word0 >> 12) & 0xFFFFu, phases);
        longest = std::max(longest, float(cycleLength * (word0 & 0xFFFu)) / 30.0f);
    }
    return longest;
}

QMap<unsigned int, QByteArray> StimPlayer::WordArrays(QList<StimItem> items, QStringList& errs)
{
    QMap<unsigned int, QByteArray> words;
    uint32_t buffer[kWordBuffer];
    for (const StimItem& item : items) {
        if (words.contains(item.channel) || !item.pattern || !*item.pattern)
            continue;
        StimPattern* p = *item.pattern;
        if (!p->Update()) {
            errs << QStringLiteral("Could not update cmds for channel [%1]").arg(Address(item.channel));
            continue;
        }
        const int n = p->WordArray(buffer);
        if (n < 0) {
            errs << QStringLiteral("No cmds for channel [%1]").arg(Address(item.channel));
            continue;
        }
        words.insert(item.channel, WordBytes(buffer, n));
    }
    return words;
}

// ---------------------------------------------------------------------------
// Starting and ending a pattern play

bool StimPlayer::RefusePatternDuringScore(QStringList& errs) const
{
    // A pattern play shares the buffer, the trains and the channels with
    // the score loop: never beside it.
    if (mScoreState.load() == ScoreIdle && !mBusy.load())
        return false;
    errs << QStringLiteral("The StimPlayer is currently playing other patterns");
    return true;
}

bool StimPlayer::StartPatternMode(const QList<unsigned int>& channels)
{
    if (!SetGlobalStimEnable(true)) {
        Notify(&StimPlayer::ScorePlayError, {EnableFailureText()});
        StopAllStim();
        return false;
    }
    DropContinuedTrains();
    mTrainCopies.Clear();
    ResetClockSlip();
    // Channels of an earlier play that was not stopped may still play: the
    // next stop addresses them too.
    for (unsigned int channel : channels)
        if (!mChannelsInPlay.contains(channel))
            mChannelsInPlay << channel;
    TakeEnableSnapshot();
    return true;
}

void StimPlayer::BeginPatternTiming(float durationMs)
{
    mPatternPlaying.store(true);
    Notify(&StimPlayer::PatternPlayStarted);
    mPatternDuration = durationMs;
    mPatternStart = NowMs();
    mPatternTimer.start(PatternTimerMs);
}

void StimPlayer::EndPatternPlay()
{
    mPatternTimer.stop();
    mPatternPlaying.store(false);
    DropContinuedTrains();
    mEnableSnapshot.store(0);
    mPatternStart = 0;
    mPatternDuration = 0.0f;
}

void StimPlayer::FailPlay(const QStringList& errs)
{
    // A stop from elsewhere interrupted the score's send: that stop reports.
    if (errs.isEmpty() && OnPlayerThread() && !ScoreRunning())
        return;
    StopAllStim();
    Notify(&StimPlayer::PatternPlayError, errs);
    Notify(&StimPlayer::ScorePlayError, errs);
}

// ---------------------------------------------------------------------------
// Pattern play

bool StimPlayer::Play(QList<StimItem> items, QStringList& errs, int mode)
{
    QMap<StimItem, long long> now;
    for (const StimItem& item : items)
        now.insert(item, -1);
    return Play(now, errs, mode);
}

bool StimPlayer::Play(QMap<StimItem, long long> items, QStringList& errs, int mode)
{
    const bool score = ScoreMode();
    if (!score && RefusePatternDuringScore(errs))
        return false;
    const PatternCall call(mPatternCall, !score);
    const QList<StimItem> keys = items.keys();
    QList<long long> starts = items.values();
    std::sort(starts.begin(), starts.end());
    const QMap<unsigned int, QByteArray> words = WordArrays(keys, errs);
    // A play refused before anything is sent switches nothing on.
    if (!score && !errs.isEmpty()) {
        FailPlay(errs);
        return false;
    }
    if (!score && !StartPatternMode(words.keys()))
        return false;
    if (errs.isEmpty() && PlayRaw(words, errs, mode)) {
        const qint64 now = NowMs();
        if (score) {
            if (!mStartedSignalSent) {
                Notify(&StimPlayer::ScorePlayStarted);
                mStartedSignalSent = true;
            }
            const qint64 t = now - mPlayStart.load() + mClockSlip.CorrectionMs();
            const qint64 limit = (starts.isEmpty() ? 0 : starts.first()) + CutoffMarginMs + TriggerDelayMs;
            if (t > limit)
                errs << QStringLiteral("Player failed to send pattern before cutoff time: time was [%1 sec] - "
                                       "cutoff was [%2 sec]")
                            .arg(double(t) / 1000.0, 0, 'f', 3)
                            .arg(double(limit) / 1000.0, 0, 'f', 3);
        }
        if (errs.isEmpty() && MaxCycles(keys) >= kFirstLongTrain)
            AddContinuedTrains(keys, items, now, errs);
        if (errs.isEmpty()) {
            if (!score)
                BeginPatternTiming(MaxDuration(keys));
            return true;
        }
    }
    FailPlay(errs);
    return false;
}

void StimPlayer::AddContinuedTrains(const QList<StimItem>& keys, const QMap<StimItem, long long>& items, qint64 now,
                                    QStringList& errs)
{
    const bool score = ScoreMode();
    for (const StimItem& item : keys) {
        const StimPattern* p = item.pattern ? *item.pattern : nullptr;
        if (!p || p->CycleCount() < kFirstLongTrain)
            continue;
        qint64 start = items.value(item, 0);
        if (score)
            start += mPlayStart.load();
        else if (start < 0)
            start = now;
        // The score's items are the player's own copies already; a pattern
        // play's are the editor's, which it may change or delete meanwhile.
        StimPattern** handle = item.pattern;
        if (!score) {
            StimPattern* copy = p->Clone();
            if (!copy) {
                errs << QStringLiteral("Could not update cmds for channel [%1]").arg(Address(item.channel));
                return;
            }
            handle = mTrainCopies.Adopt(copy);
        }
        mContinued.append(ContinuedItemPlay(StimItem(item.channel, handle), ContinuedItemPlay::BlockCycles, start));
    }
    if (!score && !mContinued.isEmpty() && !mContinueTimer.isActive())
        mContinueTimer.start(ContinueTimerMs);
}

bool StimPlayer::Play(QMap<unsigned int, QByteArray> words, QStringList& errs, int mode)
{
    if (RefusePatternDuringScore(errs))
        return false;
    const PatternCall call(mPatternCall, true);
    // Words no channel can take are refused before anything is switched on.
    if (CheckWords(words, errs) < 0) {
        FailPlay(errs);
        return false;
    }
    if (!StartPatternMode(words.keys()))
        return false;
    if (!PlayRaw(words, errs, mode)) {
        FailPlay(errs);
        return false;
    }
    BeginPatternTiming(MaxDuration(words));
    return true;
}

void StimPlayer::UpdatePatternPlay()
{
    if (!mPatternPlaying.load())
        return;
    const qint64 now = NowMs();
    mClockSlip.Add(mCache->ProcClock(1), now);
    if (EnableChanged()) {
        Notify(&StimPlayer::PatternPlayError, {QStringLiteral("Stimulation is no longer enabled.")});
        StopAllStim();
        return;
    }
    if (mPatternDuration == float(Stim::Continuous)
        || float(now + mClockSlip.CorrectionMs() - mPatternStart) <= mPatternDuration) {
        mPatternTimer.start(PatternTimerMs);
        return;
    }
    HandlePatternPlayCompleted();
}

void StimPlayer::HandlePatternPlayCompleted()
{
    EndPatternPlay();
    StopAllStim();
}

bool StimPlayer::CancelPatternPlay(QStringList errs)
{
    EndPatternPlay();
    StopAllStim();
    Notify(&StimPlayer::PatternPlayError, errs);
    return StopAllStim();
}

// ---------------------------------------------------------------------------
// Raw play

bool StimPlayer::PlayRaw(QMap<unsigned int, QByteArray> words, QStringList& errs, int mode)
{
    // Only the first send of a play is triggered; a later score item joins
    // what plays.
    return SendRaw(words, errs, quint32(mode), !ScoreMode() || mPlayStart.load() == 0);
}

int StimPlayer::CheckWords(const QMap<unsigned int, QByteArray>& words, QStringList& errs) const
{
    bool ok = true;
    int datagrams = 0;
    int offset = 0;
    for (auto it = words.cbegin(); it != words.cend(); ++it) {
        const quint32 guid = mCache->ChannelStimPropGUID(it.key());
        if (!guid || !mCache->PropExists(guid)) {
            errs << QStringLiteral("Invalid stim channel [%1]").arg(Address(it.key()));
            ok = false;
            continue;
        }
        // Longer words would not fit one request's size byte.
        const int n = it.value().size();
        if (n < 1 || n % 4 || n > StimPattern::MaxRequestWords * 4) {
            errs << QStringLiteral("Invalid command words for channel [%1]").arg(Address(it.key()));
            ok = false;
            continue;
        }
        const int size = n + RequestHeaderBytes;
        if (size > int(sizeof mPacketBuf) - offset) {
            ++datagrams;
            offset = 0;
        }
        offset += size;
    }
    if (offset)
        ++datagrams;
    return ok ? datagrams : -1;
}

void StimPlayer::WriteRequestHeader(quint8* r, quint32 guid, int wordBytes)
{
    std::memset(r, 0, RequestHeaderBytes);
    r[0] = quint8(wordBytes / kVexaWordBytes + RequestHeaderBytes / kVexaWordBytes);
    r[8] = quint8(guid >> 24);
    r[9] = quint8(guid >> 16);
    qToLittleEndian<quint16>(quint16(guid), r + 10);
    r[12] = kVexaVendor;
    r[13] = kWordArrayType;
    qToLittleEndian<quint16>(kWordArrayFlags, r + 14);
    qToLittleEndian<quint16>(quint16(wordBytes / 2), r + 18);
}

int StimPlayer::WriteRequest(int at, unsigned int channel, const QByteArray& bytes, quint32 mode)
{
    quint8* r = mPacketBuf + at;
    const int n = bytes.size();
    WriteRequestHeader(r, mCache->ChannelStimPropGUID(channel), n);
    std::memcpy(r + RequestHeaderBytes, bytes.constData(), size_t(n));
    if (n >= 8) {
        // A channel's first words in a score start with the trigger.
        quint32 playMode = mode & ModeMask;
        if (ScoreMode() && !mStartedChannels.contains(channel)) {
            mStartedChannels << channel;
            playMode = ModeScoreFirst;
        }
        quint8* w0 = r + RequestHeaderBytes;
        qToLittleEndian<quint32>((qFromLittleEndian<quint32>(w0) & ~ModeMask) | playMode, w0);
    }
    return at + RequestHeaderBytes + n;
}

bool StimPlayer::SendRaw(const QMap<unsigned int, QByteArray>& words, QStringList& errs, quint32 mode, bool trigger)
{
    const int datagrams = CheckWords(words, errs);
    if (datagrams < 0)
        return false;
    int sent = 0;
    int used = 0;
    bool ok = true;
    const auto flush = [&] {
        if (!ok || !used)
            return;
        if (VexaCache::SendConfigReqs(mPacketBuf, used, Vexa::AddressModeAsIs)) {
            ++sent;
        } else {
            errs << QStringLiteral("Failed to send UDP pkt[%1] of[%2]").arg(sent + 1).arg(datagrams);
            ok = false;
        }
        used = 0;
    };
    for (auto it = words.cbegin(); it != words.cend() && ok; ++it) {
        if (used + RequestHeaderBytes + it.value().size() > int(sizeof mPacketBuf))
            flush();
        if (ok)
            used = WriteRequest(used, it.key(), it.value(), mode);
    }
    flush();
    if (!ok) {
        errs << QStringLiteral("Only sent [%1] of [%2] UDP pkts").arg(sent).arg(datagrams);
        StopAllStim();
        return false;
    }
    if (datagrams == 0 || !trigger)
        return true;
    if (!WaitTriggerDelay())
        return false;
    // Play time counts from the trigger, when stimulation starts.
    mPlayStart.store(NowMs());
    SendGlobalStimTrigger();
    return true;
}

bool StimPlayer::WaitTriggerDelay()
{
    if (!OnPlayerThread()) {
        QThread::msleep(TriggerDelayMs);
        return true;
    }
    // On the player thread a stop from elsewhere ends the wait, and no
    // trigger follows.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < TriggerDelayMs) {
        if (!ScoreRunning())
            return false;
        QThread::msleep(1);
    }
    return ScoreRunning();
}

// ---------------------------------------------------------------------------
// Continued trains

void StimPlayer::UpdateContinuedPlay()
{
    const bool score = ScoreMode();
    // A timeout left over from a pattern play never touches a score's trains.
    if (!score && (mScoreState.load() != ScoreIdle || mBusy.load()))
        return;
    const qint64 t = NowMs() + mClockSlip.CorrectionMs();
    QMap<unsigned int, QByteArray> words;
    uint32_t buffer[kWordBuffer];
    for (int i = mContinued.size() - 1; i >= 0; --i) {
        ContinuedItemPlay next = mContinued[i];
        const int n = next.ContinueCmds(t, reinterpret_cast<unsigned char*>(buffer));
        if (n < 0)
            continue;
        words.insert(next.Channel(), WordBytes(buffer, n));
        if (next.RemCycles() > 0)
            mContinued[i] = next;
        else
            mContinued.removeAt(i);
    }
    if (!words.isEmpty()) {
        QStringList errs;
        SendRaw(words, errs, ModeContinue, false);
        if (!errs.isEmpty()) {
            Notify(score ? &StimPlayer::ScorePlayError : &StimPlayer::PatternPlayError, errs);
            StopAllStim();
            return;
        }
    }
    if (!score && !mContinued.isEmpty())
        mContinueTimer.start(ContinueTimerMs);
}
