// One stimulation pulse train on one channel: a list of phases (length in µs,
// amplitude in µA) repeated for a train length, quantised to the amplitude
// steps of a front end and to the tick of the stimulation hardware.
//
// A pattern counts its changes, so that holders compare counters instead of
// patterns, and owns the array of 32-bit command words into which it is
// encoded: word 0 is the cycle-count word, the command words follow. The
// array is rebuilt only when the change counter has moved since the last
// successful build. Patterns also have a one-line text form.
//
// Plain C++: text is std::string, lists are std::vector; parsers append their
// error and warning texts to caller-owned lists. A pattern has no lock and is
// used by one thread at a time.
#pragma once

#include "StimTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class PatternHelper;

class StimPattern
{
public:
    // One segment of the waveform.
    struct phase
    {
        float len = 0.0f;  // µs
        float amp = 0.0f;  // µA, signed
        bool operator==(const phase& o) const { return len == o.len && amp == o.amp; }
        bool operator!=(const phase& o) const { return !(*this == o); }
    };

    // Argument of MaxAmplitude.
    enum Sign {
        MostPositive = 0,
        MostNegative = 1,
        LargestMagnitude = 2,
    };

    // Rounding allowances of the encoder: a phase that falls short of a whole
    // number of ticks by at most IgnoreFrac of a tick is rounded up, and a
    // sub-tick remainder of at most IgnoreUsec is dropped.
    static constexpr float IgnoreFrac = 0.015f;
    static constexpr float IgnoreUsec = 0.5f;

    // The start of the error FromString gives for phases it cannot encode.
    static const char* const UnencodableText;

    // Words in the array, word 0 included.
    static constexpr int ArraySize = 1024;
    // Words that one word-array request can carry, word 0 included: a
    // maximum command count above this is lowered to it, so that MaxCmds()
    // is at most MaxRequestWords - 1.
    static constexpr int MaxRequestWords = 248;

    // Throws std::exception when maxCmds (the words the channel accepts,
    // word 0 included) is below 1.
    StimPattern(int maxCmds, float tickUsec, float timeB, float timeC, float ampStep,
                float ampMax);
    virtual ~StimPattern();

    StimPattern(const StimPattern&) = default;
    StimPattern& operator=(const StimPattern&) = default;

    // Text form: the phases, the train duration and what a kind adds, one
    // line. FromString reads a complete line, kind label first.
    virtual bool FromString(std::string text, float ampStep, std::vector<std::string>& errors,
                            std::vector<std::string>& warnings);
    virtual std::string ToString() const;
    // Sets the period in ms; returns the resulting period.
    virtual float SetPeriod(float ms) = 0;
    virtual void Defaults() = 0;
    virtual bool PhaseCountFixed() const = 0;
    virtual bool AutoAdjustEnabled() const = 0;
    // Repair hook of the guarded phase edits and of Update: true when the
    // proposed list (possibly repaired in place) may replace the current one.
    virtual bool AdjustPhases(const std::vector<phase>& current, std::vector<phase>& proposed,
                              int maxWords) = 0;
    // 4 for a plain pattern; -1 for a null helper.
    virtual int TypeID(PatternHelper* helper) const;
    // A copy of the same kind, owned by the caller, so that a player can
    // keep playing what it was given while its holder edits or deletes the
    // original; null for a kind that cannot be copied.
    virtual StimPattern* Clone() const;

    std::string Label() const { return mLabel; }
    void SetLabel(std::string label);

    // Phase editing (µs, µA).
    int AppendPhase(float len, float amp);
    int InsertPhase(int i, float len, float amp);
    int RemovePhase(int i);
    void ClearPhases();
    void SetPhases(const std::vector<phase>& phases);
    bool SetPhaseLen(int i, float len);
    bool SetPhaseAmp(int i, float amp);
    bool SetPhase(int i, phase p);
    // Two phases in one guarded edit: both change, or neither does.
    bool SetPhasePair(int i, phase p, int j, phase q);
    void SetAmpsToZero();
    std::vector<phase> Phases() const { return mPhases; }
    int PhaseCount() const { return static_cast<int>(mPhases.size()); }
    const phase* Phase(int i) const;
    float PhaseLen(int i) const;
    float PhaseAmp(int i) const;

