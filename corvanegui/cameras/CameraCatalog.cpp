/*
 * Keeps one table of camera entries in shared memory, where processes look up which cameras exist,
 * how they are set and under which key each one's frame ring lies. The constructor attaches to the
 * table or creates it. Getters reach an entry through Entry or behind IsAvailable or IsConnected,
 * and writers through WritableEntry, which gives null on a read-only catalog. Words are loaded and
 * stored singly; the segment lock is taken just for the recording flag, the recording count and
 * the label.
 */
#include "CameraCatalog.h"

#include "CameraShmFailure.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaWriter.h"

#include <QVector>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

QString CameraCatalog::MasterCatalogKey = QStringLiteral("CORVANE_CAMERA_LIST");
QString CameraCatalog::CameraCatalogKey = QStringLiteral("CORVANE_CAMERA_ITEM");

namespace {

// Latin-1 bytes of a text, one byte per character: a character outside
// Latin-1 (a surrogate pair counting as one) becomes "?".
QByteArray Latin1(const QString& text, int maxChars)
{
    // UCS-4 joins a surrogate pair into one code, so it yields one byte, not two. The letter
    // U+00E9 is kept as byte E9, while U+20AC becomes "?".
    const QVector<uint> codes = text.toUcs4();
    const int n = std::min(int(codes.size()), maxChars);
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = codes[i] <= 0xFF ? char(codes[i]) : '?';
    return bytes;
}

// A text field written whole: the bytes, then zeros to the field's end.
void WriteText(char (&field)[CameraCatalogEntry::TextBytes], const QByteArray& bytes)
{
    // At most TextBytes - 1 bytes are copied, so the memset below writes at least one zero; it
    // also wipes the tail of a longer text that stood here before.
    const int n = std::min(int(bytes.size()), CameraCatalogEntry::TextBytes - 1);
    std::memcpy(field, bytes.constData(), size_t(n));
    std::memset(field + n, 0, size_t(CameraCatalogEntry::TextBytes - n));
}

// A text field read within its bytes, whether or not another process left
// the zero byte in it.
QString ReadText(const char (&field)[CameraCatalogEntry::TextBytes])
{
    // The search and the conversion both work on this copy, so a write by another process in
    // between cannot move the end of the text.
    char copy[CameraCatalogEntry::TextBytes];
    std::memcpy(copy, field, sizeof copy);
    const void* zero = std::memchr(copy, 0, sizeof copy);
    const int n = zero ? int(static_cast<const char*>(zero) - copy) : int(sizeof copy);
    return QString::fromLatin1(copy, n);
}

template <typename T> T Load(const T& word)
{
    return VexaShm::Load(word);
}
// T is deduced from both arguments, so the value must have exactly the word's type; that is why
// callers cast to qint32 or quint32.
template <typename T> void Store(T& word, T value)
{
    VexaShm::Store(word, value);
}

// The segment lock for one write; a failure to lock is ignored and the write
// goes ahead, as every writer in every process does.
class SegmentLock
{
public:
    explicit SegmentLock(QSharedMemory* segment) : mSegment(segment), mLocked(segment->lock()) {}
    ~SegmentLock()
    {
        // Unlocks only what this object locked; after a failed lock the segment may be in another
        // process's hold.
        if (mLocked)
            mSegment->unlock();
    }

private:
    QSharedMemory* mSegment;
    bool mLocked;
};

const QString kConstructor = QStringLiteral("CameraCatalog::CameraCatalog(bool, QObject *)");

} // namespace

CameraCatalog::CameraCatalog(bool readWrite, QObject* parent) : QObject(parent), mReadWrite(readWrite)
{
    const auto mode = readWrite ? QSharedMemory::ReadWrite : QSharedMemory::ReadOnly;
    QSharedMemory::SharedMemoryError error = QSharedMemory::NoError;
    QString errorText;
    // Made here when no other process made it yet: its absence is no fault.
    std::unique_ptr<QSharedMemory> segment(VexaCache::AttachToShmemIfAny(MasterCatalogKey, mode, &error, &errorText));
    if (segment && segment->size() < SegmentBytes) {
        // Not a catalog this process can read: let the creation below fail
        // on the existing key rather than read past the segment's end.
        VexaLogger::LogWarning(QStringLiteral("Camera catalog segment [%1] holds %2 bytes, fewer than %3")
                                   .arg(MasterCatalogKey)
                                   .arg(segment->size())
                                   .arg(SegmentBytes),
                               kConstructor);
        VexaCache::DetachShmem(segment.get());
        // The null pointer leads into the creation branch below.
        segment.reset();
    }
    if (!segment)
        segment.reset(VexaCache::CreateShmem(MasterCatalogKey, SegmentBytes, mode, &error, &errorText));
    if (!segment)
        ThrowCameraShmFailure(QStringLiteral("Could not create camera catalog in shared memory."), int(error),
                              errorText, kConstructor);
    // Owned by the unique_ptr until here because a constructor that throws does not run its own
    // class's destructor, which would otherwise detach the segment.
    mShmem = segment.release();
    mEntries = static_cast<CameraCatalogEntry*>(mShmem->data());
}

