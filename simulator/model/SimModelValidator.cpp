/*
 * Walks each processor and module of a model and collects a message for every layout rule found
 * broken in the encoded packets. Validate builds a Checker, and its Run visits the processors;
 * each processor has its modules checked one by one before the links between modules are followed.
 * Checks append to one shared error list and carry on, so a single pass can report many mistakes,
 * and they return early where later steps would have nothing to read. Byte offsets count from the
 * start of the packet, whose first 16 bytes are the header, so a property's own value begins at
 * 16.
 */
#include "SimModelValidator.h"

#include "SimWire.h"

#include <algorithm>

namespace {

using W = SimWire;

// Compared with the whole label text of a block descriptor, so a difference in case or an extra
// space means the block does not count.
const char* const kScopeBlockLabel = "Module Properties Descriptor Block";

// QByteArray hands out plain char, which may be signed. Read as uint8_t, a byte 0xC8 is 200 and
// not -56 in the comparisons and shifts below. The pointer belongs to the array and must not
// outlive it.
const uint8_t* Bytes(const QByteArray& a)
{
    return reinterpret_cast<const uint8_t*>(a.constData());
}

class Checker
{
public:
    explicit Checker(const SimModel& m) : mModel(m) {}
    QStringList errors;

    // Messages are appended to the list and never cleared here, so a Checker is meant for one run.
    void Run()
    {
        // An empty list would skip the loop below and come out with no errors at all, so it needs
        // its own message.
        if (mModel.processors.empty())
            Fail(QStringLiteral("the model has no processors"));
        for (const SimProcessorDef& p : mModel.processors)
            Processor(p);
    }

private:
    void Fail(const QString& e) { errors << e; }

    // Builds the prefix that places a message, such as "processor 1, module 2, property 17". The
    // default id of -1 leaves the property part out.
    QString Where(const SimProcessorDef& p, const SimModuleDef& m, int id = -1) const
    {
        QString w = QStringLiteral("processor %1, module %2").arg(p.id).arg(m.id);
        if (id >= 0)
            w += QStringLiteral(", property %1").arg(id);
        return w;
    }

    // The sign is tested before the cast, because -1 would turn into property 65535. Several
    // callers pass ids read from packets without comparing them with the property count, so
    // PropType must also cope with ids past the end.
    bool Is(const SimModuleDef& m, int id, uint8_t type) const
    {
        return id >= 0 && m.PropType(uint16_t(id)) == type;
    }

