// Digital-input triggers: the matching rules as a table of packets, equality
// and value updates, the monitor's and manager's bookkeeping, and packets
// written into the digital-input stream's ring of the full model firing the
// recording's four triggers in order.
#include <gtest/gtest.h>

#include <QByteArray>

#include <memory>

#include "CorvaneException.h"
#include "CorvaneTriggerManager.h"
#include "DigitalInputPkt.h"
#include "QSDigitalInputMonitor.h"
#include "QSDigitalInputTrigger.h"
#include "RecTestWriter.h"
#include "VexaCatalogFixture.h"
#include "VexaReader.h"

namespace {

// A 24-byte digital trigger descriptor packet.
QByteArray TriggerPkt(quint16 input, quint16 transition, quint16 mask = 0xFFFF, quint16 compare = 0)
{
    // 24 bytes are the 6 words given in byte 0. The property header starts at byte 12, with the
    // type, 128, in byte 13; the descriptor's four 16-bit fields fill bytes 16 to 23.
    QByteArray p(24, '\0');
    p[0] = 6;
    p[12] = 1;
    p[13] = char(128);
    // Writes the low byte first, so 0x0312 is stored as 0x12, 0x03 whatever the host's byte order.
    auto put16 = [&](int at, quint16 v) {
        p[at] = char(v & 0xFF);
        p[at + 1] = char(v >> 8);
    };
    put16(16, input);
    put16(18, transition);
    put16(20, mask);
    put16(22, compare);
    return p;
}

// Points into the array's own buffer and copies nothing. A trigger reads its descriptor there, so
// the array must outlive the trigger and must not be resized meanwhile.
VexaConfigPacket* Cfg(QByteArray& b)
{
    return reinterpret_cast<VexaConfigPacket*>(b.data());
}
VexaPacket* Pkt(QByteArray& b)
{
    return reinterpret_cast<VexaPacket*>(b.data());
}

} // namespace

TEST(DigitalTriggers, MatchingRules)
{
    struct Row
    {
        const char* name;
        QByteArray desc;
        QByteArray packet;
        bool fires;
    };
    // In the input packets bit n of the first argument marks a change on SMA n (0x04 is SMA 2),
    // the second is the parallel word, and the next two are the levels of SMA 1 and 2. Transition
    // 0 is falling, 1 rising, 2 either. Input 5 compares the masked word: 0x312 & 0xFF is 0x12 and
    // fires, 0x313 gives 0x13 and does not. The last two rows would match by content, so only
    // their length turns them down.
    const Row rows[] = {
        {"SMA 2 rising, level 1", TriggerPkt(2, 1), InputPkt(0x04, 0, 0, 1), true},
        {"SMA 2 rising, level 0", TriggerPkt(2, 1), InputPkt(0x04, 0, 0, 0), false},
        {"SMA 2 rising, only SMA 1 changed", TriggerPkt(2, 1), InputPkt(0x02, 0, 1, 1), false},
        {"SMA 1 falling", TriggerPkt(1, 0), InputPkt(0x02, 0, 0, 1), true},
        {"SMA 3 either edge", TriggerPkt(3, 2), InputPkt(0x08, 0), true},
        {"SMA 3 either edge, not changed", TriggerPkt(3, 2), InputPkt(0x10, 0), false},
        {"SMA 4 unknown transition", TriggerPkt(4, 3), InputPkt(0x10, 0), false},
        {"parallel 0x312 under mask 0xFF", TriggerPkt(5, 0, 0xFF, 0x12), InputPkt(0, 0x312), true},
        {"parallel 0x313 under mask 0xFF", TriggerPkt(5, 0, 0xFF, 0x12), InputPkt(0, 0x313), false},
        {"input 0 never", TriggerPkt(0, 2), InputPkt(0xFF, 0), false},
        {"input 6 never", TriggerPkt(6, 2), InputPkt(0xFF, 0), false},
        {"6-word packet", TriggerPkt(3, 2), InputPkt(0x08, 0, 0, 0, 0, 6), false},
        {"8-word packet", TriggerPkt(5, 0, 0, 0), InputPkt(0, 0, 0, 0, 0, 8), false},
    };
    for (const Row& r : rows) {
        // Cfg and Pkt need arrays that can be written, and the rows are const. The copies are
        // declared before the trigger and so outlive it.
        QByteArray desc = r.desc;
        QByteArray packet = r.packet;
        QSDigitalInputTrigger trigger(Cfg(desc));
        EXPECT_EQ(trigger.Matches(Pkt(packet)), r.fires) << r.name;
    }
    QByteArray desc = TriggerPkt(1, 2);
    QSDigitalInputTrigger trigger(Cfg(desc));
    EXPECT_FALSE(trigger.Matches(nullptr));
}

