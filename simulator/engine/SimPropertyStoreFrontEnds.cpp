// Front ends beyond storing: impedance measurements and stimulation
// calibration paced by the clock, and the wireless transceiver's implant
// search and computed status.
#include "SimPropertyStore.h"

#include "SimWire.h"
#include "SimWireless.h"

#include <QDateTime>

#include <algorithm>

using W = SimWire;

namespace {

// Must match the key layout of mProps: TakeDueCalibrations splits it again into processor and
// module.
uint16_t Key(uint8_t proc, uint8_t mod)
{
    return uint16_t(proc << 8 | mod);
}

// Float-array value offsets (packet bytes).
constexpr int kArrayMax = 16, kArrayLength = 18, kArrayValues = 32;

} // namespace

// A control whose records the front end cannot measure is refused whole, so
// that results stay one per stored record.
bool SimPropertyStore::Check(uint8_t proc, uint8_t mod, Props& props, uint16_t id, QString* reason) const
{
    // Only the impedance control has a rule here; other properties pass. The new value is already
    // in props, and on false ApplyChange restores the old one.
    const SimModuleDef* m = ModuleDef(proc, mod);
    if (!m || !m->impedance.Present() || id != m->impedance.controlId)
        return true;
    std::vector<SimImpedance::Record> records;
    const QByteArray& pkt = props[id];
    if (!SimImpedance::Records(reinterpret_cast<const uint8_t*>(pkt.constData()), pkt.size(), m->impedance.channels,
                               &records, reason))
        return false;
    const QByteArray& meas = props[m->impedance.measId];
    // A measurement array too short for its header has room 0, so a control with any record is
    // refused.
    const int room = meas.size() >= kArrayValues ? W::Get16(reinterpret_cast<const uint8_t*>(meas.constData()), kArrayMax) : 0;
    // Each record yields two floats, magnitude and phase: room for 10 values holds 5 records, and
    // a sixth refuses the control.
    if (int(records.size()) * 2 > room) {
        *reason = QStringLiteral("%1 records, the measurements hold %2").arg(records.size()).arg(room / 2);
        return false;
    }
    return true;
}

// Runs before the acknowledgement is stamped. One Bool may start or stop the implant search,
// another the impedance cycle; any other Bool falls through without effect.
void SimPropertyStore::ActOnTrigger(uint8_t proc, uint8_t mod, Props& props, uint16_t id, uint64_t now)
{
    const SimModuleDef* m = ModuleDef(proc, mod);
    if (!m)
        return;
    const bool on = props[id].at(16) != 0;
    if (m->wireless.Present() && id == m->wireless.searchId) {
        // Searching goes on from where it began while the trigger stays set.
        if (!on)
            mSearchStart.erase(Key(proc, mod));
        else
            mSearchStart.emplace(Key(proc, mod), now);
    }
    if (!m->impedance.Present() || id != m->impedance.cycleId)
        return;
    // Any write to the cycle trigger drops the module's current run, so setting it again restarts
    // the measurement and a module never has two runs.
    mRuns.erase(std::remove_if(mRuns.begin(), mRuns.end(),
                               [&](const ImpedanceRun& r) { return r.proc == proc && r.mod == mod; }),
                mRuns.end());
    if (!on)
        return;
    ImpedanceRun run;
    run.proc = proc;
    run.mod = mod;
    const QByteArray& ctl = props[m->impedance.controlId];
    QString reason;
    SimImpedance::Records(reinterpret_cast<const uint8_t*>(ctl.constData()), ctl.size(), m->impedance.channels,
                          &run.records, &reason);
    // Due times add up because records are measured one after another: from 1000, records of 30
    // and 50 ticks are due at 1030 and 1080. A later change to the fast setting does not move
    // them.
    uint64_t t = now;
    for (const SimImpedance::Record& r : run.records)
        run.due.push_back(t += SimImpedance::Ticks(r, mFastImpedance));
    // The measurements start over; they are announced as they grow.
    QByteArray& meas = props[m->impedance.measId];
    if (meas.size() >= kArrayValues) {
        W::Put16(reinterpret_cast<uint8_t*>(meas.data()), kArrayLength, 0);
        std::fill(meas.begin() + kArrayValues, meas.end(), '\0');
    }
    mRuns.push_back(std::move(run));
}