    void Processor(const SimProcessorDef& p)
    {
        const QString pw = QStringLiteral("processor %1").arg(p.id);
        // The id fills the top byte of the stream and clock domain references that are compared
        // further down.
        if (p.id < 1 || p.id > 127)
            Fail(QStringLiteral("%1: processor ids run from 1 to 127").arg(pw));
        const SimModuleDef* m0 = p.Module(0);
        // Everything after the module loop reads module 0, so without it there is nothing more to
        // check for this processor.
        if (!m0) {
            Fail(QStringLiteral("%1: has no module 0").arg(pw));
            return;
        }
        // Each module is checked by itself first; the cross references further down read property
        // 0 of the modules.
        for (const SimModuleDef& m : p.modules)
            Module(p, m);

        // Discovery takes the processor descriptor as the first property of
        // module 0's first block, which must be of type 12.
        QStringList ports;
        // Byte 17 of a block descriptor is the type of its items. The size test stands first
        // because the later conditions read property 1.
        if (m0->props.size() < 2 || !Is(*m0, 1, W::PropertyBlockDesc)
            || Bytes(m0->props[1])[17] != W::ProcessorDesc) {
            Fail(QStringLiteral("%1: module 0's first block must hold the processor descriptor").arg(pw));
        } else {
            // Offset 20 holds the id of the block's first item. If it says 5, property 5 of module
            // 0 has to be the processor descriptor.
            const uint16_t pd = W::Get16(Bytes(m0->props[1]), 20);
            if (!Is(*m0, pd, W::ProcessorDesc)) {
                Fail(QStringLiteral("%1: module 0's first block names no processor descriptor").arg(pw));
            } else {
                const uint8_t* q = Bytes(m0->props[pd]);
                const int active = W::Get16(q, 18);
                // The descriptor leaves module 0 out of its count: a processor with 5 modules in
                // the model must say 4.
                if (active + 1 != int(p.modules.size()))
                    Fail(QStringLiteral("%1: the processor descriptor counts %2 active modules, the processor has %3 besides module 0")
                             .arg(pw).arg(active).arg(p.modules.size() - 1));
                const QByteArray serial = W::GetText(q, 276, 128);
                // The list stays empty for an unknown part number, and PhysicalChannels then skips
                // its port check, so one bad serial number does not draw a message for every
                // channel.
                ports = SimModelValidator::PortLabels(serial);
                if (ports.isEmpty())
                    Fail(QStringLiteral("%1: the serial number '%2' contains no known processor part number")
                             .arg(pw, QString::fromLatin1(serial)));
            }
        }
        // The prefix includes the second dot, so "1.14.3" passes and "1.140.0" does not.
        const QByteArray version = W::GetText(Bytes(m0->props[0]), 292, 16);
        if (!version.startsWith("1.14."))
            Fail(QStringLiteral("%1: module 0 reports software version '%2', the suite needs 1.14.x")
                     .arg(pw, QString::fromLatin1(version)));

        // Clock domain and heartbeat.
        const SimStreamDef* hb = m0->Stream(1);
        if (!hb || !hb->alwaysOn || hb->packetBytes < 0 || hb->period == 0)
            Fail(QStringLiteral("%1: stream 1 of module 0 must be a timed heartbeat stream that is always on").arg(pw));
        bool domain = false;
        for (size_t id = 1; id < m0->props.size(); ++id) {
            if (!Is(*m0, int(id), W::ClockDomainDesc))
                continue;
            domain = true;
            // The GUID holds the processor in its top byte, then the module, the stream and a zero
            // byte. 0x01000100 is processor 1, module 0, stream 1; the cast in the test below cuts
            // out the stream byte.
            const uint32_t g = W::Get32(Bytes(m0->props[id]), 16);
            if (g >> 24 != p.id || ((g >> 16) & 0xFF) != 0 || (g & 0xFF) != 0 || !m0->Stream(uint8_t(g >> 8)))
                Fail(QStringLiteral("%1: the clock domain names stream GUID 0x%2, which is no stream of module 0")
                         .arg(Where(p, *m0, int(id))).arg(g, 8, 16, QLatin1Char('0')));
        }
        if (!domain)
            Fail(QStringLiteral("%1: module 0 has no clock domain descriptor").arg(pw));

        for (const SimModuleDef& m : p.modules) {
            // This reference is built differently from a stream GUID: processor, module, then a
            // 16-bit property id. 0x01000012 means property 18 of module 0 on processor 1, and
            // that property must be a clock domain descriptor.
            const uint32_t g = W::Get32(Bytes(m.props[0]), 28);
            const SimModuleDef* dm = p.Module(uint8_t(g >> 16));
            if (g >> 24 != p.id || !dm || !Is(*dm, int(g & 0xFFFF), W::ClockDomainDesc))
                Fail(QStringLiteral("%1: the module descriptor names no clock domain descriptor").arg(Where(p, m)));
            // Called from here and not from Module, because the port labels are known only after
            // the processor descriptor has been read.
            PhysicalChannels(p, m, ports);
        }
        // The cache server's prepared digital-output request writes an
        // integer to property 53 of module 34.
        if (const SimModuleDef* m34 = p.Module(34))
            if (!Is(*m34, 53, W::Int))
                Fail(QStringLiteral("%1: property 53 of module 34 must be the digital output integer").arg(pw));
    }

