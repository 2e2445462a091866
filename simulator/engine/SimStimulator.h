// What the simulated processor does with stimulation requests. The
// protocol gives the command words but not the instrument's rules for
// playing them, so these are the simulator's own (simulator/README.md,
// "Stimulation", lists the same):
//
//  - Every accepted request to a word array of a module's "Stim Control
//    Descriptor Block" is decoded: word 0 holds the cycle count (bits
//    0-11), the cycle length in ticks (bits 12-27) and the play mode (bits
//    28-31); command words follow, each lasting bits 16-31 ticks.
//  - A cycle lasts the larger of its command words' total length and the
//    cycle length; a sequence plays cycle-count cycles back to back. A
//    cycle count of 0, a cycle of no length and an unknown mode play
//    nothing.
//  - Mode 0 and 3 words wait on their channel (replacing words that still
//    wait) until a "Stim Trigger" of 1 starts every waiting channel of the
//    processor at that tick, in place of what it played.
//  - Mode 2 words queue behind the channel's current sequence and start
//    without a gap when it ends; on a channel that plays nothing they wait
//    behind its waiting words, or for the trigger themselves.
//  - A mode 1 word ends the channel after its current cycle and drops what
//    was queued or waiting.
//  - "Stim Enable" 0 ends every channel of the processor at once. Words
//    that arrive while it is 0 are stored in the property but never play.
//  - A power cycle, a new model or a clock discontinuity ends every channel.
//
// Time is the processor clock in ticks. Cycles are produced lazily: every
// call with a clock reading (a request, the data engine's progress, a read
// of the log) first plays everything due up to that tick, so the log is
// exact whichever thread gets there first. Thread-safe.
#pragma once

#include "SimLog.h"
#include "SimModel.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

class SimStimulator
{
public:
    enum PlayMode { Immediate = 0, StopAfterCycle = 1, Queued = 2, ScoreStart = 3 };

    // Word 0 and the command words of one word-array value.
    struct Sequence
    {
        uint32_t word0 = 0;
        std::vector<uint32_t> words;

        int Mode() const { return int(word0 >> 28); }
        uint32_t Cycles() const { return word0 & 0xFFF; }
        uint32_t CycleLength() const { return (word0 >> 12) & 0xFFFF; }
        uint64_t WordTicks() const;
        uint64_t CycleTicks() const;
    };

    // The words of a stored word-array packet, never read beyond its
    // current length or the packet; false when it holds no 32-bit word.
    static bool Decode(const QByteArray& packet, Sequence* out);

    // A new model or a power cycle: every channel idle, "Stim Enable" as
    // the model has it.
    void Load(SimModelPtr model);
    // A clock discontinuity: every channel ends at `tick` of the new time.
    void EndAll(uint64_t tick, const QString& reason);

    // An accepted change request; `stored` is the property's packet after it.
    void OnChange(uint8_t proc, uint8_t mod, uint16_t id, const QByteArray& stored, uint64_t now);
    // Plays what is due up to `now`.
    void Advance(uint64_t now);

    // Log entries from sequence number `fromSeq`, at most `max` (-1: all).
    QJsonArray Log(uint64_t fromSeq, int max) const;
    uint64_t LogCount() const;
    uint64_t CyclesStarted() const;
    int PlayingChannels() const;

private:
    enum Kind { Request, Cycle, End, Trigger, Enable };

    struct Entry
    {
        uint64_t seq = 0;
        uint64_t tick = 0;
        Kind kind = Request;
        uint8_t proc = 0, mod = 0;
        uint16_t channel = 0, id = 0;
        uint32_t value = 0;           // cycle index, started channels, enable value
        Sequence sequence;            // requests
        QString text;                 // requests: what became of it; ends: why
    };

    struct Playing
    {
        Sequence seq;
        uint64_t start = 0;
        uint32_t started = 0;         // cycles started so far
        bool stopAfterCycle = false;
    };

    struct Channel
    {
        uint8_t proc = 0, mod = 0;
        uint16_t index = 0, id = 0;
        std::optional<Playing> current;
        std::deque<Sequence> queue;   // behind the current sequence
        std::deque<Sequence> waiting; // until the next trigger
        bool Idle() const { return !current && queue.empty() && waiting.empty(); }
    };

    struct Switches
    {
        uint16_t enableId = 0, triggerId = 0;   // module 0; 0: none
        bool enabled = false;
    };

    void AdvanceLocked(uint64_t now);
    void Step(Channel& c, uint64_t now, std::vector<Entry>* out);
    void EndChannel(Channel& c, uint64_t tick, const QString& reason, std::vector<Entry>* out);
    QString Accept(Channel& c, const Sequence& s, bool enabled);
    Entry Make(Kind kind, uint64_t tick, const Channel* c) const;
    void Append(std::vector<Entry>& entries);

    mutable std::mutex mMutex;
    std::map<uint8_t, Switches> mSwitches;     // by processor
    std::map<uint32_t, Channel> mChannels;     // by word-array property GUID
    SimLog<Entry> mLog;
    uint64_t mCycles = 0;
};
