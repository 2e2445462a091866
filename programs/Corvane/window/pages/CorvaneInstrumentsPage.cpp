/*
 * Shows the instrument network as a tree and the details of the selected item beside it. Refresh
 * drives the page: UpdateTree regenerates the tree when the network count, a recorded module flag
 * word or a view option has changed, and the details panels then follow the selection. Tree items
 * carry a class and mostly an id in data roles, and the code goes by these and not by the item's
 * text. mProcItems and mStreamEnableTrees are keyed by processor and must lose an entry together
 * with its tree item. SetDetailsPages has to come before the first selection or refresh, because
 * the details pages are used there without a check.
 */
#include "CorvaneInstrumentsPage.h"
#include "CorvaneModulePage.h"
#include "CorvaneNetworkPage.h"
#include "CorvaneProcConfigPage.h"
#include "CorvanePropertyPage.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "CorvaneItemText.h"
#include "CorvaneMainStyle.h"
#include "CorvaneSettings.h"
#include "CorvanePrompt.h"
#include "Ui_InstrumentsPage.h"
#include "Ui_ProcConfigPage.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaProp.h"
#include "VexaPropertyRecords.h"
#include "VexaPropertyWrapperFactory.h"
#include "VexaServer.h"
#include "VexaStreamEnableTree.h"

namespace
{
// What a tree item is and names.
constexpr int kClassRole = Qt::UserRole + 1;
// What the id holds depends on the class: the processor number for a processor, the address for a
// front end, and for modules and properties the processor in bits 24 to 31, the module in bits 16
// to 23 and the property index below. Property 5 of module 2 on processor 3 is 0x03020005.
constexpr int kIdRole = Qt::UserRole + 2;
// Set on front-end items only: the module the cache names for the address, needed to find the
// module's descriptor.
constexpr int kFeModuleRole = Qt::UserRole + 7;
constexpr int kClassTop = 0;
constexpr int kClassProcessor = 1;
constexpr int kClassModule = 2;
constexpr int kClassProperty = 3;
constexpr int kClassInputSignals = 5;
constexpr int kClassFrontEnd = 7;
constexpr int kClassFrontEndGroup = 8;

// Details pages by index in the stack.
constexpr int kPageNetwork = 0;
constexpr int kPageProcConfig = 1;
constexpr int kPageFrontEnd = 2;
constexpr int kPageProperty = 3;

// Index into a processor's option list. That entry starts false, so properties are hidden at
// first.
constexpr int kShowPropertiesOption = 2;
// In ToggleViewOption this processor number means every option list at once.
constexpr quint8 kAllProcessors = 255;
// Tested in a module's header flags; a front end whose module has it set gets the broken icon.
constexpr quint16 kFlagHardwareError = 0x1000;
constexpr quint8 kModuleScopeDescType = 2;
const char* const kNuvarPart = "K70110";
// Compared for equality with a descriptor's label in SendRestartTrigger, so the spelling has to
// match exactly.
const QString kRestartTrigger = QStringLiteral("Restart Opxexec Trigger");

QString FixedText(const char* text, int width)
{
    // The field may fill its whole width without a terminator, so the scan stops at the width:
    // "AB" followed by a zero gives two characters, and a full field gives all of them.
    return QString::fromLatin1(text, int(strnlen(text, size_t(width))));
}

QString ProcModel(const VexaCache* cache, quint8 proc)
{
    const VexaProcessorDesc* d = cache ? cache->ProcDescriptorSHMEM(proc) : nullptr;
    return d ? FixedText(d->model, kVexaLabelLen) : QString();
}

// Returns false and leaves the output untouched when the processor has no descriptor, so a caller
// can tell an absent processor from one with an empty serial number.
bool ProcSerial(const VexaCache* cache, quint8 proc, QString* serial)
{
    const VexaProcessorDesc* d = cache ? cache->ProcDescriptorSHMEM(proc) : nullptr;
    if (!d)
        return false;
    *serial = FixedText(d->serialNumber, kVexaLabelLen);
    return true;
}

void Log(int level, const QString& text, const char* where)
{
    VexaLogger::Log(gAppID, level, text, QLatin1String(where), false);
}
}  // namespace

CorvaneInstrumentsPage::~CorvaneInstrumentsPage()
{
    // The stream-enable trees before the tree items they fill.
    qDeleteAll(mStreamEnableTrees);
    mStreamEnableTrees.clear();
    // These pointers refer to items that the tree widget owns, so clearing the map deletes
    // nothing.
    mProcItems.clear();
    // The option lists were allocated one by one in Start and belong to the page.
    qDeleteAll(mViewOptions);
    mViewOptions.clear();
    delete mUi;
}

void CorvaneInstrumentsPage::BuildForm()
{
    mUi = new Ui_InstrumentsPage;
    mUi->setupUi(mWidget);
}

void CorvaneInstrumentsPage::Retranslate()
{
    if (mUi)
        mUi->retranslateUi(mWidget);
}

QList<int> CorvaneInstrumentsPage::ColumnWidths() const
{
    return mUi->splitter_InstrumentsPageMainSplitter->sizes();
}

void CorvaneInstrumentsPage::SetColumnWidths(const QList<int>& widths)
{
    mUi->splitter_InstrumentsPageMainSplitter->setSizes(widths);
}

void CorvaneInstrumentsPage::SaveColumnWidths() const
{
    const QList<int> widths = ColumnWidths();
    // With fewer than two panes there is no pair of widths to store, and the earlier settings
    // stay.
    if (widths.size() >= 2) {
        QSettings* settings = mHost->PageSettings();
        settings->setValue(CorvaneSettings::NetBrowserWidth_KEY, widths.at(0));
        settings->setValue(CorvaneSettings::InstDetailsWidth_KEY, widths.at(1));
    }
    // The save widens the handle from the form's 2 px to 3.
    mUi->splitter_InstrumentsPageMainSplitter->setHandleWidth(3);
}

