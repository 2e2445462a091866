/*
 * Turns typed text into a verdict and, where one could be read, a number, then words that verdict
 * for the user. Judge tidies the text, parses it by the rule's form and checks the range only once
 * the parse has succeeded. The entry carries its own text and rule, so Reason can be called later
 * without the field.
 */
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

// Hexadecimal digits, "0x" or "0X" in front allowed, and nothing else: no
// sign, no blank inside.
bool ReadHex(const QString& text, double* value)
{
    // Fifteen digits are 60 bits, so the conversion cannot overflow. Longer input fails the match
    // and is reported as NotHex, not as above the maximum.
    static const QRegularExpression hex(QStringLiteral("^(?:0[xX])?([0-9A-Fa-f]{1,15})$"));
    const QRegularExpressionMatch m = hex.match(text);
    if (!m.hasMatch())
        return false;
    bool ok = false;
    *value = double(m.captured(1).toULongLong(&ok, 16));
    return ok;
}

} // namespace

bool NumberEntry::FloatIn(const QString& text, float* value)
{
    // The float limits keep the cast below in range: "1e39" is refused and leaves *value
    // untouched.
    const NumberEntry e = Judge(text, -double(FLT_MAX), double(FLT_MAX), false);
    if (!e.IsTaken())
        return false;
    *value = float(e.value);
    return true;
}

QString NumberEntry::LimitText(double v, Form form)
{
    // The range test also guards the cast to an unsigned integer; other limits are written in
    // decimal. Padding never cuts digits: 255 gives "0x00FF" and 70000 gives "0x11170".
    if (form == Hex && v >= 0.0 && v <= double(0xFFFFFFFFu))
        return QStringLiteral("0x") + QString::number(qulonglong(v), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    return QString::number(v, 'g', 6);
}

QString NumberEntry::Kind(Form form)
{
    switch (form) {
    case Whole:
        return QStringLiteral("whole number");
    case Hex:
        return QStringLiteral("hexadecimal number");
    case Real:
        break;
    }
    return QStringLiteral("number");
}

QString NumberEntry::RangeText(const Rule& rule)
{
    const QString bottom = LimitText(rule.bottom, rule.form);
    const QString top = LimitText(rule.top, rule.form);
    // Tested before belowTop so that an infinite top is never printed as a limit.
    if (std::isinf(rule.top))
        return rule.aboveBottom ? QStringLiteral("above %1").arg(bottom) : QStringLiteral("from %1 up").arg(bottom);
    if (rule.belowTop) {
        const QString from = rule.aboveBottom ? QStringLiteral("above") : QStringLiteral("from");
        return QStringLiteral("%1 %2, below %3").arg(from, bottom, top);
    }
    if (rule.aboveBottom)
        return QStringLiteral("above %1, up to %2").arg(bottom, top);
    return QStringLiteral("from %1 to %2").arg(bottom, top);
}

NumberEntry NumberEntry::Judge(const QString& text, double bottom, double top, bool whole, double slack)
{
    // aboveBottom and belowTop stay false, so both limits are accepted themselves.
    Rule rule;
    rule.bottom = bottom;
    rule.top = top;
    rule.form = whole ? Whole : Real;
    rule.slack = slack;
    return Judge(text, rule);
}

NumberEntry NumberEntry::Judge(const QString& text, const Rule& rule)
{
    NumberEntry e;
    e.text = Plain(text);
    e.rule = rule;
    if (e.text.isEmpty()) {
        e.verdict = Empty;
        return e;
    }
    bool ok = false;
    double v = 0.0;
    // Used only after a failed parse, to give a better reason: "3,5" is DecimalComma in a Real or
    // Whole field, while a Hex field calls it NotHex.
    const bool comma = e.text.contains(QLatin1Char(','));
    switch (rule.form) {
    case Hex:
        if (!ReadHex(e.text, &v)) {
            e.verdict = NotHex;
            return e;
        }
        break;
    case Whole: {
        // "1e3" fails here but parses as a double below, so it is NotWhole; "abc" fails both and
        // is NotANumber.
        const qlonglong n = e.text.toLongLong(&ok, 10);
        v = double(n);
        if (!ok) {
            // A number all the same, but not in digits alone.
            e.text.toDouble(&ok);
            e.verdict = comma ? DecimalComma : ok ? NotWhole : NotANumber;
            return e;
        }
        break;
    }
    case Real:
        v = e.text.toDouble(&ok);
        // "nan" and "inf" parse too, but are no value for an instrument.
        if (!ok || !std::isfinite(v)) {
            e.verdict = comma ? DecimalComma : NotANumber;
            return e;
        }
        break;
    }
    // Set before the range check, so an out-of-range entry carries its number too; entries that
    // failed to parse keep 0.
    e.value = v;
    // Slack widens only a limit that is itself allowed; an excluded limit is compared exactly.
    // With bottom 0.1 and slack 0.001, 0.0995 is taken, and stays 0.0995 rather than moving to
    // 0.1.
    const bool low = rule.aboveBottom ? v <= rule.bottom : v < rule.bottom - rule.slack;
    const bool high = rule.belowTop ? v >= rule.top : v > rule.top + rule.slack;
    if (low)
        e.verdict = BelowMinimum;
    else if (high)
        e.verdict = AboveMaximum;
    else
        e.verdict = Taken;
    return e;
}

QString NumberEntry::Reason() const
{
    // Completed before it is joined to the typed text, so a "%1" typed by the user is never filled
    // in.
    const QString range = QStringLiteral("Enter a %1 %2.").arg(Kind(rule.form), RangeText(rule));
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
    case NotHex:
        return QStringLiteral("\"%1\" is not a hexadecimal number. ").arg(text) + range;
    case BelowMinimum:
        if (rule.aboveBottom)
            return QStringLiteral("%1 is not above %2. ").arg(text, LimitText(rule.bottom, rule.form)) + range;
        return QStringLiteral("%1 is below the minimum of %2.").arg(text, LimitText(rule.bottom, rule.form));
    case AboveMaximum:
        if (rule.belowTop)
            return QStringLiteral("%1 is not below %2. ").arg(text, LimitText(rule.top, rule.form)) + range;
        return QStringLiteral("%1 is above the maximum of %2.").arg(text, LimitText(rule.top, rule.form));
    }
    return QString();
}
