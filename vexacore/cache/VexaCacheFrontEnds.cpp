// VexaCache: from hardware addresses, serial texts and modules to front ends
// and their stimulation and impedance properties. The instruments say which
// front end a module serves only through its physical channel descriptors,
// and name the stimulation and impedance settings through labelled blocks,
// module-scope descriptors and combo boxes; these lookups follow them in
// shared memory and change nothing.
#include "VexaCache.h"

#include "VexaModuleCatalog.h"

#include <cstring>

const QStringList VexaCache::StimCapableModules = {
    QStringLiteral("garrit+stim front end"),     QStringLiteral("tovik2+stim front end"),
    QStringLiteral("tovik2+stim HC front end"),  QStringLiteral("garrit2+stim front end"),
    QStringLiteral("garrit2+stim HC front end"), QStringLiteral("ulmo-16+stim front end"),
    QStringLiteral("ulmo-32+stim front end"),    QStringLiteral("garrit3+stim front end"),
    QStringLiteral("EEG+tES stim front end"),    QStringLiteral("sorvel2+stim front end"),
    QStringLiteral("sorvel+stim front end")};

const QStringList VexaCache::ImpedanceCapableModules = {
    QStringLiteral("garrit front end"),          QStringLiteral("garrit2 front end"),
    QStringLiteral("tovik front end"),           QStringLiteral("tovik2 front end"),
    QStringLiteral("tovik2 HV front end"),       QStringLiteral("tovik2+stim front end"),
    QStringLiteral("tovik2+stim HC front end"),  QStringLiteral("garrit2 HV front end"),
    QStringLiteral("garrit2+stim front end"),    QStringLiteral("garrit2+stim HC front end"),
    QStringLiteral("ulmo-16 HV front end"),      QStringLiteral("ulmo-16+stim front end"),
    QStringLiteral("ulmo-32 front end"),         QStringLiteral("ulmo-32 HV front end"),
    QStringLiteral("ulmo-32+stim front end"),    QStringLiteral("vond-32 front end"),
    QStringLiteral("garrit3+stim front end"),    QStringLiteral("EEG front end"),
    QStringLiteral("sorvel front end"),          QStringLiteral("EEG+tES stim front end"),
    QStringLiteral("sorvel2+stim front end"),    QStringLiteral("sorvel+stim front end")};

namespace {

const QString kPhysBlock = QStringLiteral("Physical Descriptor Block");
const QString kStimBlock = QStringLiteral("Stim Control Descriptor Block");
const QString kStimResolution = QStringLiteral("Stim Resolution");
const QString kStimExhaust = QStringLiteral("Stim Exhausting Resistor");

// A stimulation or impedance property flagged this way is not usable.
constexpr quint16 kUnusable = Vexa::FlagNoStimulation;
constexpr int kHwVersionAt = kVexaPropertyOffset + int(offsetof(VexaModuleDesc, hardwareVersion));

// A signal's source is followed through at most this many input
// connections: a chain that long can only be a loop.
constexpr int kMaxSourceHops = 255;

quint32 Guid(unsigned int p, unsigned int m, unsigned int id)
{
    return quint32(p & 0xFFu) << 24 | quint32(m & 0xFFu) << 16 | (id & 0xFFFFu);
}

template <typename T> const T* Record(const VexaConfigPacket* pkt)
{
    return pkt ? reinterpret_cast<const T*>(&pkt->property) : nullptr;
}

QString HwVersionText(const VexaModuleDesc* md)
{
    const char* text = md->hardwareVersion;
    return QString::fromLatin1(text, int(Vexa::strnlen(text, kVexaVersionLen)));
}

// Substring tests of a front-end model name, case-sensitive.
bool LabelHasAny(const QString& label, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (label.contains(QLatin1String(name)))
            return true;
    }
    return false;
}

bool InListIgnoringCase(const QStringList& list, const QString& label)
{
    return list.contains(label, Qt::CaseInsensitive);
}

