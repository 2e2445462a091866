// Enumerations and constants shared by the stimulation pattern classes and
// by everyone who holds or plays patterns.
#pragma once

namespace Stim {

// Cycle count of an endless train.
constexpr int Continuous = 0x7FFFFFFF;

// Pattern kind, reported by StimPattern::TypeID and used as index into
// TypeLabels.
enum Type {
    TypeNone = 0,
    TypeBiPhasic = 1,
};

// Labels of the kinds, indexed by Type; the label starts a pattern line.
inline constexpr const char* TypeLabels[] = {" ", "Bi-Phasic"};
constexpr int TypeLabelCount = 2;

// Argument of StimPattern::TrainPeriodMismatch: 1 asks for the magnitude,
// any other value keeps the sign.
enum ReturnSign {
    KeepSign = 0,
    Magnitude = 1,
};

// Argument of RizavPattern::SetPolarity: the sign of the first stimulating
// phase.
enum Polarity {
    Negative = 0,
    Positive = 1,
};

} // namespace Stim
