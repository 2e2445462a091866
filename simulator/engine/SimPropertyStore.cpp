/*
 * Keeps a live copy of the model's property packets and applies change requests to it, with one
 * mutex held through each public call that touches the packets. A change is checked for refusal,
 * written over the stored bytes, checked again and possibly rolled back, then acted on before and
 * after its acknowledgement is taken. Packets meant for sending leave through StampLocked, which
 * gives them their time. Helpers without a lock of their own expect the caller to hold the mutex;
 * it is not recursive, so they must not call the public methods. Two atomic counters tell pollers,
 * without the lock, that streams or detection settings may have changed.
 */
#include "SimPropertyStore.h"

#include "SimSpikeRules.h"
#include "SimWire.h"

#include <algorithm>
#include <cmath>

using W = SimWire;

// Replaces everything derived from the previous model in one locked step, so no caller sees new
// properties beside old runs or times. The model must not be null, since its processors are read
// without a test.
void SimPropertyStore::Load(SimModelPtr model)
{
    std::lock_guard<std::mutex> l(mMutex);
    mModel = model;
    mProps.clear();
    mLastSent.clear();
    mRuns.clear();
    mSearchStart.clear();
    mCalibrations.clear();
    // The key packs processor and module into 16 bits: processor 2, module 3 gives 0x0203. A
    // property's id is its index in the module's vector.
    for (const SimProcessorDef& p : model->processors)
        for (const SimModuleDef& m : p.modules)
            mProps[uint16_t(p.id << 8 | m.id)] = m.props;
    // Both counters rise even if the new model equals the old one, so pollers drop what they
    // derived from it.
    ++mVersion;
    ++mDetectVersion;
}

SimModelPtr SimPropertyStore::Model() const
{
    std::lock_guard<std::mutex> l(mMutex);
    return mModel;
}

// The pointer leads into mProps: it stays good only while the mutex is held, as Load clears the
// map. Null means that the module does not exist.
SimPropertyStore::Props* SimPropertyStore::ModuleProps(uint8_t proc, uint8_t mod)
{
    const auto it = mProps.find(uint16_t(proc << 8 | mod));
    return it == mProps.end() ? nullptr : &it->second;
}

const SimPropertyStore::Props* SimPropertyStore::ModuleProps(uint8_t proc, uint8_t mod) const
{
    const auto it = mProps.find(uint16_t(proc << 8 | mod));
    return it == mProps.end() ? nullptr : &it->second;
}

// Brings a stored packet up to date, writes its header and returns a copy; empty if the target
// does not exist. The copy shares its bytes with the store until the next write through data()
// detaches them, so packets already handed out do not change.
QByteArray SimPropertyStore::StampLocked(uint8_t proc, uint8_t mod, uint16_t id, uint64_t now)
{
    Props* props = ModuleProps(proc, mod);
    if (!props || id >= props->size())
        return QByteArray();
    // Strictly later than anything sent before for this property.
    const uint32_t guid = SimModel::Guid(proc, mod, id);
    // With a last time of 500, a call at 500 or at 480 yields 501, while a call at 510 yields 510.
    // The full 64-bit time is remembered, though the header receives only its low 32 bits.
    const auto it = mLastSent.find(guid);
    const uint64_t t = (it != mLastSent.end() && now <= it->second) ? it->second + 1 : now;
    mLastSent[guid] = t;
    // Refreshed with the adjusted time rather than now, so computed contents agree with the time
    // in the header.
    Refresh(proc, mod, id, t);
    QByteArray& pkt = (*props)[id];
    uint8_t* p = reinterpret_cast<uint8_t*>(pkt.data());
    W::PutHeader(p, pkt.size(), proc, mod, 0, uint32_t(t));
    return pkt;
}

QByteArray SimPropertyStore::Stamped(uint8_t proc, uint8_t mod, uint16_t id, uint64_t now)
{
    std::lock_guard<std::mutex> l(mMutex);
    return StampLocked(proc, mod, id, now);
}

