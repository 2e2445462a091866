// Small value types shared by the widget library's signal trees (the signal
// browser's stream tree and the instrument trees) and the saved-configuration
// manager.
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

// How the instrument trees label their leaves.
enum LabelType : int
{
    SignalLabel = 0,   // the signal's own label (hardware view)
    ElectrodeLabel = 1 // the electrode name (channel-map view)
};

// Why a configuration is saved; each reason but the user's has its own
// option that must be on for the save to happen.
enum SaveReason : int
{
    SaveByUser = 0,
    SaveAutosave = 1,
    SaveOnExit = 2
};

} // namespace Corvane
