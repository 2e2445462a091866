// Shared by the cap viewer's fuzz targets: an offscreen application whose
// message boxes are answered by script, and the use a laid-out viewer gets
// from the impedance program: results of every kind, recolouring under
// both limit sources, and painting at the program's size, checked for what
// must hold whatever the layout holds.
#pragma once

#include "CapViewer.h"
#include "CorvaneScriptedPrompt.h"
#include "ImpedanceColor.h"
#include "VexaLogger.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace CapFuzz {

inline void Check(bool ok)
{
    if (!ok)
        std::abort();
}

inline void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

inline void Init(int* argc, char*** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(Quiet);
    VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
    static QApplication* app = new QApplication(*argc, *argv);
    static CorvaneScriptedPrompt* prompt = new CorvaneScriptedPrompt;
    CorvanePrompt::SetCurrent(prompt);
    (void)app;
}

inline ImpedanceColor::MapColorData Colors()
{
    ImpedanceColor::MapColorData colors;
    colors.saved = colors.defaults;
    colors.current = colors.defaults;
    return colors;
}

// The input as a file in the temporary folder, one file a process that
// each input writes over.
inline QString WriteInput(const char* suffix, const uint8_t* data, size_t size)
{
    static const QString path = QDir::temp().filePath(
        QStringLiteral("cap_fuzz_%1%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(suffix)));
    QFile file(path);
    Check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    return path;
}

// A fresh layout: every disc without a result, in the default colours.
inline void CheckCleared(const CapViewer& viewer)
{
    for (const CapElectrodeInfo& e : viewer.Data().electrodes) {
        Check(e.value == -1.0f);
        Check(e.backColor == CapViewer::DEFAULT_BACK_COLOR && e.textColor == CapViewer::DEFAULT_TEXT_COLOR &&
              e.borderColor == CapViewer::DEFAULT_BORDER_COLOR);
    }
}

// The viewer painted as grab() paints it, into an image of its size kept
// for the process: a fresh pixmap per paint is a fresh mapping whose pages
// fault in on every input, which costs more than the painting itself.
inline void Paint(CapViewer& viewer)
{
    static QImage* images[2] = {};
    QImage*& image = images[viewer.width() < viewer.height() ? 1 : 0];
    if (!image || image->size() != viewer.size()) {
        delete image;
        image = new QImage(viewer.size(), QImage::Format_ARGB32_Premultiplied);
    }
    image->fill(Qt::transparent);
    viewer.render(image, QPoint(), QRegion(),
                  QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
}

inline void Exercise(CapViewer& viewer, ImpedanceColor::MapColorData& colors)
{
    const float values[] = {25.0f,
                            -0.0f,
                            0.0f,
                            ImpedanceColor::FromBits(ImpedanceColor::kTooLowBits),
                            ImpedanceColor::FromBits(ImpedanceColor::kTooHighBits),
                            std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            3e38f};
    viewer.resize(400, 300);
    Paint(viewer);
    int i = 0;
    const QStringList labels = viewer.Data().electrodes.keys();
    for (const QString& label : labels) {
        Check(viewer.UpdateElectrodeValue(label, values[i++ % 8]));
        QColor back, text;
        if (viewer.GetColor(label, 75.0f, back, text, true))
            Check(back.isValid() && text.isValid() && back.alpha() == ImpedanceColor::kBackAlpha);
    }
    Paint(viewer);
    colors.current.overrideColor = true;
    viewer.ColorUpdateReceived();
    viewer.resize(37, 613);
    Paint(viewer);
    colors.current.overrideColor = false;
    viewer.ClearStatus();
    CheckCleared(viewer);
}

// One input as a position file of the given suffix, loaded by the given
// loader: it must give a layout (never a crash or an undefined
// conversion), number every electrode from 1, and paint and recolour
// cleanly. One viewer for every input: a load replaces its electrodes and
// heads (all it holds without a client), the colours are set back and
// Exercise sizes it before it paints; it is emptied again at the end.
inline int RunPositionFile(const char* suffix, bool (CapViewer::*load)(QString), const uint8_t* data, size_t size)
{
    const QString path = WriteInput(suffix, data, size);
    static ImpedanceColor::MapColorData colors;
    colors = Colors();
    static CapViewer* shared = new CapViewer(nullptr, nullptr, colors);
    CapViewer& viewer = *shared;
    Check((viewer.*load)(path));
    CheckCleared(viewer);
    for (const CapElectrodeInfo& e : viewer.Data().electrodes)
        Check(e.id >= 1);
    Exercise(viewer, colors);
    // The layout goes with the input: one kept until the next input would
    // make a larger next layout look like a leak to libFuzzer, which then
    // runs that input a second time.
    Check(!viewer.LoadMapData());
    return 0;
}

} // namespace CapFuzz
