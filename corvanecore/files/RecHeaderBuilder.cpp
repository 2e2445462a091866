/*
 * Builds the extended header records of NEV, NSx and NFx files from the descriptors held in a
 * VexaCache. A guid steers the lookups: processor in the top byte, module in the next, signal
 * index in the lowest, which is zero in a stream guid. The Make methods derive electrode number,
 * label, filter and value range, and return records allocated with new that the caller then owns.
 * A stream that does not qualify yields a null pointer or an empty list. Scales, thresholds and
 * cutoffs pass through the clamp helpers at the top, so that none wraps in a narrower field.
 */
#include "RecHeaderBuilder.h"

#include "VexaCache.h"
#include "VexaHoopSortSetDescWrapper.h"
#include "VexaLogger.h"
#include "VexaPacket.h"
#include "VexaPropertyRecords.h"

#include <cmath>
#include <cstring>

namespace {

// The user label cut before its first "[" and trimmed.
QString CutLabel(const QString& label)
{
    // "arm [x]" gives "arm". Without a bracket the text comes back untouched, outer spaces
    // included, and a label that starts with "[" gives an empty string, which MakeNEUEVLBL answers
    // with the default label.
    const int b = label.indexOf('[');
    return b < 0 ? label : label.left(b).trimmed();
}

// The result points into buf, past the packet's leading bytes, so it is valid only while the
// caller's buffer lives and is not reused. Callers pass kVexaMaxPacketBytes so that a whole packet
// fits.
const VexaPhysicalChannelDesc* PhysSource(VexaCache* cache, quint32 signalGuid, unsigned char* buf)
{
    if (!cache->SignalPhysSrcDescPkt(signalGuid, buf))
        return nullptr;
    return reinterpret_cast<const VexaPhysicalChannelDesc*>(buf + kVexaPropertyOffset);
}

// A header value that must fit 16 bits: clamped, with a log line, never
// wrapped.
qint16 Clamp16(double v, const char* what)
{
    // The range is tested on the double, before narrowing, because converting an out-of-range
    // double to an integer is undefined in C++. NaN fails both comparisons and so reaches the
    // clamp below.
    if (v >= -32768.0 && v <= 32767.0)
        return qint16(v);
    // NaN is written as the upper limit here, whereas ClampU16 and ClampU32 turn it into 0.
    const qint16 c = (v > 0 || std::isnan(v)) ? qint16(32767) : qint16(-32768);
    VexaCache::RLog(VexaLogger::LOG_WARNING,
                    QString("%1 %2 does not fit its 16-bit header field; %3 is written").arg(what).arg(v).arg(c),
                    "RecHeaderBuilder");
    return c;
}

quint16 ClampU16(double v, const char* what)
{
    if (v >= 0.0 && v <= 65535.0)
        return quint16(v);
    const quint16 c = v > 0 ? quint16(65535) : quint16(0);
    VexaCache::RLog(VexaLogger::LOG_WARNING,
                    QString("%1 %2 does not fit its 16-bit header field; %3 is written").arg(what).arg(v).arg(c),
                    "RecHeaderBuilder");
    return c;
}

quint32 ClampU32(double v)
{
    // Clamps without a log line: negative values and NaN become 0, and anything from 4294967295 up
    // becomes the largest 32-bit value.
    return v <= 0.0 || std::isnan(v) ? 0u : (v >= 4294967295.0 ? 0xFFFFFFFFu : quint32(v));
}

void PutLabel(char* field, int width, const QString& text)
{
    // One byte is kept back for the terminating zero, so a 16-byte field takes 15 characters. The
    // rest of the field is zeroed, which leaves no stray bytes in the file.
    const QByteArray t = text.toLatin1().left(width - 1);
    std::memset(field, 0, size_t(width));
    std::memcpy(field, t.constData(), size_t(t.size()));
}

} // namespace

