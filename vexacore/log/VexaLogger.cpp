/*
 * Both ends of the logging: static calls that format an entry and send it as a UDP datagram to the
 * port of its program, and a collector thread that writes what reaches those ports into files. A
 * program first sends a start message to the configuration port, on which the thread opens a file
 * and a socket for that client; its polling loop then moves datagrams from socket to file. A close
 * message takes effect after a delay, so that late entries still land. The client tables are
 * filled and emptied on the collector thread, which other threads steer through flags. When the
 * collector is destroyed, the temporary files are joined into one log per program.
 */
#include "VexaLogger.h"

#include "VexaGlobals.h"
#include "VexaLogCfgMsg.h"
#include "VexaNetUtil.h"
#include "VexaThreadRegistry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QUdpSocket>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// Shared by the logging calls of the whole process. An entry passes when its level is not above
// this value. Relaxed access is enough because no other data is published through it.
std::atomic<int> VexaLogger::mLogThresh{VexaLogger::LOG_INFO};
// Client ports are counted from here in steps of ten. It is static, so constructing a collector
// changes it for the logging calls of the process too.
quint16 VexaLogger::mBaseClientPort = 5000;
const QHostAddress VexaLogger::LoggingHost(QHostAddress::LocalHost);
const QHostAddress VexaLogger::AnyHost(QHostAddress::AnyIPv4);
// Stands between program name and start time in a temporary log's name. The pattern in
// VexaLogCfgMsg::IsTempLogPath spells out the same three underscores, so the two must change
// together.
const QString VexaLogger::TempLogFileSep(QStringLiteral("___"));
const QString VexaLogger::SpaceAfterEntry(QStringLiteral("\n\n"));

namespace {

// Equal to VexaLogCfgMsg::MaxSize, above which the collector refuses a start message.
const int kMaxStartMsg = 1024;
// A longer datagram is cut to this size on reading and its rest is lost.
const int kRecvBufSize = 4096;
// Bounds the reads from one socket in a pass, so that a busy sender cannot keep the loop from the
// other sockets or from a stop request.
const int kMaxReadsPerPass = 100;
// Time between a close message and the removal of the client, in which entries already sent can
// still be read.
const qint64 kCloseDelayMsec = 501;
const int kThreadWaitMsec = 3000;

QString DateText(const QDateTime& t) { return t.toString(QStringLiteral("yyyy/MM/dd")); }
QString TimeText(const QDateTime& t) { return t.toString(QStringLiteral("hh:mm:ss")); }

QByteArray BannerLine() { return "|" + QByteArray(97, '=') + "\r\n"; }

// The trace of the sends would double the console's lines.
void PrintSent(qint64 written, int size, quint16 port)
{
    if (!VexaLogger::Tracing())
        return;
    qDebug().noquote() << QStringLiteral("%1 bytes written of size %2 to host %3 on port %4")
                              .arg(written).arg(size).arg(VexaLogger::LoggingHost.toString()).arg(port);
}

void SendEntry(QUdpSocket& socket, const QString& entry, quint16 port)
{
    QByteArray datagram = entry.toLatin1();
    // The zero byte counts in the datagram size: a text of 80 characters travels as 81 bytes.
    datagram.append('\0');
    PrintSent(socket.writeDatagram(datagram, VexaLogger::LoggingHost, port), datagram.size(), port);
}

void SendConfig(const QByteArray& msg)
{
    // A socket for this one message. The write reports only the local hand-over, so the sender
    // never learns here whether the collector took the request.
    QUdpSocket socket;
    PrintSent(socket.writeDatagram(msg, VexaLogger::LoggingHost, VexaLogger::ConfigPort), msg.size(),
              VexaLogger::ConfigPort);
}

// Every program sends from an unbound socket to 127.0.0.1, so its datagrams
// come from 127.0.0.1; anything else is not one of ours.
bool FromLoggingHost(const QHostAddress& sender)
{
    bool ok = false;
    // The left operand must stay first, because the conversion sets ok; an address with no IPv4
    // form leaves it false and is rejected.
    return sender.toIPv4Address(&ok) == VexaLogger::LoggingHost.toIPv4Address() && ok;
}

} // namespace

// ---------------------------------------------------------------------------
// Logging calls

void VexaLog::Log(int level, const QString& message, const char* where)
{
    // The place's text only for an entry that is written.
    if (level > VexaLogger::Threshold())
        return;
    VexaLogger::Log(int(gAppID), level, message, QString::fromLatin1(where), false);
}

