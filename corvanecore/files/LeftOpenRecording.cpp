/*
 * Keeps a small journal file for each recording segment being written and uses the journals that
 * ended programs left to repair their files and finish their merges. Begin writes the journal and
 * End removes it; AwaitMerge instead turns it into a merge journal, which MergeClosed or DropMerge
 * later finds by the recording's base. At a start, RepairLeftOpen runs Repair on each journal left
 * behind. MergeClosed and Repair share MergeFrom, which moves the journal from "merge" to
 * "merged", so that a merge cut short can be taken up at the right step.
 */
#include "LeftOpenRecording.h"

#include "CorvaneFunctions.h"
#include "EdfNevMerge.h"
#include "NxxExtHeaders.h"
#include "VexaClock.h"
#include "VexaLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <atomic>
#include <cstring>

namespace {

// Ends the name "<process id>-<number>.recording" that Begin makes; MergeJournal and
// RepairLeftOpen find journals by it.
const char kSuffix[] = ".recording";
const char kWhere[] = "static LeftOpenRecording::Report LeftOpenRecording::Repair(const QString &)";

// EDF+ fixed header fields (ASCII, space padded).
constexpr int kEdfFixedBytes = 256;
constexpr int kEdfSignalBytes = 256;
// The record count and the duration take 8 characters each and the signal count 4, which ends the
// fixed header at 252 + 4 = 256.
constexpr int kEdfHeaderBytesAt = 184, kEdfRecordsAt = 236, kEdfDurationAt = 244, kEdfSignalsAt = 252;
// Per signal, after the fields before it: samples per record (8 characters).
constexpr int kEdfSamplesAt = 216;
// NEV basic header: its bytes and the packet size.
constexpr int kNevBasicBytes = 336, kNevHeaderBytesAt = 12, kNevPacketBytesAt = 16;

QByteArray Field(const QByteArray& header, int at, int width)
{
    // Past the end of a short header this gives a short or empty field, whose conversion to a
    // number then fails in the callers.
    return header.mid(at, width).trimmed();
}

template <typename T>
T At(const QByteArray& b, int at)
{
    // Out of range gives 0, which the readers below refuse as a packet size, period or channel
    // count. Copied with memcpy because the offset need not be aligned for T.
    T v{};
    if (at >= 0 && at + int(sizeof(T)) <= b.size())
        std::memcpy(&v, b.constData() + at, sizeof(T));
    return v;
}

// What a recording's journal says: its file format and base, and the phase
// of its merge (count -1: none yet).
struct Journal
{
    quint32 format = 0;
    QString base;
    int mergeCount = -1;
    bool merged = false;

    QByteArray Text() const
    {
        // The base is percent-encoded so that a line break in it cannot split its line. Format 1,
        // base "/data/rat 1" and two files to merge give the lines "format 1", "base
        // /data/rat%201" and "merge 2".
        QByteArray text = "format " + QByteArray::number(format) + "\nbase " + QUrl::toPercentEncoding(base, "/") + '\n';
        if (mergeCount >= 0)
            text += "merge " + QByteArray::number(mergeCount) + '\n';
        if (merged)
            text += "merged\n";
        return text;
    }
    bool Read(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // A line that is absent leaves its default, so a journal without "merge" reads as count
        // -1: the recording was still being written. Unknown lines are passed over.
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith("format "))
                format = line.mid(7).toUInt();
            else if (line.startsWith("base "))
                base = QUrl::fromPercentEncoding(line.mid(5));
            else if (line.startsWith("merge "))
                mergeCount = line.mid(6).toInt();
            else if (line == "merged")
                merged = true;
        }
        return true;
    }
};

