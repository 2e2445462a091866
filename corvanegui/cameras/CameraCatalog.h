// The camera catalog: every process's view of the one named segment that
// lists the ten possible cameras (ids 0 to 9, the capture library's device
// indices), what a search found about each, whether the main program
// captures it, the key of its frame ring and whether it is to be recorded.
//
// The segment is a format between processes: ten 372-byte entries of 32-bit
// words in host order and 128-byte Latin-1 text fields (CameraCatalogEntry).
// Whoever opens it first creates it, zeroed. The main program's camera
// manager, camera list panel and recorder open it read-write; live views
// read-only.
//
// Locking: only SetRecordingEnabled, SetCamLabel and the three recording
// counters take the segment's own cross-process lock (QSharedMemory::lock),
// so counts changed by several processes stay exact. Readers take no lock:
// each word is read whole, but a multi-field update in another process may
// be seen half done, so readers treat the catalog as advisory and read it
// again on their next poll. Another process's bytes are not trusted: texts
// are read within their fields, a resolution count outside 0 to 10 reads as
// 0, and the resolution list comes back as a copy.
//
// An object has no mutex of its own; a caller sharing one between threads
// guards it (the camera manager does, with its own).
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QSharedMemory>
#include <QString>

#include <cstddef>

// Height (rows) first, then width (columns), as the catalog stores them.
struct CameraResolution
{
    qint32 height = 0;
    qint32 width = 0;
};

constexpr int kCameraMaxResolutions = 10;

// A count followed by the resolutions; only the first count are valid.
struct CameraSupportedResolution
{
    qint32 count = 0;
    CameraResolution resolutions[kCameraMaxResolutions];
};
static_assert(sizeof(CameraSupportedResolution) == 84, "catalog layout");

// What the camera list shows for a camera. The catalog stores any value.
enum CameraConnectionState : qint32 {
    CameraNotConnected = 0,
    CameraConnected = 1,
    CameraDisconnectRequested = 2,
    CameraConnectRequested = 3,  // also: a connected camera stopped delivering frames
    CameraConnectFailed = 4,
};

// One camera's entry, exactly as it lies in the segment.
struct CameraCatalogEntry
{
    static constexpr int TextBytes = 128;

    quint32 available;
    quint32 connected;
    qint32 width;
    qint32 height;
    qint32 frameRate;
    qint32 recordingEnabled;
    qint32 activeRecordings;
    qint32 connectionState;
    CameraSupportedResolution supported;
    char description[TextBytes];
    char ringKey[TextBytes];
};
static_assert(sizeof(CameraCatalogEntry) == 372, "catalog layout");
static_assert(offsetof(CameraCatalogEntry, supported) == 32, "catalog layout");
static_assert(offsetof(CameraCatalogEntry, description) == 116, "catalog layout");
static_assert(offsetof(CameraCatalogEntry, ringKey) == 244, "catalog layout");

class CameraCatalog : public QObject
{
    Q_OBJECT
public:
    static constexpr int CameraCount = 10;
    static constexpr int SegmentBytes = CameraCount * int(sizeof(CameraCatalogEntry));  // 3720

    static QString MasterCatalogKey;  // "CORVANE_CAMERA_LIST"
    static QString CameraCatalogKey;  // "CORVANE_CAMERA_ITEM", the frame rings' key stem

    // Attaches to the segment read-write or read-only, creating it when no
    // process has; throws CorvaneException when neither works (a segment of
    // this key too small to be the catalog counts as one that cannot be
    // attached).
    explicit CameraCatalog(bool readWrite, QObject* parent = nullptr);
    ~CameraCatalog() override;

    // "CORVANE_CAMERA_ITEM_<id>": the frame-ring key the manager gives camera id.
    static QString DefaultCatalogKey(int id);
    static bool ValidID(int id);
    static bool ValidKey(QString key);

    // ---- Readers: false, 0, an empty text or list for an id outside 0 to 9 ----
    bool IsAvailable(int id) const;
    bool IsConnected(int id) const;
    bool IsRecording(int id) const;
    bool IsRecordingEnabled(int id) const;
    // The next five answer 0 (or nothing) when the camera is not available.
    int CamWidth(int id) const;
    int CamHeight(int id) const;
    int CamFrameRate(int id) const;
    CameraConnectionState ConnectionState(int id) const;
    CameraSupportedResolution CamSupportedResolutions(int id) const;
    QString CamModel(int id) const;
    QList<int> AvailableCameras() const;
    QMap<int, QString> ConnectedCameras() const;  // id -> frame-ring key
    QMap<int, QString> CamerasToRecord() const;   // connected and recording enabled

    // ---- Writers: false and nothing written when read-only or id invalid ----
    bool MarkAvailable(int id, bool available, CameraSupportedResolution resolutions, int frameRate,
                       QString description);
    bool MarkAvailable(int id, bool available, int width, int height, int frameRate, QString description);
    bool MarkConnected(int id, bool connected, int frameRate, int width, int height, QString ringKey);
    void SetRecordingEnabled(int id, bool enabled);
    bool SetCamLabel(int id, QString label);
    bool SetCamRows(int id, int rows);
    bool SetCamCols(int id, int cols);
    bool SetCamFps(int id, int frameRate);
    bool SetFpsForAllCameras(int frameRate);
    bool SetConnectionState(int id, CameraConnectionState state);
    bool AddRecording(int id);
    bool ChangeRecording(int id, int change);
    bool RemoveRecording(int id);

private:
    const CameraCatalogEntry* Entry(int id) const;
    CameraCatalogEntry* WritableEntry(int id);
    // Both forms of MarkAvailable; the list is left alone when null.
    bool WriteAvailable(int id, bool available, const CameraResolution& size,
                        const CameraSupportedResolution* resolutions, int frameRate, const QString& description);
    bool SetNonZero(int id, qint32 CameraCatalogEntry::*word, int value);
    bool AdjustRecordings(int id, qint64 change);

    CameraCatalogEntry* mEntries = nullptr;
    QSharedMemory* mShmem = nullptr;
    bool mReadWrite = false;
};

// Resolution lists on a caller's list, not on the segment: false when the
// list already holds ten or either size is 0.
bool addResolutionToList(CameraSupportedResolution* list, int width, int height);
bool addResolutionToList(CameraSupportedResolution* list, CameraResolution resolution);
