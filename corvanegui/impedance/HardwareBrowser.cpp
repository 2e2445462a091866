// The browser's frame, its hardware tree and the check-state rules that
// keep both trees and the hardware copy in step. The electrode side (maps,
// electrode tree, pages, the map path label) is in HardwareBrowserMaps.cpp.
#include "HardwareBrowser.h"

#include "CorvaneException.h"
#include "ElectrodeMap.h"
#include "QSNetworkInfo.h"
#include "VexaLogger.h"
#include "ui_HardwareBrowser.h"

#include <QDir>
#include <QEvent>
#include <QTreeWidget>

namespace {

const QString kConstructorWhere =
    QStringLiteral("HardwareBrowser::HardwareBrowser(VexaCache *, QWidget *, QMap<QString, QVariant>, bool)");

// Qt::ItemIsAutoTristate is left out on purpose of the flags: parent states are worked out by the
// functions below, and Qt must not propagate them as well.
constexpr Qt::ItemFlags kCheckable = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled;

// Items that cannot be checked, such as a port without front ends, are left out when a parent's
// state is worked out; otherwise they would keep it from ever becoming fully checked.
bool Counts(const QTreeWidgetItem* item)
{
    return item->flags() & Qt::ItemIsUserCheckable;
}

// The flag alone shows no check box; Qt draws one only once the item holds a check state, hence
// the explicit Unchecked.
void MakeCheckable(QTreeWidgetItem* item)
{
    item->setFlags(kCheckable);
    item->setCheckState(0, Qt::Unchecked);
}

} // namespace

const QString HardwareBrowser::Key_MapDirPath = QStringLiteral("KEY_SettingsFileDirPath");

HardwareBrowser::HardwareBrowser(VexaCache* cache, QWidget* parent, QMap<QString, QVariant> settings,
                                 bool showHwInElecView)
    : CorvaneControl(cache, parent, settings), mShowHwInElecView(showHwInElecView), mUi(new Ui_HardwareBrowser)
{
    try {
        // Created before any widget is set up, because building the hardware tree reads the
        // instruments from it.
        mNetInfo = new QSNetworkInfo(cache, nullptr, settings);
    } catch (const CorvaneException& e) {
        // The destructor does not run for an object whose constructor throws, so the form is freed
        // here. mNetInfo has not been assigned at this point.
        delete mUi;
        const QString message = QStringLiteral("Could not initialize QSNetwork member<br>Error: [%1]")
                                    .arg(e.Messages().join(QStringLiteral("<br>")));
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, message, kConstructorWhere, false);
        throw CorvaneException(message, kConstructorWhere);
    }
    mUi->setupUi(this);
    SetupUI();
    Connect();
    UpdateUI();
    LoadSettings(settings);
}

HardwareBrowser::~HardwareBrowser()
{
    DisconnectChildren();
    delete mElecMap;
    delete mNetInfo;
    delete mUi;
}

void HardwareBrowser::SetupUI()
{
    for (QTreeWidget* tree : {mUi->treeWidget_HardwareTree, mUi->tree_Elecs}) {
        tree->setAttribute(Qt::WA_MacShowFocusRect, false);
        // The panel's background shows through; a transparent base colour
        // instead would also empty the check boxes, which the style fills
        // with it.
        tree->viewport()->setAutoFillBackground(false);
    }
    mUi->widget_MapToolBar->hide();
    mUi->widget_MapToolBar->installEventFilter(this);
    mUi->label_HardwareView->installEventFilter(this);
    mUi->label_ElectrodeView->installEventFilter(this);
    BuildHardwareTree();
    // Expanding affects only items that exist, so it follows the build. Depth 1 opens instruments
    // and ports: the front ends show and their pins stay folded.
    mUi->treeWidget_HardwareTree->expandToDepth(1);
    BuildElectrodeTree();
    mUi->tree_Elecs->expandToDepth(1);
    mUi->stackedWidget_ChannelViews->setCurrentIndex(0);
    mUi->widget_Controls->hide();
}

void HardwareBrowser::Connect()
{
    // The hardware tree was already connected when it was built; the unique connection type keeps
    // this call from adding a second one.
    SetViewsConnected(true);
    connect(this, &HardwareBrowser::HardwareSelected, this, &HardwareBrowser::HandleHardwareSelected);
    // The browser listens to its own signal. The handler runs directly inside the emit, so both
    // trees agree by the time the emitting function goes on.
    connect(this, &HardwareBrowser::HardwareChecked, this, &HardwareBrowser::HandleHardwareChecked);
    connect(mUi->slider_ViewMode, &QSlider::valueChanged, this, &HardwareBrowser::OnViewSliderChanged);
    connect(mUi->pushButton_FindMap, &QPushButton::clicked, this, &HardwareBrowser::OnBrowseForMapFile);
    connect(mUi->button_ClearMap, &QPushButton::clicked, this, &HardwareBrowser::ClearMap);
    connect(mUi->checkBox_ArrayViewToggle, &QCheckBox::toggled, this, &HardwareBrowser::OnArrayViewToggled);
}