// This process's journal of a closed recording that waits for its merge.
QString MergeJournal(const QString& dirPath, const QString& base)
{
    // The process id in the pattern keeps other programs' journals out.
    const QString own = QStringLiteral("%1-*%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(kSuffix));
    for (const QString& name : QDir(dirPath).entryList({own}, QDir::Files)) {
        Journal j;
        const QString path = dirPath + QLatin1Char('/') + name;
        // A count of 0 or more is required, so the journal of a segment still being written under
        // the same base is not taken.
        if (j.Read(path) && j.base == base && j.mergeCount >= 0)
            return path;
    }
    return QString();
}

// The merge of a journal's recording from its phase on: copies whole are
// put in place; otherwise what a merge cut short left goes and it is made
// again from the recorded files, the journal naming each phase. The
// journal goes at the end.
EdfNevMerge::Result MergeFrom(const QString& journalPath, Journal j, int count)
{
    EdfNevMerge::Result r;
    // From here on some originals may already be merged copies. Merging again would read files
    // that hold the events, so only the renaming is finished.
    if (j.merged) {
        // The copies still beside their originals take their places; the
        // others have already.
        EdfNevMerge::RenameMergedFiles(j.base, count, &r.notRenamed);
        // A copy renamed before the program ended no longer exists and is no failure. If copy 0 of
        // three has its place and copy 2 cannot take its own, only copy 2 stays in the list.
        QStringList left;
        for (const QString& copy : qAsConst(r.notRenamed))
            if (QFileInfo::exists(copy))
                left << copy;
        r.notRenamed = left;
        // The number of records written is not known here; a code above 0 is enough to tell Repair
        // that there was a merge.
        r.code = count;
        EdfNevMerge::RemoveAnnotationFiles(j.base, count);
    } else {
        EdfNevMerge::RemoveMergedFiles(j.base, count);
        EdfNevMerge::RemoveAnnotationFiles(j.base, count);
        r = EdfNevMerge::MergeInPlace(j.base, count, [&] {
            // Runs when every copy is whole and before the first rename. Saved earlier, the mark
            // could let a later start put half-written copies in place; saved later, a start could
            // merge again into files already replaced.
            j.merged = true;
            if (!journalPath.isEmpty())
                SaveWholeFile(journalPath, j.Text());
        });
    }
    // Also after a failed merge: it is not tried again at the next start, and the result carries
    // the failure to the caller.
    if (!journalPath.isEmpty())
        QFile::remove(journalPath);
    return r;
}

// The files of one recording segment: base with these extensions, and its
// EDF+ files base.edf, base_1.edf, ...
QStringList FilesOf(const QString& base, QStringList* edf)
{
    QStringList files;
    // Stops at the first gap: with base.edf, base_1.edf and base_3.edf, only the first two are
    // found.
    for (int i = 0;; ++i) {
        const QString path = base + (i == 0 ? QString() : QStringLiteral("_%1").arg(i)) + QStringLiteral(".edf");
        if (!QFile::exists(path))
            break;
        edf->append(path);
    }
    files << *edf;
    for (const char* ext : {".nev", ".ns1", ".ns2", ".ns3", ".ns4", ".ns5", ".nf1", ".nf2", ".nf3", ".nf4", ".nf5",
                            ".nf6", ".nf7", ".wfg"})
        if (QFile::exists(base + QLatin1String(ext)))
            files << base + QLatin1String(ext);
    return files;
}

} // namespace

LeftOpenRecording::LeftOpenRecording(const QString& dirPath) : mDir(dirPath) {}

bool LeftOpenRecording::Begin(const QString& base, quint32 fileFormat)
{
    // One counter for the whole process, so that recordings open at the same time get different
    // journals: the third segment of process 4120 writes "4120-3.recording".
    static std::atomic<quint32> segments{0};
    // Removes the journal this object still holds from an earlier segment. One handed over by
    // AwaitMerge is no longer held and stays.
    End();
    mPath = QStringLiteral("%1/%2-%3%4")
                .arg(mDir)
                .arg(QCoreApplication::applicationPid())
                .arg(segments.fetch_add(1) + 1)
                .arg(QLatin1String(kSuffix));
    mBase = base;
    mFormat = fileFormat;
    Journal j;
    j.format = fileFormat;
    j.base = base;
    return QDir().mkpath(mDir) && SaveWholeFile(mPath, j.Text());
}

