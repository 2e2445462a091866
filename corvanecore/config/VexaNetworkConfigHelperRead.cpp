// Configuration files read back: parsed, validated against the schema and
// decoded into packets; the description and comment read by lines; the
// description text made from a document.
#include "VexaNetworkConfigHelper.h"

#include "VexaCache.h"
#include "VexaConfigFileText.h"
#include "VexaLogger.h"
#include "VexaPacket.h"
#include "VexaXmlValidationHandler.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlSchema>
#include <QXmlSchemaValidator>

#include <memory>

namespace {

constexpr const char kRootName[] = "vexa_network_configuration";

int HexValue(ushort c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hexadecimal digits into one whole config packet, or the reason why not.
quint8* DecodePacket(const QChar* digits, int count, QString* why)
{
    if (count % 2) {
        *why = QStringLiteral("an odd number of hexadecimal digits (%1)").arg(count);
        return nullptr;
    }
    const int bytes = count / 2;
    if (bytes < kVexaMinPropertyBytes || bytes > kVexaMaxPacketBytes) {
        *why = QStringLiteral("%1 bytes, not 16 to 1020").arg(bytes);
        return nullptr;
    }
    std::unique_ptr<quint8[]> pkt(new quint8[size_t(bytes)]);
    for (int i = 0; i < bytes; ++i) {
        const int hi = HexValue(digits[2 * i].unicode());
        const int lo = HexValue(digits[2 * i + 1].unicode());
        if (hi < 0 || lo < 0) {
            *why = QStringLiteral("a character that is not a hexadecimal digit at %1").arg(hi < 0 ? 2 * i : 2 * i + 1);
            return nullptr;
        }
        pkt[i] = quint8(hi << 4 | lo);
    }
    if (pkt[0] * kVexaWordBytes != bytes) {
        *why = QStringLiteral("%1 bytes where its size byte gives %2").arg(bytes).arg(pkt[0] * kVexaWordBytes);
        return nullptr;
    }
    return pkt.release();
}

// A file's lines for the line readers: each with its line end, cut at its
// first NUL byte. Empty with found false when the file cannot be read.
QList<QByteArray> FileLines(const QString& path, bool* readable)
{
    QByteArray bytes;
    *readable = VexaConfigFileText::Read(path, &bytes);
    QList<QByteArray> lines = VexaConfigFileText::Lines(bytes);
    for (QByteArray& line : lines)
        line = VexaConfigFileText::UpToNul(line);
    return lines;
}

// The lines after the one holding the opening tag, up to the one holding the
// closing tag; a line holding stopWord first, or the end of the file, means
// there is no such text (the last line of the file is never taken).
bool LinesBetween(const QList<QByteArray>& lines, const QByteArray& open, const QByteArray& close,
                  const QByteArray& stopWord, QByteArray* text)
{
    bool collecting = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.contains(close))
            return collecting;
        if (line.contains(stopWord) || i == lines.size() - 1)
            return false;
        if (collecting)
            text->append(line);
        else if (line.contains(open))
            collecting = true;
    }
    return false;
}

// The configuration schema, compiled once for the process: QXmlSchema keeps
// what it loads in reference cycles that are never freed, so a schema
// loaded for every file would leak on every read. It is not meant to be
// used from several threads at once, so validations take turns on it
// (SchemaMutex held). Null when the resource is not a valid schema.
QMutex& SchemaMutex()
{
    static QMutex mutex;
    return mutex;
}

const QXmlSchema* Schema()
{
    static QXmlSchema* schema = [] {
        QFile file(QString::fromLatin1(VexaNetworkConfigHelper::SchemaResource));
        if (!file.open(QIODevice::ReadOnly))
            return static_cast<QXmlSchema*>(nullptr);
        auto* loaded = new QXmlSchema;
        loaded->setMessageHandler(new VexaXmlValidationHandler(nullptr));
        if (!loaded->load(&file, QUrl::fromLocalFile(file.fileName())) || !loaded->isValid()) {
            delete loaded;
            return static_cast<QXmlSchema*>(nullptr);
        }
        return loaded;
    }();
    return schema;
}

// One validator for the process, with the schema above: every validator
// makes a network access manager of its own, which starts Qt's bearer
// management and its bus thread, so one made per file would pay for that on
// every read. Used only with SchemaMutex held; null without the schema.
QXmlSchemaValidator* MakeSchemaValidator()
{
    return Schema() ? new QXmlSchemaValidator(*Schema()) : nullptr;
}

