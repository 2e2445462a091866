#include "StimPattern.h"

#include "PatternHelper.h"
#include "StimAtom.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <locale.h>

namespace {

// Lengths beyond this many ticks are refused: the encoder could not count
// them, and no train needs a phase of more than 19 hours.
constexpr double MaxPhaseTicks = 2147483648.0;  // 2^31

// Amplitude in whole steps, truncated toward zero. The magnitude is limited
// far above what a word holds (127), so the cast is always defined.
int TruncSteps(float g)
{
    return static_cast<int>(std::clamp(g, -1.0e6f, 1.0e6f));
}

// Float noise of a carried remainder: a change 17 µs into a tick comes out
// as 16.999998 µs.
constexpr float DelayNoiseUsec = 0.001f;

// The sub-tick delay placed in a word: the remainder's whole µs.
unsigned int DelayOf(float c)
{
    return std::min(static_cast<unsigned int>(c + DelayNoiseUsec), StimAtom::MaxDelay);
}

// A change of output the stimulator makes: at a time into the cycle, to a
// current in steps (signed, as a word holds it).
struct Change
{
    double at;
    int steps;
};

// How far a played change may lie from the drawn one: the words place a
// change inside a tick in whole µs.
constexpr double PlayedChangeUsec = 1.0;

// Where a word switches the front end's fast settle: the words with the
// fast-settle bit, joined where they meet. Each holds no current, or it is
// reported through `current`.
struct Settle
{
    double on;
    double off;
};

std::vector<Settle> FastSettleSpans(const uint32_t* words, int n, double tick, bool& current)
{
    std::vector<Settle> spans;
    current = false;
    double t = 0.0;
    for (int k = 0; k < n; ++k) {
        const uint32_t w = words[k];
        const double end = t + static_cast<double>(w >> 16) * tick;
        if ((w & 0x4000u) != 0 && end > t) {
            current = current || (w & 0x7Fu) != 0;
            if (!spans.empty() && std::fabs(spans.back().off - t) < 1e-6)
                spans.back().off = end;
            else
                spans.push_back({t, end});
        }
        t = end;
    }
    return spans;
}

// The steps a word holds of an amplitude in whole steps.
int WordSteps(int steps)
{
    const int most = static_cast<int>(StimAtom::MaxAmplitude);
    return std::clamp(steps, -most, most);
}

// Records the output from t on, when it differs from the last recorded.
void AddChange(std::vector<Change>& changes, double t, int steps, bool lasts)
{
    if (!lasts)
        return;
    const int before = changes.empty() ? 0 : changes.back().steps;
    if (steps != before)
        changes.push_back({t, steps});
}

// The changes of output of command words: a word lasts its ticks, and in
// its first tick the output changes once, after its delay: off to on with
// the transition bit, on to off without it.
std::vector<Change> WordChanges(const uint32_t* words, int n, double tick)
{
    std::vector<Change> changes;
    changes.reserve(static_cast<size_t>(n) + 1);
    double t = 0.0;
    for (int k = 0; k < n; ++k) {
        const uint32_t w = words[k];
        const int magnitude = static_cast<int>(w & 0x7Fu);
        const int steps = (w & 0x80u) ? magnitude : -magnitude;
        const double delay = static_cast<double>((w >> 8) & 0x1Fu);
        const bool offToOn = (w & 0x2000u) != 0;
        const double end = t + static_cast<double>(w >> 16) * tick;
        const double change = std::min(t + delay, end);
        AddChange(changes, t, offToOn ? 0 : steps, change > t);
        AddChange(changes, change, offToOn ? steps : 0, end > change);
        t = end;
    }
    return changes;
}

// Process locale aside: the text form must read and write '.' decimals even
// after the application has switched to the user's locale.
locale_t CLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Whether only white space follows the number (the text may hold NULs, so
// its end is its size, not its first NUL).
bool OnlySpaceAfter(const std::string& text, const char* end)
{
    const char* const last = text.data() + text.size();
    return std::all_of(end, last, [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; });
}

const char* const EndlessText[] = {"inf", "INF"};

} // namespace

const char* const StimPattern::UnencodableText = "Phases cannot be encoded for this channel: [";

StimPattern::StimPattern(int maxCmds, float tickUsec, float timeB, float timeC, float ampStep,
                         float ampMax)
    : mTimeB(timeB), mTimeC(timeC), mTickUsec(tickUsec), mAmpStep(ampStep), mAmpMax(ampMax),
      mMaxCmds(std::min(maxCmds, MaxRequestWords))
{
    if (maxCmds < 1)
        throw std::exception();
}

StimPattern::~StimPattern() = default;

int StimPattern::TypeID(PatternHelper* helper) const
{
    return helper ? 4 : -1;
}

StimPattern* StimPattern::Clone() const
{
    return nullptr;
}

void StimPattern::SetLabel(std::string label)
{
    if (label == mLabel)
        return;
    mLabel = std::move(label);
    CountChange();
}

// ---------------------------------------------------------------------------
// Phase editing

int StimPattern::AppendPhase(float len, float amp)
{
    mPhases.push_back({len, amp});
    CountChange();
    return PhaseCount();
}

int StimPattern::InsertPhase(int i, float len, float amp)
{
    i = std::max(i, 0);
    if (i < PhaseCount())
        mPhases.insert(mPhases.begin() + i, phase{len, amp});
    CountChange();
    return PhaseCount();
}

int StimPattern::RemovePhase(int i)
{
    i = std::max(i, 0);
    if (i < PhaseCount()) {
        mPhases.erase(mPhases.begin() + i);
        CountChange();
    }
    return PhaseCount();
}

void StimPattern::ClearPhases()
{
    if (mPhases.empty())
        return;
    mPhases.clear();
    CountChange();
}

void StimPattern::SetPhases(const std::vector<phase>& phases)
{
    if (!PhasesValid(phases, MaxCmds()) || phases == mPhases)
        return;
    mPhases = phases;
    for (phase& p : mPhases)
        p.amp = ClampAmp(p.amp);
    CountChange();
}

bool StimPattern::SetPhaseLen(int i, float len)
{
    if (i < 0 || i >= PhaseCount() || len < 0.0f)
        return false;
    std::vector<phase> copy = mPhases;
    copy[i].len = len;
    return ProposePhases(std::move(copy));
}

bool StimPattern::SetPhaseAmp(int i, float amp)
{
    // Clamping would turn an infinite amplitude into the largest current.
    if (i < 0 || i >= PhaseCount() || !std::isfinite(amp))
        return false;
    std::vector<phase> copy = mPhases;
    copy[i].amp = ClampAmp(amp);
    return ProposePhases(std::move(copy));
}

bool StimPattern::SetPhase(int i, phase p)
{
    return SetPhasePair(i, p, i, p);
}

bool StimPattern::SetPhasePair(int i, phase p, int j, phase q)
{
    if (i < 0 || i >= PhaseCount() || j < 0 || j >= PhaseCount() || !std::isfinite(p.amp)
        || !std::isfinite(q.amp))
        return false;
    std::vector<phase> copy = mPhases;
    p.amp = ClampAmp(p.amp);
    q.amp = ClampAmp(q.amp);
    copy[i] = p;
    copy[j] = q;
    return ProposePhases(std::move(copy));
}

bool StimPattern::ProposePhases(std::vector<phase> proposed)
{
    if (!AdjustPhases(mPhases, proposed, MaxCmds()))
        return false;
    mPhases = std::move(proposed);
    CountChange();
    return true;
}

void StimPattern::SetAmpsToZero()
{
    for (phase& p : mPhases)
        p.amp = 0.0f;
}

const StimPattern::phase* StimPattern::Phase(int i) const
{
    if (i < 0 || i >= PhaseCount())
        return nullptr;
    return &mPhases[i];
}

float StimPattern::PhaseLen(int i) const
{
    const phase* p = Phase(i);
    return p ? p->len : 0.0f;
}

float StimPattern::PhaseAmp(int i) const
{
    const phase* p = Phase(i);
    return p ? p->amp : 0.0f;
}

// ---------------------------------------------------------------------------
// Train, period and cycles

float StimPattern::PeriodUsec() const
{
    float sum = 0.0f;
    for (const phase& p : mPhases)
        sum += p.len;
    return sum;
}

float StimPattern::Period() const
{
    return PeriodUsec() / 1000.0f;
}

float StimPattern::Frequency() const
{
    const float p = Period();
    return p != 0.0f ? 1000.0f / p : 0.0f;
}

float StimPattern::PhaseStart(int n) const
{
    float sum = 0.0f;
    for (int i = 0; i < n && i < PhaseCount(); ++i)
        sum += mPhases[i].len;
    return sum;
}

float StimPattern::PeriodTrimmed(int k) const
{
    const int n = PhaseCount();
    if (n == 0)
        return 0.0f;
    const int limit = (k < 0 || k > n) ? n : k;
    float trimmed = 0.0f;
    int start = 0;
    while (start < limit && start < n && mPhases[start].amp == 0.0f)
        trimmed += mPhases[start++].len;
    int end = n - 1;
    for (int count = 0; count < limit && end >= start && mPhases[end].amp == 0.0f; ++count)
        trimmed += mPhases[end--].len;
    return Period() - trimmed / 1000.0f;
}

float StimPattern::TrainLength() const
{
    return mTrainLen / 1000.0f;
}

void StimPattern::StoreTrainLength(float usec)
{
    if (usec == mTrainLen)
        return;
    mTrainLen = usec;
    CountChange();
}

void StimPattern::SetTrainLength(float ms)
{
    if (std::isnan(ms))
        return;
    StoreTrainLength(std::max(ms * 1000.0f, PeriodUsec()));
}

void StimPattern::SetCycleCount(int n)
{
    StoreTrainLength(static_cast<float>(std::max(n, 1)) * PeriodUsec());
}

float StimPattern::SetFrequency(float hz)
{
    if (!(hz > 0.0f) || std::isinf(hz))
        return Frequency();
    const float p = SetPeriod(1000.0f / hz);
    return p != 0.0f ? 1000.0f / p : 0.0f;
}

int StimPattern::CycleCount() const
{
    if (mTrainLen >= FLT_MAX)
        return Stim::Continuous;
    const float period = PeriodUsec();
    if (period == 0.0f)
        return Stim::Continuous;
    // Within 0.01 below a whole number counts as that number (a train set to
    // 3 periods may divide to 2.9999998); otherwise whole periods only.
    const float cycles = std::floor(mTrainLen / period + 0.01f);
    if (!(cycles < 2147483648.0f))  // also NaN
        return Stim::Continuous;
    if (cycles < 1.0f)
        return 1;
    return static_cast<int>(cycles);
}

float StimPattern::TrainPeriodMismatch(Stim::ReturnSign s) const
{
    if (mTrainLen >= FLT_MAX)
        return 0.0f;
    const float p = Period();
    if (p == 0.0f)
        return 0.0f;
    const float r = TrainLength() / p;
    const float k = std::trunc(r + 0.01f);
    const float mismatch = (r - k) * p;
    return s == Stim::Magnitude ? std::fabs(mismatch) : mismatch;
}

float StimPattern::TrainPeriodMismatchPct() const
{
    if (mTrainLen >= FLT_MAX)
        return 0.0f;
    const float train = TrainLength();
    if (train == 0.0f)
        return 0.0f;
    return TrainPeriodMismatch(Stim::Magnitude) / train;
}

// ---------------------------------------------------------------------------
// Amplitudes

float StimPattern::ClampAmp(float amp) const
{
    if (amp > mAmpMax)
        return mAmpMax;
    if (amp < -mAmpMax)
        return -mAmpMax;
    return amp;
}

float StimPattern::Steps(float amp) const
{
    if (mAmpStep == 0.0f || !std::isfinite(mAmpStep))
        return 0.0f;
    return amp / mAmpStep;
}

void StimPattern::SetAmpStepSize(float step, bool requantise)
{
    // A step that is not finite and above 0 is no step: amplitudes counted
    // in it would all clamp to the maximum or vanish. Nothing changes.
    if (!(step > 0.0f) || !std::isfinite(step))
        return;
    // Without a usable old step there is nothing to count steps in, so the
    // amplitudes stay as they are.
    if (requantise && mAmpStep != 0.0f && std::isfinite(mAmpStep)) {
        for (phase& p : mPhases) {
            const float q = p.amp / mAmpStep;
            const float n = std::trunc(q < 0.0f ? q - 0.5f : q + 0.5f);
            p.amp = ClampAmp(n * step);
        }
    }
    mAmpStep = step;
}

void StimPattern::SetExhaustResistance(float ohms)
{
    if (ohms == mExhaustRes)
        return;
    mExhaustRes = ohms;
    // The words built carry the fast settle of the old resistance.
    if (mBuiltCount == mChangeCount)
        mBuiltCount = mChangeCount - 1;
}

void StimPattern::SetAmpMax(float max)
{
    if (std::isnan(max))
        return;
    mAmpMax = std::fabs(max);
    for (phase& p : mPhases)
        p.amp = ClampAmp(p.amp);
}

float StimPattern::MaxAmp() const
{
    float m = -FLT_MAX;
    for (const phase& p : mPhases)
        m = std::max(m, p.amp);
    return m;
}

float StimPattern::MinAmp() const
{
    float m = FLT_MAX;
    for (const phase& p : mPhases)
        m = std::min(m, p.amp);
    return m;
}

float StimPattern::MaxAbsAmp() const
{
    float m = 0.0f;
    for (const phase& p : mPhases)
        if (std::fabs(p.amp) > std::fabs(m))
            m = p.amp;
    return m;
}

float StimPattern::MaxAmplitude(Sign s) const
{
    if (s == MostNegative)
        return MinAmp();
    if (s == LargestMagnitude) {
        float m = 0.0f;
        for (const phase& p : mPhases)
            if (std::fabs(p.amp) >= std::fabs(m))
                m = p.amp;
        return m;
    }
    return MaxAmp();
}

float StimPattern::FirstActiveTime() const
{
    const int first = FirstActivePhase();
    return first < 0 ? 0.0f : PhaseStart(first);
}

int StimPattern::FirstActivePhase() const
{
    for (int i = 0; i < PhaseCount(); ++i)
        if (mPhases[i].amp != 0.0f)
            return i;
    return -1;
}

int StimPattern::LastActivePhase() const
{
    for (int i = PhaseCount() - 1; i >= 0; --i)
        if (mPhases[i].amp != 0.0f)
            return i;
    return -1;
}

// ---------------------------------------------------------------------------
// Comparison

bool StimPattern::Equals(const StimPattern* other) const
{
    return other && mPhases == other->mPhases && CycleCount() == other->CycleCount()
           && TrainLength() == other->TrainLength();
}

bool StimPattern::operator==(const StimPattern& other) const
{
    return mPhases == other.mPhases;
}

// ---------------------------------------------------------------------------
// Command words

bool StimPattern::PhasesInRange(const std::vector<phase>& phases) const
{
    if (!(mTickUsec > 0.0f) || !std::isfinite(mTickUsec))
        return false;
    const double maxLen = MaxPhaseTicks * mTickUsec;
    for (const phase& p : phases)
        if (!std::isfinite(p.amp) || !(p.len >= 0.0f) || p.len > maxLen)
            return false;
    return true;
}

bool StimPattern::PhasesValid(const std::vector<phase>& phases, int maxWords) const
{
    if (maxWords < 0)
        return false;
    if (phases.empty())
        return true;
    if (!PhasesInRange(phases))
        return false;

    const float T = mTickUsec;
    const int n = static_cast<int>(phases.size());
    float c = 0.0f;    // sub-tick remainder carried into the next phase, µs
    int b = 0;         // steps of the phase before
    bool d = false;    // an active remainder is pending
    long long w = 0;   // words
    for (int i = 0; i < n; ++i) {
        const float L = phases[i].len;
        const float A = phases[i].amp;
        const float g = Steps(A);
        const bool active = g != 0.0f;
        // Only one transition fits inside a tick.
        if (c > 0.0f && active && (b != 0 || d || c + L - T < -IgnoreUsec))
            return false;
        float e = L;
        if (c > 0.0f && c + L >= T) {
            ++w;  // the word of the shared tick
            e = L - (T - c);
            if (e < IgnoreUsec)
                e = 0.0f;
            d = e > 0.0f && A != 0.0f;
            c = 0.0f;
        }
        if (e > 0.0f)
            b = TruncSteps(g);
        const float x = (e + c) / T;
        const float m = std::floor(x + IgnoreFrac);
        const float r = (x - m) * T;
        c = r > IgnoreUsec ? r : 0.0f;
        if (!(d && m == 0.0f))
            d = c > 0.0f && A != 0.0f;
        if (m >= 1.0f)
            w += static_cast<long long>(std::ceil(m / static_cast<float>(StimAtom::MaxLength)));
        if (c > 0.0f && i == n - 1)
            ++w;  // the final sub-tick word
        if (w > maxWords)
            return false;
    }
    return w <= maxWords;
}

double StimPattern::WordCharge(const uint32_t* words, int n, double tickUsec, double* magnitude)
{
    const std::vector<Change> changes = WordChanges(words, n, tickUsec);
    double end = 0.0;
    for (int k = 0; k < n; ++k)
        end += static_cast<double>(words[k] >> 16) * tickUsec;
    double net = 0.0;
    double all = 0.0;
    for (size_t i = 0; i < changes.size(); ++i) {
        const double until = i + 1 < changes.size() ? changes[i + 1].at : end;
        const double q = changes[i].steps * (until - changes[i].at);
        net += q;
        all += std::fabs(q);
    }
    if (magnitude)
        *magnitude = all;
    return net;
}

int StimPattern::WriteStimCmds(uint32_t* out, int maxWords) const
{
    return Encode(mPhases, out, maxWords);
}

bool StimPattern::PhasesPlayable(const std::vector<phase>& phases, int maxWords) const
{
    // The words of a channel fit the array: no allocation per check.
    uint32_t words[ArraySize];
    std::vector<uint32_t> more;
    uint32_t* out = words;
    if (maxWords > ArraySize) {
        more.resize(static_cast<size_t>(maxWords));
        out = more.data();
    }
    const int n = Encode(phases, out, maxWords);
    if (n < 0)
        return false;
    // The changes of output the words make against those the phases draw:
    // the same currents in the same order, each change within a µs.
    std::vector<Change> drawn;
    drawn.reserve(phases.size());
    double t = 0.0;
    for (const phase& p : phases) {
        AddChange(drawn, t, WordSteps(TruncSteps(Steps(p.amp))), p.len > 0.0f);
        t += double(p.len);
    }
    const std::vector<Change> played = WordChanges(out, n, double(mTickUsec));
    if (played.size() != drawn.size())
        return false;
    for (size_t i = 0; i < played.size(); ++i)
        if (played[i].steps != drawn[i].steps || std::fabs(played[i].at - drawn[i].at) >= PlayedChangeUsec)
            return false;
    return FastSettlePlaysAsDrawn(phases, out, n);
}

bool StimPattern::FastSettleOn() const
{
    return mExhaustRes > 0.0f && mExhaustRes < 1.0e9f;
}

bool StimPattern::FastSettlePlaysAsDrawn(const std::vector<phase>& phases, const uint32_t* words, int n) const
{
    bool current = false;
    const std::vector<Settle> played = FastSettleSpans(words, n, double(mTickUsec), current);
    if (current)
        return false;
    // The exhaust phase as drawn; words that keep only their lengths (an
    // all-silent pattern, an override) switch nothing.
    bool silent = true;
    for (const phase& p : phases)
        silent = silent && p.amp == 0.0f;
    const int x = static_cast<int>(phases.size()) - 2;
    if (!FastSettleOn() || x < 0 || !(phases[size_t(x)].len > 0.0f) || silent || mCmdOverride)
        return played.empty();
    double start = 0.0;
    for (int i = 0; i < x; ++i)
        start += double(phases[size_t(i)].len);
    const double end = start + double(phases[size_t(x)].len);
    // Its width as a form shows widths, in whole µs: a text holds whole µs,
    // so a saved exhaust reads back as the same width.
    const auto whole = [](double us) { return std::floor(us + 0.5); };
    return played.size() == 1 && std::fabs(played[0].on - start) < PlayedChangeUsec
           && std::fabs(played[0].off - end) < PlayedChangeUsec
           && whole(played[0].off - played[0].on) == whole(double(phases[size_t(x)].len));
}

int StimPattern::Encode(const std::vector<phase>& phases, uint32_t* out, int maxWords) const
{
    if (!out || !PhasesValid(phases, maxWords))
        return -1;
    const int n = static_cast<int>(phases.size());
    bool silent = true;
    for (const phase& p : phases)
        silent = silent && p.amp == 0.0f;
    if (n == 0)
        return 0;

    const float T = mTickUsec;
    const bool exhaustOn = FastSettleOn();
    int k = 0;
    auto put = [&](const StimAtom& atom) {
        if (k >= maxWords)
            return false;
        uint32_t word = 0;
        atom.WriteCmd(&word);
        // An override (pause items) or an all-silent pattern keeps only the
        // lengths: nothing else of the word may reach the stimulator.
        if (mCmdOverride)
            word = (word & 0xFFFF0000u) | mCmdOverrideValue;
        else if (silent)
            word &= 0xFFFF0000u;
        out[k++] = word;
        return true;
    };

    float c = 0.0f;
    int b = 0;
    bool d = false;
    for (int i = 0; i < n; ++i) {
        const float L = phases[i].len;
        const float A = phases[i].amp;
        const float g = Steps(A);
        const bool active = g != 0.0f;
        const int steps = TruncSteps(g);
        const bool exhaust = exhaustOn && i == n - 2;
        float e = L;
        // A silent phase of no length (an exhaust phase left at 0) writes
        // nothing: the remainder goes on to the next phase.
        const bool passedOver = c > 0.0f && !active && L == 0.0f;
        if (c > 0.0f && !passedOver) {
            // The remainder of the previous phase and the start of this one
            // share one tick, with the transition after the delay.
            if (c + L < std::floor(T))
                return -1;
            // Never fast settle in a tick shared with the phase before: it
            // may still carry current there.
            if (!put(StimAtom(b != 0 ? b : steps, 1, b == 0, DelayOf(c), true, false)))
                return -1;
            e = L - (T - c);
            if (e < IgnoreUsec)
                e = 0.0f;
            d = e > 0.0f && active;
            c = 0.0f;
        }
        if (e > 0.0f)
            b = steps;
        const float x = (e + c) / T;
        const float m = std::floor(x + IgnoreFrac);
        const float r = (x - m) * T;
        c = r > IgnoreUsec ? r : 0.0f;
        if (!(d && m == 0.0f))
            d = c > 0.0f && A != 0.0f;
        if (m >= 1.0f) {
            // A silent first or last phase leaves the neural amplifier on.
            const bool amplifier = active || (i != 0 && i != n - 1);
            long long ticks = static_cast<long long>(m);
            while (ticks > StimAtom::MaxLength) {
                if (!put(StimAtom(steps, StimAtom::MaxLength, active, 0, amplifier, exhaust)))
                    return -1;
                ticks -= StimAtom::MaxLength;
            }
            if (!put(StimAtom(steps, static_cast<unsigned int>(ticks), active, 0, amplifier,
                              exhaust)))
                return -1;
        }
        if (c > 0.0f && i == n - 1) {
            // The remainder is the output of the phase that ran last: this
            // one, or the one before a silent phase of no length.
            if (!put(StimAtom(passedOver ? b : steps, 1, false, DelayOf(c), passedOver ? b != 0 : active, false)))
                return -1;
            c = 0.0f;
        }
    }
    return k;
}

bool StimPattern::WriteOpxCmd(uint32_t* word) const
{
    if (!word)
        return false;
    *word = static_cast<uint32_t>(std::min(std::max(CycleCount(), 0), 4095));
    return true;
}

int StimPattern::WriteDebugCmds(uint32_t* out) const
{
    if (!out)
        return 0;
    out[1] = 0x0003E02Fu;
    out[2] = 0x0003E000u;
    out[3] = 0x0003E0AFu;
    out[4] = 0x0FFFE000u;
    return 5;
}

int StimPattern::UpdateWordArray()
{
    ++mUpdateCount;
    mWordCount = 0;
    // Made at the first build: a bank of many patterns holds no words for
    // those it never plays.
    if (mWords.empty())
        mWords.assign(ArraySize, 0u);
    mWords[0] = 0;
    WriteOpxCmd(&mWords[0]);
    const int n = WriteStimCmds(&mWords[1], MaxCmds());
    if (n >= 0 && n + 1 <= mMaxCmds) {
        mBuiltCount = mChangeCount;
        mWordCount = n + 1;
    } else if (mBuiltCount == mChangeCount) {
        // The words now in the array are not the pattern's: never let them
        // pass for current.
        mBuiltCount = mChangeCount - 1;
    }
    return mWordCount;
}

bool StimPattern::Update()
{
    if (!PhasesValid(mPhases, MaxCmds()) && !AdjustPhases(mPhases, mPhases, MaxCmds()))
        return ArrayIsCurrent();
    if (mChangeCount != mBuiltCount)
        UpdateWordArray();
    return ArrayIsCurrent();
}

int StimPattern::WordArray(uint32_t* out, unsigned int)
{
    if (!out || !Update() || mWordCount < 1)
        return -1;
    std::copy(mWords.begin(), mWords.begin() + mWordCount, out);
    return mWordCount;
}

void StimPattern::SetCmdOverride(bool on, uint16_t value)
{
    if (on == mCmdOverride && value == mCmdOverrideValue)
        return;
    mCmdOverride = on;
    mCmdOverrideValue = value;
    UpdateWordArray();
}

float StimPattern::NearestAmplitude(float amp) const
{
    if (amp == 0.0f)
        return 0.0f;  // -0 too
    // Not a number stays one, so that the setters refuse it: rounded, NaN
    // would become one step of current.
    if (!std::isfinite(amp))
        return amp;
    // Without a step no current can be set.
    if (mAmpStep == 0.0f || !std::isfinite(mAmpStep))
        return 0.0f;
    const float n = std::max(1.0f, std::fabs(std::round(amp / mAmpStep)));
    return (amp < 0.0f ? -n : n) * mAmpStep;
}

// ---------------------------------------------------------------------------
// Text form

std::string StimPattern::FormatF(double value)
{
    char buf[512];
    const auto res = std::to_chars(buf, buf + sizeof(buf), value, std::chars_format::fixed, 6);
    return std::string(buf, res.ptr);
}

StimPattern::NumberText StimPattern::ReadFloat(const std::string& text, float& value)
{
    char* end = nullptr;
    value = strtof_l(text.c_str(), &end, CLocale());
    if (end == text.c_str())
        return NumberText::NoNumber;
    return OnlySpaceAfter(text, end) ? NumberText::Clean : NumberText::TextAfter;
}

StimPattern::NumberText StimPattern::ReadInt(const std::string& text, long& value)
{
    char* end = nullptr;
    value = strtol_l(text.c_str(), &end, 10, CLocale());
    if (end == text.c_str())
        return NumberText::NoNumber;
    return OnlySpaceAfter(text, end) ? NumberText::Clean : NumberText::TextAfter;
}

void StimPattern::NoteNumberText(NumberText how, const std::string& what, const std::string& text,
                                 const std::string& shown, const std::string& where,
                                 std::vector<std::string>& warnings)
{
    if (how == NumberText::Clean)
        return;
    warnings.push_back(what + " [" + text + "] "
                       + (how == NumberText::NoNumber ? "holds no number" : "is not a plain number")
                       + " and was read as [" + shown + "] in [" + where + "].\n");
}

void StimPattern::trim(std::string& text)
{
    auto space = [](char ch) { return std::isspace(static_cast<unsigned char>(ch)) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), space);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), space).base();
    text = first < last ? std::string(first, last) : std::string();
}

