// Clock-domain monitors (heartbeat jumps, extractor lifetimes, refusals),
// extractor construction, and the self-clocked path with its event ring as
// feeds read it.
#include "SignalTestRings.h"
#include "VexaClockDomainMonitor.h"
#include "VexaException.h"
#include "VexaPacket.h"
#include "VexaReader.h"
#include "VexaSignalExtractor.h"
#include "VexaSignalFeed.h"
#include "VexaSignalServer.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

namespace {

using R = SignalTestRings;

// Drives monitors, extractors and feeds by hand, with no server thread running: a test writes
// packets and heartbeats into synthetic rings, calls an update, then compares what a feed returns
// with reference values. Domain time advances through the heartbeats written, so what a pass
// yields depends on the heartbeat written before it. In the self-clocked tests the first update
// syncs the readers and the second sets the gate; later updates turn the data written after that
// into bins or events. Feeds of one stream share its extractor but hold their own read positions.
constexpr quint32 T0 = 3000000;

class SignalMonitorTest : public ::testing::Test
{
protected:
    SignalMonitorTest() : fx(rings.Fixture()), domain(fx.ClockDomainGUID(R::RawStream))
    {
        // The first WriteUntil of a test starts from here, so times in the tests read as offsets
        // from T0.
        rings.SetNext(T0);
    }

    // The spike stream's counter of the packet an event came from (1 for
    // the first spike written on it).
    static int Counter(const VexaSegment* event) { return event ? int(event->reserved >> 16) : -1; }

    // Declaration order is initialisation order: fx refers into rings and domain is looked up
    // through fx, so these three must stay in this sequence.
    SignalTestRings rings;
    VexaCatalogFixture& fx;
    quint32 domain;
};

struct HeartbeatCase
{
    const char* name;
    quint32 first, second;
    bool reset;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name on a
// failure instead of the raw bytes of the struct.
void PrintTo(const HeartbeatCase& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class HeartbeatJumpTest : public SignalMonitorTest, public ::testing::WithParamInterface<HeartbeatCase>
{
};

TEST_P(HeartbeatJumpTest, ResetsTheDomainOnJumpsOnly)
{
    const HeartbeatCase& c = GetParam();
    ASSERT_TRUE(rings.WriteHeartbeat(c.first));
    VexaClockDomainMonitor monitor(&fx, domain);
    // The spy must be connected before the first UpdateClock, or a wrong reset on the first
    // reading would go unnoticed.
    QSignalSpy resets(&monitor, &VexaClockDomainMonitor::ClockDomainReset);
    monitor.UpdateClock();  // the first reading never resets
    EXPECT_EQ(monitor.LastHeartbeatTime(), c.first);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_TRUE(rings.WriteHeartbeat(c.second));
    monitor.UpdateClock();
    // The new time is taken over even when the step was a jump, so the following step is measured
    // from the new clock.
    EXPECT_EQ(monitor.LastHeartbeatTime(), c.second);
    // An ASSERT, because the lines below index the first recorded signal.
    ASSERT_EQ(resets.count(), c.reset ? 1 : 0);
    if (c.reset) {
        EXPECT_EQ(resets.at(0).at(0).toUInt(), domain);
    }
}

// The step is taken modulo 2^32 and may be at most 30000 ticks, one second at 30 kHz. One tick
// back becomes 4294967295 and resets; the wrap from 4294960000 to 2000 is a step of 7296 + 2000 =
// 9296 ticks and does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeartbeatJumpTest,
    ::testing::Values(HeartbeatCase{"OneSecond", 1000000, 1030000, false},
                      HeartbeatCase{"MoreThanOneSecond", 1000000, 1030001, true},
                      HeartbeatCase{"OneTickBack", 1000000, 999999, true},
                      HeartbeatCase{"ClockWrap", 4294960000u, 2000, false}),
    [](const ::testing::TestParamInfo<HeartbeatCase>& info) { return std::string(info.param.name); });

TEST_F(SignalMonitorTest, ServerPassesOnADomainReset)
{
    ASSERT_TRUE(rings.WriteUntil(T0 + 3000));
    VexaSignalServer server(&fx);
    QSignalSpy resets(&server, &VexaSignalServer::ClockDomainReset);
    ASSERT_NE(server.CreateFeed(R::RawStream), nullptr);
    // This pass gives the monitor its first reading, which cannot reset. Without it the late
    // heartbeat below would be that first reading and no signal would come.
    EXPECT_TRUE(server.Update(false));
    ASSERT_TRUE(rings.WriteHeartbeat(T0 + 3000 + 30150));
    EXPECT_TRUE(server.Update(false));
    ASSERT_EQ(resets.count(), 1);
    EXPECT_EQ(resets.at(0).at(0).toUInt(), domain);
}

TEST_F(SignalMonitorTest, ConstructionRefusesWhatItCannotWatch)
{
    // Property 1 of module 0 is a block descriptor, not a clock domain.
    try {
        VexaClockDomainMonitor monitor(&fx, 0x01000001);
        FAIL() << "constructed";
    } catch (const VexaException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("ClockDomainDescGUID[16777217] is not valid")});
        EXPECT_EQ(e.Place(),
                  QStringLiteral("VexaClockDomainMonitor::VexaClockDomainMonitor(VexaCache *, quint32, QObject *)"));
    }

