/*
 * Adds two things to the standard delegate: createEditor signals each editor it makes, and
 * initStyleOption alters the style option of rows that carry a reason under UnreadableRole,
 * leaving the model untouched.
 */
#include "MyItemDelegate.h"

#include <QIcon>

MyItemDelegate::MyItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QString MyItemDelegate::DisplayText(const QString& name, const QString& unreadable)
{
    return unreadable.isEmpty() ? name : QStringLiteral("%1   [unreadable: %2]").arg(name, unreadable);
}

QWidget* MyItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    emit EditorOpened(editor, index);
    return editor;
}

void MyItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QString unreadable = index.data(UnreadableRole).toString();
    if (unreadable.isEmpty())
        return;
    // The standard size hint is also taken from this option, so the row is measured with the mark.
    // Without HasDecoration the style would not draw the icon.
    option->text = DisplayText(option->text, unreadable);
    option->features |= QStyleOptionViewItem::HasDecoration;
    option->icon = QIcon(QStringLiteral(":/corvane_global/gfx-common-prog-warn.png"));
    option->palette.setColor(QPalette::Text, QColor(160, 30, 30));
}