    void Module(const SimProcessorDef& p, const SimModuleDef& m)
    {
        const int P = int(m.props.size());
        // The later checks take their counts and labels from property 0, so a module without a
        // proper descriptor is reported once and left.
        if (P == 0 || !Is(m, 0, W::ModuleDesc)) {
            Fail(QStringLiteral("%1: property 0 must be the module descriptor").arg(Where(p, m)));
            return;
        }
        // Headers are checked for every property first, since the checks below read values out of
        // these same packets.
        for (int id = 0; id < P; ++id)
            Packet(p, m, id);
        const uint8_t* d = Bytes(m.props[0]);
        if (d[16] != m.id)
            Fail(QStringLiteral("%1: the module descriptor's first byte must be the module id").arg(Where(p, m, 0)));
        if (d[17] != 2)
            Fail(QStringLiteral("%1: the module's state is %2, not Running (2)").arg(Where(p, m, 0)).arg(d[17]));
        // The total includes the module descriptor itself.
        if (W::Get16(d, 26) != P)
            Fail(QStringLiteral("%1: total property count %2 differs from %3 properties").arg(Where(p, m, 0)).arg(W::Get16(d, 26)).arg(P));
        // Each packet is rounded up on its own before it is added. A 20-byte Bool and a 28-byte
        // Int count as 24 and 32, together 56, where rounding the plain sum would give 48.
        int size = 0;
        for (const QByteArray& pk : m.props)
            size += W::RoundUp8(pk.size());
        if (int(W::Get32(d, 32)) != size)
            Fail(QStringLiteral("%1: module size %2 differs from the packed size %3").arg(Where(p, m, 0)).arg(W::Get32(d, 32)).arg(size));

        // Layout: descriptor, block descriptors, their runs in order, singletons.
        const int B = W::Get16(d, 24);
        // The first id not yet claimed by a block. With 3 block descriptors the first run must
        // start at 4; if it has 5 items, the next run must start at 9.
        int next = B + 1;
        // The second condition stops the loop when the descriptor claims more blocks than the
        // module has properties.
        for (int b = 1; b <= B && b < P; ++b) {
            if (!Is(m, b, W::PropertyBlockDesc)) {
                Fail(QStringLiteral("%1: properties 1 to %2 must be block descriptors").arg(Where(p, m, b)).arg(B));
                continue;
            }
            const uint8_t* q = Bytes(m.props[size_t(b)]);
            const int count = W::Get16(q, 18), first = W::Get16(q, 20);
            // An empty block may name any start, since it claims no ids.
            if (first != next && count > 0)
                Fail(QStringLiteral("%1: the block's run starts at %2, expected %3").arg(Where(p, m, b)).arg(first).arg(next));
            // Ids past the last property are passed over here; the check after the loop reports
            // the overrun once for the whole module.
            for (int k = first; k < first + count; ++k)
                if (k < P && !Is(m, k, q[17]))
                    Fail(QStringLiteral("%1: not of its block's type %2").arg(Where(p, m, k), W::TypeName(q[17])));
            // Taking the larger value keeps a block with a start that is too low, or an empty one
            // that starts at 0, from moving the expected position back.
            next = qMax(next, first + count);
        }
        if (next > P)
            Fail(QStringLiteral("%1: the blocks reach past the %2 properties").arg(Where(p, m)).arg(P));
        // What follows the last run belongs to no block, and neither a block descriptor nor a
        // second module descriptor may stand there.
        for (int id = next; id < P; ++id)
            if (Is(m, id, W::PropertyBlockDesc) || Is(m, id, W::ModuleDesc))
                Fail(QStringLiteral("%1: a descriptor among the singletons").arg(Where(p, m, id)));

        Streams(p, m);
        SpikeChannels(p, m);
        FrontEndFeatures(p, m);
        for (int id = 0; id < P; ++id) {
            if (Is(m, id, W::ModuleScopePropertyDesc))
                ScopeDesc(p, m, id);
            else if (Is(m, id, W::ComboBox))
                Combo(p, m, id);
        }
        ScopeBlock(p, m, B);
        Triggers(p, m, B);
    }

