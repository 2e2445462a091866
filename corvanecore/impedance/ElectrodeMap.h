// The electrode map as the impedance result table reads it: which array and
// electrode the map assigns to a pin. Until the electrode-map files land this
// holds only entries entered in code; their reader replaces it.
#pragma once

#include "CorvaneObject.h"

#include <QMap>
#include <QString>

class ElectrodeMap : public CorvaneObject
{
    Q_OBJECT
public:
    // An empty map.
    explicit ElectrodeMap(VexaCache* cache, QObject* parent = nullptr,
                          QMap<QString, QVariant> options = QMap<QString, QVariant>());
    ~ElectrodeMap() override;

    // Assigns the electrode to the pin (a 32-bit hardware address).
    void Insert(quint32 pin, QString arrayLabel, QString elecLabel);

    // Trimmed labels of the pin's electrode; "-" when the map holds none.
    QString ArrayLabel(quint32 pin) const;
    QString ElecLabel(quint32 pin) const;

private:
    struct Entry
    {
        QString array;
        QString label;
    };
    QMap<quint32, Entry> mEntries;
};
