// Where the pointer is and which buttons are held, application-wide, as the
// overlays on a view read them on their update tick (a drag goes on while
// the pointer is outside the view, where the view gets no events). Tests
// hand an overlay a scripted state instead of the real one.
#pragma once

#include <QPoint>
#include <Qt>

class PointerState
{
public:
    virtual ~PointerState();

    // The real state: QGuiApplication's buttons, QCursor's position.
    static PointerState* System();

    virtual Qt::MouseButtons Buttons() const;
    virtual QPoint GlobalPos() const;
};
