// The saver catalog's one writer, in the main program's core process: creates
// the catalog segment, adds the savers of its own process directly and, on
// each Update, serves the 452-byte requests that other processes (and its own
// recording threads) send to 127.0.0.1:10000.
#pragma once

#include "CorvaneFileSaveCache.h"

class QHostAddress;
class QUdpSocket;

class CorvaneFileSaveServer : public CorvaneFileSaveCache
{
    Q_OBJECT
public:
    // Throws CorvaneException when the catalog or the socket cannot be made.
    CorvaneFileSaveServer(VexaCache* cache, QSettings* settings, QObject* parent = nullptr);
    ~CorvaneFileSaveServer() override;

    bool InitCtlg(QString prefix);
    bool RegisterFileSaver(FileSaver* saver) override;

    bool AddSaverToCatalog(quint8 status, quint8 ownerAppId, quint16 trialId, QString uuid, QString label,
                           QString key);
    bool AddSaverToCatalog(FileSaverCtlgEntry* entry);
    bool AddSaverToCatalog(FileSaver* saver);

    // Handles every pending request datagram.
    void CheckForSaverRequests();

    // One request datagram from sender applied to a catalog: only from
    // 127.0.0.1 and exactly 452 bytes; a UUID not in use asks for a new entry
    // (status 1 or 2, a trial id and a key), any other for a status change
    // by the entry's owner.
    static void HandleSaverRequest(FileSaverCatalog* ctlg, const char* data, qint64 size,
                                   const QHostAddress& sender);
    static bool AddSaverToCatalog(FileSaverCatalog* ctlg, quint8 status, quint8 ownerAppId, quint16 trialId,
                                  QString uuid, QString label, QString key);

public slots:
    void Update() override;

private:
    QUdpSocket* mSocket = nullptr;
};
