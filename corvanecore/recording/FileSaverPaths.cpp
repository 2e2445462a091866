// FileSaver: the recording's path base, label and file names, the checks of
// the path, segment and numbering settings, and the two file-name blocks.
#include "FileSaver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <climits>
#include <unistd.h>
#include <cstring>

#include "CorvaneFunctions.h"
#include "VexaCache.h"
#include "VexaCheckedReads.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

namespace {

constexpr int kTrialDescBytes = 888;
constexpr int kPathBytes = 512;
constexpr int kErrMsgBytes = 256;
constexpr int kCurFilesCapacity = 16;
constexpr int kPrevFilesCapacity = 128;
// One second, as every other wait on another process's counter: a writer
// that died mid-write must not hang the reader.
constexpr qint64 kCounterWaitMs = 1000;

const float kSegUnitsToSec[4] = {0.0f, 60.0f, 3600.0f, 86400.0f};

// The path check's messages about the name alone: the folder is there.
const char kNameTaken[] = "A file with this name already exists";
const char kNameTooLong[] = "File name is too long: %1 bytes, at most %2 here";
const char kPathTooLong[] = "File path is too long: more than 511 bytes";

using VexaLog::Log;

VexaRecordTrialDesc* DescOf(VexaConfigPacket* pkt)
{
    return reinterpret_cast<VexaRecordTrialDesc*>(reinterpret_cast<quint8*>(pkt) + kVexaPropertyOffset);
}

bool IsTrialPkt(const VexaConfigPacket* pkt)
{
    return pkt && pkt->header.size * kVexaWordBytes >= kTrialDescBytes &&
           pkt->property.type == Vexa::TypeRecordingTrialDescriptor;
}

QByteArray FieldBytes(const char* field, int bytes)
{
    return QByteArray(field, int(qstrnlen(field, uint(bytes))));
}

// A text field of T's descriptor read under the change counter: the counter
// even before the read and unchanged after it.
QByteArray ReadField(quint16 trialId, const FileSaver::PropTable& props, int offsetInDesc, int bytes,
                     bool* keepTrying)
{
    VexaConfigPacket* pkt = props.value(trialId);
    if (!IsTrialPkt(pkt))
        return QByteArray();
    const VexaRecordTrialDesc* desc = DescOf(pkt);
    const char* field = reinterpret_cast<const char*>(desc) + offsetInDesc;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        quint32 before = __atomic_load_n(FileSaver::CounterOf(desc), __ATOMIC_ACQUIRE);
        while ((before & 1u) && timer.elapsed() <= kCounterWaitMs) {
            QThread::yieldCurrentThread();
            before = __atomic_load_n(FileSaver::CounterOf(desc), __ATOMIC_ACQUIRE);
        }
        if (before & 1u)
            return QByteArray();
        char copy[kPathBytes];
        {
            const VexaCheckedReads checked;
            std::memcpy(copy, field, size_t(bytes));
        }
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        if (__atomic_load_n(FileSaver::CounterOf(desc), __ATOMIC_RELAXED) == before)
            return FieldBytes(copy, bytes);
        if ((keepTrying && !*keepTrying) || timer.elapsed() > kCounterWaitMs)
            return QByteArray();
    }
}

QString Numbered(const QString& text, quint32 number)
{
    return text + QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0'));
}

// text with the recording's number when numbering is on, both read from a
// copy taken under the change counter: a request may be changing them.
QString WithNumber(const QString& text, quint16 trialId, const FileSaver::PropTable& props)
{
    quint8 copy[kTrialDescBytes];
    const VexaRecordTrialDesc* desc = FileSaver::TrialDesc(trialId, props, copy);
    return desc && desc->autoIncrEnabled ? Numbered(text, desc->autoIncrNo) : text;
}

// Stores the file name of path into a String item: UTF-8, as the path it
// came from, cut to a whole character within the item's maximum length - 1,
// NUL-terminated, with its length in bytes.
bool StoreName(VexaConfigPacket* pkt, const QString& path)
{
    if (!pkt)
        return false;
    VexaString* s = reinterpret_cast<VexaString*>(reinterpret_cast<quint8*>(pkt) + kVexaPropertyOffset);
    const int room = qMin(int(s->maxLength), pkt->header.size * kVexaWordBytes - 20);
    if (room < 1)
        return false;
    const QByteArray name = Utf8Prefix(QFileInfo(path).fileName(), room - 1);
    std::memcpy(s->value, name.constData(), size_t(name.size()));
    s->value[name.size()] = '\0';
    s->length = quint16(name.size());
    return true;
}