void CorvaneInstrumentsPage::Start()
{
    QSplitter* splitter = mUi->splitter_InstrumentsPageMainSplitter;
    // When the window grows, the tree takes one part of the new width and the details take two.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 2);
    QSettings* settings = mHost->PageSettings();
    int b = settings->value(QStringLiteral("Instruments/BrowserPanelWidth"), 350).toInt();
    int d = settings->value(QStringLiteral("Instruments/DetailsPanelWidth"), 664).toInt();
    // A stored details width of 0 would leave that pane collapsed. It gets 100 pixels, taken from
    // the tree, so 350 and 0 become 250 and 100.
    if (d == 0) {
        b -= 100;
        d = 100;
    }
    splitter->setSizes({b, d});

    QTreeWidget* tree = mUi->tree_NetworkBrowser;
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->clear();
    tree->setAttribute(Qt::WA_MacShowFocusRect, false);
    // currentItemChanged follows the keyboard and changes made by code; itemClicked brings the
    // details back for an item that is already current. A click on another item runs
    // ShowItemDetails for both signals.
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { ShowItemDetails(item); });
    connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { ShowItemDetails(item); });
    connect(tree, &QTreeWidget::customContextMenuRequested, this, &CorvaneInstrumentsPage::ShowContextMenu);

    // The counter is an int because a quint8 would wrap from 255 to 0 and the loop would not end.
    // Each possible processor number gets its list here, so later lookups by number find one, and
    // number 255 gets the list that ToggleViewOption reads for all processors.
    for (int k = 0; k <= 255; ++k)
        mViewOptions.insert(quint8(k), new QList<bool>{true, false, false});
}

void CorvaneInstrumentsPage::SetDetailsPages(CorvaneNetworkPage* network, CorvaneProcConfigPage* procConfig,
                                             CorvaneModulePage* module, CorvanePropertyPage* property)
{
    mNetworkPage = network;
    mProcConfigPage = procConfig;
    mModulePage = module;
    mPropertyPage = property;
}

QList<CorvanePage*> CorvaneInstrumentsPage::DetailsPages() const
{
    // The order has to match the kPage constants, because ShowDetailsPage uses one number both for
    // this list and for the stack.
    return {mNetworkPage, mProcConfigPage, mModulePage, mPropertyPage};
}

// ---------------------------------------------------------------------------
// Refresh

void CorvaneInstrumentsPage::Refresh(bool force)
{
    if (!force && !mWidget->isVisible())
        return;
    // The tree goes first, since the panels below read its selection and a regeneration may remove
    // the selected item.
    UpdateTree();
    if (force || mUi->stacked_NetworkDetailsPage->isVisible())
        mHost->PageRefreshNetworkDetails();
    // The configuration page, then the details pages, refresh with their pages.
    if (mProcPanelShown && (force || mUi->stacked_InstrumentDetailsPage->isVisible())) {
        // mProcPanelShown turns true only at the end of the first ShowProcPanel. A refresh that
        // runs while that call is processing events therefore does not build the panel itself.
        const QList<QTreeWidgetItem*> selected = mUi->tree_NetworkBrowser->selectedItems();
        QTreeWidgetItem* item = selected.isEmpty() ? nullptr : selected.first();
        if (item && item->data(0, kClassRole).toInt() == kClassProcessor)
            mHost->PageUpdateProcPanel(quint8(item->data(0, kIdRole).toUInt()));
    }
    UpdateDetailsPanels(force);
    // A details page that came or grew (the configuration page builds its
    // sections over several refreshes) may have taken the tree's width.
    // So may a scroll bar that came with the tree's rows.
    QWidget* details = mUi->splitter_InstrumentsPageMainSplitter->widget(1);
    const int detailsMinimum = details ? details->minimumSizeHint().width() : 0;
    const int viewport = mUi->tree_NetworkBrowser->viewport()->width();
    if (detailsMinimum != mFittedDetailsMinimum || viewport != mFittedViewport) {
        mFittedDetailsMinimum = detailsMinimum;
        FitTreePane();
        // Read again because the fit may have changed it. Keeping the value from before the fit
        // would make the next refresh fit once more for no reason.
        mFittedViewport = mUi->tree_NetworkBrowser->viewport()->width();
    }
}

void CorvaneInstrumentsPage::UpdateDetailsPanels(bool force)
{
    // The page is handed the property it already shows, so the refresh does not change the user's
    // choice.
    if (force || mUi->stacked_PropertyDetailPage->isVisible())
        mPropertyPage->ShowProperty(mPropertyPage->ShownProperty());
    if (!force && !mUi->stacked_ModuleDetailsPage->isVisible())
        return;
    if (const quint32 fe = SelectedFrontEnd())
        mModulePage->UpdateFrontEnd(fe);
}

// Gives the address of the selected front end, or 0 unless exactly one item is selected and it is
// a front end. UpdateDetailsPanels takes 0 to mean there is nothing to update.
quint32 CorvaneInstrumentsPage::SelectedFrontEnd() const
{
    const QList<QTreeWidgetItem*> selected = mUi->tree_NetworkBrowser->selectedItems();
    if (selected.size() != 1 || !selected.first())
        return 0;
    const QVariant cls = selected.first()->data(0, kClassRole);
    if (!cls.isValid() || cls.toInt() != kClassFrontEnd)
        return 0;
    return selected.first()->data(0, kIdRole).toUInt();
}

// ---------------------------------------------------------------------------
// Details page by selection

void CorvaneInstrumentsPage::ShowDetailsPage(int index)
{
    // A page is set up before it first shows.
    if (CorvanePage* page = DetailsPages().value(index))
        page->SetUp();
    mUi->stackedWidget_InstumentDetails->setCurrentIndex(index);
}