// The module after a front end serves it too, unless the front end is an
// analog or digital IO front end.
bool TakesNeighbour(const QString& label)
{
    return !label.contains(QLatin1String("analog IO front end")) &&
           !label.contains(QLatin1String("digital IO front end"));
}

} // namespace

// ---------------------------------------------------------------------------
// Model tests

bool VexaCache::ModuleHasStim(quint8 p, quint8 m) const
{
    return InListIgnoringCase(StimCapableModules, ModuleLabel(p, m));
}

bool VexaCache::ModuleHasImpedance(quint8 p, quint8 m) const
{
    return InListIgnoringCase(ImpedanceCapableModules, ModuleLabel(p, m));
}

QString VexaCache::ModuleLabel(quint32 guid) const
{
    return ModuleLabel(quint8(guid >> 24), quint8(guid >> 16));
}

// ---------------------------------------------------------------------------
// The module of a front end

quint8 VexaCache::Port(quint8 p, quint8 m) const
{
    const VexaPropertyBlockDesc* block = PropBlockByLabelSHMEM(p, m, kPhysBlock);
    if (!block)
        return 0;
    const auto* ch = Record<VexaPhysicalChannelDesc>(
        StoredPkt(ModCtlg(p, m), block->firstProp, Vexa::TypePhysicalChannelDesc));
    return ch ? ch->portIndex : 0;
}

quint8 VexaCache::Slot(quint8 p, quint8 m) const
{
    const VexaPropertyBlockDesc* block = PropBlockByLabelSHMEM(p, m, kPhysBlock);
    if (!block)
        return 0;
    const auto* ch = Record<VexaPhysicalChannelDesc>(
        StoredPkt(ModCtlg(p, m), block->firstProp, Vexa::TypePhysicalChannelDesc));
    return ch ? ch->frontEndIndex : 0;
}

quint8 VexaCache::FrontEndModuleID(quint32 address) const
{
    const quint8 p = quint8(address >> 24);
    const quint8 port = quint8(address >> 16);
    const quint8 slot = quint8(address >> 8);
    const QList<quint8> modules = ModuleIDs(p);
    for (quint8 m : modules) {
        // The first channel tells the front end: its id comes from the
        // block, without listing every channel of every module.
        const VexaModuleCatalog* mc = ModCtlg(p, m);
        const VexaPropertyBlockDesc* block = BlockByType(mc, Vexa::TypePhysicalChannelDesc);
        if (!block || block->propCount == 0)
            continue;
        const auto* ch = Record<VexaPhysicalChannelDesc>(StoredPkt(mc, block->firstProp, Vexa::TypePhysicalChannelDesc));
        if (ch && ch->portIndex == port && ch->frontEndIndex == slot)
            return m;
    }
    return 0;
}

quint32 VexaCache::FrontEndAddrFromSerial(QString hwVersion, quint8 p) const
{
    const QList<quint8> procs = p == 0 ? ProcIDs() : QList<quint8>{p};
    for (quint8 q : procs) {
        const QList<quint8> modules = ModuleIDs(q);
        for (quint8 m : modules) {
            if (ModuleKnSnHwFwStr(q, m) != hwVersion)
                continue;
            const quint32 address = quint32(q) << 24 | quint32(Port(q, m)) << 16 | quint32(Slot(q, m)) << 8;
            if (address)
                return address;
        }
    }
    return 0;
}

QMultiMap<quint8, quint8> VexaCache::ModulesByFrontEnd(quint8 p) const
{
    QMultiMap<quint8, quint8> map;
    const QList<quint8> modules = ModuleIDs(p);
    for (quint8 m : modules) {
        const VexaModuleCatalog* mc = ModCtlg(p, m);
        const VexaPropertyBlockDesc* block = BlockByType(mc, Vexa::TypePhysicalChannelDesc);
        if (!block)
            continue;
        const auto* ch =
            Record<VexaPhysicalChannelDesc>(StoredPkt(mc, block->firstProp, Vexa::TypePhysicalChannelDesc));
        if (!ch)
            continue;
        const quint8 key = quint8(ch->portIndex * 4 + ch->frontEndIndex);
        map.insert(key, m);
        if (m + 1 < 255 && ModCtlg(p, quint8(m + 1)) && TakesNeighbour(ModuleLabel(p, m)))
            map.insert(key, quint8(m + 1));
    }
    return map;
}