// Reads the packet as it lies in the store: no new time, no entry in mLastSent and no refresh of
// computed contents.
QByteArray SimPropertyStore::Stored(uint8_t proc, uint8_t mod, uint16_t id) const
{
    std::lock_guard<std::mutex> l(mMutex);
    const Props* props = ModuleProps(proc, mod);
    return props && id < props->size() ? (*props)[id] : QByteArray();
}

int SimPropertyStore::Answer(uint8_t proc, uint8_t mod, uint16_t id, uint64_t now,
                             std::vector<QByteArray>* out)
{
    std::lock_guard<std::mutex> l(mMutex);
    int n = 0;
    // The map is ordered by key, so answers come by ascending module and, within a module, by
    // ascending property id.
    for (auto& entry : mProps) {
        const uint8_t p = uint8_t(entry.first >> 8), m = uint8_t(entry.first);
        if (p != proc || (mod != W::kAll && m != mod))
            continue;
        const Props& props = entry.second;
        // A module that lacks the requested id adds nothing. Asking all modules for property 5 is
        // thus answered only by those with at least six properties, and a result of 0 means that
        // nothing matched.
        if (id == W::kAllProperties) {
            for (size_t k = 0; k < props.size(); ++k, ++n)
                out->push_back(StampLocked(p, m, uint16_t(k), now));
        } else if (id < props.size()) {
            out->push_back(StampLocked(p, m, id, now));
            ++n;
        }
    }
    return n;
}

// True when the property is one of the switches that publish a stream of this module, which is
// what makes a change to it matter for ActiveStreams.
bool SimPropertyStore::IsOnOff(uint8_t proc, uint8_t mod, uint16_t id) const
{
    const SimProcessorDef* p = mModel ? mModel->Processor(proc) : nullptr;
    const SimModuleDef* m = p ? p->Module(mod) : nullptr;
    if (!m)
        return false;
    for (const SimStreamDef& s : m->streams)
        for (uint16_t o : s.onOffIds)
            if (o == id)
                return true;
    return false;
}

// Runs one request from lookup to acknowledgement under a single lock. The request must hold at
// least its first 12 bytes, because module and id are read before any length test; Apply checks
// the rest by type.
SimPropertyStore::Change SimPropertyStore::ApplyChange(uint8_t proc, const uint8_t* req, int bytes,
                                                       uint64_t now)
{
    Change c;
    std::lock_guard<std::mutex> l(mMutex);
    const uint8_t mod = req[9];
    const uint16_t id = W::Get16(req, 10);
    Props* props = ModuleProps(proc, mod);
    if (!props || id >= props->size()) {
        c.reason = QStringLiteral("no such property");
        return c;
    }
    c.found = true;
    // Kept for the rollback and for Act, which needs the old value. Apply's first write detaches
    // the stored packet, so this copy keeps the old bytes.
    const QByteArray before = (*props)[id];
    const SimModuleDef* m = ModuleDef(proc, mod);
    c.reason = m ? Refusal(*m, id) : QString();
    if (c.reason.isEmpty()) {
        c.applied = Apply(proc, mod, *props, id, req, bytes, &c.reason);
        // Check looks at the value already written, so a failure has to put the old packet back
        // before anything acts on it.
        if (c.applied && !Check(proc, mod, *props, id, &c.reason)) {
            (*props)[id] = before;
            c.applied = false;
        }
    }
    // The type may be read from the old packet because Apply writes nothing below byte 16, where
    // the value begins.
    const uint8_t type = uint8_t(before[13]);
    // Only a real flip counts: writing 1 over 1 leaves the set of active streams as it was.
    if (c.applied && type == W::Bool && (*props)[id].at(16) != before.at(16) && IsOnOff(proc, mod, id))
        ++mVersion;
    if (c.applied)
        Act(proc, mod, *props, id, before, now);
    // Taken after Act, so the acknowledgement shows what Act did to this property, and before
    // ActAfterAck, so a pulse still reads 1 in it. A refused request is stamped as well and
    // returns the old value.
    c.ack = StampLocked(proc, mod, id, now);
    if (c.applied)
        ActAfterAck(proc, mod, *props, id, now, &c);
    return c;
}

