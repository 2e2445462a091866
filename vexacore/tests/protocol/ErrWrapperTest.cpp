/*
 * Tests how VexaErrWrapper turns an error record into type, time, origin and text, which errors
 * are fatal, and the text key that identifies an error. ErrorPacket builds a whole packet and
 * Record points past its header, so the record length handed on is usually the packet size minus
 * 12. The processor number is taken from the caller, not from the record. Broken input gives
 * defaults or shortened text, and the log lines it causes are counted.
 */
#include "ProtocolFixtures.h"
#include "VexaErrWrapper.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {

// A type 31 packet carrying an error record; text written as given.
PacketBuilder ErrorPacket(quint32 type, quint32 time, quint8 module, quint8 port, quint8 slot,
                          quint16 textLength, const QByteArray& text, int bytes = 0)
{
    PacketBuilder b(31, bytes ? bytes : 32 + text.size());
    // Seen from the record, which starts at byte 12, the type is at 4, the text length at 18 and
    // the text at 20. 0xEE and 0xBEEF fill places no test expects back, so a read from a wrong
    // offset shows up.
    b.u32(16, type).u32(20, time).u8(24, 0xEE).u8(25, module).u8(26, port).u8(27, slot)
        .u16(28, 0xBEEF).u16(30, textLength);
    // Stops at the packet's end too, for a packet made smaller than its text with the last
    // argument.
    for (int i = 0; i < text.size() && 32 + i < b.size(); ++i)
        b.u8(32 + i, quint8(text[i]));
    return b;
}

const VexaErrorMessage* Record(const PacketBuilder& b)
{
    return reinterpret_cast<const VexaErrorMessage*>(reinterpret_cast<const quint8*>(b.pkt()) + 12);
}

} // namespace

