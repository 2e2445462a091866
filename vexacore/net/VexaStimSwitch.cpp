/*
 * Sends one small request that switches a property on or off at the instrument, then looks for
 * proof that it took effect. Send() picks the destination from the route, notes the cache's change
 * counter, opens the answer port if there is one and starts the timer. From then on Poll() on the
 * event loop, or Wait() without one, asks the port and the cache in turn, and Finish() records the
 * outcome, gives the port back and emits the signal. The route itself is read from the master
 * catalog or from environment variables, and KillSwitchEnvironment() writes the same variables
 * that RouteFrom() reads.
 */
#include "VexaStimSwitch.h"

#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaMasterCatalog.h"
#include "VexaPacket.h"
#include "VexaPacketWalker.h"

#include <QNetworkProxy>
#include <QThread>
#include <QUdpSocket>

namespace {

constexpr int kSwitchValueByte = kVexaValueOffset;

// The cache's key for a property: processor in the top byte, property id in the low 16 bits, bits
// 16 to 23 zero. Processor 1 with id 0x1234 gives 0x01001234.
quint32 SwitchGuid(quint8 processor, quint16 propId)
{
    return quint32(processor) << 24 | propId;
}

} // namespace

const char VexaStimSwitch::EnvShmemPrefix[] = "CORVANE_SHMEM_PREFIX";
const char VexaStimSwitch::EnvRequests[] = "CORVANE_INSTRUMENT_REQUESTS";
const char VexaStimSwitch::EnvAnswers[] = "CORVANE_INSTRUMENT_ANSWERS";
const char VexaStimSwitch::NotConfirmedText[] = "not confirmed: switch stimulation off at the instrument";

// The id is stored low byte first: 0x1234 puts 0x34 in byte 10 and 0x12 in byte 11. The bytes not
// set here must stay zero, which the fill in the constructor sees to.
QByteArray VexaStimSwitch::Request(quint16 propId, quint8 processor, bool enable)
{
    QByteArray r(RequestBytes, '\0');
    r[0] = char(RequestBytes / kVexaWordBytes);
    r[8] = char(processor);
    r[10] = char(propId & 0xFF);
    r[11] = char(propId >> 8);
    r[kSwitchValueByte] = enable ? 1 : 0;
    return r;
}

VexaStimSwitch::Route VexaStimSwitch::RouteOf(const VexaCache* cache)
{
    Route route;
    const VexaMasterCatalog* master = cache ? cache->MasterCatalogSHMEM() : nullptr;
    if (!master)
        return route;
    // Address 0 is how the catalog says that no route is published. The route then stays null and
    // Valid() is false.
    const quint32 ip4 = VexaShm::Load(master->instrumentRequestIP4);
    if (ip4 == 0)
        return route;
    route.requests = QHostAddress(ip4);
    route.requestPort = VexaShm::Load(master->instrumentRequestPort);
    route.answerPort = VexaShm::Load(master->instrumentAnswerPort);
    return route;
}

// The text is split at its last colon. Without one, colon is -1, and with nothing before it colon
// is 0, so the one test colon <= 0 rejects both. A port such as 70000 parses as a number and is
// rejected by the range check.
VexaStimSwitch::Route VexaStimSwitch::RouteFrom(const QProcessEnvironment& env)
{
    Route route;
    const QString requests = env.value(QLatin1String(EnvRequests));
    const int colon = requests.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    bool answerOk = false;
    const uint port = requests.mid(colon + 1).toUInt(&portOk);
    const uint answers = env.value(QLatin1String(EnvAnswers)).toUInt(&answerOk);
    QHostAddress address;
    // A text that is no IPv4 address (a host name would be looked up) or a
    // port out of range gives no route.
    if (colon <= 0 || !address.setAddress(requests.left(colon)) ||
        address.protocol() != QAbstractSocket::IPv4Protocol || !portOk || port == 0 || port > 0xFFFF)
        return route;
    route.requests = address;
    route.requestPort = quint16(port);
    // A missing or unreadable answer port does not spoil the route: 0 means that the request still
    // goes straight to the instruments but nobody listens on the port.
    route.answerPort = answerOk && answers <= 0xFFFF ? quint16(answers) : 0;
    return route;
}