const SimModuleDef* SimPropertyStore::ModuleDef(uint8_t proc, uint8_t mod) const
{
    const SimProcessorDef* p = mModel ? mModel->Processor(proc) : nullptr;
    return p ? p->Module(mod) : nullptr;
}

// Requests refused whatever they carry.
QString SimPropertyStore::Refusal(const SimModuleDef& m, uint16_t id) const
{
    if (m.wireless.Present() && id == m.wireless.statusId)
        return QStringLiteral("the implant status is the transceiver's own; answered with the current status");
    if (m.impedance.Present() && id == m.impedance.measId)
        return QStringLiteral("impedance measurements are measured, not set");
    if (m.IsReadOnly(id))
        return QStringLiteral("the property is read-only");
    return QString();
}

// Effects that must be in place before the acknowledgement is stamped. They are chosen by type
// alone; the called methods decide by id whether the property concerns them.
void SimPropertyStore::Act(uint8_t proc, uint8_t mod, Props& props, uint16_t id, const QByteArray& before,
                           uint64_t now)
{
    const uint8_t type = uint8_t(before[13]);
    if (type == W::FloatArray)
        MirrorThresholds(proc, mod, props, id, before);
    // Raised for a float array or hoop set even if the new values equal the old.
    if (type == W::FloatArray || type == W::HoopSortSetDesc)
        ++mDetectVersion;
    if (type == W::Bool)
        ActOnTrigger(proc, mod, props, id, now);
    if (type == W::WordArray)
        StartCalibration(proc, mod, props, id, now);
}

// Triggers read 1 in their acknowledgement; a pulse then reads 0 again.
void SimPropertyStore::ActAfterAck(uint8_t proc, uint8_t mod, Props& props, uint16_t id, uint64_t now, Change* c)
{
    // Only a Bool that now reads 1 goes on; clearing a trigger has no effects here.
    if (uint8_t(props[id][13]) != W::Bool || props[id].at(16) == 0)
        return;
    FireAutoThreshold(proc, mod, props, id, now, c);
    const SimModuleDef* m = ModuleDef(proc, mod);
    if (m && id == m->restartId)
        c->restart = true;
    if (m && m->IsPulse(id)) {
        // The stored value falls back at once and is stamped a second time. With an
        // acknowledgement at 700, the packet reading 0 carries 701 or later, so a receiver
        // ordering by time ends on 0.
        props[id][16] = 0;
        c->also.push_back(StampLocked(proc, mod, id, now));
    }
}

namespace {

bool Within(float v, float lo, float hi)
{
    // The finite test refuses NaN and infinities even where a limit is itself infinite; both
    // limits are inclusive.
    return std::isfinite(v) && v >= lo && v <= hi;
}

} // namespace

