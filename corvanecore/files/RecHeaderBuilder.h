// The header records of a recording's files made from the instrument's
// descriptors in the cache: NEV electrode ids and labels, the NEV extended
// headers (NEUEVWAV, NEUEVFLT, DIGLABEL, NEUEVLBL) and the NSx/NFx channel
// headers. The file saver's stream setup calls these once per recording;
// every record returned is owned by the caller.
#pragma once

#include "NevExtHeaders.h"
#include "NxxExtHeaders.h"

#include <QList>
#include <QString>

class VexaCache;

// A signal's NEV/NSx label; a negative maxLen means no limit.
QString SignalLabelNEV(VexaCache* cache, quint32 signalGuid, int maxLen);

class RecHeaderBuilder
{
public:
    explicit RecHeaderBuilder(VexaCache* cache) : mCache(cache) {}

    static quint16 NevChannelID(quint32 guid, VexaCache* cache);
    CNEUEVWAV* MakeNEUEVWAV(quint32 streamGuid) const;
    CNEUEVFLT* MakeNEUEVFLT(quint32 streamGuid) const;
    CDIGLABEL* MakeDIGLABEL(quint32 signalGuid) const;
    CNEUEVLBL* MakeNEUEVLBL(quint32 streamGuid) const;
    QList<CNsxExtHdr_2pt2*> MakeNsxExtHdrs(quint32 streamGuid, quint32 signalMask) const;
    QList<CNfxExtHdr_2pt2*> MakeNfxExtHdrs(quint32 streamGuid, quint32 signalMask) const;

    // A filter's corners and orders as the file headers hold them.
    struct Filter
    {
        quint32 hpFreq = 0, hpOrder = 0, lpFreq = 0, lpOrder = 0;
        quint16 hpType = 0, lpType = 0;
    };
    // The SOS filter that the module's selection named text refers to.
    bool FindFilter(quint32 moduleGuid, const QString& text, Filter* out) const;

private:
    VexaCache* mCache;
};