CameraCatalog::~CameraCatalog()
{
    VexaCache::DetachShmem(mShmem);
    delete mShmem;
}

QString CameraCatalog::DefaultCatalogKey(int id)
{
    // For id 3 and the default prefix this gives "CORVANE_CAMERA_ITEM_3".
    return QStringLiteral("%1_%2").arg(CameraCatalogKey).arg(id);
}

bool CameraCatalog::ValidID(int id)
{
    return id >= 0 && id < CameraCount;
}

bool CameraCatalog::ValidKey(QString key)
{
    // Strictly less leaves room for the closing zero. The size counts UTF-16 units, never fewer
    // than the bytes Latin1 makes, so a key that passes is not cut when written.
    return key.size() < CameraCatalogEntry::TextBytes;
}

const CameraCatalogEntry* CameraCatalog::Entry(int id) const
{
    return mEntries && ValidID(id) ? mEntries + id : nullptr;
}

CameraCatalogEntry* CameraCatalog::WritableEntry(int id)
{
    // The one gate for changes to a single entry: a read-only catalog or an id out of range gives
    // null, and the writers then return without touching memory.
    return mReadWrite && mEntries && ValidID(id) ? mEntries + id : nullptr;
}

// ---- Readers ----

bool CameraCatalog::IsAvailable(int id) const
{
    const CameraCatalogEntry* e = Entry(id);
    return e && Load(e->available) != 0;
}

bool CameraCatalog::IsConnected(int id) const
{
    const CameraCatalogEntry* e = Entry(id);
    return e && Load(e->connected) != 0;
}

bool CameraCatalog::IsRecording(int id) const
{
    // Looks at the count alone, so a camera can be recording here without being marked connected.
    const CameraCatalogEntry* e = Entry(id);
    return e && Load(e->activeRecordings) != 0;
}

bool CameraCatalog::IsRecordingEnabled(int id) const
{
    const CameraCatalogEntry* e = Entry(id);
    // The flag survives a disconnect in the entry, so connected is tested as well.
    return e && Load(e->connected) != 0 && Load(e->recordingEnabled) > 0;
}

int CameraCatalog::CamWidth(int id) const
{
    // Indexing directly is in range here: IsAvailable is true only for a valid id in an attached
    // table. The getters below rely on the same.
    return IsAvailable(id) ? Load(mEntries[id].width) : 0;
}

int CameraCatalog::CamHeight(int id) const
{
    return IsAvailable(id) ? Load(mEntries[id].height) : 0;
}

int CameraCatalog::CamFrameRate(int id) const
{
    return IsAvailable(id) ? Load(mEntries[id].frameRate) : 0;
}

CameraConnectionState CameraCatalog::ConnectionState(int id) const
{
    return IsAvailable(id) ? CameraConnectionState(Load(mEntries[id].connectionState)) : CameraNotConnected;
}

CameraSupportedResolution CameraCatalog::CamSupportedResolutions(int id) const
{
    CameraSupportedResolution list;
    if (!IsAvailable(id))
        return list;
    const CameraSupportedResolution& shared = mEntries[id].supported;
    // Loaded once, then checked and used from this copy: were it read again in the loop, another
    // process could raise it past the array's end. A count out of range gives a list as
    // default-constructed.
    const qint32 count = Load(shared.count);
    if (count < 0 || count > kCameraMaxResolutions)
        return list;
    list.count = count;
    for (int k = 0; k < count; ++k) {
        list.resolutions[k].height = Load(shared.resolutions[k].height);
        list.resolutions[k].width = Load(shared.resolutions[k].width);
    }
    return list;
}

QString CameraCatalog::CamModel(int id) const
{
    return IsAvailable(id) ? ReadText(mEntries[id].description) : QString();
}

