#include "CorvaneNetworkPage.h"

#include "Ui_NetworkPage.h"

CorvaneNetworkPage::~CorvaneNetworkPage()
{
    delete mUi;
}

void CorvaneNetworkPage::BuildForm()
{
    mUi = new Ui_NetworkPage;
    mUi->setupUi(mWidget);
}

void CorvaneNetworkPage::Retranslate()
{
    if (mUi)
        mUi->retranslateUi(mWidget);
}
