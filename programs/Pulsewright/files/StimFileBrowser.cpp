/*
 * Ties the window's pattern bank and score to one .stm file: it lists files, writes both
 * containers as text and reads them back. The slots change a few members (the folder, the file
 * name, the saved flag, the recent paths) and then call UpdateUI(), which derives the buttons,
 * labels and list from them. The saved flag falls when a container reports a change, and
 * HandleUnsaved() then asks before patterns are dropped. A load goes through StimConfigFile to
 * validate the hardware and apply the step sizes, then reads the patterns into trial containers
 * that are taken over on success.
 */
#include "StimFileBrowser.h"

#include "CorvaneException.h"
#include "CorvanePrompt.h"
#include "StimLoadProgress.h"
#include "StimPatternBank.h"
#include "StimScore.h"
#include "VexaCache.h"
#include "VexaHardwareAddress.h"
#include "VexaLogger.h"
#include "ui_StimFileBrowser.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QSet>
#include <QSignalBlocker>
#include <QTextStream>


// Settings() stores under these keys and LoadSettings() looks them up, so renaming one makes
// settings stored earlier fall back to the defaults.
const QString StimFileBrowser::Key_RecentFiles = QStringLiteral("Key_RecentFilePaths");
const QString StimFileBrowser::Key_ListRecent = QStringLiteral("Key_ShowRecentInFileList");
const QString StimFileBrowser::Key_LastFilePath = QStringLiteral("Key_PathToLastSavedFile");
const QString StimFileBrowser::Key_SaveBank = QStringLiteral("Key_SavePatternBankInfo");
const QString StimFileBrowser::Key_SaveScore = QStringLiteral("Key_SaveScoreInfo");
// The writer takes its section headers from the same constants that StimConfigFile::Split()
// searches for, which keeps both sides in agreement.
const QString StimFileBrowser::Tkn_SchemaVersion = QLatin1String(StimConfigFile::SchemaToken);
const QString StimFileBrowser::Tkn_HwStepInfo = QLatin1String(StimConfigFile::HardwareToken);
const QString StimFileBrowser::Tkn_BankInf = QLatin1String(StimConfigFile::BankToken);
const QString StimFileBrowser::Tkn_ScoreInf = QLatin1String(StimConfigFile::ScoreToken);

namespace {

const QString ConstructorWhere = QStringLiteral(
    "StimFileBrowser::StimFileBrowser(VexaCache *, StimPatternBank *, StimScore *, QWidget *, QMap<QString, "
    "QVariant>)");
const QString SaveFileWhere = QStringLiteral("bool StimFileBrowser::Save(bool, bool, QString)");
const QString SaveWhere = QStringLiteral("bool StimFileBrowser::Save(QString)");
const QString WarnIcon = QStringLiteral(":/corvane_global/gfx-common-prog-warn.png");
const QString ErrorIcon = QStringLiteral(":/corvane_global/gfx-common-prog-error.png");
const QString Extension = QStringLiteral(".stm");
constexpr int PathRole = Qt::UserRole;
// Written into each saved file. A version other than 0 is what makes StimConfigFile::Choose() read
// the exhaust field of the hardware blocks.
constexpr int SchemaVersion = 2;
// What starts every pattern line of the bank and score texts.
const QString PatternLineMark = QStringLiteral("Pattern[");
// Characters decoded between two looks at the load's clock.
constexpr qint64 ReadChunkChars = 64 * 1024;

// The writer's and the save dialog's trace: the checkpoint in upper-case hex.
void Checkpoint(int code, const QString& where)
{
    // For example, 100000 is logged as "Code {186A0}".
    VexaLogger::LogDebug(QStringLiteral("Code {%1}").arg(QString::number(code, 16).toUpper()), where, true);
}

// 6 significant digits, no trailing zeros: 1, 0.5, 1e+09.
QString Number(float value)
{
    return QString::number(double(value), 'g', 6);
}

QString CanonicalDir(const QString& path)
{
    // The form in which folders are compared with mCurDir: links resolved, native separators. It
    // is empty when the folder does not exist.
    return QDir::toNativeSeparators(QFileInfo(path).dir().canonicalPath());
}

QAbstractButton* Ask(QMessageBox& box, const QList<QAbstractButton*>& order)
{
    const int code = CorvanePrompt::Current()->Exec(&box);
    return CorvanePrompt::Chosen(box, code, order);
}

} // namespace

StimFileBrowser::StimFileBrowser(VexaCache* cache, StimPatternBank* bank, StimScore* score, QWidget* parent,
                                 QMap<QString, QVariant> settings)
    : CorvaneControl(cache, parent, settings),
      mPatternBank(bank),
      mScore(score),
      mCurDir(QDir::toNativeSeparators(QDir::homePath())),
      ui(new Ui_StimFileBrowser)
{
    // Both pointers are tested before throwing, so one message names all that is wrong. The
    // members are used without null checks from here on.
    QStringList problems;
    if (!bank)
        problems << QStringLiteral("StimPatternBank * arg was NULL");
    if (!score)
        problems << QStringLiteral("StimScore * arg was NULL");
    if (!problems.isEmpty()) {
        // A destructor does not run for an object whose constructor throws, so the form has to be
        // freed here.
        delete ui;
        ui = nullptr;
        const QString message = QStringLiteral("One or more args was invalid:<br>%1").arg(problems.join("<br>"));
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, message, ConstructorWhere, false);
        throw CorvaneException(message, ConstructorWhere);
    }
    ui->setupUi(this);
    ui->combo_ListMode->setAttribute(Qt::WA_MacShowFocusRect, false);
    ui->listWidget->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The slots are connected first because LoadSettings() ends in UpdateUI(), which may select
    // the first recent file and relies on OnSelectionChngd() to set the buttons for it.
    Connect();
    LoadSettings(settings);
}

