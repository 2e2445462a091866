/*
 * Answers the "rec ..." lines by driving one file saver that sits beside a server it does not own.
 * Init builds the save server, registers the saver, connects its reports to standard output and
 * starts its thread; until that has succeeded, the other commands answer with an error. From then
 * on a 50 ms timer on the host's thread feeds requests from the catalog's ring to the save server
 * and updates it. Path and selection changes go into the saver's shared block through Request.
 * Shutdown undoes Init in reverse, and has to run while the server still exists.
 */
#include "SaverHost.h"

#include "CorvaneException.h"
#include "CorvaneFileSaveServer.h"
#include "FileSaverNev.h"
#include "QsFeSignalSelection.h"
#include "VexaMasterCatalog.h"
#include "VexaNetworkConfigHelper.h"
#include "VexaPacket.h"
#include "VexaReader.h"
#include "VexaServer.h"

#include <QFile>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>

// The saver, whose writer a test can hold back.
class HeldFileSaverNev : public FileSaverNev
{
public:
    using FileSaverNev::FileSaverNev;
    // Atomic because the host's thread sets it while the recording thread reads it.
    std::atomic<bool> held{false};

protected:
    // While held, the base is not called at all, so the stream data stays unread; after release
    // the next call carries on from there.
    int HandleStreamData(bool paused) override { return held.load() ? 0 : FileSaverNev::HandleStreamData(paused); }
};

namespace {

// The saver is created under this id and later looked up by it, so both uses must agree.
constexpr quint16 kTrialId = 4000;

// As the core applies a request to its saver's block: under the block's
// write mutex, inside the change counter's bracket.
template <typename F>
void Request(FileSaver* saver, F f)
{
    // Held until the function returns. The mutex is not recursive, so f must not call Request
    // again.
    std::lock_guard<std::mutex> lock(*saver->BlockWriteMutex());
    VexaRecordTrialDesc* d = saver->TrialDesc();
    __atomic_add_fetch(FileSaver::CounterOf(d), 1u, __ATOMIC_ACQ_REL);
    f(d);
    // The counter moves twice per request: from 6 it reads 7 while f writes and 8 afterwards.
    // Release order makes f's writes visible to a reader that acquires the new value.
    __atomic_add_fetch(FileSaver::CounterOf(d), 1u, __ATOMIC_RELEASE);
}

} // namespace

SaverHost::SaverHost(VexaServer* server, QObject* parent) : QObject(parent), mServer(server) {}

SaverHost::~SaverHost()
{
    Shutdown();
}

void SaverHost::Shutdown()
{
    // The timer's callback dereferences both mRequests and mSaveServer, so it has to stop before
    // either is released.
    if (mUpdate)
        mUpdate->stop();
    mRequests.reset();
    // After a failed Init there can be a save server without a saver, and then there is nothing to
    // stop.
    if (mSaveServer && mSaver) {
        mSaveServer->StopLocalRecordings(false);
        mSaveServer->StopLocalThreads(true);
    }
    mSaveServer.reset();  // deletes the saver
    mSaver = nullptr;
}

QString SaverHost::Init()
{
    if (mSaver)
        return QStringLiteral("already initialised");
    // The catalog's name, as the core process gives it before its save
    // server exists.
    VexaMasterCatalog* master = mServer->MasterCatalog();
    const QByteArray savers = (mServer->Prefix() + QStringLiteral("_FileSavers")).toLatin1();
    std::memset(master->fileSaverPrefix, 0, sizeof(master->fileSaverPrefix));
    // Copies at most one byte less than the field holds, so the cleared last byte ends the name: a
    // 32-byte field would take 31 bytes of a 40-byte name.
    std::memcpy(master->fileSaverPrefix, savers.constData(),
                size_t(qMin(savers.size(), int(sizeof(master->fileSaverPrefix)) - 1)));
    try {
        mSaveServer = std::make_unique<CorvaneFileSaveServer>(mServer, nullptr);
        auto* saver = new HeldFileSaverNev(mServer, kTrialId, QString(), QStringLiteral("Recording"), Corvane::MemShared);
        if (!mSaveServer->RegisterFileSaver(saver)) {
            // Ownership passes only with a successful registration; a refused saver is still ours
            // to delete.
            delete saver;
            return QStringLiteral("saver not registered");
        }
        // Set only after registration, so a non-null mSaver tells Command that the saver can be
        // used.
        mSaver = saver;
    } catch (const CorvaneException& e) {
        return e.Messages().join(QLatin1Char('|'));
    }
    // The saver's own reports, for the tests' diagnosis (an instrument seen
    // offline pauses the recording by itself).
    connect(mSaver, &FileSaver::Error, this, [](int code, QString text) {
        std::printf("saver-error %d %s\n", code, text.simplified().toLocal8Bit().constData());
        std::fflush(stdout);
    });
    connect(mSaver, &FileSaver::Warning, this, [](int code, QString text) {
        std::printf("saver-warning %d %s\n", code, text.simplified().toLocal8Bit().constData());
        std::fflush(stdout);
    });
    // What the main program puts on the screen from its supervision of the
    // recording (lost data, an instrument unavailable).
    connect(mSaveServer.get(), QOverload<quint32, QString>::of(&CorvaneFileSaveCache::RecordingError), this,
            [](quint32 code, QString text) {
                std::printf("recording-error %u %s\n", code, text.simplified().toLocal8Bit().constData());
                std::fflush(stdout);
            });
    // Queued: the recording thread asks, the host writes on its own thread.
    connect(mSaver, &FileSaver::WroteWFG, this, [this](QString path) { WriteWfg(path); });
    // Requests from now on; the reader starts with nothing unread.
    mRequests = std::make_unique<VexaReader>(master->RingEntry(VexaMasterCatalog::RingAppRequests), master);
    // Started after the connections above, so that even the thread's first reports have a
    // receiver.
    mSaver->StartThread(QThread::TimeCriticalPriority);
    mUpdate = new QTimer(this);
    connect(mUpdate, &QTimer::timeout, this, [this] {
        // Requests go first, so the update in the same tick already works on what they changed.
        HandleRequests();
        mSaveServer->Update();
    });
    mUpdate->start(50);
    return QString();
}

