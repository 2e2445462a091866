// The player against the simulated processor: opxsim on the small model
// and the cache server host as child processes, this process attached as
// the stimulation program is. What the instrument did is read from
// opxsim's request log (which datagram each request came in) and its
// stimulation log (decoded words, triggers, cycles, ends, the enable
// switch).
#include "LiveNetwork.h"
#include "PlayerSignals.h"
#include "StimLog.h"
#include "StimTestSupport.h"

#include "StimPatternBank.h"
#include "StimPlayer.h"
#include "StimScore.h"
#include "VexaGlobals.h"

#include <QElapsedTimer>
#include <QtEndian>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <memory>

using namespace StimTest;
using StimLog::Entries;
using StimLog::Field;

namespace {

// Pins of the small model's front end (module 1, port A, slot 1): stim[0]...
constexpr unsigned int kA = Chan(0, 0, 1);
constexpr unsigned int kB = Chan(0, 0, 2);
constexpr unsigned int kC = Chan(0, 0, 3);
constexpr unsigned int kD = Chan(0, 0, 4);
constexpr unsigned int kNoFrontEnd = Chan(1, 0, 1);

QByteArray Words(int commandWords, quint32 word0)
{
    QByteArray b(4 * (commandWords + 1), '\0');
    qToLittleEndian<quint32>(word0, b.data());
    for (int k = 1; k <= commandWords; ++k)
        qToLittleEndian<quint32>(0x001E0000u, b.data() + 4 * k);  // 30 ticks, no current
    return b;
}

class PlayerSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitAppGlobals(5, 0);
        std::string why;
        ASSERT_TRUE(mNet.Start(QStringLiteral("small"), &why)) << why;
        mBank = std::make_unique<StimPatternBank>(mNet.client.get(), mSteps);
        mScore = std::make_unique<StimScore>(mNet.client.get(), mSteps);
        mPlayer = std::make_unique<StimPlayer>(mNet.client.get());
    }
    void TearDown() override
    {
        mPlayer.reset();
        mScore.reset();
        mBank.reset();
    }

    // A bank pattern of the channel; a negative count is endless.
    StimPattern** Pattern(unsigned int channel, float periodMs, float cycles)
    {
        StimPattern** h = mBank->New(channel, Stim::TypeBiPhasic, false);
        EXPECT_TRUE(h);
        if (h) {
            (*h)->SetPeriod(periodMs);
            (*h)->SetTrainLength(cycles < 0 ? FLT_MAX : cycles * periodMs);
        }
        return h;
    }
    // opxsim's logs.
    QJsonArray Stim() { return mNet.sim.LogEntries(QStringLiteral("stim")); }
    QJsonArray Requests() { return mNet.sim.LogEntries(QStringLiteral("requests")); }
    // The stimulation log's next sequence number.
    quint64 StimEnd() { return mNet.sim.NextLogEntry(QStringLiteral("stim")); }
    // Reads the stimulation log on from nextSeq and moves it past what was
    // read: a poll that fetches a long train's every cycle each time holds up
    // the event loop for seconds under sanitizers, and with it the player's
    // timer that sends the next block.
    QJsonArray StimFrom(quint64* nextSeq)
    {
        const QJsonArray entries = mNet.sim.LogEntries(QStringLiteral("stim"), *nextSeq);
        if (!entries.isEmpty())
            *nextSeq = quint64(entries.last().toObject().value("seq").toDouble()) + 1;
        return entries;
    }
    // The values "Stim Enable" took, in order.
    QList<int> EnableValues() { return StimLog::EnableValues(Stim()); }
    // Change requests of module m, as "id@datagram".
    QStringList Changes(quint8 module)
    {
        QStringList out;
        for (const QJsonValue& v : Requests()) {
            const QJsonObject o = v.toObject();
            if (o.value("kind").toString() == "change" && o.value("mod").toInt() == module)
                out << QStringLiteral("%1@%2").arg(o.value("id").toInt()).arg(o.value("datagram").toInt());
        }
        return out;
    }
    // The channel played between atLeast and atMost cycles, one after the
    // other without a gap, cycleTicks apart.
    void ExpectBackToBack(const QJsonArray& log, int channel, int cycleTicks, int atLeast, int atMost)
    {
        const QList<QJsonObject> cycles = Entries(log, "cycle", channel);
        ASSERT_GE(cycles.size(), atLeast) << "channel " << channel;
        ASSERT_LE(cycles.size(), atMost) << "channel " << channel;
        for (int i = 1; i < cycles.size(); ++i)
            ASSERT_EQ(cycles[i].value("tick").toDouble() - cycles[i - 1].value("tick").toDouble(), cycleTicks)
                << "channel " << channel << " cycle " << i;
    }
    int Id(quint8 module, const char* name) const { return int(mNet.Guid(module, name) & 0xFFFF); }

    // "Stim Enable" set by another program, as the kill switch sets it.
    bool SwitchStimulation(bool on) { return SetSwitch("stimEnable", on); }
    // A switch of module 0 ("stimEnable", "stimTrigger") asked for as
    // another program asks.
    bool SetSwitch(const char* name, bool on)
    {
        quint8 pkt[kVexaMaxPacketBytes] = {};
        if (!mNet.client->PropPkt(mNet.Guid(0, name), pkt))
            return false;
        pkt[0] = 5;
        pkt[kVexaValueOffset] = on ? 1 : 0;
        return VexaCache::SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(pkt), Vexa::AddressModeClear);
    }
    // A score of the given channel patterns (period, cycles), each channel
    // in order.
    void Score(const QList<QPair<unsigned int, QPair<float, float>>>& patterns)
    {
        for (const auto& p : patterns)
            mScore->Add(p.first, Pattern(p.first, p.second.first, p.second.second), false);
    }
    static bool Wait(const std::function<bool()>& until, int ms = 5000) { return TestUtil::WaitUntil(until, ms); }

    TestUtil::LiveNetwork mNet;
    QMap<QString, float> mSteps;
    std::unique_ptr<StimPatternBank> mBank;
    std::unique_ptr<StimScore> mScore;
    std::unique_ptr<StimPlayer> mPlayer;
};

} // namespace

