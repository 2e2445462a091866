// The non-widget counterpart of CorvaneWidget, for objects that fill Qt
// views they do not own (the instrument network trees): a CorvaneObject
// with the index of the colour scheme it draws with. The settings map is
// not kept; subclasses apply it themselves.
#pragma once

#include "CorvaneObject.h"

class CorvaneGuiObject : public CorvaneObject
{
public:
    // Throws VexaException for a null cache.
    CorvaneGuiObject(VexaCache* cache, QObject* parent, QMap<QString, QVariant> settings);
    ~CorvaneGuiObject() override;

    QMap<QString, QVariant> Settings() const override;
    // Re-applies the current colour scheme to what the object shows.
    virtual void UpdateColors();

    int ColorSchemeIndex() const { return mColorSchemeIndex; }
    void SetColorSchemeIndex(int index) { mColorSchemeIndex = index; }

protected:
    qint32 mColorSchemeIndex = 1;
};
