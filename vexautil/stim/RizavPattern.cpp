#include "RizavPattern.h"

#include "PatternHelper.h"

#include <algorithm>
#include <iterator>
#include <cmath>

namespace {

// One tick of the 30 kHz processor clock. The length setters and the charge
// balance keep at least this much rest; the engine gives every pattern this
// tick length, so the two agree.
constexpr float RestTickUsec = 33.333332f;

// After a shared tick the repair keeps leftovers that the encoder would drop,
// down to this size, so that it never undercounts words.
constexpr float RepairLeftoverUsec = 0.015f;

} // namespace

RizavPattern::RizavPattern(int maxCmds, float tickUsec, float timeB, float timeC,
                           float ampStep, int balanceMode, float ampMax)
    : StimPattern(maxCmds, tickUsec, timeB, timeC, ampStep, ampMax),
      mBalanceMode(balanceMode), mAutoAdjust(7)
{
    Defaults();
    ClearChangeCount();
}

RizavPattern::~RizavPattern() = default;

int RizavPattern::TypeID(PatternHelper* helper) const
{
    return helper ? Stim::TypeBiPhasic : -1;
}

RizavPattern* RizavPattern::Clone() const
{
    return new RizavPattern(*this);
}

void RizavPattern::Defaults()
{
    const float step = AmpStepSize();
    // 0 - x rather than -x: no step must give +0, not -0, in the text form.
    mPhases = {{0.0f, 0.0f},
               {100.0f, ClampAmp(0.0f - 3.0f * step)},
               {100.0f, 0.0f},
               {100.0f, ClampAmp(3.0f * step)},
               {0.0f, 0.0f},
               {99700.0f, 0.0f}};
    AssignTrainLength(1.0e6f);
    CountChange();
}

// ---------------------------------------------------------------------------
// Text form

std::string RizavPattern::ToString() const
{
    return StimPattern::ToString() + ":ChargeBalanceIdx=[" + std::to_string(mBalanceMode) + "]";
}

bool RizavPattern::FromString(std::string text, float ampStep, std::vector<std::string>& errors,
                              std::vector<std::string>& warnings)
{
    if (!StimPattern::FromString(text, ampStep, errors, warnings))
        return false;
    const std::vector<std::string> fields = Split(text, ':', false);
    // Without the field the mode stays, and balances what was read.
    if (fields.size() < 4)
        return BalanceAsRead(text, errors, warnings);
    const std::vector<std::string> parts = Split(fields[3], '[', false);
    if (parts.size() != 2) {
        errors.push_back("invalid charge balance specification string [" + fields[3] + "].");
        return false;
    }
    std::string value = parts[1];
    const bool closed = value.find(']') != std::string::npos;
    std::replace(value.begin(), value.end(), ']', ' ');
    trim(value);
    long read = 0;
    const NumberText how = ReadInt(value, read);
    const long mode = std::min<long>(read, MaxBalanceMode);
    NoteNumberText(how, "Charge balance index", value, std::to_string(mode), text, warnings);
    if (!closed)
        warnings.push_back("Charge balance field [" + fields[3] + "] has no closing ']' in [" + text + "].\n");
    if (mode >= 0)
        mBalanceMode = static_cast<int>(mode);
    return BalanceAsRead(text, errors, warnings);
}

RizavPattern::phase RizavPattern::BalancedPhase2(int mode, float a1, float l1) const
{
    const float k = mode == 4 ? 8.0f : mode == 3 ? 4.0f : mode == 2 ? 2.0f : 1.0f;
    phase p{0.0f, -NearestAmplitude(a1 / k)};
    if (p.amp == 0.0f) {
        p.amp = 0.0f;  // not -0
        p.len = k * l1;
    } else {
        // Equal and opposite charge: a1 * l1 + a3 * l3 = 0.
        p.len = -(a1 * l1 / p.amp);
    }
    return p;
}

