// CorvaneGUI: the details area beside the instrument network tree. The
// selection chooses its page (after refusing a processor whose software the
// suite does not support); the property page shows one property's identity,
// header flags and attributes and is rebuilt only when the property's GUID
// or change counter moves; the front-end page shows a front end's
// identification, its ADC and high-pass selectors (mirrors kept between
// refreshes) and its calibration box, or the wireless transceiver's panel.
// GUI thread only.
#include "CorvaneGUI.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QThread>
#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <utility>

#include "CorvaneException.h"
#include "CorvaneRateIndicator.h"
#include "CorvaneTonePlayer.h"  // StandardDialog.h needs the complete type
#include "FileSaveUI.h"
#include "StandardDialog.h"
#include "Ui_CorvaneGUI.h"
#include "VexaComboControl.h"
#include "VexaComboView.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaProp.h"
#include "VexaPropAttrList.h"
#include "VexaPropertyRecords.h"
#include "VexaServer.h"
#include "VexaStreamEnableTree.h"
#include "Vond32Control.h"
#include "Vond32Monitor.h"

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

constexpr quint16 kFlagHidden = 0x0008;
constexpr quint16 kFlagHardwareError = 0x1000;

constexpr int kSetAllCopyTries = 10;
constexpr int kSetAllCopyRetryMsec = 20;
constexpr int kPacketBufferBytes = 1024;

const char* const kNotAvailable = "-not available-";
const char* const kDisabledLabelRule = " QLabel:disabled { color: rgb(140,140,140); } ";
const char* const kAdcSelector = "ADC to Physical Units Selector";
const char* const kHpcSelector = "Hardware Filter High-Pass Corner";

// The header flags the property page lists, in name order.
const struct
{
    const char* name;
    quint16 bit;
} kFlagRows[] = {
    {"VEXA_FLAG_HIDDEN", 0x0008}, {"VEXA_FLAG_INACTIVE", 0x0004}, {"VEXA_FLAG_MUTABLE", 0x0001},
    {"VEXA_FLAG_NORESTORE", 0x0002}, {"VEXA_FLAG_QUIET", 0x0010}, {"VEXA_FLAG_RESET", 0x0100},
};

void Log(int level, const QString& text, const char* where)
{
    VexaLogger::Log(gAppID, level, text, QLatin1String(where), false);
}

