/*
 * Reads the live pointer through Qt; System() hands out one shared static instance that callers
 * must not delete.
 */
#include "PointerState.h"

#include <QCursor>
#include <QGuiApplication>

PointerState::~PointerState() = default;

PointerState* PointerState::System()
{
    static PointerState state;
    return &state;
}

Qt::MouseButtons PointerState::Buttons() const
{
    return QGuiApplication::mouseButtons();
}

QPoint PointerState::GlobalPos() const
{
    return QCursor::pos();
}
