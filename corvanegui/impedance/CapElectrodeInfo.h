// One electrode disc of the cap viewer: where it sits and how large it is
// (layout units, y growing downwards), the zone limits it is coloured by,
// its last impedance result and the colours it is drawn in. A plain value.
#pragma once

#include <QColor>
#include <QtGlobal>

struct CapElectrodeInfo
{
    // Colours invalid, every other field unset.
    CapElectrodeInfo() = default;
    // Value -1 (no result) and the viewer's default colours.
    CapElectrodeInfo(qint32 id, float x, float y, float radius, float width, float height, float greenZone,
                     float yellowZone, float redZone, float blackZone);

    // The channel's packed hardware address for a layout from the channel
    // map; the file's own or a running number for a position-file layout.
    qint32 id;
    float x;
    float y;  // the map's y reversed
    float radius;  // half the larger of width and height
    float width;
    float height;
    float greenZone;  // kOhms
    float yellowZone;
    float redZone;
    float blackZone;
    float value;  // kOhms or a result code; negative: no result
    QColor backColor;
    QColor borderColor;
    QColor textColor;
};
