// The player's requests byte for byte, on the catalogs of the full model
// with the acknowledging instrument of tests/support on the request-forward
// port: word-array requests batched into datagrams, the trigger, the stops
// and the enable switch; refused raw words; the enable rules; continued
// trains that outlive the editor's pattern; and a score played after
// processor 1's module 0 was rebuilt.
//
// The instrument answers on the test's thread, so pattern plays (which
// block that thread while they wait for an answer) start with "Stim Enable"
// already on, and score plays wait while processing events.
#include "StimTestSupport.h"

#include "Instrument.h"
#include "PlayerSignals.h"
#include "StimPlayer.h"
#include "StimScore.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtEndian>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <memory>
#include <vector>

using namespace StimTest;

namespace {

constexpr unsigned int kA = Chan(0, 0, 1);
constexpr unsigned int kB = Chan(0, 0, 2);
constexpr unsigned int kC = Chan(0, 1, 7);
constexpr unsigned int kAnalogPin = Chan(3, 0, 3);
const QString kAddrA = QStringLiteral("1.A.1.01");

StimPattern* Train(float periodMs, float cycles)
{
    StimPattern* p = NewPattern(1.0f);
    p->SetPeriod(periodMs);
    p->SetTrainLength(cycles < 0 ? FLT_MAX : cycles * periodMs);
    return p;
}

// Packets laid end to end in a datagram, by their size bytes.
QList<QByteArray> Packets(const QByteArray& datagram)
{
    QList<QByteArray> out;
    for (int at = 0; at < datagram.size() && quint8(datagram[at]) > 0;) {
        const int n = quint8(datagram[at]) * 4;
        out << datagram.mid(at, n);
        at += n;
    }
    return out;
}

quint32 Word(const QByteArray& pkt, int i)
{
    return qFromLittleEndian<quint32>(pkt.constData() + 28 + 4 * i);
}

QByteArray Words(std::initializer_list<quint32> words)
{
    QByteArray b;
    for (quint32 w : words) {
        char le[4];
        qToLittleEndian<quint32>(w, le);
        b.append(le, 4);
    }
    return b;
}

class PlayerRequests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(mNet->LoadModel(FullModel(), &error)) << error.toStdString();
        mInstrument = std::make_unique<Instrument>(mNet.get());
        mPlayer = std::make_unique<StimPlayer>(mNet.get());
    }

    quint32 Guid(const char* name) const
    {
        return 1u << 24 | FullModel().Processor(1)->Module(0)->names.value(QLatin1String(name));
    }
    QByteArray Stored(quint32 guid) const
    {
        QByteArray pkt(kVexaMaxPacketBytes, '\0');
        if (!mNet->PropPkt(guid, reinterpret_cast<unsigned char*>(pkt.data())))
            return QByteArray();
        pkt.truncate(quint8(pkt[0]) * 4);
        return pkt;
    }
    // "Stim Enable" as the instrument reports it.
    bool SetEnable(bool on, quint32 time = 0)
    {
        QByteArray pkt = Stored(Guid("stimEnable"));
        pkt[kVexaValueOffset] = on ? 1 : 0;
        qToLittleEndian<quint32>(time, pkt.data() + 4);
        return mNet->RewriteProperty(pkt);
    }
    // The 20-byte switch request the player makes from a stored packet.
    QByteArray Switch(const char* name, quint8 value) const
    {
        QByteArray pkt = Stored(Guid(name));
        pkt[0] = 5;
        std::memset(pkt.data() + 1, 0, 7);
        pkt[kVexaValueOffset] = char(value);
        return pkt;
    }
    // A word-array request for the channel as the player builds it.
    QByteArray Request(unsigned int channel, const QByteArray& words) const
    {
        const quint32 guid = mNet->ChannelStimPropGUID(channel);
        QByteArray r(28, '\0');
        r[0] = char(words.size() / 4 + 7);
        r[8] = char(guid >> 24);
        r[9] = char(guid >> 16);
        qToLittleEndian<quint16>(quint16(guid), r.data() + 10);
        r[12] = 1;
        r[13] = 24;
        qToLittleEndian<quint16>(0x0101, r.data() + 14);
        qToLittleEndian<quint16>(quint16(words.size() / 2), r.data() + 18);
        return r + words;
    }
    // The stop request on the channel's stored packet.
    QByteArray Stop(unsigned int channel) const
    {
        QByteArray pkt = Stored(mNet->ChannelStimPropGUID(channel)).left(32);
        pkt[0] = 8;
        std::memset(pkt.data() + 1, 0, 7);
        qToLittleEndian<quint16>(2, pkt.data() + 18);
        qToLittleEndian<quint32>(0x10000000, pkt.data() + 28);
        return pkt;
    }
    // The pattern's words with play mode 0, as the editor plays them.
    static QByteArray PatternWords(StimPattern* p, quint32 mode = 0)
    {
        uint32_t w[StimPattern::MaxRequestWords];
        const int n = p->WordArray(w);
        QByteArray b;
        for (int k = 0; k < n; ++k)
            b += Words({k == 0 ? (w[0] & 0x0FFFFFFFu) | mode : w[k]});
        return b;
    }
    // Every word-array request received is a stop.
    bool OnlyStopsSent() const
    {
        for (const QByteArray& d : mInstrument->requests)
            for (const QByteArray& p : Packets(d))
                if (quint8(p[13]) == 24 && (quint8(p[0]) != 8 || Word(p, 0) != 0x10000000))
                    return false;
        return true;
    }
    // Keeps processor 1's clock moving while the test waits, as intake
    // would, so that a score sees its processor online.
    bool WaitPlaying(const std::function<bool()>& until, int ms = 3000)
    {
        return TestUtil::WaitUntil(
            [&] {
                mClock += 300;
                mNet->SetProcClock(1, mClock, QDateTime::currentMSecsSinceEpoch());
                return until();
            },
            ms);
    }

    std::unique_ptr<VexaCatalogFixture> mNet = std::make_unique<VexaCatalogFixture>();
    std::unique_ptr<Instrument> mInstrument;
    std::unique_ptr<StimPlayer> mPlayer;
    quint32 mClock = 1000;
};

} // namespace

