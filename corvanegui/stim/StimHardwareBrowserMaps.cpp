// The browser's electrode side: choosing a map file, following processor 1's
// channel map as the global map, checking a map against the hardware tree,
// the electrode tree, the map path label, the electrode-aware channel label
// and the event filter.
#include "StimHardwareBrowser.h"

#include "CorvaneException.h"
#include "CorvanePrompt.h"
#include "ElectrodeMap.h"
#include "ElectrodeMapUi.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "ui_StimHardwareBrowser.h"

#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTreeWidget>

namespace {

// The two Where strings name the calling method in log entries; they do not follow a rename by
// themselves.
const QString LoadMapWhere = QStringLiteral("void StimHardwareBrowser::LoadMap(ElectrodeMap *, Corvane::MapType)");
const QString BuildElectrodeWhere = QStringLiteral("void StimHardwareBrowser::BuildElectrodeTree()");
const QString StimUnavailable = QStringLiteral(" (stim unavailable)");
// An electrode label of "-" counts as no label at all in ChannelLabel.
const QString NoElectrode = QStringLiteral("-");
constexpr quint8 GlobalMapProcessor = 1;
const QSize ElectrodeSize(100, 18);

using ElectrodeMapUi::Entries;

// Lists a local map's entries that name no channel of the hardware tree;
// all of them, or only some.
void ShowMissingEntries(const Entries& missing, bool all, const QString& capability)
{
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Electrode Map Warning"));
    box.setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-info.png")));
    // The four arguments make one of two sentences. With all set: "Either none of the hardware
    // referenced in the Local map is present ... or none has stim capabilities." Otherwise:
    // "Either some of the hardware ... is not present ... or it does not have stim capabilities."
    box.setText(QStringLiteral("Either %1 of the hardware referenced in the %2 map is%3 present in the current system "
                               "configuration or %4 stim capabilities.")
                    .arg(all ? QStringLiteral("none") : QStringLiteral("some"), QStringLiteral("Local"),
                         all ? QString() : QStringLiteral(" not"),
                         all ? QStringLiteral("none has") : QStringLiteral("it does not have")));
    box.setDetailedText(ElectrodeMapUi::MissingDetail(missing, capability));
    box.setStandardButtons(QMessageBox::Ok);
    CorvanePrompt::Current()->Exec(&box);
}

} // namespace

// ---------------------------------------------------------------------------
// Choosing and taking maps

