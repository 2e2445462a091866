// Haltlever, the stimulation kill switch: one window with one large button.
// The stimulation program starts it while a score plays and passes the
// property id of processor 1's "Stim Enable"; every press sends one config
// request that switches that property off.
//
// The program depends on nothing that could be broken when it is needed,
// the main program least of all (it may be the program that died or
// hangs): the request goes straight to where the instruments take requests,
// which the stimulation program gives it in its environment with the
// shared-memory prefix (VexaStimSwitch); without them it goes to the main
// program's request-forward port. It keeps no settings and no log, and it
// outlives the program that started it: nothing it writes can end it. What
// the window shows under the button is the instrument's answer: seen in the
// main program's cache (attached read-only, without waiting for anything)
// or, the main program gone, on the port the instrument answers to; a
// press nothing confirmed within 1.5 s says so ("not confirmed: switch
// stimulation off at the instrument"), and a request the socket could not
// send says that. An argument that gives no usable id ends the program
// (exit code 1) after the failure box, before any window exists and before
// anything is sent.
//
// One thread, the GUI thread. The window owns its form, the cache and the
// switch; each press makes, uses and destroys a socket of its own.
#pragma once

#include <QMainWindow>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>
#include <memory>

class QLabel;
class QMessageBox;
class Ui_Haltlever;
class VexaClient;
class VexaStimSwitch;

class Haltlever : public QMainWindow
{
    Q_OBJECT
public:
    // The failure box's texts and image, and the exit code after it.
    static const char FailureText[];
    static const char FailureDetail[];
    static const char FailureIcon[];
    static constexpr int ExitNoProperty = 1;
    // Bytes of the request a press sends.
    static constexpr int RequestBytes = 20;
    // The line shown under the button while the last request could not be
    // sent, with the socket's reason, and its tool tip.
    static const char SendFailureText[];  // "NOT SENT: %1"
    static const char SendFailureTip[];   // "The request to switch stimulation off ..."
    // The line after the instrument's answer, or after none came.
    static const char ConfirmedText[];      // "Stimulation off: confirmed by the instrument"
    static const char NotConfirmedTip[];    // "No answer from the instrument ..."

    // Makes the standard streams unable to end the program, which may be
    // left writing to a pipe whose reader (the program that started it) is
    // gone, or with its output closed: SIGPIPE is ignored, and a closed
    // descriptor 0, 1 or 2 is opened on /dev/null so that no socket of the
    // program takes its number. main calls it first.
    static void IgnoreLostOutput();

    // Reads the application's arguments and environment. Without a usable
    // property id it shows the failure box and ends the process; it does
    // not return.
    explicit Haltlever(QWidget* parent = nullptr);
    // The same with the argument list given, program path first.
    Haltlever(const QStringList& arguments, QWidget* parent);
    Haltlever(const QStringList& arguments, const QProcessEnvironment& env, QWidget* parent);
    ~Haltlever() override;

    // The id the arguments give: the low 16 bits of the first argument after
    // the program path read as a decimal integer; 0 (no usable id) when it
    // is missing or not a number. Later arguments are ignored.
    static quint16 PropIdFromArgs(const QStringList& arguments);

    // Sets the form up and places the window at the desktop's top-left.
    void SetupUI();
    // The button's press to OnKillStim().
    void Connect();
    // Sends one request for "Stim Enable" of the processor, module 0, with
    // the flag given, then traces it; the answer is looked for on the event
    // loop and shown when it comes or does not. A failed send is shown in
    // the window until a press is sent.
    void SetGlobalStimEnable(bool enable, quint8 processor);
    // The switch presses go through (its route and answer).
    const VexaStimSwitch* Switch() const { return mSwitch; }

    // How the failure box is run: modally (exec) unless replaced, so that
    // tests answer it. Returns the runner that was set before; an empty
    // runner restores exec.
    using FailureBoxRunner = std::function<void(QMessageBox*)>;
    static FailureBoxRunner SetFailureBoxRunner(FailureBoxRunner runner);

public slots:
    void OnKillStim();

private:
    [[noreturn]] static void FailAndExit();
    // Empty: the request went out.
    void ShowSendResult(const QString& error);
    void ShowAnswer(bool confirmed);
    // The line under the button in the colour (a style sheet rule), cut to
    // its width or whole in smaller letters; an empty text hides it.
    void ShowLine(const QString& text, const QString& tip, const char* colour, bool whole);

    Ui_Haltlever* ui;
    quint16 mStimEnableProp;
    QLabel* mSendFailure = nullptr;
    std::unique_ptr<VexaClient> mCache;
    VexaStimSwitch* mSwitch = nullptr;
};