TEST_F(PlayerRequests, PatternPlayIsLaidOutAsSpecified)
{
    ASSERT_TRUE(SetEnable(true));
    OwnedHandle a(Train(10, 2));
    OwnedHandle b(Train(10, 3));
    QSignalSpy started(mPlayer.get(), &StimPlayer::PatternPlayStarted);
    QSignalSpy completed(mPlayer.get(), &StimPlayer::PatternPlayCompleted);
    QStringList errs;
    QElapsedTimer t;
    t.start();
    // The item of the later channel first: requests go in channel order.
    ASSERT_TRUE(mPlayer->Play(QList<StimItem>{{kB, b.handle}, {kA, a.handle}}, errs, 0)) << errs.join('|').toStdString();
    EXPECT_GE(t.elapsed(), StimPlayer::TriggerDelayMs);
    EXPECT_TRUE(mPlayer->PatternIsPlaying());
    EXPECT_EQ(started.count(), 1);
    ASSERT_TRUE(mInstrument->WaitRequests(2));
    // Nothing to enable; both requests in one datagram, then the trigger.
    EXPECT_EQ(mInstrument->requests[0],
              Request(kA, PatternWords(*a.handle)) + Request(kB, PatternWords(*b.handle)));
    EXPECT_EQ(mInstrument->requests[1], Switch("stimTrigger", 1));

    // The longest train is 30 ms: the first timer check ends the play.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return completed.count() == 1; }, 2000));
    EXPECT_FALSE(mPlayer->PatternIsPlaying());
    ASSERT_TRUE(mInstrument->WaitRequests(4));
    EXPECT_EQ(mInstrument->requests[2], Stop(kA) + Stop(kB));
    EXPECT_EQ(mInstrument->requests[3], Switch("stimEnable", 0));
    EXPECT_TRUE(mInstrument->Quiet());
}

