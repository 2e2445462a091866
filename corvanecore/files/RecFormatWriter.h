// One file format family of a recording (NEV, NSx/NFx, EDF+) as
// RecFileWriter drives it: set up its readers and headers once per
// recording, then for each segment name and open its files, write what its
// readers give, flush, pause (cut to a common length) and resume, and close.
//
// Returns follow the writer's convention: bytes written (0 for a family
// without streams, negative after a trim removed data) or -1 for failure,
// with the error text added through the context.
#pragma once

#include "NevExtHeaders.h"

#include <QFileInfo>
#include <QList>
#include <QStringList>

class RecWriterContext;
struct RecSelection;
class VexaReader;

class RecFormatWriter
{
public:
    explicit RecFormatWriter(RecWriterContext& context) : mCtx(context) {}
    virtual ~RecFormatWriter() = default;
    RecFormatWriter(const RecFormatWriter&) = delete;
    RecFormatWriter& operator=(const RecFormatWriter&) = delete;

    // ---- A recording ----
    // Readers and headers for the family's streams of the selection.
    virtual bool Setup(const RecSelection& selection) = 0;
    // The family's readers, to synchronise at a start or resume.
    virtual void AppendReaders(QList<VexaReader*>& readers) const = 0;
    // Releases everything of the recording.
    virtual void Clear() = 0;

    // ---- A segment ----
    // Names the segment's files; their paths, none of which may exist yet.
    virtual QList<QFileInfo> NameFiles(const QString& base, const QString& suffix) = 0;
    virtual void ClearFileInfo() = 0;
    // The names of the files the family records into.
    virtual QStringList FileNames() const = 0;
    // Opens the files and writes their headers for a segment starting at t.
    virtual int Open(const SYSTEMTIME* startTime, quint32 t) = 0;
    virtual int Write() = 0;
    // True when the files hold all that the family's readers give before t:
    // nothing stamped earlier waits unread in the rings.
    virtual bool Holds(quint32 t) const = 0;
    virtual bool Flush() = 0;
    // Makes what a killed recording leaves behind readable.
    virtual bool SafetyPatch() = 0;
    // Cuts the files back to the stop time (null: to their common length).
    virtual int Trim(const quint32* stopTime, bool* ok) = 0;
    virtual void Pause(quint32 t) = 0;
    virtual int Resume(quint32 t) = 0;
    virtual void Close() = 0;

protected:
    RecWriterContext& mCtx;
};