// The most bytes that any file name of a recording adds after its label.
// A segment: "(<segment number>)" or "_yyyyMMddhhmmss". After that, the
// longest of: the time index ".nevtimes"; a camera's "_cam<id>.mp4" and its
// ".vmd"; with EDF+, a later file "_<number>.edf" and its annotations
// "_<number>.ano"; with EDF+ and NEV, the merged copy "Merged_<number>.edf".
// Numbers count to 32 bits.
constexpr int kSegmentSuffixBytes = 15;
constexpr int kNumberBytes = 10;
constexpr int kCameraTailBytes = 11;
constexpr int kEdfTailBytes = 1 + kNumberBytes + 4;
constexpr int kMergedTailBytes = 7 + kNumberBytes + 4;

int FileNameTailBytes(const VexaRecordTrialDesc* desc)
{
    int tail = kCameraTailBytes;
    if (desc->fileFormat == 1)
        tail = kEdfTailBytes;
    else if (desc->fileFormat == 2)
        tail = kMergedTailBytes;
    return tail + (desc->autoSegEnabled ? kSegmentSuffixBytes : 0);
}

// The longest file name (bytes) the folder's file system takes.
int NameLimitBytes(const QString& dir)
{
    const long limit = pathconf(QFile::encodeName(dir).constData(), _PC_NAME_MAX);
    return limit > 0 && limit < INT_MAX ? int(limit) : NAME_MAX;
}

// The names a recording of this label writes in its folder: each segment's
// files (the label, a segment suffix "(<n>)" or "_yyyyMMddhhmmss", and the
// file's own ending), its configuration file and its cameras' videos. A
// name that only begins with the label and a dot ("rec.v1.nev" for the
// label "rec") is another recording's.
QRegularExpression WrittenNames(const QString& label)
{
    return QRegularExpression(
        QStringLiteral("^%1(\\(\\d+\\)|_\\d{14})?"
                       "(\\.(nev|nevtimes|ns[1-5]|nf[1-7]|edf|ano|wfg)|_\\d+\\.(edf|ano)|Merged(_\\d+)?\\.edf"
                       "|_cam\\d+\\.(avi|mp4|vmd))$")
            .arg(QRegularExpression::escape(label)));
}

QString ItemText(const VexaString* s)
{
    const int n = qMin<int>(s->length, s->maxLength);
    return Utf8OrLatin1(s->value, int(qstrnlen(s->value, uint(n))));
}

} // namespace

// ---- Readers -------------------------------------------------------------------

bool FileSaver::SetFilePathField(char* field, const QByteArray& utf8)
{
    std::memset(field, 0, size_t(FilePathBytes));
    const bool fits = utf8.size() < FilePathBytes;
    std::memcpy(field, utf8.constData(), size_t(fits ? utf8.size() : FilePathBytes));
    return fits;
}

bool FileSaver::FilePathFieldOverflows(const char* field)
{
    return qstrnlen(field, uint(FilePathBytes)) == uint(FilePathBytes);
}

QString FileSaver::FilePathBase(quint16 trialId, const PropTable& props, bool* keepTrying)
{
    return QString::fromUtf8(
        ReadField(trialId, props, int(offsetof(VexaRecordTrialDesc, filePath)), kPathBytes, keepTrying));
}

QString FileSaver::FilePathBase(bool withNumber) const
{
    const QString path = FilePathBase(mTrialId, mProps, nullptr);
    return withNumber ? WithNumber(path, mTrialId, mProps) : path;
}

QString FileSaver::FileDirPath(quint16 trialId, const PropTable& props, bool* keepTrying)
{
    return QFileInfo(FilePathBase(trialId, props, keepTrying)).path();
}

QString FileSaver::FileErrMsg(quint16 trialId, const PropTable& props, bool* keepTrying)
{
    return QString::fromLatin1(
        ReadField(trialId, props, int(offsetof(VexaRecordTrialDesc, fileErrMsg)), kErrMsgBytes, keepTrying));
}