void VexaLogger::Log(int appId, int level, QString message, QString where, bool copyToMain)
{
    if (level > mLogThresh.load(std::memory_order_relaxed))
        return;
    // This also prints the entry to the console. The 0 selects the plain form, timed from
    // gStartUTC and without the program prefix.
    const QString entry = LogEntry(level, message, where, 0);
    QUdpSocket socket;
    // The low byte of the id picks the port, as in ClientPort: with base 5000, id 3 sends to 5030,
    // and so does id 259.
    SendEntry(socket, entry, quint16(mBaseClientPort + (appId & 0xFF) * 10));

    // Id 0 already sends to the base port, so a copy would put the entry into the main log twice.
    const bool copy = copyToMain && appId != 0;
    if (Tracing())
        qDebug().noquote() << QStringLiteral("Should copy to main log = ") + (copy ? "TRUE" : "FALSE");
    // The copy is the same message: the console has it already.
    if (copy)
        SendEntry(socket, FormatEntry(level, message, where, gAppID), mBaseClientPort);
}

void VexaLogger::LogCore(QString message, QString where, bool copyToMain)
{
    Log(int(gAppID), LOG_CORE, message, where, copyToMain);
}

void VexaLogger::LogError(QString message, QString where, bool copyToMain)
{
    Log(int(gAppID), LOG_ERROR, message, where, copyToMain);
}

void VexaLogger::LogWarning(QString message, QString where, bool copyToMain)
{
    Log(int(gAppID), LOG_WARNING, message, where, copyToMain);
}

void VexaLogger::LogInfo(QString message, QString where, bool copyToMain)
{
    Log(int(gAppID), LOG_INFO, message, where, copyToMain);
}

void VexaLogger::LogDebug(QString message, QString where, bool copyToMain)
{
    Log(int(gAppID), LOG_DEBUG, message, where, copyToMain);
}

void VexaLogger::LogDev(QString message, QString where, bool copyToMain)
{
    Log(int(gAppID), LOG_DEV, message, where, copyToMain);
}

// Prints the entry and hands the same text back, so that console and datagram cannot differ.
QString VexaLogger::LogEntry(int level, QString message, QString where, qint64 appId)
{
    const QString entry = FormatEntry(level, message, where, appId);
    qDebug().noquote() << entry;
    return entry;
}

QString VexaLogger::FormatEntry(int level, const QString& message, const QString& where, qint64 appId)
{
    // A copy for the main log is timed from the main program's start, to share a time line with
    // the entries there. With gCorvaneStartUTC 1000 and gStartUTC 3000, an entry at 3500 shows
    // 2500 in the first column and 500 in its prefix.
    const qint64 elapsed = QDateTime::currentMSecsSinceEpoch() - (appId == 0 ? gStartUTC : gCorvaneStartUTC);
    const QDateTime now = QDateTime::currentDateTime();
    QString prefix;
    if (appId != 0)
        prefix = QStringLiteral("### App[%1]@%2 LogMsg ### ").arg(appId).arg(now.toMSecsSinceEpoch() - gStartUTC);

    // One pass over the placeholders, so that a '%' in the message or the
    // place is written as it is.
    const QString text = QStringLiteral("| %1ms %2:[%3-%4] %5Th[%6] @ %7 ---> %8")
                             .arg(QStringLiteral("%1").arg(elapsed, 8), LogLevelStr(level, true), DateText(now),
                                  TimeText(now), prefix, ThreadToStr(QThread::currentThread()), where, message);
    // Going through Latin-1 here gives the console the same characters as the datagram. A zero
    // byte in the message or place ends the entry at that point, including whatever would have
    // followed it.
    QByteArray bytes = text.toLatin1();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromLatin1(bytes);
}

QString VexaLogger::LogLevelStr(int level, bool padded)
{
    QString label;
    switch (level) {
    case LOG_ERROR: label = QStringLiteral("ERROR"); break;
    case LOG_WARNING: label = QStringLiteral("WARNING"); break;
    case LOG_INFO: label = QStringLiteral("INFO"); break;
    case LOG_DEBUG: label = QStringLiteral("DEBUG"); break;
    default: label = QStringLiteral("CORE"); break;
    }
    // The width right-aligns the label, so INFO gets four spaces in front and the columns line up.
    return padded ? QStringLiteral("%1").arg(label, 8) : label;
}

