/*
 * Sets the flag before the base class opens or closes the list.
 */
#include "CustomCombo.h"

CustomCombo::CustomCombo(QWidget* parent) : QComboBox(parent) {}

void CustomCombo::showPopup()
{
    mPopupOpen = true;
    QComboBox::showPopup();
}

void CustomCombo::hidePopup()
{
    mPopupOpen = false;
    QComboBox::hidePopup();
}
