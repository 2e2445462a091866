// A file saver for tests: its block written with the defaults, in shared
// memory under its own key or on the heap, and a thread that idles until
// asked to stop (or, with ignoreStop, until released).
#pragma once

#include "FileSaver.h"
#include "VexaCache.h"

#include <QSharedMemory>

#include <atomic>
#include <stdexcept>

class TestFileSaver : public FileSaver
{
public:
    TestFileSaver(VexaCache* cache, quint16 trialId, QString uuid = QString(),
                  QString label = QStringLiteral("test saver"), Corvane::MemLocation loc = Corvane::MemShared)
        : FileSaver(cache, trialId, uuid, label, loc, nullptr)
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
    }
    ~TestFileSaver() override
    {
        ignoreStop = false;
        mRun = false;
        wait(5000);
    }

    quint8* Block() const { return reinterpret_cast<quint8*>(mProps.value(mTrialId)); }

    // Keeps the thread running after its run flag is cleared.
    std::atomic<bool> ignoreStop{false};

protected:
    // No file format: the recording operations are never reached, as this
    // saver's thread only idles.
    QString RecordingLabel() override { return QString(); }
    QStringList CurFileNames() override { return QStringList(); }
    void ClearState() override {}
    bool ValidateSettings() override { return true; }
    bool Initialize() override { return true; }
    int StartFiles(quint32*, bool*) override { return 0; }
    int HandleStreamData(bool) override { return 0; }
    int HandlePauseRequest(quint32*, bool*) override { return 0; }
    int HandleUnpauseRequest(quint32*, bool*) override { return 0; }
    int HandleConfigChange() override { return 0; }
    int FlushFiles() override { return 0; }
    int CloseFiles(quint32*, bool*) override { return 0; }

    // The run flag is raised by StartThread, as for every saver.
    void run() override
    {
        emit ThreadStarted();
        while (mRun.load() || ignoreStop.load())
            msleep(2);
        emit ThreadStopped();
        mEnded.store(true, std::memory_order_release);
    }
};
