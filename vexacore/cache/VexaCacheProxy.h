// The shared-memory registry's watcher of one segment: when the segment
// object is destroyed without being detached through the registry, its entry
// is removed so that the crash path never touches a deleted segment.
#pragma once

#include <QObject>

class VexaCacheProxy : public QObject
{
    Q_OBJECT
public:
    VexaCacheProxy();

public slots:
    void OnShmemDestroyed(QObject* segment);
};