TEST_F(PlayerSession, PatternPlayOnTwoChannels)
{
    PlayerSignals sig(mPlayer.get());
    QStringList errs;
    ASSERT_TRUE(mPlayer->Play(QList<StimItem>{{kA, Pattern(kA, 10, 5)}, {kB, Pattern(kB, 10, 3)}}, errs, 0))
        << errs.join('|').toStdString();
    ASSERT_TRUE(Wait([&] { return sig.Count("PatternPlayCompleted") == 1; }));

    // Enable, both word arrays in one datagram, the trigger; then both
    // stops in one datagram and enable off.
    const QString on = QString::number(Id(0, "stimEnable"));
    const QStringList m0 = Changes(0);
    const QStringList m1 = Changes(1);
    ASSERT_EQ(m0.size(), 3) << m0.join(' ').toStdString();
    ASSERT_EQ(m1.size(), 4) << m1.join(' ').toStdString();
    const auto datagram = [](const QString& c) { return c.section('@', 1).toInt(); };
    EXPECT_TRUE(m0[0].startsWith(on + "@"));
    EXPECT_EQ(datagram(m1[0]), datagram(m1[1]));
    EXPECT_LT(datagram(m0[0]), datagram(m1[0]));
    EXPECT_EQ(m0[1].section('@', 0, 0).toInt(), Id(0, "stimTrigger"));
    EXPECT_GT(datagram(m0[1]), datagram(m1[0]));
    EXPECT_EQ(datagram(m1[2]), datagram(m1[3]));
    EXPECT_GT(datagram(m1[2]), datagram(m0[1]));
    EXPECT_TRUE(m0[2].startsWith(on + "@"));

    const QJsonArray log = Stim();
    const QList<QJsonObject> requests = Entries(log, "request");
    ASSERT_EQ(requests.size(), 4);
    EXPECT_EQ(Field(requests, "channel"), (QList<int>{0, 1, 0, 1}));
    EXPECT_EQ(Field(requests, "mode"), (QList<int>{0, 0, 1, 1}));
    EXPECT_EQ(Field(requests, "cycles"), (QList<int>{5, 3, 0, 0}));
    EXPECT_EQ(requests[0].value("result").toString(), "waits for a trigger");
    const QList<QJsonObject> triggers = Entries(log, "trigger");
    ASSERT_EQ(triggers.size(), 1);
    EXPECT_EQ(triggers[0].value("started").toInt(), 2);
    // The player waits 100 ms after sending the words; on their way through
    // the server two datagrams may differ by a fraction of a ms.
    EXPECT_GE(triggers[0].value("tick").toDouble() - requests[1].value("tick").toDouble(), 3000.0 - 30.0);
    EXPECT_EQ(Field(Entries(log, "end"), "channel"), (QList<int>{1, 0}));  // 30 then 50 ms
    EXPECT_EQ(EnableValues(), (QList<int>{1, 0}));
}

