// CorvaneCore: launching, supervising and closing the application programs.
#include "CorvaneCore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include "CorvaneAppMessages.h"
#include "CorvaneAppRecord.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"
#include "VexaServer.h"
#include "VexaStimSwitch.h"

namespace {

// How long a close wait reads on for a notice sent just before the end, and
// how long for a program that ended by itself with exit code 0: it closed
// (its notice was sent before it ended) and a loaded machine hands the notice
// on late; taken for a program that ended without closing, it would be told
// to the user as such and, for the stimulation program, switch stimulation
// off behind a user who had just stopped it.
constexpr qint64 kLastNoticeMsec = 200;
constexpr qint64 kLateNoticeMsec = 3000;
// How soon an ended process whose record is still starting is looked at again.
constexpr int kStartRecheckMsec = 10;

void Log(int level, const QString& msg, const char* where)
{
    VexaCache::RLog(level, msg, QLatin1String(where));
}

// A record leaving the table: nothing it emits reaches the core any more
// (a restarted program may already hold its slot), and its supervision stops.
void Retire(CorvaneAppRecord* record)
{
    record->disconnect();
    record->StopSupervision();
}

// A program that was killed, or died, never closed its log: the collector
// would keep its file open under the slot's id and write the next program
// started in that slot into it.
void CloseLogOf(quint16 appID)
{
    VexaLogger::CloseLog(quint8(appID));
}

} // namespace

const QString CorvaneCore::StimulationAppName = QStringLiteral("Pulse Wright");

bool CorvaneCore::IsStimulationApp(const QString& appName)
{
    return appName.contains(StimulationAppName, Qt::CaseInsensitive);
}

// ---------------------------------------------------------------------------
// Launching and supervision

void CorvaneCore::HandleAppLaunchRequest(QString appName, QString appBinPath, QStringList appArgs)
{
    const char* const where = "void CorvaneCore::HandleAppLaunchRequest(QString, QString, QStringList)";
    QStringList args = appArgs;
    if (mAppsStartPaused.load())
        args << QStringLiteral("DELAYED_START");
    if (!QFile::exists(appBinPath)) {
        emit Error(8,
                   QStringLiteral("Could not launch application [%1] from binary [%2] because file does not exist")
                       .arg(appName, appBinPath),
                   false);
        return;
    }
    const int slot = mApps.LowestFree();
    if (slot < 0) {
        emit AppFailedToStart(QStringLiteral("NOTE: %1 -> Could not start application: [%2] because the maximum "
                                             "number of running Corvane Applications [%3] has already been reached!")
                                  .arg(QLatin1String(where), appName)
                                  .arg(CorvaneAppTable::Size));
        return;
    }
    if (mApps.HasBinPath(appBinPath))
        args << QStringLiteral("%1%2:%3").arg(QStringLiteral("OFFSET_TOP_LEFT="), QStringLiteral("30"),
                                             QStringLiteral("30"));
    auto* record = new CorvaneAppRecord(quint16(slot), appName, appBinPath, args, mCache->OperatorID(),
                                        mCache->Prefix());
    mApps.Put(quint16(slot), record);
    record->SetPromptBeforeDelete(mPromptBeforeDelete);
    record->SetStartUpTimeoutMsec(mAppStartUpTimeoutMsec);
    record->SetRunningTimeoutMsec(mAppRunningTimeoutMsec);
    connect(record, &CorvaneAppRecord::Message, this, &CorvaneCore::HandleAppRecordMsg);
    connect(record, &CorvaneAppRecord::AppFailedToStart, this, &CorvaneCore::HandleAppFailedToStart);
    connect(record, &CorvaneAppRecord::AppUnresponsive, this, &CorvaneCore::HandleAppUnresponsive);
    connect(record, &CorvaneAppRecord::AppRunning, this, &CorvaneCore::HandleAppRunning);
    // Queued: the end of a process the core is closing comes inside the
    // close's own wait.
    connect(record, &CorvaneAppRecord::AppEnded, this, &CorvaneCore::HandleAppEnded, Qt::QueuedConnection);
    Log(VexaLogger::LOG_INFO, QStringLiteral("Launching app[%1] id[%2]: %3").arg(appName).arg(slot).arg(record->CommandLine()),
        where);
    record->StartApp();
}

void CorvaneCore::HandleAppRunning(quint16 appID)
{
    if (CorvaneAppRecord* record = mApps.Record(appID))
        emit AppRunning(record->Name(), appID);
}

