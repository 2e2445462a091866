/*
 * Turns map text into pins, labels and cells, one line at a time, and cells back into text. Both
 * line readers check the fields in order, report the first fault as one message and write *entry
 * only once the whole line has passed. Numbers in the text count from 1 and cell indexes from 0,
 * so reading subtracts one and writing adds it back; the old format's column letters already count
 * from 0.
 */
#include "UnitmosaicMapText.h"

#include "VexaHardwareAddress.h"

#include <QStringList>

namespace UnitmosaicMapText {

namespace {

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

// The line and the reason go in through a single arg call, so a "%3" in the file's own text is not
// taken for a place marker.
Outcome Fault(int number, const QString& line, const char* reason, QString* message)
{
    *message = QStringLiteral("Line:%1 - \"%2\"\n%3").arg(number).arg(line, QLatin1String(reason));
    return Faulty;
}

// A row or column number counted from 1.
bool GridNumber(const QString& text, int* value)
{
    // Base 10 is fixed so that the writer's padded "08" reads as 8. *value is overwritten even
    // when the text is refused, so callers must go by the result.
    bool ok = false;
    *value = text.toInt(&ok, 10);
    return ok && *value >= 1 && *value <= MaxGridPosition;
}

bool Field(const QString& text, quint32 low, quint32 high, quint32* value)
{
    bool ok = false;
    *value = text.toUInt(&ok, 10);
    return ok && *value >= low && *value <= high;
}

// Slot and channel of a pin, the last two of its fields.
bool SlotAndChannel(const QString& slotText, const QString& channelText, quint32* slot, quint32* channel)
{
    return Field(slotText, 1, MaxSlot, slot) && Field(channelText, 1, MaxChannel, channel);
}

// A letter's place in the alphabet from 0, either case; -1 for anything
// else (a few other letters lower-case to a to z, and are refused).
int LetterIndex(QChar c)
{
    const ushort u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a';
    return -1;
}

// Column letters as a base-26 number, a = 0: the last letter is the lowest
// digit. Stops as soon as the column passes the grid, so that no length of
// text overflows it.
bool ColumnOfLetters(const QString& letters, int* column)
{
    if (letters.isEmpty())
        return false;
    int value = 0;
    for (QChar c : letters) {
        const int digit = LetterIndex(c);
        if (digit < 0)
            return false;
        // "BA" gives 1, then 1 * 26 + 0 = 26, the column after Z. The value is below 4096 before
        // each step, so it never exceeds 4095 * 26 + 25.
        value = value * 26 + digit;
        if (value >= MaxGridPosition)
            return false;
    }
    *column = value;
    return true;
}

} // namespace

Outcome ReadCurrentLine(int number, const QString& line, Entry* entry, QString* message)
{
    const QString held = line.trimmed();
    if (held.isEmpty() || held.startsWith(QLatin1Char('#')))
        return Skipped;
    QStringList pieces = held.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& piece : pieces)
        piece = piece.trimmed();
    // Empty pieces were dropped before the trim: "pin;;1.5" has two pieces and fails later for
    // want of a coordinate, while "pin; ;1.5" keeps three, with an empty label.
    if (pieces.size() < 2)
        return Fault(number, held, kCurrentPieces, message);

    // The pin's fields are checked before the address is formed: the
    // address keeps eight bits of each, and a wider value would name
    // another channel.
    const QStringList fields = pieces.at(0).split(QLatin1Char('.'));
    const int n = fields.size();
    quint32 instrument = 1;
    quint32 slot = 0;
    quint32 channel = 0;
    // The field count is tested first because the indexes from n - 3 rely on it. The three numbers
    // serve only as range checks; the address is formed from the whole text.
    if ((n != 3 && n != 4) || (n == 4 && !Field(fields.at(0), 0, MaxInstrument, &instrument))
        || fields.at(n - 3).isEmpty() || !SlotAndChannel(fields.at(n - 2), fields.at(n - 1), &slot, &channel))
        return Fault(number, held, kCurrentPin, message);
    const quint32 pin = VexaHardwareAddress::ToUint32(pieces.at(0));
    if (pin == 0)
        return Fault(number, held, kCurrentPin, message);

    // A line of two pieces has no view coordinate.
    const QStringList coord = pieces.size() >= 3 ? pieces.at(2).split(QLatin1Char('.')) : QStringList();
    int column = 0;
    int row = 0;
    // The column comes first here, the row first in the old format: "1.5" is cell (0, 4).
    if (coord.size() != 2 || !GridNumber(coord.at(0), &column) || !GridNumber(coord.at(1), &row))
        return Fault(number, held, kCurrentView, message);