void CorvaneInstrumentsPage::ShowItemDetails(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const QVariant classData = item->data(0, kClassRole);
    // An item without a class becomes -1. A plain toInt() would give 0, the class of the tree's
    // top, and show the network page for it.
    const int cls = classData.isValid() ? classData.toInt() : -1;
    bool idOk = false;
    const quint32 id = item->data(0, kIdRole).toUInt(&idOk);
    const quint32 feModule = item->data(0, kFeModuleRole).toUInt();
    VexaServer* server = mHost->PageServer();

    // ProcSwIsOk takes the processor number in the top byte, so processor 3 is passed as
    // 0x03000000. A missing server or an unreadable id counts as refused too, and the details pane
    // keeps the page it had.
    if (cls == kClassProcessor && !(idOk && server && server->ProcSwIsOk(id << 24))) {
        mHost->PageRefuseProcessor(QStringLiteral("The software running on processor [VexaID:%1] is<br>incompatible "
                                                  "with the current version of Corvane")
                                       .arg(idOk ? id : 0));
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
    // The indicator shows for the top of the tree and for items inside a stream-enable tree, and
    // hides for the rest.
    if (mRateIndicator) {
        const bool show = cls == kClassTop || inStreamTree;
        // isVisibleTo() tells whether the indicator would show with its parent. isVisible() would
        // be false for as long as the page itself is hidden.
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
        // The property bits of a module's id are zero, so the id equals that of the module's
        // property 0 and selects that property.
        mPropertyPage->ShowProperty(id);
        break;
    case kClassProperty:
        ShowDetailsPage(kPageProperty);
        if (!idOk) {
            Log(VexaLogger::LOG_WARNING,
                QStringLiteral("Invalid ProcID [] in Instrument Network Tree (while updating Instrument Details panel)."),
                "void CorvaneGUI::UpdateNetTreeItemDetailsPanel(QTreeWidgetItem*)");
            return;
        }
        mPropertyPage->ShowProperty(id);
        break;
    case kClassFrontEnd: {
        ShowDetailsPage(kPageFrontEnd);
        const VexaModuleDesc* desc = server ? server->ModuleDescSHMEM(quint8(id >> 24), quint8(feModule)) : nullptr;
        // A missing descriptor and a set hardware-error flag both give true, the same rule by
        // which UpdateTreeStyle picks the broken icon.
        mModulePage->ShowFrontEnd(!desc || (desc->header.flags & kFlagHardwareError));
        mModulePage->UpdateFrontEnd(id);
        break;
    }
    default:
        break;  // groups and the rest keep the page shown
    }
}

void CorvaneInstrumentsPage::ShowProcPanel(quint8 proc)
{
    ShowDetailsPage(kPageProcConfig);
    // Only the first call holds the window while the panel is built; later ones just update it for
    // the processor.
    const bool first = !mProcPanelShown;
    QList<QWidget*> blocked = mHost->PageBlockedWhileBuilding();
    // The configuration form is read only now, after ShowDetailsPage has set that page up.
    blocked << mUi->grpBx_NetworkBrowser << mProcConfigPage->Form()->widget_ProcCfgLeft;
    QWidget* window = mWidget->window();
    // A held widget gives its focus away: unless the user put it elsewhere
    // meanwhile, the keys come back to where they were (the tree, for a user
    // who picked the processor from the keyboard).
    const QPointer<QWidget> focus = window->focusWidget();
    QPointer<QWidget> focusWhileHeld;
    if (first) {
        // Building the page takes a moment; nothing may start meanwhile.
        window->setCursor(Qt::WaitCursor);
        for (QWidget* w : blocked)
            w->setEnabled(false);
        // Where the focus went when its widget was disabled. If it is still there after the build,
        // the user has not moved it.
        focusWhileHeld = window->focusWidget();
        // Lets the wait cursor and the disabled look appear before the build keeps the event loop
        // busy.
        QApplication::processEvents();
    }
    mHost->PageUpdateProcPanel(proc);
    if (first) {
        // Every widget in the list is enabled again and its earlier state is not remembered, so
        // PageBlockedWhileBuilding should name only widgets that are to be usable afterwards.
        for (QWidget* w : blocked)
            w->setEnabled(true);
        window->unsetCursor();
        mProcPanelShown = true;
        // Comes after the enabling, because a disabled widget does not take the focus. The
        // QPointer is null if the widget was deleted during the build, and the focus then stays
        // where it is.
        if (focus && focus != focusWhileHeld && window->focusWidget() == focusWhileHeld && focus->isEnabled() &&
            focus->isVisible())
            focus->setFocus();
    }
}

// ---------------------------------------------------------------------------
// Context menu and view options

void CorvaneInstrumentsPage::ShowContextMenu(const QPoint& pointClicked)
{
    QTreeWidget* tree = mUi->tree_NetworkBrowser;
    const QList<QTreeWidgetItem*> selected = tree->selectedItems();
    if (selected.isEmpty() || !selected.first())
        return;
    // The menu acts on the selected item; the click point only decides where it opens.
    QTreeWidgetItem* item = selected.first();
    if (item->data(0, kClassRole).toInt() != kClassProcessor)
        return;
    const quint8 p = quint8(item->data(0, kIdRole).toUInt() & 0xFF);

    QMenu menu(mWidget->window());
    // The window's operations on the processor first.
    mHost->PageAddProcessorActions(&menu, p);
    if (QList<bool>* options = mViewOptions.value(p)) {
        QAction* props = menu.addAction(options->value(kShowPropertiesOption) ? QStringLiteral("Hide Properties")
                                                                               : QStringLiteral("Show Properties"));
        props->setCheckable(true);
        // The action carries the processor and the option's index, which ToggleViewOption reads
        // back from it.
        props->setProperty("ProcessorID", int(p));
        props->setProperty("ViewOption", kShowPropertiesOption);
        // The menu owns the action and deletes it when it goes out of scope. The connection ends
        // with its sender, so the captured pointer is valid whenever the lambda runs.
        connect(props, &QAction::triggered, this, [this, props] { ToggleViewOption(props); });
    }
    if (!menu.actions().isEmpty())
        CorvanePrompt::Current()->Menu(&menu, tree->viewport()->mapToGlobal(pointClicked));
}

void CorvaneInstrumentsPage::ToggleViewOption(QObject* action)
{
    if (!action)
        return;
    const quint8 p = quint8(action->property("ProcessorID").toUInt() & 0xFF);
    const int i = action->property("ViewOption").toInt();
    QList<bool>* all = mViewOptions.value(kAllProcessors);
    // The current value in the list for all processors. The branch for 255 sets every list to its
    // opposite, that list included, so they end up equal whatever they held before: if it was
    // false, all become true.
    const bool g = all && i >= 0 && i < all->size() && all->at(i);
    if (p < kAllProcessors) {
        QList<bool>* list = mViewOptions.value(p);
        if (list && i >= 0 && i < list->size())
            (*list)[i] = !(*list)[i];
    } else {
        for (QList<bool>* list : qAsConst(mViewOptions))
            if (list && i >= 0 && i < list->size())
                (*list)[i] = !g;
    }
    // Makes UpdateTree regenerate although neither the network nor the module flags changed.
    // UpdateTree clears it again.
    mViewOptionsModified = true;
    UpdateTree();
}

// ---------------------------------------------------------------------------
// The tree

void CorvaneInstrumentsPage::GenerateTree(VexaCache* cache)
{
    if (!cache)
        return;
    const QList<quint8> procs = cache->ProcIDs();
    // Without processors the function ends before RemoveAbsentProcs, so the tree keeps what it
    // last showed.
    if (procs.isEmpty())
        return;
    QTreeWidget* tree = mUi->tree_NetworkBrowser;
    QFont large = tree->font();
    large.setPointSize(14);
    QFont small = tree->font();
    small.setPointSize(12);

    QTreeWidgetItem* top = tree->topLevelItem(0);
    if (!top) {
        top = new QTreeWidgetItem(QStringList{QStringLiteral("Instrument Network")});
        top->setFont(0, large);
        top->setIcon(0, QIcon(QStringLiteral(":/corvane_global/gfx-common-instrument-treetop-gray.png")));
        top->setData(0, kClassRole, kClassTop);
        top->setSizeHint(0, QSize(200, 28));
        tree->addTopLevelItem(top);
    }
    tree->setColumnWidth(0, 150);
    tree->setIndentation(16);
    tree->setIconSize(QSize(40, 40));

    for (quint8 p : procs) {
        QTreeWidgetItem* procItem = mProcItems.value(p);
        // Items of known processors are kept and updated in place, so a regeneration does not lose
        // the selection on them. Only new processors get new items.
        if (!procItem) {
            procItem = NewProcItem(p, small);
            procItem->setSizeHint(0, QSize(200, 26));
            mProcItems.insert(p, procItem);
            top->addChild(procItem);
            // The order of the children is fixed: front ends at 0, input signals at 1 and
            // properties at 2. UpdateTreeStyle and UpdatePropsTree find them by position, so a new
            // branch must not be put between them.
            QTreeWidgetItem* group = FrontEndTree(cache, p, 13, 26);
            group->setData(0, kClassRole, kClassFrontEndGroup);
            group->setSizeHint(0, QSize(200, 26));
            procItem->addChild(group);
            // RemoveAbsentProcs drops the stream tree along with the processor's item, so a
            // processor that rejoins passes this test and gets its Input Signals branch again.
            if (!mStreamEnableTrees.contains(p)) {
                QTreeWidgetItem* signalsItem = new QTreeWidgetItem(QStringList{QStringLiteral("Input Signals")});
                signalsItem->setData(0, kClassRole, kClassInputSignals);
                signalsItem->setSizeHint(0, QSize(200, 26));
                procItem->addChild(signalsItem);
                VexaStreamEnableTree* st = NewStreamEnableTree(cache, signalsItem, p, 13);
                st->SetChildlessNodes({QStringLiteral("1ksps"), QStringLiteral("30ksps")});
                mStreamEnableTrees.insert(p, st);
                connect(st, &VexaNetworkTree::NetworkTreeRegenRequired, this,
                        &CorvaneInstrumentsPage::StreamTreeRegenRequired);
            }
        }
        // Runs for kept items as well, because the channel map and the properties option can
        // change while the processor stays.
        UpdateProcItemLabel(cache, p, procItem);
        UpdatePropsTree(cache, procItem, p, mViewOptions.value(p), large, 11);
    }
    RemoveAbsentProcs(cache, tree, top);
    // Opens the top, the processors and their groups, which brings front ends and modules into
    // view. The property lists inside the modules stay closed.
    tree->expandToDepth(2);
    // Gives new items the icons of the current scheme and records the module flags that UpdateTree
    // compares later.
    UpdateTreeStyle();
    FitTreePane();
}

void CorvaneInstrumentsPage::FitTreePane()
{
    QTreeWidget* tree = mUi->tree_NetworkBrowser;
    QSplitter* splitter = mUi->splitter_InstrumentsPageMainSplitter;
    QList<int> sizes = splitter->sizes();
    // Both panes are needed to move width between them, and a tree that is not visible is left for
    // a later refresh to fit.
    if (sizes.size() < 2 || !tree->isVisible())
        return;
    // The rows' places come from the tree's layout.
    tree->doItemsLayout();
    const QAbstractItemModel* model = tree->model();
    int end = 0;
    // Only rows that can be seen count: hidden rows are skipped and the children of collapsed ones
    // are not visited. The type is std::function because the lambda calls itself by name.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            if (tree->isRowHidden(row, parent))
                continue;
            const QModelIndex index = model->index(row, 0, parent);
            end = qMax(end, CorvaneItemText::TextEnd(tree, index));
            if (tree->isExpanded(index))
                walk(index);
        }
    };
    walk(QModelIndex());
    // The pane around the viewport: the frame and a scroll bar.
    const int need = end + (tree->width() - tree->viewport()->width()) + (sizes[0] - tree->width());
    const int missing = need - sizes[0];
    // The pane is only ever widened here; one that is already wide enough keeps its width.
    if (missing <= 0)
        return;
    // The details pane gives what it has above its minimum (its pages
    // scroll); the window keeps the size the user gave it.
    QWidget* details = splitter->widget(1);
    // If 58 are missing and the details pane is 664 wide with a minimum of 630, it gives 34. A
    // details pane at or below its minimum gives nothing.
    const int widen = qMin(missing, qMax(0, sizes[1] - (details ? details->minimumSizeHint().width() : 0)));
    if (widen <= 0)
        return;
    // One pane gains exactly what the other loses, so the total stays the same.
    sizes[0] += widen;
    sizes[1] -= widen;
    splitter->setSizes(sizes);
}

