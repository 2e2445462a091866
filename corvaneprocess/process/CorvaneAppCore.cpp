/*
 * Runs the application side of a suite process: it reads the start-up arguments, opens the
 * settings, sends heartbeats, answers configuration requests and turns process signals into work
 * for the GUI thread. The constructor parses the arguments, and Init then installs the signal
 * handlers and opens the settings file. SIGINT and SIGTERM travel as single bytes through a pipe
 * from the handler to a socket notifier, whose slot informs the core and then the window. The pipe
 * ends are file-wide atomics because a plain C handler has no object to work on. Update has to be
 * called repeatedly, since it paces both the heartbeat and the traffic pass.
 */
#include "CorvaneAppCore.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "AbstractCorvaneWindowApp.h"
#include "CorvaneAppMessages.h"
#include "CorvaneFileSaveCache.h"
#include "VexaClient.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaSignalSafe.h"

CorvaneAppCore* gAppCore = nullptr;
AbstractCorvaneWindowApp* gAppGUI = nullptr;

const QString CorvaneAppCore::KEY_LastSettingsFile = QStringLiteral("SettingsKey_LastUsedSettingsFile");
const QString CorvaneAppCore::KEY_RestoreSettings = QStringLiteral("KEY_RestoreSettings");
// Installing and removing both loop over this list, so a signal added here is also put back to its
// default; the array size must be changed with it.
const int CorvaneAppCore::HandledSignals[6] = {SIGFPE, SIGILL, SIGINT, SIGTERM, SIGABRT, SIGSEGV};

namespace {

// The pipe from the signal handler to the GUI thread; -1 while none.
std::atomic<int> gSignalPipeRead{-1};
std::atomic<int> gSignalPipeWrite{-1};
// An atomic built on a lock could deadlock if the signal interrupted the very thread holding that
// lock.
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

// Part of the path of the per-user settings files, so a changed value would make existing settings
// unreachable.
const QString kOrganisation = QStringLiteral("Velmar");

QString NoBlanks(QString text)
{
    return text.remove(QLatin1Char(' '));
}

// The rest of the first argument that contains the key, every occurrence of
// the key removed; null when no argument contains it.
QString ArgRest(const QStringList& args, const QString& key)
{
    for (const QString& arg : args)
        if (arg.contains(key))
            return QString(arg).remove(key);
    return QString();
}

// Gives 0 both for a missing argument and for one that is not a number; only the second is logged.
qint64 TimeArg(const QStringList& args, const QString& key)
{
    const QString rest = ArgRest(args, key);
    if (rest.isNull())
        return 0;
    bool ok = false;
    const qint64 t = rest.toLongLong(&ok);
    if (!ok) {
        // Before the globals are set: under application id 0.
        VexaLogger::Log(0, VexaLogger::LOG_ERROR, QStringLiteral("Failed to convert string[%1] to qint64").arg(rest),
                        QStringLiteral("qint64 CorvaneAppCore::TimeFromArgs(QStringList)"), false);
        return 0;
    }
    return t;
}

qint64 ProgramTime()
{
    return QDateTime::currentMSecsSinceEpoch() - gStartUTC;
}

} // namespace

