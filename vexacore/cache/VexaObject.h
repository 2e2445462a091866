// The base of every class of the suite that works on one cache: keeps the
// cache it belongs to (not owned) and logs under the cache's application id.
#pragma once

#include <QObject>
#include <QString>

class VexaCache;

class VexaObject : public QObject
{
    Q_OBJECT
public:
    // Throws VexaException for a null cache.
    VexaObject(VexaCache* cache, QObject* parent = nullptr);
    ~VexaObject() override;

    VexaCache* Cache() const { return mCache; }
    void Log(int level, QString message, QString place) const;

protected:
    VexaCache* mCache;
};