void CorvaneCore::HandleAppUnresponsive(quint16 appID)
{
    if (!mAppsTracked.load() || !Running())
        return;
    CorvaneAppRecord* record = mApps.Record(appID);
    if (!record)
        return;
    const QString name = record->Name();
    if (!record->PromptBeforeDelete()) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Deleting unrepsonsive app - name[%1] ID[%2].").arg(name).arg(appID),
            Q_FUNC_INFO);
        // The silence measured, which the time-out and the last look bound.
        const qint64 silentSec = record->SilentMsec() / 1000;
        // Stimulation goes off first: the close of a program that hangs may
        // wait the whole close wait before it kills it.
        const QString stim = StopStimulationOf(record);
        DeleteApp(appID, false);
        emit AppUnresponsive(name, appID);
        emit Warning(QStringLiteral("The application \"%1\" [AppID:%2] has not communicated with Corvane for %3 "
                                    "seconds and was closed.")
                         .arg(name)
                         .arg(appID)
                         .arg(silentSec) +
                     stim);
    } else {
        emit AppsPromptUserToDelete(name, appID);
    }
}

void CorvaneCore::HandleAppEnded(quint16 appID)
{
    CorvaneAppRecord* record = mApps.Record(appID);
    if (!record)
        return;
    // Queued: the slot may hold another program by now, still starting, or
    // the start-up thread that handed this process over is just ending.
    // Looked at again, rather than waited for on the core thread.
    if (record->isRunning()) {
        QTimer::singleShot(kStartRecheckMsec, this, [this, appID] { HandleAppEnded(appID); });
        return;
    }
    if (!record->Process() || record->ProcessRunning())
        return;
    // A program that closes sends its closed notice just before it ends.
    TakeLastNotice(record, record->EndedAbnormally() ? kLastNoticeMsec : kLateNoticeMsec);
    if (!mApps.Holds(appID, record))
        return;
    const QString name = record->Name();
    const QString how = record->EndDescription();
    record->SetCloseStatus(CorvaneAppMessages::Closed);
    Log(VexaLogger::LOG_WARNING, QStringLiteral("App[%1][%2] ended without closing: %3").arg(name).arg(appID).arg(how),
        Q_FUNC_INFO);
    const QString stim = StopStimulationOf(record);
    const bool told = record->EndedAbnormally() || !stim.isEmpty();
    CloseLogOf(appID);
    mApps.Take(appID, record);
    Retire(record);
    mPendingDeletion << record;
    emit AppsChanged();
    if (told)
        emit Warning(QStringLiteral("The application \"%1\" [AppID:%2] ended unexpectedly: %3.")
                         .arg(name)
                         .arg(appID)
                         .arg(how) +
                     stim);
}

QString CorvaneCore::StopStimulationOf(CorvaneAppRecord* record)
{
    if (!IsStimulationApp(record->Name()) || record->StimulationOffAsked())
        return QString();
    record->SetStimulationOffAsked();
    // Asked for whatever the cache shows: an enable still on its way when
    // the program went would otherwise stay on.
    const bool sent = mServer->SetGlobalStimEnable(false, 1);
    Log(sent ? VexaLogger::LOG_WARNING : VexaLogger::LOG_ERROR,
        QStringLiteral("Stimulation program app[%1] id[%2] is gone: Stim Enable off %3")
            .arg(record->Name())
            .arg(record->AppID())
            .arg(sent ? QStringLiteral("requested") : QStringLiteral("NOT requested")),
        Q_FUNC_INFO);
    return sent ? QStringLiteral("\nCorvane has switched stimulation off on processor 1 (\"Stim Enable\" off), as "
                                 "the program that controls it is no longer running.")
                : QStringLiteral("\nCorvane could not ask processor 1 to switch stimulation off: stop it at the "
                                 "instrument.");
}

bool CorvaneCore::StimulationAppHoldsSlot() const
{
    for (quint16 id : mApps.Allocated()) {
        CorvaneAppInfo info;
        if (mApps.Info(id, &info) && IsStimulationApp(info.name))
            return true;
    }
    return false;
}

bool CorvaneCore::StimEnableReadsOn() const
{
    const quint32 guid = mServer->ModuleScopedPropTargetGUID(1, 0, QStringLiteral("Stim Enable"));
    quint8 pkt[kVexaMaxPacketBytes] = {};
    return guid && mServer->PropPkt(guid, pkt) && pkt[kVexaValueOffset] != 0;
}

bool CorvaneCore::StimulationMayBeOn() const
{
    return StimulationAppHoldsSlot() || StimEnableReadsOn();
}

