// The configuration document built from the cache, and the file written
// from it.
#include "VexaNetworkConfigHelper.h"

#include "VexaCache.h"
#include "VexaConfigFileText.h"
#include "VexaLogger.h"
#include "VexaPacket.h"
#include "VexaProp.h"

#include <QThread>

#include <cstring>
#include <memory>

namespace {

// Packet offsets of the fields the file records.
constexpr int kProcModelAt = 148;
// These offsets apply to the processor descriptor, the packet that DomFromCurrent finds through
// ProcDescriptorGUID.
constexpr int kProcSerialAt = 276;
constexpr int kProcLabelAt = 404;
// Offsets from here to the schema version apply to property 0 of a module, its descriptor. Vendor,
// type and property count are 16-bit numbers; the rest are fixed-width text.
constexpr int kModVendorIdAt = 20;
constexpr int kModTypeIdAt = 22;
constexpr int kModTotalPropsAt = 26;
constexpr int kModLabelAt = 164;
constexpr int kModSwVersionAt = 292;
constexpr int kModHwVersionAt = 308;
constexpr int kModSchemaVersionAt = 324;
// Single bytes in a physical channel property. Both count from zero in the packet and are written
// to the file plus one.
constexpr int kPhysPortAt = 17;
constexpr int kPhysFrontEndAt = 18;
// Valid in a property packet of whatever type: one type byte, then 16 bits of flags.
constexpr int kPropTypeAt = 13;
constexpr int kPropFlagsAt = 14;

constexpr quint16 kFlagMutable = 0x0001;
constexpr quint16 kFlagNoRestore = 0x0002;

struct FrontEndWord
{
    const char* label;
    const char* word;
};

// Module label to the model word written as the front end's type. The words can't be derived by
// cutting off " front end": "EMG v2 front end" becomes "EMGv2" and "ulmo-16 HV front end" becomes
// "ulmo16 HV". A module whose label has no row here gets no front_end element.
const FrontEndWord kFrontEndWords[] = {
    {"garrit front end", "garrit"},
    {"garrit2 front end", "garrit2"},
    {"garrit HV front end", "garrit HV"},
    {"tovik front end", "tovik"},
    {"tovik2 front end", "tovik2"},
    {"garrit+stim front end", "garrit+stim"},
    {"tovik2 HV front end", "tovik2 HV"},
    {"tovik2+stim front end", "tovik2+stim"},
    {"tovik2+stim HC front end", "tovik2+stim HC"},
    {"garrit2 HV front end", "garrit2 HV"},
    {"garrit2+stim front end", "garrit2+stim"},
    {"garrit2+stim HC front end", "garrit2+stim HC"},
    {"oskel D front end", "oskel D"},
    {"oskel S front end", "oskel S"},
    {"oskel S2 front end", "oskel S2"},
    {"EMG front end", "EMG"},
    {"EMG v2 front end", "EMGv2"},
    {"analog IO front end", "analog i/o"},
    {"digital IO front end", "digital i/o"},
    {"analog+digital io front end", "analog+digital i/o"},
    {"ulmo-16 HV front end", "ulmo16 HV"},
    {"ulmo-16+stim front end", "ulmo16+stim"},
    {"ulmo-32 front end", "ulmo32"},
    {"ulmo-32 HV front end", "ulmo32 HV"},
    {"ulmo-32+stim front end", "ulmo32+stim"},
    {"vond-32 front end", "vond-32"},
    {"EEG front end", "eeg"},
    {"sorvel front end", "sorvel"},
    {"sorvel+stim front end", "sorvel+stim"},
    {"sorvel2+stim front end", "sorvel2+stim"},
    {"EEG+tES stim front end", "EEG+tES"},
    {"garrit3+stim front end", "garrit3+stim"},
};

// Indexed by module type, so the order is fixed. "Undefined" must stay last, because
// ModuleTypeLabel sends larger types to the last entry.
const char* const kModuleTypeLabels[] = {"Processor",        "Vuriz Hardware",     "Vuriz Processing",
                                         "Stim",             "Analog Inputs",      "Digital Inputs",
                                         "Surface Hardware", "Surface Processing", "Undefined"};

// A whole config packet copied out of the cache.
struct Packet
{
    quint8 bytes[kVexaMaxPacketBytes];

