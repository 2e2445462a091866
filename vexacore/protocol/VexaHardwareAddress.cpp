/*
 * Converts between text and a 32-bit address with instrument, port, slot and pin from the top byte
 * down. ToString and FeString format through ToStringCustom, ToUint32 reads the dotted form, and
 * String2UInt reads a form with a separator of the caller's choice under its own rules for odd
 * fields. Slots count from 0 in the number but from 1 in text.
 */
#include "VexaHardwareAddress.h"

#include <QStringList>

namespace {

// An unsigned decimal field; 0 when it does not read as one.
quint32 Number(const QStringRef& field)
{
    bool ok = false;
    const uint v = field.toUInt(&ok, 10);
    return ok ? v : 0;
}

quint32 Number(const QString& field)
{
    return Number(QStringRef(&field));
}

} // namespace

VexaHardwareAddress::VexaHardwareAddress(const VexaCache*, QString text, QObject*,
                                         QMap<QString, QVariant>)
    : mAddress(ToUint32(text))
{
}

VexaHardwareAddress::VexaHardwareAddress(const VexaCache*, unsigned int address, QObject*,
                                         QMap<QString, QVariant>)
    : mAddress(address)
{
}

VexaHardwareAddress::~VexaHardwareAddress() = default;

bool VexaHardwareAddress::IsValid(unsigned int address)
{
    const unsigned instrument = address >> 24;
    const unsigned port = (address >> 16) & 0xFF;
    const unsigned slot = (address >> 8) & 0xFF;
    const unsigned pin = address & 0xFF;
    // The 0 that both parsers return for a wrong field count fails here, because its instrument is
    // 0.
    return instrument != 0 && instrument != 255 && port <= 4 && slot <= 4 && pin <= 32;
}

quint32 VexaHardwareAddress::ToUint32(QString text)
{
    return ToUint32(QStringRef(&text));
}

quint32 VexaHardwareAddress::ToUint32(const QStringRef& text)
{
    // Views into the text: every line of a map file passes here.
    const QVector<QStringRef> fields = text.split(QLatin1Char('.'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    quint32 instrument = 1;
    int at = 0;
    // With four fields the first is the instrument and "at" moves on to 1; with three it stays 0,
    // so the port is found at fields[at] either way.
    if (fields.size() == 4)
        instrument = Number(fields[at++]) & 0xFF;
    else if (fields.size() != 3)
        return 0;

    quint32 port = 0;
    const QStringRef& portField = fields[at];
    if (!portField.isEmpty()) {
        const QChar c = portField[0];
        // Only the first character counts; a lower-case or other letter leaves port 0.
        if (c >= QChar('A') && c <= QChar('D'))
            port = c.unicode() - 'A';
    }
    // "1" is slot 0; "0" or an unreadable field wraps to 255.
    const quint32 slot = (Number(fields[at + 1]) - 1) & 0xFF;
    const quint32 pin = Number(fields[at + 2]) & 0xFF;
    // "2.B.3.07" gives instrument 2, port 1, slot 2 and pin 7, hence 0x02010207.
    return instrument << 24 | port << 16 | slot << 8 | pin;
}

QString VexaHardwareAddress::ToStringCustom(unsigned int address, bool withInstrument,
                                            QString prefix, QChar instrumentSeparator,
                                            QChar separator, bool withPin)
{
    QString text;
    if (withInstrument)
        text = prefix + QString::number(address >> 24) + instrumentSeparator;
    text += QChar(ushort('A' + ((address >> 16) & 0xFF)));
    text += separator;
    text += QString::number(((address >> 8) & 0xFF) + 1);
    if (withPin) {
        text += separator;
        // Pads to two digits, so pin 5 reads "05" while 128 keeps its three.
        text += QString("%1").arg(address & 0xFF, 2, 10, QChar('0'));
    }
    return text;
}

QString VexaHardwareAddress::ToString(unsigned int address, bool withInstrument)
{
    return ToStringCustom(address, withInstrument, QString(), QChar('.'), QChar('.'), true);
}

QString VexaHardwareAddress::FeString(unsigned int address, bool withInstrument)
{
    return ToStringCustom(address, withInstrument, QString(), QChar('.'), QChar('.'), false);
}

quint32 VexaHardwareAddress::String2UInt(QString text, QString separator)
{
    QStringList fields = text.split(separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
    // "AIO" and "DIO" do not occur in these letters, so those ports need the instrument written
    // out; with three fields they end in 0.
    if (fields.size() == 3 && QString("ABCDEFGH").contains(fields[0], Qt::CaseSensitive))
        fields.prepend("1");
    if (fields.size() != 4)
        return 0;

    const quint32 instrument = Number(fields[0]);
    quint32 port = 0;
    const QString upper = fields[1].toUpper();
    // The length test keeps an empty field, which contains() would accept, away from the [0]
    // below.
    if (upper != "AIO" && upper != "DIO" && fields[1].size() == 1
        && QString("ABCD").contains(fields[1], Qt::CaseSensitive))
        port = fields[1][0].unicode() - 'A';
    const quint32 slotField = Number(fields[2]);
    // Slot "0" or an unreadable one stays 0 here, where ToUint32 wraps it to 255.
    const quint32 slot = slotField == 0 ? 0 : slotField - 1;
    const quint32 pin = Number(fields[3]);
    // Numbers are not limited to their byte: a large slot or pin carries over.
    return instrument << 24 | port << 16 | slot << 8 | pin;
}