QString CorvaneCore::SwitchStimulationOff(int waitMs, bool* confirmed)
{
    if (confirmed)
        *confirmed = false;
    if (!StimulationMayBeOn())
        return QString();
    const quint32 guid = mServer->ModuleScopedPropTargetGUID(1, 0, QStringLiteral("Stim Enable"));
    if (!guid)
        return QString();
    VexaStimSwitch off(mServer, VexaStimSwitch::RouteOf(mServer), quint16(guid & 0xFFFFu));
    QString error;
    const bool sent = off.Send(false, 1, &error);
    const bool seen = sent && off.Wait(waitMs) == VexaStimSwitch::Outcome::Confirmed;
    if (confirmed)
        *confirmed = seen;
    const QString text =
        !sent ? QStringLiteral("Corvane could not ask processor 1 to switch stimulation off (%1): stop it at the "
                               "instrument.")
                    .arg(error)
        : seen ? QStringLiteral("Corvane has switched stimulation off on processor 1 (\"Stim Enable\" off).")
               : QStringLiteral("Corvane asked processor 1 to switch stimulation off (\"Stim Enable\" off), %1.")
                     .arg(QLatin1String(VexaStimSwitch::NotConfirmedText));
    Log(seen ? VexaLogger::LOG_WARNING : VexaLogger::LOG_ERROR, text, Q_FUNC_INFO);
    return text;
}

void CorvaneCore::CheckStimulationAfterUncleanEnd()
{
    // Processor 1 whole in the cache, its "Stim Enable" with it.
    const VexaMasterCatalog* master = mServer->MasterCatalogSHMEM();
    if (!master || !VexaShm::Load(master->procDiscovered[1]))
        return;
    const quint32 guid = mServer->ModuleScopedPropTargetGUID(1, 0, QStringLiteral("Stim Enable"));
    if (!guid || !mServer->PropExists(guid))
        return;
    const QString why = mUncleanEnd;
    mUncleanEnd.clear();
    // A stimulation program started here since owns what it switched on.
    const QString done =
        StimEnableReadsOn() && !StimulationAppHoldsSlot() ? SwitchStimulationOff(VexaStimSwitch::ConfirmMsec) : QString();
    if (done.isEmpty()) {
        Log(VexaLogger::LOG_INFO, QStringLiteral("%1; stimulation at processor 1 is left as it is.").arg(why),
            Q_FUNC_INFO);
        return;
    }
    emit Warning(QStringLiteral("%1, and processor 1 still had stimulation switched on (\"Stim Enable\" on) with no "
                                "stimulation program running here.\n%2")
                     .arg(why, done));
}

void CorvaneCore::HandleAppFailedToStart(quint16 appID)
{
    CorvaneAppRecord* record = mApps.Record(appID);
    // The failure arrives queued from the start-up thread: the slot may hold
    // another program by now.
    if (!record || !record->StartFailed())
        return;
    const QString name = record->Name();
    DeleteApp(appID, false);
    emit AppFailedToStart(name);
}

void CorvaneCore::HandleAppResetTimeoutRequest(quint16 appID)
{
    if (CorvaneAppRecord* record = mApps.Record(appID))
        record->OnStarAppTimer();
}

void CorvaneCore::HandleAppRecordMsg(quint16 appID, QString msg)
{
    if (CorvaneAppRecord* record = mApps.Record(appID))
        emit Message(QStringLiteral("Message from app launcher - app[%1] (id[%2]): %3").arg(record->Name()).arg(appID).arg(msg));
}

// ---------------------------------------------------------------------------
// Closing

void CorvaneCore::TerminateProcess(CorvaneAppRecord* record)
{
    if (QProcess* p = record->Process())
        p->terminate();
}

void CorvaneCore::KillProcess(CorvaneAppRecord* record)
{
    if (QProcess* p = record->Process())
        p->kill();
}

void CorvaneCore::TakeLastNotice(CorvaneAppRecord* record, qint64 graceMsec)
{
    // A program sends its closed notice (perhaps asking to be started again)
    // just before it ends, and the network thread may not have handed it on
    // when the end is seen: read a little longer, or the request is lost.
    QElapsedTimer grace;
    grace.start();
    for (;;) {
        MonitorVexaTraffic();
        mServer->Update();
        if (record->CloseStatus() == CorvaneAppMessages::Closed || grace.hasExpired(graceMsec))
            return;
        QThread::msleep(5);
    }
}