bool RizavPattern::BalanceAsRead(const std::string& line, std::vector<std::string>& errors,
                                 std::vector<std::string>& warnings)
{
    // Six phases carry the two stimulating ones; without a step there is no
    // current to balance.
    if (mBalanceMode == 0 || PhaseCount() != 6 || !(AmpStepSize() > 0.0f) || !std::isfinite(AmpStepSize()))
        return true;
    const phase read = *Phase(Phase2);
    const phase wanted = BalancedPhase2(mBalanceMode, Phase1Amp(), Phase1Len());
    // The text holds whole microseconds: a balanced phase reads back that
    // close to its own length.
    const bool asWritten = wanted.amp == read.amp && std::fabs(wanted.len - read.len) <= 0.5f;
    const std::vector<phase> readPhases = mPhases;
    // The exhaust length read stands in for the resistance until the
    // front end's is set: the balance leaves the exhaust as written, and
    // whether the line plays is its holder's check.
    const float ohms = ExhaustResistance();
    SetExhaustResistance(0.0f);
    const bool balanced = BalancePhases(mBalanceMode, Phase1, ParamAmplitude, Phase1Amp(), false);
    SetExhaustResistance(ohms);
    if (!balanced) {
        if (asWritten)
            return true;
        const std::string why = LastRefusal() == CannotEncode
                                    ? " against the first in phases the stimulator's command words can time: ["
                                    : " against the first within the period: [";
        errors.push_back("Phase[3]: The second phase cannot be balanced " + std::string(BalanceOpts[mBalanceMode])
                         + why + line + "]");
        return false;
    }
    const phase now = *Phase(Phase2);
    if (now.amp != read.amp)
        warnings.push_back("Phase[3]: Original amplitude [" + FormatF(read.amp) + " uA] is now ["
                           + FormatF(now.amp) + " uA].\n");
    // The second phase, and whatever the repair moved to time the balance.
    for (size_t i = 0; i + 1 < readPhases.size(); ++i)
        if (std::fabs(mPhases[i].len - readPhases[i].len) > 0.5f)
            warnings.push_back("Phase[" + std::to_string(i) + "]: Original length [" + FormatF(readPhases[i].len)
                               + " us] is now [" + FormatF(mPhases[i].len) + " us].\n");
    return true;
}

// ---------------------------------------------------------------------------
// Period and lengths

float RizavPattern::SetPeriod(float ms)
{
    if (!std::isfinite(ms))
        return Period();
    const float start = PhaseStart(5);
    SetPhaseLen(5, std::max(ms * 1000.0f, start) - start);
    if (PeriodUsec() > TrainLengthUsec())
        StoreTrainLength(PeriodUsec());
    return Period();
}

float RizavPattern::SetLength(int index, float us, bool grow)
{
    mRefusal = Taken;
    BeginEdit();
    const float limit = PhaseLen(index) + EndLen() - RestTickUsec;
    float period = Period();
    const std::vector<phase> before = mPhases;
    const float train = TrainLengthUsec();
    if (us > limit) {
        if (!grow) {
            mRefusal = NoRoom;
            return PhaseLen(index);
        }
        period += (us - limit) / 1000.0f;
        SetPeriod(period);
    }
    mUseAsked = true;
    const bool taken = SetPhaseLen(index, std::max(us, 0.0f));
    mUseAsked = false;
    if (!taken) {
        mRefusal = CannotEncode;
        Restore(before, train);
        return PhaseLen(index);
    }
    SetPeriod(period);
    EndEdit(index, std::max(us, 0.0f));
    return PhaseLen(index);
}

void RizavPattern::Restore(const std::vector<phase>& phases, float trainUsec)
{
    if (mPhases == phases && TrainLengthUsec() == trainUsec)
        return;
    mPhases = phases;
    AssignTrainLength(trainUsec);
    CountChange();
}

float RizavPattern::SetOffset(float ms, bool grow)
{
    SetLength(0, std::max(ms, 0.0f) * 1000.0f, grow);
    return Offset();
}

float RizavPattern::SetPhase1Len(float us, bool grow)
{
    if (!BalanceEnabled())
        return SetLength(1, us, grow);
    BalancePhases(mBalanceMode, Phase1, ParamLength, std::max(us, 0.0f), grow);
    return Phase1Len();
}

float RizavPattern::SetPhase2Len(float us, bool grow)
{
    if (!BalanceEnabled())
        return SetLength(3, us, grow);
    // With balancing on the second phase follows the first only.
    BalancePhases(mBalanceMode, Phase2, ParamLength, std::max(us, 0.0f), false);
    return Phase2Len();
}

float RizavPattern::SetIPI(float us, bool grow)
{
    return SetLength(2, us, grow);
}

float RizavPattern::SetExhaustLen(float us, bool grow)
{
    return SetLength(4, us, grow);
}

void RizavPattern::SetPhase1Amp(float uA)
{
    SetStimAmp(Phase1, uA);
}

