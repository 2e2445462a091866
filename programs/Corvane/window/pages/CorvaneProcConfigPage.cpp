/*
 * Builds and refreshes the processor page's controls: Update sets the page up, then takes each
 * section through its own step, and a section that lacks its control first tries to build it. A
 * control is bound to a property by a GUID made of processor, module and item number, found by
 * looking up a label on the server. The control pointers and the "done" flags are the shared
 * state: a null pointer with its flag set means the builder ran and found nothing to show. The
 * right column comes last, since its stretch depends on which sections ended up open.
 */
#include "CorvaneProcConfigPage.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpacerItem>
#include <QtEndian>

#include <memory>

#include "CorvaneException.h"
#include "CorvaneVexaBoolControl.h"
#include "CorvaneVexaComboControl.h"
#include "CorvaneVexaFloatControl.h"
#include "CorvaneVexaTriggerControl.h"
#include "QSFastSettleControl.h"
#include "Ui_ProcConfigPage.h"
#include "VexaFilterControl.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaServer.h"
#include "VexaSignalRoutingWidget.h"

namespace
{
// Module numbers, which go into bits 16 to 23 of a property GUID: processor 1, module 34 (0x22),
// item 5 gives 0x01220005.
constexpr quint8 kThreshModule = 0;
constexpr quint8 kDigIoModule = 34;
// These labels are matched against the server's property descriptions, so they are lookup keys and
// not texts to translate. Two properties carry the method label: index 0 is the algorithm, index 1
// how it is applied.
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
// The index takes two bytes, 6 and 7, so a value must be at least 8 bytes long to be written.
constexpr int kSrcIndexOffset = 6;
}  // namespace

void CorvaneProcConfigPage::Warn(const QString& message, const QString& where)
{
    VexaLogger::Log(gAppID, VexaLogger::LOG_WARNING, message, where, false);
}

// takeAt hands the item over to the caller, so each is deleted here. Deleting an item does not
// delete the widget it placed: that stays a child of its parent, and the caller hides, deletes or
// replaces it. A null layout is accepted.
void CorvaneProcConfigPage::TakeLayoutItems(QLayout* layout)
{
    if (!layout)
        return;
    while (QLayoutItem* item = layout->takeAt(0))
        delete item;
}

CorvaneProcConfigPage::~CorvaneProcConfigPage()
{
    // Null when the page was never shown, which delete accepts. The form object only holds
    // pointers; the widgets themselves belong to the page's widget tree.
    delete mUi;
}

void CorvaneProcConfigPage::BuildForm()
{
    mUi = new Ui_ProcConfigPage;
    mUi->setupUi(mWidget);
    ScrollContents(mWidget, QStringLiteral("scrollArea_InstDetails"));
}

void CorvaneProcConfigPage::Retranslate()
{
    if (mUi)
        mUi->retranslateUi(mWidget);
}

bool CorvaneProcConfigPage::Suppressed(Panel panel) const
{
    // A bit test, so each Panel value must stay a single bit: a mask of 0x0C leaves out fast
    // settle and filters.
    return mHost->PageSuppressedPanels() & panel;
}

