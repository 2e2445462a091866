// A simulated instrument network: one or more processors with their front
// ends, behaving on the wire as the real ones do. It answers discovery
// queries, applies and acknowledges change requests, plays stimulation
// requests by its own rules (SimStimulator), streams deterministic data at
// 30,000 ticks per second and takes commands on a local control
// port (fault injection, clock control, statistics and logs). The program
// opxsim runs one; a test can run one on its own threads in-process.
#pragma once

#include "SimAddressing.h"
#include "SimClock.h"
#include "SimFaults.h"
#include "SimModel.h"
#include "SimPropertyStore.h"
#include "SimStats.h"
#include "SimStimulator.h"
#include "SimStreamEngine.h"
#include "SimTransport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SimControl;

class Simulator
{
public:
    struct Config
    {
        QString model = QStringLiteral("small");   // file path or built-in name
        SimModelPtr preloaded;                      // used instead of `model` when set
        SimAddressing addressing;
        int controlPort = 2099;      // on 127.0.0.1; 0: any free port; -1: none
        bool stdinControl = false;   // commands on standard input, replies on standard output
        int64_t clockBaseNs = -1;    // monotonic ns at which the clock read 0; -1: at start
        double clockRate = 1.0;
        int sendThreads = 1;         // engines sharing the data streams, one thread each
        bool startPaused = false;
        uint64_t seed = 0;           // overrides the model's seed when not 0
        QByteArray softwareVersion;  // module 0's version on every processor when set, supported or not
        QString dumpPath;            // statistics and logs written here by Stop()
    };

    explicit Simulator(Config config);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool Start(QString* error);
    void Stop();
    bool IsRunning() const { return mRunning; }
    // Set by the "quit" command; the program then stops.
    bool QuitRequested() const { return mQuit.load(); }
    void RequestQuit() { mQuit = true; }

    // One control command, exactly as on the control port; returns the
    // one-line JSON reply. Any thread.
    QByteArray Execute(const QString& line);

    uint16_t ControlPort() const { return mControlPort; }
    uint16_t RequestPort() const { return mTransport.BoundRecvPort(); }
    const Config& Settings() const { return mConfig; }
    SimModelPtr Model() const { return mStore.Model(); }
    SimClock& Clock() { return mClock; }
    SimStats& Stats() { return mStats; }
    SimFaults& Faults() { return mFaults; }
    SimPropertyStore& Store() { return mStore; }
    SimTransport& Transport() { return mTransport; }
    SimStreamEngine& Engine() { return mEngine; }
    SimStimulator& Stimulator() { return mStim; }

    // Operations behind the control commands.
    QJsonObject Status() const;
    QJsonObject Dump(int maxLogEntries) const;
    void Reboot();
    bool Reconfigure(SimModelPtr model, QString* error);
    // Sends config packets (acknowledgement form) of processor `proc`.
    void Announce(uint8_t proc, const std::vector<QByteArray>& packets);
    bool SendErrorMessage(uint8_t proc, uint32_t type, uint8_t module, uint8_t port, uint8_t slot,
                          const QByteArray& text);
    bool Inject(uint8_t proc, const QByteArray& datagram);

private:
    // The property and stimulation stores from the model, with the start options that override it.
    void LoadStores(const SimModelPtr& model);
    void IoLoop();
    void HandleRequests(const uint8_t* data, size_t length, const QString& from, bool stream,
                        uint8_t tcpProc);
    void SendReplies(uint8_t proc, const std::vector<QByteArray>& packets);
    // The processor's clock as its packets carry it: the tick up to which
    // the stream engine has sent while it runs behind the clock (a starved
    // machine), else the clock.
    uint32_t WireTime() const;
    bool OpenControl(QString* error);
    void ServiceControl(const std::vector<struct pollfd>& fds);
    void WriteDump() const;
    void StartEngines(uint64_t start, uint32_t epoch);
    void ResetEngineCounters();

    Config mConfig;
    SimClock mClock;
    SimStats mStats;
    SimFaults mFaults;
    SimPropertyStore mStore;
    SimTransport mTransport;
    SimStreamEngine mEngine;
    SimStimulator mStim;
    std::unique_ptr<SimControl> mControl;

    std::atomic<bool> mStop{false};
    std::atomic<bool> mQuit{false};
    bool mRunning = false;
    std::thread mIoThread;
    std::thread mEngineThread;
    // Engines beyond the first, for Config::sendThreads > 1.
    std::vector<std::unique_ptr<SimStreamEngine>> mHelpers;
    std::vector<std::thread> mHelperThreads;
    int mWakeFd = -1;
    int mControlFd = -1;
    uint16_t mControlPort = 0;
    struct ControlClient
    {
        int fd;
        QByteArray in;
    };
    std::vector<ControlClient> mControlClients;
    QByteArray mStdinBuf;
    std::mutex mCommandMutex;
    std::mutex mReplyMutex;   // replies come from the I/O thread and from commands
    uint64_t mReplyRng = 0;
};