void POSIX_SigHandlerFunc(int sig)
{
    // The write below may change errno, and the interrupted code may be just about to read it.
    const int savedErrno = errno;
    if (sig == SIGINT || sig == SIGTERM) {
        // Everything else happens on the GUI thread.
        const int fd = gSignalPipeWrite.load();
        if (fd >= 0) {
            const unsigned char c = static_cast<unsigned char>(sig);
            [[maybe_unused]] const ssize_t n = ::write(fd, &c, 1);
        }
        errno = savedErrno;
        return;
    }
    // A fault: note it with async-signal-safe calls only, then end the way
    // the signal would have ended the process without us.
    VexaSignalSafe::Line note;
    note.Text("signal handler called - sigID[").Dec(sig).Text("]").WriteTo(STDERR_FILENO);
    // The default action must be back in place before the raise, or the signal would come straight
    // back here.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

CorvaneAppCore::CorvaneAppCore(VexaClient* client, QString appName, QString appFilePath, QStringList args,
                               quint64 pid, QSettings* settings, QWidget* parent)
    : AbstractCorvaneProcess(client, settings, parent),
      mClient(client),
      mArgs(args),
      mAppFilePath(appFilePath),
      mPid(pid),
      mAppName(appName)
{
    mCorvaneStartUTC = CorvaneTimeFromArgs(args);
    mAppStartUTC = AppTimeFromArgs(args);
    mRestoreSettings = true;
    mSettingsFilePath = SettingsFilePathFromArgs(args);
    // Must exist before Init, because SettingsInstance looks up the last used file in it. For an
    // application named "My App" the file is "MyApp_MetaSettings".
    mMetaSettings = new QSettings(QSettings::IniFormat, QSettings::UserScope, kOrganisation,
                                  QStringLiteral("%1_MetaSettings").arg(NoBlanks(appName)), parent);
    mAppSettings = nullptr;
    mLastTrafficPass = 0;
    mLastHeartbeat = 0;
    mHeartbeatCnt = 0;
    mIgnoreServerTimeout = false;
    InitBase();
    Init(settings);
    GenProps();
}

CorvaneAppCore::~CorvaneAppCore()
{
    // Comes first so that no signal is delivered to the core while its members are being torn
    // down.
    RemoveSignalHandlers();
    // Destroying a QSettings writes its pending changes, and it also detaches the object from a
    // QObject parent, so it is not deleted twice.
    delete mAppSettings;
    mAppSettings = nullptr;
    delete mMetaSettings;
    mMetaSettings = nullptr;
}

void CorvaneAppCore::Init(QSettings* settings)
{
    gAppCore = this;
    gAppGUI = nullptr;
    InstallSignalHandlers();
    mAppSettings = SettingsInstance(mSettingsFilePath);
    // The argument may have been missing or named no existing file; from here on the member holds
    // the path really opened.
    mSettingsFilePath = mAppSettings->fileName();
    // The window hands in no settings; the restore flag then comes from the
    // application settings, so that the user's choice holds at the next start.
    LoadSettings(settings ? settings : mAppSettings);
}

void CorvaneAppCore::InstallSignalHandlers()
{
    // The pipe and its notifier are set up before the handlers, so that a signal arriving right
    // after installation already has somewhere to go.
    if (gSignalPipeWrite.load() < 0) {
        int fds[2];
        // Non-blocking keeps the handler from hanging on a full pipe, and close-on-exec keeps both
        // ends out of started programs.
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            gSignalPipeRead.store(fds[0]);
            gSignalPipeWrite.store(fds[1]);
        } else {
            VexaCache::RLog(VexaLogger::LOG_ERROR,
                            QStringLiteral("Could not make the signal pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno))),
                            QString::fromLatin1(Q_FUNC_INFO));
        }
    }
    if (gSignalPipeRead.load() >= 0) {
        mSignalNotifier = new QSocketNotifier(gSignalPipeRead.load(), QSocketNotifier::Read, this);
        connect(mSignalNotifier, &QSocketNotifier::activated, this, &CorvaneAppCore::OnSignalPipe);
    }
    for (int sig : HandledSignals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = POSIX_SigHandlerFunc;
        sigemptyset(&action.sa_mask);
        // A fault re-raised from the handler must reach the default action
        // at once, whatever the handler was left as.
        action.sa_flags = (sig == SIGINT || sig == SIGTERM) ? SA_RESTART : (SA_RESETHAND | SA_NODEFER);
        sigaction(sig, &action, nullptr);
    }
}

// Undoes the installation in a fixed order: default actions first, so the handler is no longer
// entered, then the notifier, which must not outlive its descriptor, then the pipe ends. Swapping
// in -1 lets a later installation make a new pipe.
void CorvaneAppCore::RemoveSignalHandlers()
{
    for (int sig : HandledSignals)
        std::signal(sig, SIG_DFL);
    delete mSignalNotifier;
    mSignalNotifier = nullptr;
    const int w = gSignalPipeWrite.exchange(-1);
    const int r = gSignalPipeRead.exchange(-1);
    if (w >= 0)
        ::close(w);
    if (r >= 0)
        ::close(r);
}

void CorvaneAppCore::OnSignalPipe()
{
    const int fd = gSignalPipeRead.load();
    if (fd < 0)
        return;
    unsigned char sigs[16];
    const ssize_t n = ::read(fd, sigs, sizeof sigs);
    // A failed read gives -1 and the loop does not run. More than 16 waiting bytes are no loss, as
    // the notifier fires again while data remains.
    for (ssize_t i = 0; i < n; ++i) {
        HandleSigFromOS(sigs[i]);
        if (gAppGUI)
            gAppGUI->HandleSigFromOS(sigs[i]);
    }
}

// Tries the given path, then the last used file, then the per-user default for the application
// name. The "not found" text from SettingsFilePathFromArgs fails the existence test like any wrong
// path. The caller deletes the result.
QSettings* CorvaneAppCore::SettingsInstance(QString path)
{
    QSettings* settings = nullptr;
    if (!path.isEmpty() && QFile::exists(path)) {
        settings = new QSettings(path, QSettings::IniFormat);
    } else {
        const QString last = mMetaSettings->value(KEY_LastSettingsFile).toString();
        if (mMetaSettings->contains(KEY_LastSettingsFile) && !last.isEmpty() && QFile::exists(last))
            settings = new QSettings(last, QSettings::IniFormat);
        else
            settings = new QSettings(QSettings::IniFormat, QSettings::UserScope, kOrganisation, NoBlanks(mAppName),
                                     this);
    }
    // Remembered in all three cases, so a later start without a path argument reopens the same
    // file if it still exists.
    mMetaSettings->setValue(KEY_LastSettingsFile, settings->fileName());
    return settings;
}

// ---------------------------------------------------------------------------
// Start-up arguments

quint16 CorvaneAppCore::AppIdFromArgs(QStringList args)
{
    return ArgRest(args, QStringLiteral("APP_ID=")).toUShort();
}

quint8 CorvaneAppCore::CorvaneIdFromArgs(QStringList args)
{
    const uint id = ArgRest(args, QStringLiteral("CORVANE_ID=")).toUInt();
    // Checked before narrowing: 300 becomes 0, where a bare cast would turn it into 44, another
    // valid id.
    return id <= 255 ? quint8(id) : 0;
}

QString CorvaneAppCore::ShmemPrefixFromArgs(QStringList args)
{
    const QString rest = ArgRest(args, QStringLiteral("SHMEM_PREFIX="));
    return rest.isNull() ? QStringLiteral("SHMEM_PREFIX_ARG_NOT_FOUND") : rest;
}

qint64 CorvaneAppCore::CorvaneTimeFromArgs(QStringList args)
{
    return TimeArg(args, QStringLiteral("CORVANE_START_TIME="));
}

qint64 CorvaneAppCore::AppTimeFromArgs(QStringList args)
{
    return TimeArg(args, QStringLiteral("APP_START_TIME="));
}

QString CorvaneAppCore::SettingsFilePathFromArgs(QStringList args)
{
    const QString rest = ArgRest(args, QStringLiteral("SETTINGS_FILE="));
    return rest.isNull() ? QStringLiteral("APP_SETTINGS_FILE_PATH_ARG_NOT_FOUND") : rest;
}

// Unlike ArgRest, this trims the rest and passes over an argument with nothing behind the key, so
// a later one can still supply the value.
QString CorvaneAppCore::AppArg(QStringList args, QString key)
{
    for (const QString& arg : qAsConst(args)) {
        if (!arg.contains(key))
            continue;
        const QString rest = QString(arg).remove(key).trimmed();
        if (!rest.isEmpty())
            return rest;
    }
    return QStringLiteral("ARG_NOT_FOUND");
}

// ---------------------------------------------------------------------------
// Periodic work and messages

bool CorvaneAppCore::Update(bool)
{
    // One time stamp serves both checks, so the duration of a traffic pass counts towards the next
    // interval.
    const qint64 t = ProgramTime();
    if (t - mLastHeartbeat > HeartbeatIntervalMsec) {
        PublishHeartbeat();
        // Set even when sending failed; the next try waits a full interval.
        mLastHeartbeat = t;
    }
    if (t - mLastTrafficPass > TrafficIntervalMsec) {
        MonitorVexaTraffic();
        mLastTrafficPass = t;
    }
    return true;
}

bool CorvaneAppCore::PublishHeartbeat()
{
    // Aligned because the bytes are handed on as a packet structure. The time in it is cut to 32
    // bits and starts again from zero after about 49.7 days.
    alignas(4) quint8 buf[CorvaneAppMessages::HeartbeatBytes];
    CorvaneAppMessages::Heartbeat(buf, mClient->OperatorID(), mClient->AppID(), quint32(mClient->ElapsedMsec()));
    if (!VexaCache::SendConfigAck(reinterpret_cast<const VexaConfigPacket*>(buf))) {
        VexaCache::RLog(VexaLogger::LOG_ERROR, QStringLiteral("Falied to send app heartbeat packet."),
                        QString::fromLatin1(Q_FUNC_INFO));
        return false;
    }
    ++mHeartbeatCnt;
    return true;
}

void CorvaneAppCore::PublishClosing(int status, QString text)
{
    alignas(4) quint8 buf[CorvaneAppMessages::ClosingBytes];
    CorvaneAppMessages::ClosingMsg(buf, mClient->OperatorID(), mClient->AppID(), quint32(mClient->ElapsedMsec()),
                                status, text);
    if (!VexaCache::SendConfigAck(reinterpret_cast<const VexaConfigPacket*>(buf)))
        VexaCache::RLog(VexaLogger::LOG_ERROR, QStringLiteral("Failed to send application exit notice!"),
                        QString::fromLatin1(Q_FUNC_INFO));
}

void CorvaneAppCore::PublishTimedEvent(QString a, QString b)
{
    const qint64 msec = QDateTime::currentMSecsSinceEpoch() - mAppStartUTC;
    // The arguments are swapped on purpose of the format: a = "done", b = "Load" at 1500 gives
    // "[1500] msec: Load - done". Passing both in one call keeps a percent marker inside b from
    // being replaced by a.
    PublishMsg(QStringLiteral("[%1] msec: %2 - %3").arg(msec).arg(b, a));
}

// Returns true only for a request addressed to this application whose property is not in the
// table; null, foreign and answered requests give false. The processor may be the no-entity value,
// but the module must match exactly.
bool CorvaneAppCore::HandleConfigReq(VexaConfigPacket* pkt)
{
    if (!pkt)
        return false;
    const quint8 op = mClient->OperatorID();
    if (pkt->target.processor != op && pkt->target.processor != kVexaNoEntity)
        return false;
    if (pkt->target.module != mClient->AppID())
        return false;
    // Comes before the table lookup, so the cache also sees requests for properties the table does
    // not hold.
    if (mFileSaveCache && mFileSaveCache->IsRelevantCfg(pkt))
        mFileSaveCache->HandleCfg(pkt);
    VexaConfigPacket* own = mProps.value(pkt->target.propId);
    if (!own)
        return true;
    // The request's value is not applied: the answer is what the table holds.
    VexaCache::SendConfigAck(own);
    return false;
}

// Init calls this during construction, when an override in a derived class would not yet be
// reached.
bool CorvaneAppCore::LoadSettings(QSettings* settings)
{
    if (!settings)
        return false;
    mRestoreSettings = settings->value(KEY_RestoreSettings, true).toBool();
    return true;
}

bool CorvaneAppCore::SaveSettings(QSettings* settings)
{
    if (!settings)
        return false;
    // The base result is returned, but the restore flag is written even when the base failed.
    const bool ok = AbstractCorvaneProcess::SaveSettings(settings);
    settings->setValue(KEY_RestoreSettings, mRestoreSettings);
    return ok;
}

// Runs from the notifier's slot and not inside the signal handler, which is why it may build
// strings and log.
void CorvaneAppCore::HandleSigFromOS(int sig)
{
    VexaCache::RLog(VexaLogger::LOG_INFO, QStringLiteral("signal handler called - sigID[%1]").arg(sig),
                    QStringLiteral("static void CorvaneAppCore::HandleSigFromOS(int)"));
}
