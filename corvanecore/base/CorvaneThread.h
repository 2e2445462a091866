// The base of the suite's worker threads that read one property cache.
#pragma once

#include <QMap>
#include <QString>
#include <QThread>
#include <QVariant>

class VexaCache;

class CorvaneThread : public QThread
{
    Q_OBJECT
public:
    // Throws CorvaneException for a null cache; the options are not kept.
    CorvaneThread(const VexaCache* cache, QObject* parent = nullptr,
                  QMap<QString, QVariant> options = QMap<QString, QVariant>());
    ~CorvaneThread() override;

    const VexaCache* Cache() const { return mCache; }

    virtual QVariantMap Settings() const;
    void Connect();

protected:
    const VexaCache* mCache;
};
