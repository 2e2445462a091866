/*
 * Events from a recording's NEV file are merged into its EDF+ files. MergeInPlace has
 * NevNxxConvert write merged copies beside the originals, then renames them over the originals or,
 * after a failure, deletes them, so the originals stay until the merge has succeeded.
 * CountNevEvents reads the NEV file directly, and NotMergedText uses its counts to say what the
 * EDF+ files lack.
 */
#include "EdfNevMerge.h"

#include "NevNxxConvert.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>
#include <cstring>

namespace {

// The file of index i of a recording's family: "<base><ext>", then
// "<base>_<i><ext>".
QString Numbered(const QString& base, int i, const char* ext)
{
    // "rec" gives "rec.edf" for index 0 and "rec_2.edf" for index 2; the merged copy of the latter
    // is "recMerged_2.edf".
    return base + (i == 0 ? QString() : QLatin1Char('_') + QString::number(i)) + QLatin1String(ext);
}

// NEV basic header: its bytes, where the header size and the packet size lie.
constexpr int kNevBasicBytes = 336, kNevHeaderBytesAt = 12, kNevPacketBytesAt = 16;
// A packet's id: 0 digital input, 1 to 512 an electrode's spike.
constexpr int kNevIdAt = 4;
constexpr quint16 kLastElectrode = 512;
constexpr qint64 kNevReadBytes = 1 << 20;

const char kMergeMenu[] = "Tools > Merge NEV Events into EDF+...";

} // namespace

QString EdfNevMerge::Result::Text() const
{
    if (code < 0)
        return QString::fromStdString(NevNxxConvert::getTextErrorMessage(code, std::string()));
    if (code == 0)
        return QStringLiteral("No Annotation Data in NEV file to merge.");
    if (!notRenamed.isEmpty())
        return QStringLiteral("Merge completed but cannot rename the file \"%1\"").arg(notRenamed.last());
    return QStringLiteral("Merge completed with no errors!");
}

EdfNevMerge::Result EdfNevMerge::MergeInPlace(const QString& base, int count, const std::function<void()>& copiesWhole)
{
    Result r;
    {
        // The converter is destroyed at the end of this block, before any file is renamed.
        NevNxxConvert converter;
        r.code = converter.PerformPostProcessNevMerge(QFile::encodeName(base).toStdString(), count);
    }
    // At 0 there was nothing to merge: neither branch runs and only the annotation files are
    // removed.
    if (r.code > 0) {
        if (copiesWhole)
            copiesWhole();
        RenameMergedFiles(base, count, &r.notRenamed);
    } else if (r.code < 0) {
        // Copies written before the failure would never take their place.
        RemoveMergedFiles(base, count);
    }
    // Only the merge read them.
    RemoveAnnotationFiles(base, count);
    return r;
}

bool EdfNevMerge::RenameMergedFiles(const QString& base, int count, QStringList* failed)
{
    bool all = true;
    // One failure does not stop the rest: if the second of three files fails, the first and third
    // are still replaced, and the name of the second's copy goes into failed.
    for (int i = 0; i < count; ++i) {
        const QString original = Numbered(base, i, ".edf");
        const QString merged = Numbered(base + QStringLiteral("Merged"), i, ".edf");
        // QFile::rename would need the original removed first.
        if (!QFile::exists(merged) ||
            std::rename(QFile::encodeName(merged).constData(), QFile::encodeName(original).constData()) != 0) {
            all = false;
            if (failed)
                failed->append(merged);
        }
    }
    return all;
}

void EdfNevMerge::RemoveAnnotationFiles(const QString& base, int count)
{
    for (int i = 0; i < count; ++i)
        QFile::remove(Numbered(base, i, ".ano"));
}

void EdfNevMerge::RemoveMergedFiles(const QString& base, int count)
{
    // A copy that does not exist is simply passed over, as the merge may have failed before
    // writing them all.
    for (int i = 0; i < count; ++i)
        QFile::remove(Numbered(base + QStringLiteral("Merged"), i, ".edf"));
}

bool EdfNevMerge::CountNevEvents(const QString& nevPath, NevEvents* events)
{
    *events = NevEvents();
    QFile file(nevPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray basic = file.read(kNevBasicBytes);
    if (basic.size() != kNevBasicBytes || !basic.startsWith("NEURALEV"))
        return false;
    quint32 headerBytes = 0, packetBytes = 0;
    std::memcpy(&headerBytes, basic.constData() + kNevHeaderBytesAt, 4);
    std::memcpy(&packetBytes, basic.constData() + kNevPacketBytesAt, 4);
    // A packet needs at least 6 bytes to contain its id; the check also keeps a size of 0 out of
    // the division below.
    if (packetBytes < kNevIdAt + 2 || !file.seek(headerBytes))
        return false;
    // Read in large blocks of whole packets: a long recording's file is big.
    const qint64 block = qMax<qint64>(1, kNevReadBytes / packetBytes) * packetBytes;
    // With packets of 104 bytes a block is 10,082 packets, or 1,048,528 bytes. A shorter read ends
    // the count, and an incomplete packet at its end is not counted. If the data end exactly on a
    // block, the next read is empty and ends the loop.
    for (;;) {
        const QByteArray bytes = file.read(block);
        for (qint64 at = 0; at + packetBytes <= bytes.size(); at += packetBytes) {
            quint16 id = 0;
            std::memcpy(&id, bytes.constData() + at + kNevIdAt, 2);
            ++(id == 0 ? events->digital : id <= kLastElectrode ? events->spikes : events->other);
        }
        if (bytes.size() < block)
            return true;
    }
}

QString EdfNevMerge::NotMergedText(const QString& base, const QString& why, bool roomWanted)
{
    NevEvents n;
    const QString nev = QFileInfo(base + QStringLiteral(".nev")).fileName();
    QString held;
    if (CountNevEvents(base + QStringLiteral(".nev"), &n)) {
        const QLocale c = QLocale::c();
        held = QStringLiteral("%1 spikes and %2 digital events").arg(c.toString(n.spikes), c.toString(n.digital));
        if (n.other != 0)
            held += QStringLiteral(" (and %1 other events)").arg(c.toString(n.other));
    } else {
        held = QStringLiteral("events");
    }
    // The texts go into a single arg call, so a "%1" inside a file name is not taken for a
    // placeholder.
    return QStringLiteral("Its EDF+ files hold none of the %1 of %2 yet (no merge was made%3); %4 can add them%5.")
        .arg(held, nev, why.isEmpty() ? QString() : QStringLiteral(": ") + why, QLatin1String(kMergeMenu),
             roomWanted ? QStringLiteral(" once there is room") : QString());
}

bool EdfNevMerge::WantedRoom(int code)
{
    return code == NevNxxConvert::EDF_NO_ROOM || code == -2 || code == -3 || code == -5;
}