void RizavPattern::SetPhase2Amp(float uA)
{
    SetStimAmp(Phase2, uA);
}

void RizavPattern::SetStimAmp(RizavPhase which, float uA)
{
    const float amp = NearestAmplitude(uA);
    mRefusal = Taken;
    if (BalanceEnabled()) {
        BalancePhases(mBalanceMode, which, ParamAmplitude, amp, false);
        return;
    }
    BeginEdit();
    mUseAsked = true;
    if (!SetPhaseAmp(which, amp) && std::isfinite(amp))
        mRefusal = CannotEncode;
    EndEdit(-1, 0.0f);
}

float RizavPattern::MaxOffset() const
{
    return PhaseLen(0) + EndLen() - RestTickUsec;
}

// ---------------------------------------------------------------------------
// Charge balance and polarity

const char* const RizavPattern::BalanceOpts[MaxBalanceMode + 1] = {"Open", "1:1", "1:2", "1:4", "1:8"};

std::vector<std::string> RizavPattern::ChargeBalanceOpts()
{
    return std::vector<std::string>(std::begin(BalanceOpts), std::end(BalanceOpts));
}

void RizavPattern::SetChargeBalanceMode(int mode)
{
    if (mode < 0 || mode > MaxBalanceMode || mode == mBalanceMode)
        return;
    const int before = mBalanceMode;
    mBalanceMode = mode;
    mRefusal = Taken;
    // A mode whose balance cannot be made is not taken: the mode shown is
    // always the balance the phases hold.
    if (mode != 0 && !BalancePhases(mode, Phase1, ParamAmplitude, Phase1Amp(), false))
        mBalanceMode = before;
}

bool RizavPattern::BalancePhases(int mode, RizavPhase which, PhaseParam param, float value,
                                 bool grow)
{
    mRefusal = Taken;
    float a1 = PhaseAmp(1);
    float l1 = PhaseLen(1);
    float a3 = PhaseAmp(3);
    float l3 = PhaseLen(3);
    if (which == Phase1) {
        // The first phase as the pattern will hold it: the balance is made
        // against that current, not against one beyond the channel's reach.
        if (param == ParamAmplitude) {
            a1 = NearestAmplitude(value);
            if (std::isfinite(a1))
                a1 = ClampAmp(a1);
        } else {
            l1 = std::max(value, 0.0f);
        }
        const phase second = BalancedPhase2(mode, a1, l1);
        a3 = second.amp;
        l3 = second.len;
    }
    const float needed = PhaseLen(0) + l1 + PhaseLen(2) + l3;
    float period = Period();
    const std::vector<phase> before = mPhases;
    const float train = TrainLengthUsec();
    bool grown = false;
    BeginEdit();
    if (needed > 1000.0f * period - RestTickUsec && grow) {
        period = (needed + RestTickUsec) / 1000.0f;
        SetPeriod(period);
        grown = true;
    }
    // Once grown the phases fit by construction, whatever the last bit of
    // the float round trip through ms says. Both phases change in one edit:
    // never one of them without the other.
    if (grown || needed <= 1000.0f * period - RestTickUsec) {
        mUseAsked = true;
        const bool taken = SetPhasePair(1, {l1, a1}, 3, {l3, a3});
        mUseAsked = false;
        if (taken) {
            SetPeriod(period);
        } else {
            mRefusal = CannotEncode;
            Restore(before, train);
        }
    } else {
        mRefusal = NoRoom;
    }
    EndEdit(-1, 0.0f);
    return PhaseLen(1) == l1 && PhaseAmp(1) == a1 && PhaseLen(3) == l3 && PhaseAmp(3) == a3;
}

void RizavPattern::SetPolarity(Stim::Polarity polarity)
{
    mRefusal = Taken;
    const float a1 = Phase1Amp();
    if ((polarity == Stim::Positive && a1 < 0.0f) || (polarity == Stim::Negative && a1 > 0.0f)) {
        const phase first = Phase(1) ? *Phase(1) : phase{};
        const phase second = Phase(3) ? *Phase(3) : phase{};
        // Both at once: a half-made swap would leave two phases of one sign.
        BeginEdit();
        mUseAsked = true;
        if (!SetPhasePair(1, second, 3, first))
            mRefusal = CannotEncode;
        EndEdit(-1, 0.0f);
    }
}

