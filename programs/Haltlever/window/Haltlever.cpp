#include "Haltlever.h"

#include "ui_Haltlever.h"

#include "VexaClient.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaStimSwitch.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The request is VexaStimSwitch's: the kill switch copies no property header
// from a cache, so that header and the rest of the value word stay 0, as in
// every other "Stim Enable" switch the suite sends: the instrument applies a
// change by the type of the property it stores.
static_assert(VexaStimSwitch::RequestBytes == Haltlever::RequestBytes, "request size");

// Not one of the applications' ids: whatever the cache logs reaches nobody's
// log.
constexpr unsigned char kCacheId = 254;

const char kFailureColour[] = "color: rgb(255, 130, 110);";
const char kConfirmedColour[] = "color: rgb(150, 225, 150);";
constexpr int kLinePx = 11;
// The least size an answer's line shrinks to, to stay whole on its one line.
constexpr int kLeastLinePx = 8;

QString LineStyle(const char* colour, int px)
{
    return QStringLiteral("%1 font: bold %2px;").arg(QLatin1String(colour)).arg(px);
}

Haltlever::FailureBoxRunner& BoxRunner()
{
    static Haltlever::FailureBoxRunner runner;
    return runner;
}

} // namespace

const char Haltlever::FailureText[] = "Halt Lever Failure";
const char Haltlever::FailureDetail[] = "Unable to connect to the OPX";
const char Haltlever::FailureIcon[] = ":/corvane_global/gfx-common-prog-error.png";
const char Haltlever::SendFailureText[] = "NOT SENT: %1";
const char Haltlever::SendFailureTip[] = "The request to switch stimulation off was not sent (%1). Press again.";
const char Haltlever::ConfirmedText[] = "Stimulation off: confirmed by the instrument";
const char Haltlever::NotConfirmedTip[] =
    "The instrument has not answered the request to switch stimulation off. Press again, and switch stimulation "
    "off at the instrument.";

void Haltlever::IgnoreLostOutput()
{
    std::signal(SIGPIPE, SIG_IGN);
    // Each open takes the lowest free number, which is fd: those below it
    // are open.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
}

Haltlever::Haltlever(QWidget* parent) : Haltlever(QCoreApplication::arguments(), parent) {}

Haltlever::Haltlever(const QStringList& arguments, QWidget* parent)
    : Haltlever(arguments, QProcessEnvironment::systemEnvironment(), parent)
{
}

Haltlever::Haltlever(const QStringList& arguments, const QProcessEnvironment& env, QWidget* parent)
    : QMainWindow(parent), ui(new Ui_Haltlever), mStimEnableProp(PropIdFromArgs(arguments))
{
    qDebug().noquote() << QStringLiteral("Haltlever: Stim Enable property id [%1]").arg(mStimEnableProp);
    if (mStimEnableProp == 0)
        FailAndExit();
    // The cache only confirms: attached as it is, never waited for (the
    // main program may hang or be gone), and a press goes out without it.
    const QString prefix = env.value(QLatin1String(VexaStimSwitch::EnvShmemPrefix));
    if (!prefix.isEmpty()) {
        try {
            mCache = std::make_unique<VexaClient>(prefix, kCacheId, nullptr, 0);
        } catch (const VexaException& e) {
            qDebug().noquote() << QStringLiteral("Haltlever: no cache to confirm with [%1]")
                                      .arg(e.Messages().join(QLatin1Char('|')));
        }
    }
    const VexaStimSwitch::Route route = VexaStimSwitch::RouteFrom(env);
    mSwitch = new VexaStimSwitch(mCache.get(), route, mStimEnableProp, this);
    connect(mSwitch, &VexaStimSwitch::Confirmed, this, [this] { ShowAnswer(true); });
    connect(mSwitch, &VexaStimSwitch::NotConfirmed, this, [this] { ShowAnswer(false); });
    SetupUI();
    Connect();
}

Haltlever::~Haltlever()
{
    // The switch reads the cache until it goes.
    delete mSwitch;
    mSwitch = nullptr;
    mCache.reset();
    delete ui;
}

quint16 Haltlever::PropIdFromArgs(const QStringList& arguments)
{
    if (arguments.size() < 2)
        return 0;
    // A number outside int is as unusable as a word: its low bits would
    // name some other property.
    return quint16(arguments.at(1).toInt(nullptr, 10) & 0xFFFF);
}

