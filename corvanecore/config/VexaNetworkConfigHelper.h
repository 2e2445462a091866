// Instrument network configuration files (.wfg): the document built from the
// cache, the file written from it, the file read back, validated and decoded
// into packets, and the small queries on a configuration document.
//
// A file is the XML declaration, the configuration document, then comment
// lines: the BinData line holding every property packet as hexadecimal text
// (property elements refer into it by offset and length), the sections that
// other parts of the suite append, and at most one checksum line, last.
// Files are pure ASCII: other characters of a text go out as character
// references, and characters XML 1.0 forbids (and those beyond U+FFFF) as
// "?", so any XML reader reads what we write.
//
// Every operation here is static, keeps no state, takes no lock and runs on
// its caller's thread. Documents and packet buffers handed out belong to the
// caller. Files are only ever replaced whole (a temporary file renamed over
// the old one), so a failed write leaves the previous file as it was; still,
// one file must not be written by two threads at once, nor read on one
// thread while another writes it (reading may drop a stale checksum line).
#pragma once

#include <QDomDocument>
#include <QDomNode>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class VexaCache;

class VexaNetworkConfigHelper
{
public:
    enum TagPosition { OpeningTag = 0, ClosingTag = 1 };

    static constexpr const char DescTxtTagName[] = "description_text";
    // The schema every configuration document is validated against.
    static constexpr const char SchemaResource[] = ":/corvane_global/VexaInstrument.xsd";
    // How long a save waits on a property the server is rewriting: this many
    // more tries, this far apart.
    static constexpr int CopyRetries = 10;
    static constexpr int CopyRetryMsec = 20;

    // ---- The document built from the cache, and the file written ----

    // The configuration of every instrument in the cache; null for a null
    // cache, while processors are still being discovered, or when any
    // descriptor or packet of a written module cannot be copied. With
    // binData, property elements refer into the BinData text and *binData
    // becomes the whole BinData line (with its line end) on success; without,
    // property texts stay empty.
    static QDomDocument* DomFromCurrent(const VexaCache* cache, QString* binData);
    // One module element (property packets appended to *binData when given).
    static bool AppendVexaModElem(QDomNode& parent, const VexaCache* cache, quint8 proc, quint8 mod,
                                  QString* binData);
    // One front_end element with its module and, for a front end of module
    // type 1 or 6, the companion module mod + 1.
    static bool AppendQsFeElem(QDomNode& parent, const VexaCache* cache, quint8 proc, quint8 mod,
                               QString type, QString* binData);
    // Writes the whole file (declaration, document with description and
    // comment, BinData line) and renames it over path in one step. False,
    // with the previous file untouched, when no document can be built or the
    // file cannot be written.
    static bool SaveNetworkConfig(const VexaCache* cache, QString path, QString comment);
    // "<tag>" or "</tag>".
    static QString TagTxt(QString tag, TagPosition position);
    // The model word of a front end's module label; empty when the label is
    // not a front end the file records.
    static QString FrontEndModelWord(const QString& moduleLabel);
    // "Processor" ... "Undefined"; "Undefined" beyond the table too.
    static QString ModuleTypeLabel(quint16 moduleType);

    // ---- The checksum line: "<!-- MD5[32 hex digits] -->", last, no line end ----

    // True when the file ends in a checksum line matching every line above it.
    static bool ValidHash(QString path);
    // Replaces the file by itself without its checksum line, if it has one.
    // Always false.
    static bool RemoveHash(QString path);
    // What a section writer calls after appending: RemoveHash. Always false.
    static bool UpdateChecksum(QString path);
    // Replaces any checksum line by one over the rest of the file (a line
    // end is added first when the file lacks one). False when it cannot.
    static bool WriteHash(QString path);

    // ---- Sections: "<!-- name[content] -->" lines after the BinData line ----

    // Appends one section line to an existing file (dropping its checksum
    // line, which the new line would make stale), optionally after an empty
    // line. False for a missing file, a name or content holding a line end,
    // "[", "]", "<!--" or "--" (which XML does not allow in a comment), the
    // names "BinData" and "MD5", or a failed write (the file then stays as it
    // was).
    static bool AppendSection(QString path, QString name, QString content,
                              bool blankLineBefore = false);
    // The content of every line that begins "<!-- " + name + "[" and ends
    // "] -->", in file order; empty for a missing or unreadable file.
    static QStringList Sections(QString path, QString name);