void StimHardwareBrowser::OnBrowseForMapFile()
{
    CorvanePrompt* prompt = CorvanePrompt::Current();
    // Becomes null when the browser is destroyed inside one of the boxes; it has to be tested
    // after each box, before any member is touched.
    QPointer<StimHardwareBrowser> alive(this);
    // Only the path is held across the boxes: their event loops may replace
    // or clear the map.
    QString start = mElectrodeMap ? mElectrodeMap->MapFilePath() : QString();
    // Also taken when a map is loaded but reports no file path, so the question about switching is
    // skipped then. QFileInfo treats the last path part as a file name: a remembered "/data/maps"
    // opens the dialog in "/data".
    if (start.isEmpty()) {
        // The folder that holds the remembered map folder.
        start = mMapDirPath.isEmpty() ? QString() : QFileInfo(mMapDirPath).absolutePath();
    } else {
        const QMessageBox::StandardButton answer =
            prompt->Message(this, QMessageBox::Warning, tr("Switch Maps?"),
                            tr("A map file is already loaded.<br>Switch to a new map?"),
                            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes);
        if (!alive || answer != QMessageBox::Yes)
            return;
        start = QFileInfo(start).absolutePath();
    }
    // A cancelled dialog returns an empty path, which ends the call with the current map
    // untouched.
    const QString file =
        prompt->OpenFileName(this, tr("Select an electrode map file"), start, tr("Map Files (*.map)"));
    if (!alive || file.isEmpty())
        return;
    ElectrodeMap* map = nullptr;
    try {
        // If the constructor throws, new releases the memory itself and map stays null, so the
        // catch block has nothing to delete. It also touches no member after its box, and so needs
        // no test of alive.
        map = new ElectrodeMap(mCache, file, nullptr, QMap<QString, QVariant>());
    } catch (const CorvaneException& e) {
        prompt->Message(this, QMessageBox::Information, tr("Error Loading Map"),
                        QStringLiteral("File: [%1]<>Error: [%2]").arg(file, e.Messages().join(QStringLiteral("<br>"))),
                        QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    // The current map is replaced only if LoadMap accepts the new one; a refused file leaves it in
    // place.
    LoadMap(map, Corvane::LocalMap);
}

void StimHardwareBrowser::LoadMap(ElectrodeMap* map, Corvane::MapType type)
{
    if (!map)
        return;
    // Owns the map from here on, so each early return below deletes it.
    std::unique_ptr<ElectrodeMap> taken(map);
    const QMap<quint32, ElectrodeInfo> entries = map->Electrodes(QString());
    Entries missing;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // mHwItems holds the stimulation channels of the hardware tree, so an entry is missing
        // both when its channel is absent and when it cannot stimulate.
        if (!mHwItems.contains(it.key()))
            missing << qMakePair(it.key(), it.value());
    }
    // A global map skips the box, as the user did not choose it; its missing entries go
    // unreported.
    if (!missing.isEmpty() && type == Corvane::LocalMap) {
        QPointer<StimHardwareBrowser> alive(this);
        ShowMissingEntries(missing, missing.size() == entries.size(), mCapabilityLabel);
        if (!alive)
            return;
    }
    // Refuses a map without one usable entry: 96 missing of 96 is refused, 95 of 96 is loaded. An
    // empty map gives 0 >= 0 and is refused too, without a warning box since nothing is missing.
    if (missing.size() >= entries.size()) {
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING, QStringLiteral("Could not load map. No valid electrodes"),
                        LoadMapWhere, false);
        return;
    }

    // Replaces whatever map is current now: the box's event loop may have
    // changed it.
    mElectrodeMap = std::move(taken);
    // The raw pointer stays usable after the move because mElectrodeMap now owns the object.
    mMapDirPath = map->MapDirPath();
    QSlider* slider = ui->slider_ViewMode;
    // Without the disconnect, setValue would run OnViewSliderChanged before the electrode tree
    // lists the new map. The slider still has to be at 1 by the time UpdateMapPathLabel runs,
    // which does nothing at other values.
    disconnect(slider, &QSlider::valueChanged, this, &StimHardwareBrowser::OnViewSliderChanged);
    slider->setValue(1);
    connect(slider, &QSlider::valueChanged, this, &StimHardwareBrowser::OnViewSliderChanged, Qt::UniqueConnection);
    // map may be deleted once this returns, so the test that follows compares the pointer without
    // dereferencing it.
    BuildElectrodeTree();
    // A step-size prompt of the build may have let an update replace or
    // clear this map; whoever did so has set up the view for it.
    if (mElectrodeMap.get() != map)
        return;
    UpdateMapPathLabel(map->MapFilePath());
    SwitchView(1);
    ui->widget_ArrayViewToggleContainer->hide();
    if (ui->checkBox_ArrayViewToggle->isChecked() && !map->HasLayouts())
        ui->checkBox_ArrayViewToggle->setChecked(false);
    emit MapChanged(map);
    emit MapChanged();
    ui->widget_ClearMap->show();
    // The rebuild made new channel items, which need their pattern marks written.
    UpdateViews();
}

ElectrodeMap* StimHardwareBrowser::NewGlobalMap()
{
    return new ElectrodeMap(mCache, nullptr, QMap<QString, QVariant>());
}

