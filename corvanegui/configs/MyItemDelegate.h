// The item delegate of the saved-configuration list: the standard editor,
// announced as it opens, so that the manager knows a rename is being typed
// and leaves the list alone until the editor closes. GUI thread only; owned
// by its parent (the manager).
#pragma once

#include <QModelIndex>
#include <QStyledItemDelegate>

class MyItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit MyItemDelegate(QObject* parent = nullptr);

    // The standard editor; EditorOpened is emitted before it is returned.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

signals:
    void EditorOpened(QWidget* pEditor, const QModelIndex& index) const;
};
