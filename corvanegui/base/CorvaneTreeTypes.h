// Small value types shared by the widget library's signal trees (the signal
// browser's stream tree and the instrument trees).
#pragma once

namespace Corvane {

// Which signals a tree offers and how its check boxes read. A fixed
// underlying type: callers may pass any number.
enum SignalFilter : int
{
    // Every signal of a running processor; checking publishes, and check
    // states follow the published flags the instrument acknowledged.
    AllSignals = 0,
    // Only published signals can be chosen; checking selects without
    // publishing anything.
    PublishedSignals = 1
    // Any other value: check states are left as the user set them.
};

} // namespace Corvane