    // Configuration files find module-scope descriptors only inside the
    // block of that label.
    void ScopeBlock(const SimProcessorDef& p, const SimModuleDef& m, int B)
    {
        // All blocks with the label are marked first, so the second loop can judge each descriptor
        // by its id alone, wherever the blocks lie.
        std::vector<bool> inBlock(m.props.size(), false);
        for (int b = 1; b <= B && b < int(m.props.size()); ++b) {
            const uint8_t* q = Bytes(m.props[size_t(b)]);
            if (!Is(m, b, W::PropertyBlockDesc) || W::GetText(q, 32, 128) != kScopeBlockLabel)
                continue;
            const int first = W::Get16(q, 20), count = W::Get16(q, 18);
            for (int k = first; k < first + count && k < int(m.props.size()); ++k)
                inBlock[size_t(k)] = true;
        }
        for (size_t id = 1; id < m.props.size(); ++id)
            if (Is(m, int(id), W::ModuleScopePropertyDesc) && !inBlock[id])
                Fail(QStringLiteral("%1: a module-scope descriptor outside the block \"%2\"")
                         .arg(Where(p, m, int(id)), QLatin1String(kScopeBlockLabel)));
    }

    // A Bool that starts something, or switches stimulation on, must never
    // be sent by a configuration restore.
    void Triggers(const SimProcessorDef& p, const SimModuleDef& m, int B)
    {
        // Offset 14 is the flags word of the packet header. Properties of other types pass without
        // a message, so a block of floats with "Trigger" in its label is accepted.
        auto check = [&](int id, const QByteArray& label) {
            if (Is(m, id, W::Bool) && !(W::Get16(Bytes(m.props[size_t(id)]), 14) & W::kFlagNoRestore))
                Fail(QStringLiteral("%1: \"%2\" starts or enables something and must carry the no-restore flag")
                         .arg(Where(p, m, id), QString::fromLatin1(label)));
        };
        // Both block descriptors and module-scope descriptors can name a run of properties. A Bool
        // that is reached through both is checked twice and may be reported twice.
        for (size_t id = 1; id < m.props.size(); ++id) {
            const uint8_t* q = Bytes(m.props[id]);
            const bool scope = Is(m, int(id), W::ModuleScopePropertyDesc);
            const bool block = int(id) <= B && Is(m, int(id), W::PropertyBlockDesc);
            if (!scope && !block)
                continue;
            // The label starts at 24 in a scope descriptor and at 32 in a block descriptor, while
            // the item count and the first item lie at 18 and 20 in both.
            const QByteArray label = W::GetText(q, scope ? 24 : 32, 128);
            // "Trigger" may stand anywhere in the label but is case-sensitive; "Stim Enable" has
            // to be the whole label.
            if (!label.contains("Trigger") && label != "Stim Enable")
                continue;
            const int first = W::Get16(q, 20), count = W::Get16(q, 18);
            for (int k = first; k < first + count && k < int(m.props.size()); ++k)
                check(k, label);
        }
    }

    void Packet(const SimProcessorDef& p, const SimModuleDef& m, int id)
    {
        const QByteArray& pk = m.props[size_t(id)];
        // 16 bytes is the bare header. The length must be a multiple of 4 because the size byte
        // counts units of 4 bytes, and a packet that fails is not read any further here.
        if (pk.size() < 16 || pk.size() > W::kMaxPacketBytes || pk.size() % 4) {
            Fail(QStringLiteral("%1: packet of %2 bytes").arg(Where(p, m, id)).arg(pk.size()));
            return;
        }
        const uint8_t* q = Bytes(pk);
        // A 20-byte packet has size byte 5. Bytes 8 to 11 are the config target, that is
        // processor, module and property id, and the id must equal the property's position in the
        // module.
        if (q[0] * 4 != pk.size() || q[8] != p.id || q[9] != m.id || W::Get16(q, 10) != id)
            Fail(QStringLiteral("%1: size byte or config target does not match").arg(Where(p, m, id)));
    }

