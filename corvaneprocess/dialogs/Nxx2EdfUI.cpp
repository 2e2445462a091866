/*
 * Turns the files of one recording into a conversion job and runs it on the calling thread.
 * Picking a source sets the base path, from which CheckValidFiles() looks for each known kind and
 * sets the check boxes; BuildFileLists() then derives the input lists, the output path and the
 * state of the Convert button from the boxes. Later clicks on a box edit the lists in place
 * through OnCheckChanged(). OnConvertClicked() hands the lists to the converter, whose status
 * calls come back through MergeStatusUpdate(). Two static helpers for paths and folders also serve
 * the merge dialog.
 */
#include "Nxx2EdfUI.h"

#include "ConvertProgress.h"
#include "CorvanePrompt.h"
#include "NevNxxConvert.h"
#include "ui_Nxx2EdfUI.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>

// Each entry is used twice, as the file extension and as the tail of a check box name: "ns5"
// belongs to "checkBox_ns5". A kind whose box is not in the form is passed over without an error.
// The order here is also the order in which BuildFileLists() lists the continuous files.
const QStringList Nxx2EdfUI::mValidExt = {QStringLiteral("ns1"), QStringLiteral("ns2"), QStringLiteral("ns3"),
                                          QStringLiteral("ns4"), QStringLiteral("ns5"), QStringLiteral("nev"),
                                          QStringLiteral("nf1"), QStringLiteral("nf2"), QStringLiteral("nf3"),
                                          QStringLiteral("nf4"), QStringLiteral("nf5"), QStringLiteral("nf6")};

Nxx2EdfUI::Nxx2EdfUI(QWidget* parent) : QDialog(parent), mUi(new Ui_Nxx2EdfUI)
{
    // Left only through Convert or Cancel.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
    mUi->setupUi(this);
    mUi->lineEdit_Source->clear();
    mUi->lineEdit_Destination->clear();
    // Done before the signals are connected, so setting the boxes here does not reach
    // OnCheckChanged().
    CheckValidFiles();

    connect(mUi->btn_Destination, &QPushButton::clicked, this, &Nxx2EdfUI::OnDestinationSelected);
    connect(mUi->btn_Source, &QPushButton::clicked, this, &Nxx2EdfUI::OnSourceSelected);
    // One slot serves all the boxes and tells them apart by the sender's object name.
    for (const QString& kind : mValidExt)
        if (auto* box = findChild<QCheckBox*>(QStringLiteral("checkBox_") + kind))
            connect(box, &QCheckBox::stateChanged, this, &Nxx2EdfUI::OnCheckChanged);
    connect(mUi->pushButton_convert, &QPushButton::clicked, this, &Nxx2EdfUI::OnConvertClicked);
    connect(mUi->pushButton_cancel, &QPushButton::clicked, this, &Nxx2EdfUI::OnCancelClicked);
}

Nxx2EdfUI::~Nxx2EdfUI()
{
    delete mUi;
}

void Nxx2EdfUI::OnSourceSelected()
{
    QString path = CorvanePrompt::Current()->OpenFileName(
        this, QStringLiteral("Open save file"), QStringLiteral("/temp"),
        QStringLiteral("Corvane save files (*.ns? *.nf? *.nev);;All Files (*)"));
    if (path.isEmpty())
        return;
    path = QDir::toNativeSeparators(path);
    // The two bases differ: for /data/run.2/rec.ns5 the name is "rec", used for the output file,
    // while mSourceBase is "/data/run.2/rec", used to find the inputs.
    mBaseName = QFileInfo(path).completeBaseName();
    mSourceBase = RecordingBase(path);
    mSourceDisplay = mSourceBase + QStringLiteral(".n??");
    mUi->lineEdit_Source->setText(mSourceDisplay);
    CheckValidFiles();
}

QString Nxx2EdfUI::RecordingBase(const QString& path)
{
    // Only a dot of the file's own name ends the base: a dot in a folder
    // name (/data/run.2/rec) would send every look-up to the wrong place.
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    // Both kinds of slash count, because callers pass paths with native separators. In
    // /data/run.2/rec the last dot is at 9 and the last slash at 11, so the whole path is
    // returned; in /data/run.2/rec.ns5 the dot at 15 ends the base. With neither dot nor slash
    // both are -1 and the path also stays whole.
    const int separator = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return dot > separator ? path.left(dot) : path;
}

// Static, with parent and edit passed in, so that the merge dialog can ask in the same way. The
// result is handed back for the caller to store.
QString Nxx2EdfUI::AskDestination(QWidget* parent, QLineEdit* edit)
{
    const QString dir = CorvanePrompt::Current()->ExistingDirectory(parent, QStringLiteral("Select Output Directory"),
                                                                    QDir::currentPath());
    if (!dir.isEmpty() && QDir(dir).exists())
        edit->setText(dir);
    return dir;
}

void Nxx2EdfUI::OnDestinationSelected()
{
    mDestDir = AskDestination(this, mUi->lineEdit_Destination);
    if (!mDestDir.isEmpty())
        CheckValidFiles();
}