bool FileSaver::FilePathIsValid(const VexaRecordingTrialDescriptor* desc)
{
    return desc && desc->fileErrMsg[0] == '\0';
}

bool FileSaver::FolderIsUsable(const VexaRecordingTrialDescriptor* desc)
{
    if (FilePathIsValid(desc))
        return true;
    if (!desc)
        return false;
    const QByteArray msg = FieldBytes(desc->fileErrMsg, kErrMsgBytes);
    const QByteArray tooLong(kNameTooLong);
    return msg == kNameTaken || msg.startsWith(tooLong.left(tooLong.indexOf('%')));
}

QString FileSaver::CurPath(quint16 trialId, const PropTable& props)
{
    VexaConfigPacket* pkt = props.value(trialId);
    if (!IsTrialPkt(pkt))
        return QString();
    return QString::fromUtf8(FieldBytes(DescOf(pkt)->filePath, kPathBytes));
}

QFileInfo FileSaver::CurPathInfo(quint16 trialId, const PropTable& props)
{
    return QFileInfo(CurPath(trialId, props));
}

QString FileSaver::RecordingPathBase(quint16 trialId, const PropTable& props)
{
    if (!props.value(trialId))
        return QString();
    return FilePathBase(trialId, props, nullptr);
}

QString FileSaver::RecordingDirPath(quint16 trialId, const PropTable& props)
{
    return QFileInfo(RecordingPathBase(trialId, props)).path();
}

QString FileSaver::RecordingLabel(quint16 trialId, const PropTable& props)
{
    VexaConfigPacket* pkt = props.value(trialId);
    if (!IsTrialPkt(pkt))
        return QString();
    return WithNumber(QFileInfo(RecordingPathBase(trialId, props)).fileName(), trialId, props);
}

QString FileSaver::RecordingLabelPath(quint16 trialId, const PropTable& props)
{
    VexaConfigPacket* pkt = props.value(trialId);
    if (!IsTrialPkt(pkt))
        return QString();
    return WithNumber(QFileInfo(RecordingPathBase(trialId, props)).filePath(), trialId, props);
}

QString FileSaver::InstrumentCfgFilePath(quint16 trialId, const PropTable& props)
{
    if (!props.value(trialId))
        return QString();
    const QString base = RecordingPathBase(trialId, props);
    return QStringLiteral("%1.wfg").arg(base.split(QLatin1Char('('), Qt::KeepEmptyParts, Qt::CaseSensitive).first());
}

QString FileSaver::InstrumentCfgFileName(quint16 trialId, const PropTable& props)
{
    if (!props.value(trialId))
        return QString();
    return QFileInfo(InstrumentCfgFilePath(trialId, props)).fileName();
}

QStringList FileSaver::CurNames(quint16 trialId, const PropTable& props)
{
    QStringList names;
    const VexaPropertyBlock* blk = CurFilesBlk(trialId, props);
    if (!blk)
        return names;
    std::lock_guard<std::mutex> lock(*BlockWriteMutex(props.value(trialId)));
    const int n = qMin<int>(blk->count, kCurFilesCapacity);
    for (int i = 0; i < n; ++i) {
        const VexaString* s = CurFileName(trialId, props, i);
        if (s && s->length != 0)
            names << ItemText(s);
    }
    return names;
}

QStringList FileSaver::PrevPaths(quint16 trialId, const PropTable& props)
{
    QStringList names;
    const VexaPropertyBlock* blk = PrevFilesBlk(trialId, props);
    if (!blk)
        return names;
    std::lock_guard<std::mutex> lock(*BlockWriteMutex(props.value(trialId)));
    const int n = qMin<int>(blk->count, kPrevFilesCapacity);
    for (int i = 0; i < n; ++i) {
        const VexaString* s = PrevFilePath(trialId, props, i);
        if (s && s->length != 0)
            names << ItemText(s);
    }
    return names;
}

QStringList FileSaver::RecFileNames()
{
    std::lock_guard<std::mutex> lock(mFilesMutex);
    return mCurFiles;
}

QStringList FileSaver::RecFilePaths()
{
    QStringList paths;
    const QString dir = FileDirPath(mTrialId, mProps, nullptr);
    const QStringList names = RecFileNames();
    for (const QString& name : names)
        paths << QDir::toNativeSeparators(QStringLiteral("%1%2%3").arg(dir, QDir::separator(), name));
    return paths;
}

