// The processor configuration page of the instruments page: the global
// thresholding and digital I/O controls, the refresh of every panel of the
// page for the selected processor, the right column's layout and the routing
// requests of the routing tables. GUI thread only. The controls are children
// of the window until a container's layout takes them; each is built once,
// bound to the first processor selected, and afterwards only refreshed. The
// page's form (CorvaneProcConfigPage) is built when the page is first shown
// or reached; its boxes are set up then.
#include "CorvaneGUI.h"
#include "CorvaneProcConfigPage.h"
#include "Ui_ProcConfigPage.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QtEndian>

#include <memory>

#include "CorvaneException.h"
#include "CorvaneVexaBoolControl.h"
#include "CorvaneVexaComboControl.h"
#include "CorvaneVexaFloatControl.h"
#include "CorvaneVexaTriggerControl.h"
#include "QSFastSettleControl.h"
#include "Ui_CorvaneGUI.h"
#include "VexaConfigManager.h"
#include "VexaFilterControl.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaServer.h"
#include "VexaSignalRoutingWidget.h"

namespace
{
constexpr quint8 kThreshModule = 0;
constexpr quint8 kDigIoModule = 34;
const char* const kMethodLabel = "Auto Threshold Method";
const char* const kTriggerLabel = "Auto Threshold Trigger";
const char* const kLevelLabel = "Auto Threshold Level (uV)";
const char* const kMultiplierLabel = "Auto Threshold Multiplier";
// Height the right column keeps for the title of each visible box.
constexpr int kRightBoxTitleHeight = 36;
// Source fields of an input connection's value (after the property header).
constexpr int kSrcProcOffset = 1;
constexpr int kSrcModuleOffset = 2;
constexpr int kSrcStreamOffset = 3;
constexpr int kSrcIndexOffset = 6;

void Warn(const QString& message, const QString& where)
{
    VexaLogger::Log(gAppID, VexaLogger::LOG_WARNING, message, where, false);
}

}  // namespace

void CorvaneGUI::TakeLayoutItems(QLayout* layout)
{
    if (!layout)
        return;
    while (QLayoutItem* item = layout->takeAt(0))
        delete item;
}

Ui_ProcConfigPage* CorvaneGUI::ProcConfigForm() const
{
    mProcConfigPage->SetUp();
    return mProcConfigPage->Form();
}

void CorvaneGUI::SetupProcConfigPage()
{
    Ui_ProcConfigPage* ui = mProcConfigPage->Form();
    for (QGroupBox* box : {ui->grpBx_InstConfigs, ui->grpBx_InstGThresh, ui->grpBx_InstDigMirror,
                           ui->grpBx_InstStreams, ui->grpBx_InstAnlgRouting, ui->grpBx_InstDigRouting,
                           ui->grpBx_InstFastSettle, ui->grpBx_InstFilts}) {
        box->installEventFilter(this);
        if (box != ui->grpBx_InstConfigs)
            box->hide();
    }
    ui->widget_InstGThresh->installEventFilter(this);
    ui->widget_InstDigMirror->installEventFilter(this);

    // The boxes show closed until their controls come.
    StyleGroupBox(ui->grpBx_InstConfigs, false);
    StyleGroupBox(ui->grpBx_InstGThresh, !ui->widget_InstGThresh->isHidden());
    StyleGroupBox(ui->grpBx_InstDigMirror, !ui->widget_InstDigMirror->isHidden());
    for (QGroupBox* box : {ui->grpBx_InstAnlgRouting, ui->grpBx_InstDigRouting, ui->grpBx_InstFastSettle,
                           ui->grpBx_InstFilts})
        StyleGroupBox(box, false);

    if (QLayout* layout = ui->grpBx_InstConfigs->layout()) {
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* w = item->widget())
                w->hide();
            delete item;
        }
    }
    for (QSpacerItem* spacer : {ui->verticalSpacer_214, ui->verticalSpacer_215, ui->verticalSpacer_216})
        spacer->changeSize(10, 0, spacer->sizePolicy().horizontalPolicy(), spacer->sizePolicy().verticalPolicy());

    // The saved-configuration manager waited for its box (made at start).
    if (mConfigManager) {
        ui->grpBx_InstConfigs->layout()->addWidget(mConfigManager);
        mConfigManager->show();
    }
}

