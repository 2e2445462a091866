// What the two hardware browsers (impedance and stimulation) show of an
// electrode map alike: the map path fitted into their tool bar's label, an
// array's electrodes in display order, and the list of the map's entries
// that the hardware lacks. GUI thread.
#pragma once

#include "ElectrodeInfo.h"

#include <QList>
#include <QPair>
#include <QString>

class ElectrodeMap;
class QLabel;
class QWidget;

namespace ElectrodeMapUi {

// Pin and record, in the order of the caller's choosing.
typedef QList<QPair<quint32, ElectrodeInfo>> Entries;

// The widgets of a browser's map tool bar.
struct PathWidgets
{
    QLabel* fileName;
    const QWidget* container;
    QWidget* indicator;
    const QWidget* findButton;
    const QWidget* clearButton;
    QWidget* selectArrow;
};

// The path where the container leaves room for it beside the indicator and
// the two buttons, else its tail as "[…tail]"; "select map file" for an
// empty path. The label is fixed to the text's width; the tool tip holds the
// whole path; the indicator shows with a path, the arrow without one.
void FitPathLabel(const PathWidgets& widgets, const QString& path);

// The entries of one array by label text (ElectrodeInfo's order), entries of
// equal records by ascending pin.
Entries SortedElectrodes(const ElectrodeMap& map, const QString& array);

// "The following hardware inputs/outputs were not found or do not have
// <capability> capabilities:" and one line per entry, "expected" standing
// for an empty capability.
QString MissingDetail(const Entries& missing, const QString& capability);

} // namespace ElectrodeMapUi