void CorvaneProcConfigPage::Start()
{
    Ui_ProcConfigPage* ui = mUi;
    // Except for the saved configurations, a box stays hidden until a builder finds something to
    // put in it, so a processor without a feature shows no empty box.
    for (QGroupBox* box : {ui->grpBx_InstConfigs, ui->grpBx_InstGThresh, ui->grpBx_InstDigMirror,
                           ui->grpBx_InstStreams, ui->grpBx_InstAnlgRouting, ui->grpBx_InstDigRouting,
                           ui->grpBx_InstFastSettle, ui->grpBx_InstFilts}) {
        mHost->WatchPagePresses(box);
        if (box != ui->grpBx_InstConfigs)
            box->hide();
    }
    // These two content widgets are watched as well, so that a press inside an open section can be
    // told from a press on its box.
    mHost->WatchPagePresses(ui->widget_InstGThresh);
    mHost->WatchPagePresses(ui->widget_InstDigMirror);

    // The boxes show closed until their controls come.
    mHost->StylePageBox(ui->grpBx_InstConfigs, false);
    // isHidden reports the widget's own hide flag. isVisible would be false here whatever that
    // flag says, because the box around it has just been hidden.
    mHost->StylePageBox(ui->grpBx_InstGThresh, !ui->widget_InstGThresh->isHidden());
    mHost->StylePageBox(ui->grpBx_InstDigMirror, !ui->widget_InstDigMirror->isHidden());
    for (QGroupBox* box : {ui->grpBx_InstAnlgRouting, ui->grpBx_InstDigRouting, ui->grpBx_InstFastSettle,
                           ui->grpBx_InstFilts})
        mHost->StylePageBox(box, false);

    if (QLayout* layout = ui->grpBx_InstConfigs->layout()) {
        // The form's placeholders leave the layout but remain children of the box, so each must be
        // hidden or it would still be drawn at its old place.
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* w = item->widget())
                w->hide();
            delete item;
        }
    }
    // changeSize resets both policies to Minimum unless they are passed, so the current ones are
    // handed back and only the size changes.
    for (QSpacerItem* spacer : {ui->verticalSpacer_214, ui->verticalSpacer_215, ui->verticalSpacer_216})
        spacer->changeSize(10, 0, spacer->sizePolicy().horizontalPolicy(), spacer->sizePolicy().verticalPolicy());

    // The window's saved-configuration manager waited for its box.
    emit Built();
}

// ---------------------------------------------------------------------------
// Page refresh

void CorvaneProcConfigPage::Update(quint8 proc)
{
    // Must come first: the steps below use the form, which is null until then. The right column
    // must come last, as it reads what the other steps have shown or hidden.
    SetUp();
    UpdateGlobalThreshold(proc);
    UpdateDigitalLoopback(proc);
    UpdateAnalogOut();
    UpdateDigitalOut();
    UpdateFastSettle(proc);
    UpdateFilters(proc);
    UpdateRightColumn();
}

void CorvaneProcConfigPage::UpdateFastSettle(quint8 proc)
{
    if (Suppressed(FastSettlePanel))
        return;
    // The flag says that the builder has run, the pointer that it made a panel. Testing the
    // pointer alone would repeat the build at each refresh for a processor without fast settle.
    if (!mFastSettleInitDone)
        InitFastSettle(proc);
    if (mQsFastSettleUI)
        mQsFastSettleUI->Update(false);
}

void CorvaneProcConfigPage::UpdateFilters(quint8 proc)
{
    if (Suppressed(FilterPanel))
        return;
    // The processor matters only for this first build; a later call with another one just
    // refreshes the panel already there.
    if (!mFilterInitDone)
        InitFilters(proc);
    if (mQsFilterUI)
        mQsFilterUI->Update(false);
}

// ---------------------------------------------------------------------------
// Global thresholding

void CorvaneProcConfigPage::UpdateGlobalThreshold(quint8 proc)
{
    // One missing control is enough to run the whole build again, since a build can stop halfway
    // and keep what it had made so far.
    if (!mQsAutoThreshMethodCtl || !mQsAutoThreshLevelCtl || !mQsAutoThreshMultiplierCtl || !mQsAutoThreshTriggerCtl)
        InitGlobalThreshold(proc);
    // The casts give the braced list one element type; without them the four control classes have
    // no common type to deduce.
    for (CorvaneVexaPropertyControl* c : {static_cast<CorvaneVexaPropertyControl*>(mQsAutoThreshMethodCtl),
                                          static_cast<CorvaneVexaPropertyControl*>(mQsAutoThreshLevelCtl),
                                          static_cast<CorvaneVexaPropertyControl*>(mQsAutoThreshMultiplierCtl),
                                          static_cast<CorvaneVexaPropertyControl*>(mQsAutoThreshTriggerCtl)})
        if (c)
            c->Update(false);
}

