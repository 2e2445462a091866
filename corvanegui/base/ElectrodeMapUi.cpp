/*
 * Prepares what the electrode map controls show: a path label fitted to its row, the electrodes of
 * an array in display order, and the text that lists missing channels. FitPathLabel sets the
 * widgets directly and needs all those in its argument to exist, while the other two only return
 * values.
 */
#include "ElectrodeMapUi.h"

#include "ElectrodeMap.h"
#include "VexaHardwareAddress.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

namespace ElectrodeMapUi {

void FitPathLabel(const PathWidgets& w, const QString& path)
{
    const QFontMetrics metrics(w.fileName->font());
    QString text = QStringLiteral("select map file");
    if (!path.isEmpty()) {
        // The fit holds for the widths at the time of the call. A container of 400 with an
        // indicator of 16 and two buttons of 60 leaves 400 - 16 - 60 - 60 - 24 = 240.
        const int room = w.container->width() - w.indicator->width() - w.findButton->width() -
                         w.clearButton->width() - 24;
        if (metrics.horizontalAdvance(path) <= room) {
            text = path;
        } else {
            // The brackets use part of the room, so they are subtracted before eliding. Cutting on
            // the left keeps the file name at the end readable; the tool tip has the full path.
            const int inner = room - metrics.horizontalAdvance(QStringLiteral("[]"));
            text = QStringLiteral("[%1]").arg(metrics.elidedText(path, Qt::ElideLeft, inner));
        }
    }
    const int width = metrics.horizontalAdvance(text);
    w.fileName->setMinimumWidth(width);
    w.fileName->setMaximumWidth(width);
    w.fileName->setText(text);
    w.fileName->setToolTip(
        path.isEmpty() ? QCoreApplication::translate("ElectrodeMapUi", "Click buttons to browse for a new map file.")
                       : QCoreApplication::translate("ElectrodeMapUi", "Current Map File: %1").arg(path));
    w.indicator->setVisible(!path.isEmpty());
    w.selectArrow->setVisible(path.isEmpty());
}

Entries SortedElectrodes(const ElectrodeMap& map, const QString& array)
{
    const QMap<quint32, ElectrodeInfo> electrodes = map.Electrodes(array);
    Entries ordered;
    for (auto it = electrodes.cbegin(); it != electrodes.cend(); ++it)
        ordered << qMakePair(it.key(), it.value());
    // The map yields its keys in ascending order and the stable sort preserves that among equal
    // electrodes, so keys 3 and 7 with equal values stay in that order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return ordered;
}

QString MissingDetail(const Entries& missing, const QString& capability)
{
    QString detail =
        QStringLiteral("The following hardware inputs/outputs were not found or do not have %1 capabilities:\n")
            .arg(capability.isEmpty() ? QStringLiteral("expected") : capability);
    // Each entry adds one line, the address followed by array and label; an empty list leaves the
    // heading alone.
    for (const auto& entry : missing)
        detail += QStringLiteral("%1 (%2.%3)\n")
                      .arg(VexaHardwareAddress::ToString(entry.first, true), entry.second.Array(),
                           entry.second.Label());
    return detail;
}

} // namespace ElectrodeMapUi