QLabel* NewLabel(const QString& text, Qt::Alignment alignment, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

// Both labels of a split, or "-not available-" in both unless the text
// splits into exactly two non-empty pieces.
std::pair<QString, QString> SplitPair(const QString& text, const QString& separator, bool valid = true)
{
    const QStringList parts = text.split(separator);
    if (!valid || parts.size() != 2)
        return {QLatin1String(kNotAvailable), QLatin1String(kNotAvailable)};
    const auto piece = [](const QString& p) { return p.isEmpty() ? QString(QLatin1String(kNotAvailable)) : p; };
    return {piece(parts[0]), piece(parts[1])};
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

    QStackedWidget* stack = mUi->stackedWidget_InstumentDetails;
    switch (cls) {
    case kClassTop:
        stack->setCurrentIndex(kPageNetwork);
        break;
    case kClassProcessor:
        ShowProcPanel(quint8(id));
        break;
    case kClassModule:
        stack->setCurrentIndex(kPageProperty);
        UpdatePropPanel(id);
        break;
    case kClassProperty:
        stack->setCurrentIndex(kPageProperty);
        if (!idOk) {
            Log(VexaLogger::LOG_WARNING,
                QStringLiteral("Invalid ProcID [] in Instrument Network Tree (while updating Instrument Details panel)."),
                "void CorvaneGUI::UpdateNetTreeItemDetailsPanel(QTreeWidgetItem*)");
            return;
        }
        UpdatePropPanel(id);
        break;
    case kClassFrontEnd: {
        stack->setCurrentIndex(kPageFrontEnd);
        const VexaModuleDesc* desc =
            mServer ? mServer->ModuleDescSHMEM(quint8(id >> 24), quint8(feModule)) : nullptr;
        const bool faulty = !desc || (desc->header.flags & kFlagHardwareError);
        // The form's label colour holds for disabled labels too: without a
        // rule of its own a faulty front end's details would look usable.
        QWidget* info = mUi->widget_FeInfoPanel;
        if (!info->styleSheet().contains(QLatin1String(kDisabledLabelRule)))
            info->setStyleSheet(info->styleSheet() + QLatin1String(kDisabledLabelRule));
        mUi->stacked_ModuleDetailsPage->setEnabled(!faulty);
        UpdateFrontEndPanel(id);
        break;
    }
    default:
        break;  // groups and the rest keep the page shown
    }
}

void CorvaneGUI::UpdateDetailsPanels(bool force)
{
    if (force || mUi->stacked_PropertyDetailPage->isVisible())
        UpdatePropPanel(mUi->widget_InstPropInfo->property("PropertyGUID").toUInt());
    if (!force && !mUi->stacked_ModuleDetailsPage->isVisible())
        return;
    if (const quint32 fe = NetworkBrowserSelectedFrontEnd())
        UpdateFrontEndPanel(fe);
}

// ---------------------------------------------------------------------------
// Property page

void CorvaneGUI::UpdatePropPanel(quint32 propGUID)
{
    if (!mServer)
        return;
    const std::unique_ptr<VexaProp> prop(mServer->PropWrapper(propGUID));
    if (!prop)
        return;
    const quint32 changes = mServer->PropChangeCount(propGUID);
    QWidget* grid = mUi->widget_InstPropInfo;
    const QVariant shownGuid = grid->property("PropertyGUID");
    const QVariant shownChanges = grid->property("PropertyChangeCount");
    if (shownGuid.isValid() && shownChanges.isValid() && shownGuid.toUInt() == propGUID
        && shownChanges.toUInt() == changes)
        return;
    grid->setProperty("PropertyChangeCount", changes);
    grid->setProperty("PropertyGUID", propGUID);

    QGridLayout* layout = mUi->gridLayout_206;
    QLabel* idLabel = mUi->label_InstrumentsPropertyInfoPropIDLabel;
    QLabel* idValue = mUi->label_InstrumentsPropertyInfoPropIDValue;
    QLabel* typeLabel = mUi->label_InstrumentsPropertyInfoPropTypeLabel;
    QLabel* typeValue = mUi->label_InstrumentsPropertyInfoPropTypeValue;
    const QList<QWidget*> kept = {idLabel, idValue, typeLabel, typeValue};
    while (QLayoutItem* it = layout->takeAt(0)) {
        QWidget* w = it->widget();
        if (w && !kept.contains(w))
            delete w;
        delete it;
    }

    idValue->setText(QString::fromLatin1(prop->IDLabel()));
    typeValue->setText(QString::fromLatin1(prop->TypeLabel()));
    int row = 0;
    const auto addRow = [&](QLabel* left, QLabel* right) {
        left->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        right->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        layout->addWidget(left, row, 0);
        layout->addWidget(right, row, 1);
        ++row;
    };
    const auto separator = [&] {
        addRow(NewLabel(QStringLiteral("-----"), Qt::AlignRight, grid), NewLabel(QStringLiteral("-----"), Qt::AlignLeft, grid));
    };
    addRow(idLabel, idValue);
    addRow(typeLabel, typeValue);
    separator();
    const quint16 flags = prop->Flags();
    for (const auto& f : kFlagRows)
        addRow(NewLabel(QStringLiteral("%1:").arg(QLatin1String(f.name)), Qt::AlignRight, grid),
               NewLabel(QStringLiteral("%1").arg((flags & f.bit) ? 1 : 0), Qt::AlignLeft, grid));
    separator();

    int leftWidth = std::max(0, typeLabel->width());
    int rightWidth = std::max(0, typeValue->width());
    if (const VexaPropAttrList* attrs = prop->AttributeList()) {
        for (int i = 0; i < attrs->Count(); ++i) {
            QLabel* name = NewLabel(QStringLiteral("%1:").arg(QString::fromLatin1(attrs->LabelAt(i))), Qt::AlignRight, grid);
            QLabel* value = NewLabel(QString::fromLatin1(attrs->ValueAt(i)), Qt::AlignLeft, grid);
            name->adjustSize();
            value->adjustSize();
            leftWidth = std::max(leftWidth, name->width());
            rightWidth = std::max(rightWidth, value->width());
            addRow(name, value);
        }
    }
    grid->resize(leftWidth + 200 + rightWidth, grid->height());
    QApplication::processEvents();
}

// ---------------------------------------------------------------------------
// Front-end page

void CorvaneGUI::UpdateFrontEndPanel(quint32 feAddr)
{
    Log(VexaLogger::LOG_DEV, QStringLiteral("Updating panel for FrontEnd[0x%1]").arg(feAddr, 8, 16, QLatin1Char('0')),
        "void CorvaneGUI::UpdateFrontEndPanel(quint32)");
    if (!mServer)
        return;
    const quint8 proc = quint8(feAddr >> 24);
    const quint8 mod = mServer->FrontEndModuleID(feAddr);
    const QString serial = mServer->ModuleKnSnHwFwStr(proc, mod);

    bool showDefault = true;
    bool showWireless = false;
    if (!Vond32Monitor::IsVond32Transceiver(serial)) {
        const QString feLabel = mServer->FrontEndLabel(proc, mod, false);
        const QString type = mServer->ModuleLabel(proc, mod).remove(QStringLiteral("front end")).trimmed();
        mUi->label_FeInfo->setText(QStringLiteral("%1  -  %2 (%3)").arg(feLabel, type, serial));
        UpdateHardwareDescription(feLabel, serial);
        UpdateBitDepthInfo(proc, mod);
        UpdateHwHighPassCornerInfo(proc, mod);
        UpdateStimCalInfo(proc, mod);
    } else {
        if (mVond32Control && mVond32Serial != serial) {
            // Only the panel goes: switching the link off on a mere change of
            // selection would cut a running implant link.
            delete mVond32Control;
            mVond32Control = nullptr;
        }
        if (!mVond32Control) {
            mVond32Control = new Vond32Control(mServer, this, serial, QMap<QString, QVariant>());
            if (auto* box = qobject_cast<QBoxLayout*>(mUi->stacked_ModuleDetailsPage->layout()))
                box->insertWidget(1, mVond32Control);
            mVond32Serial = serial;
        }
        showDefault = false;
        showWireless = mVond32Control->SetFeAddr(feAddr);
    }

    if (mUi->widget_FeConfigDefault->isVisibleTo(mUi->stacked_ModuleDetailsPage) != showDefault)
        mUi->widget_FeConfigDefault->setVisible(showDefault);
    if (mVond32Control) {
        if (mVond32Control->isVisibleTo(mUi->stacked_ModuleDetailsPage) != showWireless)
            mVond32Control->setVisible(showWireless);
        mVond32Control->Update(false);
    }
}

void CorvaneGUI::UpdateHardwareDescription(QString feLabel, QString serialText)
{
    const auto fe = SplitPair(feLabel, QStringLiteral("-"));
    mUi->label_PortValue->setText(fe.first);
    mUi->label_FrontEndValue->setText(fe.second);
    const QStringList halves = serialText.split(QLatin1Char('v'));
    const bool twoHalves = halves.size() == 2;
    const auto kn = SplitPair(halves.value(0), QStringLiteral("-"), twoHalves);
    const auto rev = SplitPair(halves.value(1), QStringLiteral("."), twoHalves);
    mUi->label_KNumValue->setText(kn.first);
    mUi->label_SNumValue->setText(kn.second);
    mUi->label_HwRevValue->setText(rev.first);
    mUi->label_SwRevValue->setText(rev.second);
}

quint32 CorvaneGUI::ModuleScopedItemGUID(quint8 proc, quint8 mod, const QString& text, int* count) const
{
    const QList<const VexaModuleScopePropertyDesc*> descs =
        mServer ? mServer->ModuleScopedPropDescsBySubLabel(proc, mod, text) : QList<const VexaModuleScopePropertyDesc*>();
    if (count)
        *count = descs.size();
    if (descs.size() != 1 || !descs.first())
        return 0;
    return quint32(proc) << 24 | quint32(mod) << 16 | descs.first()->firstItem;
}

namespace
{
// Steps shared by the two selectors: the one descriptor, the property, its
// visibility. 0 when the selector is not available (logged as each says).
struct SelectorText
{
    const char* missing;
    const char* hidden;
    const char* where;
};

quint32 SelectorGuid(const VexaCache* cache, const char* descLabel, const SelectorText& t, quint32 guid, int count)
{
    if (count != 1) {
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("[%1] mod scoped props of type [%2]").arg(count).arg(QLatin1String(descLabel)), t.where);
        return 0;
    }
    if (!cache->PropExists(guid)) {
        Log(VexaLogger::LOG_ERROR, QString::fromLatin1(t.missing).arg(guid), t.where);
        return 0;
    }
    if (cache->PropFlags(guid) & kFlagHidden) {
        Log(VexaLogger::LOG_DEV, QString::fromLatin1(t.hidden).arg(guid), t.where);
        return 0;
    }
    return guid;
}

// A mirror that cannot be made (not a combo box, unreadable) is logged and
// leaves the selector unavailable; the exception stays here.
template <typename Make>
bool Built(Make make, const char* where)
{
    try {
        make();
        return true;
    } catch (const CorvaneException& e) {
        Log(VexaLogger::LOG_WARNING, e.Messages().join(QStringLiteral("; ")), where);
    } catch (const std::exception& e) {
        Log(VexaLogger::LOG_WARNING, QString::fromLocal8Bit(e.what()), where);
    }
    return false;
}
}  // namespace

