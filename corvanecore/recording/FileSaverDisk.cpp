// FileSaver: free disk space of the recording folder and the time it still
// allows, the safe writing time, the stream readers' overrun and gap
// episodes, and the notice that the saver's properties changed.
#include "FileSaver.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtDebug>

#include <sys/statvfs.h>

#include <cstring>

#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaReader.h"

namespace {

using VexaLog::Log;

} // namespace

quint64 FileSaver::DiskSpace() const
{
    VexaConfigPacket* pkt = TrialDescPkt();
    if (!pkt)
        return 0;
    const VexaRecordTrialDesc* live = TrialDesc();
    VexaRecordTrialDesc copy;
    {
        // The block's write mutex orders the copy after this process's
        // writers (the core's requests); the counter guards against another
        // process's.
        std::lock_guard<std::mutex> lock(*BlockWriteMutex());
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            if (timer.elapsed() > 999)
                return 0;
            const quint32 before = __atomic_load_n(CounterOf(live), __ATOMIC_ACQUIRE);
            if (before & 1u) {
                QThread::yieldCurrentThread();
                continue;
            }
            std::memcpy(&copy, live, sizeof(copy));
            __atomic_thread_fence(__ATOMIC_ACQUIRE);
            if (__atomic_load_n(CounterOf(live), __ATOMIC_RELAXED) == before)
                break;
        }
    }
    const QByteArray path(copy.filePath, int(qstrnlen(copy.filePath, sizeof(copy.filePath))));
    return DiskSpace(QFileInfo(QString::fromUtf8(path)).path());
}

quint64 FileSaver::DiskSpace(QString path)
{
    // Measured on the recording folder itself: its parent may lie on
    // another volume (a mount point), and only the space an unprivileged
    // writer can use counts, so that the stop guard fires before the disk
    // is full.
    if (path.isEmpty() || path == QLatin1String("."))
        return 0;
    QFileInfo info(path);
    if (!info.exists())
        return 0;
    const QString dir = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    struct statvfs st;
    if (statvfs(QFile::encodeName(dir).constData(), &st) != 0) {
        qDebug() << "ERROR: "
                 << "static quint64 FileSaver::DiskSpace(QString)"
                 << " - Call to statvfs() failed.";
        return 0;
    }
    return quint64(st.f_bavail) * quint64(st.f_frsize);
}

quint64 FileSaver::DiskTime() const
{
    if (mDataRate == 0)
        return 0;
    return quint64(float(DiskSpace()) / mDataRate);
}

QString FileSaver::DiskTimeAsString(float bytesPerSec, quint64 freeBytes)
{
    if (bytesPerSec == 0)
        return QStringLiteral("-");
    double value = double(freeBytes) / double(bytesPerSec);
    QString unit = QStringLiteral("sec");
    int decimals = 0;
    if (value >= 60) {
        value /= 60;
        unit = QStringLiteral("min");
        if (value >= 60) {
            value /= 60;
            unit = QStringLiteral("hrs");
            decimals = 1;
            if (value >= 24) {
                value /= 24;
                unit = QStringLiteral("days");
            }
        }
    }
    return QStringLiteral("about %1 %2").arg(value, 0, 'f', decimals).arg(unit);
}

void FileSaver::UpdateDiskStats(VexaRecordingTrialDescriptor* desc)
{
    if (!desc)
        return;
    const float freeMB = float(DiskSpace() / 1000000);
    std::unique_lock<std::mutex> lock;
    if (desc == TrialDesc())
        lock = std::unique_lock<std::mutex>(*BlockWriteMutex());
    desc->dataRate = mDataRate;
    desc->diskFreeMB = freeMB;
}

quint32 FileSaver::SafeTime() const
{
    quint64 t = quint32(mCache->ProcClock(1) - Corvane::RecSafeLagTicks);
    if (mInRecBlock && !mPaused)
        t = EarliestReaderTime();
    return Corvane::RecAligned(t);
}

quint64 FileSaver::EarliestReaderTime() const
{
    // A clock of 0 (the server holding one it takes for reset) is no bound:
    // the readers alone tell where the writer got.
    const quint64 clock = mCache->ProcClock(mProcId);
    quint64 t = clock != 0 ? clock : ~quint64(0);
    for (auto it = mReaderTimes.constBegin(); it != mReaderTimes.constEnd(); ++it) {
        const VexaOutputStreamDesc* desc = it.key() ? it.key()->StreamDesc() : nullptr;
        if (!desc)
            continue;
        if (desc->dataType == Vexa::StreamContinuous || desc->dataType == Vexa::StreamFloat)
            t = qMin(t, it.value());
    }
    return t != ~quint64(0) ? t : clock;
}

void FileSaver::MonitorStreamReadResult(VexaReader* reader, int result, int index, quint32 time)
{
    if (!reader)
        return;
    if (result > 0) {
        // Nearly every read succeeds: the tables are looked at only while a
        // flag is raised (an absent reader reads as not flagged).
        if (!mOverrunFlagged.isEmpty())
            mOverrunFlagged.remove(reader);
        if (!mGapFlagged.isEmpty())
            mGapFlagged.remove(reader);
    } else if (result == -4) {
        if (!mGapFlagged.value(reader)) {
            mGapFlagged[reader] = true;
            AddToCounter(mDataGapCnt);
            Log(VexaLogger::LOG_ERROR, QStringLiteral("Reader[%1] had Data Gap at time[%2]").arg(index).arg(time),
                Q_FUNC_INFO);
        }
    } else if (result == -1) {
        if (!mOverrunFlagged.value(reader)) {
            mOverrunFlagged[reader] = true;
            AddToCounter(mOverrunCnt);
            Log(VexaLogger::LOG_ERROR, QStringLiteral("Reader[%1] was Overrun at time[%2]").arg(index).arg(time),
                Q_FUNC_INFO);
        }
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (reader->SeekEarliest(true))
                break;
            QThread::yieldCurrentThread();
        }
    }
}

void FileSaver::SendPropChngNotice()
{
    VexaConfigPacket* pkt = TrialDescPkt();
    if (!pkt)
        return;
    quint8 query[12];
    std::memcpy(query, pkt, sizeof(query));
    query[0] = 3;
    VexaCache::SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(query), Vexa::AddressModeAsIs);
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Sending FileSaver prop change notice"), Q_FUNC_INFO);
}
