/*
 * Shows the stimulation channels in a hardware tree and an electrode tree, and keeps both in step
 * with each other and with the pattern bank's counts. Building the hardware tree fills a map from
 * channel address to tree item, through which labels, selection and queries then work. A selection
 * made in either tree is turned into addresses, applied to both trees with their signals cut, and
 * announced through HardwareSelected. Building can also prompt for a missing amplitude step; that
 * prompt runs the event loop, so build requests and selections may arrive in mid-build and are
 * handled by counters and flags.
 */
#include "StimHardwareBrowser.h"

#include "CorvaneException.h"
#include "ElectrodeMap.h"
#include "QSNetworkInfo.h"
#include "CorvaneTonePlayer.h"  // StandardDialog.h needs it complete
#include "StandardDialog.h"
#include "StimChannel.h"
#include "StimPattern.h"
#include "StimPatternBank.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPacket.h"
#include "VexaPropertyRecords.h"
#include "ui_StimHardwareBrowser.h"

#include <QDir>
#include <QLocale>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTreeWidget>

#include <cmath>

namespace {

const QString ConstructorWhere = QStringLiteral(
    "StimHardwareBrowser::StimHardwareBrowser(VexaCache *, StimPatternBank *, QWidget *, QMap<QString, QVariant>, bool)");
const QString SetupWhere = QStringLiteral("void StimHardwareBrowser::SetupUI()");
const QString AppendWhere =
    QStringLiteral("void StimHardwareBrowser::AppendHardwareTree(QTreeWidget *, QMap<unsigned int, QTreeWidgetItem *> &)");
const QString BuildHwWhere = QStringLiteral("void StimHardwareBrowser::BuildHardwareTree()");
const QString SelectionWhere = QStringLiteral("void StimHardwareBrowser::OnItemSelectionChanged()");

// The two front-end models whose amplitude step the user supplies.
const QStringList TypedStepParts = {QStringLiteral("K70104"), QStringLiteral("K70107")};
// A step at or below this counts as missing.
constexpr float MinStepSize = 0.01f;
const QString DefaultStepEntry = QStringLiteral("7.5");
const QString MicroAmps = QStringLiteral("\u00B5A");

// The low byte of a channel address. An address where it is 0 names no single channel and is
// skipped when selecting.
constexpr quint32 PinMask = 0xFFu;

void Trace(const QString& message, const QString& where)
{
    VexaLogger::LogDebug(message, where, true);
}

void Log(int level, const QString& message, const QString& where)
{
    VexaLogger::Log(int(gAppID), level, message, where, false);
}

// The new item has no parent, so the caller must place it in a tree or keep it for deletion. The
// marker role is set to true on the item for later recognition.
QTreeWidgetItem* NewItem(const QString& text, int markerRole)
{
    auto* item = new QTreeWidgetItem(QStringList(text));
    item->setData(0, markerRole, true);
    return item;
}

// The user's entry as a step: a finite number above the minimum in C
// notation, and no larger than the front end's largest amplitude (when it
// reports one): one step beyond it could never be sent, and the editor
// would offer currents the front end cannot make. "inf" would otherwise
// pass and "nan" compares false anyway.
bool ParseStep(const QString& text, float largestAmp, float* step)
{
    QLocale c = QLocale::c();
    // Without this option "1,500" would be read as 1500 instead of being refused. The C locale
    // makes the dot the decimal sign whatever the system's language.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    *step = c.toFloat(text, &ok);
    // With a largest amplitude of 20, "7.5" passes, while "0.01" fails as not above the minimum
    // and "25" as too large. A largest amplitude of 0 or nan sets no upper limit.
    return ok && std::isfinite(*step) && *step > MinStepSize && (!(largestAmp > 0.0f) || *step <= largestAmp);
}

} // namespace

const QString StimHardwareBrowser::Key_MapDirPath = QStringLiteral("KEY_SettingsFileDirPath");

