// Edited copies of the simulator's shipped models, written as model files
// that opxsim and the catalog fixture both load: a hardware change (a front
// end moved, replaced, added or taken away) is a new network on an edited
// model, since a hardware change stops the server's network.
#pragma once

#include "ConfigTestSupport.h"
#include "TestUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>

using ModuleEdit = std::function<void(QJsonArray& modules)>;

class ModelFile
{
public:
    // A shipped model ("small", "full") as JSON.
    explicit ModelFile(const QString& model)
        : mModel(QJsonDocument::fromJson(ReadAll(TestUtil::SourcePath(QStringLiteral("simulator/models/%1.json")
                                                                          .arg(model))))
                     .object())
    {
    }

    // The module list of processor 1.
    ModelFile& Modules(const ModuleEdit& edit)
    {
        QJsonArray processors = mModel.value(QStringLiteral("processors")).toArray();
        QJsonObject processor = processors.at(0).toObject();
        QJsonArray modules = processor.value(QStringLiteral("modules")).toArray();
        edit(modules);
        processor.insert(QStringLiteral("modules"), modules);
        processors.replace(0, processor);
        mModel.insert(QStringLiteral("processors"), processors);
        return *this;
    }

    // A module template ("fe32", "proc32", "processor").
    ModelFile& Template(const QString& name, const std::function<void(QJsonObject& tmpl)>& edit)
    {
        QJsonObject templates = mModel.value(QStringLiteral("templates")).toObject();
        QJsonObject tmpl = templates.value(name).toObject();
        edit(tmpl);
        templates.insert(name, tmpl);
        mModel.insert(QStringLiteral("templates"), templates);
        return *this;
    }

    ModelFile& Set(const QString& key, const QJsonValue& value)
    {
        mModel.insert(key, value);
        return *this;
    }

    // The model file in the folder; empty when it cannot be written.
    QString Write(const QTemporaryDir& dir, const QString& name = QStringLiteral("edited.json")) const
    {
        const QString path = dir.filePath(name);
        return WriteAll(path, QJsonDocument(mModel).toJson()) ? path : QString();
    }

private:
    QJsonObject mModel;
};

// The full model with its module list edited, as a file.
inline QString EditedModel(const QTemporaryDir& dir, const ModuleEdit& edit)
{
    return ModelFile(QStringLiteral("full")).Modules(edit).Write(dir);
}

// Sets variables of the module with the given id.
inline ModuleEdit SetVars(int id, const QJsonObject& vars)
{
    return [=](QJsonArray& modules) {
        for (int i = 0; i < modules.size(); ++i) {
            QJsonObject m = modules.at(i).toObject();
            if (m.value(QStringLiteral("id")).toInt() != id)
                continue;
            QJsonObject v = m.value(QStringLiteral("vars")).toObject();
            for (auto it = vars.begin(); it != vars.end(); ++it)
                v.insert(it.key(), it.value());
            m.insert(QStringLiteral("vars"), v);
            modules.replace(i, m);
        }
    };
}

// One more 32-channel front end (module id, with its processing module at
// id + 1).
inline ModuleEdit AddFrontEnd(int id, int port, int slot, int chanBase, const QString& label, const QString& part,
                              const QString& serial)
{
    return [=](QJsonArray& modules) {
        modules.append(QJsonObject{{"template", "fe32"},
                                   {"id", id},
                                   {"vars", QJsonObject{{"port", port},
                                                        {"slot", slot},
                                                        {"chanBase", chanBase},
                                                        {"feLabel", label},
                                                        {"part", part},
                                                        {"serial", serial},
                                                        {"exhaust", 0}}}});
        modules.append(
            QJsonObject{{"template", "proc32"}, {"id", id + 1}, {"vars", QJsonObject{{"chanBase", chanBase}}}});
    };
}

// The variables of a module entry.
inline QJsonObject VarsOf(const QJsonArray& modules, int id)
{
    for (const QJsonValue& m : modules) {
        if (m.toObject().value(QStringLiteral("id")).toInt() == id)
            return m.toObject().value(QStringLiteral("vars")).toObject();
    }
    return QJsonObject();
}
