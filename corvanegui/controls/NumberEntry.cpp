#include "NumberEntry.h"

#include <QRegularExpression>

#include <cfloat>
#include <cmath>

namespace {

// The typographic minus sign (U+2212) is read as a minus.
QString Plain(const QString& text)
{
    QString t = text.trimmed();
    t.replace(QChar(0x2212), QLatin1Char('-'));
    return t;
}

} // namespace

bool NumberEntry::FloatIn(const QString& text, float* value)
{
    const NumberEntry e = Judge(text, -double(FLT_MAX), double(FLT_MAX), false);
    if (!e.IsTaken())
        return false;
    *value = float(e.value);
    return true;
}

QString NumberEntry::LimitText(double v)
{
    return QString::number(v, 'g', 6);
}

QString NumberEntry::Kind(bool whole)
{
    return whole ? QStringLiteral("whole number") : QStringLiteral("number");
}

bool NumberEntry::CouldBecomeNumber(const QString& text)
{
    static const QRegularExpression inProgress(
        QStringLiteral("^[+-]?(?:(?:\\d+(?:[.,]\\d*)?|[.,]\\d+)(?:[eE][+-]?\\d*)?|[.,])?$"));
    return inProgress.match(Plain(text)).hasMatch();
}

NumberEntry NumberEntry::Judge(const QString& text, double bottom, double top, bool whole, double slack)
{
    NumberEntry e;
    e.text = Plain(text);
    e.bottom = bottom;
    e.top = top;
    e.whole = whole;
    if (e.text.isEmpty()) {
        e.verdict = Empty;
        return e;
    }
    bool ok = false;
    double v = 0.0;
    if (whole) {
        const qlonglong n = e.text.toLongLong(&ok, 10);
        v = double(n);
        if (!ok) {
            // A number all the same, but not in digits alone.
            e.text.toDouble(&ok);
            e.verdict = e.text.contains(QLatin1Char(',')) ? DecimalComma : ok ? NotWhole : NotANumber;
            return e;
        }
    } else {
        v = e.text.toDouble(&ok);
        // "nan" and "inf" parse too, but are no value for an instrument.
        if (!ok || !std::isfinite(v)) {
            e.verdict = e.text.contains(QLatin1Char(',')) ? DecimalComma : NotANumber;
            return e;
        }
    }
    e.value = v;
    if (v < bottom - slack)
        e.verdict = BelowMinimum;
    else if (v > top + slack)
        e.verdict = AboveMaximum;
    else
        e.verdict = Taken;
    return e;
}

QString NumberEntry::Reason() const
{
    const QString range = QStringLiteral("Enter a %1 from %2 to %3.").arg(Kind(whole), LimitText(bottom), LimitText(top));
    switch (verdict) {
    case Taken:
        return QString();
    case Empty:
        return QStringLiteral("Nothing was entered. ") + range;
    case NotANumber:
        return QStringLiteral("\"%1\" is not a number. ").arg(text) + range;
    case DecimalComma:
        return QStringLiteral("\"%1\" is not a number: decimals follow a point, not a comma. ").arg(text) + range;
    case NotWhole:
        return QStringLiteral("\"%1\" is not a whole number in digits. ").arg(text) + range;
    case BelowMinimum:
        return QStringLiteral("%1 is below the minimum of %2.").arg(text, LimitText(bottom));
    case AboveMaximum:
        return QStringLiteral("%1 is above the maximum of %2.").arg(text, LimitText(top));
    }
    return QString();
}
