// The biphasic charge-balanced stimulation pattern, the kind the stimulation
// engine makes for every pattern. Six phases:
//   0 offset (silent)          3 second stimulating phase
//   1 first stimulating phase  4 exhaust (silent; fast settle on it)
//   2 inter-phase interval     5 rest (silent), the remainder of the period
// It keeps the charge of the two stimulating phases equal at a chosen
// amplitude ratio, keeps the period when one phase changes by taking the time
// from the rest, and repairs phase lists that cannot be encoded by shifting
// phase boundaries onto the tick grid.
#pragma once

#include "StimPattern.h"

class RizavPattern : public StimPattern
{
public:
    // A stimulating phase, by index.
    enum RizavPhase {
        Phase1 = 1,
        Phase2 = 3,
    };
    // What BalancePhases sets of that phase.
    enum PhaseParam {
        ParamLength = 0,
        ParamAmplitude = 1,
    };

    // Balance modes 0 ("Open", off) and 1..4 (ratios 1, 2, 4, 8).
    static constexpr int MaxBalanceMode = 4;

    RizavPattern(int maxCmds, float tickUsec, float timeB, float timeC, float ampStep,
                 int balanceMode, float ampMax);
    ~RizavPattern() override;

    bool FromString(std::string text, float ampStep, std::vector<std::string>& errors,
                    std::vector<std::string>& warnings) override;
    std::string ToString() const override;
    float SetPeriod(float ms) override;
    void Defaults() override;
    bool PhaseCountFixed() const override { return true; }
    bool AutoAdjustEnabled() const override { return mAutoAdjust != 0; }
    bool AdjustPhases(const std::vector<phase>& current, std::vector<phase>& proposed,
                      int maxWords) override;
    int TypeID(PatternHelper* helper) const override;
    RizavPattern* Clone() const override;

    float Offset() const { return PhaseLen(0) / 1000.0f; }  // ms
    float Phase1Len() const { return PhaseLen(1); }
    float Phase1Amp() const { return PhaseAmp(1); }
    float IPI() const { return PhaseLen(2); }
    float Phase2Len() const { return PhaseLen(3); }
    float Phase2Amp() const { return PhaseAmp(3); }
    float Exhaust() const { return PhaseLen(4); }
    float EndLen() const { return PhaseLen(5); }

    // Each returns the resulting length of its phase (the offset in ms, the
    // others in µs). Without grow, a length that does not fit the period
    // changes nothing; with grow, the period is lengthened to make room.
    float SetOffset(float ms, bool grow);
    float SetPhase1Len(float us, bool grow);
    float SetPhase2Len(float us, bool grow);
    float SetIPI(float us, bool grow);
    float SetExhaustLen(float us, bool grow);
    void SetPhase1Amp(float uA);
    void SetPhase2Amp(float uA);

    // The choice texts of the balance modes, indexed by mode.
    static std::vector<std::string> ChargeBalanceOpts();
    void SetChargeBalanceMode(int mode);
    int BalanceMode() const { return mBalanceMode; }
    bool BalanceEnabled() const { return mBalanceMode != 0; }
    int ChargeBalMult() const { return mBalanceMode == 1 ? 1 : 0; }

    void SetPolarity(Stim::Polarity polarity);
    int Polarity() const { return Phase1Amp() < 0.0f ? 0 : 1; }
    float MaxOffset() const;

    // True when the phases were set (a balance that does not fit the period,
    // or that the command words cannot time, changes nothing).
    bool BalancePhases(int mode, RizavPhase which, PhaseParam param, float value, bool grow);

    // Why the last length, amplitude, balance or polarity setter left the
    // phases as they were: taken, no room in the period, or phases that the
    // stimulator's command words cannot time (a change inside a tick that
    // the tick cannot hold, or more words than the channel accepts). A
    // refused setter changes nothing, not even the period.
    enum Refusal {
        Taken,
        NoRoom,
        CannotEncode,
    };
    Refusal LastRefusal() const { return mRefusal; }
    bool AdjustPhaseLen(std::vector<phase>& phases, int index, bool scaleAmplitude,
                        float shift) const;
    bool OffsetShiftOk(const std::vector<phase>& phases, float shift) const;

private:
    static const char* const BalanceOpts[MaxBalanceMode + 1];

    float SetLength(int index, float us, bool grow);
    void SetStimAmp(RizavPhase which, float uA);
    // The second stimulating phase that balances the first in this mode.
    phase BalancedPhase2(int mode, float a1, float l1) const;
    // A line read with a balance mode on: its second phase balanced against
    // its first, as a mode change does, so that what plays is what the
    // editor shows. Warns of every amplitude (and length beyond the text's
    // rounding) it changes; a balance that does not fit is an error.
    bool BalanceAsRead(const std::string& line, std::vector<std::string>& errors,
                       std::vector<std::string>& warnings);

    // The exhaust of a list the pulse plays: whole ticks from a tick of
    // its own, the pulse moved onto the tick's end where it ends inside one.
    bool TimeExhaust(std::vector<phase>& proposed, int maxWords) const;

    // Puts back phases and train length saved before a refused setter.
    void Restore(const std::vector<phase>& phases, float trainUsec);

    // The offset and inter-phase interval last asked for through their
    // setters, and what the pattern held after that edit: while it still
    // holds that, a repair's move of the length is undone first by the next
    // edit (BeginEdit, EndEdit around each setter's own edit).
    struct AskedLength
    {
        float asked = -1.0f;
        float held = -1.0f;
    };
    void BeginEdit();
    void EndEdit(int index, float asked);

    int mBalanceMode;
    int mAutoAdjust;
    Refusal mRefusal = Taken;
    AskedLength mAskedOffset;
    AskedLength mAskedIpi;
    bool mUseAsked = false;
};
