// The signal selection tree: the instrument network's signals as a tree of
// check boxes with which the user chooses what a recording takes. The rows
// show each signal twice while processor 1 carries a channel map ("Mapped
// Signals" by group, type and electrode; "All Signals" by hardware).
//
// Descriptor mode: bound to a file saver's front-end selection descriptors
// (properties of type 0x83 in the saver's block, one per front end, a bit
// per signal), a check box edits the tree's own copy of a descriptor and
// sends it as a config request; the row shows the change only once the
// owner of the block has applied it and the live descriptor says so.
// Old-style mode (nothing bound): a check box sets the selected flags of the
// signal set directly.
//
// The live descriptors are written by the block owner's thread under the
// block's change counter. The tree never writes them and never reads one
// outside that counter: every copy is taken whole and consistent
// (FileSaver::CopyVolatileMem), and a copy that could not be taken so is
// neither edited nor sent, so a torn descriptor never goes back out.
//
// Every operation runs on the GUI thread. The bound packets belong to the
// caller and must stay valid until the next SetSelectionProps or
// ClearSelectionProps.
#pragma once

#include "VexaNetworkTree.h"

#include "FileSaverRecords.h"

#include <QHash>
#include <QSet>
#include <QVector>

class QAction;
class QEvent;
class QMenu;
class VexaSignalMetadata;
class VexaSignalTreeNode;
struct VexaConfigPacket;

class VexaSignalSelectionTree : public VexaNetworkTree
{
    Q_OBJECT
public:
    // Row kinds under EntityClassRole.
    static constexpr int TopRowKind = 4;
    static constexpr int BranchRowKind = 5;
    // A selection descriptor packet: 133 words.
    static constexpr int DescPacketBytes = 532;

    VexaSignalSelectionTree(VexaCache* pCache, QTreeWidgetItem* pRoot, VexaSignalSet* pSignalSet, QObject* pParent,
                            QMap<QString, QVariant> settings);
    VexaSignalSelectionTree(VexaCache* pCache, QTreeWidget* pRoot, VexaSignalSet* pSignalSet, QObject* pParent,
                            QMap<QString, QVariant> settings);
    ~VexaSignalSelectionTree() override;

    // Forwards the watched widget's events to OnTreeEvent; filters nothing.
    bool eventFilter(QObject* watched, QEvent* event) override;

    QList<QTreeWidgetItem*> HwLeafItems() const override;
    QList<QTreeWidgetItem*> MapLeafItems() const override;
    QList<QTreeWidgetItem*> AllItems() const override;

    // ---- Descriptor binding ----
    // Binds the saver's selection descriptors (packets of type 0x83 whose
    // size byte is 133 and whose processor byte is not 0; others are
    // skipped) and asks, by one mode-1 request per descriptor, that exactly
    // the published signals be selected. blockCounter is the saver block's
    // change counter (FileSaver::CounterOf of its trial descriptor), under
    // which every copy is taken; null for packets that nobody writes while
    // the tree reads them. Flags a regeneration.
    void SetSelectionProps(QList<VexaConfigPacket*> pkts, const quint32* blockCounter = nullptr);
    // Unbinds; sends nothing. Later clicks work in old-style mode.
    void ClearSelectionProps();
    // Copies every bound packet over the tree's copy; a packet that cannot
    // be copied consistently leaves its copy marked unusable until a later
    // copy succeeds. Whether every copy is usable.
    bool UpdateSelectionPktCopies();
    bool DescriptorMode() const { return !mSelectionDescs.isEmpty(); }
    QList<VexaConfigPacket*> BoundPackets() const { return mBoundPkts; }
    // The tree's copy of a bound packet; null when unbound.
    const VexaConfigPacket* PacketCopy(VexaConfigPacket* bound) const { return mDescPktCopies.value(bound); }

    void SetSignalsSelected(QList<quint32> guids, bool selected);
    // Old-style: the signal set's selected signals. Descriptor mode: the
    // signals whose bits are set in fresh copies of the live descriptors;
    // the cache is passed (for the default raw selection) only when an even
    // number of clicks came since the last call.
    QList<quint32> SelectedSignals();

