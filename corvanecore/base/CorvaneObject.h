// The base of the core and widget libraries' QObject classes that belong to
// one property cache; keeps a copy of the options it was made with.
#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

#include "VexaObject.h"

class CorvaneObject : public VexaObject
{
    Q_OBJECT
public:
    // Throws VexaException (from the base) for a null cache.
    CorvaneObject(VexaCache* cache, QObject* parent = nullptr,
                  QMap<QString, QVariant> options = QMap<QString, QVariant>());
    ~CorvaneObject() override;

    // The options given at construction; subclasses report their own.
    virtual QVariantMap Settings() const;

protected:
    QVariantMap mOptions;
};