TEST(ErrWrapper, TypesLabelsAndFatality)
{
    struct Row { unsigned type; const char* label; bool fatal; };
    const Row rows[] = {
        {0, "Unknown", false},
        {1, "Digital Front End Trip", false},
        {2, "Analog Front End Trip", false},
        {3, "Front End Power Trip", false},
        {4, "Front End Bus Trip", false},
        {5, "Front End CRC Err", false},
        {6, "2-Processor Sync Error", true},
        {7, "Missing Stimulation Lookup Table", true},
        {8, "Unknown", false},
        {12, "Unknown", false},
        {0xFFFFFFFF, "Unknown", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        EXPECT_STREQ(VexaErrWrapper::TypeLabel(r.type), r.label);
        EXPECT_EQ(VexaErrWrapper::IsFatal(r.type), r.fatal);
        EXPECT_EQ(VexaErrWrapper(r.type, 0, 1, 0, 0, 0, "").IsFatal(), r.fatal);
    }
}

TEST(ErrWrapper, KeysFromPartsAndRecords)
{
    EXPECT_EQ(VexaErrWrapper::Uid(1, 30000, 2, 3, 0, 255), "1_30000_2_3_0_255");
    // The numbers are written as unsigned; as signed ones the first two would read -1.
    EXPECT_EQ(VexaErrWrapper::Uid(0xFFFFFFFF, 0xFFFFFFFF, 255, 255, 255, 255),
              "4294967295_4294967295_255_255_255_255");

    const PacketBuilder b = ErrorPacket(1, 30000, 3, 0, 255, 5, "trip!");
    EXPECT_EQ(VexaErrWrapper::Uid(Record(b), b.size() - 12, 2), "1_30000_2_3_0_255");
    EXPECT_EQ(VexaErrWrapper::Uid(Record(b), b.size() - 12, 0), "1_30000_0_3_0_255");
    EXPECT_EQ(VexaErrWrapper::Uid(nullptr, 100, 2), "");

    VexaErrWrapper w(Record(b), b.size() - 12, 2);
    EXPECT_EQ(VexaErrWrapper::Uid(w.Type(), w.Time(), w.Proc(), w.Module(), w.Port(), w.Slot()),
              "1_30000_2_3_0_255");
}

TEST(ErrWrapper, FromRecord)
{
    const PacketBuilder b = ErrorPacket(6, 123456, 4, 2, 1, 11, "sync lost!!");
    VexaErrWrapper w(Record(b), b.size() - 12, 9);
    EXPECT_EQ(w.Type(), 6u);
    EXPECT_EQ(w.Time(), 123456u);
    EXPECT_EQ(w.Proc(), 9);
    EXPECT_EQ(w.Module(), 4);
    EXPECT_EQ(w.Port(), 2);
    EXPECT_EQ(w.Slot(), 1);
    EXPECT_EQ(w.Msg(), "sync lost!!");
    EXPECT_TRUE(w.IsFatal());

    // Without a record even the processor passed in is dropped: 0, not 9. The static Msg differs
    // from the member here, answering with a fixed text instead of an empty one.
    VexaErrWrapper none(nullptr, 100, 9);
    EXPECT_EQ(none.Type(), 0u);
    EXPECT_EQ(none.Proc(), 0);
    EXPECT_EQ(none.Msg(), "");
    EXPECT_EQ(VexaErrWrapper::Msg(nullptr, 100), "Invalid Arg");
}

TEST(ErrWrapper, MessageCutAtZeroOnlyByMsg)
{
    // The explicit 10 is needed, since a bare literal would end at the zero byte. The static Msg
    // cuts there and gives 4 characters, while the wrapper keeps all 10.
    const PacketBuilder b = ErrorPacket(2, 1, 1, 0, 0, 10, QByteArray("abcd\0fghij", 10));
    EXPECT_EQ(VexaErrWrapper::Msg(Record(b), b.size() - 12), "abcd");
    const VexaErrWrapper w(Record(b), b.size() - 12, 1);
    EXPECT_EQ(w.Msg().size(), 10);
    EXPECT_EQ(w.Msg(), QString::fromLatin1("abcd\0fghij", 10));
}

// The text length is never trusted beyond the packet, and a record shorter
// than its fields is refused with one log line.
TEST(ErrWrapper, TextBoundedByThePacket)
{
    struct Row
    {
        const char* name;
        PacketBuilder packet;
        int recordBytes;
        QByteArray wrapperMsg;
        QString msg;
        const char* logFragment;  // logged once by the wrapper's constructor
    };
    // The fields take 20 bytes, and the text gets what is left, up to its stated length. In the
    // first row 28 - 20 leaves 8 bytes, zeros included, though 60000 are claimed; a length of 22
    // leaves 2. At 19 or -1 the fields themselves do not fit and the wrapper's text stays empty.
    const Row rows[] = {
        {"length past the packet", ErrorPacket(1, 1, 1, 0, 0, 60000, "short"), 20 + 8,
         QByteArray("short\0\0\0", 8), "short", "runs past its packet"},
        {"length 0", ErrorPacket(1, 1, 1, 0, 0, 0, "ignored"), 28, "", "", nullptr},
        {"record cut by the caller's length", ErrorPacket(1, 1, 1, 0, 0, 7, "message"), 22,
         "me", "me", "runs past its packet"},
        {"record without its fields", ErrorPacket(1, 1, 1, 0, 0, 7, "message"), 19, "",
         "Invalid Arg", "shorter than its [20] bytes"},
        {"nothing at all", ErrorPacket(1, 1, 1, 0, 0, 7, "message"), -1, "", "Invalid Arg",
         "shorter than its [20] bytes"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Set up before the wrapper, so that it sees what the constructor logs, and anew for each
        // row.
        LogCapture log;
        const VexaErrWrapper w(Record(r.packet), r.recordBytes, 1);
        EXPECT_EQ(w.Msg().toLatin1(), r.wrapperMsg);
        if (r.logFragment)
            EXPECT_EQ(log.Count(r.logFragment), 1);
        else
            EXPECT_TRUE(log.Lines().isEmpty());
        EXPECT_EQ(VexaErrWrapper::Msg(Record(r.packet), r.recordBytes), r.msg);
    }
}

TEST(ErrWrapper, EqualityIgnoresTheMessageAndCopiesAreWhole)
{
    const VexaErrWrapper a(5, 100, 1, 2, 3, 4, "one");
    const VexaErrWrapper b(5, 100, 1, 2, 3, 4, "two");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_FALSE(a == VexaErrWrapper(5, 100, 1, 2, 3, 5, "one"));
    EXPECT_FALSE(a == VexaErrWrapper(5, 101, 1, 2, 3, 4, "one"));

    VexaErrWrapper c;
    c = b;
    EXPECT_EQ(c.Msg(), "two");
    EXPECT_EQ(c.Slot(), 4);
    const VexaErrWrapper d(c);
    EXPECT_EQ(d.Msg(), "two");

    // As the cache's error table holds them: several under one key.
    QMultiHash<QString, VexaErrWrapper> table;
    // Inserting into a multi-hash adds without replacing, so both entries stay although a == b.
    table.insert(VexaErrWrapper::Uid(5, 100, 1, 2, 3, 4), a);
    table.insert(VexaErrWrapper::Uid(5, 100, 1, 2, 3, 4), b);
    EXPECT_EQ(table.values("5_100_1_2_3_4").size(), 2);
}