// ---- Validation ------------------------------------------------------------------

bool FileSaver::ValidateBaseSettings()
{
    VexaConfigPacket* own = TrialDescPkt();
    bool changed = false;
    const bool a = ValidateAutoSeg(mTrialId, mProps, &changed, own);
    const bool b = ValidateAutoIncr(mTrialId, mProps, &changed, own);
    const bool c = ValidateFilePathBase(mTrialId, mProps, &changed, own);
    if (changed)
        SendPropChngNotice();
    return a && b && c && mCache;
}

bool FileSaver::ValidateFilePathBase(quint16 trialId, const PropTable& props, bool* changed, VexaConfigPacket* pkt)
{
    quint8 copy[kTrialDescBytes];
    VexaConfigPacket* target = pkt ? pkt : TrialDescPkt(trialId, props, copy);
    if (!target || !IsTrialPkt(target)) {
        Log(VexaLogger::LOG_WARNING, QStringLiteral("Could not find trial descriptor [%1]").arg(trialId), Q_FUNC_INFO);
        return false;
    }
    const QString dir = FileDirPath(trialId, props, nullptr);
    QString msg;
    bool fault = true;
    const QFileInfo info(dir);
    const QString label = RecordingLabel();
    // Read under the block's mutex, as the other checks do: a request on
    // another thread may be changing the path, the format or the
    // segmenting, and a torn read would refuse a name that fits or pass one
    // that does not.
    int tail = 0;
    bool overflows = false;
    {
        std::lock_guard<std::mutex> lock(*BlockWriteMutex(props.value(trialId)));
        tail = FileNameTailBytes(DescOf(target));
        overflows = FilePathFieldOverflows(DescOf(target)->filePath);
    }
    if (overflows) {
        // Checked first: the directory part of a path that did not fit is
        // cut too.
        mErrCode |= 1u;
        msg = QString::fromLatin1(kPathTooLong);
    } else if (dir.isEmpty() || dir == QLatin1String(".")) {
        mErrCode |= 1u;
        msg = QStringLiteral("File path is not valid");
    } else if (!info.exists() || !info.isDir()) {
        mErrCode |= 1u;
        msg = QStringLiteral("Directory does not exist");
    } else if (!info.isReadable() || !info.isWritable()) {
        mErrCode |= 2u;
        msg = QStringLiteral("Insufficient privileges to write to this directory");
    } else if (const int limit = NameLimitBytes(dir); label.toUtf8().size() + tail > limit) {
        // Refused before anything is written: a name the file system
        // refuses half-way through a start leaves the files made before.
        mErrCode |= 1u;
        msg = QString::fromLatin1(kNameTooLong)
                  .arg(label.toUtf8().size())
                  .arg(qMax(limit - tail, 0));
    } else {
        fault = false;
        const QFileInfoList entries = QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                                  QDir::NoDotAndDotDot,
                                                              QDir::NoSort);
        const QRegularExpression written = WrittenNames(label);
        // The videos the cameras began for this recording's own start
        // request are not another recording's.
        QStringList ours;
        {
            std::lock_guard<std::mutex> lock(mFilesMutex);
            ours = mCompanionFiles;
        }
        for (const QFileInfo& e : entries) {
            if (written.match(e.fileName()).hasMatch() && !ours.contains(e.fileName())) {
                msg = QString::fromLatin1(kNameTaken);
                break;
            }
        }
    }
    // The check runs twice a second while nothing changes: a fault of the
    // folder is logged when the verdict turns to it (or names another
    // folder), not at every check.
    const QString verdict = fault ? msg + QLatin1Char('\n') + dir : QString();
    bool turned = false;
    {
        std::lock_guard<std::mutex> lock(mPathVerdictMutex);
        turned = verdict != mPathVerdict;
        mPathVerdict = verdict;
    }
    // No path given yet (a fresh start) is information; a path that cannot
    // be used is a warning.
    if (turned && fault)
        Log(dir.isEmpty() ? VexaLogger::LOG_INFO : VexaLogger::LOG_WARNING, msg, Q_FUNC_INFO);
    if (SetErrorMsg(msg, target, !pkt) && changed)
        *changed = true;
    return msg.isEmpty();
}