void CorvaneProcConfigPage::UpdateThresholdControls()
{
    for (CorvaneVexaPropertyControl* c : {static_cast<CorvaneVexaPropertyControl*>(mQsAutoThreshMethodCtl),
                                          static_cast<CorvaneVexaPropertyControl*>(mQsAutoThreshApplyCtl),
                                          static_cast<CorvaneVexaPropertyControl*>(mQsAutoThreshLevelCtl),
                                          static_cast<CorvaneVexaPropertyControl*>(mQsAutoThreshMultiplierCtl),
                                          static_cast<CorvaneVexaPropertyControl*>(mQsAutoThreshTriggerCtl)})
        if (c)
            c->Update(false);
}

void CorvaneProcConfigPage::InitGlobalThreshold(quint8 proc)
{
    const QString where = QStringLiteral("void CorvaneGUI::InitializeQsGlobalAutoThresholdUI(quint8)");
    // The build is retried at every refresh while it lacks controls: its
    // warning is logged when its outcome changes, not twice a second.
    QString verdict;
    bool absent = false;  // the processor has no global thresholding: no fault
    // Runs at every way out of the function, the early returns included. The same failure twice in
    // a row is logged once; an attempt that ends without a verdict clears the memory, so a failure
    // after it is logged again.
    const auto report = qScopeGuard([&] {
        if (!verdict.isEmpty() && verdict != mThreshVerdict)
            VexaLogger::Log(gAppID, absent ? VexaLogger::LOG_INFO : VexaLogger::LOG_WARNING, verdict, where, false);
        mThreshVerdict = verdict;
    });
    // Hidden up front, so that each early return leaves the box hidden. Only the last line,
    // reached when all five controls are made, shows it.
    mUi->grpBx_InstGThresh->hide();
    VexaServer* server = mHost->PageServer();
    if (!server)
        return;
    alignas(4) quint8 desc[kVexaMaxPacketBytes];
    // Fills the shared desc buffer; n chooses among properties with the same label. Each call
    // overwrites the last result, so guid() has to be read before the next find().
    const auto find = [&](const char* label, int n) {
        return server->ModuleScopedPropDescBySubLabel(proc, kThreshModule, QLatin1String(label), desc, n);
    };
    // Builds the GUID from the description found last: processor 2, module 0, first item 7 gives
    // 0x02000007. The cast relies on the buffer's alignment.
    const auto guid = [&] {
        return quint32(proc) << 24 | quint32(kThreshModule) << 16
            | reinterpret_cast<const VexaModuleScopePropertyDesc*>(desc)->firstItem;
    };
    // Binds to the property found last, so it must directly follow its find(). The combo starts as
    // a child of the page and moves to the container when the layout takes it.
    const auto makeCombo = [&](QWidget* container, const QString& toolTip) {
        TakeLayoutItems(container->layout());
        auto* combo = new CorvaneVexaComboControl(server, guid(), QString(), mWidget, {});
        combo->setToolTip(toolTip);
        container->layout()->addWidget(combo);
        combo->setAttribute(Qt::WA_MacShowFocusRect, false);
        return combo;
    };

    if (!find(kMethodLabel, 0)) {
        verdict = QStringLiteral("mServer->ModuleScopedPropDescBySubLabel()-1 Failed");
        absent = true;
        return;
    }
    // A property the controls cannot bind (absent, or of another type) throws;
    // it is reported and the box stays hidden, retried at the next refresh.
    try {
        // The new control is made before the old one is deleted: if its constructor throws, the
        // member still points to a live object.
        CorvaneVexaComboControl* method =
            makeCombo(mUi->widget_InstrumentsGlobalAutoThresholdMethodContainer, QStringLiteral("Auto-threshold algorithm"));
        delete mQsAutoThreshMethodCtl;
        mQsAutoThreshMethodCtl = method;
        // The connection ends when this combo is deleted, so repeated builds do not pile up calls.
        connect(method, &CorvaneVexaComboControl::CurrentIndexChanged, this,
                &CorvaneProcConfigPage::UpdateThresholdValueVisibility);

        if (!find(kTriggerLabel, 0))
            return;
        // Kept in a local because the next find() overwrites desc, while the level and multiplier
        // still need this GUID below.
        const quint32 trigGuid = guid();
        QLayout* trigLayout = mUi->widget_InstGThreshTrigBox->layout();
        if (trigLayout->count() > 0) {
            delete trigLayout->takeAt(0);
            verdict = QStringLiteral("pThreshTrigLayout->takeAt(0)");
            return;
        }
        auto* trigger = new CorvaneVexaTriggerControl(server, trigGuid, QString(), QStringLiteral("Re-Apply"),
                                                      QStringLiteral("Apply auto-threshold algorithm to all channels"),
                                                      mWidget, {});
        delete mQsAutoThreshTriggerCtl;
        mQsAutoThreshTriggerCtl = trigger;
        trigger->setStyleSheet(QStringLiteral("font-size: 9px;"));
        trigger->setFixedSize(58, 22);
        trigger->Button()->setFixedHeight(22);
        trigLayout->addWidget(trigger);

        // Both value properties are looked up before the layout is emptied, so a missing one
        // leaves the controls already in place untouched.
        if (!find(kLevelLabel, 0))
            return;
        const quint32 levelGuid = guid();
        if (!find(kMultiplierLabel, 0))
            return;
        const quint32 multGuid = guid();
        TakeLayoutItems(mUi->widget_InstGThreshBox->layout());
        const auto makeValue = [&](quint32 g, float sliderFactor, int width) {
            auto* c = new CorvaneVexaFloatControl(server, g, QString(), QString(), 1.0f, mWidget, {});
            c->SetValueFontSize(9);
            c->SetSliderVisible(true, sliderFactor);
            c->SetButtonsVisible(false);
            c->setFixedHeight(30);
            c->SetTextWidth(width);
            return c;
        };
        // Held by unique_ptr until both are bound: if the second constructor throws or a binding
        // is refused, the new controls are deleted at once instead of lingering as children of the
        // page.
        std::unique_ptr<CorvaneVexaFloatControl> level(makeValue(levelGuid, 1.0f, 55));
        std::unique_ptr<CorvaneVexaFloatControl> mult(makeValue(multGuid, 0.01f, 45));
        // Every edit of either value also fires "Re-Apply".
        if (!level->SetTriggerProp(trigGuid) || !mult->SetTriggerProp(trigGuid))
            return;
        delete mQsAutoThreshLevelCtl;
        delete mQsAutoThreshMultiplierCtl;
        mQsAutoThreshLevelCtl = level.release();
        mQsAutoThreshMultiplierCtl = mult.release();
        // Needs both members set. It runs before the controls enter the layout, so that only the
        // one that fits the current method appears.
        UpdateThresholdValueVisibility();
        mUi->widget_InstGThreshBox->layout()->addWidget(mQsAutoThreshLevelCtl);
        mUi->widget_InstGThreshBox->layout()->addWidget(mQsAutoThreshMultiplierCtl);

        if (!find(kMethodLabel, 1)) {
            verdict = QStringLiteral("Could not locate module scoped property %1 (index=1)").arg(QLatin1String(kMethodLabel));
            return;
        }
        CorvaneVexaComboControl* apply = makeCombo(mUi->widget_InstrumentsGlobalAutoThresholdHowToApplyContainer,
                                                   QStringLiteral("How auto-threshold algorithm is applied"));
        delete mQsAutoThreshApplyCtl;
        mQsAutoThreshApplyCtl = apply;
    } catch (const CorvaneException& e) {
        // Controls stored earlier in this pass are kept; the members never point to one that
        // failed to construct.
        verdict = e.Messages().join(QStringLiteral("\n\n"));
        return;
    }
    mUi->grpBx_InstGThresh->show();
}