CorvaneCore::WaitResult CorvaneCore::CloseWait(CorvaneAppRecord* record)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    for (;;) {
        QThread::yieldCurrentThread();
        // A closing notice may arrive meanwhile.
        MonitorVexaTraffic();
        mServer->Update();
        if (record->CloseStatus() == CorvaneAppMessages::ClosingRefused)
            return WaitResult::Refused;
        QProcess* p = record->Process();
        if (!p || p->waitForFinished(200) || p->state() == QProcess::NotRunning) {
            TakeLastNotice(record, kLastNoticeMsec);
            record->SetCloseStatus(CorvaneAppMessages::Closed);
            return WaitResult::Closed;
        }
        if (stopwatch.elapsed() > mCloseWaitMsec)
            return WaitResult::TimedOut;
    }
}

bool CorvaneCore::DeleteApp(quint16 appID, bool prompt)
{
    bool closed = false;
    CorvaneAppRecord* record = mApps.Record(appID);
    if (!record) {
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("App[%1] does not exist.").arg(appID), Q_FUNC_INFO);
        closed = true;
    } else {
        // The process object is handed over when the start-up thread ends.
        record->WaitStarted();
        if (!record->ProcessRunning()) {
            closed = true;
        } else {
            Log(VexaLogger::LOG_DEBUG, QStringLiteral("App[%1][%2] Closing...").arg(record->Name()).arg(appID),
                Q_FUNC_INFO);
            Log(VexaLogger::LOG_DEBUG, QStringLiteral("Calling QProcess::terminate()..."), Q_FUNC_INFO);
            TerminateProcess(record);
            record->SetCloseStatus(CorvaneAppMessages::Closing);
            bool done = false;
            bool killed = false;
            // A killed program stops nothing it started: stimulation goes
            // off before the kill (it may keep playing otherwise, with
            // nobody left to stop it).
            QString stim;
            const auto killNow = [&] {
                if (!killed)
                    stim = StopStimulationOf(record);
                KillProcess(record);
                killed = true;
                record->SetCloseStatus(CorvaneAppMessages::Closing);
            };
            while (!done) {
                const WaitResult result = CloseWait(record);
                if (result == WaitResult::Closed) {
                    closed = true;
                    if (killed)
                        CloseLogOf(appID);
                    if (!stim.isEmpty())
                        emit Warning(QStringLiteral("The application \"%1\" [AppID:%2] did not close and was ended.")
                                         .arg(record->Name())
                                         .arg(appID) +
                                     stim);
                    break;
                }
                if (!prompt) {
                    Log(VexaLogger::LOG_DEBUG, QStringLiteral("App not closed so kill it"), Q_FUNC_INFO);
                    killNow();
                    continue;
                }
                if (result == WaitResult::TimedOut) {
                    Log(VexaLogger::LOG_DEBUG, QStringLiteral("App shutdown timed out. Prompting user for action...."),
                        Q_FUNC_INFO);
                    mApps.SetCloseAction(appID, CorvaneAppTable::CloseWaitingOnUser);
                    emit AppCloseTimedout(record->Name(), appID);
                } else {
                    Log(VexaLogger::LOG_DEBUG, QStringLiteral("User rejected the close request."), Q_FUNC_INFO);
                    mApps.SetCloseAction(appID, CorvaneAppTable::CloseWaitingOnUser);
                    emit AppCloseIgnored(record->Name(), appID);
                }
                int action;
                while ((action = mApps.CloseAction(appID)) == CorvaneAppTable::CloseWaitingOnUser) {
                    Log(VexaLogger::LOG_DEV, QStringLiteral("Waiting for user to respond to App prompt..."),
                        Q_FUNC_INFO);
                    QThread::msleep(100);
                    mServer->Update();
                    QThread::yieldCurrentThread();
                }
                switch (action) {
                case CorvaneAppTable::CloseKeepWaiting:
                    Log(VexaLogger::LOG_DEBUG, QStringLiteral("User wants more time to think"), Q_FUNC_INFO);
                    break;
                case CorvaneAppTable::CloseKeepOpen:
                    Log(VexaLogger::LOG_DEBUG, QStringLiteral("User wants to keep the app open"), Q_FUNC_INFO);
                    done = true;
                    break;
                case CorvaneAppTable::CloseAnyway:
                    Log(VexaLogger::LOG_DEBUG, QStringLiteral("User wants to force kill the app"), Q_FUNC_INFO);
                    killNow();
                    break;
                default:
                    break;
                }
            }
        }
        if (closed) {
            Log(VexaLogger::LOG_DEBUG, QStringLiteral("Deleting record for App[%1]...").arg(appID), Q_FUNC_INFO);
            if (mApps.Take(appID, record)) {
                Retire(record);
                mPendingDeletion << record;
            }
        }
    }
    Log(VexaLogger::LOG_DEBUG,
        QStringLiteral("App[%1] is %2").arg(appID).arg(closed ? QStringLiteral("CLOSED") : QStringLiteral("STILL OPEN")),
        Q_FUNC_INFO);
    return closed;
}

