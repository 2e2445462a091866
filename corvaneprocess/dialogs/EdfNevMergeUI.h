// The dialog that adds the events of a recording's NEV file to the EDF+
// files the recording wrote, after the fact: the user picks the
// recording's .nev or .edf file, the dialog counts its EDF+ files (the
// first and its numbered followers) and the converter's merge writes merged
// copies beside them, with a progress window and a result box.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <string>

class Ui_EdfNevMergeUI;

class EdfNevMergeUI : public QDialog
{
    Q_OBJECT
public:
    explicit EdfNevMergeUI(QWidget* parent = nullptr);
    ~EdfNevMergeUI() override;

    // With a destination chosen, Merge is enabled exactly when there are
    // EDF+ files; without one the button keeps its state.
    void CheckValidFiles();
    // Refills the EDF+ file list for the base path: base.edf, then
    // base_1.edf, base_2.edf ... up to the first missing one. The count.
    int GetNumberEdfFiles(QString base);

    QStringList EdfFiles() const { return mEdfFiles; }
    QString SourceBase() const { return mSourceBase; }
    QString DestDir() const { return mDestDir; }

public slots:
    // Replaces the first numMergeFiles unmerged EDF+ files by their merged
    // copies. Each merged copy is renamed over its original in one step, so
    // an original is never lost: when a copy is missing or the rename
    // fails, the original stays as it was. True when every file was
    // replaced.
    bool RenameFiles(int numMergeFiles);
    // The same for the recording base path base (no extension); each
    // merged copy that could not replace its original is appended to failed.
    static bool RenameMergedFiles(const QString& base, int numMergeFiles, QStringList* failed = nullptr);

private slots:
    void OnDestinationSelected();
    void OnSourceSelected();
    void OnCancelClicked();
    void OnMergeClicked();
    static void MergeStatusUpdate(void* context, std::string message, int percent);

private:
    QString mDestDir;
    QString mSourceDisplay;
    QString mSourceBase;
    Ui_EdfNevMergeUI* mUi;
    QStringList mEdfFiles;
};