    void Streams(const SimProcessorDef& p, const SimModuleDef& m)
    {
        uint16_t first = 0, count = 0;
        if (!m.FindBlock(W::OutputStreamDesc, &first, &count))
            return;
        if (count > 254)
            Fail(QStringLiteral("%1: %2 output streams, at most 254").arg(Where(p, m)).arg(count));
        const QByteArray label = W::GetText(Bytes(m.props[0]), 164, 128);
        // Both the id and the exact label must match before the stream count is enforced; another
        // module 33 may have a different number.
        if (m.id == 33 && label == "analog+digital io front end" && count != 2)
            Fail(QStringLiteral("%1: the cache server gives this module exactly 2 streams").arg(Where(p, m)));
        for (const SimStreamDef& s : m.streams) {
            const QString w = Where(p, m, s.descId) + QStringLiteral(" (stream %1)").arg(s.number);
            // Spike streams are not in this group, so a period of 0 is accepted for them.
            const bool timed = s.dataType == W::Continuous || s.dataType == W::FloatData;
            if (timed && s.period == 0)
                Fail(QStringLiteral("%1: a continuous stream needs a period").arg(w));
            if (s.packetBytes > W::kMaxPacketBytes)
                Fail(QStringLiteral("%1: %2 signals make packets of %3 bytes").arg(w).arg(s.signalCount).arg(s.packetBytes));
            if (s.dataType == W::Spike && s.signalCount == 0)
                Fail(QStringLiteral("%1: a spike stream needs a signal").arg(w));
            // A stream of a type the simulator cannot send is accepted as long as it is not always
            // on.
            if (s.alwaysOn && s.packetBytes < 0)
                Fail(QStringLiteral("%1: the simulator sends no packets of data type %2").arg(w).arg(s.dataType));
            const uint16_t firstSig = W::Get16(Bytes(m.props[s.descId]), 18);
            for (uint16_t i = 0; i < s.signalCount; ++i) {
                // Signals of a stream lie in one run, so signal i is found by adding i to the
                // stream's first signal.
                const int sig = firstSig + i;
                if (!Is(m, sig, W::SignalDesc)) {
                    Fail(QStringLiteral("%1: signal %2 has no signal descriptor at %3").arg(w).arg(i).arg(sig));
                    continue;
                }
                const uint8_t* q = Bytes(m.props[size_t(sig)]);
                const int onOff = W::Get16(q, 20);
                if (!Is(m, onOff, W::Bool))
                    Fail(QStringLiteral("%1: its on/off property %2 is no Bool").arg(Where(p, m, sig)).arg(onOff));
                else if (onOff != s.onOffIds[0] + i)
                    Fail(QStringLiteral("%1: on/off properties of one stream must have consecutive ids").arg(Where(p, m, sig)));
                const int src = W::Get16(q, 16);
                if (!Is(m, src, W::PhysicalChannelDesc) && !Is(m, src, W::InputConnectionDesc))
                    Fail(QStringLiteral("%1: its source %2 is neither a physical channel nor an input connection").arg(Where(p, m, sig)).arg(src));
                else if (Is(m, src, W::InputConnectionDesc))
                    Input(p, m, src);
                // A negative source means that the trace back from the signal ended at no physical
                // channel. Only data types that carry waveforms need one.
                const bool waveform = s.dataType == W::Continuous || s.dataType == W::FloatData || s.dataType == W::Spike;
                if (waveform && s.sources[i] < 0)
                    Fail(QStringLiteral("%1: signal %2 traces to no physical channel").arg(w).arg(i));
            }
        }
    }

    // The four spike blocks of a processing module, one entry per spike
    // channel: entry i names the i-th "Spike" stream's properties.
    void SpikeChannels(const SimProcessorDef& p, const SimModuleDef& m)
    {
        // In these entries an id of 0 means the feature is absent, which works because property 0
        // is the module descriptor. Only the source is required.
        for (size_t i = 0; i < m.spikeChannels.size(); ++i) {
            const SimSpikeChannelDef& c = m.spikeChannels[i];
            const QString w = Where(p, m) + QStringLiteral(", spike channel %1").arg(i);
            if (c.source < 0)
                Fail(QStringLiteral("%1: no spike stream of a physical channel belongs to it").arg(w));
            // Offset 16 of a float array is its capacity, not the number of values in use now.
            if (c.thresholdId && (!Is(m, c.thresholdId, W::FloatArray) || W::Get16(Bytes(m.props[c.thresholdId]), 16) < 2))
                Fail(QStringLiteral("%1: the thresholds are a float array of at least 2 values").arg(w));
            if ((c.mirrorId && !Is(m, c.mirrorId, W::Bool)) || (c.autoId && !Is(m, c.autoId, W::Bool)))
                Fail(QStringLiteral("%1: mirroring and the auto-threshold trigger are Bools").arg(w));
            if (c.hoopId && !Is(m, c.hoopId, W::HoopSortSetDesc))
                Fail(QStringLiteral("%1: the hoops are a hoop set descriptor").arg(w));
        }
    }

