// Supervision of the local recordings: digital triggers, the savers' errors
// and automatic stops, newly discovered processors, the published-signal
// switches the synchronisation pass needs, and lost data turned into error
// reports for the user.
#include "CorvaneFileSaveCache.h"

#include <QDir>
#include <QFileInfo>

#include "FileSaverInfo.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

namespace {

using VexaLog::Log;

// The incoming action number is compared with these values as a plain int, so they must stay as
// they are. A number outside 0 to 3 matches no branch of HandleTriggerFired and has no effect.
enum TriggerAction
{
    TrigStart = 0,
    TrigStop = 1,
    TrigPause = 2,
    TrigUnpause = 3
};

const char* const kAlreadyRecording = "Cannot start new recording<br><br>Recording is already in progress.";
const char* const kSourceError =
    "File Save Error: One or more instruments appears to be unavailable. Check that all instruments have power and "
    "all network cables are connected. It is recommended that you stop the current recording.";

} // namespace

// A start is accepted only from the stopped state; stop, pause and unpause need a recording that
// is not stopped. A missing or zero enable property, or a missing descriptor, drops the trigger
// without a message, whereas a nonzero trial without a saver is reported.
void CorvaneFileSaveCache::HandleTriggerFired(int action, quint32 netTime, quint16 trigPropID)
{
    const quint16 t = LocalTrialID(trigPropID);
    if (t == 0)
        return;
    FileSaver* saver = LocalSaver(t);
    if (!saver) {
        const QString text = QStringLiteral("No file saver for trial desc ID [%1].").arg(t);
        Log(VexaLogger::LOG_ERROR, text, Q_FUNC_INFO);
        emit RecordingError(0x1000, text);
        return;
    }
    const VexaBool* enabled = FileSaver::TrigEnable(t, saver->Props());
    const VexaRecordTrialDesc* d = saver->TrialDesc();
    if (!enabled || enabled->value == 0 || !d)
        return;
    // Loaded once, so that the checks below all judge the same state even if the recording thread
    // moves on meanwhile.
    const quint32 status = FileSaver::LoadStatus(d);
    const QString uuid = saver->UUID();
    if (action == TrigStart) {
        if (status == Corvane::RecStopped) {
            emit RecordingChanged(Corvane::RecStartRequested, netTime, saver->FilePathBase(true));
            StartRec(uuid, netTime, true);
            Log(VexaLogger::LOG_DEBUG,
                QStringLiteral("Received a Start Trigger time[%1] opxTime[%2]").arg(netTime).arg(mCache->ProcClock(1)),
                Q_FUNC_INFO);
        } else {
            // Reached from any state but stopped, a paused recording included: a start trigger
            // does not resume, unlike a start command heard from another installation, which
            // MonitorSaverSync turns into a toggle when paused.
            const QString text = QString::fromLatin1(kAlreadyRecording);
            Log(VexaLogger::LOG_ERROR, text, Q_FUNC_INFO);
            emit RecordingError(0x80, text);
        }
        return;
    }
    if (status == Corvane::RecStopped)
        return;
    if (action == TrigStop) {
        StopRec(uuid, netTime, true);
        Log(VexaLogger::LOG_DEBUG,
            QStringLiteral("Received a Stop Trigger time[%1] opxTime[%2]").arg(netTime).arg(mCache->ProcClock(1)),
            Q_FUNC_INFO);
        return;
    }
    // ToggleRec takes no direction, so the current state has to be compared with the wanted one
    // first. A pause trigger (2) on a recording already paused matches neither half and is
    // dropped, where a blind toggle would resume it.
    const bool paused = saver->Paused();
    if ((action == TrigPause && !paused) || (action == TrigUnpause && paused)) {
        ToggleRec(uuid, netTime, true);
        emit RecordingChanged(action == TrigPause ? Corvane::RecPauseRequested : Corvane::RecUnpauseRequested, netTime,
                              saver->FilePathBase(true));
        Log(VexaLogger::LOG_DEBUG,
            QStringLiteral("Received a PauseToggle Trigger time[%1] opxTime[%2]").arg(netTime).arg(mCache->ProcClock(1)),
            Q_FUNC_INFO);
    }
}