    // The packet's first byte holds its length in words. A Packet from make_unique starts zeroed,
    // so its size is 0 and U16 and Text return empty results until something is copied in.
    int Size() const { return bytes[0] * kVexaWordBytes; }
    quint16 U16(int at) const
    {
        // A field that runs past the packet's end reads as 0, whatever an earlier, longer packet
        // left in the buffer. In a 16-byte descriptor the property count at 26 needs 28 bytes, so
        // it reads 0 and the module is written without properties.
        if (at + 2 > Size())
            return 0;
        quint16 v;
        // Copied bytewise because the offset need not be aligned for a 16-bit read; the value is
        // taken in the host's byte order.
        std::memcpy(&v, bytes + at, sizeof v);
        return v;
    }
    // A fixed-width text field: up to its first NUL, its width and the
    // packet's end.
    QString Text(int at, int width) const
    {
        // For example, a field 16 wide at 308 in a 320-byte packet has room for 12 characters, and
        // one that starts at or beyond the end gives an empty text.
        const int room = qMin(width, Size() - at);
        if (room <= 0)
            return QString();
        const char* s = reinterpret_cast<const char*>(bytes + at);
        const void* nul = std::memchr(s, 0, size_t(room));
        // A text that fills its field has no NUL, so the length is passed explicitly rather than
        // left to a search for the terminator.
        return QString::fromLatin1(s, nul ? int(static_cast<const char*>(nul) - s) : room);
    }
};

// Copies a property's packet under the change-counter rule. A property the
// server is rewriting at that moment is tried again a few times before the
// copy, and with it the save, fails; a property without a packet fails at
// once. The failure names the property.
bool CopyProperty(const VexaCache* cache, quint8 p, quint8 m, quint16 id, Packet* out)
{
    for (int attempt = 0;; ++attempt) {
        // A successful copy must also be long enough by its own size byte, since callers read the
        // type and flags without further checks.
        if (cache->PropPkt(p, m, id, out->bytes) && out->Size() >= kVexaMinPropertyBytes)
            return true;
        // An odd change count means a write is in progress. Only a short packet with an even count
        // counts as absent and fails at once; otherwise the copy is tried again.
        const bool beingRewritten = cache->PropChangeCount(p, m, id) & 1u;
        if (!beingRewritten && cache->PropPktSize(p, m, id) < kVexaMinPropertyBytes) {
            VexaCache::RLog(VexaLogger::LOG_ERROR,
                            QStringLiteral("Property [%1.%2.%3] has no packet to save").arg(p).arg(m).arg(id),
                            Q_FUNC_INFO);
            return false;
        }
        // The test comes before the sleep, so 10 retries make 11 attempts with 10 pauses of 20 ms:
        // a property that never settles holds the caller for at least 200 ms.
        if (attempt == VexaNetworkConfigHelper::CopyRetries)
            break;
        QThread::msleep(VexaNetworkConfigHelper::CopyRetryMsec);
    }
    VexaCache::RLog(VexaLogger::LOG_ERROR,
                    QStringLiteral("Property [%1.%2.%3] kept changing while it was copied")
                        .arg(p)
                        .arg(m)
                        .arg(id),
                    Q_FUNC_INFO);
    return false;
}

// QDomDocument is a shared handle, so elements made through the returned copy belong to the
// parent's own tree. A null parent gives a null document, which the callers test for.
QDomDocument OwnerOf(const QDomNode& node)
{
    return node.isDocument() ? node.toDocument() : node.ownerDocument();
}

// The returned element is a handle to the node already in the tree, so callers can go on filling
// it after this call.
QDomElement AddElement(QDomDocument& doc, QDomNode& parent, const QString& name)
{
    QDomElement e = doc.createElement(name);
    parent.appendChild(e);
    return e;
}

QDomElement AddText(QDomDocument& doc, QDomNode& parent, const QString& name, const QString& text)
{
    QDomElement e = AddElement(doc, parent, name);
    e.appendChild(doc.createTextNode(text));
    return e;
}

} // namespace

