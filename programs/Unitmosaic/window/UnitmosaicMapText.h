// The text of Unit Mosaic map files and of grid positions in channel
// labels, as functions of text: the line readers of the current format
// ("pin; label; col.row") and of the old one ("1:A 1:A:3:21"), the grid
// position a channel label carries ("e12 [3.2] [7]"), and the writer's
// header and entry lines. The window reads files with them; the fuzz target
// drives them directly. No state; any thread.
//
// Positions are refused unless they read as whole numbers from 1 to
// MaxGridPosition, and pin fields outside their ranges are refused rather
// than spilling into their neighbours, so an accepted entry always names a
// cell with indexes 0 to MaxGridPosition - 1 and a pin whose fields are the
// ones written.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>

namespace UnitmosaicMapText {

// The largest row or column number a map may name (counted from 1).
constexpr int MaxGridPosition = 4096;
constexpr quint32 MaxInstrument = 254;
constexpr quint32 MaxSlot = 256;
constexpr quint32 MaxChannel = 255;

// One accepted entry: the pin's hardware address, its label (empty in the
// old format) and its cell, x = column index, y = row index, from 0.
struct Entry
{
    quint32 pin = 0;
    QString label;
    QPoint cell;
};

enum Outcome {
    Skipped,   // empty or comment line
    Accepted,  // *entry filled
    Faulty     // *message filled: "Line:<number> - "<line>"\n<reason>"
};

// A line of the current format, numbered from 1 in the file.
Outcome ReadCurrentLine(int number, const QString& line, Entry* entry, QString* message);

// A line of the old format. instrument is the instrument of a pin written
// without one (the lowest processor id known), -1 when there is none.
Outcome ReadOldLine(int number, const QString& line, int instrument, Entry* entry, QString* message);

// The grid position a channel label carries in its first bracket pair.
enum LabelPosition {
    NoPosition,       // no "[": the channel is not placed
    InvalidPosition,  // brackets without a usable "col.row"
    ValidPosition     // *cell set (x = column index, y = row index)
};
LabelPosition GridPositionOfLabel(const QString& label, QPoint* cell);

// The fixed 540-byte header the writer starts a file with.
QByteArray Header();
// "<hardware address>;  <label>;  <col>.<row>\n", the numbers from 1 with
// at least two digits, as 8-bit text.
QByteArray EntryLine(const QString& hardwareAddress, const QString& label, QPoint cell);

} // namespace UnitmosaicMapText