    entry->pin = pin;
    entry->label = pieces.at(1);
    entry->cell = QPoint(column - 1, row - 1);
    return Accepted;
}

// LoadMapFile tries this reader first on a file and takes a resulting layout as the sign of the
// old format, so accepting more here could claim current-format files.
Outcome ReadOldLine(int number, const QString& line, int instrument, Entry* entry, QString* message)
{
    // The line is not trimmed, so one of spaces only is a fault: the tab split leaves one piece,
    // the space split none.
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
        return Skipped;
    QStringList pieces = line.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
    if (pieces.size() == 1)
        pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() < 2)
        return Fault(number, line, kOldPieces, message);

    const QStringList grid = pieces.at(0).split(QLatin1Char(':'));
    int row = 0;
    int column = 0;
    if (grid.size() != 2 || !GridNumber(grid.at(0), &row) || !ColumnOfLetters(grid.at(1), &column))
        return Fault(number, line, kOldGrid, message);

    const QStringList fields = pieces.at(1).split(QLatin1Char(':'));
    const int n = fields.size();
    quint32 proc = 0;
    quint32 slot = 0;
    quint32 channel = 0;
    if (n == 4) {
        if (!Field(fields.at(0), 0, MaxInstrument, &proc))
            return Fault(number, line, kOldPin, message);
    } else if (n == 3 && instrument >= 0 && quint32(instrument) <= MaxInstrument) {
        // The caller's -1 for no known instrument fails the test above, so a three-field pin is
        // then refused.
        proc = quint32(instrument);
    } else {
        return Fault(number, line, kOldPin, message);
    }
    const QString& portText = fields.at(n - 3);
    const int port = portText.isEmpty() ? -1 : LetterIndex(portText.at(0));
    if (port < 0 || !SlotAndChannel(fields.at(n - 2), fields.at(n - 1), &slot, &channel))
        return Fault(number, line, kOldPin, message);

    // The slot is stored from 0, which lets 256 fit in eight bits; the channel is stored as
    // written. "1:A:3:21" gives 1, 0, 2 and 21, or 0x01000215.
    entry->pin = proc << 24 | quint32(port) << 16 | (slot - 1) << 8 | channel;
    entry->label.clear();
    entry->cell = QPoint(column, row - 1);
    return Accepted;
}

LabelPosition GridPositionOfLabel(const QString& label, QPoint* cell)
{
    if (!label.contains(QLatin1Char('[')))
        return NoPosition;
    const QStringList parts = label.split(QLatin1Char('['));
    // Two opening brackets are needed: "e12 [3.2] [7]" splits into three parts and gives cell (2,
    // 1), while "e12 [3.2]" gives two and is invalid.
    if (parts.size() < 3)
        return InvalidPosition;
    const QString coord = QString(parts.at(1)).remove(QLatin1Char(']')).trimmed();
    if (!coord.contains(QLatin1Char('.')))
        return InvalidPosition;
    // The dot found above guarantees a second number; anything after a further dot is ignored.
    const QStringList numbers = coord.split(QLatin1Char('.'));
    int column = 0;
    int row = 0;
    if (!GridNumber(numbers.at(0), &column) || !GridNumber(numbers.at(1), &row))
        return InvalidPosition;
    *cell = QPoint(column - 1, row - 1);
    return ValidPosition;
}

// Each line is empty or starts with "#", so both readers skip the header when a written file is
// read back.
QByteArray Header()
{
    const QByteArray rule = "# " + QByteArray(77, '-');
    const QByteArray inner = "#   " + QByteArray(75, '-');
    const QByteArray lines[] = {
        rule,
        "#  Corvane standard map file",
        "#",
        "#   Format:",
        inner,
        "#    <hardware_(input/output)>; <label>; <view_coords>",
        "#    # => comment",
        "#",
        "#   Example: (for use with Quellspan OPX)",
        inner,
        "#    [opx.]port.slot.pin;  [array.]electrode;  [col.row]",
        "#",
        rule,
        "",
    };
    QByteArray header;
    for (const QByteArray& line : lines)
        header += line + '\n';
    return header;
}

QByteArray EntryLine(const QString& hardwareAddress, const QString& label, QPoint cell)
{
    // Two digits are a minimum, not a limit: cell (2, 11) is written "03.12", and index 4095 as
    // 4096.
    const QString coord = QStringLiteral("%1.%2")
                              .arg(cell.x() + 1, 2, 10, QLatin1Char('0'))
                              .arg(cell.y() + 1, 2, 10, QLatin1Char('0'));
    // One arg call for all three keeps a "%3" inside a label as plain text.
    return QStringLiteral("%1;  %2;  %3\n").arg(hardwareAddress, label, coord).toLatin1();
}

} // namespace UnitmosaicMapText
