// The item delegate of the saved-configuration list: the standard editor,
// announced as it opens, so that the manager knows a rename is being typed
// and leaves the list alone until the editor closes; and the mark of a row
// whose file cannot be read, drawn after its name (the row's text stays the
// name, from which its path is made). GUI thread only; owned by its parent
// (the manager).
#pragma once

#include <QModelIndex>
#include <QStyledItemDelegate>

class MyItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // A row's reason that its file cannot be read (QString); none on the
    // rows of configurations.
    static constexpr int UnreadableRole = Qt::UserRole + 1;

    explicit MyItemDelegate(QObject* parent = nullptr);

    // The text drawn for a row: its name, and for an unreadable file the mark
    // with the reason.
    static QString DisplayText(const QString& name, const QString& unreadable);

    // The standard editor; EditorOpened is emitted before it is returned.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

signals:
    void EditorOpened(QWidget* pEditor, const QModelIndex& index) const;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
