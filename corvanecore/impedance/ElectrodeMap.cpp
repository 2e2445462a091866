#include "ElectrodeMap.h"

namespace {

const QString kNone = QStringLiteral("-");

} // namespace

ElectrodeMap::ElectrodeMap(VexaCache* cache, QObject* parent, QMap<QString, QVariant> options)
    : CorvaneObject(cache, parent, options)
{
}

ElectrodeMap::~ElectrodeMap() = default;

void ElectrodeMap::Insert(quint32 pin, QString arrayLabel, QString elecLabel)
{
    mEntries.insert(pin, Entry{arrayLabel, elecLabel});
}

QString ElectrodeMap::ArrayLabel(quint32 pin) const
{
    const auto it = mEntries.constFind(pin);
    return it == mEntries.cend() ? kNone : it->array.trimmed();
}

QString ElectrodeMap::ElecLabel(quint32 pin) const
{
    const auto it = mEntries.constFind(pin);
    return it == mEntries.cend() ? kNone : it->label.trimmed();
}
