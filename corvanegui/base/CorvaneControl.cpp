/*
 * Plain defaults for the control hooks: visibility and enabling go to the widget itself, and there
 * is no tool bar or drawing.
 */
#include "CorvaneControl.h"

#include <QHelpEvent>

CorvaneControl::CorvaneControl(VexaCache* cache, QWidget* parent, QMap<QString, QVariant> settings)
    : CorvaneWidget(cache, parent, settings)
{
}

CorvaneControl::~CorvaneControl() = default;

void CorvaneControl::SetControlsVisible(bool visible)
{
    setVisible(visible);
}

void CorvaneControl::SetControlsEnabled(bool enabled)
{
    setEnabled(enabled);
}

QWidget* CorvaneControl::Toolbar()
{
    return nullptr;
}

void CorvaneControl::Draw() {}

QHelpEvent* CorvaneControl::ToolTipEvent(QPoint pos, QWidget* widget)
{
    // For a widget whose origin is at global (300, 200), pos (10, 5) gives (310, 205).
    return new QHelpEvent(QEvent::ToolTip, pos, widget ? widget->mapToGlobal(pos) : pos);
}
