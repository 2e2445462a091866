// The instruments page, the root page shown at start, in its own form: the
// instrument network tree beside the stack of the details pages (network,
// processor configuration, front end, property), whose empty widgets the
// details pages' own forms fill. The window sets it up with its own form.
//
// GUI thread only.
#pragma once

#include "CorvanePage.h"

class Ui_InstrumentsPage;

class CorvaneInstrumentsPage : public CorvanePage
{
    Q_OBJECT
public:
    using CorvanePage::CorvanePage;
    ~CorvaneInstrumentsPage() override;

    // Null until the page is set up.
    Ui_InstrumentsPage* Form() const { return mUi; }
    void Retranslate() override;

protected:
    void BuildForm() override;

private:
    Ui_InstrumentsPage* mUi = nullptr;
};
