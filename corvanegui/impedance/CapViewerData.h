// What the cap viewer shows: its electrodes by label (QString order, which
// is also the drawing order), its head outlines in reading order, and the
// entry ordinal of every labelled channel by packed hardware address.
#pragma once

#include "CapElectrodeInfo.h"
#include "CapHeadData.h"

#include <QList>
#include <QMap>
#include <QString>

struct CapViewerData
{
    QMap<QString, CapElectrodeInfo> electrodes;
    QList<CapHeadData> heads;
    QMap<int, int> ordinals;
};
