// What the user does with the manager: the selection and the buttons, the
// save entry, deleting and renaming files, the context menu, the folder,
// the options and the default configuration; the periodic tick; and the two
// handlers that end a restore.
#include "VexaConfigManager.h"

#include "CorvanePrompt.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaNetworkConfigHelper.h"
#include "ui_VexaConfigManager.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>

#include <memory>

namespace {

// Names of two dynamic properties on the list widget. OnItemActivated writes them before an edit
// and OnCloseEditor reads them, so the pre-edit row and name outlive the change of the item's
// text.
const QString kEditedRow = QStringLiteral("editedConfigRow");
const QString kEditedName = QStringLiteral("editedConfigName");
// Marker that LoadConfigFromItem appends to a row and OnConfigRequestHandled searches for; both
// must use this same text or the row never shows its result.
const QString kLoading = QStringLiteral("loading...");
// Used by the in-place rename. PathFromItem, DeleteConfigs and OnCloseEditor also spell ".wfg"
// inside their path patterns, so a change of extension has to cover those too.
const QString kExt = QStringLiteral(".wfg");

} // namespace

// ---------------------------------------------------------------------------
// Rows

QListWidgetItem* VexaConfigManager::SingleSelectedItem() const
{
    // Null stands for both no selection and several selected rows; callers treat the two alike.
    const QList<QListWidgetItem*> selected = ui->list_SavedCfgs->selectedItems();
    return selected.size() == 1 ? selected.first() : nullptr;
}

// Returns every match rather than the first, so that callers can insist on exactly one row and do
// nothing when a name is missing or ambiguous.
QList<QListWidgetItem*> VexaConfigManager::ItemsNamed(const QString& name, Qt::CaseSensitivity cs) const
{
    QList<QListWidgetItem*> items;
    QListWidget* list = ui->list_SavedCfgs;
    for (int row = 0; row < list->count(); ++row)
        if (list->item(row)->text().compare(name, cs) == 0)
            items << list->item(row);
    return items;
}

QStringList VexaConfigManager::SelectedConfigs() const
{
    QStringList names;
    for (const QListWidgetItem* item : ui->list_SavedCfgs->selectedItems())
        names << item->text();
    return names;
}

QStringList VexaConfigManager::ListedConfigs() const
{
    QStringList names;
    for (int row = 0; row < ui->list_SavedCfgs->count(); ++row)
        names << ui->list_SavedCfgs->item(row)->text();
    return names;
}

QString VexaConfigManager::PathFromItem(QListWidgetItem* item) const
{
    if (!item)
        return QString();
    // The path comes from the row's text as it stands now, so call this before the text is
    // decorated. The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside a
    // folder or file name is left alone.
    return QStringLiteral("%1/%2.wfg").arg(mCurrentDir.absolutePath(), item->text());
}

void VexaConfigManager::OnItemChanged()
{
    // While the save entry is open, picking a row only offers its name for overwriting. The
    // buttons and the list stay as they are.
    if (mSaving) {
        if (QListWidgetItem* item = SingleSelectedItem())
            ui->lineEdit_Name->setText(item->text());
        return;
    }
    // Loading and setting a default both need exactly one row, so an empty or multiple selection
    // disables both buttons.
    const bool one = SingleSelectedItem() != nullptr;
    ui->button_ConfigLoad->setEnabled(one);
    ui->pushButton_DefaultButton->setText(SetDefaultString);
    ui->pushButton_DefaultButton->setEnabled(one);
    Update(false);
}

// ---------------------------------------------------------------------------
// Save entry

void VexaConfigManager::OnSaveCurrentButtonPressed()
{
    // Cleared while mSaving is still false, so a selection change handled by OnItemChanged takes
    // its normal branch and disables the Load and Default buttons.
    ui->list_SavedCfgs->clearSelection();
    mSaving = true;
    AdditionalOptionsPanelSetIsVisible(false);
    ui->widget_CtrlBar->setEnabled(false);
    // One row at a time, because OnItemChanged copies a name into the entry only when a single row
    // is selected.
    ui->list_SavedCfgs->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->widget_SaveDlg->show();
    ui->lineEdit_Name->setFocus(Qt::OtherFocusReason);
    ui->lineEdit_Name->selectAll();
}