TEST_F(PlayerSession, LongTrainsPlayInBlocks)
{
    PlayerSignals sig(mPlayer.get());
    QStringList errs;
    // 10,000 cycles of 0.4 ms: 4 s in blocks of 4,095.
    ASSERT_TRUE(mPlayer->Play(QList<StimItem>{{kA, Pattern(kA, 0.4f, 10000)}}, errs, 0));
    ASSERT_TRUE(Wait([&] { return sig.Count("PatternPlayCompleted") == 1; }, 15000));
    QJsonArray log = Stim();
    const QList<QJsonObject> blocks = Entries(log, "request", 0);
    ASSERT_EQ(blocks.size(), 4);  // three blocks and the stop
    EXPECT_EQ(Field(blocks, "cycles"), (QList<int>{4095, 4095, 1810, 0}));
    EXPECT_EQ(Field(blocks, "mode"), (QList<int>{0, 2, 2, 1}));
    EXPECT_EQ(blocks[1].value("result").toString(), "queued behind the current sequence");
    EXPECT_EQ(blocks[2].value("result").toString(), "queued behind the current sequence");
    // Without a gap: every cycle one cycle after the one before.
    const QList<QJsonObject> cycles = Entries(log, "cycle", 0);
    ASSERT_EQ(cycles.size(), 10000);
    const double cycleTicks = blocks[0].value("cycleTicks").toDouble();
    EXPECT_EQ(cycleTicks, 12.0);
    EXPECT_EQ(cycles.last().value("tick").toDouble() - cycles.first().value("tick").toDouble(), 9999 * cycleTicks);
    const QList<QJsonObject> ends = Entries(log, "end", 0);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends[0].value("reason").toString(), "completed");

    // An endless train goes on block after block until it is stopped. (Each
    // block is sent a block ahead from a timer on this thread; whether the
    // instrument plays them without a gap depends on how freely the test's
    // event loop runs, which a loaded machine does not promise.)
    quint64 nextSeq = StimEnd();
    ASSERT_TRUE(mPlayer->Play(QList<StimItem>{{kB, Pattern(kB, 0.4f, -1)}}, errs, 0));
    QList<QJsonObject> requests;
    ASSERT_TRUE(Wait([&] { return (requests += Entries(StimFrom(&nextSeq), "request", 1)).size() >= 3; }, 20000));
    EXPECT_TRUE(mPlayer->PatternIsPlaying());
    EXPECT_EQ(Field(requests, "cycles").mid(0, 3), (QList<int>{4095, 4095, 4095}));
    EXPECT_EQ(Field(requests, "mode").mid(0, 3), (QList<int>{0, 2, 2}));
    EXPECT_TRUE(mPlayer->StopAllStim());
    EXPECT_TRUE(Wait([&] { return mNet.sim.Run(QStringLiteral("stim 0 0")).value("playing").toInt() == 0; }));
    EXPECT_FALSE(Entries(StimFrom(&nextSeq), "end", 1).isEmpty());
}