void CorvaneInstrumentsPage::UpdateTree()
{
    VexaServer* server = mHost->PageServer();
    bool changed = false;
    // mModuleFlags holds the flags the present icons were chosen from. A different word or a
    // vanished descriptor means an icon no longer fits, and the first such module is enough to
    // regenerate.
    for (auto it = mModuleFlags.cbegin(); it != mModuleFlags.cend() && !changed; ++it) {
        const VexaModuleDesc* desc = server ? server->ModuleDescSHMEM(it.key()) : nullptr;
        changed = !desc || desc->header.flags != it.value();
    }
    const quint32 netChanges = quint32(mHost->PageNetChangeCount());
    if (!mTreeGenerated || netChanges != mTreeGenCount || changed || mViewOptionsModified) {
        GenerateTree(server);
        mViewOptionsModified = false;
        mTreeGenerated = true;
        // The count was read before the generation, so a network change that arrives during it
        // differs from the stored value and causes another one at the next call.
        mTreeGenCount = netChanges;
    }
    // The stream trees are updated at each call, whether or not the tree was regenerated.
    UpdateStreamEnableTrees();
}

void CorvaneInstrumentsPage::UpdateStreamEnableTrees()
{
    // A QMap iterates in ascending processor id.
    for (VexaStreamEnableTree* st : qAsConst(mStreamEnableTrees))
        st->Update(false);
}

