// The base of the suite's process objects: the core process object of the
// main program and the application process object of every application.
//
// It reads the master catalog's config rings that concern programs with its
// own readers and hands each packet meant for this process to the handlers;
// keeps the process's own property table (the process acts as a module of
// the operator); owns or adopts the process's file-save cache and its
// digital-trigger manager; reads and writes the logging threshold; sends the
// focus request and text messages; saves and loads the recording sections of
// instrument configuration files; and keeps the error, warning and message
// lists that the main window reads.
//
// A QThread so that the core can run its work on a thread of its own; an
// application's object is never started and is driven from its GUI timer.
// The traffic pass reads the rings only while the running flag is set, which
// only the core's thread sets.
#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

#include "CorvaneTriggerManager.h"

class CorvaneFileSaveCache;
class FileSaver;
class FileSaverNev;
class QSettings;
class VexaCache;
class VexaReader;
class VexaWriter;
struct VexaConfigPacket;
struct VexaMasterCatalog;
struct VexaPropertyHeader;

class AbstractCorvaneProcess : public QThread
{
    Q_OBJECT
public:
    static const QString Key_LogThreshold;  // "Key_LoggingThreshold"
    // Rings read by the pass, in the order read.
    static constexpr int RingCount = 4;
    // Packets handled per ring and pass.
    static constexpr int MaxPktsPerRing = 100;
    // Property ids from here on belong to a file saver.
    static constexpr quint16 FirstSaverPropId = 0x7FFF;
    // The processor's digital-input stream (processor 1, module 34, stream 1).
    static constexpr quint32 DigInStreamGUID = 0x01220100;
    // FileSaveError code: no saver was made.
    static constexpr int NoSaverError = 0x8000;

    // Throws CorvaneException for a null cache.
    AbstractCorvaneProcess(VexaCache* cache, QSettings* settings, QObject* parent = nullptr);
    ~AbstractCorvaneProcess() override;

    VexaCache* Cache() const { return mCache; }
    QSettings* ProcessSettings() const { return mSettings; }
    CorvaneFileSaveCache* FileSaveCache() const { return mFileSaveCache; }
    CorvaneTriggerManager* TriggerManager() { return &mTriggerManager; }
    bool Running() const { return mRunning.load(std::memory_order_acquire); }

    bool InitBase();
    void Connect();
    bool GenPropsBase() { return true; }
    virtual bool GenProps() = 0;

    // ---- Settings ----
    bool LoadSettingsBase(QSettings* settings);
    virtual bool SaveSettings(QSettings* settings);
    virtual bool LoadSettings(QSettings* settings);

    // ---- Traffic ----
    // One pass over rings 2, 0, 3 and 1; nothing while the flag is clear.
    void MonitorVexaTraffic();
    bool CfgPktMatters(const VexaConfigPacket* pkt) const;
    virtual bool HandleConfigReq(VexaConfigPacket* pkt);
    virtual bool HandleConfigAck(VexaConfigPacket* pkt);

    // ---- Own properties ----
    bool AddProp(quint16 id, VexaConfigPacket* pkt);
    bool RemoveProp(quint16 id);
    void RemoveProps(QList<quint16> ids);
    const QHash<quint16, VexaConfigPacket*>& Props() const { return mProps; }

    // ---- File saving and triggers ----
    quint16 FileSaveNewID() const;
    FileSaverNev* NewNevSaver(quint16 trialId, QString label);
    void FileSaveRegisterSaverProps(FileSaver* saver);
    bool FileSaveAddSaverTrialID(quint16 id);
    bool FileSaveInitDigTrigs(quint16 trialId);
    void InitDigTrigReader();
    bool FileSaveCorvaneSyncOk(quint16 trialId);
    VexaPropertyHeader* ProcessDesc() const;
    VexaPropertyHeader* FileSaveTrialList() const;

    // ---- Text messages ----
    virtual void PublishMsg(QString text) const;
    static void PublishMsg(QString text, VexaCache* cache);
    static void PublishMsg(QString text, const VexaCache* cache);

    // ---- Recording sections of configuration files ----
    // The last "FileSaveProps", "FileSaveSelection" and "FileSaveOptions"
    // texts of the file, markers removed; false when it cannot be read.
    static bool ReadFileSaveSections(QString path, QString* props, QString* selection, QString* options);

    // ---- Text lists ----
    void AddError(QString text);
    void AddWarning(QString text);
    void AddMessage(QString text);
    void ClearErrors();
    void ClearWarnings();
    void ClearMessages();
    QStringList Errors() const;
    QStringList Warnings() const;
    QStringList Messages() const;

public slots:
    void UpdateBase();
    void RequestCorvaneFocus(quint32 signalGUID, quint32 sourcePropGUID);
    // Writes the instrument configuration with the recording section to the
    // path (replacing any file there in one step), then emits WroteToWFG;
    // a file it could not write emits WFGNotWritten with the cause instead.
    // The saved-configuration manager's saves carry the user's comment.
    void WriteConfigToWFG(QString filePath, QString comment);
    // The same without a comment, for the file saver.
    void WriteSettingsToWFG(QString filePath);
    void LoadFileSaveFromWFG(QString filePath);

signals:
    void Message(QString msg);
    void Warning(QString wrn);
    void Error(quint32 code, QString msg, bool block = false);
    void FileSaveError(int errCode);
    void WroteToWFG(QString filePath);
    // No file was written at the path: why, in words for the user.
    void WFGNotWritten(QString filePath, QString why);

protected slots:
    void HandleRecError(quint32 code, QString desc);

protected:
    void SetupWriters();
    void SetupReaders();
    void SetRunning(bool running) { mRunning.store(running, std::memory_order_release); }
    // Reads up to MaxPktsPerRing packets of one ring; requests go through
    // CfgPktMatters, acknowledgements are all handled. True when the ring's
    // reader was lapped on its last read.
    bool ReadRing(int ring, bool requests, quint8* buf);

    // Written by the core's thread and by the thread that stops it.
    std::atomic<bool> mRunning{false};
    VexaCache* mCache;
    QSettings* mSettings;
    QHash<quint16, VexaConfigPacket*> mProps;
    CorvaneFileSaveCache* mFileSaveCache = nullptr;
    bool mOwnsFileSaveCache = false;
    CorvaneTriggerManager mTriggerManager;
    QStringList mErrors;
    QStringList mWarnings;
    QStringList mMessages;
    mutable QMutex mErrorsMutex;
    mutable QMutex mWarningsMutex;
    mutable QMutex mMessagesMutex;
    VexaMasterCatalog* mMaster = nullptr;
    VexaWriter* mWriters[RingCount] = {};
    VexaReader* mReaders[RingCount] = {};
    // Readers made for the digital-input monitor (the monitor does not own it).
    VexaReader* mDigInReader = nullptr;
};