void CorvaneProcConfigPage::UpdateThresholdValueVisibility()
{
    // Decided by the text shown in the combo, case-sensitively: a method naming "Absolute" gets
    // the level in uV. Any other, or no method control at all, gets the multiplier.
    const bool absolute =
        mQsAutoThreshMethodCtl && mQsAutoThreshMethodCtl->CurrentItemText().contains(QStringLiteral("Absolute"));
    if (mQsAutoThreshLevelCtl)
        mQsAutoThreshLevelCtl->setVisible(absolute);
    if (mQsAutoThreshMultiplierCtl)
        mQsAutoThreshMultiplierCtl->setVisible(!absolute);
}

void CorvaneProcConfigPage::SetThresholdEditsEnabled(bool enabled)
{
    if (mQsAutoThreshLevelCtl)
        mQsAutoThreshLevelCtl->SetEnabled(enabled);
    if (mQsAutoThreshMultiplierCtl)
        mQsAutoThreshMultiplierCtl->SetEnabled(enabled);
}

// ---------------------------------------------------------------------------
// Digital I/O options

void CorvaneProcConfigPage::UpdateDigitalLoopback(quint8 proc)
{
    // The capture check box is built further down this same path, so suppressing loopback (0x10)
    // leaves out both, while 0x20 leaves out capture alone.
    if (Suppressed(DigitalLoopbackPanel))
        return;
    if (!mQsDigLoopbackUIInit)
        InitDigitalLoopback(proc);
    if (mQsDigLoopbackCtl)
        mQsDigLoopbackCtl->Update(false);
    // Capture waits until the loopback builder has finished. That builder empties the container's
    // layout, and would throw out a capture check box placed there before it.
    if (!mQsDigLoopbackUIInit)
        return;
    if (!Suppressed(DigitalCapturePanel) && !mQsDigCaptureUIInit) {
        InitDigitalCapture(proc);
        // Both builders ran and neither made a control, so the gap kept for this box collapses to
        // nothing. The capture flag is now set, so this happens once.
        if (mQsDigLoopbackUIInit && mQsDigCaptureUIInit && !mQsDigLoopbackCtl && !mQsDigCaptureCtl)
            mUi->verticalSpacer_214->changeSize(10, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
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
    // True for the first control in the container, which clears the form's placeholders; false for
    // the second, which must leave the first in place.
    bool emptyLayout;
    const char* where;
};
}  // namespace

// Returns the control, or null if there is none. done stays false only while the server is missing
// or the processor not yet discovered, so the caller tries again at the next refresh. Any later
// outcome is final, a failure included.
static CorvaneVexaBoolControl* BuildDigIoControl(VexaServer* server, quint8 proc, QGroupBox* box, QWidget* container,
                                                 const DigIoControlSpec& s, bool* done, QWidget* parent)
{
    if (!server || !server->ProcIsDiscoverd(proc))
        return nullptr;
    *done = true;
    // A processor without this module is an ordinary case and passes without a warning; a module
    // that lacks the property is reported.
    if (!server->EntityExists(proc, kDigIoModule))
        return nullptr;
    box->hide();
    alignas(4) quint8 desc[kVexaMaxPacketBytes];
    if (!server->ModuleScopedPropDescBySubLabel(proc, kDigIoModule, QLatin1String(s.label), desc, 0)) {
        CorvaneProcConfigPage::Warn(QStringLiteral("Could not locate module scoped property \"%1\" (index=1)").arg(QLatin1String(s.label)),
             QLatin1String(s.where));
        return nullptr;
    }
    const quint32 guid = quint32(proc) << 24 | quint32(kDigIoModule) << 16
        | reinterpret_cast<const VexaModuleScopePropertyDesc*>(desc)->firstItem;
    if (s.emptyLayout)
        CorvaneProcConfigPage::TakeLayoutItems(container->layout());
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
        // done is already set, so a control that cannot be bound is reported once and not tried
        // again.
        CorvaneProcConfigPage::Warn(e.Messages().join(QStringLiteral("\n\n")), QLatin1String(s.where));
        return nullptr;
    }
}

