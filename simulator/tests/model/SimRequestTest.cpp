// How a processor takes requests apart and applies them: the parser's
// verdict on every packet of a datagram, and change requests by the stored
// property's type, with their acknowledgements.
#include "SimModelLoader.h"
#include "SimPropertyStore.h"
#include "SimRequestParser.h"
#include "SimStimulator.h"
#include "SimWire.h"

#include <gtest/gtest.h>

#include <cmath>

using W = SimWire;

namespace {

// Builds a zero-filled packet of the given number of 32-bit words: byte 0 holds that count, byte 3
// the stream, and bytes 8 to 11 the processor, module and property id. The count goes into one
// byte, so words must stay at or below 255. The rows further down damage such a packet afterwards,
// by overwriting byte 0 or cutting its end.
QByteArray Packet(int words, uint8_t p, uint8_t m, uint16_t id, uint8_t stream = 0)
{
    QByteArray a(words * 4, '\0');
    uint8_t* q = reinterpret_cast<uint8_t*>(a.data());
    q[0] = uint8_t(words);
    q[3] = stream;
    // A two-word packet is 8 bytes long and has no room for a target; without this check the
    // writes at offsets 8 to 11 would run past the array.
    if (a.size() >= 12) {
        q[8] = p;
        q[9] = m;
        W::Put16(q, 10, id);
    }
    return a;
}

std::vector<SimRequest> Parse(const QByteArray& d)
{
    return SimRequestParser::ParseDatagram(reinterpret_cast<const uint8_t*>(d.constData()), size_t(d.size()));
}

} // namespace

TEST(SimRequestParser, JudgesEveryPacketOnItsOwn)
{
    // Three words are the 12 bytes up to and including the target, with nothing after it, which
    // makes a query. The change carries two words more, 20 bytes in all.
    const QByteArray query = Packet(3, 1, 2, 0);
    const QByteArray change = Packet(5, 1, 0, 11);
    // One byte over the limit. Byte 0 claims an ordinary three-word packet, and still a single
    // malformed entry is expected, so the total length has to be judged before the datagram is
    // taken apart.
    QByteArray tooLong(1441, '\0');
    tooLong[0] = 3;
    // What follows a bad packet depends on whether its size can be believed. Sizes 0 and 1 end the
    // parse, so the rest of the datagram yields nothing more. A two-word packet or one on stream 7
    // costs only itself: its size still tells where the next one starts, and that one is parsed.
    const struct
    {
        const char* name;
        QByteArray datagram;
        std::vector<SimRequest::Kind> kinds;
        const char* reason;   // of the first malformed packet
    } rows[] = {
        {"query", query, {SimRequest::Query}, ""},
        {"change", change, {SimRequest::Change}, ""},
        {"empty", QByteArray(), {SimRequest::Malformed}, "empty"},
        {"above 1440 bytes", tooLong, {SimRequest::Malformed}, "exceeds 1440"},
        {"size 0", Packet(3, 1, 0, 0).replace(0, 1, QByteArray(1, '\0')), {SimRequest::Malformed}, "0 words"},
        {"size 1 after a query", query + Packet(3, 1, 0, 0).replace(0, 1, QByteArray(1, '\1')),
         {SimRequest::Query, SimRequest::Malformed}, "1 words"},
        {"two words between two queries", query + Packet(2, 0, 0, 0) + query,
         {SimRequest::Query, SimRequest::Malformed, SimRequest::Query}, "no config target"},
        {"cut off", query + Packet(5, 1, 0, 11).left(12), {SimRequest::Query, SimRequest::Malformed}, "cut off"},
        {"data stream", Packet(4, 1, 0, 0, 7) + change, {SimRequest::Malformed, SimRequest::Change}, "stream 7"},
        {"stream 255 is config", Packet(3, 1, 0, 0, 255), {SimRequest::Query}, ""},
        {"several", query + change + query, {SimRequest::Query, SimRequest::Change, SimRequest::Query}, ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::vector<SimRequest> got = Parse(r.datagram);
        // Fatal on purpose, since the loop below indexes both vectors with the same i.
        ASSERT_EQ(got.size(), r.kinds.size());
        // An empty expected reason counts as already seen, so the text is compared for the first
        // malformed packet only, and only in rows that name one.
        bool reasonSeen = !*r.reason;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, r.kinds[i]) << i;
            if (got[i].kind == SimRequest::Malformed && !reasonSeen) {
                EXPECT_TRUE(got[i].reason.contains(QLatin1String(r.reason))) << got[i].reason.toStdString();
                reasonSeen = true;
            }
        }
    }
    // The query takes bytes 0 to 11, so the change starts at offset 12 and runs for 20 bytes;
    // offsets count from the start of the datagram.
    const std::vector<SimRequest> q = Parse(query + change);
    EXPECT_EQ(q[0].proc, 1);
    EXPECT_EQ(q[0].mod, 2);
    EXPECT_EQ(q[1].id, 11);
    EXPECT_EQ(q[1].offset, 12);
    EXPECT_EQ(q[1].bytes, 20);
}