QProcessEnvironment VexaStimSwitch::KillSwitchEnvironment(const VexaCache* cache, QProcessEnvironment base)
{
    // Removed first, so that values inherited from this process never reach the child when there
    // is no cache or no valid route to replace them.
    base.remove(QLatin1String(EnvShmemPrefix));
    base.remove(QLatin1String(EnvRequests));
    base.remove(QLatin1String(EnvAnswers));
    if (!cache)
        return base;
    base.insert(QLatin1String(EnvShmemPrefix), cache->Prefix());
    const Route route = RouteOf(cache);
    if (route.Valid()) {
        base.insert(QLatin1String(EnvRequests),
                    QStringLiteral("%1:%2").arg(route.requests.toString()).arg(route.requestPort));
        // Written even when it is 0, which RouteFrom() reads back as 0, no port to listen on.
        base.insert(QLatin1String(EnvAnswers), QString::number(route.answerPort));
    }
    return base;
}

bool VexaStimSwitch::SendRequest(const QByteArray& request, const QHostAddress& to, quint16 port, QString* error)
{
    QUdpSocket socket;
    // Without this an application-wide proxy setting would apply to the socket as well.
    socket.setProxy(QNetworkProxy::NoProxy);
    if (socket.writeDatagram(request, to, port) == request.size())
        return true;
    if (error)
        *error = socket.errorString();
    return false;
}

// Walks every packet of the datagram, since the answer may stand behind others. The size test
// comes first in the condition: a packet too short to reach the value byte must not be read as a
// config packet. A matching property with the other value is no answer, and the walk goes on.
bool VexaStimSwitch::HoldsAnswer(const QByteArray& datagram, quint8 processor, quint16 propId, bool enable)
{
    VexaPacketWalker walk(datagram.constData(), datagram.size());
    while (const VexaPacket* p = walk.Next()) {
        const auto* cfg = reinterpret_cast<const VexaConfigPacket*>(p);
        // An answer: config stream, from the property's own processor and
        // module, with its value.
        if (walk.PacketBytes() > kSwitchValueByte && cfg->header.stream == 0 &&
            cfg->header.processor == processor && cfg->header.module == 0 && cfg->target.processor == processor &&
            cfg->target.module == 0 && cfg->target.propId == propId && (cfg->value[0] != 0) == enable)
            return true;
    }
    return false;
}

VexaStimSwitch::VexaStimSwitch(const VexaCache* cache, Route route, quint16 propId, QObject* parent)
    : QObject(parent), mCache(cache), mRoute(route), mPropId(propId)
{
    mPoll.setInterval(PollMsec);
    connect(&mPoll, &QTimer::timeout, this, &VexaStimSwitch::Poll);
}

VexaStimSwitch::~VexaStimSwitch() = default;

// Starts afresh whatever state the last request left: port closed, timer stopped. A failed send
// ends in Idle with the port closed again, though SentTo() already names the address that was
// tried.
bool VexaStimSwitch::Send(bool enable, quint8 processor, QString* error)
{
    CloseAnswerPort();
    mPoll.stop();
    mEnable = enable;
    mProcessor = processor;
    // Taken before the request goes out. Read afterwards, it might already include the answer, and
    // SeenInCache() would then wait for a change that has passed.
    mCountBefore = mCache ? mCache->PropChangeCount(SwitchGuid(mProcessor, mPropId)) : 0;
    // Open before the request goes, or its answer may come first.
    if (mRoute.Valid())
        OpenAnswerPort();
    mSentTo = mRoute.Valid() ? mRoute.requests : Vexa::IntraNetAddr;
    mSentToPort = mRoute.Valid() ? mRoute.requestPort : Vexa::ReqFwdPort;
    QString reason;
    if (!SendRequest(Request(mPropId, mProcessor, enable), mSentTo, mSentToPort, &reason)) {
        CloseAnswerPort();
        mOutcome = Outcome::Idle;
        if (error)
            *error = reason;
        return false;
    }
    mSentMs = SteadyMsec();
    mOutcome = Outcome::Waiting;
    // The interval is given again because Finish() may have left the timer at the slower late
    // rate.
    mPoll.start(PollMsec);
    return true;
}

void VexaStimSwitch::Stop()
{
    mPoll.stop();
    CloseAnswerPort();
    mOutcome = Outcome::Idle;
}