void LeftOpenRecording::End()
{
    if (!mPath.isEmpty())
        QFile::remove(mPath);
    mPath.clear();
}

// Hands the journal of a closed segment over to the merge. False when no journal is held or the
// new phase could not be saved.
bool LeftOpenRecording::AwaitMerge(int count)
{
    if (mPath.isEmpty())
        return false;
    Journal j;
    j.format = mFormat;
    j.base = mBase;
    j.mergeCount = count;
    if (!SaveWholeFile(mPath, j.Text())) {
        // The old text would make a later start take this closed recording for one left open, so
        // the journal goes.
        End();
        return false;
    }
    // Lets go of the file without removing it, so that End and the next Begin leave it for the
    // merge.
    mPath.clear();
    return true;
}

EdfNevMerge::Result LeftOpenRecording::MergeClosed(const QString& base, int count, const QString& dirPath)
{
    // Without a journal the path is empty: the merge still runs, but a later start cannot take it
    // up if it is cut short.
    const QString journal = MergeJournal(dirPath, base);
    Journal j;
    if (journal.isEmpty() || !j.Read(journal))
        j.base = base;
    j.mergeCount = count;
    // Merged from the start: nothing of an earlier merge stands in this
    // process's way.
    j.merged = false;
    return MergeFrom(journal, j, count);
}

void LeftOpenRecording::DropMerge(const QString& base, const QString& dirPath)
{
    const QString journal = MergeJournal(dirPath, base);
    if (!journal.isEmpty())
        QFile::remove(journal);
}

QList<LeftOpenRecording::Report> LeftOpenRecording::RepairLeftOpen(const QString& dirPath)
{
    QList<Report> reports;
    for (const QString& journal : OpenRecordingJournal::LeftBehind(dirPath, QLatin1String(kSuffix))) {
        const Report r = Repair(journal);
        // An empty base means that the journal could not be read or named no recording, so there
        // is nothing to report.
        if (!r.base.isEmpty())
            reports << r;
    }
    return reports;
}