QList<quint8> VexaCache::ModulesForFrontEnd(quint8 p, quint8 port, quint8 slot) const
{
    QList<quint8> list;
    const QList<quint8> modules = ModuleIDs(p);
    for (quint8 m : modules) {
        const QList<const VexaPhysicalChannelDesc*> descs = PhysChanDescsSHMEM(p, m);
        if (descs.isEmpty() || descs.first()->portIndex != port || descs.first()->frontEndIndex != slot)
            continue;
        list.append(m);
        if (m < 254 && ModCtlg(p, quint8(m + 1)) && TakesNeighbour(ModuleLabel(p, m)))
            list.append(quint8(m + 1));
    }
    return list;
}

// ---------------------------------------------------------------------------
// Module descriptor texts

QString VexaCache::ModuleKnSnHwFwStr(quint8 p, quint8 m) const
{
    return PktText(ModuleDescPktSHMEM(p, m), kHwVersionAt, kVexaVersionLen);
}

QString VexaCache::ModuleKnSnHwFwStr(quint32 guid) const
{
    return ModuleKnSnHwFwStr(quint8(guid >> 24), quint8(guid >> 16));
}

QString VexaCache::ModuleKnSn(quint8 p, quint8 m) const
{
    const QString text = ModuleKnSnHwFwStr(p, m);
    const int v = text.indexOf(QLatin1Char('v'));
    return v < 0 ? QString() : text.left(v);
}

QString VexaCache::ModuleKnSn(quint32 guid) const
{
    return ModuleKnSn(quint8(guid >> 24), quint8(guid >> 16));
}

bool VexaCache::ModuleHwFw(const VexaModuleDesc* desc, int* hw, int* fw)
{
    if (!desc || !hw || !fw)
        return false;
    const QStringList parts = HwVersionText(desc).split(QLatin1Char('v'), Qt::KeepEmptyParts);
    if (parts.size() != 2 || !parts[1].contains(QLatin1Char('.')))
        return false;
    const QStringList numbers = parts[1].split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (numbers.size() != 2)
        return false;
    // A part that is no number counts as 0.
    *hw = numbers[0].toInt(nullptr, 10);
    *fw = numbers[1].toInt(nullptr, 10);
    return true;
}

bool VexaCache::ModuleHwFw(quint8 p, quint8 m, int* hw, int* fw) const
{
    return ModuleHwFw(ModuleDescSHMEM(p, m), hw, fw);
}

// ---------------------------------------------------------------------------
// Stimulation of a front end or channel

namespace {

// The Float behind the current item of the module-scope combo box labelled
// so: scope descriptor -> combo box -> item -> referenced Float.
const VexaFloat* ComboReferencedFloat(const VexaCache& c, quint8 p, quint8 m, const QString& label)
{
    const QList<const VexaModuleScopePropertyDesc*> scopes = c.ModuleScopedPropDescsBySubLabel(p, m, label);
    if (scopes.isEmpty())
        return nullptr;
    auto stored = [&](unsigned int id, unsigned char type) -> const VexaConfigPacket* {
        const VexaConfigPacket* pkt = c.PropPktSHMEM(Guid(p, m, id));
        if (!pkt || pkt->property.type != type || VexaPacketBytes(&pkt->header) < Vexa::MinPacketBytes(type))
            return nullptr;
        return pkt;
    };
    const auto* combo = Record<VexaComboBox>(stored(scopes.first()->firstItem, Vexa::TypeComboBox));
    if (!combo)
        return nullptr;
    const auto* item = Record<VexaComboBoxItem>(
        stored(unsigned(combo->firstItemPropId) + combo->currentItem, Vexa::TypeComboBoxItem));
    if (!item)
        return nullptr;
    return Record<VexaFloat>(stored(item->refPropId, Vexa::TypeFloat));
}

} // namespace

