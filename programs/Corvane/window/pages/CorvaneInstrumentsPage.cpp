#include "CorvaneInstrumentsPage.h"

#include "Ui_InstrumentsPage.h"

CorvaneInstrumentsPage::~CorvaneInstrumentsPage()
{
    delete mUi;
}

void CorvaneInstrumentsPage::BuildForm()
{
    mUi = new Ui_InstrumentsPage;
    mUi->setupUi(mWidget);
}

void CorvaneInstrumentsPage::Retranslate()
{
    if (mUi)
        mUi->retranslateUi(mWidget);
}
