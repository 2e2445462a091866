#include "NevNxxConvert.h"

NevNxxConvert::NevNxxConvert() = default;

NevNxxConvert::~NevNxxConvert() = default;
