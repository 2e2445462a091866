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

const char kSuffix[] = ".recording";
const char kWhere[] = "static LeftOpenRecording::Report LeftOpenRecording::Repair(const QString &)";

// EDF+ fixed header fields (ASCII, space padded).
constexpr int kEdfFixedBytes = 256;
constexpr int kEdfSignalBytes = 256;
constexpr int kEdfHeaderBytesAt = 184, kEdfRecordsAt = 236, kEdfDurationAt = 244, kEdfSignalsAt = 252;
// Per signal, after the fields before it: samples per record (8 characters).
constexpr int kEdfSamplesAt = 216;
// NEV basic header: its bytes and the packet size.
constexpr int kNevBasicBytes = 336, kNevHeaderBytesAt = 12, kNevPacketBytesAt = 16;

QByteArray Field(const QByteArray& header, int at, int width)
{
    return header.mid(at, width).trimmed();
}

template <typename T>
T At(const QByteArray& b, int at)
{
    T v{};
    if (at >= 0 && at + int(sizeof(T)) <= b.size())
        std::memcpy(&v, b.constData() + at, sizeof(T));
    return v;
}

// The files of one recording segment: base with these extensions, and its
// EDF+ files base.edf, base_1.edf, ...
QStringList FilesOf(const QString& base, QStringList* edf)
{
    QStringList files;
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
    static std::atomic<quint32> segments{0};
    End();
    mPath = QStringLiteral("%1/%2-%3%4")
                .arg(mDir)
                .arg(QCoreApplication::applicationPid())
                .arg(segments.fetch_add(1) + 1)
                .arg(QLatin1String(kSuffix));
    const QByteArray text = "format " + QByteArray::number(fileFormat) + "\nbase " +
                            QUrl::toPercentEncoding(base, "/") + '\n';
    return QDir().mkpath(mDir) && SaveWholeFile(mPath, text);
}

void LeftOpenRecording::End()
{
    if (!mPath.isEmpty())
        QFile::remove(mPath);
    mPath.clear();
}

QList<LeftOpenRecording::Report> LeftOpenRecording::RepairLeftOpen(const QString& dirPath)
{
    QList<Report> reports;
    for (const QString& journal : OpenRecordingJournal::LeftBehind(dirPath, QLatin1String(kSuffix))) {
        const Report r = Repair(journal);
        if (!r.base.isEmpty())
            reports << r;
    }
    return reports;
}

LeftOpenRecording::Report LeftOpenRecording::Repair(const QString& journalPath)
{
    Report r;
    QFile journal(journalPath);
    if (!journal.open(QIODevice::ReadOnly))
        return r;
    quint32 format = 0;
    for (const QByteArray& line : journal.readAll().split('\n')) {
        if (line.startsWith("format "))
            format = line.mid(7).toUInt();
        else if (line.startsWith("base "))
            r.base = QUrl::fromPercentEncoding(line.mid(5));
    }
    journal.close();
    if (r.base.isEmpty()) {
        QFile::remove(journalPath);
        return r;
    }

    // The temporary time index served the writer only.
    QFile::remove(r.base + QStringLiteral(".nevtimes"));
    QString error;
    const QString nev = r.base + QStringLiteral(".nev");
    if (QFile::exists(nev) && !RepairNev(nev, &error))
        r.problems << QStringLiteral("%1: %2").arg(QFileInfo(nev).fileName(), error);
    QStringList edf;
    QStringList files = FilesOf(r.base, &edf);
    double edfSeconds = 0;
    for (const QString& path : qAsConst(edf)) {
        qint64 records = 0;
        double seconds = 0;
        if (RepairEdf(path, &records, &seconds, &error))
            edfSeconds += seconds;
        else
            r.problems << QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), error);
    }
    // The events the close would have merged into the EDF+ files.
    if ((format == 1 || format == 2) && !edf.isEmpty() && QFile::exists(nev) && r.problems.isEmpty()) {
        const EdfNevMerge::Result merged = EdfNevMerge::MergeInPlace(r.base, edf.size());
        if (merged.code < 0 || !merged.notRenamed.isEmpty())
            r.problems << QStringLiteral("NEV events not merged into the EDF+ files: %1").arg(merged.Text());
    }

    // The continuous files are cut to one length; without them the EDF+
    // records, else the last event tell how long the recording ran.
    for (const QString& path : qAsConst(files))
        if (QFileInfo(path).suffix().startsWith(QLatin1Char('n')) && !path.endsWith(QStringLiteral(".nev")))
            r.seconds = qMax(r.seconds, ContinuousSeconds(path));
    if (r.seconds == 0)
        r.seconds = edfSeconds;
    if (r.seconds == 0 && QFile::exists(nev))
        r.seconds = LastEventSeconds(nev);
    for (QString& path : files)
        path = QFileInfo(path).fileName();
    r.files = files;
    const QString line = QStringLiteral("Recording [%1] was left open by a program that ended; its files hold %2 s: %3%4")
                             .arg(r.base)
                             .arg(r.seconds, 0, 'f', 1)
                             .arg(r.files.join(QStringLiteral(", ")),
                                  r.problems.isEmpty() ? QString() : QStringLiteral("; ") + r.problems.join("; "));
    if (r.problems.isEmpty())
        VexaLogger::LogWarning(line, QLatin1String(kWhere));
    else
        VexaLogger::LogError(line, QLatin1String(kWhere));
    // Last: a start cut short during the repair (the merge takes a while)
    // finds it again.
    QFile::remove(journalPath);
    return r;
}