    // A descriptor whose heartbeat stream has no ring.
    QByteArray pkt(kVexaMaxPacketBytes, '\0');
    ASSERT_TRUE(fx.PropPkt(domain, reinterpret_cast<unsigned char*>(pkt.data())));
    // The first byte holds the packet length in 4-byte words. The cast to quint8 keeps a count of
    // 128 or more from turning negative where char is signed.
    pkt.truncate(int(quint8(pkt[0])) * 4);
    // The message prints a GUID byte by byte from the top, so 0x01000900 shows as 1.0.9.0.
    const quint32 missing = 0x01000900;
    std::memcpy(pkt.data() + kVexaValueOffset, &missing, 4);
    ASSERT_TRUE(fx.RewriteProperty(pkt));
    try {
        VexaClockDomainMonitor monitor(&fx, domain);
        FAIL() << "constructed";
    } catch (const VexaException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("The clock domain heartbeat stream[1.0.9.0] does not exist!")});
    }
}

TEST_F(SignalMonitorTest, ExtractorsLiveExactlyAsLongAsTheirFeeds)
{
    VexaClockDomainMonitor monitor(&fx, domain);
    VexaSignalFeed* a = monitor.GetFeed(R::RawStream | 7);
    ASSERT_NE(a, nullptr);
    // Extractors are looked up by the stream GUID, whose low byte is zero; the low byte of a
    // feed's GUID picks the signal within the stream.
    VexaSignalExtractor* extractor = monitor.Extractor(R::RawStream);
    ASSERT_NE(extractor, nullptr);
    EXPECT_EQ(extractor->BufferBinCount(), 8192u);
    EXPECT_EQ(monitor.Extractor(R::RawStream | 7), nullptr);  // not a stream GUID
    VexaSignalFeed* b = monitor.GetFeed(R::RawStream | 31);
    EXPECT_EQ(monitor.Extractor(R::RawStream), extractor);

    // Refused feeds: past the stream's signals, of a stream without signals,
    // of a stream that does not exist. None leaves an extractor behind.
    EXPECT_EQ(monitor.GetFeed(R::RawStream | 40), nullptr);
    EXPECT_EQ(monitor.GetFeed(R::SpikeStream(0) | 1), nullptr);
    EXPECT_EQ(monitor.Extractor(R::SpikeStream(0)), nullptr);
    EXPECT_EQ(monitor.GetFeed(R::HeartbeatStream), nullptr);
    EXPECT_EQ(monitor.Extractor(R::HeartbeatStream), nullptr);
    EXPECT_EQ(monitor.GetFeed(0x0102C800), nullptr);
    EXPECT_EQ(extractor->GetFeed(R::LfpStream), nullptr);  // another stream's signal

    EXPECT_FALSE(monitor.DeleteFeed(nullptr));
    EXPECT_TRUE(monitor.DeleteFeed(a));
    // Feed b still uses the extractor, so deleting a must leave it in place. The next deletion
    // removes the last feed and the extractor with it, after which the local pointer must not be
    // used.
    EXPECT_EQ(monitor.Extractor(R::RawStream), extractor);
    EXPECT_TRUE(monitor.DeleteFeed(b));
    EXPECT_EQ(monitor.Extractor(R::RawStream), nullptr);
    EXPECT_FALSE(monitor.HasExtractors());
}