void CorvaneProcConfigPage::InitDigitalLoopback(quint8 proc)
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
        BuildDigIoControl(mHost->PageServer(), proc, mUi->grpBx_InstDigMirror, mUi->widget_InstDigMirror, spec, &mQsDigLoopbackUIInit, mWidget);
    // The form's placeholder goes with the layout's items (compared, not read).
    if (mUi->widget_InstDigMirror->layout()->indexOf(mUi->horizontalSpacer_223) < 0)
        mUi->horizontalSpacer_223 = nullptr;
    if (c) {
        delete mQsDigLoopbackCtl;
        mQsDigLoopbackCtl = c;
    }
}

void CorvaneProcConfigPage::InitDigitalCapture(quint8 proc)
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
        BuildDigIoControl(mHost->PageServer(), proc, mUi->grpBx_InstDigMirror, mUi->widget_InstDigMirror, spec, &mQsDigCaptureUIInit, mWidget);
    if (c) {
        delete mQsDigCaptureCtl;
        mQsDigCaptureCtl = c;
    }
}

// ---------------------------------------------------------------------------
// Output routing and the right column

namespace
{
// A table that was never built counts as one without rows.
bool HasRows(const VexaSignalRoutingWidget* w)
{
    return w && !w->Items().isEmpty();
}
}  // namespace

