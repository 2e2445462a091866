// The manager's construction and destruction, the folder and its list, the
// enabled state of the buttons, the default-configuration label and the
// settings.
#include "VexaConfigManager.h"

#include "CorvaneContentsMinimum.h"

#include "CorvaneException.h"
#include "MyItemDelegate.h"
#include "VexaCache.h"
#include "VexaConfigDir.h"
#include "VexaLogger.h"
#include "VexaNetworkConfigHelper.h"
#include "ui_VexaConfigManager.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>

#include <algorithm>

// These keys name the entries that Settings() writes and LoadSettings() reads. If one is changed,
// values stored under the old key are no longer found and the default takes their place.
const QString VexaConfigManager::Key_HideIncompatible = QStringLiteral("HideIncompatible");
const QString VexaConfigManager::Key_AutoSave = QStringLiteral("AutosaveEnabled");
const QString VexaConfigManager::Key_AutoSaveInt = QStringLiteral("AutosaveIntervalIdx");
const QString VexaConfigManager::Key_AutoSaveOnExit = QStringLiteral("AutosaveOnExitEnabled");
const QString VexaConfigManager::Key_CurrentDir = QStringLiteral("CurrentDir");
const QString VexaConfigManager::Key_EnableDefaultConfig = QStringLiteral("EnableDefaultConfig");
const QString VexaConfigManager::Key_DefaultConfigFile = QStringLiteral("DefaultConfigFile");
const QString VexaConfigManager::SetDefaultString = QStringLiteral("Set Default");
const QString VexaConfigManager::ClearDefaultString = QStringLiteral("Clear Default");
const QString VexaConfigManager::DefaultConfigHeaderString = QStringLiteral("Default Config: ");
const QString VexaConfigManager::DefaultConfigNotSetString = QStringLiteral("<not set>");
const QString VexaConfigManager::DeleteActionName = QStringLiteral("Delete");
const QString VexaConfigManager::LoadActionName = QStringLiteral("Load");

namespace {

const QString kCtorWhere =
    QStringLiteral("VexaConfigManager::VexaConfigManager(VexaCache *, QString, QWidget *, QMap<QString, QVariant>)");

} // namespace

VexaConfigManager::VexaConfigManager(VexaCache* cache, QString configsDir, QWidget* parent,
                                     QMap<QString, QVariant> settings)
    : CorvaneWidget(cache, parent, settings), mRootDir(configsDir), mCurrentDir(configsDir)
{
    // The delegate and the watcher come before SetupUI and Connect, which hand the delegate to the
    // list and connect to the signals of both.
    mItemDelegate = new MyItemDelegate(this);
    mConfigDir = new VexaConfigDir(cache, nullptr, settings);
    ui = new Ui_VexaConfigManager;

    QStringList errors;
    // mkpath creates missing parent folders as well, and exists() is asked first so that a folder
    // already there is accepted. arg() fills the lowest-numbered place, so the lone %2 takes the
    // path.
    if (!mRootDir.exists() && !mRootDir.mkpath(mRootDir.absolutePath()))
        errors << QStringLiteral("Cannot create configs directory [%2].").arg(mRootDir.absolutePath());
    if (!errors.isEmpty()) {
        VexaCache::RLog(VexaLogger::LOG_ERROR, errors.join(QLatin1Char('\n')), kCtorWhere);
        // No destructor runs for a constructor that throws: the watcher's
        // thread must not outlive the attempt.
        delete mConfigDir;
        mConfigDir = nullptr;
        // The delegate needs no delete here: it is a child of this object, and the base class,
        // already constructed, deletes its children when the exception leaves the constructor.
        delete ui;
        ui = nullptr;
        throw CorvaneException(errors.join(QStringLiteral("<br>")), kCtorWhere);
    }
    // canonicalPath is empty for a folder that does not exist, so it can be asked only now that
    // the folder is known to be there.
    mConfigDir->SetDirPath(mRootDir.canonicalPath());

    // The order matters: Connect needs the form's widgets, and Update fills the list, from which
    // the first row is then selected with the selection handler already connected.
    SetupUI();
    Connect();
    Update(false);
    ui->pushButton_DefaultButton->setText(SetDefaultString);
    if (ui->list_SavedCfgs->count() > 0)
        ui->list_SavedCfgs->item(0)->setSelected(true);
    ui->list_SavedCfgs->setContextMenuPolicy(Qt::CustomContextMenu);

    connect(&mUpdateTimer, &QTimer::timeout, this, &VexaConfigManager::OnUpdateTimer);
    // The timers fire from the event loop, so neither handler can run before the constructor has
    // returned.
    mUpdateTimer.start(UpdateTimerMsec);
    connect(&mDefaultConfigTimer, &QTimer::timeout, this, &VexaConfigManager::OnLoadDefaultConfig);
    mDefaultConfigTimer.start(DefaultConfigTimerMsec);
}