// ---------------------------------------------------------------------------
// Repair of unencodable phase lists

bool RizavPattern::AdjustPhaseLen(std::vector<phase>& phases, int index, bool scaleAmplitude,
                                  float shift) const
{
    if (phases.size() < 6 || index < 0 || index > 5)
        return false;
    // Never move more than the silent time at the pattern's start and end.
    if (!(shift < (Period() - PeriodTrimmed(-1)) * 1000.0f))
        return false;
    const float oldLen = phases[index].len;
    const float newLen = oldLen + shift;
    if (newLen < 0.0f)
        return false;
    int comp;
    if (shift <= 0.0f || phases[5].len - shift >= 0.0f)
        comp = 5;
    else if (phases[0].len - shift >= 0.0f)
        comp = 0;
    else
        return false;
    if (scaleAmplitude) {
        if (newLen == 0.0f)
            return false;  // no length left to carry the charge
        phases[index].amp *= oldLen / newLen;
    }
    phases[index].len = newLen;
    phases[comp].len -= shift;
    return true;
}

bool RizavPattern::OffsetShiftOk(const std::vector<phase>& phases, float shift) const
{
    const float T = TickUsec();
    if (phases.size() < 2 || !(T > 0.0f))
        return false;
    const float x = (phases[0].len + shift) / T;
    const float y = (phases[0].len + phases[1].len + shift) / T;
    return phases[1].len > T || std::floor(x) != std::floor(y) || x - std::floor(x) <= 0.1f
           || y - std::floor(y) <= 0.1f;
}

void RizavPattern::BeginEdit()
{
    // A length the pattern holds other than the one it was left with came
    // from elsewhere (a text, a phase list): that is what was asked for.
    for (AskedLength* a : {&mAskedOffset, &mAskedIpi}) {
        const float held = PhaseLen(a == &mAskedIpi ? 2 : 0);
        if (held != a->held)
            a->asked = a->held = held;
    }
}

void RizavPattern::EndEdit(int index, float asked)
{
    mUseAsked = false;
    if (mRefusal != Taken)
        return;
    if (index == 0)
        mAskedOffset.asked = asked;
    else if (index == 2)
        mAskedIpi.asked = asked;
    mAskedOffset.held = PhaseLen(0);
    mAskedIpi.held = PhaseLen(2);
}

