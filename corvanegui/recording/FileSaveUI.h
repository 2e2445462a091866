// The recording panel: the main program's control of one file saver.
//
// The panel never calls the saver. Everything it shows comes from the
// saver's 198 property packets in the saver's shared-memory block, read
// through a table of pointers (mPropPkts) that the file-save manager maps;
// everything it changes goes out as a config request addressed to the
// saver's processor and module, which the core process thread applies to the
// block later. The panel sees the result only when the block's change
// counter (the trial descriptor's) moves.
//
// Reads: every accessor that takes a destination makes a consistent copy
// through the file saver's guarded accessors (counter even and unchanged,
// at most one second) into the caller's buffer; without a destination it
// returns a pointer into the live block, for single fields only. A copy that
// fails is logged here and yields null, and a request built on it is not
// sent.
//
// Requests: a RequestBuffer (zeroed, 888 bytes) holds the packet; the copy
// goes to its byte 12, the operation changes fields, SendConfigRequest puts
// the header and target in front and sends it as built (address mode 2).
//
// Everything runs on the GUI thread that owns the panel; the buffers are
// local and nothing locks across processes.
#pragma once

#include <QFileInfo>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "FileSaverRecords.h"

class Ui_FileSaveUI;
class VexaCache;
struct VexaBool;
struct VexaString;

class FileSaveUI : public QWidget
{
    Q_OBJECT
public:
    // Property id -> packet in the saver's mapped block (views, not owned).
    typedef QHash<quint16, VexaConfigPacket*> PropTable;

    // The largest request (a trial descriptor, 886 bytes, padded to words).
    static constexpr int RequestBytes = 888;
    // Room for a copy at byte 12 of a request buffer.
    static constexpr int CopyRoom = RequestBytes - 12;
    // Characters of the recording comment.
    static constexpr int CommentCharLimit = 200;

    // One request packet, zeroed, so that padding never carries stack bytes.
    struct RequestBuffer
    {
        alignas(4) quint8 bytes[RequestBytes] = {};
        VexaConfigPacket* Packet() { return reinterpret_cast<VexaConfigPacket*>(bytes); }
        // Where a property copy goes: the property header, packet byte 12.
        quint8* Prop() { return bytes + 12; }
    };

    // The entries of the format box, index 0 to 2.
    static const QString NEV_NSX_FORMAT_TEXT;
    static const QString EDF_PLUS_FORMAT_TEXT;
    static const QString EDF_PLUS_NEV_NSX_FORMAT_TEXT;

    // Throws CorvaneException for a null cache.
    FileSaveUI(VexaCache* cache, QString saverUUID = QString(), QWidget* parent = nullptr);
    ~FileSaveUI() override;

    // Builds the form once.
    void Setup();

    // ---- Saver property access (null destination: live pointer) ----
    // length bytes from source to destination while the block's counter
    // stays even and unchanged; false after one second without that.
    bool CopyProp(const void* source, void* destination, int length) const;
    VexaRecordingTrialDescriptor* TrialDesc(quint8* destination = nullptr) const;
    CorvaneRemoteRecSyncCfg* OperatorSyncConfig(quint8* destination = nullptr) const;
    VexaBool* BoolProp(quint16 id, quint8* destination = nullptr) const;
    VexaBool* PlayTone(quint8* destination = nullptr) const;
    VexaBool* RemoteEnable(quint8* destination = nullptr) const;
    VexaBool* TrigEnable(quint8* destination = nullptr) const;
    VexaBool* SaveInstConfig(quint8* destination = nullptr) const;
    // 8 + capacity bytes; a capacity beyond the packet or beyond room (the
    // destination's size) fails the copy.
    VexaString* StringProp(quint16 id, quint8* destination = nullptr, int room = CopyRoom) const;
    VexaString* ExtInfo(int index, quint8* destination = nullptr) const;
    VexaString* CurFileName(int index, quint8* destination = nullptr) const;
    VexaString* PrevFilePath(int index, quint8* destination = nullptr) const;
    QSDigitalTriggerDesc* DigTrig(int index, quint8* destination = nullptr) const;
    QsFeSignalSelectionDesc* SigSelection(int index, quint8* destination = nullptr) const;
    // The block descriptors of the current file names and previous paths.
    VexaPropertyBlock* CurFilesBlk(quint8* destination = nullptr) const;
    VexaPropertyBlock* PrevFilesBlk(quint8* destination = nullptr) const;

    quint16 FirstExtInfoID() const;
    quint16 FirstFileNameID() const;
    quint16 FirstPrevPathID() const;
    quint16 FirstSigSelectID() const;
    quint16 FirstDigTrigID() const;

    // The recording path as the form shows it: base, number, segment mark.
    QString CurPath() const;
    QFileInfo CurPathInfo() const;
    QStringList CurNames() const;
    // In ring order, from the ring start.
    QStringList PrevPaths() const;
    // The live status is not 1 (stopped).
    bool IsRecording() const;
    bool SaveInProgress() const;
    bool IsHwErrorSoundMuted() const;
    // A stop-after time in the largest unit that fits, and that unit's index
    // (0 seconds, 1 minutes, 2 hours, 3 days).
    static float AutoStopTime(quint32 seconds);
    static int AutoStopUnitIdx(quint32 seconds);

    // ---- Requests (true when a request was sent) ----
    // Fills packet bytes 0 to 11 and sends length bytes, rounded up to
    // words, to the request-forward port; false unbound or for a length
    // outside 12 to RequestBytes.
    bool SendConfigRequest(VexaConfigPacket* packet, int length, quint16 propId) const;
    bool SendStatusChngRequest(int status);
    bool RequestEdfChng();
    bool SendTrialConfigRequest(VexaConfigPacket* packet);
    bool RequestSegCfgChng();
    bool RequestAutoIncrChng(quint32 number);
    bool RequestAutoIncrEnableChng(bool enabled);
    bool RequestTrialPathChng(QString path);
    bool RequestAutoStopCfgChng(float seconds);
    bool RequestPlayToneChng(bool on);
    bool RequestRemoteEnableChng(bool on);
    bool RequestDigTrigEnableChng(bool on);
    bool RequestSaveInstCfgEnabledChng(bool on);
    bool RequestBoolChange(bool value, quint16 id);
    bool RequestExtInfChng(int index, QString text);
    bool RequestDigTrigChange(int index, QSDigitalTriggerDesc* desc);
    bool RequestPrevFilesClear();
    bool RequestSyncChng(bool enable, quint16 port, quint32 subnet);
    // The text's UTF-8 form cut to at most limit bytes, never inside a
    // character, and ending at its first NUL.
    static QByteArray TruncateUtf8(QString text, int limit);

public slots:
    void RequestStart();
    void RequestStop();
    void RequestPauseToggle();

protected:
    VexaCache* mCache;
    bool mIsSetup = false;
    QString mSaverUUID;
    quint16 mTrialID = 0;
    PropTable mPropPkts;
    Ui_FileSaveUI* mUi = nullptr;

private:
    // The status of the live trial descriptor; 0 without a bound saver.
    quint32 LiveStatus() const;
    // Logs the failed copy of property id when a destination was given.
    template <typename T>
    T* Copied(T* result, quint16 id, const quint8* destination, const char* method) const;
    // Copies the trial descriptor, lets change edit it (false: nothing to
    // send) and sends bytes of it.
    template <typename Change>
    bool SendTrialChng(int bytes, Change change);
};