// Acts only on a change: equal flags return at once. After a user's ClearMap the flag is false, so
// the next call loads the global map again if processor 1 is still mapped. A local map loaded
// meanwhile leaves the flag set and stays until processor 1 loses its channels, when it is cleared
// as well.
void StimHardwareBrowser::UpdateGlobalMap()
{
    const bool mapped = mCache->ProcHasMappedChannels(GlobalMapProcessor);
    if (mapped == mGlobalMapLoaded)
        return;
    // Has to precede setting the flag, because ClearMap resets it.
    ClearMap();
    if (!mapped)
        return;
    // Set before any box: the host's periodic update keeps calling in while
    // one is open, and must not try again there.
    mGlobalMapLoaded = true;
    ElectrodeMap* map = nullptr;
    try {
        map = NewGlobalMap();
    } catch (const CorvaneException&) {
        // On the heap: the box is the browser's child, and the browser may go
        // while the box's event loop runs.
        QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Information, tr("Map Error"),
                                                    tr("Error Loading Global Map"), QMessageBox::Ok, this);
        CorvanePrompt::Current()->Exec(box);
        // If the browser was destroyed during the box, its child box went with it, the QPointer is
        // null and the delete does nothing. No member may be used after this point.
        delete box;
        return;
    }
    LoadMap(map, Corvane::GlobalMap);
}

void StimHardwareBrowser::ClearMap()
{
    // Dropped before the build, which reads mElectrodeMap to decide whether to list arrays.
    mElectrodeMap.reset();
    mGlobalMapLoaded = false;
    BuildElectrodeTree();
    UpdateMapPathLabel(QString());
    ui->widget_MapToolBar->hide();
    ui->widget_ArrayViewToggleContainer->hide();
    ui->stackedWidget_ChannelViews->setCurrentIndex(0);
    emit ViewChanged();
    ui->widget_ClearMap->hide();
    UpdateViews();
    // Receivers of the pointer overload get null for "no map".
    emit MapChanged(nullptr);
    emit MapChanged();
}

// ---------------------------------------------------------------------------
// The electrode tree

void StimHardwareBrowser::BuildElectrodeTree()
{
    // AppendHardwareTree can wait in the step-size prompt, where a map change may ask for this
    // build again; RunBuild defers that request instead of clearing the tree under the running
    // build.
    RunBuild(mElectrodeBuild, [this] {
        QTreeWidget* tree = ui->treeWidget_ElectrodeTree;
        VexaLogger::LogDebug(QStringLiteral("BuildElectrodeTree() starting..."), BuildElectrodeWhere, true);
        // Keeps the clearing and refilling from being taken for a user's selection change. Each
        // path through the build has to reach the matching restore.
        SuspendSelectionEcho(tree);
        ClearTree(tree);
        // ClearTree has just deleted the items these maps point at.
        mElectrodeItems.clear();
        mElectrodeHwItems.clear();
        const bool listArrays = mElectrodeMap && !mElectrodeMap->MapFilePath().isEmpty();
        if (listArrays) {
            for (const QString& array : mElectrodeMap->Arrays()) {
                auto* arrayItem = new QTreeWidgetItem(QStringList(array));
                tree->addTopLevelItem(arrayItem);
                // Each entry keeps its own pin, also where two records are equal.
                const Entries ordered = ElectrodeMapUi::SortedElectrodes(*mElectrodeMap, array);
                bool anyCapable = false;
                for (const auto& entry : qAsConst(ordered)) {
                    const quint32 pin = entry.first;
                    // Pin 0 gets no item.
                    if (pin == 0)
                        continue;
                    // A zero GUID means the cache has no descriptor for the pin; such a pin is
                    // listed as unavailable.
                    const quint32 guid = mCache->ChannelPhysPropGUID(pin);
                    const bool capable = guid != 0 && mCache->ChannelHasStim(guid);
                    auto* item = new QTreeWidgetItem(QStringList(entry.second.Label()));
                    item->setData(0, Qt::SizeHintRole, ElectrodeSize);
                    item->setData(0, ChannelRole, QVariant::fromValue<uint>(pin));
                    if (capable) {
                        // Only capable pins enter the map, so an unavailable electrode is shown
                        // but cannot be reached through mElectrodeItems.
                        mElectrodeItems.insert(pin, item);
                        anyCapable = true;
                    } else {
                        // "e12" becomes "e12 (stim unavailable)", and clearing the flags makes it
                        // neither selectable nor enabled.
                        item->setText(0, item->text(0) + StimUnavailable);
                        item->setFlags(Qt::NoItemFlags);
                    }
                    arrayItem->addChild(item);
                }
                // An array with no capable electrode, or with no pins at all, is disabled as a
                // whole.
                if (!anyCapable)
                    arrayItem->setFlags(Qt::NoItemFlags);
            }
            // Kept in a map of its own, since one channel can have an electrode item and a
            // hardware item in this tree.
            if (mAppendHwToElectrodeTree)
                AppendHardwareTree(tree, mElectrodeHwItems);
        } else if (mAppendHwToElectrodeTree) {
            AppendHardwareTree(tree, mElectrodeHwItems);
        } else {
            // One inert empty row stands in when there is nothing to list.
            auto* blank = new QTreeWidgetItem(QStringList(QString()));
            blank->setFlags(Qt::NoItemFlags);
            tree->addTopLevelItem(blank);
        }
        RestoreSelectionEcho(tree);
        VexaLogger::LogDebug(QStringLiteral("BuildElectrodeTree() done"), BuildElectrodeWhere, true);
    });
}