    // ---- Reading files ----

    // Parses and validates a file; null when it is missing, unreadable, not
    // well-formed or not valid. The validator's messages are appended to
    // *errs (and logged) when errs is given. A checksum line that does not
    // match a valid file is removed from it. The document does not hold
    // the BinData comment: BinData() reads its text.
    static QDomDocument* DomFromFile(QString path, QStringList* errs);
    static bool IsValid(QString path);
    // The BinData text as property references count it, with its line end.
    static QString BinData(QString path);
    // A new packet (delete[]) from a property element: its reference into
    // binData, or, when binData is empty, its own hexadecimal digits. Null
    // when there are none, and, logged, when they do not make one whole
    // packet (odd count or non-hex digit, under 16 or over 1,020 bytes, or
    // not 4 x its size byte long).
    static quint8* PropPktFromNode(QDomNode node, QString& binData);
    // The packet at position id of a module element's property_set, of the
    // given property type (255: any); a new buffer (delete[]) or null.
    static quint8* Prop(QDomNode module, quint16 id, QString& binData, quint8 type);
    // The lines between the description tags, as written; "Error: Invalid
    // file format" when they cannot be found; empty for a missing file.
    static QString DescriptionTextFromFile(QString path);
    // The lines between the comment tags, as written; empty when none.
    static QString CommentFromFile(QString path);
    // The description text of a document's instruments and front-end slots.
    static QString DescFromDOM(QDomDocument* doc);

    // ---- Queries on a configuration document ----

    static QList<quint8> InstList(QDomDocument* doc);
    static QDomNode InstNode(QDomDocument* doc, quint8 id);
    static QString InstFirmwareVer(QDomNode node);
    static QList<QDomNode> FrontEndNodes(QDomNode instrument);
    static QList<QDomNode> ModuleNodes(QDomNode instrument);
    static QList<quint8> ModuleList(QList<QDomNode> modules);
    static quint8 ModuleID(QDomNode module, bool* ok);
    static quint16 ModuleType(QDomNode module, bool* ok);
    // Front-end serial -> id << 24 | first module id << 16, for the file's
    // instruments with that id (0: all).
    static QMap<QString, quint32> FeSerials(QString file, quint8 id);
    // Front-end serial -> the front end's first module element.
    static QMap<QString, QDomNode> HwModulesByFeSerial(QDomDocument* doc, quint8 id);

    // ---- Comparison of a saved configuration with the connected one ----
    //
    // Only the hardware's identity is compared: instrument serial numbers,
    // firmware and model, and the front ends with their port, slot, type and
    // serial number. The first argument is always the saved configuration,
    // the second the connected one. Records are appended to the lists
    // (either may be null) as "%1,%2,%3,%4": errors list front ends of the
    // same part number with another serial (port letter, slot, saved serial,
    // connected serial); warnings list connected front ends the saved
    // configuration does not have (port letter, slot, serial, type).
    enum CompareResult {
        CompareIdentical = 0,
        CompareCompatible = 1,
        ComparePartNumberCompatible = 2,  // only front-end serials differ, within part numbers
        CompareNotCompatible = 5,
        CompareFirmwareCompatible = 7,
        CompareFirmwareNotCompatible = 8,
        CompareNotComparable = 9
    };

    // A file against the instruments in the cache: 9 when the file cannot be
    // read or validated, or the processors are not all discovered.
    static int Compare(QString file, const VexaCache* cache, QStringList* errors, QStringList* warnings);
    // Two documents, instruments paired by position; the documents are not
    // changed.
    static int Compare(QDomDocument* first, QDomDocument* second, QStringList* errors, QStringList* warnings);
    // One instrument element of each document; compareIds compares the
    // vexa_id values first.
    static int CompareInstrumentConfigs(QDomNode first, QDomNode second, bool compareIds, QStringList* errors,
                                        QStringList* warnings);
};
