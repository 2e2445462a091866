#include "FileSaverNev.h"

#include "CorvaneException.h"
#include "CorvaneFunctions.h"
#include "RecHeaderBuilder.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

#include <QDir>
#include <QFileInfo>
#include <QSharedMemory>

FileSaverNev::FileSaverNev(VexaCache* cache, quint16 trialId, QString uuid, QString label,
                           Corvane::MemLocation location, QObject* parent)
    : FileSaver(cache, trialId, uuid, label, location, parent)
{
    RecFileWriter::Host h;
    h.cache = cache;
    h.errors = &mErrors;
    h.latestDataTime = &mLatest;
    h.readerTimes = &mTimes;
    h.elapsedMs = &mElapsedMs;
    h.largestReaderPeriod = &mLargestPeriod;
    h.errorFlags = &mErrorFlags;
    h.segment = &mSegment;
    h.fileFormat = &mFileFormat;
    h.selectedSignals = &mSelected;
    h.recordingLabel = [this] { return RecordingLabel(); };
    h.fileDirPath = [this] { return FileDirPath(); };
    h.comment = [this] { return Comment(); };
    h.version = CorvaneVersion();
    h.stopRec = [this](quint32) { mStopAsked = true; };
    h.error = [this](int code, QString msg) { emit Error(code, msg); };
    h.edfMerge = [this](QString base, int n) { emit EDFMerge(base, n); };
    mWriter = std::make_unique<RecFileWriter>(h);
    InitProps();
    const QStringList problems = VerifyProps(mProps, trialId);
    if (!problems.isEmpty())
        throw CorvaneException(QString("Properties are invalid. [%1]").arg(problems.join("; ")),
                               "FileSaverNev::FileSaverNev(VexaCache *, quint16, QString, QString, Corvane::MemLocation, QObject *)");
    ClearState();
}

FileSaverNev::~FileSaverNev()
{
    ClearState();
}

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
    const QString path = QString::fromLatin1(d->filePath, int(qstrnlen(d->filePath, sizeof(d->filePath))));
    QString name = QFileInfo(path).fileName();
    if (name.isEmpty())
        return QString();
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
    const QString path = QString::fromLatin1(d->filePath, int(qstrnlen(d->filePath, sizeof(d->filePath))));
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
    return !RecordingLabel().isEmpty() && !mSelected.isEmpty();
}

void FileSaverNev::ClearState()
{
    if (mWriter)
        mWriter->ClearState();
}

bool FileSaverNev::Initialize()
{
    quint8 buf[1024];
    if (const VexaRecordTrialDesc* d = TrialDesc(mTrialId, mProps, buf))
        mFileFormat = d->fileFormat;
    return mWriter->Initialize();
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

bool FileSaverNev::HandleConfigChange()
{
    return false;
}

bool FileSaverNev::FlushFiles()
{
    return mWriter->FlushFiles();
}

int FileSaverNev::CloseFiles(quint32* time, bool* ok)
{
    return mWriter->CloseFiles(time, ok);
}

quint16 FileSaverNev::NevChannelID(quint32 guid, VexaCache* cache)
{
    return RecHeaderBuilder::NevChannelID(guid, cache);
}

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
