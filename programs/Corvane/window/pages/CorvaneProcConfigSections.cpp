// The sections of the processor configuration page: the builders of the
// right column's embedded panels (analog and digital output routing, fast
// settle, filters), the collapse and expand of every section of both
// columns, and the presses on their boxes. Each section is built at most
// once per run; its open or closed state lives only in its content widget's
// visibility. A section with nothing to show gives up its spacer, and the
// form's pointer to it is cleared. GUI thread only.
#include "CorvaneProcConfigPage.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGroupBox>
#include <QSpacerItem>
#include <QTableWidget>

#include "CorvaneException.h"
#include "CorvaneVexaFloatControl.h"
#include "QSFastSettleControl.h"
#include "Ui_ProcConfigPage.h"
#include "VexaFilterControl.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaServer.h"
#include "VexaSignalRoutingWidget.h"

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

void CorvaneProcConfigPage::DeleteRightSpacer(QSpacerItem*& spacer)
{
    if (!spacer)
        return;
    if (QLayout* column = mUi->widget_ProcCfgRight->layout())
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
        CorvaneProcConfigPage::Warn(e.Messages().join(QStringLiteral("\n\n")), where);
        return nullptr;
    }
}

void CorvaneProcConfigPage::InitAnalogOut()
{
    const RoutingSection s{mUi->grpBx_InstAnlgRouting, kAnalogIoModule, kAnalogOutType,
                           {QStringLiteral("Audio Out"), QStringLiteral("Analog")}};
    TakeLayoutItems(s.box->layout());
    mUi->verticalSpacer_217 = nullptr;  // the form's placeholder went with the items
    VexaServer* server = mHost->PageServer();
    const QList<quint8> procs = server ? server->ProcIDs() : QList<quint8>();
    if (procs.size() != 1 || !server->ProcIsDiscoverd(procs.first()))
        return;
    mQsAnlgOutUI = BuildRoutingWidget(server, procs.first(), s, mWidget, QStringLiteral("void CorvaneGUI::InitQsAnlgOutUI()"));
    if (mQsAnlgOutUI && !mQsAnlgOutUI->Items().isEmpty()) {
        connect(mQsAnlgOutUI, &VexaSignalRoutingWidget::RoutingChangeRequest, this,
                &CorvaneProcConfigPage::RequestRouting);
        mHost->WatchPagePresses(mQsAnlgOutUI);
        mHost->StylePagePart(mQsAnlgOutUI);
        s.box->layout()->addWidget(mQsAnlgOutUI);
    } else if (mQsAnlgOutUI) {
        // A table without rows shows nothing, and its section takes no room.
        mQsAnlgOutUI->hide();
        DeleteRightSpacer(mUi->verticalSpacer_218);
    }
    mAnlgOutInitDone = true;
    const bool shown = mQsAnlgOutUI && !mQsAnlgOutUI->Items().isEmpty();
    s.box->setVisible(shown);
    if (!shown)
        SetFixed(mUi->verticalSpacer_218, 0);
}

void CorvaneProcConfigPage::InitDigitalOut()
{
    const QString where = QStringLiteral("void CorvaneGUI::InitQsDigOutUI()");
    const RoutingSection s{mUi->grpBx_InstDigRouting, kDigitalIoModule, kDigitalOutType, {QString()}};
    TakeLayoutItems(s.box->layout());
    mUi->verticalSpacer_219 = nullptr;
    VexaServer* server = mHost->PageServer();
    const QList<quint8> procs = server ? server->ProcIDs() : QList<quint8>();
    if (procs.size() != 1 || !server->ProcIsDiscoverd(procs.first()))
        return;
    mQsDigOutUI = BuildRoutingWidget(server, procs.first(), s, mWidget, where);
    // A note for whoever debugs the page, not a warning: nothing is wrong.
    VexaLogger::Log(gAppID, VexaLogger::LOG_DEBUG,
                    QStringLiteral("mQsDigOutUI = %1").arg(mQsDigOutUI ? QStringLiteral("TRUE") : QStringLiteral("FALSE")),
                    where, false);
    if (mQsDigOutUI && !mQsDigOutUI->Items().isEmpty()) {
        connect(mQsDigOutUI, &VexaSignalRoutingWidget::RoutingChangeRequest, this,
                &CorvaneProcConfigPage::RequestRouting);
        mHost->WatchPagePresses(mQsDigOutUI);
        mHost->StylePagePart(mQsDigOutUI);
        s.box->layout()->addWidget(mQsDigOutUI);
    } else if (mQsDigOutUI) {
        // A table without rows shows nothing, and its section takes no room.
        mQsDigOutUI->hide();
        DeleteRightSpacer(mUi->verticalSpacer_220);
    }
    mDigOutInitDone = true;
    const bool shown = mQsDigOutUI && !mQsDigOutUI->Items().isEmpty();
    s.box->setVisible(shown);
    if (!shown)
        SetFixed(mUi->verticalSpacer_220, 0);
}

