// The switch-off that does not pass the main program: its route as the
// kill switch's environment carries it, what counts as the instrument's
// answer, and a send to an "instrument" on the loopback (a socket of this
// test on a free port) whose answer comes on the port the switch binds, or
// does not come, or comes to a port someone else holds.
#include "TestUtil.h"
#include "VexaGlobals.h"
#include "VexaStimSwitch.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

constexpr quint16 kEnableId = 0x0123;

// A property packet as an instrument answers: from processor 1, module 0,
// about (1, 0, id), with the flag as its value.
QByteArray Answer(quint16 id, quint8 value, quint8 fromModule = 0, quint8 stream = 0)
{
    QByteArray a = VexaStimSwitch::Request(id, 1, value != 0);
    a[1] = 1;
    a[2] = char(fromModule);
    a[3] = char(stream);
    a[13] = 3;  // a Bool
    return a;
}

// ---------------------------------------------------------------------------
// The route

struct RouteCase
{
    const char* name;
    const char* requests;  // null: not set
    const char* answers;
    bool valid;
    quint16 answerPort;
};

class StimSwitchRoute : public ::testing::TestWithParam<RouteCase>
{
};

TEST_P(StimSwitchRoute, FromTheEnvironmentOnlyAnAddressAndPortMakeOne)
{
    const RouteCase& c = GetParam();
    QProcessEnvironment env;
    if (c.requests)
        env.insert(QLatin1String(VexaStimSwitch::EnvRequests), QLatin1String(c.requests));
    if (c.answers)
        env.insert(QLatin1String(VexaStimSwitch::EnvAnswers), QLatin1String(c.answers));
    const VexaStimSwitch::Route r = VexaStimSwitch::RouteFrom(env);
    EXPECT_EQ(r.Valid(), c.valid);
    if (c.valid) {
        EXPECT_EQ(r.requests, QHostAddress(QStringLiteral("127.0.0.1")));
        EXPECT_EQ(r.requestPort, 2047);
        EXPECT_EQ(r.answerPort, c.answerPort);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StimSwitchRoute,
    ::testing::Values(RouteCase{"Whole", "127.0.0.1:2047", "2046", true, 2046},
                      RouteCase{"NoAnswerPort", "127.0.0.1:2047", nullptr, true, 0},
                      RouteCase{"NotSet", nullptr, "2046", false, 0},
                      RouteCase{"NoPort", "127.0.0.1", "2046", false, 0},
                      RouteCase{"PortZero", "127.0.0.1:0", "2046", false, 0},
                      RouteCase{"PortTooLarge", "127.0.0.1:65536", "2046", false, 0},
                      RouteCase{"HostName", "localhost:2047", "2046", false, 0},
                      RouteCase{"IPv6", "::1:2047", "2046", false, 0}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The answer

TEST(StimSwitchAnswer, OnlyTheInstrumentsPacketOfThePropertyWithTheValueAskedFor)
{
    struct Row
    {
        const char* name;
        QByteArray datagram;
        bool off;  // the answer to "off"
    };
    const QByteArray data = Answer(kEnableId, 0, 0, 5);
    const Row rows[] = {
        {"off", Answer(kEnableId, 0), true},
        {"still on (refused)", Answer(kEnableId, 1), false},
        {"another property", Answer(kEnableId + 1, 0), false},
        {"from another module", Answer(kEnableId, 0, 2), false},
        {"a data packet", data, false},
        {"the request itself", VexaStimSwitch::Request(kEnableId, 1, false), false},
        {"behind a data packet", data + Answer(kEnableId, 0), true},
        {"cut short", Answer(kEnableId, 0).left(15), false},
        {"behind a packet of size 0", QByteArray(4, '\0') + Answer(kEnableId, 0), false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(VexaStimSwitch::HoldsAnswer(r.datagram, 1, kEnableId, false), r.off);
    }
    EXPECT_TRUE(VexaStimSwitch::HoldsAnswer(Answer(kEnableId, 1), 1, kEnableId, true));
}

// ---------------------------------------------------------------------------
// A send

class StimSwitchSend : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mInstrument.bind(QHostAddress(QHostAddress::LocalHost), 0));
        // A free port for the answers: taken and given back.
        QUdpSocket probe;
        ASSERT_TRUE(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
        mRoute.requests = QHostAddress::LocalHost;
        mRoute.requestPort = mInstrument.localPort();
        mRoute.answerPort = probe.localPort();
    }
    // The request the instrument got, and where it came from.
    QNetworkDatagram Received()
    {
        QNetworkDatagram d;
        TestUtil::WaitUntil(
            [&] {
                if (mInstrument.hasPendingDatagrams())
                    d = mInstrument.receiveDatagram();
                return d.isValid();
            },
            5000);
        return d;
    }
    void AnswerTo(quint16 port, const QByteArray& answer)
    {
        mInstrument.writeDatagram(answer, QHostAddress::LocalHost, port);
    }

    QUdpSocket mInstrument;
    VexaStimSwitch::Route mRoute;
};

TEST_F(StimSwitchSend, TheRequestGoesStraightToTheInstrumentAndItsAnswerConfirmsIt)
{
    VexaStimSwitch off(nullptr, mRoute, kEnableId);
    QSignalSpy confirmed(&off, &VexaStimSwitch::Confirmed);
    QSignalSpy notConfirmed(&off, &VexaStimSwitch::NotConfirmed);
    ASSERT_TRUE(off.Send(false));
    EXPECT_EQ(off.SentTo(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(off.SentToPort(), mRoute.requestPort);
    const QNetworkDatagram request = Received();
    ASSERT_TRUE(request.isValid());
    EXPECT_EQ(request.data(), QByteArray("\x05\0\0\0\0\0\0\0\x01\0\x23\x01\0\0\0\0\0\0\0\0", 20));
    // Data first, as the instrument streams it to the same port, then the
    // answer.
    AnswerTo(mRoute.answerPort, Answer(kEnableId, 0, 0, 5));
    AnswerTo(mRoute.answerPort, Answer(kEnableId, 0));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return confirmed.count() == 1; }, 3000));
    EXPECT_EQ(notConfirmed.count(), 0);
    EXPECT_EQ(off.State(), VexaStimSwitch::Outcome::Confirmed);
    // The port is given back at once.
    QUdpSocket after;
    EXPECT_TRUE(after.bind(QHostAddress::LocalHost, mRoute.answerPort, QAbstractSocket::DontShareAddress));
}

TEST_F(StimSwitchSend, WithoutAnAnswerItSaysSoAndLetsThePortGo)
{
    struct Row
    {
        const char* name;
        QByteArray answer;  // empty: none
    };
    const Row rows[] = {{"no answer", QByteArray()}, {"refused: still on", Answer(kEnableId, 1)}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        VexaStimSwitch off(nullptr, mRoute, kEnableId);
        QSignalSpy confirmed(&off, &VexaStimSwitch::Confirmed);
        QSignalSpy notConfirmed(&off, &VexaStimSwitch::NotConfirmed);
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(off.Send(false));
        ASSERT_TRUE(Received().isValid());
        if (!r.answer.isEmpty())
            AnswerTo(mRoute.answerPort, r.answer);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return notConfirmed.count() == 1; }, VexaStimSwitch::ConfirmMsec + 3000));
        EXPECT_GE(t.elapsed(), VexaStimSwitch::ConfirmMsec);
        EXPECT_EQ(confirmed.count(), 0);
        EXPECT_EQ(off.State(), VexaStimSwitch::Outcome::NotConfirmed);
        QUdpSocket after;
        EXPECT_TRUE(after.bind(QHostAddress::LocalHost, mRoute.answerPort, QAbstractSocket::DontShareAddress));
    }
}

