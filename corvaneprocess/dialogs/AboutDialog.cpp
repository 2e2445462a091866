/*
 * Fills the labels of a generated form once, at construction. The constructor sets the fonts and
 * leaves a single OK button, then passes the caller's name, version and icon, the suite's notices
 * and the results of three static text builders through the setters. The text builders use no
 * member state, so they also work without a dialog. Each setter writes straight into its label and
 * nothing is cached, so the labels are the only state.
 */
#include "AboutDialog.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include "CorvaneConstants.h"
#include "CorvaneFunctions.h"
#include "ui_AboutDialog.h"

#ifndef CORVANE_SOURCE_REVISION
// Used when the build defines no revision, so RevisionsText() still has text to show. A build that
// does define the macro must give it a narrow string literal, because it goes through
// QString::fromLatin1().
#define CORVANE_SOURCE_REVISION "00000000"
#endif

namespace {

// The protocol library's version.
constexpr int kVexaVersionMajor = 0;
constexpr int kVexaVersionMinor = 9;

// Pads with zeros to at least two digits: 7 gives "07", while 123 would stay "123".
QString Two(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

// setupUi() creates the labels, so it has to run before the first setter.
AboutDialog::AboutDialog(QString name, QString version, QIcon icon, QWidget* parent)
    : QDialog(parent), mUi(new Ui_AboutDialog)
{
    mUi->setupUi(this);
    // The font is a copy: the new size takes effect only through setFont().
    QFont title = mUi->label_AboutDialogTitle->font();
    title.setPointSize(14);
    mUi->label_AboutDialogTitle->setFont(title);
    QFont body = mUi->label_AboutDialogPlatform->font();
    body.setPointSize(12);
    for (QLabel* label : {mUi->label_AboutDialogPlatform, mUi->label_AboutDialogBuildDate,
                          mUi->label_AboutDialogRevisionNumbers, mUi->label_AboutDialogCopyright,
                          mUi->label_AboutDialogWaranty})
        label->setFont(body);
    // Drops the buttons the form brought along, so that OK is the only one.
    mUi->buttonBox_AboutDialogButtons->clear();
    mUi->buttonBox_AboutDialogButtons->addButton(QDialogButtonBox::Ok);

    SetImage(icon.pixmap(QSize(100, 100), QIcon::Normal, QIcon::Off));
    // Both places are filled in one pass, so a "%2" inside the name is shown as it is and not
    // replaced by the version.
    SetTitle(QStringLiteral("%1 %2").arg(name, version));
    SetCorvaneVersion(QStringLiteral("Based on Corvane %1 (64 bit)").arg(SuiteVersion()));
    SetBuildDate(BuildLine());
    SetRevisionNumbers(RevisionsText());
    SetCopyright(Corvane::Copyright);
    SetWaranty(Corvane::Waranty);
    setGeometry(100, 100, 650, 305);
}

AboutDialog::~AboutDialog()
{
    // Frees only the struct of pointers; the widgets are children of the dialog and go with it.
    delete mUi;
}

QString AboutDialog::SuiteVersion()
{
    return CorvaneVersion();
}

// Tells when this source file was compiled, so the stamp stays old while the file is not rebuilt.
// The C locale is needed because the compiler writes English month names whatever the user's
// language, and simplified() because it pads a one-digit day with a second space, which "MMM d
// yyyy" would not match.
QString AboutDialog::BuildLine()
{
    // The compiler's own build stamp: "Mmm dd yyyy" and "hh:mm:ss".
    const QDate date = QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
    const QTime time = QTime::fromString(QString::fromLatin1(__TIME__), QStringLiteral("hh:mm:ss"));
    return QStringLiteral("Built on %1-%2-%3 at %4:%5:%6")
        .arg(date.year())
        .arg(Two(date.month()), Two(date.day()), Two(time.hour()), Two(time.minute()), Two(time.second()));
}

QString AboutDialog::RevisionsText()
{
    const QString revision = QString::fromLatin1(CORVANE_SOURCE_REVISION);
    // With revision "00000000" this gives "00000000 (ver 0.9)", so both lines of the text carry
    // the same revision and only the second adds the protocol version.
    const QString vexa = QStringLiteral("%1 %2").arg(
        revision, QStringLiteral("(ver %1.%2)").arg(kVexaVersionMajor).arg(kVexaVersionMinor));
    return QStringLiteral("Source revisions:\n-------------------------\nCorvane\t%1\nVEXA\t%2").arg(revision, vexa);
}

void AboutDialog::SetImage(QPixmap image)
{
    mUi->label_AboutDialogImage->setPixmap(image);
}

void AboutDialog::SetTitle(QString title)
{
    mUi->label_AboutDialogTitle->setText(title);
}

void AboutDialog::SetCorvaneVersion(QString version)
{
    mUi->label_AboutDialogPlatform->setText(version);
    if (version.isEmpty())
        mUi->label_AboutDialogPlatform->hide();
}

void AboutDialog::SetBuildDate(QString date)
{
    mUi->label_AboutDialogBuildDate->setText(date);
}

void AboutDialog::SetRevisionNumbers(QString revisions)
{
    mUi->label_AboutDialogRevisionNumbers->setText(revisions);
}

void AboutDialog::SetCopyright(QString copyright)
{
    mUi->label_AboutDialogCopyright->setText(copyright);
}

void AboutDialog::SetWaranty(QString waranty)
{
    mUi->label_AboutDialogWaranty->setText(waranty);
}

// Empties the labels directly and not through SetCorvaneVersion(), which would also hide the
// platform line.
void AboutDialog::Clear()
{
    mUi->label_AboutDialogImage->setPixmap(QPixmap());
    mUi->label_AboutDialogImage->setText(QString());
    for (QLabel* label : {mUi->label_AboutDialogTitle, mUi->label_AboutDialogPlatform,
                          mUi->label_AboutDialogBuildDate, mUi->label_AboutDialogRevisionNumbers,
                          mUi->label_AboutDialogCopyright, mUi->label_AboutDialogWaranty})
        label->setText(QString());
}
