/*
 * Reads the fields of a word-array property straight from the packet that the base class holds, so
 * no decoded state is kept and each getter returns what the packet holds at that moment. Words()
 * combines the stated length with the packet size.
 */
#include "VexaWordArrayControl.h"

#include "VexaPropertyRecords.h"

#include <cstddef>

namespace {

constexpr int kMaxLengthAt = kVexaPropertyOffset + int(offsetof(VexaWordArray, maxLength));
constexpr int kLengthAt = kVexaPropertyOffset + int(offsetof(VexaWordArray, length));
constexpr int kDefaultAt = kVexaPropertyOffset + int(offsetof(VexaWordArray, defaultValue));
constexpr int kWordsAt = kVexaPropertyOffset + int(offsetof(VexaWordArray, words));

} // namespace

VexaWordArrayControl::VexaWordArrayControl(quint32 guid, VexaCache* cache, QObject* parent,
                                           QMap<QString, QVariant> settings)
    : VexaPropertyControl(guid, cache, parent, settings)
{
}

VexaWordArrayControl::~VexaWordArrayControl() = default;

const quint8* VexaWordArrayControl::Property() const
{
    return reinterpret_cast<const quint8*>(Packet()) + kVexaPropertyOffset;
}

quint16 VexaWordArrayControl::MaxLength() const
{
    return U16At(kMaxLengthAt);
}

quint16 VexaWordArrayControl::Length() const
{
    return U16At(kLengthAt);
}

quint16 VexaWordArrayControl::Default() const
{
    return U16At(kDefaultAt);
}

QList<quint16> VexaWordArrayControl::Words() const
{
    // A stated length of 10 with 7 bytes left gives 7 / 2 = 3 words, the odd byte being ignored; a
    // packet that ends before the words gives 0.
    const int held = qMax(0, (PacketBytes() - kWordsAt) / 2);
    const int count = qMin(int(Length()), held);
    QList<quint16> words;
    words.reserve(count);
    for (int i = 0; i < count; ++i)
        words << U16At(kWordsAt + 2 * i);
    return words;
}

QVariantMap VexaWordArrayControl::Settings() const
{
    return QVariantMap();
}

void VexaWordArrayControl::HandlePropertyChanged()
{
    emit PropertyChanged();
}