QList<int> CameraCatalog::AvailableCameras() const
{
    QList<int> ids;
    for (int id = 0; id < CameraCount; ++id)
        if (IsAvailable(id))
            ids.append(id);
    return ids;
}

QMap<int, QString> CameraCatalog::ConnectedCameras() const
{
    // Sorted by id, as QMap keeps its keys. A ring key is read only for a connected camera, since
    // MarkConnected clears it on disconnect.
    QMap<int, QString> keys;
    for (int id = 0; id < CameraCount; ++id)
        if (IsConnected(id))
            keys.insert(id, ReadText(mEntries[id].ringKey));
    return keys;
}

QMap<int, QString> CameraCatalog::CamerasToRecord() const
{
    QMap<int, QString> keys;
    // The enabled flag decides, not the number of running recordings, so a camera is listed before
    // its first recording starts.
    for (int id = 0; id < CameraCount; ++id)
        if (IsConnected(id) && Load(mEntries[id].recordingEnabled) != 0)
            keys.insert(id, ReadText(mEntries[id].ringKey));
    return keys;
}

// ---- Writers ----

bool CameraCatalog::WriteAvailable(int id, bool available, const CameraResolution& size,
                                   const CameraSupportedResolution* resolutions, int frameRate,
                                   const QString& description)
{
    CameraCatalogEntry* e = WritableEntry(id);
    if (!e)
        return false;
    // Zeroes the whole entry, recording flag and count included; the other arguments are not used.
    if (!available) {
        // Gone: connected, state and key go with the rest.
        std::memset(static_cast<void*>(e), 0, sizeof *e);
        return true;
    }
    // Null comes from the overload with a single size, which leaves the list already in the entry
    // in place.
    if (resolutions)
        std::memcpy(static_cast<void*>(&e->supported), resolutions, sizeof *resolutions);
    Store(e->width, size.width);
    Store(e->height, size.height);
    // Connected, state and key stay: a search does not disconnect a camera.
    Store(e->available, quint32(1));
    Store(e->frameRate, qint32(frameRate));
    // Marking a camera available again also turns its recording off and restarts its count at 0. A
    // RemoveRecording that arrives later for an earlier recording is held at 0 by
    // AdjustRecordings.
    Store(e->recordingEnabled, qint32(0));
    Store(e->activeRecordings, qint32(0));
    WriteText(e->description, Latin1(description, CameraCatalogEntry::TextBytes - 1));
    return true;
}

bool CameraCatalog::MarkAvailable(int id, bool available, CameraSupportedResolution resolutions, int frameRate,
                                  QString description)
{
    // The camera starts at its first listed resolution.
    return WriteAvailable(id, available, resolutions.resolutions[0], &resolutions, frameRate, description);
}

// For callers that know one size only: passes no list, so the entry's supported resolutions
// remain.
bool CameraCatalog::MarkAvailable(int id, bool available, int width, int height, int frameRate, QString description)
{
    CameraResolution size;
    size.width = width;
    size.height = height;
    return WriteAvailable(id, available, size, nullptr, frameRate, description);
}

bool CameraCatalog::MarkConnected(int id, bool connected, int frameRate, int width, int height, QString ringKey)
{
    CameraCatalogEntry* e = WritableEntry(id);
    if (!e)
        return false;
    if (!connected) {
        // Available, sizes, rate, resolutions and description stay: a
        // disconnected camera still shows with its last settings.
        Store(e->connected, quint32(0));
        Store(e->connectionState, qint32(CameraNotConnected));
        std::memset(e->ringKey, 0, sizeof e->ringKey);
        return true;
    }
    // Tested before the first store, so a key that is too long leaves the entry as it was.
    if (!ValidKey(ringKey))
        return false;
    // Stored ahead of the connected flag, which is what makes ConnectedCameras and CamerasToRecord
    // read the key.
    WriteText(e->ringKey, Latin1(ringKey, CameraCatalogEntry::TextBytes - 1));
    // Set here too, because the getters for size, rate and state answer only for available
    // cameras. The recording flag is not touched, so a camera enabled before a disconnect is
    // enabled again afterwards.
    Store(e->available, quint32(1));
    Store(e->connected, quint32(1));
    Store(e->connectionState, qint32(CameraConnected));
    Store(e->frameRate, qint32(frameRate));
    Store(e->width, qint32(width));
    Store(e->height, qint32(height));
    return true;
}

