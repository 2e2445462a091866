/*
 * Holds the label and value texts of one property and turns typed data into those texts. Every
 * value setter ends in Store, the single gate that checks the index and requires a label, so
 * labels must be set before values. The array setters build the complete text first through
 * Append, then hand it over. A null QByteArray means "not set", which the getters report as a null
 * pointer.
 */
#include "VexaPropAttrList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Appends one printf-formatted piece. The pieces are short and bounded
// (numbers), but the whole text is not, so it grows in a QByteArray.
template <typename... Args>
void Append(QByteArray& out, const char* format, Args... args)
{
    char piece[512];
    const int n = std::snprintf(piece, sizeof piece, format, args...);
    if (n < 0)
        return;
    // The returned length leaves out the terminator: 511 still fits in the piece, while 512 means
    // the output was cut and must be formatted again.
    if (n < int(sizeof piece)) {
        out.append(piece, n);
        return;
    }
    // A float of extreme magnitude prints more digits than the piece holds.
    QByteArray big(n + 1, '\0');
    // The buffer has one byte more than the text for the terminator, which is not appended.
    std::snprintf(big.data(), big.size(), format, args...);
    out.append(big.constData(), n);
}

template <typename T>
T Read(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

// A negative count gives an empty list, in which every index is out of range.
VexaPropAttrList::VexaPropAttrList(int count)
    : mLabels(std::max(count, 0))
    , mValues(std::max(count, 0))
{
}

VexaPropAttrList::~VexaPropAttrList() = default;

// The pointer belongs to the list and may dangle once this label is replaced or the list is
// destroyed.
const char* VexaPropAttrList::LabelAt(int index) const
{
    if (index < 0 || index >= Count() || mLabels[index].isNull())
        return nullptr;
    return mLabels[index].constData();
}

const char* VexaPropAttrList::ValueAt(int index) const
{
    if (index < 0 || index >= Count() || mValues[index].isNull())
        return nullptr;
    return mValues[index].constData();
}

void VexaPropAttrList::SetLabelAt(int index, const char* text)
{
    if (index < 0 || index >= Count() || !text)
        return;
    mLabels[index] = QByteArray(text);
}

void VexaPropAttrList::SetStaticLabelAt(int index, const char* text)
{
    if (index < 0 || index >= Count() || !text)
        return;
    // Only the pointer and length are kept. LabelAt hands out this same memory, so it relies on
    // the terminator of the original text.
    mLabels[index] = QByteArray::fromRawData(text, int(std::strlen(text)));
}

// A value for an entry without a label is dropped silently.
void VexaPropAttrList::Store(int index, const QByteArray& text)
{
    if (index < 0 || index >= Count() || mLabels[index].isNull())
        return;
    // Keep an empty text distinct from "not set".
    mValues[index] = text.isNull() ? QByteArray("") : text;
}

void VexaPropAttrList::SetValueAt(int index, const char* text)
{
    if (!text)
        return;
    Store(index, QByteArray(text));
}

void VexaPropAttrList::SetValueAt(int index, const QByteArray& text)
{
    Store(index, text);
}

// Values 1 and 2.5 give "[1.00, 2.50]". A null pointer or a count of zero or less still stores
// "[]", replacing the earlier value.
void VexaPropAttrList::SetValueAt(int index, const float* values, int count)
{
    QByteArray out("[");
    const char* bytes = reinterpret_cast<const char*>(values);
    for (int i = 0; values && i < count; ++i) {
        if (i > 0)
            out.append(", ");
        // Values may sit unaligned in a packet.
        Append(out, "%0.2f", double(Read<float>(bytes + i * sizeof(float))));
    }
    out.append(']');
    Store(index, out);
}

void VexaPropAttrList::SetValueAt(int index, const VexaHoop* hoops, int units, int hoopsPerUnit)
{
    QByteArray out("");
    for (int u = 0; hoops && u < units; ++u) {
        if (u > 0)
            out.append('\n');
        Append(out, "Unit [%d]:\n", u + 1);
        for (int h = 0; h < hoopsPerUnit; ++h) {
            // Hoops lie unit after unit: with 4 per unit, the first hoop of the second unit is
            // element 4. The record is declared with 1-byte packing, so it can be read in place at
            // any address.
            const VexaHoop& hoop = hoops[u * hoopsPerUnit + h];
            Append(out, "  hoop[%d]: on=%d samp=%d min=%d max=%d\n", h + 1, int(hoop.on),
                   int(hoop.sample), int(hoop.min), int(hoop.max));
        }
    }
    Store(index, out);
}

void VexaPropAttrList::SetValueAt(int index, const SosStage* stages, int count)
{
    QByteArray out("");
    for (int s = 0; stages && s < count; ++s) {
        const SosStage& st = stages[s];
        Append(out, "stage [%d]: b0=%0.8f b1=%0.8f a1=%0.8f a2=%0.8f\n", s + 1, double(st.b0),
               double(st.b1), double(st.a1), double(st.a2));
    }
    Store(index, out);
}