    // Impedance properties that hold whole records and a result for each;
    // a transceiver's status long enough for its fields; link packets that
    // carry their counter.
    void FrontEndFeatures(const SimProcessorDef& p, const SimModuleDef& m)
    {
        const SimImpedanceDef& z = m.impedance;
        // Entered as soon as one of the three ids is set, so a partly described feature is
        // reported while a module with none passes.
        if (z.cycleId || z.controlId || z.measId) {
            if (!z.Present() || !Is(m, z.cycleId, W::Bool) || !Is(m, z.controlId, W::WordArray)
                || !Is(m, z.measId, W::FloatArray))
                Fail(QStringLiteral("%1: impedance needs a Bool cycle, a word-array control and float-array measurements").arg(Where(p, m)));
            else if (W::Get16(Bytes(m.props[z.controlId]), 16) % 4
                     || W::Get16(Bytes(m.props[z.measId]), 16) < W::Get16(Bytes(m.props[z.controlId]), 16) / 2)
                Fail(QStringLiteral("%1: the impedance control holds whole records and the measurements a result for each").arg(Where(p, m)));
        }
        const SimWirelessDef& w = m.wireless;
        // If only one of the two ids is set, the other is 0 and names the module descriptor, which
        // fails the type test. The length compared is again the capacity of the array.
        if ((w.statusId || w.searchId)
            && (!Is(m, w.searchId, W::Bool) || !Is(m, w.statusId, W::WordArray)
                || W::Get16(Bytes(m.props[w.statusId]), 16) < 25))
            Fail(QStringLiteral("%1: the implant status is a word array of 25 words or more, its search trigger a Bool").arg(Where(p, m)));
        for (const SimStreamDef& s : m.streams)
            if (s.hwStatus && (s.dataType != W::Continuous || s.signalCount < 1 || !w.Present()))
                Fail(QStringLiteral("%1: link packets come from a transceiver's continuous stream of one signal or more")
                         .arg(Where(p, m, s.descId)));
    }

    void Input(const SimProcessorDef& p, const SimModuleDef& m, int id)
    {
        const uint8_t* q = Bytes(m.props[size_t(id)]);
        // Each lookup depends on the one before, so an unknown processor, module or stream ends in
        // the same null and the same message.
        const SimProcessorDef* sp = mModel.Processor(q[17]);
        const SimModuleDef* sm = sp ? sp->Module(q[18]) : nullptr;
        const SimStreamDef* ss = sm ? sm->Stream(q[19]) : nullptr;
        if (!ss) {
            Fail(QStringLiteral("%1: the input connection names stream %2 of module %3 on processor %4, which does not exist")
                     .arg(Where(p, m, id)).arg(q[19]).arg(q[18]).arg(q[17]));
            return;
        }
        if (ss->dataType != q[16] || ss->signalCount != W::Get16(q, 20))
            Fail(QStringLiteral("%1: the input connection expects type %2 with %3 signals, the source stream has type %4 with %5")
                     .arg(Where(p, m, id)).arg(q[16]).arg(W::Get16(q, 20)).arg(ss->dataType).arg(ss->signalCount));
    }

    void ScopeDesc(const SimProcessorDef& p, const SimModuleDef& m, int id)
    {
        const uint8_t* q = Bytes(m.props[size_t(id)]);
        const int count = W::Get16(q, 18), first = W::Get16(q, 20);
        // Unlike the block check in Module, this loop does not stop at the property count, so each
        // item beyond the end gets its own message. A count of 0 passes.
        for (int k = first; k < first + count; ++k)
            if (!Is(m, k, q[17]))
                Fail(QStringLiteral("%1: item %2 of \"%3\" is not of type %4")
                         .arg(Where(p, m, id)).arg(k).arg(QString::fromLatin1(W::GetText(q, 24, 128)), W::TypeName(q[17])));
    }