// Repairs one recording from its journal: the files first, then the merge, then the account of
// what they hold. A file that cannot be repaired is noted in problems and the others are still
// tried.
LeftOpenRecording::Report LeftOpenRecording::Repair(const QString& journalPath)
{
    Report r;
    Journal j;
    // An unreadable journal is left where it is, to be tried at a later start; one that reads but
    // has no base is removed below.
    if (!j.Read(journalPath))
        return r;
    r.base = j.base;
    if (r.base.isEmpty()) {
        QFile::remove(journalPath);
        return r;
    }

    QString error;
    const QString nev = r.base + QStringLiteral(".nev");
    QStringList edf;
    QStringList files = FilesOf(r.base, &edf);
    double edfSeconds = 0;
    // A journal in its merge phase belongs to files already closed or already repaired, so the
    // repair is passed over and the merge goes on.
    r.mergeCutShort = j.mergeCount >= 0;
    if (!r.mergeCutShort) {
        // The temporary time index served the writer only.
        QFile::remove(r.base + QStringLiteral(".nevtimes"));
        if (QFile::exists(nev) && !RepairNev(nev, &error))
            r.problems << QStringLiteral("%1: %2").arg(QFileInfo(nev).fileName(), error);
        for (const QString& path : qAsConst(edf)) {
            qint64 records = 0;
            double seconds = 0;
            if (RepairEdf(path, &records, &seconds, &error))
                edfSeconds += seconds;
            else
                r.problems << QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), error);
        }
        // The events the close would have merged into the EDF+ files, in
        // the journal's merge phase: a start cut short during it finds it.
        if ((j.format == 1 || j.format == 2) && !edf.isEmpty() && QFile::exists(nev) && r.problems.isEmpty()) {
            // Reached only when every file was repaired. Otherwise the count stays -1 and the
            // merge below does not run on damaged files.
            j.mergeCount = edf.size();
            SaveWholeFile(journalPath, j.Text());
        }
    }
    if (j.mergeCount >= 0) {
        const EdfNevMerge::Result merged = MergeFrom(journalPath, j, j.mergeCount);
        // (No event: nothing to merge, nothing to tell.)
        r.mergeDone = merged.code != 0;
        r.merged = merged.code >= 0 && merged.notRenamed.isEmpty();
        if (!r.merged)
            r.notMerged = EdfNevMerge::NotMergedText(r.base, merged.Text(), EdfNevMerge::WantedRoom(merged.code));
    }
    // RepairEdf did not run for these, so their lengths come from their headers, read after the
    // merge because it may have replaced the files.
    if (r.mergeCutShort)
        for (const QString& path : qAsConst(edf))
            edfSeconds += EdfSeconds(path);

    // The continuous files are cut to one length; without them the EDF+
    // records, else the last event tell how long the recording ran.
    for (const QString& path : qAsConst(files))
        if (QFileInfo(path).suffix().startsWith(QLatin1Char('n')) && !path.endsWith(QStringLiteral(".nev")))
            r.seconds = qMax(r.seconds, ContinuousSeconds(path));
    if (r.seconds == 0)
        r.seconds = edfSeconds;
    if (r.seconds == 0 && QFile::exists(nev))
        r.seconds = LastEventSeconds(nev);
    for (QString& path : files) {
        // Holding needs the full path, so it runs before the path is cut to the file name. held
        // and files keep the same order, which Text relies on.
        r.held << Holding(path);
        path = QFileInfo(path).fileName();
    }
    r.files = files;
    const QString line =
        QStringLiteral("Recording [%1] was left open by a program that ended%2; its files hold %3 s: %4%5%6")
            .arg(r.base, r.mergeCutShort ? QStringLiteral(" while it merged the NEV events") : QString())
            .arg(r.seconds, 0, 'f', 1)
            .arg(r.files.join(QStringLiteral(", ")),
                 r.problems.isEmpty() ? QString() : QStringLiteral("; ") + r.problems.join("; "),
                 r.notMerged.isEmpty() ? QString() : QStringLiteral("; ") + r.notMerged);
    // A warning when everything was put right, an error when a file or the merge was not.
    if (r.problems.isEmpty() && r.notMerged.isEmpty())
        VexaLogger::LogWarning(line, QLatin1String(kWhere));
    else
        VexaLogger::LogError(line, QLatin1String(kWhere));
    // Last: a start cut short during the repair (the merge takes a while)
    // finds it again.
    QFile::remove(journalPath);
    return r;
}

// Builds HTML for its line breaks, so the base, file names, problems and merge text are escaped:
// an "&" in a folder name would otherwise be read as markup.
QString LeftOpenRecording::Text(const Report& r)
{
    QString text = r.mergeCutShort
                       ? QStringLiteral("A recording's merge was interrupted (its program ended while it merged the "
                                        "NEV events into the EDF+ files). Its files hold:")
                       : QStringLiteral("A recording was interrupted (its program ended while recording). Its files "
                                        "were repaired and hold:");
    QStringList files;
    for (int i = 0; i < r.files.size(); ++i) {
        // A file with nothing to tell, such as a .wfg, has an empty text here and is listed by
        // name alone.
        const QString held = r.held.value(i);
        files << (held.isEmpty() ? r.files[i] : QStringLiteral("%1: %2").arg(r.files[i], held));
    }
    text += QStringLiteral("<br><br>[%1]: %2 s<br>%3")
                .arg(QDir::toNativeSeparators(r.base).toHtmlEscaped())
                .arg(r.seconds, 0, 'f', 1)
                .arg(files.join(QStringLiteral(", ")).toHtmlEscaped());
    for (const QString& p : r.problems)
        text += QStringLiteral("<br>Not repaired: %1").arg(p.toHtmlEscaped());
    if (r.mergeDone && r.merged)
        text += r.mergeCutShort ? QStringLiteral("<br>The merge was finished at this start: its EDF+ files hold the "
                                                 "NEV events.")
                                : QStringLiteral("<br>Its EDF+ files got the NEV events merged.");
    if (!r.notMerged.isEmpty())
        text += QStringLiteral("<br>") + r.notMerged.toHtmlEscaped();
    return text;
}