    // Train, period and cycles.
    float Period() const;      // ms
    float PeriodUsec() const;  // µs
    float Frequency() const;   // Hz; 0 without a period
    float PhaseStart(int n) const;
    float PeriodTrimmed(int k) const;
    float TrainLength() const;  // ms
    void SetTrainLength(float ms);
    void SetCycleCount(int n);
    float SetFrequency(float hz);
    int CycleCount() const;
    bool IsContinuous() const { return CycleCount() == Stim::Continuous; }
    float TrainPeriodMismatch(Stim::ReturnSign s) const;
    float TrainPeriodMismatchPct() const;

    // Amplitudes.
    float AmpStepSize() const { return mAmpStep; }
    float AmpMax() const { return mAmpMax; }
    float ExhaustResistance() const { return mExhaustRes; }
    // A step that is not finite and above 0 is refused: nothing changes.
    void SetAmpStepSize(float step, bool requantise);
    void SetAmpMax(float max);
    // The words hold the fast-settle flags of this resistance: a change
    // rebuilds them at the next Update, without a counted change.
    void SetExhaustResistance(float ohms);
    // Whether the resistance lets the exhaust phase switch fast settle on.
    bool FastSettleOn() const;
    float MaxAmp() const;
    float MinAmp() const;
    float MaxAbsAmp() const;
    float MaxAmplitude(Sign s) const;
    float FirstActiveTime() const;
    int FirstActivePhase() const;
    int LastActivePhase() const;

    // Change tracking.
    unsigned int ChangeCount() const { return mChangeCount; }
    void Touch() { ++mChangeCount; }
    unsigned int UpdateCount() const { return mUpdateCount; }

    // Same phases, cycles and train length.
    bool Equals(const StimPattern* other) const;
    // Same phases only.
    bool operator==(const StimPattern& other) const;

    // Command words.
    bool PhasesValid(const std::vector<phase>& phases, int maxWords) const;
    // Valid, and the encoder writes the list with every change of output
    // within a µs of where the phases put it: the list plays as drawn.
    // Validation alone lets through a silent phase too short for the tick
    // it starts in, a change later in a tick than the largest delay, and
    // changes that a dropped remainder and a whole-µs delay move by more.
    // Fast settle switches only where a word starts: it plays as drawn when
    // the exhaust phase starts and ends within a µs of a tick, and no word
    // with fast settle carries current.
    bool PhasesPlayable(const std::vector<phase>& phases, int maxWords) const;
    int WriteStimCmds(uint32_t* out, int maxWords) const;
    // The net charge of command words (word 0 not among them) in steps × µs
    // as the stimulator puts them out, and in magnitude the charge of every
    // current whatever its sign.
    static double WordCharge(const uint32_t* words, int n, double tickUsec, double* magnitude);
    bool WriteOpxCmd(uint32_t* word) const;
    int WriteDebugCmds(uint32_t* out) const;
    int UpdateWordArray();
    bool Update();
    // Brings the words up to date and copies WordCount() words, word 0 first,
    // into out, which must hold MaxRequestWords words; the second argument is
    // not used. -1 for a null buffer or a pattern that cannot be encoded.
    int WordArray(uint32_t* out, unsigned int unused = 0);
    int WordCount() const { return mWordCount; }
    int MaxCmds() const { return mMaxCmds - 1; }
    bool ArrayIsCurrent() const { return mChangeCount == mBuiltCount; }
    void SetCmdOverride(bool on, uint16_t value);
    bool CmdOverride() const { return mCmdOverride; }
    uint16_t CmdOverrideValue() const { return mCmdOverrideValue; }
    float NearestAmplitude(float amp) const;

