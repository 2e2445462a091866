/*
 * Connects the recording loop's virtual operations to a RecFileWriter. The constructor gives the
 * writer pointers to the base's fields and callbacks into this object, then makes the property
 * block and repairs what ended programs left behind. From then on starts, data, pauses, flushes
 * and closes are forwarded to the writer. The label, directory and comment are read from the
 * property block at each call, not kept here.
 */
#include "FileSaverNev.h"

#include "CorvaneFunctions.h"
#include "RecHeaderBuilder.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaMethod>
#include <QSharedMemory>

FileSaverNev::FileSaverNev(VexaCache* cache, quint16 trialId, QString uuid, QString label,
                           Corvane::MemLocation location, QObject* parent)
    : FileSaver(cache, trialId, uuid, label, location, parent)
{
    // The writer works on the base's fields, so the recording loop sees its
    // errors, times and read results as they happen.
    RecFileWriter::Host h;
    h.cache = cache;
    h.errors = &mErrors;
    h.latestDataTime = &mLatestDataTime;
    h.readerTimes = &mReaderTimes;
    h.elapsedMs = &mRecMsec;
    h.largestReaderPeriod = &mWriterMax;
    h.errorFlags = &mErrorFlags;
    h.segment = &mSegCnt;
    h.fileFormat = &mFileFormat;
    h.selectedSignals = &mSelectedSigs;
    h.nsxFill = mNsxMissing;
    h.nfxFill = mNfxMissing;
    h.suffixType = &AutoSegSuffixType;
    h.outOfRoom = &mOutOfRoom;
    // The callbacks capture this, so the writer must not call them once this object is gone; the
    // unique_ptr member ties its life to the saver's.
    h.recordingLabel = [this] { return RecordingLabel(); };
    h.fileDirPath = [this] { return FileDirPath(); };
    h.comment = [this] { return Comment(); };
    h.version = CorvaneVersion();
    h.monitor = [this](VexaReader* reader, int result, int index, quint32 time) {
        MonitorStreamReadResult(reader, result, index, time);
    };
    h.stopRec = [this](quint32 time) { StopRec(time); };
    h.error = [this](int code, QString msg) { emit Error(code, msg); };
    h.edfMerge = [this](QString base, int n) {
        // The main window merges; a program without one never does, and its
        // journal of the merge would make the next start merge instead.
        if (isSignalConnected(QMetaMethod::fromSignal(&FileSaver::EDFMerge)))
            emit EDFMerge(base, n);
        else
            LeftOpenRecording::DropMerge(base);
    };
    mWriter = std::make_unique<RecFileWriter>(h);
    // The result is not read here: without a block mProps is not written, and the check in
    // InitBase below is what ends the construction.
    InitProps();
    // Checks the block (throws when it is invalid or missing), fills the
    // missing-sample rows and binds the counters.
    InitBase();
    ClearState();
    // Before this saver records anything: the files a killed or crashed
    // program's recording left open end with whole, counted data again,
    // and get what their close would have given them.
    OpenRecordingJournal::RepairLeftOpen();
    mInterrupted = LeftOpenRecording::RepairLeftOpen();
}

QList<LeftOpenRecording::Report> FileSaverNev::TakeInterrupted()
{
    std::lock_guard<std::mutex> lock(mInterruptedMutex);
    QList<LeftOpenRecording::Report> reports;
    // Swapped out under the lock, so that two callers cannot both get the same reports: the second
    // gets an empty list.
    reports.swap(mInterrupted);
    return reports;
}

FileSaverNev::~FileSaverNev()
{
    // In a destructor this reaches this class's ClearState, and mWriter still exists, since
    // members are destroyed after the body.
    ClearState();
}

// Takes the block from shared memory or from the heap, as mMemLoc says, and has WriteProps fill
// it. False, with mProps unchanged, when there is no block.
bool FileSaverNev::InitProps()
{
    const QString where = "bool FileSaverNev::InitProps()";
    const int size = PropBlockSize();
    quint8* block = nullptr;
    if (mMemLoc == Corvane::MemShared) {
        QSharedMemory* shm = VexaCache::CreateShmem(MemBlockName(), size, QSharedMemory::ReadWrite);
        if (!shm) {
            VexaLogger::LogError("Could not acquire shared memory for file save properties", where);
        } else {
            mPropShmem = shm;
            block = static_cast<quint8*>(shm->data());
        }
    } else {
        mPropHeap = new quint8[size_t(size)];
        block = mPropHeap;
    }
    if (!block) {
        VexaLogger::LogError("Memory invalid, could not write properties for FilSaver", where);
        return false;
    }
    VexaLogger::LogDev("Writing properties for FileSaver...", where);
    mProps = WriteProps(mTrialId, block, mCache);
    return true;
}

