// The stimulation program's configuration file panel: the current .stm file
// and whether the window's pattern bank and score are saved in it, what a
// save writes, New, Save and Save As, and a list of the .stm files of one
// directory or of the recently used files, from which a file is loaded or
// deleted. It owns no stimulation data: it works on the window's bank and
// score and follows their change notices.
//
// Saving writes the file through QSaveFile, so a failed write leaves the
// previous file as it was. Loading compares the file's front ends with the
// connected ones, asks how to resolve a mismatch, applies the file's
// amplitude settings, tries the patterns in temporary containers and only
// then replaces the bank and score. The file becomes the current one only
// when its patterns replaced the window's (or it holds none), so a later
// Save never writes the window's patterns over a file it could not load.
//
// Every box and file dialog goes through CorvanePrompt. GUI thread only;
// the boxes run nested event loops in which the window's timers fire, and
// the window reads IsLoadingConfig() while the bank changes under a load.
#pragma once

#include "CorvaneControl.h"
#include "StimConfigFile.h"
#include "VexaGlobals.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

class QListWidgetItem;
class StimPatternBank;
class StimScore;
class Ui_StimFileBrowser;

class StimFileBrowser : public CorvaneControl
{
    Q_OBJECT
public:
    enum ValidationLevel {
        NoHardwareInfo = StimConfigFile::NoHardwareInfo,
        NoMatch = StimConfigFile::NoMatch,
        FullMatch = StimConfigFile::FullMatch,
        MatchByFrontEnd = StimConfigFile::MatchByFrontEnd,
        OneFrontEndMoved = StimConfigFile::OneFrontEndMoved,
        MatchByPosition = StimConfigFile::MatchByPosition,
        MatchByEither = StimConfigFile::MatchByEither
    };
    enum ResolveConflict {
        ResolveNone = StimConfigFile::ResolveNone,
        ResolveByFrontEnd = StimConfigFile::ResolveByFrontEnd,
        ResolveByPosition = StimConfigFile::ResolveByPosition
    };

    // Pattern lines a file may hold for each stimulation channel, in its
    // bank and in its score; a file beyond, on one channel or on all those
    // connected, is refused before anything of it is applied.
    static constexpr int MaxPatternsPerChannel = 1000;
    // Messages the load's result box lists of each kind; the rest counted.
    static constexpr int MessagesShown = 500;

    static const QString Key_RecentFiles;
    static const QString Key_ListRecent;
    static const QString Key_LastFilePath;
    static const QString Key_SaveBank;
    static const QString Key_SaveScore;
    static const QString Tkn_SchemaVersion;
    static const QString Tkn_HwStepInfo;
    static const QString Tkn_BankInf;
    static const QString Tkn_ScoreInf;

    // Throws CorvaneException for a null bank or score.
    StimFileBrowser(VexaCache* cache, StimPatternBank* bank, StimScore* score, QWidget* parent,
                    QMap<QString, QVariant> settings);
    ~StimFileBrowser() override;

    QMap<QString, QVariant> Settings() const override;
    void LoadSettings(QMap<QString, QVariant> settings) override;

    // mCurDir/mCurFileName in canonical form; empty when that file does not
    // exist.
    QString CurFilePath() const;
    bool IsLoaded(QString path) const;
    bool IsLoadingConfig() const { return mLoadingConfig; }

    // False when the name is current or exists, or when the user keeps the
    // present patterns.
    bool New(QString name);
    // Asks whether to save unsaved changes; true when the caller may go on.
    bool HandleUnsaved(QString text);
    // The file dialog when path is empty; the overwrite question for
    // another existing file.
    bool Save(QString path);
    bool SaveCurrentFile();
    bool ReadyForDelete();
    void UpdateUI();

    // Writes the chosen sections to path; true when the file was written
    // and committed.
    bool Save(bool saveBank, bool saveScore, QString path);
    // The front-end blocks of the connected stimulating front ends.
    QString StimHwStepInfo() const;

    // True when no error was reported (a cancelled conflict counts as none).
    bool Load(QString path);
    ValidationLevel ValidateConfig(QString schema, QString hardware, QString& conflict, bool* flags);
    ResolveConflict HandlingConflicts(ValidationLevel level, QString details, bool usable, bool* proceed);
    QMap<quint32, quint32> LoadStimConfig(QString schema, QString hardware, ValidationLevel level,
                                          ResolveConflict resolve, QString& unused);

    using CorvaneWidget::Update;

signals:
    void FileLoaded();
    void SelectHardware(quint32 address, bool clear = true);
    void SelectHardware(UIntList addresses, bool clear = true);
    void UpdateStimStep(float stepSize, quint32 feGuid);
    void UpdateExhaust(float exhaust, quint32 feGuid);

public slots:
    void ChangeListContent(int idx);
    void SetBankSaved(bool saved);
    void SetScoreSaved(bool saved);
    void OnNew();
    void OnSave();
    void OnSaveAs();
    void OnBrowse();
    void OnClearRecent();
    void OnSelectionChngd();
    void OnItmDblClickd(QListWidgetItem* pItm);
    void OnLoad();
    void OnDelete();
    void OnDataModified();
    bool Update(bool force) override;

protected:
    // Enabled or disabled with the window's panels: the buttons follow.
    void changeEvent(QEvent* event) override;
    void Connect();
    // The result box of a load.
    void ShowLoadResult(const QStringList& errors, const QStringList& warnings, bool loaded);
    // The refusal of a file of so many pattern lines, or empty when the
    // connected stimulation channels hold them.
    QString TooManyPatterns(int lines) const;
    // The refusal of a bank or score section that holds more pattern lines
    // than MaxPatternsPerChannel for one of its channels, or empty.
    static QString TooManyOnAChannel(const QString& section, const QString& name);
    // Takes out of the score, with a warning each, the patterns that the
    // bank does not hold: a score line whose bank pattern could not be read
    // gets a pattern of its own, which no editor shows.
    void DropUnbankedScorePatterns(QStringList& warnings);

    StimPatternBank* mPatternBank;
    StimScore* mScore;
    int mBankChangeCount = 0;
    int mScoreChangeCount = 0;
    bool mLoadingConfig = false;
    QString mCurDir;
    QString mCurFileName;
    bool mSaved = false;
    QStringList mRecentFiles;
    bool mListRecent = false;
    int mFileStamp = 0;
    int mListedFileStamp = 0;
    bool mSavePatternBank = true;
    bool mSaveScore = true;
    Ui_StimFileBrowser* ui = nullptr;
};
