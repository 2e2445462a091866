// A network tree that builds nothing itself: it counts the generations,
// refreshes and clicks the base asks of it, asks for a regeneration from its
// refresh on demand, and opens the base's members to the tests.
#pragma once

#include "VexaCache.h"
#include "VexaNetworkTree.h"

#include <QTreeWidget>

class ProbeTree : public VexaNetworkTree
{
public:
    template <typename Root>
    ProbeTree(VexaCache* cache, Root* root, VexaSignalSet* set = nullptr)
        : VexaNetworkTree(cache, root, set, nullptr, QMap<QString, QVariant>())
    {
    }

    QList<QTreeWidgetItem*> HwLeafItems() const override { return mHwLeafByGuid.values(); }
    QList<QTreeWidgetItem*> MapLeafItems() const override { return mMapLeafByGuid.values(); }
    QList<QTreeWidgetItem*> AllItems() const override { return mAllItems; }
    void OnItmClicked(QTreeWidgetItem*, int) override { ++clicks; }
    void OnItmSelectionChanged() override {}

    int generated = 0;
    int updated = 0;
    int clicks = 0;
    bool askRegen = false;

    using VexaNetworkTree::mAllItems;
    using VexaNetworkTree::mBranchItems;
    using VexaNetworkTree::mHwLeafByGuid;
    using VexaNetworkTree::mMapLeafByGuid;

protected:
    void GenerateView() override
    {
        ++generated;
        mMapViewShown = mpCache->ProcHasMappedChannels(1);
    }
    void UpdateView() override
    {
        ++updated;
        if (askRegen)
            mRegenFlag = true;
    }
    void ClearView() override {}
};