// Runs parallel to UserLogLevelLabels: the value at an index belongs to the label at the same
// index, so a new level has to go into both lists at the same place.
QList<QVariant> VexaLogger::UserLogLevelsQVariant()
{
    return {QVariant(int(LOG_CORE)),  QVariant(int(LOG_ERROR)), QVariant(int(LOG_WARNING)),
            QVariant(int(LOG_INFO)),  QVariant(int(LOG_DEBUG)), QVariant(int(LOG_DEV))};
}

QStringList VexaLogger::UserLogLevelLabels()
{
    return {QStringLiteral("Core"), QStringLiteral("Errors"), QStringLiteral("Warnings"),
            QStringLiteral("Info"), QStringLiteral("Debug"),  QStringLiteral("Dev")};
}

// Writes to the console and sends nothing, whatever the threshold. The collector reports through
// it, so that a problem with a log file does not create new datagrams for that file.
void VexaLogger::LogToSelf(int level, QString message, QString where)
{
    LogEntry(level, message, where, 0);
}

// The old level is read and the notice sent before the new level is stored, so the notice is still
// judged by the old threshold.
void VexaLogger::SetThreshold(VexaLogger::LogLevel level)
{
    const int old = mLogThresh.load(std::memory_order_relaxed);
    Log(int(gAppID), LOG_CORE,
        QStringLiteral("Entity[%1] changing log level from[%2] to[%3]")
            .arg(QString::number(gAppID), LogLevelStr(old, false), LogLevelStr(level, false)),
        QStringLiteral("static void VexaLogger::SetThreshold(VexaLogger::LogLevel)"), false);
    mLogThresh.store(level, std::memory_order_relaxed);
}

int VexaLogger::Threshold()
{
    return mLogThresh.load(std::memory_order_relaxed);
}

bool VexaLogger::Tracing()
{
    return Threshold() >= LOG_DEBUG;
}

void VexaLogger::Trace(const QString& text)
{
    if (Tracing())
        qDebug().noquote() << text;
}

// True the first time a cause is seen in this process, false afterwards. Causes are kept until the
// process ends, so the text should name the cause and leave out changing values such as times,
// which would make each report a first one. The mutex lets threads share the set.
bool VexaLogger::FirstReport(const QString& cause)
{
    static QMutex mutex;
    static QSet<QString> reported;
    const QMutexLocker lock(&mutex);
    if (reported.contains(cause))
        return false;
    reported.insert(cause);
    return true;
}

// The second parameter is ignored. The highest id, 255, lies 2550 above the base, so a base up to
// 62985 keeps the sum within 16 bits.
quint16 VexaLogger::ClientPort(quint8 clientId, int)
{
    return quint16(mBaseClientPort + clientId * 10);
}

void VexaLogger::StartLog(quint8 clientId, QString programName, QString logFilePath, quint8 level)
{
    Trace(QStringLiteral("Starting log client ID %1 %2 %3 level %4")
              .arg(QString::number(clientId), programName, logFilePath, QString::number(level)));
    const int length = VexaLogCfgMsg::PathOffset + logFilePath.size();
    if (Tracing() || length > kMaxStartMsg)
        qDebug().noquote() << QStringLiteral("StartLog size is %1 - max %2").arg(length).arg(kMaxStartMsg);
    // The collector would refuse such a message, so nothing is sent and the threshold stays as it
    // was. The limit leaves 888 characters for the path; the line above is printed in this case
    // even without tracing.
    if (length > kMaxStartMsg)
        return;
    SendConfig(VexaLogCfgMsg::StartBytes(clientId, programName, logFilePath, level));
    // From here this process filters by the level it has just announced for its file.
    SetThreshold(LogLevel(level));
}

// Only asks for the close: the collector writes the closing banner and closes the file later, on
// its own thread.
void VexaLogger::CloseLog(quint8 clientId)
{
    SendConfig(VexaLogCfgMsg::CloseBytes(clientId));
}

// ---------------------------------------------------------------------------
// The collector

VexaLogger::VexaLogger(QString version, QObject* parent, quint16 baseClientPort)
    : QThread(parent), mRecvBuf(kRecvBufSize, '\0'), mVersion(version)
{
    // A static member set from a constructor: the most recently built collector decides the ports
    // for the process.
    mBaseClientPort = baseClientPort;
    Trace(QStringLiteral("Vexalogger port set to %1").arg(baseClientPort));
}