QXmlSchemaValidator* Validator()
{
    static QXmlSchemaValidator* validator = MakeSchemaValidator();
    return validator;
}

// The last document validated (its location and text) with the schema's
// answer and messages. A restore reads one file several times over (the
// comparison, the load, the calibration queries), and the schema gives
// the same answer for the same text at the same location, so a text read
// again is not validated again. Used only with SchemaMutex held.
struct LastValidation
{
    QString path;
    QByteArray xml;
    bool valid = false;
    QStringList messages;
};

LastValidation& LastValidated()
{
    static LastValidation last;
    return last;
}

// The document's root element when it is a configuration; else null.
QDomElement RootOf(const QDomDocument* doc)
{
    if (!doc)
        return QDomElement();
    const QDomElement root = doc->documentElement();
    return root.tagName() == QLatin1String(kRootName) ? root : QDomElement();
}

// A validator's message (markup) as one line of plain text.
QString PlainText(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&apos;"), QStringLiteral("'"))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    text = text.simplified();
    return text.isEmpty() ? QStringLiteral("not a valid configuration file") : text;
}

bool ReadNumber(const QDomNode& node, const QString& child, quint64* value)
{
    const QDomElement e = node.firstChildElement(child);
    if (e.isNull())
        return false;
    bool ok = false;
    *value = e.text().toULongLong(&ok, 10);
    return ok;
}

} // namespace

QDomDocument* VexaNetworkConfigHelper::DomFromFile(QString path, QStringList* errs)
{
    return DomFromFile(path, errs, nullptr);
}

QDomDocument* VexaNetworkConfigHelper::DomFromFile(QString path, QStringList* errs, QString* reason)
{
    const auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return nullptr;
    };
    if (!QFile::exists(path)) {
        VexaCache::RLog(VexaLogger::LOG_ERROR,
                        QStringLiteral("Could not find Vexa configuration file [%1]").arg(path), Q_FUNC_INFO);
        return fail(QStringLiteral("the file does not exist"));
    }
    QByteArray bytes;
    if (!VexaConfigFileText::Read(path, &bytes))
        return fail(QStringLiteral("the file could not be read"));

    // The BinData line, most of the file, is a comment that neither the DOM
    // nor the schema looks into: both readers get the file without its
    // text (its line end stays, so line numbers hold).
    const QByteArray xml = VexaConfigFileText::WithoutBinDataText(bytes);
    auto doc = std::make_unique<QDomDocument>();
    QString xmlError;
    int line = 0;
    int column = 0;
    if (!doc->setContent(xml, false, &xmlError, &line, &column)) {
        VexaCache::RLog(VexaLogger::LOG_ERROR,
                        QStringLiteral("Config file [%1] does not have valid XML DOM").arg(path), Q_FUNC_INFO);
        return fail(QStringLiteral("not well-formed XML: %1 (line %2, column %3)").arg(xmlError).arg(line).arg(column));
    }

    // Every file is validated, whatever its checksum line says: a checksum
    // only shows that nobody changed the file since it was summed.
    QStringList messages;
    bool valid = false;
    {
        QMutexLocker lock(&SchemaMutex());
        QXmlSchemaValidator* validator = Validator();
        if (!validator)
            return fail(QStringLiteral("the configuration schema could not be loaded"));
        LastValidation& last = LastValidated();
        if (last.path == path && last.xml == xml) {
            valid = last.valid;
            messages = last.messages;
        } else {
            VexaXmlValidationHandler handler(&messages);
            validator->setMessageHandler(&handler);
            valid = validator->validate(xml, QUrl::fromLocalFile(path));
            validator->setMessageHandler(nullptr);
            last = LastValidation{path, xml, valid, messages};
        }
    }

    // A checksum line that no longer matches a valid file goes, the file
    // being replaced whole by itself without that line.
    if (valid && VexaConfigFileText::ChecksumLine(bytes) >= 0 && !VexaConfigFileText::ChecksumMatches(bytes)) {
        QString error;
        const QByteArray rest = VexaConfigFileText::WithoutChecksum(bytes);
        if (VexaConfigFileText::Replace(path, rest, &error)) {
            // The checksum is the file's last line, a comment after the
            // root: without it the text validates the same, with the same
            // messages at the same lines, so the reads that follow (a
            // restore reads the file several times) keep this answer.
            QMutexLocker lock(&SchemaMutex());
            LastValidation& last = LastValidated();
            if (last.path == path && last.xml == xml)
                last.xml = VexaConfigFileText::WithoutBinDataText(rest);
        } else {
            VexaCache::RLog(VexaLogger::LOG_WARNING,
                            QStringLiteral("Could not remove the stale checksum of [%1]: %2").arg(path, error),
                            Q_FUNC_INFO);
        }
    }

    if (!valid)
        fail(PlainText(messages.value(0, QStringLiteral("not a valid configuration file"))));
    if (errs && !messages.isEmpty()) {
        errs->append(messages);
        VexaCache::RLog(VexaLogger::LOG_ERROR,
                        QStringLiteral("Could not parse Vexa configuration file [%1]").arg(path), Q_FUNC_INFO);
        for (int i = 0; i < messages.size(); ++i)
            VexaCache::RLog(VexaLogger::LOG_ERROR, QStringLiteral("Error-%1 [%2]").arg(i + 1).arg(messages[i]),
                            Q_FUNC_INFO);
    }
    return valid ? doc.release() : nullptr;
}