// ---------------------------------------------------------------------------
// Labels and events

void StimHardwareBrowser::UpdateMapPathLabel(QString path)
{
    if (ui->slider_ViewMode->value() != 1)
        return;
    ElectrodeMapUi::FitPathLabel({ui->label_MapFileName, ui->widget_MapLabelContainer, ui->label_MapIndicator,
                                  ui->pushButton_FindMap, ui->button_ClearMap, ui->label_SelectMapArrow},
                                 path);
}

QString StimHardwareBrowser::ChannelLabel(quint32 channel) const
{
    const quint32 guid = mCache->ChannelPhysPropGUID(channel);
    const QString physical = guid ? mCache->PhysChanLabel(guid) : QString();
    // isVisible is true only while the tree is really on screen, so the same channel reads "e12 /
    // A-001" in the electrode view and "A-001" in the hardware view.
    if (mElectrodeMap && ui->treeWidget_ElectrodeTree->isVisible()) {
        const QString electrode = mElectrodeMap->ElecLabel(channel);
        if (!electrode.isEmpty() && electrode != NoElectrode)
            return electrode + QStringLiteral(" / ") + physical;
    }
    return physical;
}

bool StimHardwareBrowser::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == ui->treeWidget_HardwareTree && type == QEvent::Show && !mItemsToExpand.isEmpty()) {
        // Copied and cleared before expanding, so that items queued meanwhile are not lost.
        const QList<QTreeWidgetItem*> queued = mItemsToExpand;
        mItemsToExpand.clear();
        ExpandToItems(queued);
    } else if (watched == ui->widget_MapToolBar && type == QEvent::Resize && mElectrodeMap) {
        // Refits from the map's full path, not from the text already shortened for the old width.
        UpdateMapPathLabel(mElectrodeMap->MapFilePath());
    } else if (watched == ui->label_HardwareView && type == QEvent::MouseButtonPress) {
        // QSlider emits valueChanged only on a real change, so a click on the label of the current
        // view does nothing.
        ui->slider_ViewMode->setValue(0);
    } else if (watched == ui->label_ElectrodeView && type == QEvent::MouseButtonPress) {
        ui->slider_ViewMode->setValue(1);
    }
    // The events are only observed; the watched widgets still handle them.
    return false;
}
