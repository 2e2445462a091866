// CorvaneGUI: the slots of the details pages beside the instrument network
// tree. The instruments page (pages/CorvaneInstrumentsPage) chooses the page
// by the selection; the property and module pages (pages/CorvanePropertyPage,
// pages/CorvaneModulePage) show what the window's slots hand them; the
// window keeps the "Set all" choice and the front end it applies to. GUI
// thread only.
#include "CorvaneGUI.h"
#include "CorvaneInstrumentsPage.h"
#include "CorvaneModulePage.h"
#include "CorvanePropertyPage.h"

// ---------------------------------------------------------------------------
// Page by selection

void CorvaneGUI::UpdateNetTreeItemDetailsPanel(QTreeWidgetItem* item)
{
    mInstrumentsPage->ShowItemDetails(item);
}

void CorvaneGUI::UpdateDetailsPanels(bool force)
{
    mInstrumentsPage->UpdateDetailsPanels(force);
}

// ---------------------------------------------------------------------------
// Property page

void CorvaneGUI::UpdatePropPanel(quint32 propGUID)
{
    mPropertyPage->ShowProperty(propGUID);
}

Ui_PropertyPage* CorvaneGUI::PropertyForm() const
{
    mPropertyPage->SetUp();
    return mPropertyPage->Form();
}

// ---------------------------------------------------------------------------
// Front-end page

void CorvaneGUI::UpdateFrontEndPanel(quint32 feAddr)
{
    mModulePage->UpdateFrontEnd(feAddr);
}

void CorvaneGUI::OnWiredFrontEndShown(quint8 proc, quint8 mod)
{
    UpdateBitDepthInfo(proc, mod);
    UpdateHwHighPassCornerInfo(proc, mod);
    UpdateStimCalInfo(proc, mod);
}

void CorvaneGUI::UpdateHardwareDescription(QString feLabel, QString serialText)
{
    mModulePage->UpdateHardwareDescription(feLabel, serialText);
}

quint32 CorvaneGUI::ModuleScopedItemGUID(quint8 proc, quint8 mod, const QString& text, int* count) const
{
    return CorvaneModulePage::ModuleScopedItemGUID(mServer, proc, mod, text, count);
}

void CorvaneGUI::UpdateBitDepthInfo(quint8 proc, quint8 mod)
{
    mBitDepthProcID = proc;
    mBitDepthModID = mod;
    mModulePage->UpdateBitDepth(proc, mod, mSetAllBitDepth);
}

void CorvaneGUI::UpdateHwHighPassCornerInfo(quint8 proc, quint8 mod)
{
    mModulePage->UpdateHighPassCorner(proc, mod);
}

Ui_ModulePage* CorvaneGUI::ModuleForm() const
{
    mModulePage->SetUp();
    return mModulePage->Form();
}

void CorvaneGUI::OnADCChange(int index)
{
    if (mSetAllBitDepth)
        CorvaneModulePage::SetAdcOfSameType(mServer, mBitDepthProcID, mBitDepthModID, index);
}

void CorvaneGUI::OnFeSetAll(bool toggle)
{
    mSetAllBitDepth = toggle;
}
