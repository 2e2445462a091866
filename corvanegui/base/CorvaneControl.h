// Base of the interactive controls: a CorvaneWidget with its own colour
// scheme and the hooks an owner or host view calls: show or hide and
// enable or disable the control's own parts, its tool bar, and drawing into
// the host's drawing context. Controls drawn over a view raise their change
// count whenever what they draw changes; the host redraws when it sees a
// larger count than it saw last.
#pragma once

#include "CorvaneColorScheme.h"
#include "CorvaneWidget.h"

class QHelpEvent;
class QPoint;

class CorvaneControl : public CorvaneWidget
{
    Q_OBJECT
public:
    CorvaneControl(VexaCache* cache, QWidget* parent, QMap<QString, QVariant> settings);
    ~CorvaneControl() override;

    // The base shows or hides the widget itself; overlay controls keep the
    // flag and show or hide their own parts.
    virtual void SetControlsVisible(bool visible);
    // The base enables or disables the widget itself.
    virtual void SetControlsEnabled(bool enabled);
    // The tool bar the owner places; none in the base.
    virtual QWidget* Toolbar();

    bool ControlsVisible() const { return mControlsVisible; }
    bool ControlsEnabled() const { return mControlsEnabled; }
    quint32 ChangeCount() const { return mChangeCount; }
    CorvaneColorScheme& ColorScheme() { return mColorScheme; }
    const CorvaneColorScheme& ColorScheme() const { return mColorScheme; }

    // A tool-tip event at pos (global position mapped through widget, or pos
    // itself without one), owned by the caller.
    static QHelpEvent* ToolTipEvent(QPoint pos, QWidget* widget);

public slots:
    // Draws the control's own parts into the host view's current context.
    virtual void Draw();

protected:
    bool mControlsVisible = true;
    bool mControlsEnabled = true;
    quint32 mChangeCount = 1;
    CorvaneColorScheme mColorScheme;
    qint32 mReserved = 0;
};
