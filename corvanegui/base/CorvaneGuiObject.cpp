/*
 * Supplies neutral defaults: the base gets an empty map instead of the caller's, and no settings
 * are reported.
 */
#include "CorvaneGuiObject.h"

CorvaneGuiObject::CorvaneGuiObject(VexaCache* cache, QObject* parent, QMap<QString, QVariant>)
    : CorvaneObject(cache, parent, QMap<QString, QVariant>())
{
}

CorvaneGuiObject::~CorvaneGuiObject() = default;

QMap<QString, QVariant> CorvaneGuiObject::Settings() const
{
    return QMap<QString, QVariant>();
}

void CorvaneGuiObject::UpdateColors() {}
