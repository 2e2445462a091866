// Comparison of a saved configuration with the connected instruments: does
// the saved hardware (instrument units, firmware, model, front ends at their
// ports and slots) fit what is plugged in now? Nothing here logs or throws;
// every missing piece ends in CompareNotComparable.
#include "VexaNetworkConfigHelper.h"

#include <QDomElement>

#include <memory>

namespace {

using H = VexaNetworkConfigHelper;

// Firmware minor versions between which a restore still works: saved at
// least this, connected at least that.
constexpr int kFirmwareMinorSavedMin = 4;
constexpr int kFirmwareMinorConnectedMin = 6;

const QString kVexaId = QStringLiteral("vexa_id");
const QString kSerial = QStringLiteral("serial_no");
const QString kFirmware = QStringLiteral("firmware_rev");
const QString kModel = QStringLiteral("model");
const QString kFrontEnds = QStringLiteral("front_ends");
const QString kPort = QStringLiteral("port");
const QString kSlot = QStringLiteral("slot");
const QString kType = QStringLiteral("type");

bool Has(const QDomNode& node, const QString& child)
{
    return !node.firstChildElement(child).isNull();
}

QString Text(const QDomNode& node, const QString& child)
{
    return node.firstChildElement(child).text();
}

// A decimal number, 0 when the text is none.
int Number(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// Ports 1 to 4 are A to D; any other port shows as its number.
QString PortLetter(int port)
{
    return port >= 1 && port <= 4 ? QString(QChar('A' + port - 1)) : QString::number(port);
}

// The part number of a front end's serial text: the text before the first
// "-", or the whole text.
QString KNum(const QString& serial)
{
    const int dash = serial.indexOf(QLatin1Char('-'));
    return dash < 0 ? serial : serial.left(dash);
}

struct Firmware
{
    explicit Firmware(const QString& text)
    {
        const QStringList pieces = text.split(QLatin1Char('.'));
        major = Number(pieces.value(0));
        minor = Number(pieces.value(1));  // none without a "."
    }
    int major;
    int minor;
};

// The firmware code of one instrument unit whose firmware texts differ.
int FirmwareCode(const QString& saved, const QString& connected)
{
    const Firmware a(saved);
    const Firmware b(connected);
    if (a.major == 0 || a.major != b.major)
        return H::CompareFirmwareNotCompatible;
    if (a.minor == b.minor)
        return H::CompareIdentical;  // they differ only beyond the minor version
    if (a.minor >= kFirmwareMinorSavedMin && b.minor >= kFirmwareMinorConnectedMin)
        return H::CompareFirmwareCompatible;
    return H::CompareFirmwareNotCompatible;
}

bool HasFrontEndFields(const QDomNode& fe)
{
    return Has(fe, kPort) && Has(fe, kSlot) && Has(fe, kType) && Has(fe, kSerial);
}

bool SamePlace(const QDomNode& a, const QDomNode& b)
{
    return Number(Text(a, kPort)) == Number(Text(b, kPort)) && Number(Text(a, kSlot)) == Number(Text(b, kSlot));
}

// The running state of one instrument comparison.
struct InstrumentComparison
{
    QStringList errors;
    QStringList warnings;
    int firmware = H::CompareIdentical;
    bool sameUnit = false;
    bool sameType = false;
    bool sameKNums = true;

    // Takes a pair of front ends at the same port and slot into the flags;
    // true when their part numbers were compared and equal.
    bool TakePair(const QDomNode& saved, const QDomNode& connected)
    {
        const QString serial1 = Text(saved, kSerial);
        const QString serial2 = Text(connected, kSerial);
        sameUnit = sameUnit && serial1 == serial2;
        sameType = sameType && Text(saved, kType) == Text(connected, kType);
        if (!sameKNums)
            return false;
        sameKNums = KNum(serial1) == KNum(serial2);
        if (sameKNums && serial1 != serial2)
            errors << QStringLiteral("%1,%2,%3,%4")
                          .arg(PortLetter(Number(Text(saved, kPort))))
                          .arg(Number(Text(saved, kSlot)))
                          .arg(serial1, serial2);
        return sameKNums;
    }

    // Same number of front ends: pairs in document order, each at one place.
    int SameCount(const QList<QDomNode>& saved, const QList<QDomNode>& connected)
    {
        for (int i = 0; i < saved.size(); ++i) {
            if (!HasFrontEndFields(saved[i]) || !HasFrontEndFields(connected[i]))
                return H::CompareNotComparable;
            if (!SamePlace(saved[i], connected[i]))
                return H::CompareNotCompatible;
            TakePair(saved[i], connected[i]);
        }
        return H::CompareIdentical;
    }

    // Other numbers of front ends: every saved one needs a connected partner
    // at its place; connected ones without a saved partner become warnings.
    int OtherCount(const QList<QDomNode>& saved, const QList<QDomNode>& connected)
    {
        int result = H::CompareIdentical;
        int matches = 0;
        QList<QDomNode> extra;
        for (const QDomNode& fe2 : connected) {
            if (!HasFrontEndFields(fe2)) {
                result = H::CompareNotComparable;
                break;
            }
            bool found = false;
            for (const QDomNode& fe1 : saved) {
                if (!SamePlace(fe1, fe2))
                    continue;
                const bool partNumbersEqual = TakePair(fe1, fe2);
                if (sameUnit || sameType || partNumbersEqual) {
                    found = true;
                    break;
                }
            }
            if (found)
                ++matches;
            else
                extra << fe2;
        }
        if (matches != saved.size())
            return H::CompareNotCompatible;
        for (const QDomNode& fe : qAsConst(extra))
            warnings << QStringLiteral("%1,%2,%3,%4")
                            .arg(PortLetter(Number(Text(fe, kPort))))
                            .arg(Number(Text(fe, kSlot)))
                            .arg(Text(fe, kSerial), Text(fe, kType));
        return result;
    }

    int Run(const QDomNode& first, const QDomNode& second, bool compareIds)
    {
        if (first.isNull() || second.isNull())
            return H::CompareNotComparable;

        bool compareModel = true;
        bool sameIds = true;
        if (compareIds) {
            if (!Has(first, kVexaId) || !Has(second, kVexaId))
                return H::CompareNotComparable;
            bool ok1 = false;
            bool ok2 = false;
            const uint id1 = Text(first, kVexaId).toUInt(&ok1, 10);
            const uint id2 = Text(second, kVexaId).toUInt(&ok2, 10);
            if (!ok1 || !ok2)
                return H::CompareNotComparable;
            sameIds = quint8(id1) == quint8(id2);
        }
        if (sameIds) {
            if (!Has(first, kSerial) || !Has(second, kSerial))
                return H::CompareNotComparable;
            if (Text(first, kSerial) == Text(second, kSerial)) {
                if (!Has(first, kFirmware) || !Has(second, kFirmware))
                    return H::CompareNotComparable;
                const QString fw1 = Text(first, kFirmware);
                const QString fw2 = Text(second, kFirmware);
                if (fw1 == fw2) {
                    sameUnit = true;
                    sameType = true;
                    compareModel = false;
                } else {
                    firmware = FirmwareCode(fw1, fw2);
                }
            }
        }
        if (compareModel) {
            if (!Has(first, kModel) || !Has(second, kModel))
                return H::CompareNotComparable;
            sameType = Text(first, kModel) == Text(second, kModel);
        }

        if (!Has(first, kFrontEnds) || !Has(second, kFrontEnds))
            return H::CompareNotComparable;
        const QList<QDomNode> saved = H::FrontEndNodes(first);
        const QList<QDomNode> connected = H::FrontEndNodes(second);
        const int frontEnds = saved.size() == connected.size() ? SameCount(saved, connected)
                                                               : OtherCount(saved, connected);
        if (frontEnds == H::CompareNotCompatible || frontEnds == H::CompareNotComparable)
            return frontEnds;

        if (firmware == H::CompareFirmwareCompatible || firmware == H::CompareFirmwareNotCompatible)
            return sameType ? firmware : int(H::CompareNotCompatible);
        if (sameUnit)
            return H::CompareIdentical;
        if (sameKNums && !errors.isEmpty())
            return H::ComparePartNumberCompatible;
        return sameType ? H::CompareCompatible : H::CompareNotCompatible;
    }
};

} // namespace

int VexaNetworkConfigHelper::CompareInstrumentConfigs(QDomNode first, QDomNode second, bool compareIds,
                                                      QStringList* errors, QStringList* warnings)
{
    InstrumentComparison comparison;
    const int result = comparison.Run(first, second, compareIds);
    // Whatever was found before a stop stays in the caller's lists.
    if (errors)
        *errors += comparison.errors;
    if (warnings)
        *warnings += comparison.warnings;
    return result;
}

int VexaNetworkConfigHelper::Compare(QDomDocument* first, QDomDocument* second, QStringList* errors,
                                     QStringList* warnings)
{
    if (!first || !second)
        return CompareNotComparable;
    const QList<quint8> ids1 = InstList(first);
    const QList<quint8> ids2 = InstList(second);
    if (ids1.isEmpty() || ids2.isEmpty())
        return CompareNotComparable;

    const bool sameCount = ids1.size() == ids2.size();
    bool allIdentical = sameCount;
    bool allCompatible = sameCount;
    bool allPartNumber = true;
    int result = CompareIdentical;
    const int pairs = qMin(ids1.size(), ids2.size());
    for (int i = 0; i < pairs; ++i) {
        const int code =
            CompareInstrumentConfigs(InstNode(first, ids1[i]), InstNode(second, ids2[i]), false, errors, warnings);
        if (code == CompareNotCompatible || code == CompareNotComparable)
            return code;
        if (code == CompareFirmwareCompatible || code == CompareFirmwareNotCompatible)
            result = code;
        allCompatible = allCompatible
            && (code == CompareIdentical || code == CompareCompatible || code == CompareFirmwareCompatible);
        allIdentical = allIdentical && code == CompareIdentical;
        allPartNumber = allPartNumber && code == ComparePartNumberCompatible;
    }
    if (result != CompareIdentical)
        return result;
    if (allPartNumber)
        return ComparePartNumberCompatible;
    if (allIdentical)
        return CompareIdentical;
    return allCompatible ? CompareCompatible : CompareNotCompatible;
}

int VexaNetworkConfigHelper::Compare(QString file, const VexaCache* cache, QStringList* errors,
                                     QStringList* warnings)
{
    std::unique_ptr<QDomDocument> saved(DomFromFile(file, nullptr));
    std::unique_ptr<QDomDocument> current(DomFromCurrent(cache, nullptr));
    return Compare(saved.get(), current.get(), errors, warnings);
}