StimFileBrowser::~StimFileBrowser()
{
    // Done while the child widgets still exist; the form object goes afterwards.
    DisconnectChildren();
    delete ui;
}

void StimFileBrowser::Connect()
{
    connect(mPatternBank, &StimContainer::Modified, this, &StimFileBrowser::OnDataModified);
    connect(mScore, &StimContainer::Modified, this, &StimFileBrowser::OnDataModified);
    connect(ui->combo_ListMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &StimFileBrowser::ChangeListContent);
    // clicked is emitted for the user's clicks but not for setChecked(), so UpdateUI() can set the
    // boxes without calling these slots again.
    connect(ui->opt_SaveBank, &QCheckBox::clicked, this, &StimFileBrowser::SetBankSaved);
    connect(ui->opt_SaveScore, &QCheckBox::clicked, this, &StimFileBrowser::SetScoreSaved);
    connect(ui->button_New, &QPushButton::clicked, this, &StimFileBrowser::OnNew);
    connect(ui->button_Save, &QPushButton::clicked, this, &StimFileBrowser::OnSave);
    connect(ui->button_SaveAs, &QPushButton::clicked, this, &StimFileBrowser::OnSaveAs);
    connect(ui->listWidget, &QListWidget::itemSelectionChanged, this, &StimFileBrowser::OnSelectionChngd);
    connect(ui->listWidget, &QListWidget::itemDoubleClicked, this, &StimFileBrowser::OnItmDblClickd);
    connect(ui->button_Load, &QPushButton::clicked, this, &StimFileBrowser::OnLoad);
    connect(ui->button_Delete, &QPushButton::clicked, this, &StimFileBrowser::OnDelete);
    connect(ui->button_ClearRecent, &QPushButton::clicked, this, &StimFileBrowser::OnClearRecent);
    connect(ui->button_BrowseDirs, &QPushButton::clicked, this, &StimFileBrowser::OnBrowse);
}

// ---- Settings and state ----

QMap<QString, QVariant> StimFileBrowser::Settings() const
{
    QMap<QString, QVariant> settings;
    settings.insert(Key_RecentFiles, mRecentFiles);
    settings.insert(Key_ListRecent, mListRecent);
    // With no file name this is the canonical path of the folder itself, which LoadSettings()
    // recognises with isDir().
    settings.insert(Key_LastFilePath, CurFilePath());
    settings.insert(Key_SaveBank, mSavePatternBank);
    settings.insert(Key_SaveScore, mSaveScore);
    return settings;
}

void StimFileBrowser::LoadSettings(QMap<QString, QVariant> settings)
{
    mRecentFiles = settings.value(Key_RecentFiles).toStringList();
    mListRecent = settings.value(Key_ListRecent, false).toBool();
    mSavePatternBank = settings.value(Key_SaveBank, true).toBool();
    mSaveScore = settings.value(Key_SaveScore, true).toBool();
    const QFileInfo last(settings.value(Key_LastFilePath, QDir::homePath()).toString());
    // A stored folder is used as it is, a stored file gives its folder: "/data/a.stm" leads to
    // "/data". If the folder is gone the result is empty, and UpdateUI() then lists nothing for
    // it.
    mCurDir = QDir::toNativeSeparators(last.isDir() ? last.canonicalFilePath() : last.dir().canonicalPath());
    // Only the folder is restored. The patterns of the last file are not loaded here, so its name
    // must not be shown as the current one.
    mCurFileName.clear();
    UpdateUI();
}

QString StimFileBrowser::CurFilePath() const
{
    // canonicalFilePath() is empty when the file does not exist. If the current file has been
    // removed from disk, OnSave() therefore passes an empty path and the save dialog opens.
    return QFileInfo(QStringLiteral("%1%2%3").arg(mCurDir, QDir::separator(), mCurFileName)).canonicalFilePath();
}

bool StimFileBrowser::IsLoaded(QString path) const
{
    // Name and folder must both agree, since a file of the same name in another folder is a
    // different one.
    return QFileInfo(path).fileName() == mCurFileName && CanonicalDir(path) == mCurDir;
}

