// What a signal view needs of the panel that hosts it: the multi-view GL
// panel keeps its views as hidden child widgets, lays them out in grid units
// and calls their GL operations inside its own context. A view finds its
// host by a run-time type test on its parent widget; everything else the
// host hands over through the view's constructor (origin, visible size and
// zoom) and setters (index buffer, highlight, title alignment, modified).
//
// The host must outlive its views.
#pragma once

#include <QFont>
#include <QList>
#include <QPoint>
#include <QString>

class SignalView;
class VexaSignalSet;

class SignalViewHost
{
public:
    virtual ~SignalViewHost();

    // Whether the global cursor position, mapped into the host, lies in the
    // view's widget geometry; false for a null view.
    virtual bool ViewIsUnderMouse(SignalView* view) const = 0;
    // Draws text at a point in host pixels (y upward) at depth 1.0, in the
    // current GL colour, with the host's context current.
    virtual void RenderText(QPoint p, QString text, QFont font) = 0;
    // For each audio output (index i is output i + 1): the GUID of the
    // signal it plays, and that signal's physical source GUID.
    virtual QList<quint32> AudioOutputSignalGUIDs() const = 0;
    virtual QList<quint32> AudioOutputSourceGUIDs() const = 0;
    // The signals the host shows, in which a view finds the other signals
    // of its source (the spike signal whose thresholds it draws); may be
    // null, and then no view gets a threshold overlay.
    virtual VexaSignalSet* SignalSet() const = 0;
};
