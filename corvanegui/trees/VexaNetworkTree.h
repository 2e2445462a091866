// The base of the instrument network trees (the stream-enable tree and the
// signal selection tree): a non-widget object that fills a whole
// QTreeWidget, or the children of one QTreeWidgetItem, with the signals of a
// signal set, in a hardware view and, while processor 1 carries a channel
// map, a channel-map view as well.
//
// The base owns what shapes a tree and decides at each Update whether the
// tree is generated anew (forced, a setter flagged it, processor 1's channel
// map came, went or changed, or the subclass's refresh asked for it) or only
// refreshed in place. It keeps the electrode order of processor 1's channel
// map for every tree of the process, and offers the item operations the
// subclasses call while generating, refreshing and handling clicks.
//
// Items live in column 0 and carry their text (role 0), check state (role
// 10) and the GUIDs of the signals under them as decimal texts (GuidRole).
// The tree widget (or the root item) owns the items; the tree only keeps
// pointers to them. Everything runs on the GUI thread; nothing is locked.
#pragma once

#include "CorvaneGuiObject.h"
#include "CorvaneTreeTypes.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTreeWidget;
class QTreeWidgetItem;
class VexaSignalSet;

class VexaNetworkTree : public CorvaneGuiObject
{
    Q_OBJECT
public:
    // Item data roles of column 0 that the hosts read.
    static constexpr int EntityClassRole = Qt::UserRole + 1;
    static constexpr int GuidRole = Qt::UserRole + 6;

    // Root-item mode: the tree fills the children of pRoot, which must
    // already belong to a tree widget.
    VexaNetworkTree(VexaCache* cache, QTreeWidgetItem* pRoot, VexaSignalSet* set, QObject* parent,
                    QMap<QString, QVariant> settings);
    // Widget mode: the tree fills the whole widget.
    VexaNetworkTree(VexaCache* cache, QTreeWidget* pRoot, VexaSignalSet* set, QObject* parent,
                    QMap<QString, QVariant> settings);
    // Either mode, by what pRoot is; throws CorvaneException when it is
    // neither a tree widget nor a tree item.
    VexaNetworkTree(VexaCache* cache, QObject* pRoot, VexaSignalSet* set, QObject* parent,
                    QMap<QString, QVariant> settings);
    // Deletes the signal set only when the tree made it; the items stay
    // with their tree widget.
    ~VexaNetworkTree() override;

    void UpdateColors() override;
    virtual void SetRoot(QTreeWidget* tree);
    virtual void SetRoot(QTreeWidgetItem* item);

    virtual QList<QTreeWidgetItem*> HwLeafItems() const = 0;
    virtual QList<QTreeWidgetItem*> MapLeafItems() const = 0;
    virtual QList<QTreeWidgetItem*> AllItems() const = 0;

    // ---- Shape (a change flags a regeneration at the next Update) ----
    void SetExclusionFlags(quint16 flags);
    void SetChildlessNodes(QStringList labels);
    void SetEnableFilter(Corvane::SignalFilter filter);
    void SetBaseFontSize(int size);
    void SetItemHeights(QList<int> heights);
    void SetHardwareViewHierarchy(QStringList levels);
    void SetChannelMapViewHierarchy(QStringList levels);
    void SetEnabled(bool enabled);
    void SetDigOutIsSeparated(bool separated);

    quint16 ExclusionFlags() const { return mExclusionFlags; }
    QStringList ChildlessNodes() const { return mChildlessNodes; }
    Corvane::SignalFilter EnableFilter() const { return mEnableFilter; }
    int BaseFontSize() const { return mBaseFontSize; }
    QList<int> ItemHeights() const { return mItemHeights; }
    QStringList HardwareViewHierarchy() const { return mHwViewHierarchy; }
    QStringList ChannelMapViewHierarchy() const { return mMapViewHierarchy; }
    bool Enabled() const { return mEnabled; }
    bool RegenFlag() const { return mRegenFlag; }
    bool MapViewShown() const { return mMapViewShown; }
    VexaSignalSet* SignalSet() const { return mpSignalSet; }
    bool OwnsSignalSet() const { return mOwnsSignalSet; }

    // ---- Channel map of a processor ----
    // A CRC-32 over the map's entries in ascending address order (address,
    // label length and label); 0 only when the processor has no map.
    quint32 GetMapCRC(quint8 processor) const;
    // Rebuilds the electrode order from processor 1's channel map; whether
    // it holds any electrode.
    bool BuildOrderedMapVector();
    // Electrode position -> name and name -> position, shared by every tree
    // of the process (GUI thread only).
    static const QMap<int, QString>& OrderedMapByIndex() { return mOrderedMapByIndex; }
    static const QMap<QString, int>& OrderedMapByName() { return mOrderedMapByName; }