// ---------------------------------------------------------------------------
// Page refresh

void CorvaneGUI::UpdateProcPanel(quint8 proc)
{
    if (mConfigManager)
        mConfigManager->Update(false);
    UpdateQsGlobalThreshUI(proc);
    UpdateQsDigitalLoopbackUI(proc);
    UpdateQsAnalogOutUI(proc);
    UpdateQsDigitalOutUI(proc);
    UpdateQsFastSettleUI(proc);
    UpdateQsFilterUI(proc);
    UpdateInstCfgPanelRight();
}

void CorvaneGUI::UpdateQsFastSettleUI(quint8 proc)
{
    if (isQSFastSettleUiSuppressed)
        return;
    if (!mFastSettleInitDone)
        InitializeQsFastSettleUI(proc);
    if (mQsFastSettleUI)
        mQsFastSettleUI->Update(false);
}

void CorvaneGUI::UpdateQsFilterUI(quint8 proc)
{
    if (isQSFilterUiSuppressed)
        return;
    if (!mFilterInitDone)
        InitializeQsFilterUI(proc);
    if (mQsFilterUI)
        mQsFilterUI->Update(false);
}

// ---------------------------------------------------------------------------
// Global thresholding

void CorvaneGUI::UpdateQsGlobalThreshUI(quint8 proc)
{
    if (!mQsAutoThreshMethodCtl || !mQsAutoThreshLevelCtl || !mQsAutoThreshMultiplierCtl || !mQsAutoThreshTriggerCtl)
        InitializeQsGlobalAutoThresholdUI(proc);
    for (CorvaneVexaPropertyControl* c : {static_cast<CorvaneVexaPropertyControl*>(mQsAutoThreshMethodCtl),
                                          static_cast<CorvaneVexaPropertyControl*>(mQsAutoThreshLevelCtl),
                                          static_cast<CorvaneVexaPropertyControl*>(mQsAutoThreshMultiplierCtl),
                                          static_cast<CorvaneVexaPropertyControl*>(mQsAutoThreshTriggerCtl)})
        if (c)
            c->Update(false);
}

void CorvaneGUI::UpdateGlobalThresholdCtls()
{
    for (CorvaneVexaPropertyControl* c : {static_cast<CorvaneVexaPropertyControl*>(mQsAutoThreshMethodCtl),
                                          static_cast<CorvaneVexaPropertyControl*>(mQsAutoThreshApplyCtl),
                                          static_cast<CorvaneVexaPropertyControl*>(mQsAutoThreshLevelCtl),
                                          static_cast<CorvaneVexaPropertyControl*>(mQsAutoThreshMultiplierCtl),
                                          static_cast<CorvaneVexaPropertyControl*>(mQsAutoThreshTriggerCtl)})
        if (c)
            c->Update(false);
}

