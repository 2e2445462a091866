#include "ElectrodeInfo.h"

#include <QByteArray>

#include <algorithm>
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

// The stored text as trimmed() trims it, as a view into the field: Latin-1
// bytes compare as the QString code units they read as.
QLatin1String Trimmed(const char (&field)[ElectrodeInfo::TextLen])
{
    const char* begin = field;
    const char* end = field + qstrnlen(field, ElectrodeInfo::TextLen);
    auto space = [](char c) { return QChar(uchar(c)).isSpace(); };
    while (begin < end && space(*begin))
        ++begin;
    while (end > begin && space(end[-1]))
        --end;
    return QLatin1String(begin, int(end - begin));
}

// -1, 0 or 1 as the texts' character codes order them.
int Compare(QLatin1String a, QLatin1String b)
{
    const int n = std::min(a.size(), b.size());
    const int c = n ? std::memcmp(a.data(), b.data(), size_t(n)) : 0;
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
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
    // Compared in place: a map's sort compares each record many times.
    const int byArray = Compare(Trimmed(array), Trimmed(other.array));
    if (byArray != 0)
        return byArray < 0;
    return Compare(Trimmed(label), Trimmed(other.label)) < 0;
}

bool ElectrodeInfo::operator==(const ElectrodeInfo& other) const
{
    return valid == other.valid && id == other.id && pos.x == other.pos.x && pos.y == other.pos.y &&
           pos.z == other.pos.z && std::memcmp(label, other.label, TextLen) == 0 &&
           std::memcmp(array, other.array, TextLen) == 0;
}
