// The processor configuration page's side of the window: the page's form
// and set-up (the page is pages/CorvaneProcConfigPage, which builds and
// refreshes its controls and sections), the window's slots of the page as
// delegates, its showing from the details area, and what the page asks of
// the window: the saved-configuration manager in its box, box styles, the
// presses the window watches, "-suppress" and the "same type" choice.
// GUI thread only.
#include "CorvaneGUI.h"
#include "CorvaneProcConfigPage.h"
#include "Ui_ProcConfigPage.h"

#include <QApplication>
#include <QGroupBox>
#include <QLayout>

#include "QSFastSettleControl.h"
#include "Ui_CorvaneGUI.h"
#include "VexaConfigManager.h"
#include "VexaFilterControl.h"
#include "VexaSignalRoutingWidget.h"

Ui_ProcConfigPage* CorvaneGUI::ProcConfigForm() const
{
    mProcConfigPage->SetUp();
    return mProcConfigPage->Form();
}

void CorvaneGUI::SetupProcConfigPage()
{
    // Connected here: the page reports nothing before it is built.
    connect(mProcConfigPage, &CorvaneProcConfigPage::SavedConfigsPressed, this,
            [this] { InstNetSavedConfigsViewSetVisible(!mConfigManager || mConfigManager->isHidden()); });
    connect(mProcConfigPage, &CorvaneProcConfigPage::SameTypeChanged, this, &CorvaneGUI::OnSelectSameTypeChecked);
    // The saved-configuration manager waited for its box (made at start).
    if (mConfigManager) {
        mProcConfigPage->Form()->grpBx_InstConfigs->layout()->addWidget(mConfigManager);
        mConfigManager->show();
    }
}

// ---------------------------------------------------------------------------
// Page refresh

void CorvaneGUI::UpdateProcPanel(quint8 proc)
{
    if (mConfigManager)
        mConfigManager->Update(false);
    mProcConfigPage->Update(proc);
}

void CorvaneGUI::UpdateInstCfgPanelRight()
{
    mProcConfigPage->UpdateRightColumn();
}

void CorvaneGUI::OnQsGlobalAutoThresholdingMethodChanged(int)
{
    mProcConfigPage->UpdateThresholdValueVisibility();
}

void CorvaneGUI::OnQsOutputRoutingChangeRequest(quint32 targetPropGUID, quint32 sourceSignalGUID)
{
    mProcConfigPage->RequestRouting(targetPropGUID, sourceSignalGUID);
}

void CorvaneGUI::OnSelectSameTypeChecked(int state)
{
    mSelectSameType = state == Qt::Checked;
}

// ---------------------------------------------------------------------------
// The window's watch of the page's boxes

bool CorvaneGUI::ConfigPageBoxPressed(QObject* object)
{
    return mProcConfigPage && mProcConfigPage->BoxPressed(object);
}

bool CorvaneGUI::IsConfigPageBox(QObject* object) const
{
    return mProcConfigPage && mProcConfigPage->IsBox(object);
}

bool CorvaneGUI::IsConfigPageContent(QObject* object) const
{
    return mProcConfigPage && mProcConfigPage->IsContent(object);
}

// ---------------------------------------------------------------------------
// What the page asks of the window

void CorvaneGUI::StylePageBox(QGroupBox* box, bool expanded)
{
    StyleGroupBox(box, expanded);
}

void CorvaneGUI::StylePagePart(QWidget* part)
{
    if (!part || !mProcConfigPage)
        return;
    if (part == mProcConfigPage->AnalogRouting())
        UpdateAnalogRoutingUiStyle();
    else if (part == mProcConfigPage->DigitalRouting())
        UpdateDigitalRoutingUiStyle();
    else if (part == mProcConfigPage->FastSettle())
        UpdateFastSettleUiStyle();
    else if (part == mProcConfigPage->Filters())
        UpdateFilterUiStyle();
}

void CorvaneGUI::WatchPagePresses(QObject* object)
{
    object->installEventFilter(this);
}

int CorvaneGUI::PageSuppressedPanels() const
{
    using P = CorvaneProcConfigPage;
    return (isQSAnalogOutputUiSuppressed ? P::AnalogOutputPanel : 0) |
           (isQSDigitalOutputUiSuppressed ? P::DigitalOutputPanel : 0) |
           (isQSFastSettleUiSuppressed ? P::FastSettlePanel : 0) | (isQSFilterUiSuppressed ? P::FilterPanel : 0) |
           (isQSDigitalLoopbackUiSuppressed ? P::DigitalLoopbackPanel : 0) |
           (isQSDigitalCaptureOnBitChngSuppressed ? P::DigitalCapturePanel : 0);
}