void CorvaneGUI::InitializeQsGlobalAutoThresholdUI(quint8 proc)
{
    const QString where = QStringLiteral("void CorvaneGUI::InitializeQsGlobalAutoThresholdUI(quint8)");
    ProcConfigForm()->grpBx_InstGThresh->hide();
    if (!mServer)
        return;
    alignas(4) quint8 desc[kVexaMaxPacketBytes];
    const auto find = [&](const char* label, int n) {
        return mServer->ModuleScopedPropDescBySubLabel(proc, kThreshModule, QLatin1String(label), desc, n);
    };
    const auto guid = [&] {
        return quint32(proc) << 24 | quint32(kThreshModule) << 16
            | reinterpret_cast<const VexaModuleScopePropertyDesc*>(desc)->firstItem;
    };
    const auto makeCombo = [&](QWidget* container, const QString& toolTip) {
        TakeLayoutItems(container->layout());
        auto* combo = new CorvaneVexaComboControl(mServer, guid(), QString(), this, {});
        combo->setToolTip(toolTip);
        container->layout()->addWidget(combo);
        combo->setAttribute(Qt::WA_MacShowFocusRect, false);
        return combo;
    };

    if (!find(kMethodLabel, 0)) {
        Warn(QStringLiteral("mServer->ModuleScopedPropDescBySubLabel()-1 Failed"), QString());
        return;
    }
    // A property the controls cannot bind (absent, or of another type) throws;
    // it is reported and the box stays hidden, retried at the next refresh.
    try {
        CorvaneVexaComboControl* method =
            makeCombo(ProcConfigForm()->widget_InstrumentsGlobalAutoThresholdMethodContainer, QStringLiteral("Auto-threshold algorithm"));
        delete mQsAutoThreshMethodCtl;
        mQsAutoThreshMethodCtl = method;
        connect(method, &CorvaneVexaComboControl::CurrentIndexChanged, this,
                &CorvaneGUI::OnQsGlobalAutoThresholdingMethodChanged);

        if (!find(kTriggerLabel, 0))
            return;
        const quint32 trigGuid = guid();
        QLayout* trigLayout = ProcConfigForm()->widget_InstGThreshTrigBox->layout();
        if (trigLayout->count() > 0) {
            delete trigLayout->takeAt(0);
            Warn(QStringLiteral("pThreshTrigLayout->takeAt(0)"), QString());
            return;
        }
        auto* trigger = new CorvaneVexaTriggerControl(mServer, trigGuid, QString(), QStringLiteral("Re-Apply"),
                                                      QStringLiteral("Apply auto-threshold algorithm to all channels"),
                                                      this, {});
        delete mQsAutoThreshTriggerCtl;
        mQsAutoThreshTriggerCtl = trigger;
        trigger->setStyleSheet(QStringLiteral("font-size: 9px;"));
        trigger->setFixedSize(58, 22);
        trigger->Button()->setFixedHeight(22);
        trigLayout->addWidget(trigger);

        if (!find(kLevelLabel, 0))
            return;
        const quint32 levelGuid = guid();
        if (!find(kMultiplierLabel, 0))
            return;
        const quint32 multGuid = guid();
        TakeLayoutItems(ProcConfigForm()->widget_InstGThreshBox->layout());
        const auto makeValue = [&](quint32 g, float sliderFactor, int width) {
            auto* c = new CorvaneVexaFloatControl(mServer, g, QString(), QString(), 1.0f, this, {});
            c->SetValueFontSize(9);
            c->SetSliderVisible(true, sliderFactor);
            c->SetButtonsVisible(false);
            c->setFixedHeight(30);
            c->SetTextWidth(width);
            return c;
        };
        std::unique_ptr<CorvaneVexaFloatControl> level(makeValue(levelGuid, 1.0f, 55));
        std::unique_ptr<CorvaneVexaFloatControl> mult(makeValue(multGuid, 0.01f, 45));
        // Every edit of either value also fires "Re-Apply".
        if (!level->SetTriggerProp(trigGuid) || !mult->SetTriggerProp(trigGuid))
            return;
        delete mQsAutoThreshLevelCtl;
        delete mQsAutoThreshMultiplierCtl;
        mQsAutoThreshLevelCtl = level.release();
        mQsAutoThreshMultiplierCtl = mult.release();
        UpdateQsGlobalAutoThresholdingValue();
        ProcConfigForm()->widget_InstGThreshBox->layout()->addWidget(mQsAutoThreshLevelCtl);
        ProcConfigForm()->widget_InstGThreshBox->layout()->addWidget(mQsAutoThreshMultiplierCtl);

        if (!find(kMethodLabel, 1)) {
            Warn(QStringLiteral("Could not locate module scoped property %1 (index=1)").arg(QLatin1String(kMethodLabel)),
                 where);
            return;
        }
        CorvaneVexaComboControl* apply = makeCombo(ProcConfigForm()->widget_InstrumentsGlobalAutoThresholdHowToApplyContainer,
                                                   QStringLiteral("How auto-threshold algorithm is applied"));
        delete mQsAutoThreshApplyCtl;
        mQsAutoThreshApplyCtl = apply;
    } catch (const CorvaneException& e) {
        Warn(e.Messages().join(QStringLiteral("\n\n")), where);
        return;
    }
    ProcConfigForm()->grpBx_InstGThresh->show();
}

