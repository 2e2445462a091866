/*
 * Keeps one segment's .nev file and its time index on disk in step, together with the header
 * records and packet buffers they are built from. SetFilePathInfo() names the files, StartFile()
 * opens them and writes the header, WritePackets() appends to both and Trim() cuts both back from
 * the end. ClearFileInfo() ends a segment but leaves the extended header records for the next one,
 * while Clear() drops those too. The header length is worked out anew from the header lists on
 * each use, so these lists must not change while the files are open.
 */
#include "NevRecInfo.h"

#include "VexaReader.h"

#include <QFile>

#include <algorithm>
#include <cstring>

// The pool is one block. The pointers in mFreeBufs lead into it and must not be deleted singly.
// The free list stays empty until ClearFileInfo() fills it.
NevRecInfo::NevRecInfo() : mPktPool(new unsigned char[size_t(PoolSlots) * SlotBytes]) {}

NevRecInfo::~NevRecInfo()
{
    // The owner clears the record first; this only makes sure nothing leaks.
    Clear();
}

bool NevRecInfo::FilesExists()
{
    return (!mNevFileInfo.filePath().isEmpty() && QFileInfo::exists(mNevFileInfo.absoluteFilePath())) ||
           (!mTimesFileInfo.filePath().isEmpty() &&
            QFileInfo::exists(mTimesFileInfo.absoluteFilePath()));
}

bool NevRecInfo::FlushFiles()
{
    // A file that is absent or not open counts as flushed, so false means a flush that really
    // failed.
    if (mNevFile && mNevFile->isOpen() && !mNevFile->flush())
        return false;
    if (mTimesFile && mTimesFile->isOpen())
        return mTimesFile->flush();
    return true;
}

void NevRecInfo::CloseFiles()
{
    for (QFile** f : {&mNevFile, &mTimesFile}) {
        if (*f) {
            if ((*f)->isOpen())
                (*f)->close();
            // Setting the pointer to null lets StartFile(), ClearFileInfo() and the destructor all
            // come through here without deleting a file twice.
            delete *f;
            *f = nullptr;
        }
    }
}

void NevRecInfo::ClearFileInfo()
{
    CloseFiles();
    mNevFileInfo = QFileInfo();
    mTimesFileInfo = QFileInfo();
    mFirstPktTime = mLastPktTime = mLastWrittenTime = 0;
    mPktTimeWraps = -1;
    mPktsWritten = 0;
    // The free list is rebuilt whole, including slots that buffered packets still hold, so
    // mPktsByTime has to be emptied in the same call. Otherwise a slot could be handed out while
    // its old packet is still queued.
    mFreeBufs.clear();
    mFreeBufs.reserve(PoolSlots - 1);
    // The last slot of the pool is not used.
    for (int i = 0; i < PoolSlots - 1; ++i)
        mFreeBufs.append(mPktPool.get() + size_t(i) * SlotBytes);
    mPktsByTime.clear();
}

void NevRecInfo::Clear()
{
    ClearFileInfo();
    RecInfo::Clear();
    // The lists own their records. Each list is emptied right after its records are deleted, so a
    // second Clear() finds nothing to delete.
    qDeleteAll(mDigLabels);
    mDigLabels.clear();
    qDeleteAll(mLblHdrs);
    mLblHdrs.clear();
    qDeleteAll(mWavHdrs);
    mWavHdrs.clear();
    qDeleteAll(mFltHdrs);
    mFltHdrs.clear();
}

void NevRecInfo::BufferPacket(quint64 key, unsigned char* buf)
{
    if (mPktsByTime.empty() || mPktsByTime.back().first <= key) {
        mPktsByTime.emplace_back(key, buf);
        return;
    }
    // The upper bound keeps equal keys in order of arrival: with 10, 20, 20, 30 buffered, a new 20
    // goes just before the 30.
    const auto at = std::upper_bound(mPktsByTime.begin(), mPktsByTime.end(), key,
                                     [](quint64 k, const KeyedPacket& p) { return k < p.first; });
    mPktsByTime.emplace(at, key, buf);
}

void NevRecInfo::SetFilePathInfo(const QString& base, const QString& suffix)
{
    mNevFileInfo = QFileInfo(QString("%1%2%3").arg(base, suffix, ".nev"));
    mTimesFileInfo = QFileInfo(QString("%1%2%3").arg(base, suffix, ".nevtimes"));
}

int NevRecInfo::ExtHeaderCount() const
{
    return mDigLabels.size() + mLblHdrs.size() + mFltHdrs.size() + mWavHdrs.size();
}

quint32 NevRecInfo::HeaderBytes() const
{
    return quint32(NevFormat::BasicHeaderBytes + NevFormat::ExtHeaderBytes * ExtHeaderCount());
}

bool NevRecInfo::IsOpen() const
{
    return mNevFile && mNevFile->isOpen() && mTimesFile && mTimesFile->isOpen();
}

