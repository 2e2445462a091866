#include "VexaConfigDir.h"

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaNetworkConfigHelper.h"
#include "VexaThreadRegistry.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

using H = VexaNetworkConfigHelper;

bool IsCompatible(int code)
{
    return code == H::CompareIdentical || code == H::CompareCompatible || code == H::ComparePartNumberCompatible
        || code == H::CompareFirmwareCompatible;
}

// Whether the file can be opened for reading and writing, without ever
// creating it: a file deleted since the listing stays deleted.
bool OpensForReadWrite(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return false;
    file.close();
    return true;
}

} // namespace

VexaConfigDir::VexaConfigDir(VexaCache* cache, QObject* parent, QMap<QString, QVariant> settings)
    : CorvaneObject(cache, parent, settings), mThread(nullptr), mPassTimer(nullptr)
{
    if (parent) {
        // An object with a parent cannot move to its own thread.
        const QString where =
            QStringLiteral("VexaConfigDir::VexaConfigDir(VexaCache *, QObject *, QMap<QString, QVariant>)");
        const QString text = QStringLiteral("VexaConfigDir must be made without a parent");
        VexaCache::RLog(VexaLogger::LOG_ERROR, text, where);
        throw CorvaneException(text, where);
    }
    mThread = new QThread;
    mPassTimer = new QTimer(this);
    mPassTimer->setSingleShot(true);
    mPassTimer->setInterval(PassIntervalMsec);
    connect(mPassTimer, &QTimer::timeout, this, &VexaConfigDir::Update);
    moveToThread(mThread);
    connect(mThread, &QThread::started, this, &VexaConfigDir::Update);
    // Emitted on the checking thread as it ends: a pending pause must not
    // outlive the thread (a timer can only be stopped on its own thread),
    // and the end is published for whoever restarts or deletes the watcher.
    connect(
        mThread, &QThread::finished, mPassTimer,
        [this] {
            mPassTimer->stop();
            mFinished.store(true, std::memory_order_release);
        },
        Qt::DirectConnection);
    Start();
}

VexaConfigDir::~VexaConfigDir()
{
    Stop();
    SeeEnd();
    VexaThreadRegistry::RemoveThread(mThread);
    delete mThread;
}

void VexaConfigDir::Start()
{
    if (mThread->isRunning())
        return;
    SeeEnd();
    mFinished.store(false, std::memory_order_relaxed);
    mThread->start(QThread::LowPriority);
    VexaThreadRegistry::RegisterThread(mThread, QString::fromLatin1(ThreadDescription));
}

void VexaConfigDir::Stop()
{
    if (!mThread->isRunning())
        return;
    // The pass under way sees the flag after its current file; the event
    // loop then ends instead of waiting for the next pass.
    mRun.store(false, std::memory_order_release);
    mThread->quit();
    if (!WaitTH(mThread, false, StopWaitMsec)) {
        // Never terminated: that could kill it holding the mutex or halfway
        // through rewriting a file. One file's validation is bounded.
        VexaCache::RLog(VexaLogger::LOG_WARNING,
                        QStringLiteral("The config file checking thread is still reading a file; waiting for it"),
                        QStringLiteral("void VexaConfigDir::Stop()"));
        mThread->wait();
    }
    SeeEnd();
    VexaThreadRegistry::RemoveThread(mThread);
}

void VexaConfigDir::SeeEnd() const
{
    // Pairs with the release store of the thread's end: what a finished run
    // wrote is seen before the watcher restarts or is destroyed.
    mFinished.load(std::memory_order_acquire);
}

bool VexaConfigDir::IsRunning() const
{
    return mThread->isRunning();
}

void VexaConfigDir::SetDirPath(QString path)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mRequestedPath = path;
    ++mChangeCount;
}

QStringList VexaConfigDir::ValidConfigs() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mValid.keys();
}

QStringList VexaConfigDir::CompatibleConfigs() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mCompatible.keys();
}

QStringList VexaConfigDir::KnumCompatibleConfigs() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mKnumCompatible.keys();
}

QMap<QString, QString> VexaConfigDir::UnreadableConfigs() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mUnreadable;
}

