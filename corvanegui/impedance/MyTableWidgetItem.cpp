#include "MyTableWidgetItem.h"

#include <cmath>

bool MyTableWidgetItem::operator<(const QTableWidgetItem& other) const
{
    if (data(TextKeyRole).toBool() && other.data(TextKeyRole).toBool())
        return TextKeyLess(data(SortKeyRole).toString(), other.data(SortKeyRole).toString());
    const QVariant mine = data(SortKeyRole);
    const QVariant theirs = other.data(SortKeyRole);
    if (mine.isValid() && theirs.isValid())
        return FloatLess(mine.toFloat(), theirs.toFloat());
    return QTableWidgetItem::operator<(other);
}

bool MyTableWidgetItem::FloatLess(float a, float b)
{
    if (std::isnan(a))
        return false;
    if (std::isnan(b))
        return true;
    return a < b;
}

bool MyTableWidgetItem::TextKeyLess(const QString& a, const QString& b)
{
    bool aIsNumber = false;
    bool bIsNumber = false;
    const float x = a.toFloat(&aIsNumber);
    const float y = b.toFloat(&bIsNumber);
    if (aIsNumber && bIsNumber)
        return FloatLess(x, y);
    // A word sorts after every number; taking it as the largest float
    // instead would tie it with the largest numbers and break the order.
    if (aIsNumber != bIsNumber)
        return aIsNumber;
    const QString none = QStringLiteral("-");
    if (a == none)
        return false;
    if (b == none)
        return true;
    return a < b;
}
