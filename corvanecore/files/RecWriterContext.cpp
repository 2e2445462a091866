/*
 * Sorts streams into kinds, orders and counts what a file group records, and turns the 32-bit
 * processor clock into 64-bit time keys. UpdateNetTime stores the clock reading and its wrap
 * count; KeyFor and KeyAtOrBefore place a time relative to that stored reading, so it has to be
 * refreshed first. Errors, the latest data time and the reader period are written through the
 * host's pointers.
 */
#include "RecWriterContext.h"

#include "VexaCache.h"
#include "VexaPacket.h"
#include "VexaPropertyRecords.h"
#include "VexaReader.h"

#include <algorithm>

namespace {
// A time within this of the clock's wrap counts as on the other side of it.
constexpr quint32 kWrapMarginTicks = VexaClock::TicksPerSecond / 2;
} // namespace

bool RecStreamKind::IsContinuous(quint8 dataType)
{
    return dataType == Vexa::StreamContinuous || dataType == Vexa::StreamFloat;
}

RecStreamKind RecStreamKind::Of(const VexaOutputStreamDesc* sd)
{
    RecStreamKind k;
    if (!sd)
        return k;
    const QString label = Vexa::FixedText(sd->label, kVexaLabelLen);
    k.continuous = IsContinuous(sd->dataType);
    k.floatSamples = sd->dataType == Vexa::StreamFloat;
    k.spike = label.contains(QLatin1String("Spike"), Qt::CaseInsensitive);
    k.spikeHeaders = k.spike && !label.contains(QLatin1String("Spike (30 kHz)"), Qt::CaseInsensitive);
    k.stim = label.contains(QLatin1String("Stim"), Qt::CaseInsensitive);
    k.legacy = label.contains(QLatin1String("NEV Legacy Events"), Qt::CaseInsensitive);
    return k;
}

QList<quint32> RecSelection::StreamOrder(const QMultiMap<int, quint32>& map)
{
    QList<quint32> out;
    for (int key : map.uniqueKeys()) {
        QList<quint32> s = map.values(key);
        // QMultiMap gives a key's values newest first; sorting makes the order independent of
        // insertion. Keys 2: 9, 5, 5 and 1: 7 give 7, 5, 9.
        std::sort(s.begin(), s.end());
        s.erase(std::unique(s.begin(), s.end()), s.end());
        out += s;
    }
    return out;
}

quint32 RecSelection::MaskOf(const QMap<quint32, quint32>* masks, quint32 stream)
{
    return masks && masks->contains(stream) ? masks->value(stream) : 0xFFFFFFFFu;
}

int RecSelection::SelectedCount(quint32 mask, int signalCount)
{
    int n = 0;
    // A count of 0 still tests bit 0, and signals from 32 on reuse the bits: mask 0x3 with 34
    // signals counts 0, 1, 32 and 33, so 4.
    for (int j = 0; j < qMax(signalCount, 1); ++j)
        if (mask & (1u << (j % 32)))
            ++n;
    return n;
}

RecWriterContext::RecWriterContext(const RecWriterHost& h) : host(h)
{
    // Pointers left null get a member of this object, so the methods below need no tests. The
    // cache has no such fallback, and UpdateNetTime dereferences it.
    if (!host.errors)
        host.errors = &mOwnErrors;
    if (!host.latestDataTime)
        host.latestDataTime = &mOwnLatest;
    if (!host.readerTimes)
        host.readerTimes = &mOwnReaderTimes;
    if (!host.largestReaderPeriod)
        host.largestReaderPeriod = &mOwnLargestPeriod;
    if (!host.errorFlags)
        host.errorFlags = &mOwnErrorFlags;
}

void RecWriterContext::AddError(const QString& text)
{
    if (!host.errors->contains(text))
        host.errors->append(text);
}

void RecWriterContext::Monitor(VexaReader* reader, int result, int index, quint32 time)
{
    if (host.monitor) {
        host.monitor(reader, result, index, time);
        return;
    }
    // Without the base: a lapped reader starts again at its earliest packet.
    if (reader && result == VexaReader::Lapped)
        reader->SeekEarliest(false);
}

int RecWriterContext::UpdateNetTime()
{
    const quint32 c = host.cache->ProcClock(1);
    // 0 is the server's hold of a clock it takes for reset (after an
    // outage): no time, and no wrap of the count.
    if (c == 0)
        return 0;
    int wrapped = 0;
    // A smaller reading counts as exactly one wrap, so the clock must be read at least once per
    // turn of its 32 bits.
    if (c < netClock) {
        ++netClockWraps;
        wrapped = 1;
    }
    netClock = c;
    return wrapped;
}

quint64 RecWriterContext::KeyFor(quint32 t) const
{
    quint64 w = netClockWraps;
    // With the clock late in wrap 3, a time just past 0 belongs to wrap 4; with the clock just
    // past 0 in wrap 3, a very high time belongs to wrap 2.
    if (netClock >= kWrapMarginTicks + 1 && t < kWrapMarginTicks && netClock > 0x80000000u)
        w += 1;
    else if (netClock < kWrapMarginTicks && t > kWrapMarginTicks && t > 0x80000000u && w > 0)
        w -= 1;
    return VexaClock::Unwrapped(w, t);
}

quint64 RecWriterContext::KeyAtOrBefore(quint32 t) const
{
    quint64 w = netClockWraps;
    // A time above the clock can only precede the last wrap: clock 100 in wrap 2 puts 4000000000
    // in wrap 1.
    if (netClock < t && w > 0)
        --w;
    return VexaClock::Unwrapped(w, t);
}

void RecWriterContext::AdvanceLatest(quint32 t)
{
    // The unsigned difference carries over the wrap: from 0xFFFFFFFB to 5 is 10 ticks forward.
    if (t - *host.latestDataTime < VexaClock::TicksPerDay)
        *host.latestDataTime = t;
}

void RecWriterContext::RaisePeriod(quint32 period)
{
    // The host's field has 8 bits: 300 is held as 255, where a bare cast would leave 44.
    if (period > *host.largestReaderPeriod)
        *host.largestReaderPeriod = quint8(qMin<quint32>(period, 255));
}