StimHardwareBrowser::StimHardwareBrowser(VexaCache* cache, StimPatternBank* bank, QWidget* parent,
                                         QMap<QString, QVariant> settings, bool appendHwToElectrodeTree)
    : CorvaneControl(cache, parent, settings), mPatternBank(bank), mAppendHwToElectrodeTree(appendHwToElectrodeTree),
      ui(new Ui_StimHardwareBrowser)
{
    Trace(QStringLiteral("StimHardwareBrowser constructor starting..."), ConstructorWhere);
    try {
        // Needed before SetupUI, because building the hardware tree asks this object for each
        // instrument's ports.
        mNetworkInfo = std::make_unique<QSNetworkInfo>(mCache, nullptr, QMap<QString, QVariant>());
    } catch (const CorvaneException& e) {
        const QString message = QStringLiteral("Could not initialize QSNetwork member<br>Error: [%1]")
                                    .arg(e.Messages().join(QStringLiteral("<br>")));
        Log(VexaLogger::LOG_ERROR, message, ConstructorWhere);
        throw CorvaneException(message, ConstructorWhere);
    }
    Trace(QStringLiteral("StimHardwareBrowser network info object created"), ConstructorWhere);
    // Checked before SetupUI as well, since the tree build reads pattern counts from the bank and
    // Connect listens to it.
    if (!mPatternBank) {
        const QString message = QStringLiteral("StimPatternBank * arg was NULL");
        Log(VexaLogger::LOG_ERROR, message, ConstructorWhere);
        throw CorvaneException(message, ConstructorWhere);
    }
    ui->setupUi(this);
    Trace(QStringLiteral("StimHardwareBrowser form built"), ConstructorWhere);
    SetupUI();
    Trace(QStringLiteral("StimHardwareBrowser SetupUI() done"), ConstructorWhere);
    Connect();
    Trace(QStringLiteral("StimHardwareBrowser Connect() done"), ConstructorWhere);
    // The build writes plain counts into the labels; this pass also gives single unchanged
    // patterns their star.
    UpdateUI();
    Trace(QStringLiteral("StimHardwareBrowser UpdateUI() done"), ConstructorWhere);
    LoadSettings(settings);
    Trace(QStringLiteral("StimHardwareBrowser constructor DONE"), ConstructorWhere);
}

StimHardwareBrowser::~StimHardwareBrowser()
{
    DisconnectChildren();
    // Unplaced front ends belong to no tree widget, so deleting the widgets does not free them.
    for (const QList<QTreeWidgetItem*>& unplaced : qAsConst(mUnplacedItems))
        qDeleteAll(unplaced);
}

// ---------------------------------------------------------------------------
// Set-up and settings

void StimHardwareBrowser::SetupUI()
{
    Trace(QStringLiteral("SetupUI() starting..."), SetupWhere);
    ui->treeWidget_HardwareTree->setAttribute(Qt::WA_MacShowFocusRect, false);
    ui->treeWidget_ElectrodeTree->setAttribute(Qt::WA_MacShowFocusRect, false);
    Trace(QStringLiteral("SetupUI() focus rectangles off"), SetupWhere);
    ui->widget_MapToolBar->hide();
    Trace(QStringLiteral("SetupUI() map tool bar hidden"), SetupWhere);
    // The electrode view's side of the browser reads these widgets' events.
    for (QObject* watched : {static_cast<QObject*>(ui->widget_MapToolBar), static_cast<QObject*>(ui->label_HardwareView),
                             static_cast<QObject*>(ui->label_ElectrodeView),
                             static_cast<QObject*>(ui->treeWidget_HardwareTree)})
        watched->installEventFilter(this);
    Trace(QStringLiteral("SetupUI() event filters installed"), SetupWhere);
    BuildHardwareTree();
    // Opens instruments, ports and front ends, levels 0 to 2, so that the channels below them show
    // from the start.
    ui->treeWidget_HardwareTree->expandToDepth(2);
    Trace(QStringLiteral("SetupUI() hardware tree built"), SetupWhere);
    BuildElectrodeTree();
    ui->treeWidget_ElectrodeTree->expandToDepth(2);
    Trace(QStringLiteral("SetupUI() electrode tree built"), SetupWhere);
    ui->stackedWidget_ChannelViews->setCurrentIndex(0);
    Trace(QStringLiteral("SetupUI() hardware page current"), SetupWhere);
    ui->widget_Controls->hide();
    Trace(QStringLiteral("SetupUI() controls hidden"), SetupWhere);
}