VexaLogger::~VexaLogger()
{
    // The thread uses the members, so it has to end before they are destroyed.
    if (isRunning())
        Stop();
    // Pairs with the release store at the thread's end: what it wrote is
    // seen before the members go (QThread's own hand-over happens inside Qt,
    // out of the thread sanitizer's sight).
    mEnded.load(std::memory_order_acquire);
    // Comes after the stop, when run() has closed the client files and their last lines are in
    // place.
    CatLogFiles(gStartUTC, true);
}

void VexaLogger::Start()
{
    const QString where = QStringLiteral("void VexaLogger::Start()");
    LogToSelf(LOG_CORE, QStringLiteral("VexaLogger - STARTING..."), where);
    // Cleared before the thread starts; a request left from an earlier Stop() would end the new
    // loop at once.
    mStopRequested = false;
    mEnded.store(false, std::memory_order_relaxed);
    start();
    bool started = WaitTH(this, true, kThreadWaitMsec);
    // The thread runs before it has bound the configuration port, and the
    // main program sends its own start message right after this returns: wait
    // for the loop too, or for the thread to give up on its socket.
    QElapsedTimer timer;
    timer.start();
    // Ends when the loop is reached, when the thread has finished, or after 3000 ms. If the
    // configuration port gave no socket, run() returns without setting mRun and the result is NOT
    // STARTED.
    while (started && !mRun && isRunning() && timer.elapsed() < kThreadWaitMsec)
        QThread::yieldCurrentThread();
    started = started && mRun;
    LogToSelf(LOG_CORE, QStringLiteral("VexaLogger - %1").arg(started ? "STARTED" : "NOT STARTED"), where);
}

void VexaLogger::Stop()
{
    const QString where = QStringLiteral("void VexaLogger::Stop()");
    LogToSelf(LOG_CORE, QStringLiteral("VexaLogger - STOPPING..."), where);
    // Noticed at the next pass of the loop. The thread then still sleeps 500 ms, drains the
    // sockets and closes the files, which the waiting time below has to cover.
    mStopRequested = true;
    // The last resort: a terminated thread does not finish the clean-up at the end of run(), so
    // files may lack their closing banner.
    if (!WaitTH(this, false, kThreadWaitMsec))
        terminate();
    wait(kThreadWaitMsec);
    LogToSelf(LOG_CORE, QStringLiteral("VexaLogger - STOPPED"), where);
}

int VexaLogger::ClientCount() const
{
    return mClientCount;
}

// Bind messages are queued until this is called, so that none is emitted before a receiver is
// connected. The loop in run() does the emitting, on the collector thread.
void VexaLogger::OnReadyToReceivePortErrors()
{
    mReadyForPortErrors = true;
}

void VexaLogger::run()
{
    VexaThreadRegistry::RegisterThread(
        QThread::currentThread(),
        QStringLiteral("VexaLogger @ %1").arg(QDateTime::currentMSecsSinceEpoch()));

    // Only programs on this computer log here: the ports are bound to the
    // loopback address, never to every interface.
    QString error;
    mConfigSock = BindUdpSocket(LoggingHost, ConfigPort, nullptr, true, &error);
    Trace(QStringLiteral("VexaLogger::run() mConfigSock returned [%1]").arg(reinterpret_cast<quintptr>(mConfigSock)));
    // Text and socket are judged apart: a message is queued for BindMsgEncountered either way, but
    // only a missing socket ends the thread.
    if (!error.isEmpty()) {
        mBindMsgs << error;
        qDebug().noquote() << error;
    }
    if (!mConfigSock) {
        LogEntry(LOG_ERROR, QStringLiteral("VexaLogger socket not created."), QStringLiteral("void VexaLogger::run()"),
                 0);
        VexaThreadRegistry::RemoveThread(QThread::currentThread());
        mEnded.store(true, std::memory_order_release);
        return;
    }
    // Must be set before the first configuration request is read, because Parse compares the
    // directory of a start message's path with it.
    mLogDir = LogDirPath(false);

    // Start() waits for this. The configuration port is bound by now, so a start message sent from
    // here on waits in the socket until the loop reads it.
    mRun = true;
    while (!mStopRequested) {
        // One message a pass, removed as it is emitted, so none is reported twice.
        if (mReadyForPortErrors && !mBindMsgs.isEmpty())
            emit BindMsgEncountered(mBindMsgs.takeFirst());
        // Configuration comes first so that a client added in this pass is also read in it.
        ServiceConfigRequests();
        ServiceDeletRequests();
        ServiceClients();
        msleep(10);
    }
    mRun = false;

    // Gives the last entries half a second to arrive, then reads once more before the files are
    // closed. Configuration requests are no longer served at this point.
    msleep(500);
    ServiceClients();
    DeleteAllClients();
    DeleteConfigMembers();
    VexaThreadRegistry::RemoveThread(QThread::currentThread());
    mEnded.store(true, std::memory_order_release);
}

