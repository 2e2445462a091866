// The sections of the processor configuration page: the builders of the
// right column's embedded panels (analog and digital output routing, fast
// settle, filters), the collapse and expand of every section of both
// columns, and the enabling of the stream-enable trees. GUI thread only.
// Each section is built at most once per run; its open or closed state
// lives only in its content widget's visibility. A section with nothing to
// show gives up its spacer, and the form's pointer to it is cleared.
#include "CorvaneGUI.h"
#include "CorvaneProcConfigPage.h"
#include "Ui_ProcConfigPage.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QSpacerItem>
#include <QTableWidget>

#include "CorvaneException.h"
#include "CorvaneVexaFloatControl.h"
#include "QSFastSettleControl.h"
#include "Ui_CorvaneGUI.h"
#include "VexaConfigManager.h"
#include "VexaFilterControl.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaServer.h"
#include "VexaSignalRoutingWidget.h"
#include "VexaStreamEnableTree.h"

namespace
{
constexpr quint8 kAnalogIoModule = 33;
constexpr quint8 kDigitalIoModule = 34;
constexpr quint8 kAnalogOutType = 4;
constexpr quint8 kDigitalOutType = 5;
// Bottom spacer of the left column: what the thresholding box and the
// digital I/O box give or take when they open or close.
constexpr int kThreshBoxHeight = 116;
constexpr int kDigIoBoxHeight = 36;

void Warn(const QString& message, const QString& where)
{
    VexaLogger::Log(gAppID, VexaLogger::LOG_WARNING, message, where, false);
}

void SetTitleMark(QGroupBox* box, bool open, const QString& openMark, const QString& closedMark)
{
    QString title = box->title();
    title.replace(open ? closedMark : openMark, open ? openMark : closedMark);
    box->setTitle(title);
}

void SetFixed(QSpacerItem* spacer, int height)
{
    if (spacer)
        spacer->changeSize(10, height, QSizePolicy::Fixed, QSizePolicy::Fixed);
}

}  // namespace

void CorvaneGUI::DeleteRightSpacer(QSpacerItem*& spacer)
{
    if (!spacer)
        return;
    if (QLayout* column = ProcConfigForm()->widget_ProcCfgRight->layout())
        column->removeItem(spacer);
    delete spacer;
    spacer = nullptr;
}

// ---------------------------------------------------------------------------
// Builders

namespace
{
struct RoutingSection
{
    QGroupBox* box;
    quint8 module;
    quint8 modType;
    QStringList labels;
};
}  // namespace

static VexaSignalRoutingWidget* BuildRoutingWidget(VexaServer* server, quint8 proc, const RoutingSection& s,
                                                   QWidget* parent, const QString& where)
{
    if (!server->EntityExists(proc, s.module))
        return nullptr;
    try {
        return new VexaSignalRoutingWidget(server, nullptr, proc, s.modType, s.labels, parent);
    } catch (const CorvaneException& e) {
        Warn(e.Messages().join(QStringLiteral("\n\n")), where);
        return nullptr;
    }
}

void CorvaneGUI::InitQsAnlgOutUI()
{
    const RoutingSection s{ProcConfigForm()->grpBx_InstAnlgRouting, kAnalogIoModule, kAnalogOutType,
                           {QStringLiteral("Audio Out"), QStringLiteral("Analog")}};
    TakeLayoutItems(s.box->layout());
    ProcConfigForm()->verticalSpacer_217 = nullptr;  // the form's placeholder went with the items
    const QList<quint8> procs = mServer ? mServer->ProcIDs() : QList<quint8>();
    if (procs.size() != 1 || !mServer->ProcIsDiscoverd(procs.first()))
        return;
    mQsAnlgOutUI = BuildRoutingWidget(mServer, procs.first(), s, this, QStringLiteral("void CorvaneGUI::InitQsAnlgOutUI()"));
    if (mQsAnlgOutUI && !mQsAnlgOutUI->Items().isEmpty()) {
        connect(mQsAnlgOutUI, &VexaSignalRoutingWidget::RoutingChangeRequest, this,
                &CorvaneGUI::OnQsOutputRoutingChangeRequest);
        mQsAnlgOutUI->installEventFilter(this);
        UpdateAnalogRoutingUiStyle();
        s.box->layout()->addWidget(mQsAnlgOutUI);
    } else if (mQsAnlgOutUI) {
        // A table without rows shows nothing, and its section takes no room.
        mQsAnlgOutUI->hide();
        DeleteRightSpacer(ProcConfigForm()->verticalSpacer_218);
    }
    mAnlgOutInitDone = true;
    const bool shown = mQsAnlgOutUI && !mQsAnlgOutUI->Items().isEmpty();
    s.box->setVisible(shown);
    if (!shown)
        SetFixed(ProcConfigForm()->verticalSpacer_218, 0);
}