void VexaConfigManager::OnAcceptClicked()
{
    const QString name = ui->lineEdit_Name->text();
    const QString comment = ui->textEdit_DlgComments->toPlainText();
    // A refused name leaves the entry open for another try.
    if (!AcceptName(name)) {
        ui->lineEdit_Name->setFocus(Qt::OtherFocusReason);
        ui->lineEdit_Name->selectAll();
        return;
    }
    ui->widget_SaveDlg->hide();
    ui->widget_CtrlBar->setEnabled(true);
    ui->list_SavedCfgs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The name has already passed AcceptName, so false here means there is no cache or processor.
    // Keeping an existing file after the overwrite question returns true and is not reported.
    if (!SaveCurrent(name, comment, false, Corvane::SaveByUser, true))
        ReportNotSaved(name, QStringLiteral("no instrument is connected"));
    // Lowered before a row is selected below; otherwise OnItemChanged would copy the name into the
    // entry instead of updating the buttons.
    mSaving = false;
    Update(false);
    // The save is only a request and the file is written on another thread, so a new name may have
    // no row yet and nothing is selected then. Case is ignored: typing "run1" finds an existing
    // row "Run1".
    const QList<QListWidgetItem*> rows = ItemsNamed(name, Qt::CaseInsensitive);
    if (rows.size() == 1) {
        rows.first()->setSelected(true);
        ui->list_SavedCfgs->scrollToItem(rows.first());
    }
}

void VexaConfigManager::OnCancelClicked()
{
    // Reset before the selection is cleared, so that OnItemChanged does its normal button update
    // again.
    mSaving = false;
    ui->widget_SaveDlg->hide();
    ui->widget_CtrlBar->setEnabled(true);
    ui->list_SavedCfgs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ui->lineEdit_Name->clear();
    ui->list_SavedCfgs->clearSelection();
    Update(false);
}

void VexaConfigManager::OnNameEdited(QString) {}

void VexaConfigManager::AdditionalOptionsPanelSetIsVisible(bool visible)
{
    ui->widget_AutoSave->setVisible(visible);
    // Swaps just the one word and keeps the rest of the label. Asking twice for the same state is
    // harmless, since the word to replace is then absent.
    QString text = ui->label_MoreOptions->text();
    if (visible)
        text.replace(QStringLiteral("more"), QStringLiteral("less"));
    else
        text.replace(QStringLiteral("less"), QStringLiteral("more"));
    ui->label_MoreOptions->setText(text);
}

// ---------------------------------------------------------------------------
// Load and delete

void VexaConfigManager::OnLoadButtonPressed()
{
    if (QListWidgetItem* item = SingleSelectedItem())
        LoadConfigFromItem(item);
}

bool VexaConfigManager::LoadConfigFromItem(QListWidgetItem* item)
{
    if (!item)
        return false;
    // Taken before the text changes: afterwards PathFromItem would build a path ending in
    // "loading....wfg".
    const QString path = PathFromItem(item);
    item->setText(QStringLiteral("%1     %2").arg(item->text(), kLoading));
    item->setForeground(QBrush(QColor(0, 0, 0, 255)));
    // Drawn now, before the comparison and its questions; no other events
    // run here (a refresh would rebuild the list under this row).
    ui->list_SavedCfgs->viewport()->repaint();
    return LoadConfig(path);
}

void VexaConfigManager::OnDeleteButtonPressed()
{
    DeleteConfigs(SelectedConfigs());
}

// Clears the path but leaves mEnableDefaultConfig as it is, so the option stays on without a file
// to restore.
void VexaConfigManager::ForgetDefault()
{
    mDefaultConfigFile.clear();
    SetDefaultPathString();
    ui->pushButton_DefaultButton->setText(SetDefaultString);
    ui->pushButton_DefaultButton->setEnabled(false);
}