void StimHardwareBrowser::Connect()
{
    // The hardware build has already connected its tree through RestoreSelectionEcho.
    // Qt::UniqueConnection keeps that from becoming a second connection, which would handle each
    // selection change twice.
    SetViewsConnected(true);
    connect(ui->slider_ViewMode, &QSlider::valueChanged, this, &StimHardwareBrowser::OnViewSliderChanged,
            Qt::UniqueConnection);
    connect(mPatternBank, &StimContainer::Modified, this, &StimHardwareBrowser::BankChanged, Qt::UniqueConnection);
    connect(ui->pushButton_FindMap, &QPushButton::clicked, this, &StimHardwareBrowser::OnBrowseForMapFile,
            Qt::UniqueConnection);
    connect(ui->button_ClearMap, &QPushButton::clicked, this, &StimHardwareBrowser::ClearMap, Qt::UniqueConnection);
}

void StimHardwareBrowser::SetViewsConnected(bool connected)
{
    for (QTreeWidget* tree : {ui->treeWidget_HardwareTree, ui->treeWidget_ElectrodeTree}) {
        if (connected)
            connect(tree, &QTreeWidget::itemSelectionChanged, this, &StimHardwareBrowser::OnItemSelectionChanged,
                    Qt::UniqueConnection);
        else
            disconnect(tree, &QTreeWidget::itemSelectionChanged, this, &StimHardwareBrowser::OnItemSelectionChanged);
    }
}

// Cuts a tree's selection signal while code changes the tree. The calls are counted per tree, so
// they may nest: a selection made during a build's prompt raises the count from 1 to 2 and back to
// 1, and the tree stays cut until the build ends.
void StimHardwareBrowser::SuspendSelectionEcho(QTreeWidget* tree)
{
    if (mEchoSuspended[tree]++ == 0)
        disconnect(tree, &QTreeWidget::itemSelectionChanged, this, &StimHardwareBrowser::OnItemSelectionChanged);
}

void StimHardwareBrowser::RestoreSelectionEcho(QTreeWidget* tree)
{
    // Only the call that brings the count back to 0 reconnects. Each suspend needs exactly one
    // restore, or the tree's clicks go unheard from then on.
    if (--mEchoSuspended[tree] == 0)
        connect(tree, &QTreeWidget::itemSelectionChanged, this, &StimHardwareBrowser::OnItemSelectionChanged,
                Qt::UniqueConnection);
}

QMap<QString, QVariant> StimHardwareBrowser::Settings() const
{
    QMap<QString, QVariant> settings;
    settings.insert(Key_MapDirPath, mMapDirPath);
    return settings;
}

void StimHardwareBrowser::LoadSettings(QMap<QString, QVariant> settings)
{
    // The home directory fills in only when the key is absent; a saved path is taken as it is,
    // even an empty one.
    mMapDirPath = settings.contains(Key_MapDirPath) ? settings.value(Key_MapDirPath).toString() : QDir::homePath();
}

// ---------------------------------------------------------------------------
// Views

void StimHardwareBrowser::OnViewSliderChanged(int value)
{
    SwitchView(value);
}

