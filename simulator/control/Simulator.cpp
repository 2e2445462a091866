/*
 * Runs a simulated set of processors: it answers their requests, streams their data and obeys text
 * commands. Start loads a model, opens the sockets and starts the clock before any thread runs;
 * Stop joins the threads before it closes what they use. The I/O thread polls the transport, the
 * control port and standard input, and passes requests to HandleRequests and command lines to
 * Execute, while one or more engine threads send the streams. All of them work on the same store,
 * clock, transport, faults and statistics. mCommandMutex serialises commands and restarts, and
 * mReplyMutex serialises the sending of replies.
 */
#include "Simulator.h"

#include "SimControl.h"
#include "SimModelLoader.h"
#include "SimRequestParser.h"
#include "SimSignal.h"
#include "SimWire.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using W = SimWire;

namespace {

// Replies to one request burst go out in slices, so that a receiver with
// an ordinary socket buffer keeps up.
constexpr int kPaceBytes = 32 * 1024;
// With kPaceBytes this holds a long burst to roughly 65 MB/s: 32768 bytes, then a sleep of at
// least 500 microseconds.
constexpr int kPaceMicros = 500;
// A config packet whose time lies further than this from the wire time when
// it is sent is stamped again (a fifth of the half second after which a
// receiver takes a jump of the clock for a reset).
constexpr int32_t kRestampTicks = 6000;

} // namespace

Simulator::Simulator(Config config)
    : mConfig(std::move(config)), mEngine(&mClock, &mStore, &mTransport, &mFaults, &mStats)
{
    // The command object keeps working on this simulator through the pointer, so it lives and dies
    // with it.
    mControl = std::make_unique<SimControl>(this);
    // Both callbacks are set on mEngine alone. The helpers made in StartEngines get neither, so
    // announcements and the advance of mStim are not repeated by each sending thread.
    mEngine.SetAnnouncer([this](uint8_t proc, const std::vector<QByteArray>& packets) { Announce(proc, packets); });
    mEngine.SetFollower([this](uint64_t tick) { mStim.Advance(tick); });
}

Simulator::~Simulator()
{
    // A std::thread that is still joinable when destroyed ends the program, so the threads are
    // joined here. After an explicit Stop, or without a successful Start, this call returns at
    // once.
    Stop();
}

// Shared by Start and Reconfigure. The configured software version is written after the store has
// taken the model, so that it replaces what the model says.
void Simulator::LoadStores(const SimModelPtr& model)
{
    mStore.Load(model);
    // Past the model's check: a processor with software the suite refuses.
    if (!mConfig.softwareVersion.isEmpty())
        for (const SimProcessorDef& p : model->processors)
            mStore.SetSoftwareVersion(p.id, 0, mConfig.softwareVersion, 0);
    mStim.Load(model);
}

