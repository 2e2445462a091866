// The About box of every program: the program's icon, name and version, the
// suite version it is built on, the build date and time, the source
// revisions, and the suite's copyright notice and warranty disclaimer. All
// but the caller's name, version and icon is fixed when the library is built.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QString>

class Ui_AboutDialog;

class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    AboutDialog(QString name, QString version, QIcon icon, QWidget* parent = nullptr);
    ~AboutDialog() override;

    void SetImage(QPixmap image);
    void SetTitle(QString title);
    // Hides the line for an empty text; a later text does not show it again.
    void SetCorvaneVersion(QString version);
    void SetBuildDate(QString date);
    void SetRevisionNumbers(QString revisions);
    void SetCopyright(QString copyright);
    void SetWaranty(QString waranty);
    void Clear();

    // The build's texts, as the box shows them.
    static QString SuiteVersion();
    static QString BuildLine();
    static QString RevisionsText();

private:
    Ui_AboutDialog* mUi;
};
