#include "CorvaneProcConfigPage.h"

#include "Ui_ProcConfigPage.h"

CorvaneProcConfigPage::~CorvaneProcConfigPage()
{
    delete mUi;
}

void CorvaneProcConfigPage::BuildForm()
{
    mUi = new Ui_ProcConfigPage;
    mUi->setupUi(mWidget);
}

void CorvaneProcConfigPage::Start()
{
    emit Built();
}

void CorvaneProcConfigPage::Retranslate()
{
    if (mUi)
        mUi->retranslateUi(mWidget);
}
