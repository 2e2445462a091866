// Saving the current configuration, the rolling autosave, restoring a saved
// configuration after comparing it with the instruments, and the start-up
// restore of the default configuration.
#include "VexaConfigManager.h"

#include "CorvaneException.h"
#include "CorvanePrompt.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaNetworkConfigHelper.h"
#include "ui_VexaConfigManager.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace {

// The pictures are resource paths and not loaded pixmaps, so these constants can be built before
// the application object exists. Prepare() makes the QPixmap when a box is drawn.
const QString kWarnPicture = QStringLiteral(":/corvane_global/gfx-common-prog-warn.png");
const QString kErrorPicture = QStringLiteral(":/corvane_global/gfx-common-prog-error.png");
const QString kInfoPicture = QStringLiteral(":/corvane_global/gfx-common-prog-info.png");
const QString kAutosaveComment = QStringLiteral("Autosaved by Corvane.");
// Goes behind the extension: "Autosaved (Mar 05 - 2.07PM).wfg" becomes "Autosaved (Mar 05 -
// 2.07PM).wfg_OLD", so a backup no longer ends in ".wfg".
const QString kBackupSuffix = QStringLiteral("_OLD");

// A message box without a parent window, with one of the suite's pictures.
void Prepare(QMessageBox& box, const QString& picture, const QString& text)
{
    box.setIconPixmap(QPixmap(picture));
    box.setText(text);
}

// A restore that could not start: the file and the cause, told.
void ReportLoadFailure(const QString& path, const QString& cause)
{
    QMessageBox box;
    // The <br> tags make the box read its text as HTML, hence the escaping: a "<" in a path or
    // cause would otherwise be taken for markup. The two-argument arg() fills both places in one
    // pass, so a "%2" inside the path is not replaced by the cause.
    Prepare(box, kErrorPicture,
            QStringLiteral("ERROR: Could not load configuration.<br>File: [%1]<br>Cause: %2")
                .arg(QDir::toNativeSeparators(path).toHtmlEscaped(), cause.toHtmlEscaped()));
    box.setStandardButtons(QMessageBox::Ok);
    CorvanePrompt::Current()->Exec(&box);
}

// The lines of a comparison's records, one "\n<port letter>-<slot>\t<a>\t<b>"
// per record "letter,slot,a,b".
QString RecordLines(const QStringList& records)
{
    QString lines;
    for (const QString& record : records) {
        const QStringList f = record.split(QLatin1Char(','));
        // value() gives an empty string for a field that is not there, so a short record leaves a
        // column blank instead of reading past the list. "A,2,X,Y" becomes a new line with "A-2",
        // a tab, "X", a tab and "Y".
        lines += QLatin1Char('\n') + f.value(0) + QLatin1Char('-') + f.value(1) + QLatin1Char('\t') + f.value(2) +
                 QLatin1Char('\t') + f.value(3);
    }
    return lines;
}

QString ExtraFrontEndsText(const QStringList& extraFes)
{
    return QStringLiteral("Additional front end is connected regardless of this configuration. Additional front "
                          "end information:") +
           QStringLiteral("\n\n[Port]\t[Serial number]\t[Device type]") + RecordLines(extraFes);
}

// A box with push buttons of its own, run through the prompt; the button
// chosen. order lists the buttons with the safe choice first.
QAbstractButton* Ask(QMessageBox& box, const QList<QAbstractButton*>& order)
{
    const int code = CorvanePrompt::Current()->Exec(&box);
    return CorvanePrompt::Chosen(box, code, order);
}

// The comment as the file holds it, without the line end that closes its
// last line (the writer adds one).
QString StoredComment(const QString& path)
{
    QString comment = VexaNetworkConfigHelper::CommentFromFile(path);
    // The order matters: a "\r" comes to the end only after the "\n" behind it is cut. "abc\r\n"
    // becomes "abc", while "abc\n\n" loses just one line end and keeps its blank line.
    if (comment.endsWith(QLatin1Char('\n')))
        comment.chop(1);
    if (comment.endsWith(QLatin1Char('\r')))
        comment.chop(1);
    return comment;
}

} // namespace

// Gives for example " (Mar 05 - 2.07PM)", with a leading space so that it can be put straight
// behind a name. It has no seconds, so two calls within the same minute give the same suffix.
QString VexaConfigManager::DateSuffix(const QDateTime& time)
{
    // The C locale: month names and AM/PM the same on every machine, so that
    // names stay plain ASCII and the tool tip recognises the suffix.
    return QLocale::c().toString(time, QStringLiteral(" (MMM dd - h.mmAP)"));
}

