// The processor configuration page of the instrument details, in its own
// form: the saved configurations, thresholding, digital I/O and stream
// boxes on the left, the routing, fast settle and filter panels on the
// right. The window sets up its boxes when the form is built (Built) and
// fills and refreshes the page through the form.
//
// GUI thread only.
#pragma once

#include "CorvanePage.h"

class Ui_ProcConfigPage;

class CorvaneProcConfigPage : public CorvanePage
{
    Q_OBJECT
public:
    using CorvanePage::CorvanePage;
    ~CorvaneProcConfigPage() override;

    // Null until the page is set up.
    Ui_ProcConfigPage* Form() const { return mUi; }
    void Retranslate() override;

signals:
    void Built();

protected:
    void BuildForm() override;
    void Start() override;

private:
    Ui_ProcConfigPage* mUi = nullptr;
};