void CorvaneProcConfigPage::InitFastSettle(quint8 processorId)
{
    if (mQsFastSettleUI)
        return;
    QGroupBox* box = mUi->grpBx_InstFastSettle;
    TakeLayoutItems(box->layout());
    mUi->verticalSpacer_221 = nullptr;
    try {
        mQsFastSettleUI = new QSFastSettleControl(mHost->PageServer(), processorId, nullptr, {});
        mHost->WatchPagePresses(mQsFastSettleUI);
        mHost->StylePagePart(mQsFastSettleUI);
        box->layout()->addWidget(mQsFastSettleUI);
        box->show();
    } catch (const CorvaneException& e) {
        // The panel logged its reason at the level it deserves.
        VexaLogger::Log(gAppID, VexaLogger::LOG_INFO, e.Messages().join(QStringLiteral("\n\n")),
                        QStringLiteral("void CorvaneGUI::InitializeQsFastSettleUI(quint8)"), false);
        DeleteRightSpacer(mUi->verticalSpacer_222);
        box->hide();
    }
    mFastSettleInitDone = true;
}

void CorvaneProcConfigPage::InitFilters(quint8 processorId)
{
    if (mQsFilterUI)
        return;
    QGroupBox* box = mUi->grpBx_InstFilts;
    TakeLayoutItems(box->layout());
    mUi->verticalSpacer_223 = nullptr;
    try {
        mQsFilterUI = new VexaFilterControl(mHost->PageServer(), {processorId}, nullptr, {});
    } catch (const CorvaneException& e) {
        // Tried again at every update.
        Warn(e.Messages().join(QStringLiteral("\n\n")), QStringLiteral("void CorvaneGUI::InitializeQsFilterUI(quint8)"));
        return;
    }
    if (mQsFilterUI->HasConfigurableFilters()) {
        mHost->WatchPagePresses(mQsFilterUI);
        if (QLayout* own = mQsFilterUI->layout())
            own->setContentsMargins(6, 6, 6, 6);
        mHost->StylePagePart(mQsFilterUI);
        mQsFilterUI->MainTable()->resizeColumnsToContents();
        connect(mQsFilterUI, &VexaFilterControl::SameTypeChanged, this, &CorvaneProcConfigPage::SameTypeChanged);
        mQsFilterUI->SetSameTypeSelected(mHost->PageSelectSameType());
        box->layout()->addWidget(mQsFilterUI);
        box->show();
        UpdateRightColumn();
    } else {
        delete mQsFilterUI;
        mQsFilterUI = nullptr;
    }
    mFilterInitDone = true;
}

// ---------------------------------------------------------------------------
// Collapse and expand

