#include "Haltlever.h"

#include "ui_Haltlever.h"

#include "VexaGlobals.h"
#include "VexaPacket.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QUdpSocket>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The request as it travels. The kill switch has no cache to copy the
// property header from, so that header and the rest of the value word stay
// 0, as in every other "Stim Enable" switch the suite sends: the instrument
// applies a change by the type of the property it stores.
#pragma pack(push, 1)
struct StimEnableRequest
{
    VexaPacketHeader header;
    VexaConfigTarget target;
    VexaPropertyHeader property;
    quint8 value[4];
};
#pragma pack(pop)
static_assert(sizeof(StimEnableRequest) == Haltlever::RequestBytes, "StimEnableRequest");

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
    : QMainWindow(parent), ui(new Ui_Haltlever), mStimEnableProp(PropIdFromArgs(arguments))
{
    qDebug().noquote() << QStringLiteral("Haltlever: Stim Enable property id [%1]").arg(mStimEnableProp);
    if (mStimEnableProp == 0)
        FailAndExit();
    SetupUI();
    Connect();
}

Haltlever::~Haltlever()
{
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
    mSendFailure->setStyleSheet(QStringLiteral("color: rgb(255, 130, 110); font: bold 11px;"));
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
    StimEnableRequest request{};
    request.header.size = quint8(sizeof request / kVexaWordBytes);
    request.target.processor = processor;
    request.target.module = 0;
    request.target.propId = mStimEnableProp;
    request.value[0] = enable ? 1 : 0;

    // Sent before anything is written: a write may block on a full pipe
    // whose reader hangs.
    QUdpSocket socket;
    const qint64 written = socket.writeDatagram(reinterpret_cast<const char*>(&request), sizeof request,
                                                Vexa::IntraNetAddr, Vexa::ReqFwdPort);
    ShowSendResult(written == qint64(sizeof request) ? QString() : socket.errorString());
    qDebug().noquote() << QStringLiteral("Haltlever: Stim Enable [%1] of property id [%2]")
                              .arg(enable ? 1 : 0)
                              .arg(mStimEnableProp);
    qDebug().noquote() << QStringLiteral("%1 bytes written of size %2 to host %3 on port %4")
                              .arg(written)
                              .arg(sizeof request)
                              .arg(Vexa::IntraNetAddr.toString())
                              .arg(Vexa::ReqFwdPort);
}

void Haltlever::ShowSendResult(const QString& error)
{
    if (!mSendFailure)
        return;
    if (error.isEmpty()) {
        mSendFailure->hide();
        return;
    }
    // Below the button row, in the column's bottom margin.
    QWidget* central = centralWidget();
    const int top = ui->widget->geometry().bottom() + 1;
    mSendFailure->setGeometry(6, top, central->width() - 12, central->height() - top);
    const QString text = QString::fromLatin1(SendFailureText).arg(error);
    mSendFailure->ensurePolished();
    mSendFailure->setText(mSendFailure->fontMetrics().elidedText(text, Qt::ElideRight, mSendFailure->width()));
    mSendFailure->setToolTip(QString::fromLatin1(SendFailureTip).arg(error));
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