// The main program holds the answer port (running, or hung): the switch
// takes nothing from it, and without a cache it cannot confirm.
TEST_F(StimSwitchSend, APortTheMainProgramHoldsIsLeftToIt)
{
    QUdpSocket mainProgram;
    ASSERT_TRUE(mainProgram.bind(QHostAddress::AnyIPv4, mRoute.answerPort,
                                 QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    VexaStimSwitch off(nullptr, mRoute, kEnableId);
    QSignalSpy notConfirmed(&off, &VexaStimSwitch::NotConfirmed);
    ASSERT_TRUE(off.Send(false));
    ASSERT_TRUE(Received().isValid());
    AnswerTo(mRoute.answerPort, Answer(kEnableId, 0));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return mainProgram.hasPendingDatagrams(); }, 3000));
    EXPECT_EQ(mainProgram.receiveDatagram().data(), Answer(kEnableId, 0));
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return notConfirmed.count() == 1; }, VexaStimSwitch::ConfirmMsec + 3000));
}

// Without a route the request goes where every request goes: the main
// program's request-forward port.
TEST_F(StimSwitchSend, WithoutARouteTheRequestGoesToTheForwardPort)
{
    QUdpSocket forward;
    if (!forward.bind(QHostAddress::LocalHost, Vexa::ReqFwdPort, QAbstractSocket::DontShareAddress))
        GTEST_SKIP() << "the request-forward port is taken (run under scripts/isolate)";
    VexaStimSwitch off(nullptr, VexaStimSwitch::Route(), kEnableId);
    ASSERT_TRUE(off.Send(true, 2));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return forward.hasPendingDatagrams(); }, 3000));
    QByteArray on = VexaStimSwitch::Request(kEnableId, 2, true);
    EXPECT_EQ(forward.receiveDatagram().data(), on);
    EXPECT_EQ(on.at(8), 2);
    EXPECT_EQ(on.at(16), 1);
}

} // namespace