VexaConfigManager::~VexaConfigManager()
{
    DisconnectChildren();
    mUpdateTimer.stop();
    mDefaultConfigTimer.stop();
    // Deleted here rather than later: the watcher lives on its own thread,
    // and its destructor stops that thread from the owner's.
    delete mConfigDir;
    mConfigDir = nullptr;
    // This frees the struct of pointers, not the widgets, which are children of this object and go
    // with QWidget's destructor. Nothing after this line may reach a widget through ui.
    delete ui;
    ui = nullptr;
    // A restore under way is stopped and its thread waited for.
    delete mConfigHelper;
    mConfigHelper = nullptr;
    delete mDefaultLoadBox;
    mDefaultLoadBox = nullptr;
    // Deleting a child takes it off its parent's list, so Qt does not delete it a second time.
    delete mItemDelegate;
    mItemDelegate = nullptr;
}

void VexaConfigManager::SetupUI()
{
    ui->setupUi(this);
    // The casts give the list one element type, which the range-for needs, as the form's widgets
    // are of several classes.
    for (QObject* o : {static_cast<QObject*>(ui->label_MoreOptions), static_cast<QObject*>(ui->widget_CtrlBar),
                       static_cast<QObject*>(ui->widget_AutoSave), static_cast<QObject*>(ui->widget_Contents),
                       static_cast<QObject*>(ui->list_SavedCfgs),
                       static_cast<QObject*>(ui->label_InstrumentsConfigurationsDialogTextEditTitle)})
        o->installEventFilter(this);
    // Tool-tip events of the rows reach the list's viewport, not the list.
    ui->list_SavedCfgs->viewport()->installEventFilter(this);
    ui->widget_SaveDlg->hide();
    ui->textEdit_DlgComments->hide();
    // The view does not take ownership of a delegate, which is why the destructor can delete it
    // itself.
    ui->list_SavedCfgs->setItemDelegate(mItemDelegate);
    // These triggers open an editor just on rows flagged editable, and UpdateConfigList gives that
    // flag to compatible configurations alone. A double click or a key press on another row starts
    // no rename.
    ui->list_SavedCfgs->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                        QAbstractItemView::AnyKeyPressed);
    ui->list_SavedCfgs->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Elsewhere the focus frame is the style's outline.
    ui->list_SavedCfgs->setStyleSheet(ui->list_SavedCfgs->styleSheet() +
                                      QStringLiteral("\nQListWidget { outline: 0; }"));
    ui->label_MoreOptions->setText(QStringLiteral("less"));
    // The form's minimum of 100 must not squeeze the options' rows when the
    // window runs short of height.
    for (QWidget* w : {ui->widget_CfgList, ui->widget_Contents})
        CorvaneContentsMinimum::Keep(w, w->minimumHeight());
}