    // Text helpers. Number fields are read as leniently as ever (the
    // leading numeric text, 0 when there is none), but a field with text
    // after its number, or without one, adds a warning naming the field and
    // the line (the field itself where no line is given); a number that is
    // not finite is an error.
    std::vector<phase> PhasesFromStr(std::string field, float ampStep,
                                     std::vector<std::string>& errors,
                                     std::vector<std::string>& warnings) const;
    static float DurationFromStr(std::string field, std::vector<std::string>& errors);
    static float DurationFromStr(std::string field, std::vector<std::string>& errors,
                                 std::vector<std::string>& warnings, const std::string& line);
    static std::vector<std::string>& Split(const std::string& text, char delim,
                                           std::vector<std::string>& out, bool keepEmpty);
    static std::vector<std::string> Split(const std::string& text, char delim, bool keepEmpty);
    static void trim(std::string& text);

protected:
    // Amplitude in steps as a float; 0 without a usable step.
    float Steps(float amp) const;
    float TickUsec() const { return mTickUsec; }
    float ClampAmp(float amp) const;
    void CountChange() { ++mChangeCount; }
    void ClearChangeCount() { mChangeCount = 0; }
    float TrainLengthUsec() const { return mTrainLen; }
    // Sets the train length in µs, counting a change when it differs.
    void StoreTrainLength(float usec);
    // Sets the train length in µs without counting a change.
    void AssignTrainLength(float usec) { mTrainLen = usec; }
    // Lengths that the encoder can count without overflow, finite amplitudes.
    bool PhasesInRange(const std::vector<phase>& phases) const;
    // The encoder over any list.
    int Encode(const std::vector<phase>& phases, uint32_t* out, int maxWords) const;
    // The words' fast settle against the exhaust phase of the list.
    bool FastSettlePlaysAsDrawn(const std::vector<phase>& phases, const uint32_t* words, int n) const;
    // The guarded edit: the kind's repair hook decides whether the proposed
    // list (possibly repaired) replaces the phases; one change is counted.
    bool ProposePhases(std::vector<phase> proposed);

    // "%f" and "%d" as the C locale writes them, whatever the process locale.
    static std::string FormatF(double value);
    // How a number field read: its leading numeric text as the C locale
    // reads it, 0 when there is none. White space around the number is no
    // text after it.
    enum class NumberText {
        Clean,
        TextAfter,
        NoNumber,
    };
    static NumberText ReadFloat(const std::string& text, float& value);
    static NumberText ReadInt(const std::string& text, long& value);
    // The warning for a field that did not read cleanly: what names the
    // field, shown the value it was read as, where the line it stands in.
    static void NoteNumberText(NumberText how, const std::string& what, const std::string& text,
                               const std::string& shown, const std::string& where,
                               std::vector<std::string>& warnings);
    // The phases field of a line, its warnings naming the line.
    std::vector<phase> PhasesFromStr(const std::string& field, float ampStep, const std::string& line,
                                     std::vector<std::string>& errors,
                                     std::vector<std::string>& warnings) const;

    std::vector<phase> mPhases;
    // Two further time values (µs) given by the engine (a tick and a 32nd
    // of one); kept for the kinds, read by none so far.
    float mTimeB;
    float mTimeC;

private:
    float mTickUsec;
    float mAmpStep;
    float mAmpMax;
    float mExhaustRes = 0.0f;
    float mTrainLen = 0.0f;  // µs; FLT_MAX and above: endless
    std::string mLabel;
    std::vector<uint32_t> mWords;
    int mMaxCmds;
    int mWordCount = 0;
    unsigned int mChangeCount = 0;
    unsigned int mUpdateCount = 0;
    unsigned int mBuiltCount = 0xFFFFFFFFu;
    bool mCmdOverride = false;
    uint16_t mCmdOverrideValue = 0;
};