// Works through names rather than items. A name given twice counts once, because its file is
// already gone the second time. The return value counts deleted files, not rows.
int VexaConfigManager::DeleteConfigs(QStringList names)
{
    QList<int> rows;
    int deleted = 0;
    for (const QString& name : qAsConst(names)) {
        // Only files of the folder: a name with a path in it is no row's.
        if (!NameProblem(name).isEmpty())
            continue;
        const QString path = QStringLiteral("%1/%2.wfg").arg(mCurrentDir.absolutePath(), name);
        // An exact text comparison works here because OnDefaultButtonClicked stores the path from
        // PathFromItem, which has the same "folder/name.wfg" form.
        if (path == mDefaultConfigFile)
            ForgetDefault();
        if (DeleteConfig(path))
            ++deleted;
        const QList<QListWidgetItem*> items = ItemsNamed(name, Qt::CaseSensitive);
        if (items.size() == 1)
            rows << ui->list_SavedCfgs->row(items.first());
    }
    // The row that follows the deleted block once the block is gone (else
    // the last row left), chosen by name: the deleted rows leave the list
    // only when the watcher has seen their files go.
    QString next;
    if (!rows.isEmpty()) {
        // Sorted so that rows.last() is the lowest deleted row on screen. With rows A, B, C, D,
        // deleting B and C gives rows 1 and 2, and row 3 (D) comes next. Deleting C and D gives 2
        // and 3 with nothing below, so the loop walks up from row 3 and stops at row 1 (B).
        std::sort(rows.begin(), rows.end());
        QListWidget* list = ui->list_SavedCfgs;
        if (rows.last() + 1 < list->count()) {
            next = list->item(rows.last() + 1)->text();
        } else {
            for (int row = list->count() - 1; row >= 0 && next.isNull(); --row)
                if (!rows.contains(row))
                    next = list->item(row)->text();
        }
    }
    Update(false);
    // The lookup follows Update, which may have rebuilt the items. A null next means no row was
    // chosen, for example when all rows were deleted, and the selection is then left alone.
    const QList<QListWidgetItem*> target = ItemsNamed(next, Qt::CaseSensitive);
    if (!next.isNull() && target.size() == 1)
        target.first()->setSelected(true);
    return deleted;
}

