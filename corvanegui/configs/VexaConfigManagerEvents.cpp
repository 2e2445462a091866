// The manager's event filter: the keys of the list, the arrow-key moves of
// its selection, the tool tip of a row, and clicks on the panel's labels.
#include "VexaConfigManager.h"

#include "MyItemDelegate.h"
#include "VexaNetworkConfigHelper.h"
#include "ui_VexaConfigManager.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QToolTip>

bool VexaConfigManager::eventFilter(QObject* watched, QEvent* event)
{
    QListWidget* list = ui ? ui->list_SavedCfgs : nullptr;
    if (!list)
        return false;
    const bool onList = watched == list;
    const bool onViewport = watched == list->viewport();
    switch (event->type()) {
    case QEvent::ToolTip:
        if (onList || onViewport) {
            auto* help = static_cast<QHelpEvent*>(event);
            const QPoint pos = onList ? list->viewport()->mapFrom(list, help->pos()) : help->pos();
            list->setToolTip(RowToolTip(pos));
            // The view would ask the delegate for the row's own tip, which
            // rows do not have: the text is shown here.
            QToolTip::showText(help->globalPos(), list->toolTip(), list->viewport());
            return true;
        }
        return false;
    case QEvent::KeyPress:
        // Keys a rename editor leaves (Return, the arrows) come on to the
        // list: they are the editor's, not commands.
        return onList && !mEditing && HandleListKey(static_cast<QKeyEvent*>(event));
    case QEvent::MouseButtonPress:
        // Presses on the rows reach the viewport and keep their effect.
        return !onViewport && HandlePanelPress(watched);
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Keys

void VexaConfigManager::OpenRenameEditor()
{
    if (QListWidgetItem* item = SingleSelectedItem())
        ui->list_SavedCfgs->editItem(item);
}

bool VexaConfigManager::HandleListKey(QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool command = mods & (Qt::ControlModifier | Qt::MetaModifier);
    switch (key) {
    case Qt::Key_A:
        if (command)
            ui->list_SavedCfgs->selectAll();
        else
            OpenRenameEditor();
        return true;
    case Qt::Key_L:
        if (command)
            LoadConfigFromItem(SingleSelectedItem());
        else
            OpenRenameEditor();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        OpenRenameEditor();
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        DeleteConfigs(SelectedConfigs());
        Update(false);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        // Arrow keys carry the keypad flag on some platforms.
        if ((mods & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        ListNavigationKeyPressed(key, Qt::NoModifier);
        return true;
    default:
        return false;
    }
}

void VexaConfigManager::ListNavigationKeyPressed(int key, Qt::KeyboardModifiers modifiers)
{
    if (modifiers != Qt::NoModifier ||
        (key != Qt::Key_Left && key != Qt::Key_Up && key != Qt::Key_Right && key != Qt::Key_Down))
        return;
    QListWidget* list = ui->list_SavedCfgs;
    // The move is not a choice of the user's: Load stays as it was.
    ConnectSelectionHandler(false);
    const QList<QListWidgetItem*> selected = list->selectedItems();
    const int above = selected.isEmpty() ? -1 : list->row(selected.first()) - 1;
    const int below = selected.isEmpty() ? 1 : list->row(selected.last()) + 1;
    const int last = list->count() - 1;
    int target = 0;
    switch (key) {
    case Qt::Key_Left: target = 0; break;
    case Qt::Key_Up: target = above >= 0 ? above : 0; break;
    case Qt::Key_Right: target = last; break;
    default: target = below < last ? below : last; break;
    }
    list->clearSelection();
    if (target >= 0 && list->item(target)) {
        list->setCurrentRow(target, QItemSelectionModel::NoUpdate);
        list->item(target)->setSelected(true);
    }
    Update(false);
    ConnectSelectionHandler(true);
}

// ---------------------------------------------------------------------------
// Tool tip of a row

QString VexaConfigManager::RowToolTip(const QPoint& viewportPos) const
{
    QListWidgetItem* item = ui->list_SavedCfgs->itemAt(viewportPos);
    if (!item)
        return QStringLiteral("Select one or more configurations...");
    const QString path = PathFromItem(item);
    const QFileInfo file(path);
    if (!file.exists())
        return QStringLiteral("Could not locate file for this configuration.");

    const QString unreadable = item->data(MyItemDelegate::UnreadableRole).toString();
    if (!unreadable.isEmpty())
        return QStringLiteral("This configuration file cannot be read:\n%1\n\nFile: [%2.wfg]")
            .arg(unreadable, item->text());
    QString tip;
    if (!(item->flags() & Qt::ItemIsEnabled))
        tip += QStringLiteral("This configuration file is NOT COMPATIBLE\nwith the current instrument "
                              "configuration.\n\n");
    tip += QStringLiteral("File: [%1.wfg]\n").arg(item->text());
    // A name ending in the date suffix tells its time already.
    if (!item->text().contains(QStringLiteral("M)")))
        tip += QStringLiteral("\nCreated (%1)")
                   .arg(QLocale::c().toString(file.lastModified(), QStringLiteral("MMM dd - h.mmAP")));
    tip += QStringLiteral("\n----------------------");
    QString comment = VexaNetworkConfigHelper::CommentFromFile(path);
    if (comment.isEmpty() || comment.startsWith(QLatin1Char('\n')))
        comment = QStringLiteral("Saved By User\n");
    tip += QLatin1Char('\n') + comment;
    tip += QStringLiteral("----------------------");
    tip += QLatin1Char('\n') + VexaNetworkConfigHelper::DescriptionTextFromFile(path);
    return tip;
}

// ---------------------------------------------------------------------------
// Clicks on the panel

bool VexaConfigManager::HandlePanelPress(QObject* watched)
{
    if (watched == ui->label_MoreOptions && ui->widget_SaveDlg->isHidden()) {
        AdditionalOptionsPanelSetIsVisible(ui->widget_AutoSave->isHidden());
    } else if (watched == ui->label_InstrumentsConfigurationsDialogTextEditTitle) {
        QTextEdit* comments = ui->textEdit_DlgComments;
        QLabel* title = ui->label_InstrumentsConfigurationsDialogTextEditTitle;
        QString text = title->text();
        if (comments->isHidden()) {
            comments->show();
            text.replace(QLatin1Char('+'), QLatin1Char('-'));
        } else {
            comments->hide();
            comments->selectAll();
            text.replace(QLatin1Char('-'), QLatin1Char('+'));
        }
        title->setText(text);
    }
    // Presses on the panel's backgrounds do nothing.
    return true;
}