TEST(SimRequestParser, StreamKeepsACutOffPacketForLater)
{
    // The two packets make 32 bytes but only 20 are handed over: the first whole (12) and 8 of the
    // second's 20. In stream mode the tail is not reported as malformed; consumed stays at 12, so
    // a caller can keep the 8 bytes and retry once more have arrived.
    const QByteArray two = Packet(3, 1, 0, 0) + Packet(5, 1, 0, 11);
    size_t consumed = 0;
    bool fatal = false;
    const auto got = SimRequestParser::ParsePackets(reinterpret_cast<const uint8_t*>(two.constData()), 20, true,
                                                    &consumed, &fatal);
    EXPECT_EQ(got.size(), 1u);
    EXPECT_EQ(consumed, 12u);
    EXPECT_FALSE(fatal);
    // A size of 0 gives no way to find the next packet and waiting for more bytes would not help,
    // hence fatal instead of a short consumed count.
    const QByteArray zero(4, '\0');
    SimRequestParser::ParsePackets(reinterpret_cast<const uint8_t*>(zero.constData()), 4, true, &consumed, &fatal);
    EXPECT_TRUE(fatal);
}

// Gives each test a store freshly loaded with the "small" model. The helpers address processor 1
// throughout.
class SimStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QStringList errors;
        mModel = SimModelLoader::Load("small", &errors);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use mModel
        // without checking it.
        ASSERT_TRUE(mModel) << errors.join('\n').toStdString();
        mStore.Load(mModel);
    }

    // A name the module lacks comes back as 0, the id the query test uses for a module's
    // descriptor, so a misspelt name shows up as odd results and not as an error here.
    uint16_t Id(uint8_t mod, const char* name) const
    {
        return mModel->Processor(1)->Module(mod)->names.value(QLatin1String(name));
    }

    // A request built from the stored packet: header zeroed, value edited.
    QByteArray Request(uint8_t mod, uint16_t id, const std::function<void(uint8_t*)>& edit) const
    {
        QByteArray r = mStore.Stored(1, mod, id);
        uint8_t* q = reinterpret_cast<uint8_t*>(r.data());
        // Clears bytes 1 to 7, where acknowledgements carry instrument, module, stream and time.
        // The size in byte 0 and everything from the target at byte 8 on stay as stored, so edit
        // only has to touch what a case is about.
        std::memset(q + 1, 0, 7);
        edit(q);
        return r;
    }

    SimPropertyStore::Change Apply(const QByteArray& req, uint64_t now = 1000)
    {
        return mStore.ApplyChange(1, reinterpret_cast<const uint8_t*>(req.constData()), req.size(), now);
    }

    SimModelPtr mModel;
    SimPropertyStore mStore;
};

