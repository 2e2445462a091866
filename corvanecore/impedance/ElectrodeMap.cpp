/*
 * Builds an electrode map through one of two loaders and answers queries on the result. Both
 * constructors throw when their loader returns false; a loader that succeeds replaces mEntries as
 * a whole. Lookups by pin go straight to the entry, while searches by label, id or record walk the
 * entries, whose ascending key order gives the results their pin order. Some searches compare
 * trimmed labels and others the stored ones, so a text taken from one method must suit the next:
 * Arrays and Electrodes both use the stored form.
 */
#include "ElectrodeMap.h"
#include "CorvaneException.h"
#include "VexaLogger.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

const QString ElectrodeMap::GlobalMapLabel = QStringLiteral("Global");

namespace {

const QString kNone = QStringLiteral("-");
// An entry can hold this value too, since a label with the digits 4294967295 gets it as its id;
// HasEntry is the sure test for a missing pin.
constexpr quint32 kNoId = 0xFFFFFFFFu;

} // namespace

ElectrodeMap::ElectrodeMap(VexaCache* cache, QString path, QObject* parent, QMap<QString, QVariant> settings)
    : CorvaneObject(cache, parent, settings), mMapFilePath(path)
{
    QStringList errors;
    // A file that opens but has no usable line still constructs an empty map. The list can be
    // dropped here because the loader logs its texts itself.
    if (!LoadMapFile(path, errors)) {
        const QString message = QStringLiteral("Map file [%1] is ethier invalid or does not exist.").arg(path);
        const QString where =
            QStringLiteral("ElectrodeMap::ElectrodeMap(VexaCache *, QString, QObject *, QMap<QString, QVariant>)");
        Log(VexaLogger::LOG_ERROR, message, where);
        throw CorvaneException(message, where);
    }
}

ElectrodeMap::ElectrodeMap(VexaCache* cache, QObject* parent, QMap<QString, QVariant> settings)
    : CorvaneObject(cache, parent, settings), mMapFilePath(GlobalMapLabel)
{
    QStringList errors;
    if (!LoadGlobalMap(errors)) {
        const QString message = QStringLiteral("Global map is ethier invalid or does not exist.");
        const QString where = QStringLiteral("ElectrodeMap::ElectrodeMap(VexaCache *, QObject *, QMap<QString, QVariant>)");
        Log(VexaLogger::LOG_ERROR, message, where);
        throw CorvaneException(message, where);
    }
}

ElectrodeMap::~ElectrodeMap() = default;

QString ElectrodeMap::MapDirPath() const
{
    // Without this test the label would be taken for a relative file name, and the answer would be
    // the working directory.
    if (mMapFilePath == GlobalMapLabel)
        return QString();
    return QFileInfo(mMapFilePath).dir().canonicalPath();
}

bool ElectrodeMap::HasEntry(quint32 pin) const
{
    return mEntries.contains(pin);
}

QString ElectrodeMap::ArrayLabel(quint32 pin) const
{
    const auto it = mEntries.constFind(pin);
    return it == mEntries.cend() ? kNone : it->Array();
}

QString ElectrodeMap::ElecLabel(quint32 pin) const
{
    const auto it = mEntries.constFind(pin);
    return it == mEntries.cend() ? kNone : it->Label();
}

quint32 ElectrodeMap::ElecID(quint32 pin) const
{
    const auto it = mEntries.constFind(pin);
    return it == mEntries.cend() ? kNoId : it->id;
}

ElectrodePosition ElectrodeMap::ElecPos(quint32 pin) const
{
    // A missing pin yields a default record, so its zero position looks the same as that of an
    // entry without a known position.
    return mEntries.value(pin).pos;
}

ElectrodeInfo ElectrodeMap::ElecInfo(quint32 pin) const
{
    return mEntries.value(pin);
}

quint32 ElectrodeMap::Pin(int id, QString array) const
{
    // Walking down from the end makes the first match the highest pin. The iterator starts past
    // the last entry, so it steps back before it is read; an empty map skips the loop.
    for (auto it = mEntries.cend(); it != mEntries.cbegin();) {
        --it;
        // The id is compared unsigned, so -1 finds a stored 0xFFFFFFFF. Only the entry's label is
        // trimmed: an array text with outer spaces matches nothing.
        if (it->id == quint32(id) && it->Array() == array)
            return it.key();
    }
    return 0;
}