bool RizavPattern::AdjustPhases(const std::vector<phase>& current, std::vector<phase>& proposed,
                                int maxWords)
{
    // An edit that leaves the offset and the inter-phase interval alone is
    // first tried with them as they were asked for, before a repair moved
    // them: a value typed gives the same phases whatever was typed before.
    // Only that: the edit is judged as if the moves had not been made.
    if (mUseAsked && current.size() == 6 && proposed.size() == 6) {
        std::vector<phase> asIfCurrent = current;
        std::vector<phase> trial = proposed;
        for (const auto& slot : {std::make_pair(0, mAskedOffset), std::make_pair(2, mAskedIpi)}) {
            const size_t i = size_t(slot.first);
            const float asked = slot.second.asked;
            if (asked >= 0.0f && current[i].len == slot.second.held && proposed[i].len == current[i].len) {
                for (std::vector<phase>* list : {&asIfCurrent, &trial}) {
                    (*list)[5].len -= asked - (*list)[i].len;
                    (*list)[i].len = asked;
                }
            }
        }
        if (trial != proposed) {
            if (trial[5].len < 0.0f || asIfCurrent[5].len < 0.0f)
                return false;
            mUseAsked = false;
            const bool taken = AdjustPhases(asIfCurrent, trial, maxWords);
            mUseAsked = true;
            if (taken)
                proposed = std::move(trial);
            return taken;
        }
    }

    // Only a list that plays as drawn replaces the phases.
    if (proposed.size() == 6 && PhasesPlayable(proposed, maxWords))
        return true;
    if (proposed.empty() || !PhasesInRange(proposed))
        return false;

    // The first phase whose length the edit changed by a whole µs or more
    // decides which way the inter-phase interval moves.
    int changed = static_cast<int>(proposed.size()) - 1;
    float delta = 0.0f;
    const size_t common = std::min(current.size(), proposed.size());
    for (size_t i = 0; i < common; ++i) {
        const float diff = std::trunc(proposed[i].len - current[i].len);
        if (std::fabs(diff) >= 1.0f) {
            changed = static_cast<int>(i);
            delta = diff;
            break;
        }
    }
    const float T = TickUsec();
    const float f = delta >= 0.0f ? 1.0f : 1.5f;

    // Moves the end of the inter-phase interval: lengthening by lengthenBy
    // or shortening by the remainder c.
    auto shiftIpi = [&](float c, float lengthenBy, float& shift) {
        if (proposed.size() < 6)
            return false;
        const float ipi = proposed[2].len;
        const bool lengthen = changed == 2 ? (ipi - c < 0.0f || delta >= 0.0f) : ipi < T * f;
        shift = lengthen ? lengthenBy : -c;
        return AdjustPhaseLen(proposed, 2, false, shift);
    };

    const int n = static_cast<int>(proposed.size());
    float c = 0.0f;
    int b = 0;
    bool d = false;
    long long w = 0;
    // The walk stops when the words run out; it never drops phases, so a
    // list that does not fit is refused below rather than played cut short.
    for (int i = 0; i < n && w < maxWords; ++i) {
        const float A = proposed[i].amp;
        const int g = static_cast<int>(std::clamp(Steps(A), -1.0e6f, 1.0e6f));
        float shift = 0.0f;
        // Two active phases, or a pending active remainder, inside one tick.
        if (c > 0.0f && g != 0 && b != 0) {
            if (!shiftIpi(c, T - c, shift))
                return false;
            c = T;
        }
        if (d && g != 0) {
            if (!shiftIpi(c, T - c, shift))
                return false;
            c = T;
        }
        // An active phase that ends before the shared tick does.
        float L = proposed[i].len;
        if (c > 0.0f && g != 0 && L + c - T < -IgnoreUsec) {
            const float lengthenBy = T - (L + c);
            bool ok;
            if (i == 1) {
                shift = lengthenBy;
                ok = AdjustPhaseLen(proposed, 0, false, shift);
            } else {
                ok = shiftIpi(c, lengthenBy, shift);
            }
            if (!ok)
                return false;
            c += shift;
        }

        L = proposed[i].len;
        float e = L;
        if (c > 0.0f && c + L >= T) {
            ++w;
            e = L - (T - c);
            if (e < RepairLeftoverUsec)
                e = 0.0f;
            d = e > 0.0f && A != 0.0f;
            c = 0.0f;
        }
        if (e > 0.0f)
            b = g;
        const float x = (e + c) / T;
        const float m = std::floor(x + IgnoreFrac);
        const float r = (x - m) * T;
        c = r > IgnoreUsec ? r : 0.0f;
        if (!(d && m == 0.0f))
            d = c > 0.0f && A != 0.0f;
        if (m >= 1.0f)
            ++w;
        if (c > 0.0f && i == n - 1)
            ++w;
    }
    return TimeExhaust(proposed, maxWords);
}

bool RizavPattern::TimeExhaust(std::vector<phase>& proposed, int maxWords) const
{
    const bool playable = PhasesPlayable(proposed, maxWords);
    if (playable || proposed.size() != 6 || !FastSettleOn() || !(proposed[4].len > 0.0f))
        return playable;
    // Fast settle switches where a word starts: the exhaust lasts whole
    // ticks, at least one (an exhaust asked for never vanishes), from a tick
    // that no current shares. Where the pulse ends inside a tick it moves
    // to the tick's end, by its offset or else by the gap between its
    // phases; a later start is tried before an earlier one.
    const double T = double(TickUsec());
    const float ticks = std::max(1.0f, std::round(proposed[4].len / TickUsec()));
    const double start = double(proposed[0].len) + proposed[1].len + proposed[2].len + proposed[3].len;
    const double into = start - std::floor(start / T) * T;
    std::vector<std::pair<int, float>> moves{{0, 0.0f}};
    // Within a µs of a tick the words place the start well enough.
    if (into >= 1.0 && T - into >= 1.0)
        moves = {{0, float(T - into)}, {2, float(T - into)}, {0, float(-into)}, {2, float(-into)}};
    for (const auto& move : moves) {
        std::vector<phase> trial = proposed;
        if (move.second != 0.0f && !AdjustPhaseLen(trial, move.first, false, move.second))
            continue;
        if (!AdjustPhaseLen(trial, 4, false, ticks * TickUsec() - trial[4].len))
            continue;
        if (PhasesPlayable(trial, maxWords)) {
            proposed = std::move(trial);
            return true;
        }
    }
    return false;
}
