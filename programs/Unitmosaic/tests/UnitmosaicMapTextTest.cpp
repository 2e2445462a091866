// The text of Unit Mosaic maps without a window: both formats' line
// readers as tables of lines (the accepted ones with their pin, label and
// cell, the refused ones with their reason), the grid position of channel
// labels, and the writer's header and entry lines.
#include "UnitmosaicMapText.h"

#include <QList>

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <string>
#include <vector>

using namespace UnitmosaicMapText;

namespace {

// Port and slot count from 0 while the channel stays as written, so "1.A.3.21" is Pin(1, 0, 2, 21)
// = 0x01000215. Nothing is masked: an argument above 255 would spill into the field above it. Slot
// 256 still fits, as index 255.
constexpr quint32 Pin(quint32 instrument, quint32 port, quint32 slotIndex, quint32 channel)
{
    return instrument << 24 | port << 16 | slotIndex << 8 | channel;
}

// The reasons are compared character for character as the last part of the reader's message, so
// rewording one in the reader means rewording it here too.
const char* const kCurrentPieces =
    "entries must have at least two values separated by a semicolon (e.g. 'pin_address; label; col.row')";
const char* const kCurrentPin =
    "pin address must have either three or four values separated by periods (e.g 1.A.3.21 or A.3.21)";
const char* const kCurrentView = "a Unitmosaic view coord must have exactly two values separated by a period (e.g '1.5')";
const char* const kOldPieces =
    "entries must have exactly two values separated by a space or tab (e.g. <gridCoord> <pinCoord>)";
const char* const kOldGrid = "grid coord must have exactly two values separated by a colon (e.g 1:A)";
const char* const kOldPin =
    "pin coord must have either three or four values separated by colons (e.g 1:A:3:21 or A:3:21)";

// The outcome decides which fields count: Accepted rows are checked for pin, label and cell,
// Faulty ones for the reason, Skipped ones for nothing more, so the remaining fields hold fillers.
struct LineCase
{
    const char* name;
    const char* line;
    Outcome outcome;
    quint32 pin;         // accepted
    const char* label;   // accepted
    QPoint cell;         // accepted: column index, row index
    const char* reason;  // faulty
    // Used where the pin names no instrument: with 3, "A:3:21" gives Pin(3, 0, 2, 21); with -1 the
    // same pin is refused. ReadCurrentLine takes no such argument, and "A.3.21" gets instrument 1
    // there.
    int instrument = 1;  // old format: the lowest processor id, -1 for none
    bool old = false;    // set for the old format's table
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LineCase; without it a failing case is printed as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

class MapLine : public ::testing::TestWithParam<LineCase>
{
};

// The line as the reader holds it in its message: trimmed in the current
// format, as read in the old one.
TEST_P(MapLine, Reads)
{
    const LineCase& c = GetParam();
    Entry entry;
    QString message;
    const QString line = QString::fromLatin1(c.line);
    const int number = 5;
    const Outcome outcome = c.old ? ReadOldLine(number, line, c.instrument, &entry, &message)
                                  : ReadCurrentLine(number, line, &entry, &message);
    ASSERT_EQ(outcome, c.outcome);
    if (outcome == Accepted) {
        EXPECT_EQ(entry.pin, c.pin);
        EXPECT_EQ(entry.label, QString::fromLatin1(c.label));
        EXPECT_EQ(entry.cell, c.cell);
    } else if (outcome == Faulty) {
        // The last two values go in through one arg() call, so a percent sign followed by a digit
        // in the quoted line would not be taken for a place marker.
        EXPECT_EQ(message, QStringLiteral("Line:%1 - \"%2\"\n%3")
                               .arg(number)
                               .arg(c.old ? line : line.trimmed(), QLatin1String(c.reason)));
    }
}

std::string CaseName(const ::testing::TestParamInfo<LineCase>& info)
{
    return info.param.name;
}

// Coordinates are column.row from 1, cells from 0: "03.12" becomes {2, 11}. An empty piece between
// two semicolons is dropped, whereas one of blanks counts and gives an empty label. The upper
// bounds are 254 for the instrument, 256 for the slot, 255 for the channel and 4096 for column and
// row. With both pin and coordinate at fault the pin is reported, as PinBeforeCoordinate shows; a
// good pin with a label but no coordinate gets the coordinate's reason.
const LineCase kCurrentLines[] = {
    {"Full", "1.A.3.21;  e21;  1.5", Accepted, Pin(1, 0, 2, 21), "e21", {0, 4}, ""},
    {"NoInstrument", "A.3.21;e21;1.5", Accepted, Pin(1, 0, 2, 21), "e21", {0, 4}, ""},
    {"EmptyPiecesDropped", "1.A.3.21;;e21;;1.5", Accepted, Pin(1, 0, 2, 21), "e21", {0, 4}, ""},
    {"LowerCasePortIsA", "a.3.21;  e21;  1.5", Accepted, Pin(1, 0, 2, 21), "e21", {0, 4}, ""},
    {"PortD", "  2.D.4.007 ;  x ; 03.12  ", Accepted, Pin(2, 3, 3, 7), "x", {2, 11}, ""},
    {"BlankLabel", "1.B.1.1;   ;  2.1", Accepted, Pin(1, 1, 0, 1), "", {1, 0}, ""},
    {"HashInsideIsText", "1.A.1.1;  e#1;  1.1", Accepted, Pin(1, 0, 0, 1), "e#1", {0, 0}, ""},
    {"PiecesAfterTheThirdIgnored", "1.A.1.1;  e;  1.1;  more", Accepted, Pin(1, 0, 0, 1), "e", {0, 0}, ""},
    {"LargestFields", "254.A.256.255;  e;  4096.4096", Accepted, Pin(254, 0, 255, 255), "e", {4095, 4095}, ""},
    {"Empty", "   ", Skipped, 0, "", {}, ""},
    {"Comment", "  # 1.A.1.1; e; 1.1", Skipped, 0, "", {}, ""},
    {"OnePiece", "1.A.3.21", Faulty, 0, "", {}, kCurrentPieces},
    {"TwoPiecesNoCoordinate", "1.A.3.21;  e21", Faulty, 0, "", {}, kCurrentView},
    {"PinTwoFields", "A.3;  e;  1.1", Faulty, 0, "", {}, kCurrentPin},
    {"PinFiveFields", "1.1.A.3.21;  e;  1.1", Faulty, 0, "", {}, kCurrentPin},
    {"PinBeforeCoordinate", "A.3;  e;  1.5.2", Faulty, 0, "", {}, kCurrentPin},
    {"InstrumentAbove254", "255.A.1.1;  e;  1.1", Faulty, 0, "", {}, kCurrentPin},
    {"InstrumentNotANumber", "x.A.1.1;  e;  1.1", Faulty, 0, "", {}, kCurrentPin},
    {"EmptyPort", "1..1.1;  e;  1.1", Faulty, 0, "", {}, kCurrentPin},
    {"Slot0", "1.A.0.1;  e;  1.1", Faulty, 0, "", {}, kCurrentPin},
    {"Slot257", "1.A.257.1;  e;  1.1", Faulty, 0, "", {}, kCurrentPin},
    {"Channel0", "1.A.1.0;  e;  1.1", Faulty, 0, "", {}, kCurrentPin},
    {"Channel256", "1.A.1.256;  e;  1.1", Faulty, 0, "", {}, kCurrentPin},
    {"ChannelNotANumber", "1.A.1.x;  e;  1.1", Faulty, 0, "", {}, kCurrentPin},
    {"ThreeCoordinates", "1.A.3.21;  e21;  1.5.2", Faulty, 0, "", {}, kCurrentView},
    {"RowMissing", "1.A.3.21;  e21;  5.", Faulty, 0, "", {}, kCurrentView},
    {"Column0", "1.A.3.21;  e21;  0.5", Faulty, 0, "", {}, kCurrentView},
    {"RowNegative", "1.A.3.21;  e21;  1.-2", Faulty, 0, "", {}, kCurrentView},
    {"ColumnNotANumber", "1.A.3.21;  e21;  x.5", Faulty, 0, "", {}, kCurrentView},
    {"ColumnAbove4096", "1.A.3.21;  e21;  4097.1", Faulty, 0, "", {}, kCurrentView},
    {"RowHuge", "1.A.3.21;  e21;  1.99999999999", Faulty, 0, "", {}, kCurrentView},
};

INSTANTIATE_TEST_SUITE_P(Current, MapLine, ::testing::ValuesIn(kCurrentLines), CaseName);

// Here the grid comes first, as row:column. Column letters are base-26 digits with A as 0: BA is 1
// * 26 + 0 = 26, and GBN is 6 * 676 + 1 * 26 + 13 = 4095, the last one allowed; GBO is one too
// many. Leading As add nothing, and a long run of z must be refused without wrapping round to a
// small number. A tab in the line makes spaces ordinary text, and a line of blanks is faulty here,
// not skipped.
const LineCase kOldLines[] = {
    {"Full", "1:A 1:A:3:21", Accepted, Pin(1, 0, 2, 21), "", {0, 0}, ""},
    {"ColumnAB", "2:AB 1:A:3:21", Accepted, Pin(1, 0, 2, 21), "", {1, 1}, ""},
    {"ColumnBA", "1:BA 1:A:1:1", Accepted, Pin(1, 0, 0, 1), "", {26, 0}, ""},
    {"ColumnZ", "1:z 1:A:1:1", Accepted, Pin(1, 0, 0, 1), "", {25, 0}, ""},
    {"LastColumn", "4096:GBN 1:A:1:1", Accepted, Pin(1, 0, 0, 1), "", {4095, 4095}, ""},
    {"LeadingAsAreZeros", "1:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab 1:A:1:1", Accepted, Pin(1, 0, 0, 1), "", {1, 0}, ""},
    {"NoInstrumentTakesTheLowest", "1:A A:3:21", Accepted, Pin(3, 0, 2, 21), "", {0, 0}, "", 3},
    {"LowerCasePort", "1:A 1:b:3:21", Accepted, Pin(1, 1, 2, 21), "", {0, 0}, ""},
    {"TabSplitsOnly", "1:A\t1:A:3:21\tnote with spaces", Accepted, Pin(1, 0, 2, 21), "", {0, 0}, ""},
    {"Empty", "", Skipped, 0, "", {}, ""},
    {"Comment", "# 1:A 1:A:3:21", Skipped, 0, "", {}, ""},
    {"OnePiece", "1:A", Faulty, 0, "", {}, kOldPieces},
    {"Blank", "   ", Faulty, 0, "", {}, kOldPieces},
    {"GridThreeParts", "1:A:2 1:A:3:21", Faulty, 0, "", {}, kOldGrid},
    {"GridBeforePin", "1:A:2 1:A", Faulty, 0, "", {}, kOldGrid},
    {"Row0", "0:A 1:A:3:21", Faulty, 0, "", {}, kOldGrid},
    {"RowAbove4096", "4097:A 1:A:3:21", Faulty, 0, "", {}, kOldGrid},
    {"ColumnDigit", "1:1 1:A:3:21", Faulty, 0, "", {}, kOldGrid},
    {"ColumnNotAToZ", "1:A\xe9 1:A:3:21", Faulty, 0, "", {}, kOldGrid},
    {"ColumnEmpty", "1: 1:A:3:21", Faulty, 0, "", {}, kOldGrid},
    {"ColumnAbove4096", "1:GBO 1:A:3:21", Faulty, 0, "", {}, kOldGrid},
    {"ColumnLongNoOverflow", "1:zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz 1:A:3:21", Faulty, 0, "", {}, kOldGrid},
    {"PinTwoParts", "1:A 1:A", Faulty, 0, "", {}, kOldPin},
    {"PinFiveParts", "1:A 1:1:A:3:21", Faulty, 0, "", {}, kOldPin},
    {"NoInstrumentNoProcessor", "1:A A:3:21", Faulty, 0, "", {}, kOldPin, -1},
    {"InstrumentAbove254", "1:A 300:A:3:21", Faulty, 0, "", {}, kOldPin},
    {"PortDigit", "1:A 1:9:3:21", Faulty, 0, "", {}, kOldPin},
    {"PortEmpty", "1:A 1::3:21", Faulty, 0, "", {}, kOldPin},
    {"Slot257", "1:A 1:A:257:21", Faulty, 0, "", {}, kOldPin},
    {"Channel256", "1:A 1:A:1:256", Faulty, 0, "", {}, kOldPin},
    {"Channel0", "1:A 1:A:1:0", Faulty, 0, "", {}, kOldPin},
};

// The old table's rows, marked as such.
std::vector<LineCase> OldCases()
{
    std::vector<LineCase> cases(std::begin(kOldLines), std::end(kOldLines));
    for (LineCase& c : cases)
        c.old = true;
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Old, MapLine, ::testing::ValuesIn(OldCases()), CaseName);

TEST(UnitmosaicMapText, GridPositionsOfChannelLabels)
{
    // A position needs a second pair of brackets after it: "[3.2]" alone is invalid, while the
    // second pair may be empty. Blanks inside the brackets and a doubled closing one are
    // tolerated. NoPosition is for a label without brackets.
    const struct
    {
        const char* label;
        LabelPosition result;
        QPoint cell;
    } cases[] = {
        {"e12 [3.2] [7]", ValidPosition, {2, 1}},
        {"e12 [ 3.2 ]] [7]", ValidPosition, {2, 1}},
        {"e12 [4096.4096] []", ValidPosition, {4095, 4095}},
        {"e12 [3.2]", InvalidPosition, {}},
        {"e12 [] [7]", InvalidPosition, {}},
        {"e12 [32] [7]", InvalidPosition, {}},
        {"e12 [0.2] [7]", InvalidPosition, {}},
        {"e12 [x.2] [7]", InvalidPosition, {}},
        {"e12 [3.] [7]", InvalidPosition, {}},
        {"e12 [4097.1] [7]", InvalidPosition, {}},
        {"e12", NoPosition, {}},
    };
    for (const auto& c : cases) {
        // A value no valid position can give, so the check below shows that the cell is left alone
        // unless the position is valid.
        QPoint cell(-9, -9);
        EXPECT_EQ(GridPositionOfLabel(QString::fromLatin1(c.label), &cell), c.result) << c.label;
        EXPECT_EQ(cell, c.result == ValidPosition ? c.cell : QPoint(-9, -9)) << c.label;
    }
}

TEST(UnitmosaicMapText, HeaderAndEntryLines)
{
    const QByteArray header = Header();
    // UnitmosaicMapsTest.cpp cuts written files at this byte count to reach their entries, so a
    // change in the header's length has to be followed there.
    EXPECT_EQ(header.size(), 540);
    const QList<QByteArray> lines = header.split('\n');
    // split() gives one piece more than there are line feeds: 14 of them make 15 pieces. The piece
    // at 13 is the blank line that ends the header, the one at 14 the empty rest.
    ASSERT_EQ(lines.size(), 15) << "14 lines and nothing after the last line feed";
    EXPECT_EQ(lines.at(0), "# " + QByteArray(77, '-'));
    EXPECT_EQ(lines.at(1), "#  Corvane standard map file");
    EXPECT_EQ(lines.at(4), "#   " + QByteArray(75, '-'));
    EXPECT_EQ(lines.at(9), lines.at(4));
    EXPECT_EQ(lines.at(10), "#    [opx.]port.slot.pin;  [array.]electrode;  [col.row]");
    EXPECT_EQ(lines.at(12), lines.at(0));
    EXPECT_TRUE(lines.at(13).isEmpty());

    // Column and row are padded to at least two digits and not cut: row index 99 is written as
    // 100. The label goes out as Latin-1, one byte for the accented e. An empty label still leaves
    // blanks between its semicolons, which is what lets the reader keep it as a piece.
    EXPECT_EQ(EntryLine(QStringLiteral("1.A.1.005"), QStringLiteral("e5"), QPoint(2, 11)), "1.A.1.005;  e5;  03.12\n");
    EXPECT_EQ(EntryLine(QStringLiteral("1.B.2.032"), QString(), QPoint(0, 0)), "1.B.2.032;  ;  01.01\n");
    EXPECT_EQ(EntryLine(QStringLiteral("1.A.1.001"), QStringLiteral("caf\u00e9"), QPoint(4095, 99)),
              "1.A.1.001;  caf\xe9;  4096.100\n");

    // An entry line reads back as the entry it was written from.
    Entry entry;
    QString message;
    // The line is passed with its line feed, which must not disturb the row number before it.
    // "017" must come back as decimal 17; read as octal it would be 15.
    ASSERT_EQ(ReadCurrentLine(1, QString::fromLatin1(EntryLine(QStringLiteral("1.C.2.017"), QStringLiteral("e17"),
                                                               QPoint(3, 0))),
                              &entry, &message),
              Accepted);
    EXPECT_EQ(entry.pin, Pin(1, 2, 1, 17));
    EXPECT_EQ(entry.label, QStringLiteral("e17"));
    EXPECT_EQ(entry.cell, QPoint(3, 0));
}

} // namespace
