/*
 * Reads test files back as raw bytes and lowers the process's file-size limit for one scope.
 */
#include "RecFileTestUtil.h"

#include <QFile>

#include <csignal>
#include <sys/resource.h>

namespace RecFileTest {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened looks the same as an empty one.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QByteArray Text(const QByteArray& b, int offset, int width)
{
    QByteArray t = b.mid(offset, width);
    const int z = t.indexOf('\0');
    return z < 0 ? t : t.left(z);
}

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    mOldCur = old.rlim_cur;
    mOldMax = old.rlim_max;
    // Only the soft limit drops; an unprivileged process could not raise a lowered hard limit
    // again.
    rlimit lim{rlim_t(bytes), old.rlim_max};
    setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit()
{
    rlimit lim{rlim_t(mOldCur), rlim_t(mOldMax)};
    setrlimit(RLIMIT_FSIZE, &lim);
}

} // namespace RecFileTest