// Reads one datagram into the receive buffer; -1 when none could be read or
// it came from another sender than the logging host (then it is dropped).
qint64 VexaLogger::ReadDatagram(QUdpSocket* socket, const char* what)
{
    QHostAddress sender;
    quint16 senderPort = 0;
    const qint64 got = socket->readDatagram(mRecvBuf.data(), kRecvBufSize, &sender, &senderPort);
    // The sender is filled in only when a datagram was read, hence the order of the tests. A
    // dropped datagram has already left the socket, so it cannot block the ones behind it.
    if (got >= 0 && !FromLoggingHost(sender)) {
        LogToSelf(LOG_ERROR,
                  QStringLiteral("Dropped %1 datagram from [%2:%3] on port [%4]")
                      .arg(QLatin1String(what), sender.toString(), QString::number(senderPort),
                           QString::number(socket->localPort())),
                  QStringLiteral("qint64 VexaLogger::ReadDatagram(QUdpSocket *, const char *)"));
        return -1;
    }
    return got;
}

void VexaLogger::ServiceConfigRequests()
{
    // Dropped and refused datagrams count towards the limit as well, so a stream of them cannot
    // hold up the loop.
    for (int n = 0; n < kMaxReadsPerPass && mConfigSock->hasPendingDatagrams(); ++n) {
        const qint64 got = ReadDatagram(mConfigSock, "configuration");
        if (got < 0)
            continue;
        VexaLogCfgMsg msg;
        QString why;
        if (!VexaLogCfgMsg::Parse(mRecvBuf.constData(), got, mLogDir, &msg, &why)) {
            LogToSelf(LOG_ERROR, QStringLiteral("Refused configuration datagram: %1").arg(why),
                      QStringLiteral("void VexaLogger::ServiceConfigRequests()"));
            continue;
        }
        HandleCfgMsg(&msg);
    }
}

// Acts on a message that Parse has accepted. A start for a client that is open with no close
// pending changes nothing, and a close or level change for an unknown client is ignored.
void VexaLogger::HandleCfgMsg(VexaLogCfgMsg* msg)
{
    LogToSelf(LOG_CORE, QStringLiteral("[CFG_REQ]: type[%1] client[%2]").arg(msg->command).arg(msg->clientId),
              QStringLiteral("void VexaLogger::HandleCfgMsg(VexaLogCfgMsg *)"));
    const bool open = mClientIds.contains(msg->clientId);
    switch (msg->command) {
    case VexaLogCfgMsg::CMD_START:
        // A program that starts in the slot of one whose close is still
        // pending gets a file of its own now; kept, the old client would
        // take its entries and then close under it.
        if (open && mCloseRequests.contains(msg->clientId)) {
            // Reads what the old program left in the port into the old file, before that file is
            // closed and the new one takes over the port.
            ServiceClients();
            DeleteClient(msg->clientId);
        }
        // Asks the list again instead of using open, because the branch above may just have
        // removed the client.
        if (!mClientIds.contains(msg->clientId))
            AddClient(msg->clientId, msg->path, QStringLiteral("%1 - %2").arg(msg->name, mVersion), msg->level);
        break;
    case VexaLogCfgMsg::CMD_CLOSE:
        if (open)
            mCloseRequests.insert(msg->clientId, QDateTime::currentMSecsSinceEpoch());
        break;
    case VexaLogCfgMsg::CMD_LEVEL:
        if (open)
            mLevels.insert(msg->clientId, msg->level);
        break;
    default:
        break;
    }
}