// The time counts from the send, not from this call: Wait(1000) called 400 ms after Send() waits
// about 600 ms more. Running out of time does not lead to NotConfirmed here; only Poll() decides
// that.
VexaStimSwitch::Outcome VexaStimSwitch::Wait(int ms)
{
    while (mOutcome == Outcome::Waiting && SteadyMsec() - mSentMs < ms) {
        if (SeenOnPort() || SeenInCache()) {
            Finish(Outcome::Confirmed);
            break;
        }
        // With the port open a datagram ends the pause early. Without it only the cache can
        // answer, so a plain sleep between looks is enough.
        if (mAnswers)
            mAnswers->waitForReadyRead(PollMsec);
        else
            QThread::msleep(PollMsec);
    }
    return mOutcome;
}

// Looks for the answer before checking the time, so one that is there at the deadline still
// counts. NotConfirmed is not final: with a cache the looking goes on, and Confirmed may follow
// NotConfirmed for the same request.
void VexaStimSwitch::Poll()
{
    if (mOutcome == Outcome::Waiting || mOutcome == Outcome::NotConfirmed) {
        if (SeenOnPort() || SeenInCache()) {
            Finish(Outcome::Confirmed);
            return;
        }
    }
    if (mOutcome == Outcome::Waiting && SteadyMsec() - mSentMs >= ConfirmMsec)
        Finish(Outcome::NotConfirmed);
}

// Needs both a changed counter and the value asked for. If the counter goes from 7 to 8 with the
// old value, this is false; mCountBefore stays 7, so a later look finds the right value even if
// the counter has not moved again.
bool VexaStimSwitch::SeenInCache() const
{
    if (!mCache)
        return false;
    const quint32 guid = SwitchGuid(mProcessor, mPropId);
    if (mCache->PropChangeCount(guid) == mCountBefore)
        return false;
    quint8 pkt[kVexaMaxPacketBytes] = {};
    return mCache->PropPkt(guid, pkt) && (pkt[kSwitchValueByte] != 0) == mEnable;
}

bool VexaStimSwitch::SeenOnPort()
{
    if (!mAnswers)
        return false;
    bool seen = false;
    // The data streams come in on the same port: read everything there is.
    while (mAnswers->hasPendingDatagrams()) {
        // pendingDatagramSize() may be -1, which must not become the size of the array.
        QByteArray datagram(int(qMax<qint64>(mAnswers->pendingDatagramSize(), 0)), '\0');
        const qint64 n = mAnswers->readDatagram(datagram.data(), datagram.size());
        // Once the answer is found the remaining datagrams are only read away, not examined.
        if (n > 0 && !seen)
            seen = HoldsAnswer(datagram.left(int(n)), mProcessor, mPropId, mEnable);
    }
    return seen;
}

void VexaStimSwitch::OpenAnswerPort()
{
    if (mRoute.answerPort == 0)
        return;
    // The instruments of the loopback answer to its own address, those of
    // a subnet to its broadcast.
    const QHostAddress local = mRoute.requests.isLoopback() ? QHostAddress(QHostAddress::LocalHost)
                                                            : QHostAddress(QHostAddress::AnyIPv4);
    auto socket = std::make_unique<QUdpSocket>();
    socket->setProxy(QNetworkProxy::NoProxy);
    // Unshared: held by the main program (running or hung), the bind fails
    // and the cache says instead.
    if (socket->bind(local, mRoute.answerPort, QAbstractSocket::DontShareAddress))
        mAnswers = std::move(socket);
}

void VexaStimSwitch::CloseAnswerPort()
{
    mAnswers.reset();
}

// Each signal is emitted last, after the port, state and timer are settled, so a slot may call
// Send() or Stop() without its work being overwritten here.
void VexaStimSwitch::Finish(Outcome outcome)
{
    // The port goes back as soon as the wait ends: a main program starting
    // again must find it free.
    CloseAnswerPort();
    mOutcome = outcome;
    if (outcome == Outcome::Confirmed) {
        mPoll.stop();
        emit Confirmed();
    } else {
        // The cache may still say so later (a main program that hung and
        // goes on): looked at now and then.
        if (!mCache)
            mPoll.stop();
        else
            mPoll.start(LatePollMsec);
        emit NotConfirmed();
    }
}
