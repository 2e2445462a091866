// Stimulation as the simulated processor plays it, driven with nothing but
// a UDP socket: "Stim Enable", stimulation word arrays and "Stim Trigger"
// requests, the clock paused and advanced by command, and the simulator's
// stimulation log read back. Each row is a short session and the cycles
// and ends it must leave in the log, in ticks after the first trigger.
#include "SimStimulator.h"
#include "SimTestPeer.h"
#include "SimWire.h"
#include "Simulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <map>
#include <vector>

using W = SimWire;

namespace {

// One row of the session table. The expected maps are compared whole, so a channel missing from a
// row must leave nothing in the log, and empty maps demand silence.
struct StimCase
{
    const char* name;
    // The steps run in order, and only "advance" moves the paused clock; the other steps take
    // effect at the tick reached so far.
    std::vector<const char*> script;   // enable | disable | trigger | words CH W0 W1... | advance N
    // Starts come from the first word's cycle count and minimum length and from the lengths of the
    // words after it. For 0x000FA002 the last digits give 2 cycles and 0xFA a minimum of 250
    // ticks; 0x00C80000 lasts 200, so the cycles start at 0 and 250 and the channel ends at 500.
    std::map<int, std::vector<int>> cycles;   // channel -> cycle starts after the trigger
    // The end tick tells how playing stopped. With cycles of 100 ticks and a request at tick 250,
    // a stop word lets the cycle begun at 200 finish at 300, while disabling cuts it at 250.
    std::map<int, std::pair<int, const char*>> ends;   // channel -> end tick after the trigger, reason
};

// GoogleTest finds this overload by argument-dependent lookup and shows the row's name in its
// messages.
void PrintTo(const StimCase& c, std::ostream* os)
{
    *os << c.name;
}

// 0x000A000A: 10 cycles of at least 160 ticks; 0x012C0000: one word of 300 ticks.
const StimCase kCases[] = {
    {"RawWordsPlayForOneHundredMilliseconds",
     {"enable", "words 0 0x000A000A 0x012C0000", "trigger", "advance 4000"},
     {{0, {0, 300, 600, 900, 1200, 1500, 1800, 2100, 2400, 2700}}},
     {{0, {3000, "completed"}}}},
    {"TwoChannelsStartTogetherOneCycleApart",
     // Channel 1's cycle length (250) outlasts its words (200).
     {"enable", "words 0 0x00005003 0x00640000", "words 1 0x000FA002 0x00C80000", "trigger", "advance 1000"},
     {{0, {0, 100, 200}}, {1, {0, 250}}},
     {{0, {300, "completed"}}, {1, {500, "completed"}}}},
    {"QueuedBlockFollowsWithoutAGap",
     {"enable", "words 0 0x00000002 0x00640000", "trigger", "advance 50", "words 0 0x20000003 0x00320000",
      "advance 1000"},
     {{0, {0, 100, 200, 250, 300}}},
     {{0, {350, "completed"}}}},
    {"StopWordEndsAfterTheCurrentCycle",
     {"enable", "words 0 0x00000064 0x00640000", "trigger", "advance 250", "words 0 0x10000000", "advance 1000"},
     {{0, {0, 100, 200}}},
     {{0, {300, "stopped after its current cycle"}}}},
    {"DisablingEndsBothAtOnce",
     {"enable", "words 0 0x0000000A 0x00640000", "words 1 0x0000000A 0x00640000", "trigger", "advance 250",
      "disable", "advance 1000"},
     {{0, {0, 100, 200}}, {1, {0, 100, 200}}},
     {{0, {250, "stimulation disabled"}}, {1, {250, "stimulation disabled"}}}},
    {"WordsWithoutEnablePlayNothing",
     {"words 0 0x0000000A 0x00640000", "enable", "trigger", "advance 1000"}, {}, {}},
    {"WordsWithoutTriggerPlayNothing", {"enable", "words 0 0x0000000A 0x00640000", "advance 1000"}, {}, {}},
    {"CycleCountZeroAndUnknownModePlayNothing",
     {"enable", "words 0 0x00000000 0x00640000", "words 1 0x50000002 0x00640000", "trigger", "advance 1000"},
     {}, {}},
};

// Runs a simulator inside the test process. Stimulation requests reach it as UDP datagrams, while
// clock and log commands are direct calls to Execute().
class SimStimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Simulator::Config cfg;
        cfg.model = "small";
        cfg.controlPort = -1;
        // With the clock paused, the time that requests take on the wire adds no ticks, so the
        // rows can expect exact values.
        cfg.startPaused = true;
        mSim = std::make_unique<Simulator>(cfg);
        QString error;
        ASSERT_TRUE(mSim->Start(&error)) << error.toStdString();
        ASSERT_TRUE(mPeer.ListenUdp(0, 2046));
        // Starting well above zero shows that the expected ticks count from the trigger and not
        // from the start of the clock.
        ASSERT_TRUE(Command("clock set 30000").value("ok").toBool());
    }

    QJsonObject Command(const QString& line) { return QJsonDocument::fromJson(mSim->Execute(line)).object(); }

    uint16_t Id(uint8_t mod, const QString& name) const
    {
        return mSim->Model()->Processor(1)->Module(mod)->names.value(name);
    }

    // Sends one change request and waits until the simulator has taken it.
    void Request(uint8_t mod, uint16_t id, const QByteArray& property)
    {
        // Read before sending, so that a request taken at once still counts as a change. Refused
        // requests are counted too: the wait ends either way, and the log has to tell what became
        // of the request.
        const uint64_t before = mSim->Stats().Value(SimStats::ChangesApplied) + mSim->Stats().Value(SimStats::ChangesRefused);
        ASSERT_TRUE(mPeer.SendUdp(0x7F000001, 2047, SimTestPeer::Change(1, mod, id, property)));
        // The predicate ignores the packets and serves only to poll the counters, for up to five
        // seconds. Without this wait, a following "advance" could overtake the request.
        ASSERT_TRUE(mPeer.WaitFor([&](const std::vector<SimTestPeer::Packet>&) {
            return mSim->Stats().Value(SimStats::ChangesApplied) + mSim->Stats().Value(SimStats::ChangesRefused) > before;
        }, 5000));
    }

    // Sends an 8-byte property with the value in byte 4. Behind the 12-byte request header that
    // makes 20 bytes, so Change() writes a size of 5 words.
    void Bool(const char* name, bool on)
    {
        QByteArray prop(8, '\0');
        prop[0] = 1;
        prop[1] = char(W::Bool);
        prop[4] = on ? 1 : 0;
        Request(0, Id(0, name), prop);
    }

    // A word-array request as the stimulation player builds it.
    void Words(int channel, const std::vector<uint32_t>& words)
    {
        // The words start at byte 16, after the property's own header; a block of two words
        // therefore takes 24 bytes.
        QByteArray prop(16 + 4 * int(words.size()), '\0');
        uint8_t* p = reinterpret_cast<uint8_t*>(prop.data());
        p[0] = 1;
        p[1] = W::WordArray;
        W::Put16(p, 2, 0x0101);
        // The count is twice the number of 32-bit words: two words are announced as 4.
        W::Put16(p, 6, uint16_t(2 * words.size()));
        for (size_t k = 0; k < words.size(); ++k)
            W::Put32(p, 16 + 4 * int(k), words[k]);
        // Each channel has its own property in module 1, such as "stim[0]", whereas the enable and
        // trigger flags belong to module 0.
        Request(1, Id(1, QStringLiteral("stim[%1]").arg(channel)), prop);
    }

    // Turns one script step into a request or a clock command. Requests return once the simulator
    // has counted them, so steps take effect in script order.
    void Run(const char* step)
    {
        const QStringList a = QString::fromLatin1(step).split(' ');
        if (a[0] == "enable" || a[0] == "disable") {
            Bool("stimEnable", a[0] == "enable");
        } else if (a[0] == "trigger") {
            Bool("stimTrigger", true);
        } else if (a[0] == "advance") {
            ASSERT_TRUE(Command("clock advance " + a[1]).value("ok").toBool());
        } else {
            // Whatever is no other step must be "words", so a misspelt step fails here instead of
            // being skipped.
            ASSERT_EQ(a[0], "words");
            std::vector<uint32_t> words;
            // Items 0 and 1 are the step's name and the channel. Base 16 accepts the 0x prefix.
            for (int k = 2; k < a.size(); ++k)
                words.push_back(a[k].toUInt(nullptr, 16));
            Words(a[1].toInt(), words);
        }
    }

    // Declared before mPeer and so destroyed after it: the receiving thread has ended before the
    // simulator goes.
    std::unique_ptr<Simulator> mSim;
    SimTestPeer mPeer;
};