void StimFileBrowser::UpdateUI()
{
    {
        // Without the blocker, setting the index would call ChangeListContent() from inside this
        // method.
        const QSignalBlocker quiet(ui->combo_ListMode);
        ui->combo_ListMode->setCurrentIndex(mListRecent ? 1 : 0);
    }
    ui->opt_SaveBank->setChecked(mSavePatternBank);
    ui->opt_SaveScore->setChecked(mSaveScore);
    ui->label_CurFileName->setText(mCurFileName.isEmpty()
                                       ? QStringLiteral("untitled.stm*")
                                       : QStringLiteral("%1%2").arg(mCurFileName, mSaved ? QString() : "*"));
    ui->label_CurFileName->setToolTip(CurFilePath());

    // Locked with the window's panels (while the player plays), the buttons
    // are disabled themselves too: only then do they look it.
    const bool free = isEnabled();
    const bool anySection = mSavePatternBank || mSaveScore;
    // New and Save As need a named file. An untitled configuration is stored through Save, which
    // asks for the name.
    ui->button_New->setEnabled(free && !mCurFileName.isEmpty());
    ui->button_Save->setEnabled(free && !mSaved && anySection);
    ui->button_SaveAs->setEnabled(free && !mCurFileName.isEmpty() && anySection);

    ui->widget_BrowseDirsBtn->setVisible(!mListRecent);
    ui->widget_DirPath->setVisible(!mListRecent);
    ui->widget_ClearRecentBtn->setVisible(mListRecent);
    ui->button_BrowseDirs->setEnabled(free);
    ui->button_ClearRecent->setEnabled(free && !mRecentFiles.isEmpty());
    ui->label_BrowseDirPath->setText(mCurDir);

    const int selected = ui->listWidget->selectedItems().size();
    ui->button_Load->setEnabled(free && selected == 1);
    ui->button_Delete->setEnabled(free && selected > 0);

    // The paths the list ought to show: the recent files in their own order, or the .stm files of
    // the current folder in the order the directory gives them.
    QStringList wanted;
    if (mListRecent) {
        wanted = mRecentFiles;
    } else if (!mCurDir.isEmpty()) {
        const QDir dir(mCurDir);
        for (const QString& name : dir.entryList({QStringLiteral("*.stm")}, QDir::Files, QDir::NoSort))
            wanted << QStringLiteral("%1%2%3").arg(mCurDir, QDir::separator(), name);
    }
    // Collects what the list shows now. A row whose file is gone sets vanished, which forces a
    // rebuild below.
    QStringList listed;
    bool vanished = false;
    for (int i = 0; i < ui->listWidget->count(); ++i) {
        const QString path = ui->listWidget->item(i)->data(PathRole).toString();
        if (QFileInfo::exists(path))
            listed << path;
        else
            vanished = true;
    }
    // Leaving the list alone keeps the user's selection, because a rebuild clears it. The stamp is
    // needed besides the paths: after a load or save the paths may be the same while the
    // "(loaded)" mark belongs to another row.
    if (mListedFileStamp >= mFileStamp && !vanished && listed == wanted)
        return;

    ui->listWidget->clear();
    for (const QString& path : qAsConst(wanted)) {
        // A recent path whose file is missing gets no row but stays in mRecentFiles.
        if (!QFileInfo::exists(path))
            continue;
        const QString name = QFileInfo(path).fileName();
        const bool loaded = name == mCurFileName && CanonicalDir(path) == mCurDir;
        auto* item = new QListWidgetItem(QStringLiteral("%1%2").arg(name, loaded ? QStringLiteral("  (loaded)") : ""));
        item->setToolTip(path);
        item->setData(PathRole, path);
        ui->listWidget->addItem(item);
    }
    // Selecting the first row runs OnSelectionChngd(), which takes the selection back if that row
    // is the loaded file.
    if (mListRecent)
        ui->listWidget->setCurrentRow(0);
    mListedFileStamp = mFileStamp;
}

void StimFileBrowser::ChangeListContent(int idx)
{
    const bool recent = idx == 1;
    // Index 1 is the recent list, as UpdateUI() sets it. Choosing the mode already shown does
    // nothing.
    if (recent != mListRecent) {
        mListRecent = recent;
        UpdateUI();
    }
}

void StimFileBrowser::SetBankSaved(bool saved)
{
    mSavePatternBank = saved;
    // Brings the box into line when the call comes from code rather than from a click.
    if (ui->opt_SaveBank->isChecked() != saved)
        ui->opt_SaveBank->setChecked(saved);
    UpdateUI();
}

void StimFileBrowser::SetScoreSaved(bool saved)
{
    mSaveScore = saved;
    if (ui->opt_SaveScore->isChecked() != saved)
        ui->opt_SaveScore->setChecked(saved);
    UpdateUI();
}

void StimFileBrowser::OnDataModified()
{
    mSaved = false;
    UpdateUI();
}

bool StimFileBrowser::Update(bool)
{
    // Compares the containers' change counters with those last seen, so a change is noticed even
    // if no Modified signal arrived. A difference clears mSaved, which is why Save() and Load()
    // call this before they set mSaved to true.
    const int bank = int(mPatternBank->ChangeCount());
    const int score = int(mScore->ChangeCount());
    if (bank == mBankChangeCount && score == mScoreChangeCount)
        return true;
    mBankChangeCount = bank;
    mScoreChangeCount = score;
    mSaved = false;
    UpdateUI();
    return true;
}

// ---- New, unsaved changes, close ----

bool StimFileBrowser::HandleUnsaved(QString text)
{
    // True means that the caller may go on. That holds at once when everything is saved or when
    // neither container has counted a change.
    if (mSaved || (mPatternBank->ChangeCount() == 0 && mScore->ChangeCount() == 0))
        return true;
    QApplication::alert(this, 0);
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Stim Config Save"));
    box.setIconPixmap(QPixmap(WarnIcon));
    box.setText(text.isEmpty() ? QStringLiteral("There are unsaved stim settings.") : text);
    QPushButton* discard = box.addButton(QStringLiteral("Discard"), QMessageBox::RejectRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* save = box.addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    QAbstractButton* chosen = Ask(box, {cancel, discard, save});
    // An untitled configuration passes an empty path, so the save dialog opens. If that is
    // cancelled or the write fails, Save() returns false and the caller stops as if Cancel had
    // been chosen.
    if (chosen == save)
        // Only a save that happened lets the caller drop the patterns.
        return Save(mCurFileName.isEmpty() ? QString() : CurFilePath());
    return chosen == discard;
}

bool StimFileBrowser::ReadyForDelete()
{
    return HandleUnsaved(QString());
}

bool StimFileBrowser::New(QString name)
{
    // The name must differ from the current one and must not belong to an existing file. New from
    // the button passes an empty name, so it does nothing while the configuration is already
    // untitled.
    if (name == mCurFileName || QFileInfo::exists(name))
        return false;
    // This question comes up whenever there are channels to lose, saved or not. HandleUnsaved()
    // below follows with its own offer to save if there are unsaved changes.
    if (mPatternBank->ChannelCount() > 0 || mScore->ChannelCount() > 0) {
        QMessageBox box;
        box.setWindowTitle(QStringLiteral("Stim Warning"));
        box.setIconPixmap(QPixmap(WarnIcon));
        box.setText(QStringLiteral("This action will cause you to loose all unsaved.<br>changes to the current "
                                   "patterns and score.<br>Proceed?"));
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Cancel);
        if (CorvanePrompt::Current()->Exec(&box) != QMessageBox::Ok)
            return false;
    }
    if (!HandleUnsaved(QString()))
        return false;
    // The containers are emptied only after both questions have let the call through. Clearing may
    // report changes; mSaved is set to false afterwards in either case, and the raised stamp takes
    // the "(loaded)" mark off the old file's row.
    mLoadingConfig = true;
    mScore->Clear(true);
    mPatternBank->Clear(true);
    mCurFileName = name;
    mSaved = false;
    ++mFileStamp;
    UpdateUI();
    mLoadingConfig = false;
    return true;
}