void CorvaneGUI::InitQsDigOutUI()
{
    const QString where = QStringLiteral("void CorvaneGUI::InitQsDigOutUI()");
    const RoutingSection s{ProcConfigForm()->grpBx_InstDigRouting, kDigitalIoModule, kDigitalOutType, {QString()}};
    TakeLayoutItems(s.box->layout());
    ProcConfigForm()->verticalSpacer_219 = nullptr;
    const QList<quint8> procs = mServer ? mServer->ProcIDs() : QList<quint8>();
    if (procs.size() != 1 || !mServer->ProcIsDiscoverd(procs.first()))
        return;
    mQsDigOutUI = BuildRoutingWidget(mServer, procs.first(), s, this, where);
    Warn(QStringLiteral("mQsDigOutUI = %1").arg(mQsDigOutUI ? QStringLiteral("TRUE") : QStringLiteral("FALSE")), where);
    if (mQsDigOutUI && !mQsDigOutUI->Items().isEmpty()) {
        connect(mQsDigOutUI, &VexaSignalRoutingWidget::RoutingChangeRequest, this,
                &CorvaneGUI::OnQsOutputRoutingChangeRequest);
        mQsDigOutUI->installEventFilter(this);
        UpdateDigitalRoutingUiStyle();
        s.box->layout()->addWidget(mQsDigOutUI);
    } else if (mQsDigOutUI) {
        // A table without rows shows nothing, and its section takes no room.
        mQsDigOutUI->hide();
        DeleteRightSpacer(ProcConfigForm()->verticalSpacer_220);
    }
    mDigOutInitDone = true;
    const bool shown = mQsDigOutUI && !mQsDigOutUI->Items().isEmpty();
    s.box->setVisible(shown);
    if (!shown)
        SetFixed(ProcConfigForm()->verticalSpacer_220, 0);
}

void CorvaneGUI::InitializeQsFastSettleUI(quint8 processorId)
{
    if (mQsFastSettleUI)
        return;
    QGroupBox* box = ProcConfigForm()->grpBx_InstFastSettle;
    TakeLayoutItems(box->layout());
    ProcConfigForm()->verticalSpacer_221 = nullptr;
    try {
        mQsFastSettleUI = new QSFastSettleControl(mServer, processorId, nullptr, {});
        mQsFastSettleUI->installEventFilter(this);
        UpdateFastSettleUiStyle();
        box->layout()->addWidget(mQsFastSettleUI);
        box->show();
    } catch (const CorvaneException& e) {
        Warn(e.Messages().join(QStringLiteral("\n\n")), QStringLiteral("void CorvaneGUI::InitializeQsFastSettleUI(quint8)"));
        DeleteRightSpacer(ProcConfigForm()->verticalSpacer_222);
        box->hide();
    }
    mFastSettleInitDone = true;
}