TEST(DigitalTriggers, EqualityValuesAndConstruction)
{
    QByteArray a = TriggerPkt(2, 1), b = TriggerPkt(2, 1), c = TriggerPkt(2, 0);
    QSDigitalInputTrigger ta(Cfg(a)), tb(Cfg(b)), tc(Cfg(c));
    // Equality goes by the descriptor's contents: ta and tb read two different arrays.
    EXPECT_TRUE(ta.Equals(&tb));
    EXPECT_FALSE(ta.Equals(&tc));
    EXPECT_FALSE(ta.Equals(nullptr));
    EXPECT_TRUE(QMetaType::isRegistered(QMetaType::type("QSDigitalTriggerDesc")));

    // A value of another type changes nothing; one of type 128 is copied into
    // the packet the trigger reads.
    QByteArray other = TriggerPkt(5, 2, 0x0F, 0x03);
    other[13] = 3;
    // SetValue takes the property header, not the packet, hence the 12 bytes. With type 3 it must
    // refuse and leave input at 2.
    EXPECT_FALSE(ta.SetValue(reinterpret_cast<VexaPropertyHeader*>(other.data() + 12)));
    // The unary plus passes a plain int, so that EXPECT_EQ does not bind a reference to a field
    // inside the packet.
    EXPECT_EQ(+ta.Desc()->input, 2);
    other[13] = char(128);
    EXPECT_TRUE(ta.SetValue(reinterpret_cast<VexaPropertyHeader*>(other.data() + 12)));
    // Compares with the array a itself, which shows that the value was written through to the
    // caller's packet and not to a private copy.
    EXPECT_EQ(QByteArray(a.constData() + 16, 8), QByteArray(other.constData() + 16, 8));
    EXPECT_FALSE(ta.SetValue(nullptr));

    try {
        QSDigitalInputTrigger nothing(nullptr);
        FAIL() << "a null packet was accepted";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages().value(0),
                  QStringLiteral("CorvaneStreamTrigger::CorvaneStreamTrigger(VexaConfigPacket *, QObject *) - "
                                 "VexaConfigPacket arg was NULL"));
    }

    QSDigitalInputMonitor monitor;
    // The refused null packet does not use up action 0, which the next call can still take.
    // Triggers are told apart by action, not by id: a second one for action 0 fails, while action
    // 1 with the same id 5 is accepted.
    EXPECT_FALSE(monitor.AddTrigger(0, 5, nullptr));
    EXPECT_TRUE(monitor.AddTrigger(0, 5, Cfg(a)));
    EXPECT_FALSE(monitor.AddTrigger(0, 5, Cfg(b)));
    EXPECT_TRUE(monitor.AddTrigger(1, 5, Cfg(b)));
    monitor.Update();  // no reader: nothing

    CorvaneTriggerManager manager;
    // Removal only takes the monitor out of the manager and does not destroy it, so the test
    // deletes it at the end. The refused second monitor is a local, which the manager must not
    // delete.
    auto* first = new QSDigitalInputMonitor;
    EXPECT_TRUE(manager.AddMonitor(7, first));
    QSDigitalInputMonitor second;
    EXPECT_FALSE(manager.AddMonitor(7, &second));
    EXPECT_FALSE(manager.AddMonitor(8, nullptr));
    EXPECT_EQ(manager.GetMonitor(7), first);
    EXPECT_TRUE(manager.RemoveMonitor(7));
    EXPECT_FALSE(manager.RemoveMonitor(7));
    EXPECT_EQ(manager.GetMonitor(7), nullptr);
    delete first;
}

