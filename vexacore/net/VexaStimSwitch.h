// Switching stimulation off by a way that does not pass the main program,
// which may be the very program that died or hangs: processor 1's
// "Stim Enable" request sent straight to where the instruments of a UDP
// network take requests, and the instrument's answer looked for wherever it
// can be seen.
//
// The instrument answers every request with the property's packet, sent to
// the port the main program holds on this computer. While the main program
// holds it (running, or hung) the answer reaches its cache, which this reads
// when it has one: a changed property counter with the value asked for.
// When the main program is gone and has let go of the port, the answer is
// read on the port itself: bound without sharing (so that nothing is taken
// from a main program that holds it, or takes it again) and only for the
// wait. Without a route (a TCP network, no cache to say) the request goes to
// the main program's request-forward port, as every other request does.
//
// The route comes from the master catalog, where the server publishes it,
// or from the environment the stimulation program starts the kill switch
// with (the kill switch's arguments stay the property id alone).
//
// Threads: an object lives on one thread; its waiting runs on that thread's
// event loop (Confirmed, NotConfirmed), or without one in Wait().
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QProcessEnvironment>
#include <QTimer>

#include <memory>

class QUdpSocket;
class VexaCache;

class VexaStimSwitch : public QObject
{
    Q_OBJECT
public:
    struct Route
    {
        QHostAddress requests;  // null: none known
        quint16 requestPort = 0;
        quint16 answerPort = 0;
        bool Valid() const { return !requests.isNull() && requestPort != 0; }
    };
    enum class Outcome
    {
        Idle,
        Waiting,
        Confirmed,
        NotConfirmed
    };

    static constexpr int RequestBytes = 20;
    // How long a switch-off waits for its answer before it says it has
    // none; after that the cache is still looked at, less often.
    static constexpr int ConfirmMsec = 1500;
    static constexpr int PollMsec = 20;
    static constexpr int LatePollMsec = 250;

    // The environment the kill switch is started with.
    static const char EnvShmemPrefix[];  // "CORVANE_SHMEM_PREFIX"
    static const char EnvRequests[];     // "CORVANE_INSTRUMENT_REQUESTS": "address:port"
    static const char EnvAnswers[];      // "CORVANE_INSTRUMENT_ANSWERS": "port"
    // What the screen says of a switch-off nobody could confirm.
    static const char NotConfirmedText[];  // "not confirmed: switch stimulation off at the instrument"

    // The 20-byte request: size 5 words, header bytes 1 to 7 zero, the
    // processor, module 0, the property id, the property header zero, the
    // flag in byte 16 and the rest of the value word zero.
    static QByteArray Request(quint16 propId, quint8 processor, bool enable);
    // The route the cache's server published (none without a cache or for
    // a TCP network).
    static Route RouteOf(const VexaCache* cache);
    static Route RouteFrom(const QProcessEnvironment& env);
    // base with the cache's prefix and route added.
    static QProcessEnvironment KillSwitchEnvironment(const VexaCache* cache, QProcessEnvironment base);
    // The request sent once to the address, from a socket of the calling
    // thread's own (any thread, no event loop needed); false, with the
    // socket's reason in *error, when it could not be sent.
    static bool SendRequest(const QByteArray& request, const QHostAddress& to, quint16 port,
                            QString* error = nullptr);
    // Whether a datagram from an instrument holds its answer for the
    // property of processor and module 0 with the value asked for.
    static bool HoldsAnswer(const QByteArray& datagram, quint8 processor, quint16 propId, bool enable);

    // The property id of processor 1's "Stim Enable"; cache may be null
    // (not owned; it must outlive this object or be replaced first).
    VexaStimSwitch(const VexaCache* cache, Route route, quint16 propId, QObject* parent = nullptr);
    ~VexaStimSwitch() override;

    void SetCache(const VexaCache* cache) { mCache = cache; }
    const Route& RouteTaken() const { return mRoute; }
    quint16 PropId() const { return mPropId; }

    // Sends the request for the processor (straight to the route, else to
    // the request-forward port) and starts waiting for its answer. False,
    // with the socket's reason in *error, when nothing could be sent;
    // nothing is then awaited.
    bool Send(bool enable, quint8 processor = 1, QString* error = nullptr);
    // Where the last request went, for a trace.
    QHostAddress SentTo() const { return mSentTo; }
    quint16 SentToPort() const { return mSentToPort; }

    Outcome State() const { return mOutcome; }
    // Waits no more (the port let go, the cache no longer looked at).
    void Stop();
    // Waits without an event loop until the answer is seen or ms have
    // passed since the send; the outcome then (still Waiting when the time
    // ran out first).
    Outcome Wait(int ms);

signals:
    void Confirmed();
    void NotConfirmed();

private:
    void Poll();
    bool SeenInCache() const;
    bool SeenOnPort();
    void OpenAnswerPort();
    void CloseAnswerPort();
    void Finish(Outcome outcome);

    const VexaCache* mCache;
    Route mRoute;
    quint16 mPropId;
    quint8 mProcessor = 1;
    bool mEnable = false;
    Outcome mOutcome = Outcome::Idle;
    quint32 mCountBefore = 0;
    qint64 mSentMs = 0;
    QHostAddress mSentTo;
    quint16 mSentToPort = 0;
    QTimer mPoll;
    std::unique_ptr<QUdpSocket> mAnswers;
};