void CorvaneGUI::UpdateBitDepthInfo(quint8 proc, quint8 mod)
{
    static const SelectorText text{"Bit depth property [%1] does not exist", "Bit depth property [%1] is hidden",
                                   "void CorvaneGUI::UpdateBitDepthInfo(quint8, quint8)"};
    mBitDepthProcID = proc;
    mBitDepthModID = mod;
    if (!mServer)
        return;
    int count = 0;
    const quint32 found = ModuleScopedItemGUID(proc, mod, QLatin1String(kAdcSelector), &count);
    const quint32 guid = SelectorGuid(mServer, kAdcSelector, text, found, count);
    bool available = guid != 0;
    if (!available)
        mUi->label_BitRange->setEnabled(false);

    if (available && !(guid == mPrevComboID && mADCComboView)) {
        if (guid != mPrevComboID) {
            delete mADCComboView;
            delete mADCSetAllCheckBox;
            delete mADCComboCtl;
            mADCComboView = nullptr;
            mADCSetAllCheckBox = nullptr;
            mADCComboCtl = nullptr;
            mPrevComboID = guid;
        }
        available = Built(
            [&] {
                if (!mADCComboCtl)
                    mADCComboCtl = new VexaComboControl(guid, mServer, this);
                mADCComboView = new VexaComboView(mADCComboCtl, QString(), this);
            },
            text.where);
        if (available) {
            auto* layout = qobject_cast<QBoxLayout*>(mUi->widget_BitRangeCombo->layout());
            layout->insertWidget(0, mADCComboView);
            layout->setSpacing(20);
            mADCSetAllCheckBox = new QCheckBox(QStringLiteral("Set all Front Ends of same type"), this);
            mADCSetAllCheckBox->setChecked(mSetAllBitDepth);
            mADCSetAllCheckBox->setStyleSheet(QStringLiteral("QCheckBox{ font : bold 12px; }"));
            layout->insertWidget(1, mADCSetAllCheckBox);
            mUi->label_BitRange->setText(QStringLiteral("%1:").arg(QStringLiteral("ADC to Physical Units")));
            mADCComboView->setFixedHeight(20);
            mADCComboView->setStyleSheet(QStringLiteral("font-size: 12px;"));
            // No bit-depth change under a running recording.
            if (FileSavePanel() && FileSavePanel()->IsRecording())
                mADCComboView->setEnabled(false);
            connect(mADCComboView, &VexaComboView::IndexChanged, this, &CorvaneGUI::OnADCChange);
            connect(mADCSetAllCheckBox, &QCheckBox::clicked, this, &CorvaneGUI::OnFeSetAll);
        } else {
            mUi->label_BitRange->setEnabled(false);
        }
    }
    if (available) {
        mUi->label_BitRange->setEnabled(true);
        if (mADCComboCtl->PropGUID() != guid)
            mADCComboCtl->SetProp(guid);
    }

    if (mADCComboView) {
        mADCComboView->setVisible(available);
        if (mADCSetAllCheckBox)
            mADCSetAllCheckBox->setVisible(available);
        mADCComboCtl->Update(false);
        mADCComboView->Update();
    }
    mUi->label_FeBitDepthNA->setVisible(!available || !mADCComboView);
}

