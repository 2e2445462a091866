// Reads a model file (JSON) into a SimModel: expands templates and repeated
// items, lays every module out in the order the suite's cache walks it
// (property 0 the module descriptor, then the property block descriptors,
// then each block's run of properties, then the singletons), resolves the
// names by which properties refer to each other, encodes every property and
// finally runs the layout validator over the result.
#pragma once

#include "SimModel.h"

#include <QJsonObject>
#include <QStringList>

class SimModelLoader
{
public:
    // `source` is a file path or the name of a model built into the library
    // ("small", "full", "stim", "impedance"). Null with `errors` filled when
    // the model cannot be used.
    static SimModelPtr Load(const QString& source, QStringList* errors);
    static SimModelPtr FromJson(const QByteArray& json, QStringList* errors);
    static SimModelPtr FromObject(const QJsonObject& root, QStringList* errors);

    static QStringList BuiltInModels();
    // The JSON text of a model file or built-in model; empty on failure.
    static QByteArray ReadSource(const QString& source, QString* error);
};
