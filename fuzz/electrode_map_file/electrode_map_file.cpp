// Arbitrary bytes as an electrode ".map" file. Whatever the file holds, the
// load must succeed (the file exists and opens), never crash or read past a
// record's label fields, and leave a map whose queries agree: every entry a
// loader's record with labels of at most 52 characters, PinsByElec every pin
// once in label order, Arrays distinct, and a second load (of every fourth
// input) the same map.
#include "../ModelHeapCache.h"
#include "ElectrodeMap.h"
#include "VexaLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// The map's entries, as its queries gave them.
QMap<quint32, ElectrodeInfo> CheckQueries(const ElectrodeMap& map)
{
    const QMap<quint32, ElectrodeInfo> all = map.Electrodes(QString());
    // Pins by record walks the whole map, so it is asked for about 16
    // entries spread over the map rather than for every one.
    const int every = all.size() / 16 + 1;
    int i = 0;
    for (auto it = all.cbegin(); it != all.cend(); ++it, ++i) {
        Check(it->valid == 1 && it->pos.filled == 1);
        Check(it->StoredLabel().size() <= ElectrodeInfo::TextLen && it->StoredArray().size() <= ElectrodeInfo::TextLen);
        Check(map.HasEntry(it.key()) && map.ElecInfo(it.key()) == it.value());
        Check(map.ElecLabel(it.key()) == it->Label() && map.ArrayLabel(it.key()) == it->Array());
        if (i % every == 0 || i + 1 == all.size())
            Check(map.Pins(QList<ElectrodeInfo>{it.value()}).contains(it.key()));
    }
    const QList<quint32> byElec = map.PinsByElec();
    QList<quint32> sorted = byElec;
    std::sort(sorted.begin(), sorted.end());
    Check(sorted == all.keys());
    for (int i = 1; i < byElec.size(); ++i)
        Check(!(all[byElec[i]] < all[byElec[i - 1]]));
    const QStringList arrays = map.Arrays();
    Check(QSet<QString>(arrays.cbegin(), arrays.cend()).size() == arrays.size());
    // The entries of each array counted in one pass; an array's own query
    // walks the whole map, so it is asked for about 16 arrays spread over
    // the list (a map of a few hundred one-line arrays made this pass
    // quadratic).
    QHash<QString, int> perArray;
    for (const ElectrodeInfo& e : all)
        ++perArray[e.StoredArray()];
    Check(perArray.size() == arrays.size());
    int inArrays = 0;
    const int everyArray = arrays.size() / 16 + 1;
    for (int k = 0; k < arrays.size(); ++k) {
        const QString& a = arrays[k];
        Check(perArray.contains(a));
        inArrays += a.isEmpty() ? 0 : perArray.value(a);
        if (!a.isEmpty() && (k % everyArray == 0 || k + 1 == arrays.size()))
            Check(map.Electrodes(a).size() == perArray.value(a));
    }
    Check(arrays.contains(QString()) || inArrays == all.size());
    map.HasLayouts();
    Check(map.Pins(QString(), {}) == all.keys());
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ModelHeapCache* cache = [] {
        qInstallMessageHandler(Quiet);
        VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
        return new ModelHeapCache();
    }();
    static const QString path =
        QDir::temp().filePath(QStringLiteral("electrode_map_fuzz_%1.map").arg(QCoreApplication::applicationPid()));

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();

    ElectrodeMap map(cache, path);
    const QMap<quint32, ElectrodeInfo> first = CheckQueries(map);
    // The reload into the same map, as a second load does, is a quarter of
    // an input's time: it is checked on every fourth input (by size), so that
    // what an earlier load left is still caught on any kind of file.
    if (size % 4 == 0) {
        QStringList errors;
        Check(map.LoadMapFile(path, errors));
        Check(map.Electrodes(QString()) == first);
        for (const QString& e : errors)
            Check(e.startsWith(QLatin1String("Line[")));
    }
    QFile::remove(path);
    return 0;
}
