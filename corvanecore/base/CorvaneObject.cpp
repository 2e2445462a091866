/*
 * Passes cache and parent to the base class and hands the options out by value.
 */
#include "CorvaneObject.h"

CorvaneObject::CorvaneObject(VexaCache* cache, QObject* parent, QMap<QString, QVariant> options)
    : VexaObject(cache, parent), mOptions(options)
{
}

CorvaneObject::~CorvaneObject() = default;

QVariantMap CorvaneObject::Settings() const
{
    return mOptions;
}
