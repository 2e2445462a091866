/*
 * Drops a file group's streams and readers, and gives the writers file operations that report
 * failure by returning false.
 */
#include "RecInfo.h"

#include "VexaReader.h"

#include <QFile>

void RecInfo::Clear()
{
    mStreams.clear();
    DeleteReaders();
}

void RecInfo::DeleteReaders()
{
    qDeleteAll(mReaders);
    mReaders.clear();
}

bool RecInfo::WriteAll(QFile* file, const void* data, qint64 n)
{
    if (!file || !file->isOpen())
        return false;
    if (n <= 0)
        return true;
    return file->write(static_cast<const char*>(data), n) == n;
}

bool RecInfo::CutTo(QFile* file, qint64 size)
{
    if (!file || !file->isOpen() || size < 0)
        return false;
    const bool cut = file->resize(size);
    // The smaller of the two keeps the position inside the file when the resize failed.
    const bool seek = file->seek(qMin(size, file->size()));
    return cut && seek;
}
