/*
 * Keeps a small text file listing the recording files a process has open, and repairs the
 * recordings named in the files that dead processes left. On the writing side, each Write replaces
 * the whole list under one path, until NewSegment picks the next path. On the repair side, a
 * folder's journals are filtered by whether their owner still runs, parsed into entries and handed
 * one by one to NxxRecInfo::RepairLastPacket. The process id in the file name is what ties the two
 * sides together.
 */
#include "OpenRecordingJournal.h"

#include "CorvaneFunctions.h"
#include "NxxRecInfo.h"
#include "VexaLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

const char kSuffix[] = ".journal";

// Journals are named "<process id>-<segment number>.journal".
qint64 OwnerOf(const QString& fileName)
{
    bool ok = false;
    // "4711-3.journal" gives 4711; a name with no positive number before the first dash gives 0,
    // which LeftBehind takes as having no running owner.
    const qint64 pid = fileName.section(QLatin1Char('-'), 0, 0).toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

// A process that was killed stays a zombie until its parent reaps it: it
// runs no more and writes nothing.
bool IsZombie(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state ...": the name may hold spaces and parentheses.
    const QByteArray text = stat.readAll();
    // Searching from the end finds the bracket that closes the name: in "4711 (a) b) Z" it is at
    // 10, and the state letter at 12.
    const int close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

bool ProcessRuns(qint64 pid)
{
    if (pid == QCoreApplication::applicationPid())
        return true;
    // Signal 0 delivers nothing and only tests that the process exists. EPERM means it exists
    // under another user. A zombie passes this test too, hence the second check.
    return (::kill(pid_t(pid), 0) == 0 || errno == EPERM) && !IsZombie(pid);
}

} // namespace

OpenRecordingJournal::OpenRecordingJournal(const QString& dirPath) : mDir(dirPath) {}

QString OpenRecordingJournal::DirPath()
{
    return QDir::homePath() + QStringLiteral("/Corvane/openRecordings");
}

void OpenRecordingJournal::NewSegment()
{
    // One counter serves every journal object of the process, so two of them in the same folder
    // never share a name.
    static std::atomic<quint32> segments{0};
    mPath = QStringLiteral("%1/%2-%3%4")
                .arg(mDir)
                .arg(QCoreApplication::applicationPid())
                .arg(segments.fetch_add(1) + 1)
                .arg(QLatin1String(kSuffix));
}

bool OpenRecordingJournal::Write(const QList<Entry>& entries)
{
    if (mPath.isEmpty())
        NewSegment();
    if (entries.isEmpty()) {
        Remove();
        return true;
    }
    if (!QDir().mkpath(mDir))
        return false;
    QByteArray text;
    // Encoding turns spaces and line breaks in a path into %20 and %0A, so the first space ends
    // the position and a newline ends the row: "314 /data/my%20rec.ns5".
    for (const Entry& e : entries)
        text += QByteArray::number(e.packetPos) + ' ' + QUrl::toPercentEncoding(e.path, "/") + '\n';
    return SaveWholeFile(mPath, text);
}

void OpenRecordingJournal::Remove()
{
    // The path is kept, so a later Write without NewSegment creates the same file again.
    if (!mPath.isEmpty())
        QFile::remove(mPath);
}

QStringList OpenRecordingJournal::LeftBehind(const QString& dirPath)
{
    return LeftBehind(dirPath, QLatin1String(kSuffix));
}

QStringList OpenRecordingJournal::LeftBehind(const QString& dirPath, const QString& suffix)
{
    QStringList journals;
    const QStringList names = QDir(dirPath).entryList({QStringLiteral("*") + suffix}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const qint64 owner = OwnerOf(name);
        // A running process may still be writing the files.
        if (!owner || !ProcessRuns(owner))
            journals << dirPath + QLatin1Char('/') + name;
    }
    return journals;
}

QList<OpenRecordingJournal::Entry> OpenRecordingJournal::ReadEntries(const QString& journalPath)
{
    QList<Entry> entries;
    QFile journal(journalPath);
    if (!journal.open(QIODevice::ReadOnly))
        return entries;
    const QList<QByteArray> rows = journal.readAll().split('\n');
    for (const QByteArray& row : rows) {
        const int space = row.indexOf(' ');
        // Skips the empty piece after the last newline.
        if (space <= 0)
            continue;
        bool ok = false;
        const qint64 pos = row.left(space).toLongLong(&ok);
        const QString path = QUrl::fromPercentEncoding(row.mid(space + 1));
        if (ok && !path.isEmpty())
            entries.append({path, pos});
    }
    return entries;
}

QStringList OpenRecordingJournal::RepairLeftOpen()
{
    QStringList lines;
    for (const QString& journal : LeftBehind(DirPath()))
        lines += RepairJournal(journal);
    return lines;
}

QStringList OpenRecordingJournal::RepairJournal(const QString& journalPath)
{
    const QString where = QStringLiteral("static QStringList OpenRecordingJournal::RepairJournal(const QString &)");
    QStringList lines;
    if (!QFile::exists(journalPath))
        return lines;
    for (const Entry& e : ReadEntries(journalPath)) {
        const QString& path = e.path;
        // A file deleted or moved since then is passed over without a line.
        if (!QFile::exists(path))
            continue;
        const NxxRecInfo::Repair r = NxxRecInfo::RepairLastPacket(path, e.packetPos);
        if (!r.ok) {
            lines << QStringLiteral("Could not repair [%1], left open by a recording that did not close: %2")
                         .arg(path, r.error);
            VexaLogger::LogError(lines.last(), where);
        } else if (r.changed) {
            lines << QStringLiteral("Repaired [%1], left open by a recording that did not close: its last data "
                                    "packet counts %2 frames (was %3), %4 bytes of a partial frame cut")
                         .arg(path)
                         .arg(r.countAfter)
                         .arg(r.countBefore)
                         .arg(r.bytesCut);
            VexaLogger::LogWarning(lines.last(), where);
        }
    }
    // Removed whatever the outcome, so each file is tried once.
    QFile::remove(journalPath);
    return lines;
}