void VexaConfigDir::Update()
{
    if (!mRun.load(std::memory_order_acquire)) {
        Finish();
        return;
    }
    // Until a processor is known nothing happens, not even a reset.
    if (mCache->ProcCount() == 0) {
        Rearm();
        return;
    }
    bool resetDue = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        resetDue = mSeenChangeCount < mChangeCount;
    }
    if (resetDue)
        Reset();
    if (mActivePath.isEmpty()) {
        Rearm();
        return;
    }

    const QStringList listed =
        QDir(mActivePath)
            .entryList({QStringLiteral("*.wfg")}, QDir::Files | QDir::NoDotAndDotDot | QDir::CaseSensitive,
                       QDir::Unsorted);
    // The description of the connected instruments, built once a pass when
    // some file needs comparing.
    QDomDocument* current = nullptr;
    for (const QString& name : listed) {
        if (!mRun.load(std::memory_order_acquire))
            break;
        const QString path = mActivePath + QDir::separator() + name;
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        // A file that cannot be opened so (read-only, no permission) keeps
        // its entries and is tried again next pass.
        if (!OpensForReadWrite(path))
            continue;
        CheckFile(name, info.lastModified(), current);
    }
    delete current;
    if (!mRun.load(std::memory_order_acquire)) {
        Finish();
        return;
    }
    Prune(listed);
    Rearm();
}

void VexaConfigDir::Reset()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mValid.clear();
        mCompatible.clear();
        mKnumCompatible.clear();
        mUnreadable.clear();
        mInvalid.clear();
        mActivePath = mRequestedPath;
        mSeenChangeCount = mChangeCount;
        emit ConfigsChanged();
    }
}

void VexaConfigDir::CheckFile(const QString& name, const QDateTime& modified, QDomDocument*& current)
{
    // Only new files and files whose time changed are read.
    const auto valid = mValid.constFind(name);
    if (valid != mValid.cend() && *valid == modified)
        return;
    const auto invalid = mInvalid.constFind(name);
    if (invalid != mInvalid.cend() && *invalid == modified)
        return;

    const QString path = mActivePath + QDir::separator() + name;
    QStringList messages;
    QString reason;
    std::unique_ptr<QDomDocument> doc(H::DomFromFile(path, &messages, &reason));
    if (doc && messages.isEmpty()) {
        if (!current)
            current = H::DomFromCurrent(mCache, nullptr);
        // Processors still being discovered: this file is checked again
        // next pass.
        if (!current)
            return;
        const int code = H::Compare(doc.get(), current, nullptr, nullptr);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mValid.insert(name, modified);
            if (IsCompatible(code))
                mCompatible.insert(name, modified);
            else
                mCompatible.remove(name);
            if (code == H::ComparePartNumberCompatible)
                mKnumCompatible.insert(name, modified);
            else
                mKnumCompatible.remove(name);
            mUnreadable.remove(name);
            emit ConfigsChanged();
        }
        mInvalid.remove(name);
        return;
    }

    std::lock_guard<std::mutex> lock(mMutex);
    if (!messages.isEmpty())
        emit ValidationErrs(messages);
    mInvalid.insert(name, modified);
    // Listed by the owner's refresh; the notice is for the three sets.
    mUnreadable.insert(name, reason);
    if (mValid.contains(name)) {
        mValid.remove(name);
        mCompatible.remove(name);
        mKnumCompatible.remove(name);
        emit ConfigsChanged();
    }
}

void VexaConfigDir::Prune(const QStringList& listed)
{
    const QSet<QString> present(listed.cbegin(), listed.cend());
    std::lock_guard<std::mutex> lock(mMutex);
    for (FileSet* set : {&mValid, &mCompatible, &mKnumCompatible}) {
        for (auto it = set->begin(); it != set->end();) {
            if (present.contains(it.key()))
                ++it;
            else
                it = set->erase(it);
        }
    }
    for (auto it = mUnreadable.begin(); it != mUnreadable.end();) {
        if (present.contains(it.key()))
            ++it;
        else
            it = mUnreadable.erase(it);
    }
}

void VexaConfigDir::Rearm()
{
    if (mRun.load(std::memory_order_acquire))
        mPassTimer->start();
    else
        Finish();
}

void VexaConfigDir::Finish()
{
    mPassTimer->stop();
    mThread->exit(0);
}
