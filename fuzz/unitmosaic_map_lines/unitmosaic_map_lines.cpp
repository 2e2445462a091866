// Arbitrary bytes as lines of a Unit Mosaic map file, each given to the
// current-format reader, to the old-format reader (with and without an
// instrument for pins written without one) and to the grid position of a
// channel label. No crash; an accepted entry's cell lies in the grid (no
// negative index, nothing past the largest position); its pin carries
// exactly the fields the line wrote, none spilling into its neighbour; a
// faulty line's message names its number; and a current entry written by
// the writer's entry line reads back the same.
#include "UnitmosaicMapText.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace UnitmosaicMapText;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

bool InGrid(QPoint cell)
{
    return cell.x() >= 0 && cell.y() >= 0 && cell.x() < MaxGridPosition && cell.y() < MaxGridPosition;
}

void CheckFault(Outcome outcome, int number, const QString& message)
{
    if (outcome == Faulty)
        Check(message.startsWith(QStringLiteral("Line:%1 - \"").arg(number)));
}

// The pin's four bytes against the dot-separated fields of the line.
void CheckCurrentPin(const QString& line, quint32 pin)
{
    const QStringList fields = line.trimmed().split(QLatin1Char(';'), Qt::SkipEmptyParts).first().trimmed()
                                   .split(QLatin1Char('.'));
    const int n = fields.size();
    Check(n == 3 || n == 4);
    Check((pin >> 24) == (n == 4 ? fields.at(0).toUInt() : 1u) && (pin >> 24) <= MaxInstrument);
    Check(((pin >> 16) & 0xFF) <= 3);
    Check(((pin >> 8) & 0xFF) + 1 == fields.at(n - 2).toUInt());
    Check((pin & 0xFF) == fields.at(n - 1).toUInt() && (pin & 0xFF) != 0);
}

void CheckOldPin(const QString& pinText, int instrument, quint32 pin)
{
    const QStringList fields = pinText.split(QLatin1Char(':'));
    const int n = fields.size();
    Check(n == 3 || n == 4);
    Check((pin >> 24) == (n == 4 ? fields.at(0).toUInt() : quint32(instrument)) && (pin >> 24) <= MaxInstrument);
    Check(((pin >> 16) & 0xFF) == quint32(fields.at(n - 3).at(0).toLower().unicode() - 'a')
          && ((pin >> 16) & 0xFF) < 26);
    Check(((pin >> 8) & 0xFF) + 1 == fields.at(n - 2).toUInt());
    Check((pin & 0xFF) == fields.at(n - 1).toUInt() && (pin & 0xFF) != 0);
}

// The old reader's second piece, split as the reader splits the line.
QString OldPinText(const QString& line)
{
    QStringList pieces = line.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
    if (pieces.size() == 1)
        pieces = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return pieces.value(1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> lines = QByteArray(reinterpret_cast<const char*>(data), int(size)).split('\n');
    int number = 0;
    for (const QByteArray& bytes : lines) {
        ++number;
        const QString line = QString::fromLatin1(bytes);
        Entry entry;
        QString message;

        const Outcome current = ReadCurrentLine(number, line, &entry, &message);
        CheckFault(current, number, message);
        if (current == Accepted) {
            Check(InGrid(entry.cell));
            CheckCurrentPin(line, entry.pin);
            const QString address = QStringLiteral("%1.%2.%3.%4")
                                        .arg(entry.pin >> 24)
                                        .arg(QChar('A' + ((entry.pin >> 16) & 0xFF)))
                                        .arg(((entry.pin >> 8) & 0xFF) + 1)
                                        .arg(entry.pin & 0xFF, 3, 10, QLatin1Char('0'));
            Entry back;
            QString ignored;
            Check(ReadCurrentLine(1, QString::fromLatin1(EntryLine(address, entry.label, entry.cell)).chopped(1), &back,
                                  &ignored)
                  == Accepted);
            Check(back.pin == entry.pin && back.cell == entry.cell
                  && back.label == QString::fromLatin1(entry.label.toLatin1()));
        }

        for (int instrument : {-1, 1, 254}) {
            const Outcome old = ReadOldLine(number, line, instrument, &entry, &message);
            CheckFault(old, number, message);
            if (old == Accepted) {
                Check(InGrid(entry.cell) && entry.label.isEmpty());
                CheckOldPin(OldPinText(line), instrument, entry.pin);
            }
        }

        QPoint cell(-7, -7);
        const LabelPosition position = GridPositionOfLabel(line, &cell);
        if (position == ValidPosition)
            Check(InGrid(cell));
        else
            Check(cell == QPoint(-7, -7));
    }
    return 0;
}