void CorvaneProcConfigPage::SetRightSectionVisible(bool visible, QGroupBox* box, QWidget* content, QSpacerItem* spacer)
{
    if (!box)
        return;
    if (content)
        content->setVisible(visible);
    SetTitleMark(box, visible, QStringLiteral("-"), QStringLiteral("+"));
    mHost->StylePageBox(box, visible);
    SetFixed(spacer, visible ? 16 : 1);
    UpdateRightColumn();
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

void CorvaneProcConfigPage::SetGlobalThresholdVisible(bool visible)
{
    mUi->widget_InstGThresh->setVisible(visible);
    SetTitleMark(mUi->grpBx_InstGThresh, visible, QStringLiteral("[-]"), QStringLiteral("[+]"));
    mHost->StylePageBox(mUi->grpBx_InstGThresh, visible);
    if (mQsAutoThreshLevelCtl)
        mQsAutoThreshLevelCtl->hide();
    if (mQsAutoThreshMultiplierCtl)
        mQsAutoThreshMultiplierCtl->hide();
    UpdateThresholdValueVisibility();
    SetFixed(mUi->verticalSpacer_213, visible ? 0 : 18);
    SetFixed(mUi->verticalSpacer_214, visible ? 16 : 0);
    ShiftBottomSpacer(mUi, visible, kThreshBoxHeight);
}

void CorvaneProcConfigPage::SetDigitalLoopbackVisible(bool visible)
{
    mUi->widget_InstDigMirror->setVisible(visible);
    SetTitleMark(mUi->grpBx_InstDigMirror, visible, QStringLiteral("[-]"), QStringLiteral("[+]"));
    mHost->StylePageBox(mUi->grpBx_InstDigMirror, visible);
    ShiftBottomSpacer(mUi, visible, kDigIoBoxHeight);
}

void CorvaneProcConfigPage::SetStreamEnableVisible(bool visible)
{
    SetTitleMark(mUi->grpBx_InstStreams, visible, QStringLiteral("-"), QStringLiteral("+"));
    mHost->StylePageBox(mUi->grpBx_InstStreams, visible);
    mUi->widget_InstrumentsOutputStreamActivationPanel->setVisible(visible);
    if (auto* column = qobject_cast<QBoxLayout*>(mUi->widget_ProcCfgLeft->layout())) {
        column->setStretchFactor(mUi->grpBx_InstStreams, visible ? 1 : 0);
        column->setStretch(column->count() - 1, visible ? 0 : 1);
        column->invalidate();
    }
    mUi->verticalSpacer_216->changeSize(10, 0, QSizePolicy::Fixed, QSizePolicy::Expanding);
}

bool CorvaneProcConfigPage::BoxPressed(QObject* object)
{
    // Nothing of the page exists before its set-up.
    if (!mUi)
        return false;
    // The saved configurations' own operation also sets the column's spacers.
    if (object == mUi->grpBx_InstConfigs) {
        emit SavedConfigsPressed();
        return true;
    }
    if (object == mUi->grpBx_InstGThresh) {
        SetGlobalThresholdVisible(mUi->widget_InstGThresh->isHidden());
        return true;
    }
    if (object == mUi->grpBx_InstDigMirror) {
        SetDigitalLoopbackVisible(mUi->widget_InstDigMirror->isHidden());
        return true;
    }
    if (object == mUi->grpBx_InstStreams) {
        SetStreamEnableVisible(mUi->widget_InstrumentsOutputStreamActivationPanel->isHidden());
        return true;
    }
    const struct
    {
        QGroupBox* box;
        QWidget* content;
        QSpacerItem* spacer;
    } right[] = {{mUi->grpBx_InstAnlgRouting, mQsAnlgOutUI, mUi->verticalSpacer_218},
                 {mUi->grpBx_InstDigRouting, mQsDigOutUI, mUi->verticalSpacer_220},
                 {mUi->grpBx_InstFastSettle, mQsFastSettleUI, mUi->verticalSpacer_222},
                 {mUi->grpBx_InstFilts, mQsFilterUI, nullptr}};
    for (const auto& r : right) {
        if (object != r.box)
            continue;
        // A section without its panel counts as closed.
        SetRightSectionVisible(!r.content || r.content->isHidden(), r.box, r.content, r.spacer);
        return true;
    }
    return false;
}

bool CorvaneProcConfigPage::IsBox(QObject* object) const
{
    // Nothing of the page exists before its set-up.
    if (!mUi)
        return false;
    for (QGroupBox* box : {mUi->grpBx_InstConfigs, mUi->grpBx_InstGThresh, mUi->grpBx_InstDigMirror,
                           mUi->grpBx_InstStreams, mUi->grpBx_InstAnlgRouting, mUi->grpBx_InstDigRouting,
                           mUi->grpBx_InstFastSettle, mUi->grpBx_InstFilts})
        if (object == box)
            return true;
    return false;
}

bool CorvaneProcConfigPage::IsContent(QObject* object) const
{
    // Nothing of the page exists before its set-up.
    if (!mUi)
        return false;
    for (QWidget* content : {mUi->widget_InstGThresh, mUi->widget_InstDigMirror, static_cast<QWidget*>(mQsAnlgOutUI),
                             static_cast<QWidget*>(mQsDigOutUI), static_cast<QWidget*>(mQsFastSettleUI),
                             static_cast<QWidget*>(mQsFilterUI)})
        if (content && object == content)
            return true;
    return false;
}

bool CorvaneProcConfigPage::FilterPress(QObject* object, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    if (BoxPressed(object))
        return false;
    // A click inside an open panel must not reach its box.
    return IsContent(object);
}

void CorvaneProcConfigPage::SetSavedConfigsVisible(QWidget* manager, bool open)
{
    // The page set up first: its set-up places and shows the manager.
    SetUp();
    if (manager)
        manager->setVisible(open);
    QGroupBox* box = mUi->grpBx_InstConfigs;
    QString title = box->title();
    if (open)
        title.replace(QLatin1Char('+'), QLatin1Char('-'));
    else
        title.replace(QLatin1Char('-'), QLatin1Char('+'));
    box->setTitle(title);
    mHost->StylePageBox(box, open);
    mUi->verticalSpacer_212->changeSize(10, open ? 16 : 10, QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (auto* layout = qobject_cast<QBoxLayout*>(mUi->widget_ProcCfgLeft->layout()))
        layout->setStretch(0, open ? 1 : 0);
    mUi->verticalSpacer_216->changeSize(10, 0, QSizePolicy::Fixed, open ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    if (QLayout* layout = mUi->widget_ProcCfgLeft->layout())
        layout->invalidate();
}

void CorvaneProcConfigPage::PlaceSavedConfigs(QWidget* manager)
{
    mUi->grpBx_InstConfigs->layout()->addWidget(manager);
}

void CorvaneProcConfigPage::StyleBoxesByTitle()
{
    for (QGroupBox* box : {mUi->grpBx_InstConfigs, mUi->grpBx_InstGThresh, mUi->grpBx_InstDigMirror,
                           mUi->grpBx_InstStreams, mUi->grpBx_InstAnlgRouting, mUi->grpBx_InstDigRouting,
                           mUi->grpBx_InstFastSettle, mUi->grpBx_InstFilts})
        mHost->StylePageBox(box, box->title().contains(QLatin1Char('-')));
}
