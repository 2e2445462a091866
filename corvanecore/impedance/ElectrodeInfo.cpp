#include "ElectrodeInfo.h"

#include <QByteArray>

#include <cstring>

namespace {

void Store(char (&field)[ElectrodeInfo::TextLen], const QString& text)
{
    // As strncpy: up to the first NUL or the field's end, NULs after.
    const QByteArray bytes = text.toLatin1();
    const size_t n = qstrnlen(bytes.constData(), ElectrodeInfo::TextLen);
    std::memset(field, 0, ElectrodeInfo::TextLen);
    std::memcpy(field, bytes.constData(), n);
}

QString Read(const char (&field)[ElectrodeInfo::TextLen])
{
    return QString::fromLatin1(field, int(qstrnlen(field, ElectrodeInfo::TextLen)));
}

} // namespace

ElectrodeInfo::ElectrodeInfo(quint32 elecId, const QString& elecLabel, const QString& arrayLabel, qint32 x,
                             qint32 y, qint32 z)
    : valid(1), id(elecId)
{
    Store(label, elecLabel);
    Store(array, arrayLabel);
    pos.x = x;
    pos.y = y;
    pos.z = z;
    pos.filled = 1;
}

QString ElectrodeInfo::Array() const
{
    return StoredArray().trimmed();
}

QString ElectrodeInfo::Label() const
{
    return StoredLabel().trimmed();
}

QString ElectrodeInfo::StoredArray() const
{
    return Read(array);
}

QString ElectrodeInfo::StoredLabel() const
{
    return Read(label);
}

bool ElectrodeInfo::operator<(const ElectrodeInfo& other) const
{
    const QString a = Array();
    const QString b = other.Array();
    if (a == b)
        return Label() < other.Label();
    return a < b;
}

bool ElectrodeInfo::operator==(const ElectrodeInfo& other) const
{
    return valid == other.valid && id == other.id && pos.x == other.pos.x && pos.y == other.pos.y &&
           pos.z == other.pos.z && std::memcmp(label, other.label, TextLen) == 0 &&
           std::memcmp(array, other.array, TextLen) == 0;
}
