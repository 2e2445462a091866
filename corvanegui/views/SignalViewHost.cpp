/*
 * Gives the host interface's virtual destructor its out-of-line definition.
 */
#include "SignalViewHost.h"

SignalViewHost::~SignalViewHost() = default;
