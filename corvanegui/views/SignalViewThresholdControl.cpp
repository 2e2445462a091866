/*
 * Defines the virtual destructor through which a view deletes its overlay.
 */
#include "SignalViewThresholdControl.h"

SignalViewThresholdControl::~SignalViewThresholdControl() = default;