// What one file holds, chosen by its extension: seconds for EDF+ and continuous files, the number
// of events and the time of the last for NEV. Empty for other files and for a NEV file that cannot
// be counted.
QString LeftOpenRecording::Holding(const QString& path)
{
    const QString ext = QFileInfo(path).suffix();
    const auto seconds = [](double s) { return QStringLiteral("%1 s").arg(s, 0, 'f', 1); };
    if (ext == QLatin1String("edf"))
        return seconds(EdfSeconds(path));
    if (ext == QLatin1String("nev")) {
        EdfNevMerge::NevEvents n;
        if (!EdfNevMerge::CountNevEvents(path, &n))
            return QString();
        const quint64 events = n.spikes + n.digital + n.other;
        return events == 0 ? QStringLiteral("no event")
                           : QStringLiteral("%1 events to %2").arg(events).arg(seconds(LastEventSeconds(path)));
    }
    if (ext.size() == 3 && (ext.startsWith(QLatin1String("ns")) || ext.startsWith(QLatin1String("nf"))))
        return seconds(ContinuousSeconds(path));
    return QString();
}

double LeftOpenRecording::EdfSeconds(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray fixed = file.read(kEdfFixedBytes);
    bool ok = false;
    const double records = Field(fixed, kEdfRecordsAt, 8).toDouble(&ok);
    const double duration = ok ? Field(fixed, kEdfDurationAt, 8).toDouble(&ok) : 0;
    // Records times seconds per record, both from the header: 600 records of 0.1 s give 60 s. A
    // field that is not a number gives 0.
    return ok ? records * duration : 0;
}

