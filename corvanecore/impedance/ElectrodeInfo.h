// One mapped electrode: the record an electrode map keeps per pin. A plain
// value: labels live in fixed 52-byte Latin-1 fields (NUL-padded, with no
// terminating NUL when a text fills the field), so records copy and compare
// as their bytes do. Any thread; no sharing.
#pragma once

#include <QString>
#include <QtGlobal>

// Where an electrode sits. (0, 0, 0) stands for "no position known".
struct ElectrodePosition
{
    qint32 x = 0;
    qint32 y = 0;
    qint32 z = 0;
    qint32 filled = 0;  // 1 in every record a loader builds; nothing reads it
};

struct ElectrodeInfo
{
    static constexpr int TextLen = 52;

    // An empty record: numbers 0, texts empty.
    ElectrodeInfo() = default;
    // A loader's record (valid and filled 1). Texts beyond Latin-1 become
    // '?'; longer texts are cut to TextLen bytes, a NUL ends them early.
    ElectrodeInfo(quint32 elecId, const QString& elecLabel, const QString& arrayLabel, qint32 x, qint32 y,
                  qint32 z);

    // The labels as stored (up to the first NUL) and trimmed.
    QString Array() const;
    QString Label() const;
    // The labels as stored, untrimmed.
    QString StoredArray() const;
    QString StoredLabel() const;

    // The labels as stored and trimmed, as views into this record.
    QLatin1String ArrayView() const;
    QLatin1String LabelView() const;
    // The order of operator< on such views.
    static bool Less(QLatin1String arrayA, QLatin1String labelA, QLatin1String arrayB, QLatin1String labelB);

    // By trimmed array label, then trimmed electrode label, by character
    // codes ("e10" before "e2", upper case before lower case).
    bool operator<(const ElectrodeInfo& other) const;
    // valid, id, x, y, z and every byte of both texts; filled is not compared.
    bool operator==(const ElectrodeInfo& other) const;
    bool operator!=(const ElectrodeInfo& other) const { return !(*this == other); }

    qint32 valid = 0;
    quint32 id = 0;
    char label[TextLen] = {};
    char array[TextLen] = {};
    ElectrodePosition pos;
};