void Haltlever::SetupUI()
{
    ui->setupUi(this);
    // Not yet shown, the window is at (0, 0) of its own coordinates, so this
    // puts it at the desktop's top-left corner.
    move(mapFromGlobal(QPoint(0, 0)));
    // In the bottom margin, outside the form's layout, which it leaves as
    // drawn.
    mSendFailure = new QLabel(centralWidget());
    mSendFailure->setObjectName(QStringLiteral("label_SendFailure"));
    mSendFailure->setAlignment(Qt::AlignCenter);
    mSendFailure->setStyleSheet(LineStyle(kFailureColour, kLinePx));
    mSendFailure->hide();
}

void Haltlever::Connect()
{
    connect(ui->btn_KillStim, &QPushButton::clicked, this, &Haltlever::OnKillStim);
}

void Haltlever::OnKillStim()
{
    SetGlobalStimEnable(false, 1);
}

void Haltlever::SetGlobalStimEnable(bool enable, quint8 processor)
{
    // Sent before anything is written: a write may block on a full pipe
    // whose reader hangs.
    QString error;
    const bool sent = mSwitch->Send(enable, processor, &error);
    ShowSendResult(sent ? QString() : error);
    qDebug().noquote() << QStringLiteral("Haltlever: Stim Enable [%1] of property id [%2]")
                              .arg(enable ? 1 : 0)
                              .arg(mStimEnableProp);
    qDebug().noquote() << QStringLiteral("%1 bytes written of size %2 to host %3 on port %4")
                              .arg(sent ? RequestBytes : -1)
                              .arg(RequestBytes)
                              .arg(mSwitch->SentTo().toString())
                              .arg(mSwitch->SentToPort());
}

void Haltlever::ShowSendResult(const QString& error)
{
    if (error.isEmpty())
        ShowLine(QString(), QString(), nullptr, false);
    else
        ShowLine(QString::fromLatin1(SendFailureText).arg(error), QString::fromLatin1(SendFailureTip).arg(error),
                 kFailureColour, false);
}

void Haltlever::ShowAnswer(bool confirmed)
{
    const QString text = QLatin1String(confirmed ? ConfirmedText : VexaStimSwitch::NotConfirmedText);
    qDebug().noquote() << QStringLiteral("Haltlever: %1").arg(text);
    if (confirmed)
        ShowLine(text, QString(), kConfirmedColour, true);
    else
        ShowLine(text, QString::fromLatin1(NotConfirmedTip), kFailureColour, true);
}

void Haltlever::ShowLine(const QString& text, const QString& tip, const char* colour, bool whole)
{
    if (!mSendFailure)
        return;
    if (text.isEmpty()) {
        mSendFailure->hide();
        return;
    }
    // Below the button row, in the column's bottom margin.
    QWidget* central = centralWidget();
    const int top = ui->widget->geometry().bottom() + 1;
    mSendFailure->setGeometry(6, top, central->width() - 12, central->height() - top);
    // The socket's reason may be long, and is cut; what the user must do
    // never is: its letters get smaller instead (the margin holds one line).
    int px = kLinePx;
    for (;;) {
        mSendFailure->setStyleSheet(LineStyle(colour, px));
        mSendFailure->ensurePolished();
        if (!whole || px == kLeastLinePx ||
            mSendFailure->fontMetrics().horizontalAdvance(text) <= mSendFailure->width())
            break;
        --px;
    }
    mSendFailure->setText(whole ? text
                                : mSendFailure->fontMetrics().elidedText(text, Qt::ElideRight, mSendFailure->width()));
    mSendFailure->setToolTip(tip);
    mSendFailure->show();
    mSendFailure->raise();
}

Haltlever::FailureBoxRunner Haltlever::SetFailureBoxRunner(FailureBoxRunner runner)
{
    FailureBoxRunner before = BoxRunner();
    BoxRunner() = std::move(runner);
    return before;
}

void Haltlever::FailAndExit()
{
    {
        QMessageBox box;
        box.setText(QString::fromLatin1(FailureText));
        box.setDetailedText(QString::fromLatin1(FailureDetail));
        box.setIconPixmap(QPixmap(QString::fromLatin1(FailureIcon)));
        if (BoxRunner())
            BoxRunner()(&box);
        else
            box.exec();
    }
    std::exit(ExitNoProperty);
}
