// The saved-configuration panel of the main program's instruments page: the
// instrument configuration files (".wfg") of one folder, listed with whether
// each fits the connected instruments (fits: normal; fits with front ends of
// the same part numbers but other serials: italics; does not fit: greyed and
// not selectable, or hidden), and the actions on them: save the current
// configuration under a name with a comment, restore one after comparing it
// with the instruments, delete, rename in place, a default configuration
// restored once at start-up, a rolling autosave and the end-of-session save.
//
// The panel never writes a configuration file: a save emits ConfigSaved with
// the full path and the comment, and the host's writer (the core process
// object, on its own thread) builds the file from the cache and replaces the
// file at that path in one step. Names typed by the user are plain file
// names; a name that would leave the folder is refused. No file is deleted
// before its replacement exists: an overwrite lets the writer replace the
// file, the previous autosave stays as an "_OLD" backup until a later tick
// sees the new one, and "Apply and Replace" saves over the restored file
// itself once the restore succeeded.
//
// Threads: everything here runs on the GUI thread. The folder watcher
// (VexaConfigDir, owned, without a parent) checks the folder on its own
// thread and reaches the panel only through its queued ConfigsChanged; a
// restore (VexaNetworkConfigHelper, owned) runs on its own thread and
// reports through its two queued signals. Questions go through the
// process's prompt (CorvanePrompt), so tests answer them from a script.
#pragma once

#include "CorvaneTreeTypes.h"
#include "CorvaneWidget.h"

#include <QDir>
#include <QModelIndex>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>

class MyItemDelegate;
class QAction;
class QDomDocument;
class QListWidgetItem;
class QMenu;
class QMessageBox;
class QWidget;
class Ui_VexaConfigManager;
class VexaConfigDir;
class VexaNetworkConfigHelper;

class VexaConfigManager : public CorvaneWidget
{
    Q_OBJECT
public:
    // Settings keys.
    static const QString Key_HideIncompatible;       // "HideIncompatible"
    static const QString Key_AutoSave;               // "AutosaveEnabled"
    static const QString Key_AutoSaveInt;            // "AutosaveIntervalIdx"
    static const QString Key_AutoSaveOnExit;         // "AutosaveOnExitEnabled"
    static const QString Key_CurrentDir;             // "CurrentDir"
    static const QString Key_EnableDefaultConfig;    // "EnableDefaultConfig"
    static const QString Key_DefaultConfigFile;      // "DefaultConfigFile"
    // Texts of the default button and label, and of the context menu.
    static const QString SetDefaultString;           // "Set Default"
    static const QString ClearDefaultString;         // "Clear Default"
    static const QString DefaultConfigHeaderString;  // "Default Config: "
    static const QString DefaultConfigNotSetString;  // "<not set>"
    static const QString DeleteActionName;           // "Delete"
    static const QString LoadActionName;             // "Load"

    static constexpr int UpdateTimerMsec = 500;
    static constexpr int DefaultConfigTimerMsec = 100;
    // Index of "10 min" among the autosave intervals.
    static constexpr int DefaultAutosaveIntervalIdx = 2;
    static constexpr qint64 MsecPerMinute = 60000;

    // Lists configsDir (made with its parents when missing). Throws
    // CorvaneException for a null cache or a folder that cannot be made;
    // nothing is left running then.
    VexaConfigManager(VexaCache* cache, QString configsDir, QWidget* parent, QMap<QString, QVariant> settings);
    ~VexaConfigManager() override;

    // ---- Parts for the host to style and lay out ----
    QWidget* Contents() const;
    QWidget* TitleBar() const;
    QWidget* DirLabel() const;
    QWidget* CtrlsPanel() const;
    void SetListStyleSheet(QString sheet);
    void SetControlBarStyleSheet(QString sheet);
    void SetAutoSaveStyleSheet(QString sheet);
    void SetSaveDlgStyleSheet(QString sheet);

    // ---- Folder and list ----
    void SetCurrentDir(QString path);
    QString CurrentDir() const { return mCurrentDir.path(); }
    void StartChecker();
    // Stops the folder watcher's thread; the host calls it at shut-down.
    void StopChecker();
    // Refreshes the folder label, the list and the buttons; false, doing
    // nothing, while a rename is typed or a restore runs.
    bool Update(bool force) override;
    using CorvaneWidget::Update;
    void UpdateConfigList();
    void UpdateFormControls();
    void SetDefaultButton(bool enable, bool isDefault);
    void SetDefaultPathString();

    // ---- Settings: exactly the seven keys ----
    QMap<QString, QVariant> Settings() const override;
    void LoadSettings(QMap<QString, QVariant> settings) override;

    // ---- Saving and restoring ----
    // Asks the host to write the current configuration as "<dir>/<name>
    // [date].wfg". False without a cache or a processor, or for a name that
    // is no plain file name; true otherwise, also when the reason's option
    // is off or an existing file is kept (nothing is requested then).
    bool SaveCurrent(QString name, QString comment, bool addDate, Corvane::SaveReason reason, bool askOverwrite);
    // One autosave pass; true when its request went out or nothing was to
    // be done.
    bool Autosave();
    // Compares the file with the instruments, asks where needed and starts
    // restoring it; true when a restore started.
    bool LoadConfig(QString path);
    // The start-up restore of the default configuration; true when it
    // started.
    bool LoadDefaultConfig();

