// The stimulation program's channel picker: every stimulation-capable
// channel of the instrument network in a tree of instrument, port, front end
// and channel (page 0), and the electrode view (page 1), which carries a
// copy of that tree. Each channel item shows how many patterns the pattern
// bank holds for its channel. The selection is kept in step across every
// item that shows a channel and announced with HardwareSelected(UIntList);
// the hardware tree's selection is the one queries and announcements report.
//
// The hardware tree is built once, in the constructor, from the cache as it
// is then. A K70104 or K70107 front end reports no amplitude step: the
// first build that lists one asks the user for it through a modal prompt
// (CheckStimHwStepSize) and stores the answer in the bank's step table, so
// the constructor can wait in that prompt. While a prompt is open the event
// loop runs; a build of the tree that is already being built is deferred
// until that build returns, and every map entry keeps pointing at a live
// item.
//
// The electrode view lists the arrays and electrodes of at most one
// electrode map: processor 1's channel map, followed on every Update, or a
// map file the user picks. A map is taken when at least one of its pins is a
// channel of the hardware tree; the hardware tree and its selection stay as
// they are through every map change. The boxes of the map side (questions,
// file dialog, warnings) go through CorvanePrompt::Current() and run event
// loops in which the host's Update may replace or clear the map.
//
// GUI thread only. The browser owns its form object, its network-
// information object, the electrode map and the front-end items that its
// builds could not place under a port; the trees own their items.
#pragma once

#include "CorvaneControl.h"
#include "VexaGlobals.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

class ElectrodeMap;
class QSNetworkInfo;
class QTreeWidget;
class QTreeWidgetItem;
class StimPattern;
class StimPatternBank;
class Ui_StimHardwareBrowser;

namespace Corvane {
// Where a map handed to StimHardwareBrowser::LoadMap comes from.
enum MapType : int
{
    GlobalMap = 0, // built from processor 1's channel map
    LocalMap = 1   // a map file the user chose
};
} // namespace Corvane

class StimHardwareBrowser : public CorvaneControl
{
    Q_OBJECT
public:
    // Item-data role of a channel item's hardware address, in both trees.
    static constexpr int ChannelRole = Qt::UserRole + 4;
    // "KEY_SettingsFileDirPath": the folder of the map-file dialog.
    static const QString Key_MapDirPath;

    // Throws CorvaneException for a null cache or pattern bank. With
    // appendHwToElectrodeTree the electrode view also lists the hardware.
    StimHardwareBrowser(VexaCache* cache, StimPatternBank* bank, QWidget* parent, QMap<QString, QVariant> settings,
                        bool appendHwToElectrodeTree);
    ~StimHardwareBrowser() override;

    QMap<QString, QVariant> Settings() const override;
    void LoadSettings(QMap<QString, QVariant> settings) override;

    void SetupUI();
    void Connect();
    // Makes (true) or removes (false) both trees' selection connections.
    void SetViewsConnected(bool connected);

    // 0: the hardware view; any other value: the electrode view.
    void SwitchView(int view);
    // Rewrites the pattern marks of every channel item from the bank.
    void UpdateViews();

    int ChannelCount() const;
    UIntList Channels() const;
    bool HardwareIsMapped() const;
    void SetCapabilityLabel(QString label);

    UIntList SelectedChannels() const;
    int SelectedChannelCount() const;
    QList<StimPattern**> SelectedPatterns() const;
    int SelectedPatternCount() const;
    bool IsSelected(quint32 address) const;

    // The physical label of the channel's descriptor (empty when the cache
    // has none); while the electrode tree shows a map, the channel's
    // electrode label and " / " in front of it.
    QString ChannelLabel(quint32 channel) const;

    // Takes the map (ownership passes; null does nothing) when at least one
    // entry is a channel of the hardware tree, else logs and deletes it. A
    // local map with missing entries first lists them in a warning box.
    void LoadMap(ElectrodeMap* map, Corvane::MapType type);
    // Loads processor 1's channel map when it gains one, clears the map when
    // it loses it; a failed or refused global map is not tried again until
    // the map is cleared.
    void UpdateGlobalMap();
    // Fits the path into the map tool bar's label (the electrode view only).
    void UpdateMapPathLabel(QString path);

