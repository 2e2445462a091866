// A file-save cache for tests that keeps its savers locally, with a catalog
// of its own on the heap so that the direct requests find them, and its
// periodic-pass steps open to the test; and a stand-in for the recording
// thread's side of the status machine.
#pragma once

#include "CorvaneFileSaveCache.h"
#include "CorvaneFileSaveServer.h"
#include "FileSaverCatalog.h"
#include "VexaGlobals.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

class LocalSaveCache : public CorvaneFileSaveCache
{
public:
    explicit LocalSaveCache(VexaCache* cache, QSettings* settings = nullptr) : CorvaneFileSaveCache(cache, settings)
    {
        mCtlg = &ctlg;
        std::memset(&ctlg, 0, sizeof(ctlg));
    }
    ~LocalSaveCache() override { mCtlg = nullptr; }
    bool RegisterFileSaver(FileSaver* saver) override
    {
        StoreSaverLocally(saver);
        return CorvaneFileSaveServer::AddSaverToCatalog(&ctlg, 1, quint8(gAppID), saver->TrialID(), saver->UUID(),
                                                        saver->Label(), saver->MemBlockName());
    }
    void Update() override { UpdateCache(); }
    using CorvaneFileSaveCache::MonitorRecordings;
    using CorvaneFileSaveCache::MonitorSaverSync;
    using CorvaneFileSaveCache::UpdatePubSigs;
    int PubSigCount() const { return mPubSigProps.size(); }
    FileSaverCatalog ctlg;
};

// The recording thread's side of the status machine, on a thread of its own,
// under the block's write mutex as the recording thread works.
class StatusResponder
{
public:
    // failStart: answers a start request as a thread whose files could not
    // be opened does, by going back to stopped.
    explicit StatusResponder(FileSaver* saver, bool failStart = false)
        : mSaver(saver), mFailStart(failStart), mThread([this] { Run(); })
    {
    }
    ~StatusResponder()
    {
        mRun = false;
        mThread.join();
    }

private:
    void Run()
    {
        for (int i = 0; i < 20000 && mRun; ++i) {
            {
                std::lock_guard<std::mutex> lock(*mSaver->BlockWriteMutex());
                VexaRecordTrialDesc* d = mSaver->TrialDesc();
                const quint32 s = d->status;
                const quint32 next = s == 5 && mFailStart ? 1 : s == 5 || s == 7 ? 2 : s == 6 ? 3 : s == 4 ? 1 : 0;
                if (next) {
                    if (s == 5)
                        d->startTime = 6000;
                    d->status = next;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    FileSaver* mSaver;
    const bool mFailStart;
    std::atomic<bool> mRun{true};
    std::thread mThread;
};
