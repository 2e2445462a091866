/*
 * Writes and reads fixed text fields and packet headers, computes data packet sizes, and
 * translates between property type numbers and names. The functions work on buffers the caller
 * provides and do not check their length. Both name lookups rest on one table indexed by type
 * number.
 */
#include "SimWire.h"

#include <QHash>

void SimWire::PutText(uint8_t* p, int off, int width, const QByteArray& text)
{
    // Text that fills the field leaves no room for a closing zero, which is why GetText also stops
    // at the width.
    const int n = qMin(width, text.size());
    std::memcpy(p + off, text.constData(), size_t(n));
    std::memset(p + off + n, 0, size_t(width - n));
}

QByteArray SimWire::GetText(const uint8_t* p, int off, int width)
{
    int n = 0;
    while (n < width && p[off + n] != 0)
        ++n;
    return QByteArray(reinterpret_cast<const char*>(p + off), n);
}

void SimWire::PutHeader(uint8_t* pkt, int bytes, uint8_t proc, uint8_t mod, uint8_t stream,
                        uint32_t time)
{
    // The size is one byte counting words, so `bytes` should be a multiple of 4 and at most 1020
    // (255 words); 1024 would wrap to 0.
    pkt[0] = uint8_t(bytes / 4);
    pkt[1] = proc;
    pkt[2] = mod;
    pkt[3] = stream;
    Put32(pkt, 4, time);
}

int SimWire::DataPacketBytes(uint8_t dataType, int signalCount)
{
    switch (dataType) {
    case Continuous: {
        // The receiving ring keeps 76-byte slots where the formula gives 72
        // (30 signals), so such packets carry four bytes of padding.
        int s = 2 * signalCount + 12;
        if (s == 72)
            s = 76;
        // Samples take two bytes, so an odd signal count needs rounding: 5 signals give 22 bytes,
        // sent as 24.
        return RoundUp4(s);
    }
    case FloatData:
        return 4 * signalCount + 12;
    case Spike:
        return 120;
    case NevLegacy:
        return 28;
    default:
        return -1;
    }
}

bool SimWire::IsDescriptor(uint8_t type)
{
    switch (type) {
    case PropertyBlockDesc:
    case ModuleScopePropertyDesc:
    case ClockDomainDesc:
    case ModuleDesc:
    case ModuleMetaDesc:
    case ProcessorDesc:
    case NetworkDesc:
    case PhysicalChannelDesc:
    case InputConnectionDesc:
    case DerivedSignalSetDesc:
    case SignalDesc:
    case OutputStreamDesc:
    case ComboBoxItem:
    case ErrorMessage:
        return true;
    default:
        return false;
    }
}

namespace {
// The position is the type number, so the order must follow PropType; an entry inserted in the
// middle would rename all the later types.
const char* const kTypeNames[] = {
    "INVALID TYPE", "VexaPropertyBlockDesc", "VexaModuleScopePropertyDesc", "VexaBool", "VexaInt",
    "VexaFloat", "VexaString", "VexaComboBox", "VexaClockDomainDesc", "VexaModuleDesc",
    "VexaModuleMetaDesc", "VexaLoadModuleRequest", "VexaProcessorDesc", "VexaNetworkDesc",
    "VexaPhysicalChannelDesc", "VexaInputConnectionDesc", "VexaDerivedSignalSetDesc",
    "VexaSignalDesc", "VexaOutputStreamDesc", "VexaPropertyBlock", "VexaOperatorDescriptor",
    "VexaRecordingTrialDescriptor", "VexaSignalSelectionDescriptor", "VexaComboBoxItem",
    "VexaWordArray", "VexaCountdownTimer", "VexaSosFilterDesc", "VexaHoopSortSetDesc",
    "VexaTemplateSortEntryDesc", "VexaFloatArray", "VexaIntArray", "VexaPropertyListDesc",
};
} // namespace

QString SimWire::TypeName(uint8_t type)
{
    if (type < sizeof(kTypeNames) / sizeof(kTypeNames[0]))
        return QString::fromLatin1(kTypeNames[type]);
    return QStringLiteral("type %1").arg(type);
}

int SimWire::TypeByName(const QString& name)
{
    static const QHash<QString, int> byName = [] {
        QHash<QString, int> h;
        for (int i = 1; i < int(sizeof(kTypeNames) / sizeof(kTypeNames[0])); ++i) {
            const QString full = QString::fromLatin1(kTypeNames[i]);
            h.insert(full, i);
            h.insert(full.mid(4), i); // without the "Vexa" prefix
        }
        // Number 31 can be looked up by this name as well as by the table's last entry; TypeName
        // gives the table's name for it.
        h.insert(QStringLiteral("ErrorMessage"), ErrorMessage);
        return h;
    }();
    // Decimal text is tried before the names: "5" gives 5, while "300" gives -1 without a name
    // lookup.
    bool ok = false;
    const int n = name.toInt(&ok);
    if (ok)
        return (n >= 0 && n <= 255) ? n : -1;
    return byName.value(name, -1);
}