    void Combo(const SimProcessorDef& p, const SimModuleDef& m, int id)
    {
        const uint8_t* q = Bytes(m.props[size_t(id)]);
        const int cur = W::Get16(q, 16), first = W::Get16(q, 20), count = W::Get16(q, 22);
        // The current item is an index from 0: with 4 items, 3 is the last valid value. A box
        // without items is not tested.
        if (count > 0 && cur >= count)
            Fail(QStringLiteral("%1: current item %2 of %3").arg(Where(p, m, id)).arg(cur).arg(count));
        for (int k = first; k < first + count; ++k) {
            if (!Is(m, k, W::ComboBoxItem)) {
                Fail(QStringLiteral("%1: combo box item %2 is missing").arg(Where(p, m, id)).arg(k));
                continue;
            }
            // A reference of 0 means the item refers to nothing.
            const int ref = W::Get16(Bytes(m.props[size_t(k)]), 18);
            if (ref && (ref >= int(m.props.size())))
                Fail(QStringLiteral("%1: the item refers to property %2, which does not exist").arg(Where(p, m, k)).arg(ref));
        }
    }

    void PhysicalChannels(const SimProcessorDef& p, const SimModuleDef& m, const QStringList& ports)
    {
        bool any = false;
        for (size_t id = 1; id < m.props.size(); ++id) {
            if (!Is(m, int(id), W::PhysicalChannelDesc))
                continue;
            any = true;
            // The port is a zero-based index into the label list. A K70110 processor has 4 labels,
            // so port 3 passes and port 4 is reported.
            const int port = Bytes(m.props[id])[17];
            if (!ports.isEmpty() && port >= ports.size())
                Fail(QStringLiteral("%1: port index %2, the processor has %3 ports").arg(Where(p, m, int(id))).arg(port).arg(ports.size()));
        }
        const QByteArray label = W::GetText(Bytes(m.props[0]), 164, 128);
        if (!any || label.contains("analog IO front end") || label.contains("digital IO front end"))
            return;
        // Front ends carry part number, serial and versions as "KNum-SNumvH.F";
        // some report one revision number after the "v" ("K70179-0042v13"),
        // which the cache reads as having no hardware and firmware numbers.
        const QByteArray hw = W::GetText(Bytes(m.props[0]), 308, 16);
        // Exactly one lower-case 'v' gives two parts. "K70179-0042v2.1" passes as dotted and
        // "K70179-0042v13" as a revision, while nothing after the 'v' fails both tests.
        const QList<QByteArray> parts = hw.split('v');
        const bool dotted = parts.size() == 2 && parts[1].split('.').size() == 2;
        const bool revision = parts.size() == 2 && !parts[1].isEmpty()
                              && std::all_of(parts[1].begin(), parts[1].end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!dotted && !revision)
            Fail(QStringLiteral("%1: hardware version '%2' is not part-serial, 'v', hardware.firmware or a revision number")
                     .arg(Where(p, m, 0), QString::fromLatin1(hw)));
    }

    // Held by reference, so the model must live longer than the Checker.
    const SimModel& mModel;
};

} // namespace

QStringList SimModelValidator::PortLabels(const QByteArray& serial)
{
    static const struct
    {
        const char* part;
        const char* labels;
    } rows[] = {
        {"K70101", "A,B,C,D"}, {"K70110", "A,B,Digital,Analog"}, {"K70113", "A,B,C,D,Junctor"},
        {"K70155", "A,B,C,D,Junctor"}, {"K70173", "A,B,C,D,Junctor"}, {"K70176", "A,B,C,D,Junctor"},
        {"K70140", "A,B,C,D"}, {"K70161", "A,B,C,D,Junctor"}, {"K70164", "A,B,C,D,Junctor"},
    };
    // The part number may stand anywhere in the serial number, and the first row that matches
    // wins. The order of the labels matters, since a channel's port byte is an index into them.
    for (const auto& r : rows)
        if (serial.contains(r.part))
            return QString::fromLatin1(r.labels).split(',');
    return QStringList();
}

// An empty result means that no check failed.
QStringList SimModelValidator::Validate(const SimModel& model)
{
    Checker c(model);
    c.Run();
    return c.errors;
}