// ---------------------------------------------------------------------------
// Queries and settings

UIntList HardwareBrowser::Pins() const
{
    return mHwItems.keys();
}

// Goes by the current page, not by what is visible on screen, unlike CurrentView and
// ViewCheckedPins. Pages 1 and 2 both belong to the electrode side and count only while a map is
// loaded.
UIntList HardwareBrowser::EnabledPins() const
{
    const int page = mUi->stackedWidget_ChannelViews->currentIndex();
    return (page == 1 || page == 2) && mElecMap ? CheckedItems(mElecItems) : CheckedItems(mHwItems);
}

UIntList HardwareBrowser::CheckedItems(const ItemMap& items)
{
    UIntList checked;
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        if (it.value()->checkState(0) == Qt::Checked)
            checked << it.key();
    }
    return checked;
}

// Returns 1 for the electrode view and 0 for the hardware view; without a map it is 0 whatever is
// visible. isVisible() is also false while a parent widget is hidden, so the answer depends on the
// browser being shown.
int HardwareBrowser::CurrentView() const
{
    return !mUi->treeWidget_HardwareTree->isVisible() && mElecMap ? 1 : 0;
}

// The map is returned by value, but its item pointers still belong to the tree and die when that
// tree is cleared.
HardwareBrowser::ItemMap HardwareBrowser::CurrentItems() const
{
    return CurrentView() == 1 ? mElecItems : mHwItems;
}

UIntList HardwareBrowser::ViewCheckedPins() const
{
    return mUi->treeWidget_HardwareTree->isVisible() || !mElecMap ? CheckedItems(mHwItems)
                                                                    : CheckedItems(mElecItems);
}

QMap<QString, QVariant> HardwareBrowser::Settings() const
{
    QMap<QString, QVariant> settings;
    settings.insert(Key_MapDirPath, mMapDirPath);
    return settings;
}

void HardwareBrowser::LoadSettings(QMap<QString, QVariant> settings)
{
    // Without a stored folder the user's home directory is taken.
    mMapDirPath = settings.contains(Key_MapDirPath) ? settings.value(Key_MapDirPath).toString() : QDir::homePath();
}

bool HardwareBrowser::Update(bool)
{
    UpdateGlobalMap();
    return true;
}

void HardwareBrowser::UpdateUI()
{
    mUi->widget_ClearMap->setVisible(mElecMap != nullptr);
}

// ---------------------------------------------------------------------------
// The hardware tree

void HardwareBrowser::BuildHardwareTree()
{
    QTreeWidget* tree = mUi->treeWidget_HardwareTree;
    // Every flag, data or check-state change on an item in the tree emits itemChanged, so the slot
    // stays disconnected until the build is done.
    disconnect(tree, &QTreeWidget::itemChanged, this, &HardwareBrowser::OnTreeItemChanged);
    tree->clear();
    // Clearing the tree has deleted the items, so the pointers to them must go as well.
    mHwItems.clear();
    AppendHardwareTree(tree, mHwItems);
    connect(tree, &QTreeWidget::itemChanged, this, &HardwareBrowser::OnTreeItemChanged, Qt::UniqueConnection);
}