// A recording that ended with errors is reported to the user at once: why,
// and which files hold how many seconds. The clock code needs nothing here:
// the stalled clock pauses the files and is counted as a data-source error,
// which the periodic pass reports.
void CorvaneFileSaveCache::OnError(int code, QString msg)
{
    // sender() is set only while a signal is being delivered, so a plain call of this slot finds
    // no saver and returns without a report.
    auto* saver = qobject_cast<FileSaver*>(sender());
    if (code != Corvane::RecErrorEnded || !saver || !LocalSaver(saver->UUID()))
        return;
    FileSaver::StoppedRecording stopped = saver->TakeStoppedRecording();
    // The saver's own reasons take precedence; the signal's message is the fallback, one reason
    // for each line that is not empty. "a\n\nb" gives two reasons.
    if (stopped.reasons.isEmpty())
        stopped.reasons = msg.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString text = StoppedRecordingText(stopped);
    Log(VexaLogger::LOG_ERROR, QString(text).replace(QStringLiteral("<br>"), QStringLiteral(" ")), Q_FUNC_INFO);
    // A start that failed is over once a recording of that name runs (the
    // report came late, from a busy thread): told on the screen then, it
    // would say of the running recording that it did not start.
    const quint32 now = FileSaver::LoadStatus(saver->TrialDesc());
    // Dropped from the screen only, as the log entry is already written. A report that has
    // segments is shown whatever the state, and so is a failed start whose label differs from the
    // current one.
    if (stopped.segments.isEmpty() && now != Corvane::RecStopped && now != Corvane::RecStartRequested &&
        stopped.label == FileSaver::RecordingLabel(saver->TrialID(), saver->Props()))
        return;
    emit RecordingError(RecordingStoppedError, text);
}

// Builds rich text, so reasons, label, folder and file names are escaped before they are joined
// with the <br> tags: a label "a<b" goes in as "a&lt;b".
QString CorvaneFileSaveCache::StoppedRecordingText(const FileSaver::StoppedRecording& stopped)
{
    QStringList reasons;
    for (const QString& r : stopped.reasons)
        reasons << r.toHtmlEscaped();
    const QString label = stopped.label.toHtmlEscaped();
    // Tested before the folder, because a recording without segments may have no folder either,
    // and the next text would then speak of lost files that were never written.
    if (stopped.segments.isEmpty())
        return QStringLiteral("The recording [%1] did not start:<br>%2").arg(label, reasons.join(QStringLiteral("<br>")));
    if (!QFileInfo(stopped.dir).isDir())
        return QStringLiteral("The recording [%1] stopped:<br>%2<br><br>Its folder [%3] no longer exists: none of its "
                              "files is left.")
            .arg(label, reasons.join(QStringLiteral("<br>")), QDir::toNativeSeparators(stopped.dir).toHtmlEscaped());
    // The three values go in through one arg call, which replaces the markers in a single pass.
    // With chained calls a label or path containing "%2" would itself be taken for a marker.
    QString text = QStringLiteral("The recording [%1] stopped:<br>%2<br><br>Its files in [%3] hold:")
                       .arg(label, reasons.join(QStringLiteral("<br>")), QDir::toNativeSeparators(stopped.dir).toHtmlEscaped());
    for (const FileSaver::StoppedSegment& seg : stopped.segments) {
        QStringList names;
        for (const QString& n : seg.names)
            names << n.toHtmlEscaped();
        // Chaining is harmless here, since the number goes in first and cannot contain a marker.
        // 12.34 seconds with files a and b reads "12.3 s: a, b".
        if (names.isEmpty())
            text += QStringLiteral("<br>(a segment whose files are gone)");
        else
            text += QStringLiteral("<br>%1 s: %2").arg(seg.seconds, 0, 'f', 1).arg(names.join(QStringLiteral(", ")));
    }
    return text;
}