QTreeWidgetItem* CorvaneInstrumentsPage::NewProcItem(quint8 proc, QFont font)
{
    // GenerateTree replaces this text in the same pass through UpdateProcItemLabel.
    QTreeWidgetItem* item = new QTreeWidgetItem(QStringList{QStringLiteral("PLACEHOLDER")});
    item->setFont(0, font);
    item->setData(0, kClassRole, kClassProcessor);
    item->setData(0, kIdRole, int(proc));
    return item;
}
void CorvaneInstrumentsPage::UpdateProcItemLabel(const VexaCache* cache, quint8 proc, QTreeWidgetItem* item)
{
    if (!cache || !item)
        return;
    const QString model = ProcModel(cache, proc);
    const bool mapped = cache->ProcHasMappedChannels(proc);
    VexaLogger::Log(gAppID, VexaLogger::LOG_DEBUG,
                    QStringLiteral("Proc[%1] has [%2] mapped channels")
                        .arg(proc)
                        .arg(mapped ? QStringLiteral("some") : QStringLiteral(" no")),
                    QStringLiteral("void CorvaneInstrumentsPage::UpdateProcItemLabel(const VexaCache *, quint8, "
                                   "QTreeWidgetItem *)"),
                    false);
    // Model ABC as processor 3 with mapped channels reads "ABC(3) - [channels mapped]". Without a
    // descriptor the model is empty and the text starts at the bracket.
    item->setText(0, QStringLiteral("%1(%2)%3")
                         .arg(model)
                         .arg(proc)
                         .arg(mapped ? QStringLiteral(" - [channels mapped]") : QString()));
    item->setToolTip(0, QStringLiteral("%1 [VexaID:%2]%3")
                            .arg(model)
                            .arg(proc)
                            .arg(mapped ? QStringLiteral(" - Channel map is loaded") : QString()));
}

QTreeWidgetItem* CorvaneInstrumentsPage::FrontEndTree(const VexaCache* cache, quint8 proc, int fontPointSize,
                                                    int rowHeight)
{
    // The sizes derive from the caller's figures: GenerateTree passes 13 and 26, which gives the
    // group 11 points and the front ends 10 points in rows of 24 pixels.
    QFont groupFont = QApplication::font();
    groupFont.setPointSize(fontPointSize - 2);
    QTreeWidgetItem* group = new QTreeWidgetItem(QStringList{QStringLiteral(" Front End Settings")});
    group->setFont(0, groupFont);
    group->setIcon(0, QIcon(QStringLiteral(":/corvane_global/gfx-common-instrument-frntend-top-blue.png")));
    group->setSizeHint(0, QSize(100, rowHeight));
    // Without a cache the group is returned empty, so the caller still has a first child to add.
    if (!cache)
        return group;

    QFont feFont = QApplication::font();
    feFont.setPointSize(fontPointSize - 3);
    const QIcon feIcon(QStringLiteral(":/corvane_global/gfx-common-instrument-frntend-gen-blue.png"));
    // Sorted by text; of two with one text the later one stays.
    QMap<QString, QTreeWidgetItem*> byText;
    for (quint32 address : cache->FrontEnds(proc)) {
        const quint8 module = cache->FrontEndModuleID(address);
        const quint8 p = quint8(address >> 24);
        QString moduleLabel = cache->ModuleLabel(p, module);
        // The words are dropped from the module's label, as in "Main front end", which leaves
        // "Main" once the blanks are trimmed. The match is case-sensitive.
        moduleLabel.remove(QStringLiteral("front end"));
        const QString text = QStringLiteral("%1 - %2 (%3)")
                                 .arg(cache->FrontEndLabel(p, module, false), moduleLabel.trimmed(),
                                      cache->ModuleKnSnHwFwStr(p, module));
        QTreeWidgetItem* item = new QTreeWidgetItem(QStringList{text});
        item->setData(0, kClassRole, kClassFrontEnd);
        item->setData(0, kIdRole, address);
        item->setData(0, kFeModuleRole, int(module));
        item->setFont(0, feFont);
        item->setIcon(0, feIcon);
        item->setSizeHint(0, QSize(100, rowHeight - 2));
        // For a new text value() gives null, and deleting that does nothing. For a text already
        // present the earlier item has to go first, because insert replaces its pointer and
        // nothing else refers to it.
        delete byText.value(text);
        byText.insert(text, item);
    }
    for (QTreeWidgetItem* item : qAsConst(byText))
        group->addChild(item);
    return group;
}

