/*
 * Fills the details page of the selected front end: its identity, two combo boxes for
 * module-scoped selectors, a stimulation calibration status and, for a Vond32 transceiver, a panel
 * that replaces the default one. The Update methods call SetUp before touching the form, so they
 * may come before the page was ever shown. For a selector, a property id is looked up from
 * processor and module, filtered by SelectorGuid, and then drives a control and a view that are
 * built on demand and kept for later passes. The lock state is stored apart from the widgets, so
 * it also reaches combo boxes built later.
 */
#include "CorvaneModulePage.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>

#include <utility>

#include "CorvaneException.h"
#include "Ui_ModulePage.h"
#include "VexaComboControl.h"
#include "VexaComboView.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaServer.h"
#include "Vond32Control.h"
#include "Vond32Monitor.h"

namespace {

// Bit 3 of the property flags; SelectorGuid treats a property that carries it as not available.
constexpr quint16 kFlagHidden = 0x0008;

const char* const kNotAvailable = "-not available-";
const char* const kDisabledLabelRule = " QLabel:disabled { color: rgb(140,140,140); } ";
const char* const kAdcSelector = "ADC to Physical Units Selector";
const char* const kHpcSelector = "Hardware Filter High-Pass Corner";

// Together these bound the wait for one front end's packet in SetAdcOfSameType: 10 tries with 20
// ms after each failure, at most 200 ms of sleep.
constexpr int kSetAllCopyTries = 10;
constexpr int kSetAllCopyRetryMsec = 20;
constexpr int kPacketBufferBytes = 1024;

void Log(int level, const QString& text, const char* where)
{
    VexaLogger::Log(gAppID, level, text, QLatin1String(where), false);
}

// Both labels of a split, or "-not available-" in both unless the text
// splits into exactly two non-empty pieces.
std::pair<QString, QString> SplitPair(const QString& text, const QString& separator, bool valid = true)
{
    // With "-" as separator, "A-1" gives "A" and "1", while "A" or "A-1-2" gives "-not available-"
    // twice. An empty piece is replaced on its own: "A-" keeps "A" and only the second label reads
    // "-not available-".
    const QStringList parts = text.split(separator);
    if (!valid || parts.size() != 2)
        return {QLatin1String(kNotAvailable), QLatin1String(kNotAvailable)};
    const auto piece = [](const QString& p) { return p.isEmpty() ? QString(QLatin1String(kNotAvailable)) : p; };
    return {piece(parts[0]), piece(parts[1])};
}

// Steps shared by the two selectors: the one descriptor, the property, its
// visibility. 0 when the selector is not available (logged as each says).
struct SelectorText
{
    // The first two are message patterns whose %1 takes the property id; the third is the place
    // logged with them.
    const char* missing;
    const char* hidden;
    const char* where;
};

quint32 SelectorGuid(const VexaCache* cache, const char* descLabel, const SelectorText& t, quint32 guid, int count)
{
    // The page asks twice a second. A front end without the selector has
    // none, which is no fault (the page says "-not available-"); a fault is
    // told once.
    if (count != 1) {
        const QString text = QStringLiteral("[%1] mod scoped props of type [%2]").arg(count).arg(QLatin1String(descLabel));
        if (count > 1 && VexaLogger::FirstReport(text + QString::number(guid)))
            Log(VexaLogger::LOG_ERROR, text, t.where);
        return 0;
    }
    // Existence is checked before the flags are read, so PropFlags is asked only about a property
    // the cache knows.
    if (!cache->PropExists(guid)) {
        const QString text = QString::fromLatin1(t.missing).arg(guid);
        if (VexaLogger::FirstReport(text))
            Log(VexaLogger::LOG_ERROR, text, t.where);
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
    // Only these two exception kinds are caught. Whatever the callable stored before it threw
    // remains, which is why the callers' callables test for an existing control before making one.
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

} // namespace

CorvaneModulePage::~CorvaneModulePage()
{
    // Frees only the structure of pointers; the widgets it points to were created under mWidget
    // and go with it.
    delete mUi;
}

void CorvaneModulePage::BuildForm()
{
    mUi = new Ui_ModulePage;
    mUi->setupUi(mWidget);
    // "Set all Front Ends of same type" goes on a row of its own under the
    // ADC choice: beside it, the page needed more than the window's default
    // width leaves it and the text was cut.
    QGridLayout* grid = mUi->gridLayout_205;
    // The one span variable takes both spans of the combo's cell, as neither is used; only the row
    // and column matter here.
    int bitRow = -1, col = 0, span = 0;
    grid->getItemPosition(grid->indexOf(mUi->widget_BitRangeCombo), &bitRow, &col, &span, &span);
    QList<std::pair<QLayoutItem*, QRect>> below;
    // Runs from the last index down because takeAt shifts the indexes after the one removed;
    // prepend then restores the original order. The rectangle only carries grid numbers: x is the
    // column, y the new row, width and height the spans. With the combo in row 3, an item in row 4
    // goes to row 5 and row 4 becomes free.
    for (int i = grid->count() - 1; i >= 0; --i) {
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(i, &row, &column, &rows, &columns);
        if (row > bitRow)
            below.prepend({grid->takeAt(i), QRect(column, row + 1, columns, rows)});
    }
    for (const auto& item : qAsConst(below))
        grid->addItem(item.first, item.second.y(), item.second.x(), item.second.height(), item.second.width());
    mSetAllRow = new QWidget(mUi->widget_FeInfoPanel);
    mSetAllRow->setObjectName(QStringLiteral("widget_BitRangeSetAll"));
    auto* row = new QHBoxLayout(mSetAllRow);
    row->setContentsMargins(0, 0, 0, 0);
    // The stretch is the row's only item until UpdateBitDepth inserts the check box at index 0,
    // before it, which keeps the box at the leading edge.
    row->addStretch(1);
    grid->addWidget(mSetAllRow, bitRow + 1, col);
    mSetAllRow->hide();
    mContents = ScrollContents(mWidget, QStringLiteral("scrollArea_ModuleDetails"));
}

void CorvaneModulePage::Start()
{
    mUi->btn_StimCalRedo->hide();
    mUi->btn_StimCalSave->hide();
    connect(mUi->btn_StimCalSave, &QPushButton::clicked, this, &CorvaneModulePage::StimCalSaveClicked);
    connect(mUi->btn_StimCalClear, &QPushButton::clicked, this, &CorvaneModulePage::StimCalClearClicked);
    connect(mUi->btn_StimCalRedo, &QPushButton::clicked, this, &CorvaneModulePage::StimCalRedoClicked);
    connect(mUi->btn_StimCalLoad, &QPushButton::clicked, this, &CorvaneModulePage::StimCalLoadClicked);
    // Applies a lock that was set before the form existed, when SetLocked could only store it.
    SetLocked(mLocked);
}

void CorvaneModulePage::Retranslate()
{
    // Before the page is set up there is nothing to translate.
    if (mUi)
        mUi->retranslateUi(mWidget);
}

void CorvaneModulePage::SetLocked(bool locked)
{
    // Stored before any early return, since Start and the code that builds the combo boxes read it
    // later.
    mLocked = locked;
    if (mADCComboView)
        mADCComboView->setEnabled(!locked);
    if (mHwHpcComboView)
        mHwHpcComboView->setEnabled(!locked);
    if (!mUi)
        return;
    mUi->btn_StimCalClear->setEnabled(!locked);
    mUi->btn_StimCalLoad->setEnabled(!locked);
}

void CorvaneModulePage::SetAdcOfSameType(const VexaServer* server, quint8 proc, quint8 mod, int index)
{
    // A negative index is a combo box without a selection; it must not reach the cast to quint16,
    // where -1 would become 65535.
    if (!server || index < 0)
        return;
    // The part number is the text before the first dash, so "12-345v6.7" gives "12"; front ends
    // that differ only in serial number or revisions count as the same type.
    const QString partNumber = server->ModuleKnSnHwFwStr(proc, mod).section(QLatin1Char('-'), 0, 0);
    // The buffer is read and sent through packet and record pointers, so it needs their alignment.
    alignas(4) quint8 buffer[kPacketBufferBytes];
    for (quint8 p : server->ProcIDs()) {
        for (quint32 address : server->FrontEnds(p)) {
            // The top byte of a front end's address is its processor: 0x05010000 belongs to
            // processor 5. The module number comes from the server instead.
            const quint8 feProc = quint8(address >> 24);
            const quint8 feMod = server->FrontEndModuleID(address);
            // The front end given by proc and mod serves only as the pattern and is not written
            // here.
            if (feProc == proc && feMod == mod)
                continue;
            if (server->ModuleKnSnHwFwStr(feProc, feMod).section(QLatin1Char('-'), 0, 0) != partNumber)
                continue;
            // A front end without exactly one such selector is passed over, and the others are
            // still handled.
            const quint32 guid = ModuleScopedItemGUID(server, feProc, feMod, QLatin1String(kAdcSelector));
            if (!guid || !server->PropExists(guid))
                continue;
            bool copied = false;
            for (int attempt = 0; attempt < kSetAllCopyTries && !copied; ++attempt) {
                // The packet's first byte is its length in words. A copy counts only if that
                // length reaches the end of the combo record's fixed part; the label is left out
                // of the sum, so a packet with a short label still passes.
                copied = server->PropPkt(guid, buffer)
                    && buffer[0] * kVexaWordBytes >= int(kVexaPropertyOffset + sizeof(VexaComboBox) - sizeof(VexaComboBox::label));
                if (!copied)
                    QThread::msleep(kSetAllCopyRetryMsec);
            }
            if (!copied)
                continue;
            auto* combo = reinterpret_cast<VexaComboBox*>(buffer + kVexaPropertyOffset);
            // A front end already at this choice gets no request.
            if (combo->currentItem == quint16(index))
                continue;
            // The request is the property's own packet with just the current item changed, so the
            // other fields go back as they were read.
            combo->currentItem = quint16(index);
            VexaCache::SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(buffer), Vexa::AddressModeClear);
        }
    }
}

quint32 CorvaneModulePage::ModuleScopedItemGUID(const VexaServer* server, quint8 proc, quint8 mod, const QString& text,
                                                int* count)
{
    // A null server gives an empty list, hence a count of 0 and a result of 0.
    const QList<const VexaModuleScopePropertyDesc*> descs =
        server ? server->ModuleScopedPropDescsBySubLabel(proc, mod, text) : QList<const VexaModuleScopePropertyDesc*>();
    if (count)
        *count = descs.size();
    // Several matches are as unusable as none, since nothing tells which one is meant. The caller
    // can tell the two cases apart by the count.
    if (descs.size() != 1 || !descs.first())
        return 0;
    // The id packs the processor into bits 24 to 31, the module into bits 16 to 23 and the item
    // below them: processor 5, module 2, item 0x10 give 0x05020010.
    return quint32(proc) << 24 | quint32(mod) << 16 | descs.first()->firstItem;
}

void CorvaneModulePage::ShowFrontEnd(bool faulty)
{
    SetUp();
    // The form's label colour holds for disabled labels too: without a
    // rule of its own a faulty front end's details would look usable.
    QWidget* info = mUi->widget_FeInfoPanel;
    // The test keeps the rule from being appended again on each call, which would make the style
    // sheet grow with every selection.
    if (!info->styleSheet().contains(QLatin1String(kDisabledLabelRule)))
        info->setStyleSheet(info->styleSheet() + QLatin1String(kDisabledLabelRule));
    // Disabling the page's widget disables everything inside it, so a healthy front end must come
    // through here too for the page to be usable again.
    mWidget->setEnabled(!faulty);
}

void CorvaneModulePage::UpdateFrontEnd(quint32 feAddr)
{
    Log(VexaLogger::LOG_DEV, QStringLiteral("Updating panel for FrontEnd[0x%1]").arg(feAddr, 8, 16, QLatin1Char('0')),
        "void CorvaneGUI::UpdateFrontEndPanel(quint32)");
    VexaServer* server = mHost->PageServer();
    if (!server)
        return;
    SetUp();
    const quint8 proc = quint8(feAddr >> 24);
    const quint8 mod = server->FrontEndModuleID(feAddr);
    const QString serial = server->ModuleKnSnHwFwStr(proc, mod);

    // These defaults are the wired case. A wireless panel left from an earlier selection is then
    // hidden rather than deleted, so coming back to the same transceiver finds it again.
    bool showDefault = true;
    bool showWireless = false;
    if (!Vond32Monitor::IsVond32Transceiver(serial)) {
        const QString feLabel = server->FrontEndLabel(proc, mod, false);
        const QString type = server->ModuleLabel(proc, mod).remove(QStringLiteral("front end")).trimmed();
        mUi->label_FeInfo->setText(QStringLiteral("%1  -  %2 (%3)").arg(feLabel, type, serial));
        UpdateHardwareDescription(feLabel, serial);
        emit WiredFrontEndShown(proc, mod);
    } else {
        if (mVond32Control && mVond32Serial != serial) {
            // Only the panel goes: switching the link off on a mere change of
            // selection would cut a running implant link.
            delete mVond32Control;
            mVond32Control = nullptr;
        }
        // The panel is made once per serial text; selecting the same transceiver again only passes
        // it the address.
        if (!mVond32Control) {
            mVond32Control = new Vond32Control(server, mContents, serial, QMap<QString, QVariant>());
            if (auto* box = qobject_cast<QBoxLayout*>(mContents->layout()))
                box->insertWidget(1, mVond32Control);
            mVond32Serial = serial;
        }
        showDefault = false;
        showWireless = mVond32Control->SetFeAddr(feAddr);
    }

    // Visibility is asked relative to the page: isVisible would be false for every child while the
    // page itself is hidden, and the comparison would then be wrong.
    if (mUi->widget_FeConfigDefault->isVisibleTo(mWidget) != showDefault)
        mUi->widget_FeConfigDefault->setVisible(showDefault);
    if (mVond32Control) {
        if (mVond32Control->isVisibleTo(mWidget) != showWireless)
            mVond32Control->setVisible(showWireless);
        mVond32Control->Update(false);
    }
}

void CorvaneModulePage::UpdateHardwareDescription(const QString& feLabel, const QString& serialText)
{
    SetUp();
    const auto fe = SplitPair(feLabel, QStringLiteral("-"));
    mUi->label_PortValue->setText(fe.first);
    mUi->label_FrontEndValue->setText(fe.second);
    // "12-345v6.7" splits at the "v" into "12-345" and "6.7", giving 12, 345, 6 and 7 for the four
    // labels. Without exactly one "v" all four read "-not available-"; value() returns an empty
    // string for a missing half instead of reading past the list.
    const QStringList halves = serialText.split(QLatin1Char('v'));
    const bool twoHalves = halves.size() == 2;
    const auto kn = SplitPair(halves.value(0), QStringLiteral("-"), twoHalves);
    const auto rev = SplitPair(halves.value(1), QStringLiteral("."), twoHalves);
    mUi->label_KNumValue->setText(kn.first);
    mUi->label_SNumValue->setText(kn.second);
    mUi->label_HwRevValue->setText(rev.first);
    mUi->label_SwRevValue->setText(rev.second);
}

void CorvaneModulePage::UpdateBitDepth(quint8 proc, quint8 mod, bool setAll)
{
    static const SelectorText text{"Bit depth property [%1] does not exist", "Bit depth property [%1] is hidden",
                                   "void CorvaneGUI::UpdateBitDepthInfo(quint8, quint8)"};
    VexaServer* server = mHost->PageServer();
    if (!server)
        return;
    SetUp();
    int count = 0;
    const quint32 found = ModuleScopedItemGUID(server, proc, mod, QLatin1String(kAdcSelector), &count);
    const quint32 guid = SelectorGuid(server, kAdcSelector, text, found, count);
    bool available = guid != 0;
    if (!available)
        mUi->label_BitRange->setEnabled(false);

    // Builds when the selector differs from the last one or when no view exists, as after a failed
    // attempt. An unavailable selector leaves the old view in place, hidden further down, and it
    // is used again if the same id returns.
    if (available && !(guid == mPrevComboID && mADCComboView)) {
        if (guid != mPrevComboID) {
            // The view goes before the control it was built on. The pointers are cleared at once
            // because SetLocked and the code below test them.
            delete mADCComboView;
            delete mADCSetAllCheckBox;
            delete mADCComboCtl;
            mADCComboView = nullptr;
            mADCSetAllCheckBox = nullptr;
            mSetAllRow->hide();
            mADCComboCtl = nullptr;
            // Set before building, so that a failed build is tried again on the next pass without
            // entering this branch.
            mPrevComboID = guid;
        }
        available = Built(
            [&] {
                // A control may be left from a pass in which only the view failed; it is used
                // again rather than made twice.
                if (!mADCComboCtl)
                    mADCComboCtl = new VexaComboControl(guid, server, this);
                mADCComboView = new VexaComboView(mADCComboCtl, QString(), mWidget);
            },
            text.where);
        if (available) {
            auto* layout = qobject_cast<QBoxLayout*>(mUi->widget_BitRangeCombo->layout());
            layout->insertWidget(0, mADCComboView);
            layout->setSpacing(20);
            mADCSetAllCheckBox = new QCheckBox(QStringLiteral("Set all Front Ends of same type"), mWidget);
            // setAll is only the starting state of a new check box; later passes with the same
            // selector leave the user's choice alone.
            mADCSetAllCheckBox->setChecked(setAll);
            mADCSetAllCheckBox->setStyleSheet(QStringLiteral("QCheckBox{ font : bold 12px; }"));
            static_cast<QBoxLayout*>(mSetAllRow->layout())->insertWidget(0, mADCSetAllCheckBox);
            mUi->label_BitRange->setText(QStringLiteral("%1:").arg(QStringLiteral("ADC to Physical Units")));
            mADCComboView->setFixedHeight(20);
            mADCComboView->setStyleSheet(QStringLiteral("font-size: 12px;"));
            // No bit-depth change under a running recording.
            if (mLocked)
                mADCComboView->setEnabled(false);
            connect(mADCComboView, &VexaComboView::IndexChanged, this, &CorvaneModulePage::AdcIndexChanged);
            connect(mADCSetAllCheckBox, &QCheckBox::clicked, this, &CorvaneModulePage::SetAllClicked);
        } else {
            mUi->label_BitRange->setEnabled(false);
        }
    }
    // Tests available again because a failed build clears it, and the control may then be null.
    if (available) {
        mUi->label_BitRange->setEnabled(true);
        if (mADCComboCtl->PropGUID() != guid)
            mADCComboCtl->SetProp(guid);
    }

    // A view exists only together with its control, so testing the view covers both. The control
    // is updated first, then the view built on it.
    if (mADCComboView) {
        mADCComboView->setVisible(available);
        if (mADCSetAllCheckBox)
            mADCSetAllCheckBox->setVisible(available);
        mSetAllRow->setVisible(available && mADCSetAllCheckBox);
        mADCComboCtl->Update(false);
        mADCComboView->Update();
    }
    mUi->label_FeBitDepthNA->setVisible(!available || !mADCComboView);
}

void CorvaneModulePage::UpdateHighPassCorner(quint8 proc, quint8 mod)
{
    static const SelectorText text{"Hardware High-Pass Corner property [%1] does not exist",
                                   "Hardware High-Pass Corner property [%1] is hidden",
                                   "void CorvaneGUI::UpdateHwHighPassCornerInfo(quint8, quint8)"};
    VexaServer* server = mHost->PageServer();
    if (!server)
        return;
    SetUp();
    int count = 0;
    const quint32 found = ModuleScopedItemGUID(server, proc, mod, QLatin1String(kHpcSelector), &count);
    const quint32 guid = SelectorGuid(server, kHpcSelector, text, found, count);
    bool available = guid != 0;
    if (!available)
        mUi->label_HwHighPassCorner->setEnabled(false);

    // Unlike the ADC choice, this view is built once and kept for all front ends; a different
    // selector is handed to the existing control by SetProp below.
    if (available && !mHwHpcComboView) {
        available = Built(
            [&] {
                if (!mHwHpcComboCtl)
                    mHwHpcComboCtl = new VexaComboControl(guid, server, this);
                mHwHpcComboView = new VexaComboView(mHwHpcComboCtl, QString(), mWidget);
            },
            text.where);
        if (available) {
            auto* layout = qobject_cast<QBoxLayout*>(mUi->widget_HwHighPassCornerCombo->layout());
            layout->insertWidget(0, mHwHpcComboView);
            mUi->label_HwHighPassCorner->setText(QStringLiteral("%1:").arg(QLatin1String(kHpcSelector)));
            mHwHpcComboView->setFixedHeight(20);
            mHwHpcComboView->setStyleSheet(QStringLiteral("font-size: 12px;"));
            if (mLocked)
                mHwHpcComboView->setEnabled(false);
        } else {
            mUi->label_HwHighPassCorner->setEnabled(false);
        }
    }
    if (available) {
        mUi->label_HwHighPassCorner->setEnabled(true);
        if (mHwHpcComboCtl->PropGUID() != guid) {
            // A non-empty result is the reason the control could not take the property. The combo
            // is then hidden and "not available" shown, so the previous front end's choice does
            // not appear under this one.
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
    // The complement of the combo's visibility: exactly one of the two is set to show.
    mUi->label_HwHighPassCornerNA->setVisible(!available || !mHwHpcComboView);
}

void CorvaneModulePage::UpdateStimCalStatus(quint8 proc, quint8 mod)
{
    // Starts at 0 so that a status call that writes nothing leaves the clear widget hidden.
    quint32 value = 0;
    const bool available = mStimCal.Status(proc, mod, &value);
    ShowStimCalStatus(available, value, CorvaneStimCalibration::StatusText(value));
}

void CorvaneModulePage::ShowStimCalStatus(bool available, quint32 value, const QString& text)
{
    SetUp();
    // When there is no status, the last text stays in the label unchanged.
    if (available)
        mUi->label_StimCalTimeLast->setText(text);
    mUi->label_FeStimCalibrationNA->setText(available ? QStringLiteral("-auto-") : QStringLiteral("-not available-"));
    mUi->label_FeStimCalibrationNA->show();
    mUi->widget_StimCalibrationInfo->hide();
    // Depends on the value alone, not on available: 0 hides the clear widget and any other value
    // shows it.
    mUi->widget_StimCalClear->setVisible(value != 0);
}