void CameraCatalog::SetRecordingEnabled(int id, bool enabled)
{
    CameraCatalogEntry* e = WritableEntry(id);
    if (!e)
        return;
    SegmentLock lock(mShmem);
    Store(e->recordingEnabled, qint32(enabled ? 1 : 0));
}

bool CameraCatalog::SetCamLabel(int id, QString label)
{
    CameraCatalogEntry* e = WritableEntry(id);
    if (!e)
        return false;
    SegmentLock lock(mShmem);
    // Shares its field with the description from MarkAvailable: CamModel returns the label from
    // now on, until the camera is marked again. A longer label is cut to TextBytes - 1 characters,
    // not refused.
    WriteText(e->description, Latin1(label, CameraCatalogEntry::TextBytes - 1));
    return true;
}

// The pointer to member picks which word of the entry to set, so rows, columns and rate share one
// check. A value of 0 is refused and leaves the old one standing.
bool CameraCatalog::SetNonZero(int id, qint32 CameraCatalogEntry::*word, int value)
{
    CameraCatalogEntry* e = WritableEntry(id);
    if (!e || value == 0)
        return false;
    Store(e->*word, qint32(value));
    return true;
}

bool CameraCatalog::SetCamRows(int id, int rows)
{
    // Rows are the height and columns the width.
    return SetNonZero(id, &CameraCatalogEntry::height, rows);
}

bool CameraCatalog::SetCamCols(int id, int cols)
{
    return SetNonZero(id, &CameraCatalogEntry::width, cols);
}

bool CameraCatalog::SetCamFps(int id, int frameRate)
{
    return SetNonZero(id, &CameraCatalogEntry::frameRate, frameRate);
}

bool CameraCatalog::SetFpsForAllCameras(int frameRate)
{
    if (!mReadWrite || !mEntries)
        return false;
    // Reaches every entry, available or not; CamFrameRate shows the rate only for available
    // cameras, and marking a camera available or connected replaces it.
    for (int id = 0; id < CameraCount; ++id)
        Store(mEntries[id].frameRate, qint32(frameRate));
    return true;
}

bool CameraCatalog::SetConnectionState(int id, CameraConnectionState state)
{
    CameraCatalogEntry* e = WritableEntry(id);
    if (!e)
        return false;
    // Changes the state word only. The connected flag, which ConnectedCameras and IsConnected go
    // by, moves through MarkConnected.
    Store(e->connectionState, qint32(state));
    return true;
}

bool CameraCatalog::AdjustRecordings(int id, qint64 change)
{
    CameraCatalogEntry* e = WritableEntry(id);
    if (!e)
        return false;
    // Covers the load and the store together: without it, two processes that both loaded 2 could
    // both store 3, and one recording would be lost from the count.
    SegmentLock lock(mShmem);
    // In 64 bits, so that no change can wrap the count; never below 0.
    const qint64 count = qint64(Load(e->activeRecordings)) + change;
    // A count of 1 changed by -3 gives -2 and is stored as 0; one at the 32-bit maximum stays
    // there when 1 is added. Surplus removals are therefore forgotten, not owed: the next
    // AddRecording gives 1.
    Store(e->activeRecordings, qint32(std::clamp<qint64>(count, 0, std::numeric_limits<qint32>::max())));
    return true;
}

bool CameraCatalog::AddRecording(int id)
{
    return AdjustRecordings(id, 1);
}

bool CameraCatalog::ChangeRecording(int id, int change)
{
    return AdjustRecordings(id, change);
}

bool CameraCatalog::RemoveRecording(int id)
{
    return AdjustRecordings(id, -1);
}

// ---- Resolution lists ----

bool addResolutionToList(CameraSupportedResolution* list, CameraResolution resolution)
{
    // A count below 0 is refused too: it would index before the list.
    if (!list || list->count < 0 || list->count >= kCameraMaxResolutions || resolution.width == 0 ||
        resolution.height == 0)
        return false;
    // The count is below kCameraMaxResolutions here, so the element exists and the count ends at
    // that limit at most, the highest that CamSupportedResolutions accepts. Equal sizes are not
    // looked for: adding one twice lists it twice.
    list->resolutions[list->count] = resolution;
    ++list->count;
    return true;
}

bool addResolutionToList(CameraSupportedResolution* list, int width, int height)
{
    CameraResolution resolution;
    resolution.height = height;
    resolution.width = width;
    return addResolutionToList(list, resolution);
}