float VexaCache::FrontEndStimStep(quint32 address) const
{
    const VexaFloat* value =
        ComboReferencedFloat(*this, quint8(address >> 24), FrontEndModuleID(address), kStimResolution);
    return value ? value->value : 0.0f;
}

float VexaCache::FrontEndExhaust(quint32 address) const
{
    const VexaFloat* value =
        ComboReferencedFloat(*this, quint8(address >> 24), FrontEndModuleID(address), kStimExhaust);
    return value ? value->value : 0.0f;
}

float VexaCache::FrontEndStimStep(QString hwVersion) const
{
    return FrontEndStimStep(FrontEndAddrFromSerial(hwVersion, 0));
}

float VexaCache::FrontEndExhaust(QString hwVersion) const
{
    return FrontEndExhaust(FrontEndAddrFromSerial(hwVersion, 0));
}

float VexaCache::ChannelStimStep(quint32 address) const
{
    return FrontEndStimStep(address & 0xFFFFFF00u);
}

float VexaCache::ChannelStimAmpMax(quint32 address) const
{
    return FrontEndStimAmpMax(address & 0xFFFFFF00u);
}

float VexaCache::FrontEndStimAmpMax(quint32 address) const
{
    const QString label = ModuleLabel(quint8(address >> 24), FrontEndModuleID(address));
    // In this order; a later match overrides an earlier one.
    float amp = 100000.0f;
    if (LabelHasAny(label, {"tovik2+stim front end", "tovik2+stim HC front end", "garrit2+stim front end",
                            "garrit2+stim HC front end"}))
        amp = 1500.0f;
    if (LabelHasAny(label, {"sorvel+stim front end", "sorvel2+stim front end"}))
        amp = 15000.0f;
    if (LabelHasAny(label, {"EEG+tES stim front end"}))
        amp = 5000.0f;
    if (LabelHasAny(label, {"garrit3+stim front end"}))
        amp = 250.0f;
    return amp;
}

bool VexaCache::FrontEndLastStimResSelected(quint8 p, quint8 m) const
{
    const QList<const VexaModuleScopePropertyDesc*> scopes = ModuleScopedPropDescsBySubLabel(p, m, kStimResolution);
    if (scopes.isEmpty())
        return false;
    const auto* combo =
        Record<VexaComboBox>(StoredPkt(ModCtlg(p, m), scopes.first()->firstItem, Vexa::TypeComboBox));
    return combo && int(combo->currentItem) == int(combo->itemCount) - 1;
}

quint8 VexaCache::FrontEndStimMaxCurrentStimStep(quint32 address) const
{
    const quint8 p = quint8(address >> 24);
    const quint8 m = FrontEndModuleID(address);
    const QString label = ModuleLabel(p, m);
    const bool last = FrontEndLastStimResSelected(p, m);
    if (LabelHasAny(label, {"tovik2+stim front end", "tovik2+stim HC front end", "garrit2+stim front end",
                            "garrit2+stim HC front end", "EEG+tES stim front end"}))
        return last ? 75 : 100;
    if (LabelHasAny(label, {"sorvel+stim front end"}))
        return last ? 75 : 127;
    if (LabelHasAny(label, {"sorvel2+stim front end", "garrit3+stim front end"}))
        return 127;
    return 75;
}

quint32 VexaCache::ChannelStimPropGUID(quint32 address) const
{
    const quint32 g = ChannelPhysPropGUID(address);
    if (!g)
        return 0;
    const quint8 p = quint8(g >> 24);
    const quint8 m = quint8(g >> 16);
    const VexaPropertyBlockDesc* stim = PropBlockByLabelSHMEM(p, m, kStimBlock);
    if (!stim || (stim->header.flags & kUnusable))
        return 0;
    const VexaPropertyBlockDesc* phys = PropBlockByLabelSHMEM(p, m, kPhysBlock);
    if (!phys)
        return 0;
    // The stimulation entry at the channel's position in the physical block.
    return Guid(p, m, unsigned(stim->firstProp) + (g & 0xFFFFu) - phys->firstProp);
}