std::vector<std::string>& StimPattern::Split(const std::string& text, char delim,
                                             std::vector<std::string>& out, bool keepEmpty)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t pos = text.find(delim, start);
        if (pos == std::string::npos)
            pos = text.size();
        if (keepEmpty || pos > start)
            out.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    return out;
}

std::vector<std::string> StimPattern::Split(const std::string& text, char delim, bool keepEmpty)
{
    std::vector<std::string> out;
    Split(text, delim, out, keepEmpty);
    return out;
}

std::string StimPattern::ToString() const
{
    std::string s;
    for (const phase& p : mPhases)
        s += "(" + FormatF(p.len) + "," + FormatF(p.amp) + ")";
    s += ":DurationMsec=[" + FormatF(TrainLength()) + "]";
    return s;
}

std::vector<StimPattern::phase> StimPattern::PhasesFromStr(std::string field, float ampStep,
                                                          std::vector<std::string>& errors,
                                                          std::vector<std::string>& warnings) const
{
    return PhasesFromStr(field, ampStep, field, errors, warnings);
}

std::vector<StimPattern::phase> StimPattern::PhasesFromStr(const std::string& field, float ampStep,
                                                          const std::string& line,
                                                          std::vector<std::string>& errors,
                                                          std::vector<std::string>& warnings) const
{
    std::vector<phase> phases;
    const std::vector<std::string> pieces = Split(field, ')', false);
    const double tick = mTickUsec > 0.0f ? mTickUsec : 33.333332f;
    const double maxLen = MaxPhaseTicks * tick;
    const bool quantise = ampStep != 0.0f && std::isfinite(ampStep);
    for (size_t idx = 0; idx < pieces.size(); ++idx) {
        const int i = static_cast<int>(idx);
        std::string piece = pieces[idx];
        std::replace(piece.begin(), piece.end(), '(', ' ');
        std::replace(piece.begin(), piece.end(), ')', ' ');
        trim(piece);
        const std::vector<std::string> parts = Split(piece, ',', false);
        float len = 0.0f;
        float a = 0.0f;
        NumberText lenText = NumberText::Clean;
        NumberText ampText = NumberText::Clean;
        bool ok = parts.size() == 2;
        if (ok) {
            lenText = ReadFloat(parts[0], len);
            len = std::round(len);
            ampText = ReadFloat(parts[1], a);
            // Lengths the encoder cannot count and amplitudes that are no
            // finite number must not become a phase.
            ok = std::isfinite(len) && len >= 0.0f && len <= maxLen && std::isfinite(a);
        }
        if (!ok) {
            errors.push_back("Invalid phase specification string: [" + field + "]");
            continue;
        }
        len += 0.0f;  // -0.4 rounds to -0, which would be written "-0.000000"
        const std::string name = "Phase[" + std::to_string(i) + "]: ";
        NoteNumberText(lenText, name + "Length", parts[0], FormatF(len) + " us", line, warnings);
        NoteNumberText(ampText, name + "Amplitude", parts[1], FormatF(a) + " uA", line, warnings);
        float amp = 0.0f;
        if (a != 0.0f) {
            if (quantise) {
                const float q = a / ampStep;
                // Whole steps, halves away from zero, at least one: a
                // requested current never reads as none.
                const double n = std::max(1.0, std::floor(std::fabs(static_cast<double>(q)) + 0.5));
                const int nInt = n > 2147483647.0 ? 2147483647 : static_cast<int>(n);
                int s = q < 0.0f ? -nInt : nInt;
                if (s > 127 || s < -127) {
                    const int limited = s < 0 ? -127 : 127;
                    warnings.push_back("Phase[" + std::to_string(i)
                                       + "]: Number of ADC stim output steps reduced from ["
                                       + std::to_string(s) + "] to [" + std::to_string(limited)
                                       + "].\n");
                    s = limited;
                }
                amp = static_cast<float>(s) * ampStep;
            } else {
                // No step to count in: the amplitude stays as written.
                amp = a;
            }
            if (amp != a)
                warnings.push_back("Phase[" + std::to_string(i) + "]: Original amplitude ["
                                   + FormatF(a) + " uA] is now [" + FormatF(amp) + " uA].\n");
        }
        phases.push_back({len, amp});
    }
    return phases;
}

