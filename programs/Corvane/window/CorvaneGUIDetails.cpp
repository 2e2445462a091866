// CorvaneGUI: the details area beside the instrument network tree. The
// selection chooses its page (after refusing a processor whose software the
// suite does not support) and sets it up before it first shows; the property
// and module pages (pages/CorvanePropertyPage, pages/CorvaneModulePage) show
// what the window's slots hand them. "Set all Front Ends of same type" sends
// the ADC choice of the front end shown to every front end of its part number.
// GUI thread only.
#include "CorvaneGUI.h"
#include "CorvaneModulePage.h"
#include "CorvaneNetworkPage.h"
#include "CorvaneProcConfigPage.h"
#include "CorvanePropertyPage.h"

#include <QApplication>
#include <QStackedWidget>
#include <QThread>
#include <QTreeWidget>

#include "CorvaneRateIndicator.h"
#include "CorvaneTonePlayer.h"  // StandardDialog.h needs the complete type
#include "StandardDialog.h"
#include "Ui_CorvaneGUI.h"
#include "Ui_InstrumentsPage.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaServer.h"
#include "VexaStreamEnableTree.h"

namespace
{
constexpr int kClassRole = Qt::UserRole + 1;
constexpr int kIdRole = Qt::UserRole + 2;
constexpr int kFeModuleRole = Qt::UserRole + 7;
constexpr int kClassTop = 0;
constexpr int kClassProcessor = 1;
constexpr int kClassModule = 2;
constexpr int kClassProperty = 3;
constexpr int kClassFrontEnd = 7;

// Details pages by index in the stack.
constexpr int kPageNetwork = 0;
constexpr int kPageFrontEnd = 2;
constexpr int kPageProperty = 3;

constexpr quint16 kFlagHardwareError = 0x1000;

constexpr int kSetAllCopyTries = 10;
constexpr int kSetAllCopyRetryMsec = 20;
constexpr int kPacketBufferBytes = 1024;

const char* const kAdcSelector = "ADC to Physical Units Selector";

void Log(int level, const QString& text, const char* where)
{
    VexaLogger::Log(gAppID, level, text, QLatin1String(where), false);
}

}  // namespace

// ---------------------------------------------------------------------------
// Page by selection

void CorvaneGUI::UpdateNetTreeItemDetailsPanel(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const QVariant classData = item->data(0, kClassRole);
    const int cls = classData.isValid() ? classData.toInt() : -1;
    bool idOk = false;
    const quint32 id = item->data(0, kIdRole).toUInt(&idOk);
    const quint32 feModule = item->data(0, kFeModuleRole).toUInt();

    if (cls == kClassProcessor && !(idOk && mServer && mServer->ProcSwIsOk(id << 24))) {
        mSlowTimer.stop();
        mFastTimer.stop();
        mMsgDlg->Show(StandardDialog::ErrorDialog, Wrn_InvalidFirmware,
                      QStringLiteral("The software running on processor [VexaID:%1] is<br>incompatible with the "
                                     "current version of Corvane")
                          .arg(idOk ? id : 0),
                      true);
        ForceClose();
        return;
    }

    // Pending events may regenerate the tree: the item is only compared from
    // here on, never read.
    QApplication::processEvents();
    bool inStreamTree = false;
    for (VexaStreamEnableTree* st : qAsConst(mStreamEnableTrees)) {
        if (st && st->AllItems().contains(item)) {
            inStreamTree = true;
            break;
        }
    }
    if (mRateIndicator) {
        const bool show = cls == kClassTop || inStreamTree;
        if (mRateIndicator->isVisibleTo(mRateIndicator->parentWidget()) != show)
            mRateIndicator->setVisible(show);
    }

    switch (cls) {
    case kClassTop:
        ShowDetailsPage(kPageNetwork);
        break;
    case kClassProcessor:
        ShowProcPanel(quint8(id));
        break;
    case kClassModule:
        ShowDetailsPage(kPageProperty);
        UpdatePropPanel(id);
        break;
    case kClassProperty:
        ShowDetailsPage(kPageProperty);
        if (!idOk) {
            Log(VexaLogger::LOG_WARNING,
                QStringLiteral("Invalid ProcID [] in Instrument Network Tree (while updating Instrument Details panel)."),
                "void CorvaneGUI::UpdateNetTreeItemDetailsPanel(QTreeWidgetItem*)");
            return;
        }
        UpdatePropPanel(id);
        break;
    case kClassFrontEnd: {
        ShowDetailsPage(kPageFrontEnd);
        const VexaModuleDesc* desc =
            mServer ? mServer->ModuleDescSHMEM(quint8(id >> 24), quint8(feModule)) : nullptr;
        mModulePage->ShowFrontEnd(!desc || (desc->header.flags & kFlagHardwareError));
        UpdateFrontEndPanel(id);
        break;
    }
    default:
        break;  // groups and the rest keep the page shown
    }
}

void CorvaneGUI::UpdateDetailsPanels(bool force)
{
    if (force || mInstUi->stacked_PropertyDetailPage->isVisible())
        UpdatePropPanel(mPropertyPage->ShownProperty());
    if (!force && !mInstUi->stacked_ModuleDetailsPage->isVisible())
        return;
    if (const quint32 fe = NetworkBrowserSelectedFrontEnd())
        UpdateFrontEndPanel(fe);
}

void CorvaneGUI::ShowDetailsPage(int index)
{
    // A page is set up before it first shows.
    if (CorvanePage* page = DetailsPages().value(index))
        page->SetUp();
    mInstUi->stackedWidget_InstumentDetails->setCurrentIndex(index);
}

QList<CorvanePage*> CorvaneGUI::DetailsPages() const
{
    return {mNetworkPage, mProcConfigPage, mModulePage, mPropertyPage};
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
    if (!mSetAllBitDepth || !mServer || index < 0)
        return;
    const QString partNumber = mServer->ModuleKnSnHwFwStr(mBitDepthProcID, mBitDepthModID).section(QLatin1Char('-'), 0, 0);
    alignas(4) quint8 buffer[kPacketBufferBytes];
    for (quint8 p : mServer->ProcIDs()) {
        for (quint32 address : mServer->FrontEnds(p)) {
            const quint8 proc = quint8(address >> 24);
            const quint8 mod = mServer->FrontEndModuleID(address);
            if (proc == mBitDepthProcID && mod == mBitDepthModID)
                continue;
            if (mServer->ModuleKnSnHwFwStr(proc, mod).section(QLatin1Char('-'), 0, 0) != partNumber)
                continue;
            const quint32 guid = ModuleScopedItemGUID(proc, mod, QLatin1String(kAdcSelector));
            if (!guid || !mServer->PropExists(guid))
                continue;
            bool copied = false;
            for (int attempt = 0; attempt < kSetAllCopyTries && !copied; ++attempt) {
                copied = mServer->PropPkt(guid, buffer)
                    && buffer[0] * kVexaWordBytes >= int(kVexaPropertyOffset + sizeof(VexaComboBox) - sizeof(VexaComboBox::label));
                if (!copied)
                    QThread::msleep(kSetAllCopyRetryMsec);
            }
            if (!copied)
                continue;
            auto* combo = reinterpret_cast<VexaComboBox*>(buffer + kVexaPropertyOffset);
            if (combo->currentItem == quint16(index))
                continue;
            combo->currentItem = quint16(index);
            VexaCache::SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(buffer), Vexa::AddressModeClear);
        }
    }
}

void CorvaneGUI::OnFeSetAll(bool toggle)
{
    mSetAllBitDepth = toggle;
}
