// VexaCache: the names the suite shows for ports, front ends and electrode
// channels, the front ends of a processor, and which signals are published
// (streamed). A processor does not report its ports: they follow from the
// part number in its descriptor's "Serial Number".
#include "VexaCache.h"

#include "VexaLogger.h"
#include "VexaModuleCatalog.h"

namespace {

struct PortLayout
{
    const char* partNumber;
    QStringList labels;
    QList<int> ports;
};

const QStringList kFourPorts = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")};
const QStringList kJunctor = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
                              QStringLiteral("Junctor")};

// The first part number the Serial Number contains decides; the model with
// "Digital" and "Analog" has front ends on ports A and B only.
const PortLayout kLayouts[] = {
    {"K70101", kFourPorts, {0, 1, 2, 3}},
    {"K70110", {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Digital"), QStringLiteral("Analog")}, {0, 1}},
    {"K70113", kJunctor, {0, 1, 2, 3, 4}},
    {"K70155", kJunctor, {0, 1, 2, 3, 4}},
    {"K70173", kJunctor, {0, 1, 2, 3, 4}},
    {"K70176", kJunctor, {0, 1, 2, 3, 4}},
    {"K70140", kFourPorts, {0, 1, 2, 3}},
    {"K70161", kJunctor, {0, 1, 2, 3, 4}},
    {"K70164", kJunctor, {0, 1, 2, 3, 4}},
};

// Bytes of a Bool up to its value.
constexpr int kBoolBytes = kVexaValueOffset + 1;

template <typename T> const T* Record(const VexaConfigPacket* pkt)
{
    return pkt ? reinterpret_cast<const T*>(&pkt->property) : nullptr;
}

QString Text(const char* field)
{
    return QString::fromLatin1(field, int(Vexa::strnlen(field, kVexaLabelLen)));
}

const PortLayout* LayoutOf(const VexaProcessorDesc* desc)
{
    if (!desc)
        return nullptr;
    const QString serial = Text(desc->serialNumber);
    for (const PortLayout& layout : kLayouts) {
        if (serial.contains(QLatin1String(layout.partNumber)))
            return &layout;
    }
    return nullptr;
}

QString LabelAt(const QStringList& labels, int idx, const QString& noLabels, const char* where)
{
    if (labels.isEmpty()) {
        VexaLogger::LogWarning(noLabels, QString::fromLatin1(where));
        return QString();
    }
    if (idx < 0 || idx >= labels.size()) {
        VexaLogger::LogWarning(QStringLiteral("Port with idx[%1] does not exist").arg(idx), QString::fromLatin1(where));
        return QString();
    }
    return labels[idx];
}

} // namespace

// ---------------------------------------------------------------------------
// Ports

QStringList VexaCache::PortLabels(const VexaProcessorDesc* desc)
{
    const PortLayout* layout = LayoutOf(desc);
    return layout ? layout->labels : QStringList();
}

QStringList VexaCache::PortLabels(quint8 p) const
{
    return PortLabels(ProcDescriptorSHMEM(p));
}

QList<int> VexaCache::Ports(quint8 p) const
{
    const PortLayout* layout = LayoutOf(ProcDescriptorSHMEM(p));
    return layout ? layout->ports : QList<int>();
}

QString VexaCache::PortLabel(quint8 p, int idx) const
{
    return LabelAt(PortLabels(p), idx, QStringLiteral("Could not find port labels for proc[%1]").arg(p),
                   "QString VexaCache::PortLabel(quint8, int) const");
}

QString VexaCache::PortLabel(const VexaProcessorDesc* desc, int idx)
{
    if (!desc)
        return QString();
    return LabelAt(PortLabels(desc), idx,
                   QStringLiteral("Could not find port labels for proc[%1-%2]").arg(Text(desc->model), Text(desc->serialNumber)),
                   "QString VexaCache::PortLabel(VexaProcessorDesc *, int) const");
}

quint16 VexaCache::ModuleType(quint8 p, quint8 m) const
{
    const VexaModuleDesc* md = ModuleDescSHMEM(p, m);
    return md ? md->moduleTypeId : 0xFFFF;
}

// ---------------------------------------------------------------------------
// Front ends of a processor

QList<quint8> VexaCache::FrontEndModules(quint8 p) const
{
    QList<quint8> list;
    const QList<quint8> modules = ModuleIDs(p);
    for (quint8 m : modules) {
        const VexaPropertyBlockDesc* block = BlockByType(ModCtlg(p, m), Vexa::TypePhysicalChannelDesc);
        if (block && block->propCount > 0)
            list.append(m);
    }
    return list;
}

QList<quint32> VexaCache::FrontEnds(quint8 p) const
{
    QList<quint32> list;
    const QList<quint8> procs = p == 0 ? ProcIDs() : QList<quint8>{p};
    for (quint8 q : procs) {
        const QList<quint8> modules = ModuleIDs(q);
        for (quint8 m : modules) {
            const QList<const VexaPhysicalChannelDesc*> descs = PhysChanDescsSHMEM(q, m);
            if (descs.isEmpty())
                continue;
            list.append(quint32(q) << 24 | quint32(descs.first()->portIndex) << 16 |
                        quint32(descs.first()->frontEndIndex) << 8);
        }
    }
    return list;
}

QStringList VexaCache::FrontEndSerials(quint8 p) const
{
    QStringList list;
    const QList<quint8> procs = p == 0 ? ProcIDs() : QList<quint8>{p};
    for (quint8 q : procs) {
        const QList<quint8> modules = FrontEndModules(q);
        for (quint8 m : modules)
            list.append(ModuleKnSnHwFwStr(q, m));
    }
    return list;
}

bool VexaCache::FrontEndHasStim(quint32 address) const
{
    return ModuleHasStim(quint8(address >> 24), FrontEndModuleID(address));
}

QString VexaCache::FrontEndAddrToSerial(quint32 address) const
{
    return ModuleKnSnHwFwStr(quint8(address >> 24), FrontEndModuleID(address));
}

quint32 VexaCache::FrontEndChannelCnt(quint32 guid) const
{
    quint32 most = 0;
    const QList<const VexaOutputStreamDesc*> streams = StreamDescsSHMEM(quint8(guid >> 24), quint8(guid >> 16));
    for (const VexaOutputStreamDesc* s : streams)
        most = qMax<quint32>(most, s->signalCount);
    return most;
}

quint32 VexaCache::FrontEndIdx(quint32 signalGuid) const
{
    const quint8 p = quint8(signalGuid >> 24);
    const quint8 m = quint8(signalGuid >> 16);
    const VexaOutputStreamDesc* stream = StreamDescSHMEM(p, m, quint8(signalGuid >> 8));
    if (!stream)
        return 0xFFFFFFFFu;
    unsigned int src = 0;
    const quint16 id = quint16(stream->firstSignalDescId + (signalGuid & 0xFFu));
    if (!SigHasSrc(p, m, id, nullptr, &src))
        return 0xFFFFFFFFu;
    const auto* ch = Record<VexaPhysicalChannelDesc>(
        StoredPkt(ModCtlg(quint8(src >> 24), quint8(src >> 16)), src & 0xFFFFu, Vexa::TypePhysicalChannelDesc));
    return ch ? quint32(ch->portIndex) * 4 + ch->frontEndIndex : 0xFFFFFFFFu;
}

QString VexaCache::FrontEndLabel(quint8 p, quint8 m, bool longForm) const
{
    quint8 owner = m;
    QList<quint32> phys = PhysChanPropGUIDs(p, m);
    // A processing module takes the label of the front end before it.
    if (phys.isEmpty() && m >= 2) {
        owner = quint8(m - 1);
        phys = PhysChanPropGUIDs(p, owner);
    }
    if (phys.isEmpty())
        return QString();
    const auto* ch = Record<VexaPhysicalChannelDesc>(
        StoredPkt(ModCtlg(p, owner), phys.first() & 0xFFFFu, Vexa::TypePhysicalChannelDesc));
    if (!ch)
        return QString();
    QString port = PortLabel(p, ch->portIndex);
    QString slot = QString::number(ch->frontEndIndex + 1);
    if (port.isEmpty()) {
        port = QStringLiteral("Err");
        slot = QStringLiteral("Err");
    }
    return longForm ? QStringLiteral("Port-%1 Slot-%2").arg(port, slot) : QStringLiteral("%1-%2").arg(port, slot);
}

QMultiHash<QString, quint32> VexaCache::SignalsInFeByStreamLabel(quint32 address) const
{
    QMultiHash<QString, quint32> hash;
    const quint8 p = quint8(address >> 24);
    const QList<quint8> modules = ModulesForFrontEnd(p, quint8(address >> 16), quint8(address >> 8));
    for (quint8 m : modules)
        hash.unite(SignalsInModByStrmLabel(p, m));
    return hash;
}

// ---------------------------------------------------------------------------
// Channels and signals

QString VexaCache::SignalHwAddress(quint32 signalGuid) const
{
    const quint32 desc = SignalDescPropGUID(signalGuid);
    if (!desc)
        return QString();
    const quint8 p = quint8(desc >> 24);
    unsigned int src = 0;
    if (!SigHasSrc(p, quint8(desc >> 16), quint16(desc), nullptr, &src))
        return QString();
    const auto* ch = Record<VexaPhysicalChannelDesc>(
        StoredPkt(ModCtlg(quint8(src >> 24), quint8(src >> 16)), src & 0xFFFFu, Vexa::TypePhysicalChannelDesc));
    if (!ch)
        return QString();
    return QStringLiteral("%1.%2.%3.%4")
        .arg(QString::number(p), PortLabel(p, ch->portIndex), QString::number(ch->frontEndIndex + 1),
             QStringLiteral("%1").arg(ch->pinIndex + 1, 3, 10, QLatin1Char('0')));
}

QString VexaCache::ChannelPhysLabel(quint32 address) const
{
    const quint8 p = quint8(address >> 24);
    if (p == 255 || !ProcCtlg(p))
        return QString();
    const int port = int((address >> 16) & 0xFFu);
    const int slot = int((address >> 8) & 0xFFu);
    const int pin = int(address & 0xFFu) - 1;
    const QList<quint8> modules = ModuleIDs(p);
    for (quint8 m : modules) {
        const QList<const VexaPhysicalChannelDesc*> descs = PhysChanDescsSHMEM(p, m);
        for (const VexaPhysicalChannelDesc* ch : descs) {
            if (ch->portIndex != port || ch->frontEndIndex != slot || int(ch->pinIndex) != pin)
                continue;
            const QString defaultLabel = Text(ch->defaultLabel);
            if (!defaultLabel.contains(QLatin1String("elec")))
                continue;  // not an electrode
            return ch->userLabel[0] != 0 ? Text(ch->userLabel) : defaultLabel;
        }
    }
    return QString();
}

bool VexaCache::AudioOutputs(QList<quint32>& sources, QList<quint32>& physSources) const
{
    QList<quint32> newSources;
    QList<quint32> newPhys;
    const QList<quint8> procs = ProcIDs();
    for (quint8 q : procs) {
        const QMap<quint32, QByteArray> outputs = InputConnectionsByLabelSubStr(q, QStringLiteral("Audio Out"));
        for (const QByteArray& prop : outputs) {
            const auto* in = reinterpret_cast<const VexaInputConnectionDesc*>(prop.constData());
            const quint32 n = in->sourceNetwork;
            newSources.append(quint32(in->sourceProcessor) << 24 | quint32(in->sourceModule) << 16 |
                              quint32(in->sourceStream) << 8 | n);
            unsigned int phys = 0;  // SigHasSrc leaves 0 when it finds none
            const VexaOutputStreamDesc* stream = StreamDescSHMEM(in->sourceProcessor, in->sourceModule, in->sourceStream);
            if (stream)
                SigHasSrc(in->sourceProcessor, in->sourceModule, quint16(stream->firstSignalDescId + n), nullptr, &phys);
            newPhys.append(phys);
        }
    }
    bool changed = false;
    if (newSources != sources) {
        sources = newSources;
        changed = true;
    }
    if (newPhys != physSources) {
        physSources = newPhys;
        changed = true;
    }
    return changed;
}

// ---------------------------------------------------------------------------
// Published signals

bool VexaCache::SignalIsPublished(quint32 signalGuid) const
{
    return SignalIsPublished(quint8(signalGuid >> 24), quint8(signalGuid >> 16), quint8(signalGuid >> 8),
                             quint8(signalGuid));
}

bool VexaCache::SignalIsPublished(quint8 p, quint8 m, quint8 s, quint8 i) const
{
    const VexaOutputStreamDesc* stream = StreamDescSHMEM(p, m, s);
    if (!stream || i >= stream->signalCount)
        return false;
    // Copies under the change-counter rule: a property being rewritten
    // counts as not published this time.
    quint8 buf[VexaModuleCatalog::MaxPacketBytes];
    const auto* pkt = reinterpret_cast<const VexaConfigPacket*>(buf);
    if (!PropPkt(p, m, quint16(stream->firstSignalDescId + i), buf) ||
        pkt->property.type != Vexa::TypeSignalDesc ||
        VexaPacketBytes(&pkt->header) < Vexa::MinPacketBytes(Vexa::TypeSignalDesc))
        return false;
    const quint16 onOff = Record<VexaSignalDesc>(pkt)->onOffPropId;
    if (!PropPkt(p, m, onOff, buf) || VexaPacketBytes(&pkt->header) < kBoolBytes)
        return false;
    return pkt->value[0] != 0;
}

const VexaBool* VexaCache::SignalPublishedPropSHMEM(quint32 signalGuid) const
{
    return SignalPublishedPropSHMEM(quint8(signalGuid >> 24), quint8(signalGuid >> 16), quint8(signalGuid >> 8),
                                    quint8(signalGuid));
}

const VexaBool* VexaCache::SignalPublishedPropSHMEM(quint8 p, quint8 m, quint8 s, quint8 i) const
{
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    const auto* stream = Record<VexaOutputStreamDesc>(StreamPkt(mc, s));
    if (!stream || i >= stream->signalCount)
        return nullptr;
    const auto* sig = Record<VexaSignalDesc>(
        StoredPkt(mc, (unsigned(stream->firstSignalDescId) + i) & 0xFFFFu, Vexa::TypeSignalDesc));
    if (!sig)
        return nullptr;
    return Record<VexaBool>(StoredPkt(mc, sig->onOffPropId, 0, kBoolBytes));
}

QHash<quint32, const VexaBool*> VexaCache::SignalPublishedPropsSHMEM(quint8 p) const
{
    QHash<quint32, const VexaBool*> hash;
    const QList<quint32> streams = StreamGUIDs(p, 255);
    for (quint32 sg : streams) {
        const VexaOutputStreamDesc* stream = StreamDescSHMEM(sg);
        if (!stream)
            continue;
        const unsigned int count = qMin<unsigned int>(stream->signalCount, 256);
        for (unsigned int i = 0; i < count; ++i) {
            if (const VexaBool* onOff = SignalPublishedPropSHMEM(sg | i))
                hash.insert(sg | i, onOff);
        }
    }
    return hash;
}

QList<quint32> VexaCache::PublishedSignalsOfType(quint8 p, quint16 moduleType, QString streamLabel) const
{
    QList<quint32> list;
    const int labelAt = kVexaPropertyOffset + int(offsetof(VexaOutputStreamDesc, label));
    const QList<quint8> modules = ModuleIDs(p);
    for (quint8 mod : modules) {
        const VexaConfigPacket* mdPkt = ModuleDescPktSHMEM(p, mod);
        if (!mdPkt || Record<VexaModuleDesc>(mdPkt)->moduleTypeId != moduleType)
            continue;
        // The module's own id as its descriptor reports it.
        const quint8 m = mdPkt->value[0];
        const VexaModuleCatalog* mc = ModCtlg(p, mod);
        const QList<const VexaConfigPacket*> streams = StreamDescPktsSHMEM(p, mod);
        for (int k = 0; k < streams.size(); ++k) {
            const quint32 s = quint32(k + 1);
            const auto* desc = Record<VexaOutputStreamDesc>(streams[k]);
            if (desc->signalCount == 0 || !PktText(streams[k], labelAt, kVexaLabelLen).contains(streamLabel))
                continue;
            const unsigned int count = qMin<unsigned int>(desc->signalCount, 256);
            for (unsigned int i = 0; i < count; ++i) {
                // Left out only when its on/off property says off; a signal
                // whose state cannot be read counts as published.
                const auto* sig = Record<VexaSignalDesc>(
                    StoredPkt(mc, (unsigned(desc->firstSignalDescId) + i) & 0xFFFFu, Vexa::TypeSignalDesc));
                if (sig && sig->onOffPropId < mc->propCount) {
                    const VexaConfigPacket* onOff = StoredPkt(mc, sig->onOffPropId, 0, kBoolBytes);
                    if (onOff && onOff->value[0] == 0)
                        continue;
                }
                list.append(quint32(p) << 24 | quint32(m) << 16 | s << 8 | i);
            }
        }
    }
    return list;
}

const VexaConfigPacket* VexaCache::StreamDescPktFromSignalEnabledPropertySHMEM(const VexaConfigPacket* pkt,
                                                                               quint8* stream) const
{
    if (!pkt)
        return nullptr;
    const VexaModuleCatalog* mc = ModCtlg(pkt->target.processor, pkt->target.module);
    if (!mc)
        return nullptr;
    const unsigned int q = pkt->target.propId;
    const VexaPropertyBlockDesc* block = BlockByType(mc, Vexa::TypeOutputStreamDesc);
    const unsigned int count = block ? block->propCount : 0;
    // The on/off properties of one stream's signals have consecutive ids.
    for (unsigned int s = 1; s <= count && s < 256; ++s) {
        const VexaConfigPacket* descPkt = StreamPkt(mc, s);
        const auto* desc = Record<VexaOutputStreamDesc>(descPkt);
        if (!desc)
            continue;
        const auto* first = Record<VexaSignalDesc>(StoredPkt(mc, desc->firstSignalDescId, Vexa::TypeSignalDesc));
        if (!first)
            continue;
        const unsigned int e = first->onOffPropId;
        if (e <= q && q < e + desc->signalCount) {
            if (stream)
                *stream = quint8(s);
            return descPkt;
        }
    }
    return nullptr;
}