void SaverHost::HandleRequests()
{
    // The largest config packet is 255 words.
    alignas(8) quint8 buf[1024];
    const quint8 op = mServer->OperatorID();
    const quint8 app = mServer->AppID();
    // Bounds the time spent in one tick: 64 reads every 50 ms is about 1280 a second, skipped
    // packets included. The rest waits in the ring.
    for (int handled = 0; handled < 64; ++handled) {
        const unsigned int bytes = mRequests->ReadNextPkt(buf);
        if (bytes == 0)
            break;
        // Has to come before the size check, which would take this value for an oversized packet
        // and merely skip it.
        if (bytes == 0xFFFFFFFFu) {
            // Lapped: what was overwritten is gone; go on from the oldest left.
            mRequests->SeekEarliest(false);
            break;
        }
        if (bytes < unsigned(kVexaQueryBytes) || bytes > sizeof(buf))
            continue;
        auto* pkt = reinterpret_cast<VexaConfigPacket*>(buf);
        if (VexaPacketBytes(&pkt->header) != int(bytes))
            continue;  // the size byte must describe what was read
        // A request may name this operator or no particular processor, but the module below must
        // match exactly.
        if (pkt->target.processor != op && pkt->target.processor != kVexaNoEntity)
            continue;
        if (pkt->target.module != app)
            continue;
        if (mSaveServer->IsRelevantCfg(pkt))
            mSaveServer->HandleCfg(pkt);
    }
}

void SaverHost::WriteWfg(const QString& path)
{
    // As the core writes it: the instruments' file, then the recording's
    // settings as a section of it, the checksum line dropped as stale.
    bool ok = VexaNetworkConfigHelper::SaveNetworkConfig(mServer, path, QString()) && QFile::exists(path);
    if (ok)
        ok = VexaNetworkConfigHelper::AppendSection(path, QStringLiteral("FileSaveProps"),
                                                     mSaveServer->SerializedProps());
    // Comes last because appending the section changes the content. The steps run only while ok
    // holds, and a failure in either of the first two is reported as ok=0.
    if (ok)
        VexaNetworkConfigHelper::UpdateChecksum(path);
    std::printf("wfg ok=%d %s\n", ok ? 1 : 0, path.toLocal8Bit().constData());
    std::fflush(stdout);
}

QString SaverHost::StatusLine() const
{
    quint8 buffer[kVexaMaxPacketBytes];
    const VexaRecordTrialDesc* d = FileSaver::TrialDesc(kTrialId, mSaver->Props(), buffer);
    if (!d)
        return QStringLiteral("status=0");
    const QStringList files = FileSaver::CurNames(kTrialId, mSaver->Props());
    // A second buffer, so that reading the counter cannot overwrite the description still needed
    // below.
    quint8 counter[kVexaMaxPacketBytes];
    const VexaInt* overruns = FileSaver::OverrunCnt(kTrialId, mSaver->Props(), counter);
    // The error text is measured within its field, so it needs no terminator when full. A missing
    // overrun counter shows as 0.
    return QStringLiteral("status=%1 start=%2 segstart=%3 pause=%4 stop=%5 last=%6 overruns=%7 files=%8 error=%9")
        .arg(d->status)
        .arg(d->startTime)
        .arg(d->segStartTime)
        .arg(d->pauseTime)
        .arg(d->stopTime)
        .arg(d->lastDataTime)
        .arg(overruns ? overruns->value : 0)
        .arg(files.join(QLatin1Char(';')))
        .arg(QString::fromUtf8(d->fileErrMsg, int(qstrnlen(d->fileErrMsg, sizeof(d->fileErrMsg)))));
}