// Meant to run once, as the constructor does: apart from the selection handler, these connections
// are not unique, and a second call would make each slot run twice per signal.
void VexaConfigManager::Connect()
{
    QListWidget* list = ui->list_SavedCfgs;
    ConnectSelectionHandler(true);
    connect(list, &QListWidget::itemActivated, this, &VexaConfigManager::OnItemActivated);
    // The end and the start of a rename; Update leaves the list alone while mEditing is set.
    connect(mItemDelegate, &QAbstractItemDelegate::closeEditor, this, &VexaConfigManager::OnCloseEditor);
    connect(mItemDelegate, &MyItemDelegate::EditorOpened, this, &VexaConfigManager::OnEditorOpened);
    // clicked is not emitted by setChecked, so LoadSettings can set this box without running the
    // handler. The other check boxes use stateChanged, which also fires when code changes the
    // state.
    connect(ui->checkBox_HideIncompatible, &QCheckBox::clicked, this, &VexaConfigManager::OnHideIncompatible);
    connect(ui->button_ConfigSaveCurrent, &QPushButton::clicked, this, &VexaConfigManager::OnSaveCurrentButtonPressed);
    connect(ui->button_ConfigDelete, &QPushButton::clicked, this, &VexaConfigManager::OnDeleteButtonPressed);
    connect(ui->button_ConfigLoad, &QPushButton::clicked, this, &VexaConfigManager::OnLoadButtonPressed);
    connect(ui->button_ConfigBrowse, &QPushButton::clicked, this, &VexaConfigManager::OnBrowseButtonPressed);
    connect(ui->checkBox_AutoSave, &QCheckBox::stateChanged, this, &VexaConfigManager::OnAutosaveChanged);
    connect(ui->checkBox_AutoSaveOnExit, &QCheckBox::stateChanged, this,
            &VexaConfigManager::OnAutosaveOnExitSChanged);
    connect(ui->pushButton_Accept, &QPushButton::clicked, this, &VexaConfigManager::OnAcceptClicked);
    connect(ui->pushButton_Cancel, &QPushButton::clicked, this, &VexaConfigManager::OnCancelClicked);
    connect(ui->lineEdit_Name, &QLineEdit::textEdited, this, &VexaConfigManager::OnNameEdited);
    connect(ui->lineEdit_Name, &QLineEdit::returnPressed, this, &VexaConfigManager::OnAcceptClicked);
    connect(list, &QWidget::customContextMenuRequested, this, &VexaConfigManager::OnCustomContextMenuRequested);
    // Emitted on the watcher's thread: queued.
    connect(mConfigDir, &VexaConfigDir::ConfigsChanged, this, qOverload<>(&CorvaneWidget::Update));
    connect(mConfigDir, &VexaConfigDir::ValidationErrs, this, &VexaConfigManager::OnValidationErrs);
    connect(ui->checkBox_EnableDefaultLoad, &QCheckBox::stateChanged, this, &VexaConfigManager::OnEnableDefault);
    connect(ui->pushButton_DefaultButton, &QPushButton::clicked, this, &VexaConfigManager::OnDefaultButtonClicked);
}

// Cuts and restores this one link, so UpdateConfigList can rebuild the rows without OnItemChanged
// running on a half-filled list. UniqueConnection keeps repeated calls with true from stacking up.
void VexaConfigManager::ConnectSelectionHandler(bool connected)
{
    if (connected)
        connect(ui->list_SavedCfgs, &QListWidget::itemSelectionChanged, this, &VexaConfigManager::OnItemChanged,
                Qt::UniqueConnection);
    else
        disconnect(ui->list_SavedCfgs, &QListWidget::itemSelectionChanged, this, &VexaConfigManager::OnItemChanged);
}

// ---------------------------------------------------------------------------
// Parts for the host

QWidget* VexaConfigManager::Contents() const
{
    return ui->widget_Contents;
}

QWidget* VexaConfigManager::TitleBar() const
{
    return ui->widget_TitleBar;
}

QWidget* VexaConfigManager::DirLabel() const
{
    return ui->label_DirLbl;
}

QWidget* VexaConfigManager::CtrlsPanel() const
{
    return ui->widget_Ctrls;
}

// Replaces the container's whole sheet, as do the three setters below, whereas SetupUI appends its
// outline rule to the list's own sheet.
void VexaConfigManager::SetListStyleSheet(QString sheet)
{
    ui->widget_CfgList->setStyleSheet(sheet);
}