    bool eventFilter(QObject* watched, QEvent* event) override;

    void BuildHardwareTree();
    void BuildElectrodeTree();
    // Appends one instrument subtree per processor to tree and one entry per
    // stimulation channel item to items; clears neither.
    void AppendHardwareTree(QTreeWidget* tree, QMap<quint32, QTreeWidgetItem*>& items);
    void UpdateView(QMap<quint32, QTreeWidgetItem*> items);
    // Expands the collapsed ancestors of each item, up to the first that is
    // already expanded.
    void ExpandToItems(QList<QTreeWidgetItem*> items);

    // Asks for the amplitude step of a K70104 or K70107 front end (by its
    // hardware-version text) until the bank holds one above 0.01, or the
    // front end has left the cache.
    void CheckStimHwStepSize(QString hwVersion);

    using CorvaneWidget::Update;

signals:
    // Declared for hosts that connect to them; the browser emits neither.
    void HardwareChanged();
    void HardwareSelected(quint32 address);
    // The hardware tree's selected channels, after every SetHardwareSelected.
    void HardwareSelected(UIntList addresses);
    void ViewChanged();
    void MapChanged(const ElectrodeMap* pMap);
    void MapChanged();

public slots:
    // Asks for a map file and loads it as a local map.
    void OnBrowseForMapFile();
    // Drops the map and returns to the hardware view.
    void ClearMap();
    void OnItemSelectionChanged();
    void OnViewSliderChanged(int value);
    // Selects the channels in every tree unless a selection is being
    // applied already (a receiver of the announcement answering it).
    void SelectHardware(quint32 address, bool clear = true);
    void SelectHardware(UIntList addresses, bool clear = true);
    void SetHardwareSelected(UIntList addresses, bool selected, bool clear = false);
    void UpdateUI();
    bool Update(bool force) override;

protected slots:
    void BankChanged();

protected:
    // Runs build, or, while a build of the same tree waits in the step-size
    // prompt, once more after that build returns.
    struct TreeBuild
    {
        bool running = false;
        bool again = false;
    };
    void RunBuild(TreeBuild& state, const std::function<void()>& build);

    // The global map; throws CorvaneException when it cannot be built.
    virtual ElectrodeMap* NewGlobalMap();

    // Clears the tree and frees the front-end items its builds left unplaced.
    void ClearTree(QTreeWidget* tree);
    // Takes down and restores one tree's selection connection; nested
    // suspensions restore it at the outermost.
    void SuspendSelectionEcho(QTreeWidget* tree);
    void RestoreSelectionEcho(QTreeWidget* tree);
    // Expands the collapsed ancestors of one item.
    static void ExpandAncestors(QTreeWidgetItem* item);

    std::unique_ptr<QSNetworkInfo> mNetworkInfo;
    StimPatternBank* mPatternBank;
    bool mGlobalMapLoaded = false;
    std::unique_ptr<ElectrodeMap> mElectrodeMap;
    QString mCapabilityLabel;
    QString mMapDirPath;
    QMap<quint32, QTreeWidgetItem*> mHwItems;
    QMap<quint32, QTreeWidgetItem*> mElectrodeItems;
    QMap<quint32, QTreeWidgetItem*> mElectrodeHwItems;
    bool mAppendHwToElectrodeTree;
    int mHwItemRole = Qt::UserRole + 8;
    QList<QTreeWidgetItem*> mItemsToExpand;
    bool mSelecting = false;
    std::unique_ptr<Ui_StimHardwareBrowser> ui;

    TreeBuild mHwBuild;
    TreeBuild mElectrodeBuild;
    QHash<QTreeWidget*, int> mEchoSuspended;
    // Front-end items (with their channels) whose port is not in their
    // processor's port list, by the tree whose build made them.
    QHash<QTreeWidget*, QList<QTreeWidgetItem*>> mUnplacedItems;
};