QString VexaNetworkConfigHelper::FrontEndModelWord(const QString& moduleLabel)
{
    // The whole label must match, including case; a label that merely contains a known one finds
    // no row.
    for (const FrontEndWord& row : kFrontEndWords) {
        if (moduleLabel == QLatin1String(row.label))
            return QString::fromLatin1(row.word);
    }
    return QString();
}

QString VexaNetworkConfigHelper::ModuleTypeLabel(quint16 moduleType)
{
    // The table has nine entries, so last is 8: type 3 gives "Stim", while 8, 9 and 65535 all give
    // "Undefined".
    const int last = int(sizeof kModuleTypeLabels / sizeof *kModuleTypeLabels) - 1;
    return QString::fromLatin1(kModuleTypeLabels[qMin(int(moduleType), last)]);
}

QString VexaNetworkConfigHelper::TagTxt(QString tag, TagPosition position)
{
    return QStringLiteral("<%1%2>").arg(position == ClosingTag ? QStringLiteral("/") : QString(), tag);
}

bool VexaNetworkConfigHelper::AppendVexaModElem(QDomNode& parent, const VexaCache* cache, quint8 proc,
                                                quint8 mod, QString* binData)
{
    if (!cache || !cache->EntityExists(proc) || !cache->EntityExists(proc, mod))
        return false;
    auto desc = std::make_unique<Packet>();
    // Property 0 supplies the type and the number of properties, so without it there is nothing to
    // build.
    if (!CopyProperty(cache, proc, mod, 0, desc.get()))
        return false;

    QDomDocument doc = OwnerOf(parent);
    if (doc.isNull())
        return false;
    // The element stays detached until every property has been copied, so a failure leaves the
    // parent without a half-filled module.
    QDomElement module = doc.createElement(QStringLiteral("module"));
    const quint16 moduleType = desc->U16(kModTypeIdAt);
    const quint16 count = desc->U16(kModTotalPropsAt);
    AddText(doc, module, QStringLiteral("module_id"), QString::number(mod));
    AddText(doc, module, QStringLiteral("vendor"), QString::number(desc->U16(kModVendorIdAt)));
    AddText(doc, module, QStringLiteral("type"), QString::number(moduleType));
    AddText(doc, module, QStringLiteral("type_label"), ModuleTypeLabel(moduleType));
    AddText(doc, module, QStringLiteral("property_count"), QString::number(count));
    QDomElement set = AddElement(doc, module, QStringLiteral("property_set"));

    // All or nothing: a module that fails leaves the BinData text as it was.
    const int binDataBefore = binData ? binData->size() : 0;
    auto pkt = std::make_unique<Packet>();
    // Ids are taken to run from 0 to count - 1 without gaps: a single one that can't be copied
    // fails the module, and through the callers the whole document. Id 0, the descriptor, is
    // written as a property too.
    for (int id = 0; id < count; ++id) {
        if (!CopyProperty(cache, proc, mod, quint16(id), pkt.get())) {
            if (binData)
                binData->truncate(binDataBefore);
            return false;
        }
        const quint8 type = pkt->bytes[kPropTypeAt];
        const quint16 flags = pkt->U16(kPropFlagsAt);
        QDomElement prop = AddElement(doc, set, QStringLiteral("property"));
        prop.setAttribute(QStringLiteral("id"), id);
        // The label lookup is made only for types up to TypeLast; larger types and types without a
        // label share the fallback text.
        const char* label = type <= Vexa::TypeLast ? VexaProp::TypeLabel(type) : nullptr;
        prop.setAttribute(QStringLiteral("type"),
                          label ? QString::fromLatin1(label) : QStringLiteral("no-type-label"));
        prop.setAttribute(QStringLiteral("mutable"), (flags & kFlagMutable) ? 1 : 0);
        prop.setAttribute(QStringLiteral("no_restore"), flags & kFlagNoRestore);
        if (binData) {
            // fromRawData only borrows the packet's bytes, and the next turn of the loop
            // overwrites that buffer. toHex makes an independent copy, which is what gets kept.
            const QByteArray hex = QByteArray::fromRawData(reinterpret_cast<const char*>(pkt->bytes),
                                                           pkt->Size())
                                       .toHex();
            // Offset and length count hexadecimal characters, two per byte, from the start of the
            // text shared by all modules. With an empty text, a 16-byte packet is recorded as
            // "0:32" and a 20-byte one after it as "32:40". The offset must be taken before the
            // append.
            const int offset = binData->size();
            binData->append(QLatin1String(hex));
            prop.appendChild(
                doc.createTextNode(QStringLiteral("%1:%2").arg(offset).arg(hex.size())));
        }
    }
    parent.appendChild(module);
    return true;
}