TEST_F(PlayerSession, RawWordsInDatagramsOfAtMost1440Bytes)
{
    PlayerSignals sig(mPlayer.get());
    // 600 bytes per channel: 628-byte requests, two to a datagram.
    QMap<unsigned int, QByteArray> words;
    for (unsigned int ch : {kA, kB, kC})
        words.insert(ch, Words(149, 1));
    QStringList errs;
    ASSERT_TRUE(mPlayer->Play(words, errs, 0)) << errs.join('|').toStdString();
    ASSERT_TRUE(Wait([&] { return sig.Count("PatternPlayCompleted") == 1; }));
    // The player is done once it has sent; the instrument logs the last
    // datagram when it has read it.
    Wait([&] { return Changes(1).size() >= 6; });
    const QStringList m1 = Changes(1);
    ASSERT_EQ(m1.size(), 6) << m1.join(' ').toStdString();
    const auto datagram = [&](int i) { return m1[i].section('@', 1).toInt(); };
    EXPECT_EQ(datagram(0), datagram(1));
    EXPECT_EQ(datagram(2), datagram(1) + 1);
    EXPECT_EQ(Field(Entries(Stim(), "request"), "cycles").mid(0, 3), (QList<int>{1, 1, 1}));

    // A channel without stimulation, or 249 words, and no words are sent.
    const int before = Entries(Stim(), "request").size();
    for (const QMap<unsigned int, QByteArray>& bad :
         {QMap<unsigned int, QByteArray>{{kA, Words(1, 1)}, {kNoFrontEnd, Words(1, 1)}},
          QMap<unsigned int, QByteArray>{{kA, Words(248, 1)}}}) {
        errs.clear();
        EXPECT_FALSE(mPlayer->Play(bad, errs, 0));
        EXPECT_EQ(errs.size(), 1);
    }
    const QList<QJsonObject> after = Entries(Stim(), "request").mid(before);
    for (const QJsonObject& o : after)
        EXPECT_EQ(o.value("mode").toInt(), 1);
}

TEST_F(PlayerSession, ScoreLoopsWithSilentFillers)
{
    PlayerSignals sig(mPlayer.get());
    Score({{kA, {10, 10}}, {kB, {10, 6}}});
    QStringList errs;
    ASSERT_EQ(mPlayer->Play(mScore.get(), errs, 3, {}), 300.0f) << errs.join('|').toStdString();
    EXPECT_EQ(mPlayer->ScoreLoopCount(), 3);
    ASSERT_TRUE(Wait([&] { return sig.Count("ScorePlayCompleted") >= 1 || sig.Count("ScorePlayError"); }));
    ASSERT_EQ(sig.Count("ScorePlayError"), 0) << sig.Errors("ScorePlayError", 0).join('|').toStdString();
    EXPECT_EQ(sig.Count("ScorePlayStarted"), 1);
    EXPECT_TRUE(mPlayer->wait(2000));
    EXPECT_GE(mPlayer->ScorePlayElapsed(), 300);
    EXPECT_EQ(mPlayer->ScoreLoopIdx(), 0);  // reset by the stop

    // The stops leave before the completion is told, and reach the
    // simulator through the server a moment later.
    QJsonArray log;
    EXPECT_TRUE(Wait([&] {
        log = Stim();
        return Entries(log, "request", 0).size() >= 4 && Entries(log, "request", 1).size() >= 7;
    }));
    const QList<QJsonObject> a = Entries(log, "request", 0);
    const QList<QJsonObject> b = Entries(log, "request", 1);
    // First items with mode 3, the rest with 2, the stop with 1.
    EXPECT_EQ(Field(a, "mode"), (QList<int>{3, 2, 2, 1}));
    EXPECT_EQ(Field(b, "mode"), (QList<int>{3, 2, 2, 2, 2, 2, 1}));
    EXPECT_EQ(Field(b, "cycles"), (QList<int>{6, 4, 6, 4, 6, 4, 0}));
    // Fillers carry no current: every field but the length is 0.
    for (int i : {1, 3, 5})
        for (const QJsonValue& w : b[i].value("words").toArray())
            EXPECT_EQ(w.toObject().value("hex").toString().right(4), "0000");
    EXPECT_EQ(Entries(log, "trigger").size(), 1);
    // Every later item joined the sequence that played, and each channel
    // played its loops back to back. (The play ends by the computer's
    // clock: when the machine holds the server back, the instrument runs
    // behind and the closing stop may cut the last loop short.)
    for (const QJsonObject& r : a.mid(1, 2) + b.mid(1, 5))
        EXPECT_EQ(r.value("result").toString(), "queued behind the current sequence");
    ExpectBackToBack(log, 0, 10 * 30, 20, 30);
    ExpectBackToBack(log, 1, 10 * 30, 20, 30);
    EXPECT_EQ(Entries(log, "end", 0).size(), 1);

    // A 50 ms first pattern followed by another plays through.
    sig.Clear();
    mScore->Clear(false);
    Score({{kC, {10, 5}}, {kC, {10, 5}}});
    ASSERT_EQ(mPlayer->Play(mScore.get(), errs, 1, {}), 100.0f) << errs.join('|').toStdString();
    ASSERT_TRUE(Wait([&] { return sig.Count("ScorePlayCompleted") >= 1 || sig.Count("ScorePlayError"); }));
    EXPECT_EQ(sig.Count("ScorePlayError"), 0);
    const QList<QJsonObject> c = Entries(Stim(), "request", 2);
    EXPECT_EQ(Field(c, "mode"), (QList<int>{3, 2, 1}));
    ASSERT_EQ(c.size(), 3);
    EXPECT_EQ(c[1].value("result").toString(), "queued behind the current sequence");
    ExpectBackToBack(Stim(), 2, 10 * 30, 5, 10);
}