// The empty message leaves the saver's stored reasons as the only source. sender() still names the
// saver in the nested call, because the signal's delivery has not ended.
void CorvaneFileSaveCache::OnError(int code)
{
    OnError(code, QString());
}

// The low-disk warning is on the screen already: the recording panel shows
// it from the free space the recording thread keeps in the descriptor. A
// segment's warnings end its recording, whose error is reported above.
void CorvaneFileSaveCache::OnWarning(int code, QString msg)
{
    // simplified() turns line breaks into spaces, which keeps a warning of several lines in one
    // log entry.
    Log(VexaLogger::LOG_WARNING, QStringLiteral("Recording warning [%1]: %2").arg(code).arg(msg.simplified()),
        Q_FUNC_INFO);
}

void CorvaneFileSaveCache::OnWarning(int code)
{
    OnWarning(code, QString());
}

// Passes an automatic stop on to WaitThenSync, but only while the trial is still stopped and its
// descriptor carries the same stop time. If a new recording has begun by the time this runs, the
// status check ends the call.
void CorvaneFileSaveCache::OnAutoStopped(quint16 trialID, quint32 netTime)
{
    FileSaver* saver = LocalSaver(trialID);
    const VexaRecordTrialDesc* d = saver ? saver->TrialDesc() : nullptr;
    if (!d || FileSaver::LoadStatus(d) != Corvane::RecStopped)
        return;
    quint32 stopTime;
    {
        // The lock must end with this block: WaitThenSync can reach DescTimeOf, which locks the
        // same non-recursive mutex, and holding it across that call would deadlock.
        std::lock_guard<std::mutex> lock(*saver->BlockWriteMutex());
        stopTime = d->stopTime;
    }
    // Stopped to stopped is the one unchanged pair that WaitThenSync lets through. It selects the
    // stop command, and a nonzero time is used as it stands, without waiting for a stamp.
    if (stopTime == netTime)
        WaitThenSync(trialID, Corvane::RecStopped, Corvane::RecStopped, netTime);
    else
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("Autostop time[%1] does not match trial stopTime[%2]").arg(netTime).arg(stopTime),
            Q_FUNC_INFO);
}

void CorvaneFileSaveCache::HandleNewProc(quint8 procID)
{
    const QMap<quint16, QString> ids = LocalTrialIDs();
    for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
        const quint16 t = it.key();
        FileSaver* saver = LocalSaver(it.value());
        if (!saver)
            continue;
        Log(VexaLogger::LOG_DEBUG,
            QStringLiteral("Proc[%1] discovered. Updating file save signal selection props for trial[%2]")
                .arg(procID)
                .arg(t),
            Q_FUNC_INFO);
        const FileSaver::PropTable& props = saver->Props();
        // The saved selections are applied after this initialisation, so that they have the last
        // word for the new processor.
        FileSaver::InitSigSelectionProps(t, props, mCache, procID);
        const QMap<quint32, VexaConfigPacket*> saved = SigSlctnsProps(mSettings, t);
        FileSaver::SetSignalSelectionDescs(t, props, saved);
        // This method owns the packets and frees them as the byte arrays they are, not through the
        // packet type. Nothing may keep a pointer to them past this loop.
        for (VexaConfigPacket* pkt : saved)
            delete[] reinterpret_cast<quint8*>(pkt);
        // Synchronised recording needs the processors' own two-processor
        // sync: a solo processor switches it off.
        CorvaneRemoteRecSyncCfg* sync = FileSaver::SyncConfig(t, props);
        const VexaProcessorDesc* proc = mCache->ProcDescriptorSHMEM(procID);
        // Clearing the flag is enough to end sending and listening, as SyncIsApplied and
        // MonitorSaverSync both test it; the socket stays bound. Nothing here sets it again, and
        // an unknown processor leaves it unchanged.
        if (sync && proc && proc->syncRole == Vexa::SyncSolo)
            sync->enabled = 0;
    }
    emit SaverSelectionsChanged();
}

