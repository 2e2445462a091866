// The panel in which the user picks front-end pins by check boxes: a
// hardware tree (processor > port > front end > pin) and, while an electrode
// map is in use, an electrode tree (arrays > electrodes) that also carries a
// copy of the hardware tree. Only front ends that can measure electrode
// impedance offer check boxes and list their pins; the others show greyed.
// The views stay in step: a pin checked in one is checked in the others, and
// HardwareChecked announces the checked pins of the view that changed.
//
// Maps come from a ".map" file the user picks or from processor 1's channel
// labels (the global map), which every Update follows. The browser owns the
// map in use: a replaced or cleared map is deleted only after MapChanged has
// announced its successor, since receivers keep the pointer until then, and
// the destructor deletes the map still in use (its owner detaches every
// receiver first).
//
// GUI thread only. The browser's own HandleHardwareChecked is connected in
// the constructor, so it runs before any outside receiver of HardwareChecked.
// Modal boxes go through CorvanePrompt::Current(); their event loops may run
// the owner's Update, so every step after a box reads the fields afresh.
#pragma once

#include "CorvaneControl.h"
#include "VexaGlobals.h"

#include <QMap>
#include <QString>

class ElectrodeMap;
class QSNetworkInfo;
class QTreeWidget;
class QTreeWidgetItem;
class Ui_HardwareBrowser;

class HardwareBrowser : public CorvaneControl
{
    Q_OBJECT
public:
    typedef QMap<quint32, QTreeWidgetItem*> ItemMap;

    // "KEY_SettingsFileDirPath": the folder in which the map-file dialog
    // starts when no map is in use.
    static const QString Key_MapDirPath;
    // Item data: the pin's hardware address on every pin and electrode item;
    // true on every item of a hardware tree.
    static constexpr int PinRole = Qt::UserRole + 4;
    static constexpr int HwItemRole = Qt::UserRole + 8;

    // Throws CorvaneException for a null cache or when the network
    // information cannot be built. showHwInElecView: the electrode tree also
    // carries a copy of the hardware tree.
    HardwareBrowser(VexaCache* cache, QWidget* parent, QMap<QString, QVariant> settings, bool showHwInElecView);
    ~HardwareBrowser() override;

    const ElectrodeMap* ElecMap() const { return mElecMap; }
    // Every pin of every impedance-capable front end, ascending.
    UIntList Pins() const;
    // The checked pins of the page shown: the electrode tree's while it
    // shows with a map, else the hardware tree's.
    UIntList EnabledPins() const;
    // The addresses whose item is fully checked, ascending.
    static UIntList CheckedItems(const ItemMap& items);
    // 1 while a map is in use and the hardware tree is not visible (also
    // before the browser is first shown), else 0.
    int CurrentView() const;
    ItemMap CurrentItems() const;
    const ItemMap& HwItems() const { return mHwItems; }
    const ItemMap& ElecItems() const { return mElecItems; }
    const ItemMap& ElecHwItems() const { return mElecHwItems; }
    // The word named in the map-loading message ("impedance").
    void SetCapabilityLabel(QString label) { mCapabilityLabel = label; }

    QMap<QString, QVariant> Settings() const override;
    void LoadSettings(QMap<QString, QVariant> settings) override;

    // The hardware tree anew, every mark cleared and every item closed.
    void BuildHardwareTree();
    // The whole hardware tree appended to tree, its pin items recorded in
    // items.
    void AppendHardwareTree(QTreeWidget* tree, ItemMap& items);
    void SetViewsConnected(bool connected);
    void UpdateUI();

    // The check-state rules of both trees.
    void SetSubtreeState(QTreeWidgetItem* item, bool checked);
    void UpdateParentState(QTreeWidgetItem* item);
    void UpdateFromSubtree(QTreeWidgetItem* item);
    void UpdateElecHWTree(QTreeWidgetItem* item);

    // Takes ownership: checks the map against the capable pins, reports
    // missing ones, and uses the map when at least one pin is present, else
    // deletes it.
    void LoadMap(ElectrodeMap* map);
    // Follows whether processor 1 holds a channel map.
    void UpdateGlobalMap();
    void BuildElectrodeTree();
    // 0 the hardware tree, any other value the electrode side.
    void UpdateViewPage(int page);
    void UpdateMapPathLabel(QString path);
    // The array view page keeps its design-time content.
    void BuildArrayView() {}
    // The capable pins that no checkable electrode maps.
    ItemMap UnmappedHardware() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

    using CorvaneWidget::Update;

signals:
    void HardwareChecked(UIntList pins);
    void MapChanged(const ElectrodeMap* map);
    void HardwareSelected(UIntList pins);

public slots:
    bool Update(bool force) override;
    void OnTreeItemChanged(QTreeWidgetItem* item, int column);
    void OnViewSliderChanged(int value);
    void OnArrayViewToggled(bool checked);
    void OnBrowseForMapFile();
    void ClearMap();
    void HandleHardwareChecked(UIntList pins);
    void HandleHardwareSelected(UIntList) {}

private:
    void SetupUI();
    void Connect();
    // The checked pins of the view in use: the hardware tree's while it is
    // visible or no map is in use, else the electrode tree's.
    UIntList ViewCheckedPins() const;
    void SetSliderQuietly(int value);

    QSNetworkInfo* mNetInfo = nullptr;
    bool mGlobalMapLoaded = false;
    ElectrodeMap* mElecMap = nullptr;
    QString mCapabilityLabel;
    QString mMapDirPath;
    ItemMap mHwItems;
    ItemMap mElecItems;
    ItemMap mElecHwItems;
    bool mShowHwInElecView;
    int mHwItemRole = HwItemRole;
    Ui_HardwareBrowser* mUi;
};