void StimFileBrowser::OnNew()
{
    New(QString());
}

// ---- Saving ----

bool StimFileBrowser::Save(QString path)
{
    Checkpoint(100000, SaveWhere);
    // An empty path means "ask for one". The dialog's answer gets the extension if it lacks it, so
    // "run" becomes "run.stm"; a cancelled dialog leaves the path empty and ends in the refusal
    // further down.
    if (path.isEmpty()) {
        Checkpoint(110000, SaveWhere);
        path = CorvanePrompt::Current()->SaveFileName(this, QStringLiteral("Save Stim Configuration"), mCurDir,
                                                       QStringLiteral("*.stm"));
        if (!path.isEmpty() && !path.endsWith(Extension)) {
            Checkpoint(111000, SaveWhere);
            path += Extension;
        } else {
            Checkpoint(112000, SaveWhere);
        }
    } else {
        Checkpoint(120000, SaveWhere);
    }
    // Runs after the extension was added, so the test is made on the name that will really be
    // written. Saving over the current file is the ordinary case and is not questioned.
    if (!path.isEmpty() && QFileInfo::exists(path) && path != CurFilePath()) {
        Checkpoint(130000, SaveWhere);
        QMessageBox box;
        box.setWindowTitle(QStringLiteral("Stim Config Save"));
        box.setText(QStringLiteral("A file with that name already exists<br>Overwrite?"));
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Cancel);
        if (CorvanePrompt::Current()->Exec(&box) == QMessageBox::Yes) {
            Checkpoint(132000, SaveWhere);
        } else {
            Checkpoint(131000, SaveWhere);
            // Declining the overwrite is treated like a cancelled dialog: the empty path makes the
            // method return false without writing.
            path.clear();
        }
    } else {
        Checkpoint(140000, SaveWhere);
    }
    if (path.isEmpty()) {
        Checkpoint(160000, SaveWhere);
        return false;
    }
    Checkpoint(150000, SaveWhere);
    return Save(mSavePatternBank, mSaveScore, path);
}

void StimFileBrowser::OnSave()
{
    Save(mCurFileName.isEmpty() ? QString() : CurFilePath());
}

void StimFileBrowser::OnSaveAs()
{
    Save(QString());
}

bool StimFileBrowser::SaveCurrentFile()
{
    // An untitled configuration counts as success here: unlike OnSave(), this method does not open
    // a dialog to find a name.
    if (mCurFileName.isEmpty())
        return true;
    return Save(mSavePatternBank, mSaveScore, CurFilePath());
}

QString StimFileBrowser::StimHwStepInfo() const
{
    QString text;
    // Only stimulating front ends whose serial leads back to an address are written. The serial is
    // resolved again, so the address stored is the one the cache finds for that serial.
    for (quint32 frontEnd : mCache->FrontEnds(0)) {
        if (!mCache->FrontEndHasStim(frontEnd))
            continue;
        const QString identity = mCache->FrontEndAddrToSerial(frontEnd);
        const quint32 address = mCache->FrontEndAddrFromSerial(identity, 0);
        if (address == 0)
            continue;
        // The bank's step: the instrument's where it reports one, else the
        // step the user typed, so that a file keeps it.
        text += QStringLiteral("####\n{%1} {%2} {%3} {%4}\n")
                    .arg(identity, QString::number(address), Number(mPatternBank->StepSize(identity)),
                         Number(mPatternBank->ExhaustResistance(identity)));
    }
    return text;
}

