// The network page of the instrument details, in its own form: the network
// status, the traffic counters with the data rate chart, the network
// settings and the advanced options. It shows at start, so the window sets
// it up with its own form and fills and refreshes it through the form.
//
// GUI thread only.
#pragma once

#include "CorvanePage.h"

class Ui_NetworkPage;

class CorvaneNetworkPage : public CorvanePage
{
    Q_OBJECT
public:
    using CorvanePage::CorvanePage;
    ~CorvaneNetworkPage() override;

    // Null until the page is set up.
    Ui_NetworkPage* Form() const { return mUi; }
    void Retranslate() override;

protected:
    void BuildForm() override;

private:
    Ui_NetworkPage* mUi = nullptr;
};
