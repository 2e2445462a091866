// One stimulation-capable pin of a front end, and the 32-bit hardware
// address under which the stimulation engine keys its patterns and items:
// processor << 24 | port << 16 | front-end slot << 8 | pin (port and slot
// from 0, pin from 1).
//
// Made from the GUID of the pin's physical channel descriptor, it checks that
// the pin exists and can stimulate and throws CorvaneException otherwise;
// made from address text, it only parses. The stimulation hardware browser
// makes one per pin while it fills its tree. GUI thread only.
#pragma once

#include "CorvaneObject.h"

#include <QMap>
#include <QString>
#include <QVariant>

class StimChannel : public CorvaneObject
{
    Q_OBJECT
public:
    StimChannel(VexaCache* cache, quint32 propGuid, QObject* parent = nullptr,
                QMap<QString, QVariant> options = QMap<QString, QVariant>());
    StimChannel(VexaCache* cache, QString address, QObject* parent = nullptr,
                QMap<QString, QVariant> options = QMap<QString, QVariant>());
    // Copies carry the cache and the address only: GUID and step are 0.
    StimChannel(const StimChannel& other);
    StimChannel& operator=(const StimChannel& other);
    ~StimChannel() override;

    // "processor.port letter.slot from 1.pin"; 0 unless the text has exactly
    // four fields. Within four fields a part that does not read adds 0.
    static quint32 Address(QString text);

    quint32 Address() const { return mAddress; }
    QString PortLabel() const;
    // The label of the pin's channel descriptor; empty when it cannot be read.
    QString UserLabel() const;

    int Instrument() const { return int(mAddress >> 24); }
    int Port() const { return int((mAddress >> 16) & 0xFF); }     // from 0
    int Slot() const { return int((mAddress >> 8) & 0xFF) + 1; }  // from 1
    int Pin() const { return int(mAddress & 0xFF); }              // from 1
    // "%1.%2.%3.%4": instrument, port label, slot, pin.
    QString Label() const;

private:
    [[noreturn]] void Refuse(const QString& message, const QString& location) const;

    quint32 mAddress = 0;
    quint32 mPropGuid = 0;
    float mStep = 0.0f;  // µA per step of the pin's front end; kept, not read
};
