// The browser's electrode side: choosing a map file, following processor 1's
// channel map as the global map, checking a map against the capable pins,
// the electrode tree, switching pages and the map path label.
#include "HardwareBrowser.h"

#include "CorvaneException.h"
#include "CorvanePrompt.h"
#include "ElectrodeMap.h"
#include "ElectrodeMapUi.h"
#include "QSNetworkInfo.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "ui_HardwareBrowser.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTreeWidget>

namespace {

const QString kLoadMapWhere = QStringLiteral("void HardwareBrowser::LoadMap(ElectrodeMap *)");
constexpr quint8 kGlobalMapProcessor = 1;
constexpr quint8 kAnalogIoModule = 33;
constexpr quint8 kDigitalIoModule = 34;
const QSize kElectrodeSize(100, 18);

using ElectrodeMapUi::Entries;

// Tells the user which map pins are missing; all of them or only some.
void ShowMissingPins(const Entries& missing, bool all, const QString& capability)
{
    const QString word = capability.isEmpty() ? QStringLiteral("expected") : capability;
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Map File Error"));
    box.setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-warn.png")));
    // With all set and the label "impedance" the text reads "Either none of the hardware
    // referenced in the map was found in the current system configuration or none has impedance
    // capabilities."
    box.setText(QStringLiteral("Either %1 of the hardware referenced in the map was%2 found in the current system "
                               "configuration or %3 %4 capabilities.")
                    .arg(all ? QStringLiteral("none") : QStringLiteral("some"))
                    .arg(all ? QString() : QStringLiteral(" not"))
                    .arg(all ? QStringLiteral("none has") : QStringLiteral("it does not have"))
                    .arg(word));
    box.setDetailedText(ElectrodeMapUi::MissingDetail(missing, capability));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    CorvanePrompt::Current()->Exec(&box);
}

} // namespace

// ---------------------------------------------------------------------------
// Choosing and taking up maps

void HardwareBrowser::OnBrowseForMapFile()
{
    CorvanePrompt* prompt = CorvanePrompt::Current();
    // A map with an empty path is replaced without this question.
    if (mElecMap && !mElecMap->MapFilePath().isEmpty()) {
        const QMessageBox::StandardButton answer =
            prompt->Message(this, QMessageBox::Warning, tr("Switch Maps?"),
                            tr("A map file is already loaded.<br>Switch to a new map?"),
                            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes);
        if (answer != QMessageBox::Yes)
            return;
    }
    // The question's event loop may have changed the map.
    const QString current = mElecMap ? mElecMap->MapFilePath() : QString();
    // With "/data/a/x.map" in use the dialog opens in "/data/a"; otherwise it opens in
    // mMapDirPath, which LoadMap refreshes with each map it accepts.
    const QString start = current.isEmpty() ? mMapDirPath : QFileInfo(current).absolutePath();
    const QString file =
        prompt->OpenFileName(this, tr("Select an electrode map file"), start, tr("Map Files (*.map)"));
    if (file.isEmpty())
        return;
    ElectrodeMap* map = nullptr;
    try {
        map = new ElectrodeMap(mCache, file);
    } catch (const CorvaneException& e) {
        prompt->Message(this, QMessageBox::Information, tr("Error Loading Map"),
                        QStringLiteral("File: [%1]<>Error: [%2]").arg(file, e.Messages().join(QStringLiteral("<br>"))),
                        QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }
    LoadMap(map);
}

void HardwareBrowser::LoadMap(ElectrodeMap* map)
{
    if (!map)
        return;
    const QMap<quint32, ElectrodeInfo> entries = map->Electrodes(QString());
    Entries missing;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // mHwItems lists the capable pins, so one lookup catches both absent hardware and front
        // ends without impedance. The hardware tree must therefore be built before a map is
        // loaded.
        if (!mHwItems.contains(it.key()))
            missing << qMakePair(it.key(), it.value());
    }
    if (!missing.isEmpty()) {
        // The box runs an event loop in which the browser may be destroyed. No member may be read
        // after that, and since the map has not been stored yet it is deleted here.
        QPointer<HardwareBrowser> alive(this);
        ShowMissingPins(missing, missing.size() == entries.size(), mCapabilityLabel);
        if (!alive) {
            delete map;
            return;
        }
    }
    // Of five pins, four missing still lets the map in and five refuses it. A map with no
    // electrodes is refused as well, since 0 >= 0, but without a box. A refusal keeps the map in
    // use.
    if (missing.size() >= entries.size()) {
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING, QStringLiteral("Could not load map. No valid electrodes"),
                        kLoadMapWhere, false);
        delete map;
        return;
    }

    // The map in use is read afresh: the box's event loop may have replaced
    // it. Receivers keep the old pointer until MapChanged names its successor.
    ElectrodeMap* previous = mElecMap;
    mElecMap = map;
    mMapDirPath = map->MapDirPath();
    // The slider must stand at 1 before UpdateMapPathLabel, which returns otherwise. It moves
    // without running OnViewSliderChanged, as the page is switched explicitly below, once the tree
    // is built.
    SetSliderQuietly(1);
    BuildElectrodeTree();
    UpdateMapPathLabel(map->MapFilePath());
    UpdateViewPage(1);
    mUi->widget_ArrayViewToggleContainer->hide();
    if (mUi->checkBox_ArrayViewToggle->isChecked() && !map->HasLayouts())
        mUi->checkBox_ArrayViewToggle->setChecked(false);
    emit MapChanged(map);
    delete previous;
    // UpdateViewPage sent the checks before MapChanged had named the new map; this repeats them
    // now that receivers know it.
    emit HardwareChecked(ViewCheckedPins());
    UpdateUI();
}