// Adds instrument, port, front end and pin levels to the given tree and records each pin item in
// items. It clears nothing and does not touch connections; the caller sees to both.
void HardwareBrowser::AppendHardwareTree(QTreeWidget* tree, ItemMap& items)
{
    for (quint8 proc : mNetInfo->Instruments()) {
        auto* procItem = new QTreeWidgetItem(
            tree, QStringList(QStringLiteral("%1 [VexaID:%2]").arg(mNetInfo->InstrumentLabel(proc)).arg(proc)));
        // The mark lets OnTreeItemChanged tell hardware items from electrode items when both stand
        // in the electrode tree.
        procItem->setData(0, mHwItemRole, true);
        bool procCheckable = false;
        for (int port : mNetInfo->Ports(proc)) {
            auto* portItem =
                new QTreeWidgetItem(procItem, QStringList(QStringLiteral("Port %1").arg(mNetInfo->PortLabel(proc, port))));
            portItem->setData(0, mHwItemRole, true);
            const QList<quint32> frontEnds = mNetInfo->FrontEnds(proc, port);
            if (frontEnds.isEmpty()) {
                portItem->setFlags(Qt::ItemIsEnabled);
                auto* none = new QTreeWidgetItem(portItem, QStringList(QStringLiteral("(no front ends)")));
                none->setData(0, mHwItemRole, true);
                none->setFlags(Qt::NoItemFlags);
                continue;
            }
            bool portCheckable = false;
            for (quint32 frontEnd : frontEnds) {
                auto* feItem = new QTreeWidgetItem(portItem, QStringList(mNetInfo->FrontEndLabel(frontEnd, true)));
                feItem->setData(0, mHwItemRole, true);
                // A front end without impedance measurement is shown greyed out and gets no pin
                // items, so its pins never enter items.
                if (!mNetInfo->HasImpedance(frontEnd)) {
                    feItem->setFlags(Qt::NoItemFlags);
                    continue;
                }
                portCheckable = true;
                MakeCheckable(feItem);
                for (quint32 pin : mNetInfo->Pins(frontEnd)) {
                    // Only the low byte is shown: 0x01020305 reads "pin 5". The full packed value
                    // goes into PinRole, by which the pin is found again.
                    auto* pinItem = new QTreeWidgetItem(feItem, QStringList(QStringLiteral("pin %1").arg(pin & 0xFF)));
                    pinItem->setData(0, PinRole, QVariant::fromValue<uint>(pin));
                    pinItem->setData(0, mHwItemRole, true);
                    MakeCheckable(pinItem);
                    items.insert(pin, pinItem);
                }
            }
            // Whether a port can be checked is known only after its front ends have been seen; the
            // instrument then follows from its ports in the same way.
            if (portCheckable)
                MakeCheckable(portItem);
            else
                portItem->setFlags(Qt::ItemIsEnabled);
            procCheckable = procCheckable || portCheckable;
        }
        if (procCheckable)
            MakeCheckable(procItem);
        else
            procItem->setFlags(Qt::ItemIsEnabled);
    }
}

// This is a plain switch, not a counter: one call with true reconnects both trees, however many
// calls with false came before.
void HardwareBrowser::SetViewsConnected(bool connected)
{
    for (QTreeWidget* tree : {mUi->treeWidget_HardwareTree, mUi->tree_Elecs}) {
        if (connected)
            connect(tree, &QTreeWidget::itemChanged, this, &HardwareBrowser::OnTreeItemChanged, Qt::UniqueConnection);
        else
            disconnect(tree, &QTreeWidget::itemChanged, this, &HardwareBrowser::OnTreeItemChanged);
    }
}

// ---------------------------------------------------------------------------
// Check states

void HardwareBrowser::SetSubtreeState(QTreeWidgetItem* item, bool checked)
{
    if (!item)
        return;
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    for (int i = 0; i < item->childCount(); ++i) {
        // Items that cannot be checked are passed over, since giving them a state would also give
        // them a check box.
        if (Counts(item->child(i)))
            SetSubtreeState(item->child(i), checked);
    }
}

// Works upward from one changed item to the top level, looking at each parent's direct children
// only, so their states must already be right.
void HardwareBrowser::UpdateParentState(QTreeWidgetItem* item)
{
    if (!item || !item->parent())
        return;
    QTreeWidgetItem* parent = item->parent();
    int count = 0;
    int sum = 0;
    for (int i = 0; i < parent->childCount(); ++i) {
        const QTreeWidgetItem* child = parent->child(i);
        if (!Counts(child))
            continue;
        ++count;
        // Qt's values are 0 for unchecked, 1 for partial and 2 for checked. Two checked children
        // and one unchecked give 4 against a full 2 * 3 = 6, so the parent becomes partial.
        sum += int(child->checkState(0));
    }
    parent->setCheckState(0, sum == 0 ? Qt::Unchecked : sum == 2 * count ? Qt::Checked : Qt::PartiallyChecked);
    UpdateParentState(parent);
}

// Works downward first and sets states on the way back, for use after many pins have changed at
// once. Items without children keep the state they have.
void HardwareBrowser::UpdateFromSubtree(QTreeWidgetItem* item)
{
    if (!item || item->childCount() == 0 || !Counts(item))
        return;
    int counting = 0;
    int checked = 0;
    bool partial = false;
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        if (!Counts(child))
            continue;
        // The child must be brought up to date before its state is read below.
        if (child->childCount() > 0)
            UpdateFromSubtree(child);
        ++counting;
        const Qt::CheckState state = child->checkState(0);
        checked += state == Qt::Checked;
        partial = partial || state == Qt::PartiallyChecked;
    }
    Qt::CheckState state = Qt::Unchecked;
    if (counting > 0 && checked == counting)
        state = Qt::Checked;
    else if (checked > 0 || partial)
        state = Qt::PartiallyChecked;
    item->setCheckState(0, state);
}