quint32 ElectrodeMap::Pin(QString label, QString array) const
{
    for (auto it = mEntries.cend(); it != mEntries.cbegin();) {
        --it;
        // Stored labels hold at most 52 characters, so a longer text finds nothing, even the one
        // the entry was made from.
        if (it->StoredLabel() == label && it->StoredArray() == array)
            return it.key();
    }
    return 0;
}

QList<quint32> ElectrodeMap::Pins(QString elecLabel, QList<int> ids) const
{
    // The two empty arguments differ: an empty label ignores ids and gives every pin, while a
    // label with an empty id list gives none.
    if (elecLabel.isEmpty())
        return mEntries.keys();
    QList<quint32> pins;
    for (auto it = mEntries.cbegin(); it != mEntries.cend(); ++it) {
        const quint32 id = it->id;
        const bool listed = std::any_of(ids.cbegin(), ids.cend(), [id](int i) { return quint32(i) == id; });
        if (listed && it->Label() == elecLabel)
            pins << it.key();
    }
    return pins;
}

QList<quint32> ElectrodeMap::Pins(QList<ElectrodeInfo> records) const
{
    QList<quint32> pins;
    for (auto it = mEntries.cbegin(); it != mEntries.cend(); ++it) {
        // Equality includes valid, which is 1 in loaded entries, so the empty record ElecInfo
        // returns for a missing pin matches none of them.
        if (records.contains(it.value()))
            pins << it.key();
    }
    return pins;
}

QList<quint32> ElectrodeMap::PinsByElec() const
{
    // Each pin once, even where two pins hold equal records: a stable sort of
    // the ascending pins keeps equal labels in pin order. The trimmed labels
    // are found once, not at every comparison.
    struct Keyed
    {
        // Both views point into the records of mEntries and hold only while the map is unchanged,
        // so they must not outlive this call.
        QLatin1String array;
        QLatin1String label;
        quint32 pin;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(mEntries.size()));
    for (auto it = mEntries.cbegin(); it != mEntries.cend(); ++it)
        keyed.push_back(Keyed{it->ArrayView(), it->LabelView(), it.key()});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return ElectrodeInfo::Less(a.array, a.label, b.array, b.label);
    });
    QList<quint32> pins;
    pins.reserve(int(keyed.size()));
    for (const Keyed& k : keyed)
        pins << k.pin;
    return pins;
}

QStringList ElectrodeMap::Arrays() const
{
    QStringList arrays;
    QSet<QString> met;
    for (const ElectrodeInfo& e : mEntries) {
        const QString array = e.StoredArray();
        // The set only answers whether a label was met; the list keeps the order. Labels that
        // differ in outer spaces count as two arrays.
        if (!met.contains(array)) {
            met.insert(array);
            arrays << array;
        }
    }
    return arrays;
}

QMap<quint32, ElectrodeInfo> ElectrodeMap::Electrodes(QString array) const
{
    // Entries whose own array label is empty therefore cannot be selected alone.
    if (array.isEmpty())
        return mEntries;
    QMap<quint32, ElectrodeInfo> entries;
    for (auto it = mEntries.cbegin(); it != mEntries.cend(); ++it) {
        if (it->StoredArray() == array)
            entries.insert(it.key(), it.value());
    }
    return entries;
}

bool ElectrodeMap::HasLayouts() const
{
    // An array has a layout when every one of its electrodes has a position;
    // the empty array label selects every entry (as Electrodes does), so it
    // is judged by the whole map. One pass instead of one per array.
    QHash<QString, bool> placedByArray;
    bool allPlaced = true;
    for (const ElectrodeInfo& e : mEntries) {
        // The sum of the stored words, wrapping as 32-bit arithmetic does.
        const bool placed = qint32(quint32(e.pos.x) + quint32(e.pos.y) + quint32(e.pos.z)) > 0;
        // One unplaced electrode settles its array: positions (2, 1, 0) and (0, 0, 0) sum to 3 and
        // 0, which gives false in either order.
        auto it = placedByArray.find(e.StoredArray());
        if (it == placedByArray.end())
            placedByArray.insert(e.StoredArray(), placed);
        else
            *it = *it && placed;
        allPlaced = allPlaced && placed;
    }
    // An empty map has no array to visit and gives false, although allPlaced is still true.
    for (auto it = placedByArray.cbegin(); it != placedByArray.cend(); ++it) {
        if (it.key().isEmpty() ? allPlaced : it.value())
            return true;
    }
    return false;
}
