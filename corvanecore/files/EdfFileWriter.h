// The EDF+ family of a recording: the selected continuous signals in EDF+
// data records through one EDFPlusEntity. A record is written once every
// stream's ring has reached its end; a pause closes the file and a resume
// (or a record count about to outgrow its field) begins the next one,
// "_<index>" after the base name.
#pragma once

#include "EdfRecInfo.h"
#include "RecFormatWriter.h"

#include <QDateTime>

class EdfFileWriter : public RecFormatWriter
{
public:
    using RecFormatWriter::RecFormatWriter;

    // Record length: the least common multiple of 30 ticks and every
    // recorded period, at most a second.
    static int RecordTicks(const QList<int>& periods);
    static QDateTime ConvertSystemTimeToLocalTime(const SYSTEMTIME* utc);

    bool Setup(const RecSelection& selection) override;
    void AppendReaders(QList<VexaReader*>& readers) const override;
    void Clear() override;

    QList<QFileInfo> NameFiles(const QString& base, const QString& suffix) override;
    void ClearFileInfo() override;
    QStringList FileNames() const override;
    int Open(const SYSTEMTIME* startTime, quint32 t) override;
    // Up to twenty records; the bytes written.
    int Write() override;
    // Records are whole: the last one may reach past t.
    bool Holds(quint32 t) const override;
    bool Flush() override;
    bool SafetyPatch() override;
    // Records are whole: nothing to cut.
    int Trim(const quint32* stopTime, bool* ok) override;
    void Pause(quint32 t) override;
    int Resume(quint32 t) override;
    void Close() override;

    // True once a file of the segment was made (for the NEV merge).
    bool Written() const { return mRec.mFile != nullptr; }
    QString BasePath() const { return mRec.mBasePath; }
    int FileCount() const { return int(mRec.mFileIndex) + 1; }

private:
    bool MakeHeaders();
    // One stream's signals into the record at time T, from signal b on.
    void ReadSignals(const EdfSignals* s, int k, int b, quint32 T);
    // Ready when every stream's ring has reached the end of the record.
    bool DataReady() const;
    int WriteRecord();
    bool OpenNextFile(quint32 t);
    int NewFile(quint32 t);

    EdfRecInfo mRec;
};