void CorvaneGUI::InitializeQsFilterUI(quint8 processorId)
{
    if (mQsFilterUI)
        return;
    QGroupBox* box = ProcConfigForm()->grpBx_InstFilts;
    TakeLayoutItems(box->layout());
    ProcConfigForm()->verticalSpacer_223 = nullptr;
    try {
        mQsFilterUI = new VexaFilterControl(mServer, {processorId}, nullptr, {});
    } catch (const CorvaneException& e) {
        // Tried again at every update.
        Warn(e.Messages().join(QStringLiteral("\n\n")), QStringLiteral("void CorvaneGUI::InitializeQsFilterUI(quint8)"));
        return;
    }
    if (mQsFilterUI->HasConfigurableFilters()) {
        mQsFilterUI->installEventFilter(this);
        if (QLayout* own = mQsFilterUI->layout())
            own->setContentsMargins(6, 6, 6, 6);
        UpdateFilterUiStyle();
        mQsFilterUI->MainTable()->resizeColumnsToContents();
        connect(mQsFilterUI, &VexaFilterControl::SameTypeChanged, this, &CorvaneGUI::OnSelectSameTypeChecked);
        mQsFilterUI->SetSameTypeSelected(mSelectSameType);
        box->layout()->addWidget(mQsFilterUI);
        box->show();
        UpdateInstCfgPanelRight();
    } else {
        delete mQsFilterUI;
        mQsFilterUI = nullptr;
    }
    mFilterInitDone = true;
}

void CorvaneGUI::OnSelectSameTypeChecked(int state)
{
    mSelectSameType = state == Qt::Checked;
}

// ---------------------------------------------------------------------------
// Collapse and expand

void CorvaneGUI::InstCfgUiRightSetVis(bool visible, QGroupBox* box, QWidget* content, QSpacerItem* spacer)
{
    if (!box)
        return;
    if (content)
        content->setVisible(visible);
    SetTitleMark(box, visible, QStringLiteral("-"), QStringLiteral("+"));
    StyleGroupBox(box, visible);
    SetFixed(spacer, visible ? 16 : 1);
    UpdateInstCfgPanelRight();
}

namespace
{
// The left column's bottom spacer gives (opening) or takes (closing) the
// box's height, while the stream-enable section is closed. Its height is
// read from its geometry, so closing after opening restores it.
void ShiftBottomSpacer(Ui_ProcConfigPage* ui, bool opening, int delta)
{
    if (!ui->widget_InstrumentsOutputStreamActivationPanel->isHidden())
        return;
    QSpacerItem* bottom = ui->verticalSpacer_216;
    const QRect g = bottom->geometry();
    const int height = qMax(0, g.bottom() - g.top() + (opening ? -delta : delta));
    bottom->changeSize(10, height, QSizePolicy::Fixed, QSizePolicy::Expanding);
    if (QLayout* column = ui->widget_ProcCfgLeft->layout())
        column->invalidate();
}
}  // namespace

void CorvaneGUI::InstGlobalThreshUiSetVisible(bool visible)
{
    ProcConfigForm()->widget_InstGThresh->setVisible(visible);
    SetTitleMark(ProcConfigForm()->grpBx_InstGThresh, visible, QStringLiteral("[-]"), QStringLiteral("[+]"));
    StyleGroupBox(ProcConfigForm()->grpBx_InstGThresh, visible);
    if (mQsAutoThreshLevelCtl)
        mQsAutoThreshLevelCtl->hide();
    if (mQsAutoThreshMultiplierCtl)
        mQsAutoThreshMultiplierCtl->hide();
    UpdateQsGlobalAutoThresholdingValue();
    SetFixed(ProcConfigForm()->verticalSpacer_213, visible ? 0 : 18);
    SetFixed(ProcConfigForm()->verticalSpacer_214, visible ? 16 : 0);
    ShiftBottomSpacer(ProcConfigForm(), visible, kThreshBoxHeight);
}

void CorvaneGUI::InstDigLoopBackUiSetVisible(bool visible)
{
    ProcConfigForm()->widget_InstDigMirror->setVisible(visible);
    SetTitleMark(ProcConfigForm()->grpBx_InstDigMirror, visible, QStringLiteral("[-]"), QStringLiteral("[+]"));
    StyleGroupBox(ProcConfigForm()->grpBx_InstDigMirror, visible);
    ShiftBottomSpacer(ProcConfigForm(), visible, kDigIoBoxHeight);
}