void StimHardwareBrowser::SwitchView(int view)
{
    ui->widget_MapToolBar->setVisible(view != 0);
    if (view != 0)
        UpdateMapPathLabel(mElectrodeMap ? mElectrodeMap->MapFilePath() : QString());
    ui->widget_ArrayViewToggleContainer->hide();
    // View 0 is the hardware page. Any other value gives page 1, or page 2 when the array toggle
    // is checked.
    int page = 0;
    if (view != 0)
        page = ui->checkBox_ArrayViewToggle->isChecked() ? 2 : 1;
    ui->stackedWidget_ChannelViews->setCurrentIndex(page);
    emit ViewChanged();
}

void StimHardwareBrowser::UpdateUI()
{
    ui->widget_ClearMap->setVisible(HardwareIsMapped());
    UpdateViews();
}

void StimHardwareBrowser::BankChanged()
{
    UpdateViews();
}

void StimHardwareBrowser::UpdateViews()
{
    UpdateView(mHwItems);
    UpdateView(mElectrodeItems);
    if (mAppendHwToElectrodeTree)
        UpdateView(mElectrodeHwItems);
}

void StimHardwareBrowser::UpdateView(QMap<quint32, QTreeWidgetItem*> items)
{
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        const int n = mPatternBank->PatternCount(it.key());
        bool untouched = false;
        if (n == 1) {
            // value(0) yields null for an empty list, so the pointer and the pattern behind it are
            // both tested before the change count is read.
            StimPattern** first = mPatternBank->Patterns(it.key()).value(0);
            untouched = first && *first && (*first)->ChangeCount() == 0;
        }
        QTreeWidgetItem* item = it.value();
        // The old mark is taken off before a new one is added, or marks would pile up with each
        // bank change. For "B-003  (2)" the text is cut back to "B-003"; 3 patterns make it "B-003
        // (3)", a single unchanged one "B-003  *", and none leaves "B-003".
        QString text = item->text(0).remove(QLatin1Char('*')).trimmed();
        const int open = text.indexOf(QLatin1Char('('));
        if (n != 0 || open >= 0) {
            text = text.left(open < 0 ? text.size() : open).trimmed();
            if (n != 0)
                text += untouched ? QStringLiteral("  *") : QStringLiteral("  (%1)").arg(n);
        }
        item->setText(0, text);
    }
}

bool StimHardwareBrowser::Update(bool force)
{
    Q_UNUSED(force)
    UpdateGlobalMap();
    return true;
}

// ---------------------------------------------------------------------------
// Small queries

int StimHardwareBrowser::ChannelCount() const
{
    // Counts map entries, so channels of front ends that found no port in the tree are included.
    return mHwItems.size();
}

UIntList StimHardwareBrowser::Channels() const
{
    return mHwItems.keys();
}

bool StimHardwareBrowser::HardwareIsMapped() const
{
    return mElectrodeMap != nullptr;
}

void StimHardwareBrowser::SetCapabilityLabel(QString label)
{
    mCapabilityLabel = label;
}

// ---------------------------------------------------------------------------
// Tree builds

void StimHardwareBrowser::RunBuild(TreeBuild& state, const std::function<void()>& build)
{
    // A request that comes in while a build runs only sets a flag, since a nested build would
    // delete items the outer one still holds. However many arrive during one pass, they cause a
    // single further pass.
    if (state.running) {
        state.again = true;
        return;
    }
    state.running = true;
    do {
        state.again = false;
        build();
    } while (state.again);
    state.running = false;
}

void StimHardwareBrowser::ClearTree(QTreeWidget* tree)
{
    tree->clear();
    // clear() deletes only what is in the tree, so the front ends kept aside for it go here.
    // take() also removes the list, so that they are not deleted a second time.
    qDeleteAll(mUnplacedItems.take(tree));
}