// Returns the text to show for the first problem found, or an empty string for a usable name. It
// looks at the name alone, without folder, date suffix or extension.
QString VexaConfigManager::NameProblem(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("Please enter a name for the configuration.");
    // SaveCurrent puts the name into a path, where a separator would lead to another folder.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("A configuration name cannot contain \"/\" or \"\\\".");
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("A configuration name cannot contain control characters.");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("\"%1\" cannot be used as a configuration name.").arg(name);
    return QString();
}

// The asking form of NameProblem: it holds the caller until the user has closed the box.
// SaveCurrent makes the same check but only logs the result, so that an autosave opens no box for
// a bad name.
bool VexaConfigManager::AcceptName(const QString& name)
{
    const QString problem = NameProblem(name);
    if (problem.isEmpty())
        return true;
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Invalid Configuration Name"));
    Prepare(box, kWarnPicture, problem);
    box.setStandardButtons(QMessageBox::Ok);
    CorvanePrompt::Current()->Exec(&box);
    return false;
}

// The cause is set into the middle of a sentence that ends with its own full stop, so pass a
// phrase without one.
void VexaConfigManager::ReportNotSaved(const QString& name, const QString& why)
{
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Configuration Not Saved"));
    Prepare(box, kErrorPicture, QStringLiteral("The configuration [%1] was not saved: %2.").arg(name, why));
    box.setStandardButtons(QMessageBox::Ok);
    CorvanePrompt::Current()->Exec(&box);
}

// Returning from here means that the save was asked for, not that the file is written: the work is
// left to the receivers of the signal.
void VexaConfigManager::RequestSave(const QString& path, const QString& comment)
{
    emit ConfigSaved(path, comment);
}

bool VexaConfigManager::SaveCurrent(QString name, QString comment, bool addDate, Corvane::SaveReason reason,
                                    bool askOverwrite)
{
    // False is returned only here and for a bad name. True does not prove that a file was
    // requested: it also covers a save kind that is switched off, an existing file left alone, and
    // a user who declined to overwrite.
    if (!mCache || mCache->ProcIDs().isEmpty())
        return false;
    if ((reason == Corvane::SaveAutosave && !mAutosaveEnabled) ||
        (reason == Corvane::SaveOnExit && !mAutosaveOnExitEnabled))
        return true;
    // Checked before the path is built. The date suffix needs no check, as its format holds no
    // separators or control characters.
    const QString problem = NameProblem(name);
    if (!problem.isEmpty()) {
        VexaCache::RLog(VexaLogger::LOG_WARNING, QStringLiteral("Configuration not saved as [%1]: %2").arg(name, problem),
                        QStringLiteral("bool VexaConfigManager::SaveCurrent(QString, QString, bool, "
                                       "Corvane::SaveReason, bool)"));
        return false;
    }

    const QString suffix = addDate ? DateSuffix(QDateTime::currentDateTime()) : QString();
    // All three parts are filled in one pass, so a "%2" or "%3" typed in the name stays as typed.
    // "Test" with a date gives "<folder>/Test (Mar 05 - 2.07PM).wfg".
    const QString path = QStringLiteral("%1/%2%3.wfg").arg(mCurrentDir.absolutePath(), name, suffix);
    if (QFileInfo::exists(path)) {
        // Without a question the existing file wins: nothing is written and the caller still gets
        // true.
        if (!askOverwrite)
            return true;
        QMessageBox box;
        box.setWindowTitle(QStringLiteral("Overwrite Existing File?"));
        box.setWindowIcon(QIcon(kWarnPicture));
        Prepare(box, kWarnPicture,
                QStringLiteral("File: [%1] already exists. Overwrite?").arg(QDir::toNativeSeparators(path)));
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Cancel);
        if (CorvanePrompt::Current()->Exec(&box) != QMessageBox::Ok)
            return true;
        // The writer replaces the file in one step: it is not deleted first,
        // so a save that fails leaves it as it was.
    }
    RequestSave(path, comment);
    return true;
}

// ---------------------------------------------------------------------------
// Autosave