bool StimFileBrowser::Save(bool saveBank, bool saveScore, QString path)
{
    Checkpoint(200000, SaveFileWhere);
    // An empty error list is the condition for going on; what is gathered here is shown in a
    // single box at the end. The return value is `written`, so a refusal and a failed write both
    // give false.
    QStringList errors;
    bool written = false;
    if (!saveBank && !saveScore) {
        Checkpoint(210000, SaveFileWhere);
        errors << QStringLiteral("Nothing is selected to save!");
    } else {
        Checkpoint(220000, SaveFileWhere);
    }
    if (errors.isEmpty()) {
        Checkpoint(230000, SaveFileWhere);
        const QString hardware = StimHwStepInfo();
        Checkpoint(231000, SaveFileWhere);
        QString bank;
        // A selected section without patterns leaves its text empty and is treated as not
        // selected. If both texts stay empty, no file is touched and the user is told that there
        // is nothing to save.
        if (saveBank && mPatternBank->PatternCount() > 0) {
            bank = mPatternBank->ToString();
            Checkpoint(233000, SaveFileWhere);
        } else {
            Checkpoint(234000, SaveFileWhere);
        }
        QString score;
        if (saveScore && mScore->PatternCount() > 0) {
            // The score is written with the bank at hand even when the bank section itself is not
            // being saved.
            score = mScore->ToString(mPatternBank);
            Checkpoint(235000, SaveFileWhere);
        } else {
            Checkpoint(236000, SaveFileWhere);
        }
        if (bank.isEmpty() && score.isEmpty()) {
            Checkpoint(238000, SaveFileWhere);
            errors << QStringLiteral("Nothing to save.");
        } else {
            Checkpoint(237000, SaveFileWhere);
            // Written beside the file and renamed over it on commit, so a
            // failed write leaves the previous file whole.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
                Checkpoint(237200, SaveFileWhere);
                errors << QStringLiteral("Could not open file.");
            } else {
                Checkpoint(237100, SaveFileWhere);
                QTextStream out(&file);
                // Schema and hardware are written in any case; the bank and score follow if they
                // have text. The reader finds sections by their header lines, and the blank lines
                // between them are for legibility.
                out << QStringLiteral("[%1]\n").arg(Tkn_SchemaVersion) << QStringLiteral("%1\n").arg(SchemaVersion);
                out << QStringLiteral("[%1]\n").arg(Tkn_HwStepInfo) << hardware;
                Checkpoint(237110, SaveFileWhere);
                if (!bank.isEmpty()) {
                    out << QStringLiteral("\n\n[%1]\n").arg(Tkn_BankInf) << bank;
                    Checkpoint(237130, SaveFileWhere);
                } else {
                    Checkpoint(237140, SaveFileWhere);
                }
                if (!score.isEmpty()) {
                    if (!bank.isEmpty()) {
                        out << QStringLiteral("\n\n");
                        Checkpoint(237151, SaveFileWhere);
                    } else {
                        Checkpoint(237152, SaveFileWhere);
                    }
                    out << QStringLiteral("[%1]\n").arg(Tkn_ScoreInf) << score;
                    Checkpoint(237150, SaveFileWhere);
                } else {
                    Checkpoint(237160, SaveFileWhere);
                }
                // The stream buffers its output, so its status says nothing about the last part
                // until it has been flushed.
                out.flush();
                // commit() comes last and is reached only if the stream and the file report no
                // error. If it is not reached, QSaveFile discards the temporary file when it goes
                // out of scope, and the target is left as it was.
                written = out.status() == QTextStream::Ok && file.error() == QFileDevice::NoError && file.commit();
                Checkpoint(237170, SaveFileWhere);
                if (!written)
                    errors << QStringLiteral("Could not write file.");
            }
        }
        if (written) {
            // The current file changes only after a successful write; a failed Save As leaves the
            // window on its former file.
            mCurDir = CanonicalDir(path);
            mCurFileName = QFileInfo(path).fileName();
            // A path already in the list keeps its place here, whereas Load() moves it to the
            // front.
            if (!mRecentFiles.contains(path)) {
                mRecentFiles.prepend(path);
                Checkpoint(237180, SaveFileWhere);
            } else {
                Checkpoint(237190, SaveFileWhere);
            }
            // Lets UpdateUI() rebuild the list, so that the "(loaded)" mark moves to the saved
            // file even if no path changed.
            ++mFileStamp;
            mPatternBank->Update();
            mScore->Update();
            // Takes in the present change counts. Done after setting mSaved, it could clear the
            // flag again and show the fresh file as modified.
            Update(false);
            mSaved = true;
            UpdateUI();
        }
    } else {
        Checkpoint(240000, SaveFileWhere);
    }
    if (!errors.isEmpty()) {
        Checkpoint(250000, SaveFileWhere);
        CorvanePrompt::Current()->Message(nullptr, QMessageBox::Warning, QStringLiteral("Stim Save Error"),
                                          QStringLiteral("Error saving file [%1]<br>%2").arg(path, errors.join("<br>")),
                                          QMessageBox::Ok, QMessageBox::Ok);
    } else {
        Checkpoint(260000, SaveFileWhere);
    }
    Checkpoint(270000, SaveFileWhere);
    return written;
}

// ---- Loading ----

StimFileBrowser::ValidationLevel StimFileBrowser::ValidateConfig(QString, QString hardware, QString& conflict,
                                                                  bool* flags)
{
    // The enums of the two sides are cast into each other, so their values must stay in the same
    // order. Of the flags just the first is written, and only when the level is NoMatch.
    return ValidationLevel(StimConfigFile::Validate(*mCache, hardware, conflict, flags));
}

StimFileBrowser::ResolveConflict StimFileBrowser::HandlingConflicts(ValidationLevel level, QString details,
                                                                    bool usable, bool* proceed)
{
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Pulse Wright Warning"));
    box.setIconPixmap(QPixmap(WarnIcon));
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* byFrontEnd = box.addButton(QStringLiteral("Load by front end"), QMessageBox::ActionRole);
    QPushButton* byPosition = box.addButton(QStringLiteral("Load by position"), QMessageBox::ActionRole);
    const QString byFrontEndNote = QStringLiteral(
        "\nClicking 'Load by front end' will load settings and stim patterns saved for connected front ends");
    const QString byPositionNote = QStringLiteral(
        "\nClicking 'Load by position' will load settings and stim patterns for front ends in configuration ports");
    QString text = QStringLiteral("The stimulation configuration file has information that does not match the "
                                  "current harware.\n");
    // Offers only the ways of loading that the level supports: by front end where identities
    // match, by position where another front end sits at a recorded address, both for
    // MatchByEither. With no match at all, Cancel is the one button left enabled.
    if (level == NoMatch || !usable) {
        byFrontEnd->setEnabled(false);
        byPosition->setEnabled(false);
        text += QStringLiteral("\nNo front ends in the current configuration match the .stm file. Please manually "
                               "configure stim settings.");
    } else if (level == MatchByFrontEnd || level == OneFrontEndMoved) {
        byPosition->setEnabled(false);
        text += byFrontEndNote;
    } else if (level == MatchByPosition) {
        byFrontEnd->setEnabled(false);
        text += byPositionNote;
    } else if (level == MatchByEither) {
        text += byFrontEndNote + byPositionNote;
    }
    box.setText(text);
    box.setDetailedText(details);
    QAbstractButton* chosen = Ask(box, {cancel, byFrontEnd, byPosition});
    *proceed = false;
    // The enabled state is checked along with the choice, so an answer that names a disabled
    // button is taken as a cancel. Closing the box ends the same way, with ResolveNone and
    // *proceed false.
    if (chosen == byFrontEnd && byFrontEnd->isEnabled()) {
        *proceed = true;
        return ResolveByFrontEnd;
    }
    if (chosen == byPosition && byPosition->isEnabled()) {
        *proceed = true;
        return ResolveByPosition;
    }
    return ResolveNone;
}