// Brings everything up in dependency order and returns true without doing anything when already
// running. On failure it returns false with the reason in error, no thread has been started, and
// mRunning stays false, so a later call can try again.
bool Simulator::Start(QString* error)
{
    if (mRunning)
        return true;
    // A preloaded model takes the place of the configured source, and its own seed stands: the
    // seed override below skips it.
    SimModelPtr model = mConfig.preloaded;
    if (!model) {
        QStringList errors;
        model = SimModelLoader::Load(mConfig.model, &errors);
        if (!model) {
            *error = errors.join('\n');
            return false;
        }
    }
    // A configured seed of 0 means no override. With seed 3 in the model, a configured 7 loads it
    // again with 7, while 0 or 3 keeps the model just loaded.
    if (mConfig.seed && mConfig.seed != model->seed && !mConfig.preloaded) {
        // The seed shapes the default signals, so the model is loaded again.
        QString e;
        QJsonObject root = QJsonDocument::fromJson(SimModelLoader::ReadSource(mConfig.model, &e)).object();
        // The seed is replaced in the JSON root before the model is built, so everything the
        // loader derives from it follows the new value.
        root.insert("seed", double(mConfig.seed));
        QStringList errors;
        model = SimModelLoader::FromObject(root, &errors);
        if (!model) {
            *error = errors.join('\n');
            return false;
        }
    }
    LoadStores(model);
    // Fault decisions for replies draw from this state. Deriving it from the model's seed gives
    // the same starting state on each run with the same seed.
    mReplyRng = SimSignal::Mix(model->seed ^ 0x5EED);
    std::vector<uint8_t> procs;
    for (const SimProcessorDef& p : model->processors)
        procs.push_back(p.id);
    if (!mTransport.Open(mConfig.addressing, procs, error))
        return false;
    // Stop writes to this descriptor to end the poll in IoLoop early. It has to exist before the
    // I/O thread starts.
    mWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (!OpenControl(error)) {
        // Undoes the two steps that succeeded, as Stop does nothing while mRunning is false.
        mTransport.Close();
        ::close(mWakeFd);
        mWakeFd = -1;
        return false;
    }
    mClock.Start(mConfig.clockBaseNs, mConfig.clockRate, mConfig.startPaused);
    // Cleared before the threads start; a flag left set by an earlier Stop would end their loops
    // at once.
    mStop = false;
    mQuit = false;
    // Read once, after the clock has started, and handed to each engine, so that all of them begin
    // at the same tick of the same epoch however late their threads get going.
    const uint64_t start = mClock.Now();
    const uint32_t epoch = mClock.Epoch();
    StartEngines(start, epoch);
    mIoThread = std::thread([this] { IoLoop(); });
    mRunning = true;
    return true;
}

// Safe to repeat: a second call finds mRunning false. It must not be called on one of the threads
// it joins, because a thread cannot join itself.
void Simulator::Stop()
{
    if (!mRunning)
        return;
    mStop = true;
    // The eventfd makes poll return now instead of at its 200 ms timeout. It is not read anywhere,
    // so it stays readable until it is closed.
    if (mWakeFd >= 0) {
        const uint64_t one = 1;
        (void)!write(mWakeFd, &one, sizeof one);
    }
    if (mIoThread.joinable())
        mIoThread.join();
    if (mEngineThread.joinable())
        mEngineThread.join();
    for (std::thread& t : mHelperThreads)
        t.join();
    mHelperThreads.clear();
    // Descriptors are closed after all joins. Closed earlier, a number still in use by a thread
    // could be given to another file.
    mTransport.Close();
    for (const ControlClient& c : mControlClients)
        ::close(c.fd);
    mControlClients.clear();
    if (mControlFd >= 0)
        ::close(mControlFd);
    mControlFd = -1;
    if (mWakeFd >= 0)
        ::close(mWakeFd);
    mWakeFd = -1;
    mRunning = false;
    // Written last, when no engine or I/O thread can still add to the counters and logs.
    WriteDump();
}

// Splits the streams over max(1, sendThreads) engines. With sendThreads 3 there are two helpers,
// and the shares are 0, 1 and 2 of 3, with mEngine holding share 0.
void Simulator::StartEngines(uint64_t start, uint32_t epoch)
{
    const int count = std::max(1, mConfig.sendThreads);
    // Helpers outlive Stop, so a second Start finds them here and creates none.
    while (int(mHelpers.size()) < count - 1)
        mHelpers.push_back(std::make_unique<SimStreamEngine>(&mClock, &mStore, &mTransport, &mFaults, &mStats));
    std::vector<SimStreamEngine*> all{&mEngine};
    for (const auto& h : mHelpers)
        all.push_back(h.get());
    // Each engine learns of all the others but not itself; of three, engine 1 gets 0 and 2 as
    // peers. Every share is set before the first thread starts, since a running engine may look at
    // its peers.
    for (size_t k = 0; k < all.size(); ++k) {
        std::vector<const SimStreamEngine*> peers;
        for (size_t j = 0; j < all.size(); ++j)
            if (j != k)
                peers.push_back(all[j]);
        all[k]->SetShare(int(k), count, peers);
    }
    mEngineThread = std::thread([this, start, epoch] { mEngine.Run(&mStop, start, epoch); });
    for (const auto& h : mHelpers) {
        SimStreamEngine* e = h.get();
        mHelperThreads.emplace_back([this, e, start, epoch] { e->Run(&mStop, start, epoch); });
    }
}