void CorvaneGUI::UpdateHwHighPassCornerInfo(quint8 proc, quint8 mod)
{
    static const SelectorText text{"Hardware High-Pass Corner property [%1] does not exist",
                                   "Hardware High-Pass Corner property [%1] is hidden",
                                   "void CorvaneGUI::UpdateHwHighPassCornerInfo(quint8, quint8)"};
    if (!mServer)
        return;
    int count = 0;
    const quint32 found = ModuleScopedItemGUID(proc, mod, QLatin1String(kHpcSelector), &count);
    const quint32 guid = SelectorGuid(mServer, kHpcSelector, text, found, count);
    bool available = guid != 0;
    if (!available)
        mUi->label_HwHighPassCorner->setEnabled(false);

    if (available && !mHwHpcComboView) {
        available = Built(
            [&] {
                if (!mHwHpcComboCtl)
                    mHwHpcComboCtl = new VexaComboControl(guid, mServer, this);
                mHwHpcComboView = new VexaComboView(mHwHpcComboCtl, QString(), this);
            },
            text.where);
        if (available) {
            auto* layout = qobject_cast<QBoxLayout*>(mUi->widget_HwHighPassCornerCombo->layout());
            layout->insertWidget(0, mHwHpcComboView);
            mUi->label_HwHighPassCorner->setText(QStringLiteral("%1:").arg(QLatin1String(kHpcSelector)));
            mHwHpcComboView->setFixedHeight(20);
            mHwHpcComboView->setStyleSheet(QStringLiteral("font-size: 12px;"));
            if (FileSavePanel() && FileSavePanel()->IsRecording())
                mHwHpcComboView->setEnabled(false);
        } else {
            mUi->label_HwHighPassCorner->setEnabled(false);
        }
    }
    if (available) {
        mUi->label_HwHighPassCorner->setEnabled(true);
        if (mHwHpcComboCtl->PropGUID() != guid) {
            const QString why = mHwHpcComboCtl->SetProp(guid);
            if (!why.isEmpty()) {
                Log(VexaLogger::LOG_WARNING, why, text.where);
                available = false;
            }
        }
    }

    if (mHwHpcComboView) {
        mHwHpcComboView->setVisible(available);
        mHwHpcComboCtl->Update(false);
        mHwHpcComboView->Update();
    }
    mUi->label_HwHighPassCornerNA->setVisible(!available || !mHwHpcComboView);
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
