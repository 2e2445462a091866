/*
 * Gives the memberless class its defaulted constructor, defined out of line.
 */
#include "StimTrain.h"

StimTrain::StimTrain() = default;