quint32 VexaCache::ChannelStimCmd32Max(quint32 address) const
{
    const quint32 g = ChannelStimPropGUID(address);
    if (!g)
        return 0xFFFFFFFFu;
    const auto* words = Record<VexaWordArray>(
        StoredPkt(ModCtlg(quint8(g >> 24), quint8(g >> 16)), g & 0xFFFFu, Vexa::TypeWordArray));
    return words ? quint32(words->maxLength) >> 1 : 0xFFFFFFFFu;
}

bool VexaCache::ChannelHasStim(quint32 physGuid) const
{
    const quint8 p = quint8(physGuid >> 24);
    const quint8 m = quint8(physGuid >> 16);
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    if (!mc || (physGuid & 0xFFFFu) >= mc->propCount || !ModuleHasStim(p, m))
        return false;
    const int i = PhysChanDescIdx(physGuid);
    if (i < 0)
        return false;
    const VexaPropertyBlockDesc* stim = PropBlockByLabelSHMEM(p, m, kStimBlock);
    if (!stim || int(stim->propCount) <= i)
        return false;
    const VexaConfigPacket* entry = StoredPkt(mc, (unsigned(stim->firstProp) + unsigned(i)) & 0xFFFFu,
                                              Vexa::TypeWordArray);
    return entry && !(entry->property.flags & kUnusable);
}

QList<quint32> VexaCache::StimCtlPropGUIDs(quint8 p, quint8 m) const
{
    QList<quint32> guids;
    QList<quint8> modules = ModuleIDs(p, StimCapableModules);
    if (m < 255)
        modules = modules.contains(m) ? QList<quint8>{m} : QList<quint8>();
    for (quint8 mod : modules) {
        const VexaPropertyBlockDesc* stim = PropBlockByLabelSHMEM(p, mod, kStimBlock);
        if (!stim)
            continue;
        const unsigned int first = stim->firstProp;
        const unsigned int count = stim->propCount;
        for (unsigned int i = 0; i < count; ++i)
            guids.append(Guid(p, mod, first + i));
    }
    return guids;
}

// ---------------------------------------------------------------------------
// Impedance

quint32 VexaCache::ImpedancePropGUID(quint32 address, QString label) const
{
    const quint8 p = quint8(address >> 24);
    const quint8 port = quint8(address >> 16);
    const quint8 slot = quint8(address >> 8);
    const QList<quint8> modules = ModuleIDs(p);
    for (quint8 m : modules) {
        if (!ImpedanceCapableModules.contains(ModuleLabel(p, m)))
            continue;
        bool serves = false;
        const QList<const VexaPhysicalChannelDesc*> descs = PhysChanDescsSHMEM(p, m);
        for (const VexaPhysicalChannelDesc* ch : descs) {
            if (ch->portIndex == port && ch->frontEndIndex == slot) {
                serves = true;
                break;
            }
        }
        if (!serves)
            continue;
        // The module serving the front end answers, found or not.
        const QList<const VexaModuleScopePropertyDesc*> scopes = ModuleScopedPropDescsBySubLabel(p, m, label);
        if (scopes.isEmpty() || (scopes.first()->header.flags & kUnusable))
            return 0;
        return Guid(p, m, scopes.first()->firstItem);
    }
    return 0;
}

quint32 VexaCache::ImpedanceTrigPropGUID(quint32 address) const
{
    return ImpedancePropGUID(address, QStringLiteral("Impedance Cycle"));
}

quint32 VexaCache::ImpedanceCtrlPropGUID(quint32 address) const
{
    return ImpedancePropGUID(address, QStringLiteral("Impedance Control"));
}

quint32 VexaCache::ImpedanceValsPropGUID(quint32 address) const
{
    return ImpedancePropGUID(address, QStringLiteral("Impedance Measurements"));
}

