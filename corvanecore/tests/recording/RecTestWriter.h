// A small file-format writer for driving the recording thread in tests: it
// logs every call of the thread with its time, writes a plain data file per
// segment into the recording folder (so that what was written can be
// checked), keeps the latest-data time at the instrument clock and reports
// one stream reader as written up to it. Knobs make each operation fail or
// move its time.
#pragma once

#include "FileSaver.h"
#include "VexaCache.h"
#include "VexaReader.h"

#include <QFile>
#include <QFileInfo>
#include <QSharedMemory>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

class RecTestWriter : public FileSaver
{
    Q_OBJECT
public:
    struct Call
    {
        QString op;
        quint32 time;
        int segment;
    };

    RecTestWriter(VexaCache* cache, quint16 trialId, Corvane::MemLocation loc = Corvane::MemHeap,
                  VexaReader* reader = nullptr)
        : FileSaver(cache, trialId, QString(), QStringLiteral("test writer"), loc, nullptr), mReader(reader)
    {
        quint8* block = nullptr;
        if (loc == Corvane::MemShared) {
            mPropShmem = VexaCache::CreateShmem(MemBlockName(), ulong(PropBlockSize()), QSharedMemory::ReadWrite);
            if (!mPropShmem)
                throw std::runtime_error("no shared memory for the saver block");
            block = static_cast<quint8*>(mPropShmem->data());
        } else {
            mPropHeap = new quint8[size_t(PropBlockSize())]();
            block = mPropHeap;
        }
        mProps = WriteProps(trialId, block, cache);
        InitBase();
    }
    ~RecTestWriter() override
    {
        StopThread();
        wait(10000);
    }

    // ---- As the core applies a request: under the block's write mutex,
    // inside the counter bracket. ----
    template <typename F>
    void Request(F f)
    {
        std::lock_guard<std::mutex> lock(*BlockWriteMutex());
        VexaRecordTrialDesc* d = TrialDesc();
        __atomic_add_fetch(CounterOf(d), 1u, __ATOMIC_ACQ_REL);
        f(d);
        __atomic_add_fetch(CounterOf(d), 1u, __ATOMIC_RELEASE);
    }
    void SetPath(const QString& path)
    {
        Request([&](VexaRecordTrialDesc* d) {
            const QByteArray utf8 = path.toUtf8();
            std::memset(d->filePath, 0, sizeof(d->filePath));
            std::memcpy(d->filePath, utf8.constData(), size_t(qMin(utf8.size(), 511)));
        });
    }
    void RequestStatus(quint32 status, quint32 time = 0)
    {
        Request([&](VexaRecordTrialDesc* d) {
            if (status == Corvane::RecStartRequested)
                d->startTime = time;
            else if (status == Corvane::RecStopRequested)
                d->stopTime = time;
            else if (status == Corvane::RecPauseRequested || status == Corvane::RecUnpauseRequested)
                d->pauseTime = time;
            d->status = status;
        });
    }
    // The descriptor as the thread left it: read under the block's mutex,
    // as every reader in the owner's process does.
    VexaRecordTrialDesc Desc() const
    {
        std::lock_guard<std::mutex> lock(*BlockWriteMutex());
        return *TrialDesc();
    }
    quint32 Status() const { return Desc().status; }

    // Copies that share nothing with the lists the thread appends to.
    QList<Call> Calls() const
    {
        std::lock_guard<std::mutex> lock(mCallsMutex);
        QList<Call> copy = mCalls;
        copy.detach();
        return copy;
    }
    QList<Call> CallsOf(const QString& op) const
    {
        QList<Call> out;
        for (const Call& c : Calls())
            if (c.op == op)
                out << c;
        return out;
    }
    // The thread has handled the descriptor's current change count.
    bool Settled() const
    {
        return validations.load() > 0 && mLastChngCnt.load() == __atomic_load_n(CounterOf(TrialDesc()), __ATOMIC_ACQUIRE);
    }
    quint64 BytesWritten() const { return mWritten.load(); }
    QStringList DataFiles() const
    {
        std::lock_guard<std::mutex> lock(mCallsMutex);
        QStringList copy = mDataFiles;
        copy.detach();
        return copy;
    }

