// Watches one folder of instrument configuration files (.wfg) and keeps
// three sets of file names current for any thread to query: the files that
// pass validation, the valid files compatible with the connected
// instruments (comparison codes 0, 1, 2 and 7), and the valid files whose
// front ends differ only in serial numbers of the same part number (code 2);
// and the files that cannot be read as a configuration, with the reason.
//
// The watcher lives on a checking thread of its own (low priority, its own
// event loop), which makes one pass a second: files that are new or whose
// modification time changed are read and validated (reading may rewrite a
// file to drop a stale checksum line), the valid ones compared with the
// connected instruments, and names that left the folder pruned. A pass does
// nothing while the cache knows no processor.
//
// Threads: the owner's thread (the GUI thread) calls SetDirPath, the three
// queries and Stop; the checking thread runs every pass and is the only
// writer of the sets. The mutex guards the requested path, its change
// counter and the three sets; everything else belongs to the checking
// thread. ConfigsChanged and ValidationErrs are emitted on the checking
// thread: connect them queued (the default for a receiver on another
// thread). Both are emitted with the mutex held, so whoever sees the new
// sets finds the signal already posted, and a receiver whose slot queries
// the sets sees the change that the signal announced; a receiver connected
// directly would deadlock on its first query.
//
// Ownership: made without a parent (it moves itself to its thread); the
// owner deletes it from its own thread, which stops the checking thread
// first.
#pragma once

#include "CorvaneObject.h"

#include <QDateTime>
#include <QMap>
#include <QStringList>

#include <atomic>
#include <mutex>

class QDomDocument;
class QThread;
class QTimer;

class VexaConfigDir : public CorvaneObject
{
    Q_OBJECT
public:
    static constexpr const char ThreadDescription[] = "VexaConfigDir - config file checking thread";
    // From the end of one pass to the start of the next.
    static constexpr int PassIntervalMsec = 1000;
    // How long Stop waits before it says the thread is slow to end.
    static constexpr int StopWaitMsec = 3000;

    // Starts the checking thread; throws like CorvaneObject for a null cache.
    VexaConfigDir(VexaCache* cache, QObject* parent = nullptr,
                  QMap<QString, QVariant> settings = QMap<QString, QVariant>());
    ~VexaConfigDir() override;

    // Starts the checking thread at low priority and registers it.
    void Start();
    // Ends the passes and waits for the checking thread: the pass under way
    // stops after the file it is reading. No effect when the thread is not
    // running. A later Start does not bring the passes back.
    void Stop();
    bool IsRunning() const;

    // The folder to watch. Every call, also with the path in use, makes the
    // next pass empty the sets and check every file anew.
    void SetDirPath(QString path);

    // Bare file names, ascending.
    QStringList ValidConfigs() const;
    QStringList CompatibleConfigs() const;
    QStringList KnumCompatibleConfigs() const;
    // Bare file name -> why it is no configuration (cut, not well formed,
    // not valid), in one line. Its changes send no ConfigsChanged: the
    // owner's periodic refresh reads it.
    QMap<QString, QString> UnreadableConfigs() const;

signals:
    void ConfigsChanged();
    void ValidationErrs(QStringList errs);

protected slots:
    // One pass; runs on the checking thread.
    virtual void Update();

private:
    using FileSet = QMap<QString, QDateTime>;

    void Reset();
    void CheckFile(const QString& name, const QDateTime& modified, QDomDocument*& current);
    void Prune(const QStringList& listed);
    void Rearm();
    // Ends the checking thread's event loop; runs on that thread.
    void Finish();
    // After the checking thread has ended: its writes are seen.
    void SeeEnd() const;

    // Guarded by mMutex, a standard mutex so that the thread sanitizer sees
    // every hand-over.
    QString mRequestedPath;
    qint32 mChangeCount = 0;
    FileSet mValid;
    FileSet mCompatible;
    FileSet mKnumCompatible;
    QMap<QString, QString> mUnreadable;
    mutable std::mutex mMutex;

    // The checking thread's own.
    QString mActivePath;
    qint32 mSeenChangeCount = -1;
    FileSet mInvalid;

    std::atomic<bool> mRun{true};
    // Set with release order by the checking thread as it ends, read with
    // acquire order before the watcher is destroyed: QThread's own
    // hand-over happens inside Qt, where the thread sanitizer cannot see it.
    std::atomic<bool> mFinished{false};
    QThread* mThread;
    QTimer* mPassTimer;  // child: lives on the checking thread
};