// Prefers the user's label plus the stream's display suffix and otherwise composes a name from the
// channel number or the front end. A negative maxLen means no length limit; a null cache gives an
// empty string.
QString SignalLabelNEV(VexaCache* cache, quint32 signalGuid, int maxLen)
{
    if (!cache)
        return QString();
    const quint32 index = signalGuid & 0xFF;
    const quint32 stream = signalGuid & 0xFFFFFF00u;
    const quint8 p = quint8(signalGuid >> 24), m = quint8(signalGuid >> 16);
    const quint32 fe = cache->FrontEndIdx(stream);
    const QString feLabel = cache->FrontEndLabel(p, m, false);
    const VexaOutputStreamDesc* sd = cache->StreamDescSHMEM(stream);
    const QString streamLabel = sd ? Vexa::FixedText(sd->label, kVexaLabelLen) : QString();
    const QString suffix = sd ? Vexa::FixedText(sd->displaySuffix, 64) : QString();
    const bool status = streamLabel.contains("status", Qt::CaseInsensitive);
    // Front end 1, index 4 gives 1 * 32 + 4 + 1 = 37, or 20518 on a status stream. Module 0x21
    // counts from 10241 whatever the front end, which keeps its numbers apart from the others.
    quint32 channel = m == 0x21 ? index + 10241 : fe * 32 + index + 1 + (status ? 20481 : 0);
    unsigned char buf[kVexaMaxPacketBytes];
    const VexaPhysicalChannelDesc* phys = PhysSource(cache, signalGuid, buf);
    QString label;
    if (phys) {
        const QString user = Vexa::FixedText(phys->userLabel, kVexaLabelLen);
        if (!user.isEmpty())
            label = CutLabel(user) + " " + suffix;
    }
    // Reached when there is no physical source or its user label is empty. With suffix "raw" and
    // channel 37 the name becomes "raw 37"; a status signal takes the front end's label and the
    // channel's default label instead.
    if (label.isEmpty()) {
        if (m == 0x21)
            label = QString("analog %1").arg(index + 1);
        else if (!status)
            label = QString("%1 %2").arg(suffix).arg(channel);
        else
            label = QString("%1 %2").arg(feLabel, phys ? Vexa::FixedText(phys->defaultLabel, kVexaLabelLen) : QString());
    }
    if (maxLen >= 0 && label.size() > maxLen) {
        VexaCache::RLog(VexaLogger::LOG_WARNING,
                        QString("Signal (Channel) Label [%1] does not fit in the allotted [%2] chars - it will be truncated.")
                            .arg(label)
                            .arg(maxLen),
                        "QString SignalLabelNEV(VexaCache *, quint32, int)");
        label.truncate(maxLen);
    }
    return label;
}

// Returns 0 for "no NEV channel", and the Make methods for NEV records rely on that to return
// null. Zero cannot clash with a real id, as each numbering starts at 1 or above.
quint16 RecHeaderBuilder::NevChannelID(quint32 guid, VexaCache* cache)
{
    if (!cache)
        return 0;
    const quint32 stream = guid & 0xFFFFFF00u;
    const VexaOutputStreamDesc* sd = cache->StreamDescSHMEM(stream);
    if (!sd)
        return 0;
    const QString label = Vexa::FixedText(sd->label, kVexaLabelLen);
    const quint32 fe = cache->FrontEndIdx(guid);
    const quint32 pin = cache->PinIdx(stream);
    // With front end 2 and pin 5, a spike stream gets 64 + 5 + 1 = 70 and a stim stream 64 + 5 +
    // 5121 = 5190, while module 0x22 gets 5 + 15362 = 15367. The label is tested before the
    // module, so a spike or stim label wins.
    quint32 id = 0;
    if (label.contains("Spike", Qt::CaseInsensitive))
        id = fe * 32 + pin + 1;
    else if (label.contains("Stim", Qt::CaseInsensitive))
        id = fe * 32 + pin + 5121;
    else if (((guid >> 16) & 0xFF) == 0x22)
        id = pin + 15362;
    return quint16(id);
}

