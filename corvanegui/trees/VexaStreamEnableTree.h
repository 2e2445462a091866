// The stream-enable tree: the instrument network's signals as a tree of
// check boxes with which the user switches output signals on and off on the
// instruments. Checking an item publishes and selects every signal below it
// (a checked spike signal also the raw signal of its channel), unchecking
// unpublishes them. The check states are never the tree's own: every
// refresh derives them from the published flags the instruments
// acknowledged, so a click shows its lasting effect only once answered.
//
// The hardware view splits the signals by processor, type, front end and
// output stream; while processor 1 carries a channel map a channel-map view
// stands above it, under the group items "Mapped Inputs" and "All Inputs".
// Every stream a click touched is kept, once, in the debounce list that the
// host's stream watch reads. GUI thread only.
#pragma once

#include "VexaNetworkTree.h"

class VexaSignalMetadata;
class VexaSignalTreeNode;

class VexaStreamEnableTree : public VexaNetworkTree
{
    Q_OBJECT
public:
    // The entity class the tree's items carry under EntityClassRole.
    static constexpr int EntityClass = 5;

    // An empty stream list stands for every output stream of every
    // processor. Without a signal set the tree makes and owns its own.
    VexaStreamEnableTree(VexaCache* cache, QTreeWidgetItem* root, QList<quint32> streamGuids,
                         VexaSignalSet* signalSet, QObject* parent, QMap<QString, QVariant> settings);
    VexaStreamEnableTree(VexaCache* cache, QTreeWidget* tree, QList<quint32> streamGuids, VexaSignalSet* signalSet,
                         QObject* parent, QMap<QString, QVariant> settings);
    ~VexaStreamEnableTree() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    QList<QTreeWidgetItem*> HwLeafItems() const override;
    QList<QTreeWidgetItem*> MapLeafItems() const override;
    QList<QTreeWidgetItem*> AllItems() const override;

    // The stream GUIDs that clicks have touched, each once, in order of
    // first touch.
    QList<quint32> GetDebounceStreams() const { return mDebounceStreams; }
    // Emptied by the host's stream watch after each pass.
    void ClearDebounceStreams() { mDebounceStreams.clear(); }
    QList<quint32> StreamGuids() const { return mStreamGuids; }

    void LoadSettings(QMap<QString, QVariant> settings);
    void WriteSettings(QMap<QString, QVariant> settings);

public slots:
    void OnItmClicked(QTreeWidgetItem* pItem, int column) override;
    void OnItmSelectionChanged() override;

protected:
    void GenerateView() override;
    void UpdateView() override;
    void ClearView() override;

    void Init(QMap<QString, QVariant> settings);
    QList<QTreeWidgetItem*> GenBranches(VexaSignalTreeNode* node, QHash<quint32, QTreeWidgetItem*>* leafTable,
                                        int level, int pointSize, QStringList hierarchy, Corvane::LabelType labelType,
                                        bool mapView);
    bool UpdateItems(QList<QTreeWidgetItem*> topItems, QHash<quint32, QTreeWidgetItem*>& leafTable,
                     QMap<quint32, Qt::CheckState>& leafStates);

    QList<quint32> mStreamGuids;
    QList<quint32> mDebounceStreams;

private:
    QTreeWidgetItem* NewGroupItem(const QString& text, const QString& icon, const QFont& font) const;
    void Debounce(quint32 signalGuid);
    // Publishes and selects the raw signal of a checked spike signal's
    // channel; the raw and filtered streams of its front end are touched.
    void PublishRawTwin(const VexaSignalMetadata* spike);
};
