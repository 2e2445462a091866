#include "ElectrodeInfo.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

namespace {

void Store(char (&field)[ElectrodeInfo::TextLen], const QString& text)
{
    // As strncpy of the text's Latin-1 bytes (each UTF-16 unit beyond
    // Latin-1 a '?', as toLatin1 gives them): up to the first NUL or the
    // field's end, NULs after. Converted in place: every map line passes.
    std::memset(field, 0, ElectrodeInfo::TextLen);
    const int n = std::min(text.size(), ElectrodeInfo::TextLen);
    for (int i = 0; i < n; ++i) {
        const ushort u = text[i].unicode();
        if (u == 0)
            break;
        field[i] = u < 256 ? char(u) : '?';
    }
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

QLatin1String ElectrodeInfo::ArrayView() const
{
    return Trimmed(array);
}

QLatin1String ElectrodeInfo::LabelView() const
{
    return Trimmed(label);
}

bool ElectrodeInfo::Less(QLatin1String arrayA, QLatin1String labelA, QLatin1String arrayB, QLatin1String labelB)
{
    // By character codes, as QString compares the texts these views read as.
    const int byArray = arrayA.compare(arrayB);
    if (byArray != 0)
        return byArray < 0;
    return labelA.compare(labelB) < 0;
}

bool ElectrodeInfo::operator<(const ElectrodeInfo& other) const
{
    // Compared in place: no strings are built.
    return Less(ArrayView(), LabelView(), other.ArrayView(), other.LabelView());
}

bool ElectrodeInfo::operator==(const ElectrodeInfo& other) const
{
    return valid == other.valid && id == other.id && pos.x == other.pos.x && pos.y == other.pos.y &&
           pos.z == other.pos.z && std::memcmp(label, other.label, TextLen) == 0 &&
           std::memcmp(array, other.array, TextLen) == 0;
}
