// The state of one file group of a recording (EDF+, NEV, one NSx or NFx
// file): its streams and their readers, owned by the record. The derived
// records add the open files and the per-file bookkeeping of their format.
//
// Records are members of the file saver and are never deleted through a
// RecInfo pointer, so the base has no virtual destructor.
#pragma once

#include <QList>
#include <QtGlobal>

class QFile;
class VexaReader;

class RecInfo
{
public:
    RecInfo() = default;
    RecInfo(const RecInfo&) = delete;
    RecInfo& operator=(const RecInfo&) = delete;

    virtual bool FilesExists() = 0;
    virtual bool FlushFiles() = 0;
    // Releases everything of one recording: streams and readers.
    virtual void Clear();

    // Writes all n bytes at the file's position; false when the file took
    // fewer (a full disk), with nothing retried.
    static bool WriteAll(QFile* file, const void* data, qint64 n);
    // Cuts an open file to size bytes and puts its position at the new end.
    static bool CutTo(QFile* file, qint64 size);

    QList<quint32> mStreams;
    QList<VexaReader*> mReaders;

protected:
    ~RecInfo() = default;
    void DeleteReaders();
};
