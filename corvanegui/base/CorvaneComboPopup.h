// A combo box's open list as wide as its longest item. The toolkit opens
// the list as wide as its box, and a box narrower than an item elides or
// cuts that item in the list ("EDF+ & …/NSX 2.2"); a text elide mode of
// none only cuts it. Installed on a box, the list is measured each time it
// opens, so items and fonts that change later are followed; the list
// widens to the left where the screen ends. Its items are drawn by a plain
// view delegate.
//
// GUI thread only; the filter is a child of the box and goes with it.
#pragma once

#include <QObject>

class QComboBox;

class CorvaneComboPopup : public QObject
{
    Q_OBJECT
public:
    // Installs the filter on the box's list (once per box).
    static void FitToItems(QComboBox* combo);
    // The width of the box's list items that shows every item's text
    // whole: its delegate's margins included, and a little air.
    static int ItemsWidth(const QComboBox* combo);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit CorvaneComboPopup(QComboBox* combo);
    void Widen(QWidget* container) const;

    QComboBox* mCombo;
};