TEST_F(SignalMonitorTest, ServerDropsMonitorsWithoutFeeds)
{
    VexaSignalServer server(&fx);
    EXPECT_EQ(server.CreateFeed(R::RawStream | 40), nullptr);
    EXPECT_EQ(server.CreateFeed(R::HeartbeatStream), nullptr);
    EXPECT_EQ(server.MonitorCount(), 0);
    VexaSignalFeed* feed = server.CreateFeed(R::RawStream);
    EXPECT_EQ(server.MonitorCount(), 1);
    EXPECT_FALSE(server.DelFeed(nullptr));
    server.DeleteFeed(nullptr);
    server.DeleteFeed(feed);
    EXPECT_EQ(server.MonitorCount(), 0);
    // A module that does not exist has no clock domain to watch.
    EXPECT_THROW(server.CreateFeed(0x01090100), VexaException);
    // The server's thread was not started, so the creation ran on this thread and its exception
    // reached the caller. It must not leave a half-made monitor behind.
    EXPECT_EQ(server.MonitorCount(), 0);
}

// The requested bin count is rounded up to a power of two, with 2 as the least: 0 and 1 give 2, 5
// gives 8 and 5000 gives 8192.
struct RingSizeCase
{
    quint32 requested;
    quint32 size;
};

TEST_F(SignalMonitorTest, ExtractorConstruction)
{
    VexaClockDomainMonitor monitor(&fx, domain);
    const auto* desc = fx.StreamDescSHMEM(R::RawStream);
    ASSERT_NE(desc, nullptr);
    const RingSizeCase sizes[] = {{0, 2}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {5000, 8192}, {8192, 8192}};
    for (const RingSizeCase& c : sizes) {
        // A successfully built extractor owns the reader passed to it, so each round makes a new
        // one and does not delete it.
        VexaSignalExtractor x(&fx, &monitor, R::RawStream, desc, fx.NewStreamReader(R::RawStream), c.requested,
                              10000, nullptr);
        EXPECT_EQ(x.BufferBinCount(), c.size) << c.requested;
        // Bin numbers wrap at the ring size: with 4 bins, number 5 lands in slot 1.
        EXPECT_EQ(x.BufferIndex(c.size + 1), 1u);
        EXPECT_EQ(x.DataType(), 1);
        EXPECT_FALSE(x.HasEvents());
        EXPECT_EQ(x.UsecPerBin(), 10000.0f);
        EXPECT_TRUE(x.IsActive());
    }

    // Each entry spoils one argument and leaves the others valid, so the message shows which check
    // refused it.
    struct Bad
    {
        quint32 stream;
        bool desc, reader, monitor;
        const char* message;
    };
    const Bad bad[] = {
        {R::RawStream | 1, true, true, true, "Stream[1.2.1.1] is invalid."},
        {R::RawStream, false, true, true, "Output Stream Descriptor is NULL."},
        {R::RawStream, true, false, true, "Output Stream Reader is NULL."},
        {R::RawStream, true, true, false, "Clock Domain Monitor is NULL."},
    };
    for (const Bad& c : bad) {
        // Made outside the try block so that it can still be deleted after a refusal. If
        // construction succeeds by mistake, FAIL returns from the test before that delete, and the
        // reader is not freed twice.
        VexaReader* reader = c.reader ? fx.NewStreamReader(R::RawStream) : nullptr;
        try {
            VexaSignalExtractor x(&fx, c.monitor ? &monitor : nullptr, c.stream, c.desc ? desc : nullptr, reader,
                                  8192, 10000, nullptr);
            FAIL() << c.message;
        } catch (const VexaException& e) {
            EXPECT_EQ(e.Messages(), QStringList{QString::fromLatin1(c.message)});
        }
        delete reader;  // refused, so still the caller's
    }

    try {
        VexaSignalFeed feed(&fx, R::RawStream, nullptr);
        FAIL() << "constructed";
    } catch (const VexaException& e) {
        EXPECT_EQ(e.Messages(),
                  QStringList{QStringLiteral("VexaSignalFeed::VexaSignalFeed(VexaCache *, quint32, "
                                             "VexaSignalExtractor *, QObject *) - VexaSignalExtractor was NULL!")});
        // Unlike the monitor's exception, this one carries the function signature in its message
        // and leaves the place empty.
        EXPECT_TRUE(e.Place().isEmpty());
    }
}

