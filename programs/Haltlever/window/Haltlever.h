// Haltlever, the stimulation kill switch: one window with one large button.
// The stimulation program starts it while a score plays and passes the
// property id of processor 1's "Stim Enable"; every press sends one config
// request that switches that property off, to the main program's
// request-forward port on this host, which passes it on to the instrument.
//
// The program depends on nothing that could be broken when it is needed:
// it reads no shared memory and no settings, keeps no log and waits for no
// answer, so a press works whatever state the rest of the suite is in, and
// it outlives the program that started it: nothing it writes can end it.
// A request the socket could not send is shown in the window. An argument
// that gives no usable id ends the program (exit code 1) after the failure
// box, before any window exists and before anything is sent.
//
// One thread, the GUI thread. The window owns its form; each press makes,
// uses and destroys a socket of its own.
#pragma once

#include <QMainWindow>
#include <QStringList>

#include <functional>

class QLabel;
class QMessageBox;
class Ui_Haltlever;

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

    // Makes the standard streams unable to end the program, which may be
    // left writing to a pipe whose reader (the program that started it) is
    // gone, or with its output closed: SIGPIPE is ignored, and a closed
    // descriptor 0, 1 or 2 is opened on /dev/null so that no socket of the
    // program takes its number. main calls it first.
    static void IgnoreLostOutput();

    // Reads the application's arguments. Without a usable property id it
    // shows the failure box and ends the process; it does not return.
    explicit Haltlever(QWidget* parent = nullptr);
    // The same with the argument list given, program path first.
    Haltlever(const QStringList& arguments, QWidget* parent);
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
    // the flag given, then traces it; nothing is awaited. A failed send is
    // shown in the window until a press is sent.
    void SetGlobalStimEnable(bool enable, quint8 processor);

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

    Ui_Haltlever* ui;
    quint16 mStimEnableProp;
    QLabel* mSendFailure = nullptr;
};
