// Keeps a widget's minimum height at what its layout's contents need, but
// not below a floor. A fixed minimum height set in a form takes the place
// of the contents' own minimum in the parent's layout: when the window
// runs short of height, the contents are squeezed below their need and
// their rows drawn over one another. Installed on such a widget, the
// minimum follows the contents at every relayout (a panel shown or hidden,
// a font changed).
//
// GUI thread only; the filter is a child of the widget and goes with it.
#pragma once

#include <QObject>

class QWidget;

class CorvaneContentsMinimum : public QObject
{
    Q_OBJECT
public:
    // Installs the filter on widget (which must have a layout) and applies
    // it once.
    static void Keep(QWidget* widget, int floorHeight);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CorvaneContentsMinimum(QWidget* widget, int floorHeight);
    void Apply(QWidget* widget) const;

    int mFloor;
};