TEST_F(PlayerRequests, RawWordsShareDatagramsOfAtMost1440Bytes)
{
    ASSERT_TRUE(SetEnable(true));
    // 150 words (600 bytes) per channel: requests of 628 bytes.
    QMap<unsigned int, QByteArray> words;
    for (unsigned int ch : {kA, kB, kC}) {
        QByteArray w = Words({0x3000000Au | (ch & 0xFF) << 12});
        for (int k = 1; k < 150; ++k)
            w += Words({0x001E0000u | quint32(k)});
        words.insert(ch, w);
    }
    QStringList errs;
    ASSERT_TRUE(mPlayer->Play(words, errs, 0x20000000));
    ASSERT_TRUE(mInstrument->WaitRequests(3));
    // The play mode replaces bits 28 to 31 of word 0.
    const auto sent = [&](unsigned int ch) {
        QByteArray w = words[ch];
        qToLittleEndian<quint32>((qFromLittleEndian<quint32>(w.constData()) & 0x0FFFFFFFu) | 0x20000000u, w.data());
        return Request(ch, w);
    };
    EXPECT_EQ(mInstrument->requests[0].size(), 1256);
    EXPECT_EQ(mInstrument->requests[0], sent(kA) + sent(kB));
    EXPECT_EQ(mInstrument->requests[1], sent(kC));
    EXPECT_EQ(mInstrument->requests[2], Switch("stimTrigger", 1));
    EXPECT_FLOAT_EQ(mPlayer->MaxDuration(words), 149 * 30 * 10 / 30.0f);
    mPlayer->CancelPatternPlay({});

    // One word (no command words): word 0 goes as given.
    mInstrument->Quiet();
    ASSERT_TRUE(SetEnable(true));
    mInstrument->requests.clear();
    ASSERT_TRUE(mPlayer->Play(QMap<unsigned int, QByteArray>{{kA, Words({0x3000000A})}}, errs, 0));
    ASSERT_TRUE(mInstrument->WaitRequests(1));
    EXPECT_EQ(mInstrument->requests[0], Request(kA, Words({0x3000000A})));
    EXPECT_TRUE(errs.isEmpty());
}

namespace {

struct RefusalCase
{
    const char* name;
    unsigned int channel;
    int bytes;
    QString message;
};

class PlayerRawRefusals : public PlayerRequests, public ::testing::WithParamInterface<RefusalCase>
{
};

} // namespace

