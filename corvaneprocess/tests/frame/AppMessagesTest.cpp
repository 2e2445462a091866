// The application messages byte for byte: the heartbeat and the messages the
// suite sends (focus request, closing notice, viewer request, text message).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <cstring>

#include <vector>

#include "CorvaneAppMessages.h"

namespace {

using Bytes = std::vector<int>;

// The 0xAA fill exposes a byte the encoder skips, which could otherwise pass as a zero. The
// returned byte count becomes the array's length, so a wrong count fails the comparison too.
QByteArray Built(int (*build)(quint8*))
{
    quint8 buf[CorvaneAppMessages::MaxBytes];
    std::memset(buf, 0xAA, sizeof buf);
    const int n = build(buf);
    return QByteArray(reinterpret_cast<const char*>(buf), n);
}

QByteArray FromBytes(const Bytes& b)
{
    QByteArray out;
    for (int v : b)
        out.append(char(v));
    return out;
}

struct Case
{
    const char* name;
    // A plain function pointer: the lambdas below convert to it because they capture nothing, so
    // their arguments must be written out in their bodies.
    int (*build)(quint8*);
    Bytes expected;
};

// Byte 0 is the length in 32-bit words: 3 for the 12 bytes of the heartbeat, 6 for the 24 bytes of
// the others. The time is little-endian, so 0x01020304 becomes 4, 3, 2, 1.
const Case kCases[] = {
    {"heartbeat", [](quint8* b) { return CorvaneAppMessages::Heartbeat(b, 150, 3, 0x01020304); },
     {3, 150, 3, 0, 4, 3, 2, 1, 150, 3, 0, 0}},
    {"focus request",
     [](quint8* b) {
         // The last two arguments are not plain little-endian words. 0x01020304 goes out highest
         // byte first, as 1, 2, 3, 4; 0x0506ABCD gives 5, 6 and then its low half swapped, CD, AB.
         return CorvaneAppMessages::SignalMessage(b, CorvaneAppMessages::FocusRequest, 150, 7, 0x11223344,
                                                  0x01020304, 0x0506ABCD);
     },
     {6, 150, 7, 0, 0x44, 0x33, 0x22, 0x11, 150, 7, 0xFF, 0xFF, 2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0xCD, 0xAB}},
    {"event viewer request",
     [](quint8* b) {
         return CorvaneAppMessages::SignalMessage(b, CorvaneAppMessages::OpenEventViewer, 150, 253, 9, 0x01220105,
                                                  0x01020010);
     },
     {6, 150, 253, 0, 9, 0, 0, 0, 150, 253, 0xFF, 0xFF, 7, 0, 0, 0, 1, 0x22, 1, 5, 1, 2, 0x10, 0}},
    {"closing",
     [](quint8* b) { return CorvaneAppMessages::ClosingMsg(b, 150, 3, 1000, CorvaneAppMessages::Closing, QString()); },
     {6, 150, 3, 0, 0xE8, 3, 0, 0, 150, 3, 0xFF, 0xFF, 5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
    {"closed with restart",
     [](quint8* b) {
         return CorvaneAppMessages::ClosingMsg(b, 150, 3, 0, CorvaneAppMessages::Closed, QStringLiteral("RS"));
     },
     {6, 150, 3, 0, 0, 0, 0, 0, 150, 3, 0xFF, 0xFF, 5, 0, 0, 0, 2, 0, 0, 0, 'R', 'S', 0, 0}},
    {"refused, long text keeps four bytes",
     [](quint8* b) {
         // Four characters fill the field and leave no terminating zero, so a reader can't treat
         // it as a C string.
         return CorvaneAppMessages::ClosingMsg(b, 150, 3, 0, CorvaneAppMessages::ClosingRefused,
                                               QStringLiteral("ABCDEF"));
     },
     {6, 150, 3, 0, 0, 0, 0, 0, 150, 3, 0xFF, 0xFF, 5, 0, 0, 0, 0, 0, 0, 0, 'A', 'B', 'C', 'D'}},
};

TEST(AppMessages, EncodeByteForByte)
{
    for (const Case& c : kCases)
        EXPECT_EQ(Built(c.build).toHex(' '), FromBytes(c.expected).toHex(' ')) << c.name;
}

TEST(AppMessages, TextMessageAlwaysTakes133WordsAndKeepsAtMost511Characters)
{
    struct TextCase
    {
        int chars;
        quint32 length;
        int kept;
    };
    // The length word stops at 512 but the text at 511 characters, which leaves room for the zero
    // in the 512-byte field: 600 characters give length 512 and 511 kept.
    for (const TextCase& t : {TextCase{0, 0, 0}, TextCase{5, 5, 5}, TextCase{511, 511, 511},
                              TextCase{512, 512, 511}, TextCase{600, 512, 511}}) {
        quint8 buf[CorvaneAppMessages::MaxBytes];
        std::memset(buf, 0xAA, sizeof buf);
        const QString text(t.chars, QLatin1Char('x'));
        // 16 header bytes, 4 for the length and 512 for the text make 532, or 133 words (0x85 in
        // the header), however short the text is.
        ASSERT_EQ(CorvaneAppMessages::Text(buf, 150, 4, text), 532) << t.chars;
        const QByteArray head = QByteArray(reinterpret_cast<const char*>(buf), 16).toHex(' ');
        EXPECT_EQ(head, QByteArray::fromHex("85960400000000009604ffff0a000000").toHex(' ')) << t.chars;
        quint32 length;
        std::memcpy(&length, buf + 16, 4);
        EXPECT_EQ(length, t.length) << t.chars;
        for (int i = 0; i < t.kept; ++i)
            ASSERT_EQ(buf[20 + i], 'x') << t.chars << " at " << i;
        // The buffer was filled with 0xAA, so a zero here must have been written by the encoder.
        EXPECT_EQ(buf[20 + t.kept], 0) << t.chars;
    }
}

} // namespace