// Adds the switches of processors not yet seen, and returns early while their number has not
// grown. The table keeps pointers, not values, so what they point to must outlive it.
void CorvaneFileSaveCache::UpdatePubSigs()
{
    if (mCache->ProcCount() <= mPubSigProcs.size())
        return;
    const QList<quint8> procs = mCache->ProcIDs();
    for (quint8 p : procs) {
        if (mPubSigProcs.contains(p))
            continue;
        const QHash<quint32, const VexaBool*> props = mCache->SignalPublishedPropsSHMEM(p);
        for (auto it = props.cbegin(); it != props.cend(); ++it)
            mPubSigProps.insert(it.key(), it.value());
        mPubSigProcs.append(p);
    }
}

// Compares each saver's running totals with those last reported and tells the user only of growth,
// so an unchanged total is not reported again on the next pass.
void CorvaneFileSaveCache::MonitorRecordings()
{
    for (FileSaverInfo* info : qAsConst(mLocalSavers)) {
        FileSaver* saver = info->saver;
        if (!saver)
            continue;
        const quint16 t = saver->TrialID();
        const FileSaver::PropTable& props = saver->Props();
        // The recording thread clears the counters at every start (and the
        // data-source errors at every segment's): what was seen before does
        // not hide what the new recording counts.
        const FileSaver::WatchedCounts counts = saver->LoadWatchedCounts();
        quint32* seen = info->monWords;
        // The number of clears shows a restart that the value alone can hide: with 5 seen, a new
        // recording that has also counted 5 would not exceed it. Resetting seen to 0 makes those 5
        // count as new.
        for (int i = 0; i < FileSaver::WatchedCounterCount; ++i)
            if (counts.clears[i] != info->monClears[i]) {
                info->monClears[i] = counts.clears[i];
                seen[i] = 0;
            }
        // The literal indices 0, 1 and 2 of seen used below must match the positions of these
        // three counters, because the loop above resets seen by counter index.
        const quint32 o = counts.value[FileSaver::OverrunCount];
        const quint32 g = counts.value[FileSaver::DataGapCount];
        const quint32 e = counts.value[FileSaver::DataSourceErrorCount];
        if (o > seen[0] || g > seen[1]) {
            const QString affected = QDir::toNativeSeparators(
                QStringLiteral("%1/%2.*").arg(FileSaver::RecordingDirPath(t, props), FileSaver::RecordingLabel(t, props)));
            // With 2 overruns and 1 gap seen, totals of 4 and 1 give "[new Overrun] -
            // Overruns-Total[4] DataGaps-Total[1]". This goes to the log; the user's message names
            // the affected files instead.
            const QString summary = QStringLiteral("%1%2 - Overruns-Total[%3] DataGaps-Total[%4]")
                                        .arg(o > seen[0] ? QStringLiteral("[new Overrun]") : QString())
                                        .arg(g > seen[1] ? QStringLiteral("[new DataGap]") : QString())
                                        .arg(o)
                                        .arg(g);
            const QString message =
                QStringLiteral("<font size=2>%1</font><font size=1><br></font><font size=3><br>Corvane is still "
                               "recording but some data have been lost.</font><font size=2><br>Missing continuous "
                               "samples were written as 0x8000<br>Missing spikes and digital events could not be "
                               "recovered<br><br>Affected Recording:<br>[%2]<br></font>")
                    .arg(QString(), affected);
            emit RecordingError(15, message);
            Log(VexaLogger::LOG_ERROR, QStringLiteral("File Save - %1").arg(summary), Q_FUNC_INFO);
            // Either counter alone can lead here, so qMax keeps the other's mark from moving
            // backwards.
            seen[0] = qMax(seen[0], o);
            seen[1] = qMax(seen[1], g);
        }
        // However far the count has grown since the last pass, it gives one message: a rise from 0
        // to 3 is reported once, and the next needs a count above 3 or a clear.
        if (e > seen[2]) {
            const QString text = QString::fromLatin1(kSourceError);
            emit RecordingError(12, text);
            Log(VexaLogger::LOG_ERROR, text, Q_FUNC_INFO);
            seen[2] = e;
        }
    }
}