// The stream tree fills the item it is given. That item must outlive it, so both places that
// delete a stream tree do so before the item goes.
VexaStreamEnableTree* CorvaneInstrumentsPage::NewStreamEnableTree(VexaCache* cache, QTreeWidgetItem* item, quint8 proc,
                                                           int fontPointSize)
{
    QFont font = item->font(0);
    font.setPointSize(fontPointSize - 2);
    item->setFont(0, font);
    item->setIcon(0, QIcon(QStringLiteral(":/corvane_global/gfx-fn-overrun_yes.png")));
    VexaStreamEnableTree* tree = new VexaStreamEnableTree(cache, item, cache->StreamGUIDs(proc, 255), nullptr,
                                                          nullptr, QMap<QString, QVariant>());
    tree->SetExclusionFlags(0x0C);
    tree->SetBaseFontSize(fontPointSize - 3);
    return tree;
}

void CorvaneInstrumentsPage::UpdatePropsTree(const VexaCache* cache, QTreeWidgetItem* procItem, quint8 proc,
                                           QList<bool>* viewOptions, QFont font, int fontPointSize)
{
    if (!procItem)
        return;
    const int n = procItem->childCount();
    // The properties branch is added last, so a third child means that it exists and is the one at
    // n - 1.
    bool exists = n >= 3;
    // The branch has one item per module, so a differing count shows that the modules changed: a
    // branch of 4 on a processor that now has 5 is dropped and made again below.
    const bool stale = exists && cache && procItem->child(n - 1)->childCount() != cache->ModuleIDs(proc).size();
    const bool show = viewOptions && viewOptions->size() > 2 && viewOptions->at(2);
    if (exists && (!show || stale)) {
        // takeChild only detaches the branch; deleting it frees its module and property items too.
        delete procItem->takeChild(n - 1);
        exists = false;
    }
    // Also reached when a stale branch was just removed, so the replacement comes in the same
    // call.
    if (show && !exists) {
        QTreeWidgetItem* root = GenPropsSubtree(cache, proc, font, fontPointSize);
        root->setIcon(0, QIcon(QStringLiteral(":/corvane_global/gfx-common-instrument-menu-settings-blue.png")));
        root->setSizeHint(0, QSize(100, 20));
        procItem->addChild(root);
    }
}

QTreeWidgetItem* CorvaneInstrumentsPage::GenPropsSubtree(const VexaCache* cache, quint8 proc, QFont font,
                                                       int fontPointSize)
{
    static const QString where =
        QStringLiteral("QTreeWidgetItem *CorvaneInstrumentsPage::GenPropsSubtree(const VexaCache *, quint8, QFont, int)");
    QFont fontA = font;
    fontA.setPointSize(fontPointSize);
    QFont fontB = font;
    fontB.setPointSize(fontPointSize - 2);
    QTreeWidgetItem* root = new QTreeWidgetItem(QStringList{QStringLiteral(" Properties")});
    if (!cache)
        return root;
    for (quint8 module : cache->ModuleIDs(proc)) {
        // The packets are copies that this function has to free. The loop below hands each to a
        // unique_ptr, which releases it at the end of its turn, also when the turn is cut short.
        QList<quint32*> packets = cache->PropPktsCOPY(proc, module);
        const quint32 moduleGuid = quint32(proc) << 24 | quint32(module) << 16;
        QTreeWidgetItem* moduleItem = new QTreeWidgetItem(
            QStringList{QStringLiteral("module %1 - (%2 properties)").arg(module).arg(packets.size())});
        moduleItem->setSizeHint(0, QSize(100, 18));
        moduleItem->setFont(0, fontA);
        moduleItem->setData(0, kClassRole, kClassModule);
        moduleItem->setData(0, kIdRole, moduleGuid);
        for (int i = 0; i < packets.size(); ++i) {
            std::unique_ptr<quint32[]> packet(packets[i]);
            // A null packet gets no item, but those after it keep their own numbers, since both
            // the text and the id are taken from i.
            if (!packet) {
                VexaLogger::Log(gAppID, VexaLogger::LOG_ERROR, QStringLiteral("Property [%1] is NULL!").arg(i), where,
                                false);
                continue;
            }
            // Stays when the factory gives no wrapper for the packet. A wrapper without a label
            // gives an empty type and an error in the log.
            QString type = QStringLiteral("Unknown Type");
            // Declared after the packet and so destroyed before it, which keeps the memory alive
            // for as long as the wrapper exists.
            std::unique_ptr<VexaProp> wrapper(
                VexaPropertyWrapperFactory::WrapperFromPacket(reinterpret_cast<VexaConfigPacket*>(packet.get())));
            if (wrapper) {
                const char* label = wrapper->TypeLabel();
                if (label) {
                    type = QString::fromLatin1(label);
                } else {
                    type.clear();
                    VexaLogger::Log(gAppID, VexaLogger::LOG_ERROR,
                                    QStringLiteral("Type label (char *) for prop [%1] is NULL!").arg(i), where, false);
                }
            }
            // The index is padded to three digits, so property 7 starts with "(007)".
            QTreeWidgetItem* item = new QTreeWidgetItem(
                QStringList{QStringLiteral("(%1) - %2").arg(i, 3, 10, QLatin1Char('0')).arg(type)});
            item->setFont(0, fontB);
            item->setData(0, kClassRole, kClassProperty);
            // The low 16 bits of the module's id are zero, so the index fits in without touching
            // processor or module: 0x03020000 and 7 give 0x03020007.
            item->setData(0, kIdRole, moduleGuid | quint32(i));
            moduleItem->addChild(item);
        }
        root->addChild(moduleItem);
    }
    return root;
}