// Advances all runs and calibrations to now under the lock. A late call catches up, returning one
// packet per record that came due, in order within each run.
std::vector<std::pair<uint8_t, QByteArray>> SimPropertyStore::TakeDue(uint64_t now)
{
    std::vector<std::pair<uint8_t, QByteArray>> out;
    std::lock_guard<std::mutex> l(mMutex);
    for (ImpedanceRun& run : mRuns) {
        const SimModuleDef* m = ModuleDef(run.proc, run.mod);
        Props* props = ModuleProps(run.proc, run.mod);
        if (!m || !props)
            continue;
        QByteArray& meas = (*props)[m->impedance.measId];
        const uint32_t frontEnd = SimModel::Guid(run.proc, run.mod, 0);
        for (; run.done < run.records.size() && run.due[run.done] <= now; ++run.done) {
            const size_t k = run.done;
            // Record k fills 8 bytes from 32 + 8k: record 2 has its magnitude at 48 and its phase
            // at 52.
            const int o = kArrayValues + 8 * int(k);
            if (o + 8 > meas.size()) {
                run.done = run.records.size();   // no room left: the run ends here
                break;
            }
            // Taken anew for every result: the packet sent before shares the bytes until written.
            uint8_t* q = reinterpret_cast<uint8_t*>(meas.data());
            float magnitude = 0, phase = 0;
            SimImpedance::Result(mModel->seed, frontEnd, run.records[k].channel, m->impedance.channels, &magnitude,
                                 &phase);
            W::PutF32(q, o, magnitude);
            W::PutF32(q, o + 4, phase);
            // The length counts floats, not records, so it reads 6 after the third record and
            // covers only what has been measured.
            W::Put16(q, kArrayLength, uint16_t(2 * (k + 1)));
            // Stamped with the record's own due time, not now, so results fetched together keep
            // their spacing; StampLocked moves a stamp on only if a later or equal one was already
            // sent.
            out.emplace_back(run.proc, StampLocked(run.proc, run.mod, m->impedance.measId, run.due[k]));
        }
        // Also reached by a run without records, which ends at the first call and has no due time
        // to stamp with, hence now.
        if (run.done == run.records.size()) {
            // Measured: the cycle trigger reads 0 again.
            (*props)[m->impedance.cycleId][16] = 0;
            out.emplace_back(run.proc, StampLocked(run.proc, run.mod, m->impedance.cycleId,
                                                   run.due.empty() ? now : run.due.back()));
        }
    }
    // Removed after the loop, since erasing inside it would invalidate the reference being
    // iterated.
    mRuns.erase(std::remove_if(mRuns.begin(), mRuns.end(),
                               [](const ImpedanceRun& r) { return r.done == r.records.size(); }),
                mRuns.end());
    TakeDueCalibrations(now, &out);
    return out;
}

void SimPropertyStore::StartCalibration(uint8_t proc, uint8_t mod, const Props& props, uint16_t id, uint64_t now)
{
    const SimModuleDef* m = ModuleDef(proc, mod);
    if (!m || !m->stimCal.Present() || id != m->stimCal.statusId)
        return;
    // Erased before the value is looked at: any status written ends a calibration under way, and
    // writing the start value again begins the wait anew.
    mCalibrations.erase(Key(proc, mod));
    const QByteArray& pkt = props[id];
    if (pkt.size() >= SimStimCalDef::kStatusOffset + 4
        && W::Get32(reinterpret_cast<const uint8_t*>(pkt.constData()), SimStimCalDef::kStatusOffset)
               == SimStimCalDef::kCalibrate)
        mCalibrations[Key(proc, mod)] = now + SimStimCalDef::kCalibrationTicks;
}