TEST_F(PlayerSession, ProcessorClockStandingStillEndsTheScore)
{
    PlayerSignals sig(mPlayer.get());
    Score({{kA, {10, 1000}}});
    QStringList errs;
    ASSERT_GT(mPlayer->Play(mScore.get(), errs, 1, {}), 0.0f);
    ASSERT_TRUE(Wait([&] { return sig.Count("ScorePlayStarted") == 1; }));
    mNet.sim.Run(QStringLiteral("clock pause"));
    ASSERT_TRUE(Wait([&] { return sig.Count("ScorePlayError") >= 1; }, 3000));
    mNet.sim.Run(QStringLiteral("clock resume"));
    EXPECT_EQ(sig.Errors("ScorePlayError", 0), (QStringList{QStringLiteral("The quellspan processor appears to be offline."),
                                                        QStringLiteral("All stimulation has been terminated.")}));
    EXPECT_TRUE(mPlayer->wait(2000));
    EXPECT_EQ(EnableValues(), (QList<int>{1, 0}));
}

// The instrument takes the trigger late, as when a busy machine holds it
// back on the way (here the player's trigger is lost and one comes later):
// the score plays whole from when the instrument took it, and ends only
// then. A trigger never answered does not hold the end for ever.
TEST_F(PlayerSession, AScoreTheInstrumentStartsLatePlaysWhole)
{
    PlayerSignals sig(mPlayer.get());
    Score({{kA, {10, 20}}});
    const int trigger = Id(0, "stimTrigger");
    const QString drop = QStringLiteral("change drop 0 %1").arg(trigger);
    ASSERT_TRUE(mNet.sim.Run(drop).value("ok").toBool());
    const quint64 from = StimEnd();
    QStringList errs;
    ASSERT_EQ(mPlayer->Play(mScore.get(), errs, 1, {}), 200.0f) << errs.join('|').toStdString();
    const QString sent = QStringLiteral("%1@").arg(trigger);
    ASSERT_TRUE(Wait([&] {
        const QStringList changes = Changes(0);
        return std::any_of(changes.cbegin(), changes.cend(), [&](const QString& c) { return c.startsWith(sent); });
    }));
    // Past the score's length on the computer's clock.
    ASSERT_TRUE(Wait([&] { return mPlayer->ScorePlayElapsed() > 300 || sig.Count("ScorePlayCompleted"); }));
    ASSERT_TRUE(mNet.sim.Run(QStringLiteral("change clear")).value("ok").toBool());
    ASSERT_TRUE(SetSwitch("stimTrigger", true));
    ASSERT_TRUE(Wait([&] { return sig.Count("ScorePlayCompleted") >= 1 || sig.Count("ScorePlayError"); }, 10000));
    EXPECT_EQ(sig.Count("ScorePlayError"), 0) << sig.Errors("ScorePlayError", 0).join('|').toStdString();
    QList<QJsonObject> ends;
    ASSERT_TRUE(Wait([&] { return !(ends = Entries(mNet.sim.LogEntries(QStringLiteral("stim"), from), "end", 0)).isEmpty(); }));
    EXPECT_EQ(ends.first().value("reason").toString(), "completed");
    EXPECT_EQ(Entries(mNet.sim.LogEntries(QStringLiteral("stim"), from), "cycle", 0).size(), 20);
    EXPECT_TRUE(mPlayer->wait(2000));

    sig.Clear();
    ASSERT_TRUE(mNet.sim.Run(drop).value("ok").toBool());
    ASSERT_GT(mPlayer->Play(mScore.get(), errs, 1, {}), 0.0f) << errs.join('|').toStdString();
    ASSERT_TRUE(Wait([&] { return sig.Count("ScorePlayCompleted") >= 1 || sig.Count("ScorePlayError"); }, 20000));
    EXPECT_EQ(sig.Count("ScorePlayError"), 0) << sig.Errors("ScorePlayError", 0).join('|').toStdString();
    EXPECT_TRUE(mPlayer->wait(2000));
    mNet.sim.Run(QStringLiteral("change clear"));
}