// Looks the filter up by its descriptive text for the whole module, hence the mask that drops the
// stream and signal bits. On failure out is left as it was, so callers set their fallback values
// beforehand.
bool RecHeaderBuilder::FindFilter(quint32 moduleGuid, const QString& text, Filter* out) const
{
    unsigned char buf[kVexaMaxPacketBytes] = {};
    if (!mCache->PropForCurComboItem(moduleGuid & 0xFFFF0000u, text, buf))
        return false;
    const auto* f = reinterpret_cast<const VexaSosFilterDesc*>(buf);
    // The low cutoff is the high-pass corner and the high cutoff the low-pass corner. Both are
    // scaled by 1000 into an integer: 250 is stored as 250000, and a fraction still left after
    // scaling is dropped.
    out->hpFreq = ClampU32(double(f->lowCutoff) * 1000.0);
    out->hpOrder = f->lowOrder;
    out->lpFreq = ClampU32(double(f->highCutoff) * 1000.0);
    out->lpOrder = f->highOrder;
    out->hpType = out->lpType = 1;
    return true;
}

// Returns null without a stream descriptor or a NEV channel id. Spike streams fill thresholds,
// unit count and digitization factor, stim streams only the float factor; what does not apply
// stays 0.
CNEUEVWAV* RecHeaderBuilder::MakeNEUEVWAV(quint32 stream) const
{
    const VexaOutputStreamDesc* sd = mCache->StreamDescSHMEM(stream);
    if (!sd)
        return nullptr;
    const QString label = Vexa::FixedText(sd->label, kVexaLabelLen);
    const quint32 fe = mCache->FrontEndIdx(stream);
    const quint16 id = NevChannelID(stream, mCache);
    const quint32 pin = mCache->PinIdx(stream);
    const quint8 p = quint8(stream >> 24), m = quint8(stream >> 16);
    qint16 hi = 0, lo = 0;
    quint8 units = 0;
    quint16 factor = 0;
    float stimFactor = 0.0f;
    if (label.contains("Spike", Qt::CaseInsensitive)) {
        const VexaPropertyBlockDesc* th =
            mCache->PropBlockByLabelSHMEM(p, m, "Threshold Values Descriptor Block");
        const VexaPropertyBlockDesc* hoop =
            mCache->PropBlockByLabelSHMEM(p, m, "Spike Hoop Set Descriptor Block");
        unsigned char t[kVexaMaxPacketBytes] = {}, h[kVexaMaxPacketBytes] = {};
        // Each channel has its own property, found by adding the pin to the block's first one.
        // Unless both blocks and both reads succeed, thresholds, units and factor stay 0 and the
        // record is still built.
        if (th && hoop && mCache->Prop(p, m, quint16(th->firstProp + pin), t) &&
            mCache->PropPkt(p, m, quint16(hoop->firstProp + pin), h)) {
            float l, u;
            // The two limits are copied out with memcpy because a byte buffer gives no alignment
            // guarantee for a float.
            std::memcpy(&l, t + 20, 4);
            std::memcpy(&u, t + 24, 4);
            lo = Clamp16(std::trunc(double(l)), "Low threshold");
            hi = Clamp16(std::trunc(double(u)), "High threshold");
            VexaHoopSortSetDescWrapper set(reinterpret_cast<VexaConfigPacket*>(h));
            units = quint8(set.DefinedUnits());
            // Stored in thousandths: a scale of 0.25 gives 250. Scales above 65.535 no longer fit
            // and are written as 65535.
            factor = ClampU16(std::trunc(double(sd->bitsToUnits) * 1000.0), "Digitization factor");
        }
    } else if (label.contains("Stim", Qt::CaseInsensitive)) {
        stimFactor = sd->bitsToUnits;
    }
    // Checked before the allocation, so there is nothing to release on this path.
    if (!id)
        return nullptr;
    auto* w = new CNEUEVWAV;
    std::memset(w, 0, sizeof(*w));
    std::memcpy(w->type, "NEUEVWAV", 8);
    w->electrodeId = id;
    w->connector = quint8(fe + 1);
    w->pin = quint8(pin + 1);
    w->digFactor = factor;
    w->highThresh = hi;
    w->lowThresh = lo;
    w->sortedUnits = units;
    w->bytesPerSample = 2;
    w->stimFactor = stimFactor;
    return w;
}

