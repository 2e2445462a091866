// The named attribute texts of one property, as a typed wrapper presents it
// (the property panel lists these label/value pairs). Labels and values are
// owned 8-bit texts, null until set. Texts are built to their full length:
// no formatting step writes into a fixed buffer.
#pragma once

#include "VexaPropertyRecords.h"

#include <QByteArray>

#include <vector>

class VexaPropAttrList
{
public:
    explicit VexaPropAttrList(int count);
    ~VexaPropAttrList();
    VexaPropAttrList(const VexaPropAttrList&) = delete;
    VexaPropAttrList& operator=(const VexaPropAttrList&) = delete;

    int Count() const { return static_cast<int>(mLabels.size()); }
    // Null when the index is out of range or the text is not set.
    const char* LabelAt(int index) const;
    const char* ValueAt(int index) const;

    void SetLabelAt(int index, const char* text);
    // As SetLabelAt for a text that outlives the list (a type's attribute
    // table): kept in place instead of copied, as every wrapper made lists it.
    void SetStaticLabelAt(int index, const char* text);

    // Replaces value index by a copy of the text when the index is below the
    // count, its label is set and the text is given; otherwise nothing.
    void SetValueAt(int index, const char* text);
    // The same for a text already built: shared, not copied again.
    void SetValueAt(int index, const QByteArray& text);
    // "[v1, v2, ...]" with each value "%0.2f"; "[]" for none.
    void SetValueAt(int index, const float* values, int count);
    // Per unit "Unit [u]:\n" and its hoop lines, units separated by "\n".
    void SetValueAt(int index, const VexaHoop* hoops, int units, int hoopsPerUnit);
    // One "stage [s]: b0=... b1=... a1=... a2=...\n" line per stage.
    void SetValueAt(int index, const SosStage* stages, int count);

private:
    void Store(int index, const QByteArray& text);

    std::vector<QByteArray> mLabels;  // null QByteArray: not set
    std::vector<QByteArray> mValues;
};