TEST_F(SignalMonitorTest, SelfClockedContinuousBinsFollowTheHeartbeat)
{
    ASSERT_TRUE(rings.WriteUntil(T0 + 3000));
    VexaClockDomainMonitor monitor(&fx, domain);
    VexaSignalFeed* feed = monitor.GetFeed(R::RawStream | 4);
    ASSERT_TRUE(monitor.Update(false));  // syncs: the reader goes to the writer
    // Taken after the sync and before anything more is written, so it is the time of the first
    // sample that bin 0 will hold.
    const quint32 start = rings.Next();
    ASSERT_TRUE(monitor.Update(false));  // the gate takes the domain time
    // 10 ms bins (300 samples) whose samples lie before the heartbeat less
    // 600 ticks: from start to T0 + 4500 - 600, three bins.
    ASSERT_TRUE(rings.WriteUntil(T0 + 4501));
    ASSERT_TRUE(monitor.Update(false));
    quint32 t = start;
    for (int b = 0; b < 3; ++b, t += 300) {
        float lo, hi, factor;
        int samples;
        ASSERT_EQ(feed->ReadBin(&lo, &hi, &factor, &samples), 1) << b;
        EXPECT_EQ(samples, 300);
        const R::Bin ref = R::ContinuousBin(t, 300, 1);
        EXPECT_EQ(lo, ref.min[4]);
        EXPECT_EQ(hi, ref.max[4]);
    }
    // The fourth bin waits until the heartbeat is 600 ticks past its end.
    EXPECT_EQ(feed->ReadBin(nullptr, nullptr, nullptr, nullptr), VexaSignalFeed::NoNewBin);
    // The heartbeat at T0 + 4650 less 600 gives T0 + 4050, which is still inside the fourth bin,
    // from T0 + 3900 to T0 + 4200.
    ASSERT_TRUE(rings.WriteUntil(T0 + 4651));
    ASSERT_TRUE(monitor.Update(false));
    EXPECT_EQ(feed->ReadBin(nullptr, nullptr, nullptr, nullptr), VexaSignalFeed::NoNewBin);
    // Now T0 + 4800 less 600 is exactly the bin's end at T0 + 4200, and that is enough to release
    // it.
    ASSERT_TRUE(rings.WriteUntil(T0 + 4801));
    ASSERT_TRUE(monitor.Update(false));
    EXPECT_EQ(feed->ReadBin(nullptr, nullptr, nullptr, nullptr), 1);

    // A catch-up skips to the newest data without bins.
    ASSERT_TRUE(rings.WriteUntil(T0 + 9001));
    // Without the catch-up, 14 bins would be due here: from T0 + 4200 to T0 + 9000 - 600 = T0 +
    // 8400, at 300 ticks each.
    ASSERT_TRUE(monitor.Update(true));
    EXPECT_EQ(feed->ReadBin(nullptr, nullptr, nullptr, nullptr), VexaSignalFeed::NoNewBin);
}