// A class of its own for the table, so that plain TEST_F tests can use SimStimTest without a
// parameter.
class SimStimSessions : public SimStimTest, public ::testing::WithParamInterface<StimCase>
{
};

TEST_P(SimStimSessions, CyclesAndEndsFollowTheRequests)
{
    const StimCase& c = GetParam();
    // Stands in as the origin when the log holds no trigger, as in the row that never sends one.
    const double start = Command("status").value("ticks").toDouble();
    for (const char* step : c.script) {
        SCOPED_TRACE(step);
        Run(step);
    }
    const QJsonObject reply = Command("stim");
    ASSERT_TRUE(reply.value("ok").toBool());
    const QJsonArray log = reply.value("entries").toArray();
    double trigger = start;
    // Only the first trigger sets the origin. It is looked up in a pass of its own, so that the
    // next loop can subtract it from every entry.
    for (const QJsonValue& v : log)
        if (v["kind"] == "trigger") {
            trigger = v["tick"].toDouble();
            break;
        }
    std::map<int, std::vector<int>> cycles;
    std::map<int, std::pair<int, std::string>> ends;
    for (const QJsonValue& v : log) {
        // With a trigger at tick 30000, a cycle logged at 30300 becomes 300.
        const int ch = v["channel"].toInt(), at = int(v["tick"].toDouble() - trigger);
        if (v["kind"] == "cycle")
            cycles[ch].push_back(at);
        else if (v["kind"] == "end")
            ends[ch] = {at, v["reason"].toString().toStdString()};
    }
    // The order of starts within a channel counts as well; on failure the whole log is printed.
    EXPECT_EQ(cycles, c.cycles) << QJsonDocument(log).toJson().toStdString();
    // The reasons become std::string here so that the comparison is by text and not by pointer.
    std::map<int, std::pair<int, std::string>> want;
    for (const auto& e : c.ends)
        want[e.first] = {e.second.first, e.second.second};
    EXPECT_EQ(ends, want);
    // Each script that plays anything advances past its last end, so no channel may still be
    // active.
    EXPECT_EQ(reply.value("playing").toInt(), 0);
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, SimStimSessions, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StimCase>& info) { return std::string(info.param.name); });