    // Test access to the reader bookkeeping.
    void SetReaderTime(VexaReader* reader, quint64 t) { mReaderTimes[reader] = t; }
    void SetRunning(bool inRec, bool paused)
    {
        mInRecBlock = inRec;
        mPaused = paused;
    }
    void SetDataRate(float rate) { mDataRate = rate; }
    quint32 OverrunCount() const { return mOverrunCnt ? *mOverrunCnt : 0; }
    quint32 GapCount() const { return mDataGapCnt ? *mDataGapCnt : 0; }
    quint32 SourceErrCount() const { return mDataSrcErrCnt ? *mDataSrcErrCnt : 0; }
    using FileSaver::RecordingLabel;
    QString RecLabel() { return RecordingLabel(); }

    std::atomic<bool> valid{true};
    std::atomic<bool> initOk{true};
    std::atomic<int> moveStart{0};
    std::atomic<bool> closeOk{true};
    std::atomic<int> bytesPerPass{0};
    // Reads nothing: the reader stays where it was, as a writer lagging the
    // clock.
    std::atomic<bool> held{false};
    std::atomic<int> validations{0};

protected:
    QString RecordingLabel() override { return FileSaver::RecordingLabel(mTrialId, mProps); }
    QStringList CurFileNames() override
    {
        std::lock_guard<std::mutex> lock(mCallsMutex);
        return mDataFiles.isEmpty() ? QStringList() : QStringList{QFileInfo(mDataFiles.last()).fileName()};
    }
    void ClearState() override { Log(QStringLiteral("clear"), 0); }
    bool ValidateSettings() override
    {
        ++validations;
        return valid;
    }
    bool Initialize() override
    {
        Log(QStringLiteral("init"), 0);
        return initOk;
    }
    int StartFiles(quint32* t, bool*) override
    {
        Log(QStringLiteral("start"), *t);
        *t += quint32(moveStart.load());
        const QString path = QStringLiteral("%1-%2.dat").arg(RecordingLabelPath(mTrialId, mProps)).arg(mSegCnt);
        mFile.reset(new QFile(path));
        if (!mFile->open(QIODevice::WriteOnly))
            return -1;
        {
            std::lock_guard<std::mutex> lock(mCallsMutex);
            mDataFiles << path;
        }
        MarkWritten(*t);
        return 0;
    }
    int HandleStreamData(bool paused) override
    {
        if (paused || !mFile || held)
            return 0;
        const quint32 now = mCache->ProcClock(1);
        const int n = bytesPerPass.load();
        if (n > 0) {
            const QByteArray chunk(n, 'r');
            const qint64 w = mFile->write(chunk);
            if (w > 0)
                mWritten += quint64(w);
            if (w != n || !mFile->flush())
                return -1;
        }
        MarkWritten(now);
        return n;
    }
    int HandlePauseRequest(quint32* t, bool* ok) override
    {
        Log(QStringLiteral("pause"), *t);
        *ok = true;
        return 0;
    }
    int HandleUnpauseRequest(quint32* t, bool* ok) override
    {
        Log(QStringLiteral("unpause"), *t);
        MarkWritten(*t);
        *ok = true;
        return 0;
    }
    int HandleConfigChange() override { return 0; }
    int FlushFiles() override { return 0; }
    int CloseFiles(quint32* t, bool* ok) override
    {
        Log(QStringLiteral("close"), *t);
        if (mFile)
            mFile->close();
        mFile.reset();
        *ok = closeOk;
        return 0;
    }

private:
    void Log(const QString& op, quint32 t)
    {
        std::lock_guard<std::mutex> lock(mCallsMutex);
        mCalls << Call{op, t, mSegCnt};
    }
    void MarkWritten(quint32 t)
    {
        mLatestDataTime = t;
        if (mReader)
            mReaderTimes[mReader] = t;
    }

    VexaReader* mReader;
    mutable std::mutex mCallsMutex;
    QList<Call> mCalls;
    QStringList mDataFiles;
    std::unique_ptr<QFile> mFile;
    std::atomic<quint64> mWritten{0};
};