QMap<quint32, quint32> StimFileBrowser::LoadStimConfig(QString schema, QString hardware, ValidationLevel level,
                                                       ResolveConflict resolve, QString&)
{
    // For a partial match without a resolution Choose() gives no targets, so nothing is applied
    // and the returned map is empty. Load() takes an empty map as a sign that no patterns can be
    // placed.
    const StimConfigFile::Targets targets = StimConfigFile::Choose(
        *mCache, schema, hardware, StimConfigFile::Level(level), StimConfigFile::Resolve(resolve));
    // Each step and exhaust value is announced by a signal and then entered in the bank. Load()
    // depends on this having happened before it copies the bank's step sizes.
    StimConfigFile::Apply(
        *mCache, *mPatternBank, targets.frontEnds, [this](float step, quint32 fe) { emit UpdateStimStep(step, fe); },
        [this](float exhaust, quint32 fe) { emit UpdateExhaust(exhaust, fe); });
    return targets.map;
}

bool StimFileBrowser::Load(QString path)
{
    if (path == mCurFileName)
        return false;
    if (!HandleUnsaved(QString()))
        return false;
    // Stays raised until the load has ended. Each return below this point has to lower it again,
    // as the early one for a missing file does.
    mLoadingConfig = true;
    QStringList errors;
    QStringList warnings;
    bool cancelled = false;
    bool replaced = false;
    bool loaded = false;

    const QFileInfo info(path);
    if (!info.exists()) {
        errors << QStringLiteral("File does not exist");
        ShowLoadResult(errors, warnings, false);
        mLoadingConfig = false;
        return false;
    }

    // Every phase of a long load lets the program's events run now and then.
    StimLoadProgress progress(this, info.fileName());
    StimConfigFile::Sections sections;
    QFile file(path);
    // The size is tested first, so a file above the limit is never opened. Both cases give the
    // same message.
    if (info.size() > StimConfigFile::MaxFileBytes || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        errors << QStringLiteral("Could not open file for reading");
    } else {
        QTextStream in(&file);
        QString text;
        // Read in pieces so that the progress can tick between them; one readAll() would hold the
        // program for the whole of a large file.
        while (!in.atEnd()) {
            text += in.read(ReadChunkChars);
            progress.Tick();
        }
        file.close();
        // The callback ticks once a line, because splitting a long text takes time as well.
        sections = StimConfigFile::Split(text, [&progress] { progress.Tick(); });
    }
    // Counts the pattern marks of both sections. The total serves the limit check and then the
    // progress as its expected number of lines. If the file could not be read the sections are
    // empty, the count is 0 and the limits do not object.
    const int lines = int(sections.bank.count(PatternLineMark) + sections.score.count(PatternLineMark));
    QString tooMany = TooManyPatterns(lines);
    if (tooMany.isEmpty())
        tooMany = TooManyOnAChannel(sections.bank, QStringLiteral("pattern bank"));
    if (tooMany.isEmpty())
        tooMany = TooManyOnAChannel(sections.score, QStringLiteral("score"));
    if (!tooMany.isEmpty()) {
        // Refused before anything of it is applied.
        errors << tooMany;
    } else if (errors.isEmpty()) {
        bool flags[2] = {true, true};
        QString conflict;
        const ValidationLevel level = ValidateConfig(sections.schema, sections.hardware, conflict, flags);
        ResolveConflict resolve = ResolveNone;
        bool proceed = true;
        // A full match leaves the conflict text empty, so the user is not asked and Choose() goes
        // by front end. A file without hardware information is not asked about either; it gets no
        // targets and so an empty map.
        if (level != NoHardwareInfo && !conflict.isEmpty()) {
            resolve = HandlingConflicts(level, conflict, flags[0], &proceed);
            cancelled = resolve == ResolveNone;
        }
        if (proceed) {
            QString unused;
            const QMap<quint32, quint32> map =
                LoadStimConfig(sections.schema, sections.hardware, level, resolve, unused);
            if (!sections.bank.isEmpty() && !map.isEmpty()) {
                // Tried on containers of their own first: the window's patterns
                // are replaced only by a file that loads whole, by taking over
                // what the trial read (a second read would give the same).
                QMap<QString, float> steps = mPatternBank->StepSizes();
                StimPatternBank trialBank(mCache, steps);
                StimScore trialScore(mCache, steps);
                progress.Begin(lines);
                trialBank.SetLineReadHook([&progress] { progress.LineRead(); });
                trialScore.SetLineReadHook([&progress] { progress.LineRead(); });
                // The bank is read first because the score is read against it. The score is still
                // read if the bank fails, so the result box can name the errors of both.
                const bool bankOk = trialBank.LoadConfig(sections.bank, map, errors, warnings, nullptr, true);
                const bool scoreOk =
                    sections.score.isEmpty() ||
                    trialScore.LoadConfig(sections.score, map, errors, warnings, &trialBank, true);
                progress.Done();
                if (bankOk && scoreOk) {
                    // The score is emptied before the bank, as in New(), since its patterns are
                    // handles that also appear in the bank.
                    mScore->Clear(true);
                    mPatternBank->Clear(true);
                    const bool bankLoaded = bankOk;
                    const bool scoreLoaded = !sections.score.isEmpty() && scoreOk;
                    mPatternBank->TakeLoaded(trialBank, bankLoaded);
                    mScore->TakeLoaded(trialScore, scoreLoaded);
                    // Has to wait until both containers have been taken over, because it compares
                    // the window's own score with the window's own bank.
                    DropUnbankedScorePatterns(warnings);
                    replaced = true;
                    loaded = (sections.bankSeen && bankLoaded) || (sections.scoreSeen && scoreLoaded);
                    if (errors.isEmpty())
                        emit FileLoaded();
                    const QList<unsigned int> channels = mPatternBank->Channels();
                    // Moves the selection to the first channel that now has patterns, or to 0 when
                    // the bank holds none.
                    emit SelectHardware(quint32(channels.isEmpty() ? 0 : channels.first()), true);
                }
            }
        }
    }

    bool failed = false;
    if (errors.isEmpty() && !cancelled) {
        // trimmed() is needed: Split() adds a blank for each line, so a section of empty lines is
        // not an empty string.
        const bool patternText = !sections.bank.trimmed().isEmpty() || !sections.score.trimmed().isEmpty();
        if (!sections.bankSeen && !sections.scoreSeen) {
            errors << QStringLiteral("The stimulation configuration file does not contain valid information.");
        } else if (replaced || !patternText) {
            mCurDir = CanonicalDir(path);
            mCurFileName = info.fileName();
            ++mFileStamp;
            // Removing before prepending moves a known path to the front without listing it twice.
            mRecentFiles.removeAll(path);
            mRecentFiles.prepend(path);
            // Must come before mSaved is set: the takeover changed the containers' counts, and a
            // later call would find the difference and mark the file as modified.
            Update(false);
            mSaved = true;
        } else {
            // Patterns that could not be placed: the window keeps its own and
            // its current file, so a later Save cannot overwrite this file.
            failed = true;
        }
    }
    UpdateUI();
    // A cancelled load shows no result, since the user has just made that choice. Warnings alone
    // are enough for a box, even when the load went through.
    if (!cancelled && (failed || !errors.isEmpty() || !warnings.isEmpty()))
        ShowLoadResult(errors, warnings, loaded);
    mLoadingConfig = false;
    return errors.isEmpty();
}