bool VexaNetworkConfigHelper::IsValid(QString path)
{
    std::unique_ptr<QDomDocument> doc(DomFromFile(path, nullptr));
    return doc != nullptr;
}

QString VexaNetworkConfigHelper::ReadProblem(QString path)
{
    QString reason;
    std::unique_ptr<QDomDocument> doc(DomFromFile(path, nullptr, &reason));
    return doc ? QString() : reason;
}

QString VexaNetworkConfigHelper::BinData(QString path)
{
    bool readable = false;
    const QList<QByteArray> lines = FileLines(path, &readable);
    for (const QByteArray& line : lines) {
        if (!line.startsWith(VexaConfigFileText::BinDataLineStart))
            continue;
        QByteArray text = line;
        text.replace("<!--", "").replace("-->", "").replace("BinData[", "").replace("]", "").replace(" ", "");
        return QString::fromLatin1(text);
    }
    return QString();
}

quint8* VexaNetworkConfigHelper::PropPktFromNode(QDomNode node, QString& binData)
{
    if (!node.isElement())
        return nullptr;
    const QDomElement e = node.toElement();
    const QString text = e.text();
    const QChar* digits = nullptr;
    int count = 0;
    if (binData.isEmpty()) {
        digits = text.constData();
        count = text.size();
    } else {
        const QStringList parts = text.split(QLatin1Char(':'));
        if (parts.size() == 2) {
            // A part that is not a number reads as 0; the reference must end
            // before the BinData text's own line end.
            const qint64 offset = parts[0].toLongLong();
            const qint64 length = parts[1].toLongLong();
            const qint64 size = binData.size();
            if (offset >= 0 && length > 0 && offset < size && length < size - offset) {
                digits = binData.constData() + offset;
                count = int(length);
            }
        }
    }
    if (count <= 0)
        return nullptr;

    QString why;
    quint8* pkt = DecodePacket(digits, count, &why);
    if (!pkt)
        VexaCache::RLog(VexaLogger::LOG_ERROR,
                        QStringLiteral("Refused the packet of property element [%1]: %2")
                            .arg(e.attribute(QStringLiteral("id")), why),
                        Q_FUNC_INFO);
    return pkt;
}

quint8* VexaNetworkConfigHelper::Prop(QDomNode module, quint16 id, QString& binData, quint8 type)
{
    if (module.isNull())
        return nullptr;
    const QDomElement set = module.firstChildElement(QStringLiteral("property_set"));
    if (set.isNull())
        return nullptr;
    const QDomNodeList children = set.childNodes();
    if (id >= children.count())
        return nullptr;
    quint8* pkt = PropPktFromNode(children.item(id), binData);
    if (!pkt) {
        VexaCache::RLog(VexaLogger::LOG_ERROR, QStringLiteral("Could not recover module descriptor property"),
                        Q_FUNC_INFO);
        return nullptr;
    }
    if (type != 255 && pkt[13] != type) {
        VexaCache::RLog(VexaLogger::LOG_ERROR,
                        QStringLiteral("Prop type is incorrect found[%1] expected[%2]").arg(pkt[13]).arg(type),
                        Q_FUNC_INFO);
        delete[] pkt;
        return nullptr;
    }
    return pkt;
}