bool FileSaver::ValidateAutoSeg(quint16 trialId, const PropTable& props, bool* changed, VexaConfigPacket* pkt)
{
    quint8 copy[kTrialDescBytes];
    VexaConfigPacket* target = pkt ? pkt : TrialDescPkt(trialId, props, copy);
    if (!target || !IsTrialPkt(target)) {
        Log(VexaLogger::LOG_WARNING, QStringLiteral("Could not find trial descriptor [%1]").arg(trialId), Q_FUNC_INFO);
        return false;
    }
    VexaRecordTrialDesc* desc = DescOf(target);
    // Checked and raised under the block's mutex: a request applied on
    // another thread meanwhile is neither read half-written nor overwritten
    // by a value raised from the settings it replaced.
    float size = 0.0f;
    float raised = 0.0f;
    {
        std::lock_guard<std::mutex> lock(*BlockWriteMutex(props.value(trialId)));
        const int u = int(qMin<quint32>(desc->autoSegUnits, 3u));
        if (desc->autoSegEnabled == 0 || u == 0)
            return true;
        size = desc->autoSegSize;
        if (size * kSegUnitsToSec[u] >= 1.0f)
            return true;
        raised = 1.0f / kSegUnitsToSec[u];
        desc->autoSegSize = raised;
    }
    Log(VexaLogger::LOG_DEBUG,
        QStringLiteral("Changing auto segment from[%1] to[%2]").arg(size, 0, 'g', 6).arg(raised, 0, 'g', 6),
        Q_FUNC_INFO);
    if (changed)
        *changed = true;
    if (!pkt)
        VexaCache::SendConfigReq(target, Vexa::AddressModeOperator);
    return false;
}

bool FileSaver::ValidateAutoIncr(quint16 trialId, const PropTable& props, bool* changed, VexaConfigPacket* pkt)
{
    quint8 copy[kTrialDescBytes];
    VexaConfigPacket* target = pkt ? pkt : TrialDescPkt(trialId, props, copy);
    if (!target || !IsTrialPkt(target)) {
        Log(VexaLogger::LOG_WARNING, QStringLiteral("Could not find trial descriptor [%1]").arg(trialId), Q_FUNC_INFO);
        return false;
    }
    VexaRecordTrialDesc* desc = DescOf(target);
    std::mutex* mutex = BlockWriteMutex(props.value(trialId));
    {
        std::lock_guard<std::mutex> lock(*mutex);
        if (desc->autoIncrEnabled == 0)
            return true;
    }
    // The folder is listed outside the mutex; the number is compared and
    // raised in one hold of it, as the segment size above.
    const int next = NextAvailableFileSuffix(FilePathBase(trialId, props, nullptr), 1);
    quint32 was = 0;
    {
        std::lock_guard<std::mutex> lock(*mutex);
        was = desc->autoIncrNo;
        if (desc->autoIncrEnabled == 0 || was >= quint32(next))
            return true;
        desc->autoIncrNo = quint32(next);
    }
    Log(VexaLogger::LOG_DEBUG,
        QStringLiteral("Changing auto increment number from[%1] to[%2]").arg(was).arg(next), Q_FUNC_INFO);
    if (changed)
        *changed = true;
    if (!pkt)
        VexaCache::SendConfigReq(target, Vexa::AddressModeOperator);
    return false;
}

int FileSaver::NextAvailableFileSuffix(QString path, int first, int)
{
    qint64 best = qint64(first) - 1;
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QDir dir = info.absoluteDir();
    if (dir.exists()) {
        const QStringList files = dir.entryList(QStringList() << name + QLatin1Char('*'),
                                                QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QString& file : files) {
            QString b = file.section(QLatin1Char('.'), 0, 0);
            b.remove(name, Qt::CaseSensitive);
            if (b.contains(QLatin1Char(')')))
                b = b.section(QLatin1Char('('), 0, 0);
            bool ok = false;
            const uint n = b.toUInt(&ok, 10);
            if (ok && qint64(n) > best)
                best = qint64(n);
        }
    }
    // A number near the top of the range must not wrap the result.
    return int(qMin<qint64>(best + 1, INT_MAX));
}