bool VexaLogger::AddClient(quint8 clientId, QString path, QString label, quint8 level)
{
    const QString where = QStringLiteral("bool VexaLogger::AddClient(quint8, QString, QString, quint8)");
    // The file comes first and the socket second, and the tables are filled only when both exist.
    // A failed call therefore leaves no half-registered client behind.
    QFile* file = OpenClientFile(path, label, level);
    if (!file) {
        LogToSelf(LOG_CORE, QStringLiteral("Failed to creat file for client[%1]").arg(clientId), where);
        return false;
    }
    const quint16 port = ClientPort(clientId);
    QString error;
    QUdpSocket* socket = BindUdpSocket(LoggingHost, port, nullptr, true, &error);
    // A port that could not be bound is printed whatever the level.
    if (!error.isEmpty()) {
        qDebug().noquote() << QStringLiteral("VexaLogger::AddClient %1").arg(error);
        mBindMsgs << error;
    } else {
        Trace(QStringLiteral("VexaLogger::AddClient %1").arg(error));
    }
    if (!socket) {
        file->close();
        delete file;
        LogToSelf(LOG_CORE, QStringLiteral("Failed to creat socket for client[%1]").arg(clientId), where);
        return false;
    }
    mClientIds << clientId;
    mLabels.insert(clientId, label);
    mSockets.insert(clientId, socket);
    mFiles.insert(clientId, file);
    mLevels.insert(clientId, level);
    LogToSelf(LOG_CORE, QStringLiteral("Adding Vexlogger %1 to port %2").arg(label, QString::number(port)), where);
    // Kept in step with the id list: DeleteClient subtracts the number of ids it removed.
    ++mClientCount;
    return true;
}

void VexaLogger::ServiceClients()
{
    const QString where = QStringLiteral("void VexaLogger::ServiceClients()");
    for (const quint8 id : qAsConst(mClientIds)) {
        QFile* file = mFiles.value(id);
        const QList<QUdpSocket*> sockets = mSockets.values(id);
        for (QUdpSocket* socket : sockets) {
            for (int n = 0; n < kMaxReadsPerPass && socket->hasPendingDatagrams(); ++n) {
                const qint64 got = ReadDatagram(socket, "log");
                // Without a file the datagrams are still read and thrown away, so they do not pile
                // up in the socket.
                if (got < 0 || !file)
                    continue;
                // The length must come from got: the buffer is reused, and bytes of an earlier,
                // longer datagram may follow the current ones.
                const qint64 written = file->write(mRecvBuf.constData(), got);
                file->write("\n", 1);
                if (written < got)
                    LogToSelf(LOG_CORE, QStringLiteral("Only wrote [%1] of [%2] bytes to the log").arg(written).arg(got),
                              where);
                // Flushed after each datagram, so that an entry is out of this process's buffer
                // even if the process dies right afterwards.
                file->flush();
            }
        }
    }
}

void VexaLogger::ServiceDeletRequests()
{
    if (mCloseRequests.isEmpty())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A copy of the keys, because DeleteClient removes entries from the table during the loop.
    const QList<quint8> ids = mCloseRequests.keys();
    for (const quint8 id : ids) {
        // A request noted at 1000 is kept at 1500 and carried out from 1501 on.
        if (now - mCloseRequests.value(id) >= kCloseDelayMsec)
            DeleteClient(id); // also forgets the request
    }
}

void VexaLogger::DeleteClient(quint8 clientId)
{
    LogToSelf(LOG_CORE, QStringLiteral("Removing client[%1]").arg(clientId),
              QStringLiteral("void VexaLogger::DeleteClient(quint8)"));
    // The pointer is taken out of the table before CloseLog deletes the file, so no dangling entry
    // remains. The label is still needed for the closing banner and is therefore removed
    // afterwards.
    if (QFile* file = mFiles.take(clientId))
        CloseLog(file, mLabels.value(clientId));
    mLabels.remove(clientId);
    const QList<QUdpSocket*> sockets = mSockets.values(clientId);
    for (QUdpSocket* socket : sockets)
        DeleteSocket(socket);
    mSockets.remove(clientId);
    mLevels.remove(clientId);
    mCloseRequests.remove(clientId);
    // The number of ids removed is subtracted, so a call for an unknown client leaves the count
    // alone.
    mClientCount -= mClientIds.removeAll(clientId);
}

void VexaLogger::DeleteAllClients()
{
    // DeleteClient shortens mClientIds, so the loop runs over a copy.
    const QList<quint8> ids = mClientIds;
    for (const quint8 id : ids)
        DeleteClient(id);
    mClientIds.clear();
    mLabels.clear();
    mSockets.clear();
    mFiles.clear();
    mLevels.clear();
    mCloseRequests.clear();
    mClientCount = 0;
}

void VexaLogger::DeleteConfigMembers()
{
    DeleteSocket(mConfigSock);
    mConfigSock = nullptr;
}

// ---------------------------------------------------------------------------
// Files and sockets

