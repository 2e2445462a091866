// Instrument network configuration files (.wfg): the document built from the
// cache, the file written from it, the file read back, validated and decoded
// into packets, the small queries on a configuration document, the
// stimulation calibration stored in a file, and the restore of a file to
// the connected instruments.
//
// A file is the XML declaration, the configuration document, then comment
// lines: the BinData line holding every property packet as hexadecimal text
// (property elements refer into it by offset and length), the sections that
// other parts of the suite append, and at most one checksum line, last.
// Files are pure ASCII: other characters of a text go out as character
// references, and characters XML 1.0 forbids (and those beyond U+FFFF) as
// "?", so any XML reader reads what we write.
//
// Every file operation here is static, keeps no state, takes no lock and
// runs on its caller's thread. Documents and packet buffers handed out
// belong to the caller. Files are only ever replaced whole (a temporary file
// renamed over the old one), so a failed write leaves the previous file as
// it was; still, one file must not be written by two threads at once, nor
// read on one thread while another writes it (reading may drop a stale
// checksum line).
//
// An object of the class is one restore request: a saved configuration sent
// back to the connected instruments on a thread of its own (the restore
// members at the end). The static operations need no object.
#pragma once

#include <QDomDocument>
#include <QDomNode>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class VexaCache;
class VexaInstrumentConfigHelper;
struct VexaConfigPacket;

class VexaNetworkConfigHelper : public QThread
{
    Q_OBJECT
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
    // type 1 or 6, the companion module mod + 1 when the instrument has one.
    static bool AppendQsFeElem(QDomNode& parent, const VexaCache* cache, quint8 proc, quint8 mod,
                               QString type, QString* binData);
    // Writes the whole file (declaration, document with description and
    // comment, BinData line) and renames it over path in one step. False,
    // with the previous file untouched, when no document can be built or the
    // file cannot be written; then *why, when given, says which, in words
    // for the user.
    static bool SaveNetworkConfig(const VexaCache* cache, QString path, QString comment, QString* why = nullptr);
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
    // The same; a failure also puts its reason, in one line of plain text,
    // into *reason when given: a missing or unreadable file, XML that is not
    // well formed (with its line and column), or the validator's first
    // message.
    static QDomDocument* DomFromFile(QString path, QStringList* errs, QString* reason);
    static bool IsValid(QString path);
    // Why the file is no configuration that can be read (DomFromFile's
    // reason); empty when it reads and validates.
    static QString ReadProblem(QString path);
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

    // ---- Stimulation calibration stored in a configuration ----
    //
    // A front end's "Stim Calibration" items (the lowest is the status, the
    // others the values), found by the front end's serial text (a version
    // after a lower-case "v" is ignored). Every packet handed out is a new
    // copy owned by the caller, released with FreePkt; nothing throws, and
    // a failure gives an empty result.

    // Serial text as passed -> its items; a map value list runs from the
    // highest item to the lowest. The file form reads the file anew.
    static QMultiMap<QString, VexaConfigPacket*> StimCalibrationPkts(QString file, QList<QString> serials);
    static QMultiMap<QString, VexaConfigPacket*> StimCalibrationPkts(QDomDocument* doc, QString& binData,
                                                                      QList<QString> serials);
    // The front end's status item (its lowest), or null.
    static VexaConfigPacket* StimCalStatusPkt(QString file, QString serial);
    // The front end's value items by property id, the status left out.
    static QMap<quint16, VexaConfigPacket*> StimCalValuePkts(QString file, QString serial);
    // Items of the module-scope property with that label, by item index:
    // those given (empty: all) that exist and have the descriptor's type.
    static QMap<int, VexaConfigPacket*> ModScpPropTgts(QDomNode module, QString label, QList<int> indexes,
                                                       QString& binData);
    // The module-scope descriptor with that label (in the block "Module
    // Properties Descriptor Block"), or null.
    static VexaConfigPacket* ModScpProp(QDomNode module, QString label, QString& binData);
    // The property block descriptor with that label, or null.
    static VexaConfigPacket* PropBlockDescPkt(QDomNode module, QString label, QString& binData);
    // Its property id; 0 when there is none.
    static quint16 PropBlockID(QDomNode module, QString label, QString& binData);
    static void FreePkt(VexaConfigPacket* pkt);
    // The KNum-SNum of a Hardware Version text: before the first "v",
    // trimmed; the whole text without a "v".
    static QString KnSnOf(const QString& hwVersion);

