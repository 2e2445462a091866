// A saved configuration restored to the connected instruments on a thread
// of its own: the restore request's object, its loading, and the thread's
// phases (send everything, check and resend in passes, signal the end).
#include "VexaNetworkConfigHelper.h"

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaInstrumentConfigHelper.h"
#include "VexaLogger.h"
#include "VexaThreadRegistry.h"

#include <QDateTime>
#include <QFile>

#include <chrono>

VexaNetworkConfigHelper::VexaNetworkConfigHelper(VexaCache* cache, QObject* parent)
    : QThread(parent), mCache(cache)
{
    if (!cache) {
        const QString text = QStringLiteral("Cannot initialize - VexaCache * is NULL.");
        const QString where = QString::fromLatin1(Q_FUNC_INFO);
        VexaCache::RLog(VexaLogger::LOG_ERROR, text, where);
        throw CorvaneException(text, where);
    }
}

VexaNetworkConfigHelper::~VexaNetworkConfigHelper()
{
    // Destroying a running QThread aborts the program: the restore ends
    // after its current pass, without its pauses and without signals.
    Stop();
    {
        std::lock_guard<std::mutex> lock(mPauseMutex);
        mQuit = true;
    }
    mPauseWake.notify_all();
    wait();
    mActive.load(std::memory_order_acquire);
    // Helpers of a Load that was never started.
    DeleteHelpers();
}

bool VexaNetworkConfigHelper::Load(QString file, const VexaCache* cache)
{
    if (!cache || !QFile::exists(file) || mActive.load(std::memory_order_acquire))
        return false;
    QString binData = BinData(file);
    std::unique_ptr<QDomDocument> doc(DomFromFile(file, nullptr));
    if (!doc)
        return false;

    mConfigFile = file;
    mDoc = std::move(doc);
    mLoaded = false;
    DeleteHelpers();
    for (quint8 id : InstList(mDoc.get())) {
        // Without its processor, or its module 0, nothing of an instrument
        // can be compared or sent.
        if (!mCache->EntityExists(id) || !mCache->ModuleDescSHMEM(id, 0)) {
            const QString text =
                QStringLiteral("Instrument [%1] is not connected: its configuration is not restored").arg(id);
            VexaCache::RLog(VexaLogger::LOG_WARNING, text, Q_FUNC_INFO);
            mWarnings.append(text);
            continue;
        }
        auto* helper = new VexaInstrumentConfigHelper(mCache, InstNode(mDoc.get(), id), binData, id, nullptr, nullptr);
        mWarnings.append(helper->mWarnings);
        delete mInstHelpers.value(id);  // an earlier element with the same id
        mInstHelpers.insert(id, helper);
    }
    mLoaded = true;
    return true;
}

bool VexaNetworkConfigHelper::Start()
{
    if (mActive.load(std::memory_order_acquire) || !mLoaded)
        return false;
    // The previous run is past its last statement; let its thread end.
    wait();
    mLoaded = false;
    mRunning.store(true, std::memory_order_relaxed);
    mActive.store(true, std::memory_order_relaxed);
    // Handed over before the thread starts, which orders every write here
    // before the thread's first read.
    for (VexaInstrumentConfigHelper* helper : qAsConst(mInstHelpers)) {
        helper->SetPause([this](int msec) { Pause(msec); });
        helper->moveToThread(this);
    }
    start(QThread::HighPriority);
    return true;
}

void VexaNetworkConfigHelper::Stop()
{
    mRunning.store(false, std::memory_order_release);
}

void VexaNetworkConfigHelper::run()
{
    VexaThreadRegistry::RegisterThread(
        this, QString::fromLatin1(ThreadDescription).arg(QDateTime::currentMSecsSinceEpoch()));
    if (mRunning.load(std::memory_order_acquire)) {
        StartInstruments();
        Pause(FirstPassDelayMsec);
        while (Pass() && mRunning.load(std::memory_order_acquire)) {
        }
    }
    const bool restored = AllRestored();
    if (!Quitting())
        emit ConfigRequestHandled(restored);
    Pause(EndingGraceMsec);
    if (!Quitting())
        emit ConfigRequestEnding();
    DeleteHelpers();
    VexaThreadRegistry::RemoveThread(this);
    mActive.store(false, std::memory_order_release);
}

void VexaNetworkConfigHelper::StartInstruments()
{
    VexaCache::RLog(VexaLogger::LOG_DEBUG, QStringLiteral("Starting instrument config loaders..."), Q_FUNC_INFO);
    for (VexaInstrumentConfigHelper* helper : qAsConst(mInstHelpers))
        helper->Start();
}

bool VexaNetworkConfigHelper::Pass()
{
    bool busy = false;
    for (VexaInstrumentConfigHelper* helper : qAsConst(mInstHelpers)) {
        helper->Update();
        Pause(InstrumentPauseMsec);
        busy = helper->Status() == 1 || busy;
    }
    return busy;
}

bool VexaNetworkConfigHelper::AllRestored() const
{
    for (const VexaInstrumentConfigHelper* helper : mInstHelpers) {
        if (!helper->Restored())
            return false;
    }
    return true;
}

void VexaNetworkConfigHelper::DeleteHelpers()
{
    if (mInstHelpers.isEmpty())
        return;
    VexaCache::RLog(VexaLogger::LOG_DEBUG, QStringLiteral("Deleting instrument config loaders..."), Q_FUNC_INFO);
    qDeleteAll(mInstHelpers);
    mInstHelpers.clear();
}

void VexaNetworkConfigHelper::Pause(int msec)
{
    std::unique_lock<std::mutex> lock(mPauseMutex);
    mPauseWake.wait_for(lock, std::chrono::milliseconds(msec), [this] { return mQuit; });
}

bool VexaNetworkConfigHelper::Quitting()
{
    std::lock_guard<std::mutex> lock(mPauseMutex);
    return mQuit;
}
