// Helpers for the logging tests: a temporary home folder (the log folder
// lives under it), a UDP listener on the loopback that collects datagrams,
// and the pattern of a log entry.
#pragma once

#include "TestUtil.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <memory>

// Points HOME at a fresh folder for the lifetime of the object.
class TempHome
{
public:
    TempHome() : mOld(qgetenv("HOME")), mDir(new QTemporaryDir) { qputenv("HOME", mDir->path().toLocal8Bit()); }
    ~TempHome() { qputenv("HOME", mOld); }
    QString Path() const { return mDir->path(); }

private:
    QByteArray mOld;
    std::unique_ptr<QTemporaryDir> mDir;
};

class LogListener
{
public:
    bool Bind(quint16 port = 0, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost))
    {
        return mSocket.bind(address, port, QAbstractSocket::DontShareAddress);
    }
    quint16 Port() const { return mSocket.localPort(); }
    void Drain()
    {
        while (mSocket.hasPendingDatagrams()) {
            QByteArray d(int(qMax<qint64>(mSocket.pendingDatagramSize(), 0)), '\0');
            mSocket.readDatagram(d.data(), d.size());
            mGot << d;
        }
    }
    // Waits until a datagram containing needle has arrived.
    bool WaitFor(const QByteArray& needle, int ms = 5000)
    {
        return TestUtil::WaitUntil(
            [&] {
                Drain();
                for (const QByteArray& d : qAsConst(mGot))
                    if (d.contains(needle))
                        return true;
                return false;
            },
            ms);
    }
    const QList<QByteArray>& Got() const { return mGot; }

private:
    QUdpSocket mSocket;
    QList<QByteArray> mGot;
};

// The whole text of one entry; label is the padded level label, app the
// application prefix ("" for an ordinary entry).
inline QRegularExpression EntryPattern(const QString& label, const QString& where, const QString& message,
                                       const QString& app = QString())
{
    return QRegularExpression(QStringLiteral("\\A\\| [ 0-9]{7}[0-9]ms %1:\\[[0-9]{4}/[0-9]{2}/[0-9]{2}-[0-9]{2}:"
                                             "[0-9]{2}:[0-9]{2}\\] %2Th\\[0x[0-9a-f]{16}\\] @ %3 ---> %4\\z")
                                  .arg(QRegularExpression::escape(label), app,
                                       QRegularExpression::escape(where), QRegularExpression::escape(message)));
}