bool VexaNetworkConfigHelper::AppendQsFeElem(QDomNode& parent, const VexaCache* cache, quint8 proc,
                                             quint8 mod, QString type, QString* binData)
{
    if (!cache || !cache->EntityExists(proc) || !cache->EntityExists(proc, mod))
        return false;
    auto desc = std::make_unique<Packet>();
    if (!CopyProperty(cache, proc, mod, 0, desc.get()))
        return false;

    QDomDocument doc = OwnerOf(parent);
    if (doc.isNull())
        return false;
    QDomElement fe = doc.createElement(QStringLiteral("front_end"));
    AddText(doc, fe, QStringLiteral("type"), type);

    // The Hardware Version text: serial, then "v" hardware "." firmware,
    // with or without a space before the "v".
    const QString hwText = desc->Text(kModHwVersionAt, kVexaVersionLen);
    QString version;
    // Traced: "1234 v2.5" splits into "1234" and "v2.5", giving version "2.5"; "1234v2.5" has no
    // space and is split at the "v" to the same result. In both cases parts[0] ends up as the
    // serial alone, which serial_no relies on below.
    QStringList parts = hwText.split(QLatin1Char(' '));
    if (parts.size() == 2) {
        version = parts[1];
        version.remove(QLatin1Char('v')).remove(QLatin1Char('V'));
        version = version.trimmed();
    } else if (parts.size() == 1) {
        parts = hwText.split(QLatin1Char('v'));
        if (parts.size() == 2)
            version = parts[1];
    }
    QString hwRev = QStringLiteral("-");
    QString fwRev = QStringLiteral("-");
    // A text in neither form is logged but doesn't fail the front end; both revisions stay "-".
    if (version.isEmpty()) {
        VexaLogger::LogWarning(QStringLiteral("Unexpected VexaModuleDesc hardwareVersion value[%1]").arg(hwText),
                               Q_FUNC_INFO, false);
    } else {
        // Only exactly one dot gives revisions: "2.5" is hardware 2, firmware 5, while "2" or
        // "2.5.1" leaves both at "-" without a warning.
        const QStringList revs = version.split(QLatin1Char('.'));
        if (revs.size() == 2) {
            hwRev = revs[0];
            fwRev = revs[1];
        }
    }
    AddText(doc, fe, QStringLiteral("serial_no"), parts.value(0));
    AddText(doc, fe, QStringLiteral("hardware_rev"), hwRev);
    AddText(doc, fe, QStringLiteral("firmware_rev"), fwRev);

    // Port and slot are known only from a physical channel, so a front end without one fails, and
    // DomFromCurrent then returns no document.
    const QList<quint32> channels = cache->PhysChanPropGUIDs(proc, mod);
    if (channels.isEmpty())
        return false;
    auto channel = std::make_unique<Packet>();
    // The GUID packs processor, module and property id: 0x01020005 is processor 1, module 2,
    // property 5. The first channel stands for the whole front end.
    const quint32 first = channels.first();
    if (!CopyProperty(cache, quint8(first >> 24), quint8(first >> 16), quint16(first), channel.get())
        || channel->Size() <= kPhysFrontEndAt)
        return false;
    AddText(doc, fe, QStringLiteral("port"), QString::number(channel->bytes[kPhysPortAt] + 1));
    AddText(doc, fe, QStringLiteral("slot"), QString::number(channel->bytes[kPhysFrontEndAt] + 1));

    QDomElement set = AddElement(doc, fe, QStringLiteral("module_set"));
    // Remembered here because AppendVexaModElem undoes only its own text. If the companion module
    // fails, the first module's text is already in and must be cut off as well; if the first one
    // fails, it has cleaned up after itself.
    const int binDataBefore = binData ? binData->size() : 0;
    if (!AppendVexaModElem(set, cache, proc, mod, binData))
        return false;
    // In kModuleTypeLabels, types 1 and 6 are the two hardware entries, each followed by its
    // processing type.
    const quint8 moduleType = quint8(desc->U16(kModTypeIdAt));
    // The front end's processing module follows it. An instrument that runs
    // a front end without one (none at mod + 1) is described as it is: the
    // front end alone, rather than no configuration at all.
    if ((moduleType == 1 || moduleType == 6) && mod != 254 && cache->EntityExists(proc, quint8(mod + 1))
        && !AppendVexaModElem(set, cache, proc, quint8(mod + 1), binData)) {
        if (binData)
            binData->truncate(binDataBefore);
        return false;
    }
    parent.appendChild(fe);
    return true;
}