void CorvaneProcConfigPage::UpdateAnalogOut()
{
    if (Suppressed(AnalogOutputPanel))
        return;
    if (!mQsAnlgOutUI) {
        // The builder ran before and left no table: there is nothing to refresh, and it is not run
        // again.
        if (mAnlgOutInitDone)
            return;
        InitAnalogOut();
        if (!mQsAnlgOutUI)
            return;
    }
    mQsAnlgOutUI->Update();
    // Re-shown (collapsed) only when it has rows: an empty section has lost
    // its spacer and has nothing to show.
    if (!mUi->grpBx_InstAnlgRouting->isHidden() || !HasRows(mQsAnlgOutUI))
        return;
    mUi->grpBx_InstAnlgRouting->show();
    SetRightSectionVisible(false, mUi->grpBx_InstAnlgRouting, mQsAnlgOutUI, mUi->verticalSpacer_218);
}

// The same path as the analog outputs, with a table, flag and spacer of its own, so either section
// can exist without the other.
void CorvaneProcConfigPage::UpdateDigitalOut()
{
    if (Suppressed(DigitalOutputPanel))
        return;
    if (!mQsDigOutUI) {
        if (mDigOutInitDone)
            return;
        InitDigitalOut();
        if (!mQsDigOutUI)
            return;
    }
    mQsDigOutUI->Update();
    if (!mUi->grpBx_InstDigRouting->isHidden() || !HasRows(mQsDigOutUI))
        return;
    mUi->grpBx_InstDigRouting->show();
    SetRightSectionVisible(false, mUi->grpBx_InstDigRouting, mQsDigOutUI, mUi->verticalSpacer_220);
}