void HardwareBrowser::UpdateGlobalMap()
{
    const bool has = mCache->ProcHasMappedChannels(kGlobalMapProcessor);
    // Acts on a change alone: a channel map that appears replaces whatever map is in use, and one
    // that vanishes clears it, even if the user has since picked a file, because LoadMap leaves
    // the flag as it is.
    if (has == mGlobalMapLoaded)
        return;
    ClearMap();
    if (!has)
        return;
    // Recorded before any box: the owner's timer runs Update inside a box's
    // event loop, and a second try there would open a box inside the box.
    mGlobalMapLoaded = true;
    ElectrodeMap* map = nullptr;
    try {
        map = new ElectrodeMap(mCache);
    } catch (const CorvaneException&) {
        CorvanePrompt::Current()->Message(this, QMessageBox::Information, tr("Map Error"),
                                          tr("Error Loading Global Map"), QMessageBox::Ok, QMessageBox::NoButton);
        // The flag stays set after a failure, so there is no further try until the channel map has
        // gone and come back or ClearMap has run.
        return;
    }
    LoadMap(map);
}

void HardwareBrowser::ClearMap()
{
    ElectrodeMap* previous = mElecMap;
    mElecMap = nullptr;
    // UpdateGlobalMap sets the flag after calling this, or it would be lost here. With the flag
    // down, its next call takes up a channel map that processor 1 still holds.
    mGlobalMapLoaded = false;
    BuildElectrodeTree();
    UpdateMapPathLabel(QString());
    UpdateViewPage(0);
    UpdateUI();
    emit MapChanged(nullptr);
    delete previous;
}

void HardwareBrowser::SetSliderQuietly(int value)
{
    QSlider* slider = mUi->slider_ViewMode;
    // Just this slot is detached; other receivers of valueChanged still hear the move.
    // UniqueConnection keeps the slot from being attached twice.
    disconnect(slider, &QSlider::valueChanged, this, &HardwareBrowser::OnViewSliderChanged);
    slider->setValue(value);
    connect(slider, &QSlider::valueChanged, this, &HardwareBrowser::OnViewSliderChanged, Qt::UniqueConnection);
}

// ---------------------------------------------------------------------------
// The electrode tree

