// A front end's stimulation calibration as saved in a configuration: the
// items of its hardware module's "Stim Calibration" module-scope property,
// found through the module's descriptors (module descriptor, property block
// descriptors, the block "Module Properties Descriptor Block", its
// module-scope descriptors). Counts and ids are the file's word: every walk
// is bounded by the module's property elements.
#include "VexaNetworkConfigHelper.h"

#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPacket.h"

#include <QFile>

#include <cstring>
#include <memory>

namespace {

using H = VexaNetworkConfigHelper;

constexpr int kBlockCountAt = 24;       // module descriptor
constexpr int kBlockPropCountAt = 18;   // property block descriptor
constexpr int kBlockFirstPropAt = 20;
constexpr int kBlockLabelAt = 32;
constexpr int kScopeItemTypeAt = 17;    // module-scope property descriptor
constexpr int kScopeItemCountAt = 18;
constexpr int kScopeFirstItemAt = 20;
constexpr int kScopeLabelAt = 24;

const QString kScopeBlockLabel = QStringLiteral("Module Properties Descriptor Block");
const QString kCalibrationLabel = QStringLiteral("Stim Calibration");

using Packet = std::unique_ptr<quint8[]>;

int Size(const quint8* pkt)
{
    return pkt[0] * kVexaWordBytes;
}

// Fields read within the packet only; 0 or empty beyond it.
quint16 U16(const quint8* pkt, int at)
{
    if (at + 2 > Size(pkt))
        return 0;
    quint16 v;
    std::memcpy(&v, pkt + at, sizeof v);
    return v;
}

quint8 U8(const quint8* pkt, int at)
{
    return at < Size(pkt) ? pkt[at] : 0;
}

QString Label(const quint8* pkt, int at)
{
    const int room = qMin(kVexaLabelLen, Size(pkt) - at);
    if (room <= 0)
        return QString();
    const char* text = reinterpret_cast<const char*>(pkt + at);
    return QString::fromLatin1(text, int(Vexa::strnlen(text, unsigned(room))));
}

// Property ids a module element can hold: its property elements.
int PropertyCount(const QDomNode& module)
{
    return module.firstChildElement(QStringLiteral("property_set")).childNodes().count();
}

Packet ReadProp(const QDomNode& module, int id, QString& binData, quint8 type)
{
    return Packet(id < 0 || id > 0xFFFF ? nullptr : H::Prop(module, quint16(id), binData, type));
}

VexaConfigPacket* Release(Packet pkt)
{
    return reinterpret_cast<VexaConfigPacket*>(pkt.release());
}

void Log(int level, const QString& text, const char* where)
{
    VexaCache::RLog(level, text, QString::fromLatin1(where));
}

} // namespace

void VexaNetworkConfigHelper::FreePkt(VexaConfigPacket* pkt)
{
    delete[] reinterpret_cast<quint8*>(pkt);
}

QString VexaNetworkConfigHelper::KnSnOf(const QString& hwVersion)
{
    const int v = hwVersion.indexOf(QLatin1Char('v'));
    return (v < 0 ? hwVersion : hwVersion.left(v)).trimmed();
}

quint16 VexaNetworkConfigHelper::PropBlockID(QDomNode module, QString label, QString& binData)
{
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Getting module descriptor..."), Q_FUNC_INFO);
    const Packet desc = ReadProp(module, 0, binData, Vexa::TypeModuleDesc);
    if (!desc)
        return 0;
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Looking for block with label [%1]...").arg(label), Q_FUNC_INFO);
    const int blocks = qMin(int(U16(desc.get(), kBlockCountAt)), PropertyCount(module) - 1);
    for (int i = 0; i < blocks; ++i) {
        Log(VexaLogger::LOG_DEV, QStringLiteral("Getting block [%1]...").arg(i), Q_FUNC_INFO);
        const Packet block = ReadProp(module, i + 1, binData, Vexa::TypePropertyBlockDesc);
        if (!block)
            continue;
        const QString found = Label(block.get(), kBlockLabelAt);
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Block[%1] label[%2]...").arg(i).arg(found), Q_FUNC_INFO);
        if (found == label)
            return quint16(i + 1);
    }
    return 0;
}

VexaConfigPacket* VexaNetworkConfigHelper::PropBlockDescPkt(QDomNode module, QString label, QString& binData)
{
    const quint16 id = PropBlockID(module, label, binData);
    return id ? Release(ReadProp(module, id, binData, Vexa::TypePropertyBlockDesc)) : nullptr;
}

VexaConfigPacket* VexaNetworkConfigHelper::ModScpProp(QDomNode module, QString label, QString& binData)
{
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Looking for desc for block of mod scoped property descs..."),
        Q_FUNC_INFO);
    const Packet block(reinterpret_cast<quint8*>(PropBlockDescPkt(module, kScopeBlockLabel, binData)));
    if (!block)
        return nullptr;
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Looking for mod scoped prop desc with label[%2]...").arg(label),
        Q_FUNC_INFO);
    const int first = U16(block.get(), kBlockFirstPropAt);
    const int count = qMin(int(U16(block.get(), kBlockPropCountAt)), PropertyCount(module) - first);
    for (int j = 0; j < count; ++j) {
        Log(VexaLogger::LOG_DEV, QStringLiteral("Getting next mod scoped property desc..."), Q_FUNC_INFO);
        Packet desc = ReadProp(module, first + j, binData, Vexa::TypeModuleScopePropertyDesc);
        if (!desc)
            continue;
        const QString found = Label(desc.get(), kScopeLabelAt);
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Mod scoped property desc label [%1]").arg(found), Q_FUNC_INFO);
        if (found == label)
            return Release(std::move(desc));
    }
    return nullptr;
}