QDomDocument* VexaNetworkConfigHelper::DomFromCurrent(const VexaCache* cache, QString* binData)
{
    if (!cache || !cache->ProcsFullyDiscovered())
        return nullptr;

    // Owned here so that each early return below frees the partial document; release at the end
    // passes it to the caller.
    auto doc = std::make_unique<QDomDocument>();
    QDomElement root = doc->createElement(QStringLiteral("vexa_network_configuration"));
    doc->appendChild(root);
    // Collected apart from *binData, so the caller's string keeps its value when a later module
    // fails. A null local tells the helpers to leave the property texts empty.
    QString text;
    QString* local = binData ? &text : nullptr;
    auto procDesc = std::make_unique<Packet>();
    auto modDesc = std::make_unique<Packet>();

    for (quint8 proc : cache->ProcIDs()) {
        QDomElement inst = AddElement(*doc, root, QStringLiteral("vexa_instrument"));
        // One instrument that lacks a processor descriptor fails the whole document rather than
        // being left out.
        const quint32 descGuid = cache->ProcDescriptorGUID(proc);
        if (!descGuid
            || !CopyProperty(cache, quint8(descGuid >> 24), quint8(descGuid >> 16), quint16(descGuid),
                             procDesc.get())
            || !CopyProperty(cache, proc, 0, 0, modDesc.get()))
            return nullptr;

        AddText(*doc, inst, QStringLiteral("vexa_id"), QString::number(proc));
        AddText(*doc, inst, QStringLiteral("serial_no"), procDesc->Text(kProcSerialAt, kVexaLabelLen));
        // modDesc still holds module 0's descriptor here. The module loop below reuses the buffer,
        // so these fields have to be written first.
        AddText(*doc, inst, QStringLiteral("hardware_rev"), modDesc->Text(kModHwVersionAt, kVexaVersionLen));
        AddText(*doc, inst, QStringLiteral("firmware_rev"), modDesc->Text(kModSwVersionAt, kVexaVersionLen));
        AddText(*doc, inst, QStringLiteral("schema_rev"),
                modDesc->Text(kModSchemaVersionAt, kVexaVersionLen));
        AddText(*doc, inst, QStringLiteral("label"), procDesc->Text(kProcLabelAt, kVexaLabelLen));
        AddText(*doc, inst, QStringLiteral("description"), QString());
        AddText(*doc, inst, QStringLiteral("model"), procDesc->Text(kProcModelAt, kVexaLabelLen));
        QDomNode ungrouped = AddElement(*doc, inst, QStringLiteral("ungrouped_modules"));
        QDomNode frontEnds = AddElement(*doc, inst, QStringLiteral("front_ends"));

        // Module 0 goes under ungrouped_modules, which is why the loop skips it.
        if (!AppendVexaModElem(ungrouped, cache, proc, 0, local))
            return nullptr;
        for (quint8 mod : cache->ModuleIDs(proc)) {
            if (mod == 0)
                continue;
            if (!CopyProperty(cache, proc, mod, 0, modDesc.get()))
                return nullptr;
            const QString word = FrontEndModelWord(modDesc->Text(kModLabelAt, kVexaLabelLen));
            // Other modules are passed over without an error. A processing module still reaches
            // the file through AppendQsFeElem, as the companion of its front end.
            if (word.isEmpty())
                continue;
            if (!AppendQsFeElem(frontEnds, cache, proc, mod, word, local))
                return nullptr;
        }
    }

    if (binData) {
        *binData = QStringLiteral("<!-- BinData[%1] -->\n").arg(text);
        VexaCache::RLog(VexaLogger::LOG_DEBUG, QStringLiteral("Generating BinData comment"), Q_FUNC_INFO);
    }
    return doc.release();
}

