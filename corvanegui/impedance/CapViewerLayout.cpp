// CapViewer: the layout from processor 1's channel labels, and the
// normalisation that every layout ends with.
//
// A channel label is the electrode text followed by bracketed items, one
// blank before each (the channel-map reader removes every blank from a map
// line, so none is inside an item): [x.y.z] [ordinal] [mapX] [mapY]
// [mapWidth] [mapHeight] [green] [yellow] [red] [black] [headX] [headY]
// [headWidth] [headHeight] [headOptions]. Labels come from the instrument
// and are read as they are: an item counts when it holds at least one
// character between its brackets, and a number that does not convert reads
// as 0.
#include "CapViewer.h"

#include "VexaClient.h"

#include <QHash>

#include <cmath>

namespace {

constexpr quint8 kMapProcessor = 1;

// Item positions in a channel label.
constexpr int kOrdinal = 2;
constexpr int kMapX = 3;
constexpr int kGreen = 7;
constexpr int kHeadX = 11;
constexpr int kHeadOptions = 15;

bool Present(const QString& item)
{
    return item.size() >= 3;
}

bool AllPresent(const QStringList& items, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        if (!Present(items[i]))
            return false;
    }
    return true;
}

QString Unbracketed(QString item)
{
    return item.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
}

float Float(const QString& item)
{
    return Unbracketed(item).toFloat();
}

int Int(const QString& item)
{
    return Unbracketed(item).toInt(nullptr, 10);
}

} // namespace

void CapViewer::Bounds::TakeElectrode(const CapElectrodeInfo& e)
{
    // fmin and fmax pass over a NaN, which would otherwise spread to the
    // whole layout.
    minX = std::fmin(minX, e.x);
    maxX = std::fmax(maxX, e.x);
    minY = std::fmin(minY, e.y);
    maxY = std::fmax(maxY, e.y);
    radius = std::fmax(radius, e.radius);
}

void CapViewer::Bounds::TakeHead(const CapHeadData& h)
{
    minX = std::fmin(minX, h.x - h.width);
    maxX = std::fmax(maxX, h.x + h.width);
    minY = std::fmin(minY, h.y - h.height);
    maxY = std::fmax(maxY, h.y + h.height);
}

bool CapViewer::LoadMapData()
{
    mData = CapViewerData();
    if (!mpClient || !mpClient->ProcHasMappedChannels(kMapProcessor)) {
        update();
        return false;
    }
    const QHash<quint32, QString> map = mpClient->ProcChannelMap(kMapProcessor);
    Bounds bounds;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QStringList p = it.value().split(QLatin1Char(' '), Qt::KeepEmptyParts);
        const int n = p.size();
        const int address = int(it.key());
        if (n > kOrdinal)
            mData.ordinals.insert(address, Int(p[kOrdinal]));
        const QString label = p[0].trimmed();
        if (n < kMapX + 4 || label.isEmpty() || !AllPresent(p, kMapX, 4))
            continue;
        const float w = Float(p[kMapX + 2]);
        const float h = Float(p[kMapX + 3]);
        const bool ownLimits = n >= kGreen + 4 && AllPresent(p, kGreen, 4);
        float limits[4];
        for (int i = 0; i < 4; ++i)
            limits[i] = ownLimits ? Float(p[kGreen + i]) : DEFAULT_LIMITS[i];
        if (n > kHeadOptions && AllPresent(p, kHeadX, 4)) {
            CapHeadData head;
            head.x = Float(p[kHeadX]);
            head.y = -Float(p[kHeadX + 1]);
            head.width = Float(p[kHeadX + 2]);
            head.height = Float(p[kHeadX + 3]);
            head.options = Unbracketed(p[kHeadOptions]);
            mData.heads.append(head);
            bounds.TakeHead(head);
        }
        const CapElectrodeInfo e(qint32(address), Float(p[kMapX]), -Float(p[kMapX + 1]), std::fmax(w, h) / 2.0f, w,
                                 h, limits[0], limits[1], limits[2], limits[3]);
        mData.electrodes.insert(label, e);
        bounds.TakeElectrode(e);
    }
    Normalize(bounds);
    ClearStatus();
    return true;
}

bool CapViewer::ReloadMapData()
{
    return LoadMapData();
}

void CapViewer::Normalize(const Bounds& b)
{
    const float R = b.radius;
    const float w0 = (b.maxX + R) - (b.minX - R);
    const float h0 = (b.maxY + R) - (b.minY - R);
    const float w = w0 + 0.05f * w0;
    const float h = h0 + 0.05f * h0;
    const float extent = std::fmax(w, h);
    // Nothing to fit: every electrode at the origin, without size or head.
    if (!(extent > 0.0f))
        return;
    ScaleTranslateElectrodes((1.0f / extent) * 0.5f, w / 2.0f - (b.maxX + R), h / 2.0f - (b.maxY + R));
}

bool CapViewer::ScaleTranslateElectrodes(float scale, float dx, float dy)
{
    if (mData.electrodes.isEmpty())
        return false;
    for (CapElectrodeInfo& e : mData.electrodes) {
        e.x = (e.x + dx) * scale;
        e.y = (e.y + dy) * scale;
        e.radius *= scale;
        e.width *= scale;
        e.height *= scale;
    }
    for (CapHeadData& head : mData.heads) {
        head.x = (head.x + dx) * scale;
        head.y = (head.y + dy) * scale;
        head.width *= scale;
        head.height *= scale;
    }
    return true;
}

bool CapViewer::AddElectrode(QString label, int id, float x, float y, float radius, float width, float height,
                             float greenZone, float yellowZone, float redZone, float blackZone)
{
    mData.electrodes.insert(label,
                            CapElectrodeInfo(id, x, y, radius, width, height, greenZone, yellowZone, redZone, blackZone));
    return true;
}
