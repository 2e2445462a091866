// The suite's one message box: an error, warning, information or question
// icon beside a rich-text message, an optional labelled input line, the
// optional "Never show this message again." and "Always perform this
// action" boxes, a button row, and an optional alert tone repeated every
// 750 ms until OK. Owners keep one instance and reuse it; the never-show
// and always choices are remembered per title for the instance's life.
//
// A modal showing runs through the process's prompt (or the one set with
// SetPrompt), the tone through the process's tone player (or SetTonePlayer).
//
// A box that lists (SetListsMessages) keeps every message shown since the
// user last closed it, newest first, instead of replacing one with the
// next: messages that come together all stay readable. A text line wider
// than TextWidthMost wraps.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class CorvanePrompt;
class CorvaneTonePlayer;
class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class Ui_StandardDialog;

class StandardDialog : public QDialog
{
    Q_OBJECT
public:
    enum DialogType { ErrorDialog = 0, WarningDialog = 1, InformationDialog = 2, QuestionDialog = 3 };

    static constexpr int SoundPeriodMsec = 750;
    // A text line wraps at this width.
    static constexpr int TextWidthMost = 640;
    // A listing box keeps the newest few messages of each title.
    static constexpr int ListedPerTitle = 3;

    struct Message
    {
        QString title;
        QString text;
    };

    explicit StandardDialog(QWidget* parent = nullptr);
    ~StandardDialog() override;

    void SetupUI();
    void Connect();

    // Shows a message (see the class comment); returns the modal loop's
    // result, 0 for a modeless showing, and 0 at once while a modal showing
    // is running or when the title's message is no longer shown. buttons -1:
    // OK, or OK and No for a question.
    int Show(DialogType type, QString title, QString text, bool modal = false, bool showNeverShow = false,
             bool showAlways = false, bool showInput = false, QString inputLabel = QString(),
             QString inputText = QString(), int buttons = -1);

    // Off by default: each showing replaces the text of the one before.
    // On: while the box is up a showing adds its message to those listed
    // (the same title and text is not listed twice; each title keeps its
    // newest ListedPerTitle), the window title is the newest's, and closing
    // the box empties the list. A showing during a modal one is listed too.
    void SetListsMessages(bool on) { mListsMessages = on; }
    bool ListsMessages() const { return mListsMessages; }
    // The messages listed, newest first.
    QList<Message> Listed() const { return mListed; }

    QString InputText() const;
    void ClearInput();

    bool ShowFlag(QString title) const;
    void SetShowFlag(QString title, bool show);
    QStringList ShowFlags() const;
    bool AlwaysFlag(QString title) const;
    void SetAlwaysFlag(QString title, bool always);
    QStringList AlwaysFlags() const;

    // On: the tone sounds every 750 ms from one period from now until OK.
    void SetSoundActive(bool on);
    bool SoundActive() const { return mSoundActive; }
    QString SoundPath() const { return mSoundPath; }
    bool SoundTimerRunning() const { return mSoundTimer.isActive(); }

    void SetIcon(QIcon icon);
    void SetDefaultIcon();
    void SetTitle(QString title);
    void SetText(QString text);
    void UpdateText(QString text);
    QString GetText() const;
    void SetButtons(int buttons);
    QWidget* MainWidget() const;
    bool IsBusy() const { return mBusy; }

    // The next showings appear without taking the keyboard from the window
    // that has it (the window manager is told not to focus them).
    void SetShowWithoutActivating(bool on);

    // The seams; null returns to the process's current one.
    void SetPrompt(CorvanePrompt* prompt) { mPrompt = prompt; }
    void SetTonePlayer(CorvaneTonePlayer* player) { mTonePlayer = player; }

    // The form's widgets, for owners that lay out around them and for tests.
    QCheckBox* NeverShowBox() const;
    QCheckBox* AlwaysBox() const;
    QDialogButtonBox* ButtonBox() const;
    QLineEdit* InputLine() const;
    QLabel* InputLabel() const;
    QLabel* IconLabel() const;
    QWidget* InputArea() const;
    QWidget* NeverShowArea() const;
    QWidget* AlwaysArea() const;

    // Puts in what SetupUI left for the first showing, then shows or hides;
    // shown, the whole box lies inside the screen's available area.
    void setVisible(bool visible) override;

signals:
    void DialogAccepted();

public slots:
    void OnOkButtonClicked();

private slots:
    void OnSoundTimer();

private:
    QRect AvailableArea() const;
    // Sizes the text's area to the text, or to what the screen leaves of
    // it (the text then scrolls), so that the box takes its size from the
    // text it shows now and never outgrows the screen.
    void FitToScreen();
    void ActivateLayouts();
    // Lists a message and returns the text that shows the list.
    QString ListMessage(const QString& title, const QString& text);

    QMap<QString, bool> mShowFlags;
    QMap<QString, bool> mAlwaysFlags;
    bool mBusy = false;
    bool mListsMessages = false;
    QList<Message> mListed;
    // The style's default icon and the OK button are made only for a showing
    // that set none of its own: both look up icons in the theme, which the
    // many dialogs made at a program's start would pay for in its launch, and
    // every Show sets its own anyway.
    bool mDefaultIconPending = true;
    bool mDefaultButtonsPending = true;
    bool mSoundActive = false;
    QString mSoundPath;
    QTimer mSoundTimer;
    // Frame size less window size, once a showing has told it.
    QSize mFrameExtra;
    std::unique_ptr<Ui_StandardDialog> mUi;
    CorvanePrompt* mPrompt = nullptr;
    QPointer<CorvaneTonePlayer> mTonePlayer;
};
