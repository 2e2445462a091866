// LogCapture: catches the log datagrams this process sends, on a loopback
// port of its own, so tests can check what was logged. Header-only: the
// test programs that use it link VexaCore, the support library does not.
#pragma once

#include "TestUtil.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"

#include <QByteArray>
#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

// Redirects this process's log entries to a socket of its own while alive.
// A thread of its own takes them as they come: a busy program logs faster
// than a socket read only when a test looks can hold, and the kernel drops
// what does not fit. A look takes what is queued first, so that an entry
// sent before it is never missed however late the thread runs.
class LogCapture
{
public:
    LogCapture() : mOldBase(VexaLogger::mBaseClientPort)
    {
        mFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        int buf = 4 << 20;
        ::setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
        if (::bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
            && ::getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            VexaLogger::mBaseClientPort = quint16(ntohs(a.sin_port) - 10 * (gAppID & 0xFF));
        mReader = std::thread([this] { Read(); });
    }
    ~LogCapture()
    {
        VexaLogger::mBaseClientPort = mOldBase;
        mStop = true;
        mReader.join();
        ::close(mFd);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every entry that has arrived (after a short wait for stragglers).
    QList<QByteArray> Entries(int settleMs = 100)
    {
        TestUtil::WaitUntil([] { return false; }, settleMs);
        return Got();
    }
    bool Has(const QByteArray& needle, int ms = 2000)
    {
        return TestUtil::WaitUntil(
            [&] {
                for (const QByteArray& d : Got())
                    if (d.contains(needle))
                        return true;
                return false;
            },
            ms);
    }
    int Count(const QByteArray& needle, int settleMs = 100)
    {
        int n = 0;
        for (const QByteArray& d : Entries(settleMs))
            n += d.contains(needle) ? 1 : 0;
        return n;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> l(mMutex);
        mGot.clear();
    }

private:
    QList<QByteArray> Got()
    {
        std::lock_guard<std::mutex> l(mMutex);
        TakeQueued();
        return mGot;
    }
    // Under mMutex: no datagram is ever taken from the socket and not yet
    // listed.
    void TakeQueued()
    {
        for (;;) {
            const ssize_t n = ::recv(mFd, mBuffer.data(), size_t(mBuffer.size()), MSG_DONTWAIT);
            if (n < 0)
                return;
            mGot << mBuffer.left(int(n));
        }
    }
    void Read()
    {
        while (!mStop) {
            pollfd p = {mFd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            std::lock_guard<std::mutex> l(mMutex);
            TakeQueued();
        }
    }

    quint16 mOldBase;
    int mFd = -1;
    std::atomic<bool> mStop{false};
    std::mutex mMutex;
    QByteArray mBuffer = QByteArray(65536, '\0');
    std::thread mReader;
    QList<QByteArray> mGot;
};