    // ---- User actions ----
    bool eventFilter(QObject* watched, QEvent* event) override;
    void AdditionalOptionsPanelSetIsVisible(bool visible);
    bool LoadConfigFromItem(QListWidgetItem* item);
    // Deletes the files of the names; how many were deleted.
    int DeleteConfigs(QStringList names);
    // Deletes one file by its full path.
    bool DeleteConfig(QString path);
    QStringList SelectedConfigs() const;
    QStringList ListedConfigs() const;
    QString PathFromItem(QListWidgetItem* item) const;
    // The context menu for the selection as it is now, without a parent
    // (the caller deletes it); its entries carry the selected names.
    QMenu* BuildContextMenu();
    // Builds the context menu and runs it at a point of the list's viewport.
    void ShowCustomContextMenu(QPoint clickPoint);
    void ListNavigationKeyPressed(int key, Qt::KeyboardModifiers modifiers);
    // Renames the files of the folder whose names match the text (anywhere
    // when anywhere is set, else the whole name, as a case-insensitive
    // wildcard), replacing the text in the file name; how many were renamed.
    int RenameConfigs(QString find, QString replace, bool anywhere);
    // The current configuration as a new document (the caller deletes it);
    // null while processors are still being discovered.
    QDomDocument* CurrentConfig();

    // Why a typed configuration name is refused; empty for a plain file name
    // (not empty, no path separator, no control character, not "." or "..").
    static QString NameProblem(const QString& name);
    // " (MMM dd - h.mmAP)" of a time: the date suffix of saved file names.
    static QString DateSuffix(const QDateTime& time);

signals:
    // The host writes the current configuration to this full path, with
    // the comment. Receivers taking the path alone connect as well.
    void ConfigSaved(QString filepath, QString comment);
    // A configuration file was restored (also when the restore failed).
    void ConfigLoaded(QString filepath);

public slots:
    void OnValidationErrs(QStringList errs);
    void OnItemChanged();
    void OnEditorOpened(QWidget* pEditor, const QModelIndex& index);
    void OnCloseEditor(QWidget* pWidget);
    void OnItemActivated(QListWidgetItem* pItem);
    void OnSaveCurrentButtonPressed();
    void OnDeleteButtonPressed();
    void OnLoadButtonPressed();
    void OnBrowseButtonPressed();
    void OnHideIncompatible(bool checked);
    void OnAutosaveChanged(int state);
    void OnAutosaveOnExitSChanged(int state);
    void OnAcceptClicked();
    void OnCancelClicked();
    void OnNameEdited(QString text);
    void OnCustomContextMenuRequested(QPoint clickPoint);
    void OnCustomContextActionTriggered(QAction* pTriggeredAction);
    void OnConfigRequestHandled(bool loadWasSuccessful);
    void OnConfigRequestEnding();
    void OnLoadDefaultConfig();
    void OnUpdateTimer();
    void OnEnableDefault(int state);
    void OnDefaultButtonClicked();

protected:
    void SetupUI();
    void Connect();
    void ConnectSelectionHandler(bool connected);
    // Why the save or rename of a typed name is refused, shown to the user;
    // false when it was refused.
    bool AcceptName(const QString& name);
    // Tells the user that the save of name wrote nothing, and why.
    void ReportNotSaved(const QString& name, const QString& why);
    // Emits the save request for a full path.
    void RequestSave(const QString& path, const QString& comment);
    // Deletes the autosave backups once the newest autosave file exists.
    void DropAutosaveBackups();
    // The question boxes of a restore; false when the user declined.
    bool AskToRestore(int code, const QStringList& feDiffs, const QStringList& extraFes, bool* replace);
    // Drops a restore that did not start.
    void DiscardConfigHelper();
    void ForgetDefault();
    // The tool tip of the row at a point of the list's viewport.
    QString RowToolTip(const QPoint& viewportPos) const;
    bool HandleListKey(QKeyEvent* event);
    bool HandlePanelPress(QObject* watched);
    void OpenRenameEditor();
    QListWidgetItem* SingleSelectedItem() const;
    QList<QListWidgetItem*> ItemsNamed(const QString& name, Qt::CaseSensitivity cs) const;
    qint64 AutosaveIntervalMsec() const;

    QDir mRootDir;
    QDir mCurrentDir;
    QString mDefaultConfigFile;
    bool mEnableDefaultConfig = false;
    bool mDefaultConfigDone = false;
    QMessageBox* mDefaultLoadBox = nullptr;
    QTimer mDefaultConfigTimer;
    VexaNetworkConfigHelper* mConfigHelper = nullptr;
    MyItemDelegate* mItemDelegate = nullptr;
    QTimer mUpdateTimer;
    VexaConfigDir* mConfigDir = nullptr;
    bool mHideIncompatible = false;
    bool mAutosaveEnabled = false;
    bool mAutosaveOnExitEnabled = false;
    qint64 mLastAutosaveMs = 0;
    QString mLastAutosaveFile;
    // Full path of the newest autosave file requested, and the backups
    // ("_OLD") waiting for it to exist.
    QString mLastAutosavePath;
    QStringList mAutosaveBackups;
    bool mEditing = false;
    bool mSaving = false;
    bool mReplaceAfterLoad = false;
    QString mReplaceComment;
    // The restored file that "Apply and Replace" saves over, and whether
    // the restore succeeded.
    QString mReplacePath;
    bool mReplaceLoadOk = false;
    Ui_VexaConfigManager* ui = nullptr;
};