bool VexaNetworkConfigHelper::SaveNetworkConfig(const VexaCache* cache, QString path, QString comment, QString* why)
{
    QString binLine;
    std::unique_ptr<QDomDocument> doc(DomFromCurrent(cache, &binLine));
    if (!doc) {
        // The null test comes first so that the later conditions never use a null cache.
        const QString cause = !cache || cache->ProcCount() == 0
                                  ? QStringLiteral("no instrument is connected")
                                  : !cache->ProcsFullyDiscovered()
                                        ? QStringLiteral("the instruments are still being discovered")
                                        : QStringLiteral("the instruments' properties could not all be read");
        // Both texts go into one arg call, so a "%2" inside the path isn't taken for a place
        // marker.
        VexaCache::RLog(VexaLogger::LOG_ERROR,
                        QStringLiteral("Could not write config file [%1]: %2").arg(path, cause), Q_FUNC_INFO);
        if (why)
            *why = cause;
        return false;
    }

    // The description is made from the instruments alone, before it and the
    // comment join the document.
    const QString description = DescFromDOM(doc.get());
    QDomElement root = doc->documentElement();
    QDomElement descElem = doc->createElement(QString::fromLatin1(DescTxtTagName));
    // The line breaks put the tags on lines of their own, apart from the text, which is read back
    // as the lines between them.
    descElem.appendChild(doc->createTextNode(QLatin1Char('\n') + description + QLatin1Char('\n')));
    // Resulting order under the root: description, comment, then the instruments.
    root.insertBefore(descElem, root.firstChild());
    QDomElement commentElem = doc->createElement(QStringLiteral("comment"));
    commentElem.appendChild(doc->createTextNode(QLatin1Char('\n') + comment + QLatin1Char('\n')));
    root.insertAfter(commentElem, descElem);

    // Written by hand, since DomFromCurrent puts no XML declaration in the document.
    QByteArray bytes = QByteArrayLiteral("<?xml version=\"1.0\"?>\r\n\r\n");
    bytes += VexaConfigFileText::AsciiXml(doc->toString(1));
    // The tree is no longer needed once it has been turned into bytes, so it is freed before the
    // file is written.
    doc.reset();

    // Must match the line DomFromCurrent builds around an empty text, character for character;
    // otherwise an empty BinData line would be written to the file.
    static const QString emptyBinLine = QStringLiteral("<!-- BinData[] -->\n");
    if (binLine == emptyBinLine) {
        VexaCache::RLog(VexaLogger::LOG_DEBUG, QStringLiteral("Instrument property BinData comment is empty"),
                        Q_FUNC_INFO);
    } else {
        VexaCache::RLog(VexaLogger::LOG_DEBUG, QStringLiteral("Adding instrument property BinData comment"),
                        Q_FUNC_INFO);
        // Nothing is lost in Latin-1, as the line is only hexadecimal digits and plain ASCII. No
        // checksum line is added here; that is left to WriteHash.
        bytes += binLine.toLatin1();
    }

    VexaCache::RLog(VexaLogger::LOG_DEBUG, QStringLiteral("Renaming wfg file to [%1]").arg(path), Q_FUNC_INFO);
    QString error;
    // Everything is assembled in memory first, so the file is touched only once its full content
    // is ready.
    if (!VexaConfigFileText::Replace(path, bytes, &error)) {
        VexaCache::RLog(VexaLogger::LOG_ERROR,
                        QStringLiteral("Could not write config file [%1]: %2").arg(path, error), Q_FUNC_INFO);
        if (why)
            *why = QStringLiteral("the file could not be written (%1)").arg(error);
        return false;
    }
    return true;
}
