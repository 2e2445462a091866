#include "MyItemDelegate.h"

MyItemDelegate::MyItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QWidget* MyItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    emit EditorOpened(editor, index);
    return editor;
}
