// The camera chooser's combo box: it remembers whether its list is open, so
// that the chooser does not rebuild the list under the user's hand.
#pragma once

#include <QComboBox>

class CustomCombo : public QComboBox
{
    Q_OBJECT
public:
    explicit CustomCombo(QWidget* parent = nullptr);

    bool IsPopupOpen() const { return mPopupOpen; }

    void showPopup() override;
    void hidePopup() override;

private:
    bool mPopupOpen = false;
};