QString LeftOpenRecording::Text(const QList<Report>& reports)
{
    if (reports.isEmpty())
        return QString();
    QString text = QStringLiteral("A recording was interrupted (its program ended while recording). Its files "
                                  "were repaired and hold:");
    for (const Report& r : reports) {
        text += QStringLiteral("<br><br>[%1]: %2 s<br>%3")
                    .arg(QDir::toNativeSeparators(r.base).toHtmlEscaped())
                    .arg(r.seconds, 0, 'f', 1)
                    .arg(r.files.join(QStringLiteral(", ")).toHtmlEscaped());
        for (const QString& p : r.problems)
            text += QStringLiteral("<br>Not repaired: %1").arg(p.toHtmlEscaped());
    }
    return text;
}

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
    if (!ok || signalCount < 1 || headerBytes != kEdfFixedBytes + qint64(kEdfSignalBytes) * signalCount) {
        *error = QStringLiteral("not an EDF+ file");
        return false;
    }
    const QByteArray signalHeaders = file.read(headerBytes - kEdfFixedBytes);
    qint64 recordBytes = 0;
    for (int i = 0; ok && i < signalCount; ++i)
        recordBytes += 2 * Field(signalHeaders, kEdfSamplesAt * signalCount + 8 * i, 8).toLongLong(&ok);
    if (!ok || recordBytes <= 0 || file.size() < headerBytes) {
        *error = QStringLiteral("its signal headers do not describe a record");
        return false;
    }
    *records = (file.size() - headerBytes) / recordBytes;
    *seconds = double(*records) * duration;
    const qint64 whole = headerBytes + *records * recordBytes;
    const QByteArray count = QByteArray::number(*records).leftJustified(8, ' ', true);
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

double LeftOpenRecording::LastEventSeconds(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray basic = file.read(kNevBasicBytes);
    const quint32 headerBytes = At<quint32>(basic, kNevHeaderBytesAt);
    const quint32 packetBytes = At<quint32>(basic, kNevPacketBytesAt);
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
    if (basic.size() != kNevBasicBytes || !basic.startsWith("NEURALEV") || packetBytes == 0 ||
        headerBytes < quint32(kNevBasicBytes) || file.size() < qint64(headerBytes)) {
        *error = QStringLiteral("not a NEV file");
        return false;
    }
    const qint64 whole = headerBytes + (file.size() - headerBytes) / packetBytes * packetBytes;
    if (file.size() != whole && !file.resize(whole)) {
        *error = file.errorString();
        return false;
    }
    return true;
}

double LeftOpenRecording::ContinuousSeconds(const QString& path)
{
    using namespace NxxFormat;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray basic = file.read(BasicHeaderBytes);
    const int element = basic.startsWith("NEURALCD") ? 2 : basic.startsWith("NEUCDFLT") ? 4 : 0;
    const quint32 headerBytes = At<quint32>(basic, OffHeaderBytes);
    const quint32 period = At<quint32>(basic, OffPeriod);
    const quint32 channels = At<quint32>(basic, OffChannelCount);
    if (element == 0 || channels == 0 || period == 0)
        return 0;
    const qint64 frame = qint64(channels) * element;
    quint64 points = 0;
    for (qint64 at = headerBytes; at + PacketHeaderBytes <= file.size();) {
        char header[PacketHeaderBytes];
        if (!file.seek(at) || file.read(header, PacketHeaderBytes) != PacketHeaderBytes || header[0] != 1)
            break;
        quint32 n = 0;
        std::memcpy(&n, header + OffPointCount, 4);
        points += n;
        at += PacketHeaderBytes + qint64(n) * frame;
    }
    return double(points) * period / VexaClock::TicksPerSecond;
}
