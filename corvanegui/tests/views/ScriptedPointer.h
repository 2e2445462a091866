// Buttons and pointer as a test sets them, for the overlays' update tick.
#pragma once

#include "PointerState.h"

class ScriptedPointer : public PointerState
{
public:
    Qt::MouseButtons Buttons() const override { return buttons; }
    QPoint GlobalPos() const override { return global; }

    Qt::MouseButtons buttons = Qt::NoButton;
    QPoint global{-1000, -1000};
};
