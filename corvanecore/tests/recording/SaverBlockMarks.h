// Values that the saver peer writes into a default block, so that a reader
// in another process can tell the block apart from an untouched one; and the
// pattern of the rewrite storm, whose every consistent copy is uniform.
#pragma once

#include "FileSaver.h"
#include "VexaPropertyRecords.h"

#include <cstring>

namespace SaverMarks {

inline void SetString(VexaString* s, const char* text)
{
    const size_t n = std::strlen(text);
    std::memcpy(s->value, text, n + 1);
    s->length = quint16(n);
}

inline void Apply(quint16 t, const FileSaver::PropTable& props)
{
    VexaRecordTrialDesc* d = FileSaver::TrialDesc(t, props);
    std::strcpy(d->filePath, "/data/peer/run");
    d->status = 3;
    d->autoSegSize = 2.5f;
    SetString(FileSaver::ExtInfo(t, props, 0), "peer comment");
    FileSaver::CurFilesBlk(t, props)->count = 2;
    SetString(FileSaver::CurFileName(t, props, 1), "run.nev");
    FileSaver::DigTrig(t, props, 2)->input = 4;
    FileSaver::DataGapCnt(t, props)->value = 17;
}

// Every guarded field of the storm carries v; the path is one letter.
inline void WriteStorm(VexaRecordTrialDesc* d, quint32 v)
{
    d->autoStopSec = v;
    d->autoIncrNo = v;
    d->startTime = v;
    d->pauseTime = v;
    d->stopTime = v;
    d->elapsedMs = v;
    d->segCnt = v;
    d->segStartTime = v;
    d->lastDataTime = v;
    std::memset(d->filePath, 'a' + int(v % 26), sizeof(d->filePath) - 1);
}

inline bool StormIntact(const VexaRecordTrialDesc* d)
{
    const quint32 v = d->autoStopSec;
    if (d->autoIncrNo != v || d->startTime != v || d->pauseTime != v || d->stopTime != v || d->elapsedMs != v ||
        d->segCnt != v || d->segStartTime != v || d->lastDataTime != v)
        return false;
    for (size_t i = 0; i + 1 < sizeof(d->filePath); ++i) {
        if (d->filePath[i] != char('a' + int(v % 26)))
            return false;
    }
    return true;
}

} // namespace SaverMarks