QMap<int, VexaConfigPacket*> VexaNetworkConfigHelper::ModScpPropTgts(QDomNode module, QString label,
                                                                    QList<int> indexes, QString& binData)
{
    QMap<int, VexaConfigPacket*> targets;
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Looking for mod scoped prop [%1]").arg(label), Q_FUNC_INFO);
    const Packet desc(reinterpret_cast<quint8*>(ModScpProp(module, label, binData)));
    if (!desc)
        return targets;
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Found mod scoped prop [%1]").arg(label), Q_FUNC_INFO);

    const quint8 itemType = U8(desc.get(), kScopeItemTypeAt);
    const int itemCount = U16(desc.get(), kScopeItemCountAt);
    const int first = U16(desc.get(), kScopeFirstItemAt);
    // Items beyond the module's property elements cannot be read.
    const int readable = PropertyCount(module) - first;
    const int n = indexes.isEmpty() ? qMin(itemCount, readable) : indexes.size();
    for (int k = 0; k < n; ++k) {
        const int index = indexes.isEmpty() ? k : indexes[k];
        if (index < 0 || index >= itemCount || index >= readable)
            continue;
        Packet item = ReadProp(module, first + index, binData, itemType);
        if (!item)
            continue;
        FreePkt(targets.value(index));  // an index asked for twice
        targets.insert(index, Release(std::move(item)));
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Mod scoped prop tgt idx[%1] - %2FOUND").arg(index).arg(QString()),
            Q_FUNC_INFO);
    }
    return targets;
}

QMultiMap<QString, VexaConfigPacket*> VexaNetworkConfigHelper::StimCalibrationPkts(QDomDocument* doc,
                                                                                 QString& binData,
                                                                                 QList<QString> serials)
{
    QMultiMap<QString, VexaConfigPacket*> result;
    if (!doc)
        return result;
    const QMap<QString, QDomNode> frontEnds = HwModulesByFeSerial(doc, 0);
    for (const QString& serial : qAsConst(serials)) {
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Looking for front end [%1]").arg(serial), Q_FUNC_INFO);
        const auto fe = frontEnds.constFind(KnSnOf(serial));
        if (fe == frontEnds.constEnd())
            continue;
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Front end found. Looking for stim calibration property packet..."),
            Q_FUNC_INFO);
        const QMap<int, VexaConfigPacket*> targets = ModScpPropTgts(*fe, kCalibrationLabel, {}, binData);
        Log(VexaLogger::LOG_DEBUG,
            QStringLiteral("Stim calibration packet - %1FOUND").arg(targets.isEmpty() ? QStringLiteral("NOT ") : QString()),
            Q_FUNC_INFO);
        // Ascending: the serial's values then run from its highest item to
        // its lowest, the status item last.
        for (VexaConfigPacket* pkt : targets)
            result.insert(serial, pkt);
    }
    return result;
}

QMultiMap<QString, VexaConfigPacket*> VexaNetworkConfigHelper::StimCalibrationPkts(QString file,
                                                                                 QList<QString> serials)
{
    if (!QFile::exists(file)) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not find Vexa configuration file [%1]").arg(file),
            Q_FUNC_INFO);
        return {};
    }
    const std::unique_ptr<QDomDocument> doc(DomFromFile(file, nullptr));
    if (!doc)
        return {};
    QString binData = BinData(file);
    return StimCalibrationPkts(doc.get(), binData, serials);
}

VexaConfigPacket* VexaNetworkConfigHelper::StimCalStatusPkt(QString file, QString serial)
{
    const QList<VexaConfigPacket*> items = StimCalibrationPkts(file, {serial}).values();
    if (items.isEmpty())
        return nullptr;
    for (int i = 0; i < items.size() - 1; ++i)
        FreePkt(items[i]);
    return items.last();
}

QMap<quint16, VexaConfigPacket*> VexaNetworkConfigHelper::StimCalValuePkts(QString file, QString serial)
{
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Getting all stim calibration packets..."), Q_FUNC_INFO);
    QMap<quint16, VexaConfigPacket*> values;
    for (VexaConfigPacket* pkt : StimCalibrationPkts(file, {serial})) {
        const quint16 id = pkt->target.propId;
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Next Cal prop ID[%1]").arg(id), Q_FUNC_INFO);
        FreePkt(values.value(id));
        values.insert(id, pkt);
    }
    if (!values.isEmpty()) {
        // The lowest is the status item.
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Removing Cal prop ID[%1]").arg(values.firstKey()), Q_FUNC_INFO);
        FreePkt(values.take(values.firstKey()));
    }
    return values;
}