bool VexaConfigManager::DeleteConfig(QString path)
{
    if (path == mDefaultConfigFile)
        ForgetDefault();
    // A file that is already gone yields false without a message; the warning box is for a file
    // that exists but cannot be removed.
    if (!QFileInfo::exists(path))
        return false;
    if (!mCurrentDir.remove(path)) {
        QMessageBox box;
        box.setIcon(QMessageBox::Warning);
        box.setText(QStringLiteral("Error deleting configuration [%1]").arg(path));
        box.setStandardButtons(QMessageBox::Ok);
        CorvanePrompt::Current()->Exec(&box);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Rename in place

void VexaConfigManager::OnItemActivated(QListWidgetItem* pItem)
{
    QListWidget* list = ui->list_SavedCfgs;
    // Without an item the list's current one is used; with neither, the earlier record stays
    // untouched.
    QListWidgetItem* item = pItem ? pItem : list->currentItem();
    if (!item)
        return;
    list->setProperty(kEditedRow.toLatin1().constData(), list->row(item));
    list->setProperty(kEditedName.toLatin1().constData(), item->text());
}

void VexaConfigManager::OnEditorOpened(QWidget*, const QModelIndex&)
{
    if (QListWidgetItem* item = SingleSelectedItem())
        OnItemActivated(item);
    // Makes Update refuse to refresh while the name is typed, so the row number recorded just
    // above still points at the edited item when the editor closes.
    mEditing = true;
}

void VexaConfigManager::OnCloseEditor(QWidget*)
{
    // Cleared ahead of the early returns below; otherwise any of them would leave the periodic
    // refresh blocked.
    mEditing = false;
    QListWidget* list = ui->list_SavedCfgs;
    const QVariant recorded = list->property(kEditedName.toLatin1().constData());
    if (!recorded.isValid())
        return;
    const QString oldName = recorded.toString();
    const QString dir = mCurrentDir.absolutePath();
    const QString oldPath = QStringLiteral("%1/%2.wfg").arg(dir, oldName);
    // If the file vanished while its name was being typed, there is nothing to rename.
    if (!QFileInfo::exists(oldPath))
        return;
    bool ok = false;
    const int row = list->property(kEditedRow.toLatin1().constData()).toInt(&ok);
    QListWidgetItem* item = ok ? list->item(row) : nullptr;
    if (!item)
        return;
    // Relies on the item already holding the typed text when the editor closes. The extension is
    // added only if missing: renaming "Foo" to either "Bar" or "Bar.wfg" leads to "Bar.wfg".
    QString newName = item->text();
    if (!newName.endsWith(kExt))
        newName += kExt;
    const QString newPath = QStringLiteral("%1/%2").arg(dir, newName);
    if (newPath == oldPath)
        return;
    // The typed name stays inside the folder and leaves a name before
    // ".wfg"; QFile::rename never replaces an existing file.
    if (!AcceptName(newName.left(newName.size() - kExt.size())) || !QFile::rename(oldPath, newPath))
        item->setText(oldName);
}

int VexaConfigManager::RenameConfigs(QString find, QString replace, bool anywhere)
{
    // An empty text would turn into the pattern "**", which matches every file in the folder.
    if (find.isEmpty())
        return 0;
    // The pattern is compared with the full file name including its extension. So "run1" alone
    // does not match "run1.wfg", while with anywhere set it becomes "*run1*" and does.
    const QString pattern = anywhere ? QStringLiteral("*%1*").arg(find) : find;
    // The list is complete before the first rename, so a file is not visited again under its new
    // name.
    const QFileInfoList files =
        mCurrentDir.entryInfoList({pattern}, QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    int renamed = 0;
    for (const QFileInfo& file : files) {
        // Only the file's own name changes, never the folder it lies in.
        QString name = file.fileName();
        name.replace(find, replace);
        if (name == file.fileName() || !NameProblem(name).isEmpty())
            continue;
        // Fails when the target exists, so if two files map to the same name the first one gets it
        // and the other keeps its own and is not counted.
        if (QFile::rename(file.absoluteFilePath(), file.absoluteDir().filePath(name)))
            ++renamed;
    }
    return renamed;
}

// ---------------------------------------------------------------------------
// Context menu

QMenu* VexaConfigManager::BuildContextMenu()
{
    // The names are copied into each action when the menu is built, so they still tell what was
    // selected then. With nothing selected the menu is empty.
    const QStringList names = SelectedConfigs();
    auto* menu = new QMenu;
    // The entries belong to the menu, which the caller deletes after use.
    auto add = [&](const QString& text) {
        auto* action = new QAction(text, menu);
        action->setEnabled(true);
        action->setData(names);
        menu->addAction(action);
    };
    if (names.size() == 1)
        add(LoadActionName);
    if (!names.isEmpty())
        add(DeleteActionName);
    return menu;
}

void VexaConfigManager::OnCustomContextMenuRequested(QPoint clickPoint)
{
    ShowCustomContextMenu(clickPoint);
}

void VexaConfigManager::ShowCustomContextMenu(QPoint clickPoint)
{
    // The menu and its actions are destroyed when this method returns, so a triggered action must
    // not be kept beyond its handler.
    std::unique_ptr<QMenu> menu(BuildContextMenu());
    connect(menu.get(), &QMenu::triggered, this, &VexaConfigManager::OnCustomContextActionTriggered);
    CorvanePrompt::Current()->Menu(menu.get(), ui->list_SavedCfgs->viewport()->mapToGlobal(clickPoint));
}

void VexaConfigManager::OnCustomContextActionTriggered(QAction* pTriggeredAction)
{
    if (!pTriggeredAction)
        return;
    const QStringList names = pTriggeredAction->data().toStringList();
    if (names.isEmpty())
        return;
    if (pTriggeredAction->text() == DeleteActionName) {
        DeleteConfigs(SelectedConfigs());
        return;
    }
    // The row is looked up again by name instead of through a stored item pointer, because a
    // refresh while the menu is open can replace the items.
    const QList<QListWidgetItem*> rows = names.size() == 1 ? ItemsNamed(names.first(), Qt::CaseSensitive)
                                                           : QList<QListWidgetItem*>();
    if (rows.size() == 1 && pTriggeredAction->text() == LoadActionName)
        LoadConfigFromItem(rows.first());
}

// ---------------------------------------------------------------------------
// Folder, options and the default configuration

void VexaConfigManager::OnBrowseButtonPressed()
{
    // An empty answer, as after a cancelled dialog, keeps the current folder.
    const QString dir = CorvanePrompt::Current()->ExistingDirectory(this, QStringLiteral("Select a directory."),
                                                                    mCurrentDir.absolutePath());
    if (!dir.isEmpty())
        SetCurrentDir(dir);
}

void VexaConfigManager::OnHideIncompatible(bool checked)
{
    mHideIncompatible = checked;
    UpdateConfigList();
}

void VexaConfigManager::OnAutosaveChanged(int state)
{
    // Switching on runs a pass at once instead of waiting for the interval. mLastAutosaveMs is not
    // touched, so the periodic schedule in OnUpdateTimer goes on unchanged.
    mAutosaveEnabled = state == Qt::Checked;
    ui->cmboBx_AutoSaveInterval->setEnabled(mAutosaveEnabled);
    if (mAutosaveEnabled)
        Autosave();
}

void VexaConfigManager::OnAutosaveOnExitSChanged(int)
{
    mAutosaveOnExitEnabled = ui->checkBox_AutoSaveOnExit->isChecked();
}

void VexaConfigManager::OnEnableDefault(int state)
{
    mEnableDefaultConfig = state == Qt::Checked;
}

void VexaConfigManager::OnDefaultButtonClicked()
{
    QListWidgetItem* item = SingleSelectedItem();
    if (!item)
        return;
    mDefaultConfigFile = PathFromItem(item);
    SetDefaultPathString();
    // Set directly because setChecked emits no change when the box is already checked; the flag is
    // then right in either case.
    mEnableDefaultConfig = true;
    ui->checkBox_EnableDefaultLoad->setChecked(true);
    ui->pushButton_DefaultButton->setText(SetDefaultString);
    ui->pushButton_DefaultButton->setEnabled(true);
}

void VexaConfigManager::OnLoadDefaultConfig()
{
    LoadDefaultConfig();
}

void VexaConfigManager::OnUpdateTimer()
{
    Update(false);
    DropAutosaveBackups();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The time moves on only after a pass that returned true, so a failed one is tried again on
    // the next tick rather than a whole interval later. With an interval of 600000 ms, a pass is
    // due from 600001 ms on.
    if (now - mLastAutosaveMs > AutosaveIntervalMsec() && Autosave())
        mLastAutosaveMs = now;
}

// ---------------------------------------------------------------------------
// End of a restore

void VexaConfigManager::OnConfigRequestHandled(bool loadWasSuccessful)
{
    delete mDefaultLoadBox;
    mDefaultLoadBox = nullptr;
    // Kept for OnConfigRequestEnding, which gets no result of its own and decides by this whether
    // the file may be replaced.
    mReplaceLoadOk = loadWasSuccessful;
    emit ConfigLoaded(mConfigHelper ? mConfigHelper->mConfigFile : QString());
    const QString result = loadWasSuccessful ? QStringLiteral("Load [Succeeded]") : QStringLiteral("Load [Failed]");
    QListWidget* list = ui->list_SavedCfgs;
    // Rows are found by the marker, not by a remembered item: "Run1     loading..." becomes "Run1
    // Load [Succeeded]". A restore not started from a row finds no marker and changes nothing.
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (item->text().contains(kLoading))
            item->setText(item->text().replace(kLoading, result));
    }
}

void VexaConfigManager::OnConfigRequestEnding()
{
    UpdateConfigList();
    setEnabled(true);
    // Only a restore that succeeded is written back over its file: after a
    // failed one the instruments hold a mixture that the file must not take.
    if (mReplaceAfterLoad && mReplaceLoadOk)
        RequestSave(mReplacePath, mReplaceComment);
    // Reset whether or not the save went out, so that a later plain restore does not write over
    // its file.
    mReplaceAfterLoad = false;
    // The restore thread still frees its loaders after this signal; the
    // destructor waits for it.
    DiscardConfigHelper();
}
