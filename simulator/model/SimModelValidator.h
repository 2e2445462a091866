// The simulator's own layout validator: checks the encoded packets of a
// model against what the suite's cache and cache server rely on, so that a
// model mistake is reported at load time and not as a puzzling discovery
// failure. It reads only the bytes, never the model file.
#pragma once

#include "SimModel.h"

#include <QStringList>

class SimModelValidator
{
public:
    static QStringList Validate(const SimModel& model);

    // Port labels of a processor part number found in a serial number text
    // (empty when none of the known part numbers is contained).
    static QStringList PortLabels(const QByteArray& serialNumber);
};
