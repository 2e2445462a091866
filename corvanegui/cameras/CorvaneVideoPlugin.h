// Loads the CorvaneVideo plugin (OpenCV's videoio) at the first real open:
// videoio brings some two hundred shared libraries (ffmpeg, GStreamer, GDAL
// through imgcodecs) that no program needs at its start, as the tone
// player's plugin keeps QtMultimedia out.
//
// The plugin is loaded once per process, on whichever thread first asks,
// and kept. When it cannot be loaded, one ERROR names it and every real
// open fails as a device or file that does not open.
#pragma once

#include "CorvaneVideoBackend.h"

#include <QMutex>
#include <QString>

class CorvaneVideoPlugin
{
public:
    explicit CorvaneVideoPlugin(const QString& path);

    // The plugin beside this library.
    static QString DefaultPath();
    // The plugin set last, else the default one.
    static CorvaneVideoPlugin* Current();
    // The caller keeps ownership; null returns to the default. Returns the
    // plugin set before (null for the default).
    static CorvaneVideoPlugin* SetCurrent(CorvaneVideoPlugin* plugin);

    QString Path() const { return mPath; }
    // Loads the plugin once; false when it cannot be loaded.
    bool Load();
    bool IsLoaded();

    CorvaneVideoInput* OpenDevice(int index, int apiPreference);
    CorvaneVideoInput* OpenFile(const QString& path);
    CorvaneVideoOutput* OpenWriter(const QString& path, int fourcc, double fps, int width, int height,
                                   bool isColor);

private:
    QString mPath;
    QMutex mMutex;
    bool mTried = false;
    CorvaneOpenVideoDeviceFn mOpenDevice = nullptr;
    CorvaneOpenVideoFileFn mOpenFile = nullptr;
    CorvaneOpenVideoWriterFn mOpenWriter = nullptr;
};