QString VexaLogger::LogDirPath(bool create)
{
    const QString sep = QDir::separator();
    QString path = QDir::toNativeSeparators(QDir::homePath());
    // The parent must come first because mkdir makes a single level. A failure is printed and the
    // path still returned, so callers cannot take the directory's existence for granted.
    for (const char* part : {"Corvane", "logFiles"}) {
        path += sep + QLatin1String(part);
        if (create && !QFileInfo::exists(path) && !QDir().mkdir(path))
            qDebug().noquote() << QStringLiteral("ERROR: failed to make directory [%1]").arg(path);
    }
    return path;
}

QString VexaLogger::LogFilePath(bool create)
{
    // A program named corvane with gStartUTC 1700 gets corvane___1700.log, the form that
    // IsTempLogPath accepts and that CatLogFiles splits again into program and run.
    return LogDirPath(create) + QDir::separator() + QFileInfo(QCoreApplication::applicationFilePath()).baseName()
        + TempLogFileSep + QString::number(gStartUTC) + QStringLiteral(".log");
}

QFile* VexaLogger::OpenClientFile(QString path, QString label, quint8 level)
{
    const QString where = QStringLiteral("static QFile *VexaLogger::OpenClientFile(QString, QString, quint8)");
    // Created here and now, never appended to and never through a link: the
    // path comes from a datagram, so an existing file or a symbolic link put
    // in its place must not be written into.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        // An existing name gives EEXIST because of O_EXCL, and ELOOP is the error for a symbolic
        // link that O_NOFOLLOW will not follow.
        if (errno == EEXIST || errno == ELOOP)
            LogToSelf(LOG_CORE, QStringLiteral("File already exists: [%1]").arg(path), where);
        else
            LogToSelf(LOG_CORE, QStringLiteral("Could not open file: [%1]").arg(path), where);
        return nullptr;
    }
    auto* file = new QFile(path);
    // The file object takes over the open descriptor; opening by name again would give up what the
    // flags above ensured. After success it owns the descriptor and closes it, after a failure the
    // descriptor is closed by hand.
    if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        LogToSelf(LOG_CORE, QStringLiteral("Could not open file: [%1]").arg(path), where);
        delete file;
        return nullptr;
    }
    WriteOpening(file, label);
    LogToFile(file, level, LOG_CORE,
              QStringLiteral("|   CorvaneTime[%1] LogLevel[%2]")
                  .arg(QDateTime::currentMSecsSinceEpoch() - gCorvaneStartUTC)
                  .arg(LogLevelStr(level, false)),
              QString(), false);
    file->flush();
    return file;
}

void VexaLogger::WriteOpening(QFile* file, QString label)
{
    const QDateTime now = QDateTime::currentDateTime();
    file->flush();
    file->write(BannerLine());
    file->write(QStringLiteral("| Program:[%1] Time:[%2-%3] Opened\r\n")
                    .arg(label, DateText(now), TimeText(now))
                    .toLatin1());
    file->write("|\r\n");
    file->flush();
}

// Written when a client is removed, so a log without this banner belongs to a client whose removal
// was not completed.
void VexaLogger::WriteClosing(QFile* file, QString label)
{
    const QDateTime now = QDateTime::currentDateTime();
    file->flush();
    file->write("|\r\n");
    file->write("|\r\n");
    file->write(QStringLiteral("| Program:[%1] Time:[%2-%3] - Closed\r\n")
                    .arg(label, DateText(now), TimeText(now))
                    .toLatin1());
    file->write(BannerLine());
    file->flush();
}

// The threshold is the caller's, not that of the process. With asEntry the text gets the usual
// prefix of time, level and thread; without it the message is written as given. A null or closed
// file leads to a console report instead of a write.
void VexaLogger::LogToFile(QFile* file, int threshold, int level, QString message, QString where, bool asEntry)
{
    if (level > threshold)
        return;
    // An entry is on the console already; a plain text goes there once.
    QString text = asEntry ? LogEntry(level, message, where, 0) : message;
    if (!asEntry)
        Trace(QStringLiteral("[%1] msec: %2").arg(QString::number(QDateTime::currentMSecsSinceEpoch() - gStartUTC), text));
    text += QLatin1Char('\n');
    if (file && file->isOpen()) {
        file->write(text.toLatin1());
        file->flush();
    } else {
        LogToSelf(LOG_CORE, QStringLiteral("Could not write to log: [%2]").arg(file ? file->fileName() : QString()),
                  QStringLiteral("static void VexaLogger::LogToFile(QFile *, int, int, QString, QString, bool)"));
    }
}