QString FileSaverNev::RecordingLabel()
{
    quint8 buf[1024];
    const VexaRecordTrialDesc* d = TrialDesc(mTrialId, mProps, buf);
    if (!d)
        return QString();
    // qstrnlen stops at the array's size, so a path that fills the array without a terminator is
    // not read past its end.
    const QString path = QString::fromUtf8(d->filePath, int(qstrnlen(d->filePath, sizeof(d->filePath))));
    QString name = QFileInfo(path).fileName();
    // Tested before the number is added, so that a number alone does not pass for a label in
    // ValidateSettings.
    if (name.isEmpty())
        return QString();
    // At least four digits, padded with zeros: "rat" with number 7 gives "rat0007", with 12345
    // "rat12345".
    if (d->autoIncrEnabled)
        name += QString("%1").arg(d->autoIncrNo, 4, 10, QChar('0'));
    return name;
}

QString FileSaverNev::FileDirPath()
{
    quint8 buf[1024];
    const VexaRecordTrialDesc* d = TrialDesc(mTrialId, mProps, buf);
    if (!d)
        return QString();
    const QString path = QString::fromUtf8(d->filePath, int(qstrnlen(d->filePath, sizeof(d->filePath))));
    // Either separator may come last: "C:\rec/day1/rat" gives "C:\rec/day1/". A path with no
    // separator gives an empty string.
    const int cut = qMax(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return cut < 0 ? QString() : path.left(cut + 1);
}

QString FileSaverNev::Comment()
{
    quint8 buf[1100];
    return GenString(ExtInfo(mTrialId, mProps, 0, buf));
}

QStringList FileSaverNev::CurFileNames()
{
    return mWriter->CurFileNames();
}

bool FileSaverNev::ValidateSettings()
{
    return !RecordingLabel().isEmpty() && !mSelectedSigs.isEmpty();
}

void FileSaverNev::ClearState()
{
    if (mWriter)
        mWriter->ClearState();
}

bool FileSaverNev::Initialize()
{
    // The format is read again at each Initialize and must be set before the writer's own, which
    // sees it through the pointer given as fileFormat. Without a descriptor the format from before
    // stays.
    quint8 buf[1024];
    if (const VexaRecordTrialDesc* d = TrialDesc(mTrialId, mProps, buf))
        mFileFormat = d->fileFormat;
    return mWriter->Initialize();
}

quint32 FileSaverNev::EarliestStart(quint32 asked)
{
    // mWriterMax is the same field that the writer got as largestReaderPeriod.
    return mWriter->EarliestHeldTime(asked, mWriterMax);
}

int FileSaverNev::StartFiles(quint32* time, bool* ok)
{
    return mWriter->StartFiles(time, ok);
}

int FileSaverNev::HandleStreamData(bool paused)
{
    return mWriter->HandleStreamData(paused);
}

int FileSaverNev::HandlePauseRequest(quint32* time, bool* ok)
{
    return mWriter->HandlePauseRequest(time, ok);
}

int FileSaverNev::HandleUnpauseRequest(quint32* time, bool* ok)
{
    return mWriter->HandleUnpauseRequest(time, ok);
}

int FileSaverNev::HandleConfigChange()
{
    return 0;
}

int FileSaverNev::FlushFiles()
{
    return mWriter->FlushFiles() ? 1 : 0;
}

int FileSaverNev::CloseFiles(quint32* time, bool* ok)
{
    return mWriter->CloseFiles(time, ok);
}

quint16 FileSaverNev::NevChannelID(quint32 guid, VexaCache* cache)
{
    return RecHeaderBuilder::NevChannelID(guid, cache);
}

// The header makers need the cache but not the writer: each call uses a RecHeaderBuilder of its
// own, so nothing is kept between calls.
CNEUEVWAV* FileSaverNev::MakeNEUEVWAV(quint32 s) { return RecHeaderBuilder(mCache).MakeNEUEVWAV(s); }
CNEUEVFLT* FileSaverNev::MakeNEUEVFLT(quint32 s) { return RecHeaderBuilder(mCache).MakeNEUEVFLT(s); }
CDIGLABEL* FileSaverNev::MakeDIGLABEL(quint32 s) { return RecHeaderBuilder(mCache).MakeDIGLABEL(s); }
CNEUEVLBL* FileSaverNev::MakeNEUEVLBL(quint32 s) { return RecHeaderBuilder(mCache).MakeNEUEVLBL(s); }

QList<CNsxExtHdr_2pt2*> FileSaverNev::MakeNsxExtHdrs(quint32 s, quint32 mask)
{
    return RecHeaderBuilder(mCache).MakeNsxExtHdrs(s, mask);
}

QList<CNfxExtHdr_2pt2*> FileSaverNev::MakeNfxExtHdrs(quint32 s, quint32 mask)
{
    return RecHeaderBuilder(mCache).MakeNfxExtHdrs(s, mask);
}