float StimPattern::DurationFromStr(std::string field, std::vector<std::string>& errors)
{
    std::vector<std::string> warnings;
    return DurationFromStr(field, errors, warnings, field);
}

float StimPattern::DurationFromStr(std::string field, std::vector<std::string>& errors,
                                   std::vector<std::string>& warnings, const std::string& line)
{
    float ms = 0.0f;
    bool valid = false;
    const std::vector<std::string> parts = Split(field, '[', false);
    if (parts.size() == 2) {
        std::string value = parts[1];
        const bool closed = value.find(']') != std::string::npos;
        std::replace(value.begin(), value.end(), ']', ' ');
        trim(value);
        const std::string what = "Train duration";
        if (value.find(EndlessText[0]) != std::string::npos || value.find(EndlessText[1]) != std::string::npos) {
            ms = FLT_MAX;
            valid = true;
            const bool plain = value == EndlessText[0] || value == EndlessText[1];
            NoteNumberText(plain ? NumberText::Clean : NumberText::TextAfter, what, value, "inf", line, warnings);
        } else {
            const NumberText how = ReadFloat(value, ms);
            // "1e999" reads as infinity, which only "inf" may ask for.
            valid = std::isfinite(ms) && ms > 0.0f;
            if (valid)
                NoteNumberText(how, what, value, FormatF(ms) + " ms", line, warnings);
        }
        // A line cut short loses its brackets first.
        if (valid && !closed)
            warnings.push_back(what + " field [" + field + "] has no closing ']' in [" + line + "].\n");
    }
    if (!valid)
        errors.push_back("invalid train duration specification string [" + field + "]");
    return ms;
}

bool StimPattern::FromString(std::string text, float ampStep, std::vector<std::string>& errors,
                             std::vector<std::string>& warnings)
{
    const std::vector<std::string> fields = Split(text, ':', false);
    if (fields.size() < 3) {
        errors.push_back("Invalid pattern specification string: [" + text + "]");
        return false;
    }
    const size_t errorsBefore = errors.size();
    const std::vector<phase> phases = PhasesFromStr(fields[1], ampStep, text, errors, warnings);
    const float durationMs = DurationFromStr(fields[2], errors, warnings, text);
    if (errors.size() != errorsBefore || phases.empty() || !(durationMs > 0.0f))
        return false;
    // Phases this channel cannot encode would leave the pattern's old phases
    // in place under the new duration: refuse the line instead, so that a
    // loaded pattern is never other than the one written.
    if (!PhasesValid(phases, MaxCmds())) {
        errors.push_back(std::string(UnencodableText) + fields[1] + "]");
        return false;
    }
    SetPhases(phases);
    StoreTrainLength(std::max(durationMs * 1000.0f, PeriodUsec()));
    if (PhaseCount() >= 5)
        SetExhaustResistance(mPhases[4].len);
    return true;
}
