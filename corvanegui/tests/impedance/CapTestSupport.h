// Helpers of the cap viewer tests: a paint device that records what a
// widget paints on it (ellipses, lines, texts with their font pixel sizes
// and pens), files written into a temporary folder, channel labels written
// into a catalog as the instrument acknowledges them, and the colours of
// the zone rule.
#pragma once

#include "CapViewer.h"
#include "ImpedanceColor.h"
#include "VexaCatalogFixture.h"
#include "VexaClient.h"
#include "VexaPacket.h"
#include "VexaPropertyRecords.h"

#include <QFile>
#include <QLine>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QRect>
#include <QTemporaryDir>
#include <QTextItem>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>

namespace CapTest {

struct RecordedText
{
    QString text;
    int pixelSize = 0;
    QColor pen;
};

// Painter commands as the widget issues them. Every feature is claimed, so
// QPainter hands ellipses and lines over as they were asked for.
class RecordingEngine : public QPaintEngine
{
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override
    {
        if (state.state() & QPaintEngine::DirtyPen)
            mPen = state.pen();
        if (state.state() & QPaintEngine::DirtyBrush)
            mBrush = state.brush();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawEllipse(const QRect& r) override { Ellipse(QRectF(r)); }
    void drawEllipse(const QRectF& r) override { Ellipse(r); }
    void drawLines(const QLine* lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            this->lines << lines[i];
    }
    void drawLines(const QLineF* lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            this->lines << lines[i].toLine();
    }
    void drawTextItem(const QPointF&, const QTextItem& item) override
    {
        texts << RecordedText{item.text(), item.font().pixelSize(), mPen.color()};
    }
    void drawRects(const QRect*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    Type type() const override { return QPaintEngine::User; }

    struct Shape
    {
        QRectF rect;
        QColor pen;
        QBrush brush;
    };
    QList<Shape> ellipses;
    QList<QLine> lines;
    QList<RecordedText> texts;

private:
    void Ellipse(const QRectF& r) { ellipses << Shape{r, mPen.color(), mBrush}; }
    QPen mPen;
    QBrush mBrush;
};

class RecordingDevice : public QPaintDevice
{
public:
    explicit RecordingDevice(QSize size) : mSize(size) {}
    ~RecordingDevice() override = default;
    QPaintEngine* paintEngine() const override { return &mEngine; }
    RecordingEngine& Engine() { return mEngine; }

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return mSize.width();
        case PdmHeight:
            return mSize.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return INT_MAX;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(m);
        }
    }

private:
    QSize mSize;
    mutable RecordingEngine mEngine;
};

// What the widget paints, recorded.
inline std::unique_ptr<RecordingDevice> Record(QWidget& widget)
{
    auto device = std::make_unique<RecordingDevice>(widget.size());
    widget.render(device.get(), QPoint(), QRegion(), QWidget::RenderFlags());
    return device;
}

// A file with the given text in a temporary folder kept by the caller.
inline QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return path;
}

// A model in a catalog fixture whose server runs, and an application's
// client on top, as the impedance program has it.
struct CatalogWithClient
{
    void Load(const QString& model)
    {
        cache = std::make_unique<VexaCatalogFixture>();
        cache->SetServerRunState(VexaMasterCatalog::ServerRunning);
        cache->StartHeartbeat(20);
        QString error;
        ASSERT_TRUE(cache->LoadModel(model, &error)) << error.toStdString();
        client = std::make_unique<VexaClient>(cache->Prefix(), 7);
    }

    std::unique_ptr<VexaCatalogFixture> cache;
    std::unique_ptr<VexaClient> client;
};

// The label of the channel with this physical channel descriptor, as the
// instrument acknowledged it.
inline void LabelGuid(VexaCatalogFixture& cache, quint32 guid, const QString& text)
{
    QByteArray pkt(kVexaMaxPacketBytes, '\0');
    ASSERT_TRUE(cache.PropPkt(guid, reinterpret_cast<unsigned char*>(pkt.data())));
    pkt.resize(VexaPacketBytes(reinterpret_cast<const VexaPacketHeader*>(pkt.constData())));
    const int at = kVexaPropertyOffset + int(offsetof(VexaPhysicalChannelDesc, userLabel));
    std::memset(pkt.data() + at, 0, kVexaLabelLen);
    const QByteArray latin = text.toLatin1();
    ASSERT_LT(latin.size(), kVexaLabelLen);
    std::memcpy(pkt.data() + at, latin.constData(), size_t(latin.size()));
    ASSERT_TRUE(cache.RewriteProperty(pkt));
}

// The channel's label as the instrument acknowledged it.
inline void Label(VexaCatalogFixture& cache, quint32 address, const QString& text)
{
    const quint32 guid = cache.ChannelPhysPropGUID(address);
    ASSERT_NE(guid, 0u);
    LabelGuid(cache, guid, text);
}

inline ImpedanceColor::MapColorData StandardColors()
{
    ImpedanceColor::MapColorData colors;
    colors.saved = colors.defaults;
    colors.current = colors.defaults;
    return colors;
}

inline std::string Rgba(const QColor& c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha()).toStdString();
}

} // namespace CapTest