// Works out the number of whole records from the file's size, cuts off a partial one at the end
// and writes the count into the header. A file that is already right is not changed.
bool LeftOpenRecording::RepairEdf(const QString& path, qint64* records, double* seconds, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray fixed = file.read(kEdfFixedBytes);
    bool ok = fixed.size() == kEdfFixedBytes;
    const qint64 headerBytes = ok ? Field(fixed, kEdfHeaderBytesAt, 8).toLongLong(&ok) : 0;
    const int signalCount = ok ? Field(fixed, kEdfSignalsAt, 4).toInt(&ok) : 0;
    const double duration = ok ? Field(fixed, kEdfDurationAt, 8).toDouble(&ok) : 0;
    // The header must be 256 bytes plus 256 per signal, so 1024 for three signals; otherwise the
    // sizes worked out below would mean nothing.
    if (!ok || signalCount < 1 || headerBytes != kEdfFixedBytes + qint64(kEdfSignalBytes) * signalCount) {
        *error = QStringLiteral("not an EDF+ file");
        return false;
    }
    const QByteArray signalHeaders = file.read(headerBytes - kEdfFixedBytes);
    qint64 recordBytes = 0;
    // The header stores each column for all signals together, so the sample counts start at 216
    // times the signal count: for three signals at 648, 656 and 664. Each sample takes 2 bytes.
    for (int i = 0; ok && i < signalCount; ++i)
        recordBytes += 2 * Field(signalHeaders, kEdfSamplesAt * signalCount + 8 * i, 8).toLongLong(&ok);
    if (!ok || recordBytes <= 0 || file.size() < headerBytes) {
        *error = QStringLiteral("its signal headers do not describe a record");
        return false;
    }
    *records = (file.size() - headerBytes) / recordBytes;
    *seconds = double(*records) * duration;
    // With a header of 1024 bytes, records of 600 and a file of 10000, 14 records are whole and
    // the file is cut to 1024 + 8400 = 9424.
    const qint64 whole = headerBytes + *records * recordBytes;
    const QByteArray count = QByteArray::number(*records).leftJustified(8, ' ', true);
    // Cut before the count is written. If the program ends in between, the next repair gets the
    // same count from the new size.
    if (file.size() != whole && !file.resize(whole)) {
        *error = file.errorString();
        return false;
    }
    if (Field(fixed, kEdfRecordsAt, 8) != count.trimmed() &&
        (!file.seek(kEdfRecordsAt) || file.write(count) != count.size() || !file.flush())) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// Time of the last whole packet, from its first four bytes. 0 when the file cannot be read or
// holds no packet.
double LeftOpenRecording::LastEventSeconds(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray basic = file.read(kNevBasicBytes);
    const quint32 headerBytes = At<quint32>(basic, kNevHeaderBytesAt);
    const quint32 packetBytes = At<quint32>(basic, kNevPacketBytesAt);
    // Steps back over a partial packet and then one whole one: size 1000, header 400 and packets
    // of 104 leave 80 bytes over, so the read starts at 1000 - 80 - 104 = 816.
    if (packetBytes < 4 || file.size() < qint64(headerBytes) + packetBytes ||
        !file.seek(file.size() - (file.size() - headerBytes) % packetBytes - packetBytes))
        return 0;
    return double(At<quint32>(file.read(4), 0)) / VexaClock::TicksPerSecond;
}

bool LeftOpenRecording::RepairNev(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray basic = file.read(kNevBasicBytes);
    const quint32 headerBytes = At<quint32>(basic, kNevHeaderBytesAt);
    const quint32 packetBytes = At<quint32>(basic, kNevPacketBytesAt);
    // A packet size of 0 has to be refused here, because the next step divides by it.
    if (basic.size() != kNevBasicBytes || !basic.startsWith("NEURALEV") || packetBytes == 0 ||
        headerBytes < quint32(kNevBasicBytes) || file.size() < qint64(headerBytes)) {
        *error = QStringLiteral("not a NEV file");
        return false;
    }
    // Dividing first drops the partial packet: 400 + 600 / 104 * 104 = 920 for a file of 1000
    // bytes. Only the length changes; the header is not written.
    const qint64 whole = headerBytes + (file.size() - headerBytes) / packetBytes * packetBytes;
    if (file.size() != whole && !file.resize(whole)) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// Adds up the points of the file's data packets and turns them into seconds. Time between packets
// is not counted.
double LeftOpenRecording::ContinuousSeconds(const QString& path)
{
    using namespace NxxFormat;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray basic = file.read(BasicHeaderBytes);
    // The file's first bytes tell the sample size: 2 for 16-bit integers, 4 for floats. Any other
    // start gives 0 seconds.
    const int element = basic.startsWith("NEURALCD") ? 2 : basic.startsWith("NEUCDFLT") ? 4 : 0;
    const quint32 headerBytes = At<quint32>(basic, OffHeaderBytes);
    const quint32 period = At<quint32>(basic, OffPeriod);
    const quint32 channels = At<quint32>(basic, OffChannelCount);
    if (element == 0 || channels == 0 || period == 0)
        return 0;
    const qint64 frame = qint64(channels) * element;
    quint64 points = 0;
    // Goes from packet to packet by the point counts: with 8 channels of 2 bytes, 1000 points move
    // it 16000 bytes past the packet header. A count of 0 still moves it past that header, so the
    // loop ends.
    for (qint64 at = headerBytes; at + PacketHeaderBytes <= file.size();) {
        char header[PacketHeaderBytes];
        // A packet that does not begin with 1 ends the walk, and the points counted so far stand.
        if (!file.seek(at) || file.read(header, PacketHeaderBytes) != PacketHeaderBytes || header[0] != 1)
            break;
        quint32 n = 0;
        std::memcpy(&n, header + OffPointCount, 4);
        points += n;
        at += PacketHeaderBytes + qint64(n) * frame;
    }
    // The period is in clock ticks per point, so points times period gives ticks.
    return double(points) * period / VexaClock::TicksPerSecond;
}