void CorvaneGUI::UpdateQsGlobalAutoThresholdingValue()
{
    const bool absolute =
        mQsAutoThreshMethodCtl && mQsAutoThreshMethodCtl->CurrentItemText().contains(QStringLiteral("Absolute"));
    if (mQsAutoThreshLevelCtl)
        mQsAutoThreshLevelCtl->setVisible(absolute);
    if (mQsAutoThreshMultiplierCtl)
        mQsAutoThreshMultiplierCtl->setVisible(!absolute);
}

void CorvaneGUI::OnQsGlobalAutoThresholdingMethodChanged(int)
{
    UpdateQsGlobalAutoThresholdingValue();
}

// ---------------------------------------------------------------------------
// Digital I/O options

void CorvaneGUI::UpdateQsDigitalLoopbackUI(quint8 proc)
{
    if (isQSDigitalLoopbackUiSuppressed)
        return;
    if (!mQsDigLoopbackUIInit)
        InitializeQsDigitalOutputLoopbackToggleUI(proc);
    if (mQsDigLoopbackCtl)
        mQsDigLoopbackCtl->Update(false);
    if (!mQsDigLoopbackUIInit)
        return;
    if (!isQSDigitalCaptureOnBitChngSuppressed && !mQsDigCaptureUIInit) {
        InitializeQsDigitalCaptureOnBitChangeEnableUI(proc);
        if (mQsDigLoopbackUIInit && mQsDigCaptureUIInit && !mQsDigLoopbackCtl && !mQsDigCaptureCtl)
            ProcConfigForm()->verticalSpacer_214->changeSize(10, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    if (mQsDigCaptureCtl)
        mQsDigCaptureCtl->Update(false);
}

namespace
{
// What differs between the two digital I/O check boxes.
struct DigIoControlSpec
{
    const char* label;
    const char* text;
    const char* onToolTip;
    const char* offToolTip;
    const char* style;
    bool emptyLayout;
    const char* where;
};
}  // namespace

static CorvaneVexaBoolControl* BuildDigIoControl(VexaServer* server, quint8 proc, QGroupBox* box, QWidget* container,
                                                 const DigIoControlSpec& s, bool* done, QWidget* parent)
{
    if (!server || !server->ProcIsDiscoverd(proc))
        return nullptr;
    *done = true;
    if (!server->EntityExists(proc, kDigIoModule))
        return nullptr;
    box->hide();
    alignas(4) quint8 desc[kVexaMaxPacketBytes];
    if (!server->ModuleScopedPropDescBySubLabel(proc, kDigIoModule, QLatin1String(s.label), desc, 0)) {
        Warn(QStringLiteral("Could not locate module scoped property \"%1\" (index=1)").arg(QLatin1String(s.label)),
             QLatin1String(s.where));
        return nullptr;
    }
    const quint32 guid = quint32(proc) << 24 | quint32(kDigIoModule) << 16
        | reinterpret_cast<const VexaModuleScopePropertyDesc*>(desc)->firstItem;
    if (s.emptyLayout)
        CorvaneGUI::TakeLayoutItems(container->layout());
    try {
        auto* c = new CorvaneVexaBoolControl(server, guid, CorvaneVexaBoolControl::CheckBoxView, QLatin1String(s.text),
                                             QLatin1String(s.text), QLatin1String(s.onToolTip),
                                             QLatin1String(s.offToolTip), nullptr, nullptr, parent, {});
        c->setStyleSheet(QLatin1String(s.style));
        c->setFixedHeight(20);
        container->layout()->addWidget(c);
        box->show();
        return c;
    } catch (const CorvaneException& e) {
        Warn(e.Messages().join(QStringLiteral("\n\n")), QLatin1String(s.where));
        return nullptr;
    }
}

void CorvaneGUI::InitializeQsDigitalOutputLoopbackToggleUI(quint8 proc)
{
    static const DigIoControlSpec spec = {
        "Output Loopback Events",
        "Loopback UDP-triggered digital output",
        "Uncheck to turn off digital output loopback<br>NOTE: This only applies to UDP-driven outputs",
        "Check to turn on digital output loopback<br>NOTE: This only applies to UDP-driven outputs",
        "QCheckBox { font-size: 10px; padding: 0px; }",
        true,
        "void CorvaneGUI::InitializeQsDigitalOutputLoopbackToggleUI(quint8)"};
    CorvaneVexaBoolControl* c =
        BuildDigIoControl(mServer, proc, ProcConfigForm()->grpBx_InstDigMirror, ProcConfigForm()->widget_InstDigMirror, spec, &mQsDigLoopbackUIInit, this);
    // The form's placeholder goes with the layout's items (compared, not read).
    if (ProcConfigForm()->widget_InstDigMirror->layout()->indexOf(ProcConfigForm()->horizontalSpacer_223) < 0)
        ProcConfigForm()->horizontalSpacer_223 = nullptr;
    if (c) {
        delete mQsDigLoopbackCtl;
        mQsDigLoopbackCtl = c;
    }
}

void CorvaneGUI::InitializeQsDigitalCaptureOnBitChangeEnableUI(quint8 proc)
{
    static const DigIoControlSpec spec = {
        "Capture Any Parallel Bit Change",
        "Capture digital input on parallel bit change",
        "Uncheck to turn off digital capture on parallel bit change",
        "",
        "QCheckBox{ font-size: 10px; padding: 0px; }",
        false,
        "void CorvaneGUI::InitializeQsDigitalCaptureOnBitChangeEnableUI(quint8)"};
    CorvaneVexaBoolControl* c =
        BuildDigIoControl(mServer, proc, ProcConfigForm()->grpBx_InstDigMirror, ProcConfigForm()->widget_InstDigMirror, spec, &mQsDigCaptureUIInit, this);
    if (c) {
        delete mQsDigCaptureCtl;
        mQsDigCaptureCtl = c;
    }
}

// ---------------------------------------------------------------------------
// Output routing and the right column

namespace
{
bool HasRows(const VexaSignalRoutingWidget* w)
{
    return w && !w->Items().isEmpty();
}
}  // namespace

void CorvaneGUI::UpdateQsAnalogOutUI(quint8)
{
    if (isQSAnalogOutputUiSuppressed)
        return;
    if (!mQsAnlgOutUI) {
        if (mAnlgOutInitDone)
            return;
        InitQsAnlgOutUI();
        if (!mQsAnlgOutUI)
            return;
    }
    mQsAnlgOutUI->Update();
    // Re-shown (collapsed) only when it has rows: an empty section has lost
    // its spacer and has nothing to show.
    if (!ProcConfigForm()->grpBx_InstAnlgRouting->isHidden() || !HasRows(mQsAnlgOutUI))
        return;
    ProcConfigForm()->grpBx_InstAnlgRouting->show();
    InstCfgUiRightSetVis(false, ProcConfigForm()->grpBx_InstAnlgRouting, mQsAnlgOutUI, ProcConfigForm()->verticalSpacer_218);
}

void CorvaneGUI::UpdateQsDigitalOutUI(quint8)
{
    if (isQSDigitalOutputUiSuppressed)
        return;
    if (!mQsDigOutUI) {
        if (mDigOutInitDone)
            return;
        InitQsDigOutUI();
        if (!mQsDigOutUI)
            return;
    }
    mQsDigOutUI->Update();
    if (!ProcConfigForm()->grpBx_InstDigRouting->isHidden() || !HasRows(mQsDigOutUI))
        return;
    ProcConfigForm()->grpBx_InstDigRouting->show();
    InstCfgUiRightSetVis(false, ProcConfigForm()->grpBx_InstDigRouting, mQsDigOutUI, ProcConfigForm()->verticalSpacer_220);
}

void CorvaneGUI::UpdateInstCfgPanelRight()
{
    auto* column = qobject_cast<QBoxLayout*>(ProcConfigForm()->widget_ProcCfgRight->layout());
    if (!column)
        return;
    const struct
    {
        QGroupBox* box;
        QWidget* content;
    } boxes[] = {{ProcConfigForm()->grpBx_InstAnlgRouting, mQsAnlgOutUI},
                 {ProcConfigForm()->grpBx_InstDigRouting, mQsDigOutUI},
                 {ProcConfigForm()->grpBx_InstFastSettle, mQsFastSettleUI},
                 {ProcConfigForm()->grpBx_InstFilts, mQsFilterUI}};
    int visibleBoxes = 0;
    bool anyContent = false;
    for (const auto& b : boxes) {
        const bool shows = b.content && !b.content->isHidden();
        anyContent = anyContent || shows;
        column->setStretchFactor(b.box, shows ? 3 : 0);
        b.box->setSizePolicy(QSizePolicy::Preferred, shows ? QSizePolicy::Expanding : QSizePolicy::Preferred);
        if (!b.box->isHidden())
            ++visibleBoxes;
    }
    QSpacerItem* bottom = ProcConfigForm()->verticalSpacer_224;
    // A built fast-settle panel keeps the column's height even when closed.
    const bool free = !anyContent && !mQsFastSettleUI;
    if (free)
        bottom->changeSize(10, qMax(0, ProcConfigForm()->widget_ProcCfgRight->height() - kRightBoxTitleHeight * visibleBoxes),
                           QSizePolicy::Fixed, QSizePolicy::Expanding);
    else
        bottom->changeSize(10, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    column->invalidate();
}

void CorvaneGUI::OnQsOutputRoutingChangeRequest(quint32 targetPropGUID, quint32 sourceSignalGUID)
{
    if (!mServer)
        return;
    alignas(4) quint8 pkt[kVexaMaxPacketBytes + kVexaWordBytes] = {};
    if (!mServer->PropPkt(targetPropGUID, pkt))
        return;
    const int size = pkt[0] * kVexaWordBytes;
    if (size < kVexaValueOffset || pkt[kVexaPropertyOffset + 1] != Vexa::TypeInputConnectionDesc)
        return;
    // The signal index is the last field written: a value that cannot hold it
    // is refused rather than written past.
    if (size < kVexaValueOffset + kSrcIndexOffset + 2) {
        Warn(QStringLiteral("Output [%1.%2.%3] is too short for a routing source")
                 .arg(targetPropGUID >> 24)
                 .arg((targetPropGUID >> 16) & 0xFF)
                 .arg(targetPropGUID & 0xFFFF),
             QStringLiteral("void CorvaneGUI::OnQsOutputRoutingChangeRequest(quint32, quint32)"));
        return;
    }
    quint8* value = pkt + kVexaValueOffset;
    value[kSrcProcOffset] = quint8(sourceSignalGUID >> 24);
    value[kSrcModuleOffset] = quint8(sourceSignalGUID >> 16);
    value[kSrcStreamOffset] = quint8(sourceSignalGUID >> 8);
    qToLittleEndian<quint16>(quint16(sourceSignalGUID & 0xFF), value + kSrcIndexOffset);
    mServer->RequestPropChange(targetPropGUID, pkt + kVexaPropertyOffset, size - kVexaPropertyOffset);
}