void StimHardwareBrowser::BuildHardwareTree()
{
    RunBuild(mHwBuild, [this] {
        QTreeWidget* tree = ui->treeWidget_HardwareTree;
        Trace(QStringLiteral("BuildHardwareTree() starting..."), BuildHwWhere);
        // Clearing and filling the tree could otherwise report selection changes while the map and
        // the tree disagree.
        SuspendSelectionEcho(tree);
        ClearTree(tree);
        // Its pointers went with the tree. The map has to be empty before the build starts, whose
        // prompt lets other code look items up.
        mHwItems.clear();
        // Queued items die with the tree.
        mItemsToExpand.clear();
        AppendHardwareTree(tree, mHwItems);
        RestoreSelectionEcho(tree);
        Trace(QStringLiteral("BuildHardwareTree() done"), BuildHwWhere);
    });
}

// Adds one branch per instrument: ports, then front ends, then channels that can stimulate. Front
// ends are made first and gathered by port, because the port items come from a separate list.
// Until a front end is placed, its channels are already in the map but have no tree, which is why
// users of the map test treeWidget().
void StimHardwareBrowser::AppendHardwareTree(QTreeWidget* tree, QMap<quint32, QTreeWidgetItem*>& items)
{
    const QList<quint8> procs = mCache->ProcIDs();
    for (int i = 0; i < procs.size(); ++i) {
        const quint8 proc = procs.at(i);
        Trace(QStringLiteral("top-level item for instrument [%1] started").arg(i), AppendWhere);
        const VexaProcessorDesc* desc = mCache->ProcDescriptorSHMEM(proc);
        if (!desc)
            continue;
        // The label may fill its fixed field without a terminating zero, so the length is bounded
        // by kVexaLabelLen.
        const QString procLabel =
            QString::fromLatin1(desc->label, int(Vexa::strnlen(desc->label, kVexaLabelLen)));
        QTreeWidgetItem* instrument = NewItem(QStringLiteral("%1 [VexaID:%2]").arg(procLabel).arg(proc), mHwItemRole);
        tree->addTopLevelItem(instrument);
        Trace(QStringLiteral("top-level item for instrument [%1] added").arg(i), AppendWhere);

        // Module ids are read out at once: the step-size prompt below runs the
        // event loop, and a module that leaves meanwhile takes its packet with it.
        QList<quint8> modules;
        for (const VexaConfigPacket* pkt : mCache->ModuleDescPktsSHMEM(proc, QStringList()))
            modules.append(pkt->header.module);

        QMap<int, QList<QTreeWidgetItem*>> byPort;
        // Modules are walked backwards here and each port's list backwards again below, which
        // restores their order: 1, 2, 3 are stored as 3, 2, 1 and added as 1, 2, 3.
        for (int m = modules.size() - 1; m >= 0; --m) {
            const quint8 module = modules.at(m);
            Trace(QStringLiteral("organizing by port loop [%1] - started").arg(m), AppendWhere);
            const QList<quint32> guids = mCache->PhysChanPropGUIDs(proc, module);
            // A module without physical channels gets no item at all, unlike one whose channels
            // merely lack stimulation, which is shown greyed out.
            if (guids.isEmpty())
                continue;
            QList<QTreeWidgetItem*>& portList = byPort[mCache->Port(proc, module)];
            QTreeWidgetItem* frontEnd =
                NewItem(mCache->ModuleLabel(proc, module).remove(QStringLiteral("front end")), mHwItemRole);
            portList.append(frontEnd);
            Trace(QStringLiteral("organizing by port loop [%1] - creating channel items").arg(m), AppendWhere);
            int made = 0;
            for (int c = 0; c < guids.size(); ++c) {
                const quint32 guid = guids.at(c);
                Trace(QStringLiteral("organizing by port loop [%1] - evaluating channel [%2]").arg(m).arg(c),
                      AppendWhere);
                if (!mCache->ChannelHasStim(guid))
                    continue;
                Trace(QStringLiteral("channel has stim"), AppendWhere);
                quint32 address = 0;
                try {
                    // The StimChannel is a temporary, made only to obtain the address. A channel
                    // for which it throws is logged and left out, and the rest of the front end is
                    // still built.
                    address = StimChannel(mCache, guid, nullptr, QMap<QString, QVariant>()).Address();
                } catch (const CorvaneException&) {
                    Log(VexaLogger::LOG_WARNING, QStringLiteral("Could not create StimChannel for phys chan[%1]").arg(guid),
                        AppendWhere);
                    continue;
                }
                Trace(QStringLiteral("channel object created"), AppendWhere);
                QString label = mCache->PhysChanLabel(guid);
                Trace(QStringLiteral("channel label generated"), AppendWhere);
                const int n = mPatternBank->PatternCount(address);
                if (n != 0)
                    label += QStringLiteral("  (%1)").arg(n);
                QTreeWidgetItem* channel = NewItem(label, mHwItemRole);
                Trace(QStringLiteral("channel item created"), AppendWhere);
                channel->setData(0, ChannelRole, address);
                frontEnd->addChild(channel);
                items.insert(address, channel);
                // Asks once per front end, at its first stimulation channel, and not at all for
                // one without any. The channel is already in the map by now, but its front end is
                // in no tree yet while the prompt is open.
                if (made++ == 0)
                    CheckStimHwStepSize(mCache->ModuleKnSnHwFwStr(proc, module));
            }
            // Front ends can be opened but not selected, as the selectable flag is missing; those
            // without stimulation channels are disabled. Channel items keep the default flags and
            // can be selected.
            frontEnd->setFlags(made > 0 ? Qt::ItemIsEnabled : Qt::NoItemFlags);
            Trace(QStringLiteral("organizing by port loop [%1] - done").arg(m), AppendWhere);
        }

        const QList<int> ports = mNetworkInfo->Ports(proc);
        for (int j = 0; j < ports.size(); ++j) {
            const int port = ports.at(j);
            Trace(QStringLiteral("port [%1] started").arg(j), AppendWhere);
            QTreeWidgetItem* portItem =
                NewItem(QStringLiteral("Port %1").arg(mNetworkInfo->PortLabel(proc, port)), mHwItemRole);
            portItem->setFlags(Qt::ItemIsEnabled);
            instrument->addChild(portItem);
            Trace(QStringLiteral("port [%1] item created and added to top-level node").arg(j), AppendWhere);
            if (byPort.contains(port)) {
                // Taking the list out leaves in byPort just the front ends whose port was not
                // listed, and those are handed on after the loop.
                const QList<QTreeWidgetItem*> frontEnds = byPort.take(port);
                for (int k = frontEnds.size() - 1; k >= 0; --k) {
                    portItem->addChild(frontEnds.at(k));
                    Trace(QStringLiteral("port [%1] FE[%2] added").arg(j).arg(k), AppendWhere);
                }
            } else {
                // A disabled line marks an empty port, so that it does not look like one whose
                // contents are folded away.
                QTreeWidgetItem* none = NewItem(QStringLiteral("(no front ends)"), mHwItemRole);
                none->setFlags(Qt::NoItemFlags);
                portItem->addChild(none);
            }
            Trace(QStringLiteral("port [%1] done").arg(j), AppendWhere);
        }

        // Front ends on a port the processor does not list stay with the
        // browser: their channels are in the map until it is next cleared.
        for (const QList<QTreeWidgetItem*>& unplaced : qAsConst(byPort))
            mUnplacedItems[tree].append(unplaced);
        Trace(QStringLiteral("deleting all temp items started..."), AppendWhere);
        byPort.clear();
        Trace(QStringLiteral("deleting all temp items done"), AppendWhere);
    }
}