// ---------------------------------------------------------------------------
// Physical channels and signal sources

int VexaCache::PhysChanDescIdx(quint32 physGuid) const
{
    const quint8 p = quint8(physGuid >> 24);
    const quint8 m = quint8(physGuid >> 16);
    const unsigned int id = physGuid & 0xFFFFu;
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    if (!mc || id >= mc->propCount || !StoredPkt(mc, id, Vexa::TypePhysicalChannelDesc))
        return -1;
    const VexaPropertyBlockDesc* block = PropBlockByLabelSHMEM(p, m, kPhysBlock);
    return block ? int(id) - int(block->firstProp) : -1;
}

const VexaPhysicalChannelDesc* VexaCache::PhysChanDescByIdx(quint8 p, quint8 m, int idx) const
{
    const VexaPropertyBlockDesc* block = PropBlockByLabelSHMEM(p, m, kPhysBlock);
    if (!block)
        return nullptr;
    const int id = int(block->firstProp) + idx;
    if (id < 0 || id > 0xFFFF)
        return nullptr;
    return Record<VexaPhysicalChannelDesc>(StoredPkt(ModCtlg(p, m), unsigned(id), Vexa::TypePhysicalChannelDesc));
}

const VexaPhysicalChannelDesc* VexaCache::SignalSource(quint8 p, quint8 m, int signalDescId) const
{
    if (signalDescId < 0 || signalDescId > 0xFFFF)
        return nullptr;
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    unsigned int id = unsigned(signalDescId);
    for (int hop = 0; hop <= kMaxSourceHops; ++hop) {
        const auto* sig = Record<VexaSignalDesc>(StoredPkt(mc, id, Vexa::TypeSignalDesc));
        if (!sig)
            return nullptr;
        const unsigned int srcId = sig->sourcePropId;
        const VexaConfigPacket* x = StoredPkt(mc, srcId, 0);
        if (!x)
            return nullptr;
        if (x->property.type == Vexa::TypePhysicalChannelDesc)
            return Record<VexaPhysicalChannelDesc>(StoredPkt(mc, srcId, Vexa::TypePhysicalChannelDesc));
        const auto* input = Record<VexaInputConnectionDesc>(StoredPkt(mc, srcId, Vexa::TypeInputConnectionDesc));
        if (!input)
            return nullptr;
        // The source module on this processor; the connection's processor
        // byte is not used.
        const VexaModuleCatalog* source = ModCtlg(p, input->sourceModule);
        const auto* stream = Record<VexaOutputStreamDesc>(StreamPkt(source, input->sourceStream));
        if (!stream)
            return nullptr;
        id = (unsigned(stream->firstSignalDescId) + sig->indexInSource) & 0xFFFFu;
        mc = source;
    }
    return nullptr;
}

quint32 VexaCache::PinIdx(quint32 streamGuid) const
{
    const quint8 p = quint8(streamGuid >> 24);
    const quint8 m = quint8(streamGuid >> 16);
    const unsigned int s = (streamGuid >> 8) & 0xFFu;
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    const VexaConfigPacket* own = StreamPkt(mc, s);
    if (!own)
        return 0xFFFFFFFFu;
    const int labelAt = kVexaPropertyOffset + int(offsetof(VexaOutputStreamDesc, label));
    const QString label = PktText(own, labelAt, kVexaLabelLen);
    for (unsigned int k = 1; k <= s; ++k) {
        const VexaConfigPacket* pkt = StreamPkt(mc, k);
        if (pkt && PktText(pkt, labelAt, kVexaLabelLen) == label)
            return s - k;
    }
    return 0xFFFFFFFFu;
}

quint8 VexaCache::PropType(quint32 guid) const
{
    return PropType(quint8(guid >> 24), quint8(guid >> 16), quint16(guid));
}

quint8 VexaCache::PropType(quint8 p, quint8 m, quint16 id) const
{
    const VexaConfigPacket* pkt = StoredPkt(ModCtlg(p, m), id, 0);
    return pkt ? pkt->property.type : 0;
}
