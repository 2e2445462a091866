/*
 * Fills a disc from its place, size and zone limits; the starting colours are CapViewer's, which
 * is why its header is needed here.
 */
#include "CapElectrodeInfo.h"

#include "CapViewer.h"

CapElectrodeInfo::CapElectrodeInfo(qint32 id, float x, float y, float radius, float width, float height,
                                   float greenZone, float yellowZone, float redZone, float blackZone)
    : id(id), x(x), y(y), radius(radius), width(width), height(height), greenZone(greenZone),
      yellowZone(yellowZone), redZone(redZone), blackZone(blackZone), value(-1.0f),
      backColor(CapViewer::DEFAULT_BACK_COLOR), borderColor(CapViewer::DEFAULT_BORDER_COLOR),
      textColor(CapViewer::DEFAULT_TEXT_COLOR)
{
}