void VexaConfigManager::SetControlBarStyleSheet(QString sheet)
{
    ui->widget_CtrlBar->setStyleSheet(sheet);
}

void VexaConfigManager::SetAutoSaveStyleSheet(QString sheet)
{
    ui->widget_AutoSave->setStyleSheet(sheet);
}

void VexaConfigManager::SetSaveDlgStyleSheet(QString sheet)
{
    ui->widget_SaveDlg->setStyleSheet(sheet);
}

// ---------------------------------------------------------------------------
// Folder and list

void VexaConfigManager::SetCurrentDir(QString path)
{
    // The watcher reads every file anew when told a folder, even the one it
    // watches already (always mCurrentDir): validating a large file takes
    // a while.
    const QString watched = mCurrentDir.canonicalPath();
    // canonicalPath is empty for a missing folder, so without the first test two different missing
    // folders would count as the same and the watcher would not be told of the new one. The old
    // path is read before setPath overwrites it.
    const bool same = !watched.isEmpty() && QDir(path).canonicalPath() == watched;
    // Set even when the folder is the same, since the new path may spell it differently, for
    // example through a link. The label and Settings() use this spelling.
    mCurrentDir.setPath(path);
    if (!same)
        mConfigDir->SetDirPath(mCurrentDir.path());
    Update(false);
}

void VexaConfigManager::StartChecker()
{
    if (mConfigDir)
        mConfigDir->Start();
}

void VexaConfigManager::StopChecker()
{
    if (mConfigDir)
        mConfigDir->Stop();
}

bool VexaConfigManager::Update(bool)
{
    // Rebuilding the list would destroy the row being edited, so nothing is refreshed during a
    // rename or while mConfigHelper runs. False tells the caller so; a later call catches up. The
    // bool argument has no effect.
    if (mEditing || (mConfigHelper && mConfigHelper->isRunning()))
        return false;
    const QString path = QDir::toNativeSeparators(mCurrentDir.absolutePath());
    QLabel* label = ui->label_CurDir;
    // Shortened to the label's width at this moment, so a resize shows only after the next Update;
    // the tool tip has the full path.
    label->setText(QFontMetrics(label->font()).elidedText(path, Qt::ElideMiddle, label->width()));
    label->setToolTip(QStringLiteral("Current Directory: %1").arg(path));
    // The list comes first, because UpdateFormControls counts the selected rows, which a rebuild
    // may change.
    UpdateConfigList();
    UpdateFormControls();
    return true;
}