int NevRecInfo::StartFile(const SYSTEMTIME* startTime, quint32 startTicks,
                          const QString& application, const QString& comment, QString* error)
{
    using namespace NevFormat;
    if (mStreams.isEmpty())
        return 0;
    CloseFiles();
    mNevFile = new QFile(mNevFileInfo.absoluteFilePath());
    mTimesFile = new QFile(mTimesFileInfo.absoluteFilePath());
    // Unbuffered: a full disk shows in the write that hit it.
    if (!mNevFile->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        if (error)
            *error = QString("Could not open file: [%1]").arg(mNevFileInfo.fileName());
        return -1;
    }
    // Opened for reading as well, because Trim() reads the keys back.
    if (!mTimesFile->open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered)) {
        if (error)
            *error = QString("Could not open file: [%1]").arg(mTimesFileInfo.fileName());
        return -1;
    }
    const quint32 count = quint32(ExtHeaderCount());
    // The zero fill matters: the texts below are cut to one byte less than their field, so at
    // least one zero ends each.
    QByteArray h(BasicHeaderBytes, '\0');
    char* p = h.data();
    std::memcpy(p, "NEURALEV", 8);
    p[8] = 2;
    p[9] = 2;
    const quint16 flags = 1;
    std::memcpy(p + 10, &flags, 2);
    const quint32 headerBytes = HeaderBytes();
    const quint32 pktBytes = PacketBytes;
    const quint32 res = TimeResolution;
    std::memcpy(p + OffHeaderBytes, &headerBytes, 4);
    std::memcpy(p + 16, &pktBytes, 4);
    std::memcpy(p + 20, &res, 4);
    std::memcpy(p + 24, &res, 4);
    if (startTime)
        std::memcpy(p + OffTimeOrigin, startTime, sizeof(SYSTEMTIME));
    const QByteArray app = application.toLatin1().left(ApplicationBytes - 1);
    std::memcpy(p + OffApplication, app.constData(), app.size());
    const QByteArray text = comment.toLatin1().left(CommentBytes - 1);
    std::memcpy(p + OffComment, text.constData(), text.size());
    std::memcpy(p + OffStartTicks, &startTicks, 4);
    std::memcpy(p + OffExtHeaderCount, &count, 4);
    // Records go out as raw bytes, so each struct must have the on-disk layout. Their number must
    // match the count stored above.
    for (const CNEUEVWAV* w : mWavHdrs)
        h.append(reinterpret_cast<const char*>(w), ExtHeaderBytes);
    for (const CNEUEVFLT* f : mFltHdrs)
        h.append(reinterpret_cast<const char*>(f), ExtHeaderBytes);
    for (const CDIGLABEL* d : mDigLabels)
        h.append(reinterpret_cast<const char*>(d), ExtHeaderBytes);
    for (const CNEUEVLBL* l : mLblHdrs)  // ascending physical source GUID
        h.append(reinterpret_cast<const char*>(l), ExtHeaderBytes);
    if (!WriteAll(mNevFile, h.constData(), h.size())) {
        if (error)
            *error = QString("Could not write file: [%1]").arg(mNevFileInfo.fileName());
        return -1;
    }
    return h.size();
}

bool NevRecInfo::WritePackets(const QByteArray& packets, const QByteArray& keys, QString* error)
{
    if (packets.isEmpty())
        return true;
    // Packets go first, and the keys are not tried if that falls short. The index can thus lag
    // behind the .nev file, which CutToWholePackets() evens out.
    const bool ok = WriteAll(mNevFile, packets.constData(), packets.size()) &&
                    WriteAll(mTimesFile, keys.constData(), keys.size());
    if (ok) {
        mPktsWritten += quint64(keys.size() / 8);
        return true;
    }
    CutToWholePackets();
    if (error)
        *error = QString("Could not write file: [%1]").arg(mNevFileInfo.fileName());
    return false;
}

void NevRecInfo::CutToWholePackets()
{
    if (!IsOpen())
        return;
    const qint64 hdr = qint64(HeaderBytes());
    const qint64 inNev = qMax<qint64>(0, mNevFile->size() - hdr) / NevFormat::PacketBytes;
    const qint64 inTimes = mTimesFile->size() / 8;
    // With 10 packets and 50 stray bytes in the .nev file but 9 keys in the index, 9 are kept:
    // 1008 bytes after the header, and 72 bytes of keys.
    const qint64 whole = qMin(inNev, inTimes);
    CutTo(mNevFile, hdr + whole * NevFormat::PacketBytes);
    CutTo(mTimesFile, whole * 8);
    mPktsWritten = quint64(whole);
}

int NevRecInfo::Trim(quint64 stopKey, bool* ok)
{
    bool good = false;
    int change = 0;
    if (IsOpen()) {
        // The index, not the count in memory, says what the files hold.
        const qint64 timesSize = mTimesFile->size();
        const qint64 nevSize = mNevFile->size();
        const qint64 entries = timesSize / 8;
        qint64 cut = 0;
        bool readOk = true;
        // The scan stops at the first key before stopKey. With keys 5, 8, 12, 15 and stopKey 12 it
        // counts two, so the index loses 16 bytes, the .nev file 224, and two packets remain.
        for (qint64 i = entries - 1; i >= 0; --i) {
            quint64 key = 0;
            if (!mTimesFile->seek(i * 8) || mTimesFile->read(reinterpret_cast<char*>(&key), 8) != 8) {
                readOk = false;
                break;
            }
            if (key < stopKey)
                break;
            ++cut;
        }
        if (readOk) {
            const bool t = CutTo(mTimesFile, timesSize - 8 * cut);
            const bool n = CutTo(mNevFile, nevSize - qint64(NevFormat::PacketBytes) * cut);
            good = t && n;
            if (n)
                change = int(-qint64(NevFormat::PacketBytes) * cut);
            mPktsWritten = quint64(qMax<qint64>(0, entries - cut));
        } else {
            // After a failed read the cut point is unknown, so the index keeps its full length and
            // the result stays 0 with ok false.
            CutTo(mTimesFile, timesSize);
        }
    }
    if (ok)
        *ok = good;
    return change;
}