void CorvaneProcConfigPage::UpdateRightColumn()
{
    // Needed here too, as this is also called from outside Update; on a page already set up it
    // does nothing.
    SetUp();
    auto* column = qobject_cast<QBoxLayout*>(mUi->widget_ProcCfgRight->layout());
    if (!column)
        return;
    const struct
    {
        QGroupBox* box;
        QWidget* content;
    } boxes[] = {{mUi->grpBx_InstAnlgRouting, mQsAnlgOutUI},
                 {mUi->grpBx_InstDigRouting, mQsDigOutUI},
                 {mUi->grpBx_InstFastSettle, mQsFastSettleUI},
                 {mUi->grpBx_InstFilts, mQsFilterUI}};
    int visibleBoxes = 0;
    bool anyContent = false;
    for (const auto& b : boxes) {
        // A section counts as open when its panel exists and is not itself hidden; a null panel
        // counts as closed.
        const bool shows = b.content && !b.content->isHidden();
        anyContent = anyContent || shows;
        // Open sections share the spare height equally, 3 parts each, while closed ones keep the
        // height of their title. Two open boxes thus get half each.
        column->setStretchFactor(b.box, shows ? 3 : 0);
        b.box->setSizePolicy(QSizePolicy::Preferred, shows ? QSizePolicy::Expanding : QSizePolicy::Preferred);
        if (!b.box->isHidden())
            ++visibleBoxes;
    }
    QSpacerItem* bottom = mUi->verticalSpacer_224;
    // A built fast-settle panel keeps the column's height even when closed.
    const bool free = !anyContent && !mQsFastSettleUI;
    // With no section open, the spacer fills what the titles leave and keeps them at the top: a
    // 600 pixel column with three boxes gives 600 - 3 * 36 = 492. qMax covers a column too low for
    // its titles, where 100 - 108 would be negative.
    if (free)
        bottom->changeSize(10, qMax(0, mUi->widget_ProcCfgRight->height() - kRightBoxTitleHeight * visibleBoxes),
                           QSizePolicy::Fixed, QSizePolicy::Expanding);
    else
        bottom->changeSize(10, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A layout does not notice changeSize on a spacer by itself; without this it would go on using
    // the old size.
    column->invalidate();
}

// Works by read, modify and write: the property's settled packet serves as the template, so the
// fields not set here go back with the values they had.
void CorvaneProcConfigPage::RequestRouting(quint32 targetPropGUID, quint32 sourceSignalGUID)
{
    VexaServer* server = mHost->PageServer();
    if (!server)
        return;
    alignas(4) quint8 pkt[kVexaMaxPacketBytes + kVexaWordBytes] = {};
    if (!server->SettledPropPkt(targetPropGUID, pkt))
        return;
    // The packet's first byte counts words, not bytes.
    const int size = pkt[0] * kVexaWordBytes;
    // Refuses a packet with no room for a value and a property that is not an input connection,
    // whose bytes would mean something else.
    if (size < kVexaValueOffset || pkt[kVexaPropertyOffset + 1] != Vexa::TypeInputConnectionDesc)
        return;
    // The signal index is the last field written: a value that cannot hold it
    // is refused rather than written past.
    if (size < kVexaValueOffset + kSrcIndexOffset + 2) {
        // Splits the target into processor, module and a 16-bit item: 0x02220005 is reported as
        // [2.34.5].
        Warn(QStringLiteral("Output [%1.%2.%3] is too short for a routing source")
                 .arg(targetPropGUID >> 24)
                 .arg((targetPropGUID >> 16) & 0xFF)
                 .arg(targetPropGUID & 0xFFFF),
             QStringLiteral("void CorvaneGUI::OnQsOutputRoutingChangeRequest(quint32, quint32)"));
        return;
    }
    quint8* value = pkt + kVexaValueOffset;
    // A source signal's GUID is split differently from the target's, into four single bytes:
    // 0x01020305 is processor 1, module 2, stream 3, index 5. The index is widened to 16 bits, so
    // bytes 6 and 7 become 05 00.
    value[kSrcProcOffset] = quint8(sourceSignalGUID >> 24);
    value[kSrcModuleOffset] = quint8(sourceSignalGUID >> 16);
    value[kSrcStreamOffset] = quint8(sourceSignalGUID >> 8);
    qToLittleEndian<quint16>(quint16(sourceSignalGUID & 0xFF), value + kSrcIndexOffset);
    // Sends the packet from its property header on, without what precedes it; the length shrinks
    // by the same offset, so it still ends at the packet's end.
    server->RequestPropChange(targetPropGUID, pkt + kVexaPropertyOffset, size - kVexaPropertyOffset);
}

void CorvaneProcConfigPage::UseRoutingTables(VexaSignalRoutingWidget* analog, VexaSignalRoutingWidget* digital)
{
    // The tables replaced are not deleted here, so whoever calls this must keep track of them.
    // From now on refreshes and routing state use the given tables, and while these are not null
    // the page's own builders do not run.
    mQsAnlgOutUI = analog;
    mQsDigOutUI = digital;
}
