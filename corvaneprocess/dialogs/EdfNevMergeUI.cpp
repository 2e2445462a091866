/*
 * Lets the user pick a recording and a folder, then runs the NEV merge on the calling thread and
 * reports its result. Choosing a source fills the base path and the list of EDF+ files, and both
 * choice handlers end in CheckValidFiles(), which decides about the Merge button. The merge itself
 * takes the base path and the number of listed files, not their names. Path handling, the folder
 * prompt and the progress callback are shared with Nxx2EdfUI.
 */
#include "EdfNevMergeUI.h"

#include "ConvertProgress.h"
#include "CorvanePrompt.h"
#include "EdfNevMerge.h"
#include "NevNxxConvert.h"
#include "Nxx2EdfUI.h"
#include "ui_EdfNevMergeUI.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPixmap>

EdfNevMergeUI::EdfNevMergeUI(QWidget* parent) : QDialog(parent), mUi(new Ui_EdfNevMergeUI)
{
    // Left only through Merge or Cancel.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    mUi->setupUi(this);
    mUi->lineEdit_Source->clear();
    mUi->lineEdit_Destination->clear();
    // CheckValidFiles() leaves the button alone while there is no destination, so it has to be
    // disabled here first.
    mUi->pushButton_merge->setEnabled(false);
    CheckValidFiles();

    connect(mUi->btn_Destination, &QPushButton::clicked, this, &EdfNevMergeUI::OnDestinationSelected);
    connect(mUi->btn_Source, &QPushButton::clicked, this, &EdfNevMergeUI::OnSourceSelected);
    connect(mUi->pushButton_merge, &QPushButton::clicked, this, &EdfNevMergeUI::OnMergeClicked);
    connect(mUi->pushButton_cancel, &QPushButton::clicked, this, &EdfNevMergeUI::OnCancelClicked);
}

EdfNevMergeUI::~EdfNevMergeUI()
{
    delete mUi;
}

// Called after either choice, so source and destination may be picked in any order.
void EdfNevMergeUI::CheckValidFiles()
{
    if (!mDestDir.isEmpty())
        mUi->pushButton_merge->setEnabled(!mEdfFiles.isEmpty());
}

// The numbering must have no gap: with rec.edf, rec_1.edf and rec_3.edf the result is 2. Without
// rec.edf it is 0, even if rec_1.edf exists.
int EdfNevMergeUI::GetNumberEdfFiles(QString base)
{
    mEdfFiles.clear();
    if (QFile::exists(base + QStringLiteral(".edf"))) {
        mEdfFiles << base + QStringLiteral(".edf");
        for (int n = 1;; ++n) {
            const QString next = base + QLatin1Char('_') + QString::number(n) + QStringLiteral(".edf");
            if (!QFile::exists(next))
                break;
            mEdfFiles << next;
        }
    }
    return mEdfFiles.size();
}

void EdfNevMergeUI::OnSourceSelected()
{
    QString path = CorvanePrompt::Current()->OpenFileName(this, QStringLiteral("Open save file"),
                                                          QStringLiteral("/temp"),
                                                          QStringLiteral("Corvane EDF/NEV file (*.nev *.edf);;All Files (*)"));
    if (path.isEmpty())
        return;
    path = QDir::toNativeSeparators(path);
    mSourceBase = Nxx2EdfUI::RecordingBase(path);
    mSourceDisplay.clear();
    // The user may pick either file of the pair, so both are looked up from the common base path.
    if (QFile::exists(mSourceBase + QStringLiteral(".nev")) && QFile::exists(mSourceBase + QStringLiteral(".edf"))) {
        mSourceDisplay = mSourceBase + QStringLiteral(".nev/.[_#]edf");
        GetNumberEdfFiles(mSourceBase);
    }
    mUi->lineEdit_Source->setText(mSourceDisplay);
    CheckValidFiles();
}

void EdfNevMergeUI::OnDestinationSelected()
{
    mDestDir = Nxx2EdfUI::AskDestination(this, mUi->lineEdit_Destination);
    // A source chosen earlier could not enable Merge without a destination, so the check is
    // repeated now.
    if (!mDestDir.isEmpty())
        CheckValidFiles();
}

void EdfNevMergeUI::OnCancelClicked()
{
    close();
}

// Blocks until the merge has ended. The progress window is the callback's context, so it is
// created and registered before the merge starts and stays open until the callback is removed.
void EdfNevMergeUI::OnMergeClicked()
{
    NevNxxConvert converter;
    auto* progress = new ConvertProgress(this);
    converter.SetStatusCallback(progress, &EdfNevMergeUI::MergeStatusUpdate);
    progress->SetStatusText(QStringLiteral("Merging ") + mSourceBase + QStringLiteral(".nev into\n") + mSourceBase +
                            QStringLiteral("[_#].edf"));
    progress->setWindowTitle(QStringLiteral("Merge NEV into EDF+"));
    progress->SetStatusTitle(QString());
    progress->show();

    // The merge writes its copies beside the unmerged files, wherever the
    // destination points.
    const int result = converter.PerformPostProcessNevMerge(mSourceBase.toUtf8().toStdString(), mEdfFiles.size());
    // Only hidden for now, because the message box below still takes this dialog as its parent;
    // close() follows once the box is answered.
    hide();

    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Corvane EDF+/NEV merge"));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    // A negative result is an error code that the converter can turn into text; zero and above
    // count as success.
    if (result < 0) {
        box.setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-warn.png")));
        box.setText(QString::fromStdString(NevNxxConvert::getTextErrorMessage(result, std::string())));
    } else {
        box.setText(QStringLiteral("Merge Successful!"));
    }
    progress->PlaceClear(&box);
    CorvanePrompt::Current()->Exec(&box);

    // Unregisters the progress window before it is closed, so the converter no longer holds it as
    // context.
    converter.SetStatusCallback(nullptr, nullptr);
    progress->close();
    close();
}

// The context is the ConvertProgress given to SetStatusCallback(), the type the shared handler
// casts it to.
void EdfNevMergeUI::MergeStatusUpdate(void* context, std::string message, int percent)
{
    Nxx2EdfUI::MergeStatusUpdate(context, std::move(message), percent);
}

// A separate step that OnMergeClicked() does not take. It works on the source chosen last, so a
// source must have been picked before.
bool EdfNevMergeUI::RenameFiles(int numMergeFiles)
{
    return RenameMergedFiles(mSourceBase, numMergeFiles);
}

bool EdfNevMergeUI::RenameMergedFiles(const QString& base, int numMergeFiles, QStringList* failed)
{
    return EdfNevMerge::RenameMergedFiles(base, numMergeFiles, failed);
}