qint64 VexaConfigManager::AutosaveIntervalMsec() const
{
    // "5 min" is cut to "5" and gives 5 * MsecPerMinute. A text that is not a whole number after
    // the cut gives one minute.
    QString text = ui->cmboBx_AutoSaveInterval->currentText();
    text.remove(QStringLiteral(" min"));
    bool ok = false;
    const qint64 minutes = text.trimmed().toLongLong(&ok, 10);
    return ok ? minutes * MsecPerMinute : MsecPerMinute;
}

void VexaConfigManager::DropAutosaveBackups()
{
    // Backups go only when the latest autosave is really on disk. Until then they may be the last
    // good copy, so they stay listed and the next call looks again.
    if (mAutosaveBackups.isEmpty() || mLastAutosavePath.isEmpty() || !QFileInfo(mLastAutosavePath).isFile())
        return;
    // A backup that is already gone is no failure. One that cannot be deleted is logged and then
    // dropped from the list with the rest, so it is not tried again.
    for (const QString& backup : qAsConst(mAutosaveBackups))
        if (QFileInfo::exists(backup) && !QFile::remove(backup))
            VexaCache::RLog(VexaLogger::LOG_WARNING, QStringLiteral("Could not delete autosave backup [%1]").arg(backup),
                            QStringLiteral("void VexaConfigManager::DropAutosaveBackups()"));
    mAutosaveBackups.clear();
}

bool VexaConfigManager::Autosave()
{
    // Must come before the rename below. SaveCurrent also returns true when autosave is off, and
    // by then the previous file would have been moved aside with no new one requested.
    if (!mAutosaveEnabled)
        return true;
    // Has to run before the new name is remembered, because it tests the file that the previous
    // call asked for.
    DropAutosaveBackups();
    // mid(1) drops the suffix's leading space, since the text before it has one: "Autosaved (Mar
    // 05 - 2.07PM)". The date is part of the name here, so SaveCurrent is called without addDate
    // and the file name remembered below is the one it uses.
    const QString name =
        QStringLiteral("Autosaved %1").arg(DateSuffix(QDateTime::currentDateTime()).mid(1));
    const QString dir = mCurrentDir.absolutePath();
    if (!mLastAutosaveFile.isEmpty() && mCurrentDir.exists(mLastAutosaveFile)) {
        // Kept until a later tick sees the new file: the writer runs on
        // another thread and may fail.
        const QString backup = mLastAutosaveFile + kBackupSuffix;
        // Moving the old file first also frees its name. A second autosave within the same minute
        // has the same name, and SaveCurrent would skip it if the file were still there.
        if (mCurrentDir.rename(mLastAutosaveFile, backup))
            mAutosaveBackups << QStringLiteral("%1/%2").arg(dir, backup);
        else
            VexaCache::RLog(VexaLogger::LOG_WARNING,
                            QStringLiteral("Could not rename [%1] to [%2]").arg(mLastAutosaveFile, backup),
                            QStringLiteral("bool VexaConfigManager::Autosave()"));
    }
    // On failure the remembered names stay as they are. If the old file was renamed above, its
    // path no longer exists, so the next DropAutosaveBackups keeps the backup.
    if (!SaveCurrent(name, kAutosaveComment, false, Corvane::SaveAutosave, false))
        return false;
    mLastAutosaveFile = name + QStringLiteral(".wfg");
    // The full path is kept beside the bare name so that the check for the finished file still
    // finds it after mCurrentDir has changed.
    mLastAutosavePath = QStringLiteral("%1/%2").arg(dir, mLastAutosaveFile);
    Update(false);
    return true;
}

// ---------------------------------------------------------------------------
// Restoring