void CorvaneInstrumentsPage::RemoveAbsentProcs(const VexaCache* cache, QTreeWidget* tree, QTreeWidgetItem* top)
{
    if (!cache || !top)
        return;
    const QList<quint8> present = cache->ProcIDs();
    // The loop header has no increment because removing child i moves the next one into its place.
    // Only a processor that stays advances i.
    for (int i = 0; i < top->childCount();) {
        QTreeWidgetItem* item = top->child(i);
        const quint8 proc = quint8(item->data(0, kIdRole).toUInt() & 0xFF);
        if (present.contains(proc)) {
            ++i;
            continue;
        }
        // The stream tree goes before the items it fills, and it is disconnected first so that its
        // deletion cannot ask for a regeneration in the middle of this loop.
        if (VexaStreamEnableTree* st = mStreamEnableTrees.take(proc)) {
            disconnect(st, &VexaNetworkTree::NetworkTreeRegenRequired, this,
                       &CorvaneInstrumentsPage::StreamTreeRegenRequired);
            delete st;
        }
        if (tree)
            tree->removeItemWidget(item, 0);
        // The map loses the entry with its item, so a processor that rejoins
        // gets fresh items rather than a freed one.
        if (mProcItems.value(proc) == item)
            mProcItems.remove(proc);
        // Frees the item with all its branches. The view options are kept, so a processor that
        // comes back still has its choice about properties.
        delete top->takeChild(i);
    }
}

bool CorvaneInstrumentsPage::ProcIsNuvar(quint8 proc, const VexaCache* cache)
{
    QString serial;
    // The part number may stand anywhere in the serial number. A processor without a descriptor is
    // not counted as a Nuvar.
    return ProcSerial(cache, proc, &serial) && serial.contains(QLatin1String(kNuvarPart));
}

bool CorvaneInstrumentsPage::NuvarIsPresent(QList<quint8> procs, const VexaCache* cache)
{
    for (quint8 p : procs)
        if (ProcIsNuvar(p, cache))
            return true;
    return false;
}

QString CorvaneInstrumentsPage::ProcImageName(const QString& serial, bool nuvarVariant, unsigned int scheme)
{
    // Searched from the top, and the first part number found in the serial decides. A serial that
    // matches no row keeps the general image name set below.
    static const struct
    {
        const char* part;
        const char* base;
    } kImages[] = {
        {"K70101", "opx"},           {"K70113", "pellix"},       {"K70155", "pellix2"},
        {"K70173", "quellspan-duma"}, {"K70176", "tamsel-orvi"},  {"K70140", "duma"},
        {"K70110", "nuvar"},         {"K70161", "fennixhd"},     {"K70164", "fennixhdstim"},
    };
    QString base = QStringLiteral("qlspan");
    for (const auto& row : kImages) {
        if (serial.contains(QLatin1String(row.part))) {
            base = QLatin1String(row.base);
            break;
        }
    }
    // A serial containing K70113 with the variant set and scheme 0 gives
    // ":/corvane_global/gfx-common-instrument-pellix-nuvar-gray.png". Scheme 1 leaves out the gray
    // suffix.
    QString name = QStringLiteral(":/corvane_global/gfx-common-instrument-") + base;
    if (nuvarVariant)
        name += QStringLiteral("-nuvar");
    if (scheme != 1)
        name += QStringLiteral("-gray");
    return name + QStringLiteral(".png");
}