// A finished calibration reports when it was made: seconds since 1970 in
// the status word, which takes both of its words.
void SimPropertyStore::TakeDueCalibrations(uint64_t now, std::vector<std::pair<uint8_t, QByteArray>>* out)
{
    for (auto it = mCalibrations.begin(); it != mCalibrations.end();) {
        if (it->second > now) {
            ++it;
            continue;
        }
        const uint8_t proc = uint8_t(it->first >> 8), mod = uint8_t(it->first);
        const SimModuleDef* m = ModuleDef(proc, mod);
        Props* props = ModuleProps(proc, mod);
        // Read before the entry is erased in the next step, which invalidates the iterator and
        // returns the following one.
        const uint64_t stamp = it->second ? it->second : now;   // 0: the clock jumped meanwhile
        it = mCalibrations.erase(it);
        if (!m || !props || m->stimCal.statusId >= props->size())
            continue;
        QByteArray& pkt = (*props)[m->stimCal.statusId];
        if (pkt.size() < SimStimCalDef::kStatusOffset + 4)
            continue;
        uint8_t* q = reinterpret_cast<uint8_t*>(pkt.data());
        W::Put32(q, SimStimCalDef::kStatusOffset, uint32_t(QDateTime::currentSecsSinceEpoch()));
        // Raises the length to 2, or to the array's maximum if that is smaller, and never lowers
        // it: length 0 with maximum 8 becomes 2, length 5 stays 5.
        W::Put16(q, 18, uint16_t(std::max<int>(W::Get16(q, 18), std::min<int>(2, W::Get16(q, 16)))));
        out->emplace_back(proc, StampLocked(proc, mod, m->stimCal.statusId, stamp));
    }
}

// The caller holds the mutex. Results measured so far stay in the array; only the cycle triggers
// are cleared, and without a stamp.
void SimPropertyStore::EndImpedanceRuns()
{
    for (const ImpedanceRun& run : mRuns) {
        const SimModuleDef* m = ModuleDef(run.proc, run.mod);
        if (Props* props = ModuleProps(run.proc, run.mod); m && props)
            (*props)[m->impedance.cycleId][16] = 0;
    }
    mRuns.clear();
}

// Applies to cycles started afterwards, as due times are fixed at the start of a run.
void SimPropertyStore::SetFastImpedance(bool fast)
{
    std::lock_guard<std::mutex> l(mMutex);
    mFastImpedance = fast;
}

bool SimPropertyStore::LinkUp(uint8_t proc, uint8_t mod, uint64_t now) const
{
    std::lock_guard<std::mutex> l(mMutex);
    // The link is not stored but worked out from when the search began; with no search running it
    // is down.
    const auto it = mSearchStart.find(Key(proc, mod));
    return it != mSearchStart.end() && SimWireless::Servo(it->second, now) == SimWireless::kLinked;
}

// Called by StampLocked under the mutex for each packet it sends; all but the wireless status
// return at once. It writes in place without resizing, so the caller's vector stays as it was.
void SimPropertyStore::Refresh(uint8_t proc, uint8_t mod, uint16_t id, uint64_t now)
{
    const SimModuleDef* m = ModuleDef(proc, mod);
    if (!m || !m->wireless.Present() || id != m->wireless.statusId)
        return;
    Props* props = ModuleProps(proc, mod);
    QByteArray& pkt = (*props)[id];
    uint8_t* q = reinterpret_cast<uint8_t*>(pkt.data());
    // The words start at byte 28 and take two bytes each; a packet that cannot hold them all is
    // left as it is.
    if (pkt.size() < 28 + 2 * SimWireless::kStatusWords)
        return;
    const auto it = mSearchStart.find(Key(proc, mod));
    const uint8_t servo = SimWireless::Servo(it == mSearchStart.end() ? SimWireless::kOff : it->second, now);
    // The status also depends on a text in the module's property 0, read anew each time.
    const QByteArray hw = W::GetText(reinterpret_cast<const uint8_t*>((*props)[0].constData()), 308, 16);
    SimWireless::StatusWords(hw, servo, now, q + 28);
    W::Put16(q, 18, uint16_t(std::max<int>(W::Get16(q, 18), SimWireless::kStatusWords)));
}