QString VexaNetworkConfigHelper::DescriptionTextFromFile(QString path)
{
    if (!QFile::exists(path))
        return QString();
    static const QString invalid = QStringLiteral("Error: Invalid file format");
    bool readable = false;
    const QList<QByteArray> lines = FileLines(path, &readable);
    if (!readable)
        return invalid;
    QByteArray text;
    if (!LinesBetween(lines, TagTxt(QString::fromLatin1(DescTxtTagName), OpeningTag).toLatin1(),
                      TagTxt(QString::fromLatin1(DescTxtTagName), ClosingTag).toLatin1(), "vexa_instrument",
                      &text))
        return invalid;
    return VexaConfigFileText::FromAsciiXml(text);
}

QString VexaNetworkConfigHelper::CommentFromFile(QString path)
{
    bool readable = false;
    const QList<QByteArray> lines = FileLines(path, &readable);
    if (!readable)
        return QString();
    QByteArray text;
    bool collecting = false;
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.contains("</comment>") || line.contains("vexa_instrument") || i == lines.size() - 1)
            break;
        if (collecting)
            text.append(line);
        else if (line.contains("<comment>"))
            collecting = true;
    }
    return VexaConfigFileText::FromAsciiXml(text);
}

QString VexaNetworkConfigHelper::DescFromDOM(QDomDocument* doc)
{
    const QDomElement root = RootOf(doc);
    if (root.isNull())
        return QString();

    QString text;
    for (QDomNode child = root.firstChild(); !child.isNull(); child = child.nextSibling()) {
        const QDomElement id = child.firstChildElement(QStringLiteral("vexa_id"));
        if (!id.isNull())
            text += QStringLiteral("Entity[%1]\n").arg(id.text());
        const QDomElement model = child.firstChildElement(QStringLiteral("model"));
        if (!model.isNull())
            text += QStringLiteral("-   %1").arg(model.text());
        const QDomElement serial = child.firstChildElement(QStringLiteral("serial_no"));
        if (!serial.isNull())
            text += QStringLiteral(" (%1)\n").arg(serial.text());
        const QDomElement frontEnds = child.firstChildElement(QStringLiteral("front_ends"));
        if (frontEnds.isNull())
            continue;

        QMap<int, QString> frontEndAt;
        for (QDomNode fe = frontEnds.firstChild(); !fe.isNull(); fe = fe.nextSibling()) {
            const QDomElement port = fe.firstChildElement(QStringLiteral("port"));
            const QDomElement slot = fe.firstChildElement(QStringLiteral("slot"));
            const QDomElement type = fe.firstChildElement(QStringLiteral("type"));
            const QDomElement feSerial = fe.firstChildElement(QStringLiteral("serial_no"));
            if (port.isNull() || slot.isNull() || type.isNull() || feSerial.isNull())
                continue;
            const qint64 position = 4 * port.text().toLongLong() + slot.text().toLongLong() - 5;
            if (position >= 0 && position < 16)
                frontEndAt[int(position)] = QStringLiteral(" : %1 (%2)").arg(type.text(), feSerial.text());
        }
        for (int position = 0; position < 16; ++position) {
            if (position % 4 == 0)
                text += QStringLiteral("-      port(%1)\n").arg(QChar('A' + position / 4));
            text += QStringLiteral("-         slot(%1)%2\n")
                        .arg(position % 4 + 1)
                        .arg(frontEndAt.value(position, QStringLiteral(" : -")));
        }
    }
    return text;
}

// ---------------------------------------------------------------------------
// Queries

QList<quint8> VexaNetworkConfigHelper::InstList(QDomDocument* doc)
{
    QList<quint8> ids;
    const QDomElement root = RootOf(doc);
    for (QDomNode inst = root.firstChild(); !inst.isNull(); inst = inst.nextSibling()) {
        quint64 id = 0;
        if (ReadNumber(inst, QStringLiteral("vexa_id"), &id))
            ids.append(quint8(id));
    }
    return ids;
}

QDomNode VexaNetworkConfigHelper::InstNode(QDomDocument* doc, quint8 id)
{
    const QDomElement root = RootOf(doc);
    for (QDomNode inst = root.firstChild(); !inst.isNull(); inst = inst.nextSibling()) {
        quint64 value = 0;
        if (ReadNumber(inst, QStringLiteral("vexa_id"), &value) && quint8(value) == id)
            return inst;
    }
    return QDomNode();
}