TEST_F(SignalMonitorTest, SelfClockedEventsAsFeedsReadThem)
{
    // With the generated streams off, the spikes on the ring are those the test writes, so event k
    // carries counter k + 1.
    rings.raw = false;
    rings.spikes = false;
    ASSERT_TRUE(rings.WriteUntil(T0 + 1));
    VexaClockDomainMonitor monitor(&fx, domain);
    VexaSignalFeed* early = monitor.GetFeed(R::SpikeStream(0));
    VexaSignalExtractor* x = monitor.Extractor(R::SpikeStream(0));
    EXPECT_TRUE(x->HasEvents());
    EXPECT_EQ(x->EventCapacity(), 512u);
    ASSERT_TRUE(monitor.Update(false));  // sync
    ASSERT_TRUE(monitor.Update(false));  // gate

    // No events yet: nothing appended, the position stays, and the first
    // event is read once it comes.
    QList<VexaSegment*> events;
    EXPECT_EQ(early->ReadEvents(events), VexaSignalFeed::EventsComplete);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(early->ReadEvent(), nullptr);
    EXPECT_EQ(early->PreviousEvent(0), nullptr);
    // Both ids are 0 while the ring is empty, just as they would be with event 0 alone in it;
    // EventCount tells the two apart.
    EXPECT_EQ(x->OldestValidEventId(), 0u);
    EXPECT_EQ(x->NewestValidEventId(), 0u);

    quint32 t = T0 + 10;
    int k = 0;  // event k has unit 1 + k % 3
    // Writes n spikes two ticks apart, then a heartbeat well past the last of them, so that one
    // update can take them all in. The first call ends its spikes at T0 + 208 and its heartbeat is
    // T0 + 1000. A failed ASSERT in here leaves the lambda, not the test.
    const auto spikes = [&](int n, quint32 heartbeat) {
        for (int i = 0; i < n; ++i, t += 2, ++k)
            ASSERT_TRUE(rings.WriteSpike(0, t, quint8(1 + k % 3)));
        ASSERT_TRUE(rings.WriteHeartbeat(heartbeat));
        ASSERT_TRUE(monitor.Update(false));
    };
    spikes(100, T0 + 1000);
    EXPECT_EQ(x->EventCount(), 100u);
    EXPECT_EQ(Counter(early->ReadEvent()), 1);  // event 0
    // Offsets count back from the read position, which is 1 after the read above: offset 1 is
    // event 0 and offset 0 is event 1, the one to be read next. PrevBin differs: its offset 0 is
    // the bin read last.
    EXPECT_EQ(Counter(early->PreviousEvent(1)), 1);
    EXPECT_EQ(Counter(early->PreviousEvent(0)), 2);

    // Both feeds start at position 100, behind the events already written, and are then overrun by
    // the next 600.
    VexaSignalFeed* at100 = monitor.GetFeed(R::SpikeStream(0));
    VexaSignalFeed* also100 = monitor.GetFeed(R::SpikeStream(0));
    spikes(600, T0 + 3000);
    EXPECT_EQ(x->EventCount(), 700u);
    // The ring keeps the last 512 events: 700 - 512 = 188.
    EXPECT_EQ(x->OldestValidEventId(), 188u);
    EXPECT_EQ(x->NewestValidEventId(), 699u);

    // Position 100 lies before the oldest event still held.
    VexaSegment* event = at100->ReadEvent();
    EXPECT_EQ(Counter(event), 189);  // event 188
    EXPECT_EQ(event->unit, 1 + (188 % 3));
    EXPECT_EQ(event->sampleCount, 52);
    events.clear();
    // Lost events do not stop the read: the status reports the gap while the whole ring, events
    // 188 to 699, is still appended and the position moves to 700.
    EXPECT_EQ(also100->ReadEvents(events), VexaSignalFeed::EventsLost);
    ASSERT_EQ(events.size(), 512);
    EXPECT_EQ(Counter(events.first()), 189);
    EXPECT_EQ(Counter(events.last()), 700);
    events.clear();
    EXPECT_EQ(also100->ReadEvents(events), VexaSignalFeed::EventsComplete);
    EXPECT_TRUE(events.isEmpty());

    // From position 700 these offsets mean events 699, 698 and 100; the last one is older than 188
    // and no longer held.
    QList<int> offsets{1, 2, 600};
    events.clear();
    EXPECT_EQ(also100->PreviousEvents(offsets, events), VexaSignalFeed::SomeEventsMissing);
    // A missing event is appended as a null pointer, so results stay aligned with the offsets and
    // callers must check each entry.
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(Counter(events[0]), 700);
    EXPECT_EQ(Counter(events[1]), 699);
    EXPECT_EQ(events[2], nullptr);
    offsets = {};
    EXPECT_EQ(also100->PreviousEvents(offsets, events), VexaSignalFeed::EventsComplete);

    // Bins are not made for spike streams on this clock.
    EXPECT_EQ(at100->ReadBin(nullptr, nullptr, nullptr, nullptr), VexaSignalFeed::NoNewBin);
}

TEST_F(SignalMonitorTest, LappedEventReaderStartsAgainAtTheOldest)
{
    rings.raw = false;
    rings.spikes = false;
    ASSERT_TRUE(rings.WriteUntil(T0 + 1));
    VexaClockDomainMonitor monitor(&fx, domain);
    VexaSignalFeed* feed = monitor.GetFeed(R::SpikeStream(2));
    VexaSignalExtractor* x = monitor.Extractor(R::SpikeStream(2));
    ASSERT_TRUE(monitor.Update(false));
    ASSERT_TRUE(monitor.Update(false));
    // The spike ring holds about 2,000 packets: 2,500 lap the reader.
    quint32 t = T0 + 10;
    // The last spike lies at T0 + 10 + 2 * 2499 = T0 + 5008, before both heartbeats that follow,
    // so the gate is not what holds the events back in the first pass.
    for (int i = 0; i < 2500; ++i, t += 2)
        ASSERT_TRUE(rings.WriteSpike(2, t, 1));
    ASSERT_TRUE(rings.WriteHeartbeat(T0 + 6000));
    ASSERT_TRUE(monitor.Update(false));
    // The pass that finds the reader lapped only repositions it; events come with the next pass.
    EXPECT_EQ(x->EventCount(), 0u);
    ASSERT_TRUE(rings.WriteHeartbeat(T0 + 7000));
    ASSERT_TRUE(monitor.Update(false));
    // A lower bound, since how many packets the ring still holds depends on their size.
    EXPECT_GE(x->EventCount(), 1900u);
    QList<VexaSegment*> events;
    // The feed stands at event 0, and far more than 512 events came in one pass, so it has been
    // overrun too.
    EXPECT_EQ(feed->ReadEvents(events), VexaSignalFeed::EventsLost);
    EXPECT_EQ(Counter(events.last()), 2500);
}

} // namespace