void StimHardwareBrowser::ExpandAncestors(QTreeWidgetItem* item)
{
    for (QTreeWidgetItem* up = item->parent(); up; up = up->parent()) {
        // An item outside a tree has no view to hold its expanded state, so it is passed over and
        // the walk goes on upwards.
        if (!up->treeWidget())
            continue;
        if (up->isExpanded())
            break;
        up->setExpanded(true);
    }
}

void StimHardwareBrowser::ExpandToItems(QList<QTreeWidgetItem*> items)
{
    for (QTreeWidgetItem* item : qAsConst(items))
        ExpandAncestors(item);
}

// ---------------------------------------------------------------------------
// Selection

void StimHardwareBrowser::OnItemSelectionChanged()
{
    // sender() is set only when a signal made the call, so this slot cannot be called directly to
    // refresh the selection.
    auto* tree = qobject_cast<QTreeWidget*>(sender());
    if (!tree) {
        Log(VexaLogger::LOG_WARNING, QStringLiteral("SIGNAL sender is not a QTreeWidget*"), SelectionWhere);
        return;
    }
    UIntList addresses;
    for (QTreeWidgetItem* item : tree->selectedItems()) {
        const QVariant data = item->data(0, ChannelRole);
        // Instruments, ports and front ends carry no address and are skipped silently. An address
        // that is present but 0 or unreadable is logged.
        if (!data.isValid())
            continue;
        bool ok = false;
        const quint32 address = data.toUInt(&ok);
        if (ok && address != 0)
            addresses.append(address);
        else
            Log(VexaLogger::LOG_WARNING, QStringLiteral("Hardware tree item has invalid data"), SelectionWhere);
    }
    // Clearing first makes both trees show exactly this selection, the tree that was clicked
    // included.
    SelectHardware(addresses, true);
}