TEST_F(SimStoreTest, ChangesByTypeWithinLimits)
{
    const uint16_t stimEnable = Id(0, "stimEnable");
    const uint16_t stimRes = Id(1, "stimRes");
    const uint16_t words = Id(1, "stim[3]");
    const uint16_t step = Id(1, "resVal[0]");
    const uint16_t channel = Id(1, "phys[2]");
    const uint16_t rawStream = mModel->Processor(1)->Module(2)->Stream(1)->descId;
    // Refused rows expect the value the model was loaded with. Applied ones need not store the
    // request as sent: a bool of 5 becomes 1, a zeroed property header leaves the stored type
    // alone, and the channel map takes the label but keeps its own 2 at offset 20 although 9 was
    // sent.
    const struct
    {
        const char* name;
        uint8_t mod;
        uint16_t id;
        std::function<void(uint8_t*)> edit;
        // Bool: 4 bytes off leaves 16, so the value at offset 16 is gone. Word array: the full
        // packet is 1020 bytes, 28 plus 496 half words, which is why 497 is too many; taking 988
        // off leaves 32 bytes, room for two half words where the length claims 10.
        int cut;   // bytes taken off the request's end
        bool applied;
        std::function<bool(const uint8_t*)> stored;
    } rows[] = {
        {"bool on, any non-zero byte", 0, stimEnable, [](uint8_t* q) { q[16] = 5; }, 0, true,
         [](const uint8_t* s) { return s[16] == 1; }},
        {"bool with zeroed property header", 0, stimEnable, [](uint8_t* q) { std::memset(q + 12, 0, 4); q[16] = 1; }, 0, true,
         [](const uint8_t* s) { return s[16] == 1 && s[13] == W::Bool; }},
        {"bool without value", 0, stimEnable, [](uint8_t* q) { q[0] = 4; q[16] = 1; }, 4, false,
         [](const uint8_t* s) { return s[16] == 0; }},
        {"combo item in range", 1, stimRes, [](uint8_t* q) { W::Put16(q, 16, 4); }, 0, true,
         [](const uint8_t* s) { return W::Get16(s, 16) == 4; }},
        {"combo item out of range", 1, stimRes, [](uint8_t* q) { W::Put16(q, 16, 5); }, 0, false,
         [](const uint8_t* s) { return W::Get16(s, 16) == 0; }},
        {"float within limits", 1, step, [](uint8_t* q) { W::PutF32(q, 16, 3.5f); }, 0, true,
         [](const uint8_t* s) { return W::GetF32(s, 16) == 3.5f; }},
        {"float above max", 1, step, [](uint8_t* q) { W::PutF32(q, 16, 2000.f); }, 0, false,
         [](const uint8_t* s) { return W::GetF32(s, 16) == 1.f; }},
        {"float NaN", 1, step, [](uint8_t* q) { W::PutF32(q, 16, std::nanf("")); }, 0, false,
         [](const uint8_t* s) { return W::GetF32(s, 16) == 1.f; }},
        {"word array", 1, words, [](uint8_t* q) { W::Put16(q, 18, 2); W::Put16(q, 28, 0xABCD); W::Put16(q, 30, 7); }, 0, true,
         [](const uint8_t* s) { return W::Get16(s, 18) == 2 && W::Get16(s, 28) == 0xABCD && W::Get16(s, 30) == 7; }},
        {"word array above its maximum", 1, words, [](uint8_t* q) { W::Put16(q, 18, 497); }, 0, false,
         [](const uint8_t* s) { return W::Get16(s, 18) == 0; }},
        {"word array shorter than its length", 1, words, [](uint8_t* q) { W::Put16(q, 18, 10); q[0] = 8; }, 1020 - 32, false,
         [](const uint8_t* s) { return W::Get16(s, 18) == 0; }},
        {"channel map label", 1, channel, [](uint8_t* q) { W::PutText(q, 172, 128, "left M1"); W::Put16(q, 20, 9); }, 0, true,
         [](const uint8_t* s) { return W::GetText(s, 172, 128) == "left M1" && W::Get16(s, 20) == 2; }},
        {"stream descriptor is read-only", 2, rawStream, [](uint8_t* q) { q[17] = 2; }, 0, false,
         [](const uint8_t* s) { return s[17] == 1; }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Reloading undoes the previous row. Otherwise the bool switched on by the first rows
        // would still read 1 when "bool without value" expects 0.
        mStore.Load(mModel);
        QByteArray req = Request(r.mod, r.id, r.edit);
        // Chopped after the edit, so that the edits write into a full-length buffer.
        req.chop(r.cut);
        const SimPropertyStore::Change c = Apply(req);
        // Found says that the property exists, not that the change was taken: refused rows expect
        // it too, along with a full acknowledgement showing the unchanged value.
        EXPECT_TRUE(c.found);
        EXPECT_EQ(c.applied, r.applied) << c.reason.toStdString();
        const QByteArray stored = mStore.Stored(1, r.mod, r.id);
        EXPECT_TRUE(r.stored(reinterpret_cast<const uint8_t*>(stored.constData())));
        // The acknowledgement is the stored packet with the instrument's header.
        ASSERT_EQ(c.ack.size(), stored.size());
        EXPECT_EQ(c.ack.mid(8), stored.mid(8));
        EXPECT_EQ(c.ack[1], 1);
        EXPECT_EQ(c.ack[2], char(r.mod));
        EXPECT_EQ(c.ack[3], 0);
    }
    const QByteArray unknown = Packet(5, 1, 9, 3);
    EXPECT_FALSE(Apply(unknown).found);
}

TEST_F(SimStoreTest, EveryPacketOfAPropertyIsStampedLaterThanTheOneBefore)
{
    const uint16_t id = Id(0, "stimEnable");
    // The time stamp sits in bytes 4 to 7 of the header.
    auto time = [](const QByteArray& p) { return W::Get32(reinterpret_cast<const uint8_t*>(p.constData()), 4); };
    std::vector<QByteArray> answer;
    mStore.Answer(1, 0, id, 500, &answer);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(time(answer[0]), 500u);
    // Three changes and a query within one tick.
    uint32_t last = 500;
    // The clock stands still at 500, so the stamps run 501, 502, 503. The values sent are 0, 1, 0;
    // the first equals what is stored and still gets a later stamp.
    for (int k = 0; k < 3; ++k) {
        const SimPropertyStore::Change c = Apply(Request(0, id, [k](uint8_t* q) { q[16] = uint8_t(k & 1); }), 500);
        EXPECT_EQ(time(c.ack), last + 1);
        last = time(c.ack);
    }
    // Answer appends to the vector, so without clearing it answer[0] would still be the first
    // reply. The new one is due at 504.
    answer.clear();
    mStore.Answer(1, 0, id, 500, &answer);
    EXPECT_EQ(time(answer[0]), last + 1);
    // Another property is not held back by this one's.
    answer.clear();
    mStore.Answer(1, 0, Id(0, "stimTrigger"), 500, &answer);
    EXPECT_EQ(time(answer[0]), 500u);
    // Later clocks win; after a clock reset the times start over.
    EXPECT_EQ(time(Apply(Request(0, id, [](uint8_t*) {}), 9000).ack), 9000u);
    // The last stamp was 9000. Without forgetting it, a clock of 20 would lie behind and the
    // acknowledgement would carry 9001.
    mStore.ClearAckTimes();
    EXPECT_EQ(time(Apply(Request(0, id, [](uint8_t*) {}), 20).ack), 20u);
}

TEST_F(SimStoreTest, QueryFormsSelectWhatIsAnswered)
{
    // Never cleared here: the checks read the return value, which counts the packets of that one
    // call and not what has piled up in the vector.
    std::vector<QByteArray> out;
    EXPECT_EQ(mStore.Answer(1, W::kAll, 0, 1, &out), 3);          // every module's descriptor
    EXPECT_EQ(mStore.Answer(1, 2, W::kAllProperties, 1, &out),
              int(mModel->Processor(1)->Module(2)->props.size()));
    EXPECT_EQ(mStore.Answer(1, 1, 0, 1, &out), 1);
    EXPECT_EQ(mStore.Answer(1, 7, 0, 1, &out), 0);                // no module 7
    EXPECT_EQ(mStore.Answer(2, W::kAll, 0, 1, &out), 0);          // no processor 2
    EXPECT_EQ(mStore.Answer(1, 0, 999, 1, &out), 0);
}

TEST_F(SimStoreTest, PublishingASignalStartsItsStream)
{
    SimModelPtr m;
    // Asks the store again on each call and keeps only module 2's stream numbers, in the order the
    // store lists them.
    auto active = [&] {
        std::vector<uint8_t> streams;
        for (const auto& a : mStore.ActiveStreams(&m))
            if (a.module->id == 2)
                streams.push_back(a.stream->number);
        return streams;
    };
    // The small model publishes LFP and the 32 spike streams.
    std::vector<uint8_t> before = active();
    // One LFP stream plus 32 spike streams. The list starts at 2 because stream 1, the raw signal,
    // has no channel switched on yet.
    EXPECT_EQ(before.size(), 33u);
    EXPECT_EQ(before.front(), 2);
    const uint64_t v = mStore.Version();
    // A single raw channel is enough to bring stream 1 in at the front of the list, and switching
    // it off again must restore the very same list.
    const uint16_t rawOn = Id(2, "rawOn[7]");
    Apply(Request(2, rawOn, [](uint8_t* q) { q[16] = 1; }));
    EXPECT_NE(mStore.Version(), v);
    EXPECT_EQ(active().front(), 1);
    Apply(Request(2, rawOn, [](uint8_t* q) { q[16] = 0; }));
    EXPECT_EQ(active(), before);
}

// A stored stimulation word array decoded as the simulator plays it: never
// beyond its current length or the packet, and an odd trailing half word
// is no word.
TEST(SimStimulatorDecode, ReadsWithinTheStoredLength)
{
    // The length at offset 18 counts half words and is written as given, whatever the packet can
    // hold, so that a row can claim more than is there. Words start at offset 28, and those that
    // don't fit are left out.
    auto array = [](int packetBytes, int length, const std::vector<uint32_t>& words) {
        QByteArray a(packetBytes, '\0');
        uint8_t* q = reinterpret_cast<uint8_t*>(a.data());
        q[13] = W::WordArray;
        W::Put16(q, 18, uint16_t(length));
        for (size_t k = 0; k < words.size() && 28 + 4 * int(k) + 4 <= packetBytes; ++k)
            W::Put32(q, 28 + 4 * int(k), words[k]);
        return a;
    };
    const std::vector<uint32_t> w = {0x000A000A, 0x012C0000, 0x00640000};
    const struct
    {
        const char* name;
        QByteArray packet;
        bool ok;
        // Words after the first, which goes to word0. Length 6 is three words, so 2 commands;
        // length 5 drops the odd half, leaving two words and 1 command. A 36-byte packet claiming
        // 400 holds only 8 bytes of words, again 1.
        size_t commandWords;
    } rows[] = {
        {"as stored", array(40, 6, w), true, 2},
        {"shorter length", array(40, 4, w), true, 1},
        {"odd length", array(40, 5, w), true, 1},
        {"length beyond the packet", array(36, 400, w), true, 1},
        {"one half word", array(40, 1, w), false, 0},
        {"no words", array(40, 0, w), false, 0},
        {"packet shorter than one word", array(28, 2, w), false, 0},
        {"empty packet", QByteArray(), false, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Fresh for each row, so words left from an earlier decode can't hide a wrong count.
        SimStimulator::Sequence s;
        EXPECT_EQ(SimStimulator::Decode(r.packet, &s), r.ok);
        EXPECT_EQ(s.words.size(), r.commandWords);
        if (r.ok) {
            EXPECT_EQ(s.word0, 0x000A000Au);
        }
    }
    SimStimulator::Sequence s;
    // Length 4 leaves out the third word, so the only command is 0x012C0000. Its upper half,
    // 0x012C, is 300 ticks, more than the cycle length of 160, and so sets the cycle's duration.
    ASSERT_TRUE(SimStimulator::Decode(array(36, 4, w), &s));
    EXPECT_EQ(s.Mode(), 0);
    EXPECT_EQ(s.Cycles(), 10u);
    EXPECT_EQ(s.CycleLength(), 160u);
    EXPECT_EQ(s.CycleTicks(), 300u);   // the word outlasts the cycle length
}
