// A results-table cell whose order is number-aware: map texts that read as
// numbers sort by value and before words, words by their code units, and
// "-" (nothing known) last; cells with a float sort key sort by it. Every
// order is strict, so a column sorts the same way whatever its contents:
// a NaN key sorts after every number, as a word does.
//
// Data roles: SortKeyRole the key (a string on map cells, a float on
// magnitude and phase cells); TextKeyRole true on map cells, whose key is
// text; PinRole the pin (hardware address) on the Pin cell.
#pragma once

#include <QTableWidgetItem>

class MyTableWidgetItem : public QTableWidgetItem
{
public:
    static constexpr int SortKeyRole = Qt::UserRole;
    static constexpr int TextKeyRole = Qt::UserRole + 1;
    static constexpr int PinRole = Qt::UserRole + 4;

    using QTableWidgetItem::QTableWidgetItem;

    bool operator<(const QTableWidgetItem& other) const override;

    // The order of float keys: numbers by value, -0.0 equal to +0.0, NaN
    // after everything else and equal to itself.
    static bool FloatLess(float a, float b);
    // The order of text keys described above.
    static bool TextKeyLess(const QString& a, const QString& b);
};