TEST_P(PlayerRawRefusals, NothingIsSent)
{
    const RefusalCase& c = GetParam();
    ASSERT_TRUE(SetEnable(true));
    QMap<unsigned int, QByteArray> words;
    words.insert(kB, Words({0x00000002, 0x001E0001}));  // a valid channel beside it
    QByteArray bad(c.bytes, '\0');
    if (c.bytes >= 4)
        bad.replace(0, 4, Words({1}));
    words.insert(c.channel, bad);
    QSignalSpy patternError(mPlayer.get(), &StimPlayer::PatternPlayError);
    QSignalSpy scoreError(mPlayer.get(), &StimPlayer::ScorePlayError);
    QStringList errs;
    EXPECT_FALSE(mPlayer->Play(words, errs, 0));
    EXPECT_EQ(errs, QStringList{c.message});
    ASSERT_EQ(patternError.count(), 1);
    EXPECT_EQ(patternError[0][0].toStringList(), errs);
    ASSERT_EQ(scoreError.count(), 1);
    EXPECT_FALSE(mPlayer->PatternIsPlaying());
    mInstrument->Quiet();
    EXPECT_TRUE(OnlyStopsSent());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlayerRawRefusals,
    ::testing::Values(
        RefusalCase{"no_stimulation_property", kAnalogPin, 8,
                    QStringLiteral("Invalid stim channel [1.D.1.03]")},
        RefusalCase{"more_than_248_words", kA, 249 * 4,
                    QStringLiteral("Invalid command words for channel [1.A.1.01]")},
        RefusalCase{"no_words", kA, 0, QStringLiteral("Invalid command words for channel [1.A.1.01]")},
        RefusalCase{"part_of_a_word", kA, 6, QStringLiteral("Invalid command words for channel [1.A.1.01]")}),
    [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

TEST_F(PlayerRequests, DurationsCyclesAndWordArrays)
{
    // 10 cycles of 160 ticks raised to the 300 of the one command word.
    EXPECT_FLOAT_EQ(mPlayer->MaxDuration(QMap<unsigned int, QByteArray>{{kA, Words({0x000A000A, 0x012C0000})}}),
                    100.0f);
    EXPECT_FLOAT_EQ(mPlayer->MaxDuration(QMap<unsigned int, QByteArray>{{kA, Words({0x000A0000, 0x012C0000})},
                                                                       {kAnalogPin, Words({0xFFF, 0xFFFF0000})}}),
                    0.0f);
    OwnedHandle first(Train(10, 5));
    OwnedHandle second(Train(20, 7));
    OwnedHandle none;
    const QList<StimItem> items{{kA, first.handle}, {kA, second.handle}, {kB, none.handle}};
    EXPECT_FLOAT_EQ(mPlayer->MaxDuration(items), 140.0f);
    EXPECT_EQ(mPlayer->MaxCycles(items), 7);
    QStringList errs;
    const QMap<unsigned int, QByteArray> w = mPlayer->WordArrays(items, errs);
    EXPECT_TRUE(errs.isEmpty());
    ASSERT_EQ(w.keys(), QList<unsigned int>{kA});
    EXPECT_EQ(w[kA], PatternWords(*first.handle));
}

TEST_F(PlayerRequests, EnableRules)
{
    QSignalSpy completed(mPlayer.get(), &StimPlayer::PatternPlayCompleted);
    QSignalSpy scoreCompleted(mPlayer.get(), &StimPlayer::ScorePlayCompleted);
    // Already what is asked for: nothing is sent.
    EXPECT_TRUE(mPlayer->SetGlobalStimEnable(false));
    ASSERT_TRUE(SetEnable(true));
    EXPECT_TRUE(mPlayer->GobalStimIsEnabled());
    EXPECT_TRUE(mPlayer->SetGlobalStimEnable(true));

    // With disable-on-stop cleared a stop leaves stimulation as it is, on
    // or off, and never asks for it to be on.
    EXPECT_TRUE(mPlayer->SetDisableStimOnStop(false));
    EXPECT_TRUE(mPlayer->SetGlobalStimEnable(false));
    EXPECT_TRUE(mPlayer->StopAllStim());
    ASSERT_TRUE(SetEnable(false));
    EXPECT_TRUE(mPlayer->SetGlobalStimEnable(false));
    EXPECT_TRUE(mPlayer->StopAllStim());
    EXPECT_TRUE(mInstrument->Quiet());
    EXPECT_EQ(completed.count(), 2);
    EXPECT_EQ(scoreCompleted.count(), 2);

    // Set again, an idle stop asks for off: no channel is addressed.
    EXPECT_FALSE(mPlayer->SetDisableStimOnStop(true));
    ASSERT_TRUE(SetEnable(true));
    mPlayer->StopAllStim();
    ASSERT_TRUE(mInstrument->WaitRequests(1));
    EXPECT_EQ(mInstrument->requests, QList<QByteArray>{Switch("stimEnable", 0)});
    EXPECT_FALSE(mPlayer->GobalStimIsEnabled());
    EXPECT_EQ(completed.count(), 3);
}

// A pattern play copies what it continues: the editor may delete its
// pattern while the train plays, and every block is still the same words.
// Blocks join the playing train; no trigger follows them.
TEST_F(PlayerRequests, ContinuedTrainOutlivesTheEditorsPattern)
{
    ASSERT_TRUE(SetEnable(true));
    auto pattern = std::make_unique<OwnedHandle>(Train(0.4f, 10000));
    const QByteArray words = PatternWords(*pattern->handle);
    ASSERT_EQ(Word(Request(kA, words), 0) & 0xFFF, 4095u);
    QStringList errs;
    ASSERT_TRUE(mPlayer->Play(QList<StimItem>{{kA, pattern->handle}}, errs, 0));
    pattern.reset();
    ASSERT_TRUE(mInstrument->WaitRequests(3, 3000));
    EXPECT_EQ(mInstrument->requests[0], Request(kA, words));
    EXPECT_EQ(mInstrument->requests[1], Switch("stimTrigger", 1));
    QByteArray next = words;
    qToLittleEndian<quint32>((Word(Request(kA, words), 0) & 0x0FFFFFFFu) | 0x20000000u, next.data());
    EXPECT_EQ(mInstrument->requests[2], Request(kA, next));
    EXPECT_TRUE(mInstrument->Quiet(200));
    EXPECT_TRUE(mPlayer->PatternIsPlaying());
    mPlayer->CancelPatternPlay({});
}

// Channels of a play that was never stopped still play: the next stop
// addresses them too.
TEST_F(PlayerRequests, StopReachesChannelsOfEveryUnstoppedPlay)
{
    ASSERT_TRUE(SetEnable(true));
    OwnedHandle a(Train(10, -1));
    OwnedHandle b(Train(10, -1));
    QStringList errs;
    ASSERT_TRUE(mPlayer->Play(QList<StimItem>{{kA, a.handle}}, errs, 0));
    ASSERT_TRUE(mPlayer->Play(QList<StimItem>{{kB, b.handle}}, errs, 0));
    mInstrument->Quiet();
    mInstrument->requests.clear();
    mPlayer->StopAllStim();
    ASSERT_TRUE(mInstrument->WaitRequests(2));
    EXPECT_EQ(mInstrument->requests[0], Stop(kA) + Stop(kB));
}

// Processor 1's module 0 goes and comes back after the player was made:
// the next play enables through the new packet, a pattern play is refused
// while the score plays, and a change of "Stim Enable" ends the score.
TEST_F(PlayerRequests, ScoreAfterModuleZeroWasRebuilt)
{
    ASSERT_TRUE(mNet->RemoveModule(1, 0));
    EXPECT_FALSE(mPlayer->GobalStimIsEnabled());
    QString error;
    ASSERT_TRUE(mNet->AddModule(1, 0, FullModel().Processor(1)->Module(0)->props, &error)) << error.toStdString();

    QMap<QString, float> steps;
    StimScore score(mNet.get(), steps);
    OwnedHandle pattern(Train(10, 500));
    score.Add(kA, pattern.handle, false);
    PlayerSignals sig(mPlayer.get());
    QStringList errs;
    const int niceBefore = TestUtil::ThreadPolicies().second;
    ASSERT_EQ(mPlayer->Play(&score, errs, 1, {}), 5000.0f) << errs.join('|').toStdString();
    ASSERT_TRUE(WaitPlaying([&] { return sig.Count("ScorePlayStarted") == 1 || sig.Count("ScorePlayError"); }));
    ASSERT_EQ(sig.Count("ScorePlayError"), 0) << sig.Errors("ScorePlayError").join('|').toStdString();
    // Linux ignores Qt's priorities: the player thread takes the weight the
    // platform permits, so that CPU hogs do not make it late.
    if (TestUtil::MayRaiseThreads().nice)
        EXPECT_LT(TestUtil::ThreadPolicies().second, std::min(niceBefore, 0));
    EXPECT_EQ(mInstrument->requests.first(), Switch("stimEnable", 1));
    EXPECT_TRUE(mPlayer->GobalStimIsEnabled());
    EXPECT_TRUE(mPlayer->ScoreIsPlaying());

    const QString refusal = QStringLiteral("The StimPlayer is currently playing other patterns");
    QStringList refused;
    EXPECT_FALSE(mPlayer->Play(QList<StimItem>{{kB, pattern.handle}}, refused, 0));
    EXPECT_FALSE(mPlayer->Play(QMap<unsigned int, QByteArray>{{kB, Words({1, 0x001E0000})}}, refused, 0));
    EXPECT_EQ(mPlayer->Play(&score, refused, 1, {}), -1.0f);
    EXPECT_EQ(refused, (QStringList{refusal, refusal, refusal}));
    EXPECT_EQ(sig.Count("PatternPlayError"), 0);
    EXPECT_TRUE(mPlayer->ScoreIsPlaying());

    ASSERT_TRUE(SetEnable(true, 99999));
    ASSERT_TRUE(WaitPlaying([&] { return sig.Count("ScorePlayTerminated") == 1 && sig.Count("ScorePlayCompleted"); }));
    EXPECT_EQ(sig.Errors("ScorePlayTerminated"), QStringList{QStringLiteral("Stimulation is no longer enabled.")});
    EXPECT_EQ(sig.Count("ScorePlayError"), 0);
    EXPECT_TRUE(mPlayer->wait(2000));
    EXPECT_FALSE(mPlayer->ScoreIsPlaying());
}