// Compares the rows with what the watcher reports and rebuilds them only on a difference. With
// a.wfg and b.wfg valid, just a.wfg compatible and c.wfg unreadable, the rows are a, b and c: a
// can be selected and renamed, b is disabled, c can be selected and carries its reason. With the
// incompatible hidden, a alone remains.
void VexaConfigManager::UpdateConfigList()
{
    const QStringList valid = mConfigDir->ValidConfigs();
    const QStringList compatible = mConfigDir->CompatibleConfigs();
    const QStringList knumCompatible = mConfigDir->KnumCompatibleConfigs();
    // A file that cannot be read is listed with its reason, not left out
    // without a word; hidden with the incompatible ones.
    const QMap<QString, QString> unreadable =
        mHideIncompatible ? QMap<QString, QString>() : mConfigDir->UnreadableConfigs();
    QStringList shown = mHideIncompatible ? compatible : valid;
    if (!unreadable.isEmpty()) {
        shown += unreadable.keys();
        // The watcher's order: by character codes.
        std::sort(shown.begin(), shown.end());
    }
    const QString ext = QStringLiteral(".wfg");
    // Takes its argument by value because remove() changes the string in place. Rows show "rig"
    // for "rig.wfg", and the rebuild below puts the extension back to look the file up.
    auto nameOf = [&ext](QString file) { return file.remove(ext); };

    QListWidget* list = ui->list_SavedCfgs;
    // A different count settles the matter at once, and the loop then does not run, so item(row)
    // is asked only for rows that exist.
    bool rebuild = list->count() != shown.size();
    // A file can change its comparison without changing its name (an
    // instrument reconnected, the file rewritten): its row's state counts.
    for (int row = 0; !rebuild && row < shown.size(); ++row) {
        const QListWidgetItem* item = list->item(row);
        const QString& file = shown.at(row);
        const bool isCompatible = compatible.contains(file);
        const QString reason = unreadable.value(file);
        // These tests mirror the flags, font and data set in the rebuild below. A change to one
        // side needs the same change to the other, or the list is rebuilt on each call or keeps
        // stale rows.
        rebuild = item->text() != nameOf(file) ||
                  bool(item->flags() & Qt::ItemIsSelectable) != (isCompatible || !reason.isEmpty()) ||
                  item->font().italic() != (isCompatible && knumCompatible.contains(file)) ||
                  item->data(MyItemDelegate::UnreadableRole).toString() != reason;
    }
    // An unchanged list is left alone, which keeps its current row, selection and scroll position.
    if (!rebuild)
        return;

    ConnectSelectionHandler(false);
    // The selection is remembered by name, since clear() deletes the items and row numbers may
    // shift when files come or go.
    QStringList selected;
    for (const QListWidgetItem* item : list->selectedItems())
        selected << item->text();
    list->clear();
    // Qt's own dynamic properties (style sheet bookkeeping) stay.
    for (const QByteArray& name : list->dynamicPropertyNames())
        if (!name.startsWith("_q_"))
            list->setProperty(name.constData(), QVariant());
    for (const QString& file : shown) {
        auto* item = new QListWidgetItem(nameOf(file), list);
        if (selected.contains(item->text()))
            item->setSelected(true);
    }
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        const QString file = item->text() + ext;
        QFont font = item->font();
        Qt::ItemFlags flags = item->flags();
        const QString reason = unreadable.value(file);
        if (compatible.contains(file)) {
            // List items are not editable by default, so in-place renaming has to be allowed row
            // by row.
            flags |= Qt::ItemIsEditable;
            if (knumCompatible.contains(file))
                font.setItalic(true);
        } else if (!reason.isEmpty()) {
            // Chosen to be deleted, or loaded to hear why it cannot be;
            // never renamed in place.
            flags &= ~Qt::ItemIsEditable;
            item->setData(MyItemDelegate::UnreadableRole, reason);
        } else {
            // A valid but incompatible file stays visible, yet can be neither selected, renamed
            // nor loaded from the list.
            flags = Qt::NoItemFlags;
        }
        item->setFlags(flags);
        item->setFont(font);
    }
    ConnectSelectionHandler(true);
}

void VexaConfigManager::UpdateFormControls()
{
    // Counted afresh, as the selection handler is off during a rebuild and does not report a
    // selection lost there. Delete accepts several rows, Load exactly one, and a save under way
    // turns off both.
    const int selected = ui->list_SavedCfgs->selectedItems().size();
    ui->button_ConfigSaveCurrent->setEnabled(!mSaving);
    ui->button_ConfigDelete->setEnabled(selected > 0 && !mSaving);
    // Only the selection handler enables Load; here it can only go off.
    const bool load = ui->button_ConfigLoad->isEnabled() && selected == 1 && !mSaving;
    ui->button_ConfigLoad->setEnabled(load);
    // Each refresh puts the text back to "Set Default"; SetDefaultButton is what changes it to
    // "Clear Default".
    ui->pushButton_DefaultButton->setText(SetDefaultString);
    ui->pushButton_DefaultButton->setEnabled(load);
    ui->button_ConfigBrowse->setEnabled(true);
    ui->checkBox_AutoSaveOnExit->setEnabled(true);
}

void VexaConfigManager::SetDefaultButton(bool enable, bool isDefault)
{
    ui->pushButton_DefaultButton->setText(isDefault ? ClearDefaultString : SetDefaultString);
    ui->pushButton_DefaultButton->setEnabled(enable);
}

