// The property page of the instrument details: one property's identity,
// header flags and attributes, rebuilt only when the property's GUID or
// change counter moves. GUI thread only.
#pragma once

#include "CorvanePage.h"

class Ui_PropertyPage;

class CorvanePropertyPage : public CorvanePage
{
    Q_OBJECT
public:
    using CorvanePage::CorvanePage;
    ~CorvanePropertyPage() override;

    // Null until the page is set up.
    Ui_PropertyPage* Form() const { return mUi; }
    // Shows a property (setting the page up when the server knows it).
    void ShowProperty(quint32 propGUID);
    // The property shown; 0 when none is.
    quint32 ShownProperty() const;
    void Retranslate() override;

protected:
    void BuildForm() override;

private:
    Ui_PropertyPage* mUi = nullptr;
};