void HardwareBrowser::BuildElectrodeTree()
{
    QTreeWidget* tree = mUi->tree_Elecs;
    // Filling the tree emits itemChanged for its items, and OnTreeItemChanged must not run on a
    // half-built tree.
    disconnect(tree, &QTreeWidget::itemChanged, this, &HardwareBrowser::OnTreeItemChanged);
    // clear() deletes the items, so the pointers in both maps would dangle if the maps were not
    // emptied with it.
    tree->clear();
    mElecItems.clear();
    mElecHwItems.clear();

    const bool listArrays = mElecMap && !mElecMap->MapFilePath().isEmpty();
    if (listArrays) {
        for (const QString& array : mElecMap->Arrays()) {
            auto* arrayItem = new QTreeWidgetItem(tree, QStringList(array));
            // Each electrode keeps its own pin, also where two entries are
            // equal records.
            const Entries ordered = ElectrodeMapUi::SortedElectrodes(*mElecMap, array);
            bool anyCheckable = false;
            for (const auto& entry : qAsConst(ordered)) {
                const quint32 pin = entry.first;
                const quint32 physGuid = pin ? mCache->ChannelPhysPropGUID(pin) : 0;
                // The module number is taken from bits 16 to 23: 0x01210005 shifts to 0x0121 and
                // the cast keeps 0x21, which is 33, so that pin gets no item.
                const quint8 module = quint8(physGuid >> 16);
                if (!physGuid || module == kAnalogIoModule || module == kDigitalIoModule)
                    continue;
                auto* item = new QTreeWidgetItem(arrayItem);
                item->setData(0, Qt::SizeHintRole, kElectrodeSize);
                item->setData(0, PinRole, QVariant::fromValue<uint>(pin));
                if (mNetInfo->HasImpedance(pin)) {
                    item->setText(0, entry.second.Label());
                    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
                    item->setCheckState(0, Qt::Unchecked);
                    // A pin listed under two arrays has an item in both, but the map keeps the one
                    // inserted last.
                    mElecItems.insert(pin, item);
                    anyCheckable = true;
                } else {
                    item->setText(0, entry.second.Label() + QStringLiteral(" (impedance unavailable)"));
                    item->setFlags(Qt::NoItemFlags);
                }
            }
            // An array without a checkable electrode gets no box; it stays enabled so that it can
            // still be opened.
            if (anyCheckable) {
                arrayItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
                arrayItem->setCheckState(0, Qt::Unchecked);
            } else {
                arrayItem->setFlags(Qt::ItemIsEnabled);
            }
        }
    }
    if (mShowHwInElecView) {
        AppendHardwareTree(tree, mElecHwItems);
    } else if (!listArrays) {
        auto* blank = new QTreeWidgetItem(tree, QStringList(QString()));
        blank->setFlags(Qt::NoItemFlags);
    }
    connect(tree, &QTreeWidget::itemChanged, this, &HardwareBrowser::OnTreeItemChanged, Qt::UniqueConnection);
}

HardwareBrowser::ItemMap HardwareBrowser::UnmappedHardware() const
{
    ItemMap unmapped;
    for (auto it = mHwItems.cbegin(); it != mHwItems.cend(); ++it) {
        // With pins 1, 2 and 3 in mHwItems and 2 in mElecItems the result holds 1 and 3. The items
        // belong to the hardware tree and are valid until it is rebuilt.
        if (!mElecItems.contains(it.key()))
            unmapped.insert(it.key(), it.value());
    }
    return unmapped;
}

// ---------------------------------------------------------------------------
// Pages and the map path label

void HardwareBrowser::UpdateViewPage(int page)
{
    mUi->widget_MapToolBar->setVisible(page != 0);
    if (page != 0)
        UpdateMapPathLabel(mElecMap ? mElecMap->MapFilePath() : QString());
    mUi->widget_ArrayViewToggleContainer->hide();
    mUi->stackedWidget_ChannelViews->setCurrentIndex(
        page == 0 ? 0 : mUi->checkBox_ArrayViewToggle->isChecked() ? 2 : 1);
    // ViewCheckedPins goes by which tree is visible, so this must follow the page switch.
    emit HardwareChecked(ViewCheckedPins());
}

void HardwareBrowser::UpdateMapPathLabel(QString path)
{
    // While the slider is off the electrode side the label is left alone; UpdateViewPage fills it
    // again on switching there.
    if (mUi->slider_ViewMode->value() != 1)
        return;
    ElectrodeMapUi::FitPathLabel({mUi->label_MapFileName, mUi->widget_MapLabelContainer, mUi->label_MapIndicator,
                                  mUi->pushButton_FindMap, mUi->button_ClearMap, mUi->label_SelectMapArrow},
                                 path);
}