    void ModifySelections(QList<QTreeWidgetItem*>& items, bool select);
    // The context menu over the given rows (the caller owns it); its
    // triggered(QAction*) goes to OnActionDeselectTriggered.
    QMenu* ContextMenu(const QList<QTreeWidgetItem*>& rows);

    static bool MappedElectrodeLessThan(const QString& a, const QString& b);

    void LoadSettings(QMap<QString, QVariant> settings);
    void WriteSettings(QMap<QString, QVariant> settings);

signals:
    void itemClicked(QTreeWidgetItem* pItem, int column);

public slots:
    void OnItmClicked(QTreeWidgetItem* pItem, int column) override;
    void OnItmSelectionChanged() override;
    void OnTreeEvent(QObject* pObject, QEvent* pEvent);
    void OnActionDeselectTriggered(QAction* action);
    void OnForceRegenTree();

protected:
    void GenerateView() override;
    void UpdateView() override;
    void ClearView() override;

    void Init(QMap<QString, QVariant> settings);
    QList<QTreeWidgetItem*> GenSubTree(VexaSignalTreeNode* pNode, QList<QTreeWidgetItem*>* pBranchItems,
                                       QHash<quint32, QTreeWidgetItem*>* pLeafByGuid, int depth, int fontSize,
                                       QStringList hierarchy, Corvane::LabelType labelType, bool expand,
                                       int sortMode);
    bool UpdateItems(QList<QTreeWidgetItem*> topItems, QHash<quint32, QTreeWidgetItem*>& leafByGuid,
                     QMap<quint32, Qt::CheckState>& leafStates);

    // Whether the descriptor listed the signal when it was bound.
    bool Lists(VexaConfigPacket* pkt, quint32 guid) const;
    // The descriptor bound first among those that list the signal; null
    // when none does.
    VexaConfigPacket* FirstListing(quint32 guid) const;
    // Whether the signal's bit is set in the descriptor that lists it (the
    // tree's latest consistent copy); false when none does.
    bool DescriptorBit(quint32 guid) const;
    // The descriptor bit in descriptor mode, else the set's selected flag.
    bool IsSelected(quint32 guid, const VexaSignalMetadata* md) const;
    // Sets or clears the signal's bit in the copy of every bound descriptor
    // that lists it and whose copy is usable; the copies changed.
    QSet<VexaConfigPacket*> SetCopyBits(quint32 guid, bool selected, bool warn);
    // Sends each copy once (mode 1); copies that list nothing are never sent.
    void SendCopies(const QSet<VexaConfigPacket*>& bound, const char* location);

    QList<QsFeSignalSelectionDesc*> mSelectionDescs;
    // The signals each bound descriptor lists (a descriptor listing none has
    // no entry): one list a descriptor, not a node a signal.
    QHash<VexaConfigPacket*, QList<quint32>> mDescPktToSigs;
    // The entries of each descriptor in mDescPktToSigs as bound, from which
    // the descriptors of a signal are found: a descriptor may claim
    // thousands of signals, and a hash node for each made binding most of
    // a rebuild's time.
    QHash<VexaConfigPacket*, QVector<QsFeSignalSelectionEntry>> mDescPktEntries;
    QHash<VexaConfigPacket*, VexaConfigPacket*> mDescPktCopies;
    bool mUpdatingItems = false;
    bool mSelectionSyncBusy = false;
    bool mClickToggle = false;

private:
    // Copies one bound packet over its copy under the block's counter.
    bool RefreshCopy(VexaConfigPacket* bound);
    int HeightAt(int index) const;
    // The leaf rows of a row whose signals are all of one type: one per
    // signal, named, de-duplicated and ordered for the view.
    void AddLeafRows(QTreeWidgetItem* row, const VexaSignalTreeNode* node, const QList<quint32>& guids, bool running,
                     int depth, int fontSize, Corvane::LabelType labelType, int sortMode,
                     QHash<quint32, QTreeWidgetItem*>* pLeafByGuid);
    QTreeWidgetItem* NewTopRow(const QString& text, const QString& icon, const QFont& font, int height);

    QList<VexaConfigPacket*> mBoundPkts;  // binding order
    QSet<VexaConfigPacket*> mUnusableCopies;
    const quint32* mBlockCounter = nullptr;
};