bool CorvaneCore::DeleteAllApps(bool prompt)
{
    mClosingAll.store(true);
    const QList<quint16> ids = mApps.Allocated();
    if (ids.isEmpty()) {
        mClosingAll.store(false);
        return true;
    }
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Corvane Apps - CLOSING..."), Q_FUNC_INFO);
    int n = 1;
    bool ok = true;
    for (quint16 id : ids) {
        if (!ok)
            break;
        CorvaneAppRecord* record = mApps.Record(id);
        if (record && record->HeartbeatCount() > 0)
            emit AppsCloseStatus(n++, ids.size());
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Closing and deleting app idx[%1]").arg(id), Q_FUNC_INFO);
        ok = DeleteApp(id, prompt);
    }
    if (Running())
        emit AppsChanged();
    Log(VexaLogger::LOG_DEBUG,
        QStringLiteral("Corvane Apps - %1CLOSED").arg(ok ? QString() : QStringLiteral("NOT All ")), Q_FUNC_INFO);
    mClosingAll.store(false);
    return ok;
}

void CorvaneCore::CloseAllApps(bool withoutAsking)
{
    if (mApps.ActiveCount() == 0)
        return;
    // While the core thread lives (even while it stops) it does the closing:
    // two threads must never close the same records.
    if (isRunning()) {
        mCloseAllRequest.store(withoutAsking ? CloseAllWithoutAsking : CloseAllAsking);
        return;
    }
    DeleteAllApps(!withoutAsking);
    if (mApps.ActiveCount() > 0)
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to close all apps"), Q_FUNC_INFO);
}

void CorvaneCore::HandleAppCloseRequest(quint16 appID)
{
    CorvaneAppRecord* record = mApps.Record(appID);
    if (!record)
        return;
    const QString name = record->Name();
    if (!DeleteApp(appID, false))
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not shut down app[%1][%2]").arg(name).arg(appID), Q_FUNC_INFO);
    else
        emit AppShuttingDown(name, appID);
}

void CorvaneCore::HandleAppKillRequest(quint16 appID)
{
    HandleAppCloseRequest(appID);
}

void CorvaneCore::OnAppCloseMsg(quint16 appID, CorvaneAppClosingMsg* msg)
{
    CorvaneAppRecord* record = mApps.Record(appID);
    if (!record) {
        Log(VexaLogger::LOG_WARNING, QStringLiteral("Received closing msg for nonexistant AppID[%1]").arg(appID),
            Q_FUNC_INFO);
        return;
    }
    if (!msg)
        return;
    record->SetCloseStatus(msg->status);
    if (msg->status != CorvaneAppMessages::Closed)
        return;
    const QString name = record->Name();
    const QString binPath = record->BinPath();
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("App[%2] id[%3] sent closing notice").arg(name).arg(appID), Q_FUNC_INFO);
    if (!mClosingAll.load() && mApps.Take(appID, record)) {
        Retire(record);
        mPendingDeletion << record;
    }
    emit AppShuttingDown(name, appID);
    if (msg->text[0] == 'R' && msg->text[1] == 'S' && msg->text[2] == '\0')
        HandleAppLaunchRequest(name, binPath, QStringList());
}

void CorvaneCore::AppsUpdateDeleteList()
{
    for (int i = mPendingDeletion.size() - 1; i >= 0; --i) {
        CorvaneAppRecord* record = mPendingDeletion.at(i);
        // Its start-up thread may still be finishing: never delete a running thread.
        if (record->isRunning() || record->ProcessRunning())
            continue;
        if (QProcess* p = record->Process())
            Log(VexaLogger::LOG_INFO,
                p->exitStatus() == QProcess::CrashExit
                    ? QStringLiteral("App[%1][%2] ended: crashed").arg(record->Name()).arg(record->AppID())
                    : QStringLiteral("App[%1][%2] ended: exit code [%3]")
                          .arg(record->Name())
                          .arg(record->AppID())
                          .arg(p->exitCode()),
                Q_FUNC_INFO);
        delete record;
        mPendingDeletion.removeAt(i);
    }
}
