// A reader of the saver catalog, in every process but the core: attaches to
// the catalog read-only and asks the catalog server by datagram to add the
// savers of its own process.
#pragma once

#include "CorvaneFileSaveCache.h"

class CorvaneFileSaveManager : public CorvaneFileSaveCache
{
    Q_OBJECT
public:
    // Throws CorvaneException when the catalog cannot be attached.
    CorvaneFileSaveManager(VexaCache* cache, QSettings* settings, QObject* parent = nullptr);
    ~CorvaneFileSaveManager() override;

    bool InitCtlg(QString prefix);
    // Sends a new-entry request and waits (yielding, up to 3 s) for the
    // server to list the saver; true when it did and the saver is kept.
    bool RegisterFileSaver(FileSaver* saver) override;

public slots:
    void Update() override;
};