// Changing a box here can run OnCheckChanged(), which edits the lists one file at a time. That
// does no harm, because BuildFileLists() at the end empties them and starts again from the boxes.
// Each call checks every kind it finds, including one the user had unchecked.
void Nxx2EdfUI::CheckValidFiles()
{
    for (const QString& kind : mValidExt) {
        const bool exists = QFile::exists(mSourceBase + QLatin1Char('.') + kind);
        if (auto* box = findChild<QCheckBox*>(QStringLiteral("checkBox_") + kind)) {
            box->setEnabled(exists);
            box->setChecked(exists);
        }
    }
    BuildFileLists();
}

// A file counts only if its box exists, is enabled and is checked. The event file is kept apart
// from the continuous files because the converter takes it through a call of its own.
void Nxx2EdfUI::BuildFileLists()
{
    mNevFile.clear();
    mNxxFiles.clear();
    for (const QString& kind : mValidExt) {
        auto* box = findChild<QCheckBox*>(QStringLiteral("checkBox_") + kind);
        if (!box || !box->isEnabled() || !box->isChecked())
            continue;
        if (kind == QLatin1String("nev"))
            mNevFile = mSourceBase + QStringLiteral(".nev");
        else
            mNxxFiles << mSourceBase + QLatin1Char('.') + kind;
    }
    // The event file alone gives nothing to convert.
    if (!mNxxFiles.isEmpty() && !mDestDir.isEmpty()) {
        // The separator is added only where it is missing: "/out" and "/out/" both lead to
        // /out/rec.edf for the base name "rec". A drive or file system root already ends with one.
        mDestFile = mDestDir;
        if (!mDestDir.endsWith(QLatin1Char('/')) && !mDestDir.endsWith(QLatin1Char('\\')))
            mDestFile += QDir::separator();
        mDestFile += mBaseName + QStringLiteral(".edf");
        mUi->pushButton_convert->setEnabled(true);
    } else {
        mUi->pushButton_convert->setEnabled(false);
    }
}

// Keeps the lists in step with single clicks without rebuilding them. sender() is null when the
// slot is called directly, and nothing happens then.
void Nxx2EdfUI::OnCheckChanged(int state)
{
    const QObject* box = sender();
    if (!box)
        return;
    const QString name = box->objectName();
    // Takes what follows the first underscore: in "checkBox_nf3" that is at 8, so the kind is
    // "nf3".
    const QString kind = name.mid(name.indexOf(QLatin1Char('_')) + 1);
    const QString path = mSourceBase + QLatin1Char('.') + kind;
    if (state == Qt::Checked) {
        if (kind == QLatin1String("nev"))
            mNevFile = path;
        else if (!mNxxFiles.contains(path))
            mNxxFiles << path;
    } else {
        if (kind == QLatin1String("nev"))
            mNevFile.clear();
        else
            mNxxFiles.removeAll(path);
    }
}

void Nxx2EdfUI::OnCancelClicked()
{
    close();
}

// Runs the whole conversion before it returns. The converter lives on the stack, so everything it
// needs is set up here for each run.
void Nxx2EdfUI::OnConvertClicked()
{
    NevNxxConvert converter;
    // Results not examined here: a failed addition makes Convert fail with
    // its code, which the message box reports.
    if (!mNevFile.isEmpty())
        converter.AddNevFile(mNevFile.toStdString());
    converter.SetDestinationEDFFile(mDestFile.toStdString());
    for (const QString& file : mNxxFiles)
        converter.AddNxxFile(file.toStdString());

    hide();
    auto* progress = new ConvertProgress(this);
    progress->setWindowTitle(QStringLiteral("Convert Nxx/NEV to EDF+"));
    // Registered before Convert(), so that the window gets the status calls from the first one on.
    converter.SetStatusCallback(progress, &Nxx2EdfUI::MergeStatusUpdate);
    progress->SetStatusTitle(QString());
    progress->SetStatusText(QStringLiteral("Processing ") + mDestFile);
    progress->show();

    const int result = converter.Convert();
    // The progress window is the context, so it is unregistered as soon as no more status is
    // expected and well before it is closed.
    converter.SetStatusCallback(nullptr, nullptr);

    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Corvane Conversion to EDF+"));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    // Negative means an error code, for which the converter supplies the text.
    if (result < 0) {
        box.setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-warn.png")));
        box.setText(QString::fromStdString(NevNxxConvert::getTextErrorMessage(result, std::string())));
    } else {
        box.setText(QStringLiteral("Conversion completed with no errors!"));
    }
    progress->PlaceClear(&box);
    CorvanePrompt::Current()->Exec(&box);

    progress->close();
    close();
}

// Percent and text are independent: a percent outside 0 to 100 leaves the bar as it is, and an
// empty message leaves the text. A call with -1 and a message therefore changes the text alone. A
// null context is ignored.
void Nxx2EdfUI::MergeStatusUpdate(void* context, std::string message, int percent)
{
    auto* progress = static_cast<ConvertProgress*>(context);
    if (!progress)
        return;
    if (percent >= 0 && percent <= 100)
        progress->SetPercent(percent);
    if (!message.empty())
        progress->SetStatusText(QString::fromLatin1(message.c_str(), int(message.size())));
    // The converter holds the GUI thread until it ends, so no event loop
    // would show and paint the window in between: let it be shown and
    // painted now, or the user sees none of the steps. User input waits
    // until the conversion has ended.
    if (progress->isVisible())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