void VexaConfigManager::SetDefaultPathString()
{
    // A default whose file has gone is forgotten, not just shown as unset, so Settings() then
    // stores an empty path. The check box is cleared as well as disabled, since a disabled box
    // would otherwise keep its tick.
    if (!QFileInfo(mDefaultConfigFile).isFile())
        mDefaultConfigFile.clear();
    if (mDefaultConfigFile.isEmpty()) {
        ui->label_DefaultPath->setText(DefaultConfigHeaderString + DefaultConfigNotSetString);
        ui->checkBox_EnableDefaultLoad->setEnabled(false);
        ui->checkBox_EnableDefaultLoad->setChecked(false);
    } else {
        ui->label_DefaultPath->setText(DefaultConfigHeaderString + mDefaultConfigFile);
        ui->checkBox_EnableDefaultLoad->setEnabled(true);
    }
}

void VexaConfigManager::OnValidationErrs(QStringList)
{
    // The list shows each unreadable file with its reason (UpdateConfigList).
}

// ---------------------------------------------------------------------------
// Settings

QMap<QString, QVariant> VexaConfigManager::Settings() const
{
    QMap<QString, QVariant> map;
    map.insert(Key_HideIncompatible, mHideIncompatible);
    map.insert(Key_AutoSave, mAutosaveEnabled);
    // The interval has no member of its own: the combo box holds the value, and LoadSettings puts
    // it back there.
    map.insert(Key_AutoSaveInt, ui->cmboBx_AutoSaveInterval->currentIndex());
    map.insert(Key_AutoSaveOnExit, mAutosaveOnExitEnabled);
    map.insert(Key_CurrentDir, mCurrentDir.path());
    map.insert(Key_EnableDefaultConfig, mEnableDefaultConfig);
    map.insert(Key_DefaultConfigFile, mDefaultConfigFile);
    return map;
}

void VexaConfigManager::LoadSettings(QMap<QString, QVariant> settings)
{
    // Set before SetCurrentDir below, whose Update builds the list by this flag.
    mHideIncompatible = settings.value(Key_HideIncompatible, false).toBool();
    ui->checkBox_HideIncompatible->setChecked(mHideIncompatible);

    // The member is set before its check box, because setChecked runs the stateChanged handler at
    // once when the state changes. The same order is kept for the other two boxes wired that way.
    mAutosaveEnabled = settings.value(Key_AutoSave, false).toBool();
    ui->checkBox_AutoSave->setChecked(mAutosaveEnabled);

    bool isNumber = false;
    // A missing key gives the default without a warning. Stored text such as "abc" fails the
    // conversion, and with four choices 0 to 3 pass while 4 is replaced by the default.
    int interval = settings.value(Key_AutoSaveInt, DefaultAutosaveIntervalIdx).toInt(&isNumber);
    if (!isNumber || interval < 0 || interval >= ui->cmboBx_AutoSaveInterval->count()) {
        // A stored index that names no interval would leave none chosen.
        VexaCache::RLog(VexaLogger::LOG_WARNING,
                        QStringLiteral("Autosave interval [%1] is not one of the choices: using the default")
                            .arg(settings.value(Key_AutoSaveInt).toString()),
                        QStringLiteral("void VexaConfigManager::LoadSettings(QMap<QString, QVariant>)"));
        interval = DefaultAutosaveIntervalIdx;
    }
    ui->cmboBx_AutoSaveInterval->setCurrentIndex(interval);

    mAutosaveOnExitEnabled = settings.value(Key_AutoSaveOnExit, false).toBool();
    ui->checkBox_AutoSaveOnExit->setChecked(mAutosaveOnExitEnabled);

    // Without a folder of its own the list is the one it was made over
    // (the main program's ~/Corvane/instrumentConfigs), not the home folder.
    SetCurrentDir(settings.value(Key_CurrentDir, mRootDir.absolutePath()).toString());

    mEnableDefaultConfig = settings.value(Key_EnableDefaultConfig, false).toBool();
    ui->checkBox_EnableDefaultLoad->setChecked(mEnableDefaultConfig);

    mDefaultConfigFile = settings.value(Key_DefaultConfigFile, QString()).toString();
    // Comes after the box is set from the stored flag, so that a default file that no longer
    // exists unticks it again.
    SetDefaultPathString();
}