TEST_F(PlayerSession, EnableAcknowledgedAgainTerminatesTheScore)
{
    PlayerSignals sig(mPlayer.get());
    Score({{kA, {10, 1000}}});
    QStringList errs;
    ASSERT_GT(mPlayer->Play(mScore.get(), errs, 1, {}), 0.0f);
    ASSERT_TRUE(Wait([&] { return sig.Count("ScorePlayStarted") == 1; }));
    // Another program asks for "enabled" again: the answer still reports
    // it enabled, with a new time.
    ASSERT_TRUE(SwitchStimulation(true));
    ASSERT_TRUE(Wait([&] { return sig.Count("ScorePlayTerminated") == 1 && sig.Count("ScorePlayCompleted") >= 1; }));
    EXPECT_EQ(sig.Errors("ScorePlayTerminated", 0), QStringList{QStringLiteral("Stimulation is no longer enabled.")});
    EXPECT_TRUE(mPlayer->wait(2000));
    EXPECT_EQ(EnableValues(), (QList<int>{1, 1, 0}));
}

// With disable-on-stop cleared, as the pattern editor's option allows, a
// kill switch that turns stimulation off mid-score or mid-pattern leaves it
// off: no later request of the player turns it on.
TEST_F(PlayerSession, KillSwitchLeavesStimulationOff)
{
    PlayerSignals sig(mPlayer.get());
    mPlayer->SetDisableStimOnStop(false);
    Score({{kA, {10, -1}}});
    QStringList errs;
    ASSERT_GT(mPlayer->Play(mScore.get(), errs, 1, {}), 0.0f);
    ASSERT_TRUE(Wait([&] { return sig.Count("ScorePlayStarted") == 1; }));
    ASSERT_TRUE(SwitchStimulation(false));
    ASSERT_TRUE(Wait([&] { return sig.Count("ScorePlayCompleted") >= 1; }));
    EXPECT_TRUE(sig.Count("ScorePlayTerminated") == 1 || sig.Count("ScorePlayError") >= 1);
    EXPECT_TRUE(mPlayer->wait(2000));
    // The stop still asked every channel to stop.
    EXPECT_EQ(Field(Entries(Stim(), "request", 0), "mode").last(), 1);

    ASSERT_TRUE(mPlayer->Play(QList<StimItem>{{kB, Pattern(kB, 10, -1)}}, errs, 0));
    ASSERT_TRUE(SwitchStimulation(false));
    ASSERT_TRUE(Wait([&] { return sig.Count("PatternPlayError") == 1; }));
    EXPECT_EQ(sig.Errors("PatternPlayError", 0), QStringList{QStringLiteral("Stimulation is no longer enabled.")});
    EXPECT_FALSE(mPlayer->PatternIsPlaying());
    mPlayer->StopAllStim();
    TestUtil::WaitUntil([] { return false; }, 300);
    // On for each play, off by the kill switch each time, and nothing after.
    EXPECT_EQ(EnableValues(), (QList<int>{1, 0, 1, 0}));
}

