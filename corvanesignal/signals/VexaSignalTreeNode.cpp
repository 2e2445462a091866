/*
 * Tells how many of a node's signals are selected or published by counting the flags in the shared
 * metadata on each call, so nothing is cached.
 */
#include "VexaSignalTreeNode.h"

#include "VexaSignalMetadata.h"

namespace {

// 2 all, 1 some, 0 none; 2 for no signals at all.
template <typename Pred> int TriState(const QHash<quint32, const VexaSignalMetadata*>& sigs, Pred flag)
{
    int set = 0;
    for (const VexaSignalMetadata* md : sigs)
        set += flag(md) ? 1 : 0;
    // Must come before the test below: an empty hash gives 0 == 0 and so 2, while 2 of 3 set gives
    // 1.
    if (set == sigs.size())
        return 2;
    return set > 0 ? 1 : 0;
}

} // namespace

VexaSignalTreeNode::VexaSignalTreeNode(QHash<quint32, VexaSignalMetadata*>& sigs)
{
    // Copied entry by entry because a hash of non-const pointers does not convert to one of const
    // pointers.
    for (auto it = sigs.cbegin(); it != sigs.cend(); ++it)
        mSignals.insert(it.key(), it.value());
}

VexaSignalTreeNode::VexaSignalTreeNode() = default;

VexaSignalTreeNode::~VexaSignalTreeNode()
{
    // Recursive: each child's destructor deletes its own children in turn.
    qDeleteAll(mChildren);
}

int VexaSignalTreeNode::CheckState() const
{
    return TriState(mSignals, [](const VexaSignalMetadata* md) { return md->mSelected; });
}

int VexaSignalTreeNode::PublishState() const
{
    return TriState(mSignals, [](const VexaSignalMetadata* md) { return md->mPublished; });
}

QStringList VexaSignalTreeNode::SignalGUIDStrings() const
{
    QStringList texts;
    // Hash order, so the texts come unsorted.
    for (auto it = mSignals.cbegin(); it != mSignals.cend(); ++it)
        texts << QString::number(it.key());
    return texts;
}