TEST(DigitalTriggers, InputPacketsFireTheRecordingsTriggersInOrder)
{
    VexaCatalogFixture cache;
    QString error;
    ASSERT_TRUE(cache.LoadModel(QStringLiteral("full"), &error)) << qPrintable(error);
    RecTestWriter saver(&cache, 400);
    const FileSaver::PropTable& props = saver.Props();
    const quint16 first = FileSaver::FirstDigTrigID(400, props);
    ASSERT_EQ(first, 400 + 194);

    // The recording's four descriptors: SMA 1 rising starts and falling
    // stops, SMA 2 rising pauses and falling unpauses.
    const quint16 setup[4][2] = {{1, 1}, {1, 0}, {2, 1}, {2, 0}};
    // The row index is the action number: 0 start, 1 stop, 2 pause, 3 unpause. Each pair is input
    // and transition.
    CorvaneTriggerManager manager;
    auto* monitor = new QSDigitalInputMonitor;
    for (int action = 0; action < 4; ++action) {
        // Points into the saver's own property block, so these two assignments edit the packet
        // that AddTrigger is given below. The ids run from 594 to 597.
        QSDigitalTriggerDesc* d = FileSaver::DigTrig(400, props, action);
        ASSERT_NE(d, nullptr);
        d->input = setup[action][0];
        d->transition = setup[action][1];
        ASSERT_TRUE(monitor->AddTrigger(action, quint16(first + action), props.value(quint16(first + action))));
    }
    ASSERT_TRUE(manager.AddMonitor(0x01220100, monitor));
    // The reader is made and attached before any packet is written, so the first Update finds
    // nothing to fire and the second finds all five packets.
    std::unique_ptr<VexaReader> reader(cache.NewStreamReader(0x01220100));
    ASSERT_NE(reader, nullptr);
    monitor->SetReader(0x01220100, reader.get());

    QList<QList<quint32>> fired;
    // A connection to a lambda without a context object is direct: the lambda runs inside Update,
    // and fired is complete when Update returns.
    QObject::connect(&manager, &CorvaneTriggerManager::Triggered,
                     [&](int action, quint32 t, quint16 id) { fired << QList<quint32>{quint32(action), t, id}; });

    manager.Update();
    EXPECT_TRUE(fired.isEmpty());
    const QByteArray packets[] = {
        InputPkt(0x02, 0, 1, 0, 30000),   // SMA 1 up: start
        InputPkt(0x04, 0, 1, 1, 30600),   // SMA 2 up: pause
        InputPkt(0x00, 0x55, 1, 1, 31200), // parallel change only
        InputPkt(0x04, 0, 1, 0, 31800),   // SMA 2 down: unpause
        InputPkt(0x02, 0, 0, 0, 32400),   // SMA 1 down: stop
    };
    for (const QByteArray& p : packets)
        ASSERT_TRUE(cache.WriteData(reinterpret_cast<const VexaPacket*>(p.constData())));
    manager.Update();
    // One Update works through all waiting packets in the order of their arrival, so the actions
    // come as 0, 2, 3, 1. The parallel change at 31200 matches no descriptor and leaves no entry.
    const QList<QList<quint32>> expected = {
        {0, 30000, quint32(first)},
        {2, 30600, quint32(first + 2)},
        {3, 31800, quint32(first + 3)},
        {1, 32400, quint32(first + 1)},
    };
    EXPECT_EQ(fired, expected);

    // The triggers read the block in place: a changed descriptor applies to
    // the next packet. Both conditions hold for one packet: action order.
    FileSaver::DigTrig(400, props, 1)->transition = 1;
    fired.clear();
    // Action 1 now also waits for SMA 1 rising, so this one packet fires both start and stop, with
    // the same time.
    QByteArray both = InputPkt(0x02, 0, 1, 0, 33000);
    ASSERT_TRUE(cache.WriteData(Pkt(both)));
    manager.Update();
    EXPECT_EQ(fired, (QList<QList<quint32>>{{0, 33000, quint32(first)}, {1, 33000, quint32(first + 1)}}));
    // Without a new packet nothing fires again: each packet is handled once.
    manager.Update();
    EXPECT_EQ(fired.size(), 2);
}