// The editors change, replace and delete bank patterns while a score plays
// (the thread plays its own copies), then stop it; destroying a playing
// player returns promptly and leaves every channel stopped and stimulation
// off. Run under ThreadSanitizer too.
TEST_F(PlayerSession, EditorsWorkWhileTheScorePlays)
{
    PlayerSignals sig(mPlayer.get());
    for (unsigned int ch : {kA, kB, kC, kD})
        Score({{ch, {10, 50}}, {ch, {10, 50}}});
    QStringList errs;
    ASSERT_EQ(mPlayer->Play(mScore.get(), errs, 3, {}), 3000.0f);
    ASSERT_TRUE(Wait([&] { return sig.Count("ScorePlayStarted") == 1; }));
    QElapsedTimer editing;
    editing.start();
    int round = 0;
    while (editing.elapsed() < 600) {
        for (unsigned int ch : {kA, kB, kC, kD}) {
            for (StimPattern** h : mScore->Patterns(ch)) {
                (*h)->SetPeriod(5.0f + float(round % 5));
                (*h)->SetCycleCount(20 + round);
                mBank->Change(ch, h, Stim::TypeBiPhasic, false);
            }
        }
        if (round == 3) {
            // Out of the score first, then out of the bank.
            for (unsigned int ch : {kC, kD}) {
                StimPattern** h = mScore->Patterns(ch).last();
                mScore->Remove(ch, h, false);
                mBank->Delete(h, false);
            }
        }
        ++round;
        TestUtil::WaitUntil([] { return false; }, 20);
    }
    EXPECT_EQ(sig.Count("ScorePlayError"), 0);
    EXPECT_TRUE(mPlayer->ScoreIsPlaying());
    EXPECT_TRUE(mPlayer->StopAllStim());
    EXPECT_FALSE(mPlayer->ScoreIsPlaying());
    EXPECT_TRUE(mPlayer->wait(2000));
    ASSERT_TRUE(Wait([&] { return sig.Count("ScorePlayCompleted") >= 1; }));
    for (int ch : {0, 1, 2, 3})
        EXPECT_EQ(Field(Entries(Stim(), "request", ch), "mode").last(), 1) << ch;
    EXPECT_EQ(EnableValues().last(), 0);

    // Destroyed mid-score, with disable-on-stop cleared: still all off.
    ASSERT_GT(mPlayer->Play(mScore.get(), errs, 1, {}), 0.0f) << errs.join('|').toStdString();
    ASSERT_TRUE(Wait([&] { return sig.Count("ScorePlayStarted") == 2; }));
    mPlayer->SetDisableStimOnStop(false);
    QElapsedTimer destroying;
    destroying.start();
    mPlayer.reset();
    EXPECT_LT(destroying.elapsed(), 2000);
    const QJsonArray log = Stim();
    for (int ch : {0, 1, 2, 3})
        EXPECT_EQ(Field(Entries(log, "request", ch), "mode").last(), 1) << ch;
    EXPECT_EQ(Field(Entries(log, "request"), "mode").count(1), 8);
    EXPECT_EQ(EnableValues().last(), 0);
    EXPECT_EQ(mNet.sim.Run(QStringLiteral("stim 0 0")).value("playing").toInt(), 0);
}
