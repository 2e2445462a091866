// Simulator models the benchmarks share, built from the full model.
#pragma once

#include "SimModelLoader.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLatin1Char>
#include <QStringList>

#include <cstdio>

// The full model's processor with its front ends replaced by 16 (ports A to
// D, slots 1 to 4), each a 32-channel front end (odd module id) and its
// processing module (the next id) with raw, LFP and spike streams on: 512
// channels.
inline SimModelPtr SixteenFrontEndModel()
{
    constexpr int kFrontEnds = 16;
    QFile file(QStringLiteral(":/opxsim/models/full.json"));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    QJsonArray processors = root.value(QStringLiteral("processors")).toArray();
    QJsonObject proc = processors.at(0).toObject();
    const QJsonArray old = proc.value(QStringLiteral("modules")).toArray();
    QJsonArray modules{old.at(0)};
    const char* const labels[] = {"garrit2+stim front end", "tovik2+stim front end", "sorvel2+stim front end",
                                  "garrit3+stim front end"};
    for (int i = 0; i < kFrontEnds; ++i) {
        QJsonObject vars{{"port", i / 4},
                         {"slot", i % 4},
                         {"chanBase", 32 * i},
                         {"feLabel", labels[i % 4]},
                         {"part", "K70116"},
                         {"serial", QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0'))},
                         {"exhaust", i % 2}};
        modules.append(QJsonObject{{"template", "fe32"}, {"id", 2 * i + 1}, {"vars", vars}});
        modules.append(QJsonObject{{"template", "proc32"},
                                   {"id", 2 * i + 2},
                                   {"vars", QJsonObject{{"chanBase", 32 * i}, {"rawOn", 1}}}});
    }
    proc.insert(QStringLiteral("modules"), modules);
    processors.replace(0, proc);
    root.insert(QStringLiteral("processors"), processors);
    QStringList errors;
    SimModelPtr model = SimModelLoader::FromObject(root, &errors);
    if (!model)
        std::fprintf(stderr, "model: %s\n", qPrintable(errors.join(QLatin1Char('\n'))));
    return model;
}
