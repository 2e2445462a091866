// Helpers of the recording-file tests: whole files as bytes, little-endian
// fields at byte offsets, and a file-size limit that makes writes fall short
// as a full disk does.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstring>

namespace RecFileTest {

QByteArray ReadAll(const QString& path);

template <typename T> T At(const QByteArray& b, int offset)
{
    T v{};
    if (offset >= 0 && offset + int(sizeof(T)) <= b.size())
        std::memcpy(&v, b.constData() + offset, sizeof(T));
    return v;
}
// The bytes of a fixed text field up to its first 0 byte.
QByteArray Text(const QByteArray& b, int offset, int width);

// While alive, no file of this process can grow beyond bytes: a write that
// crosses the limit is cut short there (SIGXFSZ ignored), as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long long mOldCur;
    unsigned long long mOldMax;
};

} // namespace RecFileTest