// Applies the value of a request by the stored property's type; the
// request's own property header is not looked at (the kill switch sends it
// zeroed). Only what a user may change is taken over; descriptors are
// read-only.
bool SimPropertyStore::Apply(uint8_t /*proc*/, uint8_t /*mod*/, Props& props, uint16_t id,
                             const uint8_t* req, int bytes, QString* reason)
{
    // Each case finishes its checks before its first write, so a refusal leaves the stored value
    // untouched. Limits and capacities come from the stored packet s, not from the request, so a
    // request cannot widen its own range.
    QByteArray& stored = props[id];
    uint8_t* s = reinterpret_cast<uint8_t*>(stored.data());
    const int size = stored.size();
    // Must pass before the request is read up to byte n. On failure it fills in the reason, so
    // callers just return false.
    auto need = [&](int n) {
        if (bytes >= n)
            return true;
        *reason = QStringLiteral("request of %1 bytes is too short for a %2 (needs %3)")
                      .arg(bytes).arg(W::TypeName(s[13])).arg(n);
        return false;
    };
    switch (s[13]) {
    case W::Bool:
        if (!need(17))
            return false;
        s[16] = req[16] ? 1 : 0;
        return true;
    case W::Int: {
        if (!need(20))
            return false;
        // Value at 16, minimum at 20, maximum at 24. The request needs only 20 bytes because its
        // own limits are never read.
        const int32_t v = W::GetI32(req, 16), lo = W::GetI32(s, 20), hi = W::GetI32(s, 24);
        if (v < lo || v > hi) {
            *reason = QStringLiteral("%1 outside %2..%3").arg(v).arg(lo).arg(hi);
            return false;
        }
        W::Put32(s, 16, uint32_t(v));
        return true;
    }
    case W::Float: {
        if (!need(20))
            return false;
        const float v = W::GetF32(req, 16), lo = W::GetF32(s, 20), hi = W::GetF32(s, 24);
        if (!Within(v, lo, hi)) {
            *reason = QStringLiteral("%1 outside %2..%3").arg(double(v)).arg(double(lo)).arg(double(hi));
            return false;
        }
        W::PutF32(s, 16, v);
        return true;
    }
    case W::String: {
        if (!need(20))
            return false;
        const int len = W::Get16(req, 18), max = W::Get16(s, 16);
        if (len > max) {
            *reason = QStringLiteral("text of %1 characters exceeds the maximum %2").arg(len).arg(max);
            return false;
        }
        // The length field itself had to be read first, hence two size checks: a text of 5 needs
        // 25 bytes.
        if (!need(20 + len))
            return false;
        // Cleared first so that a shorter text leaves no tail of the longer one behind.
        std::memset(s + 20, 0, size_t(size - 20));
        std::memcpy(s + 20, req + 20, size_t(len));
        W::Put16(s, 18, uint16_t(len));
        return true;
    }
    case W::ComboBox: {
        if (!need(18))
            return false;
        const int cur = W::Get16(req, 16), count = W::Get16(s, 22), first = W::Get16(s, 20);
        if (cur >= count) {
            *reason = QStringLiteral("item %1 of %2").arg(cur).arg(count);
            return false;
        }
        // The items are properties of the same module, beginning at id first: with first 10,
        // choice 2 is property 12. Its byte 16 is 0 when the item is disabled; an id that leads to
        // no item property does not block the choice.
        const int item = first + cur;
        if (item < int(props.size()) && props[size_t(item)].size() >= 17
            && uint8_t(props[size_t(item)][13]) == W::ComboBoxItem && props[size_t(item)].at(16) == 0) {
            *reason = QStringLiteral("item %1 is disabled").arg(cur);
            return false;
        }
        W::Put16(s, 16, uint16_t(cur));
        return true;
    }
    case W::PhysicalChannelDesc:
        // Channel maps set the user label; the rest describes the hardware.
        if (!need(300))
            return false;
        std::memcpy(s + 172, req + 172, 128);
        // Ends the 128-byte label at its last byte, whatever the request held there.
        s[299] = 0;
        return true;
    case W::WordArray: {
        if (!need(20))
            return false;
        const int len = W::Get16(req, 18), max = W::Get16(s, 16);
        if (len > max) {
            *reason = QStringLiteral("%1 words exceed the maximum %2").arg(len).arg(max);
            return false;
        }
        // Words start at 28 and take two bytes each, so 5 words need 38 bytes.
        if (!need(28 + 2 * len))
            return false;
        std::memset(s + 28, 0, size_t(size - 28));
        std::memcpy(s + 28, req + 28, size_t(2 * len));
        W::Put16(s, 18, uint16_t(len));
        return true;
    }
    case W::CountdownTimer: {
        if (!need(20))
            return false;
        const uint32_t v = W::Get32(req, 16), max = W::Get32(s, 20);
        if (v > max) {
            *reason = QStringLiteral("%1 exceeds the maximum %2").arg(v).arg(max);
            return false;
        }
        W::Put32(s, 16, v);
        // This second field is optional: a request of 20 to 27 bytes sets the value and keeps the
        // stored word at 24.
        if (bytes >= 28)
            W::Put32(s, 24, W::Get32(req, 24));
        return true;
    }
    case W::SosFilterDesc: {
        if (!need(164))
            return false;
        const int n = req[163], max = s[162];
        if (n > max) {
            *reason = QStringLiteral("%1 stages exceed the maximum %2").arg(n).arg(max);
            return false;
        }
        // A stage is four floats, 16 bytes: 2 stages need 196 bytes.
        if (!need(164 + 16 * n))
            return false;
        for (int k = 0; k < n * 4; ++k)
            if (!std::isfinite(W::GetF32(req, 164 + 4 * k))) {
                *reason = QStringLiteral("a coefficient is not finite");
                return false;
            }
        // Covers bytes 16 to 161 and stops short of 162, the stored maximum number of stages,
        // which a request must not change.
        std::memcpy(s + 16, req + 16, 146);   // label to the high flags
        s[163] = uint8_t(n);
        std::memset(s + 164, 0, size_t(size - 164));
        std::memcpy(s + 164, req + 164, size_t(16 * n));
        return true;
    }
    case W::HoopSortSetDesc: {
        if (!need(24))
            return false;
        // Two counts of up to 65,535 from the wire: their product of hoops
        // is taken in 64 bits so that no count wraps into a small size.
        const int units = W::Get16(req, 16), hoops = W::Get16(req, 18);
        const int64_t hoopBytes = 8 * int64_t(units) * hoops;
        if (hoopBytes > size - 24) {
            *reason = QStringLiteral("%1 units of %2 hoops do not fit the property").arg(units).arg(hoops);
            return false;
        }
        // Narrowing to int is sound only after the capacity test above. 2 units of 3 hoops take 48
        // bytes and end at 72.
        const int end = 24 + int(hoopBytes);
        if (!need(end))
            return false;
        std::memset(s + 16, 0, size_t(size - 16));
        std::memcpy(s + 16, req + 16, size_t(end - 16));
        return true;
    }
    case W::FloatArray: {
        if (!need(32))
            return false;
        const int len = W::Get16(req, 18), max = W::Get16(s, 16);
        if (len > max) {
            *reason = QStringLiteral("%1 values exceed the maximum %2").arg(len).arg(max);
            return false;
        }
        if (!need(32 + 4 * len))
            return false;
        const float lo = W::GetF32(s, 24), hi = W::GetF32(s, 28);
        // All values are tested before the first is stored, so one value out of range refuses the
        // whole array.
        for (int k = 0; k < len; ++k)
            if (!Within(W::GetF32(req, 32 + 4 * k), lo, hi)) {
                *reason = QStringLiteral("value %1 outside %2..%3").arg(k).arg(double(lo)).arg(double(hi));
                return false;
            }
        std::memset(s + 32, 0, size_t(size - 32));
        std::memcpy(s + 32, req + 32, size_t(4 * len));
        W::Put16(s, 18, uint16_t(len));
        return true;
    }
    case W::InputConnectionDesc:
        // An output (a settable connection) takes its source: processor,
        // module, stream and signal index. The others describe the wiring.
        if (!(W::Get16(s, 14) & W::kFlagMutable)) {
            *reason = QStringLiteral("%1 is read-only").arg(W::TypeName(s[13]));
            return false;
        }
        if (!need(24))
            return false;
        // Copies bytes 17 to 19 and 22 to 23 only; bytes 16, 20 and 21 keep what the store holds.
        std::memcpy(s + 17, req + 17, 3);
        std::memcpy(s + 22, req + 22, 2);
        return true;
    default:
        if (W::IsDescriptor(s[13])) {
            *reason = QStringLiteral("%1 is read-only").arg(W::TypeName(s[13]));
            return false;
        }
        // Values the processor does not interpret are taken whole when the
        // request has exactly the property's size.
        if (bytes != size) {
            *reason = QStringLiteral("request of %1 bytes for a property of %2").arg(bytes).arg(size);
            return false;
        }
        std::memcpy(s + 16, req + 16, size_t(size - 16));
        return true;
    }
}

