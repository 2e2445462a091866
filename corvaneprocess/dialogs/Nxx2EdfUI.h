// The dialog that converts a finished recording to EDF+ after the fact:
// the user picks any one file of the recording, chooses which of its
// continuous and event files to convert and a destination directory, and
// the offline converter runs on the calling thread while a progress window
// shows its texts; the result comes in a message box.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <string>

class QLineEdit;
class Ui_Nxx2EdfUI;

class Nxx2EdfUI : public QDialog
{
    Q_OBJECT
public:
    explicit Nxx2EdfUI(QWidget* parent = nullptr);
    ~Nxx2EdfUI() override;

    // Enables and checks the box of every kind whose file exists beside the
    // source, disables and unchecks the others, then rebuilds the lists.
    void CheckValidFiles();
    // The files to convert and the EDF+ file from the boxes; Convert is
    // enabled when a continuous file and a destination are chosen.
    void BuildFileLists();

    // The converter's status callback; the context is the progress window.
    static void MergeStatusUpdate(void* context, std::string message, int percent);

    // What a conversion would use now.
    QStringList NxxFiles() const { return mNxxFiles; }
    QString NevFile() const { return mNevFile; }
    QString DestFile() const { return mDestFile; }
    QString DestDir() const { return mDestDir; }
    QString SourceBase() const { return mSourceBase; }

    // The recording's base path of a chosen file: the path without the
    // extension of its file name (the whole path when the name has none).
    static QString RecordingBase(const QString& path);
    // Asks for the output folder and shows it in edit when it exists; an
    // empty text when the user cancelled.
    static QString AskDestination(QWidget* parent, QLineEdit* edit);

    // The file kinds a recording may have, in the order of their boxes.
    static const QStringList mValidExt;

private slots:
    void OnDestinationSelected();
    void OnSourceSelected();
    void OnCheckChanged(int state);
    void OnCancelClicked();
    void OnConvertClicked();

private:
    QString mDestDir;
    QString mSourceDisplay;
    QString mBaseName;
    QString mSourceBase;
    QString mDestFile;
    Ui_Nxx2EdfUI* mUi;
    QStringList mNxxFiles;
    QString mNevFile;
};