// The decoded request as the log shows it, and what became of the words
// that never played.
TEST_F(SimStimTest, RequestsAreDecodedIntoTheLog)
{
    // Sent before "enable" on purpose: the log must show this request with a different result from
    // the same kind of block sent afterwards.
    Run("words 0 0x000A000A 0x012C0000");
    Run("enable");
    Run("words 1 0x000A000A 0x012C4083");
    Run("words 2 0x50000001 0x00010000");
    const QJsonArray log = Command("stim").value("entries").toArray();
    std::vector<QJsonObject> requests;
    for (const QJsonValue& v : log)
        if (v["kind"] == "request")
            requests.push_back(v.toObject());
    // An ASSERT, since the entries are indexed below in the order they were sent.
    ASSERT_EQ(requests.size(), 3u);
    const QJsonObject& r = requests[1];
    EXPECT_EQ(r["channel"].toInt(), 1);
    EXPECT_EQ(r["mode"].toInt(), 0);
    EXPECT_EQ(r["cycles"].toInt(), 10);
    EXPECT_EQ(r["cycleLength"].toInt(), 160);
    // The words last 300 ticks, longer than the 160 asked for, so they set the real length of the
    // cycle.
    EXPECT_EQ(r["cycleTicks"].toInt(), 300);
    const QJsonArray words = r["words"].toArray();
    ASSERT_EQ(words.size(), 1);
    const QJsonObject w = words[0].toObject();
    // The upper half of 0x012C4083 is the length, 0x012C = 300; the lower half, 0x4083, holds the
    // amplitude 3 and the two flags expected to be 1.
    EXPECT_EQ(w["length"].toInt(), 300);
    EXPECT_EQ(w["amplitude"].toInt(), 3);
    EXPECT_EQ(w["polarity"].toInt(), 1);
    EXPECT_EQ(w["fastSettle"].toInt(), 1);
    EXPECT_EQ(w["amplifier"].toInt(), 0);
    EXPECT_EQ(r["result"].toString(), "waits for a trigger");
    EXPECT_EQ(requests[0]["result"].toString(), "kept: stimulation is disabled");
    // The mode is the top hex digit of the first word: 0x50000001 gives 5.
    EXPECT_EQ(requests[2]["result"].toString(), "plays nothing: unknown mode 5");
}

} // namespace
