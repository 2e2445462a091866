/*
 * Finds the video plugin, resolves its three entry points once and forwards opens to them. Every
 * open goes through Load, which does the work on the first call and repeats its result afterwards.
 * The object from Current is either one set by a caller or a default made on first need.
 */
#include "CorvaneVideoPlugin.h"

#include "VexaLogger.h"

#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QMutexLocker>

#include <atomic>
#include <dlfcn.h>

namespace {
const char kWhere[] = "bool CorvaneVideoPlugin::Load()";
std::atomic<CorvaneVideoPlugin*> gCurrentPlugin{nullptr};
}

// Defined out of line here, which gives the two interfaces' virtual tables one home.
CorvaneVideoInput::~CorvaneVideoInput() = default;
CorvaneVideoOutput::~CorvaneVideoOutput() = default;

CorvaneVideoPlugin::CorvaneVideoPlugin(const QString& path) : mPath(path) {}

QString CorvaneVideoPlugin::DefaultPath()
{
    // The plugin is built into the same folder as this library.
    Dl_info info{};
    // The address of a function in this library makes dladdr name the library's own file. If that
    // fails, the bare name is left to the loader's search path.
    if (dladdr(reinterpret_cast<void*>(&CorvaneVideoPlugin::DefaultPath), &info) == 0 || !info.dli_fname)
        return QStringLiteral("libCorvaneVideo.so");
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath() + QStringLiteral("/libCorvaneVideo.so");
}

CorvaneVideoPlugin* CorvaneVideoPlugin::Current()
{
    if (CorvaneVideoPlugin* plugin = gCurrentPlugin.load(std::memory_order_acquire))
        return plugin;
    // Built on the first call that finds no plugin set; C++ makes this initialisation thread-safe.
    static CorvaneVideoPlugin defaultPlugin(DefaultPath());
    return &defaultPlugin;
}

CorvaneVideoPlugin* CorvaneVideoPlugin::SetCurrent(CorvaneVideoPlugin* plugin)
{
    return gCurrentPlugin.exchange(plugin, std::memory_order_acq_rel);
}

bool CorvaneVideoPlugin::Load()
{
    QMutexLocker lock(&mMutex);
    // A failed load is neither retried nor logged again. mOpenDevice alone tells the result, since
    // the three pointers are set together or not at all.
    if (mTried)
        return mOpenDevice != nullptr;
    mTried = true;
    // Loaded once and kept: the inputs and writers it makes run its code.
    QLibrary library(mPath);
    // resolve loads the library if needed, and QLibrary's destructor does not unload it, so the
    // pointers outlive this local object.
    auto device = reinterpret_cast<CorvaneOpenVideoDeviceFn>(library.resolve("CorvaneOpenVideoDevice"));
    auto file = reinterpret_cast<CorvaneOpenVideoFileFn>(library.resolve("CorvaneOpenVideoFile"));
    auto writer = reinterpret_cast<CorvaneOpenVideoWriterFn>(library.resolve("CorvaneOpenVideoWriter"));
    if (!device || !file || !writer) {
        VexaLogger::LogError(QStringLiteral("Video plugin [%1] could not be loaded: %2. No camera or video file "
                                            "can be opened")
                                 .arg(mPath, library.errorString()),
                             QString::fromLatin1(kWhere));
        return false;
    }
    mOpenDevice = device;
    mOpenFile = file;
    mOpenWriter = writer;
    return true;
}

bool CorvaneVideoPlugin::IsLoaded()
{
    QMutexLocker lock(&mMutex);
    return mOpenDevice != nullptr;
}

CorvaneVideoInput* CorvaneVideoPlugin::OpenDevice(int index, int apiPreference)
{
    // Load has taken and released the mutex by now, so the pointer is set and a slow open does not
    // block other threads.
    return Load() ? mOpenDevice(index, apiPreference) : nullptr;
}

CorvaneVideoInput* CorvaneVideoPlugin::OpenFile(const QString& path)
{
    // The encoded path is a temporary that lives only until the call returns.
    return Load() ? mOpenFile(QFile::encodeName(path).constData()) : nullptr;
}

CorvaneVideoOutput* CorvaneVideoPlugin::OpenWriter(const QString& path, int fourcc, double fps, int width, int height,
                                                  bool isColor)
{
    return Load() ? mOpenWriter(QFile::encodeName(path).constData(), fourcc, fps, width, height, isColor) : nullptr;
}