// A negative argument leaves its field alone, so one field can be changed by itself. The packet is
// stamped and returned even if nothing changed.
QByteArray SimPropertyStore::SetSync(uint8_t proc, int active, int role, int errors, uint64_t now)
{
    std::lock_guard<std::mutex> l(mMutex);
    const SimProcessorDef* p = mModel ? mModel->Processor(proc) : nullptr;
    Props* props = ModuleProps(proc, 0);
    // Id 0 stands for no processor descriptor and ends the call with an empty result.
    const uint16_t id = p ? p->ProcessorDescId() : 0;
    if (!props || !id || id >= props->size() || (*props)[id].size() < 536)
        return QByteArray();
    // Edited through QByteArray itself: the fields lie at fixed offsets.
    QByteArray& pk = (*props)[id];
    if (active >= 0)
        pk.replace(532, 1, QByteArray(1, char(active)));
    if (role >= 0)
        pk.replace(533, 1, QByteArray(1, char(role)));
    // Low byte first: 0x0123 is stored as 0x23, 0x01. Each replacement has the length of what it
    // replaces, so the packet keeps its size.
    if (errors >= 0)
        pk.replace(534, 2, QByteArray(1, char(errors & 0xFF)) + char((errors >> 8) & 0xFF));
    return StampLocked(proc, 0, id, now);
}