// Carries the marks of the electrode items under item over to the hardware copy in the same tree,
// matching them by packed pin. Pins without a copy are skipped.
void HardwareBrowser::UpdateElecHWTree(QTreeWidgetItem* item)
{
    if (!mShowHwInElecView || !item || !Counts(item))
        return;
    if (item->childCount() > 0) {
        for (int i = 0; i < item->childCount(); ++i)
            UpdateElecHWTree(item->child(i));
        return;
    }
    QTreeWidgetItem* pinItem = mElecHwItems.value(item->data(0, PinRole).toUInt());
    if (pinItem)
        pinItem->setCheckState(0, item->checkState(0));
}

void HardwareBrowser::OnTreeItemChanged(QTreeWidgetItem* item, int)
{
    if (!item)
        return;
    // Read before the trees are disconnected: that clears the sender.
    const QObject* from = sender();
    const Qt::CheckState state = item->checkState(0);
    // The calls below set check states themselves, and each would otherwise enter this slot again.
    SetViewsConnected(false);
    // A partial state counts as checked here, so the whole subtree ends up checked.
    SetSubtreeState(item, state != Qt::Unchecked);
    UpdateParentState(item);
    if (from == mUi->treeWidget_HardwareTree) {
        emit HardwareChecked(CheckedItems(mHwItems));
    } else if (from == mUi->tree_Elecs) {
        if (item->data(0, mHwItemRole).toBool()) {
            emit HardwareChecked(CheckedItems(mElecHwItems));
        } else {
            UIntList pins = CheckedItems(mElecItems);
            if (mShowHwInElecView) {
                // The copy has to be updated before its pins are collected, or a pin just
                // unchecked at its electrode would come back through the copy's old mark.
                UpdateElecHWTree(item);
                // A pin checked in both places is listed twice; the handler only asks whether a
                // pin is contained.
                pins += CheckedItems(mElecHwItems);
            }
            // HandleHardwareChecked reconnects the trees before this emit returns, so no check
            // state may be changed after it.
            emit HardwareChecked(pins);
        }
    }
    SetViewsConnected(true);
}

// Takes pins as the complete set of checked pins, not as a change: a pin missing from it is
// unchecked, save for the unmapped ones passed over below.
void HardwareBrowser::HandleHardwareChecked(UIntList pins)
{
    SetViewsConnected(false);
    const bool hwVisible = mUi->treeWidget_HardwareTree->isVisible();
    for (auto it = mHwItems.cbegin(); it != mHwItems.cend(); ++it) {
        // Pins that no electrode maps keep their marks while the user works
        // in the electrode view.
        if (!hwVisible && !mElecItems.contains(it.key()))
            continue;
        it.value()->setCheckState(0, pins.contains(it.key()) ? Qt::Checked : Qt::Unchecked);
    }
    // Only pins were written above, so front ends, ports and instruments are now derived from
    // them.
    for (int i = 0; i < mUi->treeWidget_HardwareTree->topLevelItemCount(); ++i)
        UpdateFromSubtree(mUi->treeWidget_HardwareTree->topLevelItem(i));
    for (const ItemMap* items : {&mElecItems, &mElecHwItems}) {
        for (auto it = items->cbegin(); it != items->cend(); ++it)
            it.value()->setCheckState(0, pins.contains(it.key()) ? Qt::Checked : Qt::Unchecked);
    }
    for (int i = 0; i < mUi->tree_Elecs->topLevelItemCount(); ++i)
        UpdateFromSubtree(mUi->tree_Elecs->topLevelItem(i));
    SetViewsConnected(true);
}

// ---------------------------------------------------------------------------
// Events and view slots

bool HardwareBrowser::eventFilter(QObject* watched, QEvent* event)
{
    // The label needs a map to take its path from, so resizing without one does nothing.
    if (watched == mUi->widget_MapToolBar && event->type() == QEvent::Resize && mElecMap)
        UpdateMapPathLabel(mElecMap->MapFilePath());
    else if (watched == mUi->label_HardwareView && event->type() == QEvent::MouseButtonPress)
        mUi->slider_ViewMode->setValue(0);
    else if (watched == mUi->label_ElectrodeView && event->type() == QEvent::MouseButtonPress)
        mUi->slider_ViewMode->setValue(1);
    // The event is only observed; the watched widget still handles it.
    return false;
}

void HardwareBrowser::OnViewSliderChanged(int value)
{
    UpdateViewPage(value);
}

void HardwareBrowser::OnArrayViewToggled(bool checked)
{
    // Both values stand for the electrode side; going back to the hardware view is left to the
    // slider.
    UpdateViewPage(checked ? 2 : 1);
}