    // ---- Item operations ----
    void SetAllLeavesHighlighted(bool on);
    QMap<QTreeWidgetItem*, bool> DisplayState(QList<QTreeWidgetItem*> items) const;
    void RestoreDisplayState(QMap<QTreeWidgetItem*, bool> state);
    void SaveLeafSlctnState();
    void UpdateItmStateCache();
    // Every item below the item gets the state; the item keeps its own.
    void SetSubtreeCheckState(QTreeWidgetItem* item, Qt::CheckState state, int column);
    bool SubtreeHasEnabled(QTreeWidgetItem* item);
    void TreeBranchSetEnabled(QTreeWidgetItem* item, bool enabled);
    // First-level items of the hardware view and of the channel-map view.
    QList<QTreeWidgetItem*> TopHwItems() const;
    QList<QTreeWidgetItem*> TopMapItems() const;
    // Whether a signal of the set that the tree shows has no leaf.
    bool HasOrphanSignals(QHash<quint32, QTreeWidgetItem*>& leafByGuid, VexaSignalSet* set);
    // Folds a redundant analog or digital level of a Nuvar processor's
    // branch into the branch.
    void ObsucreNuvarInternals(QTreeWidgetItem* item, QHash<quint32, QTreeWidgetItem*>& leafByGuid,
                               QList<QTreeWidgetItem*>& items);
    // Labels in ascending order of their UTF-16 code units.
    QStringList SortChildren(QStringList& labels, int level, QStringList& hierarchy) const;

    const QMap<quint32, Qt::CheckState>& HwLeafSlctnState() const { return mHwLeafSlctnState; }
    const QMap<quint32, Qt::CheckState>& MapLeafSlctnState() const { return mMapLeafSlctnState; }
    const QHash<QTreeWidgetItem*, Qt::CheckState>& ItmStateCache() const { return mItmStateCache; }

signals:
    // For the hosts; the trees do not emit it.
    void SelectionChanged();
    // A regeneration happened because the tree was flagged for it.
    void NetworkTreeRegenRequired();

public slots:
    // Regenerates or refreshes the tree; always true.
    virtual bool Update(bool force);
    bool Update() { return Update(false); }
    virtual void OnItmClicked(QTreeWidgetItem* pItem, int column) = 0;
    virtual void OnItmSelectionChanged() = 0;
    virtual void HighlightAllLeaves();
    virtual void UnHighlightAllLeaves();

protected:
    virtual void GenerateView() = 0;
    // May set mRegenFlag to have the same Update generate the tree anew.
    virtual void UpdateView() = 0;
    virtual void ClearView() = 0;

    void InitBase(QMap<QString, QVariant> settings);
    // Connects the target widget's clicks to OnItmClicked (once).
    void Connect();
    // The widget the tree's items are in: mpTree, or the root item's.
    QTreeWidget* TargetWidget() const;
    // The top level the subclasses fill: the widget's top-level items or
    // the root item's children.
    QList<QTreeWidgetItem*> TopLevelItems() const;
    // Logs the setter's change at DEBUG level and flags a regeneration.
    void FlagRegen(const char* location);
    // Stores a shape value that differs from the field's, flagging it.
    template <typename T>
    void StoreShape(T& field, const T& value, const char* location);

    VexaCache* mpCache;
    VexaSignalSet* mpSignalSet;
    bool mOwnsSignalSet = false;
    quint16 mExclusionFlags = 0;
    Corvane::SignalFilter mEnableFilter = Corvane::AllSignals;
    QStringList mChildlessNodes;
    QTreeWidget* mpTree = nullptr;
    QTreeWidgetItem* mpRootItem = nullptr;
    bool mMapViewShown = false;
    QMap<quint32, Qt::CheckState> mHwLeafSlctnState;
    QMap<quint32, Qt::CheckState> mMapLeafSlctnState;
    QHash<quint32, QTreeWidgetItem*> mHwLeafByGuid;
    QHash<quint32, QTreeWidgetItem*> mMapLeafByGuid;
    QHash<QTreeWidgetItem*, Qt::CheckState> mItmStateCache;
    QStringList mHwViewHierarchy;
    QStringList mMapViewHierarchy;
    QList<QTreeWidgetItem*> mAllItems;
    QList<QTreeWidgetItem*> mBranchItems;
    int mBaseFontSize = 13;
    bool mEnabled = true;
    bool mRegenFlag = false;
    quint32 mMapCRC = 0;
    QList<int> mItemHeights;

    static QMap<int, QString> mOrderedMapByIndex;
    static QMap<QString, int> mOrderedMapByName;

private:
    // The widget whose clicks are connected, to move the connection when
    // the root changes.
    QPointer<QTreeWidget> mConnectedWidget;
};
