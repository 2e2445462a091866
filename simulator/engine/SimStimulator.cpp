/*
 * Plays stimulation sequences on paper: it keeps per channel what is playing, queued or waiting
 * for a trigger, and logs what happens at which tick. Load finds the channels and switches in the
 * model, OnChange feeds in property writes, and Advance brings the playing channels up to the
 * given time. Nothing runs by itself; cycles are worked out when one of these calls arrives, and
 * dated with the tick they fell on. One mutex guards everything, so private helpers expect it to
 * be held and must not take it.
 */
#include "SimStimulator.h"

#include "SimWire.h"

#include <QJsonObject>

#include <algorithm>

using W = SimWire;

namespace {

const QByteArray kStimBlockLabel = "Stim Control Descriptor Block";

// Bytes of a word-array value: max length, current length (16-bit words),
// default word and reserved fields, then the words from packet byte 28.
constexpr int kWordsAt = 28;

const uint8_t* Bytes(const QByteArray& a)
{
    return reinterpret_cast<const uint8_t*>(a.constData());
}

// The target of module 0's Bool module-scope descriptor labelled exactly so.
uint16_t SwitchId(const SimModuleDef& m0, const char* label)
{
    for (size_t id = 1; id < m0.props.size(); ++id) {
        const QByteArray& p = m0.props[id];
        if (m0.PropType(uint16_t(id)) != W::ModuleScopePropertyDesc || p.size() < 152
            || W::GetText(Bytes(p), 24, 128) != label)
            continue;
        // The result is the id of the switch the descriptor points to, not of the descriptor. A
        // match whose target is not a Bool is passed over; 0 means none was found.
        const uint16_t target = W::Get16(Bytes(p), 20);
        if (m0.PropType(target) == W::Bool)
            return target;
    }
    return 0;
}

// Splits a word into its bit fields. For example 00a08105 is amplitude 5, polarity 0, delay 1,
// amplifier 1 and length 160.
QJsonObject WordJson(uint32_t w)
{
    QJsonObject o;
    o.insert("hex", QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0')));
    o.insert("amplitude", int(w & 0x7F));
    o.insert("polarity", int((w >> 7) & 1));
    o.insert("delay", int((w >> 8) & 0x1F));
    o.insert("transition", int((w >> 13) & 1));
    o.insert("fastSettle", int((w >> 14) & 1));
    o.insert("amplifier", int((w >> 15) & 1));
    o.insert("length", int(w >> 16));
    return o;
}

} // namespace

uint64_t SimStimulator::Sequence::WordTicks() const
{
    uint64_t t = 0;
    for (uint32_t w : words)
        t += w >> 16;
    return t;
}

// The cycle length can stretch a cycle but not cut its words: words of 100 and 60 ticks last 160
// with cycle length 0 or 120, and 300 with cycle length 300.
uint64_t SimStimulator::Sequence::CycleTicks() const
{
    return std::max<uint64_t>(WordTicks(), CycleLength());
}

bool SimStimulator::Decode(const QByteArray& packet, Sequence* out)
{
    *out = Sequence();
    if (packet.size() < kWordsAt + 4)
        return false;
    const uint8_t* p = Bytes(packet);
    // The stored length counts 16-bit halves and is limited to what the packet holds. A length of
    // 7 gives three whole words, the control word and two to play; the odd half is dropped.
    const int halves = std::min<int>(W::Get16(p, 18), (packet.size() - kWordsAt) / 2);
    const int n = halves / 2;
    if (n < 1)
        return false;
    out->word0 = W::Get32(p, kWordsAt);
    for (int k = 1; k < n; ++k)
        out->words.push_back(W::Get32(p, kWordsAt + 4 * k));
    return true;
}

// Starts over with the channels and switches of this model. Log and cycle count carry on; with a
// null model later changes find no target and are ignored.
void SimStimulator::Load(SimModelPtr model)
{
    std::lock_guard<std::mutex> l(mMutex);
    mSwitches.clear();
    mChannels.clear();
    if (!model)
        return;
    for (const SimProcessorDef& p : model->processors) {
        Switches& s = mSwitches[p.id];
        if (const SimModuleDef* m0 = p.Module(0)) {
            s.enableId = SwitchId(*m0, "Stim Enable");
            s.triggerId = SwitchId(*m0, "Stim Trigger");
            // Stimulation starts out as the model's stored value says, without waiting for a
            // write.
            s.enabled = s.enableId && m0->props[s.enableId].size() > 16 && m0->props[s.enableId][16] != 0;
        }
        for (const SimModuleDef& m : p.modules) {
            for (uint16_t b = 1; b <= m.BlockCount() && b < m.props.size(); ++b) {
                const QByteArray& blk = m.props[b];
                if (blk.size() < 160 || Bytes(blk)[17] != W::WordArray
                    || W::GetText(Bytes(blk), 32, 128) != kStimBlockLabel)
                    continue;
                const uint16_t first = W::Get16(Bytes(blk), 20), count = W::Get16(Bytes(blk), 18);
                for (uint16_t k = 0; k < count; ++k) {
                    Channel c;
                    c.proc = p.id;
                    c.mod = m.id;
                    c.index = k;
                    // A block lists its channels as a run of ids: first 300 and count 3 give ids
                    // 300 to 302 with indexes 0 to 2.
                    c.id = uint16_t(first + k);
                    mChannels[SimModel::Guid(p.id, m.id, c.id)] = c;
                }
            }
        }
    }
}

SimStimulator::Entry SimStimulator::Make(Kind kind, uint64_t tick, const Channel* c) const
{
    Entry e;
    e.kind = kind;
    e.tick = tick;
    if (c) {
        e.proc = c->proc;
        e.mod = c->mod;
        e.channel = c->index;
        e.id = c->id;
    }
    return e;
}

void SimStimulator::Append(std::vector<Entry>& entries)
{
    // Entries arrive channel by channel, so they are put in time order here. The sort must be
    // stable: at the same tick an end has to stay ahead of the cycle that follows it.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tick < b.tick; });
    for (Entry& e : entries) {
        mCycles += e.kind == Cycle ? 1 : 0;
        mLog.Add(std::move(e));
    }
    entries.clear();
}

// Stops a channel at once, in mid-cycle if need be, and drops all it had queued or waiting. Only a
// channel that was playing leaves an entry.
void SimStimulator::EndChannel(Channel& c, uint64_t tick, const QString& reason, std::vector<Entry>* out)
{
    if (c.current) {
        Entry e = Make(End, tick, &c);
        e.text = reason;
        out->push_back(std::move(e));
    }
    c.current.reset();
    c.queue.clear();
    c.waiting.clear();
}

// Catches up on every cycle boundary up to `now`, however late the call. Start 1000, cycle 300 and
// 2 cycles at now 1700 log cycle 0 at 1000, cycle 1 at 1300 and the end at 1600.
void SimStimulator::Step(Channel& c, uint64_t now, std::vector<Entry>* out)
{
    while (c.current) {
        Playing& p = *c.current;
        const uint64_t length = p.seq.CycleTicks();
        const uint64_t next = p.start + uint64_t(p.started) * length;
        if (next > now)
            return;
        if (!p.stopAfterCycle && p.started < p.seq.Cycles()) {
            Entry e = Make(Cycle, next, &c);
            e.value = p.started++;
            out->push_back(std::move(e));
            continue;
        }
        // The sequence is over at `next`: the next one follows without a gap.
        if (!p.stopAfterCycle && !c.queue.empty()) {
            Playing n;
            n.seq = c.queue.front();
            // Starting at the boundary instead of `now` keeps the timing independent of how often
            // Advance is called.
            n.start = next;
            c.queue.pop_front();
            c.current = n;
            continue;
        }
        Entry e = Make(End, next, &c);
        e.text = p.stopAfterCycle ? QStringLiteral("stopped after its current cycle") : QStringLiteral("completed");
        out->push_back(std::move(e));
        c.current.reset();
    }
}

void SimStimulator::AdvanceLocked(uint64_t now)
{
    std::vector<Entry> out;
    for (auto& ch : mChannels)
        if (ch.second.current)
            Step(ch.second, now, &out);
    Append(out);
}

void SimStimulator::Advance(uint64_t now)
{
    std::lock_guard<std::mutex> l(mMutex);
    AdvanceLocked(now);
}

// Does not catch up first, so call Advance with the same tick before it if cycles already due
// should be logged.
void SimStimulator::EndAll(uint64_t tick, const QString& reason)
{
    std::lock_guard<std::mutex> l(mMutex);
    std::vector<Entry> out;
    for (auto& ch : mChannels)
        EndChannel(ch.second, tick, reason, &out);
    Append(out);
}

// Files a sequence and returns the text for the log. Nothing starts here: a sequence joins the
// queue or waits for a trigger. While stimulation is disabled the channel's state stays as it is,
// even for a stop request.
QString SimStimulator::Accept(Channel& c, const Sequence& s, bool enabled)
{
    if (!enabled)
        return QStringLiteral("kept: stimulation is disabled");
    const int mode = s.Mode();
    if (mode == StopAfterCycle) {
        c.queue.clear();
        c.waiting.clear();
        if (!c.current)
            return QStringLiteral("nothing plays");
        c.current->stopAfterCycle = true;
        return QStringLiteral("stops after the current cycle");
    }
    if (mode != Immediate && mode != Queued && mode != ScoreStart)
        return QStringLiteral("plays nothing: unknown mode %1").arg(mode);
    if (s.Cycles() == 0)
        return QStringLiteral("plays nothing: cycle count 0");
    // Without this all cycles would fall on a single tick.
    if (s.CycleTicks() == 0)
        return QStringLiteral("plays nothing: a cycle of no length");
    // Behind a sequence told to stop, a queued one would not be reached, as Step then ends the
    // channel without looking at the queue. It goes to the waiting words instead.
    if (mode == Queued && c.current && !c.current->stopAfterCycle) {
        c.queue.push_back(s);
        return QStringLiteral("queued behind the current sequence");
    }
    if (mode == Queued && !c.waiting.empty()) {
        c.waiting.push_back(s);
        return QStringLiteral("queued behind the waiting words");
    }
    // Replaces whatever was waiting. Queued sequences end up here too when there is nothing to
    // queue behind.
    c.waiting.assign(1, s);
    return QStringLiteral("waits for a trigger");
}

void SimStimulator::OnChange(uint8_t proc, uint8_t mod, uint16_t id, const QByteArray& stored, uint64_t now)
{
    std::lock_guard<std::mutex> l(mMutex);
    const auto sw = mSwitches.find(proc);
    const auto ch = mChannels.find(SimModel::Guid(proc, mod, id));
    const bool isSwitch = sw != mSwitches.end() && mod == 0
        && ((sw->second.enableId && id == sw->second.enableId) || (sw->second.triggerId && id == sw->second.triggerId));
    if (!isSwitch && ch == mChannels.end())
        return;
    // Must come before the change is applied: a sequence that ended before `now` must no longer
    // count as playing when Accept decides where to queue.
    AdvanceLocked(now);
    std::vector<Entry> out;
    if (ch != mChannels.end()) {
        // Refused sequences are logged as well, with the reason in the text.
        Entry e = Make(Request, now, &ch->second);
        if (!Decode(stored, &e.sequence))
            e.text = QStringLiteral("plays nothing: no words");
        else
            e.text = Accept(ch->second, e.sequence, sw != mSwitches.end() && sw->second.enabled);
        out.push_back(std::move(e));
        Append(out);
        return;
    }
    Switches& s = sw->second;
    const bool value = stored.size() > 16 && stored[16] != 0;
    if (id == s.enableId) {
        Entry e = Make(Enable, now, nullptr);
        e.proc = proc;
        e.value = value ? 1 : 0;
        out.push_back(std::move(e));
        s.enabled = value;
        // Disabling ends only the channels of this processor. Enabling again restarts nothing,
        // since their queues and waiting words are gone.
        if (!value)
            for (auto& c : mChannels)
                if (c.second.proc == proc)
                    EndChannel(c.second, now, QStringLiteral("stimulation disabled"), &out);
        Append(out);
        return;
    }
    // Writing 0 to the trigger does nothing and is not logged.
    if (!value)
        return;
    Entry t = Make(Trigger, now, nullptr);
    t.proc = proc;
    std::vector<Entry> ends;
    // A trigger while disabled is still logged, with no channel started and the waiting words
    // kept.
    if (s.enabled) {
        for (auto& c : mChannels) {
            Channel& chan = c.second;
            if (chan.proc != proc || chan.waiting.empty())
                continue;
            if (chan.current) {
                Entry e = Make(End, now, &chan);
                e.text = QStringLiteral("replaced by a trigger");
                ends.push_back(std::move(e));
            }
            Playing p;
            p.seq = chan.waiting.front();
            p.start = now;
            chan.current = p;
            // With A, B and C waiting, A starts now and B and C become the queue. What was queued
            // behind the replaced sequence is lost.
            chan.queue.assign(chan.waiting.begin() + 1, chan.waiting.end());
            chan.waiting.clear();
            ++t.value;
        }
    }
    // The trigger goes in before the ends it caused, and the stable sort keeps them so at their
    // common tick.
    out.push_back(std::move(t));
    for (Entry& e : ends)
        out.push_back(std::move(e));
    Append(out);
    // The new sequences start at `now`, so this logs their first cycle right away, after the
    // trigger and the ends.
    AdvanceLocked(now);
}

QJsonArray SimStimulator::Log(uint64_t fromSeq, int max) const
{
    // Indexed by Kind, so the names must follow the order of that enum.
    static const char* const kinds[] = {"request", "cycle", "end", "trigger", "enable"};
    std::lock_guard<std::mutex> l(mMutex);
    return mLog.Json(fromSeq, max, [](const Entry& e, QJsonObject* o) {
        o->insert("tick", double(e.tick));
        o->insert("kind", QLatin1String(kinds[e.kind]));
        o->insert("proc", e.proc);
        if (e.kind == Request || e.kind == Cycle || e.kind == End) {
            o->insert("mod", e.mod);
            o->insert("channel", e.channel);
            o->insert("id", e.id);
        }
        switch (e.kind) {
        case Request: {
            const Sequence& s = e.sequence;
            o->insert("mode", s.Mode());
            o->insert("cycles", int(s.Cycles()));
            o->insert("cycleLength", int(s.CycleLength()));
            o->insert("cycleTicks", double(s.CycleTicks()));
            QJsonArray words;
            for (uint32_t w : s.words)
                words.append(WordJson(w));
            o->insert("words", words);
            o->insert("result", e.text);
            break;
        }
        case Cycle:
            o->insert("cycle", int(e.value));
            break;
        case End:
            o->insert("reason", e.text);
            break;
        case Trigger:
            o->insert("started", int(e.value));
            break;
        case Enable:
            o->insert("value", int(e.value));
            break;
        }
    });
}

uint64_t SimStimulator::LogCount() const
{
    std::lock_guard<std::mutex> l(mMutex);
    return mLog.Count();
}

// Total over all channels, as far as the last advance got.
uint64_t SimStimulator::CyclesStarted() const
{
    std::lock_guard<std::mutex> l(mMutex);
    return mCycles;
}

// A sequence whose time is up still counts as playing until the next advance ends it.
int SimStimulator::PlayingChannels() const
{
    std::lock_guard<std::mutex> l(mMutex);
    int n = 0;
    for (const auto& c : mChannels)
        n += c.second.current ? 1 : 0;
    return n;
}