// Takes ownership of the file and deletes it, so the caller must not keep the pointer. The file
// must not be null.
void VexaLogger::CloseLog(QFile* file, QString label)
{
    const QString where = QStringLiteral("static void VexaLogger::CloseLog(QFile *, QString)");
    LogToSelf(LOG_CORE, QStringLiteral("log - CLOSING..."), where);
    WriteClosing(file, label);
    file->flush();
    file->close();
    delete file;
    LogToSelf(LOG_CORE, QStringLiteral("log - CLOSED"), where);
}

void VexaLogger::DeleteSocket(QUdpSocket* socket)
{
    if (!socket)
        return;
    const QString where = QStringLiteral("static void VexaLogger::DeleteSocket(QUdpSocket *)");
    LogToSelf(LOG_CORE, QStringLiteral("socket - DELETING..."), where);
    socket->close();
    QElapsedTimer timer;
    timer.start();
    // Gives a socket that is still closing up to 3000 ms, checked in steps of 100 ms, and then
    // deletes it in any case. An unconnected socket passes without a wait.
    while (socket->state() != QAbstractSocket::UnconnectedState && timer.elapsed() < kThreadWaitMsec)
        QThread::msleep(100);
    delete socket;
    LogToSelf(LOG_CORE, QStringLiteral("socket - DELETED"), where);
}

// Appends the temporary logs to one lasting log per program, corvane___1700.log to corvane.log for
// example, and removes them afterwards if asked.
bool VexaLogger::CatLogFiles(qint64 startUTC, bool deleteJoined)
{
    const QString where = QStringLiteral("static bool VexaLogger::CatLogFiles(qint64, bool)");
    const QString folder = LogDirPath(false);
    const QDir dir(folder);
    if (!dir.exists())
        return false;
    const QString sep = QDir::separator();

    // Temporary logs by program name; crash logs share the folder and stay.
    QMap<QString, QStringList> byProgram;
    const QStringList names = dir.entryList({QStringLiteral("*.log")}, QDir::Files);
    for (const QString& name : names) {
        // The lasting logs match the file filter too; having no separator in their names, they are
        // skipped here and not joined into themselves.
        const QString base = QFileInfo(name).baseName();
        if (!base.contains(TempLogFileSep) || base.contains(QLatin1String("Crash")))
            continue;
        byProgram[base.left(base.indexOf(TempLogFileSep))] << folder + sep + name;
    }

    // Matched as text against the paths of the main program's logs; 0 switches that selection off
    // and joins all its runs. Logs of other programs are joined whatever run they come from.
    const QString runText = QString::number(startUTC);
    for (auto it = byProgram.cbegin(); it != byProgram.cend(); ++it) {
        const QString mainPath = folder + sep + it.key() + QStringLiteral(".log");
        QFile cumulative(mainPath);
        if (!cumulative.open(QIODevice::WriteOnly | QIODevice::Append)) {
            LogToSelf(LOG_WARNING, QStringLiteral("Could not open main log file [%1]").arg(mainPath), where);
            continue;
        }
        QStringList paths = it.value();
        // The paths of one program differ only in the start time, so sorting them as text gives
        // the order of the runs as long as the times have equally many digits.
        paths.sort();
        // The main program's logs of earlier runs stay as they are: only the
        // run that is ending is joined.
        if (it.key().contains(QLatin1String("corvane"), Qt::CaseInsensitive) && startUTC != 0)
            paths = paths.filter(runText);
        for (const QString& path : qAsConst(paths)) {
            if (!QFileInfo::exists(path)) {
                LogToSelf(LOG_WARNING, QStringLiteral("Invalid temp log file [%1]").arg(path), where);
                continue;
            }
            QFile temp(path);
            if (!temp.open(QIODevice::ReadOnly)) {
                LogToSelf(LOG_WARNING, QStringLiteral("Could not open temp log file [%1]").arg(path), where);
                continue;
            }
            const QByteArray bytes = temp.readAll();
            // An empty log adds no separating blank lines, but is still removed below when
            // deletion is asked for.
            if (!bytes.isEmpty()) {
                cumulative.write(bytes);
                cumulative.write(SpaceAfterEntry.toLatin1());
            }
            temp.close();
            if (deleteJoined && !QFile::remove(path))
                LogToSelf(LOG_WARNING, QStringLiteral("Could not delete temp log file [%1]").arg(path), where);
        }
        cumulative.close();
    }
    // False means that the folder is missing. Files that could not be opened or deleted are
    // reported on the console and do not change the result.
    return true;
}