void StimHardwareBrowser::SelectHardware(quint32 address, bool clear)
{
    SelectHardware(UIntList{address}, clear);
}

void StimHardwareBrowser::SelectHardware(UIntList addresses, bool clear)
{
    // A listener to HardwareSelected may call back into SelectHardware. Such a nested call is
    // dropped, or the two could go on answering each other.
    if (mSelecting)
        return;
    mSelecting = true;
    SetHardwareSelected(addresses, true, clear);
    mSelecting = false;
}

void StimHardwareBrowser::SetHardwareSelected(UIntList addresses, bool selected, bool clear)
{
    // An empty list leaves the items as they are, whatever clear says, but the signal below is
    // still sent. So when the user deselects the last channel in the hardware tree, listeners hear
    // of an empty selection.
    if (!addresses.isEmpty()) {
        QTreeWidget* hwTree = ui->treeWidget_HardwareTree;
        QTreeWidget* electrodeTree = ui->treeWidget_ElectrodeTree;
        // Without this each setSelected below would come back through OnItemSelectionChanged, one
        // item at a time.
        SuspendSelectionEcho(hwTree);
        SuspendSelectionEcho(electrodeTree);
        if (clear) {
            hwTree->clearSelection();
            electrodeTree->clearSelection();
        }
        for (int i = 0; i < addresses.size(); ++i) {
            const quint32 address = addresses.at(i);
            if ((address & PinMask) == 0)
                continue;
            QTreeWidgetItem* copy = mAppendHwToElectrodeTree ? mElectrodeHwItems.value(address) : nullptr;
            // The map can hold items that are in no tree, and selecting those would have no
            // effect.
            if (copy && copy->treeWidget())
                copy->setSelected(selected);
            QTreeWidgetItem* hw = mHwItems.value(address);
            if (hw && hw->treeWidget()) {
                hw->setSelected(selected);
                if (selected) {
                    // A visible tree is opened down to each channel but scrolled only for the last
                    // address, so a long list does not make it jump about. For a hidden tree the
                    // items are queued instead; the queue is emptied when the tree is rebuilt,
                    // because it holds bare pointers.
                    if (hwTree->isVisible()) {
                        ExpandAncestors(hw);
                        if (i == addresses.size() - 1)
                            hwTree->scrollToItem(hw, QAbstractItemView::EnsureVisible);
                    } else {
                        mItemsToExpand.append(hw);
                    }
                }
            }
            QTreeWidgetItem* electrode = mElectrodeItems.value(address);
            if (electrode && electrode->treeWidget()) {
                electrode->setSelected(selected);
                if (selected && electrodeTree->isVisible())
                    electrodeTree->scrollToItem(electrode, QAbstractItemView::EnsureVisible);
            }
        }
        // Both suspensions are released before the signal goes out, so listeners do not run under
        // the cuts made here.
        RestoreSelectionEcho(electrodeTree);
        RestoreSelectionEcho(hwTree);
    }
    // Sends what the hardware tree now holds rather than the addresses passed in. Addresses with
    // no item there are therefore not reported, and channels selected earlier are included when
    // clear was false.
    emit HardwareSelected(SelectedChannels());
}

