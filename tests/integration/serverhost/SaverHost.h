// The recording side of the server host, as the main program's core process
// hosts it beside the cache server: the saver catalog's server and the one
// file saver over the server's cache (its block in named
// shared memory, its recording thread running), driven by "rec ..." lines:
//
//   rec init                -> rec ready uuid=UUID | rec error TEXT
//   rec path FORMAT PATH    -> rec path ok   (file format 0 NEV/NSx, 1 EDF+, 2 both)
//   rec select HEX,HEX,...  -> rec selected N   (signals of the list found in
//                              the saver's selection; every other one cleared)
//   rec start T | rec pause T | rec resume T | rec stop T
//                           -> rec start|pause|resume|stop ok=0|1 <status line>
//   rec status              -> rec status status=S start=T segstart=T pause=T
//                              stop=T last=T overruns=N files=a;b;... error=TEXT
//   rec hold 1|0            -> rec hold 1|0   (the writer reads nothing while
//                              held, as a starved recording thread falls
//                              behind the clock)
// and, as the saver reports them: saver-error CODE TEXT, saver-warning CODE TEXT
// Times are processor ticks; 0 lets the saver choose (the safe time).
//
// As the core process does, it also hands the config requests that other
// programs send to its application (read from the master catalog's request
// ring) to the saver's remote control, and writes the instrument
// configuration file when a recording's thread asks for it:
//   wfg ok=0|1 PATH
#pragma once

#include <QObject>
#include <QString>

#include <memory>

class CorvaneFileSaveServer;
class HeldFileSaverNev;
class QTimer;
class VexaReader;
class VexaServer;

class SaverHost : public QObject
{
public:
    // The server's master catalog gets the saver catalog's name; the savers
    // read the server's catalogs and rings from their own threads.
    explicit SaverHost(VexaServer* server, QObject* parent = nullptr);
    ~SaverHost() override;

    // Handles one "rec ..." line; false for any other line.
    bool Command(const QByteArray& line);
    // Ends a recording and the saver's thread (before the server stops).
    void Shutdown();

private:
    QString Init();
    QString StatusLine() const;
    bool SetPath(quint32 format, const QByteArray& path);
    int Select(const QByteArray& list);
    // Passes the unread requests for this application to the saver cache.
    void HandleRequests();
    // The configuration file of the instruments with the recording's
    // settings section, where the recording thread asks for it.
    void WriteWfg(const QString& path);

    VexaServer* mServer;
    std::unique_ptr<CorvaneFileSaveServer> mSaveServer;
    HeldFileSaverNev* mSaver = nullptr;  // owned by the save server once registered
    QTimer* mUpdate = nullptr;
    std::unique_ptr<VexaReader> mRequests;
};
