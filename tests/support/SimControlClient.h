// A client of the simulator's control port on the loopback: one command a
// line ("stats", "clock pause", ...), each answered with one JSON object on
// a line.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTcpSocket>

namespace TestUtil {

class SimControlClient
{
public:
    // replyMs: how long a command waits for its answer.
    explicit SimControlClient(int replyMs = 30000) : mReplyMs(replyMs) {}

    bool Connect(quint16 port)
    {
        mSocket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return mSocket.waitForConnected(5000);
    }
    // One command and its answer (empty on a time-out).
    QJsonObject Run(const QString& command)
    {
        mSocket.write(command.toUtf8() + '\n');
        mSocket.waitForBytesWritten(2000);
        QElapsedTimer t;
        t.start();
        while (!mSocket.canReadLine() && t.elapsed() < mReplyMs)
            mSocket.waitForReadyRead(100);
        return QJsonDocument::fromJson(mSocket.readLine()).object();
    }

private:
    int mReplyMs;
    QTcpSocket mSocket;
};

} // namespace TestUtil
