// What a voltage view needs of the spike-threshold overlay that a derived
// continuous or spike view may attach to it: the range the thresholds in
// use need, whether a range shows them, and a count that grows with every
// change of the thresholds. The voltage view owns the control and deletes
// it through this interface.
#pragma once

#include <QtGlobal>

class SignalViewThresholdControl
{
public:
    virtual ~SignalViewThresholdControl();

    // The largest magnitude among the thresholds in use; 0 when none is.
    virtual float RequiredDisplayRng() const = 0;
    // False when a threshold in use lies outside -range .. +range; the
    // control then marks it and asks its view to redraw.
    virtual bool DisplayRngIsValid(float range) = 0;
    // Grows with every change of the thresholds.
    virtual quint32 ChangeCount() const = 0;
};
