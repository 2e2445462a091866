// One node of a signal tree: the signals of a signal set that reached it,
// and its children keyed by the value of the attribute named in mLabel.
// The root holds every signal of the set. A node owns its children; the
// metadata belong to the set and are never deleted by the tree. Views sort
// the children themselves (the hash has no order).
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class VexaSignalMetadata;

class VexaSignalTreeNode
{
public:
    // A root over the given signals, with no label and no children.
    explicit VexaSignalTreeNode(QHash<quint32, VexaSignalMetadata*>& sigs);
    // An empty child, as splitting makes them.
    VexaSignalTreeNode();
    virtual ~VexaSignalTreeNode();
    VexaSignalTreeNode(const VexaSignalTreeNode&) = delete;
    VexaSignalTreeNode& operator=(const VexaSignalTreeNode&) = delete;

    // Qt check states over the node's signals: 2 when all (or none are
    // there), 1 when some, 0 when none is selected, respectively published.
    int CheckState() const;
    int PublishState() const;
    // The node's GUIDs as decimal texts.
    QStringList SignalGUIDStrings() const;

    QString mLabel;  // attribute the children split on; empty for a leaf
    QHash<quint32, const VexaSignalMetadata*> mSignals;
    QHash<QString, VexaSignalTreeNode*> mChildren;  // attribute value -> child, owned
};