bool SaverHost::SetPath(quint32 format, const QByteArray& path)
{
    // A path of 511 bytes passes, one of 512 does not. The copy below has no check of its own, so
    // this limit must stay within filePath's size.
    if (path.isEmpty() || path.size() >= 512 || format > 2)
        return false;
    Request(mSaver, [&](VexaRecordTrialDesc* d) {
        // Clears the tail that a longer earlier path would leave behind the new one.
        std::memset(d->filePath, 0, sizeof(d->filePath));
        std::memcpy(d->filePath, path.constData(), size_t(path.size()));
        d->fileFormat = format;
        d->autoIncrEnabled = 0;
        d->autoSegEnabled = 0;
        d->autoStopSec = 0;
    });
    return true;
}

int SaverHost::Select(const QByteArray& list)
{
    QSet<quint32> wanted;
    for (const QByteArray& item : list.split(',')) {
        bool ok = false;
        // Items are hexadecimal with or without spaces around them, so "10" means 16; an item that
        // does not parse is skipped.
        const quint32 guid = item.trimmed().toUInt(&ok, 16);
        if (ok)
            wanted.insert(guid);
    }
    const QList<QsFeSignalSelectionDesc*> descs = FileSaver::AllFeSigSelectionDescs(kTrialId, mSaver->Props());
    int found = 0;
    // One Request spans the whole selection, so the counter brackets it as a single change.
    Request(mSaver, [&](VexaRecordTrialDesc*) {
        for (QsFeSignalSelectionDesc* desc : descs) {
            if (desc->processor == 0)
                continue;
            for (QsFeSignalSelectionEntry& e : desc->entries) {
                const QList<quint32> sigs = QsFeSignalSelection::EntrySignals(e);
                // Starting from zero makes the list replace the old selection instead of adding to
                // it.
                e.mask = 0;
                for (int j = 0; j < sigs.size(); ++j) {
                    if (wanted.contains(sigs[j])) {
                        // Bit j stands for the entry's signal j: if the first and third are
                        // wanted, the mask becomes 1 | 4 = 5.
                        e.mask |= 1u << (j % 32);
                        // Counts matches, not list items: an id repeated in the list counts once,
                        // an id present in two entries twice.
                        ++found;
                    }
                }
            }
        }
    });
    return found;
}

bool SaverHost::Command(const QByteArray& line)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    // False leaves the line to the caller, which then reports it as unknown; a bare "rec" ends
    // there too.
    if (words.size() < 2 || words[0] != "rec")
        return false;
    const QByteArray& cmd = words[1];
    auto say = [](const QString& text) {
        std::printf("rec %s\n", text.toLocal8Bit().constData());
        std::fflush(stdout);
    };
    if (cmd == "init") {
        const QString error = Init();
        say(error.isEmpty() ? QStringLiteral("ready uuid=%1").arg(mSaver->UUID()) : QStringLiteral("error ") + error);
        return true;
    }
    if (!mSaver) {
        say(QStringLiteral("error not initialised"));
        return true;
    }
    if (cmd == "path" && words.size() >= 4) {
        // The path is the rest of the line, so it may contain spaces. "rec path " is 9 characters,
        // so the search starts at the format: in "rec path 0 /tmp/a b" it finds "/tmp/a" at 11 and
        // takes "/tmp/a b". Runs of spaces have already shrunk to one.
        const QByteArray path = line.simplified().mid(line.simplified().indexOf(words[3], 9));
        say(SetPath(words[2].toUInt(), path) ? QStringLiteral("path ok") : QStringLiteral("path bad"));
    } else if (cmd == "select" && words.size() >= 3) {
        say(QStringLiteral("selected %1").arg(Select(words[2])));
    } else if ((cmd == "start" || cmd == "pause" || cmd == "resume" || cmd == "stop") && words.size() >= 3) {
        // Text that is not a number gives 0, which leaves the choice of time to the saver.
        const quint32 t = words[2].toUInt();
        bool ok = false;
        if (cmd == "start")
            ok = mSaveServer->StartRec(mSaver->UUID(), t, false);
        else if (cmd == "stop")
            ok = mSaveServer->StopRec(mSaver->UUID(), t, false);
        else {
            const quint32 status = mSaver->TrialDesc()->status;
            // Toggling pauses a recording and resumes a paused one: only the
            // state that was asked for is toggled.
            const bool pausing = cmd == "pause";
            // Otherwise ok stays false: "pause" on a paused recording answers ok=0 and does not
            // resume it.
            if ((pausing && status == Corvane::RecRecording) || (!pausing && status == Corvane::RecPaused))
                ok = mSaveServer->ToggleRec(mSaver->UUID(), t, false);
        }
        say(QStringLiteral("%1 ok=%2 %3").arg(QString::fromLatin1(cmd)).arg(ok ? 1 : 0).arg(StatusLine()));
    } else if (cmd == "status") {
        say(QStringLiteral("status ") + StatusLine());
    } else if (cmd == "hold" && words.size() >= 3) {
        // Only "1" holds the writer; any other word releases it.
        mSaver->held.store(words[2] == "1");
        say(QStringLiteral("hold %1").arg(mSaver->held.load() ? 1 : 0));
    } else {
        say(QStringLiteral("unknown %1").arg(QString::fromLatin1(line)));
    }
    // True even for an unknown "rec" command, as it has been answered here and the caller would
    // answer again.
    return true;
}