CNEUEVFLT* RecHeaderBuilder::MakeNEUEVFLT(quint32 stream) const
{
    const quint16 id = NevChannelID(stream, mCache);
    if (!id)
        return nullptr;
    Filter f;
    // The result is not needed: without a "Spike Filter" property the record is still written,
    // with the values a fresh Filter holds.
    FindFilter(stream, "Spike Filter", &f);
    auto* r = new CNEUEVFLT;
    std::memset(r, 0, sizeof(*r));
    std::memcpy(r->type, "NEUEVFLT", 8);
    r->electrodeId = id;
    r->hpFreq = f.hpFreq;
    r->hpOrder = f.hpOrder;
    r->hpType = f.hpType;
    r->lpFreq = f.lpFreq;
    r->lpOrder = f.lpOrder;
    r->lpType = f.lpType;
    return r;
}

CDIGLABEL* RecHeaderBuilder::MakeDIGLABEL(quint32 signal) const
{
    unsigned char buf[kVexaMaxPacketBytes];
    const VexaPhysicalChannelDesc* phys = PhysSource(mCache, signal, buf);
    const quint16 id = NevChannelID(signal, mCache);
    const VexaOutputStreamDesc* sd = mCache->StreamDescSHMEM(signal & 0xFFFFFF00u);
    // Only streams labelled as NEV legacy events get a DIGLABEL; a missing source, descriptor or
    // id also ends in null.
    if (!phys || !id || !sd ||
        !Vexa::FixedText(sd->label, kVexaLabelLen).contains("NEV Legacy Events", Qt::CaseInsensitive))
        return nullptr;
    auto* d = new CDIGLABEL;
    std::memset(d, 0, sizeof(*d));
    std::memcpy(d->type, "DIGLABEL", 8);
    PutLabel(d->label, 16, CutLabel(Vexa::FixedText(phys->userLabel, kVexaLabelLen)));
    d->mode = 1;
    d->electrodeId = id;
    return d;
}

CNEUEVLBL* RecHeaderBuilder::MakeNEUEVLBL(quint32 stream) const
{
    unsigned char buf[kVexaMaxPacketBytes];
    const VexaPhysicalChannelDesc* phys = PhysSource(mCache, stream, buf);
    if (!phys)
        return nullptr;
    const quint16 id = NevChannelID(stream, mCache);
    if (!id)
        return nullptr;
    QString label = CutLabel(Vexa::FixedText(phys->userLabel, kVexaLabelLen));
    // A channel without a user label falls back to its default one, so "elec-12" becomes "12"
    // before the display suffix is added.
    if (label.isEmpty())
        label = Vexa::FixedText(phys->defaultLabel, kVexaLabelLen).remove("elec-");
    if (const VexaOutputStreamDesc* sd = mCache->StreamDescSHMEM(stream & 0xFFFFFF00u))
        label += " " + Vexa::FixedText(sd->displaySuffix, 64);
    if (label.size() >= 17) {
        VexaCache::RLog(VexaLogger::LOG_WARNING,
                        QString("Channel Label [%1] does not fit in the allotted [%2] chars in the CNEUEVLBL header - it will be truncated.")
                            .arg(label)
                            .arg(16),
                        "CNEUEVLBL *FileSaverNev::MakeNEUEVLBL(quint32)");
        label.truncate(16);
    }
    QByteArray text = label.toLatin1();
    return new CNEUEVLBL(id, text.data());
}