// Does more than colour the tree: it also records each front end's module flags for UpdateTree and
// reports when no front end is faulty.
void CorvaneInstrumentsPage::UpdateTreeStyle()
{
    static const char* const where = "void CorvaneGUI::NetBrowserUpdateStyle()";
    const unsigned int scheme = mHost->PageColorScheme();
    VexaServer* server = mHost->PageServer();
    const bool blue = scheme == 1;
    QTreeWidget* tree = mUi->tree_NetworkBrowser;
    bool anyFaulty = false;
    if (QTreeWidgetItem* top = tree->topLevelItem(0)) {
        top->setIcon(0, QIcon(blue ? QStringLiteral(":/corvane_global/gfx-common-instrument-treetop.png")
                                   : QStringLiteral(":/corvane_global/gfx-common-instrument-treetop-gray.png")));
        // Starts true if any processor is a Nuvar and is cleared at the first one in tree order.
        // With processors A, Nuvar and B, only A gets the variant image.
        bool nuvarFlag = server && NuvarIsPresent(server->ProcIDs(), server);
        for (int i = 0; i < top->childCount(); ++i) {
            QTreeWidgetItem* procItem = top->child(i);
            const quint8 proc = quint8(procItem->data(0, kIdRole).toUInt() & 0xFF);
            QString serial;
            // A processor without a descriptor keeps the icon it has.
            if (ProcSerial(server, proc, &serial)) {
                // A Nuvar clears the variant for the processors after it.
                if (serial.contains(QLatin1String(kNuvarPart)))
                    nuvarFlag = false;
                procItem->setIcon(0, QIcon(ProcImageName(serial, nuvarFlag, scheme)));
            }
            if (QTreeWidgetItem* group = procItem->child(0)) {
                group->setIcon(0, QIcon(blue ? QStringLiteral(":/corvane_global/gfx-common-instrument-frntend-top-blue.png")
                                             : QStringLiteral(":/corvane_global/gfx-common-instrument-frntend-top-gray.png")));
                Log(VexaLogger::LOG_DEBUG, QStringLiteral("Setting front ends icon"), where);
                for (int j = 0; j < group->childCount(); ++j) {
                    QTreeWidgetItem* fe = group->child(j);
                    const quint8 module = quint8(fe->data(0, kFeModuleRole).toUInt());
                    const VexaModuleDesc* desc = server ? server->ModuleDescSHMEM(proc, module) : nullptr;
                    // The key packs processor and module as UpdateTree passes them to
                    // ModuleDescSHMEM. The stored word is the one this icon is chosen from, so a
                    // later difference means the icon needs renewing.
                    if (desc)
                        mModuleFlags.insert(quint32(proc) << 24 | quint32(module) << 16, desc->header.flags);
                    const bool faulty = !desc || (desc->header.flags & kFlagHardwareError);
                    anyFaulty = anyFaulty || faulty;
                    QString icon = blue ? QStringLiteral(":/corvane_global/gfx-common-instrument-frntend-gen-blue")
                                        : QStringLiteral(":/corvane_global/gfx-common-instrument-frntend-gen-gray");
                    if (faulty)
                        icon += QStringLiteral("-brkn");
                    fe->setIcon(0, QIcon(icon + QStringLiteral(".png")));
                    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Setting icon for fe[%1]").arg(j), where);
                }
            }
            if (QTreeWidgetItem* signalsItem = procItem->child(1)) {
                signalsItem->setIcon(0, QIcon(blue ? QStringLiteral(":/corvane_global/gfx-fn-overrun_yes.png")
                                                   : QStringLiteral(":/corvane_global/gfx-common-overrun_yes-gray.png")));
                Log(VexaLogger::LOG_DEBUG, QStringLiteral("Setting data streams icon"), where);
            }
            // The third child exists only while the properties are shown.
            if (procItem->childCount() > 2) {
                procItem->child(2)->setIcon(
                    0, QIcon(blue ? QStringLiteral(":/corvane_global/gfx-common-instrument-menu-settings-blue.png")
                                  : QStringLiteral(":/corvane_global/instrument-menu-properties-gray.png")));
                Log(VexaLogger::LOG_DEBUG, QStringLiteral("Setting properties icon"), where);
            }
        }
    }
    for (VexaStreamEnableTree* st : qAsConst(mStreamEnableTrees)) {
        // Trees that already use this scheme are left alone, so a regeneration does not recolour
        // them each time.
        if (st->ColorSchemeIndex() != int(scheme)) {
            st->SetColorSchemeIndex(int(scheme));
            st->UpdateColors();
        }
    }
    // arg() replaces every occurrence of %1, so one call sets the colour for both the widget and
    // its items.
    tree->setStyleSheet(QStringLiteral("QTreeWidget \n{ \n  height: 20px; \n  background-color: transparent; \n"
                                       "  color: %1; \n} \nQTreeView::item \n{ \n  color: %1; \n} \n")
                            .arg(CorvaneMainStyle::RolesFor(scheme == 0 ? 0 : 1).text));
    // A missing descriptor counts as faulty and holds the signal back. A tree without front ends
    // has nothing faulty, so the signal is emitted then too.
    if (!anyFaulty)
        emit FrontEndsHealthy();
}


bool CorvaneInstrumentsPage::SendRestartTrigger(const VexaCache* cache, quint8 proc)
{
    if (!cache)
        return false;
    // The trigger is the first item of module 0's module-scope descriptor
    // labelled "Restart Opxexec Trigger".
    quint16 firstItem = 0;
    bool found = false;
    const quint16 count = cache->PropCount(proc, 0);
    // Item 0 is not looked at, so at least two items are needed. The loop stops right after the
    // match, which leaves firstItem with the value from the matching descriptor.
    for (quint16 id = 1; count >= 2 && id < count && !found; ++id) {
        std::unique_ptr<VexaProp> w(cache->PropWrapper(proc, 0, id));
        if (!w || w->Type() != kModuleScopeDescType || !w->XPropertyBase())
            continue;
        // The cast is valid only because the type was checked just before; other property types
        // have a different layout.
        const auto* desc = reinterpret_cast<const VexaModuleScopePropertyDesc*>(w->XPropertyBase());
        firstItem = desc->firstItem;
        found = FixedText(desc->label, kVexaLabelLen) == kRestartTrigger;
    }
    // found decides, since firstItem may still hold the value of a descriptor with another label.
    // An item number of 0 is taken as no trigger.
    if (!found || firstItem == 0)
        return false;
    const int size = cache->PropPktSize(proc, 0, firstItem);
    if (size <= 0)
        return false;
    // Sized from the cache's own figure for this packet, because SettledPropPkt writes into it
    // without being told its length.
    std::vector<unsigned char> buffer(size_t(size), 0);
    if (!cache->SettledPropPkt(proc, 0, firstItem, buffer.data()))
        return false;
    auto* pkt = reinterpret_cast<VexaConfigPacket*>(buffer.data());
    // The request is the trigger's settled packet with just its first value set to 1; its other
    // fields go out as they were read.
    pkt->value[0] = 1;
    VexaCache::SendConfigReq(pkt, Vexa::AddressModeClear);
    // Means that the request was handed over, not that the processor has acted on it.
    return true;
}
