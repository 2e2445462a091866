// The kill switch in a user's session: opxsim, the real Corvane against it
// on the loopback, and this process attached to Corvane's shared memory as
// the stimulation program is, playing an endless score through the player.
// Haltlever, started as its own process with the "Stim Enable" id as the
// stimulation program starts it, is clicked on the X display.
//  - With the id alone (the full model): its one request goes through
//    Corvane's request forwarding to the instrument, which stops every
//    channel; the cache and the player follow.
//  - With the environment the stimulation program gives it (the stimulation
//    model): the request reaches the instrument whether Corvane runs, was
//    killed or hangs, and the switch says whether the instrument confirmed.
#include "Haltlever.h"
#include "PlayerSignals.h"
#include "StimLog.h"
#include "StimTestSupport.h"

#include "SimulatorProcess.h"
#include "StimPatternBank.h"
#include "StimPlayer.h"
#include "StimScore.h"
#include "TestUtil.h"
#include "VexaClient.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaStimSwitch.h"
#include "WindowDriver.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <memory>

#include <signal.h>

using namespace StimTest;
using StimLog::Entries;
using TestUtil::WaitUntil;

namespace {

const int kStartMs = 60000;  // a sanitized Corvane under load starts slowly

// Two channels on two front ends of the full model: port A slot 1 (module 1)
// and port B slot 1 (module 5).
constexpr unsigned int kA = Chan(0, 0, 1);
constexpr unsigned int kB = Chan(1, 0, 1);

QProcessEnvironment OnTheDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

class HaltleverSession : public ::testing::Test
{
protected:
    virtual QString Model() const { return QStringLiteral("full"); }
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
        InitAppGlobals(5, 0);
        ASSERT_TRUE(mSim.Start({"--model", Model(), "--mode", "localhost"})) << qPrintable(mSim.Out().All());
        // A home of its own for each run: settings, logs and the
        // single-instance lock of one test's Corvane are not the next one's.
        ASSERT_TRUE(mHome.isValid());
        QProcessEnvironment env = OnTheDisplay();
        env.insert(QStringLiteral("HOME"), mHome.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), mHome.path() + QStringLiteral("/.config"));
        mCorvane.setProcessEnvironment(env);
        mCorvane.setStandardOutputFile(QProcess::nullDevice());
        mCorvane.setStandardErrorFile(QProcess::nullDevice());
        mCorvane.start(TestUtil::AppPath(QStringLiteral("Corvane")), {"-l", "-u", "-d", "3"});
        ASSERT_TRUE(mCorvane.waitForStarted(10000));
        // Corvane records its shared-memory prefix in its settings once its
        // core has loaded them. A client loads the processors running when it
        // is made, so it is made once discovery has ended.
        QString prefix;
        ASSERT_TRUE(WaitUntil([&] { return !(prefix = ShmemPrefix()).isEmpty() || !Running(); }, kStartMs) &&
                    Running());
        ASSERT_TRUE(WaitUntil([&] { return Logs().contains(QStringLiteral("Proc[1] discovered in")) || !Running(); },
                              kStartMs) &&
                    Running())
            << qPrintable(Logs());
        ASSERT_TRUE(WaitUntil(
            [&] {
                try {
                    mClient = std::make_unique<VexaClient>(prefix, 5);
                } catch (const VexaException&) {
                    mClient.reset();
                }
                return (mClient && mClient->ProcsFullyDiscovered()) || !Running();
            },
            kStartMs));
        ASSERT_TRUE(mClient && mClient->ProcsFullyDiscovered()) << qPrintable(Logs());
        mBank = std::make_unique<StimPatternBank>(mClient.get(), mSteps);
        mScore = std::make_unique<StimScore>(mClient.get(), mSteps);
        mPlayer = std::make_unique<StimPlayer>(mClient.get());
    }
    void TearDown() override
    {
        // A Corvane stopped by a test goes on, so that it can be ended.
        if (Running())
            ::kill(pid_t(mCorvane.processId()), SIGCONT);
        mPlayer.reset();
        mScore.reset();
        mBank.reset();
        mClient.reset();
        for (QProcess* p : {&mHaltlever, &mCorvane}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    }

    bool Running() const { return mCorvane.state() == QProcess::Running; }

    // Corvane's logs so far, for a failure message.
    QString Logs() const
    {
        QString text;
        QDirIterator it(mHome.path() + QStringLiteral("/Corvane/logFiles"), {QStringLiteral("*.log")}, QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromLatin1(f.readAll().replace('\0', ' ').right(200000));
        }
        return text;
    }

    // Key_LastShmemPrefix from whichever of Corvane's settings files holds it.
    QString ShmemPrefix() const
    {
        QDirIterator it(mHome.path() + QStringLiteral("/.config"), {QStringLiteral("*.ini")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString value = QSettings(it.next(), QSettings::IniFormat).value("Key_LastShmemPrefix").toString();
            if (!value.isEmpty())
                return value;
        }
        return QString();
    }

    // opxsim's stimulation log.
    QJsonArray Stim() { return mSim.LogEntries(QStringLiteral("stim")); }
    // The values "Stim Enable" took, in order.
    QList<int> EnableValues() { return StimLog::EnableValues(Stim()); }
    // The value of "Stim Enable" as the cache holds it (-1: unreadable).
    int CachedEnable(quint32 guid) const
    {
        quint8 pkt[kVexaMaxPacketBytes] = {};
        return mClient->PropPkt(guid, pkt) ? pkt[kVexaValueOffset] : -1;
    }

    // An endless bank pattern of the channel in the score.
    void AddEndless(unsigned int channel)
    {
        StimPattern** h = mBank->New(channel, Stim::TypeBiPhasic, false);
        ASSERT_TRUE(h);
        (*h)->SetPeriod(10.0f);
        (*h)->SetTrainLength(FLT_MAX);
        ASSERT_TRUE(mScore->Add(channel, h, false));
    }

    QTemporaryDir mHome;
    TestUtil::SimulatorProcess mSim;
    QProcess mCorvane;
    QProcess mHaltlever;
    std::unique_ptr<VexaClient> mClient;
    QMap<QString, float> mSteps;
    std::unique_ptr<StimPatternBank> mBank;
    std::unique_ptr<StimScore> mScore;
    std::unique_ptr<StimPlayer> mPlayer;
};

TEST_F(HaltleverSession, TheKillSwitchStopsAnEndlessScoreThroughCorvane)
{
    // The score plays with disable-on-stop cleared, as the pattern editor's
    // option allows: only the kill switch turns stimulation off.
    PlayerSignals sig(mPlayer.get());
    mPlayer->SetDisableStimOnStop(false);
    AddEndless(kA);
    AddEndless(kB);
    QStringList errs;
    ASSERT_TRUE(sig.PlayUntilStarted([&] { return mPlayer->Play(mScore.get(), errs, 1, {}) > 0.0f; }))
        << errs.join('|').toStdString() << sig.Errors("ScorePlayError").join('|').toStdString();
    ASSERT_EQ(sig.Count("ScorePlayStarted"), 1) << sig.Errors("ScorePlayError").join('|').toStdString();
    ASSERT_TRUE(WaitUntil([&] { return mSim.Run(QStringLiteral("stim 0 0")).value("playing").toInt() == 2; }, 10000))
        << qPrintable(QJsonDocument(Stim()).toJson());
    const quint32 enable = mPlayer->GStimEnablePropGUID(1);
    ASSERT_NE(enable, 0u);
    // Switched on once; a try whose answer came after the player's looks
    // for it (a loaded machine) asks again before the score is played again.
    const QList<int> on = EnableValues();
    ASSERT_FALSE(on.isEmpty());
    ASSERT_EQ(on.count(1), on.size());
    const int failedTries = sig.Count("ScorePlayError");
    ASSERT_LE(on.size(), 1 + failedTries) << sig.Errors("ScorePlayError").join('|').toStdString();
    ASSERT_TRUE(WaitUntil([&] { return CachedEnable(enable) == 1; }, 5000));
    const quint32 enabledAt = mClient->PropTimeStamp(enable);

    // The stimulation program's way to start the switch: the id in decimal.
    mHaltlever.setProcessEnvironment(OnTheDisplay());
    mHaltlever.setStandardOutputFile(QProcess::nullDevice());
    mHaltlever.setStandardErrorFile(QProcess::nullDevice());
    mHaltlever.start(TestUtil::AppPath(QStringLiteral("Haltlever")), {QString::number(enable & 0xFFFF)});
    ASSERT_TRUE(mHaltlever.waitForStarted(10000));
    TestUtil::WindowDriver window(mHaltlever.processId());
    ASSERT_TRUE(window.Available()) << "xdotool drives the window (scripts/debian-packages.txt)";
    ASSERT_TRUE(window.Find(QStringLiteral("^Haltlever$"), 320 * 280, kStartMs));
    ASSERT_TRUE(window.Click(160, 150));

    // The instrument: stimulation off, and every channel ended at that tick.
    ASSERT_TRUE(WaitUntil([&] { return EnableValues().size() > on.size(); }, 10000));
    const QJsonArray log = Stim();
    const QList<QJsonObject> switches = Entries(log, "enable");
    ASSERT_EQ(switches.size(), on.size() + 1);
    EXPECT_EQ(switches.last().value("value").toInt(), 0);
    const double offAt = switches.last().value("tick").toDouble();
    QList<int> stopped;
    for (const QJsonObject& e : Entries(log, "end")) {
        EXPECT_EQ(e.value("reason").toString(), "stimulation disabled");
        EXPECT_EQ(e.value("tick").toDouble(), offAt);
        stopped << e.value("mod").toInt();
    }
    std::sort(stopped.begin(), stopped.end());
    EXPECT_EQ(stopped, (QList<int>{1, 5}));
    EXPECT_EQ(mSim.Run(QStringLiteral("stim 0 0")).value("playing").toInt(), 0);
    const QJsonObject stored = mSim.Run(QStringLiteral("get 0 stimEnable"));
    const QByteArray pkt = QByteArray::fromHex(stored.value("hex").toString().toLatin1());
    ASSERT_GT(pkt.size(), kVexaValueOffset) << QJsonDocument(stored).toJson().constData();
    EXPECT_EQ(pkt.at(kVexaValueOffset), 0);

    // The cache: 0, with the time of the instrument's answer.
    EXPECT_TRUE(WaitUntil([&] { return CachedEnable(enable) == 0; }, 5000));
    EXPECT_NE(mClient->PropTimeStamp(enable), enabledAt);

    // The player ends the score: terminated, or refused by its scheduling
    // pass when that sees the change first.
    ASSERT_TRUE(WaitUntil([&] { return sig.Count("ScorePlayCompleted") >= 1; }, 10000));
    if (sig.Count("ScorePlayTerminated") == 0) {
        ASSERT_GE(sig.Count("ScorePlayError"), failedTries + 1);
        EXPECT_TRUE(sig.Errors("ScorePlayError", failedTries)
                        .contains(QStringLiteral("Stimulation capabilities are not enabled.")))
            << sig.Errors("ScorePlayError", failedTries).join('|').toStdString();
    }
    EXPECT_TRUE(mPlayer->wait(2000));

    // Nothing turns it on again; the switch stays up for the next press.
    EXPECT_FALSE(WaitUntil([&] { return EnableValues().size() > on.size() + 1; }, 1000));
    EXPECT_EQ(EnableValues(), on + QList<int>{0});
    EXPECT_EQ(mHaltlever.state(), QProcess::Running);
}

// ---------------------------------------------------------------------------
// The switch whatever Corvane does

// Corvane runs, was killed, or hangs (stopped for 20 s): the press reaches
// the instrument within 2 s all the same, and the window says whether the
// instrument confirmed it.
struct CorvaneDoes
{
    const char* name;
    int signal;  // sent to Corvane before the press; 0: none
};

class HaltleverWhateverCorvaneDoes : public HaltleverSession, public ::testing::WithParamInterface<CorvaneDoes>
{
protected:
    // The stimulation model: its front end A2 (1 uA steps), pin 1.
    QString Model() const override { return QStringLiteral("stim"); }
    static constexpr unsigned int kA2 = Chan(0, 1, 1);
    static constexpr int kOffWithinMs = 2000;
    static constexpr int kHangMs = 20000;

    // The switch's trace line of the answer, read from its output.
    bool Said(const QString& text, int ms)
    {
        return WaitUntil(
            [&] {
                mOutput += mHaltlever.readAll();
                return QString::fromLocal8Bit(mOutput).contains(QStringLiteral("Haltlever: ") + text);
            },
            ms);
    }
    QByteArray mOutput;
};

TEST_P(HaltleverWhateverCorvaneDoes, APressSwitchesStimulationOffAndTheWindowSaysWhetherTheInstrumentConfirmed)
{
    const CorvaneDoes& c = GetParam();
    // Only the switch turns stimulation off: the player, whose score ends
    // when Corvane goes, leaves it on.
    PlayerSignals sig(mPlayer.get());
    mPlayer->SetDisableStimOnStop(false);
    AddEndless(kA2);
    QStringList errs;
    ASSERT_TRUE(sig.PlayUntilStarted([&] { return mPlayer->Play(mScore.get(), errs, 1, {}) > 0.0f; }))
        << errs.join('|').toStdString() << sig.Errors("ScorePlayError").join('|').toStdString();
    ASSERT_TRUE(WaitUntil([&] { return mSim.Run(QStringLiteral("stim 0 0")).value("playing").toInt() == 1; }, 10000));
    const quint32 enable = mPlayer->GStimEnablePropGUID(1);
    ASSERT_NE(enable, 0u);
    ASSERT_TRUE(WaitUntil([&] { return !EnableValues().isEmpty() && EnableValues().last() == 1; }, 10000));

    // Started as the stimulation program starts it: the id, and its way to
    // the instrument and the cache in the environment.
    mHaltlever.setProcessEnvironment(VexaStimSwitch::KillSwitchEnvironment(mClient.get(), OnTheDisplay()));
    mHaltlever.setProcessChannelMode(QProcess::MergedChannels);
    mHaltlever.start(TestUtil::AppPath(QStringLiteral("Haltlever")), {QString::number(enable & 0xFFFF)});
    ASSERT_TRUE(mHaltlever.waitForStarted(10000));
    TestUtil::WindowDriver window(mHaltlever.processId());
    ASSERT_TRUE(window.Available()) << "xdotool drives the window (scripts/debian-packages.txt)";
    ASSERT_TRUE(window.Find(QStringLiteral("^Haltlever$"), 320 * 280, kStartMs));

    const int before = EnableValues().size();
    QElapsedTimer stopped;
    if (c.signal) {
        ASSERT_EQ(::kill(pid_t(mCorvane.processId()), c.signal), 0);
        stopped.start();
        if (c.signal == SIGKILL)
            ASSERT_TRUE(mCorvane.waitForFinished(10000));
    }
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(window.Click(160, 150));
    ASSERT_TRUE(WaitUntil([&] { return EnableValues().size() > before; }, 10000))
        << "no Stim Enable request reached the instrument";
    std::printf("Stim Enable 0 at the instrument %lld ms after the press (%s)\n", since.elapsed(), c.name);
    EXPECT_LE(since.elapsed(), kOffWithinMs);
    // One press, one request, applied: every channel ended.
    EXPECT_EQ(EnableValues().mid(before), QList<int>{0});
    EXPECT_TRUE(WaitUntil([&] { return mSim.Run(QStringLiteral("stim 0 0")).value("playing").toInt() == 0; }, 5000));

    const QString confirmed = QLatin1String(Haltlever::ConfirmedText);
    if (c.signal != SIGSTOP) {
        // In Corvane's cache, or on the port it no longer holds.
        EXPECT_TRUE(Said(confirmed, 5000)) << mOutput.constData();
    } else {
        // A hung Corvane holds the answer: the window says so, and once
        // Corvane goes on the answer reaches its cache.
        EXPECT_TRUE(Said(QLatin1String(VexaStimSwitch::NotConfirmedText), VexaStimSwitch::ConfirmMsec + 5000))
            << mOutput.constData();
        EXPECT_FALSE(QString::fromLocal8Bit(mOutput).contains(confirmed));
        WaitUntil([] { return false; }, int(qMax<qint64>(0, kHangMs - stopped.elapsed())));
        ASSERT_EQ(::kill(pid_t(mCorvane.processId()), SIGCONT), 0);
        EXPECT_TRUE(Said(confirmed, 20000)) << mOutput.constData();
        EXPECT_EQ(EnableValues().mid(before), QList<int>{0});
    }
    EXPECT_EQ(mHaltlever.state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Table, HaltleverWhateverCorvaneDoes,
                         ::testing::Values(CorvaneDoes{"Runs", 0}, CorvaneDoes{"Killed", SIGKILL},
                                           CorvaneDoes{"Hangs", SIGSTOP}),
                         [](const ::testing::TestParamInfo<CorvaneDoes>& info) { return info.param.name; });

} // namespace