bool FileSaver::SetErrorMsg(QString msg, VexaConfigPacket* pkt, bool send)
{
    if (!pkt || pkt->property.type != Vexa::TypeRecordingTrialDescriptor || !IsTrialPkt(pkt))
        return false;
    if (msg == FileErrMsg(mTrialId, mProps, nullptr))
        return false;
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Updating Trial Descriptor fileErrMsg field"), Q_FUNC_INFO);
    QByteArray text = msg.toLatin1();
    text.truncate(kErrMsgBytes - 1);
    {
        std::lock_guard<std::mutex> lock(*BlockWriteMutex(TrialDescPkt()));
        VexaRecordTrialDesc* desc = DescOf(pkt);
        std::memcpy(desc->fileErrMsg, text.constData(), size_t(text.size()));
        desc->fileErrMsg[text.size()] = '\0';
    }
    if (send)
        VexaCache::SendConfigReq(pkt, Vexa::AddressModeOperator);
    return true;
}

// ---- The file-name blocks -----------------------------------------------------------

bool FileSaver::SetCurrFileProps(QStringList paths)
{
    VexaPropertyBlock* blk = CurFilesBlk(mTrialId, mProps);
    if (!blk)
        return false;
    if (paths.size() > kCurFilesCapacity) {
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("Could not set [%1] of [%2] file names").arg(paths.size()).arg(paths.size()), Q_FUNC_INFO);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(*BlockWriteMutex());
        blk->count = 0;
    }
    SendPropChngNotice();
    int stored = 0;
    {
        std::lock_guard<std::mutex> lock(*BlockWriteMutex());
        for (int i = 0; i < paths.size(); ++i) {
            VexaConfigPacket* item = StringPropPkt(mTrialId, mProps, quint16(blk->firstID + i));
            if (StoreName(item, paths[i]))
                ++stored;
        }
        if (stored == paths.size())
            blk->count = quint16(paths.size());
    }
    if (stored != paths.size()) {
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("Could not set [%1] of [%2] file names").arg(paths.size() - stored).arg(paths.size()),
            Q_FUNC_INFO);
        return false;
    }
    SendPropChngNotice();
    return true;
}

bool FileSaver::AddPrevFileProps(QStringList paths)
{
    if (paths.isEmpty())
        return false;
    VexaPropertyBlock* blk = PrevFilesBlk(mTrialId, mProps);
    if (!blk)
        return false;
    int added = 0;
    {
        std::lock_guard<std::mutex> lock(*BlockWriteMutex());
        int c = qMin<int>(blk->count, kPrevFilesCapacity);
        int s = blk->circStart % kPrevFilesCapacity;
        int k = c < kPrevFilesCapacity ? c : s;
        for (int i = paths.size() - 1; i >= 0; --i) {
            VexaConfigPacket* item = StringPropPkt(mTrialId, mProps, quint16(blk->firstID + k));
            if (!StoreName(item, paths[i]))
                continue;
            ++added;
            if (c < kPrevFilesCapacity) {
                ++c;
                s = 0;
            } else {
                s = (s + 1) % kPrevFilesCapacity;
            }
            k = (k + 1) % kPrevFilesCapacity;
        }
        if (added == paths.size()) {
            blk->count = quint16(c);
            blk->circStart = quint16(s);
        } else {
            blk->count = 0;
            blk->circStart = 0;
        }
    }
    if (added != paths.size())
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("Could not set [%1] of [%2] prev file names").arg(paths.size() - added).arg(paths.size()),
            Q_FUNC_INFO);
    SendPropChngNotice();
    return added == paths.size();
}

bool FileSaver::SetRecPath(QString path)
{
    VexaRecordTrialDesc* desc = TrialDesc();
    if (!desc || desc->status != Corvane::RecStopped)
        return false;
    const QByteArray utf8 = path.toUtf8();
    if (utf8.size() + 1 > kPathBytes) {
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("The file path length[%1] is over the limit[%2]").arg(utf8.size() + 1).arg(kPathBytes),
            Q_FUNC_INFO);
        return false;
    }
    // Readers take the path under the change counter, so the write is
    // bracketed by it.
    std::lock_guard<std::mutex> lock(*BlockWriteMutex());
    __atomic_add_fetch(CounterOf(desc), 1u, __ATOMIC_ACQ_REL);
    std::memset(desc->filePath, 0, sizeof(desc->filePath));
    std::memcpy(desc->filePath, utf8.constData(), size_t(utf8.size()));
    __atomic_add_fetch(CounterOf(desc), 1u, __ATOMIC_RELEASE);
    return true;
}