QString VexaNetworkConfigHelper::InstFirmwareVer(QDomNode node)
{
    for (QDomNode n = node; !n.isNull(); n = n.parentNode()) {
        if (n.isElement() && n.nodeName() == QLatin1String("vexa_instrument"))
            return n.firstChildElement(QStringLiteral("firmware_rev")).text();
    }
    return QString();
}

QList<QDomNode> VexaNetworkConfigHelper::FrontEndNodes(QDomNode instrument)
{
    QList<QDomNode> nodes;
    const QDomElement frontEnds = instrument.firstChildElement(QStringLiteral("front_ends"));
    for (QDomNode fe = frontEnds.firstChild(); !fe.isNull(); fe = fe.nextSibling())
        nodes.append(fe);
    return nodes;
}

QList<QDomNode> VexaNetworkConfigHelper::ModuleNodes(QDomNode instrument)
{
    QList<QDomNode> nodes;
    const QDomElement ungrouped = instrument.firstChildElement(QStringLiteral("ungrouped_modules"));
    for (QDomNode m = ungrouped.firstChild(); !m.isNull(); m = m.nextSibling())
        nodes.append(m);
    for (const QDomNode& fe : FrontEndNodes(instrument)) {
        const QDomElement set = fe.firstChildElement(QStringLiteral("module_set"));
        for (QDomNode m = set.firstChild(); !m.isNull(); m = m.nextSibling())
            nodes.append(m);
    }
    return nodes;
}

QList<quint8> VexaNetworkConfigHelper::ModuleList(QList<QDomNode> modules)
{
    QList<quint8> ids;
    for (const QDomNode& m : qAsConst(modules)) {
        bool ok = false;
        const quint8 id = ModuleID(m, &ok);
        if (ok)
            ids.append(id);
    }
    return ids;
}

quint8 VexaNetworkConfigHelper::ModuleID(QDomNode module, bool* ok)
{
    quint64 value = 0;
    const bool read = ReadNumber(module, QStringLiteral("module_id"), &value);
    if (ok)
        *ok = read;
    return read ? quint8(value) : 0;
}

quint16 VexaNetworkConfigHelper::ModuleType(QDomNode module, bool* ok)
{
    quint64 value = 0;
    const bool read = ReadNumber(module, QStringLiteral("type"), &value);
    if (ok)
        *ok = read;
    return read ? quint16(value) : 0;
}

namespace {

// Each front end of the chosen instruments that has a serial number and a
// non-empty module set, with its first module node.
template <typename Visit>
void ForFrontEnds(QDomDocument* doc, quint8 id, Visit visit)
{
    const QDomElement root = RootOf(doc);
    for (QDomNode inst = root.firstChild(); !inst.isNull(); inst = inst.nextSibling()) {
        quint64 instId = 0;
        if (!ReadNumber(inst, QStringLiteral("vexa_id"), &instId) || (id != 0 && instId != id))
            continue;
        for (const QDomNode& fe : VexaNetworkConfigHelper::FrontEndNodes(inst)) {
            const QDomElement serial = fe.firstChildElement(QStringLiteral("serial_no"));
            const QDomNode first = fe.firstChildElement(QStringLiteral("module_set")).firstChild();
            if (!serial.isNull() && !first.isNull())
                visit(serial.text(), first);
        }
    }
}

} // namespace

QMap<QString, quint32> VexaNetworkConfigHelper::FeSerials(QString file, quint8 id)
{
    QMap<QString, quint32> serials;
    std::unique_ptr<QDomDocument> doc(DomFromFile(file, nullptr));
    ForFrontEnds(doc.get(), id, [&](const QString& serial, const QDomNode& first) {
        quint64 mod = 0;
        if (ReadNumber(first, QStringLiteral("module_id"), &mod))
            serials.insert(serial, quint32(id) << 24 | quint32(quint8(mod)) << 16);
    });
    return serials;
}

QMap<QString, QDomNode> VexaNetworkConfigHelper::HwModulesByFeSerial(QDomDocument* doc, quint8 id)
{
    QMap<QString, QDomNode> modules;
    ForFrontEnds(doc, id, [&](const QString& serial, const QDomNode& first) {
        modules.insert(serial, first);
        VexaCache::RLog(VexaLogger::LOG_DEBUG, QStringLiteral("modNode for [%1]").arg(serial), Q_FUNC_INFO);
    });
    return modules;
}