void StimFileBrowser::DropUnbankedScorePatterns(QStringList& warnings)
{
    for (unsigned int channel : mScore->Channels()) {
        // A copy of the list, so removing patterns from the score does not shift the index. The
        // number in a warning is the pattern's place before anything was dropped: if the first and
        // third go, they are reported as 1 and 3.
        const QList<StimPattern**> patterns = mScore->Patterns(channel);
        // The bank's handles of the channel, looked up at once rather than
        // searched for each score pattern.
        const QList<StimPattern**> inBank = mPatternBank->Patterns(channel);
        // Patterns are compared by handle, not by content; an equal pattern that is held
        // separately does not count as being in the bank.
        const QSet<StimPattern**> banked(inBank.cbegin(), inBank.cend());
        for (int i = 0; i < patterns.size(); ++i) {
            if (banked.contains(patterns[i]))
                continue;
            warnings << QStringLiteral("Pattern [%1] on chan[%2] of the score is not in the pattern bank and was "
                                       "dropped from the score.")
                            .arg(i + 1)
                            .arg(VexaHardwareAddress::ToString(channel, true));
            mScore->Remove(channel, patterns[i], true);
        }
    }
}

QString StimFileBrowser::TooManyPatterns(int lines) const
{
    int channels = 0;
    for (quint8 proc : mCache->ProcIDs())
        channels += mCache->StimCtlPropGUIDs(proc, 255).size();
    // Multiplied in 64 bits, so a large channel count cannot overflow. Exactly the limit is still
    // accepted: with 2 channels, twice MaxPatternsPerChannel lines pass and one more is refused.
    const qint64 most = qint64(MaxPatternsPerChannel) * channels;
    // Without a stimulation channel nothing of the file can load anyway.
    if (channels == 0 || lines <= most)
        return QString();
    return QStringLiteral("The file holds %1 pattern lines, more than Pulse Wright holds for the connected front "
                          "ends: %2 (%3 for each of their %4 stimulation channels). Nothing was loaded.")
        .arg(lines)
        .arg(most)
        .arg(MaxPatternsPerChannel)
        .arg(channels);
}

QString StimFileBrowser::TooManyOnAChannel(const QString& section, const QString& name)
{
    // Per channel block ("Channel{<number>} ..."), its pattern lines.
    const QString channelMark = QStringLiteral("Channel{");
    QString channel;
    int count = 0;
    const auto tooMany = [&]() {
        return QStringLiteral("The %1 of the file holds %2 pattern lines for channel %3, more than the %4 Pulse Wright "
                              "holds for one stimulation channel. Nothing was loaded.")
            .arg(name)
            .arg(count)
            .arg(channel)
            .arg(MaxPatternsPerChannel);
    };
    // The section's lines are joined: the marks are found in order, each
    // once (a search per line for the next channel would cross the rest of
    // the channel's block for every line). The two marks cannot overlap.
    int nextChannel = section.indexOf(channelMark);
    int nextPattern = section.indexOf(PatternLineMark);
    while (true) {
        // Takes whichever mark comes next. In "Channel{5} Pattern[ Pattern[ Channel{6} Pattern["
        // two pattern marks are counted before the second channel mark is nearer; the count of 2
        // is then checked for channel 5 and starts again at 0.
        if (nextPattern >= 0 && (nextChannel < 0 || nextPattern < nextChannel)) {
            ++count;
            nextPattern = section.indexOf(PatternLineMark, nextPattern + PatternLineMark.size());
            continue;
        }
        // Checked when a block ends, which is at the next channel mark or at the end of the text.
        // The test stands before the return below so that the last block is checked too.
        if (count > MaxPatternsPerChannel)
            return tooMany();
        if (nextChannel < 0)
            return QString();
        const int start = nextChannel + channelMark.size();
        const int end = section.indexOf(QLatin1Char('}'), start);
        // Kept for the message only. A block without a closing brace gets an empty name, and one
        // whose content is not a number is named as written; its patterns are counted just the
        // same.
        channel = section.mid(start, end < 0 ? 0 : end - start);
        bool ok = false;
        const uint address = channel.toUInt(&ok);
        if (ok)
            channel = VexaHardwareAddress::ToString(address, true);
        count = 0;
        nextChannel = section.indexOf(channelMark, start);
    }
}