void CorvaneGUI::InstStreamEnableUiSetVisible(bool visible)
{
    SetTitleMark(ProcConfigForm()->grpBx_InstStreams, visible, QStringLiteral("-"), QStringLiteral("+"));
    StyleGroupBox(ProcConfigForm()->grpBx_InstStreams, visible);
    ProcConfigForm()->widget_InstrumentsOutputStreamActivationPanel->setVisible(visible);
    if (auto* column = qobject_cast<QBoxLayout*>(ProcConfigForm()->widget_ProcCfgLeft->layout())) {
        column->setStretchFactor(ProcConfigForm()->grpBx_InstStreams, visible ? 1 : 0);
        column->setStretch(column->count() - 1, visible ? 0 : 1);
        column->invalidate();
    }
    ProcConfigForm()->verticalSpacer_216->changeSize(10, 0, QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void CorvaneGUI::SetStreamEnableUIsEnabled(bool enabled)
{
    for (VexaStreamEnableTree* tree : qAsConst(StreamEnableTrees()))
        if (tree)
            tree->SetEnabled(enabled);
}

bool CorvaneGUI::ConfigPageBoxPressed(QObject* object)
{
    // Nothing of the page exists before its set-up.
    if (!mProcConfigPage || !mProcConfigPage->IsSetUp())
        return false;
    // The saved configurations' own operation also sets the column's spacers.
    if (object == ProcConfigForm()->grpBx_InstConfigs) {
        InstNetSavedConfigsViewSetVisible(!mConfigManager || mConfigManager->isHidden());
        return true;
    }
    if (object == ProcConfigForm()->grpBx_InstGThresh) {
        InstGlobalThreshUiSetVisible(ProcConfigForm()->widget_InstGThresh->isHidden());
        return true;
    }
    if (object == ProcConfigForm()->grpBx_InstDigMirror) {
        InstDigLoopBackUiSetVisible(ProcConfigForm()->widget_InstDigMirror->isHidden());
        return true;
    }
    if (object == ProcConfigForm()->grpBx_InstStreams) {
        InstStreamEnableUiSetVisible(ProcConfigForm()->widget_InstrumentsOutputStreamActivationPanel->isHidden());
        return true;
    }
    const struct
    {
        QGroupBox* box;
        QWidget* content;
        QSpacerItem* spacer;
    } right[] = {{ProcConfigForm()->grpBx_InstAnlgRouting, mQsAnlgOutUI, ProcConfigForm()->verticalSpacer_218},
                 {ProcConfigForm()->grpBx_InstDigRouting, mQsDigOutUI, ProcConfigForm()->verticalSpacer_220},
                 {ProcConfigForm()->grpBx_InstFastSettle, mQsFastSettleUI, ProcConfigForm()->verticalSpacer_222},
                 {ProcConfigForm()->grpBx_InstFilts, mQsFilterUI, nullptr}};
    for (const auto& r : right) {
        if (object != r.box)
            continue;
        // A section without its panel counts as closed.
        InstCfgUiRightSetVis(!r.content || r.content->isHidden(), r.box, r.content, r.spacer);
        return true;
    }
    return false;
}

bool CorvaneGUI::IsConfigPageBox(QObject* object) const
{
    // Nothing of the page exists before its set-up.
    if (!mProcConfigPage || !mProcConfigPage->IsSetUp())
        return false;
    for (QGroupBox* box : {ProcConfigForm()->grpBx_InstConfigs, ProcConfigForm()->grpBx_InstGThresh, ProcConfigForm()->grpBx_InstDigMirror,
                           ProcConfigForm()->grpBx_InstStreams, ProcConfigForm()->grpBx_InstAnlgRouting, ProcConfigForm()->grpBx_InstDigRouting,
                           ProcConfigForm()->grpBx_InstFastSettle, ProcConfigForm()->grpBx_InstFilts})
        if (object == box)
            return true;
    return false;
}

bool CorvaneGUI::IsConfigPageContent(QObject* object) const
{
    // Nothing of the page exists before its set-up.
    if (!mProcConfigPage || !mProcConfigPage->IsSetUp())
        return false;
    for (QWidget* content : {ProcConfigForm()->widget_InstGThresh, ProcConfigForm()->widget_InstDigMirror, static_cast<QWidget*>(mQsAnlgOutUI),
                             static_cast<QWidget*>(mQsDigOutUI), static_cast<QWidget*>(mQsFastSettleUI),
                             static_cast<QWidget*>(mQsFilterUI)})
        if (content && object == content)
            return true;
    return false;
}