// Makes one record per selected signal of a stream with data type 1, in signal order; other
// streams give an empty list.
QList<CNsxExtHdr_2pt2*> RecHeaderBuilder::MakeNsxExtHdrs(quint32 stream, quint32 mask) const
{
    QList<CNsxExtHdr_2pt2*> out;
    const quint8 p = quint8(stream >> 24), m = quint8(stream >> 16);
    const VexaModuleDesc* md = mCache->ModuleDescSHMEM(p, m);
    const VexaOutputStreamDesc* sd = mCache->StreamDescSHMEM(stream);
    if (!md || !sd || sd->dataType != 1)
        return out;
    const bool vond = Vexa::FixedText(md->moduleLabel, kVexaLabelLen).contains("vond-32 front end", Qt::CaseInsensitive);
    const QString label = Vexa::FixedText(sd->label, kVexaLabelLen);
    const bool status = label.contains("status", Qt::CaseInsensitive);
    const quint32 fe = mCache->FrontEndIdx(stream);
    const QString units = Vexa::FixedText(sd->units, 4);
    for (int k = 0; k < sd->signalCount; ++k) {
        // The modulo keeps the shift below 32, the width of the mask, so signal 33 is governed by
        // bit 1.
        if (!(mask & (1u << (k % 32))))
            continue;
        const quint32 sig = stream | quint32(k);
        Filter f;
        if (m != 0x21) {
            QString name;
            if (sd->periodTicks == 1) {
                // One-tick streams start from fixed filter values. They are replaced only when the
                // software version read from processor 1, module 0 contains "spk".
                f = {300, 1, 7500000, 3, 1, 1};
                unsigned char d[kVexaMaxPacketBytes] = {};
                if (mCache->Prop(1, 0, 0, d) &&
                    Vexa::FixedText(reinterpret_cast<const VexaModuleDesc*>(d)->softwareVersion, kVexaVersionLen)
                        .contains("spk", Qt::CaseInsensitive)) {
                    // Reset first, so that a failed lookup cannot leave the fixed values in place.
                    // The spike filter is looked up on the module numbered one above the stream's
                    // own.
                    f = Filter();
                    FindFilter(quint32(p) << 24 | quint32(quint8(m + 1)) << 16, "Spike Filter", &f);
                }
            } else if (sd->periodTicks == 4) {
                name = "HiFreq Filter";
            } else if (sd->periodTicks == 30) {
                name = "LFP Filter";
            } else if (sd->periodTicks == 15 && !status) {
                name = label.contains("EMG", Qt::CaseInsensitive) ? "EMG Filter" : "HiRes Filter";
            }
            if (!name.isEmpty())
                FindFilter(stream, name, &f);
        }
        float s = sd->bitsToUnits;
        if (status && vond) {
            // Status signals of this front end type take their scale from their own physical
            // channel, 32 places after the signal index. If it is not found, the stream's scale
            // stays and the record is still made.
            if (const VexaPhysicalChannelDesc* pc = mCache->PhysChanDescByIdx(p, m, k + 32)) {
                std::memcpy(&s, reinterpret_cast<const char*>(pc) + 20, 4);
            } else {
                VexaCache::RLog(VexaLogger::LOG_ERROR,
                                QString("Could not find Physical Channel Descriptor for proc[%1] mod[%2] physChanDescIdx[%3]")
                                    .arg(p)
                                    .arg(m)
                                    .arg(k + 32),
                                "QList<CNsxExtHdr_2pt2 *> FileSaverNev::MakeNsxExtHdrs(quint32, quint32)");
            }
        }
        auto* h = new CNsxExtHdr_2pt2;
        std::memset(h, 0, sizeof(*h));
        std::memcpy(h->type, "CC", 2);
        // Uses the numbering of SignalLabelNEV, so id and label agree: front end 3, k = 4 gives 96
        // + 4 + 1 = 101, and 20582 for a status signal. The mask limits the front end part to
        // 8160, below the analog numbers from 10241.
        quint32 id = m == 0x21 ? quint32(k) + 10241 : ((fe * 32) & 0x1FE0u) + quint32(k) + 1;
        if (status)
            id += 20481;
        h->electrodeId = quint16(id);
        PutLabel(h->label, 16, SignalLabelNEV(mCache, sig, 16));
        h->connector = quint8(fe);
        h->pin = quint8(k + 1);
        h->minDigital = -32768;
        h->maxDigital = 32767;
        // The analog limits are the scale times 32767, cut to whole units: 0.25 gives 8191.75 and
        // is stored as -8191 and 8191. A scale of 1.5 would give 49150 and is clamped to 32767
        // with a log line.
        h->minAnalog = Clamp16(std::trunc(-(double(s) * 32767.0)), "Minimum analog value");
        h->maxAnalog = Clamp16(std::trunc(double(s) * 32767.0), "Maximum analog value");
        PutLabel(h->units, 16, units);
        h->hpFreq = f.hpFreq;
        h->hpOrder = f.hpOrder;
        h->hpType = f.hpType;
        h->lpFreq = f.lpFreq;
        h->lpOrder = f.lpOrder;
        h->lpType = f.lpType;
        out.append(h);
    }
    return out;
}