UIntList StimHardwareBrowser::SelectedChannels() const
{
    UIntList channels;
    for (QTreeWidgetItem* item : ui->treeWidget_HardwareTree->selectedItems()) {
        // Items without an address read as 0 here and drop out. The hardware tree alone is the
        // source; the electrode tree only mirrors it.
        const quint32 address = item->data(0, ChannelRole).toUInt();
        if (address != 0)
            channels.append(address);
    }
    return channels;
}

int StimHardwareBrowser::SelectedChannelCount() const
{
    return SelectedChannels().size();
}

QList<StimPattern**> StimHardwareBrowser::SelectedPatterns() const
{
    QList<StimPattern**> patterns;
    // Patterns are gathered channel by channel, in the order in which the tree returns its
    // selected items. The pointers lead into the bank's own slots, as Patterns() hands them out.
    for (quint32 channel : SelectedChannels())
        patterns += mPatternBank->Patterns(channel);
    return patterns;
}

int StimHardwareBrowser::SelectedPatternCount() const
{
    int count = 0;
    for (quint32 channel : SelectedChannels())
        count += mPatternBank->PatternCount(channel);
    return count;
}

bool StimHardwareBrowser::IsSelected(quint32 address) const
{
    QTreeWidgetItem* item = mHwItems.value(address);
    // An unplaced channel counts as not selected, in agreement with SelectedChannels.
    return item && item->treeWidget() && item->isSelected();
}

// ---------------------------------------------------------------------------
// Step-size prompt

void StimHardwareBrowser::CheckStimHwStepSize(QString hwVersion)
{
    // Other models return without a question. The test looks for the model name anywhere in the
    // module string, not just at its start.
    bool typed = false;
    for (const QString& part : TypedStepParts)
        typed = typed || hwVersion.contains(part, Qt::CaseSensitive);
    if (!typed)
        return;
    QString prefix = QStringLiteral("You must specify");
    for (;;) {
        // The way out after a valid answer: SetStepSize stores it, and the next round finds it
        // here. The bank is read afresh each round, so a step that arrived by another path ends
        // the questions too.
        if (mPatternBank->StepSize(hwVersion) > MinStepSize)
            return;
        // A front end that has left cannot take an answer: asking on would
        // never end.
        const quint32 frontEnd = mCache->FrontEndAddrFromSerial(hwVersion, 0);
        if (frontEnd == 0)
            return;
        QString entry;
        {
            // The inner block destroys the dialog before the answer is judged, so a repeated
            // question opens a new one.
            StandardDialog dialog(nullptr);
            dialog.Show(StandardDialog::WarningDialog, QStringLiteral("Stim Info Required"),
                        QStringLiteral("%1 the amplitude step size<br>for a stim front end before you can use it.<br>")
                            .arg(prefix),
                        true, false, false, true,
                        QStringLiteral("Enter the step size in %1 for<br>front end [%2]").arg(MicroAmps, hwVersion),
                        DefaultStepEntry);
            entry = dialog.InputText();
        }
        float step = 0.0f;
        // The front end's largest amplitude is the upper limit. "7.5" under a limit of 20 is
        // stored; "abc" or "25" changes the wording to a re-entry request and asks again.
        if (ParseStep(entry, mCache->FrontEndStimAmpMax(frontEnd), &step))
            mPatternBank->SetStepSize(hwVersion, step, true);
        else
            prefix = QStringLiteral("Invalid Input. Re-enter");
    }
}
