// Logging for every program of the suite, and the main program's log
// collector.
//
// The static calls turn a message into one log entry and send it as one UDP
// datagram to 127.0.0.1 on the program's client port; every entry is also
// written to the debug output, once, and the trace of each send only while
// the threshold admits DEBUG. No object is needed to log.
//
// An object of the class is the collector thread of the main program: it
// listens on the configuration port for start and close messages, opens one
// temporary log file per program and run, writes each client's datagrams
// into it, and on deletion joins the temporary logs of finished runs into one
// cumulative log per program.
#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMultiHash>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <atomic>

class QFile;
class QUdpSocket;
struct VexaLogCfgMsg;

class VexaLogger : public QThread
{
    Q_OBJECT
public:
    // Lower is more important; a message is logged when its level is at or
    // below the process's threshold.
    enum LogLevel { LOG_CORE = 0, LOG_ERROR = 1, LOG_WARNING = 2, LOG_INFO = 3, LOG_DEBUG = 4, LOG_DEV = 5 };
    Q_ENUM(LogLevel)

    // ---- Logging calls (any thread, any program) ----

    static void Log(int appId, int level, QString message, QString where, bool copyToMain);
    static void LogCore(QString message, QString where, bool copyToMain = false);
    static void LogError(QString message, QString where, bool copyToMain = false);
    static void LogWarning(QString message, QString where, bool copyToMain = false);
    static void LogInfo(QString message, QString where, bool copyToMain = false);
    static void LogDebug(QString message, QString where, bool copyToMain = false);
    static void LogDev(QString message, QString where, bool copyToMain = false);

    // One formatted entry (appId 0 = an ordinary entry), also written to the
    // debug output.
    static QString LogEntry(int level, QString message, QString where, qint64 appId);
    static QString LogLevelStr(int level, bool padded);
    // An entry written to the debug output only, never sent.
    static void LogToSelf(int level, QString message, QString where);

    // The levels a user may choose (0 to 5, as ints) and their labels, entry
    // i labelling level i: what a settings dialog offers for the threshold.
    static QList<QVariant> UserLogLevelsQVariant();
    static QStringList UserLogLevelLabels();

    static void SetThreshold(VexaLogger::LogLevel level);
    static int Threshold();
    // The debugging prints of the debug output (sockets bound, log clients,
    // sends) are made only while the program logs at DEBUG or above: a user's
    // console shows what is logged, nothing more.
    static bool Tracing();
    static void Trace(const QString& text);
    // A check that runs at every refresh finds the same fault each time: it
    // reports the cause (any text naming it) the first time only. True the
    // first time a cause is given in this process.
    static bool FirstReport(const QString& cause);
    static quint16 ClientPort(quint8 clientId, int = 0);

    static void StartLog(quint8 clientId, QString programName, QString logFilePath, quint8 level);
    static void CloseLog(quint8 clientId);

    static quint16 mBaseClientPort;
    static constexpr quint16 ConfigPort = 4000;
    static const QHostAddress LoggingHost; // 127.0.0.1: where entries go and where the collector listens
    static const QHostAddress AnyHost;     // 0.0.0.0; the collector never listens there
    static const QString TempLogFileSep;
    static const QString SpaceAfterEntry;

    // ---- The collector (main program only) ----

    VexaLogger(QString version, QObject* parent, quint16 baseClientPort);
    ~VexaLogger() override;

    void Start();
    void Stop();
    int ClientCount() const;

    static QString LogDirPath(bool create);
    static QString LogFilePath(bool create);
    static QFile* OpenClientFile(QString path, QString label, quint8 level);
    static void WriteOpening(QFile* file, QString label);
    static void WriteClosing(QFile* file, QString label);
    static void LogToFile(QFile* file, int threshold, int level, QString message, QString where, bool asEntry);
    static void CloseLog(QFile* file, QString label);
    static void DeleteSocket(QUdpSocket* socket);
    static bool CatLogFiles(qint64 startUTC, bool deleteJoined);

public slots:
    void OnReadyToReceivePortErrors();

signals:
    void BindMsgEncountered(QString msg);

protected:
    void run() override;

private:
    // LogEntry without the debug output.
    static QString FormatEntry(int level, const QString& message, const QString& where, qint64 appId);

    void ServiceConfigRequests();
    void HandleCfgMsg(VexaLogCfgMsg* msg);
    bool AddClient(quint8 clientId, QString path, QString label, quint8 level);
    void ServiceClients();
    void ServiceDeletRequests();
    void DeleteClient(quint8 clientId);
    void DeleteAllClients();
    void DeleteConfigMembers();
    qint64 ReadDatagram(QUdpSocket* socket, const char* what);

    static std::atomic<int> mLogThresh;

    std::atomic<bool> mRun{false};           // true while run() loops
    std::atomic<bool> mStopRequested{false}; // set by Stop(), cleared by Start()
    std::atomic<bool> mEnded{true};          // set with release order as run() ends
    QUdpSocket* mConfigSock = nullptr;
    QByteArray mRecvBuf;
    QString mVersion;
    std::atomic<bool> mReadyForPortErrors{false};
    QStringList mBindMsgs;
    std::atomic<int> mClientCount{0};
    QList<quint8> mClientIds;
    QHash<quint8, QString> mLabels;
    QMultiHash<quint8, QUdpSocket*> mSockets;
    QHash<quint8, QFile*> mFiles;
    QHash<quint8, int> mLevels;
    QHash<quint8, qint64> mCloseRequests;
    QString mLogDir; // start paths must name a file directly in here
};

namespace VexaLog {
// An entry of this program (gAppID) that stays in its own log: the one
// helper the files of a library use in place of a local copy.
void Log(int level, const QString& message, const char* where);
} // namespace VexaLog