// The counterpart for streams with data type 8. Its analog limits are floats, so they need no
// 16-bit clamp.
QList<CNfxExtHdr_2pt2*> RecHeaderBuilder::MakeNfxExtHdrs(quint32 stream, quint32 mask) const
{
    QList<CNfxExtHdr_2pt2*> out;
    const quint8 p = quint8(stream >> 24), m = quint8(stream >> 16);
    const VexaModuleDesc* md = mCache->ModuleDescSHMEM(p, m);
    const VexaOutputStreamDesc* sd = mCache->StreamDescSHMEM(stream);
    if (!md || !sd || sd->dataType != 8)
        return out;
    const quint32 fe = mCache->FrontEndIdx(stream);
    float range = 0.0f;
    // Half the converter's span times its scale: 16 bits give (1 << 16) >> 1 = 32768, and with
    // 0.25 per step a range of 8192. The bound keeps the shift valid for a 64-bit value. The range
    // is worked out once and shared by all channels of the stream; without a source it stays 0.
    if (const VexaPhysicalChannelDesc* pc =
            mCache->SignalSource(p, m, int(sd->firstSignalDescId) + int(stream & 0xFF)))
        range = float(double(1ull << qBound(1, int(pc->adcBits), 63) >> 1) * double(pc->bitsToUnits));
    for (int k = 0; k < sd->signalCount; ++k) {
        if (!(mask & (1u << (k % 32))))
            continue;
        const QString sigLabel = SignalLabelNEV(mCache, stream | quint32(k), 16);
        Filter f;
        if (m != 0x21) {
            // The filter is chosen by the finished signal label rather than by the sampling
            // period, and the match is case-sensitive. A label with neither text keeps the values
            // of a fresh Filter.
            if (sigLabel.contains("hi-res"))
                FindFilter(stream, "HiRes Filter", &f);
            else if (sigLabel.contains("hifreq"))
                FindFilter(stream, "HiFreq Filter", &f);
        }
        auto* h = new CNfxExtHdr_2pt2;
        std::memset(h, 0, sizeof(*h));
        std::memcpy(h->type, "FC", 2);
        h->electrodeId = quint16(m == 0x21 ? quint32(k) + 10241 : ((fe * 32) & 0x1FE0u) + quint32(k) + 1);
        PutLabel(h->label, 16, sigLabel);
        h->connector = quint8(fe);
        h->pin = quint8(k + 1);
        h->minAnalog = -range;
        h->maxAnalog = range;
        PutLabel(h->units, 16, Vexa::FixedText(sd->units, 4));
        h->hpFreq = f.hpFreq;
        h->hpOrder = f.hpOrder;
        h->hpType = f.hpType;
        h->lpFreq = f.lpFreq;
        h->lpOrder = f.lpOrder;
        h->lpType = f.lpType;
        out.append(h);
    }
    return out;
}
