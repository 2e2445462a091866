// Constants shared by every program and library of the suite: the in-machine
// network addresses, the endless-train marker of the stimulation code, the
// about-box texts, two unit texts and the voltage ranges of the signal views.
// Each translation unit keeps its own copy, set up before any of its code runs.
#pragma once

#include <QList>
#include <QString>

#include "StimTypes.h"   // Stim::Continuous
#include "VexaGlobals.h" // Vexa::LocalhostIP4, AnyHostIP4, IntraNetIP4, IntraNetAddr

namespace Corvane {

static const QString CurYear = QStringLiteral("2026");
static const QString Copyright =
    QStringLiteral("Copyright (c) %1 Corvane developers. All rights reserved.").arg(CurYear);
static const QString Waranty = QStringLiteral(
    "This software is provided as is, without warranty of any kind, express or implied.");
static const QString uA = QString::fromUtf8("\xC2\xB5" "A");
static const QString uS = QString::fromUtf8("\xC2\xB5" "s");
// Full-scale ranges offered by the signal views, in the order they are shown.
static const QList<int> VoltRanges = {1,   2,   5,   7,   10,  20,  30,   40,   50,   70,   100,
                                      150, 200, 300, 400, 500, 750, 1000, 2000, 5000, 10000};

} // namespace Corvane