void StimFileBrowser::ShowLoadResult(const QStringList& errors, const QStringList& warnings, bool loaded)
{
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Stim Config Error"));
    box.setIconPixmap(QPixmap(errors.isEmpty() ? WarnIcon : ErrorIcon));
    // `loaded` chooses the wording: patterns may be in place although there are errors or
    // warnings, and the text must not then say that the load failed.
    box.setText(loaded ? QStringLiteral("The stimulation configuration file was loaded but %1.")
                             .arg(errors.isEmpty() ? QStringLiteral("there are warnings")
                                                   : QStringLiteral("errors occurred"))
                       : QStringLiteral("The stimulation configuration file could not be loaded."));
    // A file that warns of every line would make a box no one reads and
    // that takes long to lay out: its first messages, and how many more.
    const auto shown = [](const QStringList& messages) {
        if (messages.size() <= MessagesShown)
            return messages.join(QLatin1Char('\n'));
        // With 5 messages more than MessagesShown, the first MessagesShown are listed and "... and
        // 5 more." follows. Errors and warnings are cut separately.
        return (messages.mid(0, MessagesShown) << QStringLiteral("... and %1 more.").arg(messages.size() - MessagesShown))
            .join(QLatin1Char('\n'));
    };
    box.setDetailedText(QStringLiteral("%1%2").arg(QStringLiteral("### [ERRORS] ###\n\n%1\n\n").arg(shown(errors)),
                                                   QStringLiteral("### [WARNINGS] ###\n\n%1").arg(shown(warnings))));
    box.setStandardButtons(QMessageBox::Ok);
    CorvanePrompt::Current()->Exec(&box);
}

// ---- The file list ----

void StimFileBrowser::OnBrowse()
{
    const QString dir =
        CorvanePrompt::Current()->ExistingDirectory(this, QStringLiteral("Select A Directory"), mCurDir);
    // A cancelled dialog leaves folder, name and saved state as they were.
    if (dir.isEmpty())
        return;
    // Only another folder leaves the current name pointing elsewhere; the
    // same one again shows its files as they are now.
    if (mCurDir.isEmpty() || QDir(dir).canonicalPath() != QDir(mCurDir).canonicalPath()) {
        mCurDir = dir;
        mSaved = false;
    }
    UpdateUI();
}

void StimFileBrowser::OnClearRecent()
{
    mRecentFiles.clear();
    UpdateUI();
}

void StimFileBrowser::OnSelectionChngd()
{
    const QList<QListWidgetItem*> selected = ui->listWidget->selectedItems();
    int count = selected.size();
    for (QListWidgetItem* item : selected) {
        // The loaded file cannot stay selected, which keeps it from being loaded again or deleted
        // through the list. The blocker stops setSelected() from calling this slot again, so the
        // count is corrected by hand for the buttons below.
        if (IsLoaded(item->data(PathRole).toString())) {
            const QSignalBlocker quiet(ui->listWidget);
            item->setSelected(false);
            --count;
            break;
        }
    }
    ui->button_Load->setEnabled(isEnabled() && count == 1);
    ui->button_Delete->setEnabled(isEnabled() && count != 0);
}

void StimFileBrowser::changeEvent(QEvent* event)
{
    // The base class sees the event first. UpdateUI() then applies the new enabled state to the
    // buttons, as it takes isEnabled() into account for each of them.
    CorvaneControl::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        UpdateUI();
}

void StimFileBrowser::OnItmDblClickd(QListWidgetItem* pItm)
{
    // A double click on the loaded file finds no selection, because OnSelectionChngd() has already
    // removed it. With several rows selected the click is ignored, as it would not be clear which
    // file is meant.
    const QList<QListWidgetItem*> selected = ui->listWidget->selectedItems();
    if (selected.size() != 1 || selected.first() != pItm)
        return;
    const QString path = pItm->data(PathRole).toString();
    if (!IsLoaded(path))
        Load(path);
}

void StimFileBrowser::OnLoad()
{
    const QList<QListWidgetItem*> selected = ui->listWidget->selectedItems();
    // Asked again although the button is meant for a single selection, because first() needs an
    // entry.
    if (selected.size() != 1)
        return;
    const QString path = selected.first()->data(PathRole).toString();
    // The file may have been removed since the list was built.
    if (QFileInfo(path).isFile())
        Load(path);
}

void StimFileBrowser::OnDelete()
{
    QStringList messages;
    // One failure does not stop the rest: each selected file is tried, and the messages are shown
    // together afterwards.
    for (QListWidgetItem* item : ui->listWidget->selectedItems()) {
        const QString path = item->data(PathRole).toString();
        const QFileInfo info(path);
        if (!info.exists())
            messages << QStringLiteral("File [%1]does not exist").arg(path);
        else if (!QDir(info.dir().canonicalPath()).remove(info.fileName()))
            messages << QStringLiteral("Could not remove file [%1]").arg(path);
    }
    if (!messages.isEmpty())
        CorvanePrompt::Current()->Message(nullptr, QMessageBox::Warning, QStringLiteral("Stim Load Error"),
                                          messages.join(QStringLiteral("<br>")), QMessageBox::Ok, QMessageBox::Ok);
    // Run whether or not anything failed; it finds the rows whose files are gone and rebuilds the
    // list without them.
    UpdateUI();
}