void Simulator::ResetEngineCounters()
{
    mEngine.ResetCounters();
    for (const auto& h : mHelpers)
        h->ResetCounters();
}

// A negative port turns the control port off and counts as success. Port 0 lets the system choose
// a free one. It listens on the loopback address, so other machines cannot connect.
bool Simulator::OpenControl(QString* error)
{
    if (mConfig.controlPort < 0)
        return true;
    mControlFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int one = 1;
    // Lets a restarted simulator bind the same port while connections of the previous run are
    // still in TIME_WAIT.
    setsockopt(mControlFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(mConfig.controlPort));
    // The message is built before the socket is closed, because close may overwrite errno.
    if (bind(mControlFd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || listen(mControlFd, 4) < 0) {
        *error = QStringLiteral("cannot open the control port 127.0.0.1:%1: %2")
                     .arg(mConfig.controlPort).arg(QString::fromLocal8Bit(strerror(errno)));
        ::close(mControlFd);
        mControlFd = -1;
        return false;
    }
    socklen_t len = sizeof a;
    // Reads back the port actually bound, which differs from the configured one when that was 0;
    // Status reports this value.
    getsockname(mControlFd, reinterpret_cast<sockaddr*>(&a), &len);
    mControlPort = ntohs(a.sin_port);
    return true;
}

void Simulator::IoLoop()
{
    bool stdinOpen = mConfig.stdinControl;
    std::vector<pollfd> fds;
    const SimTransport::Handler handler = [this](const uint8_t* d, size_t n, const QString& from, bool stream,
                                                 uint8_t proc) { HandleRequests(d, n, from, stream, proc); };
    while (!mStop.load()) {
        // The list is rebuilt on each round because clients, transport connections and standard
        // input come and go.
        fds.clear();
        fds.push_back({mWakeFd, POLLIN, 0});
        mTransport.CollectFds(&fds);
        if (mControlFd >= 0)
            fds.push_back({mControlFd, POLLIN, 0});
        for (const ControlClient& c : mControlClients)
            fds.push_back({c.fd, POLLIN, 0});
        if (stdinOpen)
            fds.push_back({0, POLLIN, 0});
        // A timeout and an interrupted call both just start the next round. The 200 ms limit also
        // bounds how long a stop can go unnoticed if the wake-up is missed.
        if (poll(fds.data(), nfds_t(fds.size()), 200) <= 0)
            continue;
        if (mStop.load())
            break;
        mTransport.Service(fds, handler);
        ServiceControl(fds);
        for (const pollfd& p : fds) {
            if (p.fd != 0 || !(p.revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            const ssize_t n = read(0, buf, sizeof buf);
            if (n <= 0) {
                stdinOpen = false;   // no more commands; keep running
                continue;
            }
            // One read may hold part of a line or several lines. Input collects here, complete
            // lines are run in order, and the unfinished rest waits for the next read.
            mStdinBuf.append(buf, int(n));
            int nl;
            while ((nl = mStdinBuf.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(mStdinBuf.left(nl)).trimmed();
                mStdinBuf.remove(0, nl + 1);
                if (line.isEmpty())
                    continue;
                const QByteArray reply = Execute(line) + '\n';
                fwrite(reply.constData(), 1, size_t(reply.size()), stdout);
                // Standard output is fully buffered when it is a pipe, so without the flush the
                // sender of the command would wait for its reply.
                fflush(stdout);
            }
        }
    }
}

// Accepts new clients, then serves each one that poll reported. A client accepted in this round is
// not in fds yet, so its first command is read in the next one.
void Simulator::ServiceControl(const std::vector<pollfd>& fds)
{
    for (const pollfd& p : fds) {
        if (p.fd == mControlFd && (p.revents & POLLIN)) {
            const int c = accept4(mControlFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c >= 0)
                mControlClients.push_back({c, QByteArray()});
        }
    }
    for (size_t k = 0; k < mControlClients.size();) {
        ControlClient& c = mControlClients[k];
        bool ready = false;
        for (const pollfd& p : fds)
            ready = ready || (p.fd == c.fd && (p.revents & (POLLIN | POLLHUP | POLLERR)));
        bool closed = false;
        if (ready) {
            char buf[4096];
            const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
            // EAGAIN and EINTR mean there is nothing to read yet. Any other error, or 0 for an
            // orderly close, ends the client. Complete lines were run when they arrived, so what
            // is left in its buffer then is an unfinished line.
            if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR)))
                closed = true;
            else if (n > 0)
                c.in.append(buf, int(n));
            if (c.in.size() > 1 << 20)
                closed = true;   // no command is that long
            int nl;
            while (!closed && (nl = c.in.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(c.in.left(nl)).trimmed();
                c.in.remove(0, nl + 1);
                if (line.isEmpty())
                    continue;
                const QByteArray reply = Execute(line) + '\n';
                // Replies are small except logs; write them out whole.
                size_t off = 0;
                // The socket does not block, so send may take part of a long reply. The loop goes
                // on from off and, when the socket buffer is full, waits up to two seconds for
                // room.
                while (off < size_t(reply.size())) {
                    const ssize_t w = send(c.fd, reply.constData() + off, size_t(reply.size()) - off, MSG_NOSIGNAL);
                    if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
                        pollfd out{c.fd, POLLOUT, 0};
                        if (poll(&out, 1, 2000) <= 0)
                            break;
                        continue;
                    }
                    if (w <= 0) {
                        closed = true;
                        break;
                    }
                    off += size_t(w);
                }
            }
        }
        if (closed) {
            ::close(c.fd);
            // Erasing moves the next client into slot k, so k is not advanced; otherwise that
            // client would be skipped.
            mControlClients.erase(mControlClients.begin() + long(k));
            continue;
        }
        ++k;
    }
}

// Every caller passes through this lock, so two commands never overlap, nor does one overlap a
// restart asked for by a request. The mutex is not recursive: code running inside a command must
// not call Execute again.
QByteArray Simulator::Execute(const QString& line)
{
    std::lock_guard<std::mutex> l(mCommandMutex);
    return mControl->Execute(line);
}

// Goes from the widest wildcard to the narrowest, and the first match wins: a request for all
// processors is a network query whatever its module and id say. QueryCounter tests in the same
// order, so the log text and the counter agree.
static QString QueryKind(const SimRequest& r)
{
    if (r.proc == W::kAll)
        return QStringLiteral("network query");
    if (r.mod == W::kAll)
        return QStringLiteral("processor query");
    if (r.id == W::kAllProperties)
        return QStringLiteral("all-properties query");
    if (r.id == 0)
        return QStringLiteral("module-descriptor query");
    return QStringLiteral("property query");
}

static SimStats::Counter QueryCounter(const SimRequest& r)
{
    if (r.proc == W::kAll)
        return SimStats::NetworkQueries;
    if (r.mod == W::kAll)
        return SimStats::ProcessorQueries;
    if (r.id == W::kAllProperties)
        return SimStats::AllPropertyQueries;
    if (r.id == 0)
        return SimStats::ModuleDescQueries;
    return SimStats::PropertyQueries;
}

void Simulator::HandleRequests(const uint8_t* data, size_t length, const QString& from, bool stream,
                               uint8_t tcpProc)
{
    // All requests of one datagram carry this number in the log, which shows what arrived
    // together.
    const uint64_t datagram = mStats.Count(SimStats::DatagramsIn);
    std::vector<SimRequest> reqs;
    if (stream) {
        size_t consumed = 0;
        bool fatal = false;
        reqs = SimRequestParser::ParsePackets(data, length, false, &consumed, &fatal);
    } else {
        reqs = SimRequestParser::ParseDatagram(data, length);
    }
    const SimModelPtr model = mStore.Model();
    // One time for the whole burst: its answers are stamped and its log entries dated with the
    // same tick.
    const uint64_t now = mClock.Now();
    // Replies are gathered per processor and sent after the whole burst is handled, so that they
    // can share datagrams.
    std::map<uint8_t, std::vector<QByteArray>> replies;
    bool restart = false;
    for (const SimRequest& r : reqs) {
        SimStats::RequestEntry e;
        e.datagram = datagram;
        e.clock = uint32_t(now);
        e.from = from;
        e.proc = r.proc;
        e.mod = r.mod;
        e.id = r.id;
        if (r.kind == SimRequest::Malformed) {
            mStats.Count(SimStats::Malformed);
            e.kind = QStringLiteral("malformed");
            e.result = r.reason;
            mStats.LogRequest(e);
            continue;
        }
        // In TCP mode a connection belongs to one processor.
        std::vector<uint8_t> procs;
        // A tcpProc of 0 sets no limit. On a connection of processor 2, a query to all processors
        // is answered by 2 alone, and one to processor 3 leaves procs empty and is ignored.
        if (r.proc == W::kAll) {
            for (const SimProcessorDef& p : model->processors)
                if (!tcpProc || p.id == tcpProc)
                    procs.push_back(p.id);
        } else if (model->Processor(r.proc) && (!tcpProc || r.proc == tcpProc)) {
            procs.push_back(r.proc);
        }
        if (r.kind == SimRequest::Query) {
            e.kind = QueryKind(r);
            if (procs.empty()) {
                mStats.Count(SimStats::OtherProcessor);
                e.result = QStringLiteral("ignored: processor %1 is not simulated here").arg(r.proc);
            } else {
                mStats.Count(QueryCounter(r));
                int n = 0;
                for (uint8_t p : procs)
                    n += mStore.Answer(p, r.mod, r.id, now, &replies[p]);
                if (n == 0)
                    mStats.Count(SimStats::UnknownTarget);
                e.result = n ? QStringLiteral("answered with %1 packets").arg(n)
                             : QStringLiteral("ignored: no such module or property");
            }
            mStats.LogRequest(e);
            continue;
        }
        e.kind = QStringLiteral("change");
        // The order of these tests matters. Wildcards are turned away before a GUID is built from
        // them, and a fault rule acts only on a property that has a stored value, so an unknown
        // one still reaches ApplyChange and is logged with its reason.
        if (r.proc != W::kAll && procs.empty()) {
            mStats.Count(SimStats::OtherProcessor);
            e.result = QStringLiteral("ignored: processor %1 is not simulated here").arg(r.proc);
        } else if (r.proc == W::kAll || r.mod == W::kAll || r.id == W::kAllProperties) {
            mStats.Count(SimStats::UnknownTarget);
            e.result = QStringLiteral("ignored: a change names one property");
        } else if (const SimFaults::ChangeRule rule = mFaults.RuleFor(SimModel::Guid(r.proc, r.mod, r.id));
                   rule != SimFaults::ApplyChange && !mStore.Stored(r.proc, r.mod, r.id).isEmpty()) {
            // A fault set on the control port: the processor loses the
            // request, or keeps its value and says so.
            if (rule == SimFaults::DropChange) {
                mStats.Count(SimStats::ChangesDropped);
                e.result = QStringLiteral("dropped: on command");
            } else {
                mStats.Count(SimStats::ChangesRefused);
                e.result = QStringLiteral("refused: on command");
                // The sender gets the unchanged value back, and so learns that its change did not
                // take effect. A dropped change gets no reply at all.
                replies[r.proc].push_back(mStore.Stamped(r.proc, r.mod, r.id, now));
            }
        } else {
            const SimPropertyStore::Change c = mStore.ApplyChange(r.proc, data + r.offset, r.bytes, now);
            if (!c.found) {
                mStats.Count(SimStats::UnknownTarget);
                e.result = QStringLiteral("ignored: %1").arg(c.reason);
            } else {
                mStats.Count(c.applied ? SimStats::ChangesApplied : SimStats::ChangesRefused);
                e.result = c.applied ? QStringLiteral("applied") : QStringLiteral("refused: %1").arg(c.reason);
                // A found property is acknowledged whether the change was applied or refused;
                // packets for other properties it affected follow the acknowledgement.
                replies[r.proc].push_back(c.ack);
                replies[r.proc].insert(replies[r.proc].end(), c.also.begin(), c.also.end());
                if (c.applied)
                    mStim.OnChange(r.proc, r.mod, r.id, c.ack, now);
                if (c.restart) {
                    restart = true;
                    e.result += QStringLiteral("; the processor restarts");
                }
            }
        }
        mStats.LogRequest(e);
    }
    // SendReplies has released mReplyMutex by the time mCommandMutex is taken below. The two are
    // never held here in the opposite order to a command that sends, which could deadlock.
    for (const auto& r : replies)
        SendReplies(r.first, r.second);
    if (restart) {
        // The restart trigger is acknowledged first, then the power cycle.
        std::lock_guard<std::mutex> l(mCommandMutex);
        Reboot();
    }
}

// The time a receiver currently sees in the data: the engine's last sent tick while it lags behind
// the clock. When paused, caught up, or when the clock has moved to another epoch since that tick,
// the clock itself is the better measure.
uint32_t Simulator::WireTime() const
{
    const uint32_t epoch = mEngine.SentEpoch();
    const uint64_t sent = mEngine.SentTick();
    const uint64_t now = mClock.Now();
    if (epoch == mClock.Epoch() && !mClock.Paused() && sent < now)
        return uint32_t(sent);
    return uint32_t(now);
}

// Sends packets in datagrams, applying the drop and duplicate faults to each. Requests,
// announcements and error messages all come through here; the lock keeps them from sharing
// mReplyRng and from interleaving, and it is held through the pacing sleeps.
void Simulator::SendReplies(uint8_t proc, const std::vector<QByteArray>& packets)
{
    std::lock_guard<std::mutex> l(mReplyMutex);
    SimDatagramBatch batch(16);
    int paced = 0;
    // A processor stamps replies and data from one clock as it sends them.
    // Replies here are stamped when the request is handled, and data when
    // the engine makes it: on a starved machine the engine falls behind the
    // clock and paced replies go out late, and a reply half a second away
    // from the data reads to the receiver as a processor reset. Such a
    // reply takes the wire time; on a machine that keeps up none does.
    auto flush = [&] {
        const int bytes = batch.TotalBytes();
        mStats.Count(SimStats::ReplyDatagrams, uint64_t(mTransport.Send(proc, SimTransport::Config, batch)));
        paced += bytes;
        // TCP has its own flow control, so the pause is for the datagram modes.
        if (paced >= kPaceBytes && mConfig.addressing.mode != SimAddressing::Tcp) {
            paced = 0;
            timespec ts{0, kPaceMicros * 1000};
            nanosleep(&ts, nullptr);
        }
    };
    for (const QByteArray& pkt : packets) {
        const SimFaults::Action act = mFaults.Decide(0, true, &mReplyRng);
        if (act == SimFaults::Drop) {
            mStats.Count(SimStats::RepliesDropped);
            continue;
        }
        for (int copy = 0; copy < (act == SimFaults::Duplicate ? 2 : 1); ++copy) {
            uint8_t* p = batch.Reserve(pkt.size());
            // No room left: send what is there and reserve again. This relies on Send leaving the
            // batch empty.
            if (!p) {
                flush();
                p = batch.Reserve(pkt.size());
            }
            std::memcpy(p, pkt.constData(), size_t(pkt.size()));
            if (pkt.size() >= 8) {
                const uint32_t wire = WireTime();
                // The signed difference stays right when the 32-bit time wraps: stamp 5 against
                // wire time 0xFFFFFFFB gives 10. A stamp of 1000 against 8000 gives -7000 and is
                // replaced; a difference of exactly 6000 is kept.
                const int32_t off = int32_t(W::Get32(p, 4) - wire);
                if (off > kRestampTicks || off < -kRestampTicks)
                    W::Put32(p, 4, wire);
            }
            mStats.Count(SimStats::RepliesSent);
        }
    }
    if (!batch.Empty())
        flush();
}

void Simulator::Announce(uint8_t proc, const std::vector<QByteArray>& packets)
{
    SendReplies(proc, packets);
}

// Also works before a model is loaded: the name is then empty, the seed 0 and the processor list
// empty.
QJsonObject Simulator::Status() const
{
    QJsonObject o;
    const SimModelPtr m = mStore.Model();
    o.insert("model", m ? m->name : QString());
    o.insert("seed", m ? double(m->seed) : 0);
    o.insert("mode", SimAddressing::ModeName(mConfig.addressing.mode));
    o.insert("addressing", mConfig.addressing.Describe());
    const uint64_t now = mClock.Now();
    o.insert("ticks", double(now));
    // The low 32 bits of ticks, which is the form packets carry; it starts again at 0 after
    // 4294967296 ticks.
    o.insert("clock", double(uint32_t(now)));
    o.insert("paused", mClock.Paused());
    o.insert("rate", mClock.Rate());
    // Sent as text because a JSON number here is a double, exact for whole numbers only up to
    // 2^53, about 9.0e15, and nanosecond counts can be larger.
    o.insert("clockBaseNs", QString::number(mClock.BaseNs()));
    o.insert("epoch", double(mClock.Epoch()));
    QJsonArray procs;
    if (m)
        for (const SimProcessorDef& p : m->processors)
            procs.append(p.id);
    o.insert("processors", procs);
    o.insert("controlPort", mControlPort);
    o.insert("requestPort", mTransport.BoundRecvPort());
    SimModelPtr dummy;
    o.insert("activeStreams", int(mStore.ActiveStreams(&dummy).size()));
    // The worst lag of any engine, since one slow sending thread is enough to delay its streams.
    uint64_t lag = mEngine.MaxLagTicks();
    for (const auto& h : mHelpers)
        lag = std::max(lag, h->MaxLagTicks());
    o.insert("maxLagTicks", double(lag));
    o.insert("tcpDataConnections", mTransport.ConnectionCount(SimTransport::Data));
    o.insert("tcpConfigConnections", mTransport.ConnectionCount(SimTransport::Config));
    o.insert("stimPlayingChannels", mStim.PlayingChannels());
    o.insert("stimCycles", double(mStim.CyclesStarted()));
    o.insert("digitalSchedule", mEngine.DigitalSchedule());
    uint64_t first = 0, resume = 0;
    if (mFaults.LastOutage(&first, &resume))
        o.insert("outage", QJsonObject{{"from", double(first)}, {"to", double(resume + 1)}});
    return o;
}

QJsonObject Simulator::Dump(int maxLogEntries) const
{
    QJsonObject o;
    o.insert("status", Status());
    o.insert("stats", mStats.ToJson());
    const uint64_t nr = mStats.RequestCount(), nd = mStats.DropCount();
    // A negative limit asks for the whole log. With 10 requests counted and a limit of 3, the log
    // is read from number 8 on; with 3 or fewer counted, from 0.
    const uint64_t fromR = maxLogEntries < 0 || nr <= uint64_t(maxLogEntries) ? 0 : nr - uint64_t(maxLogEntries) + 1;
    const uint64_t fromD = maxLogEntries < 0 || nd <= uint64_t(maxLogEntries) ? 0 : nd - uint64_t(maxLogEntries) + 1;
    o.insert("requests", mStats.Requests(fromR, -1));
    o.insert("drops", mStats.Drops(fromD, -1));
    const uint64_t ns = mStim.LogCount();
    const uint64_t fromS = maxLogEntries < 0 || ns <= uint64_t(maxLogEntries) ? 0 : ns - uint64_t(maxLogEntries) + 1;
    o.insert("stim", mStim.Log(fromS, -1));
    return o;
}

void Simulator::WriteDump() const
{
    if (mConfig.dumpPath.isEmpty())
        return;
    const QByteArray text = QJsonDocument(Dump(-1)).toJson(QJsonDocument::Indented);
    // A dash sends the dump to standard error, which keeps it apart from the command replies on
    // standard output.
    if (mConfig.dumpPath == "-") {
        fwrite(text.constData(), 1, size_t(text.size()), stderr);
        return;
    }
    QFile f(mConfig.dumpPath);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
    else
        fprintf(stderr, "opxsim: cannot write %s\n", qPrintable(mConfig.dumpPath));
}

// Takes no lock itself: the caller must hold mCommandMutex, as HandleRequests does and as any
// command run through Execute does already.
void Simulator::Reboot()
{
    // A power cycle: settings back to the model's, counters and the clock
    // restart at 0.
    ResetEngineCounters();
    mStore.Load(mStore.Model());
    mStim.Load(mStore.Model());
    mClock.Set(0);
    mStats.Count(SimStats::Reboots);
}

bool Simulator::Reconfigure(SimModelPtr model, QString* error)
{
    const SimModelPtr old = mStore.Model();
    std::vector<uint8_t> a, b;
    for (const SimProcessorDef& p : old->processors)
        a.push_back(p.id);
    for (const SimProcessorDef& p : model->processors)
        b.push_back(p.id);
    // The transport was opened for the old processor list in Start and is not opened again here.
    // The comparison includes order, so 1, 2 against 2, 1 is refused too. Nothing has been changed
    // at this point, so a refusal leaves the simulator as it was.
    if (a != b) {
        *error = QStringLiteral("a new configuration must keep the same processors");
        return false;
    }
    ResetEngineCounters();
    LoadStores(model);
    mClock.Set(0);
    mStats.Count(SimStats::Reboots);
    return true;
}

// Builds one error packet by hand: a 32-byte fixed part, then the text. Returns false when no
// model is loaded or the processor is not in it.
bool Simulator::SendErrorMessage(uint8_t proc, uint32_t type, uint8_t module, uint8_t port, uint8_t slot,
                                 const QByteArray& text)
{
    const SimModelPtr m = mStore.Model();
    if (!m || !m->Processor(proc))
        return false;
    // Text that would not fit the largest packet is cut.
    const int len = qMin(int(text.size()), W::kMaxPacketBytes - 32);
    // The size is rounded up to a multiple of 4 and filled with zeros: 5 bytes of text give 37, so
    // 40 bytes, the last three zero. The field at offset 30 holds the true length, 5.
    QByteArray pkt(W::RoundUp4(32 + len), '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(pkt.data());
    // The header cannot name all modules, so it carries 0 in that case, while byte 25 keeps the
    // module as given.
    const uint8_t hdrModule = module == W::kAll ? 0 : module;
    const uint32_t now = uint32_t(mClock.Now());
    W::PutHeader(p, pkt.size(), proc, hdrModule, 0, now);
    // Not a property: the target id is one no module has, so that no one
    // files the message under a property.
    W::Put8(p, 8, proc);
    W::Put8(p, 9, hdrModule);
    W::Put16(p, 10, W::kErrorMessageTarget);
    W::Put8(p, 12, 1);
    W::Put8(p, 13, W::ErrorMessage);
    W::Put32(p, 16, type);
    W::Put32(p, 20, now);
    W::Put8(p, 25, module);
    W::Put8(p, 26, port);
    W::Put8(p, 27, slot);
    W::Put16(p, 30, uint16_t(len));
    std::memcpy(p + 32, text.constData(), size_t(len));
    SendReplies(proc, {pkt});
    mStats.Count(SimStats::ErrorMessagesSent);
    return true;
}

// Sends the bytes exactly as given, past SendReplies: no faults, no pacing and no new time stamp,
// so that a test controls every byte. The attempt is counted whether or not the send succeeds.
bool Simulator::Inject(uint8_t proc, const QByteArray& datagram)
{
    mStats.Count(SimStats::InjectedDatagrams);
    return mTransport.SendDatagram(proc, SimTransport::Config,
                                   reinterpret_cast<const uint8_t*>(datagram.constData()), size_t(datagram.size()));
}