QByteArray SimPropertyStore::SetHardwareError(uint8_t proc, int mod, bool on, uint64_t now)
{
    std::lock_guard<std::mutex> l(mMutex);
    const SimProcessorDef* p = mModel ? mModel->Processor(proc) : nullptr;
    const uint8_t m = uint8_t(mod < 0 ? 0 : mod);
    // A negative module addresses the processor's own descriptor, held under module 0; otherwise
    // the flag goes on property 0 of the given module.
    const uint16_t id = mod < 0 ? (p ? p->ProcessorDescId() : 0) : 0;
    Props* props = ModuleProps(proc, m);
    if (!props || (mod < 0 && !id))
        return QByteArray();
    uint8_t* s = reinterpret_cast<uint8_t*>((*props)[id].data());
    const uint16_t flags = W::Get16(s, 14);
    // Sets or clears one bit and keeps the other flags, such as the one that makes a connection
    // settable.
    W::Put16(s, 14, on ? uint16_t(flags | W::kFlagHardwareError) : uint16_t(flags & ~W::kFlagHardwareError));
    return StampLocked(proc, m, id, now);
}

QByteArray SimPropertyStore::SetSoftwareVersion(uint8_t proc, uint8_t mod, const QByteArray& version,
                                                uint64_t now)
{
    std::lock_guard<std::mutex> l(mMutex);
    Props* props = ModuleProps(proc, mod);
    if (!props)
        return QByteArray();
    W::PutText(reinterpret_cast<uint8_t*>((*props)[0].data()), 292, 16, version);
    return StampLocked(proc, mod, 0, now);
}

void SimPropertyStore::ClearAckTimes()
{
    std::lock_guard<std::mutex> l(mMutex);
    // After a jump backwards the old times would hold every stamp at last time plus one until the
    // clock caught up.
    mLastSent.clear();
    // Measurements paced by the old time line end with it; a calibration is
    // the front end's own and finishes.
    EndImpedanceRuns();
    // A due time of 0 is never later than now, so the next TakeDue finishes these and stamps them
    // with the new clock.
    for (auto& c : mCalibrations)
        c.second = 0;
}

// Returns pointers into the model, which is why the model is handed out under the same lock: the
// entries belong to exactly that model.
std::vector<SimPropertyStore::ActiveStream> SimPropertyStore::ActiveStreams(SimModelPtr* model) const
{
    std::vector<ActiveStream> out;
    std::lock_guard<std::mutex> l(mMutex);
    *model = mModel;
    if (!mModel)
        return out;
    for (const SimProcessorDef& p : mModel->processors) {
        for (const SimModuleDef& m : p.modules) {
            const Props* props = ModuleProps(p.id, m.id);
            for (const SimStreamDef& s : m.streams) {
                if (s.packetBytes < 0)
                    continue;
                bool on = s.alwaysOn;
                // One published signal is enough, so the search stops at the first switch that is
                // set. Ids out of range or of another type count as off.
                for (size_t i = 0; !on && i < s.onOffIds.size(); ++i) {
                    const uint16_t o = s.onOffIds[i];
                    on = props && o < props->size() && (*props)[o].size() > 16
                        && uint8_t((*props)[o][13]) == W::Bool && (*props)[o][16] != 0;
                }
                if (on)
                    out.push_back({p.id, &m, &s});
            }
        }
    }
    return out;
}
