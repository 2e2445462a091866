// The result table of a test set: a header line, a rule line and one row
// per listed pin that has a test, in space-padded columns for a fixed-width
// font; a disabled test without a result shows "-" for its settings.
// Rendered under the set's mutex in two passes (widths, then text) so that
// every row shows one state of the set.
#include "ElectrodeMap.h"
#include "ImpedanceCodes.h"
#include "ImpedanceTestSet.h"
#include "ImpedanceTestSetHold.h"
#include "VexaCache.h"
#include "VexaHardwareAddress.h"

#include <QHash>

#include <array>

namespace {

constexpr int kColumns = 9;
const std::array<QString, kColumns> kTitles = {
    QStringLiteral("Array"),    QStringLiteral("Elec"),     QStringLiteral("Pin"),
    QStringLiteral("Front End"), QStringLiteral("Freq(Hz)"), QStringLiteral("Curr(nA)"),
    QStringLiteral("Cycles"),   QStringLiteral("Mag(kOhms)"), QStringLiteral("Phase")};
constexpr int kTitlePadding = 3;    // a title's column is at least this much wider
constexpr int kContentPadding = 2;  // ... and a cell's, after its separator
const QString kHeaderStart = QStringLiteral("#  ");
const QString kRowStart = QStringLiteral("   ");
const QString kNone = QStringLiteral("-");

using Cells = std::array<QString, kColumns>;

// A result's magnitude (kOhms) or phase; the instrument's codes as words in
// both, as the viewer shows them, so that a file never reads an open
// electrode as 0.0 kOhms, a perfect contact.
QString MagnitudeCell(const ImpedanceTest& test)
{
    if (!test.hasResult)
        return kNone;
    const QString code = ImpedanceCodes::Text(test.magnitude);
    return code.isNull() ? QString::number(test.magnitude / 1000.0f, 'f', 1) : code;
}

QString PhaseCell(const ImpedanceTest& test)
{
    if (!test.hasResult)
        return kNone;
    const QString code = ImpedanceCodes::Text(test.magnitude);
    return code.isNull() ? QString::number(test.phase, 'f', 0) : code;
}

// A test that is not enabled and holds no result was never part of a run:
// its pin was not checked, so no settings were applied to it and none are
// claimed.
bool NeverRun(const ImpedanceTest& test)
{
    return !test.enabled && !test.hasResult;
}

QString SettingCell(const ImpedanceTest& test, int value)
{
    return NeverRun(test) ? kNone : QString::number(value);
}

} // namespace

QString ImpedanceTestSet::ToString(QList<unsigned int> pins, const ElectrodeMap* map, QString separator,
                                   QString lineEnd, QString headerRule) const
{
    QString sep = separator;
    sep.replace(QLatin1Char('\n'), QLatin1Char(' '));
    sep.replace(QLatin1Char('\t'), QLatin1Char(' '));

    Hold hold(this, Hold::Try);
    if (!hold)
        return QString();

    QHash<quint32, QString> serials;  // front end -> serial text, asked once per call
    const auto cells = [&](const ImpedanceTest* test) {
        const quint32 pin = test->pin;
        return Cells{map ? map->ArrayLabel(pin) : kNone,
                     map ? map->ElecLabel(pin) : kNone,
                     VexaHardwareAddress::ToStringCustom(pin, true, QStringLiteral("Opx"), QLatin1Char(':'),
                                                         QLatin1Char('-'), true),
                     serials.value(pin & ~0xFFu),
                     SettingCell(*test, Frequency(test->freqIdx)),
                     SettingCell(*test, Current(test->currIdx)),
                     SettingCell(*test, test->cycles),
                     MagnitudeCell(*test),
                     PhaseCell(*test)};
    };

    std::array<int, kColumns> widths;
    for (int c = 0; c < kColumns; ++c)
        widths[c] = kTitles[c].size() + kTitlePadding;
    for (unsigned int pin : pins) {
        const quint32 frontEnd = pin & ~0xFFu;
        if (!serials.contains(frontEnd))
            serials.insert(frontEnd, mCache->FrontEndAddrToSerial(frontEnd));
        const ImpedanceTest* test = mTests.value(pin);
        if (!test)
            continue;
        const Cells row = cells(test);
        for (int c = 0; c < kColumns; ++c)
            widths[c] = qMax(widths[c], row[c].size() + sep.size() + kContentPadding);
    }

    QString text = kHeaderStart;
    for (int c = 0; c < kColumns; ++c)
        text += kTitles[c].leftJustified(widths[c]);
    text += lineEnd + headerRule + lineEnd;
    for (unsigned int pin : pins) {
        const ImpedanceTest* test = mTests.value(pin);
        if (!test)
            continue;
        const Cells row = cells(test);
        text += kRowStart;
        for (int c = 0; c < kColumns; ++c)
            text += (row[c] + sep).leftJustified(widths[c]);
        text += lineEnd;
    }
    return text;
}