bool VexaConfigManager::AskToRestore(int code, const QStringList& feDiffs, const QStringList& extraFes,
                                     bool* replace)
{
    using H = VexaNetworkConfigHelper;
    *replace = false;
    // Cases that break go on to the question about additional front ends at the end; cases that
    // return have settled the matter.
    switch (code) {
    case H::CompareIdentical:
    case H::CompareCompatible:
        break;
    case H::ComparePartNumberCompatible: {
        QString text = QStringLiteral("This config was generated to work with different front ends serial numbers "
                                      "and it is compatible with the current configuration.") +
                       QStringLiteral("\n\n[Port]\t[Config frontend]\t[Current frontend]") + RecordLines(feDiffs);
        if (!extraFes.isEmpty())
            text += QStringLiteral("\n\n") + ExtraFrontEndsText(extraFes);
        QMessageBox box;
        Prepare(box, kWarnPicture, text);
        // Replacing the file is offered only when no additional front ends are connected;
        // otherwise the pointer stays null and the list given to Ask holds a null entry.
        QPushButton* applyReplace = nullptr;
        if (extraFes.isEmpty())
            applyReplace = box.addButton(QStringLiteral("Apply and Replace"), QMessageBox::ApplyRole);
        QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        QPushButton* apply = box.addButton(QStringLiteral("Apply"), QMessageBox::AcceptRole);
        box.setDefaultButton(apply);
        QAbstractButton* chosen = Ask(box, {cancel, apply, applyReplace});
        // No choice counts as Cancel. The test also protects the comparison below: chosen is not
        // null there, so it cannot match an applyReplace button that was not added.
        if (!chosen || chosen == cancel)
            return false;
        *replace = chosen == applyReplace;
        // The additional front ends were in this box already.
        return true;
    }
    case H::CompareFirmwareCompatible: {
        QMessageBox box;
        Prepare(box, kWarnPicture,
                QStringLiteral("This config was generated by an earlier version of Quellspan Processor firmware. It "
                               "is compatible with the current Quellspan Processor firmware, but does not contain all "
                               "properties."));
        QPushButton* cont = box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        // Anything but Continue stops the restore. After Continue a second box can follow, because
        // this one does not mention additional front ends.
        if (Ask(box, {cancel, cont}) != cont)
            return false;
        break;
    }
    // Unknown codes are refused as well, and so is CompareNotComparable when LoadConfig found no
    // read problem to report for it.
    case H::CompareFirmwareNotCompatible:
    default: {
        QMessageBox box;
        Prepare(box, kErrorPicture,
                code == H::CompareFirmwareNotCompatible
                    ? QStringLiteral("This config was generated by an earlier version of Quellspan Processor "
                                     "firmware and is NOT compatible with the current Quellspan Processor firmware.")
                    : QStringLiteral("The saved configuration is not compatible with the current configuration."));
        box.setStandardButtons(QMessageBox::Ok);
        CorvanePrompt::Current()->Exec(&box);
        return false;
    }
    }
    // Reached with an identical or compatible configuration, or with older firmware the user has
    // accepted.
    if (extraFes.isEmpty())
        return true;
    QMessageBox box;
    Prepare(box, kWarnPicture, QLatin1Char('\n') + ExtraFrontEndsText(extraFes));
    QPushButton* cont = box.addButton(QStringLiteral("Continue"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cont);
    return Ask(box, {cancel, cont}) == cont;
}

// The pointer must be cleared too, because LoadConfig takes a non-null mConfigHelper for a restore
// in progress. Calling this with no helper is harmless, which the catch block relies on when the
// constructor throws.
void VexaConfigManager::DiscardConfigHelper()
{
    delete mConfigHelper;
    mConfigHelper = nullptr;
}

// True means that the restore has started, not that it is finished: its course is reported through
// the two connected slots. Each failure after the helper is created discards it, or later calls
// would be turned away at the first test.
bool VexaConfigManager::LoadConfig(QString path)
{
    // One restore at a time. A second request is dropped without a message.
    if (mConfigHelper)
        return false;
    QStringList feDiffs;
    QStringList extraFes;
    const int code = VexaNetworkConfigHelper::Compare(path, mCache, &feDiffs, &extraFes);
    // A file that cannot be read is told as such, not as incompatible.
    if (code == VexaNetworkConfigHelper::CompareNotComparable) {
        const QString problem = VexaNetworkConfigHelper::ReadProblem(path);
        if (!problem.isEmpty()) {
            ReportLoadFailure(path, problem);
            return false;
        }
    }
    bool replace = false;
    if (!AskToRestore(code, feDiffs, extraFes, &replace))
        return false;

    try {
        // Connected before Load and Start so that no signal sent from within them is missed.
        mConfigHelper = new VexaNetworkConfigHelper(mCache, nullptr);
        connect(mConfigHelper, &VexaNetworkConfigHelper::ConfigRequestHandled, this,
                &VexaConfigManager::OnConfigRequestHandled);
        connect(mConfigHelper, &VexaNetworkConfigHelper::ConfigRequestEnding, this,
                &VexaConfigManager::OnConfigRequestEnding);
        if (!mConfigHelper->Load(path, mCache)) {
            DiscardConfigHelper();
            UpdateConfigList();
            // Read and compared a moment ago: changed since, or gone.
            const QString problem = VexaNetworkConfigHelper::ReadProblem(path);
            ReportLoadFailure(path, problem.isEmpty() ? QStringLiteral("the file could not be prepared for a restore")
                                                      : problem);
            return false;
        }
        if (!mConfigHelper->mWarnings.isEmpty()) {
            QMessageBox box;
            box.setWindowTitle(QStringLiteral("Config File Warnings"));
            box.setText(mConfigHelper->mWarnings.join(QStringLiteral("<br>")));
            QPushButton* load = box.addButton(QStringLiteral("Load Anyway"), QMessageBox::AcceptRole);
            QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
            // The warnings come from Load, so the user is asked after the file is prepared but
            // before Start. Any answer but Load Anyway drops the prepared restore.
            if (Ask(box, {cancel, load}) != load) {
                DiscardConfigHelper();
                UpdateConfigList();
                return false;
            }
        }
        // No box is shown here for a failed start; the caller learns of it only from the return
        // value.
        if (!mConfigHelper->Start()) {
            DiscardConfigHelper();
            UpdateConfigList();
            return false;
        }
    } catch (const CorvaneException& e) {
        DiscardConfigHelper();
        ReportLoadFailure(path, e.Messages().join(QStringLiteral("; ")));
        return false;
    }
    // Only after a successful start, so that none of the failure exits above leaves the panel
    // disabled.
    setEnabled(false);
    mReplaceAfterLoad = replace;
    // Cleared for each restore, so that an earlier success cannot count for this one.
    mReplaceLoadOk = false;
    // StoredComment cuts the closing line end that the writer adds again; otherwise the comment
    // would grow by a line with each replacement.
    if (replace) {
        // The file stays; once the restore succeeded the configuration is
        // written over it with its own comment.
        mReplaceComment = StoredComment(path);
        mReplacePath = path;
    }
    return true;
}

// Tried again on timer ticks until mDefaultConfigDone is set. False can mean nothing to load,
// already tried, not ready yet or failed; true means that the restore was started.
bool VexaConfigManager::LoadDefaultConfig()
{
    if (!mEnableDefaultConfig || mDefaultConfigFile.isEmpty()) {
        mDefaultConfigDone = true;
        mDefaultConfigTimer.stop();
    }
    if (mDefaultConfigDone)
        return false;
    // The timer keeps running here, so a later tick tries again once discovery is complete.
    if (!mCache || !mCache->ProcsFullyDiscovered())
        return false;

    // Set before the box is drawn: the events run meanwhile include this
    // timer's next tick.
    mDefaultConfigDone = true;
    delete mDefaultLoadBox;
    mDefaultLoadBox = new QMessageBox;
    // The box has no buttons and does not block, as it only tells the user what is going on while
    // LoadConfig works.
    mDefaultLoadBox->setModal(false);
    mDefaultLoadBox->setStandardButtons(QMessageBox::NoButton);
    mDefaultLoadBox->setWindowTitle(QStringLiteral("Loading Default Config File"));
    Prepare(*mDefaultLoadBox, kInfoPicture, QStringLiteral("Loading Default Config File<br>") + mDefaultConfigFile);
    mDefaultLoadBox->show();
    // LoadConfig follows without a return to the event loop, so the box is given its chance to be
    // painted here.
    QCoreApplication::processEvents();

    if (!LoadConfig(mDefaultConfigFile)) {
        // Taken away before the failure is told, so that the two boxes do not stand side by side.
        // After a successful start the box is still open when this method returns.
        delete mDefaultLoadBox;
        mDefaultLoadBox = nullptr;
        QMessageBox box;
        box.setWindowTitle(QStringLiteral("Failure Loading Default Config File"));
        Prepare(box, kWarnPicture, QStringLiteral("Failed to loadDefault Config File<br>") + mDefaultConfigFile);
        box.setStandardButtons(QMessageBox::Ok);
        CorvanePrompt::Current()->Exec(&box);
        mDefaultConfigTimer.stop();
        return false;
    }
    mDefaultConfigTimer.stop();
    return true;
}

QDomDocument* VexaConfigManager::CurrentConfig()
{
    return VexaNetworkConfigHelper::DomFromCurrent(mCache, nullptr);
}
