// A place in the instrument named by where things are plugged in: processor
// (instrument), port, front-end slot on the port and pin (channel) of the
// front end, as instrument<<24 | port<<16 | slot<<8 | pin. Pin 0 names the
// front end as a whole. Holds one address; the static functions convert
// between the 32-bit form and the text forms.
#pragma once

#include <QChar>
#include <QMap>
#include <QString>
#include <QVariant>

class QObject;
class VexaCache;

class VexaHardwareAddress
{
public:
    // The cache, parent and settings are taken in the manner of the suite's
    // object constructors; none of them is kept.
    VexaHardwareAddress(const VexaCache* cache, QString text, QObject* parent = nullptr,
                        QMap<QString, QVariant> settings = QMap<QString, QVariant>());
    VexaHardwareAddress(const VexaCache* cache, unsigned int address, QObject* parent = nullptr,
                        QMap<QString, QVariant> settings = QMap<QString, QVariant>());
    VexaHardwareAddress(const VexaHardwareAddress& other) = default;
    VexaHardwareAddress& operator=(const VexaHardwareAddress& other) = default;
    virtual ~VexaHardwareAddress();

    quint32 Uint32() const { return mAddress; }
    quint8 Instrument() const { return quint8(mAddress >> 24); }
    quint8 Port() const { return quint8(mAddress >> 16); }
    quint8 Slot() const { return quint8(mAddress >> 8); }
    quint8 Pin() const { return quint8(mAddress); }

    // Instrument 1 to 254, port 0 to 4, slot 0 to 4, pin 0 to 32.
    static bool IsValid(unsigned int address);

    // Parses the ToString form "[instrument.]port.slot.pin" (instrument 1
    // when left out); 0 for any other number of fields.
    static quint32 ToUint32(QString text);
    // The same for a part of a longer text (a field of a map-file line).
    static quint32 ToUint32(const QStringRef& text);

    // [prefix instrument instrumentSeparator] portLetter separator slot+1
    // [separator pin as at least two digits].
    static QString ToStringCustom(unsigned int address, bool withInstrument, QString prefix,
                                  QChar instrumentSeparator, QChar separator, bool withPin);
    // "1.A.1.05" / "A.1.05".
    static QString ToString(unsigned int address, bool withInstrument);
    // "1.A.1" / "A.1".
    static QString FeString(unsigned int address, bool withInstrument);

    // Parses the channel-map form "[instrument]<sep>port<sep>slot<sep>pin",
    // where the port may also read "AIO" or "DIO"; 0 for a wrong number of
    // fields.
    static quint32 String2UInt(QString text, QString separator);

private:
    quint32 mAddress = 0;
};