    // ---- Restoring a configuration ----
    //
    // Load reads the file and prepares one helper per connected instrument
    // (and under it one per module), collecting warnings for the user;
    // Start sends every restorable property on the restore thread, which
    // then checks acknowledgements and resends in passes until nothing is
    // pending, emits ConfigRequestHandled, waits EndingGraceMsec, emits
    // ConfigRequestEnding, frees the helpers and ends. One loaded request
    // per Start; a new Load may follow the end of a run.
    //
    // Threads: the owner's thread constructs, loads, starts, reads the two
    // public members and destroys; Stop may come from any thread. The
    // helpers move to the restore thread before it starts and only it
    // touches them after. Both signals are emitted on the restore thread
    // (connect them queued, the default for a receiver on another thread).
    // Destroyed while running, the object stops the restore after its
    // current pass, cuts every pause short, emits nothing more and waits
    // for the thread; destroyed after Load alone, it frees the helpers.

    static constexpr const char ThreadDescription[] = "VexaNetworkConfigHelper @ %1";
    // Pacing: after the first sending, after each instrument in a pass,
    // after each module that sent something, and before the end signal.
    static constexpr int FirstPassDelayMsec = 750;
    static constexpr int InstrumentPauseMsec = 200;
    static constexpr int ModulePauseMsec = 100;
    static constexpr int EndingGraceMsec = 5000;

    // Throws CorvaneException for a null cache.
    explicit VexaNetworkConfigHelper(VexaCache* cache, QObject* parent = nullptr);
    ~VexaNetworkConfigHelper() override;

    // Reads the file and prepares the helpers. False, changing nothing,
    // for a null cache, a missing file, a file that is no valid
    // configuration, or while a restore runs. Instruments that are not
    // connected, and modules that match no connected module, are left out
    // with a warning. Throws CorvaneException when an instrument cannot be
    // prepared.
    bool Load(QString file, const VexaCache* cache);
    // Starts the restore of the last Load; false while one runs or when
    // nothing was loaded since the last run.
    bool Start();
    // The restore ends after its current pass; stopped before the thread
    // begins, it sends nothing.
    void Stop();

    // The file of the last successful Load.
    QString mConfigFile;
    // Every Load's warnings, appended.
    QStringList mWarnings;

signals:
    // True when every prepared property was sent and acknowledged; false
    // when one was not acknowledged, was dropped because the instrument's
    // type changed before the start, or was left pending by a Stop.
    void ConfigRequestHandled(bool loadWasSuccessful);
    void ConfigRequestEnding();

protected:
    void run() override;

private:
    void StartInstruments();
    bool Pass();
    bool AllRestored() const;
    void DeleteHelpers();
    // Sleeps, returning early once the object is being destroyed.
    void Pause(int msec);
    bool Quitting();

    VexaCache* mCache;
    std::unique_ptr<QDomDocument> mDoc;
    QMap<quint8, VexaInstrumentConfigHelper*> mInstHelpers;
    // The owner's thread only: a Load since the last Start.
    bool mLoaded = false;
    // Cleared by Stop, read by the restore thread after each pass.
    std::atomic<bool> mRunning{false};
    // From Start to the end of run, which clears it with release order:
    // the owner that sees it clear sees everything the run wrote.
    std::atomic<bool> mActive{false};
    // Set once by the destructor; guarded by mPauseMutex.
    bool mQuit = false;
    std::mutex mPauseMutex;
    std::condition_variable mPauseWake;
};
